#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace {

// Integer sums run in 64 bits so a long temporal window of 16-bit frames cannot overflow
// before the division; floats sum in double.
template <typename T>
using ConvSum = std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;

template <typename T>
T finish(ConvSum<T> sum, std::int64_t d)
{
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(sum / static_cast<double>(d));
    else
        return qvkernel::storeSample<T>(d == 1 ? sum : qvkernel::truncDiv(sum, d));
}

// Weighted sum of one pixel, with taps outside the plane left out.
template <typename T>
ConvSum<T> borderSum(const T* frame, int x, int y, int w, int h, std::int64_t stride, const std::int32_t* k)
{
    ConvSum<T> s = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const int yy = y + dy;
        if (yy < 0 || yy >= h)
            continue;
        const T* row = frame + yy * stride;
        for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx;
            if (xx < 0 || xx >= w)
                continue;
            s += ConvSum<T>(k[(dy + 1) * 3 + dx + 1]) * ConvSum<T>(row[xx]);
        }
    }
    return s;
}

} // namespace

template <typename T>
void convolve3x3Frames(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
                       std::int32_t rowStride, const std::int32_t weights[9], std::uint32_t divisor)
{
    const int w = size.x, h = size.y;
    if (count < 1 || w < 1 || h < 1)
        return;
    const std::int64_t stride = rowStride;
    const std::int64_t d = std::int64_t(divisor == 0 ? 1 : divisor) * count;
    using S = ConvSum<T>;
    const S k0 = weights[0], k1 = weights[1], k2 = weights[2], k3 = weights[3], k4 = weights[4],
            k5 = weights[5], k6 = weights[6], k7 = weights[7], k8 = weights[8];
    // One integer frame whose weighted sums cannot leave 32 bits: the interior runs in 32-bit
    // arithmetic with a double quotient (exact there), which the compiler can vectorise.
    bool narrow = false;
    if constexpr (!std::is_floating_point_v<T>) {
        std::int64_t absWeights = 0;
        for (int i = 0; i < 9; ++i)
            absWeights += weights[i] < 0 ? -std::int64_t(weights[i]) : std::int64_t(weights[i]);
        const std::int64_t absSample = std::max(-std::int64_t(std::numeric_limits<T>::lowest()),
                                                std::int64_t(std::numeric_limits<T>::max()));
        narrow = count == 1 && absWeights * absSample < (std::int64_t(1) << 31) && d < (std::int64_t(1) << 31);
    }
    for (int y = 0; y < h; ++y) {
        T* out = dst + y * stride;
        const bool innerRow = y > 0 && y < h - 1;
        if constexpr (!std::is_floating_point_v<T>) {
            if (narrow && innerRow && w > 2) {
                const std::int32_t n0 = weights[0], n1 = weights[1], n2 = weights[2], n3 = weights[3],
                                   n4 = weights[4], n5 = weights[5], n6 = weights[6], n7 = weights[7], n8 = weights[8];
                const double dd = double(d);
                const T* m = src + y * stride;
                const T* a = m - stride;
                const T* b = m + stride;
                out[0] = finish<T>(borderSum(src, 0, y, w, h, stride, weights), d);
                for (int x = 1; x < w - 1; ++x) {
                    const std::int32_t s = n0 * a[x - 1] + n1 * a[x] + n2 * a[x + 1] + n3 * m[x - 1] + n4 * m[x] +
                                           n5 * m[x + 1] + n6 * b[x - 1] + n7 * b[x] + n8 * b[x + 1];
                    const std::int32_t q = std::int32_t(double(s) / dd);
                    out[x] = T(std::clamp<std::int32_t>(q, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()));
                }
                out[w - 1] = finish<T>(borderSum(src, w - 1, y, w, h, stride, weights), d);
                continue;
            }
        }
        for (int x = 0; x < w; ++x) {
            if (innerRow && x > 0 && x < w - 1) {
                // Interior run: all nine taps exist.
                const int xEnd = w - 1;
                for (; x < xEnd; ++x) {
                    S s = 0;
                    for (std::int64_t f = 0; f < count; ++f) {
                        const T* m = qvkernel::frameAt(src, f, frameBytes) + y * stride + x;
                        const T* a = m - stride;
                        const T* b = m + stride;
                        s += k0 * S(a[-1]) + k1 * S(a[0]) + k2 * S(a[1]) + k3 * S(m[-1]) + k4 * S(m[0]) +
                             k5 * S(m[1]) + k6 * S(b[-1]) + k7 * S(b[0]) + k8 * S(b[1]);
                    }
                    out[x] = finish<T>(s, d);
                }
                --x;
                continue;
            }
            S s = 0;
            for (std::int64_t f = 0; f < count; ++f)
                s += borderSum(qvkernel::frameAt(src, f, frameBytes), x, y, w, h, stride, weights);
            out[x] = finish<T>(s, d);
        }
    }
}

#define QV_INSTANTIATE(T)                                                                          \
    template void convolve3x3Frames<T>(const T*, std::int64_t, std::int64_t, T*, KernelExtent,     \
                                       std::int32_t, const std::int32_t[9], std::uint32_t);
QV_INSTANTIATE_FOR_SAMPLE_TYPES(QV_INSTANTIATE)
#undef QV_INSTANTIATE
