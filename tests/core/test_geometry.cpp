// Geometry value types: spans, edge moves, ROI limits, segment distances and least-squares lines.

#include "core/geometry.h"
#include "core/roiT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

TEST(Geometry, NegativeSizeSpans) {
  rectT<double> r(10, 10, -4, 6);
  EXPECT_EQ(r.minX(), 6);
  EXPECT_EQ(r.maxX(), 10);
  EXPECT_EQ(r.minY(), 10);
  EXPECT_EQ(r.maxY(), 16);
}

class CountingRect : public rectT<double> {
 public:
  int changes = 0, ends = 0;
  void changed() override { ++changes; }
  void changeEnded() override { ++ends; }
};

TEST(Geometry, ExtendToX) {
  struct Case {
    double x, origin, width;
  };
  const Case cases[] = {{50, 10, 40}, {5, 5, 25}, {10, 10, 0}, {30, 10, 20}};
  for (const Case& c : cases) {
    CountingRect r;
    r.o = {10, 3};
    r.s = {20, 4};
    r.extendToX(c.x);
    EXPECT_EQ(r.o.x, c.origin) << c.x;
    EXPECT_EQ(r.s.x, c.width) << c.x;
    EXPECT_EQ(r.o.y, 3);
    EXPECT_EQ(r.s.y, 4);
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(r.ends, 0);
  }
  CountingRect n;
  n.o = {10, 0};
  n.s = {20, 0};
  n.extendToX(std::nan(""));
  EXPECT_EQ(n.o.x, 10);
  EXPECT_EQ(n.s.x, 20);
  EXPECT_EQ(n.changes, 1);  // the hook still runs
}

TEST(Geometry, RectByCorners) {
  rectByXsYsT<double> r(vec2<double>(5, 1), vec2<double>(2, 7));
  EXPECT_EQ(r.o, vec2<double>(2, 1));
  EXPECT_EQ(r.s, vec2<double>(3, 6));
}

// What the mouse tracking does after each drag step, through the rectT part.
void dragStep(rectT<double>& r, vec2<double> origin, vec2<double> size) {
  r.o = origin;
  r.s = size;
  r.changed();
  r.changeEnded();
}

TEST(Geometry, RoiKeepsInsideLimit) {
  roiT<double> roi;
  roi.limit = rectT<double>(0, 0, 100, 50);
  dragStep(roi, {-10, 20}, {30, 40});
  EXPECT_EQ(roi.o, vec2<double>(0, 20));
  EXPECT_EQ(roi.s, vec2<double>(20, 30));

  dragStep(roi, {150, 10}, {20, 10});  // wholly right of the limit
  EXPECT_EQ(roi.o.x, 100);
  EXPECT_EQ(roi.s.x, 0);

  // A limit of negative size is read with the same convention.
  roi.limit = rectT<double>(100, 50, -100, -50);
  dragStep(roi, {-10, 20}, {30, 40});
  EXPECT_EQ(roi.o, vec2<double>(0, 20));
  EXPECT_EQ(roi.s, vec2<double>(20, 30));
}

TEST(Geometry, RoiBinAppliesBinningThenLimit) {
  roiBinT<int> roi;  // integer coordinates make the binning visible
  roi.limit = rectT<int>(0, 0, 100, 100);
  roi.binX = 4;
  roi.binY = 0;
  rectT<int>& r = roi;
  r.o = {-9, 7};
  r.s = {23, 200};
  r.changed();
  r.changeEnded();
  EXPECT_EQ(r.o.x, 0);   // -9/4*4 = -8, then the limit gives 0
  EXPECT_EQ(r.s.x, 12);  // right edge: -8 + 20 = 12
  EXPECT_EQ(r.o.y, 7);   // no binning along y
  EXPECT_EQ(r.s.y, 93);  // cut at the limit's bottom
}

// A floating rectangle in view points steps by the points of one binned pixel, counted from the
// limit's edge, and a move keeps its size and stops at the limit.
TEST(Geometry, RoiBinStepsFromTheLimitAndMovesInsideIt) {
  roiBinT<double> roi;
  roi.limit = rectT<double>(1, 2, 30, 12);
  roi.binX = 1.5;
  roi.binY = 0.1;  // not exact in binary: a value on a step stays on it
  EXPECT_EQ(roi.onStep(vec2<double>(5.9, 2.95)).x, 5.5);
  EXPECT_NEAR(roi.onStep(vec2<double>(5.9, 2.95)).y, 2.9, 1e-12);
  EXPECT_NEAR(roi.onStep(vec2<double>(0, 2.3)).y, 2.3, 1e-12);
  rectT<double>& r = roi;
  r.s = {6, 3};
  const struct {
    vec2<double> to, o;
  } moves[] = {{{4.2, 5}, {4, 5}}, {{40, 5}, {25, 5}}, {{-3, 20}, {1, 11}}};
  for (const auto& m : moves) {
    roi.moveInside(m.to);
    EXPECT_NEAR(r.o.x, m.o.x, 1e-9) << m.to.x;
    EXPECT_NEAR(r.o.y, m.o.y, 1e-9) << m.to.y;
    EXPECT_NEAR(r.s.x, 6, 1e-9);
    EXPECT_NEAR(r.s.y, 3, 1e-9);
  }
}

TEST(Geometry, DistanceToSegment) {
  struct Case {
    vec2<double> p, a, b;
    double d;
  };
  const Case cases[] = {
      {{3, 4}, {0, 0}, {10, 0}, 4},
      {{-3, 4}, {0, 0}, {10, 0}, 5},
      {{13, 4}, {0, 0}, {10, 0}, 5},
      {{5, 5}, {2, 0}, {2, 10}, 3},
      {{2, 12}, {2, 0}, {2, 10}, 2},
      {{5, 5}, {2, 10}, {2, 0}, 3},  // reversed ends
      {{4, 5}, {1, 1}, {1, 1}, 5},   // degenerate: distance to the point
      {{0, 2}, {0, 0}, {2, 2}, std::sqrt(2.0)},
      {{3, 3}, {0, 0}, {2, 2}, std::sqrt(2.0)},
  };
  for (const Case& c : cases) EXPECT_NEAR(distanceToSegment(c.p, c.a, c.b), c.d, 1e-12) << c.p.x << "," << c.p.y;
}

// Perpendicular distance from the unbounded line; the references are worked by hand.
TEST(Geometry, DistanceFromAnUnboundedLine) {
  struct Case {
    vec2<double> start, dir, q;
    double d;
  };
  const Case cases[] = {
      {{0, 0}, {1, 0}, {5, 3}, 3},                  // horizontal
      {{2, 0}, {0, 4}, {5, 3}, 3},                  // vertical
      {{0, 0}, {1, 1}, {1, 0}, std::sqrt(0.5)},     // diagonal
      {{1, 2}, {3, 4}, {1 + 6, 2 + 8}, 0},          // on a sloped line
      {{1, 2}, {3, 4}, {1 - 3, 2 - 4}, 0},          // on it behind the start
      {{-4, 7}, {-2, 5}, {-4 + 5, 7 + 2}, std::sqrt(29.0)},  // (5, 2) is perpendicular to (-2, 5)
      {{0, 0}, {1, 2}, {1e8 * 2, -1e8}, 1e8 * std::sqrt(5.0)},  // far from the line
  };
  for (const Case& c : cases) {
    const lineT_<double> l(c.start, c.start + c.dir);
    EXPECT_NEAR(l.distance(c.q), c.d, 1e-9 * std::max(1.0, c.d)) << c.q.x << "," << c.q.y;
  }
}

// A segment whose ends coincide is a point: a click on the same row far to its side is not on it.
TEST(Geometry, ZeroLengthSegmentIsAPointOnItsOwnRowToo) {
  struct Case {
    vec2<double> p, at;
    double d;
  };
  const Case cases[] = {
      {{7, 1}, {1, 1}, 6},
      {{-2, 1}, {1, 1}, 3},
      {{1, 1}, {1, 1}, 0},
      {{1, 9}, {1, 1}, 8},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(distanceToSegment(c.p, c.at, c.at), c.d, 1e-12) << c.p.x << "," << c.p.y;
    EXPECT_NEAR(lineT_<double>(c.at, c.at).distance(c.p), c.d, 1e-12) << c.p.x << "," << c.p.y;
  }
}

TEST(Geometry, LineGeometry) {
  lineT_<double> l(vec2<double>(1, 2), vec2<double>(4, 6));
  EXPECT_EQ(l.direction(), vec2<double>(3, 4));
  EXPECT_NEAR(l.distance(vec2<double>(1, 2) + vec2<double>(-4, 3)), 5, 1e-12);
  const vec2<double> f = l.foot(vec2<double>(4 + 4, 6 - 3));
  EXPECT_NEAR(f.x, 4, 1e-12);
  EXPECT_NEAR(f.y, 6, 1e-12);
  // A direction component at most 1e-37 counts as zero: treated as vertical.
  lineT_<double> v(vec2<double>(2, 0), vec2<double>(2 + 1e-38, 10));
  EXPECT_EQ(v.foot(vec2<double>(7, 3)), vec2<double>(2, 3));
  l.clear();
  EXPECT_EQ(l.point, vec2<double>(0, 0));
  EXPECT_EQ(l.direction(), vec2<double>(0, 0));
}

TEST(Geometry, LeastSquaresMatchesAnalyticFit) {
  // y = 2.5 x - 1 with known residuals ±0.5 alternating: slope and intercept exact, rms 0.5.
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int i = 0; i < 10; ++i) {
    const double x = i;
    const double y = 2.5 * x - 1 + ((i % 2) ? 0.5 : -0.5);
    n += 1, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
  }
  double rms = -1;
  lineT<double> line(n, sx, sy, sxx, syy, sxy, &rms);
  // The reference fit is computed from centred sums, independently of the running-sum formula.
  double mx = sx / n, my = sy / n, cov = 0, var = 0;
  for (int i = 0; i < 10; ++i) {
    const double y = 2.5 * i - 1 + ((i % 2) ? 0.5 : -0.5);
    cov += (i - mx) * (y - my);
    var += (i - mx) * (i - mx);
  }
  const double slope = cov / var, intercept = my - slope * mx;
  EXPECT_NEAR(line.direction().y, slope, 1e-12);
  EXPECT_EQ(line.direction().x, 1);
  EXPECT_EQ(line.point.x, 0);
  EXPECT_NEAR(line.point.y, intercept, 1e-12);
  double ss = 0;
  for (int i = 0; i < 10; ++i) {
    const double y = 2.5 * i - 1 + ((i % 2) ? 0.5 : -0.5);
    ss += std::pow(y - (intercept + slope * i), 2);
  }
  EXPECT_NEAR(rms, std::sqrt(ss / 10), 1e-9);
}

TEST(Geometry, LeastSquaresExactLineHasZeroDeviation) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-100, 100);
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int i = 0; i < 50; ++i) {
    const double x = u(rng), y = -0.75 * x + 12;
    n += 1, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
  }
  double rms = -1;
  lineT<double> line(n, sx, sy, sxx, syy, sxy, &rms);
  EXPECT_NEAR(line.direction().y, -0.75, 1e-12);
  EXPECT_NEAR(line.point.y, 12, 1e-9);
  EXPECT_NEAR(rms, 0, 1e-5);
}

TEST(Geometry, LeastSquaresDegenerateSums) {
  double rms = -1;
  lineT<double> empty(0, 0, 0, 0, 0, 0, &rms);
  EXPECT_EQ(empty.point, vec2<double>(0, 0));
  EXPECT_EQ(empty.direction(), vec2<double>(0, 0));
  EXPECT_EQ(rms, 0);
  // All x equal: n·Σx² − (Σx)² is zero.
  rms = -1;
  lineT<double> vertical(3, 6, 9, 12, 29, 18, &rms);
  EXPECT_EQ(vertical.direction(), vec2<double>(0, 0));
  EXPECT_EQ(rms, 0);
  // A denominator of magnitude at most 1e-37 gives a steep line of the numerator's sign.
  lineT<double> steep(1, 0, 0, 1e-38, 0, 1, nullptr);
  EXPECT_EQ(steep.direction().y, 1e30);
  lineT<double> steepNeg(1, 0, 0, 1e-38, 0, -1, nullptr);
  EXPECT_EQ(steepNeg.direction().y, -1e30);
  lineT<double> flat(1, 0, 0, 1e-38, 0, 0, nullptr);
  EXPECT_EQ(flat.direction().y, 0);
  lineT<double> withoutPlace(2, 1, 2, 1, 2, 1);  // no deviation asked for
  EXPECT_EQ(withoutPlace.direction().x, 1);
  flat.userValue[0] = 3;
  flat.clear();
  EXPECT_EQ(flat.userValue[0], 0);
}

}  // namespace

namespace {

TEST(Geometry, NearAxisParallelLinesUseTheThresholds) {
  struct Case {
    const char* name;
    vec2<double> start, end, q, foot;
  };
  const Case cases[] = {
      // A slope beyond 1e37 in magnitude counts as vertical even though dx is not below 1e-37.
      {"steep", {2, 0}, {2 + 1e-30, 1e10}, {7, 3}, {2, 3}},
      {"steep downwards", {2, 0}, {2 - 1e-30, -1e10}, {-1, -4}, {2, -4}},
      // A vertical component at most 1e-37 counts as zero: horizontal.
      {"flat", {0, 5}, {10, 5 + 1e-38}, {3, 9}, {3, 5}},
      // Just outside the thresholds the Euclidean foot is used.
      {"diagonal", {0, 0}, {1, 1}, {2, 0}, {1, 1}},
  };
  for (const Case& c : cases) {
    const lineT_<double> l(c.start, c.end);
    const vec2<double> f = l.foot(c.q);
    EXPECT_NEAR(f.x, c.foot.x, 1e-9) << c.name;
    EXPECT_NEAR(f.y, c.foot.y, 1e-9) << c.name;
    EXPECT_NEAR(l.distance(c.q), std::hypot(c.q.x - c.foot.x, c.q.y - c.foot.y), 1e-9) << c.name;
  }
}

TEST(Geometry, IntegerLinesAndRects) {
  // lineT_ and rectT over int: the instances the hit tests and controls use.
  lineT_<int> l(vec2<int>(0, 0), vec2<int>(10, 0));
  EXPECT_EQ(l.direction(), vec2<int>(10, 0));
  EXPECT_EQ(l.foot(vec2<int>(4, 7)), vec2<int>(4, 0));
  EXPECT_DOUBLE_EQ(l.distance(vec2<int>(4, 7)), 7.0);
  rectT<int> r(5, 5, -3, 2);
  EXPECT_EQ(r.minX(), 2);
  EXPECT_EQ(r.maxX(), 5);
  r.extendToX(9);  // right of the left edge (origin 5): width becomes 4, origin stays
  EXPECT_EQ(r.o.x, 5);
  EXPECT_EQ(r.s.x, 4);
}

TEST(Geometry, RoiLimitOfZeroSizePinsTheRectangle) {
  // An owner that has not set the limit yet: every drag collapses onto the limit's origin.
  roiT<double> roi;
  EXPECT_EQ(roi.limit.o, vec2<double>(0, 0));
  EXPECT_EQ(roi.limit.s, vec2<double>(0, 0));
  dragStep(roi, {12, -3}, {5, 9});
  EXPECT_EQ(roi.o, vec2<double>(0, 0));
  EXPECT_EQ(roi.s, vec2<double>(0, 0));
}

}  // namespace
