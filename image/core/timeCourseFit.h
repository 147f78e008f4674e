#pragma once
// A smooth model of intensity against time over a range of frames of one sub-region and channel,
// for the off-line ratio corrections (baseline, autofluorescence, bleaching): one model of the
// sub-region's mean, or one model per pixel. Times are the frames' times in milliseconds.
//
// Models: 1 straight line y = a + b·t (closed-form least squares); 2 quadratic
// y = a + b·t + c·t²; 3 offset exponential y = a + b·e^(c·t); any other: nothing is fitted.

#include "core/arrayT.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class BioImage;

// Fits (times, values) with the model into a, b, c and sets *success (1 fitted, 0 failed; a, b,
// c are then left). Models 2 and 3 start from the given a, b, c unless `estimate` is set. A line
// through points that all share one time has no slope: it fails. Any other model writes nothing.
void fitTimeCourse(const double* values, const double* times, int64_t n, int32_t model, bool estimate,
                   uint8_t* success, float* a, float* b, float* c);

// The fit over frames first…last (clamped to the image, last never before first) of sub-region
// `subregion` and `channel` at z slice 0, per pixel (entries row by row from the sub-region's
// top-left corner) or of the sub-region's mean (entry 0). `listCount` (2 or 3) of the lists a, b,
// c are resized to the entry count with `resize` (which also lets models 2 and 3 estimate their
// start values), else must already hold it (their entries are then the start values); the
// success list gets one byte per entry. 0 done; 256 without data, a sub-region or channel
// outside the image, an empty sub-region or lists of the wrong size; -108 without memory; 257
// cancelled with Command-period (only polled with `progress`, which also animates the cursor
// through `timeCourseCursor`: ids 8011 and 8012 every half second, 0 at the end).
statusT processFramesTimed(BioImage& image, int32_t subregion, int32_t channel, int64_t first, int64_t last,
                           int32_t model, int32_t listCount, bool resize, heapT<uint8_t>& success, heapT<float>& a,
                           heapT<float>& b, heapT<float>& c, bool progress, bool perPixel);

// Sets the cursor by id during a per-pixel pass with progress; the window layer installs it.
std::function<void(int32_t cursorId)>& timeCourseCursor();
