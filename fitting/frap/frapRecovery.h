#pragma once
// What a FRAP recording says besides the diffusion simulation: the frame of the bleach (the
// largest drop in the spot), the bleaching by the acquisition (from the frames' totals), and the
// recovery of the spot's mean with the analytic model of a uniformly bleached circular spot
// (Soumpasis: f(t) = exp(-tauD / 2t) (I0(tauD / 2t) + I1(tauD / 2t)), tauD = w^2 / D), which
// gives the recovery's half time and mobile fraction.

#include <cstdint>
#include <vector>

// The bleach among frames of block means (frame after frame, `blocks` values each): the index of
// the first frame after the largest relative drop of any bright block, or -1 when no drop stands
// out (none is at least 5 % and three times the usual one). `drop` receives the drop found.
int64_t frapFindBleach(const std::vector<double>& frames, int64_t blocks, double* drop);

struct FrapAcquisitionBleach {
    bool found = false;     // the totals decay significantly
    double tauSec = 0;      // their time constant when found
};

// Fits ln(total) = a + s [k >= firstPost] - t / tau over the frames (the step takes the bleach
// itself); the decay counts only when it lies three standard errors below zero and takes 0.5 %
// or more over the record. Totals at or below 0 are left out.
FrapAcquisitionBleach frapAcquisitionBleach(const std::vector<double>& tSec, const std::vector<double>& totals,
                                            int64_t firstPost);

// The circular-spot recovery f at tauD / t.
double frapSoumpasis(double tauDOverT);
// The half time of that recovery as a fraction of tauD (f = 1/2).
double frapSoumpasisHalfTime();

struct FrapSpotRecovery {
    bool fitted = false;
    double post = 0;          // the spot's value just after the bleach (model at t = 0)
    double plateau = 0;       // the value it recovers to
    double tauD = 0;          // seconds, of the circular-spot model
    double halfTimeSec = 0;   // when the data first regain half of (plateau - post)
    double mobileFraction = 0;   // (plateau - post) / (full - post)
    bool exponential = false;    // a single exponential fitted the data better than the model
};

// The best circular-spot model a + b f(tauD / t) of the spot's means `f` at times `t` after the
// bleach (seconds, > 0); not fitted with fewer than 4 points. `full` is the level the spot comes
// back to when everything is mobile: its pre-bleach value times the share of the cell's
// fluorescence the bleach left. The model, or a single exponential where that fits the data
// better (a recovery that is not diffusion's), gives the value at the bleach and the plateau (no
// higher than `full`: a closed cell levels off there, below the model's infinite reservoir); the
// half time is read off the data.
FrapSpotRecovery frapFitSpotRecovery(const std::vector<double>& t, const std::vector<double>& f, double full);

// The recovery `fitted` with the mobile fraction known otherwise (from the diffusion simulation,
// which follows the closed cell): the plateau is the value at the bleach plus that fraction of
// what the bleach took from `full`, and the half time is read off the data against it, as a spot
// that comes back all the way has its plateau held at `full`. The circular-spot model recovers
// from an infinite reservoir: where part of the molecules is immobile nothing holds its plateau,
// and fitted to a closed cell, whose recovery levels off earlier, it lies too high (the mobile
// fraction too large and the half time too late with it). `fitted` as it is when it was not
// fitted or the value at the bleach is not below `full`.
FrapSpotRecovery frapSpotRecoveryWithMobileFraction(const FrapSpotRecovery& fitted, const std::vector<double>& t,
                                                    const std::vector<double>& f, double full, double mobileFraction);
