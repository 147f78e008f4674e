#pragma once
// What the document opener and its readers ask of the window layer and of subsystems that
// are not built yet. The application shell installs the hooks at start-up; without them
// (tests, command line) each answers as a program without that window or reader would:
// panels are cancelled, no modifier key is down, the platform decoder reads nothing, and a
// document kind whose window does not exist yet answers 270 (not supported).

#include "core/qvStatus.h"

#include "sequence/core/PictureBitmap.h"

#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

class PacketLocation;
class fileT;
class SeqImageOnDisk;

struct OpenerHooks {
    // The modifier keys held now, as the platform's flags (0x10000 Caps Lock, 0x40000 Control,
    // 0x80000 Option).
    std::function<uint64_t()> modifierFlags;
    // The wait cursor (id 8000) pushed, and the pushed cursor restored.
    std::function<void(int cursorId)> pushCursor;
    std::function<void()> popCursor;
    // One file chosen by the user (allowed extensions, may be empty): 0 with the URL, 257 cancelled.
    std::function<statusT(const QStringList& types, QUrl* chosen)> chooseFile;
    // The platform's image decoder: the bitmap of a picture file in its own colour depth. False
    // when it cannot read the file.
    std::function<bool(const QString& path, PictureBitmap* bitmap)> decodePicture;

    // Documents of other subsystems, by opener row. Each answers a status as its row expects.
    std::function<statusT(const QUrl&)> openLayout;              // layout or lab notebook: the load's status
    std::function<void(const QUrl&)> openEEG;                    // shows its own failures
    std::function<void(const QUrl&)> openEventEnsemble;
    std::function<void(const QUrl&)> openEventCounter;
    std::function<statusT(PacketLocation*, bool optionKey)> openAdData;   // record browser or raw reader
    std::function<statusT(const QUrl&)> openConfiguredImage;
    std::function<statusT(PacketLocation*)> openDovekAd;
    std::function<statusT(PacketLocation*)> openCorrelation;
    std::function<statusT(PacketLocation*)> openSpikeTiming;
    // A plain text file in its text window (0 on success).
    std::function<statusT(const fileT&)> openTextWindow;
    // Command 4082 of a ratio image and the neuron tracer's "Import SWC..." (Control and Caps Lock).
    std::function<void(SeqImageOnDisk*)> openNeuronTracing;
    // An SWC tracing handed to the program: imported into the neuron tracer (0 on success).
    std::function<statusT(const QString& path)> importSwcInTracer;
    // The image's 3-D view opened (with a stored record when given), the shining-dot view.
    std::function<statusT(SeqImageOnDisk*, const QByteArray* record)> open3DView;
    std::function<void(SeqImageOnDisk*, const QVariant& parameters)> openShiningDot;
    // The TIFF read-options dialog; see tiffFamily.h.
};

OpenerHooks& openerHooks();

// Convenience wrappers with the defaults described above.
uint64_t openerModifierFlags();
void openerPushCursor(int id);
void openerPopCursor();
statusT openerChooseFile(const QStringList& types, QUrl* chosen);
