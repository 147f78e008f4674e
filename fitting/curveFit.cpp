#include "fitting/curveFit.h"

#include "fitting/curveFitInitialGuess.h"

#include <libalglib/interpolation.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int kFailed = 256;
constexpr int kNotSupported = 270;

// Value and gradient of one model at x. The gaussians are written with the
// same zero-width rule as curveFitGaussian so that the fitter and the drawn
// curve agree.
void modelValueGrad(int model, const double* p, double x, double& f, double* g)
{
    auto gauss = [&](int o) {
        const double a = p[o], w = p[o + 1], c = p[o + 2];
        if (std::fabs(w) < 1e-16) {
            if (g)
                g[o] = g[o + 1] = g[o + 2] = 0;
            return 0.0;
        }
        const double u = (x - c) / w;
        const double e = std::exp(-0.5 * u * u);
        if (g) {
            g[o] = e;
            g[o + 1] = a * e * u * u / w;
            g[o + 2] = a * e * u / w;
        }
        return a * e;
    };
    switch (model) {
    case 1: {
        const double e = std::exp(p[1] * x);
        f = p[0] * e;
        if (g) {
            g[0] = e;
            g[1] = p[0] * x * e;
        }
        break;
    }
    case 2: {
        const double e = std::exp(p[2] * x);
        f = p[0] + p[1] * e;
        if (g) {
            g[0] = 1;
            g[1] = e;
            g[2] = p[1] * x * e;
        }
        break;
    }
    case 3: {
        const double e1 = std::exp(p[2] * x), e2 = std::exp(p[4] * x);
        f = p[0] + p[1] * e1 + p[3] * e2;
        if (g) {
            g[0] = 1;
            g[1] = e1;
            g[2] = p[1] * x * e1;
            g[3] = e2;
            g[4] = p[3] * x * e2;
        }
        break;
    }
    case 4: {
        const double e1 = std::exp(p[1] * x), e2 = std::exp(p[3] * x);
        f = p[0] * e1 + p[2] * e2;
        if (g) {
            g[0] = e1;
            g[1] = p[0] * x * e1;
            g[2] = e2;
            g[3] = p[2] * x * e2;
        }
        break;
    }
    case 5:
        f = p[0] + p[1] * x + p[2] * x * x;
        if (g) {
            g[0] = 1;
            g[1] = x;
            g[2] = x * x;
        }
        break;
    case 6:
        f = gauss(0);
        break;
    case 7:
        f = gauss(0);
        f += gauss(3);
        break;
    default:
        f = std::numeric_limits<double>::quiet_NaN();
        break;
    }
}

struct FitContext {
    int model;
};

void fitFunc(const alglib::real_1d_array& c, const alglib::real_1d_array& x, double& f, void* ptr)
{
    const auto* ctx = static_cast<const FitContext*>(ptr);
    modelValueGrad(ctx->model, c.getcontent(), x[0], f, nullptr);
}

void fitGrad(const alglib::real_1d_array& c, const alglib::real_1d_array& x, double& f, alglib::real_1d_array& grad,
             void* ptr)
{
    const auto* ctx = static_cast<const FitContext*>(ptr);
    modelValueGrad(ctx->model, c.getcontent(), x[0], f, grad.getcontent());
}

bool allFinite(const double* v, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

} // namespace

int curveFitParamCount(int model)
{
    static const int counts[] = {0, 2, 3, 5, 4, 3, 3, 6};
    return (model >= 1 && model <= 7) ? counts[model] : 0;
}

double curveFitGaussian(double a, double w, double c, double x)
{
    if (std::fabs(w) < 1e-16)
        return 0.0;
    const double u = (x - c) / w;
    return a * std::exp(-0.5 * u * u);
}

double curveFitModelValue(int model, const double* p, double x)
{
    double f = 0;
    modelValueGrad(model, p, x, f, nullptr);
    return f;
}

int curveFit(const double* x, const double* y, int64_t n, double* params, int model, bool guess, double* rms,
             const double* lower, const double* upper, const double* scales, const double* weights)
{
    const int np = curveFitParamCount(model);
    if (np == 0)
        return kNotSupported;
    if (!x || !y || !params || n < 1)
        return kFailed;
    if (guess)
        curveFitInitialGuess(model, arrayT<double>(const_cast<double*>(x), n), arrayT<double>(const_cast<double*>(y), n),
                             params);
    // ALGLIB refuses non-finite input by throwing; answering here keeps the
    // reason plain and the parameters untouched.
    if (!allFinite(x, n) || !allFinite(y, n) || !allFinite(params, np))
        return kFailed;
    if (weights && !allFinite(weights, n))
        return kFailed;

    try {
        alglib::real_2d_array ax;
        ax.setlength(n, 1);
        alglib::real_1d_array ay, ac;
        ay.setlength(n);
        ac.setcontent(np, params);
        for (int64_t i = 0; i < n; ++i) {
            ax[i][0] = x[i];
            ay[i] = y[i];
        }
        alglib::lsfitstate state;
        if (weights) {
            alglib::real_1d_array aw;
            aw.setcontent(n, weights);
            alglib::lsfitcreatewfg(ax, ay, aw, ac, true, state);
        } else {
            alglib::lsfitcreatefg(ax, ay, ac, true, state);
        }
        alglib::lsfitsetcond(state, 1e-12, 2000);
        if (lower || upper) {
            alglib::real_1d_array bl, bu;
            bl.setlength(np);
            bu.setlength(np);
            for (int i = 0; i < np; ++i) {
                bl[i] = lower ? lower[i] : -std::numeric_limits<double>::infinity();
                bu[i] = upper ? upper[i] : std::numeric_limits<double>::infinity();
            }
            alglib::lsfitsetbc(state, bl, bu);
        }
        if (scales) {
            alglib::real_1d_array as;
            as.setcontent(np, scales);
            alglib::lsfitsetscale(state, as);
        }
        FitContext ctx{model};
        alglib::lsfitfit(state, fitFunc, fitGrad, nullptr, &ctx);
        alglib::ae_int_t info = 0;
        alglib::real_1d_array result;
        alglib::lsfitreport rep;
        alglib::lsfitresults(state, info, result, rep);
        if (info <= 0 || result.length() != np)
            return kFailed;
        for (int i = 0; i < np; ++i)
            params[i] = result[i];
        if (!allFinite(params, np) || !std::isfinite(rep.rmserror))
            return kFailed;
        if (rms)
            *rms = rep.rmserror;
        return 0;
    } catch (const alglib::ap_error&) {
        return kFailed;
    } catch (...) {
        return kFailed;
    }
}
