#pragma once
// The print buffer: the one object through which the A/D record windows print sweeps and copy
// them into layouts, collecting the frames of several sweeps on one sheet (3 by 6 frames to
// start with). Its page settings are preference record 2111.

#include "FrameInSheet.h"
#include "prefRecords.h"

#include <string>

class BufferedPrintDialog : public MacAdPrintDialog, public PrefRecordOwner {
public:
    BufferedPrintDialog();
    ~BufferedPrintDialog() override;

    static BufferedPrintDialog& shared();

    // The flags of the page settings (fields 5, 8, 9 on, 12 off, 13 on at start) and the two
    // default frame settings pairs.
    bool field5 = true, field8 = true, field9 = true, field12 = false, field13 = true;
    double frameSettings[2][2] = {{1.0, 10.0}, {1.5, 6.0}};
    std::string title;   // empty at start

    // Launch preparation: when the page state is not set up yet, begin a page, mark it set up
    // and advance to the first frame position.
    void prepareAtLaunch();

    bool fillPrefRecord(uint32_t type, int16_t id, std::vector<uint8_t>& block) override;
    void takePrefRecord(uint32_t type, int16_t id, const std::vector<uint8_t>& block) override;
};
