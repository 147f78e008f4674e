#pragma once
// Scripts drive the program over D-Bus on the session bus: service "org.qorvane.Qorvane".
//
//   /                  org.qorvane.Qorvane.Application  documents, images, ads -> object paths; print
//   /documents/N       org.qorvane.Qorvane.Document     name, close, print, export
//   /images/N          org.qorvane.Qorvane.Image        name, frame, setFrame, zFrame, setZFrame,
//                                                       magnification, setMagnification, plots, export,
//                                                       showQvNeuron (opens the image in the neuron tracer)
//   /images/N/plots/P  org.qorvane.Qorvane.Plot         name, activate (P: the plot's name, as
//                                                       "plot_raw1" for "plot raw1")
//   /ads/N             org.qorvane.Qorvane.Document     (the A/D windows, as documents)
//
// N counts from 0 in the order of the window list, visible windows only. A number that names no
// window answers the error "org.qorvane.Qorvane.Error.NoSuchObject" with "-1728 No such image.".
// Frames and slices count from 1. Every handler runs on the main thread. "export" (file type,
// file) writes only to the absolute path it names, answers once the file is written (the bus
// serves other calls meanwhile) and is refused while the program quits.

#include <QList>
#include <QString>

#include <cstdint>

class WindowControllerNS;

// The controllers of the visible windows that answer the list command (30065 every window,
// 30066 image windows, 30068 A/D windows), in window-list order; empty while quitting. Built on
// the main thread whatever thread asks (a caller elsewhere waits for it).
QList<WindowControllerNS*> scriptingElementList(int64_t code);

// Registers the service and its objects on the session bus; false when there is no bus or the
// name is taken (another Qorvane runs), which leaves the program without scripting.
bool installScriptingBus();
// The same on a given connection (a bus of its own, as the tests start).
class QDBusConnection;
bool installScriptingBus(QDBusConnection bus);
