#pragma once
// The print buffer: the one object through which the A/D record windows print sweeps and copy
// them into layouts, collecting the frames of several sweeps on one sheet (3 by 6 frames to
// start with). Its layout settings are preference record 2111.

#include "ephys/windows/FrameInSheet.h"
#include "app/prefs/prefRecords.h"


class BufferedPrintDialog : public MacAdPrintDialog, public PrefRecordOwner {
public:
    BufferedPrintDialog();
    ~BufferedPrintDialog() override;

    static BufferedPrintDialog& shared();

    // At start: one panel for all channels, detailed frames, the further switch and the page
    // label on, no grid in the panels; and the family's two default frame settings pairs,
    // which the settings record does not hold.
    double frameSettings[2][2] = {{1.0, 10.0}, {1.5, 6.0}};
    // Launch preparation: when the page state is not set up yet, begin a page, mark it set up
    // and advance to the first frame position.
    void prepareAtLaunch();

    bool fillPrefRecord(uint32_t type, int16_t id, std::vector<uint8_t>& block) override;
    void takePrefRecord(uint32_t type, int16_t id, const std::vector<uint8_t>& block) override;
};
