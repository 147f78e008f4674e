// The image parameter record of a live camera image. A live image keeps its settings in its own
// members (frame size, binning, exposure counts, the display record of each channel) rather than
// in the file-backed layout the record coder works on, so both directions go through a scratch
// file-backed image that holds the same settings: the record is coded in one place only.

#include "acquisition/BioImageDialog.h"
#include "acquisition/BioImageOnline.h"
#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqSettingsRecord.h"
#include "acquisition/acquisitionUtils.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cstring>

namespace {

// The display records of a scratch image are its channels' first (F1 to F4 in records 0 to 3).
constexpr size_t kLiveRecordChannels = 4;

} // namespace

void BioImageOnline::fillParamScratch(SeqImageOnDisk& s) const
{
    s.stored = stored;
    // The record's hidden channels are those the file-backed coder leaves out of its Merge.
    for (int c = 0; c < 3; ++c)
        s.channelVisible[c] = stored.channelHidden[c] ? 0 : 1;
    s.stored.durationUnit = saturatingTrunc<int32_t>(double(exposureCount_));
    s.stored.intervalUnit = saturatingTrunc<int32_t>(double(frameIntervalCount()));
    s.stored.smoothing = fastContinuous;   // bit 0 of the smoothing word is the fast mode here
    s.stored.frameLayoutFlags = frameLayoutWithLeadingPlanes();
    s.stored.cameraType = cameraType();
    // The sequence settings go out as they lie: the scratch writes its own tiled-plots switch
    // (bit 3 of the last switches byte) over them, so it takes the one stored.
    s.tiledPlots = (stored.seqParam[sizeof stored.seqParam - 1] & 0x08) != 0;
    s.pixelType = pixelType;
    s.dtype = pixelType;
    s.chanN = std::max<int64_t>(1, chanN);
    s.zCount = std::max<int64_t>(1, zCount);
    s.fullRect = frameRect();
    s.binning = vec2<int>(std::max(1, binningX), std::max(1, binningY));
    // The camera keeps its regions in binned pixels, a file-backed image in sensor pixels.
    s.subRects.clear();
    for (const rectT<int>& r : paramRegions())
        s.subRects.emplace_back(r.o.x * s.binning.x, r.o.y * s.binning.y, r.s.x * s.binning.x, r.s.y * s.binning.y);
    s.frameCount = std::max<int64_t>(1, imageFrameN);
    s.currentFrame = 0;
    s.pixelSizeUm = pixelSizeUm;
    s.scaleLength = scaleLength;
    s.recordTimeFraction = recordTimeFraction;
    s.timeOffsetMs = timeOffsetMs;
    s.ratio = ratio;
    const std::vector<DispLutRecord> records = paramDisplayRecords();
    for (size_t c = 0; c < kLiveRecordChannels; ++c) {
        if (c < records.size())
            s.dispLut[c] = records[c];
        else
            ImageBase::resetRecordToType(s.dispLut[c], pixelType);
        // A stored channel without a colour table shows the first channel's range: a range of
        // its own is stored with the default table.
        if (s.dispLut[c].lutID == 0)
            s.dispLut[c].lutID = 8000;
    }
}

statusT BioImageOnline::getParamRecord(uint8_t* record, bool native)
{
    if (!record)
        return kErrGeneral;
    SeqImageOnDisk scratch;
    fillParamScratch(scratch);
    if (const statusT st = scratch.getParamRecord(record, native); st != 0)
        return st;
    // The sequence settings go out as they lie (the scratch has no ROIs or plots of its own);
    // never with the per-frame ROI rectangles switch, which no live packet carries.
    BioImageParamView seq(record, BioImageParamView::littleEndianFor(native));
    std::memcpy(seq.bytes(bip::seqparam), stored.seqParam, sizeof stored.seqParam);
    seq.bytes(bip::seqparam)[sizeof stored.seqParam - 1] &= uint8_t(~0x01);
    // The hardware part: this camera's type in the record's byte order, then what the back-end
    // keeps of its own settings.
    BioImageParamView r(record, BioImageParamView::littleEndianFor(native));
    r.setU32(bip::hardinf, cameraType());
    std::memset(r.bytes(bip::hardinf + 4), 0, kHardwareRecordSize - 4);
    if (backEnd_)
        backEnd_->storeCameraInfo(*this, r.bytes(bip::hardinf + 4));
    else
        // The dummy camera has no information of its own: what it was given goes back out.
        std::memcpy(r.bytes(bip::hardinf + 4), stored.cameraBytes, sizeof stored.cameraBytes);
    return kNoErr;
}

statusT BioImageOnline::setParamRecord(const uint8_t* record, bool keepLayout, bool native)
{
    if (!record)
        return kErrGeneral;
    BioImageParamView r(const_cast<uint8_t*>(record), BioImageParamView::littleEndianFor(native));
    // Another camera's settings mean nothing to this one: nothing is applied.
    if (r.u32(bip::hardinf) != cameraType())
        return kErrGeneral;
    SeqImageOnDisk scratch;
    fillParamScratch(scratch);
    if (const statusT st = scratch.setParamRecord(record, keepLayout, native); st != 0)
        return st;
    const StoredSettings kept = stored;
    stored = scratch.stored;
    // The sequence settings are kept as they lie, as they go out.
    std::memcpy(stored.seqParam, r.bytes(bip::seqparam), sizeof stored.seqParam);
    // The camera information is the back-end's (applied below). Without a back-end the image
    // keeps the information of a record in its own byte order, so that it is stored again.
    if (!(native && !backEnd_))
        std::memcpy(stored.cameraBytes, kept.cameraBytes, sizeof stored.cameraBytes);
    stored.cameraType = kept.cameraType;
    if (!keepLayout) {
        // A record without a frame on the chip (a panel record never filled) leaves the
        // frame size alone.
        const int bx = std::max(1, scratch.binning.x), by = std::max(1, scratch.binning.y);
        const int w = std::abs(scratch.fullRect.s.x) / bx, h = std::abs(scratch.fullRect.s.y) / by;
        pixelType = scratch.pixelType;
        planeFlags = scratch.stored.frameLayoutFlags;
        setChanN(std::max<int64_t>(1, scratch.chanN));
        zCount = std::max<int64_t>(1, scratch.zCount);
        imageFrameN = std::max<int64_t>(1, scratch.frameCount);
        setBinningX(bx);
        setBinningY(by);
        if (w >= 1 && h >= 1) {
            width = w;
            height = h;
        }
        // A file-backed image counts the rows of a frame as lines when none are stored; for a
        // camera image a line count means a line scan, so the stored one stays as it is.
        stored.linescanLineN = r.u32(bip::linescanLineN);
        fastContinuous = scratch.stored.smoothing;
        if (scratch.stored.durationUnit >= 1)
            setExposureCount(scratch.stored.durationUnit);
        if (scratch.stored.intervalUnit >= 1)
            setFrameIntervalCount(scratch.stored.intervalUnit);
        // No regions stored: the whole frame.
        std::vector<rectT<int>> regions;
        if (r.s32(bip::subrectN) > 0) {
            for (const rectT<int>& q : scratch.subRects)
                regions.emplace_back(q.o.x / bx, q.o.y / by, q.s.x / bx, q.s.y / by);
        }
        takeParamRegions(regions);
    }
    pixelSizeUm = scratch.pixelSizeUm;
    scaleLength = scratch.scaleLength;
    timeOffsetMs = scratch.timeOffsetMs;
    ratio = scratch.ratio;
    takeParamDisplayRecords(std::vector<DispLutRecord>(scratch.dispLut, scratch.dispLut + kLiveRecordChannels));
    // Only a record in this machine's byte order carries camera information the back-end reads.
    if (native && backEnd_)
        return backEnd_->applyCameraInfo(*this, r.bytes(bip::hardinf + 4));
    return kNoErr;
}

// ---- what the panel's images keep in the record ---------------------------------------------

std::vector<DispLutRecord> BioImageDialog::FullImageT::paramDisplayRecords() const { return channelRecords; }

void BioImageDialog::FullImageT::takeParamDisplayRecords(const std::vector<DispLutRecord>& records)
{
    const size_t n = std::min<size_t>(records.size(), size_t(std::max<int64_t>(1, chanN)));
    channelRecords.assign(records.begin(), records.begin() + std::ptrdiff_t(n));
    // A record kept while the cut-offs were crossed has its colour-table range reversed (the
    // band's ends as the cut-offs give them) and its inverted bit flipped for them.
    crossedCutoffFlip_.assign(channelRecords.size(), false);
    for (size_t k = 0; k < channelRecords.size(); ++k)
        crossedCutoffFlip_[k] = channelRecords[k].lutMin > channelRecords[k].lutMax;
}

statusT BioImageDialog::SeqImageT::getParamRecord(uint8_t* record, bool native)
{
    if (const statusT st = BioImageOnline::getParamRecord(record, native); st != 0)
        return st;
    // The settings coder works on a file-backed image: it takes this sequence's settings, over
    // the plot frames and ranges last stored (no plot window of the copy exists to read them).
    SeqImageOnDisk settings;
    std::memcpy(settings.stored.seqParam, stored.seqParam, sizeof stored.seqParam);
    settings.currentFrame = currentFrame;
    for (int64_t i = 0; i < roiList.count(); ++i)
        if (!settings.roiList.add(*roiList.elementAt(i)))
            return kErrNoMemory;
    settings.roiColors = roiColors;
    settings.plotTimeRange[0] = plotTimeRange[0];
    settings.plotTimeRange[1] = plotTimeRange[1];
    settings.plotTimeUnit = plotTimeUnit;
    settings.ignoreMaskedPixels = ignoreMaskedPixels;
    settings.tiledPlots = tiledPlots;
    settings.ovalRois = ovalRois;
    seqStoreSettingsRecord(settings, record + bip::seqparam, BioImageParamView::littleEndianFor(native));
    return kNoErr;
}

std::vector<DispLutRecord> BioImageDialog::SeqImageT::paramDisplayRecords() const { return channelRanges; }

void BioImageDialog::SeqImageT::takeParamDisplayRecords(const std::vector<DispLutRecord>& records)
{
    const size_t n = std::min<size_t>(records.size(), size_t(std::max<int64_t>(1, chanN)));
    channelRanges.assign(records.begin(), records.begin() + std::ptrdiff_t(n));
}

std::vector<rectT<int>> BioImageDialog::SeqImageT::paramRegions() const
{
    // A tiled layout (line scan, sparse pixels) keeps its own geometry in the stored settings.
    if (stored.linescanLineN != 0 || stored.sparsePixN != 0)
        return {};
    return subregions;
}

void BioImageDialog::SeqImageT::takeParamRegions(const std::vector<rectT<int>>& regions)
{
    subregions.clear();
    // The stored regions are in binned pixels, cut to the frame.
    for (const rectT<int>& s : regions)
        appendBinnedRegion(subregions, kMaxSubregions, frameRect(), binningX, binningY, s);
}
