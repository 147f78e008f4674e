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

template <class T> class heapT;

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

/// As boxMean, stored as floats: the mean sum / n in double precision, never truncated.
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

/// Lowest-values mean: each pixel becomes the mean of the lowestN smallest values of its clipped
/// kx × ky window over all frames of the window (all of them when it holds fewer): sum / count
/// in double precision, never truncated; lowestN = 1 gives the minimum. lowestN below 1 writes
/// nothing.
template <typename T>
void lowestMeanToFloat(const T* src, std::int64_t count, std::int64_t frameBytes, float* dst, KernelExtent size,
                       std::int32_t rowStride, KernelExtent window, std::int32_t lowestN);

/// Edge-preserving smoothing: every pixel at least two pixels inside the frame becomes the mean
/// of the most uniform of nine windows of its 5 × 5 neighbourhood (eight leaning windows of
/// seven pixels, then the 3 × 3 square), judged on the pixel sums over the frames and divided by
/// the frame count; the two outer rows and columns are copied from the first frame. Frames
/// narrower or lower than 5 pixels write nothing.
template <typename T>
void edgePreservingSmooth(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
                          std::int32_t rowStride);

/// What the wavelet filter is set to: family (0 Daubechies, 1 centred Daubechies, 2 Haar,
/// 3 centred Haar, 4 B-spline, 5 centred B-spline, others Daubechies), member index into the
/// family's table (out of range: its last member), selection (0 low-pass, 1 high-pass,
/// 2 band-pass) and the cutoff or centre and pass width in pixels.
struct WaveletSettings {
    std::int32_t mode = 0;
    std::int32_t memberIndex = 0;
    std::int32_t lowOrHigh = 0;
    std::int32_t cutoff = 0;
    std::int32_t passWidth = 0;
    // The settings stored under the "BioImageDigitalFilterWavelet…" preference keys (missing
    // keys are written with 0); without the selection only family and member are read.
    static WaveletSettings fromPreferences(bool withSelection);
};
/// The transform's wavelet: family code 0-5 as above and the member number handed to it.
struct WaveletChoice {
    int family = 0;
    int member = 4;
};
WaveletChoice waveletChoice(std::int32_t mode, std::int32_t memberIndex);
/// Side of the square power-of-two buffer a frame is padded to.
std::int64_t waveletPaddedSize(KernelExtent size);

/// Wavelet filter of the first frame of the window: padded (last column and row repeated) to
/// the square power-of-two size, transformed in two dimensions, the detail levels whose scale
/// the settings reject zeroed (the mean level always kept), transformed back and stored
/// (integers truncated and saturated). Frames below 5 × 5 write nothing, and so does a frame
/// whose buffer cannot be had. `waveletFilter` reads its settings from the preferences.
template <typename T>
void waveletFilterWith(const T* src, std::int64_t count, T* dst, KernelExtent size, std::int32_t rowStride,
                       const WaveletSettings& settings);
template <typename T>
void waveletFilter(const T* src, std::int64_t count, std::int64_t frameBytes, T* dst, KernelExtent size,
                   std::int32_t rowStride);

/// The per-worker class sums of the iterative two-class (intermeans) threshold: worker i takes
/// values i × sliceLength to min(i × sliceLength + sliceLength, n) − 1 and stores, in entry i of
/// each array, the sum and count of the values at or above the threshold (NaN included) and of
/// those below it. The arrays hold at least one entry per worker.
struct IntermeansContext {
    heapT<double>& upperSums;
    heapT<int>& upperCounts;
    heapT<double>& lowerSums;
    heapT<int>& lowerCounts;
    const float* values;
    double threshold;
    std::int32_t sliceLength;
    std::int32_t n;
};
void intermeansClassSums(const IntermeansContext& context, std::int64_t worker);
