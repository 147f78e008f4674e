#include "sequence/plots/SeqPlotCurFrame.h"

#include "ephys/formats/adTimeUnits.h"

#include <algorithm>
#include <cmath>

int plotAxisDigits(double span) {
  // Spans at or below 1e-15 print with 3 decimals, so no span asks for more than 17: a small
  // span keeps the digits it needs (a span that is not a number prints like an empty one).
  const double a = std::fabs(span);
  if (!(a > 1e-15)) return 3;
  const double d = std::trunc(3 - std::log10(a));
  return d < 0 ? 0 : int(d);
}

QString plotAxisText(double value, double span) {
  return QString::fromStdString(cFixed(value, plotAxisDigits(span)));
}

CurFrameMap::CurFrameMap(const rectT<double>& r, std::pair<double, double> timeRange, std::pair<double, double> yRange)
    : left(r.minX()),
      right(r.maxX()),
      upper(r.minY()),
      lower(r.maxY()),
      t0(timeRange.first),
      t1(timeRange.second),
      y0(yRange.first),
      y1(yRange.second) {}

double CurFrameMap::timeAtX(double x) const { return right == left ? t0 : t0 + (x - left) * (t1 - t0) / (right - left); }

double CurFrameMap::valueAtY(double y) const {
  return upper == lower ? y0 : y0 + (y - lower) * (y1 - y0) / (upper - lower);
}

double CurFrameMap::xOfTime(double t) const { return t1 == t0 ? left : left + (t - t0) * (right - left) / (t1 - t0); }

bool CurFrameMap::contains(vec2<double> p) const { return p.x >= left && p.x <= right && p.y >= upper && p.y <= lower; }

bool currentFrameMarkerX(const CurFrameMap& map, double t, double* x) {
  double mx = map.xOfTime(t);
  if (map.right - mx < 1) mx -= 1;
  *x = mx;
  return mx >= map.left && mx <= map.right;
}

bool isNearCurrentFrameMarker(const CurFrameMap& map, const rectT<double>& viewBounds, double currentTime,
                              vec2<double> mouse, bool acquiring) {
  if (acquiring) return false;
  const double l = viewBounds.minX() - 4, r = viewBounds.maxX() + 4;
  const double u = viewBounds.minY() - 4, b = viewBounds.maxY() + 4;
  if (!(mouse.x >= l && mouse.x <= r && mouse.y >= u && mouse.y <= b)) return false;
  const double toMarker = std::fabs(map.xOfTime(currentTime) - mouse.x);
  const double toLeft = std::fabs(mouse.x);
  const double toRight = std::fabs(mouse.x - viewBounds.maxX());
  // A NaN distance (a NaN current time) never wins the comparison.
  double d = toLeft < toRight ? toLeft : toRight;
  if (toMarker < d) d = toMarker;
  return d <= 6;
}

CurFrameReadout curFrameReadout(const CurFrameMap& map, vec2<double> mouse, int timeUnit) {
  const double f = adTimeUnitFactor(timeUnit);
  return {plotAxisText(map.valueAtY(mouse.y), map.y1 - map.y0),
          plotAxisText(map.timeAtX(mouse.x) * f, (map.t1 - map.t0) * f)};
}

QString curFrameLogLine(const CurFrameMap& map, vec2<double> mouse, int timeUnit) {
  const CurFrameReadout r = curFrameReadout(map, mouse, timeUnit);
  return r.time + QStringLiteral(", ") + r.value + QLatin1Char('\n');
}
