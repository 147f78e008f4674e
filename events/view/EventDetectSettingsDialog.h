#pragma once
// The settings dialog of an event detector, in its least form: for each of the four sets its
// switch, threshold (its sign gives the direction of the events) and shortest event (ms), and
// the fixed baseline value the detection measures from. OK writes the fields into the detector.
//
// Multi-trace mode (callers whose sets each stand for one channel of their data): the text 202
// and the button 9999 show; the button writes the fields too and closes the dialog with 9999.
// Only the set of the detector's channel is used: sets beyond the channel count are cleared and
// disabled, and clicking a set's use box makes that set's channel (clamped) the detector's.

#include "core/qvStatus.h"

#include <QDialog>

#include <cstdint>

class EventDetect;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

class EventDetectSettingsDialog : public QDialog {
public:
    static constexpr int kMultiTraceItem = 9999;
    static constexpr int kMultiTraceText = 202;

    explicit EventDetectSettingsDialog(EventDetect& detector, bool multiTrace = false, QWidget* parent = nullptr);
    // Writes the fields into the detector; its results no longer match and are marked so.
    void apply();
    // The channel the dialog will give the detector (multi-trace mode).
    int32_t channel() const { return chan_; }

    QCheckBox* setOn[4] = {};
    QDoubleSpinBox* threshold[4] = {};
    QDoubleSpinBox* shortest[4] = {};
    QDoubleSpinBox* baselineValue = nullptr;
    QLabel* multiTraceText = nullptr;        // item 202
    QPushButton* multiTraceButton = nullptr;  // item 9999

private:
    // Multi-trace mode: sets 0 and 1 are used exactly when they are the channel's.
    void showChannel();
    EventDetect& detector_;
    bool multiTrace_ = false;
    int32_t channelCount_ = 1;
    int32_t chan_ = 0;
    double baselineShown_ = 0;   // the field's value at opening, as the field rounds it
};

// Runs the dialog modally: 0 after OK (settings written), 9999 after the multi-trace button
// (settings written), 257 after Cancel.
statusT runEventDetectSettingsDialog(EventDetect& detector, bool multiTrace);
// Makes it the dialog of every detector (EventDetect::runDialog).
void installEventDetectSettingsDialog();
