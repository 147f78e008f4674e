#include "FrameInSheet.h"

#include "AdConv.h"
#include "byteOrder.h"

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

MacAdPrintDialog::MacAdPrintDialog() = default;
MacAdPrintDialog::~MacAdPrintDialog() = default;

namespace {

void put16(std::vector<uint8_t>& r, size_t at, int16_t v) { storeField<int16_t>(r.data() + at, v); }

int16_t get16(const std::vector<uint8_t>& r, size_t at) { return loadField<int16_t>(r.data() + at, false); }

} // namespace

std::vector<uint8_t> MacAdPrintDialog::fillPageSettings() const
{
    std::vector<uint8_t> r(kPageSettingsSize, 0);
    const int16_t head[4] = {20, 20, 100, 100};
    for (size_t i = 0; i < 4; ++i)
        put16(r, 2 * i, head[i]);
    put16(r, 8, frameBorder);
    put16(r, 10, oneChannelPanel);
    put16(r, 12, gridCounts[0]);
    put16(r, 14, gridCounts[1]);
    put16(r, 16, detailedFrame);
    put16(r, 18, furtherSwitch);
    put16(r, 24, gridInPanels);
    put16(r, 26, pageLabel);
    storeField<float>(r.data() + 28, lineWidth > 0 ? float(lineWidth) : 1.0f);
    return r;
}

int MacAdPrintDialog::takePageSettings(const std::vector<uint8_t>& record)
{
    if (record.size() < kPageSettingsSize)
        return 256;
    frameBorder = get16(record, 8) != 0;
    oneChannelPanel = get16(record, 10) != 0;
    // Frames are placed by dividing by both counts: a grid needs at least one column and row.
    gridCounts[0] = std::max<int16_t>(get16(record, 12), 1);
    gridCounts[1] = std::max<int16_t>(get16(record, 14), 1);
    detailedFrame = get16(record, 16) != 0;
    furtherSwitch = get16(record, 18) != 0;
    gridInPanels = get16(record, 24) != 0;
    pageLabel = get16(record, 26) != 0;
    lineWidth = double(loadField<float>(record.data() + 28, false));
    return 0;
}

bool MacAdPrintDialog::recordHasData() const { return record && !record->isEmpty(); }

QString MacAdPrintDialog::titleText() const { return record ? record->dataIDString() : QString(); }

int MacAdPrintDialog::panelCount() const
{
    if (!recordHasData())
        return 0;
    int n = 0;
    const int channels = std::clamp(int(record->channel_num), 0, AdConv::kMaxChannels);
    for (int c = 0; c < channels; ++c)
        if (record->channels[c].dispsw)
            ++n;
    return n;
}

int MacAdPrintDialog::headerLineCount() const
{
    if (!recordHasData())
        return 0;
    if (!detailedFrame)
        return 1;
    return record->commentString().isEmpty() ? 3 : 4;
}

QString MacAdPrintDialog::pageLabelText() const { return QString(); }
