#pragma once
// The pixel kernels of frame rendering: one channel of a frame into colour-table indices (one
// byte per pixel), three channels into an RGB composite, and a float ratio coloured by a table
// with the brightness of an intensity plane (four bytes per pixel: red, green, blue, 0).
//
// Every kernel reads the drawn area from an input plane whose rows are `inStride` elements
// apart, starting at column `col0` and row `row0` of that plane, and writes `width` x `height`
// pixels from `out`, rows `outRowBytes` apart. Kernels that report a data range write the
// smallest and largest value met to range[0] and range[1].
//
// Index rules. Integers, with lo and hi the display bounds: 0 at or below lo, 255 at or above
// hi, else 256 (v - lo) / (hi - lo + 1) in integer division; floats: 0 at or below the display
// minimum, 255 at or above the maximum, else (v - min) x 256 / (max - min) truncated, and 0 for
// NaN. Inverted records draw 255 - index.
//
// Templates are instantiated in the .cpp file for uint8_t, int8_t, uint16_t and int16_t (and
// float where a member takes float planes).

#include "core/geometry.h"

#include <cstdint>

template <class T> class listT;
struct DispLutRecord;
class ColorLut;

using SparsePixelList = listT<vec3<unsigned short>>;

// The drawn area inside the input plane and the output.
struct RenderArea {
    int64_t col0 = 0, row0 = 0;    // first input column and row of the drawn area
    int64_t width = 0, height = 0; // drawn size in pixels
    int64_t inStride = 0;          // input row stride in elements
    int64_t outRowBytes = 0;       // output row stride in bytes
};

// Dense integer plane. With `rawBytes` each output byte is the low byte of the pixel and the
// range is (0, 255). Otherwise the range covers the drawn pixels from row `skipRows` and column
// `skipCols` of the drawn area on (starting from the bottom-right drawn pixel); skipped pixels
// are drawn all the same. The indices of a display range are computed once into a table that
// renders on every thread then share read-only, so windows rendering at once never wait for
// each other's pixels.
template <class T>
void renderIndexDense(double range[2], int pixelType, const T* in, uint8_t* out, const RenderArea& a, int32_t lo,
                      int32_t hi, bool inverted, bool rawBytes, int64_t skipRows, int64_t skipCols);

// Sparse integer image: value i belongs to list entry i (x, y relative to the region's origin).
// The drawn rows are cleared first; entries outside the drawn area are left out. The range
// covers the drawn entries, (0, 0) when none.
template <class T>
void renderIndexSparse(double range[2], int pixelType, const T* values, uint8_t* out, const RenderArea& a,
                       int32_t lo, int32_t hi, bool inverted, const SparsePixelList& sparse);

// Dense float plane. Skipped leading rows, and the skipped leading columns of the other rows,
// are drawn with the index of 0.0; the range covers the mapped pixels, NaN left out ((0, 0)
// when nothing but NaN was met).
void renderIndexDenseFloat(double range[2], const float* in, uint8_t* out, const RenderArea& a, bool inverted,
                           int64_t skipRows, int64_t skipCols, float lo, float hi);
void renderIndexSparseFloat(double range[2], const float* values, uint8_t* out, const RenderArea& a, bool inverted,
                            const SparsePixelList& sparse, float lo, float hi);

// Three planes through the display ranges of their own records (bounds truncated, no
// inversion, no table) into red, green, blue; each record's data range is updated. Float planes
// are truncated to integers first.
template <class T>
void renderRgbComposite(const T* red, const T* green, const T* blue, uint8_t* out, const RenderArea& a,
                        DispLutRecord* records[3]);

// The same for a sparse image: value i of each plane belongs to list entry i (x, y relative to
// the region's origin). The drawn rows are cleared first; entries outside the drawn area are
// left out. Each record's data range covers its drawn values ((0, 0) when none).
template <class T>
void renderRgbCompositeSparse(const T* red, const T* green, const T* blue, uint8_t* out, const RenderArea& a,
                              DispLutRecord* records[3], const SparsePixelList& sparse);

// The ratio's table colour scaled by the intensity's place in (i0, i1), limited to 0..1. Skipped
// rows and columns take the ratio 0.0 and do not count for the range (NaN left out; (0, 0) when
// nothing counted).
template <class T>
void renderRatioIntensity(double range[2], const float* ratio, const T* intensity, uint8_t* out, const RenderArea& a,
                          bool inverted, int64_t skipRows, int64_t skipCols, const double intensityRange[2],
                          ColorLut& lut, float lo, float hi);

// The same for a sparse image: ratio value i and intensity value i belong to list entry i (x, y
// relative to the region's origin). The drawn rows are cleared first; entries outside the drawn
// area are left out. The range covers the drawn ratios (NaN left out; (0, 0) when none).
template <class T>
void renderRatioIntensitySparse(double range[2], const float* ratio, const T* intensity, uint8_t* out,
                                const RenderArea& a, bool inverted, const double intensityRange[2], ColorLut& lut,
                                float lo, float hi, const SparsePixelList& sparse);

// out[i] = palette[in[i]] for n pixels: display indices into 32-bit colours.
void expandThroughPalette(const uint8_t* in, uint32_t* out, int64_t n, const uint32_t palette[256]);
