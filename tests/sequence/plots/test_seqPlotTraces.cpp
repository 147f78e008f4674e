// The curves of a plot as pixels: the pixel map's edges, per-column reduction against a brute
// force over the same points, values that have no pixel, the choice of units, the mean and
// spread, and the unit under the mouse.

#include "sequence/plots/SeqPlotTraces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace {

// Values unit after unit; one second per point.
class TracePlot : public SeqPlotBase {
 public:
  int64_t units = 0, points = 0;
  std::vector<float> data[2];
  std::vector<uint8_t> ignored;
  bool second = false, background = false;
  int32_t active = -1;

  void fill(int64_t u, int64_t n, float (*f)(int64_t k, int64_t i)) {
    units = u;
    points = n;
    for (int d = 0; d < 2; ++d) {
      data[d].resize(size_t(u * n));
      for (int64_t k = 0; k < u; ++k)
        for (int64_t i = 0; i < n; ++i) data[d][size_t(k * n + i)] = f(k, i) + float(100 * d);
    }
  }
  int64_t pointCount() const override { return points; }
  int64_t unitCount() const override { return units; }
  double timeOfPoint(int64_t i) const override { return double(i); }
  float value(int32_t k, int64_t i, int d) const override {
    return k >= 0 && k < units && i >= 0 && i < points ? data[d ? 1 : 0][size_t(k * points + i)] : 0;
  }
  std::vector<uint8_t> ignoredPoints() const override { return ignored; }
  std::pair<double, double> yDataExtent() override { return {0, 1}; }
  bool hasSecondDataSet() const override { return second; }
  bool isUnitShown(int32_t k, int d) const override { return k >= 0 && k < units && (d == 0 || second); }
  bool hasBackgroundUnit() const override { return background; }
  int32_t activeUnit() const override { return active; }
};

float ramp(int64_t k, int64_t i) { return float(k) + float(i % 7) * 0.1f; }

}  // namespace

TEST(SeqPlotTraces, pixelMapEdges) {
  // 100 x 50 pixels at (10, 20); times 0 .. 10 s, values 0 .. 1.
  const PlotPixelMap m(rectT<double>(10, 20, 100, 50), {0, 10}, {0, 1});
  struct Case {
    double t, v;
    int32_t x, y;
    bool hasY;
  } cases[] = {
      {0, 0, 10, 70, true},     {10, 1, 110, 20, true},   {5, 0.5, 60, 45, true},
      {-5, 2, -40, 20, true},   // x not clamped; a value above the range sits on the upper edge
      {20, -3, 210, 70, true},  // below the range: the lower edge
      {1, std::numeric_limits<double>::quiet_NaN(), 20, 0, false},
      {1, std::numeric_limits<double>::infinity(), 20, 0, false},
      {1, -std::numeric_limits<double>::infinity(), 20, 0, false},
      {1e300, 1e300, std::numeric_limits<int32_t>::max(), 20, true},  // saturates, never wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.xOfTime(c.t), c.x) << c.t;
    int32_t y = 0;
    EXPECT_EQ(m.yOfValue(c.v, &y), c.hasY) << c.v;
    if (c.hasY) {
      EXPECT_EQ(y, c.y) << c.v;
    }
  }
  // Empty spans: every time on the left edge, every value on the lower edge. A negative size
  // extends towards smaller coordinates.
  const PlotPixelMap flat(rectT<double>(110, 70, -100, -50), {3, 3}, {2, 2});
  int32_t y = 0;
  EXPECT_EQ(flat.xOfTime(100), 10);
  ASSERT_TRUE(flat.yOfValue(-7, &y));
  EXPECT_EQ(y, 70);
}

TEST(SeqPlotTraces, aPointsColumnFollowsTheRuleMultiplyingFirst) {
  // x = (int)((t - t0) x W / (t1 - t0)) + (int)left: for these spans the product divided by the
  // span is W exactly at t = t1, while 60 / 13 taken first and multiplied by 13 falls a hair short
  // of 60, which truncates to the column before the edge.
  struct Case {
    double t0, t1;
    int32_t atStart, atEnd;
  } cases[] = {{0, 13, 5, 65}, {13, 0, 5, 65}, {0, 2999, 5, 65}, {2999, 0, 5, 65}, {100, 12445, 5, 65}};
  for (const Case& c : cases) {
    const PlotPixelMap m(rectT<double>(5, 0, 60, 10), {c.t0, c.t1}, {0, 1});
    EXPECT_EQ(m.xOfTime(c.t0), c.atStart) << c.t0 << " .. " << c.t1;
    EXPECT_EQ(m.xOfTime(c.t1), c.atEnd) << c.t0 << " .. " << c.t1;
  }
}

TEST(SeqPlotTraces, eachColumnKeepsItsLowestAndHighestPixel) {
  TracePlot p;
  p.fill(3, 5000, [](int64_t k, int64_t i) { return float(std::sin(double(i) * 0.37 + double(k)) * (1 + double(k))); });
  p.second = true;
  const PlotPixelMap m(rectT<double>(0, 0, 40, 200), {0, 4999}, {-3, 103});
  int64_t first = -10, last = 1e9;
  TracePaths paths;
  ASSERT_EQ(buildTracePaths(p, &first, &last, m, {}, &paths), 0);
  EXPECT_EQ(first, 0);  // clamped and written back
  EXPECT_EQ(last, 4999);
  for (int d = 0; d < 2; ++d)
    for (int64_t k = 0; k < 3; ++k) {
      // Brute force: every point's pixel, the extremes per column.
      std::map<int32_t, std::pair<int32_t, int32_t>> want;
      for (int64_t i = 0; i < 5000; ++i) {
        int32_t y;
        ASSERT_TRUE(m.yOfValue(p.value(int32_t(k), i, d), &y));
        auto [it, fresh] = want.try_emplace(m.xOfTime(double(i)), y, y);
        if (!fresh) it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
      }
      std::map<int32_t, std::pair<int32_t, int32_t>> got;
      for (const vec2<double>& q : paths.at(k, d)) {
        auto [it, fresh] = got.try_emplace(int32_t(q.x), int32_t(q.y), int32_t(q.y));
        if (!fresh) it->second = {std::min(it->second.first, int32_t(q.y)), std::max(it->second.second, int32_t(q.y))};
      }
      EXPECT_EQ(got, want) << "unit " << k << " set " << d;
      EXPECT_LE(paths.at(k, d).size(), 2u * 41u);
    }
}

TEST(SeqPlotTraces, valuesThatAreNotFiniteGetNoPixel) {
  // Once cast to an integer pixel, a NaN or an infinity lands anywhere; they are left out.
  TracePlot p;
  p.fill(1, 6, [](int64_t, int64_t i) { return float(i); });
  p.data[0][2] = std::numeric_limits<float>::quiet_NaN();
  p.data[0][4] = std::numeric_limits<float>::infinity();
  const PlotPixelMap m(rectT<double>(0, 0, 5, 5), {0, 5}, {0, 5});
  int64_t first = 0, last = 5;
  TracePaths paths;
  ASSERT_EQ(buildTracePaths(p, &first, &last, m, {}, &paths), 0);
  std::vector<int32_t> xs;
  for (const vec2<double>& q : paths.at(0, 0)) xs.push_back(int32_t(q.x));
  EXPECT_EQ(xs, (std::vector<int32_t>{0, 1, 3, 5}));
}

TEST(SeqPlotTraces, ignoredPointsAndTheChoiceOfUnits) {
  TracePlot p;
  p.fill(4, 20, ramp);
  p.ignored = {0, 1, 1};
  const PlotPixelMap m(rectT<double>(0, 0, 19, 100), {0, 19}, {0, 5});
  struct Case {
    TraceChoice choice;
    std::vector<int> drawn;
  } cases[] = {
      {{-1, -1, false, false}, {0, 1, 2, 3}},
      {{2, -1, false, false}, {2}},
      {{-1, 1, true, false}, {1}},
      {{-1, 3, false, true}, {3}},
      {{-1, -1, false, true}, {0, 1, 2, 3}},  // nothing highlighted: all
      {{-1, -1, true, false}, {}},            // active only without an active unit
  };
  for (const Case& c : cases) {
    int64_t first = 0, last = 19;
    TracePaths paths;
    ASSERT_EQ(buildTracePaths(p, &first, &last, m, c.choice, &paths), 0);
    std::vector<int> drawn;
    for (int64_t k = 0; k < 4; ++k) {
      if (!paths.at(k, 0).empty()) drawn.push_back(int(k));
      EXPECT_TRUE(paths.at(k, 1).empty());  // no second data set
    }
    EXPECT_EQ(drawn, c.drawn) << c.choice.unit << " " << c.choice.highlight;
  }
  int64_t first = 0, last = 19;
  TracePaths paths;
  ASSERT_EQ(buildTracePaths(p, &first, &last, m, {}, &paths), 0);
  for (const vec2<double>& q : paths.at(0, 0)) EXPECT_NE(int(q.x), 1) << "ignored point 1 drawn";
  for (const vec2<double>& q : paths.at(0, 0)) EXPECT_NE(int(q.x), 2) << "ignored point 2 drawn";
}

TEST(SeqPlotTraces, nothingToDrawAnswers256) {
  TracePlot none;
  const PlotPixelMap m(rectT<double>(0, 0, 10, 10), {0, 1}, {0, 1});
  int64_t first = 0, last = 5;
  TracePaths paths;
  EXPECT_EQ(buildTracePaths(none, &first, &last, m, {}, &paths), 256);
  TracePlot one;
  one.fill(1, 5, ramp);
  first = 3;
  last = 3;  // an empty range
  EXPECT_EQ(buildTracePaths(one, &first, &last, m, {}, &paths), 256);
  first = 6;
  last = 100;  // clamped to 6 .. 4
  EXPECT_EQ(buildTracePaths(one, &first, &last, m, {}, &paths), 256);
}

TEST(SeqPlotTraces, curvesShowTheFilteredValues) {
  TracePlot p;
  p.fill(2, 400, [](int64_t k, int64_t i) { return float(i % 2) + float(k); });  // alternating 0/1
  p.filter[0] = DigitalFilter{1, 2, {0, 0, 0, 0, 0}, 0};                         // mean of two: 0.5
  const PlotPixelMap m(rectT<double>(0, 0, 399, 100), {0, 399}, {0, 2});
  int64_t first = 1, last = 399;
  TracePaths paths;
  ASSERT_EQ(buildTracePaths(p, &first, &last, m, {}, &paths), 0);
  EXPECT_TRUE(p.hasFilteredCache(0));
  for (const vec2<double>& q : paths.at(0, 0)) EXPECT_EQ(q.y, 75);  // 0.5 of 0 .. 2 on 100 pixels
}

TEST(SeqPlotTraces, meanAndSpreadLeaveOutTheBackgroundUnit) {
  TracePlot p;
  p.fill(3, 2, [](int64_t k, int64_t) { return float(k == 2 ? 1000 : 2 * k + 1); });  // 1, 3, 1000
  double mean, spread;
  unitMeanAndSpread(p, 1, 0, &mean, &spread);
  EXPECT_NEAR(mean, 1004.0 / 3, 1e-9);
  p.background = true;
  unitMeanAndSpread(p, 1, 0, &mean, &spread);
  EXPECT_DOUBLE_EQ(mean, 2);
  EXPECT_DOUBLE_EQ(spread, 1);
  TracePlot only;
  only.fill(1, 2, ramp);
  only.background = true;
  unitMeanAndSpread(only, 0, 0, &mean, &spread);
  EXPECT_EQ(mean, 0);
  EXPECT_EQ(spread, 0);
}

TEST(SeqPlotTraces, unitUnderTheMousePrefersDataSetZeroAndTheLowerUnit) {
  TracePlot p;
  // Unit 0 at 1, unit 1 at 3, unit 2 at 3; data set 1 adds 100 (off the axis here).
  p.fill(3, 50, [](int64_t k, int64_t) { return k == 0 ? 1.0f : 3.0f; });
  p.second = true;
  const PlotPixelMap m(rectT<double>(0, 0, 49, 100), {0, 49}, {0, 10});  // 10 pixels per unit of value
  EXPECT_EQ(unitAtPixel(p, m, 25, 90, false), 0);
  EXPECT_EQ(unitAtPixel(p, m, 25, 70, false), 1);
  EXPECT_EQ(unitAtPixel(p, m, 25, 50, false), -1);
  p.active = 2;
  EXPECT_EQ(unitAtPixel(p, m, 25, 70, true), 2);   // only the active ROI shown
  EXPECT_EQ(unitAtPixel(p, m, 25, 90, true), -1);
  // Data set 1 only where data set 0 has nothing.
  const PlotPixelMap wide(rectT<double>(0, 0, 49, 100), {0, 49}, {0, 110});
  EXPECT_EQ(unitAtPixel(p, wide, 25, 100 - 101 * 100.0 / 110, false), 0);
}

TEST(SeqPlotTraces, aTimeRangeRunningBackwardsDrawsThePointsWhereItsEndsPutThem) {
  // Ten points at 0 .. 9 s with the values 0 .. 9, on 90 x 100 pixels at (10, 20) with the time
  // range 9 .. 0 s and the values 0 .. 9: point i lies at x = (int)((i - 9) x 90 / (0 - 9)) + 10
  // = 100 - 10 i, and at y = (int)(i x -100 / 9) + 120.
  TracePlot p;
  p.fill(1, 10, [](int64_t, int64_t i) { return float(i); });
  const PlotPixelMap m(rectT<double>(10, 20, 90, 100), {9, 0}, {0, 9});
  int64_t first = 0, last = 9;
  TracePaths paths;
  ASSERT_EQ(buildTracePaths(p, &first, &last, m, {}, &paths), 0);
  std::vector<vec2<double>> want;
  for (int i = 0; i < 10; ++i) want.push_back({100.0 - 10.0 * i, double(int(i * -100.0 / 9.0) + 120)});
  const std::vector<vec2<double>>& got = paths.at(0, 0);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].x, want[k].x) << k;
    EXPECT_EQ(got[k].y, want[k].y) << k;
  }
  // The rising range 0 .. 9 puts the same points at 10 + 10 i: the mirror image about x = 55.
  const PlotPixelMap rising(rectT<double>(10, 20, 90, 100), {0, 9}, {0, 9});
  first = 0;
  last = 9;
  TracePaths up;
  ASSERT_EQ(buildTracePaths(p, &first, &last, rising, {}, &up), 0);
  ASSERT_EQ(up.at(0, 0).size(), got.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(up.at(0, 0)[k].x, 110.0 - got[k].x) << k;
    EXPECT_EQ(up.at(0, 0)[k].y, got[k].y) << k;
  }
}

TEST(SeqPlotTraces, aTimeRangeRunningBackwardsKeepsEachColumnsLowestAndHighestPixel) {
  // Many points a column on a range that runs backwards, and one that starts part-way into the
  // data: every column of the pixels the points fall on, with its extremes, and no other.
  TracePlot p;
  p.fill(2, 3000, [](int64_t k, int64_t i) { return float(std::sin(double(i) * 0.23 + double(k)) * (1 + double(k))); });
  struct Case {
    double t0, t1;
  } cases[] = {{2999, 0}, {2500, 400}};
  for (const Case& c : cases) {
    const double left = 5, width = 60;
    const PlotPixelMap m(rectT<double>(left, 0, width, 200), {c.t0, c.t1}, {-3, 3});
    int64_t first = 0, last = 2999;
    TracePaths paths;
    ASSERT_EQ(buildTracePaths(p, &first, &last, m, {}, &paths), 0);
    for (int64_t k = 0; k < 2; ++k) {
      std::map<int32_t, std::pair<int32_t, int32_t>> want;
      for (int64_t i = 0; i < 3000; ++i) {
        const int32_t x = int32_t((double(i) - c.t0) * width / (c.t1 - c.t0)) + int32_t(left);
        int32_t y;
        ASSERT_TRUE(m.yOfValue(p.value(int32_t(k), i, 0), &y));
        auto [it, fresh] = want.try_emplace(x, y, y);
        if (!fresh) it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
      }
      std::map<int32_t, std::pair<int32_t, int32_t>> got;
      for (const vec2<double>& q : paths.at(k, 0)) {
        auto [it, fresh] = got.try_emplace(int32_t(q.x), int32_t(q.y), int32_t(q.y));
        if (!fresh) it->second = {std::min(it->second.first, int32_t(q.y)), std::max(it->second.second, int32_t(q.y))};
      }
      EXPECT_EQ(got, want) << c.t0 << " .. " << c.t1 << " unit " << k;
      // The line runs from the right edge (the range's start) leftwards, column by column.
      ASSERT_FALSE(paths.at(k, 0).empty());
      for (size_t j = 1; j < paths.at(k, 0).size(); ++j) EXPECT_LE(paths.at(k, 0)[j].x, paths.at(k, 0)[j - 1].x) << j;
    }
  }
}

TEST(SeqPlotTraces, unitUnderTheMouseOnATimeRangeRunningBackwards) {
  // Unit 0 at 1 up to point 9, then at 9; unit 1 at 5 throughout. On the range 49 .. 0 s over 49
  // pixels point i lies at x = 49 - i: the left part of the plot shows the late points.
  TracePlot p;
  p.fill(2, 50, [](int64_t k, int64_t i) { return k == 1 ? 5.0f : i < 10 ? 1.0f : 9.0f; });
  const PlotPixelMap m(rectT<double>(0, 0, 49, 100), {49, 0}, {0, 10});  // 10 pixels per unit of value
  struct Case {
    double mx, my;
    int32_t unit;
  } cases[] = {
      {45, 90, 0},   // points 1 .. 7, value 1
      {45, 10, -1},  // nothing at 9 among them
      {10, 10, 0},   // points 36 .. 42, value 9
      {10, 90, -1},
      {25, 50, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(unitAtPixel(p, m, c.mx, c.my, false), c.unit) << c.mx << ", " << c.my;
}

namespace {

// A plot's rectangle and time range.
struct ColumnCase {
  rectT<double> rect;
  std::pair<double, double> range;
};

}  // namespace

// Many times mapped at once land in the columns one time at a time gives, times on a column's
// edge (where a reciprocal taken first rounds otherwise) and times that have no column among them.
TEST(SeqPlotTraces, timesMappedTogetherLandWhereEachAloneDoes) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const ColumnCase cases[] = {
      {rectT<double>(40, 10, 750, 370), {0, 9.99}},      {rectT<double>(40, 10, 750, 370), {0, 999.99}},
      {rectT<double>(0, 0, 60, 10), {0, 13}},            {rectT<double>(3.7, 0, 333, 10), {-2.5, 7.1}},
      {rectT<double>(5, 0, 101, 10), {10, -3}},          {rectT<double>(110, 0, -100, 10), {0, 1}},
      {rectT<double>(0, 0, 7, 10), {1e-300, 2e-300}},     {rectT<double>(0, 0, 640, 10), {1e9, 1e9 + 0.001}},
      {rectT<double>(2e9, 0, 100, 10), {0, 1}},           {rectT<double>(0, 0, 800, 10), {4, 4}},
      {rectT<double>(-1.5e9, 0, 3e9, 10), {0, 1e-3}},
  };
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1 << 24);
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.o.x << " " << c.rect.s.x << " " << c.range.first << " " << c.range.second);
    const PlotPixelMap m(c.rect, c.range, {0, 1});
    const double t0 = c.range.first, span = c.range.second - c.range.first;
    const int32_t w = int32_t(m.right - m.left);
    std::vector<double> t;
    // Every column's edge and its neighbouring doubles, evenly spaced points, random ones, and
    // times far off or not numbers.
    for (int32_t k = -2; k <= w + 2; ++k) {
      const double edge = t0 + double(k) * span / double(std::max(w, 1));
      t.push_back(edge);
      t.push_back(std::nextafter(edge, inf));
      t.push_back(std::nextafter(edge, -inf));
    }
    for (int i = 0; i < 3000; ++i) t.push_back(t0 + double(i) * span / 2999.0);
    for (int i = 0; i < 3000; ++i) t.push_back(t0 + (next() * 1.2 - 0.1) * span);
    for (double odd : {nan, inf, -inf, 1e300, -1e300, t0, t0 + span, 0.0, -0.0})
      t.push_back(odd);
    // Every count of points at an odd offset, so the last point alone is mapped too.
    for (size_t from : {size_t(0), size_t(1)}) {
      std::vector<int32_t> x(t.size() - from, -7);
      m.xOfTimes(t.data() + from, int64_t(x.size()), x.data());
      for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], m.xOfTime(t[from + i])) << "t = " << t[from + i];
    }
  }
}

// The curves built with some of the times already known (from the front, a part, all, or none)
// are those built asking the plot for every time.
TEST(SeqPlotTraces, curvesFromKnownTimesAreThoseFromThePlotsTimes) {
  TracePlot p;
  p.fill(2, 5000, ramp);
  const PlotPixelMap m(rectT<double>(40, 10, 750, 370), {0, 4999}, {0, 2});
  int64_t first = 0, last = 4999;
  TracePaths asked;
  ASSERT_EQ(buildTracePaths(p, &first, &last, m, {}, &asked), 0);
  for (const auto& [from, count] : std::vector<std::pair<int64_t, int64_t>>{
           {0, 0}, {0, 1}, {0, 4096}, {0, 4097}, {0, 4999}, {0, 5000}, {3, 100}, {6000, 10}}) {
    SCOPED_TRACE(::testing::Message() << from << " " << count);
    SeqPointTimes known;
    known.first = from;
    for (int64_t i = 0; i < count; ++i) known.times.push_back(p.timeOfPoint(from + i));
    int64_t f = 0, l = 4999;
    TracePaths built;
    ASSERT_EQ(buildTracePaths(p, &f, &l, m, {}, &built, &known), 0);
    ASSERT_EQ(built.paths.size(), asked.paths.size());
    for (size_t j = 0; j < asked.paths.size(); ++j) {
      ASSERT_EQ(built.paths[j].size(), asked.paths[j].size()) << j;
      for (size_t q = 0; q < asked.paths[j].size(); ++q) {
        ASSERT_EQ(built.paths[j][q].x, asked.paths[j][q].x);
        ASSERT_EQ(built.paths[j][q].y, asked.paths[j][q].y);
      }
    }
  }
}

// A value whose place works out to a whole number of pixels lands on that pixel row: the top of
// the range on the upper edge, its middle on the middle row. Each case's (v - y0) x Hn / (y1 - y0)
// is a whole number in exact arithmetic, while v x (Hn / (y1 - y0)), the scale taken first, falls
// short of it by a rounding and truncated one row low.
TEST(SeqPlotTraces, aValueOnAWholePixelRowIsDrawnOnThatRow) {
  const struct {
    double y0, y1;
    int32_t height;
    double v;
    int32_t rowsUp;  // above the lower edge
  } cases[] = {
      {0, 7, 115, 7.0, 115}, {0, 7, 122, 3.5, 61},   {0, 7, 122, 7.0, 122},     {0, 3, 208, 1.6875, 117},
      {0, 3, 392, 1.875, 245}, {0, 6, 416, 3.5625, 247}, {10, 17, 115, 17.0, 115}, {0, 7, 100, 0.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.y0 << ".." << c.y1 << " over " << c.height << ", v = " << c.v);
    const PlotPixelMap m(rectT<double>(10, 20, 100, c.height), {0, 1}, {c.y0, c.y1});
    int32_t y = 0;
    ASSERT_TRUE(m.yOfValue(c.v, &y));
    EXPECT_EQ(y, 20 + c.height - c.rowsUp);
  }
}

// Every value's row is the pixel rule's quotient truncated, whatever the range and height: on
// each row's edge and its neighbouring doubles, on random values, far off and at the range's ends.
TEST(SeqPlotTraces, eachValuesRowIsTheTruncatedQuotient) {
  const struct {
    double y0, y1;
    double height;
  } cases[] = {{0, 7, 115}, {0, 3, 250}, {50, 150, 370}, {-2.5, 7.1, 333}, {10, -3, 101},
               {1e-300, 2e-300, 7}, {1e9, 1e9 + 0.001, 640}, {0, 1, -100}, {4, 4, 80}, {0, 1e-3, 1e6}};
  uint32_t seed = 4242;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1 << 24);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.y0 << ".." << c.y1 << " over " << c.height);
    const PlotPixelMap m(rectT<double>(10, 20, 100, c.height), {0, 1}, {c.y0, c.y1});
    const double upper = m.upper, lower = m.lower;
    const int32_t hn = int32_t(upper - lower), lowerPx = int32_t(lower), upperPx = int32_t(upper);
    const double span = c.y1 - c.y0;
    std::vector<double> v;
    const int32_t rows = std::min<int32_t>(std::abs(hn), 2000);
    for (int32_t k = -2; k <= rows + 2; ++k) {
      const double edge = c.y0 + double(k) * span / double(std::max(rows, 1));
      v.push_back(edge);
      v.push_back(std::nextafter(edge, INFINITY));
      v.push_back(std::nextafter(edge, -INFINITY));
    }
    for (int i = 0; i < 2000; ++i) v.push_back(c.y0 + (next() * 1.2 - 0.1) * span);
    for (double odd : {1e300, -1e300, c.y0, c.y1, 0.0})
      v.push_back(odd);
    for (double value : v) {
      const double above = c.y1 == c.y0 ? 0.0 : std::trunc((value - c.y0) * double(hn) / (c.y1 - c.y0));
      const int32_t expected = int32_t(std::clamp(above + double(lowerPx), double(std::min(upperPx, lowerPx)),
                                                  double(std::max(upperPx, lowerPx))));
      int32_t y = 0;
      ASSERT_TRUE(m.yOfValue(value, &y));
      ASSERT_EQ(y, expected) << "v = " << value;
    }
  }
}
