#pragma once
// The outlier-filter dialog ("DialogBioImageOutlier") of the side panel's smoothing pop-up: the
// radius (field 3, pixels) and the threshold (field 4) of one channel's outlier filter. The two
// values pass through the preferences "BioImageFilterOutlierRadius" and
// "BioImageFilterOutlierThres", so the next use starts from the last choice.

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class dialogT;

// Writes `radius` (and `threshold` when above 0) to the preferences, runs the dialog with each
// pass of its loop run by `pass`, and on OK stores the fields in the preferences and reads both
// back into `radius` and `threshold` (0). Cancel (257) leaves both untouched; 256 when the
// dialog cannot be made.
statusT outlierDialogWith(int32_t& radius, float& threshold, const std::function<int64_t(dialogT& dialog)>& pass);
