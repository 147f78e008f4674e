#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/geometry.h"

namespace {

// Records the rectangle at every change hook.
class WatchedRect : public rectT<double> {
 public:
  using rectT<double>::rectT;
  std::vector<rectT<double>> seen;
  void changed() override { seen.emplace_back(o, s); }
};

}  // namespace

TEST(RectMoveLeftEdge, KeepsTheRightEdgeOrTurnsOver) {
  struct Case {
    double x, y, w, h;  // before
    double to;
    double ox, sx;      // after
    size_t hooks;
  } const cases[] = {
      {10, 5, 20, 8, 4, 4, 26, 2},     // moved left: right edge 30 stays
      {10, 5, 20, 8, 25, 25, 5, 2},    // moved right, still left of the right edge
      {10, 5, 20, 8, 30, 30, 0, 2},    // onto the right edge: width 0
      {10, 5, 20, 8, 35, 10, 25, 3},   // past the right edge: left edge stays, x becomes the right edge
      {10, 5, 0, 8, 12, 10, 2, 3},
      {10, 5, -6, 8, 2, 2, 8, 2},      // a negative width: its right edge is the origin
      {10, 5, -6, 8, 12, 4, 8, 3},     // ... and past it the left edge (4) stays
  };
  for (const Case& c : cases) {
    WatchedRect r(c.x, c.y, c.w, c.h);
    r.moveLeftEdgeTo(c.to);
    EXPECT_DOUBLE_EQ(c.ox, r.o.x) << c.x << "," << c.w << " to " << c.to;
    EXPECT_DOUBLE_EQ(c.sx, r.s.x) << c.x << "," << c.w << " to " << c.to;
    EXPECT_GE(r.s.x, 0.0);
    EXPECT_DOUBLE_EQ(c.y, r.o.y);
    EXPECT_DOUBLE_EQ(c.h, r.s.y);
    EXPECT_EQ(c.hooks, r.seen.size()) << c.x << "," << c.w << " to " << c.to;
  }
}

TEST(RectMoveLeftEdge, TheWidthChangesBeforeTheOriginAndNaNChangesNothing) {
  WatchedRect r(10, 0, 20, 1);
  r.moveLeftEdgeTo(4);
  ASSERT_EQ(2u, r.seen.size());
  EXPECT_DOUBLE_EQ(10, r.seen[0].o.x);  // first hook: the width is set, the origin not yet
  EXPECT_DOUBLE_EQ(26, r.seen[0].s.x);
  EXPECT_DOUBLE_EQ(4, r.seen[1].o.x);

  WatchedRect n(10, 0, 20, 1);
  n.moveLeftEdgeTo(std::nan(""));
  EXPECT_DOUBLE_EQ(10, n.o.x);
  EXPECT_DOUBLE_EQ(20, n.s.x);
  EXPECT_EQ(1u, n.seen.size());
}
