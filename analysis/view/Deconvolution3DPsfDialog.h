#pragma once
// "Deconvolution 3D using a PSF image...": the PSF image (another open stack of 2 or more
// slices), the first slice, the slice count and the constant K; OK deconvolves that block of
// slices into a new float window "deconvoluted" of one frame per slice. The slice count and K
// are kept for the rest of the run.
//
// Controls by tag: 4 first slice (from 1), 6 slice count, 8 PSF image pop-up, 9 the slice
// range "(1..Z)", 10 the chosen PSF window's title, 12 K. OK 1, Cancel 2.

#include "core/qvStatus.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class dialogT;
class SeqImageOnDisk;

using DeconvPsfCandidates = std::vector<std::pair<QString, SeqImageOnDisk*>>;

// 0 when the result window is open; 270 for a sparse image; 266 ("No PSF image opened!")
// without a candidate of 2 or more slices; 257 on Cancel; otherwise the run's status.
statusT deconvolution3DWithPsfWith(SeqImageOnDisk& image, const DeconvPsfCandidates& candidates,
                                   const std::function<int64_t(dialogT&)>& pass, SeqImageOnDisk** resultOut = nullptr);
statusT deconvolution3DWithPsf(SeqImageOnDisk& image, const DeconvPsfCandidates& candidates);
