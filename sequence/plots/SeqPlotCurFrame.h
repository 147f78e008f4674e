#pragma once
// The current frame on a time-course plot, without its window: the mapping between the plot
// rectangle and times and values, where the dashed current-frame marker stands, whether the
// mouse is close enough to grab it, and the numbers the mouse readout and an Option-click print.
//
// The plot rectangle is y-down (its upper edge shows the end of the value range); its width and
// height may be negative. Times are seconds; the readout shows them in the owner's time unit.

#include "core/geometry.h"

#include <QString>

#include <utility>

// Decimals printed for a value on an axis of that span: 3 when |span| <= 1e-15 (or not a number),
// else the integer part of 3 - log10(|span|), from 0 to 17.
int plotAxisDigits(double span);
// "%.*f" of the value with the digits of the span, "." whatever the locale.
QString plotAxisText(double value, double span);

struct CurFrameMap {
  CurFrameMap(const rectT<double>& plotRect, std::pair<double, double> timeRange,
              std::pair<double, double> yRange);

  double left, right, upper, lower;
  double t0, t1, y0, y1;

  // Start of the range when the rectangle (or the range) has no extent.
  double timeAtX(double x) const;
  double valueAtY(double y) const;
  double xOfTime(double t) const;
  // Inside the rectangle, edges included.
  bool contains(vec2<double> p) const;
};

// Where the marker of the time t is stroked: 1 point left of the right edge when it would lie
// closer to it than that. False when it falls outside the rectangle (nothing drawn).
bool currentFrameMarkerX(const CurFrameMap& map, double t, double* x);

// Whether a click at `mouse` grabs the marker: never while acquiring; only inside the view's
// bounds grown by 4 points; then within 6 points of the marker (unshifted), of the view's left
// edge (x = 0) or of its right edge.
bool isNearCurrentFrameMarker(const CurFrameMap& map, const rectT<double>& viewBounds, double currentTime,
                              vec2<double> mouse, bool acquiring);

// The readout at the mouse: the value under it with the digits of the value span, and the time
// in the owner's unit with the digits of the displayed time span.
struct CurFrameReadout {
  QString value;
  QString time;
};
CurFrameReadout curFrameReadout(const CurFrameMap& map, vec2<double> mouse, int timeUnit);
// The line an Option-click appends to the Log: "time, value\n".
QString curFrameLogLine(const CurFrameMap& map, vec2<double> mouse, int timeUnit);
