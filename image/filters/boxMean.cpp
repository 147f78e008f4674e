#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#define QV_BOX_LANES_NS boxLanesSse2
#include "image/filters/boxMeanLanes.h"
#undef QV_BOX_LANES_NS

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define QV_BOX_LANES_NS boxLanesAvx2
#define QV_BOX_LANES_AVX2
#include "image/filters/boxMeanLanes.h"
#undef QV_BOX_LANES_AVX2
#undef QV_BOX_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

// Planes beyond this many pixels are refused before anything is allocated: far above any
// camera frame or mosaic, and it keeps every index product well inside 64 bits.
constexpr std::int64_t kMaxPlanePixels = std::int64_t(1) << 31;

template <typename T>
using BoxSum = std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;

// Shared by both members: running row sums of all frames, then the clipped column sums of
// those; `store(index, sum, n)` writes one result into dst. Integer samples whose window sums
// fit 32 bits take the vector rows instead, which store the same means.
template <typename T, typename Out, typename Store>
void boxMeanImpl(const T* src, std::int64_t count, std::int64_t frameBytes, KernelExtent size,
                 std::int32_t rowStride, KernelExtent window, Out* dst, Store store)
{
    const std::int64_t w = size.x, h = size.y;
    if (count < 1 || w < 1 || h < 1 || w * h > kMaxPlanePixels)
        return;
    const std::int64_t kx = std::max<std::int64_t>(1, window.x), ky = std::max<std::int64_t>(1, window.y);
    const std::int64_t lx = kx / 2, rx = kx - lx - 1, ly = ky / 2, ry = ky - ly - 1;
    const std::int64_t stride = rowStride;
    using S = BoxSum<T>;
    if constexpr (std::is_integral_v<T>) {
        // Integer sums below 2^31 take the vector path; larger windows or frame counts keep
        // 64-bit sums below.
        constexpr double largest = std::max(-double(std::numeric_limits<T>::lowest()),
                                            double(std::numeric_limits<T>::max()));
        if (largest * double(kx) * double(ky) * double(count) < 2147483648.0) {
            std::unique_ptr<std::int32_t[]> colSums(new (std::nothrow) std::int32_t[std::size_t(w)]);
            std::unique_ptr<std::uint32_t[]> prefix(new (std::nothrow) std::uint32_t[std::size_t(w + 1)]);
            if (!colSums || !prefix)
                return;
            if (qvkernel::useAvx2())
                boxLanesAvx2::boxMeanRows(src, count, frameBytes, dst, w, h, stride, kx, ky, colSums.get(),
                                          prefix.get());
            else
                boxLanesSse2::boxMeanRows(src, count, frameBytes, dst, w, h, stride, kx, ky, colSums.get(),
                                          prefix.get());
            return;
        }
    }
    // Row sums (over all frames) are kept only for the rows a window can span, in a ring: a
    // whole plane of them would be written once and page-faulted in on every call.
    const std::int64_t ringRows = std::min(ky + 1, h);
    std::unique_ptr<S[]> ring(new (std::nothrow) S[std::size_t(ringRows * w)]);
    std::unique_ptr<S[]> col(new (std::nothrow) S[std::size_t(w)]);
    if (!ring || !col)
        return;

    auto rowSums = [&](std::int64_t y) {
        S* a = ring.get() + (y % ringRows) * w;
        for (std::int64_t f = 0; f < count; ++f) {
            const T* row = qvkernel::frameAt(src, f, frameBytes) + y * stride;
            S s = 0;
            for (std::int64_t c = 0, end = std::min(w - 1, rx); c <= end; ++c)
                s += S(row[c]);
            if (f == 0)
                a[0] = s;
            else
                a[0] += s;
            for (std::int64_t x = 1; x < w; ++x) {
                if (x + rx <= w - 1)
                    s += S(row[x + rx]);
                if (x - lx - 1 >= 0)
                    s -= S(row[x - lx - 1]);
                if (f == 0)
                    a[x] = s;
                else
                    a[x] += s;
            }
        }
    };

    std::int64_t nextRow = 0, prevR0 = 0, prevR1 = 0;
    for (std::int64_t y = 0; y < h; ++y) {
        const std::int64_t r0 = std::max<std::int64_t>(0, y - ly), r1 = std::min(h - 1, y + ry);
        const std::int64_t cy = r1 - r0 + 1;
        for (; nextRow <= r1; ++nextRow)
            rowSums(nextRow);
        auto rowAt = [&](std::int64_t r) { return ring.get() + (r % ringRows) * w; };
        if (std::is_integral_v<S> && y > 0) {
            // Integer sums are exact, so the column sums slide: the entering row is added and
            // the leaving one (still in the ring, which holds one row more than a window)
            // taken away.
            if (r1 > prevR1) {
                const S* a = rowAt(r1);
                for (std::int64_t x = 0; x < w; ++x)
                    col[std::size_t(x)] += a[x];
            }
            if (r0 > prevR0) {
                const S* a = rowAt(prevR0);
                for (std::int64_t x = 0; x < w; ++x)
                    col[std::size_t(x)] -= a[x];
            }
        } else {
            // Double sums add the rows r0 … r1 afresh, in that order, for every output row.
            std::copy(rowAt(r0), rowAt(r0) + w, col.get());
            for (std::int64_t r = r0 + 1; r <= r1; ++r) {
                const S* a = rowAt(r);
                for (std::int64_t x = 0; x < w; ++x)
                    col[std::size_t(x)] += a[x];
            }
        }
        prevR0 = r0;
        prevR1 = r1;
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int64_t cx = std::min(w - 1, x + rx) - std::max<std::int64_t>(0, x - lx) + 1;
            store(y * stride + x, col[std::size_t(x)], cx * cy * count);
        }
    }
}

} // namespace

template <typename T>
void boxMean(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
             std::int32_t rowStride, KernelExtent window)
{
    boxMeanImpl(src, count, frameBytes, size, rowStride, window, dst, [dst](std::int64_t i, BoxSum<T> sum, std::int64_t n) {
        if constexpr (std::is_floating_point_v<T>)
            dst[i] = static_cast<T>(sum / static_cast<double>(n));
        else
            dst[i] = qvkernel::storeSample<T>(qvkernel::truncDiv(sum, n));
    });
}

template <typename T>
void boxMeanToFloat(const T* src, std::int64_t count, std::int64_t frameBytes, float* dst, KernelExtent size,
                    std::int32_t rowStride, KernelExtent window)
{
    if constexpr (std::is_same_v<T, float>) {
        boxMean<float>(src, count, frameBytes, dst, size, rowStride, window);
    } else {
        // The quotient itself: a float destination has room for the fraction of the mean, and a
        // smoothed F0 truncated to whole counts made every F/F0 too large by up to 1/F0.
        boxMeanImpl(src, count, frameBytes, size, rowStride, window, dst, [dst](std::int64_t i, std::int64_t sum, std::int64_t n) {
            dst[i] = static_cast<float>(static_cast<double>(sum) / static_cast<double>(n));
        });
    }
}

#define QV_INSTANTIATE(T)                                                                          \
    template void boxMean<T>(const T*, std::int64_t, std::int64_t, T*, KernelExtent, std::int32_t, \
                             KernelExtent);                                                        \
    template void boxMeanToFloat<T>(const T*, std::int64_t, std::int64_t, float*, KernelExtent,    \
                                    std::int32_t, KernelExtent);
QV_INSTANTIATE_FOR_SAMPLE_TYPES(QV_INSTANTIATE)
#undef QV_INSTANTIATE
