#pragma once
// The smallest and largest pixel value of one plane, with an optional robust mode in which the
// brightest pixels (hot pixels of a camera) do not set the maximum.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <cstdint>

// Scans `rows` rows of `width` elements, consecutive in memory from `data`, skipping the first
// `skipColumns` elements of every row. E is the element at index `skipColumns` of the first row.
// Without a robust count (n below 1): the plain minimum and maximum, both E when nothing is
// scanned. With robust count n the maximum is the (n + 1)-th largest value met, never below E,
// and the minimum the plain one. Returns 0, or kErrNoMemory (outputs unwritten) when the robust
// work buffer cannot be had.
// T is one of uint8_t, int8_t, uint16_t, int16_t, float.
template <class T>
statusT minMaxScan(int width, int rows, int skipColumns, const T* data, T& minimum, T& maximum, int n);

// The robust count of a sub-region `width` binned pixels wide: the smaller of 100 and |width|,
// 0 when robust mode is off.
int robustCount(bool robust, int width);

// One plane of the pixel type, `w` x `h` binned pixels (negative sizes count by their magnitude),
// of which the first `skipRows` rows and the first `skipColumns` columns of every row are not
// scanned. Answers (minimum, maximum), or (0, 0) for an unknown pixel type, no data, nothing to
// scan or a robust scan that could not get its work buffer.
vec2<double> planeMinMax(int pixelType, const void* data, int w, int h, int skipRows, int skipColumns, bool robust);
