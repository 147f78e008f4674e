#include "image/core/BioImage.h"

#include "image/filters/correctionKernels.h"
#include "image/filters/filterKernels.h"

#include <algorithm>
#include <cstring>

namespace {

int64_t smoothAbsExtent(int v) { return v < 0 ? -int64_t(v) : int64_t(v); }

// Sizes `out` to exactly n floats (storage freed and had afresh when the size differs).
bool smoothSizeTo(heapT<float>& out, int64_t n)
{
    if (out.count() == n && (n == 0 || out.data()))
        return true;
    out.resize(0);
    return n <= 0 || (out.resize(n, false) == 0 && out.data() != nullptr);
}

} // namespace

void BioImage::SmoothCache::empty()
{
    std::lock_guard<std::mutex> hold(*lock);
    planes.resize(0);
    channelMask = 0;
}

statusT BioImage::smoothForDisplay(int64_t frame, int32_t channel, heapT<float>& out, vec2<int> window,
                                   int32_t lowestN)
{
    const int64_t planeCount = std::max<int64_t>(1, channelCount());
    // The mask has 32 bits and the cache one plane per channel of the frame: any other channel
    // would index past both.
    if (channel < 0 || channel >= 32 || channel >= planeCount)
        return kErrGeneral;
    const int64_t n = imageTotalPixelCount();
    if (!smoothSizeTo(out, n))
        return kErrNoMemory;
    const int64_t z = std::max<int64_t>(0, std::min(zCount - 1, currentZSlice()));
    const bool lowestMode = lowestN > 0;
    int64_t cacheFloats = 0;
    if (__builtin_mul_overflow(planeCount, n, &cacheFloats))
        return kErrNoMemory;
    const uint32_t bit = uint32_t(1) << channel;
    // The pixels are the corrected ones: the correction they are corrected with is part of the
    // key, so that a new shift (StackReg, the mouse), mirror or filter is smoothed anew.
    DeformCorrectT::Param request;
    DeformCorrectT::setupParam(request, this, frame < 0 ? currentFrame : frame, z, channel, correction.filterMode);
    auto sameCorrection = [&](const SmoothCache& c) {
        return size_t(channel) < c.requests.size() && c.requests[size_t(channel)].sameKey(request);
    };

    auto keyMatches = [&](const SmoothCache& c) {
        return c.lowestMode == uint8_t(lowestMode) && c.frame == frame && c.z == z && c.window[0] == window.x &&
               c.window[1] == window.y && (!lowestMode || c.lowestN == lowestN) && c.timeSec == int64_t(recordTimeSec) &&
               c.timeFrac == recordTimeFraction && c.planes.count() == cacheFloats;
    };
    {
        std::lock_guard<std::mutex> hold(*smoothCache.lock);
        if (keyMatches(smoothCache) && (smoothCache.channelMask & bit) && sameCorrection(smoothCache)) {
            if (n > 0)
                std::memcpy(out.data(), smoothCache.planes.data() + channel * n, size_t(n) * sizeof(float));
            return 0;
        }
    }

    // Computed outside the lock: other channels and other images' renderers go on meanwhile.
    // A caller-owned cache entry keeps frameData off the slot list, which serves one thread.
    DeformCorrectT::ImgBufT entry;
    const int64_t regions = subregionCount();
    int64_t offset = 0;
    for (int64_t i = 0; i < regions && offset < n; ++i) {
        const rectT<int> r = subregionRect(i);
        const int64_t w = smoothAbsExtent(r.s.x), h = smoothAbsExtent(r.s.y);
        const int64_t pixels = std::min(w * h, n - offset);
        float* dst = out.data() + offset;
        const void* src = frameData(frame < 0 ? currentFrame : frame, channel, i, z, channel, false, &entry);
        const int kx = int(std::clamp<int64_t>(window.x, 1, std::max<int64_t>(1, w)));
        const int ky = int(std::clamp<int64_t>(window.y, 1, std::max<int64_t>(1, h)));
        bool ran = false;
        if (src && pixels == w * h) {
            ran = qvkernel::withSampleType(pixelType, [&](auto* tag) {
                using T = std::remove_pointer_t<decltype(tag)>;
                const T* s = static_cast<const T*>(src);
                if (lowestMode)
                    lowestMeanToFloat<T>(s, 1, 0, dst, {int32_t(w), int32_t(h)}, int32_t(w), {kx, ky}, lowestN);
                else
                    boxMeanToFloat<T>(s, 1, 0, dst, {int32_t(w), int32_t(h)}, int32_t(w), {kx, ky});
            });
        }
        // A sub-region without data (or of an unknown pixel type) is shown as 0, never as what
        // the buffer held before.
        if (!ran)
            std::fill(dst, dst + pixels, 0.0f);
        offset += pixels;
    }
    if (offset < n)
        std::fill(out.data() + offset, out.data() + n, 0.0f);

    std::lock_guard<std::mutex> hold(*smoothCache.lock);
    if (!keyMatches(smoothCache)) {
        if (!smoothSizeTo(smoothCache.planes, cacheFloats)) {
            smoothCache.planes.resize(0);
            smoothCache.channelMask = 0;
            return kErrNoMemory;
        }
        smoothCache.channelMask = 0;
    }
    smoothCache.lowestMode = uint8_t(lowestMode);
    smoothCache.frame = frame;
    smoothCache.z = z;
    smoothCache.window[0] = window.x;
    smoothCache.window[1] = window.y;
    smoothCache.lowestN = lowestN;
    smoothCache.timeSec = int64_t(recordTimeSec);
    smoothCache.timeFrac = recordTimeFraction;
    smoothCache.channelMask |= bit;
    if (smoothCache.requests.size() <= size_t(channel))
        smoothCache.requests.resize(size_t(channel) + 1);
    smoothCache.requests[size_t(channel)] = request;
    if (n > 0)
        std::memcpy(smoothCache.planes.data() + channel * n, out.data(), size_t(n) * sizeof(float));
    return 0;
}
