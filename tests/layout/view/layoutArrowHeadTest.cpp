// Arrowheads of layout lines, measured on rendered pixels against the geometry of the head: half
// the opening angle on each side of the line, the tip set back beyond the end point by
// k = min(w / 2 / tan(a), L - 0.5).

#include "layout/LayoutElementDraw.h"
#include "layout/view/layoutDrawing.h"
#include "tests/layout/view/layoutViewTestSupport.h"

#include <QImage>

#include <numbers>

namespace {

struct ArrowCase {
  const char* name;
  double width;      // line width w
  double angleDeg;   // full opening angle
  double size;       // side length L
  bool atStart;      // the head at the first point (else at the second)
  double behindTip;  // where the head's height is measured, in points behind the tip
};

// Rows of dark pixels in the image column, as a height in points.
double darkHeight(const QImage& img, int column, double scale) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    if (qGray(img.pixel(column, y)) < 128) ++n;
  return n / scale;
}

}  // namespace

TEST(LayoutArrowHead, RenderedHeadFollowsTheHalfAngleAndTheTipSetBack) {
  const ArrowCase cases[] = {
      // k = 0.5 / tan 12.5° = 2.255: the tip lies about 2.26 points beyond the end point.
      {"thin, 25 degrees", 1, 25, 10, false, 6},
      // k = 10 / tan 12.5° = 45.1 is capped at L - 0.5 = 9.5.
      {"wide, capped", 20, 25, 10, false, 7},
      {"start head, 60 degrees", 3, 60, 12, true, 8},
  };
  const double scale = 16;
  for (const ArrowCase& c : cases) {
    LayoutController layout;
    auto line = layout.addLineAt(vec2<double>(20, 50));
    LayoutPath path = line->path();
    path.lineWidth = c.width;
    line->setPath(path);
    line->setupDestRect();
    line->setArrowAtStart(c.atStart);
    line->setArrowAtEnd(!c.atStart);
    line->setArrowAngleDeg(float(c.angleDeg));
    line->setArrowSize(float(c.size));
    line->setColor(LayoutColor{0, 0, 0, 1});

    const rectT<double> r = line->destRect();
    const auto ends = line->endPoints(r);
    ASSERT_NEAR(ends[0].y, ends[1].y, 1e-9) << c.name;  // a horizontal line, drawn left to right
    ASSERT_LT(ends[0].x, ends[1].x) << c.name;

    QImage img(int(320 * scale), int(120 * scale), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.scale(scale, scale);
      drawLayoutElement(p, *line, r);
    }

    const double a = c.angleDeg / 180 * std::numbers::pi / 2;
    const double k = std::min(c.width / 2 / std::tan(a), c.size - 0.5);
    const double tipX = c.atStart ? ends[0].x - k : ends[1].x + k;
    // The tip: the last dark pixel on the line's row, beyond the end point.
    const int row = int(ends[0].y * scale);
    int tipPx = -1;
    if (c.atStart) {
      for (int x = 0; x < img.width() && tipPx < 0; ++x)
        if (qGray(img.pixel(x, row)) < 128) tipPx = x;
    } else {
      for (int x = img.width() - 1; x >= 0 && tipPx < 0; --x)
        if (qGray(img.pixel(x, row)) < 128) tipPx = x;
    }
    ASSERT_GE(tipPx, 0) << c.name;
    // Without antialiasing a sharp tip shows only where the head is a pixel high: up to
    // 1 / (2 tan a) pixels short of the geometric tip.
    EXPECT_NEAR((tipPx + 0.5) / scale, tipX, (1 / (2 * std::tan(a)) + 1) / scale) << c.name;

    // The head's height at `behindTip` points behind the tip is 2 d tan(a); where the column
    // crosses the stroke too, the taller of the two.
    const double d = c.behindTip;
    const double columnX = c.atStart ? tipX + d : tipX - d;
    const bool inStroke = columnX > ends[0].x && columnX < ends[1].x;
    const double want = std::max(2 * d * std::tan(a), inStroke ? c.width : 0.0);
    EXPECT_NEAR(darkHeight(img, int(columnX * scale), scale), want, 2.5 / scale) << c.name;
  }
}
