#pragma once
// Connects the neuron tracer to the shell: the document opener's neuron-tracing hook (an image
// opened with Control and Caps Lock down) and the tracing windows' end with their image.

#include "core/qvStatus.h"

#include <QString>

class SeqImageOnDisk;

// Installs the opener's hook and chains the closing of an image's tracing windows before the
// image window layer's own handling of a deleted document. Runs after the image window layer
// has installed its hooks.
void installNeuronTracingGlue();

// What the hook does: the image's command 4082 (its tracing window), then "Import SWC..." (40094)
// sent through an untitled menu item to its first tracing window, which is placed to the right
// of the image window, top edges aligned, kept on screen. Nothing for no image.
void openNeuronTracingWithImport(SeqImageOnDisk* image);

// An SWC file handed to the program (command line, file manager, File › Open): imported into
// the tracing window of the front image (opened when needed), as its "Import SWC..." does; an
// error naming the tracer when no image is open.
statusT importSwcIntoFrontTracer(const QString& path);

// At quit, once every window is closed: the neuron library's shut-down (printing off, platform
// layer and library stopped) when nothing holds it any more.
void shutDownNeuronTracingAtQuit();
