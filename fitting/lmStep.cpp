#include "fitting/lmStep.h"

#include "fitting/lmStepAvx2.h"

#include "core/fastExp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kLmFailed = 256;
// Room for the derivatives one evaluation writes (at most kLmMaxParams, one spare).
constexpr int kDerivs = 8;

// ---- evaluation of four points at once -----------------------------------------------------
// Each group evaluator fills ym[l] and the derivatives d[j][l] (parameter j, lane l) of the four
// abscissae xs[l]. The built-in models 1 to 5 are written out; others go through the model
// function once per point.

struct GroupModel1 {
    static constexpr int kModel = 1;
    static constexpr int K = 2;
    const double* p;
    void operator()(const double* xs, double* ym, double (*d)[4]) const
    {
        for (int l = 0; l < 4; ++l) {
            const double e = fastExpd(p[1] * xs[l]);
            d[0][l] = e;
            d[1][l] = p[0] * xs[l] * e;
            ym[l] = p[0] * e;
        }
    }
};

struct GroupModel2 {
    static constexpr int kModel = 2;
    static constexpr int K = 3;
    const double* p;
    void operator()(const double* xs, double* ym, double (*d)[4]) const
    {
        for (int l = 0; l < 4; ++l) {
            const double e = fastExpd(p[2] * xs[l]);
            d[0][l] = 1;
            d[1][l] = e;
            d[2][l] = p[1] * xs[l] * e;
            ym[l] = p[0] + p[1] * e;
        }
    }
};

struct GroupModel3 {
    static constexpr int kModel = 3;
    static constexpr int K = 5;
    const double* p;
    void operator()(const double* xs, double* ym, double (*d)[4]) const
    {
        for (int l = 0; l < 4; ++l) {
            const double e1 = fastExpd(p[2] * xs[l]), e2 = fastExpd(p[4] * xs[l]);
            d[0][l] = 1;
            d[1][l] = e1;
            d[2][l] = p[1] * xs[l] * e1;
            d[3][l] = e2;
            d[4][l] = p[3] * xs[l] * e2;
            ym[l] = p[0] + p[1] * e1 + p[3] * e2;
        }
    }
};

struct GroupModel4 {
    static constexpr int kModel = 4;
    static constexpr int K = 4;
    const double* p;
    void operator()(const double* xs, double* ym, double (*d)[4]) const
    {
        for (int l = 0; l < 4; ++l) {
            const double e1 = fastExpd(p[1] * xs[l]), e2 = fastExpd(p[3] * xs[l]);
            d[0][l] = e1;
            d[1][l] = p[0] * xs[l] * e1;
            d[2][l] = e2;
            d[3][l] = p[2] * xs[l] * e2;
            ym[l] = p[0] * e1 + p[2] * e2;
        }
    }
};

struct GroupModel5 {
    static constexpr int kModel = 5;
    static constexpr int K = 3;
    const double* p;
    void operator()(const double* xs, double* ym, double (*d)[4]) const
    {
        for (int l = 0; l < 4; ++l) {
            d[0][l] = 1;
            d[1][l] = xs[l];
            d[2][l] = xs[l] * xs[l];
            ym[l] = p[0] + p[1] * xs[l] + p[2] * xs[l] * xs[l];
        }
    }
};

// A model function (double or float abscissa), point by point.
template <class P, class F>
struct GroupFunc {
    static constexpr int kModel = 0;
    static constexpr int K = kLmMaxParams;
    const double* p;
    F f;
    void* userData;
    int nFit; // only the leading fitted derivatives are summed
    void operator()(const double* xs, double* ym, double (*d)[4]) const
    {
        for (int l = 0; l < 4; ++l) {
            double one[kDerivs];
            ym[l] = f(p, one, userData, P(xs[l]));
            for (int j = 0; j < nFit; ++j)
                d[j][l] = one[j];
        }
    }
};

// ---- the sums ----------------------------------------------------------------------------------

// The points after the last group of four, one at a time through the model function.
template <int NF, class P, class F>
void addRemainder(const P* x, const P* y, int64_t from, int64_t n, F single, const double* params, void* userData,
                  LmMatrix alpha, double* beta, double chi, double* chiSq)
{
    for (int64_t i = from; i < n; ++i) {
        double d[kDerivs] = {};
        const double dy = double(y[i]) - single(params, d, userData, x[i]);
        for (int j = 0; j < NF; ++j) {
            for (int k = 0; k <= j; ++k)
                alpha[j][k] += d[j] * d[k];
            beta[j] += dy * d[j];
        }
        chi += dy * dy;
    }
    *chiSq = chi;
}

// The sums of the fitted block when the fitted parameters are the first NF of the model (every
// driver fits all of them): four partial sums per element over groups of four points, then the
// remaining points one at a time through the model function.
template <int NF, class P, class G, class F>
void accumulateLeading(const P* x, const P* y, int64_t n, const G& group, F single, const double* params,
                       void* userData, LmMatrix alpha, double* beta, double* chiSq)
{
    constexpr int NT = NF * (NF + 1) / 2;
    const int64_t n4 = n - n % 4;
    double chi = 0;
    if constexpr (G::kModel >= 1) {
        if (const int bits = lmVectorBits()) {
            double a[NT], b[NF];
            const int64_t done = bits == 512 ? lmGroupSumsAvx512(G::kModel, NF, x, y, n, params, a, b, &chi)
                                             : lmGroupSumsAvx2(G::kModel, NF, x, y, n, params, a, b, &chi);
            int t = 0;
            for (int j = 0; j < NF; ++j) {
                for (int k = 0; k <= j; ++k, ++t)
                    alpha[j][k] = a[t];
                beta[j] = b[j];
            }
            addRemainder<NF>(x, y, done, n, single, params, userData, alpha, beta, chi, chiSq);
            return;
        }
    }
    if constexpr (G::kModel == 0) {
        if (const int bits = lmVectorBits()) {
            // The model function fills a block of residuals and derivatives, which the vector
            // sums then take up.
            constexpr int64_t B = 256;
            double dy[B], d[NF][B], ta[NT] = {}, tb[NF] = {};
            for (int64_t i0 = 0; i0 < n; i0 += B) {
                const int64_t count = std::min(B, n - i0);
                for (int64_t i = 0; i < count; ++i) {
                    double one[kDerivs];
                    dy[i] = double(y[i0 + i]) - single(params, one, userData, x[i0 + i]);
                    for (int j = 0; j < NF; ++j)
                        d[j][i] = one[j];
                }
                double a[NT], b[NF], c;
                int64_t done = bits == 512 ? lmBlockSumsAvx512(NF, count, dy, &d[0][0], B, a, b, &c)
                                           : lmBlockSumsAvx2(NF, count, dy, &d[0][0], B, a, b, &c);
                for (; done < count; ++done) {
                    int t = 0;
                    for (int j = 0; j < NF; ++j) {
                        for (int k = 0; k <= j; ++k, ++t)
                            a[t] += d[j][done] * d[k][done];
                        b[j] += dy[done] * d[j][done];
                    }
                    c += dy[done] * dy[done];
                }
                for (int t = 0; t < NT; ++t)
                    ta[t] += a[t];
                for (int j = 0; j < NF; ++j)
                    tb[j] += b[j];
                chi += c;
            }
            int t = 0;
            for (int j = 0; j < NF; ++j) {
                for (int k = 0; k <= j; ++k, ++t)
                    alpha[j][k] = ta[t];
                beta[j] = tb[j];
            }
            *chiSq = chi;
            return;
        }
    }
    double a[NT][4] = {}, b[NF][4] = {}, c[4] = {};
    for (int64_t i = 0; i < n4; i += 4) {
        double xs[4], ym[4], dy[4], d[kDerivs][4];
        for (int l = 0; l < 4; ++l)
            xs[l] = double(x[i + l]);
        group(xs, ym, d);
        for (int l = 0; l < 4; ++l)
            dy[l] = double(y[i + l]) - ym[l];
        int t = 0;
        for (int j = 0; j < NF; ++j) {
            for (int k = 0; k <= j; ++k, ++t)
                for (int l = 0; l < 4; ++l)
                    a[t][l] += d[j][l] * d[k][l];
            for (int l = 0; l < 4; ++l)
                b[j][l] += dy[l] * d[j][l];
        }
        for (int l = 0; l < 4; ++l)
            c[l] += dy[l] * dy[l];
    }
    int t = 0;
    for (int j = 0; j < NF; ++j) {
        for (int k = 0; k <= j; ++k, ++t)
            alpha[j][k] = (a[t][0] + a[t][1]) + (a[t][2] + a[t][3]);
        beta[j] = (b[j][0] + b[j][1]) + (b[j][2] + b[j][3]);
    }
    chi = (c[0] + c[1]) + (c[2] + c[3]);
    addRemainder<NF>(x, y, n4, n, single, params, userData, alpha, beta, chi, chiSq);
}

// Any fitted subset, point by point.
template <class P, class F>
void accumulateIndexed(const P* x, const P* y, int64_t n, F single, const double* params, const int* fitIndex,
                       int nFit, void* userData, LmMatrix alpha, double* beta, double* chiSq)
{
    for (int j = 0; j < nFit; ++j) {
        for (int k = 0; k <= j; ++k)
            alpha[j][k] = 0;
        beta[j] = 0;
    }
    double chi = 0;
    for (int64_t i = 0; i < n; ++i) {
        double d[kDerivs] = {};
        const double dy = double(y[i]) - single(params, d, userData, x[i]);
        for (int j = 0; j < nFit; ++j) {
            const double w = d[fitIndex[j]];
            for (int k = 0; k <= j; ++k)
                alpha[j][k] += w * d[fitIndex[k]];
            beta[j] += dy * w;
        }
        chi += dy * dy;
    }
    *chiSq = chi;
}

// Dispatches nFit to its compiled form; a built-in model is never asked for more derivatives
// than it writes (lmStep refuses such a fit), so only those forms exist.
template <int NF, class P, class G, class F>
void accumulateFrom(int nFit, const P* x, const P* y, int64_t n, const G& group, F single, const double* params,
                    void* userData, LmMatrix alpha, double* beta, double* chiSq)
{
    if constexpr (NF <= G::K) {
        if (nFit == NF)
            return accumulateLeading<NF>(x, y, n, group, single, params, userData, alpha, beta, chiSq);
        return accumulateFrom<NF + 1>(nFit, x, y, n, group, single, params, userData, alpha, beta, chiSq);
    } else {
        // Nothing fitted: only χ² is wanted.
        double chi = 0;
        for (int64_t i = 0; i < n; ++i) {
            double d[kDerivs] = {};
            const double dy = double(y[i]) - single(params, d, userData, x[i]);
            chi += dy * dy;
        }
        *chiSq = chi;
    }
}

// The model function that evaluates single points of a built-in model in the points' precision.
template <class P>
struct Single;
template <>
struct Single<double> {
    using F = FitModelFunc;
    static F builtIn(int model) { return fitModelFunction(model); }
};
template <>
struct Single<float> {
    using F = FitModelFuncFloat;
    static F builtIn(int model) { return fitModelFunctionFloat(model); }
};

// lmCurvature for either precision. Returns false when the model cannot be evaluated (no
// function for a model that is not built in).
template <class P>
bool curvatureT(const P* x, const P* y, int64_t n, const double* params, const int* fitIndex, int nFit,
                LmMatrix alpha, double* beta, double* chiSq, int model, typename Single<P>::F modelFunc,
                void* userData)
{
    using F = typename Single<P>::F;
    const bool inlineModel = model >= 1 && model <= 5;
    const F single = inlineModel ? Single<P>::builtIn(model) : modelFunc;
    if (!single || (inlineModel && nFit > curveFitParamCount(model)))
        return false;
    if (n < 0)
        n = 0;
    bool leading = true;
    for (int j = 0; j < nFit; ++j)
        leading = leading && fitIndex[j] == j;
    if (!leading) {
        accumulateIndexed(x, y, n, single, params, fitIndex, nFit, userData, alpha, beta, chiSq);
    } else {
        switch (inlineModel ? model : 0) {
        case 1:
            accumulateFrom<1>(nFit, x, y, n, GroupModel1{params}, single, params, userData, alpha, beta, chiSq);
            break;
        case 2:
            accumulateFrom<1>(nFit, x, y, n, GroupModel2{params}, single, params, userData, alpha, beta, chiSq);
            break;
        case 3:
            accumulateFrom<1>(nFit, x, y, n, GroupModel3{params}, single, params, userData, alpha, beta, chiSq);
            break;
        case 4:
            accumulateFrom<1>(nFit, x, y, n, GroupModel4{params}, single, params, userData, alpha, beta, chiSq);
            break;
        case 5:
            accumulateFrom<1>(nFit, x, y, n, GroupModel5{params}, single, params, userData, alpha, beta, chiSq);
            break;
        default:
            accumulateFrom<1>(nFit, x, y, n, GroupFunc<P, F>{params, single, userData, nFit},
                              single, params, userData, alpha, beta, chiSq);
            break;
        }
    }
    for (int j = 0; j < nFit; ++j)
        for (int k = 0; k < j; ++k)
            alpha[k][j] = alpha[j][k];
    return true;
}

template <int N>
int gaussJordanN(LmMatrix a, int n, double* b)
{
    if (N > 0)
        n = N;
    if (n < 1)
        return 0;
    if (n > kLmMaxParams)
        return kLmFailed;
    int indxc[kLmMaxParams], indxr[kLmMaxParams];
    bool pivoted[kLmMaxParams] = {};
    for (int i = 0; i < n; ++i) {
        double big = 0;
        int irow = -1, icol = -1;
        for (int j = 0; j < n; ++j) {
            if (pivoted[j])
                continue;
            for (int k = 0; k < n; ++k)
                if (!pivoted[k] && std::fabs(a[j][k]) >= big) {
                    big = std::fabs(a[j][k]);
                    irow = j;
                    icol = k;
                }
        }
        // Only NaN left: no element compares, and the system has no solution.
        if (irow < 0)
            return kLmFailed;
        pivoted[icol] = true;
        if (irow != icol) {
            for (int l = 0; l < n; ++l)
                std::swap(a[irow][l], a[icol][l]);
            std::swap(b[irow], b[icol]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        const double piv = a[icol][icol];
        if (piv == 0)
            return kLmFailed;
        a[icol][icol] = 1;
        for (int l = 0; l < n; ++l)
            a[icol][l] /= piv;
        b[icol] /= piv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol)
                continue;
            const double dum = a[ll][icol];
            a[ll][icol] = 0;
            for (int l = 0; l < n; ++l)
                a[ll][l] -= a[icol][l] * dum;
            b[ll] -= b[icol] * dum;
        }
    }
    for (int l = n - 1; l >= 0; --l)
        if (indxr[l] != indxc[l])
            for (int k = 0; k < n; ++k)
                std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    return 0;
}

template <class P>
int lmStepT(const P* x, const P* y, int64_t n, double* params, LmState& s, int model, typename Single<P>::F modelFunc,
            void* userData)
{
    const int np = s.nParams, nf = s.nFit;
    if (np < 0 || np > kLmMaxParams || nf < 0 || nf > np)
        return kLmFailed;
    if (s.lambda < 0) {
        int count = nf;
        for (int j = 0; j < np; ++j) {
            int seen = 0;
            for (int k = 0; k < nf; ++k)
                seen += s.fitIndex[k] == j;
            if (seen > 1)
                return kLmFailed;
            if (seen == 0) {
                if (count >= np)
                    return kLmFailed;
                s.fitIndex[count++] = j;
            }
        }
        if (count != np)
            return kLmFailed;
        s.lambda = 0.001;
        if (!curvatureT(x, y, n, params, s.fitIndex, nf, s.curvature, s.gradient, &s.chiSq, model, modelFunc,
                        userData))
            return kLmFailed;
        s.prevChiSq = s.chiSq;
    }
    // A state that skipped the initialising call may hold any index: none may reach past the
    // parameters.
    for (int j = 0; j < np; ++j)
        if (s.fitIndex[j] < 0 || s.fitIndex[j] >= np)
            return kLmFailed;
    for (int j = 0; j < nf; ++j) {
        for (int k = 0; k < nf; ++k)
            s.work[j][k] = s.curvature[j][k];
        s.work[j][j] = s.curvature[j][j] * (1 + s.lambda);
        s.rhs[j] = s.gradient[j];
    }
    const int st = nf == 3 ? gaussJordan3(s.work, s.rhs) : gaussJordan(s.work, nf, s.rhs);
    if (st)
        return st;
    for (int j = 0; j < nf; ++j)
        s.step[j] = s.rhs[j];
    s.accepted = false;
    if (s.lambda == 0) {
        LmMatrix inverse;
        std::memcpy(inverse, s.work, sizeof inverse);
        for (int j = 0; j < np; ++j)
            for (int k = 0; k < np; ++k)
                s.work[j][k] = 0;
        for (int j = 0; j < nf; ++j)
            for (int k = 0; k < nf; ++k)
                s.work[s.fitIndex[j]][s.fitIndex[k]] = inverse[j][k];
        return 0;
    }
    for (int j = 0; j < np; ++j)
        s.trialParams[j] = params[j];
    for (int j = 0; j < nf; ++j)
        s.trialParams[s.fitIndex[j]] = params[s.fitIndex[j]] + s.step[j];
    if (!curvatureT(x, y, n, s.trialParams, s.fitIndex, nf, s.work, s.step, &s.chiSq, model, modelFunc,
                    userData))
        return kLmFailed;
    s.trialChiSq = s.chiSq;
    s.accepted = s.chiSq < s.prevChiSq;
    if (s.accepted) {
        s.lambda *= 0.1;
        s.prevChiSq = s.chiSq;
        for (int j = 0; j < nf; ++j) {
            for (int k = 0; k < nf; ++k)
                s.curvature[j][k] = s.work[j][k];
            s.gradient[j] = s.step[j];
            params[s.fitIndex[j]] = s.trialParams[s.fitIndex[j]];
        }
    } else {
        s.lambda *= 10;
        s.chiSq = s.prevChiSq;
    }
    return 0;
}

} // namespace

int lmVectorBits()
{
    static const int bits = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma") ? 512
                            : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 256
                                                                                              : 0;
    return bits;
}

int lmStep(const double* x, const double* y, int64_t n, double* params, LmState& s, int model, FitModelFunc modelFunc,
           void* userData)
{
    return lmStepT<double>(x, y, n, params, s, model, modelFunc, userData);
}

int lmStepFloat(const float* x, const float* y, int64_t n, double* params, LmState& s, int model,
                FitModelFuncFloat modelFunc, void* userData)
{
    return lmStepT<float>(x, y, n, params, s, model, modelFunc, userData);
}

void lmCurvature(const double* x, const double* y, int64_t n, const double* params, const int* fitIndex, int nFit,
                 LmMatrix curvature, double* gradient, double* chiSq, int model, FitModelFunc modelFunc,
                 void* userData)
{
    if (!curvatureT<double>(x, y, n, params, fitIndex, std::clamp(nFit, 0, kLmMaxParams), curvature,
                            gradient, chiSq, model, modelFunc, userData))
        *chiSq = std::nan("");
}

void lmCurvatureFloat(const float* x, const float* y, int64_t n, const double* params, const int* fitIndex, int nFit,
                      LmMatrix curvature, double* gradient, double* chiSq, int model, FitModelFuncFloat modelFunc,
                      void* userData)
{
    if (!curvatureT<float>(x, y, n, params, fitIndex, std::clamp(nFit, 0, kLmMaxParams), curvature,
                           gradient, chiSq, model, modelFunc, userData))
        *chiSq = std::nan("");
}

int gaussJordan(LmMatrix matrix, int size, double* rhs) { return gaussJordanN<0>(matrix, size, rhs); }

int gaussJordan3(LmMatrix matrix, double* rhs) { return gaussJordanN<3>(matrix, 3, rhs); }
