// The marks peak measures draw over the sweep: bands, level lines, fits, slopes, events, ratios.
#include "ephys/data/AdPeakMarks.h"
#include "tests/ephys/data/peakFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A sweep of fixtures::markSweep: sample i at x = i, count v at y = 200 - (v + 1000) / 10 in the
// frame below (higher counts nearer its top, as the trace is drawn).
struct MarkRecord {
  AdPeak rec;
  explicit MarkRecord(int channels = 1) { fixtures::markSweep(rec, channels); }
  AdPeak::Peak& m(int mode) {
    AdPeak::Peak& p = *rec.peak(0);
    p.ignore_me = false;
    p.peakchan = 0;
    p.peak_mode = mode;
    p.baseline_from_ms = 10;
    p.baseline_width_ms = 5;
    p.peak_search_from_ms = 30;
    p.peak_search_width_ms = 20;
    return p;
  }
};

const rectT<double> kPeakFrame(0, 0, 1000, 200);

std::vector<AdPeakMarkItem::Kind> kinds(const std::vector<AdPeakMarkItem>& items) {
  std::vector<AdPeakMarkItem::Kind> k;
  for (const auto& i : items) k.push_back(i.kind);
  return k;
}

TEST(AdPeakMarks, ALevelMeasureDrawsNothingAtAll) {
  MarkRecord r;
  r.m(AdPeak::kLevel);
  EXPECT_TRUE(adPeakMarkItems(*r.rec.peak(0), kPeakFrame, true, true, false).empty());
  r.m(AdPeak::kMean).ignore_me = true;
  EXPECT_TRUE(adPeakMarkItems(*r.rec.peak(0), kPeakFrame, true, true, false).empty());
}

TEST(AdPeakMarks, PeakMeasureBandsAndLevelLines) {
  MarkRecord r;
  AdPeak::Peak& p = r.m(AdPeak::kPeakMax);
  p.base = -200;
  p.peakval = 300;
  const auto items = adPeakMarkItems(p, kPeakFrame, true, true, false);
  ASSERT_EQ(kinds(items), (std::vector<AdPeakMarkItem::Kind>{AdPeakMarkItem::kBand, AdPeakMarkItem::kBand,
                                                             AdPeakMarkItem::kLine, AdPeakMarkItem::kLine}));
  EXPECT_EQ(items[0].color, AdPeakMarkItem::kBaseColor);
  EXPECT_DOUBLE_EQ(items[0].x0, 100);
  EXPECT_DOUBLE_EQ(items[0].x1, 150);
  EXPECT_EQ(items[1].color, AdPeakMarkItem::kPeakColor);
  EXPECT_DOUBLE_EQ(items[1].x0, 300);
  EXPECT_DOUBLE_EQ(items[1].x1, 500);
  EXPECT_DOUBLE_EQ(items[2].points[0].y, 120);  // base -200
  EXPECT_DOUBLE_EQ(items[2].points[1].x, 150);
  EXPECT_DOUBLE_EQ(items[3].points[0].y, 70);   // peak 300
  EXPECT_DOUBLE_EQ(items[3].points[0].x, 300);
}

TEST(AdPeakMarks, AManualMeasureHasNoBandsAndFrameWideLines) {
  MarkRecord r;
  AdPeak::Peak& p = r.m(AdPeak::kPeakMax);
  p.is_peak_manual = true;
  const auto items = adPeakMarkItems(p, kPeakFrame, true, true, false);
  ASSERT_EQ(kinds(items), (std::vector<AdPeakMarkItem::Kind>{AdPeakMarkItem::kLine, AdPeakMarkItem::kLine}));
  for (const auto& i : items) {
    EXPECT_DOUBLE_EQ(i.points[0].x, 0);
    EXPECT_DOUBLE_EQ(i.points[1].x, 1000);
  }
}

TEST(AdPeakMarks, ResultsOfAnotherSweepAreDrawnOnlyAfterMeasuringAgain) {
  MarkRecord r;
  AdPeak::Peak& p = r.m(AdPeak::kMean);
  r.rec.exp_time_of_peak_calc = 5;  // another sweep's
  EXPECT_EQ(kinds(adPeakMarkItems(p, kPeakFrame, true, true, false)),
            (std::vector<AdPeakMarkItem::Kind>{AdPeakMarkItem::kBand}));
  const auto items = adPeakMarkItems(p, kPeakFrame, true, true, true);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(r.rec.exp_time_of_peak_calc, 777);
  // The mean of samples 300 .. 500 (values -200 .. 0) is about -100: y = 110.
  EXPECT_NEAR(items[1].points[0].y, 110, 1);
}

TEST(AdPeakMarks, ASteepSlopeBecomesAVerticalLine) {
  MarkRecord r;
  AdPeak::Peak& p = r.m(AdPeak::kSlopeRise);
  p.peak_width_pre_100us = 1;  // one sample
  p.peakval = 30000;
  p.peak_time_u = 400;
  const auto items = adPeakMarkItems(p, rectT<double>(0, 0, 1000, 20), false, true, false);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_DOUBLE_EQ(items[0].points[0].x, 400);
  EXPECT_DOUBLE_EQ(items[0].points[1].x, 400);
  EXPECT_DOUBLE_EQ(items[0].points[0].y, 0);
  EXPECT_DOUBLE_EQ(items[0].points[1].y, 20);
  // A gentle slope is drawn through the sample at the peak position.
  p.peakval = 2;
  const auto gentle = adPeakMarkItems(p, kPeakFrame, false, true, false);
  ASSERT_EQ(gentle.size(), 1u);
  EXPECT_DOUBLE_EQ(gentle[0].points[0].x, 300);
  EXPECT_DOUBLE_EQ(gentle[0].points[0].y, 200 - (-100 + 2.0 * (300 - 400) + 1000) / 10);
  // A falling slope goes the other way.
  p.peak_mode = AdPeak::kSlopeFall;
  EXPECT_DOUBLE_EQ(adPeakMarkItems(p, kPeakFrame, false, true, false)[0].points[0].y, 200 - (-100 + 200.0 + 1000) / 10);
}

TEST(AdPeakMarks, APeakPositionFromADamagedHeaderIsNotRead) {
  MarkRecord r;
  AdPeak::Peak& p = r.m(AdPeak::kSlopeRise);
  p.peak_width_pre_100us = 1;
  p.peakval = 2;
  for (int64_t bad : {int64_t(-1), int64_t(1000), int64_t(1) << 40}) {
    p.peak_time_u = bad;
    EXPECT_TRUE(adPeakMarkItems(p, kPeakFrame, false, true, false).empty()) << bad;
  }
}

TEST(AdPeakMarks, FitCurvesByFitType) {
  MarkRecord r;
  AdPeak::Peak& p = r.m(AdPeak::kTau);
  p.k[0] = 10;
  p.k[1] = 100;
  p.k[2] = 0.5;
  p.k[3] = 50;
  p.k[4] = 0.1;
  struct Case {
    int fitType;
    size_t curves;
  } cases[] = {{0, 1}, {1, 3}, {2, 3}, {7, 0}};
  for (const Case& c : cases) {
    p.fitType = c.fitType;
    const auto items = adPeakMarkItems(p, kPeakFrame, false, true, false);
    ASSERT_EQ(items.size(), c.curves) << c.fitType;
    for (const auto& i : items) {
      EXPECT_EQ(i.kind, AdPeakMarkItem::kCurve);
      ASSERT_EQ(i.points.size(), 201u);  // columns 300 .. 500
      EXPECT_DOUBLE_EQ(i.points[0].x, 300);
    }
  }
  p.fitType = 0;
  const auto one = adPeakMarkItems(p, kPeakFrame, false, true, false);
  // Column 300 is t = 30 ms: 10 + 100 e^-15 units, in a range of -500 .. 500 units over 200.
  EXPECT_NEAR(one[0].points[0].y, 200 - (10 + 100 * std::exp(-15.0) + 500) / 5, 1e-9);
}

TEST(AdPeakMarks, EventMarkersOnlyForEventsInTheSweep) {
  MarkRecord r;
  AdPeak::Peak& p = r.m(AdPeak::kCount);
  const int events[] = {100, -5, 999, 1000};
  p.eventPositions.resize(4);
  for (int k = 0; k < 4; ++k) *p.eventPositions.elementAt(k) = events[k];
  const auto items = adPeakMarkItems(p, kPeakFrame, false, true, false);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, AdPeakMarkItem::kMarker);
  ASSERT_EQ(items[0].points.size(), 5u);
  EXPECT_DOUBLE_EQ(items[0].points[0].x, 100);
  // On the trace: the sample's count -400 where the trace draws it, 200 - (-400 + 1000) / 10.
  EXPECT_DOUBLE_EQ(items[0].points[0].y, 200 - (r.rec.samples.at(0, 0)[100] + 1000) / 10.0);
  EXPECT_DOUBLE_EQ(items[0].points[0].y, 140);
  // The pointer stands above its tip, in the view's downward y: steps (-3, -3), (0, -2),
  // (6, 0), (0, 2) from the event, then closed.
  const double shape[5][2] = {{100, 140}, {97, 137}, {97, 135}, {103, 135}, {103, 137}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_DOUBLE_EQ(items[0].points[size_t(k)].x, shape[k][0]) << k;
    EXPECT_DOUBLE_EQ(items[0].points[size_t(k)].y, shape[k][1]) << k;
  }
  EXPECT_DOUBLE_EQ(items[1].points[0].x, 999);
}

// The view's y runs downward and the trace puts the top of the channel's range at the frame's
// top edge: a level at that count is drawn there, one at the bottom of the range at the bottom
// edge, whatever the frame's place.
TEST(AdPeakMarks, LevelsStandWhereTheTraceDrawsTheirCounts) {
  MarkRecord r;
  AdPeak::Peak& p = r.m(AdPeak::kPeakMax);
  p.base = -1000;   // the range's bottom
  p.peakval = 1000; // its top
  const rectT<double> frame(50, 40, 1000, 200);
  const auto items = adPeakMarkItems(p, frame, false, true, false);
  ASSERT_EQ(kinds(items), (std::vector<AdPeakMarkItem::Kind>{AdPeakMarkItem::kLine, AdPeakMarkItem::kLine}));
  EXPECT_DOUBLE_EQ(items[0].points[0].y, 240);  // base at the bottom edge
  EXPECT_DOUBLE_EQ(items[1].points[0].y, 40);   // peak at the top edge
}

TEST(AdPeakMarks, ChannelRatioTraceWithZeroDenominators) {
  MarkRecord r(2);
  for (int i = 0; i < 1000; ++i) r.rec.samples.at(0, 1)[i] = short(i % 2 ? 0 : 2);
  AdPeak::Peak& p = r.m(AdPeak::kChannelRatio);
  p.ratio_min = 0;
  p.ratio_max = 3;
  const auto items = adPeakMarkItems(p, rectT<double>(0, 0, 1000, 300), true, true, false);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].kind, AdPeakMarkItem::kRatioTrace);
  // Sample 1: -499 / 0 gives -1000, far below the frame (min at the high-y edge).
  EXPECT_DOUBLE_EQ(items[0].points[1].y, 300 - (-1000.0 / 3) * 300);
  EXPECT_DOUBLE_EQ(items[0].points[0].y, 300 - (-250.0 / 3) * 300);
  // More samples than columns: one span per column.
  const auto narrow = adChannelRatioTrace(p, 0, 1, rectT<double>(0, 0, 100, 300));
  EXPECT_LE(narrow.size(), 2u * 100 + 2);
  p.ratio_max = p.ratio_min;
  EXPECT_TRUE(adPeakMarkItems(p, kPeakFrame, true, true, false).empty());
}

}  // namespace
