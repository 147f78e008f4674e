#include "image/filters/kernelSupport.h"
#include "image/filters/rankNetworks.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#define QV_MEDIAN_LANES_NS medianLanesSse2
#include "image/filters/medianLanes.h"
#undef QV_MEDIAN_LANES_NS

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define QV_MEDIAN_LANES_NS medianLanesAvx2
#define QV_MEDIAN_LANES_AVX2
#include "image/filters/medianLanes.h"
#undef QV_MEDIAN_LANES_AVX2
#undef QV_MEDIAN_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

// Median of nine values by a fixed exchange network (19 exchanges, no branches on data).
template <typename T>
inline T median9(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8)
{
    using qvkernel::exchange;
    exchange(p1, p2); exchange(p4, p5); exchange(p7, p8); exchange(p0, p1); exchange(p3, p4);
    exchange(p6, p7); exchange(p1, p2); exchange(p4, p5); exchange(p7, p8); exchange(p0, p3);
    exchange(p5, p8); exchange(p4, p7); exchange(p3, p6); exchange(p1, p4); exchange(p2, p5);
    exchange(p4, p7); exchange(p4, p2); exchange(p6, p4); exchange(p4, p2);
    return p4;
}

enum class Stat { Median, Minimum, Maximum };

// Statistic of the window of (x, y) cut at the plane's borders (1 to 9 values). Insertion sort
// stays well defined for float NaN, which std::sort's ordering requirement would not.
template <typename T>
T borderStat(const T* frame, int x, int y, int w, int h, std::int64_t stride, Stat stat)
{
    T v[9] = {};
    int n = 0;
    for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
        for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx)
            v[n++] = frame[yy * stride + xx];
    if (stat == Stat::Minimum)
        return *std::min_element(v, v + n);
    if (stat == Stat::Maximum)
        return *std::max_element(v, v + n);
    if constexpr (std::is_integral_v<T>) {
        // Element n/2 of the sorted n values is the median of nine once 4 − n/2 copies of the
        // lowest value go below and the rest of the nine above: no branches on the data.
        const int below = 4 - n / 2;
        T p[9];
        for (int i = 0; i < 9; ++i)
            p[i] = i < below ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
        for (int i = 0; i < n; ++i)
            p[below + i] = v[i];
        return median9(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
    }
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && v[j] < v[j - 1]; --j)
            std::swap(v[j], v[j - 1]);
    return v[n / 2];
}

template <Stat stat, typename T>
inline __attribute__((always_inline)) T innerStat(const T* m, std::int64_t stride)
{
    const T* a = m - stride;
    const T* b = m + stride;
    if constexpr (stat == Stat::Median)
        return median9(a[-1], a[0], a[1], m[-1], m[0], m[1], b[-1], b[0], b[1]);
    else if constexpr (stat == Stat::Minimum)
        return std::min(std::min(std::min(std::min(a[-1], a[0]), std::min(a[1], m[-1])),
                                 std::min(std::min(m[0], m[1]), std::min(b[-1], b[0]))),
                        b[1]);
    else
        return std::max(std::max(std::max(std::max(a[-1], a[0]), std::max(a[1], m[-1])),
                                 std::max(std::max(m[0], m[1]), std::max(b[-1], b[0]))),
                        b[1]);
}

// Full windows of integer samples centred on m[0] … m[n − 1], on whole vectors; answers how many
// outputs were written (none when the row is shorter than a vector). Float samples keep the
// scalar network, whose handling of NaN and signed zeros the results depend on.
template <Stat stat, typename T>
std::int64_t vectorRow(const T* m, std::int64_t stride, T* out, std::int64_t n)
{
    if constexpr (std::is_floating_point_v<T>) {
        return 0;
    } else {
        constexpr int kind = stat == Stat::Median ? 0 : stat == Stat::Minimum ? 1 : 2;
        if (qvkernel::useAvx2())
            return medianLanesAvx2::rankRow<kind>(m - stride, m, m + stride, out, n);
        return medianLanesSse2::rankRow<kind>(m - stride, m, m + stride, out, n);
    }
}

template <typename T, Stat stat>
void filterPlane(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, int w, int h, std::int64_t stride)
{
    using S = std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;
    for (int y = 0; y < h; ++y) {
        T* out = dst + y * stride;
        const bool innerRow = y > 0 && y < h - 1;
        if (count == 1 && innerRow && w > 2) {
            // One frame, full windows: a branch-free run the compiler can vectorise.
            const T* row = src + y * stride;
            out[0] = borderStat(src, 0, y, w, h, stride, stat);
            const std::int64_t done = vectorRow<stat>(row + 1, stride, out + 1, w - 2);
            for (int x = 1 + int(done); x < w - 1; ++x)
                out[x] = innerStat<stat>(row + x, stride);
            out[w - 1] = borderStat(src, w - 1, y, w, h, stride, stat);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const bool inner = innerRow && x > 0 && x < w - 1;
            if (count == 1) {
                out[x] = inner ? innerStat<stat>(src + y * stride + x, stride) : borderStat(src, x, y, w, h, stride, stat);
                continue;
            }
            S sum = 0;
            for (std::int64_t f = 0; f < count; ++f) {
                const T* frame = qvkernel::frameAt(src, f, frameBytes);
                sum += S(inner ? innerStat<stat>(frame + y * stride + x, stride) : borderStat(frame, x, y, w, h, stride, stat));
            }
            if constexpr (std::is_floating_point_v<T>)
                out[x] = static_cast<T>(sum / static_cast<double>(count));
            else
                out[x] = qvkernel::storeSample<T>(qvkernel::truncDiv(sum, count));
        }
    }
}

} // namespace

template <typename T>
void medianMinMaxFilter(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
                        std::int32_t rowStride, bool isMedian, bool isMinimum)
{
    const int w = size.x, h = size.y;
    if (count < 1 || w < 1 || h < 1)
        return;
    if (isMedian)
        filterPlane<T, Stat::Median>(src, count, frameBytes, dst, w, h, rowStride);
    else if (isMinimum)
        filterPlane<T, Stat::Minimum>(src, count, frameBytes, dst, w, h, rowStride);
    else
        filterPlane<T, Stat::Maximum>(src, count, frameBytes, dst, w, h, rowStride);
}

#define QV_INSTANTIATE(T)                                                                          \
    template void medianMinMaxFilter<T>(const T*, std::int64_t, std::int64_t, T*, KernelExtent,    \
                                        std::int32_t, bool, bool);
QV_INSTANTIATE_FOR_SAMPLE_TYPES(QV_INSTANTIATE)
#undef QV_INSTANTIATE
