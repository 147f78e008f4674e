#pragma once
// The mean square displacement of a run of trajectory points with its error bars, and the
// diffusion estimators over it: a weighted line fit (LAPACK least squares) with a fall-back
// through a fixed offset, and a pair-weighted mean of MSD / (4 t). D in um^2/s, MSD in um^2.

#include "sequence/core/QDotTrajectories.h"

#include <cstdint>

// Fills the parameters' lag-time, MSD and pair-count lists (and the error list when asked) for
// lags 0 .. maxLag - 1; a lag without pairs has a NaN MSD. The points' frames rise; gaps count.
void calcMSD(QdotTrackerParamT& p, const CoordT* points, int64_t count, int64_t maxLag, bool withErrors);
// The weighted line fit over lags 1 (code 200) or 2 (code 1000) to msdFitPoints - 1; *offset
// receives the fitted offset. 0 for other codes; NaN when too few lags are usable.
float fitDiffusion(QdotTrackerParamT& p, const CoordT* points, int64_t count, int64_t maxLag, float* offset,
                   int64_t code);
// Sum K MSD / t over sum K, divided by 4, over lags 2 .. min(msdFitPoints, count) - 1 of the lists
// the last calcMSD left.
float meanSlopeDiffusion(QdotTrackerParamT& p, int64_t count);
// MSD(t) = (L^2 / 3)(1 - exp(-12 Dmicro t / L^2)) + 4 Dmac t for p = (L^2, Dmac, Dmicro), with
// its partial derivatives in `derivatives` when given; the fitter's model callback.
double confinedDiffusionModel(const double* p, double* derivatives, void* userData, double t);
// Tests whether the run's MSD bends below free diffusion at its check lag and then fits the
// confined model: the segment's confinement fields. A run too short for its check lag, or an
// unknown D method, gets ratio 0.
void fitConfinement(QdotTrackerParamT& p, segmentT& segment, const CoordT* points, int64_t count);
// The estimator of the parameters' dMethod (100, 200, 1000, 1001; 0 for others).
float diffusionOf(QdotTrackerParamT& p, const CoordT* points, int64_t count, float* offset = nullptr);
