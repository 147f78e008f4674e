#pragma once
// The question an IPLab sequence asks when it opens: its frame interval (field 4, in time-stamp
// ticks), answered with OK (item 1), the only way out of the dialog.

#include "ui/dialogT.h"

class IPLabFrameIntervalDialog : public dialogT {
public:
    static constexpr const char* kNib = "DialogIplabFrameInterval";
    IPLabFrameIntervalDialog();
    ~IPLabFrameIntervalDialog() override;
    // Runs the dialog until OK; the integer of field 4 goes to *interval. False when the dialog
    // could not be made.
    bool run(int64_t* interval);
};

// Makes the dialog the IPLab reader's frame-interval question (setIPLabFrameIntervalAsker).
void installIPLabFrameIntervalDialog();
