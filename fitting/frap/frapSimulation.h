#pragma once
// The recovery of a bleached area predicted for one diffusion coefficient. The cells of an
// image of W x H float cells are frames one after another: frame 0 the pre-bleach F0, frame 1
// the first post-bleach frame, frames 2 .. the later measured frames. The state starts at frame
// 1 and diffuses with fluxes weighted by F0,
//     u' = decay (u + D/2 sum_n (A_i + A_n)(u_n/A_n - u_i/A_i)),  decay = exp(-dt / tau),
// nsub explicit sub-steps per frame interval, while the outer ring of cells follows the
// measurements linearly from one frame to the next. Where part of the molecules is immobile, the
// immobile share of the bleached state (frame 1 less half of what frames 1 to 2 regained: frame 1
// comes half an interval after the bleach) stays where it is, fading with the acquisition's
// bleaching, while the rest of frame 1 diffuses; the prediction is the sum of the two.

#include <cstdint>
#include <vector>

// The caller's work storage: F0 and the two alternating states (two more for frapBestImmobile),
// W x H doubles each, and one row cache of the state divided by F0. Sized once and reused by
// every simulation.
struct FrapWork {
    std::vector<double> f0, a, b, c, d, bleached, ratio;
    // Sizes the arrays for a W x H grid; false when memory runs out (nothing usable then).
    bool resize(int64_t w, int64_t h);
};

struct FrapFrames {
    const float* cells = nullptr;   // frame after frame, row-major
    int64_t w = 0, h = 0, frames = 0;
    double immobile = 0;            // the share of the fluorescence that does not move (0 to 1)
};

// The mean of (r - 1)^2 over every cell and measured frame where both prediction and
// measurement exceed 10, r the larger over the smaller; not a number when no cell compares.
// With `out` (same size as the input) frames 0 and 1 are copied and frames 2 .. receive the
// prediction. `work` must have been sized for the frames' grid.
double simulateFrap(double d, double interval, double tau, const FrapFrames& in, float* out, int nsub,
                    FrapWork& work);

// The immobile share (0 to 1) with which the prediction for `d` and `nsub` follows the measured
// frames best (least squares of the relative deviation), `in.immobile` not read; not a number
// when no cell compares. Two simulations' work.
double frapBestImmobile(double d, double interval, double tau, const FrapFrames& in, int nsub, FrapWork& work);
