#pragma once
// Kernels of the corrected-frame pipeline: each works on one sub-region (or one plane) from a
// source buffer into a separate destination buffer, rows of |width| pixels without gaps.
// Members exist for the five storage types (std::uint8_t, std::int8_t, std::uint16_t for the
// 16-, 12- and 14-bit types, std::int16_t, float). Integer results saturate at the limits of the
// storage type; a float result that is not a number stores 0 in an integer type.
//
// The parallel kernels split their rows into bands, one per worker, and wait for the bands;
// every band computes its rows exactly as a single worker would, so results never depend on
// the number of workers.
#include "core/geometry.h"

#include <cstdint>
#include <functional>

namespace qvkernel {

// Number of workers the parallel kernels use: the CPUs the process may run on; a positive value
// set with setWorkerCount replaces it (tests run with 1 and with 8 workers), 0 restores it.
int workerCount();
void setWorkerCount(int n);
// Runs body(0) … body(n − 1) on the global queue and returns when all have run.
void parallelFor(std::int64_t n, const std::function<void(std::int64_t)>& body);

// Row band of worker i of `workers` over rows [first, last]: the first workers take
// ⌈rows / workers⌉ rows each (a band past the last row is empty: begin > end).
struct RowBand {
    std::int64_t begin, end; // inclusive
};
RowBand ceilBand(std::int64_t first, std::int64_t last, std::int64_t workers, std::int64_t i);
// The same with ⌊rows / workers⌋ rows each, the last worker also taking the remainder.
RowBand floorBand(std::int64_t first, std::int64_t last, std::int64_t workers, std::int64_t i);

// Bytes of one element of a pixel type 1-7; 0 for any other code.
int elementBytesOf(int pixelType);

// Calls f with a null pointer of the storage type of pixel type 1-7 and answers true; any
// other type calls nothing and answers false.
template <typename F>
bool withSampleType(int pixelType, F&& f)
{
    switch (pixelType) {
    case 1: f(static_cast<std::uint8_t*>(nullptr)); return true;
    case 2:
    case 4:
    case 5: f(static_cast<std::uint16_t*>(nullptr)); return true;
    case 3: f(static_cast<std::int16_t*>(nullptr)); return true;
    case 6: f(static_cast<float*>(nullptr)); return true;
    case 7: f(static_cast<std::int8_t*>(nullptr)); return true;
    default: return false;
    }
}

// ---- shift and rotation -------------------------------------------------------------------
// Output rows startRow…endRow (frame coordinates, inclusive) of the sub-region `rect`: each
// pixel (x, y) samples the input bilinearly at
//   sx = cx + (x − cx + dx)·cos a − (y − cy + dy)·sin a,  sy = cy + (x − cx + dx)·sin a + (y − cy + dy)·cos a
// and is 0 where (sx, sy) is outside left…right−2, top…bottom−2. Integer types use 8-bit
// fixed-point weights (the sum truncates toward zero). An angle of exactly 0 moves whole pixels
// by (trunc(x0 + dx) − x0, trunc(y0 + dy) − y0) with row copies, the uncovered pixels 0.
template <typename T>
void shiftRotateRows(const T* in, T* out, const rectT<int>& rect, std::int32_t startRow, std::int32_t endRow,
                     vec2<double> pivot, vec2<double> shift, double angle);
// The whole sub-region over the workers; pixel type 1-7 (any other leaves out untouched).
void shiftRotate(int pixelType, const void* in, void* out, const rectT<int>& rect, vec2<double> pivot,
                 vec2<double> shift, double angle);

// ---- outlier replacement ------------------------------------------------------------------
// A pixel at or above median + t (t > 0), or below median + t (t ≤ 0), of its (2r+1)² window
// (cut at the sub-region's borders; the element at index ⌊n/2⌋ of the sorted window) becomes
// that median. A radius below 1 or a sub-region smaller than 2r + 1 in either direction copies
// the input. NaN pixels take no part in the windows and are kept.
template <typename T>
void outlierMedian(const T* in, T* out, const rectT<int>& rect, std::int32_t radius, double threshold);
void outlierMedian(int pixelType, const void* in, void* out, const rectT<int>& rect, std::int32_t radius,
                   double threshold);
// Largest radius the outlier step accepts: a window wider than this is a setting gone wrong.
constexpr std::int32_t kMaxOutlierRadius = 255;

// ---- line averaging -----------------------------------------------------------------------
// Output row j = mean of input rows j … min(j + n − 1, h − 1) (integers truncate toward zero).
template <typename T>
void averageLines(const T* in, T* out, const rectT<int>& rect, std::int64_t n);
void averageLines(int pixelType, const void* in, void* out, const rectT<int>& rect, std::int64_t n);

// ---- z batches ----------------------------------------------------------------------------
// Average (maximum) of planeCount planes of pixelCount pixels into dest. gains (one per plane,
// or null) act above `offset`; shifts (linear pixel offsets, one per plane, or null) displace
// each plane, positions outside the plane left out (no plane inside: 0).
template <typename T>
void averagePlanes(const T* const* planes, T* dest, std::int64_t pixelCount, std::int64_t planeCount,
                   const float* gains, const std::int32_t* shifts, float offset);
template <typename T>
void maxOfPlanes(const T* const* planes, T* dest, std::int64_t pixelCount, std::int64_t planeCount,
                 const float* gains, const std::int32_t* shifts, float offset);

// ---- single-plane intensity correction and mirroring --------------------------------------
// y = (x − offset)·gain + offset in double precision, limited to lo…hi, integers truncated.
void gainAboveOffset(int pixelType, const void* in, void* out, std::int64_t pixelCount, double gain, double offset,
                     double lo, double hi);
// Each row of the sub-region reversed left to right.
void mirrorRows(int pixelType, const void* in, void* out, const rectT<int>& rect);

// ---- the frame filter ---------------------------------------------------------------------
// Weights of the frame-filter modes 1-5 (3 × 3) and 7 (5 × 5).
const std::int32_t* frameFilterWeights(std::int64_t mode);
// 3 × 3 weighted mean of the sub-region, border pixels renormalised by the weights inside;
// unsigned results of 0 or below are 0.
template <typename T>
void convolve3x3(const T* src, T* dst, const rectT<int>& rect, const std::int32_t weights[9]);
// One row of the 5 × 5 weighted mean, cut at the sub-region's borders.
template <typename T>
void convolve5x5Row(std::int64_t width, std::int64_t height, const T* src, const std::int32_t weights[25], T* dst,
                    std::int64_t row);
// Median of each pixel's 3 × 3 window cut at the borders (element ⌊n/2⌋ of the sorted window).
template <typename T>
void median3x3(const T* src, T* dst, const rectT<int>& rect);
// Frame filter `mode` (1-7) of one sub-region; false, writing nothing, for any other mode or
// pixel type.
bool frameFilterRegion(int pixelType, std::int64_t mode, const void* src, void* dst, const rectT<int>& rect);

// ---- crosstalk ----------------------------------------------------------------------------
// In-place Gauss-Jordan inversion of the n × n row-major matrix a; false when it is singular
// (a is then undefined). A pivot of exactly 0 writes "gaussj: Singular Matrix" and where it was
// found to standard output.
bool invertMatrix(double* a, int n);
// Background of one channel: a plane of the sub-region (pixels of the channel's type, read in
// step with the data) or, without one, a constant.
struct ChannelBackground {
    const void* plane = nullptr;
    double value = 0;
};
// Unmixes 2 or 3 channels of `pixelCount` pixels starting `offset` elements after each plane
// start: x = A (s − bg) + bg with A the inverse of m (row-major 3 × 3; with two channels its
// upper left 2 × 2 block). Unsigned types store negative values as 0. False, writing nothing,
// when the matrix cannot be inverted.
template <typename T>
bool crosstalkUnmix(const T* const in[3], T* const out[3], int channels, std::int64_t offset,
                    const ChannelBackground bg[3], std::int64_t pixelCount, const double m[9]);

// ---- lifetime (photon) gating --------------------------------------------------------------
// The photon data of a lifetime image as the gate reads them: blocks of packed 12-bit samples
// (sample s at bits 12s … 12s + 11 of the block read as a little-endian bit stream, holding
// 4095 minus the time channel), per pixel the 1-based block number (0 or no map: the first
// block) and the index of its first sample (at firstSample[stride × pixel]).
struct PhotonBlock {
    const std::uint8_t* bytes = nullptr;
    std::int64_t size = 0;
};
struct PhotonData {
    const PhotonBlock* blocks = nullptr;
    std::int64_t blockCount = 0;
    const std::uint16_t* blockMap = nullptr;  // null: every pixel in the first block
    std::int64_t blockMapCount = 0;
    const std::uint32_t* firstSample = nullptr;
    std::int64_t firstSampleCount = 0;
    std::int64_t stride = 1;
    std::int32_t gateLow = 0, gateHigh = 4095;  // inclusive time channels
};
// Photons of pixel i whose time channel lies in the gate; its photon count is counts[i] (float
// counts truncated, below 1 none). A block the map names that does not exist, a first sample
// outside its block or a pixel index outside the tables gives 0; a run of samples that would
// pass the end of its block is cut there.
template <typename T>
std::uint32_t flimGatedPhotonCount(const PhotonData& photons, std::int64_t pixel, const T* counts);
// Every pixel of a frame gated into dest (converted to T).
template <typename T>
void flimGateFrame(const T* counts, T* dest, const PhotonData& photons, std::int64_t pixelCount);

} // namespace qvkernel
