// The Levenberg-Marquardt iteration that curveFit, curveFitFloat and curveFitFunc share: steps
// of lmStep until χ² stops falling, then one closing call.
#pragma once

#include "fitting/lmStep.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

// Fits every one of the nParams parameters. The iteration closes when a step taken with light
// damping (λ < 1) changes χ² by little: an accepted step that lowers it by less than `absTol` or
// by less than a millionth, or a rejected one whose trial lies within a millionth above it. It
// fails (256) when a damped system is singular or the damping grows beyond 1e30. Returns 0 with
// *rmsOut = √(χ²/n) (when given), or the failing step's status with params at the last accepted
// values.
// What the iteration does after a step that succeeded.
enum class LmNext { goOn, close, fail };

// The decision after one step: prev is χ² before it (negative after the first call), chiSq the
// χ² now (restored when the step was rejected), trialChiSq the trial's χ², stepLambda the
// damping the step was taken with and lambda the damping now.
inline LmNext lmNextAfterStep(double prev, double chiSq, double trialChiSq, bool accepted, double stepLambda,
                              double lambda, double absTol)
{
    // A heavily damped step is a short move down the gradient: that it gains little says
    // nothing about being near the minimum, so only lightly damped steps may close the fit.
    const bool light = stepLambda < 1;
    if (prev > 0 && chiSq < prev) {
        const double d = prev - chiSq;
        // A millionth, not a thousandth (here and for a rejected step below): two decays with an
        // offset lie in a long, nearly flat valley where each light step gains well under a
        // thousandth, and closing there left a fast and a slow time constant of 33 and 77 ms on
        // data of 5 and 60 ms (with χ² 1.6 times the minimum's), reported as success.
        return light && (d < absTol || d < 1e-6 * prev) ? LmNext::close : LmNext::goOn;
    }
    // An exact fit (from the start values on): no step can lower χ² any more.
    if (chiSq == 0)
        return LmNext::close;
    // At the minimum the Gauss-Newton step changes χ² only by rounding, and is as often rejected
    // as accepted: the parameters are already the answer.
    if (light && !accepted && trialChiSq - chiSq <= 1e-6 * chiSq)
        return LmNext::close;
    return lambda > 1e30 ? LmNext::fail : LmNext::goOn;
}

template <class P, class F>
int64_t lmIterate(const P* x, const P* y, int64_t n, double* params, int nParams, int model, F modelFunc,
                  void* userData, double absTol, double* rmsOut)
{
    LmState s;
    s.nParams = nParams;
    s.nFit = nParams;
    for (int j = 0; j < nParams && j < kLmMaxParams; ++j)
        s.fitIndex[j] = j;
    s.lambda = -1;
    double lambdaUsed = -1, prev = -1;
    for (;;) {
        // The damping this call steps with (the first call starts it at 0.001).
        const double stepLambda = lambdaUsed < 0 ? 0.001 : lambdaUsed;
        int st;
        if constexpr (std::is_same_v<P, float>)
            st = lmStepFloat(x, y, n, params, s, model, modelFunc, userData);
        else
            st = lmStep(x, y, n, params, s, model, modelFunc, userData);
        if (lambdaUsed == 0) {
            // The closing call only forms the covariance, which is not returned: a singular
            // undamped system leaves the converged parameters as good as they were.
            if (rmsOut && n > 0)
                *rmsOut = std::sqrt(s.chiSq / double(n));
            return 0;
        }
        if (st)
            return st;
        switch (lmNextAfterStep(prev, s.chiSq, s.trialChiSq, s.accepted, stepLambda, s.lambda, absTol)) {
        case LmNext::close:
            s.lambda = 0;
            break;
        case LmNext::fail:
            return 256;
        case LmNext::goOn:
            break;
        }
        lambdaUsed = s.lambda;
        prev = s.chiSq;
    }
}
