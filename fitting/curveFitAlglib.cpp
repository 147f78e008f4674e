#include "fitting/curveFitFunc.h"
#include "fitting/lmFitGeneralAlglib.h"

#include "core/qvStatus.h"

#include <libalglib/interpolation.h>

#include <new>

namespace {

constexpr int64_t kAlglibFailed = 256;

struct ModelContext {
    FitModelFunc f;
    void* userData;
};

void lsfitModelValue(const alglib::real_1d_array& c, const alglib::real_1d_array& x, double& func, void* ptr)
{
    const auto* m = static_cast<const ModelContext*>(ptr);
    func = m->f(c.getcontent(), nullptr, m->userData, x[0]);
}

void lsfitModelGradient(const alglib::real_1d_array& c, const alglib::real_1d_array& x, double& func,
                        alglib::real_1d_array& grad, void* ptr)
{
    const auto* m = static_cast<const ModelContext*>(ptr);
    func = m->f(c.getcontent(), grad.getcontent(), m->userData, x[0]);
}

int64_t libraryError() { return errorMessage("ALG error in lm_fit_general_alglib()"); }

} // namespace

int64_t lm_fit_general_alglib(const alglib::real_2d_array& x, const alglib::real_1d_array& y,
                              const alglib::real_1d_array* weights, double* params, FitModelFunc modelFunc,
                              int nParams, void* userData, const double* lowerBounds, const double* upperBounds,
                              const double* scales, int64_t maxIterations, double* rmsOut, double* wrmsOut)
{
    if (!params || !modelFunc)
        return kAlglibFailed;
    // ALGLIB reports every refusal by throwing; nothing of it passes this border.
    try {
        alglib::real_1d_array c;
        c.setlength(nParams);
        for (int j = 0; j < nParams; ++j)
            c[j] = params[j];
        alglib::lsfitstate state;
        if (weights)
            alglib::lsfitcreatewfg(x, y, *weights, c, true, state);
        else
            alglib::lsfitcreatefg(x, y, c, true, state);
        alglib::lsfitsetcond(state, 1e-5, alglib::ae_int_t(maxIterations));
        if (lowerBounds && upperBounds) {
            alglib::real_1d_array bl, bu;
            bl.setcontent(nParams, lowerBounds);
            bu.setcontent(nParams, upperBounds);
            alglib::lsfitsetbc(state, bl, bu);
        }
        if (scales) {
            alglib::real_1d_array s;
            s.setcontent(nParams, scales);
            alglib::lsfitsetscale(state, s);
        }
        ModelContext context{modelFunc, userData};
        alglib::lsfitfit(state, lsfitModelValue, lsfitModelGradient, nullptr, &context);
        alglib::ae_int_t info = 0;
        alglib::real_1d_array result;
        alglib::lsfitreport report;
        alglib::lsfitresults(state, info, result, report);
        // Only a step below the tolerance is convergence; the iteration limit, too stringent
        // conditions and non-finite values met on the way are failed fits.
        if (info != 2 || result.length() != nParams)
            return kAlglibFailed;
        for (int j = 0; j < nParams; ++j)
            params[j] = result[j];
        if (rmsOut)
            *rmsOut = report.rmserror;
        if (wrmsOut)
            *wrmsOut = report.wrmserror;
        return 0;
    } catch (const alglib::ap_error&) {
        return libraryError();
    } catch (const std::bad_alloc&) {
        return -108;
    }
}

int64_t curveFitAlglib(const double* x, const double* y, const double* weights, int64_t n, double* params,
                       FitModelFunc modelFunc, int nParams, void* userData, const double* lowerBounds,
                       const double* upperBounds, const double* scales, int64_t maxIterations, double* rmsOut,
                       double* wrmsOut)
{
    if (!params || !modelFunc || (n > 0 && (!x || !y)))
        return kAlglibFailed;
    try {
        alglib::real_2d_array ax;
        alglib::real_1d_array ay, aw;
        const alglib::ae_int_t rows = n > 0 ? alglib::ae_int_t(n) : 0;
        ax.setlength(rows, 1);
        ay.setlength(rows);
        for (alglib::ae_int_t i = 0; i < rows; ++i) {
            ax[i][0] = x[i];
            ay[i] = y[i];
        }
        if (weights)
            aw.setcontent(rows, weights);
        return lm_fit_general_alglib(ax, ay, weights ? &aw : nullptr, params, modelFunc, nParams, userData,
                                     lowerBounds, upperBounds, scales, maxIterations, rmsOut, wrmsOut);
    } catch (const alglib::ap_error&) {
        return libraryError();
    } catch (const std::bad_alloc&) {
        return -108;
    }
}
