#include "sequence/plots/view/SeqPlotView.h"

#include "events/view/EventOverlayPainter.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/SeqPlotEventDetect.h"
#include "sequence/plots/SeqPlotLinkedSweep.h"
#include "sequence/plots/SeqPlotTraces.h"
#include "sequence/plots/SeqPlotUnderlay.h"
#include "plot/graphPrimitives.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QPaintEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QPolygon>
#include <QTransform>

#include <cmath>

SeqPlotView::SeqPlotView(SeqPlotBase* plot, const BioImageRatio* ratio, QWidget* parent)
    : QWidget(parent), plot_(plot), ratio_(ratio) {
  setMinimumSize(200, 100);
  // The paint event fills every pixel itself: no background is laid first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void paintSeqPlotFrame(QPainter& p, const QRect& area, const QColor& ink) {
  // A one-pixel pen sets the outline's pixels one at a time, which took longer than the whole
  // curve of a short course. Where the area lies on whole pixels of a raster device (the
  // painter's mapping onto the device's own pixels a whole-pixel shift, the drawing aliased) the
  // same pixels are four one-pixel bands, each filled as a run. A pen cut by the device's edge
  // leaves out its corner pixel, another device has no pixels of its own, and an area under two
  // pixels across is no ring of bands: those are stroked.
  const QPaintEngine* engine = p.paintEngine();
  const QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
  const QTransform& t = p.deviceTransform();
  const bool bands = area.width() >= 2 && area.height() >= 2 && target && engine->type() == QPaintEngine::Raster &&
                     t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
                     t.dy() == std::floor(t.dy()) && !p.testRenderHint(QPainter::Antialiasing) &&
                     QRect(0, 0, target->width(), target->height())
                         .contains(area.translated(int(t.dx()), int(t.dy())));
  if (!bands) {
    p.save();
    p.setPen(ink);
    p.setBrush(Qt::NoBrush);
    p.drawRect(area.adjusted(0, 0, -1, -1));
    p.restore();
    return;
  }
  p.fillRect(QRect(area.left(), area.top(), area.width(), 1), ink);
  p.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), ink);
  p.fillRect(QRect(area.left(), area.top() + 1, 1, area.height() - 2), ink);
  p.fillRect(QRect(area.right(), area.top() + 1, 1, area.height() - 2), ink);
}

QRect SeqPlotView::plotArea() const { return rect().adjusted(40, 10, -10, -20); }

void SeqPlotView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(rect(), darkAppearance ? QColor(30, 30, 30) : Qt::white);
  const QRect area = plotArea();
  const QRectF dirty = event ? QRectF(event->rect()) : QRectF(rect());
  paintSeqPlotCurves(p, *plot_, area, ratio_, unitColor, darkAppearance, nullptr, -1, false, &dirty);
  paintSeqPlotFrame(p, area, darkAppearance ? QColor(Qt::lightGray) : QColor(Qt::black));
}

QColor seqPlotMarkBackground(bool darkAppearance) {
  return darkAppearance ? QColor(30, 30, 30) : QColor(Qt::white);
}

QColor seqPlotInkColour(bool toScreen, bool darkAppearance) {
  if (const auto& c = graph::gGraphColorOverride) return QColor::fromRgbF(float(c->r), float(c->g), float(c->b), float(c->a));
  if (!toScreen) return Qt::black;
  return darkAppearance ? QColor(Qt::white) : QGuiApplication::palette().color(QPalette::WindowText);
}

void paintSeqPlotCurves(QPainter& p, SeqPlotBase& plot, const QRect& area, const BioImageRatio* ratio,
                        const std::function<QColor(int32_t)>& unitColor, bool darkAppearance,
                        const TraceChoice* choice, int32_t dashedUnit, bool blinkHidden, const QRectF* dirty,
                        bool toScreen, const std::vector<SeqPlotAnalysisBand>* analysisBands) {
  // Nothing is drawn for a plot without a ROI.
  if (plot.unitCount() < 1) return;
  const TraceChoice chosen = choice ? *choice : TraceChoice();
  // Each curve in its ROI's colour, as the image draws the ROI.
  const std::function<QColor(int32_t)> colour = unitColor ? unitColor : [&plot](int32_t unit) {
    const RGBColor c = plot.unitColor(unit);
    return QColor::fromRgbF(float(c.red / 65535.0), float(c.green / 65535.0), float(c.blue / 65535.0));
  };
  const rectT<double> r(area.x(), area.y(), area.width(), area.height());
  p.save();
  p.setClipRect(area);
  // With the linked A/D sweep shown, the curves keep to the plot's upper part.
  AdConv* linked = plot.linkedAdRecord();
  const SeqPlotOptions& options = seqPlotOptions();
  const rectT<double> traceRect = seqPlotTraceRect(r, linked != nullptr, options.adBandEdge1);
  // The F0 band lies behind the curves only, not over the A/D sweep's band below them.
  double xa = 0, xb = 0;
  if (ratio && f0BandOfPlot(*ratio, plot, traceRect, &xa, &xb)) {
    const double g = f0BandGrey(darkAppearance);
    p.fillRect(QRectF(xa, traceRect.minY(), xb - xa, traceRect.maxY() - traceRect.minY()),
               QColor::fromRgbF(float(g), float(g), float(g)));
  }
  // What the owner image adds: its bands behind the curves, its dots and note over them.
  SeqPlotOwnerMarks ownerMarks;
  if (const auto& marksOf = seqPlotOwnerHooks().marks) ownerMarks = marksOf(plot, r, darkAppearance);
  for (const SeqPlotOwnerMarks::Band& b : ownerMarks.bands)
    p.fillRect(QRectF(b.left, area.y(), b.right - b.left, area.height()),
               QColor::fromRgbF(float(b.red), float(b.green), float(b.blue)));
  // The analysis ranges lie over the owner's bands, which are opaque: laid first, a range over
  // the F0 frames would vanish there.
  if (analysisBands)
    for (const SeqPlotAnalysisBand& b : *analysisBands)
      p.fillRect(QRectF(b.left, area.y(), b.right - b.left, area.height()),
                 QColor::fromRgbF(float(b.red), float(b.green), float(b.blue), float(b.alpha)));
  const PlotPixelMap map(traceRect, plot.timeRange(), plot.yRange());
  // The curves, the mean and the event marks are clipped to the curves' rectangle: the band of
  // the linked A/D sweep below it is the sweep's. Its lower edge's row, where the lowest values
  // lie, is the curves' as well.
  const QRect curvesClip =
      area.intersected(QRect(area.left(), area.top(), area.width(), int(map.lower) - area.top() + 1));
  // Only the points under the time range (and one beyond each edge) are handled.
  // The times the search reads are kept for the curves' columns: each time is asked for once.
  SeqPointTimes times;
  const auto [rangeFirst, rangeLast] =
      dirty ? plot.pointRangeUnder(traceRect.minX(), traceRect.maxX(), dirty->left(), dirty->right(), &times)
            : plot.visiblePointRange();
  int64_t first = rangeFirst, last = rangeLast;
  p.setClipRect(curvesClip);
  TracePaths paths;
  if (!plot.hidesEachCurve() && buildTracePaths(plot, &first, &last, map, chosen, &paths, &times) == 0) {
    // The last unit first, so that unit 0 lies on top.
    for (int64_t k = paths.units - 1; k >= 0; --k)
      for (int d = 0; d < 2; ++d) {
        const auto& pts = paths.at(k, d);
        if (pts.size() < 2) continue;
        // The vertices are whole pixels (column and row): stroked as integer points, the
        // same pixels a little sooner than through the floating-point path.
        QPolygon line(qsizetype(pts.size()));
        QPoint* at = line.data();
        for (const vec2<double>& q : pts) *at++ = QPoint(int(q.x), int(q.y));
        QPen pen(colour(int32_t(k)), 1);
        if (k == dashedUnit) pen.setDashPattern({4, 2});
        p.setPen(pen);
        p.drawPolyline(line);
      }
  }
  // The mean belongs to the drawing of every unit, over the points of a curve: a single point is
  // none, and has no mean drawn either.
  if (plot.showsMean() && plot.unitCount() > 0 && plot.canPlot() && rangeLast > rangeFirst && chosen.unit < 0 &&
      !chosen.activeOnly && plot.isUnitShown(0, 0)) {
    p.setPen(QPen(seqPlotInkColour(toScreen, darkAppearance), 1));
    QPainterPath spread;
    for (int64_t i = rangeFirst; i <= rangeLast; ++i) {
      double mean = 0, sd = 0;
      unitMeanAndSpread(plot, i, 0, &mean, &sd);
      int32_t y = 0, yHi = 0, yLo = 0;
      if (!map.yOfValue(mean, &y)) continue;
      const int32_t x = map.xOfTime(plot.timeOfPoint(i));
      p.drawEllipse(QPointF(x, y), 2.5, 2.5);
      if (plot.showsSpread() && map.yOfValue(mean + sd, &yHi) && map.yOfValue(mean - sd, &yLo)) {
        spread.moveTo(x, yHi);
        spread.lineTo(x, yLo);
      }
    }
    if (!spread.isEmpty()) p.drawPath(spread);
  }
  p.setClipRect(area);
  for (const SeqPlotOwnerMarks::Dot& d : ownerMarks.dots) {
    int32_t y = 0;
    if (!map.yOfValue(d.value, &y)) continue;
    p.setPen(QPen(QColor::fromRgbF(float(d.color.red / 65535.0), float(d.color.green / 65535.0),
                                   float(d.color.blue / 65535.0)),
                  1));
    p.drawPoint(QPointF(d.x, y));
  }
  if (!ownerMarks.note.isEmpty()) {
    p.save();
    p.setFont(QFont(QStringLiteral("Helvetica"), 24));
    p.setPen(darkAppearance ? Qt::white : Qt::black);
    p.drawText(QPointF(area.x() + 20, area.y() + area.height() / 2.0), ownerMarks.note);
    p.restore();
  }
  LinkedSweepDrawing sweep;
  if (linked && seqPlotLinkedSweep(*linked, plot, r, {options.adBandEdge1, options.adBandEdge2, options.adLineWidth},
                                   &sweep)) {
    p.save();
    p.setClipRect(QRectF(sweep.band.minX(), sweep.band.minY(), sweep.band.s.x, sweep.band.s.y), Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    for (const LinkedSweepChannel& c : sweep.channels) {
      QPainterPath path;
      for (const SweepPathPoint& q : c.path) q.move ? path.moveTo(q.x, q.y) : path.lineTo(q.x, q.y);
      const RGBColor ink = linkedSweepColor(c.channel);
      p.setPen(QPen(QColor::fromRgbF(float(ink.red / 65535.0), float(ink.green / 65535.0), float(ink.blue / 65535.0)),
                    sweep.lineWidth));
      p.drawPath(path);
    }
    p.restore();
    if (!sweep.label.isEmpty()) {
      p.save();
      p.setFont(QFont(QStringLiteral("Geneva"), 9));
      p.setPen(QColor(170, 170, 170));
      p.drawText(QPointF(area.right() - 199, area.bottom() - 2), sweep.label);
      p.restore();
    }
  }
  // While a background task works on the owner's data the events are left alone: no
  // re-detection starts and no marks are drawn.
  const bool eventWork = plot.ownerDataFree();
  // Re-detection runs on a worker; the marks wait for it, but only so long: a run that takes
  // longer brings its events with a later drawing.
  if (eventWork && plot.needsEventDetection && plot.redetectEvents())
    plot.awaitRedetectionResults(kSeqPlotRedetectionWaitMs);
  // Each drawn unit's detector puts its overlay over the curves, the last unit first.
  const QColor background = seqPlotMarkBackground(darkAppearance);
  const std::vector<int32_t> overlayUnits = eventWork ? seqPlotOverlayUnits(plot, chosen) : std::vector<int32_t>();
  if (!overlayUnits.empty()) {
    p.setClipRect(curvesClip);
    const vec2<int64_t> points = seqPlotOverlayPoints(plot);
    for (int32_t u : overlayUnits)
      paintEventOverlayShapes(p, seqPlotDetectorOverlay(plot, traceRect, u, &points), blinkHidden, background);
  }
  p.restore();
}
