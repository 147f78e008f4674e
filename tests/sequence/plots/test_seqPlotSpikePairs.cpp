// The pixel-pair spike timing of the sparse plot: the order, names and labels of the units made
// from the rows' spike trains, the pair delays they find, and the records that run it.
#include "sequence/plots/SeqPlotSpikePairs.h"
#include "sequence/plots/SeqPlotWithCorrelation.h"
#include "sequence/plots/SparseImagePlot.h"
#include "events/eventDetectRec.h"
#include "tests/sequence/plots/sparseImageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

listT<double> spikeTrainOf(std::initializer_list<double> times) {
  listT<double> t(1000, 1000);
  t.resize(int64_t(times.size()));
  int64_t k = 0;
  for (double v : times) t.data()[k++] = v;
  return t;
}

std::vector<double> spikeTimesOf(const listT<double>& t) { return std::vector<double>(t.data(), t.data() + t.count()); }

}  // namespace

TEST(SeqPlotSpikePairs, RowUnitsComeFirstThenEveryPairWithItsNamesAndLabels) {
  struct Case {
    int channels;
    std::vector<const char*> labels, names2, names3;
  };
  const Case cases[] = {
      {1, {"1", "2", "3", "1-2", "1-3", "2-3"}, {"1", "2", "3", "1", "1", "2"}, {"", "", "", "2", "3", "3"}},
      {2,
       {"[1]1", "[1]2", "[1]3", "[1]1-2", "[1]1-3", "[1]2-3", "[2]1", "[2]2", "[2]3", "[2]1-2", "[2]1-3", "[2]2-3"},
       {"1_1", "1_2", "1_3", "1_1", "1_1", "1_2", "2_1", "2_2", "2_3", "2_1", "2_1", "2_2"},
       {"", "", "", "1_2", "1_3", "1_3", "", "", "", "2_2", "2_3", "2_3"}},
  };
  for (const Case& k : cases) {
    std::vector<listT<double>> trains[2];
    for (int c = 0; c < k.channels; ++c) {
      trains[c].push_back(spikeTrainOf({0.010, 0.050}));
      trains[c].push_back(spikeTrainOf({0.020}));
      trains[c].push_back(spikeTrainOf({}));
    }
    SeqSpikePairs out;
    ASSERT_EQ(0, buildSeqSpikePairs(out, trains, k.channels, k.channels >= 2, QStringLiteral("6C1120304"), 2.5, 0.001));
    ASSERT_EQ(k.labels.size(), out.pairs.size());
    ASSERT_EQ(int64_t(k.labels.size()), out.sums.count()) << "one sum per unit";
    EXPECT_EQ(QStringLiteral("6C1120304.spike"), out.fileName);
    int64_t i = 0;
    for (auto* s = out.sums.head; s; s = s->next, ++i) {
      const SeqSpikePairEntry& e = out.pairs[size_t(i)];
      ASSERT_EQ(1, s->item.children.count());
      EXPECT_EQ(e.unit, s->item.children.data()) << "the entry points at its sum's only unit";
      const SpikeTimingUnit& u = *e.unit;
      EXPECT_STREQ(k.labels[size_t(i)], u.label.text());
      EXPECT_STREQ("6C1120304", u.name1.text());
      EXPECT_STREQ(k.names2[size_t(i)], u.name2.text());
      EXPECT_STREQ(k.names3[size_t(i)], u.name3.text());
      EXPECT_EQ(e.rowB < 0, u.single != 0);
      EXPECT_DOUBLE_EQ(2.5, u.duration);
      EXPECT_DOUBLE_EQ(0.001, u.sampleInterval);
      EXPECT_EQ(spikeTimesOf(trains[e.channel][size_t(e.rowA)]), spikeTimesOf(u.timesA));
      if (e.rowB >= 0) {
        EXPECT_EQ(spikeTimesOf(trains[e.channel][size_t(e.rowB)]), spikeTimesOf(u.timesB));
      }
    }
  }
}

TEST(SeqPlotSpikePairs, PairUnitFindsTheHandCountedDelays) {
  // Row 1 fires at 10, 50, 100 ms, row 2 at 12 and 60 ms: six spike pairs, and inside +-20 ms
  // only (10, 12) and (50, 60), 2 and 10 ms apart.
  std::vector<listT<double>> trains[2];
  trains[0].push_back(spikeTrainOf({0.010, 0.050, 0.100}));
  trains[0].push_back(spikeTrainOf({0.012, 0.060}));
  SeqSpikePairs out;
  ASSERT_EQ(0, buildSeqSpikePairs(out, trains, 1, false, QStringLiteral("x"), 1.0, 0.001));
  ASSERT_EQ(3u, out.pairs.size());
  SpikeTimingUnit& pair = *out.pairs[2].unit;
  ASSERT_EQ(1, out.pairs[2].rowB);
  const double range[2] = {-0.02, 0.02};
  pair.calc(0, range, 1, 0.001, 0);
  // Every pair of spikes is an interval; the correlogram counts those inside the range.
  ASSERT_EQ(6, pair.pairCount());
  std::vector<double> delays;
  listT<float> intervals;
  pair.collectIntervals(intervals);
  for (int64_t k = 0; k < intervals.count(); ++k) delays.push_back(std::fabs(double(intervals.data()[k])));
  std::sort(delays.begin(), delays.end());
  const double expected[] = {0.002, 0.010, 0.038, 0.040, 0.050, 0.088};
  for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(expected[k], delays[k], 1e-6) << k;
  double inRange = 0;
  for (int64_t k = 0; k < pair.correlogram.counts.count(); ++k) inRange += pair.correlogram.counts.data()[k];
  EXPECT_EQ(2.0, inRange);
}

TEST(SeqPlotSpikePairs, EachAnalysisReplacesThePreviousUnits) {
  std::vector<listT<double>> trains[2];
  trains[0].push_back(spikeTrainOf({0.1}));
  trains[0].push_back(spikeTrainOf({0.2}));
  SeqSpikePairs out;
  ASSERT_EQ(0, buildSeqSpikePairs(out, trains, 1, false, QStringLiteral("a"), 1.0, 1.0));
  ASSERT_EQ(0, buildSeqSpikePairs(out, trains, 1, false, QStringLiteral("a"), 1.0, 1.0));
  EXPECT_EQ(3u, out.pairs.size());
  EXPECT_EQ(3, out.sums.count());
}

namespace {

// A one-channel sparse image of `points` rows whose frames lie 1 ms apart; row k holds a
// pseudo-random signal delayed by k * delay frames.
struct DelayedTraceImage : KernelSparseImage {
  DelayedTraceImage(int points, int channels, int frames, int delay) : KernelSparseImage(points, channels, frames) {
    for (int64_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c)
        for (int k = 0; k < points; ++k) set(i, c, k, signalAt(i - int64_t(k) * delay) + 3.0f * float(c));
  }
  static float signalAt(int64_t i) {
    uint32_t x = uint32_t(i + 1000) * 2654435761u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return 100.0f + float(x % 1000) / 10.0f;
  }
};

// Two-pass mean and population deviation: the reference the one-pass sums are checked against.
std::pair<double, double> twoPassMeanSd(const std::vector<float>& v) {
  double m = 0;
  for (float x : v) m += x;
  m /= double(v.size());
  double q = 0;
  for (float x : v) q += (x - m) * (x - m);
  return {m, std::sqrt(q / double(v.size()))};
}

int64_t peakBin(const SpikeTimingUnit& u) {
  const auto& c = u.correlogram.counts;
  return int64_t(std::max_element(c.data(), c.data() + c.count()) - c.data());
}

}  // namespace

TEST(SeqPlotSpikePairs, ContinuousUnitsHoldTheRowsTracesInTimeOrder) {
  DelayedTraceImage img(3, 2, 120, 2);
  std::strcpy(img.dataID, "6C1120304");
  SparseImagePlot plot(&img);
  EXPECT_EQ(256, plot.analyzeSpikeTiming(false)) << "no detections: nothing to analyse";
  EXPECT_TRUE(plot.spikePairs.pairs.empty());
  int told = 0;
  plot.spikePairsChanged = [&told] { ++told; };
  ASSERT_EQ(0, plot.analyzeSpikeTiming(true));
  EXPECT_EQ(1, told);
  const SeqSpikePairs& sp = plot.spikePairs;
  ASSERT_EQ(12u, sp.pairs.size()) << "3 rows and 3 pairs per channel";
  EXPECT_EQ(QStringLiteral("6C1120304.spike"), sp.fileName);
  const char* labels[] = {"[1]1", "[1]2", "[1]3", "[1]1-2", "[1]1-3", "[1]2-3",
                          "[2]1", "[2]2", "[2]3", "[2]1-2", "[2]1-3", "[2]2-3"};
  for (size_t i = 0; i < sp.pairs.size(); ++i) {
    const SeqSpikePairEntry& e = sp.pairs[i];
    const SpikeTimingUnit& u = *e.unit;
    EXPECT_STREQ(labels[i], u.label.text());
    EXPECT_EQ(1, u.continuous);
    EXPECT_EQ(e.rowB < 0, u.single != 0);
    EXPECT_EQ(0, u.timesA.count());
    EXPECT_NEAR(plot.timeOfPoint(1) - plot.timeOfPoint(0), u.sampleInterval, 1e-12);
    for (int side = 0; side < 2; ++side) {
      const int row = side == 0 ? e.rowA : e.rowB;
      const SharedFloatTrace& trace = side == 0 ? u.traceA : u.traceB;
      if (row < 0) {
        EXPECT_EQ(0, trace.count());
        continue;
      }
      std::vector<float> want;
      for (int64_t f = 0; f < 120; ++f)
        want.push_back(DelayedTraceImage::signalAt(f - 2 * row) + 3.0f * float(e.channel));
      ASSERT_EQ(int64_t(want.size()), trace.count());
      EXPECT_EQ(want, std::vector<float>(trace.data(), trace.data() + trace.count())) << "frame 0 first";
      const auto [m, sd] = twoPassMeanSd(want);
      EXPECT_NEAR(m, side == 0 ? u.meanA : u.meanB, 1e-9 * m);
      EXPECT_NEAR(sd, side == 0 ? u.sdA : u.sdB, 1e-7 * sd);
    }
  }
  // Spike trains again replace the traces' units.
  ASSERT_EQ(0, plot.runSpikeDetection(initialEventDetectRec()));
  ASSERT_EQ(0, plot.analyzeSpikeTiming(false));
  EXPECT_EQ(0, sp.pairs.front().unit->continuous);
  EXPECT_EQ(0, sp.pairs.front().unit->traceA.count());
  EXPECT_EQ(2, told);
}

TEST(SeqPlotSpikePairs, ConstantTraceHasZeroDeviation) {
  SeqSpikeTrace t;
  const float flat[] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
  ASSERT_EQ(0, t.set(flat, 7));
  EXPECT_EQ(0.0, t.sd);
  EXPECT_NEAR(0.1, t.mean, 1e-7);
  ASSERT_EQ(0, t.set(nullptr, 0));
  EXPECT_EQ(0, t.values.count());
  EXPECT_EQ(0.0, t.mean);
  EXPECT_EQ(0.0, t.sd);
}

// Regression: the traces were stored last frame first, which mirrors every pair's correlogram of
// continuous traces against the spike-train correlogram of the same rows (row 2 following row 1
// showed up at a negative lag).
TEST(SeqPlotSpikePairs, ContinuousPairPeaksOnTheSameSideAsTheSpikeTrainPair) {
  // Row 2 repeats row 1 five frames later.
  DelayedTraceImage img(2, 1, 2000, 5);
  SparseImagePlot plot(&img);
  ASSERT_EQ(0, plot.analyzeSpikeTiming(true));
  ASSERT_EQ(3u, plot.spikePairs.pairs.size());
  SpikeTimingUnit& continuous = *plot.spikePairs.pairs[2].unit;
  // Bins of one frame interval over +-20 frames.
  const double dt = plot.timeOfPoint(1) - plot.timeOfPoint(0);
  ASSERT_GT(dt, 0);
  const double range[2] = {-20 * dt, 20 * dt};
  continuous.calc(0, range, 0, dt, 0);
  const int64_t zero = continuous.correlogram.zeroIndex;
  const int64_t peak = peakBin(continuous);
  EXPECT_GT(peak, zero) << "the later row's trace peaks at a positive lag";
  EXPECT_NEAR(double(zero + 5), double(peak), 1.0);
  // The normalised cross-covariance of a delayed copy is 1 at its delay.
  EXPECT_GT(continuous.correlogram.counts.data()[peak], 0.95f);

  // The same delay as spike trains, on 1 ms frames (spike pairs count within a second): row 1
  // fires at 100, 300, 500 ms, row 2 5 ms after each.
  std::vector<listT<double>> trains[2];
  trains[0].push_back(spikeTrainOf({0.100, 0.300, 0.500}));
  trains[0].push_back(spikeTrainOf({0.105, 0.305, 0.505}));
  SeqSpikePairs spikes;
  ASSERT_EQ(0, buildSeqSpikePairs(spikes, trains, 1, false, QStringLiteral("x"), 2.0, 0.001));
  SpikeTimingUnit& train = *spikes.pairs[2].unit;
  const double msRange[2] = {-0.02, 0.02};
  train.calc(0, msRange, 0, 0.001, 0);
  const int64_t trainPeak = peakBin(train);
  EXPECT_GT(trainPeak, train.correlogram.zeroIndex);
  EXPECT_NEAR(double(train.correlogram.zeroIndex + 5), double(trainPeak), 1.0);
}

TEST(SeqPlotSpikePairs, SelectedUnitsGiveTheLastCurveRowOfTheirPixelsAndChannel) {
  std::vector<listT<double>> trains[2];
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 3; ++r) trains[c].push_back(spikeTrainOf({0.01 * (r + 1)}));
  SeqSpikePairs sp;
  ASSERT_EQ(0, buildSeqSpikePairs(sp, trains, 2, true, QStringLiteral("x"), 1.0, 0.001));
  // Browser rows: (pixel, channel), with a cross curve (channel 2) and pixel 1 of channel 0 twice.
  const std::vector<std::pair<int32_t, int32_t>> curves = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1},
                                                           {1, 2}, {1, 0}, {2, 0}, {2, 1}};
  auto unitLabelled = [&](const char* label) -> const SpikeTimingUnit* {
    for (const SeqSpikePairEntry& e : sp.pairs)
      if (std::strcmp(e.unit->label.text(), label) == 0) return e.unit;
    return nullptr;
  };
  struct Case {
    std::vector<const char*> units;
    std::vector<int32_t> rows;
  };
  const Case cases[] = {
      {{"[1]1"}, {0}},
      {{"[1]1-2"}, {0, 6}},       // the last (1, 0) entry
      {{"[2]2-3"}, {4, 8}},
      {{"[2]3", "[1]2", "[2]2-3"}, {8, 6, 4}},  // in selection order, row 8 once
      {{}, {}},
  };
  for (const Case& k : cases) {
    std::vector<const SpikeTimingUnit*> units;
    for (const char* l : k.units) units.push_back(unitLabelled(l));
    EXPECT_EQ(k.rows, seqSpikePairCurveRows(sp, units, curves)) << (k.units.empty() ? "none" : k.units.front());
  }
  // A unit that is not one of the pairs' (a stale pointer's stand-in) selects nothing.
  SpikeTimingUnit stranger;
  EXPECT_TRUE(seqSpikePairCurveRows(sp, {&stranger}, curves).empty());
  // Rows of a channel without curves select nothing.
  EXPECT_TRUE(seqSpikePairCurveRows(sp, {unitLabelled("[2]1")}, {{0, 0}}).empty());
}

TEST(SeqPlotSpikePairs, TraceBytesAreTheRowsOwn) {
  struct Case {
    int64_t rows;
    int channels;
    int64_t points;
    int64_t bytes;
  };
  // Per channel the n rows' traces, which the units share.
  const Case cases[] = {
      {1, 1, 10, 1 * 10 * 4},
      {3, 1, 100, 3 * 100 * 4},
      {3, 2, 100, 2 * 3 * 100 * 4},
      {3, 5, 100, 2 * 3 * 100 * 4},  // two channels at most are analysed
      {40, 1, 340000, 40 * 340000 * 4},
      {0, 1, 100, 0},
      {4, 1, 0, 0},
      {int64_t(1) << 40, 2, int64_t(1) << 40, INT64_MAX},
  };
  for (const Case& k : cases) EXPECT_EQ(k.bytes, seqSpikeTraceBytes(k.rows, k.channels, k.points)) << k.rows;
}

// Regression: each unit of continuous traces copied its rows' traces, so n rows took n (n + 1)
// traces per channel (40 rows of 340,000 frames asked for gigabytes): the units share them.
TEST(SeqPlotSpikePairs, RegressionContinuousUnitsShareTheirRowsTraces) {
  std::vector<SeqSpikeTrace> traces[2];
  for (int r = 0; r < 3; ++r) {
    const std::vector<float> v = {float(r), 1.0f, 2.0f, float(2 * r)};
    traces[0].emplace_back();
    ASSERT_EQ(0, traces[0].back().set(v.data(), int64_t(v.size())));
  }
  SeqSpikePairs sp;
  ASSERT_EQ(0, buildSeqSpikePairs(sp, traces, 1, false, QStringLiteral("d"), 1.0, 0.25));
  ASSERT_EQ(sp.pairs.size(), 3u + 3u);   // three row units and three pairs
  for (const SeqSpikePairEntry& e : sp.pairs) {
    const SpikeTimingUnit& u = *e.unit;
    bool ownA = false, ownB = u.traceB.count() == 0;
    for (const SeqSpikeTrace& t : traces[0]) {
      ownA = ownA || u.traceA.sharesWith(t.values);
      ownB = ownB || u.traceB.sharesWith(t.values);
    }
    EXPECT_TRUE(ownA && ownB);
  }
  // a unit that changes its trace takes values of its own; the row keeps its values
  SpikeTimingUnit copy;
  copy.traceA = traces[0][1].values;
  ASSERT_EQ(0, copy.traceA.resize(2));
  copy.traceA.data()[0] = 99;
  EXPECT_FALSE(copy.traceA.sharesWith(traces[0][1].values));
  EXPECT_EQ(traces[0][1].values.data()[0], 1.0f);
  EXPECT_EQ(traces[0][1].values.count(), 4);
}
