#pragma once
// The settings dialog of an event detector, in its least form: for each of the four sets its
// switch, threshold (its sign gives the direction of the events) and shortest event (ms), and
// the fixed baseline value the detection measures from. OK writes the fields into the detector.

#include "qvStatus.h"

#include <QDialog>

class EventDetect;
class QCheckBox;
class QDoubleSpinBox;

class EventDetectSettingsDialog : public QDialog {
public:
    explicit EventDetectSettingsDialog(EventDetect& detector, QWidget* parent = nullptr);
    // Writes the fields into the detector; its results no longer match and are marked so.
    void apply();

    QCheckBox* setOn[4] = {};
    QDoubleSpinBox* threshold[4] = {};
    QDoubleSpinBox* shortest[4] = {};
    QDoubleSpinBox* baselineValue = nullptr;

private:
    EventDetect& detector_;
    double baselineShown_ = 0;   // the field's value at opening, as the field rounds it
};

// Runs the dialog modally: 0 after OK (settings written), 257 after Cancel.
statusT runEventDetectSettingsDialog(EventDetect& detector);
// Makes it the dialog of every detector (EventDetect::runDialog).
void installEventDetectSettingsDialog();
