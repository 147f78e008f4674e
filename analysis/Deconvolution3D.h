#pragma once
// Maximum-likelihood (Richardson–Lucy) deconvolution of image stacks with a Gaussian
// point-spread function, computed with FFTW: the 32³ kernel, the zero-margin padding with the
// kernel wrapped around the origin, the iterations, and the run over every frame and channel
// of a sequence into a result image.

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>
#include <vector>

class SeqImageOnDisk;

constexpr int kDeconvKernelSize = 32;

// The normalised Gaussian kernel of kDeconvKernelSize³ values, coordinates −16 … 15 (peak at
// index 16) with the −16 planes zero, so that it is symmetric about its peak. Empty when a
// width is not above 0 or not finite.
std::vector<float> deconvGaussianKernel(double sigmaPx, double sigmaZpx);

// Fills plane z of `dst` (W × H × D) from `src` (sw × sh × sd) shifted by (ox, oy, oz) with
// wrap-around; outside the source the fill value.
void placeWrapped(float* dst, int64_t W, int64_t H, int64_t D, const float* src, int64_t sw, int64_t sh, int64_t sd,
                  int64_t ox, int64_t oy, int64_t oz, float fill, int64_t z);

// R ← the ML deconvolution of O (W × H × D) with kernel K (same size, peak at the origin).
// 0; 256 when FFTW cannot plan; -108 without memory; 257 when `keepGoing` (asked before each
// iteration) answers false. R stays zero for `iterations` ≤ 0.
statusT mlDeconvolve(float* R, const float* O, float* K, int W, int H, int D, int iterations,
                     const std::function<bool()>& keepGoing = {});

// The input block (w × h × Z) padded by the kernel size on the high side of each axis,
// deconvolved, and cropped back into `output`.
statusT padAndDeconvolve(const float* input, int64_t w, int64_t h, int64_t Z, const std::vector<float>& kernel,
                         int kw, int kh, int kd, int iterations, float* output,
                         const std::function<bool()>& keepGoing = {});

// The planes a run reads, copied from the source image before the run starts, so that the run
// never reads the image itself: every frame, channel and z slice of w × h elements in the
// source's pixel type.
struct DeconvSourcePlanes {
    int64_t w = 0, h = 0, Z = 1, frames = 1, channels = 1;
    int pixelType = 0;
    std::vector<uint8_t> bytes;
    int64_t planeBytes() const;
    const uint8_t* plane(int64_t frame, int64_t channel, int64_t z) const;
};
// Copies the planes (the thread that owns the image: frameData serves one caller at a time).
// 0; -108 when they do not fit in memory or a volume is beyond what FFTW takes.
statusT deconvCopySourcePlanes(SeqImageOnDisk& source, DeconvSourcePlanes& out);

// One deconvolved frame and channel: Z planes of w × h elements in the result's pixel type.
struct DeconvVolume {
    int64_t frame = 0, channel = 0;
    std::vector<uint8_t> bytes;
};
// Writes a volume into the result image's planes (same geometry; planes it lacks are skipped).
void deconvStoreVolume(SeqImageOnDisk& result, const DeconvVolume& volume, int64_t w, int64_t h, int64_t Z);

// Deconvolves every frame and channel of the copied planes. Each volume, converted to
// `resultType` (float copied; integer types truncated and held to their range), goes to
// `deliver` with the run's progress (1 … 100); `deliver` answering false stops the run, and so
// does `keepGoing`, asked before every iteration. 0; 257 when stopped; 266 with a message for a
// width not above 0; otherwise the status of a volume that failed (written as zeros, the run
// goes on).
statusT deconvolvePlanes(const DeconvSourcePlanes& source, double sigmaPx, double sigmaZpx, int iterations,
                         int resultType, const std::function<bool(DeconvVolume& volume, int percent)>& deliver,
                         const std::function<bool()>& keepGoing = {});

// Every frame and channel of `source` deconvolved into `result` (already set up with the
// source's geometry) in the calling thread. `progress` (when given) gets 0 … 100 after each
// frame and channel. 0; 266 with a message for a width not above 0; -108 without memory; 256
// when FFTW cannot plan.
statusT deconvolution3DclarityRun(SeqImageOnDisk& source, double sigmaPx, double sigmaZpx, int iterations,
                                  SeqImageOnDisk& result, const std::function<void(int)>& progress = {});

// The result image of the run: the source's geometry, frames, channels and z slices, its pixel
// type (float when `floatPixels`, the 16-bit kinds as unsigned 16-bit), pixel size, scale bar and
// z step.
statusT deconvolutionResultLike(SeqImageOnDisk& source, bool floatPixels, SeqImageOnDisk& result);
