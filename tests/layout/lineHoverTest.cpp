// A line's hover cursors: the plus within 8 points of an end point, the open hand within 8 points
// of the segment, nothing elsewhere; and the press that grabs an end only within a squared
// distance of 8.

#include "layout/LayoutElementDraw.h"
#include "tests/layout/layoutTestSupport.h"

using namespace layouttest;

namespace {
class LineHoverTest : public LayoutTest {};
}  // namespace

TEST_F(LineHoverTest, CursorsAndGrabsAroundTheEnds) {
  LayoutController layout;
  auto line = layout.addLineAt(vec2<double>(100, 100));
  const auto ends = line->endPoints(line->destRect());
  const vec2<double> a = ends[0], b = ends[1];
  struct Case {
    vec2<double> at;
    int64_t cursor;
    int32_t grabbed;
  };
  const Case cases[] = {
      {a, 18006, 0},
      {{a.x + 2, a.y + 2}, 18006, 0},      // squared distance 8: the press still takes the end
      {{a.x + 6, a.y + 5}, 18006, -1},     // the plus shows, but the press drags the whole line
      {{a.x - 7.9, a.y}, 18006, -1},
      {{(a.x + b.x) / 2, a.y + 7.9}, 8003, -1},
      {{(a.x + b.x) / 2, a.y + 8.5}, 0, -1},
      {{b.x, b.y - 1}, 18006, 1},
      {{b.x + 9, b.y}, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line->hoverCursorID(c.at), c.cursor) << c.at.x << "," << c.at.y;
    line->lineMouseDown(c.at);
    EXPECT_EQ(line->grabbedEnd(), c.grabbed) << c.at.x << "," << c.at.y;
  }
}
