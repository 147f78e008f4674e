#pragma once
// The recovery of a bleached area predicted for one diffusion coefficient. The cells of an
// image of W x H float cells are frames one after another: frame 0 the pre-bleach F0, frame 1
// the first post-bleach frame, frames 2 .. the later measured frames. The state starts at frame
// 1 and diffuses with fluxes weighted by F0,
//     u' = decay (u + D/2 sum_n (A_i + A_n)(u_n/A_n - u_i/A_i)),  decay = exp(-dt / tau),
// nsub explicit sub-steps per frame interval, while the outer ring of cells follows the
// measurements linearly from one frame to the next. Where part of the molecules is immobile, the
// immobile share of the state just after the bleach stays where it is, fading with the
// acquisition's bleaching, while the rest of frame 1 diffuses; the prediction is the sum of the
// two. Frame 1 comes half an interval after the bleach: its mobile share has already spread by
// then, its immobile share has not, so the state just after the bleach is not frame 1 itself.

#include <atomic>
#include <cstdint>
#include <vector>

// The caller's work storage: F0 and the two alternating states (four more and the instrument's
// pattern for frapBestImmobile),
// the state just after the bleach (frapFitImmobile leaves its estimate there), W x H doubles each,
// and one row cache of the state divided by F0. Sized once and reused by every simulation.
struct FrapWork {
    std::vector<double> f0, a, b, c, d, e, f, instrument, keptMeasured, keptSpread, kept, bleached, ratio;
    // When set (by the one who runs the search), a simulation ends at the next frame and gives no
    // result: one candidate of a large D runs a thousand sub-steps a frame, far too long to wait
    // for when the user or the session has asked the search to stop.
    const std::atomic<bool>* stop = nullptr;
    // Sizes the arrays for a W x H grid; false when memory runs out (nothing usable then).
    bool resize(int64_t w, int64_t h);
};

struct FrapFrames {
    const float* cells = nullptr;   // frame after frame, row-major
    int64_t w = 0, h = 0, frames = 0;
    double immobile = 0;            // the share of the fluorescence that does not move (0 to 1)
    // The state just after the bleach (W x H) whose immobile share stays; null: frame 1 less half
    // of what was regained from frame 1 to frame 2 (the change extrapolated back, a first guess).
    const double* bleached = nullptr;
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
// With `kept`, it receives the state just after the bleach as the later frames show it (their
// immobile part over the share; untouched when the share is 0).
double frapBestImmobile(double d, double interval, double tau, const FrapFrames& in, int nsub, FrapWork& work,
                        std::vector<double>* kept = nullptr);

// The state X just after the bleach with the immobile share `share` that frame 1 is made of: the
// mobile share spread over the half interval to frame 1 and the immobile share as it was,
//     frame 1 = (1 - share) G X + share X,   G the simulation over half a frame interval,
// solved by fixed-point steps from the estimate already in `work.bleached`, where X goes. The
// operator has its eigenvalues between share and 1, so the steps converge and no mode of frame 1
// is amplified in the immobile share; without a share nothing is solved.
void frapBleachInstant(double d, double share, const FrapFrames& in, int nsub, FrapWork& work);

// The immobile share with which the prediction for `d` and `nsub` follows the measured frames
// best, together with the state just after the bleach it keeps (left in `work.bleached`, to be
// handed to simulateFrap as `bleached`): the share fitted from the first guess of that state, the
// state then solved from frame 1 with that share, and the share fitted again, twice over. Not a
// number when no cell compares.
double frapFitImmobile(double d, double interval, double tau, const FrapFrames& in, int nsub, FrapWork& work);
