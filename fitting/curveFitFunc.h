// Fits of models that the caller supplies as a FitModelFunc (fitModels.h) with their number of
// parameters: by the program's own Levenberg-Marquardt iteration (curveFitFunc), or by ALGLIB's
// nonlinear least-squares fitter, which adds per-point weights, parameter bounds, parameter
// scales and an iteration limit (curveFitAlglib).
#pragma once

#include "fitting/fitModels.h"

#include <cstdint>

// Fits the nParams (1 to 6) parameters of modelFunc to the n points (x, y), every point through
// the model function with `userData`. The iteration closes when an accepted step lowers χ² by
// less than a millionth of the mean ordinate or by less than a millionth of χ².
// Status 0 (params fitted, *rmsOut = √(χ²/n) when given); 256 for bad arguments, a singular
// damped system or damping beyond 1e30, params then at their last accepted values.
int64_t curveFitFunc(const double* x, const double* y, int64_t n, double* params, FitModelFunc modelFunc,
                     int nParams, void* userData, double* rmsOut);

// Fits the nParams parameters of modelFunc with ALGLIB (value-and-gradient mode, step tolerance
// 1e-5, at most maxIterations iterations). weights (n values), lowerBounds, upperBounds and
// scales (nParams values each) may be null; the bounds are applied only when both are given.
// Status 0 (the library's step fell below the tolerance): params fitted, *rmsOut the RMS error
// and *wrmsOut the weighted RMS error (each when given). 256: the library stopped otherwise
// (iteration limit, conditions too stringent, non-finite values met), params unchanged.
// 266: the library refused the input (n or nParams below 1, non-finite values, inconsistent
// bounds, a zero scale): "ALG error in lm_fit_general_alglib()" is stored by errorMessage,
// params unchanged.
int64_t curveFitAlglib(const double* x, const double* y, const double* weights, int64_t n, double* params,
                       FitModelFunc modelFunc, int nParams, void* userData, const double* lowerBounds,
                       const double* upperBounds, const double* scales, int64_t maxIterations, double* rmsOut,
                       double* wrmsOut);
