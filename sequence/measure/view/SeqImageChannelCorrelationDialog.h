#pragma once
// The channel-correlation command of an image sequence: its threshold dialog (the thresholds of
// channels 1 and 2, kept for the run of the program), the measurement of the current frame with
// its Log lines and Igor hand-over, or, while particle results of channels 1 and 2 are shown,
// the comparison of their particle patterns after a note the user confirms.

#include "core/qvStatus.h"

#include <QDialog>

class QDoubleSpinBox;
class SeqImage;

class SeqImageChannelCorrelationDialog : public QDialog {
public:
    explicit SeqImageChannelCorrelationDialog(QWidget* parent = nullptr);
    // The fields: 6 channel 1's threshold, 8 channel 2's.
    QDoubleSpinBox* field(int tag) const { return tag == 6 ? first_ : tag == 8 ? second_ : nullptr; }

private:
    QDoubleSpinBox* first_ = nullptr;
    QDoubleSpinBox* second_ = nullptr;
};

// A threshold field of the measurement dialogs: the value shown with `decimals` places, typing
// not held to a narrow range.
QDoubleSpinBox* measureThresholdField(double value, int decimals);

// Runs the dialog: 257 on Cancel; on OK the thresholds are kept and channels 1 and 2 of the
// current frame are measured (its status).
statusT runSeqImageChannelCorrelationDialog(SeqImage* seq, QWidget* parent);
// The option command: the particle-pattern note and report when they apply (257 when the note
// is cancelled), else the dialog. The lines go to the Log; a failure is shown.
statusT runSeqImageChannelCorrelationCommand(SeqImage* seq, QWidget* parent);
