#pragma once
// Maximum-likelihood (Richardson–Lucy) deconvolution of image stacks with a Gaussian
// point-spread function, computed with FFTW: the 32³ kernel, the zero-margin padding with the
// kernel wrapped around the origin, the iterations, and the run over every frame and channel
// of a sequence into a result image.

#include "qvStatus.h"

#include <cstdint>
#include <functional>
#include <vector>

class SeqImageOnDisk;

constexpr int kDeconvKernelSize = 32;

// The normalised Gaussian kernel of kDeconvKernelSize³ values, coordinates −16 … 15 (peak at
// index 16). Empty when a width is not above 0 or not finite.
std::vector<float> deconvGaussianKernel(double sigmaPx, double sigmaZpx);

// Fills plane z of `dst` (W × H × D) from `src` (sw × sh × sd) shifted by (ox, oy, oz) with
// wrap-around; outside the source the fill value.
void placeWrapped(float* dst, int64_t W, int64_t H, int64_t D, const float* src, int64_t sw, int64_t sh, int64_t sd,
                  int64_t ox, int64_t oy, int64_t oz, float fill, int64_t z);

// R ← the ML deconvolution of O (W × H × D) with kernel K (same size, peak at the origin).
// 0; 256 when FFTW cannot plan; -108 without memory. R stays zero for `iterations` ≤ 0.
statusT mlDeconvolve(float* R, const float* O, float* K, int W, int H, int D, int iterations);

// The input block (w × h × Z) padded by the kernel size on the high side of each axis,
// deconvolved, and cropped back into `output`.
statusT padAndDeconvolve(const float* input, int64_t w, int64_t h, int64_t Z, const std::vector<float>& kernel,
                         int kw, int kh, int kd, int iterations, float* output);

// Every frame and channel of `source` deconvolved into `result` (already set up with the
// source's geometry). `progress` (when given) gets 0 … 100 after each frame and channel.
// 0; 266 with a message for a width not above 0; -108 without memory; 256 when FFTW cannot plan.
statusT deconvolution3DclarityRun(SeqImageOnDisk& source, double sigmaPx, double sigmaZpx, int iterations,
                                  SeqImageOnDisk& result, const std::function<void(int)>& progress = {});

// The result image of the run: the source's geometry, frames, channels and z slices, its pixel
// type (float when `floatPixels`, the 16-bit kinds as unsigned 16-bit), pixel size and z step.
statusT deconvolutionResultLike(SeqImageOnDisk& source, bool floatPixels, SeqImageOnDisk& result);
