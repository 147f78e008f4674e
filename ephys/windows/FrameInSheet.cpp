#include "FrameInSheet.h"

#include <algorithm>
#include <cstring>

FrameInSheet::~FrameInSheet() = default;

void FrameInSheet::startPage() { ++pageCount; }

void FrameInSheet::advanceFrame()
{
    ++framePosition;
    if (framesPerSheet() > 0 && framePosition >= framesPerSheet()) {
        printSheet();
        framePosition = 0;
        startPage();
    }
}

void FrameInSheet::printSheet() { ++sheetsPrinted; }

MacAdPrintDialog::MacAdPrintDialog() : settings_(kPageSettingsSize, 0) {}
MacAdPrintDialog::~MacAdPrintDialog() = default;

std::vector<uint8_t> MacAdPrintDialog::fillPageSettings() const
{
    std::vector<uint8_t> r = settings_;
    r.resize(kPageSettingsSize, 0);
    std::memcpy(r.data() + 12, &gridCounts[0], 2);
    std::memcpy(r.data() + 14, &gridCounts[1], 2);
    return r;
}

void MacAdPrintDialog::takePageSettings(const std::vector<uint8_t>& record)
{
    if (record.size() < kPageSettingsSize)
        return;
    settings_.assign(record.begin(), record.begin() + kPageSettingsSize);
    std::memcpy(&gridCounts[0], settings_.data() + 12, 2);
    std::memcpy(&gridCounts[1], settings_.data() + 14, 2);
}
