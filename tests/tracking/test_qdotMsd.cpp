// The MSD curve with its error bars and the diffusion estimators: pairs across gaps, numpy's MSD
// of a long walk, Brownian walks of known D, and the degenerate runs.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <cmath>
#include <random>
#include <vector>

#include "tracking/QDotMsd.h"

namespace {

std::vector<CoordT> brownianWalk(double D, int n, uint32_t seed, bool gaps)
{
    QdotTrackerParamT p;
    const double sigma = std::sqrt(2 * D * p.frameInterval / 1000) / (p.pixelWidth / 1000);
    std::mt19937 gen(seed);
    std::normal_distribution<double> step(0, sigma);
    std::bernoulli_distribution skip(0.1);
    std::vector<CoordT> pts;
    double x = 100, y = 100;
    for (int f = 0; f < n; ++f) {
        if (!gaps || !skip(gen))
            pts.push_back(CoordT{float(x), float(y), f, 0});
        x += step(gen);
        y += step(gen);
    }
    return pts;
}

} // namespace

TEST(QdotMsd, PairsAcrossGaps)
{
    QdotTrackerParamT p;
    const std::vector<CoordT> pts = {CoordT{0, 0, 0, 0}, CoordT{1, 0, 1, 0}, CoordT{1, 2, 3, 0}};
    calcMSD(p, pts.data(), 3, 4, true);
    ASSERT_EQ(p.msdPairCounts, (std::vector<int32_t>{3, 1, 1, 1}));
    const double s = 0.1639 * 0.1639;
    EXPECT_NEAR(p.msdValues[1], 1 * s, 1e-6);
    EXPECT_NEAR(p.msdValues[2], 4 * s, 1e-6);
    EXPECT_NEAR(p.msdValues[3], 5 * s, 1e-6);
    EXPECT_FLOAT_EQ(p.msdLagTimes[3], 0.225f);
    ASSERT_EQ(p.msdErrors.size(), 4u);
    EXPECT_EQ(p.msdErrors[0], p.msdErrors[1]);
}

TEST(QdotMsd, OnePointGivesNaNEverywhere)
{
    QdotTrackerParamT p;
    const CoordT one{3, 3, 0, 0};
    for (int64_t code : {200, 1000, 1001}) {
        p.dMethod = code;
        float offset = 0;
        EXPECT_TRUE(std::isnan(diffusionOf(p, &one, 1, &offset))) << code;
        if (code != 1001) {
            EXPECT_TRUE(std::isnan(offset)) << code;
        }
    }
    p.dMethod = 7;
    EXPECT_EQ(diffusionOf(p, &one, 1), 0);
}

// A still spot has MSD 0 with no spread: its rows used to get infinite weights in the fit.
TEST(QdotMsd, StillSpotDoesNotWeighInfinitely)
{
    QdotTrackerParamT p;
    std::vector<CoordT> still;
    for (int f = 0; f < 20; ++f)
        still.push_back(CoordT{5, 5, f, 0});
    for (int64_t code : {200, 1000}) {
        float offset = 0;
        const float D = fitDiffusion(p, still.data(), 20, 5, &offset, code);
        EXPECT_TRUE(std::isnan(D)) << code;
        EXPECT_TRUE(std::isnan(offset)) << code;
    }
}

namespace {

// Four points at frames 0, 1, 3 and 7: every lag from 1 to 4 has exactly one pair (frames 0-1,
// 1-3, 0-3 and 3-7), so the MSD curve is whatever the steps make it. The steps are chosen so that
// MSD(k) = a t(k) + c at the four lag times t(k) = 0.075 k s: v1 along x, v2 at the angle that
// makes |v1 + v2|^2 the third value, v3 along x. With one pair per lag the error bars are the
// MSD values themselves.
std::vector<CoordT> pointsOfMsdLine(double a, double c)
{
    QdotTrackerParamT p;
    const double s = (p.pixelWidth / 1000.0) * (p.pixelWidth / 1000.0);
    double m[5];
    for (int k = 1; k <= 4; ++k)
        m[k] = (a * 0.075 * k + c) / s;  // square pixels
    const double v1 = std::sqrt(m[1]);
    const double u = (m[3] - m[1] - m[2]) / (2 * v1);
    const double w = std::sqrt(m[2] - u * u);
    const double x0 = 1, y0 = 1;
    return {CoordT{float(x0), float(y0), 0, 0}, CoordT{float(x0 + v1), float(y0), 1, 0},
            CoordT{float(x0 + v1 + u), float(y0 + w), 3, 0},
            CoordT{float(x0 + v1 + u + std::sqrt(m[4])), float(y0 + w), 7, 0}};
}

} // namespace

// The offset rule of the line fits and the pair-weighted mean, on MSD lines of known slope and
// offset: the fit is kept when its offset is at least 0 and at most 0.0009 um^2 (code 200) or D
// (code 1000) and D is not negative; otherwise the line through the fixed offset 2.5e-5 um^2
// gives D = (sum t (y - 2.5e-5) / sum t^2) / 4 over the fitted lags, NaN when that is negative.
TEST(QdotMsd, LineFitKeepsOrRefitsByItsOffset)
{
    const double nan = std::nan("");
    // The refit's D over lags first .. 4 of the line a t + c.
    const auto refit = [](double a, double c, int first) {
        double st = 0, stt = 0, sty = 0;
        for (int k = first; k <= 4; ++k) {
            const double t = 0.075 * k;
            st += t;
            stt += t * t;
            sty += t * (a * t + c - 2.5e-5);
        }
        return sty / stt / 4;
    };
    struct Case {
        const char* what;
        int64_t code;
        double a, c;
        double D, offset;
    } cases[] = {
        {"200: a small offset is kept", 200, 0.2, 1e-4, 0.05, 1e-4},
        {"200: an offset above 0.0009 refits", 200, 0.2, 0.001, refit(0.2, 0.001, 1), 2.5e-5},
        {"1000: an offset below D is kept", 1000, 0.04, 0.001, 0.01, 0.001},
        {"1000: an offset above D refits", 1000, 0.04, 0.02, refit(0.04, 0.02, 2), 2.5e-5},
        {"200: a falling line refits", 200, -0.02, 0.01, refit(-0.02, 0.01, 1), 2.5e-5},
        {"200: a falling line below the fixed offset has no D", 200, -1e-5, 1.5e-5, nan, nan},
    };
    for (const Case& k : cases) {
        QdotTrackerParamT p;
        p.dMethod = k.code;
        const std::vector<CoordT> pts = pointsOfMsdLine(k.a, k.c);
        float offset = -1;
        const float D = diffusionOf(p, pts.data(), int64_t(pts.size()), &offset);
        ASSERT_EQ(p.msdPairCounts, (std::vector<int32_t>{4, 1, 1, 1, 1})) << k.what;
        ASSERT_EQ(p.msdErrors.size(), 5u) << k.what;
        for (int lag = 1; lag <= 4; ++lag) {
            EXPECT_NEAR(p.msdValues[size_t(lag)], k.a * 0.075 * lag + k.c, 1e-4 * (k.a * 0.075 * lag + k.c)) << k.what;
            // A single pair's relative variance is 1 at every lag.
            EXPECT_FLOAT_EQ(p.msdErrors[size_t(lag)], p.msdValues[size_t(lag)]) << k.what << " lag " << lag;
        }
        if (std::isnan(k.D)) {
            EXPECT_TRUE(std::isnan(D)) << k.what << ": " << D;
            EXPECT_TRUE(std::isnan(offset)) << k.what << ": " << offset;
            continue;
        }
        EXPECT_NEAR(D, k.D, 1e-3 * std::fabs(k.D)) << k.what;
        EXPECT_NEAR(offset, k.offset, 1e-3 * k.offset + 1e-7) << k.what;
    }
    // The pair-weighted mean (one pair per lag) is the mean of MSD / (4 t) over the lags from 2
    // to below the smaller of msdFitPoints and the number of points: four points leave lags 2
    // and 3.
    QdotTrackerParamT p;
    p.dMethod = 1001;
    const std::vector<CoordT> pts = pointsOfMsdLine(0.2, 0.003);
    float offset = -1;
    double expected = 0;
    for (int k = 2; k <= 3; ++k)
        expected += (0.2 * 0.075 * k + 0.003) / (0.075 * k) / 4 / 2;
    EXPECT_NEAR(diffusionOf(p, pts.data(), int64_t(pts.size()), &offset), expected, 1e-4 * expected);
    EXPECT_EQ(offset, 0);
}

TEST(QdotMsd, EstimatorsRecoverTheDiffusionOfBrownianWalks)
{
    const double D = 0.08;
    for (int64_t code : {200, 1000, 1001}) {
        QdotTrackerParamT p;
        p.dMethod = code;
        double mean = 0;
        int used = 0;
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            const std::vector<CoordT> pts = brownianWalk(D, 200, seed, false);
            const float d = diffusionOf(p, pts.data(), int64_t(pts.size()));
            if (std::isfinite(d)) {
                mean += d;
                ++used;
            }
        }
        ASSERT_GT(used, 150) << code;
        EXPECT_NEAR(mean / used, D, 0.1 * D) << code;
    }
}

TEST(QdotMsd, CurveMatchesNumpy)
{
    const std::vector<CoordT> pts = brownianWalk(0.1, 1000, 21, true);
    QdotTrackerParamT p;
    calcMSD(p, pts.data(), int64_t(pts.size()), 200, false);
    QByteArray in;
    for (const CoordT& c : pts)
        in += QByteArray::number(c.x, 'g', 9) + ' ' + QByteArray::number(c.y, 'g', 9) + ' ' +
              QByteArray::number(qlonglong(c.frame)) + '\n';
    const char* script = R"PY(
import sys
import numpy as np
a = np.loadtxt(sys.stdin)
x, y, f = a[:, 0].astype(np.float32), a[:, 1].astype(np.float32), a[:, 2].astype(np.int64)
at = np.full(f.max() + 400, -1); at[f] = np.arange(len(f))
s = np.float32((163.9 / 1000) ** 2)
for n in np.arange(1, 200):
    j = at[f + n]; ok = j >= 0
    d = (x[j[ok]] - x[ok]) ** 2 + (y[j[ok]] - y[ok]) ** 2
    print(ok.sum(), repr(float(np.float32(d.astype(np.float64).sum() * s / ok.sum()))) if ok.sum() else 'nan')
)PY";
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script)});
    peer.write(in);
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(peer.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 199);
    for (int n = 1; n < 200; ++n) {
        const QStringList v = lines[n - 1].split(QLatin1Char(' '));
        EXPECT_EQ(p.msdPairCounts[size_t(n)], v[0].toInt()) << n;
        EXPECT_NEAR(p.msdValues[size_t(n)], v[1].toDouble(), 1e-5 * v[1].toDouble()) << n;
    }
}

namespace {

// A walk confined to a square box of side `side` pixels by reflection at its walls.
std::vector<CoordT> confinedWalk(double D, double side, int n, uint32_t seed)
{
    QdotTrackerParamT p;
    const double sigma = std::sqrt(2 * D * p.frameInterval / 1000) / (p.pixelWidth / 1000);
    std::mt19937 gen(seed);
    std::normal_distribution<double> step(0, sigma);
    auto reflect = [side](double v) {
        while (v < 0 || v > side)
            v = v < 0 ? -v : 2 * side - v;
        return v;
    };
    std::vector<CoordT> pts;
    double x = side / 2, y = side / 2;
    for (int f = 0; f < n; ++f) {
        pts.push_back(CoordT{float(100 + x), float(100 + y), f, 0});
        x = reflect(x + step(gen));
        y = reflect(y + step(gen));
    }
    return pts;
}

} // namespace

TEST(QdotMsd, ConfinedModelAndItsDerivatives)
{
    const double p[3] = {0.09, 0.01, 0.2};
    double d[3];
    const double t = 0.3, v = confinedDiffusionModel(p, d, nullptr, t);
    const double e = std::exp(-12 * 0.2 * 0.3 / 0.09);
    EXPECT_NEAR(v, 0.03 * (1 - e) + 4 * 0.01 * 0.3, 1e-12);
    for (int k = 0; k < 3; ++k) {
        double q[3] = {p[0], p[1], p[2]};
        q[k] += 1e-7;
        EXPECT_NEAR(d[k], (confinedDiffusionModel(q, nullptr, nullptr, t) - v) / 1e-7, 1e-4) << k;
    }
}

TEST(QdotMsd, ConfinedWalkIsFoundAndAFreeOneIsNot)
{
    QdotTrackerParamT p;
    segmentT confined, free;
    // D 0.1 in a box of 3 pixels (0.49 um): the MSD levels off long before lag 19.
    const std::vector<CoordT> in = confinedWalk(0.1, 3, 400, 8);
    fitConfinement(p, confined, in.data(), int64_t(in.size()));
    EXPECT_EQ(confined.confinementLags, 100);
    EXPECT_GT(confined.confinementRatio, 0);
    EXPECT_NEAR(confined.L, 3 * 0.1639, 0.2);
    const std::vector<CoordT> out = brownianWalk(0.1, 400, 8, false);
    fitConfinement(p, free, out.data(), int64_t(out.size()));
    EXPECT_EQ(free.confinementRatio, 0);
}

// Runs shorter than the check lag used to read past the MSD lists.
TEST(QdotMsd, RunShorterThanTheCheckLagGetsRatioZero)
{
    QdotTrackerParamT p;
    for (int n : {1, 5, 12}) {
        segmentT g;
        const std::vector<CoordT> pts = confinedWalk(0.1, 3, n, 2);
        fitConfinement(p, g, pts.data(), n);
        EXPECT_EQ(g.confinementRatio, 0) << n;
        EXPECT_EQ(g.confinementLags, 13) << n;
    }
    p.dMethod = 5;
    segmentT g;
    const std::vector<CoordT> pts = confinedWalk(0.1, 3, 200, 2);
    fitConfinement(p, g, pts.data(), 200);
    EXPECT_EQ(g.confinementRatio, 0);
}

// The number of tested lags is a quarter of the run, rounded half away from zero, and at least
// 13 below 100 points; the free-diffusion line is drawn at exactly those lags.
TEST(QdotMsd, ConfinementLagCountFollowsTheRunLength)
{
    struct Case {
        int n;
        int32_t lags;
    };
    const Case cases[] = {{40, 13}, {50, 13}, {51, 13}, {54, 14}, {99, 25},  {100, 25},
                          {102, 26}, {299, 75}, {300, 75}, {499, 125}, {500, 125}, {502, 126}};
    for (const Case& c : cases) {
        QdotTrackerParamT p;
        segmentT g;
        const std::vector<CoordT> pts = brownianWalk(0.1, c.n, 3, false);
        fitConfinement(p, g, pts.data(), c.n);
        EXPECT_EQ(g.confinementLags, c.lags) << c.n;
        ASSERT_EQ(g.freeDiffusionMsd.size(), size_t(c.lags)) << c.n;
        // A straight line in the lag: the step from lag 0 to lag 2k is twice that to lag k.
        const double one = g.freeDiffusionMsd[6] - g.freeDiffusionMsd[0];
        const double two = g.freeDiffusionMsd[12] - g.freeDiffusionMsd[0];
        EXPECT_NEAR(two, 2 * one, 1e-4 * std::fabs(two) + 1e-9) << c.n;
    }
}

// A confined run keeps the measured MSD over the free-diffusion MSD at its check lag: lag 12
// below 100 points, lag 19 from 100 points on.
TEST(QdotMsd, ConfinementRatioIsReadAtTheCheckLag)
{
    struct Case {
        int n;
        size_t check;
    };
    for (const Case& c : {Case{90, 12}, Case{400, 19}}) {
        QdotTrackerParamT p;
        segmentT g;
        const std::vector<CoordT> in = confinedWalk(0.1, 2, c.n, 8);
        fitConfinement(p, g, in.data(), c.n);
        ASSERT_GT(g.confinementRatio, 0) << c.n;
        ASSERT_GT(p.msdValues.size(), c.check);
        EXPECT_FLOAT_EQ(g.confinementRatio, p.msdValues[c.check] / g.freeDiffusionMsd[c.check]) << c.n;
    }
}
