#include "analysis/FlimImage.h"

#include "core/pref.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

FlimImage::FlimImage()
{
    setFitRange(Pref("FlimFitRangeMin").intValue(0), Pref("FlimFitRangeMax").intValue(4095));
    changed_.store(false);
}

void FlimImage::setFitRange(int32_t low, int32_t high)
{
    low_ = std::clamp(low, 0, 4095);
    high_ = std::clamp(high, 0, 4095);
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
    high_ = std::max(high_, low_);
    changed_.store(true);
    fitNeeded_ = true;
    Pref("FlimFitRangeMin").setValue(low_);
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

template <class T>
statusT flimPoolFrames(BioImage& image, const qvkernel::PhotonData& photons, int64_t bytesPerPixel, FlimHist& out)
{
    const int64_t pixels = image.imageTotalPixelCount();
    const auto* first = static_cast<const uint8_t*>(image.rawDataPtr(0, 0, 0));
    if (pixels < 1 || !first)
        return 256;
    BioImage::InfoLayout layout;
    image.infoLayout(&layout);
    const int64_t frames = std::max<int64_t>(1, layout.frameCount);
    const int64_t z = image.currentZSlice();
    const int64_t last = std::min(frames - 1, image.currentFrame + std::max<int64_t>(1, flimFrameBlockLength()) - 1);
    for (int64_t f = std::max<int64_t>(0, image.currentFrame); f <= last; ++f) {
        const auto* plane = static_cast<const uint8_t*>(image.rawDataPtr(f, 0, z));
        if (!plane)
            return 256;
        // The photon tables run over every stored pixel: the frame's place among them is its
        // data's distance from the first frame's.
        const int64_t firstPixel = (plane - first) / bytesPerPixel;
        const statusT s = flimAccumulate<T>(photons, reinterpret_cast<const T*>(first), firstPixel, pixels, 1, out);
        if (s != 0)
            return s;
    }
    return 0;
}

template <class T>
statusT flimPoolPoint(BioImage& image, const qvkernel::PhotonData& photons, int64_t bytesPerPixel, int64_t point,
                      FlimHist& out)
{
    const auto* first = static_cast<const uint8_t*>(image.rawDataPtr(0, 0, 0));
    if (!first || point < 0 || point >= image.imageTotalPixelCount())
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
    return flimAccumulate<T>(photons, reinterpret_cast<const T*>(first), point, frames, stride, out);
}

template <class T>
statusT flimAddBlockRuns(const uint8_t* first, const qvkernel::PhotonData& photons, int64_t start, int64_t rows,
                         int64_t run, int64_t width, FlimHist& out)
{
    for (int64_t k = 0; k < rows; ++k)
        if (const statusT s = flimAccumulate<T>(photons, reinterpret_cast<const T*>(first), start + k * width, run, 1, out);
            s != 0)
            return s;
    return 0;
}

} // namespace

statusT FlimImage::pointHistogram(BioImage& image, int64_t point, FlimHist& out) const
{
    out.clear();
    qvkernel::PhotonData photons;
    if (!photonData(&photons))
        return 256;
    statusT s = 256;
    switch (image.pixelType) {
    case BioImage::kPixelU8: s = flimPoolPoint<uint8_t>(image, photons, 1, point, out); break;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit: s = flimPoolPoint<uint16_t>(image, photons, 2, point, out); break;
    case BioImage::kPixelFloat: s = flimPoolPoint<float>(image, photons, 4, point, out); break;
    default: break;
    }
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
    const auto* first = static_cast<const uint8_t*>(image.rawDataPtr(0, 0, 0));
    if (!photonData(&photons) || !first)
        return 256;
    const int64_t x0 = x - x % b, y0 = y - y % b;
    const int64_t start = index - ((y % b) * width + (x % b));
    const int64_t rows = std::min<int64_t>(b, height - y0), run = std::min<int64_t>(b, width - x0);
    switch (image.pixelType) {
    case BioImage::kPixelU8: return flimAddBlockRuns<uint8_t>(first, photons, start, rows, run, width, out);
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit: return flimAddBlockRuns<uint16_t>(first, photons, start, rows, run, width, out);
    case BioImage::kPixelFloat: return flimAddBlockRuns<float>(first, photons, start, rows, run, width, out);
    default: return 256;
    }
}

statusT FlimImage::frameHistogram(BioImage& image, FlimHist& out) const
{
    out.clear();
    qvkernel::PhotonData photons;
    if (!photonData(&photons))
        return 256;
    statusT s = 256;
    switch (image.pixelType) {
    case BioImage::kPixelU8: s = flimPoolFrames<uint8_t>(image, photons, 1, out); break;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit: s = flimPoolFrames<uint16_t>(image, photons, 2, out); break;
    case BioImage::kPixelFloat: s = flimPoolFrames<float>(image, photons, 4, out); break;
    default: break;
    }
    if (s == 0)
        out.fitLifetime(low_, high_, binWidthNs_);
    return s;
}
