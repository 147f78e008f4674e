#include "analysis/FlimImage.h"

#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

int64_t flimBytesPerPixel(int32_t pixelType)
{
    switch (pixelType) {
    case BioImage::kPixelU8: case BioImage::kPixelS8: return 1;
    case BioImage::kPixelU16: case BioImage::kPixel12Bit: case BioImage::kPixel14Bit: case BioImage::kPixelS16: return 2;
    case BioImage::kPixelFloat: return 4;
    default: return 0;
    }
}

statusT flimAccumulatePixels(const qvkernel::PhotonData& photons, int32_t pixelType, const void* first,
                             int64_t firstPixel, int64_t n, int64_t stride, FlimHist& hist)
{
    switch (pixelType) {
    case BioImage::kPixelU8:
        return flimAccumulate(photons, static_cast<const uint8_t*>(first), firstPixel, n, stride, hist);
    case BioImage::kPixelS8:
        return flimAccumulate(photons, static_cast<const int8_t*>(first), firstPixel, n, stride, hist);
    case BioImage::kPixelU16: case BioImage::kPixel12Bit: case BioImage::kPixel14Bit:
        return flimAccumulate(photons, static_cast<const uint16_t*>(first), firstPixel, n, stride, hist);
    case BioImage::kPixelS16:
        return flimAccumulate(photons, static_cast<const int16_t*>(first), firstPixel, n, stride, hist);
    case BioImage::kPixelFloat:
        return flimAccumulate(photons, static_cast<const float*>(first), firstPixel, n, stride, hist);
    default: return 256;
    }
}

FlimImage::FlimImage()
{
    // A stored end of 0 or below (0 is what a missing one is stored as) means the last bin.
    const int32_t last = Pref("FlimFitRangeMax").intValue(0);
    setFitRange(Pref("FlimFitRangeMin").intValue(0), last > 0 ? last : 4095);
    changed_.store(false);
}

void FlimImage::setFitRange(int32_t low, int32_t high)
{
    // Preferences and stored records are outside input: a reversed range is put in order.
    low_ = std::clamp(std::min(low, high), 0, 4095);
    high_ = std::clamp(std::max(low, high), 0, 4095);
    changed_.store(true);
}

void FlimImage::setPhotons(std::vector<std::vector<uint8_t>> blocks, std::vector<uint16_t> blockMap,
                           std::vector<uint32_t> firstSample, int64_t stride)
{
    blocks_ = std::move(blocks);
    blockMap_ = std::move(blockMap);
    firstSample_ = std::move(firstSample);
    stride_ = std::max<int64_t>(1, stride);
    blockViews_.clear();
    for (const auto& b : blocks_)
        blockViews_.push_back({b.data(), int64_t(b.size())});
    // Lifetimes of other photons (an earlier packet of the same size, say) are not these.
    cache_ = LifetimeCache{};
    changed_.store(true);
}

namespace {

template <class T>
std::vector<uint32_t> flimRunningSums(const void* pixels, int64_t count)
{
    std::vector<uint32_t> table(size_t(std::max<int64_t>(count, 0)));
    const T* v = static_cast<const T*>(pixels);
    using Sum = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
    Sum sum = 0;
    for (int64_t i = 0; i < count; ++i) {
        table[size_t(i)] = uint32_t(std::clamp<Sum>(sum, 0, Sum(UINT32_MAX)));
        sum += Sum(v[i]);
        if constexpr (std::is_floating_point_v<T>)
            sum = std::trunc(std::isfinite(sum) ? sum : 0.0);
    }
    return table;
}

} // namespace

void FlimImage::rebuildStartTable(const void* pixels, int64_t count, int32_t pixelType)
{
    std::vector<uint32_t> table;
    if (pixels && count > 0) {
        switch (pixelType) {
        case BioImage::kPixelU8: table = flimRunningSums<uint8_t>(pixels, count); break;
        case BioImage::kPixelS16: table = flimRunningSums<int16_t>(pixels, count); break;
        case BioImage::kPixelFloat: table = flimRunningSums<float>(pixels, count); break;
        case BioImage::kPixelS8: table = flimRunningSums<int8_t>(pixels, count); break;
        default: table = flimRunningSums<uint16_t>(pixels, count); break;
        }
    }
    setPhotons(std::move(blocks_), std::move(blockMap_), std::move(table), 1);
}

bool FlimImage::photonData(qvkernel::PhotonData* out) const
{
    if (!out || blockViews_.empty())
        return false;
    out->blocks = blockViews_.data();
    out->blockCount = int64_t(blockViews_.size());
    out->blockMap = blockMap_.empty() ? nullptr : blockMap_.data();
    out->blockMapCount = int64_t(blockMap_.size());
    out->firstSample = firstSample_.data();
    out->firstSampleCount = int64_t(firstSample_.size());
    out->stride = stride_;
    out->gateLow = low_;
    out->gateHigh = high_;
    return true;
}

void FlimImage::gate(int32_t* low, int32_t* high) const
{
    *low = low_;
    *high = high_;
}

int32_t FlimImage::setFitRangeMin(int32_t bin)
{
    low_ = std::clamp(bin, 0, 4095);
    changed_.store(true);
    fitNeeded_ = true;
    Pref("FlimFitRangeMin").setValue(low_);
    // A start past the end takes the end along, and the images opened next start with the range
    // shown here, not with the old end put back in order below the new start.
    if (high_ < low_) {
        high_ = low_;
        Pref("FlimFitRangeMax").setValue(high_);
    }
    return low_;
}

int32_t FlimImage::setFitRangeMax(int32_t bin)
{
    high_ = std::clamp(bin, low_, 4095);
    changed_.store(true);
    fitNeeded_ = true;
    Pref("FlimFitRangeMax").setValue(high_);
    return high_;
}

void FlimImage::setBinWidthNs(double ns)
{
    binWidthNs_ = ns > 0 && std::isfinite(ns) ? ns : kFlimDefaultBinWidthNs;
}

namespace {

statusT flimPoolFrames(BioImage& image, const qvkernel::PhotonData& photons, FlimHist& out)
{
    const int64_t bytesPerPixel = flimBytesPerPixel(image.pixelType);
    const int64_t pixels = image.imageTotalPixelCount();
    const auto* first = static_cast<const uint8_t*>(image.rawDataPtr(0, 0, 0));
    if (pixels < 1 || !first || bytesPerPixel < 1)
        return 256;
    BioImage::InfoLayout layout;
    image.infoLayout(&layout);
    const int64_t frames = std::max<int64_t>(1, layout.frameCount);
    const int64_t z = image.currentZSlice();
    // The channel shown: a two-channel stack showing its second channel pools that channel's
    // photons, as its lifetime map does.
    const int64_t channel = image.shownChannel();
    const int64_t last = std::min(frames - 1, image.currentFrame + std::max<int64_t>(1, flimFrameBlockLength()) - 1);
    for (int64_t f = std::max<int64_t>(0, image.currentFrame); f <= last; ++f) {
        const auto* plane = static_cast<const uint8_t*>(image.rawDataPtr(f, channel, z));
        if (!plane)
            return 256;
        // The photon tables run over every stored pixel: the frame's place among them is its
        // data's distance from the first frame's.
        const int64_t firstPixel = (plane - first) / bytesPerPixel;
        if (const statusT s = flimAccumulatePixels(photons, image.pixelType, first, firstPixel, pixels, 1, out); s != 0)
            return s;
    }
    return 0;
}

statusT flimPoolPoint(BioImage& image, const qvkernel::PhotonData& photons, int64_t point, FlimHist& out)
{
    const int64_t bytesPerPixel = flimBytesPerPixel(image.pixelType);
    const auto* first = static_cast<const uint8_t*>(image.rawDataPtr(0, 0, 0));
    if (!first || bytesPerPixel < 1 || point < 0 || point >= image.imageTotalPixelCount())
        return 256;
    BioImage::InfoLayout layout;
    image.infoLayout(&layout);
    const int64_t frames = std::max<int64_t>(1, layout.frameCount);
    // One value per frame: the frames' distance in the stored data (the points times the
    // channels of one frame).
    int64_t stride = 1;
    if (frames >= 2) {
        const auto* second = static_cast<const uint8_t*>(image.rawDataPtr(1, 0, 0));
        if (!second || second <= first)
            return 256;
        stride = (second - first) / bytesPerPixel;
    }
    return flimAccumulatePixels(photons, image.pixelType, first, point, frames, stride, out);
}

} // namespace

statusT FlimImage::pointHistogram(BioImage& image, int64_t point, FlimHist& out) const
{
    out.clear();
    qvkernel::PhotonData photons;
    if (!photonData(&photons))
        return 256;
    const statusT s = flimPoolPoint(image, photons, point, out);
    if (s == 0)
        out.fitLifetime(low_, high_, binWidthNs_);
    return s;
}

statusT FlimImage::histogramOfPixelBlock(BioImage& image, int64_t index, FlimHist& out, int32_t b, int64_t x, int64_t y,
                                         int64_t width, int64_t height) const
{
    if (b < 1 || x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    qvkernel::PhotonData photons;
    const void* first = image.rawDataPtr(0, 0, 0);
    if (!photonData(&photons) || !first || flimBytesPerPixel(image.pixelType) < 1)
        return 256;
    const int64_t x0 = x - x % b, y0 = y - y % b;
    const int64_t start = index - ((y % b) * width + (x % b));
    const int64_t rows = std::min<int64_t>(b, height - y0), run = std::min<int64_t>(b, width - x0);
    for (int64_t k = 0; k < rows; ++k)
        if (const statusT s = flimAccumulatePixels(photons, image.pixelType, first, start + k * width, run, 1, out);
            s != 0)
            return s;
    return 0;
}

statusT FlimImage::frameHistogram(BioImage& image, FlimHist& out) const
{
    out.clear();
    qvkernel::PhotonData photons;
    if (!photonData(&photons))
        return 256;
    const statusT s = flimPoolFrames(image, photons, out);
    if (s == 0)
        out.fitLifetime(low_, high_, binWidthNs_);
    return s;
}

namespace {

void flimMapRows(int32_t pixelType, const qvkernel::PhotonData& photons, const uint8_t* first, int64_t q0, int64_t w,
                 int64_t h, int64_t b, int64_t rowGroup, float* out, float* cached, uint8_t* done, double binWidth,
                 int32_t low, int32_t high, std::atomic<int64_t>* fits)
{
    const int64_t y0 = rowGroup * b, rows = std::min(b, h - y0);
    for (int64_t x0 = 0; x0 < w; x0 += b) {
        const int64_t run = std::min(b, w - x0);
        const int64_t q = q0 + y0 * w + x0;
        float value = 0;
        if (done[q]) {
            value = cached[q];
        } else {
            FlimHist hist;
            for (int64_t k = 0; k < rows; ++k)
                // A run the tables do not hold adds what it could; the block is fitted with that.
                (void)flimAccumulatePixels(photons, pixelType, first, q + k * w, run, 1, hist);
            hist.fitLifetime(low, high, binWidth);
            value = hist.fitValid && std::isfinite(hist.tau1) ? float(hist.tau1) : 0.0f;
            fits->fetch_add(1, std::memory_order_relaxed);
            for (int64_t k = 0; k < rows; ++k)
                for (int64_t i = 0; i < run; ++i) {
                    cached[q + k * w + i] = value;
                    done[q + k * w + i] = 1;
                }
        }
        for (int64_t k = 0; k < rows; ++k)
            std::fill_n(out + (y0 + k) * w + x0, run, value);
    }
}

} // namespace

statusT FlimImage::lifetimeMap(BioImage& image, int64_t frame, int64_t channel, int32_t binning, std::vector<float>* out,
                               int64_t* width, int64_t* height)
{
    return lifetimeMap(image, frame, -1, channel, binning, out, width, height);
}

statusT FlimImage::lifetimeMap(BioImage& image, int64_t frame, int64_t region, int64_t channel, int32_t binning,
                               std::vector<float>* out, int64_t* width, int64_t* height)
{
    lastMapFits_ = 0;
    qvkernel::PhotonData photons;
    if (!out || !photonData(&photons))
        return 256;
    BioImage::InfoLayout layout;
    image.infoLayout(&layout);
    if (frame < 0 || frame >= std::max<int64_t>(1, layout.frameCount) || channel < 0 ||
        channel >= std::max<int64_t>(1, layout.channelCount) || region < -1 || region >= image.subregionCount())
        return 256;
    int64_t w = std::abs(int64_t(layout.frameRect.s.x)) / std::max(1, layout.binning.x);
    int64_t h = std::abs(int64_t(layout.frameRect.s.y)) / std::max(1, layout.binning.y);
    // A plane holds its sub-regions one after another: region k starts after the pixels of
    // the regions before it.
    int64_t before = 0;
    if (region >= 0) {
        for (int64_t k = 0; k < region; ++k) {
            const rectT<int> r = image.subregionRect(k);
            before += std::abs(int64_t(r.s.x)) * std::abs(int64_t(r.s.y));
        }
        const rectT<int> r = image.subregionRect(region);
        w = std::abs(int64_t(r.s.x));
        h = std::abs(int64_t(r.s.y));
    }
    const auto* first = static_cast<const uint8_t*>(image.rawDataPtr(0, 0, 0));
    const int64_t z = std::max<int64_t>(0, image.currentZSlice());
    const auto* plane = static_cast<const uint8_t*>(image.rawDataPtr(frame, channel, z));
    // The cache and the indexes run over every stored pixel the photon tables describe (all
    // frames, channels and planes), not over one plane.
    const int64_t tableStride = std::max<int64_t>(1, photons.stride);
    const int64_t total = (photons.firstSampleCount + tableStride - 1) / tableStride;
    if (w < 1 || h < 1 || !first || !plane || plane < first || total < 1)
        return 256;
    const int64_t bytes = flimBytesPerPixel(image.pixelType);
    if (bytes < 1)
        return 256;
    const int64_t q0 = (plane - first) / bytes + before;
    if (q0 + w * h > total)
        return 256;
    try {
        out->resize(size_t(w * h));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    // A block edge below 1 would never move on: it counts as single pixels.
    const int64_t b = std::max<int32_t>(binning, 1);
    const int32_t method = flimFitMethod();
    // The cache holds for the settings it was made with: the fit range belongs to them, so a new
    // range is fitted anew rather than answered with the old range's lifetimes.
    LifetimeCache& c = cache_;
    if (c.binning != b || c.method != method || c.low != low_ || c.high != high_ || c.binWidthNs != binWidthNs_ ||
        int64_t(c.done.size()) != total) {
        try {
            c.lifetimes.assign(size_t(total), 0.0f);
            c.done.assign(size_t(total), 0);
        } catch (const std::bad_alloc&) {
            c.lifetimes.clear();
            c.done.clear();
            c.binning = 0;
            return kErrNoMemory;
        }
        c.binning = int32_t(b);
        c.method = method;
        c.low = low_;
        c.high = high_;
        c.binWidthNs = binWidthNs_;
    }
    std::atomic<int64_t> fits{0};
    const int64_t groups = (h + b - 1) / b;
    float* o = out->data();
    float* cached = c.lifetimes.data();
    uint8_t* done = c.done.data();
    const double bw = binWidthNs_;
    const int32_t lo = low_, hi = high_;
    dispatch_apply(size_t(groups), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t g) {
        flimMapRows(image.pixelType, photons, first, q0, w, h, b, int64_t(g), o, cached, done, bw, lo, hi, &fits);
    });
    lastMapFits_ = fits.load();
    if (width)
        *width = w;
    if (height)
        *height = h;
    return 0;
}
