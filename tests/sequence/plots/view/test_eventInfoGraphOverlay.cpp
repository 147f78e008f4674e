// The event-information graph with the overlay of another plot of the image: the second y axis
// and plot made once, the axis at the overlay window's scale, the trace against it, an overlay
// given up leaving no trace behind, and a detector that overlays nothing leaving the graph alone.

#include "events/view/EventDetectInfoWindow.h"
#include "events/view/EventInfoGraph.h"
#include "plot/view/GraphViewNS.h"
#include "events/eventDetectInfo.h"
#include "sequence/plots/SeqPlotEventDetect.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "core/pref.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QVariant>

#include <cmath>

namespace {

const QString kOverlayGraphPref = QStringLiteral("DialogEventDetectInfoPeakDispOverlayChan");

// Points every 10 ms; unit 0 of the overlay is 2 x i at point i.
class OverlayGraphPlot : public SeqPlotBase {
 public:
  float slope = 0;
  double height = 0;
  std::vector<SeqPlotBase*> siblings;
  int64_t pointCount() const override { return 1000; }
  int64_t unitCount() const override { return 1; }
  double timeOfPoint(int64_t i) const override { return 0.01 * double(i); }
  float value(int32_t, int64_t i, int) const override { return slope * float(i); }
  std::pair<double, double> yDataExtent() override { return {0, 100}; }
  int timeUnit() const override { return 0; }
  std::vector<SeqPlotBase*> ownerPlots() const override { return siblings; }
  bool isWindowVisible() const override { return true; }
  double visibleHeight() const override { return height; }
};

class OverlayGraphHost : public graph::GraphHost {
 public:
  rectT<double> bounds() const override { return rectT<double>(0, 0, 300, 204); }
  vec2<double> mousePos() const override { return {0, 0}; }
  void updateTrackingAreas() override {}
  void setNeedsDisplay() override {}
  void updateTextInfoBox() override {}
};

struct OverlayGraphFixture {
  OverlayGraphPlot own, other;
  OverlayGraphHost host;
  graph::Graph g{&host};
  OverlayGraphFixture() {
    other.slope = 2;
    other.setYRange(0, 100);
    other.height = 400;
    own.siblings = other.siblings = {&own, &other};
    own.detectors.push_back(own.makeDetector(0));
  }
  EventDetect& detector() { return *own.detectors[0]; }
};

}  // namespace

TEST(EventInfoGraphOverlay, secondAxisAndPlotCarryTheOverlay) {
  Pref(kOverlayGraphPref).setValue(QVariant());
  OverlayGraphFixture f;
  ASSERT_EQ(f.g.yAxes.count(), 1);
  ASSERT_EQ(f.g.plots.count(), 1);
  const double graphHeight = std::fabs(f.g.viewBounds().s.y);
  ASSERT_GT(graphHeight, 0);

  // The peak at 0.5 s, the display 50 ms on each side (time unit s).
  eventInfoGraphPrepareOverlay(f.detector(), f.g, -0.05, 0.05, 0, 0.5);
  ASSERT_EQ(f.g.yAxes.count(), 2);
  ASSERT_EQ(f.g.plots.count(), 2);
  graph::Axis* second = f.g.yAxes.elementAt(1);
  EXPECT_FALSE(second->lowSide);  // at the right edge
  ASSERT_TRUE(second->label.attributes.color.has_value());
  EXPECT_DOUBLE_EQ(second->label.attributes.color->r, 22272 / 65535.0);
  EXPECT_DOUBLE_EQ(second->label.attributes.color->g, 0);
  graph::Plot* overlay = f.g.plots.elementAt(1);
  EXPECT_EQ(overlay->yAxis, second);
  EXPECT_EQ(overlay->xAxis, f.g.xAxes.elementAt(0));
  ASSERT_EQ(overlay->colors.size(), 1u);
  EXPECT_DOUBLE_EQ(overlay->colors[0].r, 22272 / 65535.0);
  // Values 90 .. 110 around the start value 90, at the overlay window's 100 per 400 pixels.
  const double span = 100.0 / 400.0 * graphHeight;
  EXPECT_DOUBLE_EQ(second->start, std::min(90 - span / 2, 90.0));
  EXPECT_DOUBLE_EQ(second->start + second->length, std::max(90 + span / 2, 110.0));
  // The first axis keeps its own range.
  EXPECT_EQ(f.g.yAxes.elementAt(0)->lowSide, true);

  double x0 = -0.05, x1 = 0.05;
  eventInfoGraphDrawOverlay(f.detector(), f.g, &x0, &x1, 0, 0.5);
  EXPECT_DOUBLE_EQ(x0, 0.45);
  EXPECT_DOUBLE_EQ(x1, 0.55);
  auto* xy = dynamic_cast<graph::PlotXY<double, double>*>(overlay);
  ASSERT_NE(xy, nullptr);
  ASSERT_EQ(xy->yData.count(), 1);
  const int64_t n = xy->yData.elementAt(0)->count();
  ASSERT_GE(n, 10);
  EXPECT_EQ(xy->yValue(0, 0), 90.0);
  ASSERT_EQ(xy->xData.count(), 1);
  EXPECT_NEAR(xy->xData.elementAt(0)->data()[0], -0.05, 1e-9);  // relative to the peak

  // Setting the display up again adds nothing and draws the trace once.
  eventInfoGraphPrepareOverlay(f.detector(), f.g, -0.05, 0.05, 0, 0.5);
  EXPECT_EQ(f.g.yAxes.count(), 2);
  EXPECT_EQ(f.g.plots.count(), 2);
  x0 = -0.05;
  x1 = 0.05;
  eventInfoGraphDrawOverlay(f.detector(), f.g, &x0, &x1, 0, 0.5);
  EXPECT_EQ(xy->yData.count(), 1);
  Pref(kOverlayGraphPref).setValue(QVariant());
}

TEST(EventInfoGraphOverlay, regressionOverlayGivenUpLeavesNoTrace) {
  Pref(kOverlayGraphPref).setValue(1);
  OverlayGraphFixture f;
  eventInfoGraphPrepareOverlay(f.detector(), f.g, -0.05, 0.05, 0, 0.5);
  double x0 = -0.05, x1 = 0.05;
  eventInfoGraphDrawOverlay(f.detector(), f.g, &x0, &x1, 0, 0.5);
  auto* xy = dynamic_cast<graph::PlotXY<double, double>*>(f.g.plots.elementAt(1));
  ASSERT_NE(xy, nullptr);
  ASSERT_EQ(xy->yData.count(), 1);
  // The user picks no overlay: the old trace must not stay drawn against the second axis.
  Pref(kOverlayGraphPref).setValue(0);
  eventInfoGraphPrepareOverlay(f.detector(), f.g, -0.05, 0.05, 0, 0.5);
  x0 = -0.05;
  x1 = 0.05;
  eventInfoGraphDrawOverlay(f.detector(), f.g, &x0, &x1, 0, 0.5);
  EXPECT_EQ(xy->yData.count(), 0);
  EXPECT_EQ(x0, -0.05);  // the detector did not draw: the range is not shifted
  Pref(kOverlayGraphPref).setValue(QVariant());
}

TEST(EventInfoGraphOverlay, detectorWithoutOverlayLeavesTheGraphAlone) {
  OverlayGraphHost host;
  graph::Graph g(&host);
  // A plot the dialog made itself on a second axis keeps its data.
  graph::Axis* own = g.addAxisY();
  graph::PlotXY<double, double>* mine = eventInfoGraphAddPlot(&g, own, 0);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->yAxis, own);
  double ys[3] = {1, 2, 3};
  mine->addData(arrayT<double>(ys, 3));
  EventDetect base;
  eventInfoGraphPrepareOverlay(base, g, -1, 1, 0, 0);
  double x0 = -1, x1 = 1;
  eventInfoGraphDrawOverlay(base, g, &x0, &x1, 0, 0);
  EXPECT_EQ(g.yAxes.count(), 2);
  EXPECT_EQ(g.plots.count(), 2);
  EXPECT_EQ(mine->yData.count(), 1);
  EXPECT_EQ(x0, -1);
}

// The path the user takes: a plot's detector shown in the event information, the overlay chosen
// in the peak graph's menu: the graph gets the second axis and the other plot's trace.
TEST(EventInfoGraphOverlay, theInformationWindowsPeakGraphCarriesTheChosenOverlay) {
  Pref(kOverlayGraphPref).setValue(QVariant());
  EventDetectInfoWindow::install();
  OverlayGraphFixture f;
  EventDetect& d = f.detector();
  d.sets[0].usesw = true;
  d.resultsValid = true;
  ASSERT_EQ(0, d.sets[0].events.resize(1, true));
  EventDetectUnit& u = *d.sets[0].events.elementAt(0);
  u.startPos = 40;
  u.peakPos = 50;
  u.endPos = 60;
  u.userPeakPos = u.userStartPos = u.userEndPos = -1;
  Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleX")).setValue(2.0);  // 100 ms each side
  EventDetectInfoDialog::setEventDetect(&d);
  QApplication::processEvents();
  EventDetectInfoWindow* w = EventDetectInfoWindow::shared();
  int chosen = -1;
  const QStringList items = w->overlayItems(&chosen);
  ASSERT_EQ(items.size(), 1);
  EXPECT_TRUE(items[0].startsWith(QStringLiteral("overlay: ")));
  // No overlay until the user chooses one (this used to overlay the first candidate).
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(Pref(kOverlayGraphPref).value().toInt(), 0);
  graph::Graph* g = w->peakGraph()->graph();
  for (int64_t i = 1; i < g->plots.count(); ++i) {
    if (auto* p = dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(i))) {
      EXPECT_EQ(p->yData.count(), 0);
    }
  }
  w->chooseOverlay(1);
  EXPECT_EQ((w->overlayItems(&chosen), chosen), 1);
  ASSERT_EQ(g->yAxes.count(), 2);
  ASSERT_EQ(g->plots.count(), 2);
  auto* overlay = dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(1));
  ASSERT_NE(overlay, nullptr);
  ASSERT_EQ(overlay->yData.count(), 1);
  EXPECT_GT(overlay->yData.elementAt(0)->count(), 10);
  // No overlay chosen: its trace goes; chosen again: it comes back.
  w->chooseOverlay(0);
  EXPECT_EQ(overlay->yData.count(), 0);
  w->chooseOverlay(1);
  ASSERT_EQ(overlay->yData.count(), 1);
  EXPECT_GT(overlay->yData.elementAt(0)->count(), 10);
  EventDetectInfoDialog::setEventDetect(nullptr);
  QApplication::processEvents();
  Pref(QStringLiteral("DialogEventDetectInfoPeakDispScaleX")).setValue(QVariant());
  Pref(kOverlayGraphPref).setValue(QVariant());
}
