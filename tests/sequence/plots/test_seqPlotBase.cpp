// Plot values without a window: point search by time, the x axis in the owner's unit, ignored
// points, and values through the filtered cache (compared with filtering each course directly).

#include "sequence/plots/SeqPlotBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Values stored point after point (unit count values per point), as the sequence keeps them.
class TestPlot : public SeqPlotBase {
 public:
  int64_t points = 0, units = 0, available = std::numeric_limits<int64_t>::max();
  std::vector<double> times;
  std::vector<float> data[2];
  std::vector<uint8_t> ignored;
  int unit = 0;
  mutable int lookups = 0;

  int64_t pointCount() const override { return points; }
  int64_t unitCount() const override { return units; }
  double timeOfPoint(int64_t i) const override { return i >= 0 && i < int64_t(times.size()) ? times[size_t(i)] : 0; }
  float value(int32_t k, int64_t i, int d) const override {
    const std::vector<float>& m = data[d ? 1 : 0];
    return k >= 0 && k < units && i >= 0 && i < points && size_t(i * units + k) < m.size() ? m[size_t(i * units + k)] : 0;
  }
  int64_t framesAvailable() const override { return available; }
  std::vector<uint8_t> ignoredPoints() const override {
    ++lookups;
    return ignored;
  }
  int timeUnit() const override { return unit; }
  std::pair<double, double> extent{0, 10};
  bool linkedAd = false;
  int rangeSets = 0;
  std::pair<double, double> yDataExtent() override { return extent; }
  bool showsLinkedAdBand() const override { return linkedAd; }
  void setYRange(double lo, double hi) override {
    ++rangeSets;
    SeqPlotBase::setYRange(lo, hi);
  }

  void fill(int64_t n, int64_t u, double dt) {
    points = n;
    units = u;
    times.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) times[size_t(i)] = 0.5 + double(i) * dt;
    for (auto& m : data) {
      m.resize(size_t(n * u));
      for (int64_t i = 0; i < n; ++i)
        for (int64_t k = 0; k < u; ++k)
          m[size_t(i * u + k)] = float(std::sin(0.3 * double(i) * double(k + 1)) + 0.01 * double(i) + (&m - data));
    }
  }
};

}  // namespace

TEST(SeqPlotBase, pointsOfATime) {
  TestPlot p;
  p.fill(5, 1, 1.0);  // times 0.5, 1.5, 2.5, 3.5, 4.5
  struct Case {
    float t;
    int64_t atOrAfter, atOrBefore;
  } cases[] = {{-3, 0, 0}, {0.5f, 0, 0}, {2.0f, 2, 1}, {2.5f, 2, 2}, {4.5f, 4, 4}, {100, 4, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(p.firstFrameAtOrAfter(c.t), c.atOrAfter) << c.t;
    EXPECT_EQ(p.lastFrameAtOrBefore(c.t), c.atOrBefore) << c.t;
  }
  p.available = 2;  // the range ends at the frames in use
  EXPECT_EQ(p.pointRange(), (std::pair<int64_t, int64_t>(0, 2)));
  EXPECT_EQ(p.firstFrameAtOrAfter(100), 2);
  EXPECT_EQ(p.lastFrameAtOrBefore(100), 2);
  p.times[1] = std::nan("");  // a NaN time counts as earlier
  EXPECT_EQ(p.lastFrameAtOrBefore(2.0f), 1);
}

// The callers pass a frame's own time rounded to float (a time range ending on that frame, a
// click on it): the search finds that frame, whichever way the rounding went, for every frame
// of common frame intervals.
TEST(SeqPlotBase, aFramesTimeRoundedToFloatFindsThatFrame) {
  TestPlot p;
  for (double dt : {0.01, 0.1, 1.0 / 30, 0.033, 0.0125, 7.3}) {
    p.fill(400, 1, dt);
    for (int64_t i = 0; i < 400; ++i) {
      const float t = float(p.times[size_t(i)]);
      ASSERT_EQ(p.lastFrameAtOrBefore(t), i) << dt << " frame " << i;
      ASSERT_EQ(p.firstFrameAtOrAfter(t), i) << dt << " frame " << i;
    }
  }
  // Between two frames the neighbours are found as before.
  p.fill(10, 1, 0.1);  // 0.5, 0.6, ...
  EXPECT_EQ(p.lastFrameAtOrBefore(0.85f), 3);
  EXPECT_EQ(p.firstFrameAtOrAfter(0.85f), 4);
}

TEST(SeqPlotBase, visiblePointsReachOneBeyondEachEdge) {
  TestPlot p;
  p.fill(10, 1, 1.0);  // times 0.5 .. 9.5
  const double nan = std::nan("");
  struct Case {
    double t0, t1;
    int64_t first, last;
  } cases[] = {
      {2.0, 4.0, 1, 4},     // 1.5 before the start, 4.5 after the end
      {2.5, 4.5, 2, 4},     // points on the edges are the edges
      {4.0, 2.0, 1, 4},     // a reversed range
      {-5, 50, 0, 9},       // wider than the data
      {20, 30, 9, 9},       // after the data
      {nan, 4.0, 0, 9},     // not finite: every point
      {2.0, INFINITY, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.t0 << " " << c.t1);
    p.setTimeRangeStart(c.t0);
    p.setTimeRangeEnd(c.t1);
    EXPECT_EQ(p.visiblePointRange(), (std::pair<int64_t, int64_t>(c.first, c.last)));
  }
  // Within the frames in use.
  p.available = 3;
  p.setTimeRangeStart(2.0);
  p.setTimeRangeEnd(8.0);
  EXPECT_EQ(p.visiblePointRange(), (std::pair<int64_t, int64_t>(1, 3)));
}

// A redraw of part of the plot handles the points under that part and one beyond each of its
// edges, never more than the visible ones.
TEST(SeqPlotBase, pointsUnderADirtySpan) {
  TestPlot p;
  p.fill(101, 1, 0.1);  // 0.5 .. 10.5 s
  p.setTimeRangeStart(0.5);
  p.setTimeRangeEnd(10.5);  // 100 pixels from x 50: 0.1 s a pixel, one point a pixel
  const struct {
    double left, right;
    int64_t first, last;
  } cases[] = {
      {50, 150, 0, 100},     // the whole plot
      {60, 70, 10, 20},      // on points
      {60.5, 69.5, 10, 20},  // between points: one beyond each edge
      {0, 55, 0, 5},         // starting left of the plot
      {140, 400, 90, 100},   // ending right of it
      {70, 60, 10, 20},      // edges given the other way round
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.left << " " << c.right);
    EXPECT_EQ(p.pointRangeUnder(50, 150, c.left, c.right), (std::pair<int64_t, int64_t>(c.first, c.last)));
  }
  // Narrower than the visible range, never wider.
  p.setTimeRangeStart(3.0);
  p.setTimeRangeEnd(5.0);  // points 25 .. 45
  EXPECT_EQ(p.pointRangeUnder(50, 150, 0, 1000), (std::pair<int64_t, int64_t>(25, 45)));
  EXPECT_EQ(p.pointRangeUnder(50, 150, 100, 110), (std::pair<int64_t, int64_t>(35, 37)));
  // A range that runs backwards: the left of the plot shows the late points.
  p.setTimeRangeStart(10.5);
  p.setTimeRangeEnd(0.5);
  EXPECT_EQ(p.pointRangeUnder(50, 150, 60, 70), (std::pair<int64_t, int64_t>(80, 90)));
  EXPECT_EQ(p.pointRangeUnder(50, 150, 60.5, 69.5), (std::pair<int64_t, int64_t>(80, 90)));
}

TEST(SeqPlotBase, xAxisInTheOwnersUnit) {
  TestPlot p;
  p.fill(3, 1, 0.25);  // 0.5 .. 1.0 s
  struct Case {
    int unit;
    double factor;
    const char* name;
  } cases[] = {{-1, 1000, "ms"}, {0, 1, "s"}, {1, 1.0 / 60, "min"}, {5, 1, ""}, {-5, 1, ""}};
  for (const Case& c : cases) {
    p.unit = c.unit;
    p.fitXRange();
    EXPECT_EQ(p.timeRange(), (std::pair<double, double>(0.5, 1.0)));
    EXPECT_DOUBLE_EQ(p.xRange().first, 0.5 * c.factor) << c.unit;
    EXPECT_DOUBLE_EQ(p.xDataExtent().second, 1.0 * c.factor) << c.unit;
    EXPECT_STREQ(p.xAxisUnit(), c.name);
    p.setXMin(2 * c.factor);
    p.setXMax(3 * c.factor);
    EXPECT_NEAR(p.timeRange().first, 2, 1e-12) << c.unit;
    EXPECT_NEAR(p.timeRange().second, 3, 1e-12) << c.unit;
  }
}

TEST(SeqPlotBase, ignoredPointsRepeatANeighbour) {
  TestPlot p;
  p.fill(6, 1, 1);
  p.data[0] = {10, 11, 12, 13, 14, 15};
  struct Case {
    std::vector<uint8_t> ignored;
    std::vector<float> out;
  } cases[] = {
      {{1}, {11, 11, 12, 13, 14, 15}},
      {{1, 1, 1, 0, 1}, {13, 13, 13, 13, 13, 15}},
      {{0, 0, 1, 1}, {10, 11, 11, 11, 14, 15}},
      {{1, 1, 1, 1, 1, 1}, {10, 10, 10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    p.ignored = c.ignored;
    p.lookups = 0;
    std::vector<float> out(6);
    std::vector<double> outD(6);
    p.unitValues(out.data(), 0, 0);
    p.unitValuesDouble(outD.data(), 0, 0);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(std::vector<float>(outD.begin(), outD.end()), c.out);
    EXPECT_EQ(p.lookups, 2);  // once per read
  }
}

TEST(SeqPlotBase, plotValueFiltersEveryUnitThroughTheCache) {
  TestPlot p;
  p.fill(200, 37, 0.01);
  const double fs = p.filterSampleRate();
  EXPECT_NEAR(fs, 100, 1e-9);
  // Mode 0: raw values, no cache.
  EXPECT_EQ(p.plotValue(3, 10, 0), p.value(3, 10, 0));
  EXPECT_FALSE(p.hasFilteredCache(0));
  p.ignored = {1, 0, 0, 1, 1, 0, 1};

  const DigitalFilter settings[] = {
      {7, 5, {0, 0, 0, 0, 0}, 0}, {1, 4, {0, 0, 0, 0, 0}, 0}, {3, 0, {4, 10, 0, 0, 0}, 0}, {4, 1, {0, 5, 0, 0, 0}, 0},
  };
  for (const DigitalFilter& f : settings) {
    p.filter[1] = f;
    p.dropFilteredCaches();
    for (int32_t k : {0, 17, 36}) {
      std::vector<double> raw(200);
      p.unitValuesDouble(raw.data(), k, 1);
      std::vector<float> want(200);
      ASSERT_EQ(applyDigitalFilter(f, raw.data(), want.data(), 200, fs), 0);
      for (int64_t i = 0; i < 200; ++i) ASSERT_FLOAT_EQ(p.plotValue(k, i, 1), want[size_t(i)]) << f.mode << " unit " << k;
    }
    EXPECT_TRUE(p.hasFilteredCache(1));
    EXPECT_FALSE(p.hasFilteredCache(0));
    // The ignored points were looked up once for the whole cache, not once per unit.
    p.lookups = 0;
    p.dropFilteredCaches();
    p.plotValue(0, 0, 1);
    EXPECT_EQ(p.lookups, 1);
    EXPECT_EQ(p.filter[1].error, 0);
  }
}

TEST(SeqPlotBase, cacheFollowsTheUnitsAndTheCommands) {
  TestPlot p;
  p.fill(50, 3, 0.1);
  p.filter[0] = DigitalFilter{1, 3, {0, 0, 0, 0, 0}, 0};
  p.plotValue(2, 20, 0);
  EXPECT_TRUE(p.hasFilteredCache(0));
  // A unit more: the next read rebuilds the whole cache with the new layout.
  p.fill(50, 4, 0.1);
  EXPECT_FALSE(p.hasFilteredCache(0));
  std::vector<double> raw(50);
  p.unitValuesDouble(raw.data(), 3, 0);
  std::vector<float> want(50);
  applyDigitalFilter(p.filter[0], raw.data(), want.data(), 50, p.filterSampleRate());
  EXPECT_FLOAT_EQ(p.plotValue(3, 20, 0), want[20]);
  for (int64_t code : {31043, 31048, 31049, 31053, 31055}) {
    p.plotValue(0, 0, 0);
    EXPECT_TRUE(p.dropCachesForCommand(code));
    EXPECT_FALSE(p.hasFilteredCache(0)) << code;
  }
  p.plotValue(0, 0, 0);
  EXPECT_FALSE(p.dropCachesForCommand(31052));
  EXPECT_TRUE(p.hasFilteredCache(0));
}

TEST(SeqPlotBase, filterFailureIsNotedOnTheSetting) {
  TestPlot p;
  p.fill(20, 2, 0.1);
  p.filter[0] = DigitalFilter{3, 0, {0.5, 1, 0, 0, 0}, 0};  // order below 1: the raw values
  EXPECT_EQ(p.plotValue(1, 7, 0), p.value(1, 7, 0));
  EXPECT_EQ(p.filter[0].error, 256);
}

TEST(SeqPlotBase, fittedValueAxisKeepsItsOrientation) {
  struct Case {
    std::pair<double, double> before;
    bool linkedAd;
    std::pair<double, double> after;
  } cases[] = {
      {{0, 5}, false, {0, 10}},
      {{5, -1}, false, {10, 0}},   // descending
      {{0, 5}, true, {-5, 10}},    // room below for the linked sweep
      {{5, -1}, true, {15, 0}},
  };
  for (const Case& c : cases) {
    TestPlot p;
    p.setYRange(c.before.first, c.before.second);
    p.linkedAd = c.linkedAd;
    p.fitYRange();
    EXPECT_EQ(p.yRange(), c.after);
    const int sets = p.rangeSets;
    p.linkedAd = false;
    p.extent = {c.after.first < c.after.second ? c.after.first : c.after.second,
                c.after.first < c.after.second ? c.after.second : c.after.first};
    p.fitYRange();  // already fitted: not set again
    EXPECT_EQ(p.rangeSets, sets);
  }
}

// The points under a dirty span found two searches at a time are those the single searches
// find, on times in no order, with repeats and times that are not numbers, for spans of every
// kind; the times the pass kept are the plot's own, from the range's first point on.
TEST(SeqPlotBase, pointsUnderASpanAsTheSingleSearchesFindThem) {
  TestPlot p;
  uint32_t seed = 99;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1 << 24);
  };
  for (int round = 0; round < 400; ++round) {
    const int64_t n = 1 + int64_t(next() * 40);
    p.fill(n, 1, 0.5);
    const int kind = round % 4;  // rising, rising with repeats, in no order, with NaN
    for (int64_t i = 0; i < n; ++i) {
      double& t = p.times[size_t(i)];
      if (kind == 1) t = std::floor(t);
      if (kind == 2) t = std::floor(next() * 20) * 0.5;
      if (kind == 3 && next() < 0.2) t = std::nan("");
    }
    p.available = round % 7 == 0 ? int64_t(next() * double(n)) : std::numeric_limits<int64_t>::max();
    // Every other round the range's ends are points' own times and the span the whole plot,
    // so that the searches meet times equal to the ones they look for.
    const bool onPoints = round % 2 == 1;
    const auto pointTime = [&] { return p.times[size_t(next() * double(n))]; };
    const double t0 = onPoints ? pointTime() : next() * 25 - 2;
    const double t1 = round % 5 == 0 ? t0 : onPoints ? pointTime() : next() * 25 - 2;
    p.setTimeRangeStart(t0);
    p.setTimeRangeEnd(t1);
    const double left = 40, right = round % 9 == 0 ? 40 : 790;
    const double dl = onPoints ? left : next() * 900 - 50;
    const double dr = round % 11 == 0 ? std::nan("") : onPoints ? right : dl + next() * 300;
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // The range by the single searches, as the drawing found it one search at a time.
    std::pair<int64_t, int64_t> expected = p.visiblePointRange();
    if (std::isfinite(t0) && std::isfinite(t1) && std::isfinite(dl) && std::isfinite(dr)) {
      const double span = right - left, perPixel = span != 0 ? (t1 - t0) / span : 0.0;
      const double tA = t0 + (dl - left) * perPixel, tB = t0 + (dr - left) * perPixel;
      const int64_t first = p.lastFrameAtOrBefore(float(std::min(tA, tB)));
      const int64_t last = p.firstFrameAtOrAfter(float(std::max(tA, tB)));
      const auto v = expected;
      expected = {std::clamp(first, v.first, std::max(v.first, v.second)),
                  std::clamp(last, v.first, std::max(v.first, v.second))};
    }
    SeqPointTimes read;
    read.times.assign(3, -1.0);
    EXPECT_EQ(p.pointRangeUnder(left, right, dl, dr, &read), expected);
    EXPECT_EQ(p.pointRangeUnder(left, right, dl, dr), expected);
    ASSERT_LE(int64_t(read.times.size()), p.pointRange().second - p.pointRange().first + 1);
    for (size_t i = 0; i < read.times.size(); ++i) {
      const double own = p.timeOfPoint(read.first + int64_t(i));
      ASSERT_TRUE(read.times[i] == own || (std::isnan(read.times[i]) && std::isnan(own))) << i;
    }
  }
}

namespace {

// A plot that notes which points' times were asked for.
class TimesWatched : public TestPlot {
 public:
  mutable int64_t lowestAsked = std::numeric_limits<int64_t>::max(), highestAsked = std::numeric_limits<int64_t>::min();
  double timeOfPoint(int64_t i) const override {
    lowestAsked = std::min(lowestAsked, i);
    highestAsked = std::max(highestAsked, i);
    return TestPlot::timeOfPoint(i);
  }
};

}  // namespace

// The searches read the times of long courses in blocks; whichever block the answer falls in,
// at its edges or past the points in use, they find it where the times put it, and they ask for
// no time outside the point range. Point i is at i seconds, so a whole second finds its point
// both ways and a half second lies between two.
TEST(SeqPlotBase, searchesOverLongCoursesFindThePointsTheTimesPlace) {
  TimesWatched p;
  p.fill(5000, 1, 1.0);
  for (int64_t i = 0; i < 5000; ++i) p.times[size_t(i)] = double(i);
  for (const int64_t available : {int64_t(4999), int64_t(3000), int64_t(64), int64_t(0)}) {
    p.available = available;
    const int64_t last = p.pointRange().second;
    ASSERT_EQ(last, available);
    for (const int64_t k : {-1, 0, 1, 62, 63, 64, 65, 191, 192, 193, 447, 448, 959, 960, 1983, 1984, 2999, 3000, 3001,
                            4031, 4032, 4998, 4999, 5000, 6000}) {
      SCOPED_TRACE(::testing::Message() << "frames in use to " << available << ", second " << k);
      const float onPoint = float(k), between = float(k) + 0.5f;
      // At or after: the point at the time (or the next one), the last point when none is.
      const int64_t atOrAfterOn = std::clamp<int64_t>(k, 0, last);
      const int64_t atOrAfterBetween = std::clamp<int64_t>(k + 1, 0, last);
      // At or before: the point at the time (or the one before), the first when it lies before.
      const int64_t atOrBeforeOn = std::clamp<int64_t>(k, 0, last);
      const int64_t atOrBeforeBetween = std::clamp<int64_t>(k, 0, last);
      p.lowestAsked = std::numeric_limits<int64_t>::max();
      p.highestAsked = std::numeric_limits<int64_t>::min();
      EXPECT_EQ(p.firstFrameAtOrAfter(onPoint), atOrAfterOn);
      EXPECT_EQ(p.firstFrameAtOrAfter(between), atOrAfterBetween);
      EXPECT_EQ(p.lastFrameAtOrBefore(onPoint), atOrBeforeOn);
      EXPECT_EQ(p.lastFrameAtOrBefore(between), atOrBeforeBetween);
      int64_t a = -7, b = -7;
      SeqPointTimes read;
      p.firstFramesAtOrAfter(onPoint, between, &a, &b, &read);
      EXPECT_EQ(a, atOrAfterOn);
      EXPECT_EQ(b, atOrAfterBetween);
      ASSERT_EQ(read.first, 0);
      ASSERT_LE(int64_t(read.times.size()), last);
      for (size_t i = 0; i < read.times.size(); ++i) ASSERT_EQ(read.times[i], double(i)) << i;
      a = b = -7;
      p.firstFramesAtOrAfter(between, onPoint, &a, &b);
      EXPECT_EQ(a, atOrAfterBetween);
      EXPECT_EQ(b, atOrAfterOn);
      a = b = -7;
      p.lastFramesAtOrBefore(onPoint, between, &a, &b);
      EXPECT_EQ(a, atOrBeforeOn);
      EXPECT_EQ(b, atOrBeforeBetween);
      EXPECT_GE(p.lowestAsked, 0);
      EXPECT_LE(p.highestAsked, last);
    }
  }
}
