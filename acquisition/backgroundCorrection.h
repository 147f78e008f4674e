#pragma once
// The two uses of a background image on one region of an acquired plane: a copy scaled to another
// exposure time (a sequence's leading dark frame), and the flat-field correction (each pixel
// divided by the background pixel and multiplied by the background's mean).
//
// A region is a rectangle in binned pixels (a negative size puts the origin at the opposite
// corner); its values are contiguous, row after row, |width| values per row. The background value
// of a region pixel is read at the same position of the background plane, a plane of
// `bgWidth` x `bgHeight` values. Region pixels whose position lies outside the background plane
// have no background: they are left as they are.
//
// Pixel type codes: 1 unsigned 8-bit, 2/4/5 unsigned 16-bit, 3 signed 16-bit, 6 float, 7 signed
// 8-bit; any other code changes nothing.

#include "core/geometry.h"

#include <cstdint>

struct BackgroundPlane {
    const void* data = nullptr;
    int64_t width = 0;    // values per row
    int64_t height = 0;   // rows
};

// Writes the background values of `region` into `dst`, multiplied by `ratio` in single precision
// and truncated toward zero into the pixel type's range (float values are stored as they come).
// `sameExposure`: the values are copied unchanged.
void scaleBackgroundRegion(int pixelType, const BackgroundPlane& bg, const rectT<int>& region, void* dst, float ratio,
                           bool sameExposure);

// The value range of the pixels a flat-field correction wrote where the background was not 0.
struct FlatFieldRange {
    bool any = false;
    double minimum = 0, maximum = 0;
};

// Corrects the values of `region` in `image` in place: v x mean / g, truncated toward zero and
// kept within the pixel type's range (the largest value where g is 0). Integer types use the
// mean truncated to an integer and exact integer products. `range` (may be null) receives the
// range of the values written where the background is not 0.
void flatFieldRegion(int pixelType, void* image, const BackgroundPlane& bg, const rectT<int>& region, double mean,
                     FlatFieldRange* range);

// The mean of `count` values of the pixel type, summed in double precision (0 for no values);
// false for a pixel type without values.
bool planeMean(int pixelType, const void* data, int64_t count, double* mean);
