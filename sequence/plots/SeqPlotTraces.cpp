#include "sequence/plots/SeqPlotTraces.h"

#include "sequence/plots/finiteExtremes.h"

#include "plot/LinePlot.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

PlotPixelMap::PlotPixelMap(const rectT<double>& rect, std::pair<double, double> timeRange,
                           std::pair<double, double> yRange)
    : left(rect.minX()),
      right(rect.maxX()),
      upper(rect.minY()),
      lower(rect.maxY()),
      t0(timeRange.first),
      t1(timeRange.second),
      y0(yRange.first),
      y1(yRange.second) {
  width_ = saturatingTrunc<int32_t>(right - left);
  heightNeg_ = saturatingTrunc<int32_t>(upper - lower);
  leftPx_ = saturatingTrunc<int32_t>(left);
  lowerPx_ = saturatingTrunc<int32_t>(lower);
  upperPx_ = saturatingTrunc<int32_t>(upper);
  yInverse_ = y1 == y0 ? 0.0 : 1.0 / (y1 - y0);
}

void PlotPixelMap::xOfTimes(const double* t, int64_t n, int32_t* x) const {
  const int32_t left = leftPx_;
  if (t1 == t0) {
    std::fill_n(x, n, left);
    return;
  }
  if (!(std::abs(int64_t(left)) < (int64_t(1) << 30))) {  // a far-off plot: every column saturated
    for (int64_t i = 0; i < n; ++i) x[i] = xOfTime(t[i]);
    return;
  }
  // q = (t - t0) x W, as xOfTime makes it, times the span's reciprocal lies within 3 units in the
  // last place of the quotient q / span that xOfTime truncates, so within |e| / 2^50 of it: when
  // both ends of that interval truncate alike, so does the quotient. A point at or next to a
  // column's edge, or far off, takes xOfTime's division. Two points at a time on SSE2's lanes
  // (the same operations on each, rounded alike), the last one alone.
  const double start = t0, w = double(width_), inv = 1.0 / (t1 - t0);
  const auto fast = [&](double ti, int32_t* xi) {
    const double q = (ti - start) * w;
    const double e = q * inv;
    const bool near = std::fabs(e) < 0x1p30;
    const double f = near ? e : 0.0;
    const double d = std::fabs(f) * 0x1p-50;
    const int32_t lo = int32_t(f - d), hi = int32_t(f + d);
    *xi = lo + left;
    return near && lo == hi;
  };
  bool sure = true;
  for (int64_t i = 0; i < n; ++i) sure &= fast(t[i], x + i);
  if (!sure)
    for (int64_t i = 0; i < n; ++i)
      if (int32_t xi = 0; !fast(t[i], &xi)) x[i] = xOfTime(t[i]);
}

double PlotPixelMap::timeOfX(double x) const {
  return right == left ? t0 : t0 + (x - left) * (t1 - t0) / (right - left);
}

double PlotPixelMap::valueOfY(double y) const {
  return heightNeg_ == 0 ? y0 : y0 + (y1 - y0) * (y - double(lowerPx_)) / double(heightNeg_);
}

namespace {

bool tracesCanDraw(SeqPlotBase& plot) { return plot.unitCount() >= 1 && plot.canPlot(); }

// The caches of both data sets are rebuilt here, on the calling thread, so that parallel
// readers find them valid.
void tracesPrepareCaches(SeqPlotBase& plot) {
  for (int d = 0; d < 2; ++d)
    if (plot.filter[d].mode != 0 && plot.pointCount() > 0) plot.plotValue(0, 0, d);
}

// Points [begin, end) (counted from the first point drawn) in pixel column x.
struct TraceSpan {
  int32_t x;
  int64_t begin, end;
};

// Points read at a time for the drawing (16 KB of floats).
constexpr int64_t kTraceChunk = 4096;

bool tracesIgnored(const std::vector<uint8_t>& ignored, int64_t i) {
  return i >= 0 && i < int64_t(ignored.size()) && ignored[size_t(i)];
}

}  // namespace

statusT buildTracePaths(SeqPlotBase& plot, int64_t* first, int64_t* last, const PlotPixelMap& map,
                        const TraceChoice& choice, TracePaths* out, const SeqPointTimes* known) {
  out->units = 0;
  out->paths.clear();
  if (!tracesCanDraw(plot)) return kErrGeneral;
  const auto [rangeFirst, rangeLast] = plot.pointRange();
  *first = std::max(*first, rangeFirst);
  *last = std::min(*last, rangeLast);
  if (*last <= *first) return kErrGeneral;
  const int64_t a = *first, b = *last;
  const int64_t units = plot.unitCount();

  const std::vector<uint8_t> ignored = plot.ignoredPoints();
  const bool anyIgnored = !ignored.empty();
  // The runs of points that share a pixel column, found once for all units (points in time
  // order: a column ends when x moves on).
  std::vector<TraceSpan> spans;
  // The column list opens columns rightwards only: on a time range that runs backwards (its
  // start after its end) the points arrive right to left and would all land in the first
  // column. They go in with x negated, which the column list undoes on the way out: the mirror
  // image of the same points on the rising range.
  const int32_t mirror = map.t1 < map.t0 ? -1 : 1;
  // The times a piece at a time, mapped in one pass that needs no division per point.
  {
    const int64_t count = b - a + 1, piece = std::min<int64_t>(count, kTraceChunk);
    // Filled only for times not read already (none, in a first draw): left unsized until then,
    // so that the drawing touches no memory for them.
    std::vector<double> times;
    std::vector<int32_t> xs(static_cast<size_t>(piece));
    spans.reserve(size_t(std::min<int64_t>(count, int64_t(std::abs(map.right - map.left)) + 2)));
    for (int64_t i0 = 0; i0 < count; i0 += piece) {
      const int64_t m = std::min(piece, count - i0);
      // The times already read are mapped where they lie (each point's column depends on its
      // time alone); the rest are asked for as a block.
      int64_t held = 0;
      if (known && a + i0 >= known->first) {
        const int64_t at = a + i0 - known->first;
        held = std::clamp<int64_t>(int64_t(known->times.size()) - at, 0, m);
        if (held > 0) map.xOfTimes(known->times.data() + at, held, xs.data());
      }
      if (held < m) {
        if (times.size() < size_t(m - held)) times.resize(size_t(m - held));
        plot.timeBlock(a + i0 + held, a + i0 + m - 1, times.data());
        map.xOfTimes(times.data(), m - held, xs.data() + held);
      }
      for (int64_t i = 0; i < m; ++i) {
        const int32_t x = xs[size_t(i)];
        if (spans.empty() || spans.back().x != x)
          spans.push_back({x, i0 + i, i0 + i + 1});
        else
          spans.back().end = i0 + i + 1;
      }
    }
  }
  // Where each column's points start, and where the last one ends.
  std::vector<int64_t> starts(spans.size() + 1);
  for (size_t r = 0; r < spans.size(); ++r) starts[r] = spans[r].begin;
  starts[spans.size()] = spans.empty() ? 0 : spans.back().end;
  tracesPrepareCaches(plot);

  std::vector<uint8_t> shown(size_t(2 * units));
  for (int d = 0; d < 2; ++d)
    for (int64_t k = 0; k < units; ++k) shown[size_t(d * units + k)] = plot.isUnitShown(int32_t(k), d);

  out->units = units;
  out->paths.assign(size_t(2 * units), {});
  const auto wanted = [&](size_t j) {
    const int64_t k = int64_t(j) % units;
    if (choice.ownerShowsOnlyActive && choice.highlight >= 0 && k != choice.highlight) return false;
    if (choice.activeOnly && k != choice.highlight) return false;
    if (choice.unit >= 0 && k != choice.unit) return false;
    return shown[j] != 0;
  };
  const auto build = [&](size_t j) {
    const int64_t k = int64_t(j) % units;
    const int d = int(int64_t(j) / units);
    if (!wanted(j)) return;
    // Each column's lowest and highest pixel, handed to the plotting library's column list once
    // per column. The pixel of a value is monotonic in the value, so the column's extreme values
    // give its extreme pixels. Values that are not finite, and ignored points, are left out.
    LinePlot columns;
    columns.xNegated = mirror < 0;
    const float inf = std::numeric_limits<float>::infinity();
    // Without ignored points the values come in pieces that stay in the first-level cache, and
    // the extremes of all the columns of a piece are taken on vector lanes in one call, so the
    // drawing runs near memory speed. Filled whole by plotValues: no zeroing first.
    const int64_t count = b - a + 1;
    const int64_t held = anyIgnored ? count : std::min<int64_t>(count, kTraceChunk);
    const std::unique_ptr<float[]> values(new float[size_t(held)]);
    std::vector<float> los, his;
    if (anyIgnored) {
      plot.plotValues(int32_t(k), d, a, b, values.get());
    } else {
      los.resize(spans.size());
      his.resize(spans.size());
      for (size_t r = 0; r < spans.size();) {
        size_t r2 = r + 1;
        while (r2 < spans.size() && starts[r2 + 1] - starts[r] <= held) ++r2;
        if (starts[r2] - starts[r] <= held) {
          plot.plotValues(int32_t(k), d, a + starts[r], a + starts[r2] - 1, values.get());
          finiteExtremesOfRuns(values.get(), &starts[r], int64_t(r2 - r), &los[r], &his[r]);
        } else {  // a column of more points than a piece holds: piece by piece
          float vlo = inf, vhi = -inf;
          for (int64_t i = starts[r]; i < starts[r + 1]; i += held) {
            const int64_t m = std::min(held, starts[r + 1] - i);
            plot.plotValues(int32_t(k), d, a + i, a + i + m - 1, values.get());
            float lo, hi;
            finiteExtremes(values.get(), m, &lo, &hi);
            vlo = std::min(vlo, lo);
            vhi = std::max(vhi, hi);
          }
          los[r] = vlo;
          his[r] = vhi;
        }
        r = r2;
      }
    }
    for (size_t r = 0; r < spans.size(); ++r) {
      const TraceSpan& sp = spans[r];
      float vlo = inf, vhi = -inf;
      if (anyIgnored) {
        for (int64_t i = sp.begin; i < sp.end; ++i) {
          const float v = values[size_t(i)];
          if (tracesIgnored(ignored, a + i) || !std::isfinite(v)) continue;
          vlo = std::min(vlo, v);
          vhi = std::max(vhi, v);
        }
      } else {
        vlo = los[r];
        vhi = his[r];
      }
      if (!(vlo <= vhi)) continue;
      int32_t y1, y2;
      if (!map.yOfValue(vlo, &y1) || !map.yOfValue(vhi, &y2)) continue;
      columns.addColumn(double(mirror) * double(sp.x), std::min(y1, y2), std::max(y1, y2));
    }
    columns.toPoints(out->paths[j]);
  };
  // One curve (a plot of one ROI) is built here: handing it to a worker and waiting for it cost
  // more than a short course's whole curve.
  size_t curves = 0;
  for (size_t j = 0; j < size_t(2 * units); ++j) curves += wanted(j);
  if (curves <= 1) {
    for (size_t j = 0; j < size_t(2 * units); ++j) build(j);
  } else {
    dispatch_apply(size_t(2 * units), dispatch_get_global_queue(0, 0), build);
  }
  return 0;
}

void unitMeanAndSpread(SeqPlotBase& plot, int64_t point, int d, double* mean, double* spread) {
  const int64_t n = plot.unitCount() - (plot.hasBackgroundUnit() ? 1 : 0);
  *mean = *spread = 0;
  if (n < 1) return;
  double sum = 0, squares = 0;
  for (int64_t k = n - 1; k >= 0; --k) {
    const double v = plot.plotValue(int32_t(k), point, d);
    sum += v;
    squares += v * v;
  }
  *mean = sum / double(n);
  // Rounding can leave the difference a hair below zero for equal values.
  *spread = std::sqrt(std::max(0.0, (squares - sum * sum / double(n)) / double(n)));
}

int32_t unitAtPixel(SeqPlotBase& plot, const PlotPixelMap& map, double mx, double my, bool ownerShowsOnlyActive) {
  if (!tracesCanDraw(plot) || plot.hidesEachCurve()) return -1;
  const double tA = map.timeOfX(double(saturatingTrunc<int32_t>(mx - 3)));
  const double tB = map.timeOfX(double(saturatingTrunc<int32_t>(mx + 3)));
  // On a time range that runs backwards the box's left edge holds the later time: the points
  // under it lie between the two times whichever comes first.
  const int64_t iA = plot.lastFrameAtOrBefore(float(std::min(tA, tB)));
  const int64_t iB = plot.firstFrameAtOrAfter(float(std::max(tA, tB)));
  const double va = map.valueOfY(double(saturatingTrunc<int32_t>(my - 3)));
  const double vb = map.valueOfY(double(saturatingTrunc<int32_t>(my + 3)));
  const double vmin = std::min(va, vb), vmax = std::max(va, vb);
  if (iA > iB) return -1;
  tracesPrepareCaches(plot);
  const std::vector<uint8_t> ignored = plot.ignoredPoints();
  const int64_t units = plot.unitCount();
  const int32_t active = plot.activeUnit();
  for (int d = 0; d < 2; ++d)
    for (int64_t k = 0; k < units; ++k) {
      if (!plot.isUnitShown(int32_t(k), d)) continue;
      if (ownerShowsOnlyActive && active >= 0 && k != active) continue;
      for (int64_t i = iA; i <= iB; ++i) {
        if (tracesIgnored(ignored, i)) continue;
        const double v = plot.plotValue(int32_t(k), i, d);
        if (v >= vmin && v <= vmax) return int32_t(k);
      }
    }
  return -1;
}
