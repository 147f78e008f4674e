#include "image/core/functionFilter.h"

#include "image/core/formulaT.h"
#include "core/saturatingCast.h"

#include <type_traits>

template <typename T>
void functionFilter(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
                    std::int32_t rowStride, std::int32_t xOffset, std::int32_t yOffset, const formulaT* formula)
{
    const std::int64_t w = size.x, h = size.y, stride = rowStride;
    if (count < 1 || w < 1 || h < 1 || !formula)
        return;
    // Coordinates are 32-bit sums; wrapping them unsigned keeps an absurd offset defined.
    auto coordinate = [](std::int64_t i, std::int32_t offset) {
        return double(std::int32_t(std::uint32_t(i) + std::uint32_t(offset)));
    };
    double values[3];
    for (std::int64_t y = 0; y < h; ++y) {
        values[2] = coordinate(y, yOffset);
        for (std::int64_t x = 0; x < w; ++x) {
            values[1] = coordinate(x, xOffset);
            double sum = 0.0;
            for (std::int64_t f = 0; f < count; ++f) {
                const T* frame = reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(src) + f * frameBytes);
                values[0] = double(frame[y * stride + x]);
                double r = 0.0;
                if (formula->evalArray(&r, values, nullptr) == 0)
                    sum += r;
            }
            const double mean = sum / double(count);
            if constexpr (std::is_floating_point_v<T>)
                dst[y * stride + x] = T(mean);
            else
                dst[y * stride + x] = saturatingTrunc<T>(mean);
        }
    }
}

#define QV_INSTANTIATE_FUNCTION_FILTER(T)                                                          \
    template void functionFilter<T>(const T*, std::int64_t, std::int64_t, T*, KernelExtent,        \
                                    std::int32_t, std::int32_t, std::int32_t, const formulaT*);
QV_INSTANTIATE_FUNCTION_FILTER(std::uint8_t)
QV_INSTANTIATE_FUNCTION_FILTER(std::int8_t)
QV_INSTANTIATE_FUNCTION_FILTER(std::uint16_t)
QV_INSTANTIATE_FUNCTION_FILTER(std::int16_t)
QV_INSTANTIATE_FUNCTION_FILTER(float)
