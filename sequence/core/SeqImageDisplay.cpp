// The display side of a file-backed sequence: its ten display records and display modes, the
// ratio values of the ratio modes, and the render of a frame into the display bitmap (colour-table
// indices, or colours for RGB and ratio-intensity), expanded once per render into 32-bit colours
// through each plane's colour table so that painting never looks colours up again.

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/ratioPlane.h"
#include "sequence/core/SeqTrackerTool.h"
#include "sequence/core/ImageTimeLink.h"
#include "ephys/data/ElOp.h"
#include "image/core/frameCorrection.h"

#include "image/core/ColorLut.h"
#include "image/core/displayModes.h"
#include "image/core/fillHistogram.h"
#include "image/core/cameraSettingsText.h"
#include "image/core/frameMinMax.h"
#include "image/core/framePlanes.h"
#include "image/core/renderChannelComposite.h"
#include "image/core/renderKernels.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

SeqImageOnDisk::DisplayHooks& SeqImageOnDisk::displayHooks()
{
    static DisplayHooks h;
    return h;
}

void SeqImageOnDisk::tellWindows(int64_t code)
{
    if (displayHooks().tellWindows)
        displayHooks().tellWindows(this, code);
    if (code == kFrameRenderedMessage && trackerMessage)
        trackerMessage(code);
    // The bacteria tracker window is one of the image's windows.
    if (bacteriaTracker)
        bacteriaTracker->imageMessage(code);
}

// ---- display modes and records ----

bool SeqImageOnDisk::isDispModeAvailable(int mode) const { return dispModes::isAvailable(mode, chanN); }

std::pair<int, int> SeqImageOnDisk::dispModeChannels(int mode, int plane) const
{
    return dispModes::channels(mode, plane, chanN, ratio);
}

int64_t SeqImageOnDisk::shownChannel() const
{
    const int64_t c = dispModeChannels(dispMode, lutChannel).first;
    return c >= 0 && c < std::max<int64_t>(1, chanN) ? c : 0;
}

DispLutRecord* SeqImageOnDisk::dispModeLutRecord(int channel, int mode)
{
    if (mode < 0)
        mode = dispMode;
    // Only five channels have records: a sixth raw channel must not reach the ratio records.
    if (channel < 0 || channel > 4)
        return nullptr;
    const int k = dispModes::recordIndex(channel, mode, chanN, ratio);
    return k >= 0 && k < 10 ? &dispLut[k] : nullptr;
}

namespace {
// The record channel of a plane: the plane itself where a mode shows every channel, else 0.
int recordChannelOf(int mode, int channel)
{
    return (mode == dispModes::kRaw || mode == dispModes::kRatio || mode == dispModes::kMerge ||
            mode == dispModes::kRGB)
               ? channel
               : 0;
}
} // namespace

void SeqImageOnDisk::applyDispModeLut()
{
    DispLutRecord* r = dispModeLutRecord(recordChannelOf(dispMode, lutChannel), -1);
    if (!r)
        return;   // Mask mode: nothing changes
    curDispRecord = r;
    selectLut(int16_t(lutIdOfRecord(int(r - dispLut))), int16_t(0));
}

void SeqImageOnDisk::setLutChannel(int channel)
{
    lutChannel = channel;
    applyDispModeLut();
}

void SeqImageOnDisk::selectLut(int16_t n, int16_t alternative)
{
    int16_t use = alternative != 0 ? alternative : n;
    if (dispMode == dispModes::kRGB)
        use = lutChannel == 0 ? 8007 : lutChannel == 1 ? 8005 : lutChannel == 2 ? 8008 : 8000;
    // Negative numbers are tables a reader found in the file itself: kept as chosen.
    if (use >= 0 && !ColorLut::lutOfIndex(use, this) && use != 8000 && use != 8005 && use != 8007 && use != 8008) {
        curDispRecord->lutID = 8000;
        curLutID = 8000;
        return;
    }
    curDispRecord->lutID = n;
    curLutID = use;
}

int SeqImageOnDisk::lutIdOfRecord(int recordIndex) const
{
    if (recordIndex < 0 || recordIndex >= 10)
        return 8000;
    if (dispLut[recordIndex].lutID != 0)
        return dispLut[recordIndex].lutID;
    // Not chosen yet: what the reader chose for the channel, else the default table.
    if (recordIndex == 0 && chanN <= 1)
        return selectedLut != 0 ? selectedLut : 8000;
    if (recordIndex < 5 && size_t(recordIndex) < channelLut.size() && channelLut[size_t(recordIndex)] != 0)
        return channelLut[size_t(recordIndex)];
    return 8000;
}

void SeqImageOnDisk::paletteOf(int lutId, uint32_t palette[256]) const
{
    ColorLutRef lut = ColorLut::lutOfIndex(int16_t(lutId), this);
    if (lut && lut->rgbs().count() >= 256) {
        for (int i = 0; i < 256; ++i) {
            const ColorLut::Entry e = lut->rgbU16(i);
            palette[i] = 0xff000000u | (uint32_t(e.x >> 8) << 16) | (uint32_t(e.y >> 8) << 8) | uint32_t(e.z >> 8);
        }
        return;
    }
    // Without the table file the channel tables of RGB images are still their colour ramps and
    // every other table a grey ramp.
    const uint32_t mask = lutId == 8007 ? 0xff0000u : lutId == 8005 ? 0x00ff00u : lutId == 8008 ? 0x0000ffu : 0xffffffu;
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xff000000u | ((i << 16 | i << 8 | i) & mask);
}

void SeqImageOnDisk::keepOwnColorTable(const QString& name, int index, const uint16_t* red, const uint16_t* green,
                                       const uint16_t* blue)
{
    auto lut = std::make_shared<ColorLut>(name, int16_t(index));
    ColorLut::Entry entries[256];
    for (int i = 0; i < 256; ++i)
        entries[i] = ColorLut::Entry(red[i], green[i], blue[i]);
    lut->setRgbs(entries, 256);
    for (qsizetype i = ownLuts.size() - 1; i >= 0; --i)
        if (ownLuts[i] && ownLuts[i]->index == index)
            ownLuts.removeAt(i);
    ownLuts.append(lut);
}

statusT SeqImageOnDisk::setDispMode(int mode)
{
    if (mode == dispMode)
        return 0;
    if (!isDispModeAvailable(mode))
        return kErrGeneral;
    lutChannel = 0;
    dispMode = mode;
    applyDispModeLut();
    dispBufferStale = true;
    tellWindows(kDispModeChangedMessage);
    return 0;
}

int SeqImageOnDisk::leadingExtraFrames() const { return std::popcount(unsigned(stored.frameLayoutFlags & 0x1D)); }

bool SeqImageOnDisk::isRatioReferenceFrame(int64_t frame) const
{
    if (frameCount <= 1 || ratio.ratioMode == 6)
        return false;
    const int64_t E = leadingExtraFrames();
    if (frame < E)
        return !((stored.frameLayoutFlags & 1) && frame == 0);
    return chanN <= 1 && ((frame == E && stored.firstF2) || (frame == frameCount - 1 && stored.lastF2 != 0));
}

int64_t SeqImageOnDisk::planesInFrame(int64_t frame) const
{
    if (frame < 0)
        frame = currentFrame;
    if (frame >= frameCount)
        return 1;
    const bool dark = (stored.frameLayoutFlags & 1) != 0;
    if (frame < leadingExtraFrames() && !(dark && frame == 0))
        return 1;
    return std::max<int64_t>(1, chanN);
}

std::pair<int64_t, int64_t> SeqImageOnDisk::plotFrameRange()
{
    const int64_t all = std::max<int64_t>(frameCount, 0);
    const SeqImagePlotEntry* raw1 = plotOfKind(1001);
    if (!raw1)
        return {std::min<int64_t>(leadingExtraFrames(), all), all};
    // The time-course plots share one time range; the plot's points are the frames, and its
    // answers are kept within them.
    const int64_t first = std::clamp<int64_t>(raw1->firstFrameAtOrAfter(float(plotTimeRange[0])), 0, all);
    const int64_t end = std::clamp<int64_t>(raw1->lastFrameAtOrBefore(float(plotTimeRange[1])) + 1, first, all);
    return {first, end};
}

int SeqImageOnDisk::channelCountForMode(int64_t frame, int mode) const
{
    if (mode < 0)
        mode = dispMode;
    if (frame < 0)
        frame = currentFrame;
    // Leading extra frames other than the dark frame hold one plane.
    const bool dark = (stored.frameLayoutFlags & 1) != 0;
    if (frame < leadingExtraFrames() && !(dark && frame == 0))
        return 1;
    return dispModes::planeCount(mode, chanN, ratio);
}

int SeqImageOnDisk::panelCountShown() const
{
    return dispMode == dispModes::kMerge ? 1 : std::max(1, channelCountForMode(-1, -1));
}

// ---- frame data ----

int64_t SeqImageOnDisk::currentZslice() const { return std::clamp<int64_t>(currentZ, 0, std::max<int64_t>(0, zCount - 1)); }

int64_t SeqImageOnDisk::displayAverageCount(int64_t frame) const
{
    if (ratio.f0mode == 2)
        return 1;
    int64_t lo = 0, hi = 0;
    ratio.dataFrameWindow(&lo, &hi);
    if (frame < lo || frame > hi)
        return 1;
    return std::clamp<int64_t>(stored.averageDispN, 1, hi - frame + 1);
}

namespace {
template <class T>
void accumulate(const void* plane, int64_t n, double* sum)
{
    const T* p = static_cast<const T*>(plane);
    for (int64_t i = 0; i < n; ++i)
        sum[i] += double(p[i]);
}

void accumulatePlane(int type, const void* plane, int64_t n, double* sum)
{
    switch (type) {
    case 1: accumulate<uint8_t>(plane, n, sum); break;
    case 7: accumulate<int8_t>(plane, n, sum); break;
    case 3: accumulate<int16_t>(plane, n, sum); break;
    case 6: accumulate<float>(plane, n, sum); break;
    default: accumulate<uint16_t>(plane, n, sum); break;
    }
}

// A stored F2 plane at a time between the F2 frames P (time 0) and Q (time `span`): each pixel
// P + (Q - P) x t / span, the integer types with their difference and the quotient truncated toward
// zero, floats in float.
template <class T>
void interpolatePlane(const T* P, const T* Q, T* out, int64_t n, int64_t t, int64_t span)
{
    for (int64_t i = 0; i < n; ++i) {
        if constexpr (std::is_floating_point_v<T>)
            out[i] = P[i] + (Q[i] - P[i]) * float(t) / float(span);
        else
            out[i] = T(int64_t(P[i]) + (int64_t(Q[i]) - int64_t(P[i])) * t / span);
    }
}

void interpolateF2Plane(int type, const void* P, const void* Q, void* out, int64_t n, int64_t t, int64_t span)
{
    auto run = [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        interpolatePlane(static_cast<const T*>(P), static_cast<const T*>(Q), static_cast<T*>(out), n, t, span);
    };
    switch (type) {
    case 1: run(static_cast<uint8_t*>(nullptr)); break;
    case 7: run(static_cast<int8_t*>(nullptr)); break;
    case 3: run(static_cast<int16_t*>(nullptr)); break;
    case 6: run(static_cast<float*>(nullptr)); break;
    default: run(static_cast<uint16_t*>(nullptr)); break;
    }
}
} // namespace

statusT SeqImageOnDisk::averageFrames(int region, int64_t frame, int64_t n, int channel, heapT<float>& out)
{
    if (region < 0 || region >= subregionCount() || n < 1 || frame < 0 || frame > frameCount - n || channel < 0 ||
        channel >= chanN)
        return kErrGeneral;
    const int64_t count = subregionPixels(region);
    std::vector<double> sum;
    try {
        sum.assign(size_t(count), 0.0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    // Frames the user marked as excluded stay out of the mean, as they stay out of the
    // measurements.
    int64_t marks = 0;
    const uint8_t* table = frameTable(0, &marks);
    auto excluded = [&](int64_t f) { return table && f < marks && table[f * 8] != 0; };
    int64_t included = 0;
    for (int64_t f = frame; f < frame + n; ++f)
        included += excluded(f) ? 0 : 1;
    const int64_t z = currentZslice();
    for (int64_t f = frame; f < frame + n; ++f) {
        if (excluded(f))
            continue;
        const void* plane = shownData(f, channel, z, region, kShownMeanSlot);
        if (!plane)
            return kErrGeneral;
        accumulatePlane(pixelType, plane, count, sum.data());
    }
    if (out.count() != count && out.resize(count) != 0)
        return kErrNoMemory;
    // Every frame excluded: nothing contributes, and the mean shows as 0.
    for (int64_t i = 0; i < count; ++i)
        out.data()[i] = included == 0 ? 0.0f : float(sum[size_t(i)] / double(included));
    return 0;
}

namespace {
// The background of one channel in one sub-region of a frame, from the image's background
// record: the last ROI's mean, the channel's fixed value or the background frame (a plane).
// Made before the channel's planes are read: the ROI mean reads the frame's plane from its start
// through the slot the channel's plane then uses.
class ChannelBackground {
public:
    ChannelBackground(SeqImageOnDisk& im, int64_t frame, int channel, int64_t z, int64_t region)
    {
        const CorrectionBackgroundSettings settings = correctionBackgroundSettings(im);
        on_ = settings.roiOn || settings.fixedOn || settings.frameOn;
        if (!on_)
            return;
        const void* starts[3] = {settings.roiOn ? im.shownData(frame, channel, z, 0, channel) : nullptr, nullptr,
                                 nullptr};
        const int32_t channels[3] = {channel, -1, -1};
        prepareCorrectedFrameBuf(buf_, &im, settings, frame, z, region, channels, starts, im.pixelType);
    }
    ~ChannelBackground() { releaseCorrectedFrameBuf(buf_); }
    ChannelBackground(const ChannelBackground&) = delete;
    ChannelBackground& operator=(const ChannelBackground&) = delete;

    // False when the image subtracts no background at all.
    bool on() const { return on_; }
    const void* plane() const { return buf_.block[0].background; }
    float value() const { return float(buf_.block[0].backgroundValue); }
    int pixelType() const { return buf_.block[0].pixelType; }

private:
    CorrectedFrameBuf buf_;
    bool on_ = false;
};
} // namespace

// The multi-channel displays show each channel less its background, as the ratios do: the
// channel's plane (or mean of frames) as floats, so that values below the background stay below
// the display range instead of wrapping.
statusT SeqImageOnDisk::channelLessBackground(int64_t frame, int channel, int64_t region, int64_t n,
                                              heapT<float>& out)
{
    const int64_t z = currentZslice();
    const ChannelBackground bg(*this, frame, channel, z, region);
    const int64_t N = subregionPixels(region);
    if (n >= 2) {
        if (const statusT st = averageFrames(int(region), frame, n, channel, out); st != 0)
            return st;
    } else {
        const void* stored = shownData(frame, channel, z, region, channel);
        if (!stored)
            return kErrGeneral;
        if (out.count() != N && out.resize(N) != 0)
            return kErrNoMemory;
        for (int64_t i = 0; i < N; ++i)
            out.data()[i] = planeValueAt(pixelType, stored, i);
    }
    float* v = out.data();
    if (const void* b = bg.plane())
        for (int64_t i = 0; i < N && i < out.count(); ++i)
            v[i] -= planeValueAt(bg.pixelType(), b, i);
    else if (const float k = bg.value(); k != 0)
        for (int64_t i = 0; i < N && i < out.count(); ++i)
            v[i] -= k;
    return 0;
}

bool SeqImageOnDisk::showsChannelBackgrounds(int mode) const
{
    if (mode != dispModes::kMerge && mode != dispModes::kRGB)
        return false;
    const CorrectionBackgroundSettings s = correctionBackgroundSettings(*this);
    return s.roiOn || s.fixedOn || s.frameOn;
}

statusT SeqImageOnDisk::lifetimeDisplayBuffer(int mode, int64_t frame, int region, int plane, heapT<float>& out,
                                              const int* point, float* valueOut)
{
    const auto& lifetimeImage = SeqImage::hooks().lifetimeImage;
    const int channel = dispModeChannels(mode, plane).first;
    if (!lifetimeImage || region < 0 || region >= subregionCount() || channel < 0 || channel >= chanN)
        return kErrGeneral;
    if (!point)
        return lifetimeImage(this, frame, region, channel, out);
    // One pixel: its value in the map of the frame (what the map keeps makes this cheap).
    const int64_t regionW = std::abs(int64_t(subregionRect(region).s.x));
    heapT<float> map;
    if (const statusT st = lifetimeImage(this, frame, region, channel, map); st != 0)
        return st;
    const int64_t offset = int64_t(point[0]) + regionW * int64_t(point[1]);
    if (point[0] < 0 || point[0] >= regionW || point[1] < 0 || offset >= map.count())
        return kErrGeneral;
    if (out.count() != 1 && out.resize(1) != 0)
        return kErrNoMemory;
    out.data()[0] = map.data()[offset];
    if (valueOut)
        *valueOut = out.data()[0];
    return 0;
}

// A ratio plane handed to the render block by block as it is made: the render draws and counts
// each block while it is still in the cache, instead of reading the whole plane back from memory
// once to draw it and once more to count it. Where the render asks for it, the blocks are made in
// a small buffer of their own instead of the plane, which then is not written at all.
struct SeqImageOnDisk::RatioBlocks {
    const heapT<float>* plane = nullptr;  // the plane the render has renderDisplayBuffer fill
    // Called once pixels from .. from + count - 1 are made, at `values`; false: no more blocks.
    // In the buffer of its own, a block follows the pixels of the row begun before it
    // (from mod width of them).
    std::function<bool(int64_t from, int64_t count, const float* values)> take;
    bool ownBuffer = false;   // the render keeps no plane: the blocks go into `buffer`
    std::vector<float> buffer;
    // The value every marked pixel shows, were any marked (NaN where none can be): the render
    // leaves it out of its counts until it knows whether a pixel was marked.
    float skip = std::numeric_limits<float>::quiet_NaN();
    bool handed = false;   // the plane was made block by block
    bool refused = false;  // the render took no block: the plane is made whole after all
};

namespace {
// Pixels of a ratio block: a whole number of lane steps, so that every block ends where the
// whole plane's lanes would, and small enough to stay in the core's cache while it is drawn.
constexpr int64_t kRatioBlockPixels = 32768;
} // namespace

statusT SeqImageOnDisk::renderDisplayBuffer(int mode, int64_t frame, int region, int plane, heapT<float>& out,
                                            const int* point, float* valueOut)
{
    if (valueOut)
        *valueOut = std::numeric_limits<float>::quiet_NaN();
    if (ratio.ratioMode == 6)
        return lifetimeDisplayBuffer(mode, frame, region, plane, out, point, valueOut);
    // Checks: a sub-region of the layout; leading extra frames and the stored F2 frames are no
    // ratio frames.
    if (region < 0 || region >= subregionCount() || frame < 0 || frame >= frameCount)
        return kErrGeneral;
    if (isRatioReferenceFrame(frame))
        return kErrGeneral;
    const int64_t E = leadingExtraFrames();
    const int64_t N = subregionPixels(region);
    const int64_t regionW = std::abs(int64_t(subregionRect(region).s.x));
    int64_t offset = 0;
    if (point) {
        if (isSparse()) {
            offset = -1;
            for (int64_t i = 0; i + 2 < int64_t(sparsePixels.size()) && i / 3 < N; i += 3)
                if (sparsePixels[size_t(i)] == point[0] && sparsePixels[size_t(i + 1)] == point[1]) {
                    offset = i / 3;
                    break;
                }
            if (offset < 0)
                return kErrGeneral;
        } else {
            if (point[0] < 0 || point[0] >= regionW || point[1] < 0)
                return kErrGeneral;
            offset = int64_t(point[0]) + regionW * int64_t(point[1]);
            if (offset >= N)
                return kErrGeneral;
        }
    }
    const int64_t outCount = point ? 1 : N;
    if (out.count() != outCount && out.resize(outCount) != 0)
        return kErrNoMemory;
    auto fail = [&out](statusT st) {
        out.resize(0);
        return st;
    };

    const auto [num, den] = dispModeChannels(mode, plane);
    if (num < 0 || num >= chanN)
        return fail(kErrGeneral);
    const int64_t z = currentZslice();
    const int64_t A = displayAverageCount(frame);

    // Line F0 (line scans: every row a time point): each column over its F0 rows.
    if (ratio.f0mode == 2) {
        const void* F = shownData(frame, num, z, region, num);
        const int64_t W = regionW;
        const int64_t H = W > 0 ? N / W : 0;
        if (!F || W <= 0 || H <= 0)
            return fail(kErrGeneral);
        // The numerator's background from the frame's record: a constant (the ROI's mean, the
        // fixed value) or a background plane taken off pixel by pixel, F0 rows included.
        const ChannelBackground bg(*this, frame, num, z, region);
        const void* bgPlane = bg.plane();
        const float off = bg.value();
        auto bgAt = [&](int64_t i) { return bgPlane ? planeValueAt(bg.pixelType(), bgPlane, i) : off; };
        F = shownData(frame, num, z, region, num);
        if (!F)
            return fail(kErrGeneral);
        const int64_t r0 = std::clamp<int64_t>(ratio.f0Line.from, 0, H - 1);
        const int64_t n = std::clamp<int64_t>(ratio.f0Line.averageN, 1, H - r0);
        std::vector<float> recip(static_cast<size_t>(W));
        for (int64_t x = 0; x < W; ++x) {
            float s = 0, sb = 0;
            for (int64_t r = r0; r < r0 + n; ++r) {
                s += planeValueAt(pixelType, F, r * W + x);
                if (bgPlane)
                    sb += bgAt(r * W + x);
            }
            float f0 = s * float(1.0 / double(n));
            if (bgPlane)
                f0 -= sb * float(1.0 / double(n));
            else if (off != 0)
                f0 -= off;
            recip[size_t(x)] = 1.0f / f0;
        }
        auto lineValue = [&](int64_t i) { return (planeValueAt(pixelType, F, i) - bgAt(i)) * recip[size_t(i % W)]; };
        if (point)
            out.data()[0] = lineValue(offset);
        else
            for (int64_t i = 0; i < N; ++i)
                out.data()[i] = lineValue(i);
        return 0;
    }

    // A plane of `channel`: the mean of `n` frames from `first` on (floats), else the stored plane.
    auto planeOf = [&](int64_t first, int64_t n, int channel, int64_t slot, heapT<float>& mean, const void** plane,
                       int* type) -> statusT {
        if (n >= 2) {
            if (const statusT st = averageFrames(region, first, n, channel, mean); st != 0)
                return st;
            *plane = mean.data();
            *type = 6;
        } else {
            *plane = shownData(first, channel, z, region, slot);
            *type = pixelType;
        }
        return *plane ? 0 : kErrGeneral;
    };

    // The backgrounds of this frame from its background record: the last ROI's mean, the fixed
    // values or the background frame, for the numerator's channel and for the denominator's
    // (the numerator's for an F0 of the numerator; an empty second block gets the fixed value of
    // the partner channel). Made before the planes are read: the ROI mean reads the current
    // frame's planes from their start through the slots the planes then use.
    const CorrectionBackgroundSettings bgSettings = correctionBackgroundSettings(*this);
    const void* planeStarts[3] = {nullptr, nullptr, nullptr};
    if (bgSettings.roiOn) {
        planeStarts[0] = shownData(frame, num, z, 0, num);
        if (den >= 0 && den < chanN)
            planeStarts[1] = shownData(frame, den, z, 0, den);
    }
    struct BackgroundRecord {
        CorrectedFrameBuf buf;
        ~BackgroundRecord() { releaseCorrectedFrameBuf(buf); }
    } background;
    const int32_t bgChannels[3] = {num, den, -1};
    prepareCorrectedFrameBuf(background.buf, this, bgSettings, frame, z, region, bgChannels, planeStarts, pixelType);
    const CorrectedFrameBuf::Block& bgNum = background.buf.block[0];
    const CorrectedFrameBuf::Block& bgDen = den < 0 && !bgSettings.fixedOn ? bgNum : background.buf.block[1];
    auto backgroundAt = [&](const CorrectedFrameBuf::Block& b, int64_t i) {
        return b.background ? planeValueAt(pixelType, b.background, i) : float(b.backgroundValue);
    };

    // Denominator: the second channel of the pair, a stored F2 frame of a one-channel sequence,
    // else an F0 of the numerator channel.
    heapT<float> denAverage, numAverage;
    heapT<unsigned char> interpolated;
    const void* D = nullptr;
    int dType = pixelType;
    statusT st = 0;
    if (chanN >= 2 && den >= 0) {
        st = den < chanN ? planeOf(frame, A, den, den, denAverage, &D, &dType) : kErrGeneral;
    } else if (chanN == 1 && (stored.firstF2 || stored.lastF2 != 0) && (den >= 0 || !ratio.f0InUse())) {
        // A one-channel sequence with stored F2 frames is a two-wavelength image: its ratio
        // divides by them (the display modes give such an image no second channel).
        const int64_t firstF2 = E, lastF2 = frameCount - 1;
        if (!stored.lastF2) {
            st = planeOf(firstF2, 1, 0, kShownF0Slot, denAverage, &D, &dType);
        } else if (!stored.firstF2) {
            st = planeOf(lastF2, 1, 0, kShownF0Slot + 1, denAverage, &D, &dType);
        } else {
            // Between the F2 frames before and after the series, in proportion to the time.
            const void* P = shownData(firstF2, 0, z, region, kShownF0Slot);
            const void* Q = shownData(lastF2, 0, z, region, kShownF0Slot + 1);
            // On the stamps' own scale, as the time courses place the F2 value, or on the frame
            // numbers where the frames carry no stamps: whole numbers either way, where times in
            // whole milliseconds lose what a stamp counts below one.
            const uint32_t* s0 = frameTimeStamp(firstF2);
            const uint32_t* s1 = frameTimeStamp(lastF2);
            const uint32_t* s = frameTimeStamp(frame);
            const bool byStamp = s0 && s1 && s;
            auto timeOf = [byStamp](int64_t f, const uint32_t* stamp) { return byStamp ? int64_t(*stamp) : f; };
            const int64_t t0 = timeOf(firstF2, s0), t1 = timeOf(lastF2, s1), t = timeOf(frame, s);
            const int64_t bpe = int64_t(bytesPerPixel(pixelType));
            if (!P || !Q || t1 <= t0)
                st = kErrGeneral;
            else if (interpolated.resize(N * bpe, false) != 0 || (N > 0 && !interpolated.data()))
                st = kErrNoMemory;
            else {
                interpolateF2Plane(pixelType, P, Q, interpolated.data(), N, t - t0, t1 - t0);
                D = interpolated.data();
            }
        }
    } else if (ratio.usesExternalF0()) {
        // The external image's current frame, channel 0, at its own current slice, read through
        // its own first slot.
        BioImage* ext = f0Image;
        if (!ext || !ext->dataLoaded || !isSameFormat(ext))
            st = kErrGeneral;
        else if (!(D = ext->frameData(ext->currentFrame, 0, region, -1, 0, false, nullptr)))
            st = kErrGeneral;
    } else if (ratio.f0mode == 4 || ratio.f0mode == 5) {
        // The spatial F0: this frame smoothed over its window, or the mean of the window's
        // lowest values; every sub-region follows the one before it in the smoothed plane.
        const int32_t k = ratio.f0Smooth.nxn;
        st = smoothForDisplay(frame, num, denAverage, vec2<int>(k, k), ratio.f0mode == 5 ? ratio.f0Smooth.lowestN : 0);
        if (st == 0) {
            const int64_t bpe = int64_t(bytesPerPixel(pixelType));
            const int64_t first = bpe > 0 ? subregionByteOffset(region) / bpe : 0;
            if (first < 0 || first + N > denAverage.count())
                st = kErrGeneral;
            else {
                D = denAverage.data() + first;
                dType = 6;
            }
        }
    } else if (ratio.f0mode == 1) {
        st = planeOf(std::max<int64_t>(frame - 1, E), 1, num, kShownF0Slot + num, denAverage, &D, &dType);
    } else {
        int64_t lo = 0, hi = 0, first = 0, n = 1;
        ratio.dataFrameWindow(&lo, &hi);
        ratio.f0FrameRange(lo, hi, &first, &n);
        st = planeOf(first, n, num, kShownF0Slot + num, denAverage, &D, &dType);
    }
    const void* U = nullptr;
    int uType = pixelType;
    if (st == 0)
        st = planeOf(frame, A, num, num, numAverage, &U, &uType);
    if (st != 0)
        return fail(st);

    bool calcium = num == 0 && ratio.showsCalcium();
    float a = 0, K = 0, b = 0;
    if (calcium) {
        if (ratio.calcium == 1 && ratio.isTwoWavelength()) {
            a = float(ratio.fura.Rmin * ratio.fura.visc);
            K = float(ratio.fura.Kd * ratio.fura.beta);
            b = float(ratio.fura.Rmax * ratio.fura.visc);
        } else if (ratio.calcium == 2 || ratio.calcium == 3) {
            const BioImageRatio::SingleWaveDye& dye = ratio.calcium == 2 ? ratio.fluo : ratio.furaptra;
            a = 1.0f;
            K = float(dye.Kapp);
            b = float(dye.FmaxFmin);
        } else {
            calcium = false;
        }
    }
    const bool negate = !calcium && ratio.minusDisp;
    const bool percent = !calcium && ratio.logOrPercent == 2;
    const bool logv = ratio.logOrPercent == 1 && !negate && !percent;
    // A single-wavelength dye converts F / F0 whichever ratio the settings show.
    const bool singleDye = calcium && (ratio.calcium == 2 || ratio.calcium == 3);
    const float o = ratio.ratioMode == 2 && !singleDye ? 1.0f : 0.0f;
    const DispLutRecord* planeRecord = dispModeLutRecord(recordChannelOf(mode, plane), mode);
    const float m = planeRecord ? float(planeRecord->dispMin) : 0.0f;
    const float c = float(dispLut[std::min(num, 4)].dispMin);
    const int tc = std::min(den >= 0 ? den : num, 4);
    const float t = autoMaskThres[tc];

    RatioPixelRule rule;
    rule.cutoffDim = ratio.cutoffDimmPixel;
    rule.ratioMode = singleDye ? 1 : ratio.ratioMode;
    rule.autoMask = ratio.autoMask;
    rule.calcium = calcium;
    rule.negate = negate;
    rule.percent = percent;
    rule.logv = logv;
    rule.a = a;
    rule.K = K;
    rule.b = b;
    rule.o = o;
    rule.m = m;
    rule.c = c;
    rule.t = t;
    RatioPlaneInputs planes;
    planes.numerator = U;
    planes.numeratorType = uType;
    planes.denominator = D;
    planes.denominatorType = dType;
    planes.numeratorBackground = bgNum.background;
    planes.numeratorBackgroundValue = float(bgNum.backgroundValue);
    planes.denominatorBackground = bgDen.background;
    planes.denominatorBackgroundValue = float(bgDen.backgroundValue);
    planes.backgroundType = pixelType;
    if (point) {
        bool marked = false;
        const float F1 = planeValueAt(uType, U, offset);
        const float F2 = planeValueAt(dType, D, offset) - backgroundAt(bgDen, offset);
        out.data()[0] = ratioPixelValue(rule, F1, F2, backgroundAt(bgNum, offset), marked, valueOut);
        return marked ? kRatioPointMasked : 0;
    }
    // The render's own plane, block by block. Its marked pixels then show one value known now:
    // a plane where both the cut-off and the auto mask may mark is made in one piece.
    RatioBlocks* blocks = ratioBlocks_;
    const bool divides = rule.ratioMode != 0 && rule.ratioMode != 3;
    const bool autoMarks = rule.autoMask && divides;
    if (blocks && blocks->plane == &out && valueOut && regionW > 0 && !(rule.cutoffDim && autoMarks)) {
        blocks->skip = rule.cutoffDim ? 0.0f : autoMarks ? rule.m : std::numeric_limits<float>::quiet_NaN();
        float* buffer = nullptr;
        if (blocks->ownBuffer) {
            try {
                blocks->buffer.resize(size_t(kRatioBlockPixels + regionW));
                buffer = blocks->buffer.data();
            } catch (const std::bad_alloc&) {
                buffer = nullptr;   // the blocks then go into the plane
            }
        }
        blocks->handed = true;
        const float* last = nullptr;
        int64_t lastCount = 0;
        for (int64_t from = 0; from < N; from += kRatioBlockPixels) {
            const int64_t n = std::min(kRatioBlockPixels, N - from);
            float* values = out.data() + from;
            if (buffer) {
                // The part of the row begun before goes in front of the block.
                const int64_t begun = from % regionW;
                if (begun > 0)
                    std::memmove(buffer, last + lastCount - begun, size_t(begun) * sizeof(float));
                values = buffer + begun;
            }
            ratioPlaneValues(rule, ratioPlaneInputsFrom(planes, from), n, values, valueOut);
            if (!blocks->take(from, n, values)) {
                if (blocks->refused) {
                    blocks->handed = false;
                    ratioPlaneValues(rule, planes, N, out.data(), valueOut);
                }
                return 0;
            }
            last = values;
            lastCount = n;
        }
        return 0;
    }
    ratioPlaneValues(rule, planes, N, out.data(), valueOut);
    return 0;
}

statusT SeqImageOnDisk::copyDispModeFrame(int mode, int64_t frame, int region, int plane, const void** dataOut,
                                          heapT<float>& floatBuf, int* pixelTypeOut, bool corrected)
{
    if (dispModes::isRatio(mode, true)) {
        const statusT st = renderDisplayBuffer(mode, frame, region, plane, floatBuf, nullptr, nullptr);
        if (dataOut)
            *dataOut = st == 0 && floatBuf.count() > 0 ? floatBuf.data() : nullptr;
        if (pixelTypeOut)
            *pixelTypeOut = 6;
        return st;
    }
    switch (mode) {
    case dispModes::kRaw: case dispModes::kF1: case dispModes::kF2: case dispModes::kMerge: case dispModes::kF3:
    case dispModes::kF4: case dispModes::kF5: {
        const int channel = dispModeChannels(mode, plane).first;
        const void* data = corrected ? shownData(frame, channel, currentZslice(), region, channel)
                                     : regionData(frame, channel, currentZslice(), region);
        if (!data)
            return kErrGeneral;
        if (dataOut)
            *dataOut = data;
        if (pixelTypeOut)
            *pixelTypeOut = pixelType;
        return 0;
    }
    default:
        return errorMessage("Display mode should be \"Raw\",\"F1\",\"F2\"..,\"Ratio\",\"Merge\"  modes");
    }
}

statusT SeqImageOnDisk::getDispModeFrame(const void** dataOut, int* pixelTypeOut, heapT<float>& floatBuf, int region,
                                         int64_t frame)
{
    if (frame < 0)
        frame = currentFrame;
    const int mode = dispMode;
    if (dispModes::isRatio(mode, true)) {
        if (const statusT st = renderDisplayBuffer(mode, frame, region, 0, floatBuf, nullptr, nullptr); st != 0)
            return st;
        if (dataOut)
            *dataOut = floatBuf.count() > 0 ? floatBuf.data() : nullptr;
        if (pixelTypeOut)
            *pixelTypeOut = 6;
        return 0;
    }
    // Mask mode and codes above 18 show no channel: nothing to hand out.
    const int channel = dispModeChannels(mode, 0).first;
    if (channel < 0)
        return kErrGeneral;
    const void* data = shownData(frame, channel, currentZslice(), region, channel);
    if (!data)
        return kErrGeneral;
    if (dataOut)
        *dataOut = data;
    if (pixelTypeOut)
        *pixelTypeOut = pixelType;
    return 0;
}

vec2<double> SeqImageOnDisk::frameMinMax(int64_t frame, int channel, int region, bool robust, const void* data)
{
    const vec2<double> none(0, 0);
    if (frame >= frameCount || region < 0 || region >= subregionCount() || (!data && this->data.count() == 0))
        return none;
    if (frame < 0)
        frame = currentFrame;
    const bool dark = (stored.frameLayoutFlags & 1) != 0;
    const int64_t planes = (frame < leadingExtraFrames() && !(dark && frame == 0)) ? 1 : chanN;
    if (channel < 0 || channel >= planes)
        return none;
    const int64_t z = currentZslice();
    if (isSparse()) {
        const int64_t n = pixelsPerFrame();
        const void* plane = rawDataPtr(frame, channel, z);
        if (n < 1 || !plane)
            return none;
        return planeMinMax(pixelType, plane, int(std::min<int64_t>(n, std::numeric_limits<int>::max())), 1, 0, 0, false);
    }
    const void* plane = data ? static_cast<const uint8_t*>(data) + size_t(channel) * planeBytes() +
                                   size_t(subregionByteOffset(region))
                             : shownData(frame, channel, z, region, channel);
    const rectT<int> r = subregionRect(region);
    const int w = std::abs(r.s.x), h = std::abs(r.s.y);
    // The PXL camera's EEV37 chip leaves the first two rows and the first column without data:
    // they do not set the range.
    const int skipRows = eev37PxlOffset(stored.cameraType, stored.cameraBytes);
    const int skipColumns = isEEV37PxlCamera(stored.cameraType, stored.cameraBytes) ? 1 : 0;
    if (!plane || w == 0 || h - skipRows < 1)
        return none;
    return planeMinMax(pixelType, plane, w, h, skipRows, skipColumns, robust);
}

void SeqImageOnDisk::resetDispRangeToLut()
{
    if (chanN == 3 && dispMode == dispModes::kRGB) {
        for (int k = 0; k < 3; ++k) {
            DispLutRecord& r = dispLut[k];
            if (pixelType >= 2 && pixelType <= 6) {
                const double lutMaxBefore = r.lutMax;
                r.dispMin = r.dataMin;
                r.dispMax = r.dataMax;
                if (r.dispMin > r.dispMax) {
                    std::swap(r.dispMin, r.dispMax);
                    r.inverted = !r.inverted;
                } else if (r.dispMin == r.dispMax) {
                    if (r.dispMax == lutMaxBefore)
                        r.dispMin -= 1;
                    else
                        r.dispMax += 1;
                }
                r.lutMin = r.dataMin;
                r.lutMax = r.dataMax;
            } else {
                r.inverted = false;
                r.dispMin = r.lutMin = 0;
                r.dispMax = r.lutMax = 255;
            }
        }
    } else {
        DispLutRecord& R = *curDispRecord;
        vec2<double> range(R.dataMin, R.dataMax);
        setDispRange(range);
        const double hi = R.dataMax > R.dataMin ? R.dataMax : R.dataMin + 1;
        R.lutMin = R.dispMin < R.dataMin ? R.dispMin : R.dataMin;
        R.lutMax = R.dispMax > hi ? R.dispMax : hi;
    }
    dispBufferStale = true;
    redrawView(nullptr);
}

// ---- rendering ----

statusT SeqImageOnDisk::resizeDispHistograms(int64_t count)
{
    while (dispHistograms.count() > count)
        dispHistograms.deleteAt(dispHistograms.count() - 1);
    while (dispHistograms.count() < count)
        if (!dispHistograms.addNew())
            return kErrGeneral;
    return 0;
}

namespace {
// The pixel type of the window part follows the values drawn without changing the image's.
struct WindowTypeOnly {
    bool& flag;
    int savedType;
    int& pixelType;
    WindowTypeOnly(bool& f, int& type) : flag(f), savedType(type), pixelType(type) { flag = true; }
    ~WindowTypeOnly()
    {
        flag = false;
        pixelType = savedType;
    }
};
} // namespace

const uint64_t* SeqImageOnDisk::maskBitsOfRegion(int64_t r) const { return mask.bitPlane(r); }

namespace {
// The working data of one sub-region of a plane, freed when the plane is done.
struct RegionWork {
    heapT<float> ratio;                  // ratio values
    float mark = std::numeric_limits<float>::quiet_NaN();  // the value of pixels without a ratio
    heapT<float> mean[3];                // frame means, one per colour channel
    heapT<unsigned char> copy[3];        // private copies of tiles, which seam smoothing writes
};

// One ratio region drawn and counted block by block while renderDisplayBuffer makes it: the
// complete rows of each block through the compositor and its pixels into the plane's histogram.
// The compositor's data range of each block is joined in the rows' order, the earlier kept on
// equal values, as the compositor joins its own bands; a block of NaN alone (whose range the
// compositor gives as 0 to 0) adds none. Without an image mask the rows are drawn as a region
// of their own, from the blocks' own buffer; with one they are drawn from the whole plane,
// clipped to them, so that the mask's bits number the region's pixels as always.
struct BlockRender {
    rectT<int> rect, dest;   // the region in its plane and in the bitmap
    const uint64_t* mask = nullptr;
    const float* plane = nullptr;
    int64_t width = 0, rows = 0, pixels = 0, rowsDrawn = 0;
    bool met = false;
    double lo = 0, hi = 0;
    BioImage::histo256T* histogram = nullptr;
    int64_t equalToSkip = 0;   // pixels counted while no pixel was marked that equal the skip value
    statusT status = 0;

    // Whether the region of `n` values lies wholly in the bitmap, as plane p of P.
    bool begin(const ImageBase& part, const SubRegionPlane& s, int p, int P, int64_t n)
    {
        const int64_t H = std::abs(int64_t(part.imageRect.s.y)), W = std::abs(int64_t(part.imageRect.s.x));
        const int band = P > 0 ? int((H * p) / P) : 0;
        rect = s.rect;
        dest = rectT<int>(s.rect.o.x, s.rect.o.y + band, s.rect.s.x, s.rect.s.y);
        mask = s.mask;
        width = std::abs(int64_t(s.rect.s.x));
        rows = std::abs(int64_t(s.rect.s.y));
        pixels = n;
        return width > 0 && rows > 0 && n == width * rows && dest.minX() >= 0 && dest.maxX() <= W &&
               dest.minY() >= 0 && dest.maxY() <= H;
    }

    // Whether the first block is refused: a record without a display range is mended by the
    // compositor's first call, which can also move its LUT range, so such a plane is drawn whole.
    static bool refuses(const ImageBase& part) { return !(part.curDispRecord->dispMin < part.curDispRecord->dispMax); }

    bool take(ImageBase& part, const ChannelComposite& common, int p, int P, const float* values, int64_t from,
              int64_t count, bool* first, BioImage::histo256T* h, float skip, float markNow)
    {
        const int64_t ready = from + count >= pixels ? rows : (from + count) / width;
        if (ready > rowsDrawn) {
            // The rows from rowsDrawn on begin (from - rowsDrawn x width) pixels before the block.
            const float* start = values - (from - rowsDrawn * width);
            ChannelComposite c = common;
            SubRegionPlane one;
            rectT<int> clip;
            if (mask) {
                clip = rectT<int>(dest.minX(), int(dest.minY() + rowsDrawn), int(width), int(ready - rowsDrawn));
                c.clip = &clip;
                one.rect = rect;
                one.data = plane;
                one.mask = mask;
            } else {
                one.rect = rectT<int>(rect.minX(), int(rect.minY() + rowsDrawn), int(width), int(ready - rowsDrawn));
                one.data = start;
            }
            if (const statusT st = compositePlaneSubRegions(&part, c, p, P, &one, 1, nullptr, false, first); st != 0) {
                status = st;
                return false;
            }
            const double bmin = part.curDispRecord->dataMin, bmax = part.curDispRecord->dataMax;
            bool empty = std::bit_cast<uint64_t>(bmin) == 0 && std::bit_cast<uint64_t>(bmax) == 0;
            for (int64_t k = 0; empty && k < (ready - rowsDrawn) * width; ++k)
                empty = start[k] != start[k];
            if (!empty) {
                lo = met ? std::min(lo, bmin) : bmin;
                hi = met ? std::max(hi, bmax) : bmax;
                met = true;
            }
            rowsDrawn = ready;
        }
        if (h) {
            const double range[2] = {part.curDispRecord->lutMin, part.curDispRecord->lutMax};
            fillHistogram(*h, values, uint64_t(count), range, skip);
            histogram = h;
            // Once a pixel is marked the skip value stays left out; until then its pixels are
            // numbered, should none be marked at all.
            if (!std::isnan(skip) && std::isnan(markNow))
                for (int64_t k = 0; k < count; ++k)
                    equalToSkip += values[k] == skip;
        }
        return true;
    }

    // The plane's data range into the record; where no pixel was marked after all, the pixels
    // equal to the marked value go back into their bin, as a count that left nothing out has them.
    void finish(ImageBase& part, float mark, float skip)
    {
        DispLutRecord& rec = *part.curDispRecord;
        rec.dataMin = met ? lo : 0;
        rec.dataMax = met ? hi : 0;
        if (!histogram || !std::isnan(mark) || std::isnan(skip) || equalToSkip == 0)
            return;
        const double range[2] = {rec.lutMin, rec.lutMax};
        addPixelsOfOneValue(*histogram, double(skip), equalToSkip, range);
    }
};

} // namespace

statusT SeqImageOnDisk::renderFrame(int64_t frame, heapT<unsigned char>* destination)
{
    if (frame < 0)
        frame = currentFrame;
    const int mode = dispMode;
    const int P = channelCountForMode(frame, mode);
    // The render of the window's own frame ends a slice change, whatever its outcome.
    struct SliceChangeEnd {
        bool* flag;
        ~SliceChangeEnd()
        {
            if (flag)
                *flag = false;
        }
    } sliceChangeEnd{destination ? nullptr : &zSliceChanging};
    if (!destination) {
        resizeDispHistograms(P);
        for (int64_t i = 0; i < dispHistograms.count(); ++i) {
            BioImage::histo256T* h = dispHistograms.elementAt(i);
            if (h->count() > 0)
                std::memset(h->data(), 0, size_t(h->count()) * sizeof(int));
            h->peak = 0;
        }
    }
    const int bx = std::max(1, binning.x), by = std::max(1, binning.y);
    const int64_t W = std::abs(int64_t(fullRect.s.x)), H = std::abs(int64_t(fullRect.s.y));
    imageRect.s = vec2<int>(int(W / bx), int(std::min<int64_t>((H * P) / by, std::numeric_limits<int>::max())));
    imageRect.changed();
    if (!dataLoaded)
        return 0;

    WindowTypeOnly guard(windowTypeOnly_, pixelType);
    // Sparse images: the compositor places values by the window part's pixel list.
    if (isSparse() && ImageBase::sparsePixels.count() != int64_t(sparsePixels.size() / 3)) {
        const int64_t n = int64_t(sparsePixels.size() / 3);
        if (ImageBase::sparsePixels.resize(n) == 0)
            for (int64_t i = 0; i < n; ++i)
                *ImageBase::sparsePixels.elementAt(i) = vec3<unsigned short>(
                    sparsePixels[size_t(3 * i)], sparsePixels[size_t(3 * i + 1)], sparsePixels[size_t(3 * i + 2)]);
    }
    const int savedLutChannel = lutChannel;
    // Whether the display averages at all is the image's setting, read where the data begin:
    // an image whose first frame is a dark or background frame is never averaged, whichever of
    // its frames is drawn. The count is then what is left from the frame drawn on.
    const int64_t N = displayAverageCount(0) >= 2 ? displayAverageCount(frame) : 1;
    // Merge and RGB show each channel less its background, as floats.
    const bool lessBackground = showsChannelBackgrounds(mode);
    const bool floatPlanes = N >= 2 || lessBackground;
    const int T = floatPlanes ? 6 : pixelType;
    const int64_t z = currentZslice();
    const bool ratioMode = dispModes::isRatio(mode, true);
    const bool intensityMode = dispModes::isRatioIntensity(mode);
    const bool tiled = isTiledLayout();
    const TileLayout tiles = tileLayout();
    const int64_t R = subregionCount();
    const int64_t bpe = int64_t(bytesPerPixel(pixelType));
    bool first = true;
    statusT status = (tiled && R > kMaxRenderedTiles) ? kErrGeneral : 0;

    for (int p = 0; p < P && status == 0; ++p) {
        if (p != lutChannel)
            setLutChannel(p);
        const int c = dispModeChannels(mode, p).first;
        std::vector<RegionWork> work;
        std::vector<SubRegionPlane> regions;
        try {
            work.resize(size_t(R));
            regions.resize(size_t(R));
        } catch (const std::bad_alloc&) {
            status = kErrNoMemory;
            break;
        }
        ChannelComposite cc;
        cc.output = destination;
        double intensityRange[2] = {0, 0};

        // The plane of a channel for sub-region r as the display shows it: the mean of N frames,
        // else the stored pixels (a private copy in a tiled layout, which seam smoothing writes).
        auto channelPlane = [&](int channel, int64_t r, int k) -> const void* {
            RegionWork& w = work[size_t(r)];
            if (lessBackground) {
                const statusT st = channel >= 0 && channel < chanN
                                       ? channelLessBackground(frame, channel, r, N, w.mean[k])
                                       : kErrGeneral;
                if (st != 0)
                    status = st;
                return st == 0 ? w.mean[k].data() : nullptr;
            }
            if (N >= 2) {
                const statusT st = averageFrames(int(r), frame, N, channel, w.mean[k]);
                if (st != 0)
                    status = st;
                return st == 0 ? w.mean[k].data() : nullptr;
            }
            const void* stored = channel >= 0 && channel < chanN ? shownData(frame, channel, z, r, channel) : nullptr;
            if (!stored || !tiled)
                return stored;
            const int64_t bytes = subregionPixels(r) * bpe;
            if (w.copy[k].resize(bytes, false) != 0) {
                status = kErrNoMemory;
                return nullptr;
            }
            if (bytes > 0)
                std::memcpy(w.copy[k].data(), stored, size_t(bytes));
            return w.copy[k].data();
        };

        // One ratio region lying wholly in the bitmap is drawn and counted block by block while
        // its values are made (see RatioBlocks).
        RatioBlocks blocks;
        BlockRender blockRender;
        const bool inBlocks = ratioMode && !intensityMode && !tiled && R == 1 && !isSparse();

        bool drawn = true;
        for (int64_t r = 0; r < R && status == 0; ++r) {
            SubRegionPlane& s = regions[size_t(r)];
            RegionWork& w = work[size_t(r)];
            s.rect = isSparse() ? rectT<int>(0, 0, int(W / bx), int(H / by)) : subregionRect(r);
            // A sparse image's mask numbers its listed pixels, not the raster the compositor
            // walks: it is not laid over the drawing.
            s.mask = isSparse() ? nullptr : maskBitsOfRegion(r);
            if (ratioMode) {
                ImageBase::setDtype(6, false);
                // A ratio plane that cannot be computed is not drawn: its part of the bitmap stays
                // clear instead of showing whatever the plane held.
                if (inBlocks && blockRender.begin(*this, s, p, P, subregionPixels(r))) {
                    blocks.plane = &w.ratio;
                    blocks.ownBuffer = !s.mask;
                    blocks.take = [&](int64_t from, int64_t count, const float* values) {
                        if (from == 0 && BlockRender::refuses(*this)) {
                            blocks.refused = true;
                            return false;
                        }
                        blockRender.plane = w.ratio.data();
                        ChannelComposite c = cc;
                        c.pixelType = 6;
                        return blockRender.take(*this, c, p, P, values, from, count, &first,
                                                !destination && p < dispHistograms.count()
                                                    ? dispHistograms.elementAt(p)
                                                    : nullptr,
                                                blocks.skip, w.mark);
                    };
                    ratioBlocks_ = &blocks;
                }
                const statusT ratioStatus = renderDisplayBuffer(mode, frame, int(r), p, w.ratio, nullptr, &w.mark);
                ratioBlocks_ = nullptr;
                if (ratioStatus != 0)
                    continue;
                s.data = w.ratio.data();
                if (intensityMode && !(s.intensity = channelPlane(c, r, 0)) && status == 0)
                    status = kErrGeneral;
            } else if (mode == dispModes::kRGB) {
                if (chanN < 3) {
                    status = kErrGeneral;
                    break;
                }
                s.data = channelPlane(0, r, 0);
                s.green = s.data ? channelPlane(1, r, 1) : nullptr;
                s.blue = s.green ? channelPlane(2, r, 2) : nullptr;
                if (!s.blue && status == 0)
                    status = kErrGeneral;
            } else if (mode == dispModes::kMask) {
            } else if (dispModes::recordIndex(0, mode, chanN, ratio) >= 0) {
                if (!(s.data = channelPlane(c, r, 0)) && status == 0)
                    status = kErrGeneral;
            } else {
                drawn = false;
                break;
            }
        }
        if (status == 0 && blocks.handed) {
            // Drawn and counted: the plane's range and its marked pixels' value are known now.
            if (blockRender.status != 0) {
                status = blockRender.status;
                break;
            }
            blockRender.finish(*this, work[0].mark, blocks.skip);
            continue;
        }
        if (status != 0 || !drawn)
            continue;

        // Seams: every tile is smoothed toward its right and lower neighbours before any is drawn;
        // a tile's smoothing reads only later tiles, which are still as gathered.
        if (tiled) {
            std::vector<void*> planes(static_cast<size_t>(R), nullptr);
            auto smooth = [&](auto member, int type, bool isFloat) {
                for (int64_t r = 0; r < R; ++r)
                    planes[size_t(r)] = const_cast<void*>(member(regions[size_t(r)]));
                for (int64_t r = 0; r < R; ++r) {
                    if (isFloat)
                        blendTileOverlapsFloat(6, int(r), reinterpret_cast<float* const*>(planes.data()), R, tiles);
                    else
                        blendTileOverlaps(type, int(r), planes.data(), R, tiles);
                }
            };
            if (ratioMode) {
                smooth([](const SubRegionPlane& s) { return s.data; }, 6, true);
                if (intensityMode)
                    smooth([](const SubRegionPlane& s) { return s.intensity; }, T, N >= 2);
            } else if (mode == dispModes::kRGB) {
                smooth([](const SubRegionPlane& s) { return s.data; }, T, floatPlanes);
                smooth([](const SubRegionPlane& s) { return s.green; }, T, floatPlanes);
                smooth([](const SubRegionPlane& s) { return s.blue; }, T, floatPlanes);
            } else if (mode != dispModes::kMask) {
                smooth([](const SubRegionPlane& s) { return s.data; }, T, floatPlanes);
            }
        }

        if (ratioMode) {
            cc.pixelType = 6;
            if (intensityMode) {
                intensityRange[0] = dispLut[std::clamp(c, 0, 4)].dispMin;
                intensityRange[1] = dispLut[std::clamp(c, 0, 4)].dispMax;
                cc.intensityRange = intensityRange;
                cc.intensityType = T;
            }
        } else if (mode == dispModes::kRGB) {
            cc.composite = true;
            for (int k = 0; k < 3; ++k)
                cc.channelRecords[k] = &dispLut[k];
            cc.pixelType = T;
        } else if (mode == dispModes::kMask) {
            cc.white = true;
            cc.pixelType = pixelType;
        } else {
            cc.pixelType = T;
        }
        status = compositePlaneSubRegions(this, cc, p, P, regions.data(), R, tiled ? &tiles : nullptr, intensityMode,
                                          &first);
        if (status != 0)
            break;
        if (mode == dispModes::kRGB) {
            curDispRecord->dataMin = dispLut[std::clamp(lutChannel, 0, 4)].dataMin;
            curDispRecord->dataMax = dispLut[std::clamp(lutChannel, 0, 4)].dataMax;
        }
        if (!destination && p < dispHistograms.count() && mode != dispModes::kRGB && mode != dispModes::kMask) {
            BioImage::histo256T& h = *dispHistograms.elementAt(p);
            const double range[2] = {curDispRecord->lutMin, curDispRecord->lutMax};
            for (int64_t r = 0; r < R; ++r) {
                const SubRegionPlane& s = regions[size_t(r)];
                if (!s.data)
                    continue;
                if (ratioMode)
                    fillHistogram(h, work[size_t(r)].ratio.data(), uint64_t(work[size_t(r)].ratio.count()), range,
                                  work[size_t(r)].mark);
                else
                    BioImage::fillHistogramOfType(h, T, s.data, uint64_t(subregionPixels(r)), range);
            }
        }
    }
    if (lutChannel != savedLutChannel)
        setLutChannel(savedLutChannel);
    if (!destination) {
        renderedPlanes_ = P;
        dispBufferStale = false;
        if (const statusT st = expandDisplayBitmap(); st != 0 && status == 0)
            status = st;
        tellWindows(kFrameRenderedMessage);
    }
    return status;
}

statusT SeqImageOnDisk::expandDisplayBitmap()
{
    const int64_t W = std::abs(int64_t(imageRect.s.x)), H = std::abs(int64_t(imageRect.s.y));
    const int64_t n = W * H;
    if (n <= 0 || dispBuffer.count() < n) {
        dispRgb32.resize(0);
        return 0;
    }
    if (dispRgb32.count() != n && dispRgb32.resize(n) != 0)
        return kErrNoMemory;
    const uint8_t* in = dispBuffer.data();
    uint32_t* out = dispRgb32.data();
    if (dispBuffer.count() >= 4 * n) {
        for (int64_t i = 0; i < n; ++i, in += 4)
            out[i] = 0xff000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | uint32_t(in[2]);
        return 0;
    }
    // One byte per pixel: each plane band through the colour table of its own record.
    const int P = std::max(1, renderedPlanes_);
    for (int p = 0; p < P; ++p) {
        uint32_t palette[256];
        const DispLutRecord* r = dispModeLutRecord(recordChannelOf(dispMode, p), -1);
        int lutId = r ? lutIdOfRecord(int(r - dispLut)) : 8000;
        if (dispMode == dispModes::kRGB)
            lutId = curLutID;
        paletteOf(lutId, palette);
        const int64_t y0 = (H * p) / P, y1 = (H * (p + 1)) / P;
        // Large bands are expanded in row bands on the dispatch workers.
        const int64_t rows = y1 - y0;
        const size_t bands = (rows * W >= (int64_t(1) << 20)) ? size_t(std::min<int64_t>(rows, 16)) : 1;
        auto expandRows = [&](size_t b) {
            const int64_t r0 = y0 + rows * int64_t(b) / int64_t(bands), r1 = y0 + rows * int64_t(b + 1) / int64_t(bands);
            expandThroughPalette(in + r0 * W, out + r0 * W, (r1 - r0) * W, palette);
        };
        if (bands == 1)
            expandRows(0);
        else
            dispatch_apply(bands, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), expandRows);
    }
    return 0;
}

// ---- time ----

int SeqImageOnDisk::selectFrame(int64_t frame, bool flag)
{
    const int64_t before = currentFrame;
    const int status = SeqImage::selectFrame(frame, flag);
    if (frame != before) {
        dispBufferStale = true;
        smoothCache.empty();
    }
    // A frame shown anew (the side panel's steps and field, the arrow keys, a click in a plot)
    // moves the windows that follow this image in time, as the frame slider does. Moves made
    // without a redraw are the caller's to pass on; the windows are moved on the main thread only.
    if (flag && currentFrame != before && qvIsMainThread())
        syncLinkedWindows(this);
    return status;
}

void SeqImageOnDisk::setFrame(int64_t frame, bool redraw)
{
    const int64_t f = std::clamp<int64_t>(frame, 0, std::max<int64_t>(0, frameCount - 1));
    if (f != currentFrame) {
        selectFrame(f, redraw);
        currentFrame = f;
        dispBufferStale = true;
        smoothCache.empty();
        if (tracker && seqTrackerFactories().qdotFrameShown)
            seqTrackerFactories().qdotFrameShown(this);
    }
    if (redraw)
        redrawView(nullptr);
}

int64_t SeqImageOnDisk::frameAtSec(double sec)
{
    int64_t k = -1;
    for (int64_t f = 0; f < frameCount; ++f) {
        if (frameTimeSec(f) * 0.001 < sec)
            k = f;
        else
            break;
    }
    if (k < 0)
        return 0;
    if (k + 1 < frameCount) {
        const double before = sec - frameTimeSec(k) * 0.001, after = frameTimeSec(k + 1) * 0.001 - sec;
        if (after < before)
            return k + 1;
    }
    return k;
}

statusT SeqImageOnDisk::seekToSec(double sec, double unixSec)
{
    double target = sec;
    if (unixSec > 0) {
        // Absolute time: the segment that holds it is the one before the first segment of the
        // file that starts later, read first when another one is shown; none before the first
        // segment, and none when no segment starts later (the last segment has no later start to
        // bound it) or the file lists no segments.
        const double T = sec + unixSec;
        ElOp* record = packetSource ? packetSource->packetRecord() : nullptr;
        refsT<ElOp::SeglistRec>* segments = record ? record->seglist() : nullptr;
        if (!segments || segments->count() <= 0)
            return kErrGeneral;
        int64_t later = -1;
        for (int64_t i = 0; i < segments->count() && later < 0; ++i)
            if (const ElOp::SeglistRec* e = segments->elementAt(i); e && double(e->expTime) > T)
                later = i;
        if (later <= 0)
            return kErrGeneral;
        // A time after the segment's last frame shows that frame, as a relative seek does.
        if (packetSource->packetIndex() != later - 1)
            if (const statusT st = packetSource->goToPacket(later - 1, true); st != 0)
                return st;
        const double top = double(recordTimeSec) + double(recordTimeFraction) / 65535.0;
        target = T - top;
    }
    const int64_t f = frameAtSec(target);
    if (f != currentFrame)
        setFrame(f, true);
    return 0;
}

// ---- the frame correction ----

vec2<double> SeqImageOnDisk::viewCentreInImage()
{
    vec2<double> c;
    if (hooks().viewCentre && hooks().viewCentre(this, &c) && std::isfinite(c.x) && std::isfinite(c.y))
        return c;
    return BioImage::viewCentreInImage();
}

void SeqImageOnDisk::correctionChanged()
{
    dispBufferStale = true;
    paramsChanged = true;
    markViewForRedraw();
    dataChanged();
    dispBufferStale = true;
}

// ---- what lies under the mouse ----

QString SeqImageOnDisk::channelLabel(int index) const
{
    if (dispMode == dispModes::kMerge)
        return QString::asprintf("f%d", index + 1);
    if (dispMode == dispModes::kRGB)
        return index == 0 ? QStringLiteral("R") : index == 1 ? QStringLiteral("G") : QStringLiteral("B");
    const auto [first, second] = dispModeChannels(dispMode, index);
    QString label = QString::asprintf("%c%d", dispModes::isRatio(dispMode, true) ? 'r' : 'f', first + 1);
    if (second >= 0)
        label += QString::asprintf("%d", second + 1);
    return label;
}

statusT SeqImageOnDisk::valueAtPos(double* value, int x, int y, int region, int64_t frame, int channel, int64_t z)
{
    if (region < 0 || region >= subregionCount())
        return kErrGeneral;
    // The one plane of a background or extra frame is its first channel: the others have no
    // pixels there (the frame's place in memory holds zeros for them).
    if (channel < 0 || channel >= planesInFrame(frame))
        return kErrGeneral;
    if (z < 0)
        z = currentZslice();
    int64_t index = -1;
    if (isSparse()) {
        // The nearest stored pixel within 5 pixels.
        // The third word of an entry counts into the distance as a third axis at 0.
        double best = 5.0 * 5.0;
        for (size_t i = 0; i + 2 < sparsePixels.size() && int64_t(i / 3) < pixelsPerFrame(); i += 3) {
            const double dx = double(sparsePixels[i]) - x, dy = double(sparsePixels[i + 1]) - y;
            const double dz = double(sparsePixels[i + 2]);
            const double d = dx * dx + dy * dy + dz * dz;
            if (d <= best) {
                best = d;
                index = int64_t(i / 3);
            }
        }
    } else {
        const rectT<int> r = subregionRect(region);
        const int64_t w = std::abs(int64_t(r.s.x)), h = std::abs(int64_t(r.s.y));
        if (x >= 0 && y >= 0 && x < w && y < h)
            index = int64_t(y) * w + x;
    }
    const void* plane = index >= 0 ? shownData(frame, channel, z, region, channel) : nullptr;
    if (!plane)
        return kErrGeneral;
    if (value)
        *value = planeValueAt(pixelType, plane, index);
    return 0;
}

float SeqImageOnDisk::ratioValueAt(int mode, int x, int y, int region, int panel, bool* dimmed)
{
    heapT<float> one;
    const int point[2] = {x, y};
    const statusT st = renderDisplayBuffer(mode, currentFrame, region, panel, one, point, nullptr);
    if (dimmed)
        *dimmed = st == kRatioPointMasked;
    return st == 0 && one.count() > 0 ? one.data()[0] : 0.0f;
}

int64_t SeqImageOnDisk::subregionAt(vec2<double> p) const
{
    const TileLayout t = tileLayout();
    const int64_t stepX = int64_t(t.w) - t.gapX / t.binX, stepY = int64_t(t.h) - t.gapY / t.binY;
    if (t.nx <= 0 || t.ny <= 0 || stepX <= 0 || stepY <= 0 || isSparse())
        return BioImage::subregionAt(p);
    // Along each axis the last tile that reaches the position (edges included on both sides):
    // the row-major index is highest for the last row, then the last column.
    auto last = [](double v, int64_t step, int64_t size, int64_t count) -> int64_t {
        if (!(v >= 0))
            return -1;
        const int64_t k = std::min<int64_t>(count - 1, saturatingTrunc<int64_t>(std::floor(v / double(step))));
        return v <= double(k * step + size) ? k : -1;
    };
    const int64_t col = last(p.x, stepX, t.w, t.nx), row = last(p.y, stepY, t.h, t.ny);
    return col < 0 || row < 0 ? -1 : row * t.nx + col;
}

rectT<double> SeqImageOnDisk::displayRect() const
{
    if (imageTotalPixelCount() <= 0)
        return windowRect;
    const double mag = magnification > 0 ? magnification : 100.0;
    const double yRatio = stored.yRatio > 0 ? stored.yRatio : 100.0;
    const int bx = std::max(1, binning.x), by = std::max(1, binning.y);
    const double w = std::trunc(std::abs(double(fullRect.s.x / bx)) * mag / 100.0);
    double h = std::trunc(std::abs(double(fullRect.s.y / by)) * mag / 100.0 * yRatio / 100.0);
    const int panels = dispMode == dispModes::kMerge ? 1 : channelCountForMode(-1, -1);
    if (panels >= 2)
        h *= panels;
    return rectT<double>(0, 0, w, h);
}

QString SeqImageOnDisk::statusText(vec2<double> pixel, int panel)
{
    const int x = saturatingTrunc<int>(pixel.x), y = saturatingTrunc<int>(pixel.y);
    const int bx = std::max(1, binning.x), by = std::max(1, binning.y);
    QString text;
    if (isLineScanImage()) {
        // Each row of a line scan is one scan of the line: the pointed row gives its time.
        cursorTimeSec = lineScanLineMs() * 0.001 * double(y);
        text = QString::asprintf("(%.3fs)", cursorTimeSec);
        qvPostToWindows(kFrameDataChangedCommand, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(this))), 0);
    } else {
        text = QString::asprintf("(%d,%d)", x, y);
        if (bx * by > 1)
            text += QString::asprintf("/(%d,%d) ", x * bx, y * by);
    }
    const int mode = dispMode;
    if (channelCountForMode(-1, mode) >= 2)
        text += QStringLiteral(" ") + channelLabel(mode == dispModes::kMerge ? lutChannel : panel);
    else if (mode == dispModes::kRGB)
        text += QStringLiteral(" ") + channelLabel(lutChannel);
    auto number = [](double v, bool isFloat) {
        return isFloat ? QString::asprintf(" %.*f", v < 10 ? 4 : 2, v) : QString::asprintf(" %lld", (long long)saturatingTrunc<int64_t>(v));
    };
    // The sub-region under the mouse (the highest on shared edges and overlaps) and the pixel's
    // place in it.
    int rx = x, ry = y;
    const int64_t region = isSparse() ? 0 : subregionAt(pixel);
    if (region < 0)
        return text;
    if (!isSparse()) {
        const vec2<double> in = posInSubregion(region, pixel);
        rx = saturatingTrunc<int>(in.x);
        ry = saturatingTrunc<int>(in.y);
    }
    if (dispModes::isRatio(mode, true)) {
        bool dimmed = false;
        const float v = ratioValueAt(mode, rx, ry, int(region), panel, &dimmed);
        text += number(v, true);
        if (dimmed)
            text += QStringLiteral(" (dimm mask)");
    } else {
        const int c = mode == dispModes::kMerge ? lutChannel : dispModeChannels(mode, panel).first;
        double v = 0;
        if (c >= 0 && valueAtPos(&v, rx, ry, int(region), currentFrame, c) == 0)
            text += number(v, pixelType == 6);
    }
    return text;
}

statusT SeqImageOnDisk::setDispMin(double v)
{
    vec2<double> range(v, curDispRecord ? curDispRecord->dispMax : v);
    return setDispRange(range);
}

statusT SeqImageOnDisk::setLutBoxDispMax(double v)
{
    vec2<double> range(curDispRecord ? curDispRecord->dispMin : v, v);
    return setDispRange(range);
}

statusT SeqImageOnDisk::setDispRange(vec2<double>& range)
{
    const double firstMin = dispLut[0].dispMin;
    const double minInUse = curDispRecord ? curDispRecord->dispMin : 0;
    const statusT st = ImageBase::setDispRange(range);
    // A new display minimum: the windows that follow this image's display limits (its pixel-count
    // plots, the mask dialog's threshold field) hear of it, on the main thread.
    if (curDispRecord && curDispRecord->dispMin != minInUse)
        qvPostToWindows(kDispRangeChangedMessage, int64_t(reinterpret_cast<intptr_t>(this)));
    if (ratio.cutoffDimmPixel && dispLut[0].dispMin != firstMin) {
        setNeedsRedisplay();
        sendToChildWindows(kFrameDataChangedCommand);
    }
    return st;
}
