#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

#define QV_BIN_LANES_NS binLanesSse2
#include "image/filters/binningLanes.h"
#undef QV_BIN_LANES_NS

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define QV_BIN_LANES_NS binLanesAvx2
#define QV_BIN_LANES_AVX2
#include "image/filters/binningLanes.h"
#undef QV_BIN_LANES_AVX2
#undef QV_BIN_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

template <typename T>
void binSum(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent bin,
            KernelExtent dstSize, std::int32_t srcRowStride, std::int32_t dstRowStride)
{
    const std::int64_t bx = bin.x, by = bin.y;
    const int w = dstSize.x, h = dstSize.y;
    if (bx * by * count == 0 || w < 1 || h < 1)
        return;
    const std::int64_t sStride = srcRowStride, dStride = dstRowStride;
    if (count < 0 || bx < 0 || by < 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                dst[y * dStride + x] = T(0);
        return;
    }
    using S = std::conditional_t<std::is_floating_point_v<T>, float, std::int64_t>;
    if constexpr (std::is_integral_v<T>) {
        // 2 x 2 bins of one frame, the common camera binning, on vectors.
        if (bx == 2 && by == 2 && count == 1) {
            const bool avx2 = qvkernel::useAvx2();
            for (int Y = 0; Y < h; ++Y) {
                const T* a = src + 2 * Y * sStride;
                const T* b = a + sStride;
                T* out = dst + Y * dStride;
                const std::int64_t done = avx2 ? binLanesAvx2::binRow2x2(a, b, out, w) : binLanesSse2::binRow2x2(a, b, out, w);
                for (std::int64_t X = done; X < w; ++X)
                    out[X] = qvkernel::storeSample<T>(S(a[2 * X]) + S(a[2 * X + 1]) + S(b[2 * X]) + S(b[2 * X + 1]));
            }
            return;
        }
    }
    // A row of block sums at a time: rows are read in order, and each block still adds its
    // samples frame by frame, row by row, left to right.
    std::unique_ptr<S[]> sums(new (std::nothrow) S[std::size_t(w)]);
    if (!sums)
        return;
    for (int Y = 0; Y < h; ++Y) {
        std::fill(sums.get(), sums.get() + w, S(0));
        for (std::int64_t f = 0; f < count; ++f) {
            const T* band = qvkernel::frameAt(src, f, frameBytes) + Y * by * sStride;
            for (std::int64_t r = 0; r < by; ++r) {
                const T* row = band + r * sStride;
                if (bx == 2) {
                    for (int X = 0; X < w; ++X)
                        sums[std::size_t(X)] = sums[std::size_t(X)] + S(row[2 * X]) + S(row[2 * X + 1]);
                    continue;
                }
                for (int X = 0; X < w; ++X) {
                    S s = sums[std::size_t(X)];
                    for (std::int64_t c = 0; c < bx; ++c)
                        s += S(row[X * bx + c]);
                    sums[std::size_t(X)] = s;
                }
            }
        }
        T* out = dst + Y * dStride;
        for (int X = 0; X < w; ++X) {
            if constexpr (std::is_floating_point_v<T>)
                out[X] = sums[std::size_t(X)];
            else
                out[X] = qvkernel::storeSample<T>(sums[std::size_t(X)]);
        }
    }
}

#define QV_INSTANTIATE(T)                                                                          \
    template void binSum<T>(const T*, std::int64_t, std::int64_t, T*, KernelExtent, KernelExtent,  \
                            std::int32_t, std::int32_t);
QV_INSTANTIATE_FOR_SAMPLE_TYPES(QV_INSTANTIATE)
#undef QV_INSTANTIATE
