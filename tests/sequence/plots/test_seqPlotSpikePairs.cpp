// The pixel-pair spike timing of the sparse plot: the order, names and labels of the units made
// from the rows' spike trains, the pair delays they find, and the records that run it.
#include "SeqPlotSpikePairs.h"
#include "SeqPlotWithCorrelation.h"
#include "SparseImagePlot.h"
#include "eventDetectRec.h"
#include "sparseImageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
  for (int64_t k = 0; k < pair.intervals.count(); ++k) delays.push_back(std::fabs(double(pair.intervals.data()[k])));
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
