#pragma once
// Correlation of a curve with a kernel: at every point the Pearson coefficient of the curve's
// values in a window around the point and a short waveform (the kernel, read as pairs of time
// in milliseconds and value). A coefficient near 1 marks a stretch shaped like the kernel.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <vector>

struct CorrelationKernelUnit {
    float time = 0;   // ms
    float value = 0;
};

// Kernel text: numbers separated by white space, line ends or commas, in pairs of time and
// value; reading stops at the first item that is not a number, an unpaired last number is
// ignored. 0; 256 for fewer than 3 pairs.
statusT readCorrelationKernelText(const QString& text, std::vector<CorrelationKernelUnit>* units);

// The kernel resampled at the curve's step over the window a .. b (a = trunc(-pre / dt),
// b = trunc(post / dt)), linear between units and extrapolated from the end segments, then
// centred on its mean. Empty for fewer than 3 units, a step that is not above 0 or a window
// of more than 1e7 samples.
std::vector<double> correlationKernelSamples(const std::vector<CorrelationKernelUnit>& units, double dtMs,
                                             double preMs, double postMs, int64_t* a, int64_t* b);

// The coefficient at every point p of x[0 .. n-1] whose window p + a .. p + b lies inside
// (the others 0) into out[0 .. n-1]. A window without variation, or a kernel without one,
// correlates with nothing: 0 (not the NaN the plain quotient would give).
void correlationCoefficientTrace(const float* x, int64_t n, const std::vector<double>& kernel, int64_t a,
                                 int64_t b, float* out);
