#pragma once
// The trend outlier test of a stack: for every pixel and frame, a straight line is fitted to
// the pixel's values over a window of frames, refitted without the values far above it, and the
// frame is marked when its value exceeds the refitted line by more than `factor` times the
// scatter about it.

#include <cstdint>

// `values` holds `frameCount` planes of `planeSize` values, `positions` the abscissa of every
// frame; `marks` (1 outlier, 0 not) and `residuals` (may be null) have the layout of `values`.
// The window is the `window` frames ending at the frame (at least 3, at most the stack; the
// first frames use the first window). Nothing is written below 3 frames. The two halves of the
// stack run in parallel; the call returns when both are done.
void trendOutlierStack(const float* values, const float* positions, uint8_t* marks, float* residuals, int frameCount,
                       int planeSize, int window, float factor);
