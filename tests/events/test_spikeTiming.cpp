// Spike-timing units, sums, statistics and the ".spike" file, without windows.
#include "events/spikeTiming.h"
#include "events/spikeTimingFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cpuset/qvCpuSet.h"
#include "tests/support/fileSizeCap.h"
#include "tests/support/leBytes.h"
#include "tests/support/pinnedToOneCpu.h"

namespace {

listT<double> times(std::initializer_list<double> v)
{
    listT<double> l(1000, 1000);
    l.resize(int64_t(v.size()));
    int64_t i = 0;
    for (double t : v)
        l.data()[i++] = t;
    return l;
}

std::vector<float> intervalsOf(const SpikeTimingUnit& u)
{
    listT<float> l;
    u.collectIntervals(l);
    return std::vector<float>(l.data(), l.data() + l.count());
}

void setCounts(SpikeTimingUnit::CorrelogramT& c, std::initializer_list<float> v)
{
    c.counts.resize(int64_t(v.size()));
    int64_t i = 0;
    for (float x : v)
        c.counts.data()[i++] = x;
}

// Little-endian writer of hand-made fixtures.
struct Bytes : LeBytesT<Bytes> {
    // Strings are stored with a length that counts its own four bytes.
    Bytes& str(const char* s)
    {
        u32(uint32_t(std::strlen(s) + 4));
        return chars(s);
    }
};

const double kRange01[2] = {-0.1, 0.1};

} // namespace

// ---- units -------------------------------------------------------------------------------------

TEST(SpikeTimingUnit, SingleTrainCollectsLaterDifferences)
{
    SpikeTimingUnit u;
    listT<double> a = times({0.1, 0.15, 0.5});
    u.set("exp", "ch1", nullptr, &a, nullptr, 1.0);
    u.calc(0, kRange01, 0, 0.001, 0);
    const std::vector<float> d = intervalsOf(u);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_NEAR(d[0], 0.05, 1e-6);
    EXPECT_NEAR(d[1], 0.4, 1e-6);
    EXPECT_NEAR(d[2], 0.35, 1e-6);
    EXPECT_EQ(u.single, 1);
    EXPECT_EQ(u.dirty, 0);
}

TEST(SpikeTimingUnit, ThinningComparesWithThePreviousSpikeKeptOrNot)
{
    SpikeTimingUnit u;
    listT<double> a = times({1.012, 1.000, 1.005, 1.5});
    u.set("e", "a", nullptr, &a, nullptr, 2.0);
    u.calc(0, kRange01, 0, 0.001, 0.01);
    // 1.000 and 1.5 remain: one difference of 0.5 s.
    const std::vector<float> d = intervalsOf(u);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(d[0], 0.5, 1e-6);
}

TEST(SpikeTimingUnit, PairDifferencesAreSignedBminusAWithinOneSecond)
{
    SpikeTimingUnit u;
    listT<double> a = times({1.0, 3.0});
    listT<double> b = times({1.2, 0.9, 2.5});
    u.set("e", "a", "b", &a, &b, 4.0);
    u.calc(0, kRange01, 0, 0.001, 0);
    const std::vector<float> d = intervalsOf(u);
    // 2.5 - 1.0 and the differences to 3.0 but the last lie beyond 1 s.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_NEAR(d[0], 0.2, 1e-6);
    EXPECT_NEAR(d[1], -0.1, 1e-6);
    EXPECT_NEAR(d[2], -0.5, 1e-6);
    EXPECT_EQ(u.single, 0);
}

TEST(SpikeTimingUnit, LinearLayoutAndDifferenceAtRangeEnd)
{
    SpikeTimingUnit u;
    listT<double> a = times({1.0});
    listT<double> b = times({1.0, 1.0 + 0.0625, 1.0 - 0.0625});
    u.set("e", "a", "b", &a, &b, 3.0);
    const double range[2] = {-0.0625, 0.0625};
    u.calc(0, range, 0, 0.0009765625, 0); // exact binary fractions: 128 bins
    const auto& c = u.correlogram;
    EXPECT_EQ(c.counts.count(), 128);
    EXPECT_EQ(c.zeroIndex, 64);
    EXPECT_EQ(c.counts.data()[64], 1.0f); // difference 0
    EXPECT_EQ(c.counts.data()[0], 1.0f);  // difference at rangeFrom
    float total = 0;
    for (int i = 0; i < 128; ++i)
        total += c.counts.data()[i];
    EXPECT_EQ(total, 2.0f); // the difference at rangeTo has index = bin count
}

TEST(SpikeTimingUnit, LinearLayoutOfTheUsualPanel)
{
    SpikeTimingUnit u;
    listT<double> a = times({0.5});
    listT<double> b = times({0.5});
    u.set("e", "a", "b", &a, &b, 1.0);
    u.calc(0, kRange01, 0, 0.001, 0);
    EXPECT_EQ(u.correlogram.counts.count(), 200);
    EXPECT_EQ(u.correlogram.zeroIndex, 100);
}

TEST(SpikeTimingUnit, DecadeBins)
{
    SpikeTimingUnit u;
    listT<double> a = times({1.0});
    listT<double> b = times({1.05, 0.95, 1.0});
    u.set("e", "a", "b", &a, &b, 3.0);
    const double range[2] = {-1, 1};
    u.calc(1, range, 0, 0.001, 0);
    const auto& c = u.correlogram;
    EXPECT_EQ(c.decadeLow, -3);
    EXPECT_EQ(c.decadeHigh, 0);
    ASSERT_EQ(c.counts.count(), 8);
    EXPECT_EQ(c.zeroIndex, 4);
    EXPECT_EQ(c.counts.data()[6], 1.0f); // +0.05
    EXPECT_EQ(c.counts.data()[1], 1.0f); // -0.05
    EXPECT_EQ(c.counts.data()[4], 1.0f); // 0
    EXPECT_EQ(c.pValues.count(), 0);     // decade bins are not tested
    EXPECT_EQ(u.dirty, 0);
}

TEST(SpikeTimingUnit, Names)
{
    SpikeTimingUnit u;
    u.set("exp", "ch1", nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(u.name(), QStringLiteral("exp[ch1]"));
    u.set("exp", "ch1", "ch2", nullptr, nullptr, 1);
    EXPECT_EQ(u.name(), QStringLiteral("exp[ch1-ch2]"));
}

TEST(SpikeTimingUnit, BadSettingsSkipTheCorrelogram)
{
    SpikeTimingUnit u;
    listT<double> a = times({0.1, 0.2});
    u.set("e", "a", nullptr, &a, nullptr, 1);
    const double empty[2] = {0.1, 0.1};
    u.calc(0, empty, 0, 0.001, 0);
    EXPECT_EQ(u.correlogram.counts.count(), 0);
    EXPECT_EQ(intervalsOf(u).size(), 1u);
    EXPECT_EQ(u.pairCount(), 1);
    u.calc(0, kRange01, 0, 0, 0);
    EXPECT_EQ(u.correlogram.counts.count(), 0);
}

TEST(SpikeTimingUnit, CalcSkipsWhenCleanAndUnchanged)
{
    SpikeTimingUnit u;
    listT<double> a = times({0.1, 0.12});
    u.set("e", "a", nullptr, &a, nullptr, 1);
    u.calc(0, kRange01, 0, 0.001, 0);
    u.correlogram.counts.data()[0] = 42; // would be overwritten by a recomputation
    u.calc(0, kRange01, 0, 0.001, 0);
    EXPECT_EQ(u.correlogram.counts.data()[0], 42.0f);
    u.calc(0, kRange01, 0, 0.002, 0);
    EXPECT_NE(u.correlogram.counts.data()[0], 42.0f);
}

// ---- statistics --------------------------------------------------------------------------------

TEST(SpikeTimingStatistics, PeakWindowCases)
{
    struct Case {
        std::initializer_list<float> counts;
        int start, end, bins;
        double baseline, excess;
    };
    const Case cases[] = {
        {{1, 1, 5, 6, 1, 1}, 1, 3, 3, 1.0, 0.6},
        {{5, 6, 1, 1, 1, 1}, 0, 1, 2, 1.0, 0.6},
    };
    for (const Case& k : cases) {
        SpikeTimingUnit::CorrelogramT c;
        setCounts(c, k.counts);
        c.findPeakWindow();
        EXPECT_EQ(c.window.start, k.start);
        EXPECT_EQ(c.window.end, k.end);
        EXPECT_EQ(c.window.windowBins, k.bins);
        EXPECT_EQ(c.window.total, 15.0f);
        EXPECT_DOUBLE_EQ(c.window.baseline, k.baseline);
        EXPECT_NEAR(c.window.excess, k.excess, 1e-12);
    }
    SpikeTimingUnit::CorrelogramT flat;
    setCounts(flat, {2, 2, 2, 2});
    flat.findPeakWindow();
    EXPECT_EQ(flat.window.windowBins, 4);
    EXPECT_EQ(flat.window.excess, 0.0);
    EXPECT_TRUE(std::isnan(flat.window.baseline));
}

TEST(SpikeTimingStatistics, CriticalValues)
{
    SpikeTimingUnit::PeakWindowT w;
    w.bins = 200;
    w.total = 1000;
    w.windowBins = 5;
    double cv5, cv1;
    w.criticalValues(&cv5, &cv1);
    EXPECT_NEAR(cv5, 0.014606, 2e-6);
    EXPECT_NEAR(cv1, 0.018057, 2e-6);
    EXPECT_NEAR(criticalExcess(w, 0.05), cv5, 1e-6);
    EXPECT_NEAR(criticalExcess(w, 0.01), cv1, 1e-6);
    w.total = 0;
    w.criticalValues(&cv5, &cv1);
    EXPECT_EQ(cv5, 0.0);
    EXPECT_EQ(criticalExcess(w, 0.05), 0.0);
}

TEST(SpikeTimingStatistics, PoissonFit)
{
    BinnedTimeEvents ones;
    ones.resize(4);
    ones.set(1, 1);
    ones.maxCount = 1;
    EXPECT_EQ(ones.poissonFitProbability(), 0.0f);

    // Counts 0,0,0,1,2,2,0,1: lambda 0.75, three cells (the last the tail of two and more
    // spikes), one degree of freedom.
    BinnedTimeEvents b;
    listT<double> t = times({3.5, 4.1, 4.2, 5.1, 5.7, 7.3});
    b.bin(t, 8, 1);
    ASSERT_EQ(b.count(), 8);
    EXPECT_EQ(b.maxCount, 2);
    const double n = 8, l = 0.75, e = std::exp(-l);
    const double e0 = n * e, e1 = n * e * l, e2 = n - e0 - e1;
    const double chi2 = (4 - e0) * (4 - e0) / e0 + (2 - e1) * (2 - e1) / e1 + (2 - e2) * (2 - e2) / e2;
    EXPECT_NEAR(b.poissonP, std::erfc(std::sqrt(chi2 / 2)), 1e-6);

    // The first expected cell is already below 1: no degree of freedom, reported as 0.
    BinnedTimeEvents big;
    listT<double> many = times({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7});
    big.bin(many, 1, 1);
    EXPECT_EQ(big.poissonP, 0.0f);
}

// A binned train covers [0, duration): a spike less than one bin before time 0 (a train with a
// time offset, or a ".spike" file's times) is not counted into the first bin, where the integer
// part toward zero would put it and double that bin.
TEST(SpikeTimingStatistics, SpikesBeforeTimeZeroLieOutsideTheBinnedTrain)
{
    BinnedTimeEvents b;
    listT<double> t = times({-0.0005, 0.0004, 0.0015, 0.0099, 0.0100});
    b.bin(t, 0.01, 0.001);
    ASSERT_EQ(b.count(), 10);
    EXPECT_EQ(b.at(0), 1);
    EXPECT_EQ(b.at(1), 1);
    EXPECT_EQ(b.at(9), 1);
    EXPECT_EQ(b.sum(), 3);
    EXPECT_EQ(b.maxCount, 1);
}

// The last cell of the fit compared the bins holding exactly its count with what the whole
// tail beyond it is expected to hold, and kept cells expecting a fraction of a bin: genuine
// Poisson trains at 8 Hz in 5-ms bins were called not Poisson (p below 0.05) some 16 % of the
// time. Over 300 seeded Poisson trains of 60 s the share is now that of the level, 5 %
// (within three binomial spreads, 3.8 %), and the probabilities spread evenly.
TEST(SpikeTimingStatistics, PoissonFitCalledPoissonTrainsNotPoissonTooOften)
{
    std::mt19937 rng(12);
    const int trains = 300;
    int rejected = 0, belowHalf = 0;
    for (int k = 0; k < trains; ++k) {
        std::exponential_distribution<double> gap(8);
        std::vector<double> t;
        for (double s = gap(rng); s < 60; s += gap(rng))
            t.push_back(s);
        listT<double> l(1000, 1000);
        l.resize(int64_t(t.size()));
        std::copy(t.begin(), t.end(), l.data());
        BinnedTimeEvents b;
        b.bin(l, 60, 0.005);
        rejected += b.poissonP < 0.05f;
        belowHalf += b.poissonP < 0.5f;
    }
    EXPECT_NEAR(double(rejected) / trains, 0.05, 3 * std::sqrt(0.05 * 0.95 / trains));
    EXPECT_NEAR(double(belowHalf) / trains, 0.5, 3 * std::sqrt(0.25 / trains) + 0.05);
}

// A single unit's probabilities are those of its lags, the first for the bin from 0, but its
// intervals were judged by the probability at their bin's own index, which no lag has: the
// significant intervals of an autocorrelation were never counted, and the report never showed
// their mean. A train of bursts (a second spike 3 ms after half of the spikes) now counts the
// bursts' intervals, those of the first bin after 0.
TEST(SpikeTimingStatistics, SingleUnitSignificantIntervalsWereNeverCounted)
{
    std::mt19937 rng(3);
    std::exponential_distribution<double> gap(8);
    std::vector<double> t;
    for (double s = gap(rng); s < 30; s += gap(rng)) {
        t.push_back(s);
        if (rng() % 2)
            t.push_back(s + 0.003);
    }
    std::sort(t.begin(), t.end());
    listT<double> l(1000, 1000);
    l.resize(int64_t(t.size()));
    std::copy(t.begin(), t.end(), l.data());
    SpikeTimingUnit u;
    u.set("bursts", "a", nullptr, &l, nullptr, 30);
    const double range[2] = {-0.1, 0.1};
    u.calc(0, range, 0, 0.005, 0);
    ASSERT_LT(u.correlogram.pValues.data()[0], 1e-6f);
    IntervalAccumulator sig;
    u.accumulateIntervals(sig, true, u.correlogram);
    int64_t bursts = 0;
    for (size_t i = 1; i < t.size(); ++i)
        bursts += t[i] - t[i - 1] < 0.005;
    ASSERT_GT(bursts, int64_t(t.size() / 4));
    EXPECT_GE(sig.count, bursts);
    EXPECT_TRUE(u.text(0).contains(QStringLiteral("\tm "))) << u.text(0).toStdString();
}

TEST(SpikeTimingStatistics, SingleUnitGetsHalfAsManyAutocorrelationProbabilities)
{
    SpikeTimingUnit u;
    listT<double> a(1000, 1000);
    for (int i = 0; i < 50; ++i) {
        const int64_t n = a.count();
        a.resize(n + 1);
        a.data()[n] = 0.013 * i + (i % 3) * 0.002;
    }
    u.set("e", "a", nullptr, &a, nullptr, 1.0);
    const double range[2] = {-0.2, 0.2};
    u.calc(0, range, 0, 0.001, 0);
    ASSERT_EQ(u.correlogram.counts.count(), 400);
    EXPECT_EQ(u.correlogram.pValues.count(), 200);
}

// Regression: a pooled single train whose first recording held no spike got no autocorrelation
// probabilities, as the test asked the first recording's largest count rather than the pooled
// train's.
TEST(SpikeTimingStatistics, RegressionPooledTrainIsTestedWhenItsFirstRecordingIsSilent)
{
    listT<double> none(1000, 1000);
    listT<double> a(1000, 1000);
    for (int i = 0; i < 50; ++i) {
        a.resize(i + 1);
        a.data()[i] = 0.013 * i + (i % 3) * 0.002;
    }
    SpikeTimingSum pooled;
    pooled.children.addNew()->set("e", "a", nullptr, &none, nullptr, 1.0);
    pooled.children.addNew()->set("f", "a", nullptr, &a, nullptr, 1.0);
    const double range[2] = {-0.2, 0.2};
    pooled.calc(0, range, 0, 0.001, 0);
    ASSERT_EQ(pooled.correlogram.counts.count(), 400);
    ASSERT_EQ(pooled.correlogram.binnedA.count(), 2000);
    EXPECT_EQ(pooled.correlogram.pValues.count(), 200);
}

// Train B follows train A by 2 ms: a clear peak at +2 ms.
struct SpikeTimingPeakPair {
    listT<double> a{1000, 1000}, b{1000, 1000};
    SpikeTimingPeakPair()
    {
        for (int i = 0; i < 60; ++i) {
            a.resize(i + 1);
            b.resize(i + 1);
            a.data()[i] = 0.05 + 0.031 * i;
            b.data()[i] = a.data()[i] + 0.002;
        }
    }
};

TEST(SpikeTimingStatistics, ZTestAndResamplingProbabilities)
{
    SpikeTimingPeakPair pair;
    listT<double>& a = pair.a;
    listT<double>& b = pair.b;
    SpikeTimingUnit u;
    u.set("e", "a", "b", &a, &b, 2.0);
    const double range[2] = {-0.02, 0.02};
    u.calc(0, range, 1, 0.001, 0);
    const auto& c = u.correlogram;
    ASSERT_EQ(c.pValues.count(), c.counts.count());
    EXPECT_EQ(c.window.start <= c.zeroIndex + 2 && c.window.end >= c.zeroIndex + 2, true);

    u.calc(0, range, 3, 0.001, 0);
    // All 2,000 resamplings run, however many workers share them.
    const int r = 2000;
    ASSERT_EQ(c.pValues.count(), c.counts.count());
    for (int i = 0; i < c.counts.count(); ++i) {
        const float v = c.pValues.data()[i];
        if (i < c.window.start || i > c.window.end)
            EXPECT_EQ(v, -1.0f) << i;
        else
            EXPECT_TRUE(v > 0 && v <= 1) << i;
    }
    // The peak bin is never beaten by a resampled train: the smallest probability.
    EXPECT_FLOAT_EQ(c.pValues.data()[c.zeroIndex + 2], 1.0f * (1.0f / float(r + 1)));
}

// On one CPU one worker draws all 2,000 resampled trains, none left over by an uneven split.
TEST(SpikeTimingStatistics, ResamplingOnOneCpuDrawsEveryTrain)
{
    PinnedToOneCpu pin;
    ASSERT_TRUE(pin.pinned());
    SpikeTimingPeakPair pair;
    SpikeTimingUnit u;
    u.set("e", "a", "b", &pair.a, &pair.b, 2.0);
    const double range[2] = {-0.02, 0.02};
    u.calc(0, range, 3, 0.001, 0);
    const auto& c = u.correlogram;
    ASSERT_GT(c.pValues.count(), c.zeroIndex + 2);
    EXPECT_FLOAT_EQ(c.pValues.data()[c.zeroIndex + 2], 1.0f / 2001.0f);
}

// Regression: a pooled pair switched to decade bins kept the peak window and the probabilities
// of its first child's last linear correlogram, so its report listed linear bins as significant
// among the decades and the browser coloured the decade bars by them.
TEST(SpikeTimingStatistics, RegressionDecadeBinsDropTheLinearWindowAndProbabilities)
{
    SpikeTimingPeakPair pair;
    SpikeTimingUnit unit;
    unit.set("e", "a", "b", &pair.a, &pair.b, 2.0);
    SpikeTimingSum sum;
    sum.children.addNew()->set("e", "a", "b", &pair.a, &pair.b, 2.0);
    sum.children.addNew()->set("f", "a", "b", &pair.a, &pair.b, 2.0);
    const double linear[2] = {-0.02, 0.02};
    const double decades[2] = {-1, 1};
    struct Case {
        const char* what;
        SpikeTimingUnit* u;
        int method;
    };
    const Case cases[] = {{"unit z-test", &unit, 1},        {"unit b-strap(xy)", &unit, 3},
                          {"sum z-test", &sum, 1},          {"sum b-strap(x)", &sum, 2},
                          {"sum b-strap(xy)", &sum, 3},     {"sum b-strap(xyMix)", &sum, 4}};
    for (const Case& k : cases) {
        k.u->calc(0, linear, k.method, 0.001, 0);
        ASSERT_GT(k.u->correlogram.pValues.count(), 0) << k.what;
        ASSERT_GE(k.u->correlogram.window.start, 0) << k.what;
        k.u->calc(1, decades, k.method, 0.001, 0);
        const auto& c = k.u->correlogram;
        ASSERT_EQ(c.logScale, 1) << k.what;
        EXPECT_EQ(c.pValues.count(), 0) << k.what;
        EXPECT_EQ(c.window.start, -1) << k.what;
        EXPECT_EQ(c.window.end, -1) << k.what;
        EXPECT_EQ(c.window.bins, 0) << k.what;
        EXPECT_EQ(c.window.windowBins, 0) << k.what;
        EXPECT_EQ(c.window.excess, 0.0) << k.what;
        EXPECT_EQ(k.u->dirty, 0) << k.what;
    }

    listT<double> a(1000, 1000);
    for (int i = 0; i < 50; ++i) {
        a.resize(i + 1);
        a.data()[i] = 0.013 * i + (i % 3) * 0.002;
    }
    SpikeTimingSum singles;
    singles.children.addNew()->set("e", "a", nullptr, &a, nullptr, 1.0);
    const double around[2] = {-0.2, 0.2};
    singles.calc(0, around, 0, 0.001, 0);
    ASSERT_EQ(singles.correlogram.pValues.count(), 200);
    singles.calc(1, decades, 0, 0.001, 0);
    EXPECT_EQ(singles.correlogram.pValues.count(), 0);
}

// Regression: the resamplings were rounded down to a multiple of the workers and drawn from one
// locked generator in the order the threads reached it, so p-values changed with the core count
// and from run to run.
TEST(SpikeTimingStatistics, RegressionResampledProbabilitiesDoNotDependOnTheWorkers)
{
    // Two trains that are only loosely related, so that the resampled trains beat the observed
    // products in many bins.
    listT<double> a, b;
    uint64_t s = 7;
    auto next = [&s] {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return double(s >> 11) / double(1ull << 53);
    };
    double ta = 0, tb = 0;
    for (int i = 0; i < 300; ++i) {
        ta += 0.002 + 0.01 * next();
        tb += 0.002 + 0.01 * next();
        a.resize(i + 1);
        b.resize(i + 1);
        a.data()[i] = ta;
        b.data()[i] = tb;
    }
    SpikeTimingUnit u;
    u.set("e", "a", "b", &a, &b, 2.0);
    const double range[2] = {-0.02, 0.02};
    u.calc(0, range, 3, 0.001, 0);
    auto& c = u.correlogram;
    ASSERT_GE(c.window.start, 0);
    const uint64_t seed = 12345;
    for (const bool mixed : {false, true}) {
        for (const bool xOnly : {false, true}) {
            c.bootstrapTest(2000, mixed, xOnly, 1, &seed);
            const std::vector<float> one(c.pValues.data(), c.pValues.data() + c.pValues.count());
            c.bootstrapTest(2000, mixed, xOnly, 8, &seed);
            const std::vector<float> eight(c.pValues.data(), c.pValues.data() + c.pValues.count());
            c.bootstrapTest(2000, mixed, xOnly, 3, &seed);
            const std::vector<float> three(c.pValues.data(), c.pValues.data() + c.pValues.count());
            EXPECT_EQ(one, eight) << mixed << xOnly;
            EXPECT_EQ(one, three) << mixed << xOnly;
            // p-values in steps of 1 / 2001, some above the smallest
            bool spread = false;
            for (int i = c.window.start; i <= c.window.end; ++i) {
                const double hits = double(one[size_t(i)]) * 2001.0 - 1.0;
                EXPECT_NEAR(hits, std::round(hits), 1e-2) << i;
                spread = spread || hits > 0.5;
            }
            EXPECT_TRUE(spread);
        }
    }
}

TEST(SpikeTimingStatistics, TextModes)
{
    SpikeTimingUnit u; // a pair unit without bins
    listT<double> a = times({0.1});
    listT<double> b = times({0.2});
    u.set("e", "a", "b", &a, &b, 1);
    EXPECT_EQ(u.text(1), QStringLiteral("-"));
    u.label.set("[1]2-3");
    EXPECT_EQ(u.text(0), QStringLiteral("[1]2-3\t-"));
}

TEST(SpikeTimingStatistics, CoincidenceNeedsSixSpikesInEachTrain)
{
    SpikeTimingUnit u;
    listT<double> a = times({0.1, 0.2, 0.3, 0.4, 0.5});
    listT<double> b(1000, 1000);
    b.resize(100);
    for (int i = 0; i < 100; ++i)
        b.data()[i] = i * 0.01;
    u.set("e", "a", "b", &a, &b, 1);
    double z = 0, ratio = 0;
    EXPECT_EQ(coincidenceScore(u, &z, &ratio), 266);
    EXPECT_EQ(z, -10);
    EXPECT_EQ(ratio, -10);
    // Identical trains coincide at every window: the ratio is positive.
    listT<double> same = times({0.1, 0.3, 0.5, 0.7, 0.9, 1.1});
    u.set("e", "a", "b", &same, &same, 2);
    EXPECT_EQ(coincidenceScore(u, &z, &ratio), 0);
    EXPECT_GT(ratio, 0);
}

// Continuous traces: white noise of known mean 0 and spread 1, train B the same noise 4 samples
// later. The normalised cross-correlation is 1 at the lag where B repeats A and near 0 at every
// other lag (spread 1/sqrt(samples)), whether a bin holds one sample or a block of two.
TEST(SpikeTimingUnit, ContinuousTracesCorrelateAtTheDelayOfTheCopy)
{
    const int64_t n = 4000, delay = 4;
    std::mt19937 rng(29);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> v(size_t(n + delay));
    for (float& x : v)
        x = noise(rng);
    struct Case {
        double sampleInterval, binWidth;
        int64_t peakBin; // bins after the zero bin that hold the lag of `delay` samples
    };
    for (const Case& k : {Case{0.5, 0.5, delay}, Case{0.25, 0.5, delay / 2}}) {
        SpikeTimingUnit u;
        u.continuous = 1;
        u.single = 0;
        u.duration = double(n) * k.sampleInterval;
        u.sampleInterval = k.sampleInterval;
        ASSERT_EQ(u.traceA.resize(n), 0);
        ASSERT_EQ(u.traceB.resize(n), 0);
        // B[i] = A[i - delay]: B follows A.
        for (int64_t i = 0; i < n; ++i) {
            u.traceA.data()[i] = v[size_t(i + delay)];
            u.traceB.data()[i] = v[size_t(i)];
        }
        u.meanA = u.meanB = 0;
        u.sdA = u.sdB = 1;
        u.dirty = 1;
        const double range[2] = {-4, 4};
        u.calc(0, range, 0, k.binWidth, 0);
        const auto& c = u.correlogram;
        ASSERT_EQ(c.counts.count(), 16) << k.sampleInterval;
        ASSERT_EQ(c.zeroIndex, 8);
        for (int64_t bin = 0; bin < c.counts.count(); ++bin) {
            const float r = c.counts.data()[bin];
            if (bin == c.zeroIndex + k.peakBin)
                EXPECT_NEAR(r, 1.0, 0.1) << k.sampleInterval << " bin " << bin;
            else
                EXPECT_NEAR(r, 0.0, 0.1) << k.sampleInterval << " bin " << bin;
        }
    }
}

// A trace without variation (its spread 0) and a lag at which the traces overlap by one block
// only (no sample left beyond it) divided by 0: the correlogram held values that were not
// numbers or were infinite, which its peak window and report carried on. Neither has a
// correlation to show: such a bin is 0, every other bin stays the traces' correlation.
TEST(SpikeTimingUnit, RegressionContinuousBinsWithoutSpreadOrOverlapAreZero)
{
    std::mt19937 rng(41);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    struct Case {
        const char* name;
        int64_t samples;
        bool constantA;
        std::vector<int64_t> zeroBins; // bins whose lag leaves no sample beyond one block
    };
    // Bins of one sample over lags -8 .. 7 samples: the zero bin is 8, lag l in bin 8 + l.
    const Case cases[] = {{"a constant trace", 400, true, {}}, {"lags up to the traces' length", 8, false, {1, 15}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SpikeTimingUnit u;
        u.continuous = 1;
        u.single = 0;
        u.sampleInterval = 0.5;
        u.duration = double(k.samples) * u.sampleInterval;
        ASSERT_EQ(u.traceA.resize(k.samples), 0);
        ASSERT_EQ(u.traceB.resize(k.samples), 0);
        double sa = 0, sb = 0, qa = 0, qb = 0;
        for (int64_t i = 0; i < k.samples; ++i) {
            const float a = k.constantA ? 5.0f : noise(rng), b = noise(rng);
            u.traceA.data()[i] = a;
            u.traceB.data()[i] = b;
            sa += a;
            sb += b;
            qa += double(a) * a;
            qb += double(b) * b;
        }
        const double n = double(k.samples);
        u.meanA = sa / n;
        u.meanB = sb / n;
        u.sdA = k.constantA ? 0 : std::sqrt(qa / n - u.meanA * u.meanA);
        u.sdB = std::sqrt(qb / n - u.meanB * u.meanB);
        u.dirty = 1;
        const double range[2] = {-4, 4};
        u.calc(0, range, 0, 0.5, 0);
        const auto& c = u.correlogram;
        ASSERT_EQ(c.counts.count(), 16);
        ASSERT_EQ(c.zeroIndex, 8);
        for (int64_t bin = 0; bin < 16; ++bin) {
            const float r = c.counts.data()[bin];
            EXPECT_TRUE(std::isfinite(r)) << "bin " << bin << ": " << r;
            const bool zero = k.constantA || bin == 0 ||
                              std::find(k.zeroBins.begin(), k.zeroBins.end(), bin) != k.zeroBins.end();
            if (zero) {
                EXPECT_EQ(r, 0.0f) << "bin " << bin;
            }
        }
        EXPECT_TRUE(std::isfinite(c.maxCount));
        EXPECT_TRUE(std::isfinite(c.window.excess));
    }
}

// ---- sums and lists ----------------------------------------------------------------------------

TEST(SpikeTimingSum, WithoutChildrenBehavesAsAUnit)
{
    listT<double> a = times({0.1, 0.15, 0.5});
    SpikeTimingUnit u;
    SpikeTimingSum s;
    u.set("e", "a", nullptr, &a, nullptr, 1);
    s.set("e", "a", nullptr, &a, nullptr, 1);
    u.calc(0, kRange01, 0, 0.001, 0);
    s.calc(0, kRange01, 0, 0.001, 0);
    ASSERT_EQ(s.correlogram.counts.count(), u.correlogram.counts.count());
    for (int64_t i = 0; i < u.correlogram.counts.count(); ++i)
        EXPECT_EQ(s.correlogram.counts.data()[i], u.correlogram.counts.data()[i]);
    EXPECT_EQ(s.name(), u.name());
    EXPECT_EQ(s.pairCount(), u.pairCount());
}

TEST(SpikeTimingSum, PoolsItsChildren)
{
    SpikeTimingSum s;
    listT<double> a = times({0.1});
    listT<double> b1 = times({0.11});
    listT<double> b2 = times({0.12, 0.09});
    SpikeTimingUnit* c1 = s.children.addNew();
    c1->set("e", "a", "b", &a, &b1, 1.0);
    SpikeTimingUnit* c2 = s.children.addNew();
    c2->set("f", "a", "b", &a, &b2, 2.0);
    EXPECT_EQ(s.dirty, 1);
    s.calc(0, kRange01, 0, 0.001, 0);
    EXPECT_EQ(s.pairCount(), 3);
    EXPECT_EQ(s.duration, 3.0);
    EXPECT_EQ(s.correlogram.binnedA.count(), 3000); // 1000 + 2000 bins of 1 ms
    float total = 0;
    for (int64_t i = 0; i < s.correlogram.counts.count(); ++i)
        total += s.correlogram.counts.data()[i];
    EXPECT_EQ(total, 3.0f);
    EXPECT_EQ(s.intervals.count(), 0);
    EXPECT_EQ(s.timesA.count(), 0);
    EXPECT_EQ(s.name(), QStringLiteral("e[a-b], f[a-b]"));
    EXPECT_EQ(s.cache.count(), 2);
}

TEST(SpikeTimingSum, CopyIsDeepAndDirtiesOnlyItself)
{
    SpikeTimingSum s;
    listT<double> a = times({0.1, 0.2});
    for (int i = 0; i < 3; ++i)
        s.children.addNew()->set("e", "a", nullptr, &a, nullptr, 1);
    s.calc(0, kRange01, 0, 0.001, 0);
    SpikeTimingSum copy(s);
    ASSERT_EQ(copy.children.count(), 3);
    EXPECT_NE(&copy.children.head->item, &s.children.head->item);
    EXPECT_EQ(copy.children.head->item.timesA.count(), 2);
    s.dirty = 0;
    copy.dirty = 0;
    copy.children.addNew();
    EXPECT_EQ(copy.dirty, 1);
    EXPECT_EQ(s.dirty, 0);
}

TEST(SpikeTimingSum, PruningToOneChildTakesOverItsData)
{
    SpikeTimingSum s;
    listT<double> a = times({0.1});
    s.children.addNew()->set("first", "a", nullptr, &a, nullptr, 1);
    s.children.addNew()->set("second", "b", nullptr, &a, nullptr, 1);
    s.children.head->mark = 1;
    pruneMarkedChildren(s);
    EXPECT_EQ(s.children.count(), 0);
    EXPECT_STREQ(s.name1.text(), "second");
    EXPECT_EQ(s.cache.count(), 0);
}

TEST(SpikeTimingSum, LabelOrder)
{
    struct Case {
        const char* a;
        const char* b;
        int off; // sign with the check box off
        int on;  // sign with it on
    };
    const Case cases[] = {
        {"[1]3-5", "[1]3-7", -1, -1}, {"[2]1-1", "[1]9-9", 1, -1}, {"abc", "xyz", 0, 0},
        {"abc", "[1]", -1, -1},       {"[4]", "[4]", 0, 0},         {"", "", 0, 0},
        {"3-5", "3-4", 1, 1},          {"7", "3-4", -1, -1},
    };
    auto sign = [](int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compareSpikeTimingLabels(c.a, c.b, false)), c.off) << c.a << " " << c.b;
        EXPECT_EQ(sign(compareSpikeTimingLabels(c.a, c.b, true)), c.on) << c.a << " " << c.b;
    }
}

// ---- file --------------------------------------------------------------------------------------

TEST(SpikeTimingFile, EmptyBrowserWritesTwentyFourBytes)
{
    SpikeTimingSumListT sums;
    const QByteArray f = spikeFileBytes(sums);
    Bytes want;
    want.u32(100).u32(16).u32(100).f64(1.0).u32(0);
    ASSERT_EQ(f.size(), 24);
    EXPECT_EQ(std::memcmp(f.data(), want.b.data(), 24), 0);
}

TEST(SpikeTimingFile, EmptyUnitRecordIs104Bytes)
{
    SpikeTimingUnit u;
    taggedBlockT block;
    ASSERT_EQ(startTaggedBlock(block, 100), 0);
    writeUnitRecord(u, block);
    EXPECT_EQ(taggedBlockLength(block), 104);
}

TEST(SpikeTimingFile, RoundTripKeepsEveryStoredField)
{
    SpikeTimingSumListT sums;
    SpikeTimingSum* s = sums.addNew();
    listT<double> a = times({0.1, 0.25});
    listT<double> b = times({0.3});
    s->set("exp", "ch1", "ch2", &a, &b, 12.5);
    s->label.set("[3]1-2");
    s->continuous = 1;
    s->sampleInterval = 0.001;
    s->traceA.resize(3);
    s->traceA.data()[2] = 7.5f;
    s->meanA = 1.5;
    s->sdB = 2.5;
    s->intervals.resize(2);
    s->intervals.data()[1] = -0.25f;
    SpikeTimingUnit* c = s->children.addNew();
    c->set("k", "x", nullptr, &b, nullptr, 3);
    sums.addNew()->label.set("second");

    const QByteArray f = spikeFileBytes(sums);
    SpikeTimingSumListT back;
    ASSERT_EQ(readSpikeFileBytes(back, reinterpret_cast<const unsigned char*>(f.data()), f.size()), 0);
    ASSERT_EQ(back.count(), 2);
    const SpikeTimingSum& r = back.head->item;
    EXPECT_STREQ(r.label.text(), "[3]1-2");
    EXPECT_STREQ(r.name1.text(), "exp");
    EXPECT_STREQ(r.name3.text(), "ch2");
    EXPECT_EQ(r.single, 0);
    EXPECT_EQ(r.duration, 12.5);
    ASSERT_EQ(r.timesA.count(), 2);
    EXPECT_EQ(r.timesA.data()[1], 0.25);
    EXPECT_EQ(r.continuous, 1);
    EXPECT_EQ(r.sampleInterval, 0.001);
    ASSERT_EQ(r.traceA.count(), 3);
    EXPECT_EQ(r.traceA.data()[2], 7.5f);
    EXPECT_EQ(r.meanA, 1.5);
    EXPECT_EQ(r.sdB, 2.5);
    ASSERT_EQ(r.intervals.count(), 2);
    EXPECT_EQ(r.intervals.data()[1], -0.25f);
    ASSERT_EQ(r.children.count(), 1);
    EXPECT_EQ(r.children.head->item.single, 1);
    EXPECT_STREQ(r.children.head->item.name1.text(), "k");
    EXPECT_EQ(r.expanded, 0);
    EXPECT_STREQ(back.tail->item.label.text(), "second");
    // Writing what was read gives the same bytes.
    EXPECT_EQ(spikeFileBytes(back), f);
}

// Every field of a filled unit record in the file's order, against bytes laid out by hand: the
// round trip alone would not see two fields of one type swapped by both writer and reader.
TEST(SpikeTimingFile, FilledUnitRecordIsLaidOutFieldByField)
{
    SpikeTimingSumListT sums;
    SpikeTimingSum* s = sums.addNew();
    s->intervals.resize(1);
    s->intervals.data()[0] = 0.125f;
    s->label.set("L");
    s->duration = 2.5;
    s->single = 1;
    s->name1.set("a");
    s->name2.set("bc");
    s->timesA = times({0.5});
    s->timesB = times({0.25, 0.75});
    s->continuous = 1;
    s->sampleInterval = 0.002;
    s->traceA.resize(1);
    s->traceA.data()[0] = 1.5f;
    s->meanA = 3;
    s->meanB = 4;
    s->sdA = 5;
    s->sdB = 6;
    Bytes unit;
    unit.u32(102).f64(3.0).u32(4).f32(0.125f).str("L").f64(2.5).u32(1).str("a").str("bc").str("");
    unit.u32(8).f64(0.5).u32(16).f64(0.25).f64(0.75).u32(1).f64(0.002).u32(4).f32(1.5f).u32(0);
    unit.f64(3).f64(4).f64(5).f64(6);
    Bytes record;
    record.u32(100).f64(1.0).u32(1).u32(101).f64(1.0).raw(unit.b).u32(0);
    Bytes want;
    want.u32(100).u32(uint32_t(record.b.size())).raw(record.b);
    const QByteArray f = spikeFileBytes(sums);
    ASSERT_EQ(size_t(f.size()), want.b.size());
    EXPECT_EQ(std::memcmp(f.data(), want.b.data(), want.b.size()), 0);
}

TEST(SpikeTimingFile, OlderUnitVersionsAndEmptyStrings)
{
    Bytes f;
    f.u32(100).u32(0).u32(100).f64(1.0).u32(1);
    f.u32(101).f64(1.0);
    f.u32(102).f64(1.0).u32(8).f32(0.5f).f32(-0.5f).str("old"); // version 1 unit
    f.u32(1);
    f.u32(102).f64(2.0).u32(0).u32(4); // version 2, empty label as a length of 4
    f.f64(9.0).u32(1).str("n1").u32(4).u32(4).u32(16).f64(1).f64(2).u32(0);
    SpikeTimingSumListT sums;
    ASSERT_EQ(readSpikeFileBytes(sums, f.b.data(), int64_t(f.b.size())), 0);
    const SpikeTimingSum& s = sums.head->item;
    EXPECT_STREQ(s.label.text(), "old");
    EXPECT_EQ(s.intervals.count(), 2);
    EXPECT_EQ(s.timesA.count(), 0);
    EXPECT_EQ(s.duration, 0.0);
    const SpikeTimingUnit& c = s.children.head->item;
    EXPECT_STREQ(c.label.text(), "");
    EXPECT_STREQ(c.name1.text(), "n1");
    EXPECT_STREQ(c.name2.text(), "");
    EXPECT_EQ(c.duration, 9.0);
    EXPECT_EQ(c.single, 1);
    EXPECT_EQ(c.timesA.count(), 2);
    EXPECT_EQ(c.continuous, 0);
}

TEST(SpikeTimingFile, CountsBelowOneReadNothing)
{
    for (uint32_t count : {0u, 0xFFFFFFFFu}) {
        Bytes f;
        f.u32(100).u32(16).u32(100).f64(1.0).u32(count);
        SpikeTimingSumListT sums;
        EXPECT_EQ(readSpikeFileBytes(sums, f.b.data(), int64_t(f.b.size())), 0);
        EXPECT_EQ(sums.count(), 0);
    }
}

TEST(SpikeTimingFile, WrongTagsAre256)
{
    SpikeTimingSumListT one;
    one.addNew()->children.addNew();
    const QByteArray good = spikeFileBytes(one);
    // Offsets of the block tag, file record tag, sum tag and unit tags.
    for (int at : {0, 8, 24, 36, 36 + 104 + 4}) {
        QByteArray bad = good;
        bad[at] = char(bad[at] + 1);
        SpikeTimingSumListT sums;
        EXPECT_EQ(readSpikeFileBytes(sums, reinterpret_cast<const unsigned char*>(bad.constData()), bad.size()), 256)
            << at;
    }
}

TEST(SpikeTimingFile, EveryTruncationIsRefusedWithoutReadingPastTheEnd)
{
    SpikeTimingSumListT one;
    SpikeTimingSum* s = one.addNew();
    listT<double> a = times({0.1, 0.2});
    s->set("exp", "a", "b", &a, &a, 1);
    s->label.set("lbl");
    s->children.addNew()->set("x", "y", nullptr, &a, nullptr, 1);
    const QByteArray good = spikeFileBytes(one);
    for (int n = 0; n < good.size(); ++n) {
        // A copy of exactly n bytes, so a read past the end is seen by the sanitizers.
        std::vector<unsigned char> cut(good.begin(), good.begin() + n);
        SpikeTimingSumListT sums;
        EXPECT_EQ(readSpikeFileBytes(sums, cut.data(), n), 256) << n;
    }
}

TEST(SpikeTimingFile, LengthsBeyondTheFileAre256)
{
    Bytes f;
    f.u32(100).u32(0).u32(100).f64(1.0).u32(1).u32(101).f64(1.0);
    f.u32(102).f64(3.0).u32(0x7FFFFFF0); // intervals claim 2 GB
    SpikeTimingSumListT sums;
    EXPECT_EQ(readSpikeFileBytes(sums, f.b.data(), int64_t(f.b.size())), 256);
    Bytes g;
    g.u32(100).u32(0).u32(100).f64(1.0).u32(1).u32(101).f64(1.0);
    g.u32(102).f64(1.0).u32(0).u32(2); // a string length below 4 is never written
    SpikeTimingSumListT more;
    EXPECT_EQ(readSpikeFileBytes(more, g.b.data(), int64_t(g.b.size())), 256);
    Bytes h;
    h.u32(100).u32(0).u32(100).f64(1.0).u32(2000000000); // a count the bytes cannot hold
    SpikeTimingSumListT many;
    EXPECT_EQ(readSpikeFileBytes(many, h.b.data(), int64_t(h.b.size())), 256);
    EXPECT_LE(many.count(), 1);
}

// A save that cannot write all its bytes (the cap stands in for a disk that fills up during the
// save) says so and leaves the earlier file whole, so the file still opens with what it held.
TEST(SpikeTimingFile, ASaveCutShortByAFullDiskFailsAndKeepsTheEarlierFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pairs.spike"));
    SpikeTimingSumListT earlier;
    earlier.addNew()->label.set("earlier");
    ASSERT_EQ(writeSpikeFileToPath(earlier, path), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    SpikeTimingSumListT larger;
    listT<double> a = times({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8});
    for (int k = 0; k < 40; ++k)
        larger.addNew()->set("exp", "a", "b", &a, &a, 1);
    ASSERT_GT(spikeFileBytes(larger).size(), 4 * before.size());
    statusT st = 0;
    {
        FileSizeCap cap(rlim_t(before.size()));
        ASSERT_TRUE(cap.ok());
        st = writeSpikeFileToPath(larger, path);
    }
    EXPECT_EQ(st, 256);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    EXPECT_EQ(after, before);
    SpikeTimingSumListT back;
    ASSERT_EQ(readSpikeFileBytes(back, reinterpret_cast<const unsigned char*>(after.constData()), after.size()), 0);
    ASSERT_EQ(back.count(), 1);
    EXPECT_STREQ(back.head->item.label.text(), "earlier");
    // Nothing of the failed save is left beside the file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("pairs.spike")});
}
