#pragma once
// Helpers shared by the vector kernels' sources (not included by their callers).
#include "image/filters/filterKernels.h"
#include "core/saturatingCast.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qvkernel {

// Whether the kernels that have an AVX2 variant take it: the processor decides, unless the
// baseline (SSE2) path was forced, which tests do to compare both paths on the same input.
bool useAvx2();
void forceBaselineLanes(bool on);
// The same for the kernels that also have an AVX-512 variant; tests force the AVX2 path below it
// to compare all three on one processor.
bool useAvx512();
void forceAvx2Lanes(bool on);

// Frame f of a temporal window.
template <typename T>
inline const T* frameAt(const T* src, std::int64_t f, std::int64_t frameBytes)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(src) + f * frameBytes);
}

// An integer result in the sample type, kept within its range; floats pass unchanged.
template <typename T>
inline T storeSample(std::int64_t v)
{
    return saturatingTrunc<T>(static_cast<double>(v));
}

// Signed 64-bit division truncating toward zero. Below 2^52 the double quotient truncates to
// the same integer (its distance from the next integer exceeds half a unit in the last place)
// and costs far less than an integer division.
inline std::int64_t truncDiv(std::int64_t a, std::int64_t b)
{
    constexpr std::int64_t exact = std::int64_t(1) << 52;
    if (a > -exact && a < exact && b > 0 && b < exact)
        return static_cast<std::int64_t>(static_cast<double>(a) / static_cast<double>(b));
    return a / b;
}

} // namespace qvkernel

#define QV_INSTANTIATE_FOR_SAMPLE_TYPES(MACRO)                                                    \
    MACRO(std::uint8_t)                                                                           \
    MACRO(std::int8_t)                                                                            \
    MACRO(std::uint16_t)                                                                          \
    MACRO(std::int16_t)                                                                           \
    MACRO(float)
