#pragma once
// Kernels of the digital filters over plain planes. Each family has one member per stored
// sample type (std::uint8_t, std::int8_t, std::uint16_t for the 16-, 12- and 14-bit types,
// std::int16_t, float), instantiated in its .cpp file.
//
// Common arguments: `src` is the first pixel of the first frame of a temporal window of
// `count` frames spaced `frameBytes` bytes apart; `dst` is a separate buffer; rows are
// `rowStride` pixels apart. A count below 1 or an empty plane writes nothing. Integer results
// saturate at the limits of the sample type. None of the kernels starts threads: callers run
// one call per frame from their own parallel loops.
#include <cstdint>

struct KernelExtent {
    std::int32_t x = 0; // width, window width or horizontal factor
    std::int32_t y = 0; // height, window height or vertical factor
};

/// Mean over a kx × ky window cut at the plane's borders (an even size reaches one pixel
/// further left/up), over all frames of the window, stored in the sample type. Integer means
/// truncate toward zero. Window sizes below 1 count as 1.
template <typename T>
void boxMean(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
             std::int32_t rowStride, KernelExtent window);

/// As boxMean, stored as floats (integer means are truncated before conversion).
template <typename T>
void boxMeanToFloat(const T* src, std::int64_t count, std::int64_t frameBytes, float* dst,
                    KernelExtent size, std::int32_t rowStride, KernelExtent window);

/// 3 × 3 weighted sum (weights row-major, row above first) over all frames, taps outside the
/// plane left out, divided by divisor × count (integers truncate toward zero; a divisor of 0
/// counts as 1). Float results are not clamped.
template <typename T>
void convolve3x3Frames(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst,
                       KernelExtent size, std::int32_t rowStride, const std::int32_t weights[9],
                       std::uint32_t divisor);

/// Sum of each bx × by block of every frame into one destination pixel (no division). Source
/// columns and rows beyond the last whole block are not read. Zero factors or count leave the
/// destination untouched; negative ones make it 0.
template <typename T>
void binSum(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent bin,
            KernelExtent dstSize, std::int32_t srcRowStride, std::int32_t dstRowStride);

/// Median (upper middle for an even count), minimum or maximum of each pixel's 3 × 3 window
/// cut at the borders, per frame, averaged over the frames (integers truncate toward zero).
template <typename T>
void medianMinMaxFilter(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst,
                        KernelExtent size, std::int32_t rowStride, bool isMedian, bool isMinimum);
