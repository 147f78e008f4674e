#pragma once
// Deconvolution of a block of z slices with a measured point-spread function (another image
// stack, e.g. a bead): the PSF is box-resampled onto the image's voxel grid and centred in a
// cube of the image block's size, both are transformed, a regularised inverse (Wiener) filter
// I·conj(H) / (|H|² + K) is applied, and the real parts (negative ones as 0) are the result.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

// One axis of the resampling: the PSF range [start, start + count) of each cube index; count
// 0 means the voxel is skipped (stays 0).
struct DeconvPsfRange {
    int64_t start = 0, count = 0;
};
// `ratio` = cube step / PSF step; `atLeastOne`: x and y take one pixel from a range that clips
// to nothing.
std::vector<DeconvPsfRange> deconvPsfAxisRanges(int64_t n, int64_t psfSize, double ratio, bool atLeastOne,
                                                bool zeroStep);

// The filter on dense volumes: `image` w × h × n values (display minimum already taken off),
// `psf` wP × hP × zP values (its display minimum taken off), the steps in µm (−1 unknown;
// a pixel size of 0 or below in either image maps the pixels one for one).
// `out` receives w × h × n values. 0; -108 without memory; 266 with a message when the PSF
// gives nothing in the cube; 256 when FFTW cannot plan.
statusT deconvolvePsfVolume(const std::vector<float>& image, int64_t w, int64_t h, int64_t n, double pixelUm,
                            double zStepUm, const std::vector<float>& psf, int64_t wP, int64_t hP, int64_t zP,
                            double psfPixelUm, double psfZStepUm, double K, std::vector<float>& out);

// The remembered slice count (−1 until the first OK) and K of the process.
int32_t& deconvPsfSliceCount();
double& deconvPsfRegularizationK();

// The command's work after its dialog: slices s … s + n − 1 of `image` (its first ROI or whole
// frame) deconvolved with `psf`'s first ROI (or frame) into a new float window "deconvoluted"
// of n frames; `resultOut` gets the new image (it belongs to its window). 0, 270 for a sparse
// image, the ROI location's status, -108, 266 or the result set-up's status.
statusT deconvolution3DWithPsfRun(SeqImageOnDisk& image, SeqImageOnDisk& psf, int64_t firstSlice, int64_t slices,
                                  double K, SeqImageOnDisk** resultOut = nullptr);
