#include "events/view/EventInfoGraph.h"

#include "events/eventDetect.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"

#include <cmath>
#include <vector>

namespace {

graph::Color eventInfoColor(const RGBColor& c) { return graph::Color::rgb16(c.red, c.green, c.blue); }

// The second plot made for a channel overlay, told apart from plots the dialog makes itself: its
// trace goes when the detector stops overlaying.
class EventInfoOverlayPlot : public graph::PlotXY<double, double> {
 public:
  using PlotXY::PlotXY;
};

}  // namespace

graph::PlotXY<double, double>* eventInfoGraphAddPlot(graph::Graph* g, graph::Axis* yAxis, int) {
  if (!g) return nullptr;
  auto* p = new graph::PlotXY<double, double>(g, yAxis, nullptr);
  return g->appendPlot(p) ? p : nullptr;
}

EventPeakDisplay eventInfoPeakDisplay(const graph::Graph& g) {
  EventPeakDisplay d;
  d.yAxisCount = int(g.yAxes.count());
  d.plotCount = int(g.plots.count());
  d.viewHeight = std::fabs(g.viewBounds().s.y);
  return d;
}

void eventInfoGraphPrepareOverlay(EventDetect& d, graph::Graph& g, double x0, double x1, int timeUnit, double t0) {
  EventPeakDisplay disp = eventInfoPeakDisplay(g);
  const int plotsBefore = disp.plotCount;
  d.prepareChannelOverlay(disp, x0, x1, timeUnit, t0);
  if (disp.secondAxisSwitch && g.yAxes.count() < 2) {
    // The overlay's own axis stands at the far edge, labelled in the overlay's colour.
    if (graph::Axis* a = g.addAxisY()) {
      a->lowSide = false;
      a->label.attributes.color = eventInfoColor(disp.secondAxisLabelColor);
    }
  }
  while (g.yAxes.count() < disp.yAxisCount)
    if (!g.addAxisY()) return;
  if (plotsBefore == 1 && disp.plotCount == 2 && g.plots.count() == 1 && g.yAxes.count() > 1) {
    auto* p = new EventInfoOverlayPlot(&g, g.yAxes.elementAt(1), nullptr);
    if (g.appendPlot(p)) p->colors = {eventInfoColor(disp.secondPlotColor)};
  }
  if (disp.secondAxisRangeSet && g.yAxes.count() > 1 && std::isfinite(disp.secondAxisMin) &&
      std::isfinite(disp.secondAxisMax))
    g.yAxes.elementAt(1)->setRange(disp.secondAxisMin, disp.secondAxisMax);
}

void eventInfoGraphDrawOverlay(EventDetect& d, graph::Graph& g, double* x0, double* x1, int timeUnit, double t0) {
  EventPeakDisplay disp = eventInfoPeakDisplay(g);
  d.drawChannelOverlay(disp, x0, x1, timeUnit, t0);
  if (g.plots.count() < 2) return;
  auto* p = dynamic_cast<graph::PlotXY<double, double>*>(g.plots.elementAt(1));
  if (!p) return;
  if (!disp.overlayDrawn) {
    // No overlay chosen now (or its plot hidden): an earlier overlay's trace does not stay.
    if (dynamic_cast<EventInfoOverlayPlot*>(p)) p->clearData();
    return;
  }
  p->clearData();
  // Points that are not finite have no place on the axes: the trace goes on without them.
  std::vector<double> xs, ys;
  const size_t n = std::min(disp.overlayX.size(), disp.overlayY.size());
  xs.reserve(n);
  ys.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(disp.overlayX[i]) || !std::isfinite(disp.overlayY[i])) continue;
    xs.push_back(disp.overlayX[i]);
    ys.push_back(disp.overlayY[i]);
  }
  if (ys.empty()) return;
  const arrayT<double> x(xs.data(), int64_t(xs.size()));
  p->addData(arrayT<double>(ys.data(), int64_t(ys.size())), &x);
}
