// The program's least-squares fitter of the seven built-in models (fitModels.h).
//
// A caller hands over n points (x, y), a model number and a parameter array; the fitter
// optionally replaces the parameters by a start estimate from the data (curveFitInitialGuess),
// refines them by Levenberg-Marquardt iteration (lmStep.h), writes the fitted values back into
// the same array and reports the root-mean-square residual √(χ²/n).
//
// When any of the optional arrays is given the fit goes to the library fitter instead
// (curveFitAlglib, curveFitFunc.h): `lower` and `upper` bound each parameter (one entry per
// parameter of the model; a missing one of the two leaves that side unbounded), `scales` gives
// each parameter's typical size, `weights` one weight per point.
//
// Status:
//   0    converged: params hold the fitted values and *rmsOut (when given) √(χ²/n);
//   256  the fit failed: no points, a start guess asked for without points (nothing is read),
//        a model outside 1 to 7, a singular damped system, damping beyond 1e30, or the library
//        stopped without converging. On the Levenberg-Marquardt path params then hold the last
//        accepted values, and for a model with at least three parameters params[2] is 0;
//        nothing is written past the model's own parameters. The library path leaves params
//        unchanged;
//   266  the library refused the input (non-finite values, bad bounds or scales, a model outside
//        1 to 7): the text is stored by errorMessage; params unchanged;
//   270  curveFitFloat was given an optional array (the start guess, when asked for, has been
//        written).
// A converged fit whose closing undamped system is singular keeps its result and answers 0.
// No state is kept between calls: fits may run on several threads at once.
#pragma once

#include "fitting/fitModels.h"

#include <cstdint>

int64_t curveFit(const double* x, const double* y, int64_t n, double* params, int model, int guess, double* rmsOut,
                 const double* lower = nullptr, const double* upper = nullptr, const double* scales = nullptr,
                 const double* weights = nullptr);

// The same on float points (parameters and all sums in double precision); the optional arrays
// are not supported (270).
int64_t curveFitFloat(const float* x, const float* y, int64_t n, double* params, int model, int guess, double* rmsOut,
                      const double* lower = nullptr, const double* upper = nullptr, const double* scales = nullptr,
                      const double* weights = nullptr);
