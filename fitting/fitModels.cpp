#include "fitting/fitModels.h"

#include "core/fastExp.h"

#include <cmath>
#include <limits>

namespace {

// The double and float functions differ only in how e^(p·x) is formed.
struct ExpDouble {
    static double e(double a, double x) { return fastExpd(a * x); }
};
struct ExpFloat {
    static double e(double a, double x) { return double(fastExp(float(a * x))); }
};

template <class E>
double expModel(const double* p, double* d, double x)
{
    const double e = E::e(p[1], x);
    if (d) {
        d[0] = e;
        d[1] = p[0] * x * e;
    }
    return p[0] * e;
}

template <class E>
double expOffsetModel(const double* p, double* d, double x)
{
    const double e = E::e(p[2], x);
    if (d) {
        d[0] = 1;
        d[1] = e;
        d[2] = p[1] * x * e;
    }
    return p[0] + p[1] * e;
}

template <class E>
double doubleExpOffsetModel(const double* p, double* d, double x)
{
    const double e1 = E::e(p[2], x), e2 = E::e(p[4], x);
    if (d) {
        d[0] = 1;
        d[1] = e1;
        d[2] = p[1] * x * e1;
        d[3] = e2;
        d[4] = p[3] * x * e2;
    }
    return p[0] + p[1] * e1 + p[3] * e2;
}

template <class E>
double doubleExpModel(const double* p, double* d, double x)
{
    const double e1 = E::e(p[1], x), e2 = E::e(p[3], x);
    if (d) {
        d[0] = e1;
        d[1] = p[0] * x * e1;
        d[2] = e2;
        d[3] = p[2] * x * e2;
    }
    return p[0] * e1 + p[2] * e2;
}

double quadraticModel(const double* p, double* d, double x)
{
    if (d) {
        d[0] = 1;
        d[1] = x;
        d[2] = x * x;
    }
    return p[0] + p[1] * x + p[2] * x * x;
}

// One gaussian term (amplitude, width, centre) with its three derivatives.
double gaussTerm(const double* p, double* d, double x)
{
    const double a = p[0], w = p[1], c = p[2];
    if (std::fabs(w) < 1e-16) {
        if (d)
            d[0] = d[1] = d[2] = 0;
        return 0;
    }
    const double u = (x - c) / w;
    const double g = std::exp(-0.5 * u * u);
    if (d) {
        d[0] = g;
        d[1] = a * g * u * u / w;
        d[2] = a * g * u / w;
    }
    return a * g;
}

double doubleGaussModel(const double* p, double* d, double x)
{
    const double f = gaussTerm(p, d, x);
    return f + gaussTerm(p + 3, d ? d + 3 : nullptr, x);
}

} // namespace

double fitExpModel(const double* p, double* d, void*, double x) { return expModel<ExpDouble>(p, d, x); }
double fitExpOffsetModel(const double* p, double* d, void*, double x) { return expOffsetModel<ExpDouble>(p, d, x); }
double fitDoubleExpOffsetModel(const double* p, double* d, void*, double x)
{
    return doubleExpOffsetModel<ExpDouble>(p, d, x);
}
double fitDoubleExpModel(const double* p, double* d, void*, double x) { return doubleExpModel<ExpDouble>(p, d, x); }
double fitQuadraticModel(const double* p, double* d, void*, double x) { return quadraticModel(p, d, x); }
double fitGaussModel(const double* p, double* d, void*, double x) { return gaussTerm(p, d, x); }
double fitDoubleGaussModel(const double* p, double* d, void*, double x) { return doubleGaussModel(p, d, x); }

double fitExpModelFloat(const double* p, double* d, void*, float x) { return expModel<ExpFloat>(p, d, double(x)); }
double fitExpOffsetModelFloat(const double* p, double* d, void*, float x)
{
    return expOffsetModel<ExpFloat>(p, d, double(x));
}
double fitDoubleExpOffsetModelFloat(const double* p, double* d, void*, float x)
{
    return doubleExpOffsetModel<ExpFloat>(p, d, double(x));
}
double fitDoubleExpModelFloat(const double* p, double* d, void*, float x)
{
    return doubleExpModel<ExpFloat>(p, d, double(x));
}
double fitQuadraticModelFloat(const double* p, double* d, void*, float x) { return quadraticModel(p, d, double(x)); }
double fitGaussModelFloat(const double* p, double* d, void*, float x) { return gaussTerm(p, d, double(x)); }
double fitDoubleGaussModelFloat(const double* p, double* d, void*, float x)
{
    return doubleGaussModel(p, d, double(x));
}

int curveFitParamCount(int model)
{
    static const int counts[] = {0, 2, 3, 5, 4, 3, 3, 6};
    return (model >= 1 && model <= 7) ? counts[model] : 0;
}

FitModelFunc fitModelFunction(int model)
{
    static const FitModelFunc f[] = {nullptr,           fitExpModel,       fitExpOffsetModel,  fitDoubleExpOffsetModel,
                                     fitDoubleExpModel, fitQuadraticModel, fitGaussModel,      fitDoubleGaussModel};
    return (model >= 1 && model <= 7) ? f[model] : nullptr;
}

FitModelFuncFloat fitModelFunctionFloat(int model)
{
    static const FitModelFuncFloat f[] = {nullptr,
                                          fitExpModelFloat,
                                          fitExpOffsetModelFloat,
                                          fitDoubleExpOffsetModelFloat,
                                          fitDoubleExpModelFloat,
                                          fitQuadraticModelFloat,
                                          fitGaussModelFloat,
                                          fitDoubleGaussModelFloat};
    return (model >= 1 && model <= 7) ? f[model] : nullptr;
}

double curveFitModelValue(int model, const double* p, double x)
{
    const FitModelFunc f = fitModelFunction(model);
    return f ? f(p, nullptr, nullptr, x) : std::numeric_limits<double>::quiet_NaN();
}
