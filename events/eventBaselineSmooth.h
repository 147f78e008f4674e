#pragma once
// Penalised least-squares (Whittaker) baselines for traces whose events stand out on one side:
// the weights are re-estimated so that the baseline runs under the events. Two flavours:
// asymmetric least squares (a fixed number of reweightings with the weights p and 1 - p) and
// arPLS (logistic weights from the spread of the negative residuals, stopped when they settle).
//
// The trace is replaced in place by its baseline. With `negate` non-zero the values are negated
// before smoothing and the baseline negated back, so downward events are handled like upward
// ones. When the solver fails (a NaN baseline or weight, or arPLS with fewer than two negative
// residuals) or no iteration is asked for, the trace keeps its samples.
//
// No shared state: callable from any thread.

#include "core/arrayT.h"

// Asymmetric least squares: `iterations` solves, lambda the smoothness, p the weight of the
// samples above the baseline (those below get 1 - p).
void baselineAls(arrayT<float>& trace, int iterations, int negate, double lambda, double p);
// arPLS: at most `iterations` solves, stopped once the relative change of the weights falls
// below `ratioLimit`.
void baselineArpls(arrayT<float>& trace, int iterations, int negate, double lambda, double ratioLimit);
// Both: mode 0 asymmetric least squares, 1 arPLS, any other mode changes nothing.
void baselineSmooth(int mode, arrayT<float>& trace, int iterations, int negate, double lambda, double param);
