#include "fitting/curveFit.h"

#include "fitting/curveFitFunc.h"
#include "fitting/curveFitInitialGuess.h"
#include "fitting/lmIterate.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

constexpr int64_t kCurveFitFailed = 256;
constexpr int64_t kCurveFitNotSupported = 270;

bool anyOption(const double* lower, const double* upper, const double* scales, const double* weights)
{
    return lower || upper || scales || weights;
}

// The Levenberg-Marquardt path of both precisions.
template <class P, class F>
int64_t fitBuiltIn(const P* x, const P* y, int64_t n, double* params, int model, F f, double* rmsOut)
{
    const int k = curveFitParamCount(model);
    // Without a parameter every step is rejected until the damping passes 1e30: the answer
    // is known without reading the points.
    if (k == 0)
        return kCurveFitFailed;
    // The absolute end test is a gain of χ² at the level the rounding of the model leaves
    // (relative 1e-10 of the ordinates in double, 1e-6 in single precision), so that an exact
    // curve closes. A fixed gain (0.1 in the ordinate's units squared) made where the fit stops
    // depend on the unit of the data: data in volts rather than millivolts stopped after two
    // steps, far from the minimum, and reported success.
    double sumSq = 0;
    for (int64_t i = 0; i < n; ++i)
        sumSq += double(y[i]) * double(y[i]);
    const double absTol = (std::is_same_v<P, float> ? 1e-12 : 1e-20) * sumSq;
    const int64_t st = lmIterate(x, y, n, params, k, model, f, nullptr, absTol, rmsOut);
    if (st && k >= 3)
        params[2] = 0;
    return st;
}

// The checks and the start guess both entries make first; 0 to go on, else the status.
template <class P>
int64_t prepare(const P* x, const P* y, int64_t n, double* params, int model, int guess)
{
    if (!params || (n > 0 && (!x || !y)))
        return kCurveFitFailed;
    if (guess) {
        // Nothing is read without points.
        if (n < 1)
            return kCurveFitFailed;
        if constexpr (std::is_same_v<P, float>)
            curveFitInitialGuessFloat(model, arrayT<float>(const_cast<float*>(x), n),
                                      arrayT<float>(const_cast<float*>(y), n), params);
        else
            curveFitInitialGuess(model, arrayT<double>(const_cast<double*>(x), n),
                                 arrayT<double>(const_cast<double*>(y), n), params);
    }
    return 0;
}

} // namespace

int64_t curveFit(const double* x, const double* y, int64_t n, double* params, int model, int guess, double* rmsOut,
                 const double* lower, const double* upper, const double* scales, const double* weights)
{
    if (const int64_t st = prepare(x, y, n, params, model, guess))
        return st;
    const int k = curveFitParamCount(model);
    const FitModelFunc f = k ? fitModelFunction(model) : fitExpModel;
    if (anyOption(lower, upper, scales, weights)) {
        // A bound given on one side only leaves the other side open.
        std::vector<double> lo, hi;
        if ((lower == nullptr) != (upper == nullptr) && k > 0) {
            lo.assign(size_t(k), -std::numeric_limits<double>::infinity());
            hi.assign(size_t(k), std::numeric_limits<double>::infinity());
            if (lower)
                lo.assign(lower, lower + k);
            if (upper)
                hi.assign(upper, upper + k);
            lower = lo.data();
            upper = hi.data();
        }
        return curveFitAlglib(x, y, weights, n, params, f, k, nullptr, lower, upper, scales, 100, rmsOut, nullptr);
    }
    return fitBuiltIn(x, y, n, params, model, f, rmsOut);
}

int64_t curveFitFloat(const float* x, const float* y, int64_t n, double* params, int model, int guess, double* rmsOut,
                      const double* lower, const double* upper, const double* scales, const double* weights)
{
    if (const int64_t st = prepare(x, y, n, params, model, guess))
        return st;
    if (anyOption(lower, upper, scales, weights))
        return kCurveFitNotSupported;
    const int k = curveFitParamCount(model);
    return fitBuiltIn(x, y, n, params, model, k ? fitModelFunctionFloat(model) : fitExpModelFloat, rmsOut);
}

int64_t curveFitFunc(const double* x, const double* y, int64_t n, double* params, FitModelFunc modelFunc,
                     int nParams, void* userData, double* rmsOut)
{
    if (!params || !modelFunc || nParams < 1 || nParams > kLmMaxParams || (n > 0 && (!x || !y)))
        return kCurveFitFailed;
    // The absolute end test scales with the data: a millionth of the mean ordinate.
    double t = 0;
    if (n > 0) {
        for (int64_t i = 0; i < n; ++i)
            t += y[i];
        t = 1e-6 * t / double(n);
    }
    return lmIterate(x, y, n, params, nParams, 0, modelFunc, userData, t, rmsOut);
}
