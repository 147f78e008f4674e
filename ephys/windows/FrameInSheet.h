#pragma once
// The A/D print family as the print buffer needs it: a sheet of frames in a grid (two 16-bit
// counts whose product is the number of frames per sheet), the page state, the page start and
// the frame advance; and the page settings of the print dialog, kept in an 82-byte record
// whose 16-bit fields at byte offsets 12 and 14 are the grid counts.

#include <cstdint>
#include <vector>

class FrameInSheet {
public:
    virtual ~FrameInSheet();

    int16_t gridCounts[2] = {1, 1};
    bool pageSetUp = false;
    int pageCount = 0;
    int framePosition = -1;   // frame slot on the sheet, -1 before the first
    int sheetsPrinted = 0;

    int framesPerSheet() const { return int(gridCounts[0]) * int(gridCounts[1]); }
    // Starts a page: draws its label and counts it.
    virtual void startPage();
    // Moves to the next frame position; a full sheet is printed and the next one begins.
    virtual void advanceFrame();
    // Prints the sheet (nothing to print without a printer set up here).
    virtual void printSheet();
};

class MacAdPrintDialog : public virtual FrameInSheet {
public:
    static constexpr int kPageSettingsSize = 82;

    MacAdPrintDialog();
    ~MacAdPrintDialog() override;

    // The page settings record, and taking one (the grid counts come from offsets 12 and 14;
    // the other bytes are kept as they are).
    std::vector<uint8_t> fillPageSettings() const;
    void takePageSettings(const std::vector<uint8_t>& record);

protected:
    std::vector<uint8_t> settings_;
};
