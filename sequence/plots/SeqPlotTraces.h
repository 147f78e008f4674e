#pragma once
// The curves of a time-course plot as pixel polylines, without a window: the pixel of a time and
// of a value inside the plot rectangle, one curve per unit and data set reduced to the lowest
// and highest pixel of each column (built in parallel), the mean and spread over the units, and
// the unit whose curve passes near a pixel. The window strokes what this computes.

#include "sequence/plots/SeqPlotBase.h"
#include "core/geometry.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <cstdint>
#include <vector>

// Pixels of times and values. The rectangle may have negative sizes; the views are flipped, so
// the upper edge has the smaller y.
class PlotPixelMap {
 public:
  PlotPixelMap(const rectT<double>& rect, std::pair<double, double> timeRange, std::pair<double, double> yRange);

  double left, right, upper, lower;
  double t0, t1, y0, y1;

  // (int)((t - t0) x W / (t1 - t0)) + (int)left, W the whole width; (int)left when t1 equals t0.
  // Not clamped (the drawing is clipped); far-off times saturate.
  // xOfTime of n times, without a division per time.
  void xOfTimes(const double* t, int64_t n, int32_t* x) const;
  // Inline: the drawing maps every point's time, and the call cost more than the mapping.
  int32_t xOfTime(double t) const {
    if (t1 == t0) return leftPx_;
    // (t - t0) x W, then divided by the span, in the order the pixel rule reads: a scale taken
    // first rounds otherwise, and put a range's far end on frames 0 .. 13 s over 60 pixels one
    // column short of the edge (60 / 13 x 13 is 59.999...).
    const int64_t x = int64_t(saturatingTrunc<int32_t>((t - t0) * double(width_) / (t1 - t0))) + leftPx_;
    return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  }
  // (int)((v - y0) x Hn / (y1 - y0)) + (int)lower (Hn the negative whole height), then clamped
  // between the upper and lower edge; false for a value that is not finite (it has no pixel).
  // Inline, as xOfTime: the drawing maps two values a pixel column.
  bool yOfValue(double v, int32_t* y) const {
    if (!std::isfinite(v)) return false;
    // (v - y0) x Hn, then divided by the span, in the order the pixel rule reads, as for x: a
    // scale taken first put the top of a range 0 .. 7 over 115 pixels one row below the upper
    // edge (7 x (-115 / 7) is -114.99...). The quotient's truncation is had without the division
    // where the product with the span's reciprocal provably truncates alike (see xOfTimes).
    double above = 0;
    if (y1 != y0) {
      const double q = (v - y0) * double(heightNeg_);
      const double e = q * yInverse_;
      const double d = std::fabs(e) * 0x1p-50;
      if (std::fabs(e) < 0x1p30 && int32_t(e - d) == int32_t(e + d))
        above = double(int32_t(e - d));
      else
        above = std::trunc(q / (y1 - y0));
    }
    // Clamped as a double, so that the conversion never meets a value outside the edges.
    const double raw = above + double(lowerPx_);
    *y = int32_t(std::clamp(raw, double(std::min(upperPx_, lowerPx_)), double(std::max(upperPx_, lowerPx_))));
    return true;
  }
  // The time under pixel column x and the value under pixel row y (the inverses above, without
  // truncation); t0 and y0 when the span is empty.
  double timeOfX(double x) const;
  double valueOfY(double y) const;

 private:
  int32_t width_, heightNeg_, leftPx_, lowerPx_, upperPx_;
  double yInverse_;  // 1 / (y1 - y0), 0 for an empty span
};

// Which curves to build.
struct TraceChoice {
  int32_t unit = -1;           // only this unit; -1 for all
  int32_t highlight = -1;      // the hovered or active unit, -1 for none
  bool activeOnly = false;     // only the highlighted unit
  bool ownerShowsOnlyActive = false;
};

// One polyline per unit and data set, element d x units + k; empty for curves not drawn.
struct TracePaths {
  int64_t units = 0;
  std::vector<std::vector<vec2<double>>> paths;
  const std::vector<vec2<double>>& at(int64_t unit, int d) const { return paths[size_t(d * units + unit)]; }
};

// Builds the curves of points *first .. *last (clamped to the plot's point range and written
// back) in parallel, one unit and data set per iteration. Ignored points and values that are not
// finite are left out. The filtered caches are brought up to date on the calling thread first.
// 0, or 256 when nothing can be drawn (no unit, nothing to plot, an empty range).
// `known`, when given, holds times of points already read (pointRangeUnder's): those are not
// asked for again.
statusT buildTracePaths(SeqPlotBase& plot, int64_t* first, int64_t* last, const PlotPixelMap& map,
                        const TraceChoice& choice, TracePaths* out, const SeqPointTimes* known = nullptr);

// The mean and the population spread over units n - 1 down to 0 of the plotted values at a
// point, n = unitCount less the background unit; both 0 when n < 1. Not-a-number values take
// part as they are (a curve that is not a number makes the mean one too).
void unitMeanAndSpread(SeqPlotBase& plot, int64_t point, int d, double* mean, double* spread);

// The unit whose curve passes through the box of +-3 pixels around (mx, my): data set 0 before
// data set 1, the lower unit first; -1 for none.
int32_t unitAtPixel(SeqPlotBase& plot, const PlotPixelMap& map, double mx, double my, bool ownerShowsOnlyActive);
