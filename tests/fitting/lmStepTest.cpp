#include "fitting/fitModels.h"
#include "fitting/lmIterate.h"
#include "fitting/lmStep.h"
#include "fitting/lmStepAvx2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// ---- model functions -----------------------------------------------------------------------

struct ModelFunctionCase {
    int model;
    std::vector<double> p;
};

void PrintTo(const ModelFunctionCase& c, std::ostream* os) { *os << "model " << c.model; }

class ModelFunctions : public ::testing::TestWithParam<ModelFunctionCase> {};

// Each function's derivatives against central differences of its own value, and the float twin
// against the double one, over a range of abscissae.
TEST_P(ModelFunctions, DerivativesMatchDifferencesAndFloatTwinAgrees)
{
    const ModelFunctionCase& c = GetParam();
    const FitModelFunc f = fitModelFunction(c.model);
    const FitModelFuncFloat ff = fitModelFunctionFloat(c.model);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(ff, nullptr);
    const int k = curveFitParamCount(c.model);
    ASSERT_EQ(int(c.p.size()), k);
    for (double x = -2; x <= 6; x += 0.37) {
        double d[8] = {}, df[8] = {};
        const double v = f(c.p.data(), d, nullptr, x);
        EXPECT_DOUBLE_EQ(v, f(c.p.data(), nullptr, nullptr, x)) << "the value does not depend on the derivatives";
        EXPECT_DOUBLE_EQ(v, curveFitModelValue(c.model, c.p.data(), x));
        const float xf = float(x);
        const double vf = ff(c.p.data(), df, nullptr, xf);
        const double vd = f(c.p.data(), nullptr, nullptr, double(xf));
        EXPECT_NEAR(vf, vd, 1e-5 * std::max(1.0, std::fabs(vd))) << "x " << x;
        for (int j = 0; j < k; ++j) {
            std::vector<double> hi = c.p, lo = c.p;
            const double h = 1e-6 * std::max(1.0, std::fabs(c.p[size_t(j)]));
            hi[size_t(j)] += h;
            lo[size_t(j)] -= h;
            const double num = (f(hi.data(), nullptr, nullptr, x) - f(lo.data(), nullptr, nullptr, x)) / (2 * h);
            EXPECT_NEAR(d[j], num, 1e-5 * std::max(1.0, std::fabs(num))) << "parameter " << j << " x " << x;
            EXPECT_NEAR(df[j], d[j], 1e-5 * std::max(1.0, std::fabs(d[j]))) << "float parameter " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllSeven, ModelFunctions,
                         ::testing::Values(ModelFunctionCase{1, {2.0, -0.7}}, ModelFunctionCase{2, {1.0, 3.0, -0.4}},
                                           ModelFunctionCase{3, {0.5, 2.0, -1.3, 1.5, -0.2}},
                                           ModelFunctionCase{4, {2.0, -1.1, 0.7, 0.3}},
                                           ModelFunctionCase{5, {1.0, -0.5, 0.25}},
                                           ModelFunctionCase{6, {3.0, 1.2, 2.0}},
                                           ModelFunctionCase{7, {3.0, 0.8, 1.0, 1.5, 1.3, 4.0}}));

TEST(ModelFunctionEdges, ExponentialSaturatesAtTheTableBounds)
{
    const double p[2] = {2.0, 1.0};
    EXPECT_EQ(fitExpModel(p, nullptr, nullptr, -708.4), 0.0);
    EXPECT_EQ(fitExpModel(p, nullptr, nullptr, 709.8), std::numeric_limits<double>::infinity());
    EXPECT_NEAR(fitExpModel(p, nullptr, nullptr, 1.0), 2 * std::exp(1.0), 1e-14);
    // The float functions clamp their argument to [-88, 88] instead.
    EXPECT_NEAR(fitExpModelFloat(p, nullptr, nullptr, 100.0f), 2.0 * double(std::exp(88.0f)), 1e33);
    EXPECT_GT(fitExpModelFloat(p, nullptr, nullptr, -100.0f), 0.0);
}

TEST(ModelFunctionEdges, GaussianGuardAndWidthSign)
{
    double d[6] = {9, 9, 9, 9, 9, 9};
    const double tiny[3] = {5, 1e-17, 1};
    EXPECT_EQ(fitGaussModel(tiny, d, nullptr, 1.0), 0.0);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 0);
    const double pos[3] = {3, 2, 1}, neg[3] = {3, -2, 1};
    double dp[3], dn[3];
    for (double x : {-1.0, 0.5, 2.5}) {
        EXPECT_DOUBLE_EQ(fitGaussModel(pos, dp, nullptr, x), fitGaussModel(neg, dn, nullptr, x));
        EXPECT_DOUBLE_EQ(dp[1], -dn[1]);
        EXPECT_DOUBLE_EQ(dp[0], dn[0]);
    }
    // In the pair only the term with the vanishing width drops out.
    const double pair[6] = {2, 1e-20, 0, 1, 1, 0};
    double d2[6];
    EXPECT_DOUBLE_EQ(fitDoubleGaussModel(pair, d2, nullptr, 0.0), 1.0);
    EXPECT_EQ(d2[0], 0);
    EXPECT_DOUBLE_EQ(d2[3], 1.0);
}

// ---- the sums ----------------------------------------------------------------------------------

// χ², β and α of a model summed point by point, as the definition states them.
void plainSums(const std::vector<double>& x, const std::vector<double>& y, const double* p, int model, int nFit,
               LmMatrix a, double* b, double* chi)
{
    const FitModelFunc f = fitModelFunction(model);
    *chi = 0;
    for (int j = 0; j < nFit; ++j) {
        b[j] = 0;
        for (int k = 0; k < nFit; ++k)
            a[j][k] = 0;
    }
    for (size_t i = 0; i < x.size(); ++i) {
        double d[8];
        const double dy = y[i] - f(p, d, nullptr, x[i]);
        *chi += dy * dy;
        for (int j = 0; j < nFit; ++j) {
            b[j] += dy * d[j];
            for (int k = 0; k < nFit; ++k)
                a[j][k] += d[j] * d[k];
        }
    }
}

double squareWave(const double* p, double* d, void* userData, double x)
{
    const double w = *static_cast<const double*>(userData);
    const double s = std::sin(w * x);
    if (d) {
        d[0] = s;
        d[1] = 1;
    }
    return p[0] * s + p[1];
}

// The grouped sums over four points at a time equal the plain sums for every built-in model and
// for counts that leave 0 to 3 points over, in both precisions, and a caller model sees its data.
TEST(LmCurvature, GroupedSumsEqualPlainSums)
{
    const std::vector<std::vector<double>> params = {{},
                                                     {2.0, -0.3},
                                                     {1.0, 3.0, -0.4},
                                                     {0.5, 2.0, -1.3, 1.5, -0.2},
                                                     {2.0, -1.1, 0.7, 0.3},
                                                     {1.0, -0.5, 0.25},
                                                     {3.0, 1.2, 2.0},
                                                     {3.0, 0.8, 1.0, 1.5, 1.3, 4.0}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int n : {5, 6, 7, 8, 1003}) {
        std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
        std::vector<float> xf(static_cast<size_t>(n)), yf(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            xf[size_t(i)] = float(5.0 * i / n);
            x[size_t(i)] = xf[size_t(i)];
            yf[size_t(i)] = float(2 + u(rng));
            y[size_t(i)] = yf[size_t(i)];
        }
        for (int model = 1; model <= 7; ++model) {
            const int k = curveFitParamCount(model);
            const int fitIndex[6] = {0, 1, 2, 3, 4, 5};
            LmMatrix a, ref;
            double b[6], bref[6], chi = -1, chiRef = -1;
            plainSums(x, y, params[size_t(model)].data(), model, k, ref, bref, &chiRef);
            lmCurvature(x.data(), y.data(), n, params[size_t(model)].data(), fitIndex, k, a, b, &chi, model,
                        fitModelFunction(model), nullptr);
            EXPECT_NEAR(chi, chiRef, 1e-12 * chiRef) << "model " << model << " n " << n;
            for (int j = 0; j < k; ++j) {
                EXPECT_NEAR(b[j], bref[j], 1e-11 * (std::fabs(bref[j]) + 1)) << model << " " << j;
                for (int l = 0; l < k; ++l)
                    EXPECT_NEAR(a[j][l], ref[j][l], 1e-11 * (std::fabs(ref[j][l]) + 1)) << model << " " << j << l;
            }
            // Float points: the same points, so the same sums to single-precision exponentials.
            lmCurvatureFloat(xf.data(), yf.data(), n, params[size_t(model)].data(), fitIndex, k, a, b, &chi, model,
                             fitModelFunctionFloat(model), nullptr);
            EXPECT_NEAR(chi, chiRef, 1e-5 * chiRef) << "float model " << model << " n " << n;
            for (int j = 0; j < k; ++j)
                EXPECT_NEAR(b[j], bref[j], 1e-5 * (std::fabs(bref[j]) + 1)) << "float " << model << " " << j;
        }
    }
    // A caller model gets its user data.
    double w = 3.0;
    std::vector<double> x(9), y(9);
    for (int i = 0; i < 9; ++i) {
        x[size_t(i)] = 0.3 * i;
        y[size_t(i)] = 2 * std::sin(w * x[size_t(i)]) + 1;
    }
    const double p[2] = {2, 1};
    const int fitIndex[2] = {0, 1};
    LmMatrix a;
    double b[2], chi = -1;
    lmCurvature(x.data(), y.data(), 9, p, fitIndex, 2, a, b, &chi, 0, squareWave, &w);
    EXPECT_NEAR(chi, 0, 1e-24);
}

// Each vector form the processor runs (lmStep uses the widest) gives the plain sums over the
// points it covers, in both precisions.
TEST(LmCurvature, EveryVectorFormGivesThePlainSums)
{
    const int bits = lmVectorBits();
    if (bits == 0)
        GTEST_SKIP() << "no vector form on this processor";
    const std::vector<std::vector<double>> params = {
        {}, {2.0, -0.3}, {1.0, 3.0, -0.4}, {0.5, 2.0, -1.3, 1.5, -0.2}, {2.0, -1.1, 0.7, 0.3}, {1.0, -0.5, 0.25}};
    const int n = 1003;
    std::vector<double> x(n), y(n);
    std::vector<float> xf(n), yf(n);
    for (int i = 0; i < n; ++i) {
        xf[size_t(i)] = float(5.0 * i / n);
        x[size_t(i)] = xf[size_t(i)];
        yf[size_t(i)] = float(2 + std::sin(i * 0.7));
        y[size_t(i)] = yf[size_t(i)];
    }
    for (int form : {256, 512}) {
        if (form > bits)
            continue;
        for (int model = 1; model <= 5; ++model) {
            const int k = curveFitParamCount(model);
            double a[15], b[5], chi = -1, af[15], bf[5], chif = -1;
            const int64_t done = form == 512 ? lmGroupSumsAvx512(model, k, x.data(), y.data(), n,
                                                                 params[size_t(model)].data(), a, b, &chi)
                                             : lmGroupSumsAvx2(model, k, x.data(), y.data(), n,
                                                               params[size_t(model)].data(), a, b, &chi);
            const int64_t donef = form == 512 ? lmGroupSumsAvx512(model, k, xf.data(), yf.data(), n,
                                                                  params[size_t(model)].data(), af, bf, &chif)
                                              : lmGroupSumsAvx2(model, k, xf.data(), yf.data(), n,
                                                                params[size_t(model)].data(), af, bf, &chif);
            ASSERT_EQ(done, donef);
            EXPECT_EQ(done % (form / 64), 0);
            EXPECT_GT(done, n - form / 64);
            LmMatrix ref;
            double bref[6], chiRef;
            const std::vector<double> xs(x.begin(), x.begin() + done), ys(y.begin(), y.begin() + done);
            plainSums(xs, ys, params[size_t(model)].data(), model, k, ref, bref, &chiRef);
            EXPECT_NEAR(chi, chiRef, 1e-12 * chiRef) << form << " model " << model;
            EXPECT_NEAR(chif, chiRef, 1e-12 * chiRef) << form << " float model " << model;
            int t = 0;
            for (int j = 0; j < k; ++j) {
                EXPECT_NEAR(b[j], bref[j], 1e-11 * (std::fabs(bref[j]) + 1)) << form << " " << model << " " << j;
                for (int l = 0; l <= j; ++l, ++t) {
                    EXPECT_NEAR(a[t], ref[j][l], 1e-11 * (std::fabs(ref[j][l]) + 1)) << form << " " << model;
                    EXPECT_NEAR(af[t], ref[j][l], 1e-11 * (std::fabs(ref[j][l]) + 1)) << form << " " << model;
                }
            }
        }
    }
}

// ---- steps -------------------------------------------------------------------------------------

TEST(LmStep, NoPointsMeetAZeroPivot)
{
    LmState s;
    s.nParams = 2;
    s.nFit = 2;
    s.fitIndex[0] = 0;
    s.fitIndex[1] = 1;
    double p[2] = {1, -1};
    const double x[1] = {0}, y[1] = {0};
    EXPECT_EQ(lmStep(x, y, 0, p, s, 1, nullptr), 256);
    EXPECT_EQ(s.chiSq, 0);
}

TEST(LmStep, RepeatedOrOutOfRangeIndexesAreRefused)
{
    const double x[4] = {0, 1, 2, 3}, y[4] = {1, 2, 3, 4};
    struct Case {
        int nParams, nFit, i0, i1;
    } cases[] = {{2, 2, 0, 0}, {2, 1, 5, 0}, {3, 2, 2, 2}, {7, 1, 0, 0}};
    for (const Case& c : cases) {
        LmState s;
        s.nParams = c.nParams;
        s.nFit = c.nFit;
        s.fitIndex[0] = c.i0;
        s.fitIndex[1] = c.i1;
        double p[6] = {0, 1, 0, 0, 0, 0};
        EXPECT_EQ(lmStep(x, y, 4, p, s, 5, nullptr), 256) << c.nParams << " " << c.nFit << " " << c.i0;
    }
    // A state that never went through the initialising call is checked all the same.
    LmState s;
    s.nParams = 3;
    s.nFit = 3;
    s.fitIndex[0] = 0;
    s.fitIndex[1] = 9;
    s.fitIndex[2] = -1;
    s.lambda = 0.001;
    double p[3] = {0, 1, 0};
    EXPECT_EQ(lmStep(x, y, 4, p, s, 5, nullptr), 256);
}

// Fitting only the rate of model 1: the index list is completed with the amplitude, which keeps
// its value, and the closing call's covariance has zeros in its row and column.
TEST(LmStep, HeldParameterStaysAndHasNoCovariance)
{
    std::vector<double> x(20), y(20);
    for (int i = 0; i < 20; ++i) {
        x[size_t(i)] = 0.2 * i;
        y[size_t(i)] = 3 * std::exp(-0.8 * x[size_t(i)]);
    }
    LmState s;
    s.nParams = 2;
    s.nFit = 1;
    s.fitIndex[0] = 1;
    double p[2] = {3, -0.5};
    ASSERT_EQ(lmStep(x.data(), y.data(), 20, p, s, 1, nullptr), 0);
    EXPECT_EQ(s.fitIndex[0], 1);
    EXPECT_EQ(s.fitIndex[1], 0);
    for (int it = 0; it < 30; ++it)
        ASSERT_EQ(lmStep(x.data(), y.data(), 20, p, s, 1, nullptr), 0);
    EXPECT_EQ(p[0], 3);
    EXPECT_NEAR(p[1], -0.8, 1e-9);
    s.lambda = 0;
    const double before = p[1];
    ASSERT_EQ(lmStep(x.data(), y.data(), 20, p, s, 1, nullptr), 0);
    EXPECT_EQ(p[1], before) << "the closing call moves nothing";
    EXPECT_EQ(s.work[0][0], 0);
    EXPECT_EQ(s.work[0][1], 0);
    EXPECT_EQ(s.work[1][0], 0);
    EXPECT_GT(s.work[1][1], 0);
}

// A caller model that answers NaN beyond a parameter value: the step that lands there is
// rejected, χ² restored and the damping raised tenfold.
double nanBeyondOne(const double* p, double* d, void*, double x)
{
    if (d) {
        d[0] = x;
    }
    return p[0] > 1 ? std::nan("") : p[0] * x;
}

TEST(LmStep, NotANumberTrialIsRejected)
{
    const double x[4] = {1, 2, 3, 4}, y[4] = {5, 10, 15, 20};
    LmState s;
    s.nParams = 1;
    s.nFit = 1;
    double p[1] = {0.5};
    ASSERT_EQ(lmStep(x, y, 4, p, s, 0, nanBeyondOne), 0);
    EXPECT_EQ(p[0], 0.5);
    EXPECT_DOUBLE_EQ(s.lambda, 0.01);
    EXPECT_DOUBLE_EQ(s.chiSq, s.prevChiSq);
    EXPECT_TRUE(std::isnan(s.trialChiSq));
    EXPECT_FALSE(s.accepted);
}

// ---- closing the iteration ---------------------------------------------------------------------

struct NextCase {
    const char* name;
    double prev, chiSq, trial;
    bool accepted;
    double stepLambda, lambda, absTol;
    LmNext next;
};

TEST(LmNextAfterStep, TableOfDecisions)
{
    const NextCase cases[] = {
        // The thresholds: an absolute one the caller gives and a relative millionth.
        {"relativeSmallCloses", 1000, 999.9995, 999.9995, true, 0.001, 0.0001, 0.1, LmNext::close},
        // Half a thousandth is no minimum: two decays with an offset lie in a long valley where
        // each light step gains that little, and closing there left one time constant at half
        // its value.
        {"aThousandthGoesOn", 1000, 999.5, 999.5, true, 0.001, 0.0001, 1e-9, LmNext::goOn},
        {"absoluteSmallCloses", 10, 9.95, 9.95, true, 0.001, 0.0001, 0.1, LmNext::close},
        {"largeDecreaseGoesOn", 1000, 998, 998, true, 0.001, 0.0001, 0.1, LmNext::goOn},
        // curveFitFunc's threshold scales with the data: 1 for ordinates averaging 10^6.
        {"scaledThresholdCloses", 100, 99.5, 99.5, true, 0.001, 0.0001, 1.0, LmNext::close},
        {"smallThresholdGoesOn", 100, 99.5, 99.5, true, 0.001, 0.0001, 1e-6, LmNext::goOn},
        {"negativeThresholdOnlyRelative", 1000, 999.9995, 999.9995, true, 0.001, 0.0001, -0.5, LmNext::close},
        {"negativeThresholdIgnoresAbsolute", 10, 9.95, 9.95, true, 0.001, 0.0001, -0.5, LmNext::goOn},
        // A heavily damped step that gains little does not close.
        {"heavilyDampedGoesOn", 50952.3, 50944.7, 50944.7, true, 1000, 100, 0.1, LmNext::goOn},
        // The first call (no previous χ²) never closes on its decrease.
        {"firstCallGoesOn", -1, 500, 500, true, 0.001, 0.0001, 0.1, LmNext::goOn},
        // An exact fit closes.
        {"exactFitCloses", 0, 0, 3, false, 0.001, 0.01, 0.1, LmNext::close},
        // A rejected, lightly damped step whose trial is within a millionth: at the minimum.
        {"rejectedAtTheMinimumCloses", 20, 20, 20.00001, false, 0.001, 0.01, 0.1, LmNext::close},
        // Within a thousandth is not yet the minimum in a flat valley: closing there left the
        // fast of two decays 3 standard errors from where the minimum has it.
        {"rejectedAThousandthAboveGoesOn", 20, 20, 20.01, false, 0.001, 0.01, 0.1, LmNext::goOn},
        {"rejectedFarAboveGoesOn", 20, 20, 40, false, 0.001, 0.01, 0.1, LmNext::goOn},
        {"rejectedNaNGoesOn", 20, 20, std::nan(""), false, 0.001, 0.01, 0.1, LmNext::goOn},
        // Damping beyond 1e30 fails.
        {"dampingBeyondFails", 20, 20, 40, false, 1e30, 1e31, 0.1, LmNext::fail},
    };
    for (const NextCase& c : cases)
        EXPECT_EQ(lmNextAfterStep(c.prev, c.chiSq, c.trial, c.accepted, c.stepLambda, c.lambda, c.absTol), c.next)
            << c.name;
}

// ---- the solver ------------------------------------------------------------------------------

TEST(GaussJordan, SolvesAndInverts)
{
    const double m[4][4] = {{4, 1, 0, 2}, {1, 5, 1, 0}, {0, 1, 6, 1}, {2, 0, 1, 7}};
    const double truth[4] = {1, -2, 0.5, 3};
    LmMatrix a;
    double b[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = 0;
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m[i][j];
            b[i] += m[i][j] * truth[j];
        }
    }
    ASSERT_EQ(gaussJordan(a, 4, b), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(b[i], truth[i], 1e-13);
        for (int j = 0; j < 4; ++j) {
            double e = 0;
            for (int k = 0; k < 4; ++k)
                e += m[i][k] * a[k][j];
            EXPECT_NEAR(e, i == j ? 1 : 0, 1e-14) << i << j;
        }
    }
    // The 3 × 3 form gives the same answer bit for bit.
    LmMatrix a3 = {{2, 1, 1}, {1, 3, 2}, {1, 0, 0}}, g3 = {{2, 1, 1}, {1, 3, 2}, {1, 0, 0}};
    double b3[3] = {4, 5, 6}, c3[3] = {4, 5, 6};
    ASSERT_EQ(gaussJordan3(a3, b3), 0);
    ASSERT_EQ(gaussJordan(g3, 3, c3), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b3[i], c3[i]);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(a3[i][j], g3[i][j]);
    }
}

TEST(GaussJordan, SingularNaNAndEmpty)
{
    LmMatrix a = {{1, 2}, {2, 4}};
    double b[2] = {1, 2};
    EXPECT_EQ(gaussJordan(a, 2, b), 256);
    LmMatrix n = {{std::nan(""), std::nan("")}, {std::nan(""), std::nan("")}};
    EXPECT_EQ(gaussJordan(n, 2, b), 256);
    LmMatrix e = {};
    EXPECT_EQ(gaussJordan(e, 0, b), 0);
    LmMatrix z = {};
    EXPECT_EQ(gaussJordan3(z, b), 256);
}

} // namespace
