#include "fitting/curveFit.h"
#include "fitting/curveFitFunc.h"
#include "fitting/curveFitInitialGuess.h"
#include "fitting/lmFitGeneralAlglib.h"
#include "fitting/lmStep.h"

#include "core/qvStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double kUntouched = 12345.0;

struct Points {
    std::vector<double> x, y;
    std::vector<float> xf, yf;
};

// n points of a model with seeded noise.
Points modelPoints(int model, const std::vector<double>& p, int n, double x0, double x1, double noise,
                   unsigned seed = 11)
{
    Points s;
    std::mt19937 rng(seed);
    std::normal_distribution<double> e(0.0, noise);
    for (int i = 0; i < n; ++i) {
        const double x = x0 + (x1 - x0) * i / std::max(1, n - 1);
        s.x.push_back(x);
        s.y.push_back(curveFitModelValue(model, p.data(), x) + (noise > 0 ? e(rng) : 0.0));
        s.xf.push_back(float(s.x.back()));
        s.yf.push_back(float(s.y.back()));
    }
    return s;
}

// ---- statuses and what is written --------------------------------------------------------------

struct ErrorCase {
    const char* name;
    int model;
    int n;
    int guess;
    bool lower;       // pass lower bounds (library path)
    bool nanData;     // one ordinate is NaN
    int64_t status;
    bool params2Zero; // params[2] is 0 afterwards (else untouched)
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CurveFitErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CurveFitErrors, StatusAndWhatIsWritten)
{
    const ErrorCase& c = GetParam();
    Points s = modelPoints(2, {1, 5, -0.5}, 20, 0, 8, 0);
    if (c.nanData)
        s.y[7] = std::nan("");
    std::vector<double> p(8, kUntouched);
    p[0] = 1;
    p[1] = 4;
    p[2] = -0.3;
    p[3] = kUntouched;
    const double lower[6] = {-1e9, -1e9, -1e9, -1e9, -1e9, -1e9};
    double rms = kUntouched;
    const int64_t st = curveFit(s.x.data(), s.y.data(), c.n, p.data(), c.model, c.guess, &rms,
                                c.lower ? lower : nullptr);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(rms, kUntouched) << "no residual without a fit";
    if (c.params2Zero) {
        EXPECT_EQ(p[2], 0);
    } else {
        EXPECT_EQ(p[2], -0.3);
    }
    // Nothing past the model's own parameters is ever written.
    const int k = std::max(curveFitParamCount(c.model), 0);
    for (int j = std::max(k, 3); j < 8; ++j)
        EXPECT_EQ(p[size_t(j)], kUntouched) << "index " << j;
    if (c.status == 266) {
        EXPECT_EQ(currentErrorText(), QStringLiteral("ALG error in lm_fit_general_alglib()"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurveFitErrors,
    ::testing::Values(ErrorCase{"noPointsOfAThreeParameterModel", 2, 0, 0, false, false, 256, true},
                      ErrorCase{"noPointsOfATwoParameterModel", 1, 0, 0, false, false, 256, false},
                      ErrorCase{"guessWithoutPointsReadsNothing", 2, 0, 1, false, false, 256, false},
                      ErrorCase{"unknownModel", 9, 20, 0, false, false, 256, false},
                      ErrorCase{"unknownModelWithGuess", 0, 20, 1, false, false, 256, false},
                      ErrorCase{"notANumberInTheData", 2, 20, 0, false, true, 256, true},
                      ErrorCase{"libraryRefusesAModelWithoutParameters", 0, 20, 0, true, false, 266, false},
                      ErrorCase{"libraryRefusesNotANumber", 2, 20, 0, true, true, 266, false}));

TEST(CurveFitFloat, OptionalArraysAre270AfterTheGuess)
{
    const Points s = modelPoints(2, {1, 5, -0.5}, 20, 0, 8, 0);
    const double w[20] = {1};
    for (int which = 0; which < 4; ++which) {
        double p[3] = {kUntouched, kUntouched, kUntouched};
        const double* opt[4] = {nullptr, nullptr, nullptr, nullptr};
        opt[which] = w;
        EXPECT_EQ(curveFitFloat(s.xf.data(), s.yf.data(), 20, p, 2, 1, nullptr, opt[0], opt[1], opt[2], opt[3]), 270);
        double g[3];
        curveFitInitialGuessFloat(2, arrayT<float>(const_cast<float*>(s.xf.data()), 20),
                                  arrayT<float>(const_cast<float*>(s.yf.data()), 20), g);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(p[j], g[j]);
    }
}

// The float entry fits what the double one fits, to single-precision data.
TEST(CurveFitFloat, FitsLikeTheDoubleEntry)
{
    for (int model : {1, 2, 5, 6}) {
        const std::vector<std::vector<double>> truth = {
            {}, {3, -0.5}, {1, 10, -0.5}, {}, {}, {1, -2, 0.5}, {2, 1.5, 4}};
        const Points s = modelPoints(model, truth[size_t(model)], 300, model == 5 ? -3 : 0, 10, 1e-3);
        double pd[6] = {}, pf[6] = {}, rd = -1, rf = -1;
        ASSERT_EQ(curveFit(s.x.data(), s.y.data(), 300, pd, model, 1, &rd), 0) << model;
        ASSERT_EQ(curveFitFloat(s.xf.data(), s.yf.data(), 300, pf, model, 1, &rf), 0) << model;
        for (int j = 0; j < curveFitParamCount(model); ++j)
            EXPECT_NEAR(pf[j], pd[j], 1e-3 * std::max(1.0, std::fabs(pd[j]))) << model << " " << j;
        EXPECT_NEAR(rf, rd, 1e-4);
    }
}

// ---- closing the iteration -----------------------------------------------------------------

// A line whose slope is the sum of two parameters: both have the same derivative, so the damped
// systems are solvable and the undamped closing one is singular. The converged fit is kept.
double sumSlope(const double* p, double* d, void*, double x)
{
    if (d)
        d[0] = d[1] = x;
    return (p[0] + p[1]) * x;
}

TEST(CurveFitClosing, SingularClosingCallKeepsTheConvergedFit)
{
    std::vector<double> x(30), y(30);
    for (int i = 0; i < 30; ++i) {
        x[size_t(i)] = 0.1 * (i + 1);
        y[size_t(i)] = 3 * x[size_t(i)] + (i % 2 ? 1e-3 : -1e-3);
    }
    double p[2] = {0.5, 0.5};
    double rms = -1;
    ASSERT_EQ(curveFitFunc(x.data(), y.data(), 30, p, sumSlope, 2, nullptr, &rms), 0);
    EXPECT_NEAR(p[0] + p[1], 3, 1e-4);
    EXPECT_NEAR(rms, 1e-3, 1e-4);
    // The engine itself reports the singular closing system.
    LmState st;
    st.nParams = 2;
    st.nFit = 2;
    st.fitIndex[0] = 0;
    st.fitIndex[1] = 1;
    double q[2] = {p[0], p[1]};
    ASSERT_EQ(lmStep(x.data(), y.data(), 30, q, st, 0, sumSlope), 0);
    st.lambda = 0;
    EXPECT_EQ(lmStep(x.data(), y.data(), 30, q, st, 0, sumSlope), 256);
}

// Start values that already are the answer leave χ² at 0: no step can lower it, and the fit is
// converged, not failed.
TEST(CurveFitClosing, ExactStartValuesAreAConvergedFit)
{
    std::vector<double> x(10), y(10, 0.0);
    for (int i = 0; i < 10; ++i)
        x[size_t(i)] = i;
    double p[3] = {0, 0, 0};
    double rms = -1;
    EXPECT_EQ(curveFit(x.data(), y.data(), 10, p, 5, 1, &rms), 0);
    EXPECT_EQ(rms, 0);
    EXPECT_EQ(p[0], 0);
}

// Fitting again from the fitted values: the Gauss-Newton step then changes χ² by rounding only
// and is rejected as often as accepted; the fit stays converged.
TEST(CurveFitClosing, RefitFromTheFittedValuesStaysConverged)
{
    for (unsigned seed = 0; seed < 50; ++seed) {
        const Points s = modelPoints(2, {1, 5, -0.4}, 100, 0, 10, 0.05, seed);
        double p[3] = {0, 0, 0}, rms = -1;
        ASSERT_EQ(curveFit(s.x.data(), s.y.data(), 100, p, 2, 1, &rms), 0) << seed;
        const double first[3] = {p[0], p[1], p[2]};
        for (int again = 0; again < 2; ++again) {
            ASSERT_EQ(curveFit(s.x.data(), s.y.data(), 100, p, 2, 0, &rms), 0) << "seed " << seed;
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(p[j], first[j], 1e-3 * std::max(1.0, std::fabs(first[j])));
        }
    }
}

// A heavily damped step gains little because it is short, not because the fit has arrived: a
// rising exponential whose start guess is a decay must still be followed up.
TEST(CurveFitClosing, HeavilyDampedSmallGainDoesNotStopTheFit)
{
    const Points s = modelPoints(1, {10, 0.05}, 40, 0, 39, 0);
    double p[2] = {0, 0}, rms = -1;
    ASSERT_EQ(curveFit(s.x.data(), s.y.data(), 40, p, 1, 1, &rms), 0);
    EXPECT_NEAR(p[0], 10, 1e-3);
    EXPECT_NEAR(p[1], 0.05, 1e-5);
    EXPECT_LT(rms, 1e-3);
}

// ---- start values ----------------------------------------------------------------------------

TEST(CurveFitGuess, EqualEndAbscissaeAndReversalAndFloatTwin)
{
    std::vector<double> x = {2, 3, 5, 2}, y = {4, 1, 0.5, 3};
    const arrayT<double> ax(x.data(), 4), ay(y.data(), 4);
    double p[6] = {};
    curveFitInitialGuess(1, ax, ay, p);
    EXPECT_DOUBLE_EQ(p[1], -100000);
    curveFitInitialGuess(3, ax, ay, p);
    EXPECT_DOUBLE_EQ(p[2], -50000);
    EXPECT_DOUBLE_EQ(p[4], -200000);
    curveFitInitialGuess(4, ax, ay, p);
    EXPECT_EQ(p[0], p[2]);
    EXPECT_EQ(p[1], p[3]);

    // An odd count read backwards gives the same start values, in both precisions.
    std::vector<double> fx = {0, 1, 2, 3, 4, 5, 6}, fy = {9, 6, 4.5, 3, 2.5, 2.2, 2};
    std::vector<double> rx(fx.rbegin(), fx.rend()), ry(fy.rbegin(), fy.rend());
    std::vector<float> ffx(fx.begin(), fx.end()), ffy(fy.begin(), fy.end());
    for (int model = 1; model <= 7; ++model) {
        double a[6] = {}, b[6] = {}, c[6] = {};
        curveFitInitialGuess(model, arrayT<double>(fx.data(), 7), arrayT<double>(fy.data(), 7), a);
        curveFitInitialGuess(model, arrayT<double>(rx.data(), 7), arrayT<double>(ry.data(), 7), b);
        curveFitInitialGuessFloat(model, arrayT<float>(ffx.data(), 7), arrayT<float>(ffy.data(), 7), c);
        for (int j = 0; j < curveFitParamCount(model); ++j) {
            EXPECT_EQ(a[j], b[j]) << model << " " << j;
            EXPECT_NEAR(c[j], a[j], 1e-6 * std::max(1.0, std::fabs(a[j]))) << model << " " << j;
        }
    }
}

// ---- caller-supplied models ----------------------------------------------------------------

// A sine of a frequency the caller hands through user data: amplitude and offset are fitted.
double sineModel(const double* p, double* d, void* userData, double x)
{
    const double w = *static_cast<const double*>(userData);
    const double s = std::sin(w * x + p[2]);
    if (d) {
        d[0] = s;
        d[1] = 1;
        d[2] = p[0] * std::cos(w * x + p[2]);
    }
    return p[0] * s + p[1];
}

TEST(CurveFitFunc, FitsACallerModelWithItsUserData)
{
    double w = 2.0;
    std::mt19937 rng(3);
    std::normal_distribution<double> e(0, 0.01);
    std::vector<double> x(200), y(200);
    for (int i = 0; i < 200; ++i) {
        x[size_t(i)] = 0.05 * i;
        y[size_t(i)] = 1.5 * std::sin(w * x[size_t(i)] + 0.3) + 0.7 + e(rng);
    }
    double p[3] = {1, 0, 0};
    double rms = -1;
    ASSERT_EQ(curveFitFunc(x.data(), y.data(), 200, p, sineModel, 3, &w, &rms), 0);
    EXPECT_NEAR(p[0], 1.5, 5e-3);
    EXPECT_NEAR(p[1], 0.7, 5e-3);
    EXPECT_NEAR(p[2], 0.3, 5e-3);
    EXPECT_NEAR(rms, 0.01, 2e-3);
    // Refused arguments.
    EXPECT_EQ(curveFitFunc(x.data(), y.data(), 200, p, sineModel, 0, &w, nullptr), 256);
    EXPECT_EQ(curveFitFunc(x.data(), y.data(), 200, p, sineModel, 7, &w, nullptr), 256);
    EXPECT_EQ(curveFitFunc(x.data(), y.data(), 200, p, nullptr, 3, &w, nullptr), 256);
    EXPECT_EQ(curveFitFunc(x.data(), y.data(), 0, p, sineModel, 3, &w, nullptr), 256);
}

TEST(CurveFitAlglib, BoundsNeedBothSidesAndTheIterationLimitFails)
{
    const Points s = modelPoints(6, {2, 1, 5}, 100, 0, 10, 0);
    const double lower[3] = {-1e9, 1e-6, 6.0}, upper[3] = {1e9, 1e9, 1e9};
    // Both given: the centre stays at its bound.
    double p[3] = {1.5, 2, 6.5}, rms = -1;
    ASSERT_EQ(curveFitAlglib(s.x.data(), s.y.data(), nullptr, 100, p, fitGaussModel, 3, nullptr, lower, upper, nullptr,
                             100, &rms, nullptr),
              0);
    EXPECT_NEAR(p[2], 6.0, 1e-9);
    EXPECT_GT(rms, 0.01);
    // The lower bounds alone are ignored: the truth is found.
    double q[3] = {1.5, 2, 6.5};
    ASSERT_EQ(curveFitAlglib(s.x.data(), s.y.data(), nullptr, 100, q, fitGaussModel, 3, nullptr, lower, nullptr,
                             nullptr, 100, &rms, nullptr),
              0);
    EXPECT_NEAR(q[2], 5.0, 1e-4);
    // curveFit keeps its own meaning: a lower bound alone holds.
    double r[3] = {1.5, 2, 6.5};
    ASSERT_EQ(curveFit(s.x.data(), s.y.data(), 100, r, 6, 0, &rms, lower), 0);
    EXPECT_NEAR(r[2], 6.0, 1e-9);
    // One iteration is not enough: 256 and the start values stay.
    double t[3] = {1.5, 2, 6.5};
    EXPECT_EQ(curveFitAlglib(s.x.data(), s.y.data(), nullptr, 100, t, fitGaussModel, 3, nullptr, nullptr, nullptr,
                             nullptr, 1, nullptr, nullptr),
              256);
    EXPECT_EQ(t[0], 1.5);
    EXPECT_EQ(t[2], 6.5);
    // A zero scale is refused by the library.
    const double zero[3] = {1, 0, 1};
    EXPECT_EQ(curveFitAlglib(s.x.data(), s.y.data(), nullptr, 100, t, fitGaussModel, 3, nullptr, nullptr, nullptr,
                             zero, 100, nullptr, nullptr),
              266);
    EXPECT_EQ(t[0], 1.5);
}

// The worker on the library's own arrays, as the lifetime fit calls it: two parameters, bounds,
// weights and 100 iterations; and a model without parameters is refused with the stored text.
TEST(CurveFitAlglib, WorkerOnLibraryArrays)
{
    const int n = 80;
    alglib::real_2d_array x;
    alglib::real_1d_array y, w;
    x.setlength(n, 1);
    y.setlength(n);
    w.setlength(n);
    for (int i = 0; i < n; ++i) {
        x[i][0] = 0.1 * i;
        y[i] = 7 * std::exp(-0.9 * x[i][0]);
        w[i] = i < 40 ? 1 : 0.5;
    }
    double p[2] = {5, -0.5}, rms = -1, wrms = -1;
    const double lo[2] = {0, -5}, hi[2] = {100, 0};
    ASSERT_EQ(lm_fit_general_alglib(x, y, &w, p, fitExpModel, 2, nullptr, lo, hi, nullptr, 100, &rms, &wrms), 0);
    EXPECT_NEAR(p[0], 7, 1e-4);
    EXPECT_NEAR(p[1], -0.9, 1e-4);
    EXPECT_LT(rms, 1e-4);
    EXPECT_GE(wrms, 0);
    double q[2] = {5, -0.5};
    EXPECT_EQ(lm_fit_general_alglib(x, y, nullptr, q, fitExpModel, 0, nullptr, nullptr, nullptr, nullptr, 100, nullptr,
                                    nullptr),
              266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("ALG error in lm_fit_general_alglib()"));
    EXPECT_EQ(q[0], 5);
}

} // namespace
