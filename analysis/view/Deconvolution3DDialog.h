#pragma once
// "Deconvolution 3D...": the widths of a Gaussian point-spread function (µm when the image is
// calibrated, else pixels and slices), the iteration count and float output, kept in the
// preferences "DialogDeconvolution3Dclarity_sigma", "…_sigmaZ", "…_iter" and "…_fpdata". OK
// deconvolves every frame and channel by maximum likelihood into a new window "deconvolved".
//
// Controls by tag: 3 σ, 4 σz, 5 iterations, 6 float output; 8 and 9 the units of σ and σz,
// 20 and 21 the pixel size and the z step. OK 1, Cancel 2.

#include "qvStatus.h"

#include <functional>

class dialogT;
class SeqImageOnDisk;

// 0 when the result window is open; 257 on Cancel; 266 for widths not above 0; the run's status
// otherwise. `resultOut` (when given) receives the result image, which belongs to its window.
statusT deconvolution3DclarityWith(SeqImageOnDisk& image, const std::function<int64_t(dialogT&)>& pass,
                                   SeqImageOnDisk** resultOut = nullptr);
statusT deconvolution3Dclarity(SeqImageOnDisk& image);

// The widths in pixels and slices: σ / (binning × pixel size) when calibrated, σz / z step when
// the image has 2 or more slices and a step.
void deconvolutionWidthsInPixels(const SeqImageOnDisk& image, double sigma, double sigmaZ, double* sigmaPx,
                                 double* sigmaZpx);
