#include "sequence/core/SeqImagePasteSpecial.h"

#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/byteOrder.h"
#include "image/core/displayModes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Offsets inside the sequence settings of a parameter record.
constexpr size_t kSeqRoiCount = 0, kSeqColors = 186, kSeqFromSec = 306, kSeqToSec = 310, kSeqSwitches = 347;
constexpr int kPasteColorCount = 20;
constexpr uint8_t kSwitchOval = 1 << 4;
// The tags of the fifteen words, in word order.
constexpr int64_t kPasteWordTags[PasteSpecialChoices::kWords] = {3, 4, 8, 5, 7, 11, 13, 9, 12, 14, 10, 19, 20, 17, 100};

// The y-axis ranges of the sequence settings: float pairs of raw1, raw2 and ratio.
constexpr size_t kSeqRaw1Range = 314, kSeqRaw2Range = 322, kSeqRatioRange = 330;
// The window frames (top, left, bottom, right) of raw1, raw2 and ratio.
constexpr size_t kSeqRaw1Frame = 162, kSeqRaw2Frame = 170, kSeqRatioFrame = 178;
// The plots of the extended colour union, each with a frame pair (left, top / right, bottom)
// and, 16 bytes on, a range pair (bottom, top) of compact values.
constexpr int32_t kPasteKindRaw1 = 1001, kPasteKindRaw2 = 1002, kPasteKindRatio = 1005, kPasteKindRatioF2 = 1006;
struct PasteExtraPlot {
    int32_t kind;
    size_t frame;
};
constexpr PasteExtraPlot kPasteExtraPlots[] = {{1003, 186}, {1004, 210}, {1006, 234}, {1007, 258}, {1009, 282}};

// The two 16-bit values of a step record of the extended union: its bytes 1 and 3, then 5 and 7,
// the first of each pair the low byte in little-endian records.
void pasteStepValues(const uint8_t* step, bool littleEndian, uint16_t* first, uint16_t* second)
{
    const auto join = [littleEndian](uint8_t a, uint8_t b) {
        return uint16_t(littleEndian ? a | b << 8 : a << 8 | b);
    };
    *first = join(step[1], step[3]);
    *second = join(step[5], step[7]);
}

int pasteShownChannels(SeqImageOnDisk& image)
{
    return image.getDispMode() == dispModes::kMerge ? 1 : image.channelCountForMode(-1, -1);
}

}  // namespace

const int64_t PasteSpecialChoices::kTagWalk[kWords] = {3, 4, 8, 5, 7, 11, 19, 20, 17, 13, 9, 12, 14, 10, 100};

bool PasteSpecialChoices::word(int k) const
{
    if (k < 1 || k > kWords)
        return false;
    return loadField<uint32_t>(bytes + 4 * (k - 1), !kHostLittle) != 0;
}

void PasteSpecialChoices::setWord(int k, bool on)
{
    if (k >= 1 && k <= kWords)
        storeField<uint32_t>(bytes + 4 * (k - 1), on ? 1 : 0, !kHostLittle);
}

int64_t PasteSpecialChoices::tagOfWord(int k) { return k >= 1 && k <= kWords ? kPasteWordTags[k - 1] : 0; }

PastePlotHooks& pastePlotHooks()
{
    static PastePlotHooks h;
    return h;
}

double seqCompactDisplayValue(uint16_t v)
{
    if (v == 0)
        return 0.0;
    const double mantissa = double((v >> 5) & 0x3FF) / 1024.0;
    const int exponent = (v & 0x10) ? -int(v & 0xF) : int(v & 0xF);
    const double a = mantissa * std::pow(10.0, exponent);
    return (v & 0x8000) ? -a : a;
}

PasteSpecialChoices& pasteSpecialChoices()
{
    static PasteSpecialChoices c;
    return c;
}

CopiedImageSettings& copiedImageSettings()
{
    static CopiedImageSettings s;
    return s;
}

statusT copyImageSettings(SeqImageOnDisk& image)
{
    CopiedImageSettings& kept = copiedImageSettings();
    image.getParamRecord(kept.param, true);
    kept.hasParam = true;
    refsT<Roi> copy(0, 100);
    for (int64_t i = 0; i < image.roiList.count(); ++i)
        if (!copy.add(*image.roiList.elementAt(i)))
            return -108;
    kept.rois = std::move(copy);
    kept.activeRoi = image.activeRoi;
    return 0;
}

void setCopiedImageParam(const uint8_t* bytes, size_t length)
{
    readCopiedImageParamRecord(&copiedImageSettings(), bytes, length);
}

void readCopiedImageParamRecord(CopiedImageSettings* kept, const uint8_t* record, size_t length)
{
    if (!kept)
        return;
    std::memset(kept->param, 0, sizeof kept->param);
    if (record)
        std::memcpy(kept->param, record, std::min(length, sizeof kept->param));
    kept->hasParam = true;
}

std::vector<uint8_t> writeCopiedImageParamRecord(const CopiedImageSettings& kept)
{
    return std::vector<uint8_t>(kept.param, kept.param + CopiedImageSettings::kParamSize);
}

void readPasteSpecialChoicesRecord(PasteSpecialChoices* choices, const uint8_t* record, size_t length)
{
    if (!choices)
        return;
    std::memset(choices->bytes, 0, sizeof choices->bytes);
    if (record)
        std::memcpy(choices->bytes, record, std::min(length, sizeof choices->bytes));
}

std::vector<uint8_t> writePasteSpecialChoicesRecord(const PasteSpecialChoices& choices)
{
    return std::vector<uint8_t>(choices.bytes, choices.bytes + PasteSpecialChoices::kSize);
}

statusT pasteSpecial(SeqImageOnDisk& image, const uint8_t* record, const PasteSpecialChoices& choices)
{
    using W = PasteSpecialChoices;
    if (!record)
        return 0;
    // The settings before the paste can be had back by Undo.
    image.pushParamUndo();
    // The pasted-into window comes (back) to the front before anything is sized: becoming the
    // front image changes the menus every window shows, and with them the room left for a plot
    // window's content, which a pasted plot size is.
    if (const auto& showAgain = SeqImageOnDisk::displayHooks().showWindowAgain)
        showAgain(&image);
    BioImageParamView r(const_cast<uint8_t*>(record), BioImageParamView::littleEndianFor(true));
    const uint8_t* seq = record + bip::seqparam;
    const int shownBefore = pasteShownChannels(image);
    auto on = [&](int k) { return choices.word(k); };

    if (on(W::kMagnification))
        image.setMagnification(double(r.s16(bip::magnification)), false);
    if (on(W::kBackground))
        image.readBackgroundParam(record, true);
    if (on(W::kRatio))
        image.ratio.setFromHeader(record, true);
    if (on(W::kWholeRecord)) {
        image.readParamRecord(record, true);
        image.applyDispModeLut();
    }
    if (on(W::kDisplayMode))
        image.readDispParamFromHeader(record, true);
    if (on(W::kPixelSize))
        image.pixelSizeUm = r.f32(bip::pixelSizeUm);
    if (on(W::kScaleBar)) {
        std::memcpy(image.stored.scaleParams, record + bip::scaleParams, sizeof image.stored.scaleParams);
        image.scaleLength = r.f32(bip::scaleSizeUm);
    }
    if (on(W::kRoiShapes)) {
        image.roiList.setCount(0);
        const refsT<Roi>& kept = copiedImageSettings().rois;
        for (int64_t i = 0; i < kept.count(); ++i)
            if (!image.roiList.add(*kept.elementAt(i)))
                break;
        // The pasted ROIs are measured and their plots open.
        if (image.roisChanged() == 0)
            image.showPlotWindows(true);
    }
    if (on(W::kActiveRoi)) {
        // The last of the record's rectangles, or the copied image's active ROI when lower, kept
        // within this image's ROIs.
        int32_t n = int32_t(r.s16(bip::seqparam + kSeqRoiCount)) - 1;
        n = std::min(n, copiedImageSettings().activeRoi);
        if (n < 0) {
            image.activeRoi = -1;
        } else {
            const int32_t last = int32_t(image.roiList.count()) - 1;
            image.activeRoi = std::clamp(n, std::min(0, last), std::max(0, last));
        }
    }
    if (on(W::kCorrection))
        image.deformCorrect.readParam(record, true);
    if (on(W::kRoiColors)) {
        // The extended layout: each component's high byte at the even offsets.
        image.roiColors.clear();
        for (int i = 0; i < kPasteColorCount; ++i) {
            const uint8_t* c = seq + kSeqColors + 6 * i;
            image.roiColors.push_back(RGBColor{uint16_t(c[0] * 256), uint16_t(c[2] * 256), uint16_t(c[4] * 256)});
        }
    }
    if (on(W::kRoiOval))
        image.ovalRois = (seq[kSeqSwitches] & kSwitchOval) != 0;
    if (on(W::kTimeRange)) {
        image.plotTimeRange[0] = r.f32(bip::seqparam + kSeqFromSec);
        image.plotTimeRange[1] = r.f32(bip::seqparam + kSeqToSec);
    }
    const bool le = BioImageParamView::littleEndianFor(true);
    const PastePlotHooks& plots = pastePlotHooks();
    if (on(W::kPlotRanges) && plots.setRange) {
        const auto range = [&](int32_t kind, size_t at) {
            plots.setRange(image, kind, r.f32(bip::seqparam + at), r.f32(bip::seqparam + at + 4));
        };
        range(kPasteKindRaw1, kSeqRaw1Range);
        range(kPasteKindRaw2, kSeqRaw2Range);
        range(kPasteKindRatio, kSeqRatioRange);
        range(kPasteKindRatioF2, kSeqRatioRange);
        for (const PasteExtraPlot& p : kPasteExtraPlots) {
            uint16_t bottom = 0, top = 0;
            pasteStepValues(seq + p.frame + 16, le, &bottom, &top);
            plots.setRange(image, p.kind, seqCompactDisplayValue(bottom), seqCompactDisplayValue(top));
        }
    }
    if (on(W::kPlotSizes) && plots.setSize) {
        const auto sized = [&](int32_t kind, int left, int top, int right, int bottom) {
            plots.setSize(image, kind, std::abs(right - left), std::abs(bottom - top));
        };
        const auto rectAt = [&](int32_t kind, size_t at) {
            const auto v = [&](size_t k) { return int(r.s16(bip::seqparam + at + 2 * k)); };
            sized(kind, v(1), v(0), v(3), v(2));   // stored top, left, bottom, right
        };
        rectAt(kPasteKindRaw1, kSeqRaw1Frame);
        rectAt(kPasteKindRaw2, kSeqRaw2Frame);
        rectAt(kPasteKindRatio, kSeqRatioFrame);
        for (const PasteExtraPlot& p : kPasteExtraPlots) {
            uint16_t left = 0, top = 0, right = 0, bottom = 0;
            pasteStepValues(seq + p.frame, le, &left, &top);
            pasteStepValues(seq + p.frame + 8, le, &right, &bottom);
            sized(p.kind, int16_t(left), int16_t(top), int16_t(right), int16_t(bottom));
        }
    }
    if (on(W::kBackground) || on(W::kRatio) || on(W::kRoiShapes) || on(W::kRoiColors) || on(W::kRoiOval))
        image.dataChanged();
    else if (on(W::kPlotRanges) || on(W::kTimeRange))
        image.sendToChildWindows(SeqImage::kFrameDataChangedCommand);
    const int shownAfter = pasteShownChannels(image);
    image.setNeedsRedisplay();
    // A change between one and two shown channels: the window keeps the size of each panel, so
    // it shrinks or grows by a panel, as a change of display mode in the side panel makes it.
    if ((shownBefore == 2 && shownAfter == 1) || (shownBefore == 1 && shownAfter == 2)) {
        image.resizeWindowForPanels(shownBefore, shownAfter);
        image.tellWindows(SeqImageOnDisk::kDispModeChangedMessage);
    }
    image.headerNeedsSaving = true;
    return 0;
}
