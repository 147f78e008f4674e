#include "sequence/plots/SeqPlotDispRange.h"

#include "sequence/plots/SeqPlotCurFrame.h"
#include "ephys/formats/adTimeUnits.h"

SeqPlotDispRange::SeqPlotDispRange(SeqPlotBase* plot, double* timeOffsetMs)
    : plot_(plot),
      offset_(timeOffsetMs),
      savedTime_(plot->timeRange()),
      savedY_(plot->yRange()),
      savedOffset_(timeOffsetMs ? *timeOffsetMs : 0),
      savedUnit_(plot->timeUnit()) {}

double SeqPlotDispRange::displayFactor() const { return adTimeUnitFactor(plot_->timeUnit()); }

double SeqPlotDispRange::secondsPerUnit() const {
  const AdTimeUnit* u = adTimeUnit(plot_->timeUnit());
  return u ? u->inverse : 1.0;
}

QString SeqPlotDispRange::xAxisLabel() const {
  const AdTimeUnit* u = adTimeUnit(plot_->timeUnit());
  return QStringLiteral("X axis  [%1]").arg(QString::fromUtf8(u ? u->longName : ""));
}

QString SeqPlotDispRange::extentLabel() const {
  const auto [lo, hi] = plot_->yDataExtent();
  return QStringLiteral("min/max = %1/%2").arg(plotAxisText(lo, hi - lo), plotAxisText(hi, hi - lo));
}

QString SeqPlotDispRange::timeText(double seconds) const {
  const auto [a, b] = plot_->timeRange();
  const double f = displayFactor();
  return plotAxisText(seconds * f, (b - a) * f);
}

QString SeqPlotDispRange::timeStartText() const { return timeText(plot_->timeRange().first); }
QString SeqPlotDispRange::timeEndText() const { return timeText(plot_->timeRange().second); }

QString SeqPlotDispRange::yStartText() const {
  const auto [a, b] = plot_->yRange();
  return plotAxisText(a, b - a);
}

QString SeqPlotDispRange::yEndText() const {
  const auto [a, b] = plot_->yRange();
  return plotAxisText(b, b - a);
}

QString SeqPlotDispRange::offsetText() const {
  const double v = (offset_ ? *offset_ : 0) * displayFactor() * 0.001;
  return QString::fromStdString(cFixed(v, 2));
}

QString SeqPlotDispRange::xFormat() const {
  const auto [a, b] = plot_->timeRange();
  return QStringLiteral("%.%1f").arg(plotAxisDigits((b - a) * displayFactor()));
}

QString SeqPlotDispRange::yFormat() const {
  const auto [a, b] = plot_->yRange();
  return QStringLiteral("%.%1f").arg(plotAxisDigits(b - a));
}

void SeqPlotDispRange::redrawPlot() const {
  if (redraw) redraw();
}

bool SeqPlotDispRange::applyTimeStart(double v, QString* otherText) {
  const double s = v * secondsPerUnit();
  const auto [start, end] = plot_->timeRange();
  if (s == start) return false;
  const double width = end - start;
  plot_->setTimeRangeStart(s);
  if (lockWidth) {
    plot_->setTimeRangeEnd(s + width);
    if (otherText) *otherText = timeEndText();
  }
  return true;
}

bool SeqPlotDispRange::applyTimeEnd(double v, QString* otherText) {
  const double e = v * secondsPerUnit();
  const auto [start, end] = plot_->timeRange();
  if (e == end) return false;
  const double width = end - start;
  plot_->setTimeRangeEnd(e);
  if (lockWidth) {
    plot_->setTimeRangeStart(e - width);
    if (otherText) *otherText = timeStartText();
  }
  return true;
}

bool SeqPlotDispRange::applyYStart(double v) {
  const auto [a, b] = plot_->yRange();
  if (v == a) return false;
  plot_->setYRange(v, b);
  redrawPlot();
  return true;
}

bool SeqPlotDispRange::applyYEnd(double v) {
  const auto [a, b] = plot_->yRange();
  if (v == b) return false;
  plot_->setYRange(a, v);
  redrawPlot();
  return true;
}

void SeqPlotDispRange::flipY() {
  const auto [a, b] = plot_->yRange();
  plot_->setYRange(b, a);
  redrawPlot();
}

void SeqPlotDispRange::fitY() {
  plot_->fitYRange();
  redrawPlot();
}

void SeqPlotDispRange::timeRangeToData() {
  const auto [a, b] = plot_->dataTimeRange();
  plot_->setTimeRangeStart(a);
  plot_->setTimeRangeEnd(b);
  lockWidth = false;
  redrawPlot();
}

void SeqPlotDispRange::applyOffset(double v) {
  if (!offset_) return;
  *offset_ = double(float(v * secondsPerUnit() * 1000.0));
  if (offsetChanged) offsetChanged();
  redrawPlot();
}

void SeqPlotDispRange::restore() {
  plot_->setTimeRangeStart(savedTime_.first);
  plot_->setTimeRangeEnd(savedTime_.second);
  plot_->setYRange(savedY_.first, savedY_.second);
  if (offset_) *offset_ = savedOffset_;
  if (plot_->timeUnit() != savedUnit_) plot_->setTimeUnit(savedUnit_);
  redrawPlot();
}
