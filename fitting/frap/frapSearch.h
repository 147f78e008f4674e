#pragma once
// The search for the diffusion coefficient whose simulation best reproduces the measured
// recovery. The coefficient is searched per frame interval; each candidate is simulated with as
// many sub-steps as the explicit scheme needs to stay stable and accurate on the frames' F0
// (nsub = 1 .. 1024), so the reported D per sub-step times nsub is the coefficient per frame.
// A geometric scan upwards from 1e-5 cells^2 a frame by sqrt 10 stops once the error has risen
// twice after its least value; finer geometric passes then narrow the window around the best.
//
// The candidates of one pass are simulated by `workers` threads at once, each with its own work
// storage; the best is then chosen in scan order, so the result never depends on the worker count.

#include "fitting/frap/frapSimulation.h"

#include <atomic>
#include <cstdint>
#include <functional>

struct FrapSearchResult {
    bool found = false;   // some candidate gave a finite error
    double d = 0;         // the best D per sub-step (cells^2)
    int nsub = 1;         // the sub-steps per frame interval it was simulated with
    double error = 0;     // its error (the square root is the reported rms)
    bool atLowerEnd = false;   // the best is the least coefficient scanned: no recovery to fit
    double immobile = 0;       // the immobile share it was simulated with
    int64_t simulations = 0;
};

struct FrapSearchControl {
    int workers = 1;
    // Each candidate D simulated with the immobile share that fits it best and the state just
    // after the bleach it keeps (frapFitImmobile) instead of the frames' own share.
    bool fitImmobile = false;
    // Set by the caller to stop the search: the simulations running end at their next frame and
    // the search answers 257 without a result.
    const std::atomic<bool>* cancel = nullptr;
    // Told the number of simulations run so far after each pass.
    std::function<void(int64_t)> progress;
};

// The largest D per sub-step the explicit scheme takes on the F0 of `frames` (frame 0) without
// a cell's own weight turning negative, and no more than 0.2 (accuracy).
double frapStableSubStep(const FrapFrames& frames);

// 0; -108 when the work storage cannot be had; 257 when cancelled.
int frapSearch(const FrapFrames& frames, double interval, double tau, const FrapSearchControl& control,
               FrapSearchResult* result);
