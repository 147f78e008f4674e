// The FCS unit's model, fit and report: synthetic curves with known parameters, scipy's bounded
// least_squares on the same points as the peer, and the faults of the fit entry.
#include "fcs/Correlation.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>

using qv::corr::FcsUnit;

namespace {

// A unit whose curve is `model` on 200 lags from 1 us to 1 s (ms), with seeded noise.
template <class Model>
void fillUnit(FcsUnit& u, Model model, double noise, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    u.tau.clear();
    u.g.clear();
    for (int i = 0; i < 200; ++i) {
        const double t = 1e-3 * std::pow(10.0, 6.0 * i / 199.0);
        u.tau.push_back(t);
        u.g.push_back(model(t) + noise * n(rng));
    }
}

void plainSettings(CorrelationParam& p)
{
    correlationParamSetDefaults(&p);
    p.fitTauFrom = 0;
    p.fitTauTo = 1e9;
    p.weighted = 0;
    p.fitGinf = 1;
}

// Two 2D components (tau 0.1 and 30 ms, fractions 0.6 and 0.4), no offset, starts of tauD1 and
// tauD2 as given.
void twoComponentUnit(FcsUnit& u, double start1, double start2)
{
    CorrelationParam& p = u.fit.settings;
    plainSettings(p);
    p.geometry = 0;
    p.componentCount = 2;
    p.fitGinf = 0;
    p.ranges[1] = {start1, start1, 1};
    p.ranges[3] = {start2, start2, 1};
    fillUnit(u, [](double t) { return 0.08 * (0.6 / (1 + t / 0.1) + 0.4 / (1 + t / 30.0)); }, 0, 4);
}

} // namespace

TEST(FcsUnitFit, ThreeDimensionalCurveAgreesWithScipyLeastSquares)
{
    FcsUnit u;
    plainSettings(u.fit.settings);
    u.fit.settings.rxy = 0.2;
    u.fit.settings.rz = 1.0;   // kappa 5
    const double a = 0.05, tauD = 0.3, ginf = 0.002, kappa = 5.0;
    fillUnit(u, [&](double t) { return a / (1 + t / tauD) / std::sqrt(1 + t / tauD / (kappa * kappa)) + ginf; },
             0.0005, 11);
    ASSERT_EQ(u.fitRange(), 0);
    EXPECT_TRUE(u.fit.fitted);
    EXPECT_NEAR(u.fit.g0, a, 0.002);
    EXPECT_NEAR(u.fit.tauD[0], tauD, 0.02);
    EXPECT_NEAR(u.fit.ginf, ginf, 0.0005);
    EXPECT_DOUBLE_EQ(u.fit.structure, 5.0);
    EXPECT_DOUBLE_EQ(u.fit.fitFirstLagTime, u.tau[0]);

    std::ostringstream in;
    in.precision(17);
    for (size_t i = 0; i < u.g.size(); ++i)
        in << u.tau[i] << " " << u.g[i] << "\n";
    std::string out;
    ASSERT_TRUE(runPython("-c \"import sys, numpy as np\n"
                          "from scipy.optimize import least_squares\n"
                          "d = np.loadtxt(sys.stdin); t, g = d[:, 0], d[:, 1]\n"
                          "def f(c):\n"
                          "    x = t / c[2]\n"
                          "    return c[1] / (1 + x) / np.sqrt(1 + x / 25.0) + c[0] - g\n"
                          "r = least_squares(f, [0, 0.001, 0.1], bounds=([0, 1e-6, 1e-6], [1, 10, 1e6]), method='trf',"
                          " x_scale=[0.001, 1e-4, 0.001], xtol=1e-14, ftol=1e-14, gtol=1e-14)\n"
                          "print(*r.x, np.sqrt(np.mean(r.fun ** 2)))\n\"",
                          in.str(), &out))
        << out;
    std::istringstream res(out);
    double sGinf = 0, sA = 0, sTau = 0, sRms = 0;
    res >> sGinf >> sA >> sTau >> sRms;
    EXPECT_NEAR(u.fit.ginf, sGinf, 1e-5);
    EXPECT_NEAR(u.fit.g0, sA, 1e-4 * sA);
    EXPECT_NEAR(u.fit.tauD[0], sTau, 1e-3 * sTau);
    EXPECT_NEAR(u.fit.rms, sRms, 1e-3 * sRms);
}

TEST(FcsUnitFit, SixPointsFitAndFiveAreRefused)
{
    FcsUnit u;
    plainSettings(u.fit.settings);
    u.fit.settings.fitGinf = 0;
    u.fit.settings.geometry = 0;
    for (int i = 0; i < 6; ++i) {
        u.tau.push_back(0.01 * std::pow(4.0, i));
        u.g.push_back(0.1 / (1 + u.tau.back() / 0.5));
    }
    EXPECT_EQ(u.fitRange(), 0);
    EXPECT_NEAR(u.fit.tauD[0], 0.5, 1e-3);
    u.tau.pop_back();
    u.g.pop_back();
    EXPECT_EQ(u.fitRange(), 256);
    EXPECT_FALSE(u.fit.fitted);
    EXPECT_EQ(u.fit.rms, 0);
    FcsUnit empty;
    EXPECT_EQ(empty.fitRange(), 256);
}

// A second caller used to answer 0 without fitting, as if it had fitted.
TEST(FcsUnitFit, SecondCallerWhileAFitRunsIsAnsweredBusy)
{
    FcsUnit u;
    plainSettings(u.fit.settings);
    fillUnit(u, [](double t) { return 0.1 / (1 + t); }, 0, 1);
    std::unique_lock<std::mutex> running(u.lock);
    auto second = std::async(std::launch::async, [&] { return u.fitRange(); });
    // It waits for the running fit (a caller that got the lock would have finished at once).
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    running.unlock();
    EXPECT_EQ(second.get(), qv::corr::kFitBusy);
    EXPECT_FALSE(u.fit.fitted);
}

// The extra-dimension fraction started at 10, outside its bounds [0, 1].
TEST(FcsUnitFit, ExtraDimensionComponentStartsInsideItsBounds)
{
    FcsUnit u;
    CorrelationParam& p = u.fit.settings;
    plainSettings(p);
    p.geometry = 0;
    p.extraComponent = 1;
    p.fitGinf = 0;
    p.rxy = 0.2;
    p.rz = 1.0;
    fillUnit(u,
             [](double t) {
                 return 0.05 * (0.7 / (1 + t / 0.2) + 0.3 / (1 + t / 50.0) / std::sqrt(1 + t / 50.0 / 25.0));
             },
             0, 2);
    ASSERT_EQ(u.fitRange(), 0);
    EXPECT_NEAR(u.fit.extraFraction, 0.3, 0.01);
    EXPECT_NEAR(u.fit.extraTauD, 50.0, 2.0);
    EXPECT_NEAR(u.fit.fraction[0], 0.7, 0.01);
}

// A held first diffusion time of 0 divided by zero in every model value.
TEST(FcsUnitFit, HeldDiffusionTimeOfZeroIsRefused)
{
    FcsUnit u;
    CorrelationParam& p = u.fit.settings;
    plainSettings(p);
    fillUnit(u, [](double t) { return 0.1 / (1 + t); }, 0, 3);
    p.tauD1Fixed = 1;
    p.ranges[1] = {0.0, 5.0, 3};
    EXPECT_EQ(u.fitRange(), 256);
    EXPECT_FALSE(u.fit.fitted);
    p.ranges[1] = {1.0, 5.0, 1};
    EXPECT_EQ(u.fitRange(), 0);
    EXPECT_DOUBLE_EQ(u.fit.tauD[0], 1.0);
}

TEST(FcsUnitFit, TwoComponentsComeOutSortedWithTheRemainderFraction)
{
    FcsUnit u;
    // Component 1 starts near the slow one and component 2 near the fast one.
    twoComponentUnit(u, 20.0, 0.05);
    u.fit.settings.ranges[2] = {0.5, 0.5, 1};
    ASSERT_EQ(u.fitRange(), 0);
    EXPECT_LT(u.fit.tauD[0], u.fit.tauD[1]);
    EXPECT_NEAR(u.fit.tauD[0], 0.1, 0.005);
    EXPECT_NEAR(u.fit.tauD[1], 30.0, 1.0);
    EXPECT_NEAR(u.fit.fraction[0], 0.6, 0.01);
    EXPECT_NEAR(u.fit.fraction[0] + u.fit.fraction[1], 1.0, 1e-12);
}

TEST(FcsUnitFit, ModelTermsAddUpToTheCurve)
{
    CorrelationParam p;
    plainSettings(p);
    p.geometry = 1;
    p.componentCount = 2;
    p.triplet = 1;
    p.transport = 1;
    p.structureValue = 5;
    // ginf, A, tauD1, tauD2, f1, tauT, T, fTransport, v
    const double c[] = {0.001, 0.05, 0.2, 20.0, 0.5, 0.01, 0.2, 0.1, 0.001};
    for (const double t : {0.001, 0.1, 3.0, 100.0}) {
        double sum = 0;
        for (int term : {1, 2, 5}) {
            p.componentSelector = term;
            sum += qv::corr::fcsModelValue(c, 0, p, t);
        }
        p.componentSelector = 0;
        EXPECT_NEAR(qv::corr::fcsModelValue(c, 0, p, t), sum + 0.001, 1e-15);
        const double x = 1 + 0.2 / 0.8 * std::exp(-t / 0.01);
        const double g1 = 1 / (1 + t / 0.2) / std::sqrt(1 + t / 0.2 / 25);
        const double g2 = 1 / (1 + t / 20.0) / std::sqrt(1 + t / 20.0 / 25);
        const double tr = std::exp(-std::pow(0.001 * t / p.rxy, 2));
        EXPECT_NEAR(qv::corr::fcsModelValue(c, 0, p, t), 0.05 * x * (0.5 * g1 + 0.4 * g2 + 0.1 * tr) + 0.001, 1e-15);
    }
}

TEST(FcsUnitFit, ReportOfAnUnfittedUnitShowsDashesAndCurveText)
{
    FcsUnit u;
    plainSettings(u.fit.settings);
    u.tau = {0.5, 1.0};
    u.g = {0.25, 0.125};
    AttributedString out;
    u.appendFitTextWithUnits(out, 1, QStringLiteral("\t"), QStringLiteral(" "), QStringLiteral("\n"), QString(),
                             QString(), false);
    const QString text = out.string();
    EXPECT_TRUE(text.startsWith(QStringLiteral("3D model\tRxy: 0.20\tRz: 4.00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nGinf: -"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nG0: -\ttauD: -"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("rms")));
    EXPECT_EQ(u.curveText(), QStringLiteral("tau [ms]\tG\n0.500000\t0.250000\n1.000000\t0.125000\n"));
}

// Brightness and concentration of two components are only weakly determined by one curve:
// the data are made at the start values, so the fit settles where they were made.
TEST(FcsUnitFit, BrightnessModeZeroLagValueIsTheSumAlone)
{
    FcsUnit u;
    CorrelationParam& p = u.fit.settings;
    plainSettings(p);
    p.geometry = 0;
    p.componentCount = 2;
    p.fitConcentrations = 1;
    p.fitGinf = 0;
    p.triplet = 1;
    p.tripletTimeFixed = 1;
    const double v = qv::corr::fcsFocalVolume(p);
    const double c1 = 10, c2 = 1;
    p.ranges[0] = {1.0 / (v * c1), 1.0, 1};   // c1 start 10, c2 start 1, eta2 start 1
    p.ranges[1] = {0.1, 0.1, 1};
    p.ranges[3] = {10.0, 10.0, 1};
    fillUnit(u, [&](double t) { return (c1 / (1 + t / 0.1) + c2 / (1 + t / 10.0)) / (v * std::pow(c1 + c2, 2)); },
             0, 5);
    ASSERT_EQ(u.fitRange(), 0);
    // Triplet and offset left out: the model's sum at lag 0.
    const double s0 = (u.fit.concentration[0] + std::pow(u.fit.eta[1], 2) * u.fit.concentration[1]) /
                      (v * std::pow(u.fit.concentration[0] + u.fit.eta[1] * u.fit.concentration[1], 2));
    EXPECT_NEAR(u.fit.g0, s0, 1e-9 * s0);
    EXPECT_NEAR(u.fit.g0, 1.0 / (v * (c1 + c2)), 1e-3 * u.fit.g0);
    EXPECT_EQ(u.fit.fraction[0], 0);
    EXPECT_EQ(u.fit.eta[0], 1);
}

TEST(FcsUnitCurves, NormalisedDataFitAndResidualOfATwoComponentFit)
{
    FcsUnit u;
    twoComponentUnit(u, 0.1, 30.0);
    const FcsUnit::DrawnCurves c = u.drawnCurves(true, true);
    ASSERT_TRUE(u.fit.fitted);
    ASSERT_EQ(c.components.size(), 2u);
    ASSERT_EQ(c.fit.size(), u.g.size());
    for (size_t i = 0; i < u.g.size(); ++i) {
        EXPECT_NEAR(c.data[i], u.g[i] / u.fit.g0, 1e-12);
        EXPECT_NEAR(c.components[0][i] + c.components[1][i], c.fit[i], 1e-9);
        EXPECT_NEAR(c.residual[i], c.data[i] - c.fit[i], 1e-12);
    }
    EXPECT_NEAR(c.fit[0], 1.0, 0.01);
    EXPECT_FALSE(c.negativeFraction[0] || c.negativeFraction[1]);
    // One component without extra terms draws no component curves.
    FcsUnit one;
    plainSettings(one.fit.settings);
    fillUnit(one, [](double t) { return 0.1 / (1 + t); }, 0, 5);
    EXPECT_TRUE(one.drawnCurves(false, true).components.empty());
}

// In brightness mode the model holds component 1's brightness at 1, but the fit sorts its
// components by diffusion time, which can move another brightness into the first place. The
// drawn fit and residual were made from the sorted record as if that brightness were 1: a fit
// meeting its noise-free curve to 1e-11 was drawn up to 2 % off it, and the residual showed the
// difference. The curve is sum(eta^2 c g) / (V (sum eta c)^2) of 3D terms with Rz/Rxy 20.
TEST(FcsUnitCurves, RegressionBrightnessFitIsDrawnOnItsCurveAfterSorting)
{
    struct Row {
        int n;
        double tauD[3], eta[3], conc[3];
    };
    const Row rows[] = {
        {2, {0.1, 10, 0}, {2, 1, 0}, {1, 10, 0}},          // the unit brightness moved to place 2
        {3, {0.05, 2, 80}, {0.5, 1, 3}, {20, 5, 0.4}},     // ... of three
        {2, {0.1, 10, 0}, {1, 0.5, 0}, {5, 2, 0}},         // unit brightness still first
    };
    const auto curve = [](const Row& r, double v, double t) {
        double top = 0, sum = 0;
        for (int i = 0; i < r.n; ++i) {
            const double x = t / r.tauD[i];
            top += r.eta[i] * r.eta[i] * r.conc[i] / (1 + x) / std::sqrt(1 + x / 400);
            sum += r.eta[i] * r.conc[i];
        }
        return top / (v * sum * sum);
    };
    for (const Row& r : rows) {
        FcsUnit u;
        CorrelationParam& p = u.fit.settings;
        plainSettings(p);
        p.fitGinf = 0;
        p.componentCount = r.n;
        p.fitConcentrations = 1;
        const double v = qv::corr::fcsFocalVolume(p);
        fillUnit(u, [&](double t) { return curve(r, v, t); }, 0, 6);
        u.fit.fitted = 1;
        u.fit.structure = p.rz / p.rxy;
        std::copy(r.tauD, r.tauD + 3, u.fit.tauD);
        std::copy(r.eta, r.eta + 3, u.fit.eta);
        std::copy(r.conc, r.conc + 3, u.fit.concentration);
        const FcsUnit::DrawnCurves c = u.drawnCurves(false, false);
        ASSERT_EQ(c.fit.size(), u.g.size());
        for (size_t i = 0; i < u.g.size(); i += 20) {
            EXPECT_NEAR(c.fit[i], u.g[i], 1e-9 * u.g[i]) << r.n << " components, eta1 " << r.eta[0] << ", lag " << u.tau[i];
            EXPECT_NEAR(c.residual[i], 0, 1e-9 * u.g[i]);
        }
    }
    // The fit itself: component 1 (brightness 1) starts slow and component 2 fast, so they change
    // places; the fitted brightness of the fast one is then first.
    FcsUnit u;
    CorrelationParam& p = u.fit.settings;
    plainSettings(p);
    p.fitGinf = 0;
    p.geometry = 0;
    p.componentCount = 2;
    p.fitConcentrations = 1;
    const double v = qv::corr::fcsFocalVolume(p);
    p.ranges[0] = {1.0 / (v * 10), 1.0, 1};
    p.ranges[1] = {10.0, 10.0, 1};
    p.ranges[3] = {0.1, 0.1, 1};
    fillUnit(u, [&](double t) { return (10 / (1 + t / 10) + 4 / (1 + t / 0.1)) / (v * 12 * 12); }, 0, 7);
    ASSERT_EQ(u.fitRange(), 0);
    ASSERT_LT(u.fit.tauD[0], u.fit.tauD[1]);
    ASSERT_EQ(u.fit.eta[1], 1);
    ASSERT_NE(u.fit.eta[0], 1);
    const FcsUnit::DrawnCurves c = u.drawnCurves(false, false);
    for (size_t i = 0; i < u.g.size(); i += 10)
        EXPECT_NEAR(c.fit[i], u.g[i], 1e-6 * u.g[i]) << "lag " << u.tau[i];
}

// The deviations go with the data curve, multiplied by what the values are: by nothing, by
// 1/G0 of the fit (G0 = 0.08 for this noise-free curve), by 1/peak unfitted; a unit without one
// deviation per lag has none.
TEST(FcsUnitCurves, DeviationsAreScaledAsTheDataCurve)
{
    struct Case {
        const char* name;
        bool fitted, normalise;
        size_t sdCount;   // 0: as many as lags
        double factor;    // 0: no deviations
    } cases[] = {
        {"fitted, normalised", true, true, 0, 1.0 / 0.08},
        {"fitted, as measured", true, false, 0, 1.0},
        {"unfitted, normalised by the peak", false, true, 0, -1},
        {"one deviation short", false, true, 199, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FcsUnit u;
        twoComponentUnit(u, 0.1, 30.0);
        if (!k.fitted)
            u.fit.settings.fitTauTo = u.fit.settings.fitTauFrom;   // no range: no fit
        u.updatePeak();
        const size_t n = k.sdCount ? k.sdCount : u.g.size();
        u.sd.clear();
        for (size_t i = 0; i < n; ++i)
            u.sd.push_back(0.001 + 1e-5 * double(i));
        const FcsUnit::DrawnCurves c = u.drawnCurves(k.normalise, k.fitted);
        ASSERT_EQ(bool(u.fit.fitted), k.fitted);
        if (k.factor == 0) {
            EXPECT_TRUE(c.deviations.empty());
            continue;
        }
        // Unfitted, the curve is divided by its largest value, the one at the first lag.
        const double factor = k.factor > 0 ? k.factor : 1.0 / *std::max_element(u.g.begin(), u.g.end());
        ASSERT_EQ(c.deviations.size(), u.g.size());
        for (size_t i = 0; i < u.g.size(); ++i)
            EXPECT_NEAR(c.deviations[i], u.sd[i] * factor, 1e-4 * u.sd[i] * factor) << i;
    }
}

// A curve read back with its fit results is shown with them: showing it once refitted it, and
// a curve without a usable range lost the results it was saved with.
TEST(FcsUnitCurves, StoredResultsAreKeptUntilTheSettingsChange)
{
    FcsUnit u;
    plainSettings(u.fit.settings);
    fillUnit(u, [](double t) { return 0.1 / (1 + t); }, 0, 6);
    u.fit.fitted = 1;
    u.fit.refitRequested = 1;
    u.fit.g0 = 0.5;   // as stored
    u.fit.rms = 0.25;
    EXPECT_FALSE(u.needsFit());
    u.drawnCurves(false, true);
    EXPECT_EQ(u.fit.g0, 0.5);
    EXPECT_EQ(u.fit.rms, 0.25);
    u.fit.fitted = 0;   // new settings applied
    EXPECT_TRUE(u.needsFit());
    u.drawnCurves(false, true);
    EXPECT_NEAR(u.fit.g0, 0.1, 1e-3);
}

namespace {

// A 3D curve on the window's lag grid for a record at 0.01 ms (one sample, then 100 lags a
// decade up to 200 ms): G0 0.1, tauD 1 ms, Rz/Rxy 20, no offset, seeded noise of sd `noise`.
void recordLikeUnit(FcsUnit& u, double noise, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    u.tau.clear();
    u.g.clear();
    for (int k = 0; 0.01 * std::pow(10.0, k / 100.0) <= 200.0; ++k) {
        const double t = 0.01 * std::pow(10.0, k / 100.0);
        const double x = t / 1.0;
        u.tau.push_back(t);
        u.g.push_back(0.1 / (1 + x) / std::sqrt(1 + x / 400.0) + noise * n(rng));
    }
}

} // namespace

// The default fit weighs each point once (w·r²): it is the weighted least-squares fit of the same
// points and weights, and lands on the curve's own parameters. It used to hand its weights to the
// library fitter unsquared, which squares them: the points of the tail counted 10^4 times those
// of the peak and the fit missed G0 and tauD.
TEST(FcsUnitFit, DefaultWeightedFitIsScipysWeightedLeastSquares)
{
    struct Case {
        double noise;
        unsigned seed;
        double tolerance;   // relative, against the curve's parameters
    };
    for (const Case& k : {Case{0.0, 1, 0.01}, Case{0.004, 2, 0.1}, Case{0.004, 3, 0.1}, Case{0.004, 4, 0.1}}) {
        SCOPED_TRACE(::testing::Message() << "noise " << k.noise << " seed " << k.seed);
        FcsUnit u;
        CorrelationParam& p = u.fit.settings;
        correlationParamSetDefaults(&p);
        // The window fits the whole lag range of its curves.
        p.fitTauFrom = 0;
        p.fitTauTo = 1e9;
        ASSERT_EQ(p.weighted, 1);
        ASSERT_EQ(p.fitGinf, 1);
        recordLikeUnit(u, k.noise, k.seed);
        ASSERT_EQ(u.fitRange(), 0);
        EXPECT_NEAR(u.fit.g0, 0.1, k.tolerance * 0.1);
        EXPECT_NEAR(u.fit.tauD[0], 1.0, k.tolerance * 1.0);
        ASSERT_EQ(u.weights.size(), u.g.size());

        std::ostringstream in;
        in.precision(17);
        for (size_t i = 0; i < u.g.size(); ++i)
            in << u.tau[i] << " " << u.g[i] << " " << u.weights[i] << "\n";
        std::string out;
        ASSERT_TRUE(runPython("-c \"import sys, numpy as np\n"
                              "from scipy.optimize import least_squares\n"
                              "d = np.loadtxt(sys.stdin); t, g, w = d[:, 0], d[:, 1], d[:, 2]\n"
                              "def f(c):\n"
                              "    x = t / c[2]\n"
                              "    return np.sqrt(w) * (c[1] / (1 + x) / np.sqrt(1 + x / 400.0) + c[0] - g)\n"
                              "r = least_squares(f, [0, 0.001, 0.1], bounds=([-1, 1e-6, 1e-6], [1, 10, 1e6]),"
                              " method='trf', x_scale=[0.001, 1e-4, 0.001], xtol=1e-14, ftol=1e-14, gtol=1e-14)\n"
                              "print(*r.x)\n\"",
                              in.str(), &out))
            << out;
        std::istringstream res(out);
        double sGinf = 0, sA = 0, sTau = 0;
        res >> sGinf >> sA >> sTau;
        EXPECT_NEAR(u.fit.g0, sA, 0.01 * sA);
        EXPECT_NEAR(u.fit.tauD[0], sTau, 0.01 * sTau);
        EXPECT_NEAR(u.fit.ginf, sGinf, 0.01 * sA);
    }
}

namespace {

// A 3D curve on the record grid (G0 0.1, tauD 1 ms, kappa 20) with the offset `ginf` and seeded
// noise whose sd is `noise(tau)`.
template <class Noise>
void noisyRecordUnit(FcsUnit& u, double ginf, Noise noise, unsigned seed)
{
    recordLikeUnit(u, 0, seed);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    for (size_t i = 0; i < u.g.size(); ++i)
        u.g[i] += ginf + noise(u.tau[i]) * n(rng);
}

void offeredSettings(CorrelationParam& p)
{
    correlationParamSetDefaults(&p);
    p.fitTauFrom = 0;
    p.fitTauTo = 1e9;
}

} // namespace

// Curves of constant noise: the offered fit used to weigh the tail up to 101 times the peak and
// came out 1-16 % low on each of five such curves. Every one now lands within 10 %.
TEST(FcsUnitFit, OfferedFitOfConstantNoiseCurvesLandsOnTheTruth)
{
    for (const unsigned seed : {21u, 22u, 23u, 24u, 25u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        FcsUnit u;
        offeredSettings(u.fit.settings);
        noisyRecordUnit(u, 0, [](double) { return 0.003; }, seed);
        ASSERT_EQ(u.fitRange(), 0);
        EXPECT_NEAR(u.fit.tauD[0], 1.0, 0.1);
        EXPECT_NEAR(u.fit.g0, 0.1, 0.01);
        EXPECT_NEAR(u.fit.ginf, 0, 0.001);
        // With equal scatter everywhere the weights stay near equal, whatever the height of G.
        const auto [lo, hi] = std::minmax_element(u.weights.begin(), u.weights.end());
        EXPECT_LT(*hi / *lo, 4.0);
        EXPECT_NEAR(u.fit.rms, 0.003, 0.0005);
    }
}

// A finite recording's tail lies a little below 0. The offset was held at 0 or above, so such a
// tail pulled the diffusion time down; the weighted fit now takes its negative value. The
// unweighted fit is kept as it was: its offset stays at 0 or above.
TEST(FcsUnitFit, ASlightlyNegativeTailIsFittedAsANegativeOffset)
{
    FcsUnit u;
    offeredSettings(u.fit.settings);
    ASSERT_EQ(u.fit.settings.weighted, 1);
    noisyRecordUnit(u, -0.002, [](double) { return 0.001; }, 31);
    ASSERT_EQ(u.fitRange(), 0);
    EXPECT_NEAR(u.fit.ginf, -0.002, 0.0003);
    EXPECT_NEAR(u.fit.tauD[0], 1.0, 0.05);
    EXPECT_NEAR(u.fit.g0, 0.1, 0.005);

    u.fit.settings.weighted = 0;
    ASSERT_EQ(u.fitRange(), 0);
    EXPECT_EQ(u.fit.ginf, 0);
}

// The weights follow the curve's scatter: with noise ten times larger at the shortest lags than
// beyond 1 ms, those lags weigh about a hundredth; the fit then lands closer to the truth than
// the unweighted one on average. A curve without noise gives equal weights.
TEST(FcsUnitFit, WeightsFollowTheScatterOfTheCurve)
{
    const auto noise = [](double t) { return t < 0.1 ? 0.01 : t < 1.0 ? 0.003 : 0.001; };
    double weightedError = 0, plainError = 0;
    for (const unsigned seed : {41u, 42u, 43u, 44u}) {
        FcsUnit u;
        offeredSettings(u.fit.settings);
        noisyRecordUnit(u, 0, noise, seed);
        ASSERT_EQ(u.fitRange(), 0);
        ASSERT_EQ(u.weights.size(), u.g.size());
        double shortLags = 0, longLags = 0;
        int nShort = 0, nLong = 0;
        for (size_t i = 0; i < u.g.size(); ++i) {
            if (u.tau[i] < 0.05) {
                shortLags += u.weights[i];
                ++nShort;
            } else if (u.tau[i] > 3.0 && u.tau[i] < 50.0) {
                longLags += u.weights[i];
                ++nLong;
            }
        }
        const double ratio = (shortLags / nShort) / (longLags / nLong);
        EXPECT_GT(ratio, 1.0 / 300) << seed;
        EXPECT_LT(ratio, 1.0 / 30) << seed;
        weightedError += std::fabs(u.fit.tauD[0] - 1.0);
        u.fit.settings.weighted = 0;
        ASSERT_EQ(u.fitRange(), 0);
        EXPECT_TRUE(u.weights.empty());
        plainError += std::fabs(u.fit.tauD[0] - 1.0);
    }
    EXPECT_LT(weightedError, plainError);

    FcsUnit exact;
    offeredSettings(exact.fit.settings);
    recordLikeUnit(exact, 0, 1);
    ASSERT_EQ(exact.fitRange(), 0);
    for (double w : exact.weights)
        EXPECT_DOUBLE_EQ(w, 1.0);
    EXPECT_NEAR(exact.fit.tauD[0], 1.0, 1e-3);
}

namespace {

// The focus typed in the window: Rxy and Rz (the truth's shape Rz/Rxy = 5, rescaled).
struct TypedFocus {
    double rxy, rz;
};
constexpr TypedFocus kTypedFoci[] = {{0.2, 1.0}, {0.705, 3.525}, {1.5, 7.5}};

// A plain 3D fit (Rxy the 1/e^2 radius of the detection profile: tauD = Rxy^2 / 4D, no offset, the
// shape held) whose focus a reference dye of D `dRef` calibrates, with `typed` in the window.
void calibratedFocusSettings(CorrelationParam& p, const TypedFocus& typed, double dRef)
{
    plainSettings(p);
    p.radiusConvention = 0;
    p.geometry = 1;
    p.fitGinf = 0;
    p.fitStructure = 0;
    p.rxyFromReference = 1;
    p.referenceD = dRef;
    p.rxy = typed.rxy;
    p.rz = typed.rz;
}

} // namespace

// A 3D curve with a flow term, G = A ((1 - fT) g3D + fT exp(-(v tau / Rxy)^2)), built from a focus
// that a reference dye calibrates: Rxy = sqrt(4 D tauD) with D 414 um2/s and tauD 0.3 ms, 0.705 um.
// With "Rxy from reference" on, the speed of the flow must come out the same whatever focus was
// typed in the window; only the truth's focus gives it.
TEST(FcsUnitFit, RegressionCalibratedFocusGivesTheTransportSpeed)
{
    const double a = 0.05, tauD = 0.3, kappa = 5.0, fT = 0.2, v = 0.002, dRef = 414.0;
    const double rxyTrue = std::sqrt(4 * dRef * tauD / 1000.0);
    // The typed shape Rz/Rxy is the truth's 5; a calibration keeps the shape and rescales the focus.
    for (const TypedFocus& typed : kTypedFoci) {
        SCOPED_TRACE(typed.rxy);
        FcsUnit u;
        CorrelationParam& p = u.fit.settings;
        calibratedFocusSettings(p, typed, dRef);
        p.transport = 1;
        fillUnit(u,
                 [&](double t) {
                     const double x = t / tauD;
                     const double g3 = 1 / (1 + x) / std::sqrt(1 + x / (kappa * kappa));
                     return a * ((1 - fT) * g3 + fT * std::exp(-std::pow(v * t / rxyTrue, 2)));
                 },
                 0, 5);
        ASSERT_EQ(u.fitRange(), 0);
        ASSERT_TRUE(u.fit.fitted);
        EXPECT_NEAR(u.fit.g0, a, 1e-4 * a);
        EXPECT_NEAR(u.fit.tauD[0], tauD, 1e-3 * tauD);
        EXPECT_NEAR(u.fit.transportFraction, fT, 1e-3 * fT);
        EXPECT_NEAR(u.fit.transportVelocity, v, 1e-3 * v);
        // The drawn flow term is the truth's.
        double c[32];
        qv::corr::packFitParams(p, u.fit, c);
        for (const double t : {10.0, 300.0, 800.0}) {
            p.componentSelector = 5;
            const double drawn = qv::corr::fcsModelValue(c, 0, p, t);
            p.componentSelector = 0;
            EXPECT_NEAR(drawn, a * fT * std::exp(-std::pow(v * t / rxyTrue, 2)), 2e-3 * a * fT) << t;
        }
    }
}

// Two 3D species counted by brightness, G = sum(eta^2 C g3D) / (V (sum eta C)^2), in a focus that a
// reference dye calibrates: Rxy = sqrt(4 D tauD1), Rz = 5 Rxy, V = pi^1.5 Rxy^2 Rz. With "Rxy from
// reference" on, the concentrations must be the truth's whatever focus was typed in the window.
TEST(FcsUnitFit, RegressionCalibratedFocusGivesTheConcentrationsOfABrightnessFit)
{
    const double tau1 = 0.3, tau2 = 30.0, c1 = 20.0, c2 = 5.0, eta2 = 2.0, kappa = 5.0, dRef = 414.0;
    const double rxyTrue = std::sqrt(4 * dRef * tau1 / 1000.0);
    const double vTrue = std::pow(std::numbers::pi, 1.5) * rxyTrue * rxyTrue * (kappa * rxyTrue);
    for (const TypedFocus& typed : kTypedFoci) {
        SCOPED_TRACE(typed.rxy);
        FcsUnit u;
        CorrelationParam& p = u.fit.settings;
        calibratedFocusSettings(p, typed, dRef);
        p.componentCount = 2;
        p.fitConcentrations = 1;
        p.ranges[1] = {tau1, tau1, 1};
        p.ranges[3] = {tau2, tau2, 1};
        fillUnit(u,
                 [&](double t) {
                     auto g3 = [&](double tauD) {
                         const double x = t / tauD;
                         return 1 / (1 + x) / std::sqrt(1 + x / (kappa * kappa));
                     };
                     const double s = c1 + eta2 * c2;
                     return (c1 * g3(tau1) + eta2 * eta2 * c2 * g3(tau2)) / (vTrue * s * s);
                 },
                 0, 6);
        ASSERT_EQ(u.fitRange(), 0);
        ASSERT_TRUE(u.fit.fitted);
        EXPECT_NEAR(u.fit.tauD[0], tau1, 1e-3 * tau1);
        EXPECT_NEAR(u.fit.tauD[1], tau2, 1e-3 * tau2);
        // One curve fixes each species' amplitude, not the brightness: a brighter, rarer second
        // species gives the same curve. The amplitudes the fitted concentrations give in the
        // truth's focus are the truth's.
        const double f1 = u.fit.concentration[0], f2 = u.fit.concentration[1], fe = u.fit.eta[1];
        const double s = c1 + eta2 * c2, fs = f1 + fe * f2;
        EXPECT_NEAR(f1 / (vTrue * fs * fs), c1 / (vTrue * s * s), 1e-3 * c1 / (vTrue * s * s));
        EXPECT_NEAR(fe * fe * f2 / (vTrue * fs * fs), eta2 * eta2 * c2 / (vTrue * s * s),
                    1e-3 * eta2 * eta2 * c2 / (vTrue * s * s));
    }
}
