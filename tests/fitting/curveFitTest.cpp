#include "fitting/curveFit.h"
#include "fitting/curveFitInitialGuess.h"
#include "fitting/fitModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <vector>

namespace {

struct ModelCase {
    int model;
    std::vector<double> truth;
    double x0, x1;
    double tol; // relative tolerance on each recovered parameter
};

// Test names show the model, not the case's bytes (pointers included).
void PrintTo(const ModelCase& c, std::ostream* os) { *os << "model " << c.model; }

// Data from known parameters with a little seeded noise; the fitter, started
// from its own guess, must recover them.
class CurveFitRecovery : public ::testing::TestWithParam<ModelCase> {};

TEST_P(CurveFitRecovery, RecoversKnownParametersFromGuess)
{
    const ModelCase& c = GetParam();
    std::mt19937 rng(1234);
    std::normal_distribution<double> noise(0.0, 1e-4);
    const int n = 200;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = c.x0 + (c.x1 - c.x0) * i / (n - 1);
        y[i] = curveFitModelValue(c.model, c.truth.data(), x[i]) + noise(rng);
    }
    std::vector<double> p(10, 0.0);
    double rms = -1;
    ASSERT_EQ(curveFit(x.data(), y.data(), n, p.data(), c.model, true, &rms), 0);
    EXPECT_LT(rms, 1e-3);
    for (size_t k = 0; k < c.truth.size(); ++k)
        EXPECT_NEAR(p[k], c.truth[k], c.tol * std::max(1.0, std::fabs(c.truth[k]))) << "parameter " << k + 1;
}

INSTANTIATE_TEST_SUITE_P(Models, CurveFitRecovery,
                         ::testing::Values(ModelCase{1, {3.0, -0.5}, 0, 10, 1e-3},
                                           ModelCase{2, {1.0, 10.0, -0.5}, 0, 9, 1e-3},
                                           ModelCase{5, {1.0, -2.0, 0.5}, -3, 5, 1e-3},
                                           ModelCase{6, {2.0, 1.5, 4.0}, 0, 10, 1e-3}));

// The two-component exponentials have start values that only set the scale
// of the rates; from a start near the answer the fitter must find it. The
// iteration closes once a step lowers χ² by less than 0.1, so a noise-free
// curve is matched to about 1e-4, not to rounding.
TEST(CurveFit, DoubleExponentialsFromNearbyStart)
{
    const double truth3[5] = {1.0, 3.0, -1.0, 2.0, -0.1};
    const double truth4[4] = {3.0, -1.0, 2.0, -0.1};
    std::vector<double> x(300), y3(300), y4(300);
    for (int i = 0; i < 300; ++i) {
        x[i] = 50.0 * i / 299;
        y3[i] = curveFitModelValue(3, truth3, x[i]);
        y4[i] = curveFitModelValue(4, truth4, x[i]);
    }
    double p3[5] = {0.8, 2.5, -0.7, 1.5, -0.15};
    double rms = -1;
    ASSERT_EQ(curveFit(x.data(), y3.data(), 300, p3, 3, false, &rms), 0);
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(p3[k], truth3[k], 1e-3) << k;
    EXPECT_LT(rms, 1e-3);
    double p4[4] = {2.5, -0.7, 1.5, -0.15};
    ASSERT_EQ(curveFit(x.data(), y4.data(), 300, p4, 4, false, &rms), 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(p4[k], truth4[k], 1e-2) << k;
}

TEST(CurveFit, DoubleGaussianWithSeparatedPeaks)
{
    const double truth[6] = {3.0, 0.8, 3.0, 1.5, 0.8, 8.0};
    const int n = 300;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 12.0 * i / (n - 1);
        y[i] = curveFitModelValue(7, truth, x[i]);
    }
    // Start near the truth: the automatic guess puts both peaks at the
    // maximum, which a separated pair need not recover from.
    double p[6] = {2.5, 1.0, 3.2, 1.0, 1.0, 7.5};
    double rms = -1;
    ASSERT_EQ(curveFit(x.data(), y.data(), n, p, 7, false, &rms), 0);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(std::fabs(p[k]), truth[k], 1e-4) << k;
}

// The iteration closed once a step gained less than 0.1 in χ², in the ordinate's units squared:
// the same decay in volts instead of millivolts stopped after two steps, far from the minimum,
// and reported success.
TEST(CurveFit, dataInSmallUnitsStoppedFarFromTheMinimum)
{
    const double truth[3] = {1e-3, 1e-2, -0.5};
    std::vector<double> x(200), y(200);
    for (int i = 0; i < 200; ++i) {
        x[size_t(i)] = 0.05 * i;
        y[size_t(i)] = curveFitModelValue(2, truth, x[size_t(i)]) + 1e-5 * std::sin(7.3 * i);
    }
    double p[3] = {0, 0, 0}, rms = -1;
    ASSERT_EQ(curveFit(x.data(), y.data(), 200, p, 2, true, &rms), 0);
    EXPECT_NEAR(p[0], 1e-3, 2e-5);
    EXPECT_NEAR(p[1], 1e-2, 2e-5);
    EXPECT_NEAR(p[2], -0.5, 5e-3);
    EXPECT_LT(rms, 1e-5);
}

// From its own start values the two exponentials with an offset started as the mirror image
// of the data (the offset at the first point, the amplitudes pointing back) and settled on
// growing exponentials.
TEST(CurveFit, twoExponentialsFromTheirOwnGuessFoundGrowingExponentials)
{
    const double truth[5] = {1.0, 3.0, -1.0, 2.0, -0.1};
    std::vector<double> x(300), y(300);
    for (int i = 0; i < 300; ++i) {
        x[size_t(i)] = 40.0 * i / 299;
        y[size_t(i)] = curveFitModelValue(3, truth, x[size_t(i)]);
    }
    double p[5] = {0, 0, 0, 0, 0}, rms = -1;
    ASSERT_EQ(curveFit(x.data(), y.data(), 300, p, 3, true, &rms), 0);
    if (p[2] > p[4]) {
        std::swap(p[1], p[3]);
        std::swap(p[2], p[4]);
    }
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(p[k], truth[k], 1e-3) << k;
}

// From their own start values both gaussians sat on the highest peak, and a second peak of its
// own was never found.
TEST(CurveFit, twoGaussiansFromTheirOwnGuessMissedTheSecondPeak)
{
    const double truth[6] = {3.0, 0.8, 3.0, 1.5, 0.8, 8.0};
    std::vector<double> x(300), y(300);
    for (int i = 0; i < 300; ++i) {
        x[size_t(i)] = 12.0 * i / 299;
        y[size_t(i)] = curveFitModelValue(7, truth, x[size_t(i)]);
    }
    double p[6] = {0, 0, 0, 0, 0, 0}, rms = -1;
    ASSERT_EQ(curveFit(x.data(), y.data(), 300, p, 7, true, &rms), 0);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(std::fabs(p[k]), truth[k], 1e-4) << k;
}

// A model outside 1 to 7 is a failed fit, and nothing is written: it has no parameters.
TEST(CurveFit, UnknownModelIs256AndLeavesParameters)
{
    double x[8] = {0, 1, 2, 3, 4, 5, 6, 7}, y[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double p[3] = {7, 8, 9};
    double rms = 42;
    EXPECT_EQ(curveFit(x, y, 8, p, 0, true, &rms), 256);
    EXPECT_EQ(curveFit(x, y, 8, p, 8, true, &rms), 256);
    EXPECT_EQ(p[2], 9);
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(rms, 42);
}

TEST(CurveFit, NaNInDataFailsWithoutCrash)
{
    std::vector<double> x(20), y(20);
    for (int i = 0; i < 20; ++i) {
        x[i] = i;
        y[i] = 2 * std::exp(-0.3 * i);
    }
    y[7] = std::nan("");
    double p[2] = {0, 0};
    double rms = 42;
    EXPECT_EQ(curveFit(x.data(), y.data(), 20, p, 1, true, &rms), 256);
    EXPECT_EQ(rms, 42); // the residual is stored only on success
}

TEST(CurveFit, DegenerateDataFailsWithStatusNotCrash)
{
    // All x equal: the exponential guess uses s = -0.00001 and the problem has
    // no unique answer; whatever the solver does, the answer is a status and
    // finite parameters or 256.
    std::vector<double> x(10, 3.0), y(10);
    for (int i = 0; i < 10; ++i)
        y[i] = i;
    for (int model = 1; model <= 7; ++model) {
        std::vector<double> p(6, 0.0);
        double rms = 0;
        int st = curveFit(x.data(), y.data(), 10, p.data(), model, true, &rms);
        EXPECT_TRUE(st == 0 || st == 256) << "model " << model << " status " << st;
    }
    // No points at all.
    double p[3] = {1, 1, 1};
    EXPECT_EQ(curveFit(x.data(), y.data(), 0, p, 2, false, nullptr), 256);
}

TEST(CurveFit, TwoPointsGiveAStatus)
{
    double x[2] = {0, 1}, y[2] = {1, 2};
    for (int model = 1; model <= 7; ++model) {
        double p[6] = {1, -1, 1, 1, 1, 1};
        int st = curveFit(x, y, 2, p, model, true, nullptr);
        EXPECT_TRUE(st == 0 || st == 256) << "model " << model;
    }
}

TEST(CurveFit, BoundsKeepParametersInside)
{
    const double truth[3] = {2.0, 1.0, 5.0};
    std::vector<double> x(100), y(100);
    for (int i = 0; i < 100; ++i) {
        x[i] = i * 0.1;
        y[i] = curveFitModelValue(6, truth, x[i]);
    }
    double p[3] = {1.5, 2.0, 4.0};
    const double lower[3] = {-1e16, 1e-16, 6.0}; // mean forced to at least 6
    double rms = 0;
    ASSERT_EQ(curveFit(x.data(), y.data(), 100, p, 6, false, &rms, lower), 0);
    EXPECT_GE(p[2], 6.0 - 1e-12);
    EXPECT_GT(rms, 0.01); // the truth lies outside the bounds
}

TEST(CurveFit, WeightsAreUsed)
{
    // Two clusters of points on different lines; weighting one of them to zero
    // makes the straight-line fit follow the other one exactly.
    std::vector<double> x, y, w;
    for (int i = 0; i < 10; ++i) {
        x.push_back(i);
        y.push_back(1 + 2 * i);
        w.push_back(1);
        x.push_back(i + 0.5);
        y.push_back(50);
        w.push_back(0);
    }
    double p[3] = {0, 1, 0};
    ASSERT_EQ(curveFit(x.data(), y.data(), (int64_t)x.size(), p, 5, false, nullptr, nullptr, nullptr, nullptr,
                       w.data()),
              0);
    // The library stops when its step falls below 1e-5.
    EXPECT_NEAR(p[0], 1, 1e-4);
    EXPECT_NEAR(p[1], 2, 1e-4);
    EXPECT_NEAR(p[2], 0, 1e-4);
}

double gauss(double a, double w, double c, double x)
{
    const double p[3] = {a, w, c};
    return fitGaussModel(p, nullptr, nullptr, x);
}

TEST(CurveFitGaussian, ZeroWidthGivesZero)
{
    EXPECT_EQ(gauss(5, 0.0, 1, 1), 0.0);
    EXPECT_EQ(gauss(5, 1e-17, 1, 1), 0.0);
    EXPECT_DOUBLE_EQ(gauss(5, 2.0, 1, 1), 5.0);
    EXPECT_DOUBLE_EQ(gauss(1, 1.0, 0, 1), std::exp(-0.5));
}

// The exponential models saturate where a double overflows or underflows: 0 at or below
// -708.3964185322641, infinity at or above 709.782712893384; the float twin clamps its argument
// to [-88, 88], so far past the float range it still gives a finite value.
TEST(CurveFitModels, ExponentialsSaturateAtTheirBounds)
{
    const double p[2] = {2, 1};
    EXPECT_EQ(fitExpModel(p, nullptr, nullptr, -708.4), 0.0);
    EXPECT_TRUE(std::isinf(fitExpModel(p, nullptr, nullptr, 709.8)));
    EXPECT_GT(fitExpModel(p, nullptr, nullptr, -708.39), 0.0);
    const double clamped = fitExpModelFloat(p, nullptr, nullptr, 100.0f);
    EXPECT_TRUE(std::isfinite(clamped));
    EXPECT_NEAR(clamped, 2 * std::exp(88.0), 1e-5 * 2 * std::exp(88.0));
}

// The width enters squared: a negative width draws the same curve, and only the derivative with
// respect to the width changes sign. In two gaussians a vanishing width silences its own term
// alone, value and derivatives.
TEST(CurveFitModels, GaussianWidthSignAndTheSecondTermsGuard)
{
    const double pos[3] = {2, 2, 1}, neg[3] = {2, -2, 1};
    double dp[3] = {}, dn[3] = {};
    const double vp = fitGaussModel(pos, dp, nullptr, 3.0), vn = fitGaussModel(neg, dn, nullptr, 3.0);
    EXPECT_DOUBLE_EQ(vp, 2 * std::exp(-0.5));
    EXPECT_DOUBLE_EQ(vn, vp);
    EXPECT_DOUBLE_EQ(dn[0], dp[0]);
    EXPECT_DOUBLE_EQ(dn[1], -dp[1]);
    EXPECT_DOUBLE_EQ(dn[2], dp[2]);

    const double two[6] = {1, 1, 0.5, 2, -1e-17, 0.3}; // x at the silenced centre
    double d[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_DOUBLE_EQ(fitDoubleGaussModel(two, d, nullptr, 0.3), std::exp(-0.5 * 0.04));
    EXPECT_DOUBLE_EQ(d[0], std::exp(-0.5 * 0.04));
    EXPECT_EQ(d[3], 0.0);
    EXPECT_EQ(d[4], 0.0);
    EXPECT_EQ(d[5], 0.0);
}

// Start values ------------------------------------------------------------

arrayT<double> view(std::vector<double>& v) { return arrayT<double>(v.data(), (int64_t)v.size()); }

TEST(CurveFitInitialGuess, SingleExponentialDecay)
{
    std::vector<double> x(10), y(10);
    for (int i = 0; i < 10; ++i) {
        x[i] = i;
        y[i] = 1 + 10 * std::exp(-i / 2.0);
    }
    double p[3] = {0, 0, 0};
    curveFitInitialGuess(2, view(x), view(y), p);
    const double yb = 1 + 10 * std::exp(-4.5);
    EXPECT_DOUBLE_EQ(p[0], yb);
    EXPECT_DOUBLE_EQ(p[2], -1.0 / 9);
    EXPECT_DOUBLE_EQ(p[1], 11 - yb); // exp(p3 * 0) = 1
}

TEST(CurveFitInitialGuess, EqualEndsUseTinyNegativeSpan)
{
    std::vector<double> x = {2, 3, 2}, y = {5, 1, 3};
    double p[2] = {0, 0};
    curveFitInitialGuess(1, view(x), view(y), p);
    EXPECT_DOUBLE_EQ(p[1], 1 / -0.00001);
}

TEST(CurveFitInitialGuess, ReversedXOrderUsesSmallerXAsA)
{
    // x runs downwards: a is the last point.
    std::vector<double> x = {4, 3, 2, 1, 0}, y = {0, 0, 0, 0, 8};
    double p[2] = {0, 0};
    curveFitInitialGuess(1, view(x), view(y), p);
    // xa = 0, ya = 8, xb = 4, yb = 0; ym = y[2] = 0 <= avg 4 and ya > yb: K.
    EXPECT_DOUBLE_EQ(p[1], 1 / (0.0 - 4.0));
    EXPECT_DOUBLE_EQ(p[0], 8.0); // ys / exp(p2 * 0)
}

TEST(CurveFitInitialGuess, DoubleExponentialAndQuadratic)
{
    std::vector<double> x = {0, 1, 2, 3, 4}, y = {10, 5, 3, 2, 2};
    double p[5] = {0};
    curveFitInitialGuess(3, view(x), view(y), p);
    // A decay (K): the offset at the far end, the span split between a slow and a fast
    // component that together start at the first point.
    EXPECT_DOUBLE_EQ(p[0], 2);
    EXPECT_DOUBLE_EQ(p[1], 4);
    EXPECT_DOUBLE_EQ(p[3], 4);
    EXPECT_DOUBLE_EQ(p[2], 0.5 / -4);
    EXPECT_DOUBLE_EQ(p[4], 2 / -4.0);
    EXPECT_DOUBLE_EQ(curveFitModelValue(3, p, 0), 10);
    // A rise that steepens (not K): the offset at the near end, the curve through the far end.
    std::vector<double> yr = {0, 1, 2, 4, 8};
    curveFitInitialGuess(3, view(x), view(yr), p);
    EXPECT_DOUBLE_EQ(p[0], 0);
    EXPECT_NEAR(curveFitModelValue(3, p, 4), 8, 1e-12);
    double q[4] = {0};
    curveFitInitialGuess(4, view(x), view(y), q);
    EXPECT_DOUBLE_EQ(q[0], -4);
    EXPECT_DOUBLE_EQ(q[2], -4);
    EXPECT_DOUBLE_EQ(q[1], 0.5 / -4);
    // Quadratic: K holds (ya > yb, ym = 3 <= 6): vertex at the b end (x = 4).
    double r[3] = {0};
    curveFitInitialGuess(5, view(x), view(y), r);
    const double c = (10.0 - 2.0) / 16.0;
    EXPECT_DOUBLE_EQ(r[2], c);
    EXPECT_DOUBLE_EQ(r[1], -2 * c * 4);
    EXPECT_DOUBLE_EQ(r[0], c * 16 + 2);
}

TEST(CurveFitInitialGuess, GaussiansTakeFirstMaximum)
{
    std::vector<double> x = {0, 1, 2, 3, 4, 5}, y = {0, 4, 1, 4, 0, 0};
    double p[6] = {0};
    curveFitInitialGuess(6, view(x), view(y), p);
    EXPECT_EQ(p[0], 4);
    EXPECT_EQ(p[2], 1); // the first of the two equal maxima
    EXPECT_DOUBLE_EQ(p[1], 0.5);
    // Two gaussians: the first at the first maximum, the second at the highest point the first
    // leaves unexplained (the second maximum), with the same width.
    double q[6] = {0};
    curveFitInitialGuess(7, view(x), view(y), q);
    EXPECT_DOUBLE_EQ(q[0], 4);
    EXPECT_DOUBLE_EQ(q[2], 1);
    EXPECT_NEAR(q[3], 4, 1e-2);
    EXPECT_DOUBLE_EQ(q[4], 0.5);
    EXPECT_DOUBLE_EQ(q[5], 3);
    // One peak that the first explains: the broad shoulder of a tenth under it.
    std::vector<double> one(6);
    for (size_t i = 0; i < 6; ++i)
        one[i] = 4 * std::exp(-0.5 * std::pow((x[i] - 2) / 0.5, 2));
    curveFitInitialGuess(7, view(x), view(one), q);
    EXPECT_DOUBLE_EQ(q[0], 0.8 * 4);
    EXPECT_DOUBLE_EQ(q[3], 0.4);
    EXPECT_DOUBLE_EQ(q[4], 1.5);
    EXPECT_DOUBLE_EQ(q[5], 2);
    // All x equal: the width never drops below 1e-16.
    std::vector<double> xe = {1, 1, 1};
    curveFitInitialGuess(6, view(xe), view(y), p);
    EXPECT_DOUBLE_EQ(p[1], 1e-16);
}

TEST(CurveFitInitialGuess, UnknownModelLeavesParameters)
{
    std::vector<double> x = {0, 1}, y = {1, 2};
    double p[3] = {7, 8, 9};
    curveFitInitialGuess(0, view(x), view(y), p);
    curveFitInitialGuess(8, view(x), view(y), p);
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(p[2], 9);
}

} // namespace
