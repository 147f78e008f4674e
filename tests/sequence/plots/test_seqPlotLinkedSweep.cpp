// The linked A/D sweep under a time-course plot: the curves' rectangle, the band's place, the
// sweep on the plot's time scale from the record's time 0 (the image's first frame), the record's
// display range given back, and what is not drawn.

#include "sequence/plots/SeqPlotLinkedSweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Frames every 0.1 s from 2 s; the linked record when one is given.
class SweepPlot : public SeqPlotBase {
 public:
  AdConv* linked = nullptr;
  int64_t points = 101;
  double firstFrame = 2.0;
  bool frames = false;   // the owner's frames have no times: points stand at their frame numbers
  bool countsFrames() const override { return frames; }
  int64_t pointCount() const override { return points; }
  int64_t unitCount() const override { return 1; }
  double timeOfPoint(int64_t i) const override { return firstFrame + 0.1 * double(i); }
  float value(int32_t, int64_t i, int) const override { return float(i % 11); }
  std::pair<double, double> yDataExtent() override { return {0, 10}; }
  AdConv* linkedAdRecord() const override { return linked; }
};

// One sample a millisecond (board 0, 50 interval units), `seconds` long, two channels: channel 0
// at the low end of its display range, channel 1 at the high end.
void loadSweepRecord(AdConv& rec, double seconds) {
  const int n = int(std::lround(seconds * 1000));
  rec.board = 0;
  rec.channel_num = 2;
  rec.interval_unit = 50;
  rec.sampling_num = n;
  rec.duration = seconds;
  ASSERT_EQ(0, rec.clearData());
  for (int i = 0; i < n; ++i) {
    rec.samples.at(0, 0)[i] = -1000;
    rec.samples.at(0, 1)[i] = 1000;
  }
  rec.setDataLoaded(true);
  for (AdConvChannel& c : rec.channels) {
    c.scaleMode = 0;
    c.dispmin = -1000;
    c.dispmax = 1000;
  }
  rec.disp_starttime = 0.25;
  rec.disp_stoptime = 0.5;
  rec.needsRerender = 0;
}

double pathMinX(const SweepPath& p) {
  double m = std::numeric_limits<double>::infinity();
  for (const SweepPathPoint& q : p) m = std::min(m, q.x);
  return m;
}

double pathMaxX(const SweepPath& p) {
  double m = -std::numeric_limits<double>::infinity();
  for (const SweepPathPoint& q : p) m = std::max(m, q.x);
  return m;
}

}  // namespace

TEST(SeqPlotLinkedSweep, curvesKeepToTheUpperPartWhileTheSweepShows) {
  struct Case {
    rectT<double> plot;
    bool shown;
    int32_t edge1;
    double upper, lower;
  } cases[] = {
      {{0, 0, 1000, 200}, false, 70, 0, 200},
      {{0, 0, 1000, 200}, true, 70, 0, 140},
      {{0, 200, 1000, -200}, true, 70, 0, 140},  // drawn upward: same edges
      {{5, 10, 100, 100}, true, 50, 10, 60},
  };
  for (const Case& c : cases) {
    const rectT<double> r = seqPlotTraceRect(c.plot, c.shown, c.edge1);
    EXPECT_DOUBLE_EQ(r.minY(), c.upper);
    EXPECT_DOUBLE_EQ(r.maxY(), c.lower);
    EXPECT_DOUBLE_EQ(r.minX(), c.plot.minX());
    EXPECT_DOUBLE_EQ(r.maxX(), c.plot.maxX());
  }
}

TEST(SeqPlotLinkedSweep, valueAxisLeavesRoomForTheSweep) {
  SweepPlot p;
  p.setYRange(0, 1);
  p.fitYRange();
  EXPECT_EQ(p.yRange(), (std::pair<double, double>(0, 10)));
  AdConv rec;
  loadSweepRecord(rec, 20);
  p.linked = &rec;
  EXPECT_TRUE(p.showsLinkedAdBand());
  p.fitYRange();
  EXPECT_EQ(p.yRange(), (std::pair<double, double>(-5, 10)));
}

TEST(SeqPlotLinkedSweep, sweepStartsAtTheFirstFrameOnThePlotsTimeScale) {
  AdConv rec;
  loadSweepRecord(rec, 20);
  std::strcpy(rec.data_id, "ABC123");
  SweepPlot p;
  p.setTimeRangeStart(0);  // the record's time 0 lies at 2 s: x 200
  p.setTimeRangeEnd(10);
  const rectT<double> plotRect(0, 0, 1000, 200);
  LinkedSweepDrawing d;
  ASSERT_TRUE(seqPlotLinkedSweep(rec, p, plotRect, {70, 100, 0}, &d));
  EXPECT_DOUBLE_EQ(d.band.minX(), 200);  // nothing before the record's start
  EXPECT_DOUBLE_EQ(d.band.maxX(), 1000);
  EXPECT_DOUBLE_EQ(d.band.minY(), 140);
  EXPECT_DOUBLE_EQ(d.band.maxY(), 200);
  EXPECT_DOUBLE_EQ(d.lineWidth, 0.1);  // a setting below 1
  EXPECT_EQ(d.label, QStringLiteral("ad: ABC123"));
  ASSERT_EQ(d.channels.size(), 2u);
  for (const LinkedSweepChannel& c : d.channels) {
    SCOPED_TRACE(c.channel);
    ASSERT_GT(c.path.size(), 1u);
    EXPECT_TRUE(c.path.front().move);
    // 8 s of the record over 800 pixels: from x 200 to the right edge.
    EXPECT_NEAR(pathMinX(c.path), 200, 1);
    EXPECT_NEAR(pathMaxX(c.path), 1000, 1);
    // Channel 0 at its low end lies on the band's lower edge, channel 1 on its upper edge.
    const double y = c.channel == 0 ? 200 : 140;
    for (const SweepPathPoint& q : c.path) EXPECT_DOUBLE_EQ(q.y, y);
  }
  // The record's own window range and redraw flag are as they were.
  EXPECT_EQ(rec.disp_starttime, 0.25);
  EXPECT_EQ(rec.disp_stoptime, 0.5);
  EXPECT_EQ(rec.needsRerender, 0);

  // A later time range shows a later part of the record; a hidden channel is not drawn.
  rec.channels[1].dispsw = 0;
  p.setTimeRangeStart(4);
  p.setTimeRangeEnd(6);
  ASSERT_TRUE(seqPlotLinkedSweep(rec, p, plotRect, {50, 90, 3}, &d));
  EXPECT_DOUBLE_EQ(d.band.minX(), 0);
  EXPECT_DOUBLE_EQ(d.band.minY(), 100);
  EXPECT_DOUBLE_EQ(d.band.maxY(), 180);
  EXPECT_DOUBLE_EQ(d.lineWidth, 3);
  ASSERT_EQ(d.channels.size(), 1u);
  EXPECT_EQ(d.channels[0].channel, 0);
  EXPECT_NEAR(pathMinX(d.channels[0].path), 0, 1);
  EXPECT_NEAR(pathMaxX(d.channels[0].path), 1000, 1);
}

TEST(SeqPlotLinkedSweep, recordEndingEarlyStopsWhereItEnds) {
  AdConv rec;
  loadSweepRecord(rec, 3);  // 2 s .. 5 s of the plot
  SweepPlot p;
  p.setTimeRangeStart(2);
  p.setTimeRangeEnd(12);
  LinkedSweepDrawing d;
  ASSERT_TRUE(seqPlotLinkedSweep(rec, p, rectT<double>(0, 0, 1000, 200), {70, 100, 1}, &d));
  ASSERT_FALSE(d.channels.empty());
  EXPECT_NEAR(pathMinX(d.channels[0].path), 0, 1);
  EXPECT_LE(pathMaxX(d.channels[0].path), 301);
}

TEST(SeqPlotLinkedSweep, nothingIsDrawnWithoutDataOrTimes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double t0, t1, firstFrame;
    bool loaded;
  } cases[] = {
      {"no data in the record", 0, 10, 2, false},
      {"time range not a number", nan, 10, 2, true},
      {"time range infinite", 0, inf, 2, true},
      {"first frame not a number", 0, 10, nan, true},
      {"time range of no length", 3, 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdConv rec;
    loadSweepRecord(rec, 20);
    if (!c.loaded) rec.setDataLoaded(false);
    SweepPlot p;
    p.firstFrame = c.firstFrame;
    p.setTimeRangeStart(c.t0);
    p.setTimeRangeEnd(c.t1);
    LinkedSweepDrawing d;
    EXPECT_FALSE(seqPlotLinkedSweep(rec, p, rectT<double>(0, 0, 1000, 200), {70, 100, 1}, &d));
    EXPECT_TRUE(d.channels.empty());
    EXPECT_EQ(rec.disp_starttime, 0.25);
    EXPECT_EQ(rec.disp_stoptime, 0.5);
  }
  // A time range wholly before the record draws the band but no sweep.
  AdConv rec;
  loadSweepRecord(rec, 20);
  SweepPlot p;
  p.setTimeRangeStart(0);
  p.setTimeRangeEnd(1.5);
  LinkedSweepDrawing d;
  EXPECT_TRUE(seqPlotLinkedSweep(rec, p, rectT<double>(0, 0, 1000, 200), {70, 100, 1}, &d));
  EXPECT_TRUE(d.channels.empty());
  EXPECT_EQ(rec.disp_starttime, 0.25);
}

// A plot of frames without times (frame interval 0) counts frames; the sweep was laid under them
// as if a frame number were a time, a second a frame. The band says the frames have no times and
// draws no sweep; the record's display range is left as it was.
TEST(SeqPlotLinkedSweep, regressionFramesWithoutTimesGetNoSweepAndTheBandSaysSo) {
  AdConv rec;
  loadSweepRecord(rec, 20);
  std::strcpy(rec.data_id, "ABC123");
  SweepPlot p;
  p.frames = true;
  p.firstFrame = 1;
  p.setTimeRangeStart(1);
  p.setTimeRangeEnd(101);
  LinkedSweepDrawing d;
  ASSERT_TRUE(seqPlotLinkedSweep(rec, p, rectT<double>(0, 0, 1000, 200), {70, 100, 1}, &d));
  EXPECT_TRUE(d.channels.empty());
  EXPECT_EQ(d.label, QStringLiteral("ad: ABC123 (frames have no times: no sweep)"));
  EXPECT_EQ(rec.disp_starttime, 0.25);
  EXPECT_EQ(rec.disp_stoptime, 0.5);
}

TEST(SeqPlotLinkedSweep, eventCounterRateTakesTheLowestFifthOverTheSameSeconds) {
  const rectT<double> band = seqPlotCounterBand(rectT<double>(10, 20, 500, 300));
  EXPECT_DOUBLE_EQ(band.minX(), 10);
  EXPECT_DOUBLE_EQ(band.maxX(), 510);
  EXPECT_DOUBLE_EQ(band.minY(), 260);
  EXPECT_DOUBLE_EQ(band.maxY(), 320);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double t0, t1, image, counter;
    bool ok;
    double a, b;
  } cases[] = {
      {0, 10, 1000, 1000, true, 0, 10},
      {0, 10, 1005.5, 1000, true, 5.5, 15.5},  // the counter started 5.5 s before the image
      {2, 4, 1000, 1003, true, -1, 1},
      {0, nan, 1000, 1000, false, 0, 0},
  };
  for (const Case& c : cases) {
    std::pair<double, double> s{-7, -7};
    EXPECT_EQ(seqPlotCounterSeconds({c.t0, c.t1}, c.image, c.counter, &s), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(s.first, c.a);
      EXPECT_DOUBLE_EQ(s.second, c.b);
    }
  }
}

TEST(SeqPlotLinkedSweep, aTimeRangeRunningBackwardsDrawsTheSweepMirrored) {
  // The range 10 .. 0 s over 1000 pixels puts the time t at x = 1000 - 100 t: the record's time 0
  // (the first frame, 2 s) at x 800, its later times leftwards to the left edge (10 s).
  AdConv rec;
  loadSweepRecord(rec, 20);
  SweepPlot p;
  p.setTimeRangeStart(10);
  p.setTimeRangeEnd(0);
  LinkedSweepDrawing d;
  ASSERT_TRUE(seqPlotLinkedSweep(rec, p, rectT<double>(0, 0, 1000, 200), {70, 100, 1}, &d));
  EXPECT_DOUBLE_EQ(d.band.minX(), 0);
  EXPECT_DOUBLE_EQ(d.band.maxX(), 800);  // nothing after the record's start, on the right
  EXPECT_DOUBLE_EQ(d.band.minY(), 140);
  EXPECT_DOUBLE_EQ(d.band.maxY(), 200);
  ASSERT_EQ(d.channels.size(), 2u);
  for (const LinkedSweepChannel& c : d.channels) {
    SCOPED_TRACE(c.channel);
    ASSERT_GT(c.path.size(), 1u);
    EXPECT_NEAR(pathMinX(c.path), 0, 1);
    EXPECT_NEAR(pathMaxX(c.path), 800, 1);
    const double y = c.channel == 0 ? 200 : 140;
    for (const SweepPathPoint& q : c.path) EXPECT_DOUBLE_EQ(q.y, y);
  }
  EXPECT_EQ(rec.disp_starttime, 0.25);
  EXPECT_EQ(rec.disp_stoptime, 0.5);
}
