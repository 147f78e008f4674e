#pragma once
// What the A/D event-detection tests do as a user: open a recorded file's window on the screen
// (the front window, the sweep from 0 to `stopSec`), fill the detect dialog for one upward set
// over a fixed baseline of 0, and count the paints of the sweep view.

#include "tests/ephys/windows/view/adFileFixture.h"

#include <QObject>
#include <QString>

#include <memory>

class AdDialogOffline;
class EventDetectSettingsDialog;
class QEvent;
class QTemporaryDir;

namespace addetect {

// Channel 0: one bump at sample 2500; channel 1: bumps at 500, 1700 and 3100; 400 counts
// (200 mV) high, 21 samples wide; 4000 samples 0.05 ms apart (board 1, five ticks of 0.01 ms).
adfix::Packet bumpsPacket();
// That packet as the file "bumps.DTA" in `dir`, its window shown from 0 to 0.2 s.
std::unique_ptr<AdDialogOffline> openBumpsWindow(const QTemporaryDir& dir);

// The window of the file's first packet, shown and made the key window; null when the file
// cannot be read.
std::unique_ptr<AdDialogOffline> openShownWindow(const QString& path, double stopSec);

// Set 1 only, with the threshold typed, events of any length, an absolute threshold, the typed
// fixed baseline 0 and the whole sweep; the peak markers and spans as given.
void fillOneUpwardSet(EventDetectSettingsDialog& dialog, const QString& threshold, bool markers, bool spans);

// Counts the paints of the widget it filters.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override;
};

} // namespace addetect
