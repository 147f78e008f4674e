// The first step of a channel's surface analysis: the stored planes of the analysed region as
// float voxels (block means with sampling steps) and, when the run classifies by the threshold,
// the mask of voxels that reach it.
#include "view3d/StackSurface.h"
#include "view3d/storedFrame.h"

#include "core/saturatingCast.h"
#include "platform/dispatch/qvDispatch.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <type_traits>

namespace view3d {

template <class T>
EachStackSurface::FillThresholdT<T> EachStackSurface::fillThreshold(float threshold)
{
    if constexpr (std::is_floating_point_v<T>) {
        return threshold;
    } else {
        // Truncated toward zero and kept whole: cut to the sample's width, 300 would act as 44
        // on 8-bit pixels. One past either end of the type's range compares as any value beyond.
        const int64_t lowest = int64_t(std::numeric_limits<T>::min()) - 1;
        const int64_t highest = int64_t(std::numeric_limits<T>::max()) + 1;
        return std::clamp(saturatingTrunc<int64_t>(double(threshold)), lowest, highest);
    }
}

template <class T>
void EachStackSurface::fillRow(const T* samples, int64_t offset, unsigned char* flags, int64_t nx, int64_t stride,
                               FillThresholdT<T> threshold, int32_t sx, int32_t sy, float* values)
{
    const T* row = samples + offset;
    if (sx <= 1 && sy <= 1) {
        // Plain loops the compiler widens and converts several samples a step.
        if (values)
            for (int64_t c = 0; c < nx; ++c)
                values[c] = float(row[c]);
        if (!flags)
            return;
        if constexpr (!std::is_floating_point_v<T>) {
            // A threshold beyond the type's range passes every sample or none.
            if (threshold > int64_t(std::numeric_limits<T>::max()) || threshold < int64_t(std::numeric_limits<T>::min())) {
                std::fill_n(flags, nx, threshold < 0 ? 1 : 0);
                return;
            }
        }
        const T t = static_cast<T>(threshold);
        for (int64_t c = 0; c < nx; ++c)
            flags[c] = row[c] >= t ? 1 : 0;
        return;
    }
    // Integer sums in 64 bits (no block of 16-bit samples overflows them), float sums in float.
    using Sum = std::conditional_t<std::is_floating_point_v<T>, float, int64_t>;
    const Sum limit = Sum(threshold) * Sum(sx) * Sum(sy);
    const float scale = 1.0f / float(int64_t(sx) * sy);
    for (int64_t c = 0; c < nx; ++c) {
        Sum sum = 0;
        const T* block = row + int64_t(sx) * c;
        for (int32_t k = 0; k < sy; ++k) {
            const T* r = block + int64_t(k) * stride;
            for (int32_t i = 0; i < sx; ++i)
                sum += Sum(r[i]);
        }
        if (values)
            values[c] = float(sum) * scale;
        if (flags)
            flags[c] = limit <= sum ? 1 : 0;
    }
}

namespace {

template <class T>
void stackFillPlane(EachStackSurface& s, const void* plane, int64_t stride, unsigned char* flags, float* values,
                    bool parallel)
{
    const StackSurfaceRun& run = *s.run;
    const int64_t nx = s.dims[0], ny = s.dims[1];
    const int32_t sx = std::max(1, run.scaleX), sy = std::max(1, run.scaleY);
    const auto threshold = EachStackSurface::fillThreshold<T>(s.threshold);
    const T* samples = static_cast<const T*>(plane);
    auto fillOne = [&](int64_t r) {
        const int64_t offset = (int64_t(run.top) + int64_t(sy) * r) * stride + run.left;
        EachStackSurface::fillRow<T>(samples, offset, flags ? flags + r * nx : nullptr, nx, stride, threshold, sx, sy,
                                     values ? values + r * nx : nullptr);
    };
    if (parallel)
        dispatch_apply(size_t(ny), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                       [&](size_t r) { fillOne(int64_t(r)); });
    else
        for (int64_t r = 0; r < ny; ++r)
            fillOne(r);
}

} // namespace

void EachStackSurface::fillStack(SeqImageOnDisk* source)
{
    if (status != 0)
        return;
    const StackSurfaceRun& r = *run;
    const int64_t nx = dims[0], ny = dims[1], D = dims[2];
    if (!source) {
        status = 256;
        return;
    }
    // The planes are the stored frame's (a camera sub-region's, not the sensor's).
    const rectT<int> frame = storedFrameRect(*source);
    const int64_t stride = frame.s.x, height = frame.s.y;
    const int32_t sx = std::max(1, r.scaleX), sy = std::max(1, r.scaleY);
    // Every block of every voxel lies inside the stored plane.
    if (r.left < 0 || r.top < 0 || r.left + nx * sx > stride || r.top + ny * sy > height) {
        status = 256;
        return;
    }
    // The mask is the threshold's only while no standard-deviation rule classifies the voxels;
    // then it stays zero for that rule.
    const bool classify = !r.sdAlongTime && !r.sdEachFrame;
    // A z reconstruction reads each z plane on its own: the image's z batches are off for the
    // fill and put back as they were after it. The channels' fills share the image's settings,
    // so they take turns; each reads through a correction record of its own.
    static std::mutex rangeFills;
    std::unique_lock<std::mutex> turn(rangeFills, std::defer_lock);
    refsT<BioImage::DeformCorrectT::ImgBufT> records{0, 8};
    BioImage::DeformCorrectT::ImgBufT* record = nullptr;
    struct ZBatches {
        SeqImageOnDisk* image = nullptr;
        bool max = false;
        int64_t n = 1;
        ~ZBatches()
        {
            if (image) {
                image->correction.zBatchMax = max;
                image->correction.zBatchN = n;
            }
        }
    } kept;
    if (r.isZStack) {
        turn.lock();
        kept.max = source->correction.zBatchMax;
        kept.n = source->correction.zBatchN;
        kept.image = source;
        source->correction.zBatchMax = false;
        source->correction.zBatchN = 1;
        if (BioImage::DeformCorrectT::resizeParams(records, std::max<int64_t>(channel + 1, source->chanN)) != 0 ||
            !(record = records.elementAt(channel))) {
            status = kErrNoMemory;
            return;
        }
    }
    for (int64_t p = 0; p < D; ++p) {
        const int64_t index = r.firstFrame + D - 1 - p;
        // The corrected planes, as the view draws them.
        const void* plane = r.isZStack ? source->frameData(source->currentFrame, channel, 0, index, 0, false, record)
                                       : source->frameData(index, channel, 0, 0, 0, false, nullptr);
        if (!plane) {
            status = 256;
            return;
        }
        unsigned char* flags = classify && particles.volume.data() ? particles.volume.plane(p) : nullptr;
        float* v = values.data() ? values.plane(p) : nullptr;
        // A time stack's rows go in parallel; the planes of a z-stack one after the other.
        const bool parallel = !r.isZStack;
        switch (source->pixelType) {
        case BioImage::kPixelU8: stackFillPlane<uint8_t>(*this, plane, stride, flags, v, parallel); break;
        case BioImage::kPixelU16: case BioImage::kPixel12Bit: case BioImage::kPixel14Bit:
            stackFillPlane<uint16_t>(*this, plane, stride, flags, v, parallel);
            break;
        case BioImage::kPixelS16: stackFillPlane<int16_t>(*this, plane, stride, flags, v, parallel); break;
        case BioImage::kPixelS8: stackFillPlane<int8_t>(*this, plane, stride, flags, v, parallel); break;
        case BioImage::kPixelFloat: stackFillPlane<float>(*this, plane, stride, flags, v, parallel); break;
        default: break;   // no samples of a known kind: the plane stays as it is
        }
    }
}

template void EachStackSurface::fillRow<uint8_t>(const uint8_t*, int64_t, unsigned char*, int64_t, int64_t,
                                                 EachStackSurface::FillThresholdT<uint8_t>, int32_t, int32_t, float*);
template void EachStackSurface::fillRow<uint16_t>(const uint16_t*, int64_t, unsigned char*, int64_t, int64_t,
                                                 EachStackSurface::FillThresholdT<uint16_t>, int32_t, int32_t, float*);
template void EachStackSurface::fillRow<int16_t>(const int16_t*, int64_t, unsigned char*, int64_t, int64_t,
                                                 EachStackSurface::FillThresholdT<int16_t>, int32_t, int32_t, float*);
template void EachStackSurface::fillRow<int8_t>(const int8_t*, int64_t, unsigned char*, int64_t, int64_t,
                                                 EachStackSurface::FillThresholdT<int8_t>, int32_t, int32_t, float*);
template void EachStackSurface::fillRow<float>(const float*, int64_t, unsigned char*, int64_t, int64_t, float, int32_t,
                                               int32_t, float*);
template EachStackSurface::FillThresholdT<uint8_t> EachStackSurface::fillThreshold<uint8_t>(float);
template EachStackSurface::FillThresholdT<uint16_t> EachStackSurface::fillThreshold<uint16_t>(float);
template EachStackSurface::FillThresholdT<int16_t> EachStackSurface::fillThreshold<int16_t>(float);
template EachStackSurface::FillThresholdT<int8_t> EachStackSurface::fillThreshold<int8_t>(float);
template EachStackSurface::FillThresholdT<float> EachStackSurface::fillThreshold<float>(float);

} // namespace view3d
