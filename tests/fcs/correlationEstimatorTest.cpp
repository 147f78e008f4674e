// The correlation estimators: hand-worked sums, stream splitting, segments and start skip, and
// numpy transcriptions of every mode (exact) and multipletau (statistical) as peers.
#include "fcs/correlationEstimators.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

using qv::corr::FcsIntervalRec;

namespace {

FcsIntervalRec recordOf(int32_t mode, int32_t lag)
{
    FcsIntervalRec r;
    r.mode = mode;
    r.lag = lag;
    return r;
}

// A correlation of one point with `channels` units of one mode on the given lags.
void layOut(qv::CorrelationDivMean& c, int64_t points, int64_t channels, int32_t mode, double dt, double maxLag,
            bool pairs = false)
{
    c.setup(points, channels, nullptr, mode, nullptr, pairs, dt, maxLag);
}

std::vector<double> parseDoubles(const std::string& text)
{
    std::vector<double> v;
    std::istringstream in(text);
    double d;
    while (in >> d)
        v.push_back(d);
    return v;
}

} // namespace

TEST(CorrelationEstimator, ModeZeroHandWorkedSumsInOneAndTwoBlocks)
{
    const int16_t x[] = {1, 2, 3, 4, 5, 6};
    const double expected = 3.0 * 32.0 / (6.0 * 15.0) - 1.0;
    FcsIntervalRec one = recordOf(0, 3);
    double g1 = 99;
    qv::corr::autoCorrelateRecord(one, x, 6, 1, &g1);
    EXPECT_DOUBLE_EQ(one.products, 32);
    EXPECT_DOUBLE_EQ(one.sumLead, 6);
    EXPECT_DOUBLE_EQ(one.sumDirect, 15);
    EXPECT_DOUBLE_EQ(g1, expected);

    FcsIntervalRec two = recordOf(0, 3);
    double g2 = 99;
    qv::corr::autoCorrelateRecord(two, x, 2, 1, &g2);
    EXPECT_EQ(g2, 99);   // shorter than the lag: nothing written
    EXPECT_EQ(two.seen, 2);
    qv::corr::autoCorrelateRecord(two, x + 2, 4, 1, &g2);
    EXPECT_DOUBLE_EQ(g2, expected);

    const float xf[] = {1, 2, 3, 4, 5, 6};
    FcsIntervalRec f = recordOf(0, 3);
    double gf = 0;
    qv::corr::autoCorrelateRecord(f, xf, 6, 1, &gf);
    EXPECT_DOUBLE_EQ(gf, expected);
}

// Mode k once divided by one product fewer than it had formed, so a constant signal came out at
// -1/N instead of 0.
TEST(CorrelationEstimator, ConstantSignalIsZeroInEveryModeDividingByTheProductsFormed)
{
    std::vector<int16_t> x(500, 7);
    for (const int32_t mode : {0, 1, 3, 4}) {
        for (const int32_t lag : {1, 5, 12, 40}) {
            FcsIntervalRec r = recordOf(mode, lag);
            double g = 99;
            qv::corr::autoCorrelateRecord(r, x.data(), int64_t(x.size()), 1, &g);
            EXPECT_NEAR(g, 0.0, 1e-12) << "mode " << mode << " lag " << lag;
            FcsIntervalRec c = recordOf(mode, lag);
            double gc = 99;
            qv::corr::crossCorrelateRecord(c, x.data(), x.data(), int64_t(x.size()), 1, &gc);
            EXPECT_NEAR(gc, 0.0, 1e-12) << "cross mode " << mode << " lag " << lag;
        }
    }
}

TEST(CorrelationEstimator, ModeOneWritesNothingBeforeTwoCompleteBins)
{
    const int16_t x[] = {3, 1, 4, 1, 5, 9, 2, 6};
    FcsIntervalRec r = recordOf(1, 4);
    double g = 42;
    qv::corr::autoCorrelateRecord(r, x, 7, 1, &g);   // one complete bin and three samples
    EXPECT_EQ(g, 42);
    qv::corr::autoCorrelateRecord(r, x + 7, 1, 1, &g);
    // Bins 9 and 22: one product 198, G = 1 * 198 / (22 * 9) - 1 = 0.
    EXPECT_NEAR(g, 1.0 * 198 / (22.0 * 9.0) - 1.0, 1e-15);
}

TEST(CorrelationEstimator, ZeroLengthBlockReevaluatesFromTheStoredSums)
{
    const int16_t x[] = {1, 2, 3, 4, 5, 6};
    FcsIntervalRec r = recordOf(0, 3);
    double g = 0;
    qv::corr::autoCorrelateRecord(r, x, 6, 1, &g);
    double again = 99;
    qv::corr::autoCorrelateRecord(r, x + 6, 0, 1, &again);
    EXPECT_DOUBLE_EQ(again, g);
}

TEST(CorrelationEstimator, StartSkipLongerThanTheDataAccumulatesNothing)
{
    qv::CorrelationDivMean c;
    layOut(c, 1, 1, 0, 1.0, 20.0);   // 1 ms per step
    c.startSkip = 1.0;              // 1000 steps
    std::vector<int16_t> x(600, 3);
    EXPECT_EQ(c.addCurveInt16(x.data(), 600, 1, 0, 0), 0);
    EXPECT_EQ(c.samplesSeen, 600);
    EXPECT_EQ(c.points[0]->units[0]->intervals[0].seen, 0);
    std::vector<int16_t> y(1200, 3);
    EXPECT_EQ(c.addCurveInt16(y.data() + 600, 600, 1, 0, 0), 0);
    EXPECT_EQ(c.samplesSeen, 1200);
    EXPECT_EQ(c.points[0]->units[0]->intervals[0].seen, 200);
}

TEST(CorrelationEstimator, SegmentsFillToTheirLengthAndABlockEndingOnTheBoundaryStartsNone)
{
    qv::CorrelationDivMean c;
    layOut(c, 1, 1, 0, 1.0, 20.0);
    c.segmentLength = 0.1;   // 100 steps
    std::mt19937 rng(5);
    std::vector<int16_t> x(400);
    for (auto& v : x)
        v = int16_t(rng() % 50);
    EXPECT_EQ(c.addCurveInt16(x.data(), 100, 1, 0, 0), 0);
    EXPECT_TRUE(c.segments.empty());
    EXPECT_EQ(c.addCurveInt16(x.data() + 100, 150, 1, 0, 0), 0);
    ASSERT_EQ(c.segments.size(), 2u);
    ASSERT_EQ(c.segmentList.size(), 3u);
    EXPECT_EQ(c.points[0]->units[0]->intervals[0].seen, 100);
    EXPECT_EQ(c.segments[0]->points[0]->units[0]->intervals[0].seen, 100);
    EXPECT_EQ(c.segments[1]->points[0]->units[0]->intervals[0].seen, 50);
    EXPECT_EQ(c.addCurveInt16(x.data() + 250, 150, 1, 0, 0), 0);
    ASSERT_EQ(c.segments.size(), 3u);   // ends exactly on the boundary: no fourth
    EXPECT_EQ(c.segments[1]->points[0]->units[0]->intervals[0].seen, 100);
    EXPECT_EQ(c.segments[2]->points[0]->units[0]->intervals[0].seen, 100);
    // Each segment is its own stream piece: segment 1 correlates samples 100..199 only.
    FcsIntervalRec r = recordOf(0, 1);
    double g = 0;
    qv::corr::autoCorrelateRecord(r, x.data() + 100, 100, 1, &g);
    EXPECT_DOUBLE_EQ(c.segments[0]->points[0]->units[0]->g[0], g);
    ASSERT_FALSE(c.mean.points.empty());
    double sum = c.points[0]->units[0]->g[0];
    for (const auto& s : c.segments)
        sum += s->points[0]->units[0]->g[0];
    EXPECT_NEAR(c.mean.points[0]->units[0]->g[0], sum / 4.0, 1e-14);
}

// Every mode, auto and cross, fed in uneven blocks, against a numpy transcription of the
// definitions on the same samples.
TEST(CorrelationEstimator, EveryModeMatchesANumpyTranscription)
{
    const int64_t n = 20000;
    std::mt19937 rng(17);
    std::poisson_distribution<int> pa(6.0), pb(4.0);
    std::vector<int16_t> planar(size_t(2 * n));   // channel 0 then channel 1
    for (int64_t t = 0; t < n; ++t) {
        const int common = pa(rng);
        planar[size_t(t)] = int16_t(common + pb(rng));
        planar[size_t(n + t)] = int16_t(common / 2 + pb(rng));
    }
    std::string bytes(reinterpret_cast<const char*>(planar.data()), planar.size() * 2);
    for (const int32_t mode : {0, 1, 3}) {
        qv::CorrelationDivMean c;
        layOut(c, 1, 2, mode, 0.01, 2.0);   // lags 1 .. 199
        int64_t fed = 0;
        std::mt19937 cut(3);
        while (fed < n) {
            const int64_t take = std::min<int64_t>(n - fed, 1 + int64_t(cut() % 3000));
            ASSERT_EQ(c.addCurveInt16(planar.data() + fed, take, 1, n, 0), 0);
            fed += take;
        }
        const auto& p = *c.points[0];
        std::ostringstream lagText;
        for (const auto& r : p.units[0]->intervals)
            lagText << r.lag << ",";
        const std::string script = std::string("-c \"") +
                                   "import sys, numpy as np\n"
                                   "d = np.frombuffer(sys.stdin.buffer.read(), dtype='<i2').astype(np.float64)\n"
                                   "n = len(d) // 2\n"
                                   "x, y = d[:n], d[n:]\n"
                                   "mode = " + std::to_string(mode) + "\n"
                                   "lags = [" + lagText.str() + "]\n"
                                   "def G(a, b, L):\n"
                                   "    if mode == 0:\n"
                                   "        lead, direct = a[:len(a) - L], b[L:]\n"
                                   "    elif mode == 1:\n"
                                   "        m = len(a) // L\n"
                                   "        A = a[:m * L].reshape(m, L).sum(1); B = b[:m * L].reshape(m, L).sum(1)\n"
                                   "        lead, direct = A[:-1], B[1:]\n"
                                   "    else:\n"
                                   "        w = L // mode\n"
                                   "        w = 1 if w < 2 else w\n"
                                   "        ca = np.convolve(a, np.ones(w), 'valid'); cb = np.convolve(b, np.ones(w), 'valid')\n"
                                   "        lead, direct = ca[:len(ca) - L], cb[L:]\n"
                                   "    return len(lead) * np.dot(lead, direct) / (lead.sum() * direct.sum()) - 1\n"
                                   "for (a, b) in ((x, x), (y, y), (x, y)):\n"
                                   "    print(' '.join(repr(G(a, b, L)) for L in lags))\n"
                                   "\"";
        std::string out;
        ASSERT_TRUE(runPython(script, bytes, &out)) << out;
        const std::vector<double> ref = parseDoubles(out);
        const size_t m = p.units[0]->intervals.size();
        ASSERT_EQ(ref.size(), 3 * m);
        const qv::corr::FcsUnit* units[3] = {p.units[0].get(), p.units[1].get(), &p.cross};
        for (size_t k = 0; k < 3; ++k)
            for (size_t i = 0; i < m; ++i)
                ASSERT_NEAR(units[k]->g[i], ref[k * m + i], 1e-11 * (1 + std::fabs(ref[k * m + i])))
                    << "mode " << mode << " curve " << k << " lag " << p.units[0]->intervals[i].lag;
    }
}

// Poisson photon counts of an Ornstein-Uhlenbeck intensity: mode 0 against multipletau's
// normalised correlation at the lags both have (statistical agreement).
TEST(CorrelationEstimator, OrnsteinUhlenbeckTraceAgreesWithMultipletau)
{
    ASSERT_TRUE(pypeer::hasModules(QStringLiteral("numpy, multipletau")));
    const int64_t n = 400000;
    std::mt19937 rng(23);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double tauC = 20.0;   // steps
    const double a = std::exp(-1.0 / tauC);
    double ou = 0;
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int64_t t = 0; t < n; ++t) {
        ou = a * ou + std::sqrt(1 - a * a) * noise(rng);
        std::poisson_distribution<int> photons(std::max(0.0, 20.0 * (1.0 + 0.4 * ou)));
        x[size_t(t)] = int16_t(photons(rng));
    }
    qv::CorrelationDivMean c;
    layOut(c, 1, 1, 0, 1.0, 300.0);
    ASSERT_EQ(c.addCurveInt16(x.data(), n, 1, 0, 0), 0);
    const std::string bytes(reinterpret_cast<const char*>(x.data()), x.size() * 2);
    std::string out;
    ASSERT_TRUE(runPython("-c \"import sys, numpy as np, multipletau\n"
                          "x = np.frombuffer(sys.stdin.buffer.read(), dtype='<i2').astype(np.float64)\n"
                          "r = multipletau.autocorrelate(x, m=16, normalize=True, deltat=1)\n"
                          "for lag, g in r: print(int(round(lag)), repr(g))\n\"",
                          bytes, &out))
        << out;
    const std::vector<double> ref = parseDoubles(out);
    const auto& u = *c.points[0]->units[0];
    int compared = 0;
    for (size_t i = 0; i + 1 < ref.size(); i += 2) {
        const int lag = int(ref[i]);
        if (lag < 1 || lag > 250)
            continue;
        for (size_t k = 0; k < u.intervals.size(); ++k)
            if (u.intervals[k].lag == lag) {
                // The two estimators differ by multipletau's binning above 2m lags and by noise
                // of a few 1e-3.
                EXPECT_NEAR(u.g[k], ref[i + 1], 0.004 + 0.05 * std::fabs(ref[i + 1])) << "lag " << lag;
                ++compared;
            }
    }
    EXPECT_GE(compared, 20);
    // And both follow the analytic curve 0.16 exp(-lag / tauC) at short lags.
    EXPECT_NEAR(u.g[0], 0.16 * std::exp(-1.0 / tauC), 0.01);
}

TEST(CorrelationEstimator, PairUnitsCrossPointsBothWays)
{
    const int64_t n = 3000;
    std::mt19937 rng(8);
    std::vector<float> x(size_t(2 * n));   // two points, one channel each, interleaved
    for (auto& v : x)
        v = float(rng() % 20);
    qv::CorrelationDivMean c;
    layOut(c, 2, 1, 0, 1.0, 10.0, true);
    ASSERT_EQ(c.crossUnits.size(), 2u);
    ASSERT_EQ(c.scanningFcsAddCurve(x.data(), n, 2, 0, 1), 0);
    FcsIntervalRec ab = recordOf(0, 1), ba = recordOf(0, 1);
    double gab = 0, gba = 0;
    qv::corr::crossCorrelateRecord(ab, x.data(), x.data() + 1, n, 2, &gab);
    qv::corr::crossCorrelateRecord(ba, x.data() + 1, x.data(), n, 2, &gba);
    EXPECT_DOUBLE_EQ(c.crossUnits[0]->g[0], gab);
    EXPECT_DOUBLE_EQ(c.crossUnits[1]->g[0], gba);
    EXPECT_NE(gab, gba);
}

// Counters of a long run do not wrap at 32 bits (a run of hours at 1 us passes 2^32 steps).
TEST(CorrelationEstimator, CountersOfALongRunAreSixtyFourBits)
{
    qv::CorrelationDivMean c;
    layOut(c, 1, 1, 0, 1.0, 10.0);
    auto& u = *c.points[0]->units[0];
    const int64_t before = int64_t(5) << 30 << 2;   // 5 * 2^32
    for (auto& r : u.intervals)
        r.seen = before;
    std::vector<int16_t> x(200, 4);
    ASSERT_EQ(c.addCurveInt16(x.data() + 100, 100, 1, 0, 0), 0);
    EXPECT_EQ(u.sampleCount, uint64_t(before + 100));
    EXPECT_EQ(u.sampleCountOf(), uint64_t(before + 100));
}

// The planar 16-bit stream is held against numpy above; the interleaved layout (the A/D record's)
// and float samples take other paths through the estimators and must give the same curves.
TEST(CorrelationEstimator, InterleavedAndFloatLayoutsGiveThePlanarCurves)
{
    const int64_t n = 6000;
    std::mt19937 rng(29);
    std::poisson_distribution<int> pa(5.0), pb(3.0);
    std::vector<int16_t> planar(size_t(2 * n)), interleaved(size_t(2 * n));
    std::vector<float> interleavedFloat(size_t(2 * n));
    for (int64_t t = 0; t < n; ++t) {
        const int common = pa(rng);
        const int16_t a = int16_t(common + pb(rng)), b = int16_t(common / 2 + pb(rng));
        planar[size_t(t)] = a;
        planar[size_t(n + t)] = b;
        interleaved[size_t(2 * t)] = a;
        interleaved[size_t(2 * t + 1)] = b;
        interleavedFloat[size_t(2 * t)] = float(a);
        interleavedFloat[size_t(2 * t + 1)] = float(b);
    }
    for (const int32_t mode : {0, 1, 3}) {
        qv::CorrelationDivMean cp, ci, cf;
        for (qv::CorrelationDivMean* c : {&cp, &ci, &cf})
            layOut(*c, 1, 2, mode, 0.01, 1.0);
        int64_t fed = 0;
        std::mt19937 cut(11);
        while (fed < n) {
            const int64_t take = std::min<int64_t>(n - fed, 1 + int64_t(cut() % 900));
            ASSERT_EQ(cp.addCurveInt16(planar.data() + fed, take, 1, n, 0), 0);
            ASSERT_EQ(ci.addCurveInt16(interleaved.data() + 2 * fed, take, 2, 1, 0), 0);
            ASSERT_EQ(cf.scanningFcsAddCurve(interleavedFloat.data() + 2 * fed, take, 2, 1, 0), 0);
            fed += take;
        }
        const auto& pp = *cp.points[0];
        for (const qv::CorrelationDivMean* other : {&ci, &cf}) {
            const auto& po = *other->points[0];
            const qv::corr::FcsUnit* ref[3] = {pp.units[0].get(), pp.units[1].get(), &pp.cross};
            const qv::corr::FcsUnit* got[3] = {po.units[0].get(), po.units[1].get(), &po.cross};
            for (size_t k = 0; k < 3; ++k) {
                ASSERT_EQ(got[k]->g.size(), ref[k]->g.size());
                EXPECT_EQ(got[k]->sampleCount, ref[k]->sampleCount);
                EXPECT_NEAR(got[k]->peak, ref[k]->peak, 1e-12 * (1 + ref[k]->peak));
                for (size_t i = 0; i < ref[k]->g.size(); ++i)
                    ASSERT_NEAR(got[k]->g[i], ref[k]->g[i], 1e-12 * (1 + std::fabs(ref[k]->g[i])))
                        << "mode " << mode << " curve " << k << " record " << i
                        << (other == &ci ? " interleaved" : " float");
            }
        }
    }
}

// A lag whose later partners sum to 0 while its leading ones do not would divide by zero: the
// curve shows 0 there, never an infinite or undefined value.
TEST(CorrelationEstimator, RegressionAZeroDirectSumGivesZeroNotInfinity)
{
    struct Case {
        std::vector<int16_t> x;
        int32_t mode, lag;
    };
    const Case cases[] = {
        {{5, 0, 0, 0}, 0, 1},      // a dark channel after one count: 0/0
        {{3, -1, 1}, 0, 1},        // signed samples cancelling: -4/0
        {{4, 4, 0, 0, 0, 0}, 2, 2}, // windows: the direct ones sum to 0
    };
    for (const Case& c : cases) {
        FcsIntervalRec r = recordOf(c.mode, c.lag);
        double g = 7;
        qv::corr::autoCorrelateRecord(r, c.x.data(), int64_t(c.x.size()), 1, &g);
        EXPECT_EQ(g, 0.0) << "mode " << c.mode << " first sample " << c.x[0];
    }
}

// A segment length below one sample interval gave segments of no step: the block never ended
// and segments were appended without end. Each segment now takes one step.
TEST(CorrelationEstimator, RegressionASegmentShorterThanOneStepStillEnds)
{
    qv::CorrelationDivMean c;
    layOut(c, 1, 1, 0, 1.0, 5.0);
    c.segmentLength = 1e-9;   // s, far below the 1 ms step
    std::vector<int16_t> x(10, 3);
    ASSERT_EQ(c.addCurveInt16(x.data(), int64_t(x.size()), 1, 0, 0), 0);
    EXPECT_EQ(c.segments.size(), x.size() - 1);
    for (const auto& s : c.segments)
        EXPECT_EQ(s->points[0]->units[0]->intervals[0].seen, 1);
}
