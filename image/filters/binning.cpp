#include "kernelSupport.h"

#include <type_traits>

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
    for (int Y = 0; Y < h; ++Y) {
        T* out = dst + Y * dStride;
        for (int X = 0; X < w; ++X) {
            S s = 0;
            for (std::int64_t f = 0; f < count; ++f) {
                const T* block = qvkernel::frameAt(src, f, frameBytes) + Y * by * sStride + X * bx;
                for (std::int64_t r = 0; r < by; ++r) {
                    const T* row = block + r * sStride;
                    for (std::int64_t c = 0; c < bx; ++c)
                        s += S(row[c]);
                }
            }
            if constexpr (std::is_floating_point_v<T>)
                out[X] = s;
            else
                out[X] = qvkernel::storeSample<T>(s);
        }
    }
}

#define QV_INSTANTIATE(T)                                                                          \
    template void binSum<T>(const T*, std::int64_t, std::int64_t, T*, KernelExtent, KernelExtent,  \
                            std::int32_t, std::int32_t);
QV_INSTANTIATE_FOR_SAMPLE_TYPES(QV_INSTANTIATE)
