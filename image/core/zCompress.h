#pragma once
// The maximum-intensity projection of a z-stack: every pixel takes the largest value it holds
// over the slices. The projection starts from the first slice (not from zero), so stacks of
// signed or float values that are negative everywhere keep their own largest value.
//
// Comparison by pixel type: unsigned for types 1 (8-bit) and 2, 4, 5 (16-bit), signed for 3
// (16-bit) and 7 (8-bit), floating point for 6. A NaN never replaces a number; a pixel that is
// NaN in every slice stays NaN.

#include "core/qvStatus.h"

#include <cstdint>

// Projects `sliceCount` slices of `pixelCount` pixels each into `dest` (which may not overlap
// them). Returns 0; kErrGeneral for an unknown pixel type or missing data, `dest` then zeroed
// when it is given.
statusT zCompressMax(int pixelType, const void* const* slices, int64_t sliceCount, int64_t pixelCount, void* dest);

// The same for one element type; T is one of uint8_t, int8_t, uint16_t, int16_t, float.
template <class T>
void zCompressMaxOf(const T* const* slices, int64_t sliceCount, int64_t pixelCount, T* dest);
