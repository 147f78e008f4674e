// What a FRAP recording says besides the simulation: the bleach frame, the acquisition's
// bleaching from the frames' totals, and the spot's recovery with the circular-spot model.
#include "fitting/frap/frapRecovery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Totals of frames 1 s apart: `level` decaying with `tau` (0: none) or growing with -tau, the
// bleach taking `step` of it from frame `bleachAt` on, relative Gaussian noise `noise`.
std::vector<double> frapTotals(int n, double tau, int bleachAt, double step, double noise, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, 1);
    std::vector<double> v;
    for (int k = 0; k < n; ++k) {
        double x = 1e6 * (tau != 0 ? std::exp(-k / tau) : 1) * (k >= bleachAt ? 1 - step : 1);
        v.push_back(x * (1 + noise * g(rng)));
    }
    return v;
}

std::vector<double> frapSeconds(int n)
{
    std::vector<double> t;
    for (int k = 0; k < n; ++k)
        t.push_back(k);
    return t;
}

} // namespace

// A closed cell's total stays put whatever its spot does; noise in it must not be taken for a
// bleach constant, least of all a negative one (a growth that the simulation would multiply by).
TEST(FrapAcquisitionBleach, RegressionAConstantTotalIsNoBleachingNotAGrowingOne)
{
    const struct {
        const char* what;
        double tau;
        double noise;
        bool found;
    } cases[] = {
        {"constant, noisy", 0, 1e-3, false},
        {"constant, noisier", 0, 1e-2, false},
        {"growing", -40, 1e-3, false},
        {"decaying, tau 40 s", 40, 1e-3, true},
        {"decaying, tau 15 s, noisy", 15, 5e-3, true},
        {"decaying 0.1 % over the record", 20000, 0, false},
    };
    for (const auto& c : cases) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            const FrapAcquisitionBleach r = frapAcquisitionBleach(frapSeconds(25), frapTotals(25, c.tau, 3, 0.03, c.noise, seed), 3);
            EXPECT_EQ(r.found, c.found) << c.what << " seed " << seed << ": " << r.tauSec;
            if (c.found && r.found) {
                EXPECT_NEAR(r.tauSec, c.tau, 0.1 * c.tau) << c.what;
            }
        }
    }
}

// The bleach itself is a step, not part of the decay: with and without frames before it.
TEST(FrapAcquisitionBleach, TheBleachIsAStepAndTooFewFramesGiveNone)
{
    for (const int bleachAt : {0, 1, 4, 10}) {
        const FrapAcquisitionBleach r = frapAcquisitionBleach(frapSeconds(20), frapTotals(20, 30, bleachAt, 0.2, 0, 1), bleachAt);
        ASSERT_TRUE(r.found) << bleachAt;
        EXPECT_NEAR(r.tauSec, 30, 1e-6 * 30) << bleachAt;
    }
    EXPECT_FALSE(frapAcquisitionBleach(frapSeconds(2), frapTotals(2, 30, 0, 0, 0, 1), 0).found);
    EXPECT_FALSE(frapAcquisitionBleach(frapSeconds(3), frapTotals(3, 30, 1, 0.2, 0, 1), 1).found) << "three parameters";
    EXPECT_FALSE(frapAcquisitionBleach({0, 1, 2, 3}, {0, -1, 0, -2}, 0).found) << "no positive total";
}

// Frames of four blocks: the spot block (index 1) drops by `depth` at `at`; every block decays
// by `perFrame` a frame and carries relative noise.
TEST(FrapFindBleach, TheLargestDropInTheSpotOrNone)
{
    const struct {
        const char* what;
        int at;           // -1: no bleach
        double depth, perFrame, noise;
        int64_t expected;
    } cases[] = {
        {"a bleach at frame 3", 3, 0.5, 0, 0.005, 3},
        {"a bleach at frame 1", 1, 0.5, 0, 0.005, 1},
        {"a bleach at the last frame", 9, 0.5, 0, 0.005, 9},
        {"a bleach among acquisition bleaching of 2.5 % a frame", 4, 0.5, 0.025, 0.005, 4},
        {"a weak bleach of 10 %", 5, 0.1, 0, 0.002, 5},
        {"acquisition bleaching only", -1, 0, 0.025, 0.002, -1},
        {"noise only", -1, 0, 0, 0.01, -1},
        {"a 3 % dip only", 5, 0.03, 0, 0, -1},
    };
    for (const auto& c : cases) {
        std::mt19937 rng(3);
        std::normal_distribution<double> g(0, 1);
        std::vector<double> frames;
        for (int k = 0; k < 10; ++k)
            for (int b = 0; b < 4; ++b) {
                const double spot = b == 1 && c.at >= 0 && k >= c.at ? 1 - c.depth : 1;
                frames.push_back(1000 * spot * std::pow(1 - c.perFrame, k) * (1 + c.noise * g(rng)));
            }
        double drop = -1;
        EXPECT_EQ(frapFindBleach(frames, 4, &drop), c.expected) << c.what;
        if (c.expected >= 0) {
            EXPECT_NEAR(drop, c.depth, 0.05) << c.what;
        } else {
            EXPECT_EQ(drop, 0) << c.what;
        }
    }
    EXPECT_EQ(frapFindBleach({1, 2, 3}, 4, nullptr), -1) << "less than two frames";
}

// The circular-spot model: the recovered share falls from 1 (long after the bleach, tauD / t = 0)
// to 0 (at the bleach), is one half at t = 0.2236 tauD (scipy's root of i0e(x/2) + i1e(x/2) =
// 1/2), and stays smooth where its large-argument form takes over.
TEST(FrapSoumpasis, ValuesAndHalfTime)
{
    EXPECT_DOUBLE_EQ(frapSoumpasis(0), 1);
    EXPECT_DOUBLE_EQ(frapSoumpasis(INFINITY), 0);
    EXPECT_NEAR(frapSoumpasis(1 / 0.22364778774775157), 0.5, 1e-9);
    EXPECT_NEAR(frapSoumpasisHalfTime(), 0.22364778774775157, 1e-9);
    EXPECT_NEAR(frapSoumpasis(999.999), frapSoumpasis(1000.001), 1e-6);
    EXPECT_NEAR(frapSoumpasis(2000), 2 / std::sqrt(2 * M_PI * 1000), 1e-4);
}

// The spot's fit: the model's own curve comes back; a closed cell's lower level caps the plateau;
// an exponential recovery with a 6.0 s half time gives 6.0 s (the half time is the data's, not a
// model's).
TEST(FrapSpotRecovery, RegressionTheHalfTimeIsTheRecoverysOwn)
{
    std::vector<double> t, soumpasis, exponential;
    for (int k = 0; k < 120; ++k) {
        t.push_back(0.25 + 0.5 * k);
        soumpasis.push_back(400 + 600 * frapSoumpasis(12.5 / t.back()));
        exponential.push_back(1000 - 600 * std::exp(-t.back() * std::log(2.0) / 6.0));
    }
    const FrapSpotRecovery a = frapFitSpotRecovery(t, soumpasis, 1000);
    ASSERT_TRUE(a.fitted);
    EXPECT_NEAR(a.tauD, 12.5, 0.01);
    EXPECT_NEAR(a.post, 400, 0.5);
    EXPECT_NEAR(a.plateau, 1000, 0.5);
    EXPECT_NEAR(a.mobileFraction, 1, 1e-3);
    EXPECT_NEAR(a.halfTimeSec, 0.22365 * 12.5, 0.01 * 0.22365 * 12.5);
    // Everything mobile in a closed cell that the bleach left at 90 %: the plateau is there.
    const FrapSpotRecovery b = frapFitSpotRecovery(t, soumpasis, 900);
    EXPECT_NEAR(b.plateau, 900, 1e-9);
    EXPECT_NEAR(b.mobileFraction, 1, 1e-9);
    EXPECT_LT(b.halfTimeSec, a.halfTimeSec);
    const FrapSpotRecovery c = frapFitSpotRecovery(t, exponential, 1000);
    ASSERT_TRUE(c.fitted);
    EXPECT_NEAR(c.halfTimeSec, 6.0, 0.3);
    // Three points cannot fix three parameters.
    EXPECT_FALSE(frapFitSpotRecovery({1, 2, 3}, {1, 2, 3}, 4).fitted);
    EXPECT_FALSE(frapFitSpotRecovery({0, 1, 2, 3}, {1, 2, 3, 4}, 5).fitted) << "a time at the bleach";
}

// With the mobile fraction the simulation fitted, the plateau is the value at the bleach plus
// that fraction of what the bleach took, and the half time is read off the data against it; a
// recovery that was not fitted, or a value at the bleach not below the full level, stays as it is.
TEST(FrapSpotRecovery, AKnownMobileFractionSetsThePlateauAndHalfTime)
{
    FrapSpotRecovery fitted;
    fitted.fitted = true;
    fitted.post = 400;
    fitted.plateau = 900;
    fitted.mobileFraction = 0.83;
    fitted.halfTimeSec = 7;
    const std::vector<double> t{0.5, 1.5, 2.5, 3.5, 4.5}, f{480, 560, 640, 700, 740};
    const FrapSpotRecovery r = frapSpotRecoveryWithMobileFraction(fitted, t, f, 1000, 0.7);
    EXPECT_DOUBLE_EQ(r.post, 400);
    EXPECT_DOUBLE_EQ(r.plateau, 400 + 0.7 * 600);
    EXPECT_DOUBLE_EQ(r.mobileFraction, 0.7);
    // Half-way, 610, between 560 at 1.5 s and 640 at 2.5 s.
    EXPECT_NEAR(r.halfTimeSec, 1.5 + 50.0 / 80.0, 1e-12);
    FrapSpotRecovery notFitted = fitted;
    notFitted.fitted = false;
    EXPECT_DOUBLE_EQ(frapSpotRecoveryWithMobileFraction(notFitted, t, f, 1000, 0.7).plateau, 900);
    EXPECT_DOUBLE_EQ(frapSpotRecoveryWithMobileFraction(fitted, t, f, 390, 0.7).plateau, 900);
    EXPECT_DOUBLE_EQ(frapSpotRecoveryWithMobileFraction(fitted, t, f, 1000, std::nan("")).plateau, 900);
}
