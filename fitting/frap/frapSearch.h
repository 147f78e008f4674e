#pragma once
// The search for the diffusion coefficient D and the sub-step count whose simulation best
// reproduces the measured recovery: for nsub = 1, 2, 4 .. 1024 a scan of D from 1e5 down to
// 1e-5 (geometric by sqrt 10, then ever finer windows around the best), stopping when the best
// error of a sub-step count changes by less than 0.001 from the one before.
//
// The candidates of one scan are simulated by `workers` threads at once, each with its own work
// storage; the best is then chosen in scan order, so the result never depends on the worker count.

#include "fitting/frap/frapSimulation.h"

#include <atomic>
#include <cstdint>
#include <functional>

struct FrapSearchResult {
    bool found = false;   // some candidate gave a finite error
    double d = 0;         // the best D of the last scan that had a finite error
    int nsub = 1;
    double error = 0;     // that scan's best error (the square root is the reported rms)
    int64_t simulations = 0;
};

struct FrapSearchControl {
    int workers = 1;
    // Set by the caller to stop the search at the next scan (the result is then incomplete).
    const std::atomic<bool>* cancel = nullptr;
    // Told the number of simulations run so far after each scan.
    std::function<void(int64_t)> progress;
};

// 0; -108 when the work storage cannot be had; 257 when cancelled.
int frapSearch(const FrapFrames& frames, double interval, double tau, const FrapSearchControl& control,
               FrapSearchResult* result);
