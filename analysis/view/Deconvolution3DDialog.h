#pragma once
// "Deconvolution 3D...": the widths of a Gaussian point-spread function (µm when the image is
// calibrated, else pixels and slices), the iteration count and float output, kept in the
// preferences "DialogDeconvolution3Dclarity_sigma", "…_sigmaZ", "…_iter" and "…_fpdata". OK
// opens a new window "deconvolved" and deconvolves every frame and channel by maximum
// likelihood into it in the background (Deconvolution3DWorker.h).
//
// Controls by tag: 3 σ, 4 σz, 5 iterations, 6 float output; 8 and 9 the units of σ and σz,
// 20 and 21 the pixel size and the z step. OK 1, Cancel 2.

#include "core/qvStatus.h"

#include <functional>

class dialogT;
class SeqImageOnDisk;
class WindowNS;

// 0 when the result window is open and its run queued; 257 on Cancel; 266 for widths not above
// 0 or fewer than 1 iteration; -108 when the source cannot be copied for the run (no window then). `resultOut` (when
// given) receives the result image, which belongs to its window. The dialog hangs as a sheet on
// `imageWindow` (the image's window) when one is given.
statusT deconvolution3DclarityWith(SeqImageOnDisk& image, const std::function<int64_t(dialogT&)>& pass,
                                   SeqImageOnDisk** resultOut = nullptr, WindowNS* imageWindow = nullptr);
statusT deconvolution3Dclarity(SeqImageOnDisk& image, WindowNS* imageWindow = nullptr);

// The widths in pixels and slices: σ / (binning × pixel size) when calibrated, σz / z step when
// the image has 2 or more slices and a step.
void deconvolutionWidthsInPixels(const SeqImageOnDisk& image, double sigma, double sigmaZ, double* sigmaPx,
                                 double* sigmaZpx);

// What the dialog offers for the image: the widths and iteration count set last, or, where
// those cannot run (none set yet: 0), a PSF of one pixel (binning included) and one slice in the
// units shown, and kDeconvOfferedIterations.
struct DeconvolutionOffer {
    double sigma = 1, sigmaZ = 1;
    int iterations = 10;
};
constexpr int kDeconvOfferedIterations = 10;
DeconvolutionOffer deconvolutionOffer(const SeqImageOnDisk& image);
