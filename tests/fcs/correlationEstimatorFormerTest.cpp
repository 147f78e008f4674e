// The estimators' block loop against the former one (tests/fcs/formerCorrelationEstimators.h),
// bit for bit: every sum of every record and every G, for 16-bit, float and 32-bit samples,
// autocorrelations, the cross unit and pair units, modes 0, 1 and 4, blocks of uneven lengths,
// on each vector path.
#include "fcs/correlationEstimators.h"
#include "tests/fcs/formerCorrelationEstimators.h"
#include "tests/support/lanePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using qv::corr::FcsIntervalRec;
using qv::corr::FcsUnit;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every record's sums and every G of two units laid out alike; the first difference, or "".
std::string unitDifference(const FcsUnit& now, const FcsUnit& former)
{
    if (now.intervals.size() != former.intervals.size() || now.g.size() != former.g.size())
        return "sizes differ";
    for (size_t r = 0; r < now.intervals.size(); ++r) {
        const FcsIntervalRec& x = now.intervals[r];
        const FcsIntervalRec& y = former.intervals[r];
        const double xs[] = {x.cur, x.sumLead, x.sumDirect, x.lagged, x.products, x.curB, x.sumDirectB, x.firstB,
                             x.laggedB};
        const double ys[] = {y.cur, y.sumLead, y.sumDirect, y.lagged, y.products, y.curB, y.sumDirectB, y.firstB,
                             y.laggedB};
        for (size_t f = 0; f < std::size(xs); ++f)
            if (!sameBits(xs[f], ys[f]))
                return "record " + std::to_string(r) + " (lag " + std::to_string(x.lag) + ") sum " +
                       std::to_string(f) + ": " + std::to_string(xs[f]) + " vs " + std::to_string(ys[f]);
        if (x.seen != y.seen)
            return "record " + std::to_string(r) + " seen";
    }
    for (size_t i = 0; i < now.g.size(); ++i)
        if (!sameBits(now.g[i], former.g[i]))
            return "G " + std::to_string(i);
    if (!sameBits(now.peak, former.peak) || now.sampleCount != former.sampleCount)
        return "peak or count";
    return "";
}

std::string correlationDifference(qv::Correlation& now, qv::Correlation& former)
{
    for (size_t i = 0; i < now.points.size(); ++i) {
        auto& p = *now.points[i];
        auto& q = *former.points[i];
        for (size_t k = 0; k < p.units.size(); ++k)
            if (std::string d = unitDifference(*p.units[k], *q.units[k]); !d.empty())
                return "point " + std::to_string(i) + " unit " + std::to_string(k) + ": " + d;
        if (std::string d = unitDifference(p.cross, q.cross); !d.empty())
            return "point " + std::to_string(i) + " cross: " + d;
    }
    for (size_t u = 0; u < now.crossUnits.size(); ++u)
        if (std::string d = unitDifference(*now.crossUnits[u], *former.crossUnits[u]); !d.empty())
            return "pair unit " + std::to_string(u) + ": " + d;
    return "";
}

// withMinimum: full range with runs of -32768; nearTop: 30,000 .. 32,767, whose window products
// and their sums leave the 53 bits of a double, so the order of the additions shows; rareDips:
// counts with a rare -1 (a few stretches of the stream hold a negative sample, most do not);
// bursts: counts with runs of 32,767 (all at least 0, some window sums past 2^53);
// signedBursts: the same runs, every other one -32,767, so that large products cancel;
// largeCounts: counts times 150 (windows that move by more than 16 bits within a few hundred
// steps, products still within 64 bits); ramps: runs of 60 and of 0, each longer than the
// longest window, so that windows climb and fall by the largest sample at every step and their
// deviations within a chunk reach the edge of 16 bits.
enum class Values {
    counts,
    wide,
    fullRange,
    withMinimum,
    nearTop,
    rareDips,
    bursts,
    signedBursts,
    largeCounts,
    ramps
};

// Planar samples: point i, channel k at (i * channels + k) * steps.
template <class T>
std::vector<T> samplesOf(Values kind, int64_t steps, int64_t lanes, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::poisson_distribution<int> counts(4.0);
    std::uniform_int_distribution<int> wide(-3000, 3000), full(-32767, 32767), top(30000, 32767);
    std::vector<T> v(size_t(steps * lanes));
    for (auto& x : v) {
        int value = kind == Values::counts || kind == Values::rareDips || kind == Values::bursts ||
                            kind == Values::signedBursts
                        ? counts(rng)
                    : kind == Values::largeCounts ? 150 * counts(rng)
                    : kind == Values::wide ? wide(rng)
                    : kind == Values::nearTop ? top(rng)
                                              : full(rng);
        // Runs of the smallest 16-bit value, whose squares pair past 32 bits.
        if (kind == Values::withMinimum && rng() % 16 == 0)
            value = -32768;
        if (kind == Values::rareDips && rng() % 6000 == 0)
            value = -1;
        const int64_t at = &x - v.data();
        if ((kind == Values::bursts || kind == Values::signedBursts) && at % 9000 < 2500)
            value = kind == Values::signedBursts && at / 9000 % 2 == 1 ? -32767 : 32767;
        if (kind == Values::ramps)
            value = (at + int64_t(seed)) % 3100 < 1550 ? 60 : 0;
        x = T(value);
    }
    return v;
}

struct Case {
    const char* name;
    int32_t mode;
    int64_t points;
    bool pairs;
    Values values;
    int64_t steps;
    std::vector<int64_t> blocks; // lengths, repeated until the samples are used up
    int64_t sampleStride;        // 1: planar channels; 2: two channels interleaved
};

// The case's samples and its block lengths fed one after another: `feed(base, count)`.
template <class T, class Feed>
void feedBlocks(const Case& k, const std::vector<T>& v, Feed feed)
{
    int64_t at = 0;
    for (size_t b = 0; at < k.steps; ++b) {
        const int64_t count = std::min(k.blocks[b % k.blocks.size()], k.steps - at);
        feed(v.data() + at * k.sampleStride, count);
        at += count;
    }
}

// One case's samples, and the former loop's correlation of them: formed once however many
// vector paths the new loop is compared on (the former loop has none, and under the sanitizers
// it takes most of these tests' time).
template <class T>
struct FormerRun {
    static constexpr int64_t channels = 2;
    std::vector<T> samples;
    qv::CorrelationDivMean former;
    int64_t ss, co, ps;

    FormerRun(const Case& k, double dt, double maxLag)
        : samples(samplesOf<T>(k.values, k.steps, k.points * channels, 77u + uint32_t(k.mode))),
          ss(k.sampleStride), co(k.sampleStride == 1 ? k.steps : 1), ps(channels * k.steps)
    {
        former.setup(k.points, channels, nullptr, k.mode, nullptr, k.pairs, dt, maxLag);
        feedBlocks(k, samples, [&](const T* base, int64_t count) {
            formercorr::accumulate(former, base, count, ss, co, ps);
        });
    }

    // The new loop fed the same blocks: `feed(c, base, count, ss, co, ps)`; the first difference.
    template <class Feed>
    std::string differenceOf(const Case& k, double dt, double maxLag, Feed feed)
    {
        qv::CorrelationDivMean now;
        now.setup(k.points, channels, nullptr, k.mode, nullptr, k.pairs, dt, maxLag);
        feedBlocks(k, samples, [&](const T* base, int64_t count) { feed(now, base, count, ss, co, ps); });
        return correlationDifference(now, former);
    }
};

// Feeds both correlations block by block; `feed(c, base, count)` for the new loop.
template <class T, class Feed>
std::string runCase(const Case& k, double dt, double maxLag, Feed feed)
{
    return FormerRun<T>(k, dt, maxLag).differenceOf(k, dt, maxLag, feed);
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> list = {
        {"mode 0, counts, one block", 0, 1, false, Values::counts, 60000, {60000}, 1},
        {"mode 0, counts, uneven blocks", 0, 1, false, Values::counts, 60000, {1, 7, 8191, 333, 20000, 8193}, 1},
        {"mode 0, wide values", 0, 1, false, Values::wide, 50000, {50000, 3, 4097}, 1},
        {"mode 0, full range", 0, 1, false, Values::fullRange, 50000, {12345, 29}, 1},
        {"mode 0, the smallest value", 0, 1, false, Values::withMinimum, 40000, {9000, 31}, 1},
        {"mode 0, blocks short beside the lags", 0, 1, false, Values::counts, 30000, {200, 57}, 1},
        {"mode 0, interleaved channels", 0, 1, false, Values::wide, 30000, {7000, 13}, 2},
        {"mode 0, pair units", 0, 2, true, Values::counts, 30000, {9999, 501}, 1},
        {"mode 1, counts", 1, 1, false, Values::counts, 50000, {8191, 1, 20000}, 1},
        {"mode 1, full range, pair units", 1, 2, true, Values::fullRange, 30000, {5000, 3}, 1},
        {"mode 1, interleaved channels", 1, 1, false, Values::wide, 20000, {4000, 9}, 2},
        {"mode 4, wide values", 4, 1, false, Values::wide, 90000, {50000, 77, 12345}, 1},
        {"mode 4, counts, interleaved channels", 4, 1, false, Values::counts, 20000, {6000, 5}, 2},
        {"mode 4, pair units", 4, 2, true, Values::fullRange, 20000, {3001, 8192}, 1},
        {"mode 0, values near the top", 0, 1, false, Values::nearTop, 30000, {30000, 7}, 1},
        {"mode 4, values near the top", 4, 1, false, Values::nearTop, 40000, {40000, 333}, 1},
        {"mode 4, blocks short beside the lags", 4, 1, false, Values::wide, 20000, {300, 41}, 1},
        {"mode 4, counts, one block", 4, 1, false, Values::counts, 60000, {60000}, 1},
        {"mode 4, counts, pair units, uneven blocks", 4, 2, true, Values::counts, 40000, {9000, 1, 8193, 17}, 1},
        {"mode 4, counts with rare dips", 4, 1, false, Values::rareDips, 60000, {4000, 21}, 1},
        {"mode 4, bursts of the largest value", 4, 1, false, Values::bursts, 40000, {40000}, 1},
        {"mode 4, bursts of either sign", 4, 1, false, Values::signedBursts, 40000, {40000}, 1},
        // Running sums are formed over stretches of 2^20 steps of a block; the later stretches
        // read back into the earlier ones.
        {"mode 0, a block of several stretches", 0, 1, false, Values::counts, 2200000, {2200000}, 1},
        {"mode 4, a block of several stretches", 4, 1, false, Values::counts, 1100000, {1100000}, 1},
    };
    return list;
}

// dt 1 us and lags to 3 ms: records of lags 1 ... 3000 steps, so tiles of 8,192 steps see lags
// within them and beyond them, and short blocks look back past their own length.
constexpr double kDt = 0.001;
constexpr double kMaxLag = 3.0;

// The new loop fed 16-bit samples on each vector path against the former loop's sums, formed once.
void expectSixteenBitSumsOnEveryPath(const Case& k)
{
    FormerRun<int16_t> run(k, kDt, kMaxLag);
    for (lanetest::Lanes lanes : lanetest::kEachLanePath) {
        lanetest::LanePath path(lanes);
        const std::string d = run.differenceOf(k, kDt, kMaxLag, [](qv::Correlation& c, const int16_t* base,
                                                                   int64_t count, int64_t ss, int64_t co, int64_t ps) {
            qv::corr::accumulateSamples(c, base, count, ss, co, ps);
        });
        EXPECT_EQ(d, "") << k.name << lanetest::laneName(lanes);
    }
}

TEST(CorrelationEstimatorFormer, SixteenBitSumsMatchTheFormerLoopOnEveryPath)
{
    for (const Case& k : cases()) {
        expectSixteenBitSumsOnEveryPath(k);
    }
}

// A live feed copies each block with the history its records read into a buffer of its own, so
// a block does not continue the last one in memory (and a buffer may come back at the address an
// earlier one had): the sums still match the former loop fed from one buffer.
TEST(CorrelationEstimatorFormer, BlocksCopiedWithTheirHistoryMatchTheFormerLoop)
{
    const Case cases[] = {
        {"mode 4, counts, copied blocks", 4, 1, false, Values::counts, 40000, {3000, 1, 5000}, 1},
        {"mode 4, bursts of either sign, copied blocks", 4, 1, false, Values::signedBursts, 30000, {2000, 7}, 1},
        {"mode 0, counts, copied blocks", 0, 1, false, Values::counts, 30000, {3000, 11}, 1},
    };
    for (const Case& k : cases) {
        std::vector<int16_t> copy;
        const std::string d =
            runCase<int16_t>(k, kDt, kMaxLag, [&](qv::Correlation& c, const int16_t* base, int64_t count, int64_t ss,
                                                  int64_t co, int64_t) {
                const int64_t history = std::min(qv::corr::historyNeeded(c), qv::corr::stepsCounted(c));
                const int64_t len = history + count;
                copy.assign(size_t(2 * len), 0);
                for (int64_t ch = 0; ch < 2; ++ch)
                    for (int64_t i = 0; i < len; ++i)
                        copy[size_t(ch * len + i)] = base[ch * co + (i - history) * ss];
                qv::corr::accumulateSamples(c, copy.data() + history, count, 1, len, 2 * len);
            });
        EXPECT_EQ(d, "") << k.name;
    }
}

// Window units keep their running sums between blocks. A unit given again (assigned from a copy
// of itself, or set up afresh with the same records) forms them again from the samples before
// its next block, which the caller keeps as far back as the records read: the sums go on as if
// nothing had happened, on every vector path.
TEST(CorrelationEstimatorFormer, WindowUnitsGivenAgainMidStreamMatchTheFormerLoop)
{
    const Case cases[] = {
        {"mode 4, counts", 4, 1, false, Values::counts, 40000, {2500, 7, 9000}, 1},
        {"mode 4, wide values", 4, 1, false, Values::wide, 30000, {3001, 400}, 1},
        {"mode 4, bursts of the largest value", 4, 1, false, Values::bursts, 30000, {6000}, 1},
    };
    for (const Case& k : cases) {
        FormerRun<int16_t> run(k, kDt, kMaxLag);
        for (lanetest::Lanes lanes : lanetest::kEachLanePath) {
            lanetest::LanePath path(lanes);
            size_t block = 0;
            const std::string d = run.differenceOf(
                k, kDt, kMaxLag,
                [&](qv::Correlation& c, const int16_t* base, int64_t count, int64_t ss, int64_t co, int64_t ps) {
                    // Every third block the units come back from copies of themselves.
                    if (block++ % 3 == 2)
                        for (auto& p : c.points) {
                            for (auto& u : p->units) {
                                const FcsUnit copy(*u);
                                *u = copy;
                            }
                            const FcsUnit copy(p->cross);
                            static_cast<FcsUnit&>(p->cross) = copy;
                        }
                    qv::corr::accumulateSamples(c, base, count, ss, co, ps);
                });
            EXPECT_EQ(d, "") << k.name << lanetest::laneName(lanes);
        }
    }
}

// The two window units of a point and their cross unit step together; blocks of random lengths
// (a single step up to several tiles) move the tiles and the chunks within them, and a rare
// negative sample sends the units back to stepping alone and then together again.
TEST(CorrelationEstimatorFormer, WindowUnitsSteppedTogetherMatchTheFormerLoopOnRandomBlocks)
{
    std::mt19937 rng(2027);
    std::vector<int64_t> lengths;
    for (int k = 0; k < 400; ++k)
        lengths.push_back(int64_t(std::exp2(std::uniform_real_distribution<double>(0.0, 14.0)(rng))));
    const Case cases[] = {
        {"mode 4, counts, random blocks", 4, 1, false, Values::counts, 80000, lengths, 1},
        {"mode 4, large counts, random blocks", 4, 1, false, Values::largeCounts, 60000, lengths, 1},
        {"mode 4, counts with rare dips, random blocks", 4, 1, false, Values::rareDips, 80000, lengths, 1},
        {"mode 4, counts, pair units, random blocks", 4, 2, true, Values::counts, 40000, lengths, 1},
        {"mode 2, counts, random blocks", 2, 1, false, Values::counts, 50000, lengths, 1},
    };
    for (const Case& k : cases) {
        expectSixteenBitSumsOnEveryPath(k);
    }
}

// Windows that move by the largest sample at every step give the largest deviations a chunk
// allows, and pairs of their products near 2^31 at its end: the 32-bit sums of the products must
// be widened before they overflow, for the short windows taken in whole tiles as for the long
// ones in chunks, fed in one block and in short ones.
TEST(CorrelationEstimatorFormer, WindowsMovingAtTheirFastestMatchTheFormerLoop)
{
    const Case cases[] = {
        {"mode 4, ramps, one block", 4, 1, false, Values::ramps, 60000, {60000}, 1},
        {"mode 4, ramps, short blocks", 4, 1, false, Values::ramps, 40000, {1000, 333, 8192}, 1},
        {"mode 4, ramps, pair units", 4, 2, true, Values::ramps, 30000, {5000, 77}, 1},
    };
    for (const Case& k : cases)
        expectSixteenBitSumsOnEveryPath(k);
}

TEST(CorrelationEstimatorFormer, FloatAndThirtyTwoBitSumsMatchTheFormerLoop)
{
    for (const Case& k : cases()) {
        if (k.values == Values::withMinimum)
            continue;
        const std::string df = runCase<float>(k, kDt, kMaxLag, [](qv::Correlation& c, const float* base, int64_t count,
                                                                  int64_t ss, int64_t co, int64_t ps) {
            qv::corr::accumulateSamplesFloat(c, base, count, ss, co, ps);
        });
        EXPECT_EQ(df, "") << k.name << " (float)";
        const std::string di = runCase<int32_t>(k, kDt, kMaxLag, [](qv::Correlation& c, const int32_t* base,
                                                                    int64_t count, int64_t ss, int64_t co, int64_t ps) {
            static_cast<qv::CorrelationDivMean&>(c).addCurveInt32(base, count, ss, co, ps);
        });
        EXPECT_EQ(di, "") << k.name << " (int32)";
    }
}

} // namespace
