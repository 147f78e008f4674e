#include "fitting/mpfit.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- kernels -----------------------------------------------------------------------------------

TEST(MpEnorm, NoOverflowNoUnderflowAndEmpty)
{
    const double big[2] = {3e200, 4e200}, small[2] = {3e-200, 4e-200}, mid[3] = {1, 2, 2};
    EXPECT_DOUBLE_EQ(mp_enorm(2, big), 5e200);
    EXPECT_DOUBLE_EQ(mp_enorm(2, small), 5e-200);
    EXPECT_DOUBLE_EQ(mp_enorm(3, mid), 3);
    EXPECT_EQ(mp_enorm(0, mid), 0);
    EXPECT_EQ(mp_enorm(-1, mid), 0);
    const double mixed[3] = {3e200, 1, 4e200};
    EXPECT_DOUBLE_EQ(mp_enorm(3, mixed), 5e200);
}

// A is m × n column by column; RᵀR must equal PᵀAᵀAP for the pivot list P.
TEST(MpQrfac, FactorsWithPivotingAndPutsAZeroColumnLast)
{
    const int m = 5, n = 3;
    const double a0[m * n] = {1, 2, 0, 1, 3, /**/ 0, 0, 0, 0, 0, /**/ 4, 1, 2, 2, 1};
    std::vector<double> a(a0, a0 + m * n);
    int32_t ipvt[n];
    double rdiag[n], acnorm[n], wa[n];
    mp_qrfac(m, n, a.data(), m, ipvt, rdiag, acnorm, wa);
    EXPECT_EQ(ipvt[n - 1], 1) << "the zero column goes last";
    EXPECT_EQ(rdiag[n - 1], 0);
    EXPECT_DOUBLE_EQ(acnorm[1], 0);
    EXPECT_DOUBLE_EQ(acnorm[0], std::sqrt(15.0));
    // R with its diagonal from rdiag.
    double R[n][n] = {};
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i)
            R[i][j] = i == j ? rdiag[j] : a[size_t(i + j * m)];
    for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
            double rtr = 0, ata = 0;
            for (int i = 0; i < n; ++i)
                rtr += R[i][p] * R[i][q];
            for (int i = 0; i < m; ++i)
                ata += a0[i + ipvt[p] * m] * a0[i + ipvt[q] * m];
            EXPECT_NEAR(rtr, ata, 1e-12) << p << q;
        }
}

TEST(MpLmpar, GaussNewtonStepInsideTheBoundTakesParameterZero)
{
    // R = diag(2, 1), Qᵀb = (2, 1): the Gauss-Newton step is (1, 1), scaled norm √2.
    double r[4] = {2, 0, 0, 1};
    const int32_t ipvt[2] = {0, 1}, ifree[2] = {0, 1};
    const double diag[2] = {1, 1}, qtb[2] = {2, 1};
    double par = 5, x[2], sdiag[2], wa1[2], wa2[2];
    mp_lmpar(2, r, 2, ipvt, ifree, diag, qtb, std::sqrt(2.0) / 1.05, &par, x, sdiag, wa1, wa2);
    EXPECT_EQ(par, 0);
    EXPECT_DOUBLE_EQ(x[0], 1);
    EXPECT_DOUBLE_EQ(x[1], 1);
    // A bound of half the step: a positive parameter, a step of about that length.
    par = 0;
    mp_lmpar(2, r, 2, ipvt, ifree, diag, qtb, std::sqrt(2.0) / 2, &par, x, sdiag, wa1, wa2);
    EXPECT_GT(par, 0);
    EXPECT_NEAR(std::hypot(x[0], x[1]), std::sqrt(2.0) / 2, 0.1 * std::sqrt(2.0) / 2);
}

TEST(MpCovar, InverseOfRtRAndAllSingularAtTolerance1)
{
    // R upper triangular 2 × 2 (leading dimension 2), no pivoting.
    double r[4] = {2, 0, 1, 3};
    const int32_t ipvt[2] = {0, 1};
    double wa[2];
    mp_covar(2, r, 2, ipvt, 1e-14, wa);
    // RᵀR = [[4, 2], [2, 10]], inverse = [[10, -2], [-2, 4]] / 36.
    EXPECT_NEAR(r[0], 10.0 / 36, 1e-15);
    EXPECT_NEAR(r[1], -2.0 / 36, 1e-15);
    EXPECT_NEAR(r[2], -2.0 / 36, 1e-15);
    EXPECT_NEAR(r[3], 4.0 / 36, 1e-15);
    double s[4] = {2, 0, 1, 3};
    mp_covar(2, s, 2, ipvt, 1.0, wa);
    for (double v : s)
        EXPECT_EQ(v, 0);
}

// ---- the Jacobian ----------------------------------------------------------------------------

// Residuals f_i = x_p² · (i + 1) for two parameters, recording every probe of parameter 0 and
// writing analytic derivatives where asked.
struct Probe {
    std::vector<double> seen0;
    int calls = 0;
};

int32_t squares(int32_t m, int32_t, double* x, double* f, double** d, void* priv)
{
    auto* pr = static_cast<Probe*>(priv);
    ++pr->calls;
    pr->seen0.push_back(x[0]);
    for (int i = 0; i < m; ++i)
        f[i] = (x[0] * x[0] + 10 * x[1] * x[1]) * (i + 1);
    if (d)
        for (int p = 0; p < 2; ++p)
            if (d[p])
                for (int i = 0; i < m; ++i)
                    d[p][i] = (p == 0 ? 2 * x[0] : 20 * x[1]) * (i + 1) + 1000; // off by 1000 on purpose
    return 0;
}

struct JacobianRun {
    std::vector<double> fjac;
    std::vector<double> probes;
    int nfev = 0;
    std::string out;
};

JacobianRun runJacobian(double x0, double x1, const int32_t side[2], const double step[2], const double rel[2],
                        const int32_t ulimited[2], const double ulimit[2], const int32_t debug[2] = nullptr,
                        const double abstol[2] = nullptr)
{
    const int m = 3;
    double x[2] = {x0, x1};
    Probe pr;
    double fvec[m];
    squares(m, 2, x, fvec, nullptr, &pr);
    pr.seen0.clear();
    const int32_t ifree[2] = {0, 1}, nodebug[2] = {0, 0};
    const double zeros[2] = {0, 0};
    JacobianRun r;
    r.fjac.assign(m * 2, -1);
    double wa[m], wa2[m];
    double* dvec[2];
    int32_t nfev = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(mp_fdjac2(squares, m, 2, ifree, 2, x, fvec, r.fjac.data(), 0, wa, &pr, &nfev, step, rel, side, ulimited,
                        ulimit, debug ? debug : nodebug, zeros, abstol ? abstol : zeros, wa2, dvec),
              0);
    r.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(x[0], x0) << "the vector is restored";
    EXPECT_EQ(x[1], x1);
    r.probes = pr.seen0;
    r.nfev = nfev;
    return r;
}

TEST(MpFdjac2, StepSizesAndDirections)
{
    const double none[2] = {0, 0};
    const int32_t oneSided[2] = {0, 0}, noLimit[2] = {0, 0};
    const double eps = std::sqrt(kMpMachEp);
    // A parameter at 0 with no step settings is probed at eps.
    JacobianRun r = runJacobian(0, 1, oneSided, none, none, noLimit, none);
    ASSERT_GE(r.probes.size(), 1u);
    EXPECT_DOUBLE_EQ(r.probes[0], eps);
    EXPECT_NEAR(eps, 1.49e-8, 1e-10);
    EXPECT_EQ(r.nfev, 2);
    // relstep 0.01 on -200 gives h = 2 and wins over step.
    const double rel[2] = {0.01, 0}, abs[2] = {5, 0};
    r = runJacobian(-200, 1, oneSided, abs, rel, noLimit, none);
    EXPECT_DOUBLE_EQ(r.probes[0], -198);
    // Just below an upper limit the probe goes backwards; above a lower limit it stays forward.
    const int32_t upper[2] = {1, 0};
    const double ulim[2] = {1.0, 0};
    const double absStep[2] = {0.1, 0};
    r = runJacobian(0.95, 1, oneSided, absStep, none, upper, ulim);
    EXPECT_DOUBLE_EQ(r.probes[0], 0.95 - 0.1);
    EXPECT_NEAR(r.fjac[0], (0.85 * 0.85 - 0.95 * 0.95) / -0.1, 1e-12);
    // Backward by request.
    const int32_t backward[2] = {-1, 0};
    r = runJacobian(0.5, 1, backward, absStep, none, noLimit, none);
    EXPECT_DOUBLE_EQ(r.probes[0], 0.4);
    // Central difference of x² at 3 with h = 0.5 is exactly 6 (times i + 1).
    const int32_t central[2] = {2, 0};
    const double half[2] = {0.5, 0};
    r = runJacobian(3, 1, central, half, none, noLimit, none);
    EXPECT_EQ(r.fjac[0], 6);
    EXPECT_EQ(r.fjac[1], 12);
    EXPECT_EQ(r.nfev, 3);
}

TEST(MpFdjac2, UserColumnsKeepTheirPlaceAmongNumericalOnes)
{
    const double none[2] = {0, 0};
    const int32_t noLimit[2] = {0, 0};
    // Parameter 0 numerical, parameter 1 by the function (which adds 1000 on purpose).
    const int32_t mixed[2] = {0, 3};
    JacobianRun r = runJacobian(1, 2, mixed, none, none, noLimit, none);
    EXPECT_NEAR(r.fjac[0], 2, 1e-6);
    EXPECT_NEAR(r.fjac[3], 40 + 1000, 1e-12);
    EXPECT_NEAR(r.fjac[5], 120 + 1000, 1e-12);
    EXPECT_EQ(r.nfev, 2); // one call for the user columns, one probe
    EXPECT_TRUE(r.out.empty());
}

TEST(MpFdjac2, DerivativeComparisonPrintout)
{
    const double none[2] = {0, 0};
    const int32_t noLimit[2] = {0, 0};
    // side 0 with debugging: the user column is compared with the numerical one; with both
    // tolerances 0 every row where either is nonzero is printed.
    const int32_t sides[2] = {0, 0}, debug[2] = {1, 0};
    JacobianRun r = runJacobian(1, 2, sides, none, none, noLimit, none, debug);
    EXPECT_NE(r.out.find("FJAC DEBUG BEGIN\n"), std::string::npos);
    EXPECT_NE(r.out.find("#        IPNT       FUNC    DERIV_U    DERIV_N   DIFF_ABS   DIFF_REL\n"), std::string::npos);
    EXPECT_NE(r.out.find("FJAC PARM 0\n"), std::string::npos);
    EXPECT_NE(r.out.find("FJAC DEBUG END\n"), std::string::npos);
    int rows = 0;
    for (size_t at = r.out.find("\n   "); at != std::string::npos; at = r.out.find("\n   ", at + 1))
        ++rows;
    EXPECT_EQ(rows, 3);
    EXPECT_NEAR(r.fjac[0], 2, 1e-6) << "the numerical value is kept";
    // A tolerance above the difference prints no row.
    const double wide[2] = {2000, 0};
    r = runJacobian(1, 2, sides, none, none, noLimit, none, debug, wide);
    EXPECT_EQ(r.out.find("\n   "), std::string::npos);
    // side 3 with debugging: the user column and its line, no numerical column.
    const int32_t user[2] = {3, 0};
    r = runJacobian(1, 2, user, none, none, noLimit, none, debug);
    EXPECT_NE(r.out.find("FJAC PARM 0\n"), std::string::npos);
    EXPECT_NEAR(r.fjac[0], 2 + 1000, 1e-12);
    EXPECT_EQ(r.probes.size(), 2u); // the user call and the probe of parameter 1
}

// ---- the fitter ------------------------------------------------------------------------------

struct Curve {
    std::vector<double> x, y;
    double lastNorm2 = -1; // Σ f² of the most recent call
    int failAfter = -1;    // calls after which the function fails (-1: never)
    double failRateBelow = -1e300; // the function fails for a rate below this
    int calls = 0;
};

// Residuals of p0 + p1·exp(p2·x).
int32_t decayResiduals(int32_t m, int32_t, double* p, double* f, double**, void* priv)
{
    auto* c = static_cast<Curve*>(priv);
    if ((c->failAfter >= 0 && c->calls >= c->failAfter) || p[2] < c->failRateBelow)
        return -7;
    ++c->calls;
    double s = 0;
    for (int i = 0; i < m; ++i) {
        f[i] = c->y[size_t(i)] - (p[0] + p[1] * std::exp(p[2] * c->x[size_t(i)]));
        s += f[i] * f[i];
    }
    c->lastNorm2 = s;
    return 0;
}

Curve decayCurve(int n, double noise, unsigned seed = 1)
{
    Curve c;
    std::mt19937 rng(seed);
    std::normal_distribution<double> e(0, noise);
    for (int i = 0; i < n; ++i) {
        c.x.push_back(0.1 * i);
        c.y.push_back(1 + 5 * std::exp(-0.7 * c.x.back()) + e(rng));
    }
    return c;
}

double sumSquares(Curve& c, const double* p)
{
    std::vector<double> f(c.x.size());
    const int calls = c.calls;
    decayResiduals(int32_t(c.x.size()), 3, const_cast<double*>(p), f.data(), nullptr, &c);
    c.calls = calls;
    double s = 0;
    for (double v : f)
        s += v * v;
    return s;
}

TEST(MpFit, DefaultsFromAnAllZeroConfigurationAndAFittedDecay)
{
    Curve c = decayCurve(80, 0.01);
    double p[3] = {0.5, 3, -0.3}, q[3] = {0.5, 3, -0.3};
    mp_config_struct zero;
    mp_result_struct r, rq;
    double xerr[3], covar[9], resid[80];
    r.xerror = xerr;
    r.covar = covar;
    r.resid = resid;
    const int32_t st = mp_fit(decayResiduals, 80, 3, p, nullptr, &zero, &c, &r);
    EXPECT_GT(st, 0);
    EXPECT_LE(st, 8);
    EXPECT_EQ(mp_fit(decayResiduals, 80, 3, q, nullptr, nullptr, &c, &rq), st);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(p[j], q[j]);
    EXPECT_NEAR(p[0], 1, 0.01);
    EXPECT_NEAR(p[1], 5, 0.02);
    EXPECT_NEAR(p[2], -0.7, 0.01);
    EXPECT_STREQ(r.version, "1.3");
    EXPECT_EQ(r.status, st);
    EXPECT_EQ(r.npar, 3);
    EXPECT_EQ(r.nfree, 3);
    EXPECT_EQ(r.nfunc, 80);
    EXPECT_EQ(r.npegged, 0);
    EXPECT_GT(r.niter, 1);
    EXPECT_GT(r.orignorm, r.bestnorm);
    double s = 0;
    for (double v : resid)
        s += v * v;
    EXPECT_NEAR(s, r.bestnorm, 1e-12 * s);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(xerr[j], std::sqrt(covar[j * 3 + j]), 1e-15);
    EXPECT_EQ(covar[1], covar[3]);
}

// The covariance of a straight-line fit is (JᵀJ)⁻¹ in closed form.
int32_t lineResiduals(int32_t m, int32_t, double* p, double* f, double**, void* priv)
{
    const auto* y = static_cast<const std::vector<double>*>(priv);
    for (int i = 0; i < m; ++i)
        f[i] = (*y)[size_t(i)] - (p[0] + p[1] * i);
    return 0;
}

TEST(MpFit, StraightLineAndItsCovarianceInClosedForm)
{
    const int m = 10;
    std::vector<double> y(m);
    for (int i = 0; i < m; ++i)
        y[size_t(i)] = 2 + 0.5 * i + ((i % 3) - 1) * 0.1;
    double sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (int i = 0; i < m; ++i) {
        sx += i;
        sxx += double(i) * i;
        sy += y[size_t(i)];
        sxy += i * y[size_t(i)];
    }
    const double det = m * sxx - sx * sx;
    const double b = (m * sxy - sx * sy) / det, a = (sy - b * sx) / m;
    double p[2] = {0, 0}, covar[4];
    mp_result_struct r;
    r.covar = covar;
    ASSERT_GT(mp_fit(lineResiduals, m, 2, p, nullptr, nullptr, &y, &r), 0);
    EXPECT_NEAR(p[0], a, 1e-9);
    EXPECT_NEAR(p[1], b, 1e-9);
    // From the finite-difference Jacobian: to its precision.
    EXPECT_NEAR(covar[0], sxx / det, 1e-7 * sxx / det);
    EXPECT_NEAR(covar[1], -sx / det, 1e-7 * sx / det);
    EXPECT_NEAR(covar[3], m / det, 1e-7 * m / det);
}

TEST(MpFit, NoIterationsGiveTheStartValueResults)
{
    Curve c = decayCurve(50, 0.01);
    double p[3] = {0.5, 3, -0.3};
    mp_config_struct cfg;
    cfg.maxiter = -1;
    mp_result_struct r;
    double covar[9];
    r.covar = covar;
    const int32_t st = mp_fit(decayResiduals, 50, 3, p, nullptr, &cfg, &c, &r);
    EXPECT_EQ(st, 5);
    EXPECT_EQ(p[0], 0.5);
    EXPECT_EQ(p[2], -0.3);
    EXPECT_EQ(r.niter, 1);
    EXPECT_EQ(r.bestnorm, r.orignorm);
    EXPECT_GT(covar[0], 0);
}

// The final call and the evaluation limit of the configuration.
TEST(MpFit, FinalCallAndEvaluationLimit)
{
    struct Case {
        int32_t finalcall, maxfev;
        bool oneMoreCall;
    } cases[] = {{0, 0, false}, {1, 0, true}, {-1, 0, true}, {5, 0, true}, {0, 9, false}, {1, 9, true}};
    Curve base = decayCurve(50, 0.01);
    double p0[3] = {0.5, 3, -0.3};
    mp_result_struct plain;
    ASSERT_GT(mp_fit(decayResiduals, 50, 3, p0, nullptr, nullptr, &base, &plain), 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "finalcall " << k.finalcall << " maxfev " << k.maxfev);
        Curve c = decayCurve(50, 0.01);
        double p[3] = {0.5, 3, -0.3};
        mp_config_struct cfg;
        cfg.finalcall = k.finalcall;
        cfg.maxfev = k.maxfev;
        mp_result_struct r;
        double resid[50];
        r.resid = resid;
        const int32_t st = mp_fit(decayResiduals, 50, 3, p, nullptr, &cfg, &c, &r);
        EXPECT_EQ(r.nfev, c.calls) << "every call counted";
        const int32_t fitCalls = r.nfev - (k.oneMoreCall ? 1 : 0);
        if (k.maxfev > 0) {
            EXPECT_EQ(st, kMpMaxIter);
            // Tested after each trial: at most one Jacobian (three calls) past the limit.
            EXPECT_GE(fitCalls, k.maxfev);
            EXPECT_LE(fitCalls, k.maxfev + 3);
        } else {
            EXPECT_EQ(st, plain.status);
            EXPECT_EQ(fitCalls, plain.nfev);
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(p[j], p0[j]);
        }
        if (k.oneMoreCall) {
            // The last call was at the returned parameters, and its residuals are reported.
            const double lastCall = c.lastNorm2;
            const double atResult = sumSquares(c, p);
            EXPECT_EQ(lastCall, atResult);
            double s = 0;
            for (double v : resid)
                s += v * v;
            EXPECT_EQ(s, atResult);
        }
    }
}

struct SetupCase {
    const char* name;
    int m, npar;
    bool function, params;
    int fixedMask;          // bit i: parameter i fixed
    double lo0, hi0;        // limits of parameter 0 (both in force when lo0 < 1e30)
    double start0;
    int32_t status;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class MpFitSetup : public ::testing::TestWithParam<SetupCase> {};

TEST_P(MpFitSetup, RefusedBeforeAnyCall)
{
    const SetupCase& c = GetParam();
    Curve curve = decayCurve(std::max(c.m, 1), 0.01);
    std::vector<double> p = {c.start0, 3, -0.3, 0, 0};
    p.resize(size_t(std::max(c.npar, 1)));
    std::vector<mp_par_struct> pars(p.size());
    for (size_t i = 0; i < pars.size(); ++i)
        pars[i].fixed = (c.fixedMask >> i) & 1;
    if (c.lo0 < 1e30) {
        pars[0].limited[0] = pars[0].limited[1] = 1;
        pars[0].limits[0] = c.lo0;
        pars[0].limits[1] = c.hi0;
    }
    mp_result_struct r;
    r.bestnorm = 77;
    const std::vector<double> before = p;
    EXPECT_EQ(mp_fit(c.function ? decayResiduals : nullptr, c.m, c.npar, c.params ? p.data() : nullptr, pars.data(),
                     nullptr, &curve, &r),
              c.status);
    EXPECT_EQ(curve.calls, 0);
    EXPECT_EQ(r.bestnorm, 77) << "no result record";
    EXPECT_EQ(p, before);
}

INSTANTIATE_TEST_SUITE_P(Table, MpFitSetup,
                         ::testing::Values(SetupCase{"noFunction", 50, 3, false, true, 0, 1e31, 0, 0.5, -17},
                                           SetupCase{"noResiduals", 0, 3, true, true, 0, 1e31, 0, 0.5, -18},
                                           SetupCase{"noParameterArray", 50, 3, true, false, 0, 1e31, 0, 0.5, -18},
                                           SetupCase{"noParameters", 50, 0, true, true, 0, 1e31, 0, 0.5, -19},
                                           SetupCase{"everyParameterFixed", 50, 3, true, true, 7, 1e31, 0, 0.5, -19},
                                           SetupCase{"startBelowItsLimit", 50, 3, true, true, 0, 1, 2, 0.5, -21},
                                           SetupCase{"startAboveItsLimit", 50, 3, true, true, 0, 0, 0.2, 0.5, -21},
                                           SetupCase{"freeWithEqualLimits", 50, 3, true, true, 0, 0.5, 0.5, 0.5, -22},
                                           SetupCase{"fewerResidualsThanFree", 2, 3, true, true, 0, 1e31, 0, 0.5, -24}));

TEST(MpFit, FixedParameterWithEqualLimitsIsAccepted)
{
    Curve c = decayCurve(50, 0.01);
    double p[3] = {1, 3, -0.3};
    mp_par_struct pars[3];
    pars[0].fixed = 1;
    pars[0].limited[0] = pars[0].limited[1] = 1;
    pars[0].limits[0] = pars[0].limits[1] = 1;
    mp_result_struct r;
    ASSERT_GT(mp_fit(decayResiduals, 50, 3, p, pars, nullptr, &c, &r), 0);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(r.nfree, 2);
    EXPECT_EQ(r.npegged, 1);
    EXPECT_NEAR(p[2], -0.7, 0.01);
}

TEST(MpFit, FunctionFailures)
{
    // At the start values: status 0, nothing written.
    Curve c = decayCurve(50, 0.01);
    c.failAfter = 0;
    double p[3] = {0.5, 3, -0.3};
    mp_result_struct r;
    r.bestnorm = 77;
    EXPECT_EQ(mp_fit(decayResiduals, 50, 3, p, nullptr, nullptr, &c, &r), 0);
    EXPECT_EQ(r.bestnorm, 77);
    EXPECT_EQ(p[0], 0.5);
    // In the Jacobian: status 0 as well.
    c = decayCurve(50, 0.01);
    c.failAfter = 2;
    EXPECT_EQ(mp_fit(decayResiduals, 50, 3, p, nullptr, nullptr, &c, &r), 0);
    EXPECT_EQ(r.bestnorm, 77);
    // At a trial point (the rate on its way from -0.3 to -0.7 passes -0.6, where the function
    // fails): the function's code, the record filled, the last accepted values back.
    c = decayCurve(50, 0.01);
    c.failRateBelow = -0.6;
    EXPECT_EQ(mp_fit(decayResiduals, 50, 3, p, nullptr, nullptr, &c, &r), -7);
    EXPECT_EQ(r.status, -7);
    EXPECT_GE(p[2], -0.6);
    c.failRateBelow = -1e300;
    EXPECT_NEAR(r.bestnorm, sumSquares(c, p), 1e-12 * r.bestnorm);
}

// Residuals of a straight line that are no number at the start values (`atStart`), or only where
// the Jacobian probes the slope. The function takes any parameters, no number included; past
// kNanLineCallCap calls it fails, so that a fit that would never end shows as a failure of the
// Jacobian (status 0) instead of hanging the test.
struct NanLine {
    bool atStart = false;
    int calls = 0;
};
constexpr int kNanLineCallCap = 100000;

int32_t nanLineResiduals(int32_t m, int32_t, double* p, double* f, double**, void* priv)
{
    auto* c = static_cast<NanLine*>(priv);
    if (++c->calls > kNanLineCallCap)
        return -9;
    const bool slopeProbe = p[0] == 0.5 && p[1] != 0.3;
    for (int i = 0; i < m; ++i)
        f[i] = c->atStart || slopeProbe ? NAN : 1 + 0.2 * i - (p[0] + p[1] * 0.1 * i);
    return 0;
}

// A sum of squares or a Jacobian that is no number gives the fit nothing to go by: it ends as a
// non-finite Jacobian, with or without the finite check, never as a success and never by going
// round the same pass for ever.
TEST(MpFit, ResidualsThatAreNoNumberEndTheFit)
{
    struct Case {
        const char* name;
        bool atStart, limits;
        int32_t finitecheck;
    } cases[] = {
        {"probe", false, false, 0},          {"probeWithLimits", false, true, 0},
        {"probeChecked", false, false, 1},   {"start", true, false, 0},
        {"startWithLimits", true, true, 0},  {"startChecked", true, false, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        NanLine c;
        c.atStart = k.atStart;
        double p[2] = {0.5, 0.3};
        mp_par_struct pars[2];
        for (auto& q : pars) {
            q.limited[0] = q.limited[1] = k.limits ? 1 : 0;
            q.limits[0] = -10;
            q.limits[1] = 10;
        }
        mp_config_struct cfg;
        cfg.finitecheck = k.finitecheck;
        mp_result_struct r;
        r.bestnorm = 77;
        EXPECT_EQ(mp_fit(nanLineResiduals, 20, 2, p, pars, &cfg, &c, &r), kMpErrNan);
        EXPECT_LT(c.calls, 10);
        EXPECT_EQ(p[0], 0.5);
        EXPECT_EQ(p[1], 0.3);
        EXPECT_EQ(r.bestnorm, 77) << "no result record";
    }
}

TEST(MpFit, LimitsHoldAndAStepLandsExactlyOnTheLimit)
{
    Curve c = decayCurve(60, 0.0);
    // The rate may not be faster than -0.5 (the truth is -0.7); the amplitude is capped at 4.
    double p[3] = {0.5, 3, -0.2};
    mp_par_struct pars[3];
    pars[2].limited[0] = pars[2].limited[1] = 1;
    pars[2].limits[0] = -0.5;
    pars[2].limits[1] = 0;
    pars[1].limited[1] = 1;
    pars[1].limits[1] = 4;
    mp_result_struct r;
    const int32_t st = mp_fit(decayResiduals, 60, 3, p, pars, nullptr, &c, &r);
    EXPECT_GT(st, 0);
    EXPECT_EQ(p[1], 4) << "exactly on the limit";
    EXPECT_GE(p[2], -0.5);
    EXPECT_EQ(r.npegged, p[2] == -0.5 ? 2 : 1);
    // Started on a limit whose gradient points outwards, the parameter does not move.
    double q[3] = {1, 4, -0.5};
    ASSERT_GT(mp_fit(decayResiduals, 60, 3, q, pars, nullptr, &c, &r), 0);
    EXPECT_EQ(q[1], 4);
    EXPECT_EQ(q[2], -0.5);
}

// The sum of squares reported must be that of the parameters returned, also when the run's
// last trial was rejected (a caller choosing among fits by it picks by what it gets).
TEST(MpFit, BestnormIsTheNormOfTheReturnedParameters)
{
    int endedOnARejectedTrial = 0;
    // Far starts make rejected trials; evaluation limits stop runs after every kind of trial.
    const double starts[][3] = {{10, 0.1, -5}, {0.5, 3, -0.3}, {-3, 20, -2}, {1, 1, 1}};
    for (const auto& st0 : starts)
        for (int32_t maxfev = 5; maxfev <= 30; ++maxfev) {
            Curve c = decayCurve(40, 0.05);
            double p[3] = {st0[0], st0[1], st0[2]};
            mp_config_struct cfg;
            cfg.maxfev = maxfev;
            mp_result_struct r;
            const int32_t st = mp_fit(decayResiduals, 40, 3, p, nullptr, &cfg, &c, &r);
            ASSERT_GT(st, 0) << maxfev;
            const double lastCall = c.lastNorm2;
            const double atResult = sumSquares(c, p);
            EXPECT_NEAR(r.bestnorm, atResult, 1e-12 * atResult) << "start " << st0[0] << " maxfev " << maxfev;
            if (!(lastCall <= atResult * (1 + 1e-12)))
                ++endedOnARejectedTrial;
        }
    EXPECT_GT(endedOnARejectedTrial, 0) << "no run ended on a rejected trial: the case is not tested";
}

// ---- against scipy.optimize.least_squares ------------------------------------------------------

TEST(MpFitAgainstScipy, BoundedDecayLikeLeastSquares)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    Curve c = decayCurve(100, 0.02, 3);
    struct Case {
        double lo[3], hi[3], start[3];
    } cases[] = {
        {{-10, 0, -5}, {10, 50, 0}, {0.5, 3, -0.3}},   // bounds not reached
        {{-10, 0, -0.5}, {10, 50, 0}, {0.5, 3, -0.3}}, // the rate held at its bound
        {{1.2, 0, -5}, {10, 4.5, 0}, {1.5, 3, -0.3}},  // offset and amplitude held
    };
    for (const Case& k : cases) {
        double p[3] = {k.start[0], k.start[1], k.start[2]};
        mp_par_struct pars[3];
        for (int j = 0; j < 3; ++j) {
            pars[j].limited[0] = pars[j].limited[1] = 1;
            pars[j].limits[0] = k.lo[j];
            pars[j].limits[1] = k.hi[j];
        }
        mp_result_struct r;
        ASSERT_GT(mp_fit(decayResiduals, 100, 3, p, pars, nullptr, &c, &r), 0);
        QJsonObject job;
        QJsonArray x, y, lo, hi, s;
        for (size_t i = 0; i < c.x.size(); ++i) {
            x.append(c.x[i]);
            y.append(c.y[i]);
        }
        for (int j = 0; j < 3; ++j) {
            lo.append(k.lo[j]);
            hi.append(k.hi[j]);
            s.append(k.start[j]);
        }
        job["x"] = x;
        job["y"] = y;
        job["lo"] = lo;
        job["hi"] = hi;
        job["p0"] = s;
        const QString out = pypeer::run(QStringLiteral(R"(
import sys, json, numpy as np
from scipy.optimize import least_squares
j = json.loads(sys.argv[1]); x = np.array(j['x']); y = np.array(j['y'])
r = least_squares(lambda p: y - (p[0] + p[1] * np.exp(p[2] * x)), j['p0'], bounds=(j['lo'], j['hi']),
                  method='trf', xtol=1e-15, ftol=1e-15, gtol=1e-15)
print(json.dumps({'p': list(r.x), 'cost': float(2 * r.cost)}))
)"),
                                        {QString::fromUtf8(QJsonDocument(job).toJson(QJsonDocument::Compact))});
        const QJsonObject o = QJsonDocument::fromJson(out.toUtf8()).object();
        ASSERT_FALSE(o.isEmpty()) << out.toStdString();
        const QJsonArray q = o["p"].toArray();
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(p[j], q[j].toDouble(), 1e-5 * std::max(1.0, std::fabs(p[j]))) << j;
            EXPECT_GE(p[j], k.lo[j]);
            EXPECT_LE(p[j], k.hi[j]);
        }
        EXPECT_NEAR(r.bestnorm, o["cost"].toDouble(), 1e-8 * r.bestnorm);
    }
}

// Without limits the fitter is MINPACK-1's lmdif step for step: scipy's leastsq runs lmdif itself
// with the same tolerances, step factor and evaluation limit, and must end with the same status
// after the same number of calls, at the same parameters (to the few digits that the decimal
// machine precision of the difference steps, against lmdif's exact one, moves them).
int32_t peerProblemResiduals(int32_t m, int32_t, double* p, double* f, double**, void* priv)
{
    const int kind = *static_cast<const int*>(priv);
    static const double mmX[] = {0.038, 0.194, 0.425, 0.626, 1.253, 2.5, 3.74};
    static const double mmY[] = {0.05, 0.127, 0.094, 0.2122, 0.2729, 0.2665, 0.3317};
    for (int i = 0; i < m; ++i) {
        if (kind == 0) {
            const double x = 0.1 * i;
            f[i] = 1 + 5 * std::exp(-0.7 * x) + 0.01 * std::sin(7.0 * i) - (p[0] + p[1] * std::exp(p[2] * x));
        } else if (kind == 1) {
            f[i] = i == 0 ? 10 * (p[1] - p[0] * p[0]) : 1 - p[0];
        } else {
            f[i] = mmY[i] - p[0] * mmX[i] / (p[1] + mmX[i]);
        }
    }
    return 0;
}

TEST(MpFitAgainstScipy, UnboundedRunsLikeMinpackLmdif)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy");
    struct Problem {
        int kind, m, n;
        double start[3];
    } problems[] = {
        {0, 40, 3, {0.5, 3, -0.3}}, // offset decay
        {1, 2, 2, {-1.2, 1}},       // Rosenbrock's valley
        {2, 7, 2, {0.9, 0.2}},      // Michaelis-Menten
    };
    // Evaluation limits with the default tolerances, then tolerances that end the runs by the
    // gradient test (4) and by both the sum-of-squares and the step-bound tests (1, 2, 3).
    struct Settings {
        int maxfev;
        double ftol, xtol, gtol;
    } settings[] = {
        {0, 1e-10, 1e-10, 1e-10}, {5, 1e-10, 1e-10, 1e-10},   {9, 1e-10, 1e-10, 1e-10},
        {13, 1e-10, 1e-10, 1e-10}, {20, 1e-10, 1e-10, 1e-10}, {0, 1e-300, 1e-300, 1e-3},
        {0, 1e-3, 1e-3, 1e-300},
    };
    QJsonArray cases;
    std::vector<std::vector<double>> ours;
    std::vector<std::pair<int32_t, int32_t>> ourCounts;
    for (const Problem& pb : problems)
        for (const Settings& set : settings) {
            std::vector<double> p(pb.start, pb.start + pb.n);
            mp_config_struct cfg;
            cfg.maxfev = set.maxfev;
            cfg.ftol = set.ftol;
            cfg.xtol = set.xtol;
            cfg.gtol = set.gtol;
            cfg.maxiter = 100000; // lmdif has no iteration limit
            mp_result_struct r;
            int kind = pb.kind;
            const int32_t st = mp_fit(peerProblemResiduals, pb.m, pb.n, p.data(), nullptr, &cfg, &kind, &r);
            ours.push_back(p);
            ourCounts.emplace_back(st, r.nfev);
            QJsonObject c;
            c["kind"] = pb.kind;
            c["maxfev"] = set.maxfev;
            c["ftol"] = set.ftol;
            c["xtol"] = set.xtol;
            c["gtol"] = set.gtol;
            QJsonArray s;
            for (int j = 0; j < pb.n; ++j)
                s.append(pb.start[j]);
            c["p0"] = s;
            cases.append(c);
        }
    const QString out = pypeer::run(QStringLiteral(R"(
import sys, json, numpy as np
from scipy.optimize import leastsq
i40 = np.arange(40.0); x40 = 0.1 * i40; y40 = 1 + 5 * np.exp(-0.7 * x40) + 0.01 * np.sin(7.0 * i40)
mx = np.array([0.038, 0.194, 0.425, 0.626, 1.253, 2.5, 3.74])
my = np.array([0.05, 0.127, 0.094, 0.2122, 0.2729, 0.2665, 0.3317])
f = [lambda p: y40 - (p[0] + p[1] * np.exp(p[2] * x40)),
     lambda p: np.array([10 * (p[1] - p[0] ** 2), 1 - p[0]]),
     lambda p: my - p[0] * mx / (p[1] + mx)]
res = []
for c in json.loads(sys.argv[1]):
    x, cov, info, msg, ier = leastsq(f[c['kind']], c['p0'], full_output=True, ftol=c['ftol'], xtol=c['xtol'],
                                     gtol=c['gtol'], epsfcn=2.220446e-16, factor=100,
                                     maxfev=c['maxfev'] if c['maxfev'] > 0 else 100000)
    res.append({'status': int(ier), 'nfev': int(info['nfev']), 'p': [float(v) for v in x]})
print(json.dumps(res))
)"),
                                    {QString::fromUtf8(QJsonDocument(cases).toJson(QJsonDocument::Compact))});
    const QJsonArray ref = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(ref.size(), cases.size()) << out.toStdString();
    for (qsizetype k = 0; k < ref.size(); ++k) {
        const QJsonObject o = ref[k].toObject();
        const auto what = [&] {
            const QJsonObject c = cases[k].toObject();
            return "problem " + std::to_string(c["kind"].toInt()) + " maxfev " + std::to_string(c["maxfev"].toInt()) +
                   " gtol " + std::to_string(c["gtol"].toDouble());
        };
        EXPECT_EQ(ourCounts[size_t(k)].first, o["status"].toInt()) << what();
        EXPECT_EQ(ourCounts[size_t(k)].second, o["nfev"].toInt()) << what();
        const QJsonArray q = o["p"].toArray();
        ASSERT_EQ(size_t(q.size()), ours[size_t(k)].size()) << what();
        for (qsizetype j = 0; j < q.size(); ++j)
            EXPECT_NEAR(ours[size_t(k)][size_t(j)], q[j].toDouble(), 1e-6 * std::max(1.0, std::fabs(q[j].toDouble())))
                << what() << " parameter " << j;
    }
}

} // namespace
