// The plot view painted offscreen: the F0 band behind the curves, unit 0 on top, filtered
// curves in their colours, the mean, and values that are not numbers. The picture is kept in
// the build folder (seqPlotView.png) for a look.

#include "sequence/plots/view/SeqPlotView.h"

#include "ephys/data/AdConv.h"
#include "image/core/BioImage.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/SeqPlotLinkedSweep.h"
#include "platform/dispatch/qvDispatch.h"
#include "plot/graphPrimitives.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointF>
#include <QSize>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

class ViewImage : public BioImage {
 public:
  int64_t storedFrameCount() const override { return 400; }
};

// Units 0 and 1 carry the same course; unit 2 sits higher. 400 points, 50 ms apart.
class ViewPlot : public SeqPlotBase {
 public:
  bool mean = false;
  std::vector<float> bad;  // unit 3's values when set
  int64_t pointCount() const override { return 400; }
  int64_t unitCount() const override { return bad.empty() ? 3 : 4; }
  double timeOfPoint(int64_t i) const override { return 0.05 * double(i); }
  float value(int32_t k, int64_t i, int) const override {
    if (k == 3) return bad[size_t(i)];
    const double t = 0.05 * double(i);
    const double noise = std::sin(double(i) * 2.7) * 0.3;
    return float((k == 2 ? 3.0 : 1.0) + std::sin(t * 1.3) * 0.6 + noise);
  }
  std::pair<double, double> yDataExtent() override { return {0, 5}; }
  bool showsMean() const override { return mean; }
  dispatch_semaphore_t dataSemaphore;  // the owner's, when set
  dispatch_semaphore_t ownerDataSemaphore() const override { return dataSemaphore; }
  // The units' own colours, as an image gives its ROIs'.
  RGBColor unitColor(int32_t k) const override {
    static const RGBColor colours[] = {{220 * 257, 30 * 257, 30 * 257}, {30 * 257, 120 * 257, 220 * 257},
                                       {20 * 257, 160 * 257, 60 * 257}, {200 * 257, 120 * 257, 0}};
    return colours[size_t(k) % 4];
  }
};

// The colour a unit's curve is painted in.
QColor curveColour(const SeqPlotBase& plot, int32_t k) {
  const RGBColor c = plot.unitColor(k);
  return QColor(c.red / 257, c.green / 257, c.blue / 257);
}

QImage paint(SeqPlotView& view) {
  view.resize(600, 300);
  return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int countColour(const QImage& img, QColor c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
  return n;
}

// The whole course shown and one detector whose threshold finds unit 2's peaks only.
void giveDetector(ViewPlot& plot) {
  plot.fitXRange();
  plot.setYRange(-1, 5);
  plot.detectors.push_back(plot.makeDetector(0));
  plot.detectors[0]->sets[0].detectThresReal = 3.5f;
}

}  // namespace

TEST(SeqPlotView, bandBehindFilteredCurvesWithUnitZeroOnTop) {
  ViewImage image;
  image.ratio.ratioMode = 1;
  image.ratio.f0Frame_ = 20;
  image.ratio.f0AverageFrameN_ = 40;  // 1 s to 3 s
  ViewPlot plot;
  plot.fitXRange();
  plot.setYRange(-1, 5);
  plot.filter[0] = DigitalFilter{3, 0, {4, 1, 0, 0, 0}, 0};  // Butterworth low-pass 1 Hz
  plot.mean = true;
  SeqPlotView view(&plot, &image.ratio);
  const QImage img = paint(view);
  img.save(QString::fromUtf8(QV_BINARY_DIR) + "/seqPlotView.png");

  const QRect a = view.plotArea();
  // The band: 1 .. 3 s of 0 .. 19.95 s, at the top of the area where no curve passes.
  const int grey = int(std::lround(47872.0 / 65535 * 255));
  const int bandX = a.x() + int(a.width() * 2.0 / 19.95);
  EXPECT_EQ(img.pixelColor(bandX, a.y() + 5), QColor(grey, grey, grey));
  EXPECT_EQ(img.pixelColor(a.x() + int(a.width() * 0.5), a.y() + 5), QColor(Qt::white));
  // Units 0 and 1 coincide: only unit 0's colour shows; unit 2 is drawn too.
  EXPECT_GT(countColour(img, curveColour(plot, 0)), 300);
  EXPECT_EQ(countColour(img, curveColour(plot, 1)), 0);
  EXPECT_GT(countColour(img, curveColour(plot, 2)), 300);
  EXPECT_GT(countColour(img, QColor(Qt::black)), 400);  // frame and mean circles
  EXPECT_EQ(plot.filter[0].error, 0);
}

TEST(SeqPlotView, valuesThatAreNotNumbersArePaintedAsGaps) {
  ViewPlot plot;
  plot.bad.assign(400, 4.0f);
  for (size_t i = 100; i < 200; ++i) plot.bad[i] = std::numeric_limits<float>::quiet_NaN();
  plot.bad[300] = std::numeric_limits<float>::infinity();
  plot.fitXRange();
  plot.setYRange(-1, 5);
  SeqPlotView view(&plot);
  const QImage img = paint(view);
  const QRect a = view.plotArea();
  // Unit 3 at 4.0: its row holds its colour left of the gap; nothing sits at the upper or lower
  // edge, where an unchecked pixel of a NaN or an infinity would land.
  const int y4 = a.y() + a.height() - int(a.height() * 5.0 / 6.0);
  int coloured = 0;
  for (int dy = -1; dy <= 1; ++dy) coloured += img.pixelColor(a.x() + 20, y4 + dy) == curveColour(plot, 3);
  EXPECT_GE(coloured, 1);
  for (int x = a.x() + 1; x < a.right() - 1; ++x) {
    EXPECT_NE(img.pixelColor(x, a.y() + 1), curveColour(plot, 3)) << x;
    EXPECT_NE(img.pixelColor(x, a.bottom() - 1), curveColour(plot, 3)) << x;
  }
}

// A time range that runs backwards draws the curves and the mean as the mirror image of the
// rising range: as many pixels of each curve, the late points on the left.
TEST(SeqPlotView, aTimeRangeRunningBackwardsDrawsTheCurvesMirrored) {
  ViewPlot plot;
  plot.mean = true;
  plot.fitXRange();
  plot.setYRange(-1, 5);
  SeqPlotView view(&plot);
  const QImage rising = paint(view);
  const auto [a, b] = plot.timeRange();
  plot.setTimeRangeStart(b);
  plot.setTimeRangeEnd(a);
  const QImage backwards = paint(view);
  const QRect area = view.plotArea();
  for (int32_t k = 0; k < 3; k += 2) {
    SCOPED_TRACE(k);
    const QColor c = curveColour(plot, k);
    const int up = countColour(rising, c), down = countColour(backwards, c);
    EXPECT_GT(up, 400);
    EXPECT_NEAR(down, up, up / 10);
    // Column by column the drawn rows match the rising picture's mirrored about the plot's
    // middle, give or take the column a truncated pixel moves.
    int matched = 0, columns = 0;
    for (int x = area.left() + 2; x < area.right() - 2; ++x) {
      const int mx = area.left() + area.right() - x;
      bool any = false, near = false;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        if (backwards.pixelColor(x, y) != c) continue;
        any = true;
        for (int dx = -1; dx <= 1 && !near; ++dx)
          near = rising.pixelColor(mx + dx, y) == c;
      }
      columns += any;
      matched += any && near;
    }
    EXPECT_GT(columns, area.width() / 2);
    EXPECT_GE(matched, columns * 9 / 10);
  }
}

// Asked for re-detection, the drawing starts it; the event marks show in their set's colour,
// above the curve.
TEST(SeqPlotView, eventMarksAfterRedetection) {
  ViewPlot plot;
  giveDetector(plot);
  plot.needsEventDetection = true;
  SeqPlotView view(&plot);
  const QColor mark(0, 0, 255);
  view.resize(600, 300);
  (void)paint(view);
  EXPECT_FALSE(plot.needsEventDetection);
  ASSERT_TRUE(plot.waitForRedetection(10000));
  ASSERT_EQ(plot.detectors.size(), 3u);
  ASSERT_GT(plot.detectors[2]->sets[0].events.count(), 0);
  EXPECT_EQ(plot.detectors[0]->sets[0].events.count(), 0);
  for (auto& d : plot.detectors) d->sets[0].col = RGBColor{0, 0, 65535};
  EXPECT_GT(countColour(paint(view), mark), 20);
  plot.detectors.clear();
  EXPECT_EQ(countColour(paint(view), mark), 0);
}

// The drawing waits (a bounded time) for the re-detection it starts, so the first drawing after
// the request already has the events; while a background task holds the owner's data semaphore
// the drawing starts no re-detection and draws no marks, and the request stays for later.
TEST(SeqPlotView, eventMarksWaitForTheRedetectionUnlessTheOwnersDataAreBusy) {
  ViewPlot plot;
  giveDetector(plot);
  SeqPlotView view(&plot);

  plot.dataSemaphore = dispatch_semaphore_create(0);  // held by a loading task
  plot.needsEventDetection = true;
  (void)paint(view);
  EXPECT_TRUE(plot.needsEventDetection);
  EXPECT_FALSE(plot.isRedetecting());
  EXPECT_EQ(plot.detectors.size(), 1u);

  dispatch_semaphore_signal(plot.dataSemaphore);  // the task is done
  // The drawing waits for the worker alone: nothing else queued for the main thread runs inside it.
  bool queuedRan = false;
  dispatch_async(dispatch_get_main_queue(), [&queuedRan] { queuedRan = true; });
  (void)paint(view);
  EXPECT_FALSE(queuedRan);
  EXPECT_FALSE(plot.needsEventDetection);
  // Waited for within the drawing, without the main queue running: the events are there.
  ASSERT_EQ(plot.detectors.size(), 3u);
  EXPECT_GT(plot.detectors[2]->sets[0].events.count(), 0);
  const int64_t found = plot.detectors[2]->sets[0].events.count();
  // The worker's own hand-over, which comes later through the main queue, changes nothing.
  ASSERT_TRUE(plot.waitForRedetection(10000));
  EXPECT_EQ(plot.detectors[2]->sets[0].events.count(), found);
  EXPECT_TRUE(queuedRan);
  // The semaphore was only tested: it is free as before.
  EXPECT_EQ(dispatch_semaphore_wait(plot.dataSemaphore, DISPATCH_TIME_NOW), 0);
  // Held again: the marks found stay undrawn until it is free.
  const QColor mark(0, 0, 255);
  for (auto& d : plot.detectors) d->sets[0].col = RGBColor{0, 0, 65535};
  EXPECT_EQ(countColour(paint(view), mark), 0);
  dispatch_semaphore_signal(plot.dataSemaphore);
  EXPECT_GT(countColour(paint(view), mark), 20);
  plot.detectors.clear();
}

// The mean is drawn in the export's graph colour while one is set (white in a dark-mode image
// export), else the text colour on the screen and black in print.
TEST(SeqPlotView, theMeanTakesTheExportColourElseTheTextColour) {
  ViewPlot plot;
  plot.fitXRange();
  plot.setYRange(-1, 5);
  plot.mean = true;
  const auto meanPixels = [&](bool toScreen, QColor ink) {
    QImage img(600, 300, QImage::Format_RGB32);
    img.fill(QColor(40, 40, 40));
    {
      QPainter p(&img);
      paintSeqPlotCurves(p, plot, QRect(40, 10, 550, 270), nullptr, {}, false, nullptr, -1, false, nullptr, toScreen);
    }
    return countColour(img, ink);
  };
  EXPECT_EQ(seqPlotInkColour(false, false), QColor(Qt::black));
  EXPECT_EQ(seqPlotInkColour(true, true), QColor(Qt::white));
  EXPECT_GT(meanPixels(false, Qt::black), 300);
  graph::gGraphColorOverride = graph::Color{1, 0, 1, 1};
  EXPECT_EQ(seqPlotInkColour(true, false), QColor(255, 0, 255));
  EXPECT_GT(meanPixels(false, QColor(255, 0, 255)), 300);
  EXPECT_EQ(meanPixels(false, Qt::black), 0);
  graph::gGraphColorOverride.reset();
}

// The frame covers exactly the pixels a one-pixel pen strokes around the area, at any size,
// under a translation and a clip, and on a doubled-density device too.
TEST(SeqPlotView, frameCoversThePixelsOfTheStrokedOutline) {
  const struct {
    QRect area;
    QPoint shift;
    qreal ratio;
    QRect clip;  // none when empty
  } cases[] = {{QRect(40, 10, 750, 370), QPoint(0, 0), 1, {}},  {QRect(0, 0, 2, 2), QPoint(0, 0), 1, {}},
               {QRect(3, 4, 2, 9), QPoint(0, 0), 1, {}},        {QRect(5, 6, 17, 3), QPoint(7, -2), 1, {}},
               {QRect(1, 1, 60, 40), QPoint(0, 0), 1, {}},      {QRect(4, 3, 30, 20), QPoint(0, 0), 2, {}},
               {QRect(-5, -5, 30, 20), QPoint(0, 0), 1, {}},    {QRect(70, 40, 30, 20), QPoint(0, 0), 1, {}},
               {QRect(2, 3, 70, 40), QPoint(0, 0), 1, QRect(10, 0, 20, 25)},
               {QRect(0, 0, 80, 50), QPoint(0, 0), 1, {}}};
  for (const auto& c : cases) {
    QImage ours(80, 50, QImage::Format_RGB32), stroked(80, 50, QImage::Format_RGB32);
    ours.setDevicePixelRatio(c.ratio);
    stroked.setDevicePixelRatio(c.ratio);
    ours.fill(Qt::white);
    stroked.fill(Qt::white);
    {
      QPainter p(&ours);
      p.translate(c.shift);
      if (!c.clip.isEmpty()) p.setClipRect(c.clip);
      paintSeqPlotFrame(p, c.area, QColor(Qt::black));
    }
    {
      QPainter p(&stroked);
      p.translate(c.shift);
      if (!c.clip.isEmpty()) p.setClipRect(c.clip);
      p.setPen(QColor(Qt::black));
      p.drawRect(c.area.adjusted(0, 0, -1, -1));
    }
    EXPECT_EQ(ours, stroked) << c.area.x() << "," << c.area.y() << " " << c.area.width() << "x" << c.area.height();
    EXPECT_GT(countColour(ours, QColor(Qt::black)), 0);
  }
}

namespace {

// A plot whose owner's linked A/D record holds no data yet: the curves keep to the upper part
// of the plot all the same, and nothing is drawn in the band below them.
class SweepBandPlot : public ViewPlot {
 public:
  mutable AdConv record;
  AdConv* linkedAdRecord() const override { return &record; }
};

// A plot of a single frame.
class OneFramePlot : public ViewPlot {
 public:
  int64_t pointCount() const override { return 1; }
};

// The pixels of `ink` in rows first .. last (inclusive) of `area`.
int countColourInRows(const QImage& img, const QRect& area, int first, int last, QColor ink) {
  int n = 0;
  for (int y = std::max(first, area.top()); y <= std::min(last, area.bottom()); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += img.pixelColor(x, y) == ink;
  return n;
}

}  // namespace

// With the linked A/D sweep shown the band below the curves is the sweep's: the mean's circles
// on the curves' lower edge and the event marks of values below the value range stop at that
// edge instead of running into the band.
TEST(SeqPlotView, meanAndEventMarksStayAboveTheSweepBand) {
  SweepBandPlot plot;
  giveDetector(plot);
  // Every value lies below the range: the curves and the mean sit on its lower edge, and the
  // events of unit 2 (peaks near 4) would be marked a little below it.
  plot.setYRange(4, 6);
  plot.mean = true;
  plot.needsEventDetection = true;
  const QRect area(40, 10, 550, 270);
  const auto draw = [&] {
    QImage img(600, 300, QImage::Format_RGB32);
    img.fill(QColor(40, 40, 40));
    QPainter p(&img);
    paintSeqPlotCurves(p, plot, area, nullptr, {}, false, nullptr, -1, false, nullptr, false);
    return img;
  };
  (void)draw();
  ASSERT_TRUE(plot.waitForRedetection(10000));
  ASSERT_EQ(plot.detectors.size(), 3u);
  ASSERT_GT(plot.detectors[2]->sets[0].events.count(), 0);
  for (auto& d : plot.detectors) d->sets[0].col = RGBColor{0, 0, 65535};
  const QImage img = draw();
  // The curves' rectangle: its lower edge 70 % of the height below the upper one (the band's
  // edge as the program starts with it).
  ASSERT_EQ(seqPlotOptions().adBandEdge1, 70);
  const int lowerRow = 10 + 189;
  EXPECT_GT(countColourInRows(img, area, lowerRow - 3, lowerRow, Qt::black), 100);  // the mean's upper halves
  EXPECT_EQ(countColourInRows(img, area, lowerRow + 1, area.bottom(), Qt::black), 0);
  EXPECT_EQ(countColourInRows(img, area, lowerRow + 1, area.bottom(), QColor(0, 0, 255)), 0);
  plot.detectors.clear();
}

// A single frame is no curve: neither it nor the mean is drawn.
TEST(SeqPlotView, aPlotOfOneFrameDrawsNoMean) {
  OneFramePlot plot;
  plot.setTimeRangeStart(-1);
  plot.setTimeRangeEnd(1);
  plot.setYRange(-1, 5);
  plot.mean = true;
  QImage img(600, 300, QImage::Format_RGB32);
  img.fill(QColor(40, 40, 40));
  {
    QPainter p(&img);
    paintSeqPlotCurves(p, plot, QRect(40, 10, 550, 270), nullptr, {}, false, nullptr, -1, false, nullptr, false);
  }
  EXPECT_EQ(countColour(img, Qt::black), 0);
  // Two frames are a curve, and its mean is drawn.
  ViewPlot two;
  two.setTimeRangeStart(-1);
  two.setTimeRangeEnd(0.05);
  two.setYRange(-1, 5);
  two.mean = true;
  img.fill(QColor(40, 40, 40));
  {
    QPainter p(&img);
    paintSeqPlotCurves(p, two, QRect(40, 10, 550, 270), nullptr, {}, false, nullptr, -1, false, nullptr, false);
  }
  EXPECT_GT(countColour(img, Qt::black), 10);
}

namespace {

// A plot without a unit: its view paints the background and the frame only.
class NoUnitPlot : public ViewPlot {
 public:
  int64_t unitCount() const override { return 0; }
};

// The view's background and frame as the plain widget paints them: the frame stroked with a
// one-pixel pen.
class StrokedFrameView : public QWidget {
 public:
  StrokedFrameView() { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(Qt::black));
    p.drawRect(rect().adjusted(40, 10, -10, -20).adjusted(0, 0, -1, -1));
  }
};

}  // namespace

// The view rendered as a window, a print preview or an export renders it (into a smaller image,
// at an offset beyond the image's corner, through a painter moved by part of a pixel, onto a
// doubled-density image) puts down the frame's pixels just as a stroked outline does: the
// painter's own pixels, not the widget's, decide how the frame is laid.
TEST(SeqPlotView, renderedFrameMatchesTheStrokedOutlineOnEveryTarget) {
  const struct {
    QSize image;
    qreal ratio;
    QPoint offset;
    QPointF shift;  // the painter's, when not zero
  } cases[] = {{{240, 120}, 1, {0, 0}, {0, 0}},  {{180, 90}, 1, {0, 0}, {0, 0}},    {{240, 120}, 1, {-45, -12}, {0, 0}},
               {{280, 150}, 1, {13, 7}, {0, 0}}, {{240, 120}, 1, {0, 0}, {3.5, 2}}, {{480, 240}, 2, {0, 0}, {0, 0}},
               {{240, 120}, 1, {0, 0}, {-2, 3}}};
  NoUnitPlot plot;
  SeqPlotView ours(&plot);
  StrokedFrameView stroked;
  ours.resize(240, 120);
  stroked.resize(240, 120);
  for (const auto& c : cases) {
    const auto draw = [&](QWidget& w) {
      QImage img(c.image, QImage::Format_RGB32);
      img.setDevicePixelRatio(c.ratio);
      img.fill(Qt::blue);
      if (c.shift.isNull()) {
        w.render(&img, c.offset);
      } else {
        QPainter p(&img);
        p.translate(c.shift);
        w.render(&p, c.offset);
      }
      return img;
    };
    const QImage a = draw(ours), b = draw(stroked);
    EXPECT_EQ(a, b) << c.image.width() << "x" << c.image.height() << " ratio " << c.ratio << " offset " << c.offset.x()
                    << "," << c.offset.y() << " shift " << c.shift.x() << "," << c.shift.y();
    EXPECT_GT(countColour(a, QColor(Qt::black)), 0);
  }
}
