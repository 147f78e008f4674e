// Painting peak marks and the peak plot window, and its record-cursor drag with the mouse.
#include "AdPeakMarksView.h"
#include "AdPeakPlotView.h"
#include "peakFixtures.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Sweep : fixtures::SweepReadRecorder {
  Sweep() {
    fixtures::markSweep(*this, 1);
    exp_time = exp_time_of_peak_calc = 50;
    fixtures::oneMaxPeak(*this);
  }
};

TEST(PeakMarksPainting, BandsArePaleOrPatternedInTheMeasuresColours) {
  Sweep s;
  QImage img(1000, 200, QImage::Format_ARGB32);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    drawPeakMarks(&p, *s.peak(0), rectT<double>(0, 0, 1000, 200), AdPeakMarkStyle(), true, false, false);
  }
  const QColor base = img.pixelColor(150, 10), search = img.pixelColor(600, 10), outside = img.pixelColor(300, 10);
  EXPECT_EQ(outside, QColor(Qt::white));
  EXPECT_GT(base.blue(), 250);
  EXPECT_LT(base.red(), 200);  // blue at 0.3 over white
  EXPECT_GT(search.red(), 250);
  EXPECT_LT(search.blue(), 200);

  AdPeakMarkStyle patterned;
  patterned.searchPattern = kAdMarkPattern;
  patterned.basePattern = kAdMarkPattern;
  img.fill(Qt::white);
  {
    QPainter p(&img);
    drawPeakMarks(&p, *s.peak(0), rectT<double>(0, 0, 1000, 200), patterned, true, false, false);
  }
  // Row 0 of the pattern (0x88) sets columns 0 and 4 of each 8-pixel cell.
  int coloured = 0;
  for (int x = 500; x < 700; ++x) coloured += img.pixelColor(x, 0) != QColor(Qt::white) ? 1 : 0;
  EXPECT_EQ(coloured, 50);
}

TEST(PeakPlotWindow, PaintsUnitsAndDragsTheRecordCursor) {
  Sweep s;
  AdPeakPlot plot(&s);
  plot.enabled = true;
  for (int i = 0; i < 4; ++i) {
    s.peak(0)->peakval = int16_t(100 * (i + 1));
    s.exp_time = 1000 + 100 * i;
    s.fpos = 7000 + i;
    ASSERT_EQ(plot.addSweep(s), 0);
  }
  plot.xMax = 400;
  s.exp_time = 1000;
  s.fpos = 7000;
  AdPeakPlotView* view = openPeakPlotWindow(&plot, false, "cell peak plot");
  view->resize(440, 230);
  EXPECT_TRUE(plot.isOpen);
  EXPECT_EQ(plot.doCommand(31019), 0);
  QImage img(view->size(), QImage::Format_ARGB32);
  view->render(&img);
  const rectT<double> f = view->plotFrame();
  int red = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      red += c.red() > 200 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
    }
  EXPECT_GT(red, 4);  // the four value circles
  // Press on the cursor (the current sweep, x of 0 s), drag to 250 s: the sweep at 300 s loads.
  const double cx = plot.recordCursorX(f);
  QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(int(std::lround(cx)), 50));
  EXPECT_TRUE(view->dragging());
  const double x250 = f.o.x + 250 * f.s.x / 400;
  QMouseEvent move(QEvent::MouseMove, QPointF(x250, 50), view->mapToGlobal(QPointF(x250, 50)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  EXPECT_EQ(s.reads, std::vector<int64_t>({7003}));
  QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(int(x250), 50));
  EXPECT_FALSE(view->dragging());
  delete view;
  EXPECT_FALSE(plot.isOpen);
  EXPECT_EQ(plot.doCommand(31019), 256);
}

}  // namespace
