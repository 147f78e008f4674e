#pragma once
// The AFM height-image analysis dialog ("DialogAFManalysis"): the height threshold (tag 4)
// that separates substrate from particles, a trial fit over every pixel (item 3), OK (1) for
// the final fit over the substrate and the particle heights, Cancel (2).

#include "core/qvStatus.h"

#include <functional>

class dialogT;
class SeqImageOnDisk;

// 0 after the final step; 257 on Cancel; 256 without the dialog window; the frame load's or
// the first export's status (Igor Pro missing: 266) before the dialog. Each failure is shown in
// an alert here, once; Cancel is not a failure.
statusT afmAnalysisWith(SeqImageOnDisk& image, const std::function<int64_t(dialogT&)>& pass);
statusT afmAnalysisDialog(SeqImageOnDisk& image);
