// The mouse-tracking rectangle: hit tests with tolerance, corners for apex-only rectangles, new
// rectangles, edge drags that turn the rectangle over, and drags that keep the aspect ratio.
#include <gtest/gtest.h>

#include "core/trackingRectT.h"

namespace {

class Box : public trackingRectT<double> {
 public:
  Box(double x, double y, double w, double h) {
    o = {x, y};
    s = {w, h};
  }
  int xHooks = 0, yHooks = 0;
  void changed() override { ++xHooks; }
  void changeEnded() override { ++yHooks; }
};

}  // namespace

TEST(TrackingRect, HitTestAnswers) {
  struct Case {
    vec2<double> p;
    bool apex;
    int answer;
    int lf, tp, rt, bm;
  } const cases[] = {
      {{-6, 50}, false, 0, 0, 0, 0, 0},
      {{-4, 50}, false, 2, 1, 0, 0, 0},
      {{-4, 60}, true, 3, 1, 0, 0, 1},   // the nearer y edge joins
      {{-4, 50}, true, 3, 1, 0, 0, 1},   // halfway: the larger-y edge joins
      {{-4, 40}, true, 3, 1, 1, 0, 0},
      {{70, 2}, true, 3, 0, 1, 1, 0},    // a y edge takes the nearer x edge
      {{50, 50}, false, 1, 0, 0, 0, 0},
      {{102, 103}, false, 3, 0, 0, 1, 1},
      {{50, 106}, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Box b(0, 0, 100, 100);
    b.onlyApex = c.apex;
    vec2<double> p = c.p;
    EXPECT_EQ(b.trackMouse(p, 0, 5.0), c.answer) << p.x << "," << p.y;
    EXPECT_EQ((std::vector<int>{b.lf, b.tp, b.rt, b.bm}), (std::vector<int>{c.lf, c.tp, c.rt, c.bm})) << p.x << "," << p.y;
  }
  // A small rectangle is moved from anywhere inside, even next to an edge.
  Box small(0, 0, 12, 12);
  vec2<double> p(1, 1);
  EXPECT_EQ(small.trackMouse(p, 0, 5.0), 1);
  p = {14, 6};
  EXPECT_EQ(small.trackMouse(p, 0, 5.0), 2);  // outside it, within the tolerance of the right edge
}

TEST(TrackingRect, NewRectangleFollowsTheFarCorner) {
  Box b(0, 0, 0, 0);
  vec2<double> p(10, 20);
  EXPECT_EQ(b.trackMouse(p, 1, 5.0), 3);
  EXPECT_EQ(b.o, vec2<double>(10, 20));
  EXPECT_EQ(b.s, vec2<double>(1, 1));
  EXPECT_EQ(b.xHooks, 2);
  EXPECT_EQ(b.yHooks, 2);
  vec2<double> to(50, 70), aspect(1, 1);
  b.dragEdges(to, aspect);
  EXPECT_EQ(b.o, vec2<double>(10, 20));
  EXPECT_EQ(b.s, vec2<double>(40, 50));
}

TEST(TrackingRect, DraggingPastTheOppositeEdgeTurnsTheRectangleOver) {
  Box b(0, 0, 100, 100);
  vec2<double> p(-2, 50), aspect(1, 1);
  ASSERT_EQ(b.trackMouse(p, 0, 5.0), 2);
  vec2<double> to(130, 50);
  b.dragEdges(to, aspect);
  EXPECT_EQ(b.o.x, 0.0);  // the left edge stays and the rectangle reaches to 130
  EXPECT_EQ(b.s.x, 130.0);
  EXPECT_EQ(b.rt, 1);
  EXPECT_EQ(b.lf, 0);
  to = {150, 50};
  b.dragEdges(to, aspect);
  EXPECT_EQ(b.o.x, 0.0);  // further drags move the right edge
  EXPECT_EQ(b.s.x, 150.0);
  // The same on the y axis through the top edge.
  Box c(0, 0, 100, 100);
  p = {50, 1};
  ASSERT_EQ(c.trackMouse(p, 0, 5.0), 2);
  to = {50, 120};
  c.dragEdges(to, aspect);
  EXPECT_EQ(c.o.y, 0.0);
  EXPECT_EQ(c.s.y, 120.0);
  EXPECT_EQ(c.bm, 1);
}

TEST(TrackingRect, ApexDragsKeepTheAspectRatio) {
  Box b(0, 0, 20, 20);
  b.onlyApex = true;
  vec2<double> p(20, 20), aspect(1, 1);
  ASSERT_EQ(b.trackMouse(p, 0, 2.0), 3);
  vec2<double> to(30, 25);
  b.dragEdges(to, aspect);
  EXPECT_EQ(b.s, vec2<double>(30, 30));
  // Top-left corner with aspect 2:1: the height follows the width, the bottom edge stays.
  Box c(0, 0, 40, 20);
  c.onlyApex = true;
  p = {0, 0};
  ASSERT_EQ(c.trackMouse(p, 0, 2.0), 3);
  vec2<double> to2(-20, 5), wide(2, 1);
  c.dragEdges(to2, wide);
  EXPECT_EQ(c.s.x, 60.0);
  EXPECT_EQ(c.s.y, 30.0);
  EXPECT_EQ(c.o.y + c.s.y, 20.0);
  // A zero aspect component must not make the height infinite.
  Box d(0, 0, 20, 20);
  d.onlyApex = true;
  p = {20, 20};
  d.trackMouse(p, 0, 2.0);
  vec2<double> to3(30, 30), zero(0, 1);
  d.dragEdges(to3, zero);
  EXPECT_TRUE(std::isfinite(d.s.x) && std::isfinite(d.s.y));
}
