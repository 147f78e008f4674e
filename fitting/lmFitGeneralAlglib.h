// The worker of curveFitAlglib (curveFitFunc.h) on ALGLIB's own arrays, for callers that hold
// their points in them already.
#pragma once

#include "fitting/fitModels.h"

#include <libalglib/ap.h>

#include <cstdint>

// x: n rows of one abscissa; y: n ordinates; weights: null or n weights. Otherwise as
// curveFitAlglib, with the same statuses (0, 256, 266); no ALGLIB exception leaves it.
int64_t lm_fit_general_alglib(const alglib::real_2d_array& x, const alglib::real_1d_array& y,
                              const alglib::real_1d_array* weights, double* params, FitModelFunc modelFunc,
                              int nParams, void* userData, const double* lowerBounds, const double* upperBounds,
                              const double* scales, int64_t maxIterations, double* rmsOut, double* wrmsOut);
