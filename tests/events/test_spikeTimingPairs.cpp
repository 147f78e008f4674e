// The pair collection of spike-timing units against the plain double loop it replaced (kept
// here as the reference), and the rule for differences just before the first bin.
#include "events/spikeTiming.h"
#include "events/spikeTimingFile.h"

#include "tests/support/pythonPeer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

listT<double> pairTrain(const std::vector<double>& v)
{
    listT<double> l(1000, 1000);
    l.resize(int64_t(v.size()));
    std::copy(v.begin(), v.end(), l.data());
    return l;
}

// The former collection: every spike of B for every spike of A (later spikes for one train),
// keeping differences within 1 s, in that order; as floats (the interval list) or as doubles.
template <class T>
std::vector<T> formerDifferences(const std::vector<double>& a, const std::vector<double>& b, bool single)
{
    std::vector<T> out;
    if (single) {
        for (size_t i = 0; i < a.size(); ++i)
            for (size_t j = i + 1; j < a.size(); ++j) {
                const double d = a[j] - a[i];
                if (std::fabs(d) <= 1.0)
                    out.push_back(T(d));
            }
    } else {
        for (size_t i = 0; i < a.size(); ++i)
            for (size_t j = 0; j < b.size(); ++j) {
                const double d = b[j] - a[i];
                if (std::fabs(d) <= 1.0)
                    out.push_back(T(d));
            }
    }
    return out;
}

std::vector<float> formerIntervals(const std::vector<double>& a, const std::vector<double>& b, bool single)
{
    return formerDifferences<float>(a, b, single);
}

// Linear bins of the differences by their edges as numpy's linspace lays them out (from + k·step,
// step = (to - from) / bins, the last edge the range end): a bin holds its start and not its end,
// the range end lies outside.
std::vector<float> linearCounts(const std::vector<double>& d, double from, double to, double binWidth)
{
    const int64_t bins = int64_t((to - from) / binWidth);
    const double step = (to - from) / double(bins);
    std::vector<double> edges;
    for (int64_t k = 0; k < bins; ++k)
        edges.push_back(from + double(k) * step);
    edges.push_back(to);
    std::vector<float> out(size_t(bins), 0.0f);
    for (const double x : d) {
        if (!std::isfinite(x))
            continue;
        const auto at = std::upper_bound(edges.begin(), edges.end(), x);
        if (at != edges.begin() && at != edges.end())
            out[size_t(at - edges.begin() - 1)] += 1.0f;
    }
    return out;
}

std::vector<double> poissonTrain(std::mt19937_64& rng, double rate, double duration)
{
    std::exponential_distribution<double> gap(rate);
    std::vector<double> t;
    for (double x = gap(rng); x < duration; x += gap(rng))
        t.push_back(x);
    return t;
}

struct PairCase {
    const char* name;
    bool single;
    bool shuffleA, shuffleB;
    bool withNonFinite;
    double rate;
    double from, to, binWidth;
    double minInterval;
};

} // namespace

TEST(SpikeTimingPairs, CollectionMatchesTheFormerLoopOnRandomTrains)
{
    const PairCase cases[] = {
        {"pair sorted", false, false, false, false, 40, -0.1, 0.1, 0.001, 0},
        {"pair sorted wide", false, false, false, false, 25, -1.0, 1.0, 0.01, 0},
        {"pair past the reach", false, false, false, false, 30, -1.5, 1.5, 0.005, 0},
        {"pair odd range", false, false, false, false, 50, -0.0371, 0.2093, 0.0007, 0},
        {"pair unsorted A", false, true, false, false, 30, -0.1, 0.1, 0.001, 0},
        {"pair unsorted B", false, false, true, false, 30, -0.1, 0.1, 0.001, 0},
        {"pair unsorted both", false, true, true, false, 30, -0.1, 0.1, 0.001, 0},
        {"pair not finite", false, false, false, true, 30, -0.1, 0.1, 0.001, 0},
        {"pair thinned", false, true, true, false, 60, -0.1, 0.1, 0.001, 0.002},
        {"single sorted", true, false, false, false, 40, -0.1, 0.1, 0.001, 0},
        {"single wide", true, false, false, false, 30, 0.0, 1.0, 0.002, 0},
        {"single unsorted", true, true, false, false, 30, -0.1, 0.1, 0.001, 0},
        {"single not finite", true, true, false, true, 30, -0.1, 0.1, 0.001, 0},
    };
    std::mt19937_64 rng(61);
    for (const PairCase& pc : cases) {
        SCOPED_TRACE(pc.name);
        const double duration = 20;
        std::vector<double> a = poissonTrain(rng, pc.rate, duration);
        std::vector<double> b = poissonTrain(rng, pc.rate * 1.3, duration);
        // Coincident and repeated spikes give ties and differences of exactly 0.
        for (size_t i = 0; i < a.size() && i < b.size(); i += 17)
            b[i] = a[i];
        if (a.size() > 10)
            a[5] = a[4];
        if (pc.withNonFinite) {
            a[3] = std::numeric_limits<double>::quiet_NaN();
            a[8] = std::numeric_limits<double>::infinity();
            b[2] = std::numeric_limits<double>::quiet_NaN();
            b[7] = -std::numeric_limits<double>::infinity();
        }
        if (pc.shuffleA)
            std::shuffle(a.begin(), a.end(), rng);
        if (pc.shuffleB)
            std::shuffle(b.begin(), b.end(), rng);

        listT<double> la = pairTrain(a), lb = pairTrain(b);
        SpikeTimingUnit u;
        u.set("e", "a", pc.single ? nullptr : "b", &la, pc.single ? nullptr : &lb, duration);
        const double range[2] = {pc.from, pc.to};
        u.calc(0, range, 0, pc.binWidth, pc.minInterval);

        // The reference sees the trains as the unit's thinning leaves them.
        std::vector<double> ra(u.timesA.data(), u.timesA.data() + u.timesA.count());
        std::vector<double> rb(u.timesB.data(), u.timesB.data() + u.timesB.count());
        auto thin = [&](std::vector<double>& t) {
            if (!(pc.minInterval > 0) || t.empty())
                return;
            std::vector<double> kept{t[0]};
            for (size_t i = 1; i < t.size(); ++i)
                if (t[i] - t[i - 1] > pc.minInterval)
                    kept.push_back(t[i]);
            t.swap(kept);
        };
        thin(ra);
        thin(rb);
        const std::vector<float> want = formerIntervals(ra, rb, pc.single);
        ASSERT_GT(want.size(), 100u);
        listT<float> got;
        u.collectIntervals(got);
        ASSERT_EQ(got.count(), int64_t(want.size()));
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(std::memcmp(&got.data()[i], &want[i], sizeof(float)), 0) << "interval " << i;
        const std::vector<float> counts =
            linearCounts(formerDifferences<double>(ra, rb, pc.single), pc.from, pc.to, pc.binWidth);
        ASSERT_EQ(u.correlogram.counts.count(), int64_t(counts.size()));
        for (size_t i = 0; i < counts.size(); ++i)
            ASSERT_EQ(u.correlogram.counts.data()[i], counts[i]) << "bin " << i;
        EXPECT_EQ(u.pairCount(), int64_t(want.size()));

        // Decade bins come from the same intervals.
        SpikeTimingUnit d;
        d.set("e", "a", pc.single ? nullptr : "b", &la, pc.single ? nullptr : &lb, duration);
        const double wide[2] = {-1, 1};
        d.calc(1, wide, 0, 0.001, pc.minInterval);
        listT<float> decadeIntervals;
        d.collectIntervals(decadeIntervals);
        ASSERT_EQ(decadeIntervals.count(), int64_t(want.size()));
        EXPECT_EQ(d.pairCount(), int64_t(want.size()));
    }
}

// The count the program and numpy disagreed on: the integer part of a position in (-1, 0) is 0,
// which put every difference up to one bin before the range start into the first bin, so the
// first bin of a flat correlogram stood twice as high as the others.
TEST(SpikeTimingPairs, RegressionDifferencesBeforeTheRangeStayOutOfTheFirstBin)
{
    listT<double> a = pairTrain({10.0});
    // Differences -0.1005 (half a bin before the start), -0.1 (the start), -0.05, 0.0995 and
    // 0.1 (the end, outside as the last bin is open).
    listT<double> b = pairTrain({10.0 - 0.1005, 10.0 - 0.1, 10.0 - 0.05, 10.0 + 0.0995, 10.0 + 0.1});
    SpikeTimingUnit u;
    u.set("e", "a", "b", &a, &b, 20.0);
    const double range[2] = {-0.1, 0.1};
    u.calc(0, range, 0, 0.001, 0);
    const auto& c = u.correlogram;
    ASSERT_EQ(c.counts.count(), 200);
    EXPECT_EQ(u.pairCount(), 5);
    float total = 0;
    for (int i = 0; i < 200; ++i)
        total += c.counts.data()[i];
    EXPECT_EQ(total, 3.0f);
    EXPECT_EQ(c.counts.data()[0], 1.0f); // -0.1 only
    EXPECT_EQ(c.counts.data()[50], 1.0f);
    EXPECT_EQ(c.counts.data()[199], 1.0f);

    // The same rule where the intervals are binned on their own (a unit read from a file).
    SpikeTimingUnit stored;
    u.collectIntervals(stored.intervals);
    stored.single = 0;
    stored.dirty = 1;
    stored.calc(0, range, 0, 0.001, 0);
    ASSERT_EQ(stored.correlogram.counts.count(), 200);
    EXPECT_EQ(stored.correlogram.counts.data()[0], 1.0f);
}

// A flat correlogram of two independent trains: every bin, the first included, holds about
// nA * nB * binWidth / duration differences.
TEST(SpikeTimingPairs, FirstBinOfIndependentTrainsIsLikeTheOthers)
{
    std::mt19937_64 rng(7);
    const double duration = 200;
    const std::vector<double> a = poissonTrain(rng, 50, duration), b = poissonTrain(rng, 50, duration);
    listT<double> la = pairTrain(a), lb = pairTrain(b);
    SpikeTimingUnit u;
    u.set("e", "a", "b", &la, &lb, duration);
    const double range[2] = {-0.1, 0.1};
    u.calc(0, range, 0, 0.001, 0);
    const double expected = double(a.size()) * double(b.size()) * 0.001 / duration; // about 2500
    double mean = 0;
    for (int i = 1; i < 200; ++i)
        mean += u.correlogram.counts.data()[i];
    mean /= 199;
    EXPECT_NEAR(mean, expected, 0.05 * expected);
    EXPECT_NEAR(u.correlogram.counts.data()[0], expected, 5 * std::sqrt(expected));
}

// The binned train against the plain count per bin, the largest count and the histogram test
// over every bin, on sorted, unsorted and out-of-range spike times.
TEST(SpikeTimingPairs, BinnedTrainMatchesCountingEveryBin)
{
    std::mt19937_64 rng(5);
    for (int shape = 0; shape < 4; ++shape) {
        SCOPED_TRACE(shape);
        const double duration = 30;
        std::vector<double> t = poissonTrain(rng, shape == 3 ? 2000 : 80, duration);
        if (shape >= 1)
            std::shuffle(t.begin(), t.end(), rng);
        if (shape == 2) {
            t.push_back(-0.5);
            t.push_back(duration + 1);
            t.push_back(std::numeric_limits<double>::quiet_NaN());
            t.push_back(t[0]);
        }
        const double binWidth = 0.001 * (shape + 1);
        BinnedTimeEvents e;
        e.bin(arrayT<double>(t.data(), int64_t(t.size())), duration, binWidth);
        const double inv = 1.0 / binWidth;
        const int64_t bins = int64_t(duration * inv);
        ASSERT_EQ(e.count(), bins);
        std::vector<int> want(size_t(bins), 0);
        for (double x : t) {
            const double idx = x * inv;
            if (idx >= 0 && idx < double(bins))
                want[size_t(int64_t(idx))] += 1;
        }
        int maxCount = 0;
        for (int64_t i = 0; i < bins; ++i) {
            ASSERT_EQ(e.at(i), want[size_t(i)]) << "bin " << i;
            maxCount = std::max(maxCount, want[size_t(i)]);
        }
        EXPECT_EQ(e.maxCount, maxCount);
        // The test over every bin, as it was taken before.
        const float p = e.poissonFitProbability();
        EXPECT_EQ(std::memcmp(&e.poissonP, &p, sizeof(float)), 0);
        if (shape == 3)
        {
            EXPECT_GT(e.maxCount, 2);
        }
    }
}

namespace {

// The former coincidence score: every spike of the longer train for every spike of the shorter.
void formerCoincidence(const std::vector<double>& a, const std::vector<double>& b, double* z, double* ratio)
{
    const bool bLonger = b.size() >= a.size();
    const std::vector<double>& L = bLonger ? b : a;
    const std::vector<double>& S = bLonger ? a : b;
    double bestR = 0, bestZ = 0;
    for (int k = 1; k <= 100; ++k) {
        const double w = k * 0.001;
        double hits = 0, expected = 0, variance = 0;
        for (double s : S) {
            double overlap = 0;
            bool hit = false;
            for (double l : L) {
                const double d = std::fabs(l - s);
                if (d <= w)
                    overlap += 2 * w;
                else if (d < 3 * w)
                    overlap += 3 * w - d;
                if (d < w)
                    hit = true;
            }
            const double p = overlap / (4 * w);
            hits += hit ? 1 : 0;
            expected += p;
            variance += p * (1 - p);
        }
        const double zk = variance > 0 ? (hits - expected) / std::sqrt(variance) : -1;
        const double rk = 2 * (hits - expected) / double(S.size());
        if (k == 1 || rk > bestR) {
            bestR = rk;
            bestZ = zk;
        }
    }
    *z = bestZ;
    *ratio = bestR;
}

} // namespace

TEST(SpikeTimingPairs, CoincidenceScoreMatchesTheFormerWalkOverEveryPair)
{
    std::mt19937_64 rng(17);
    for (int shape = 0; shape < 5; ++shape) {
        SCOPED_TRACE(shape);
        std::vector<double> a = poissonTrain(rng, 15, 30), b = poissonTrain(rng, 20, 30);
        // Spikes of B near spikes of A, some at the same time.
        std::normal_distribution<double> jitter(0, 0.004);
        for (size_t i = 0; i < a.size() && i < b.size(); i += 3)
            b[i] = i % 2 ? a[i] : a[i] + jitter(rng);
        std::sort(b.begin(), b.end());
        if (shape == 1)
            std::shuffle(a.begin(), a.end(), rng); // the shorter train out of order
        if (shape == 2)
            std::shuffle(b.begin(), b.end(), rng); // the longer one
        if (shape == 3) {
            a[4] = std::numeric_limits<double>::quiet_NaN();
            b[9] = std::numeric_limits<double>::infinity();
        }
        if (shape == 4)
            a.resize(b.size()); // equal lengths: B counts as the longer
        listT<double> la = pairTrain(a), lb = pairTrain(b);
        SpikeTimingUnit u;
        u.set("e", "a", "b", &la, &lb, 30);
        double z = 0, ratio = 0, wz = 0, wratio = 0;
        ASSERT_EQ(coincidenceScore(u, &z, &ratio), 0);
        formerCoincidence(a, b, &wz, &wratio);
        EXPECT_EQ(std::memcmp(&z, &wz, sizeof z), 0) << z << " vs " << wz;
        EXPECT_EQ(std::memcmp(&ratio, &wratio, sizeof ratio), 0) << ratio << " vs " << wratio;
    }
}

namespace {

// numpy's count of the differences of the collection rule (B - A, or later minus earlier spikes
// of one train) into the bins [from + k·w, from + (k + 1)·w) with the end open, and the sums of
// those inside [from, to] (both ends in). Input: the count of A, A, then B (maybe empty), float64.
constexpr const char* kNumpyCorrelogram = R"PY(
import sys, numpy as np
lo, hi, w, single = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), sys.argv[4] == '1'
raw = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')
na = int(raw[0]); a = raw[1:1 + na]; b = raw[1 + na:]
if single:
    i, j = np.triu_indices(na, 1)
    d = a[j] - a[i]
else:
    d = np.subtract.outer(b, a).ravel()
d = d[np.abs(d) <= 1.0]
bins = int(round((hi - lo) / w))
h, _ = np.histogram(d[d < hi], bins=lo + w * np.arange(bins + 1))
inside = d[(d >= lo) & (d <= hi)]
print(len(d), len(inside), repr(float(inside.sum())), repr(float((inside * inside).sum())))
print(' '.join(str(int(v)) for v in h))
)PY";

std::vector<double> onGrid(std::vector<double> t, double step)
{
    for (double& x : t)
        x = std::round(x / step) * step;
    std::sort(t.begin(), t.end());
    return t;
}

} // namespace

// The correlogram against numpy's histogram of the same differences, on trains whose times lie
// on a grid of 2^-14 s: the differences are exact in float and double alike, and a sixteenth of
// them falls exactly on a bin edge (the range's ends included), where both must agree that a
// bin holds its start and not its end.
TEST(SpikeTimingPairs, CorrelogramMatchesNumpysHistogramOfTheDifferences)
{
    const double step = 1.0 / 16384, from = -0.0625, to = 0.0625, width = 1.0 / 1024;
    std::mt19937_64 rng(23);
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "one train" : "pair");
        const double duration = 40;
        const std::vector<double> a = onGrid(poissonTrain(rng, 45, duration), step);
        const std::vector<double> b = onGrid(poissonTrain(rng, 35, duration), step);
        listT<double> la = pairTrain(a), lb = pairTrain(b);
        SpikeTimingUnit u;
        u.set("e", "a", single ? nullptr : "b", &la, single ? nullptr : &lb, duration);
        const double range[2] = {from, to};
        u.calc(0, range, 0, width, 0);

        std::vector<double> raw{double(a.size())};
        raw.insert(raw.end(), a.begin(), a.end());
        if (!single)
            raw.insert(raw.end(), b.begin(), b.end());
        std::string out;
        ASSERT_TRUE(runPythonScript(kNumpyCorrelogram,
                                    std::string(reinterpret_cast<const char*>(raw.data()), raw.size() * sizeof(double)),
                                    "-0.0625 0.0625 0.0009765625 " + std::string(single ? "1" : "0"), &out))
            << out;
        std::istringstream in(out);
        int64_t pairs = 0, inside = 0;
        double sum = 0, squares = 0;
        in >> pairs >> inside >> sum >> squares;
        ASSERT_TRUE(in) << out;
        EXPECT_EQ(u.pairCount(), pairs);
        ASSERT_EQ(u.correlogram.counts.count(), 128);
        for (int64_t k = 0; k < 128; ++k) {
            double want = -1;
            in >> want;
            ASSERT_TRUE(in) << k;
            EXPECT_EQ(double(u.correlogram.counts.data()[k]), want) << "bin " << k;
        }
        IntervalAccumulator all;
        u.accumulateIntervals(all, false, u.correlogram);
        EXPECT_EQ(all.count, inside);
        EXPECT_NEAR(all.sum, sum, 1e-9 * (1 + std::abs(sum)));
        EXPECT_NEAR(all.sumOfSquares, squares, 1e-9 * squares);
        EXPECT_GT(inside, 1000);
    }
}

// Hand-made differences at the edges: the range start is in the first bin, the range end in
// none (but among the range's intervals), a bin edge starts the upper bin, and ±1 s is the
// reach of a pair. Empty trains give empty bins, no pairs and no intervals.
TEST(SpikeTimingPairs, EdgesOfTheRangeAndOfTheBinsAndEmptyTrains)
{
    const double e = 1.0 / 1024, hair = 1.0 / (1 << 20);
    struct Case {
        const char* name;
        std::vector<double> a, b;
        bool single;
        std::vector<std::pair<int, float>> bins; // the bins holding anything
        int64_t pairs, inRange;
    };
    const Case cases[] = {
        {"edges",
         {10.0},
         {10.0 - 0.0625, 10.0 + 0.0625, 10.0 - 0.0625 - hair, 10.0 + 3 * e, 10.0 + 3 * e - hair, 10.0, 11.0,
          11.0 + e, 9.0},
         false,
         {{0, 1.0f}, {64, 1.0f}, {66, 1.0f}, {67, 1.0f}},
         8,
         5},
        {"empty A", {}, {1.0, 2.0}, false, {}, 0, 0},
        {"empty B", {1.0, 2.0}, {}, false, {}, 0, 0},
        {"both empty", {}, {}, false, {}, 0, 0},
        {"one train, empty", {}, {}, true, {}, 0, 0},
        {"one train, one spike", {3.0}, {}, true, {}, 0, 0},
        {"one train, a pair at the range end", {3.0, 3.0625}, {}, true, {}, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        listT<double> la = pairTrain(k.a), lb = pairTrain(k.b);
        SpikeTimingUnit u;
        u.set("e", "a", k.single ? nullptr : "b", &la, k.single ? nullptr : &lb, 20.0);
        const double range[2] = {-0.0625, 0.0625};
        u.calc(0, range, 1, e, 0);
        ASSERT_EQ(u.correlogram.counts.count(), 128);
        std::vector<float> want(128, 0.0f);
        for (const auto& [bin, n] : k.bins)
            want[size_t(bin)] = n;
        for (int i = 0; i < 128; ++i)
            EXPECT_EQ(u.correlogram.counts.data()[i], want[size_t(i)]) << "bin " << i;
        EXPECT_EQ(u.pairCount(), k.pairs);
        listT<float> collected;
        u.collectIntervals(collected);
        EXPECT_EQ(collected.count(), k.pairs);
        IntervalAccumulator all;
        u.accumulateIntervals(all, false, u.correlogram);
        EXPECT_EQ(all.count, k.inRange);
        EXPECT_FALSE(u.text(0).isEmpty());
    }
}

// A computation used to keep every difference within 1 s, whatever range was asked: 555 million
// floats for two trains of 10^6 spikes over an hour. It now keeps none; the interval sums of the
// reports (every interval in the range, and those of significant bins, also for a sum's
// children judged by the pooled probabilities) and the ".spike" file come out as they did from
// the kept list.
TEST(SpikeTimingPairs, RegressionAComputationKeepsNoPairsYetReportsAndStoresThemAll)
{
    std::mt19937_64 rng(5);
    const double duration = 30;
    // Coincident spikes make the bins around 0 significant.
    std::vector<double> a = poissonTrain(rng, 40, duration), b = poissonTrain(rng, 40, duration);
    for (size_t i = 0; i < a.size(); i += 3)
        b.push_back(a[i] + 0.002);
    std::sort(b.begin(), b.end());
    const std::vector<double> b2 = poissonTrain(rng, 30, duration);
    listT<double> la = pairTrain(a), lb = pairTrain(b), lb2 = pairTrain(b2);

    SpikeTimingSumListT sums;
    SpikeTimingSum& s = *sums.addNew();
    SpikeTimingUnit* c1 = s.children.addNew();
    c1->set("e", "a", "b", &la, &lb, duration);
    SpikeTimingUnit* c2 = s.children.addNew();
    c2->set("e", "a", "c", &la, &lb2, duration);
    const double range[2] = {-0.05, 0.05};
    s.calc(0, range, 1, 0.001, 0);
    ASSERT_GT(s.correlogram.pValues.count(), 0);

    // The reference: the sums over the former list, judged by the rule on the sum's record.
    auto reference = [&](const std::vector<float>& d, bool significantOnly, IntervalAccumulator& acc) {
        const auto& r = s.correlogram;
        const float f = float(r.rangeFrom), t = float(r.rangeTo);
        for (float x : d) {
            if (!(r.rangeFrom <= x && x <= r.rangeTo))
                continue;
            if (significantOnly) {
                const int64_t bin = int64_t((x - f) * float(r.counts.count()) / (t - f));
                if (bin < 0 || bin >= r.counts.count() || bin >= r.pValues.count())
                    continue;
                const float p = r.pValues.data()[bin];
                if (!(p >= 0 && p < 0.05f))
                    continue;
            }
            acc.sum += x;
            acc.count += 1;
            acc.sumOfSquares += double(x) * double(x);
        }
    };
    for (const bool significantOnly : {false, true}) {
        IntervalAccumulator got, want;
        s.accumulateIntervals(got, significantOnly, s.correlogram);
        reference(formerIntervals(a, b, false), significantOnly, want);
        reference(formerIntervals(a, b2, false), significantOnly, want);
        EXPECT_GT(want.count, significantOnly ? 10 : 1000);
        EXPECT_EQ(got.count, want.count) << significantOnly;
        EXPECT_EQ(got.sum, want.sum) << significantOnly;
        EXPECT_EQ(got.sumOfSquares, want.sumOfSquares) << significantOnly;
    }
    for (const SpikeTimingUnit* c : {c1, c2}) {
        EXPECT_EQ(c->intervals.count(), 0);
        EXPECT_GT(c->pairCount(), 10000);
    }
    // The file holds every pair of each child, as the kept list did.
    const QByteArray f = spikeFileBytes(sums);
    SpikeTimingSumListT back;
    ASSERT_EQ(readSpikeFileBytes(back, reinterpret_cast<const unsigned char*>(f.data()), f.size()), 0);
    const SpikeTimingSum& r = back.head->item;
    ASSERT_EQ(r.children.count(), 2);
    const std::vector<float> want1 = formerIntervals(a, b, false);
    const SpikeTimingUnit& r1 = r.children.head->item;
    ASSERT_EQ(r1.intervals.count(), int64_t(want1.size()));
    EXPECT_EQ(std::memcmp(r1.intervals.data(), want1.data(), want1.size() * sizeof(float)), 0);
    EXPECT_EQ(r.intervals.count(), 0); // a sum with children holds none of its own
    EXPECT_EQ(spikeFileBytes(back), f);
}

// Held differences (a unit read from a file) that are not finite stay out of the decade bins;
// their logarithm has no integer part to take.
TEST(SpikeTimingPairs, HeldDifferencesThatAreNotFiniteStayOutOfTheDecadeBins)
{
    SpikeTimingUnit u;
    u.single = 0;
    u.dirty = 1;
    const float held[] = {0.05f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), -0.05f};
    u.intervals.resize(5);
    std::copy(std::begin(held), std::end(held), u.intervals.data());
    const double range[2] = {-1, 1};
    u.calc(1, range, 0, 0.001, 0);
    ASSERT_EQ(u.correlogram.counts.count(), 8);
    float total = 0;
    for (int i = 0; i < 8; ++i)
        total += u.correlogram.counts.data()[i];
    EXPECT_EQ(total, 2.0f);
    EXPECT_EQ(u.correlogram.counts.data()[6], 1.0f);
    EXPECT_EQ(u.correlogram.counts.data()[1], 1.0f);
    EXPECT_EQ(u.pairCount(), 5);
}

// Spike pairs a few nanoseconds beside every edge of the ±100 ms range in 1-ms bins, an hour into
// the recording: each bin k must hold the pair just after its start and the one just before its
// end, and the pairs just outside the range's two ends none. Binned in single precision, a
// difference there carries only about 7 ns, and the position among the bins rounds once more, so
// such pairs went into the neighbouring bin or out of the range (two correlograms of one pair of
// trains, numpy's and ours, differed by up to 12 a bin).
TEST(SpikeTimingPairs, RegressionPairsBesideABinEdgeAreCountedInTheirOwnBin)
{
    const double t0 = 3000.25, hair = 4e-9; // both far beyond the double's rounding of b - a
    std::vector<double> b;
    for (int k = 0; k <= 200; ++k) {
        const double edge = -0.1 + 0.001 * k;
        b.push_back(t0 + edge - hair);
        b.push_back(t0 + edge + hair);
    }
    std::sort(b.begin(), b.end());
    listT<double> la = pairTrain({t0}), lb = pairTrain(b);
    SpikeTimingUnit u;
    u.set("e", "a", "b", &la, &lb, 3600.0);
    const double range[2] = {-0.1, 0.1};
    u.calc(0, range, 0, 0.001, 0);
    const auto& c = u.correlogram;
    ASSERT_EQ(c.counts.count(), 200);
    EXPECT_EQ(c.zeroIndex, 100);
    EXPECT_EQ(u.pairCount(), 402);
    int wrong = 0;
    for (int k = 0; k < 200; ++k) {
        wrong += c.counts.data()[k] != 2.0f;
        EXPECT_EQ(c.counts.data()[k], 2.0f) << "bin " << k;
    }
    EXPECT_EQ(wrong, 0);
}

// Spike times on a 10 kHz sample grid late in an hour's recording (sample n at n · 0.1 ms), 1-ms
// bins: every tenth difference lies exactly on a bin edge, and the grid's own count (on the
// sample numbers, in integers) says which bin each pair belongs in. The times are doubles a
// rounding beside the grid, so their differences fall a hair either side of those edges; the
// correlogram must still count each pair in the bin the grid puts it in.
TEST(SpikeTimingPairs, RegressionDifferencesOnASampleGridAreCountedByTheGrid)
{
    std::mt19937_64 rng(404);
    std::uniform_int_distribution<int64_t> sample(30000000, 36000000); // 3000 s .. 3600 s
    std::vector<int64_t> na(40000), nb(40000);
    for (int64_t& n : na)
        n = sample(rng);
    for (int64_t& n : nb)
        n = sample(rng);
    std::sort(na.begin(), na.end());
    std::sort(nb.begin(), nb.end());
    std::vector<double> a, b;
    for (const int64_t n : na)
        a.push_back(double(n) * 1e-4);
    for (const int64_t n : nb)
        b.push_back(double(n) * 1e-4);
    // The grid's count: B - A = dn samples, bin (dn + 1000) / 10 (rounded down) of 200.
    std::vector<float> want(200, 0.0f);
    size_t lo = 0;
    int64_t onEdge = 0;
    for (const int64_t x : na) {
        while (lo < nb.size() && nb[lo] - x < -1000)
            ++lo;
        for (size_t j = lo; j < nb.size() && nb[j] - x < 1000; ++j) {
            want[size_t((nb[j] - x + 1000) / 10)] += 1.0f;
            onEdge += (nb[j] - x) % 10 == 0;
        }
    }
    ASSERT_GT(onEdge, 1000);
    listT<double> la = pairTrain(a), lb = pairTrain(b);
    SpikeTimingUnit u;
    u.set("e", "a", "b", &la, &lb, 3600.0);
    const double range[2] = {-0.1, 0.1};
    u.calc(0, range, 0, 0.001, 0);
    ASSERT_EQ(u.correlogram.counts.count(), 200);
    int wrong = 0;
    for (int k = 0; k < 200; ++k) {
        wrong += u.correlogram.counts.data()[k] != want[size_t(k)];
        EXPECT_EQ(u.correlogram.counts.data()[k], want[size_t(k)]) << "bin " << k;
    }
    EXPECT_EQ(wrong, 0);
}
