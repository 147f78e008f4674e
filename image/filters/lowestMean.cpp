#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

template <typename T>
void lowestMeanToFloat(const T* src, std::int64_t count, std::int64_t frameBytes, float* dst, KernelExtent size,
                       std::int32_t rowStride, KernelExtent window, std::int32_t lowestN)
{
    const std::int64_t w = size.x, h = size.y, stride = rowStride;
    if (count < 1 || lowestN < 1 || w < 1 || h < 1)
        return;
    const std::int64_t kx = std::max<std::int64_t>(1, window.x), ky = std::max<std::int64_t>(1, window.y);
    const std::int64_t lx = kx / 2, rx = kx - lx - 1, ly = ky / 2, ry = ky - ly - 1;
    // No window holds more values than the clipped window over all frames, so the kept values
    // never need more room than that, whatever lowestN a preference or file asks for.
    const std::int64_t most = std::min<std::int64_t>(lowestN, std::min(kx, w) * std::min(ky, h) * count);
    std::unique_ptr<T[]> kept(new (std::nothrow) T[std::size_t(most)]);
    if (!kept)
        return;
    constexpr bool isFloat = std::is_floating_point_v<T>;
    // Integer sums are 64-bit: a 32-bit sum of many 16-bit values would overflow.
    using S = std::conditional_t<isFloat, double, std::int64_t>;

    for (std::int64_t y = 0; y < h; ++y) {
        const std::int64_t y0 = std::max<std::int64_t>(0, y - ly), y1 = std::min(h - 1, y + ry);
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int64_t x0 = std::max<std::int64_t>(0, x - lx), x1 = std::min(w - 1, x + rx);
            std::int64_t k = 0, largest = 0;
            S sum = 0;
            for (std::int64_t f = 0; f < count; ++f) {
                const T* frame = qvkernel::frameAt(src, f, frameBytes);
                for (std::int64_t yy = y0; yy <= y1; ++yy) {
                    const T* row = frame + yy * stride;
                    for (std::int64_t xx = x0; xx <= x1; ++xx) {
                        const T v = row[xx];
                        if (k < most) {
                            kept[std::size_t(k)] = v;
                            sum += S(v);
                            if (k == 0 || v > kept[std::size_t(largest)])
                                largest = k;
                            ++k;
                        } else if (v < kept[std::size_t(largest)]) {
                            sum += S(v) - S(kept[std::size_t(largest)]);
                            kept[std::size_t(largest)] = v;
                            largest = 0;
                            for (std::int64_t i = 1; i < k; ++i)
                                if (kept[std::size_t(i)] > kept[std::size_t(largest)])
                                    largest = i;
                        }
                    }
                }
            }
            // The quotient itself for every member: the float destination has room for the
            // fraction of the mean, and an F0 cut to whole counts made every F/F0 too large by up
            // to 1/F0. The 64-bit sum converts to double exactly: under 2^31 values of 16 bits.
            dst[y * stride + x] = float(double(sum) / double(k));
        }
    }
}

#define QV_INSTANTIATE_LOWEST_MEAN(T)                                                              \
    template void lowestMeanToFloat<T>(const T*, std::int64_t, std::int64_t, float*, KernelExtent, \
                                       std::int32_t, KernelExtent, std::int32_t);
QV_INSTANTIATE_FOR_SAMPLE_TYPES(QV_INSTANTIATE_LOWEST_MEAN)
