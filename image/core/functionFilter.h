#pragma once
// The function filter: every pixel replaced by the value of a compiled formula of the pixel's
// sample v and its image coordinates x and y (variable letters "vxy").
#include "image/filters/filterKernels.h"

#include <cstdint>

struct formulaT;

/// For each pixel, the formula evaluated once per frame of the window with v = the sample,
/// x = column + xOffset and y = row + yOffset; a failed evaluation adds 0, and the sum divided by
/// the frame count is stored (floats rounded, integers saturated to the sample type and
/// truncated; a mean that is not a number stores 0). A count below 1 or an empty frame writes
/// nothing.
template <typename T>
void functionFilter(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
                    std::int32_t rowStride, std::int32_t xOffset, std::int32_t yOffset, const formulaT* formula);
