// Preference record 2204: the program-wide sequence settings.
#include "sequence/core/SeqGlobalSettings.h"

#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "sequence/core/SeqPlaneOverlay.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using Block = std::array<uint8_t, kSeqSettingsRecordSize>;

// The bytes of the settings without a home here before any record was read: the layout menu's
// second switch starts on (bit 7 of the word at 30), everything else there starts at 0.
Block startRecord()
{
    Block b{};
    b[30] = uint8_t(1u << 7);   // the low byte of the little-endian word
    return b;
}

// The record as last read: what the settings without a home here go back out as.
Block& keptRecord()
{
    static Block b = startRecord();
    return b;
}

uint16_t u16At(const Block& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
int16_t s16At(const Block& b, size_t at) { return int16_t(u16At(b, at)); }
void put16(Block& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

constexpr size_t kGeneral = 0, kPlaneRegionMode = 14, kRoiIdSize = 28, kPictureLayout = 30, kRoiLineThickness = 168, kPlotLineWidth = 170,
                 kPlotLineSetting2 = 172, kPlotPercent1 = 184, kPlotPercent2 = 186, kPlotSwitch1 = 188,
                 kPlotSwitch2 = 190, kClickWidth = 208, kClickHeight = 210, kTrailer = 278;

// Bits of the general word that are picture-option bytes, and of the picture-and-layout word.
struct BitByte {
    int bit;
    size_t byte;
};
constexpr BitByte kGeneralPicture[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {13, 2}};
constexpr BitByte kLayoutPicture[] = {{0, 8},  {1, 9},  {2, 12},  {3, 13},  {4, 17},  {5, 19},  {8, 10},
                                      {9, 14}, {10, 18}, {11, 7}, {12, 11}, {13, 15}, {14, 16}};
// The general word's switches with a home here: keep ROIs 7, keep ROI colour 8, show linked A/D
// sweep 9, ROI shape fixed 10, show ROI ID 12, flash active ROI 14. Bits 6 and 11 (spare) stay.
constexpr uint16_t kGeneralOwnedBits = 0x3F | 1u << 7 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 12 | 1u << 13 |
                                       1u << 14 | 1u << 15;
constexpr uint16_t kLayoutOwnedBits = 0xFFFF & ~(1u << 6 | 1u << 7);

}  // namespace

void readSequenceSettings(const uint8_t* record, size_t length)
{
    Block b{};
    if (record)
        std::memcpy(b.data(), record, std::min(length, b.size()));
    keptRecord() = b;

    SeqRoiGlobals& roi = seqRoiGlobals();
    SeqPlotOptions& plot = seqPlotOptions();
    SeqPictureOptions& picture = seqPictureOptions();
    const uint16_t general = u16At(b, kGeneral);
    const auto bit = [](uint16_t word, int k) { return (word >> k & 1) != 0; };
    for (const BitByte& p : kGeneralPicture)
        picture[p.byte] = bit(general, p.bit) ? 1 : 0;
    // "   ROIs" is the switch the packet reading keeps the ROIs by.
    BioImage::keepParams.rois = bit(general, 7);
    roi.keepRoiColour = bit(general, 8);
    plot.showLinkedAd = bit(general, 9);
    roi.shapeFixed = bit(general, 10);
    roi.showRoiIds = bit(general, 12);
    plot.flashActiveRoi = bit(general, 14);
    const uint16_t layout = u16At(b, kPictureLayout);
    for (const BitByte& p : kLayoutPicture)
        picture[p.byte] = bit(layout, p.bit) ? 1 : 0;

    // The plane overlay's region shape; a value no shape has reads as the whole rectangle.
    const int16_t planeMode = s16At(b, kPlaneRegionMode);
    seqPlaneRegionMode() = planeMode >= 0 && planeMode <= 4 ? planeMode : 0;
    const int16_t idSize = s16At(b, kRoiIdSize);
    roi.roiIdSize = idSize == 0 ? 9 : std::clamp<int32_t>(idSize, 5, 100);
    const auto atLeastOne = [&](size_t at) { return s16At(b, at) < 2 ? int32_t(1) : int32_t(s16At(b, at)); };
    roi.lineThickness = atLeastOne(kRoiLineThickness);
    plot.adLineWidth = atLeastOne(kPlotLineWidth);
    plot.lineValue = atLeastOne(kPlotLineSetting2);
    if (s16At(b, kPlotPercent1) != 0 || s16At(b, kPlotPercent2) != 0) {
        plot.adBandEdge1 = s16At(b, kPlotPercent1);
        plot.adBandEdge2 = s16At(b, kPlotPercent2);
    }
    plot.switchA = s16At(b, kPlotSwitch1) != 0;
    plot.switchB = s16At(b, kPlotSwitch2) != 0;
    if (u16At(b, kClickWidth) != 0)
        roi.clickSize = vec2<int>(u16At(b, kClickWidth), std::max<int>(1, u16At(b, kClickHeight)));
}

std::vector<uint8_t> writeSequenceSettings()
{
    Block b = keptRecord();
    const SeqRoiGlobals& roi = seqRoiGlobals();
    const SeqPlotOptions& plot = seqPlotOptions();
    const SeqPictureOptions& picture = seqPictureOptions();
    uint16_t general = uint16_t(u16At(b, kGeneral) & ~kGeneralOwnedBits);
    const auto set = [](uint16_t& word, int k, bool on) {
        if (on)
            word = uint16_t(word | 1u << k);
    };
    for (const BitByte& p : kGeneralPicture)
        set(general, p.bit, picture[p.byte] != 0);
    set(general, 7, BioImage::keepParams.rois);
    set(general, 8, roi.keepRoiColour);
    set(general, 9, plot.showLinkedAd);
    set(general, 10, roi.shapeFixed);
    set(general, 12, roi.showRoiIds);
    set(general, 14, plot.flashActiveRoi);
    put16(b, kGeneral, general);
    uint16_t layout = uint16_t(u16At(b, kPictureLayout) & ~kLayoutOwnedBits);
    for (const BitByte& p : kLayoutPicture)
        set(layout, p.bit, picture[p.byte] != 0);
    put16(b, kPictureLayout, layout);

    const auto s16 = [](int32_t v) { return uint16_t(int16_t(std::clamp<int32_t>(v, -32768, 32767))); };
    put16(b, kPlaneRegionMode, s16(seqPlaneRegionMode()));
    put16(b, kRoiIdSize, s16(roi.roiIdSize));
    put16(b, kRoiLineThickness, s16(roi.lineThickness));
    put16(b, kPlotLineWidth, s16(plot.adLineWidth));
    put16(b, kPlotLineSetting2, s16(plot.lineValue));
    put16(b, kPlotPercent1, s16(plot.adBandEdge1));
    put16(b, kPlotPercent2, s16(plot.adBandEdge2));
    put16(b, kPlotSwitch1, plot.switchA ? 1 : 0);
    put16(b, kPlotSwitch2, plot.switchB ? 1 : 0);
    put16(b, kClickWidth, uint16_t(std::clamp(roi.clickSize.x, 0, 65535)));
    put16(b, kClickHeight, uint16_t(std::clamp(roi.clickSize.y, 0, 65535)));
    std::fill(b.begin() + kTrailer, b.end(), uint8_t(0));
    return std::vector<uint8_t>(b.begin(), b.end());
}

void resetSequenceSettingsRecord() { keptRecord() = startRecord(); }

void readRoiColorTableRecord(std::vector<RGBColor>* table, const uint8_t* record, size_t length)
{
    if (!table)
        return;
    if (!record)
        length = 0;
    const auto word = [&](size_t at) -> uint16_t {
        const uint16_t lo = at < length ? record[at] : 0;
        const uint16_t hi = at + 1 < length ? record[at + 1] : 0;
        return uint16_t(lo | hi << 8);
    };
    if (table->size() < kRoiColorTableRecordColors)
        table->resize(kRoiColorTableRecordColors);
    for (size_t i = 0; i < kRoiColorTableRecordColors; ++i)
        (*table)[i] = RGBColor{word(6 * i), word(6 * i + 2), word(6 * i + 4)};
}

std::vector<uint8_t> writeRoiColorTableRecord(const std::vector<RGBColor>& table)
{
    std::vector<uint8_t> block(kRoiColorTableRecordSize, 0);
    for (size_t i = 0; i < kRoiColorTableRecordColors && i < table.size(); ++i) {
        const uint16_t v[3] = {table[i].red, table[i].green, table[i].blue};
        for (size_t k = 0; k < 3; ++k) {
            block[6 * i + 2 * k] = uint8_t(v[k]);
            block[6 * i + 2 * k + 1] = uint8_t(v[k] >> 8);
        }
    }
    return block;
}
