// The Levenberg-Marquardt step engine under the program's least-squares fitters: one damped
// Gauss-Newton step with its curvature matrix α, gradient β and χ², and the Gauss-Jordan solver.
//
// The engine keeps no state of its own: every matrix, vector and scalar lives in an LmState that
// the calling driver owns, so fits on different threads share nothing. Indexes count from 0:
// parameter j of the model is params[j], and fitIndex[0..nFit-1] name the fitted parameters.
//
// A fit is a sequence of lmStep calls on one LmState:
//   - the first with lambda < 0 completes fitIndex with the parameters that are held fixed,
//     evaluates α, β and χ² at the start values, sets lambda to 0.001 and takes a first step;
//   - each further call with lambda > 0 takes one step: accepted when χ² falls (lambda × 0.1,
//     the parameters move), rejected otherwise (lambda × 10, χ² restored);
//   - one closing call with lambda = 0 solves the undamped system: the parameters and χ² stay,
//     and `work` receives the covariance of the nParams parameters (rows and columns of the
//     parameters held fixed are 0).
// Status: 0, or 256 for a repeated or out-of-range index in fitIndex, more than kLmMaxParams
// parameters, or a singular system (a zero pivot, or no usable pivot because of NaN).
#pragma once

#include "fitting/fitModels.h"

#include <cstdint>

constexpr int kLmMaxParams = 6;

using LmMatrix = double[kLmMaxParams][kLmMaxParams];

struct LmState {
    int nParams = 0;                 // parameters of the model, at most kLmMaxParams
    int nFit = 0;                    // fitted parameters, at most nParams
    int fitIndex[kLmMaxParams] = {}; // the fitted parameters first, completed by the first call
    LmMatrix work = {};              // the damped system, then its inverse; the trial curvature
    LmMatrix curvature = {};         // α at params (the nFit × nFit block of fitted parameters)
    double gradient[kLmMaxParams] = {};    // β at params
    double step[kLmMaxParams] = {};        // the step, then the trial gradient
    double trialParams[kLmMaxParams] = {}; // the trial point
    double rhs[kLmMaxParams] = {};         // right-hand side and solution of the linear system
    double chiSq = 0;      // χ² of the last evaluation (restored after a rejected step)
    double trialChiSq = 0; // χ² at the last trial point, kept after a rejected step
    bool accepted = false; // whether the last step moved the parameters
    double prevChiSq = 0;  // χ² at params
    double lambda = -1;    // damping; negative asks for initialisation, 0 for the closing call
};

// One step on double points. `model` 1 to 5 evaluates that built-in model inline (the formulas
// of fitModels.h); any other value calls `modelFunc` with `userData` for each point.
int lmStep(const double* x, const double* y, int64_t n, double* params, LmState& s, int model,
           FitModelFunc modelFunc, void* userData = nullptr);
// The same on float points (sums and parameters in double precision).
int lmStepFloat(const float* x, const float* y, int64_t n, double* params, LmState& s, int model,
                FitModelFuncFloat modelFunc, void* userData = nullptr);

// Fills α (the fitted block), β and χ² = Σ (y − f)² at params, every point with unit weight.
void lmCurvature(const double* x, const double* y, int64_t n, const double* params, const int* fitIndex, int nFit,
                 LmMatrix curvature, double* gradient, double* chiSq, int model, FitModelFunc modelFunc,
                 void* userData);
void lmCurvatureFloat(const float* x, const float* y, int64_t n, const double* params, const int* fitIndex, int nFit,
                      LmMatrix curvature, double* gradient, double* chiSq, int model, FitModelFuncFloat modelFunc,
                      void* userData);

// Solves matrix · s = rhs by Gauss-Jordan elimination with full pivoting (the last of equal
// pivots in row-by-row order wins). On success (0) the matrix holds its inverse and rhs the
// solution; 256 when the matrix is singular. A size below 1 returns 0 at once.
int gaussJordan(LmMatrix matrix, int size, double* rhs);
// The same for a 3 × 3 system.
int gaussJordan3(LmMatrix matrix, double* rhs);
