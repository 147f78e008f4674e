#pragma once
// The curve drawing and the unit read-out as they were before the column extremes went onto
// vector lanes and the values were read as blocks, kept to compare the new code with, bit for
// bit.

#include "sequence/plots/SeqPlotTraces.h"

#include "plot/LinePlot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace formerTraces {

inline bool tracesCanDraw(SeqPlotBase& plot) { return plot.unitCount() >= 1 && plot.canPlot(); }

inline void tracesPrepareCaches(SeqPlotBase& plot) {
  for (int d = 0; d < 2; ++d)
    if (plot.filter[d].mode != 0 && plot.pointCount() > 0) plot.plotValue(0, 0, d);
}

struct TraceSpan {
  int32_t x;
  int64_t begin, end;
};

inline bool tracesIgnored(const std::vector<uint8_t>& ignored, int64_t i) {
  return i >= 0 && i < int64_t(ignored.size()) && ignored[size_t(i)];
}

inline statusT buildTracePaths(SeqPlotBase& plot, int64_t* first, int64_t* last, const PlotPixelMap& map,
                               const TraceChoice& choice, TracePaths* out) {
  out->units = 0;
  out->paths.clear();
  if (!tracesCanDraw(plot)) return kErrGeneral;
  const auto [rangeFirst, rangeLast] = plot.pointRange();
  *first = std::max(*first, rangeFirst);
  *last = std::min(*last, rangeLast);
  if (*last <= *first) return kErrGeneral;
  const int64_t a = *first, b = *last;
  const int64_t units = plot.unitCount();

  std::vector<int32_t> xs(size_t(b - a + 1));
  for (int64_t i = a; i <= b; ++i) xs[size_t(i - a)] = map.xOfTime(plot.timeOfPoint(i));
  const std::vector<uint8_t> ignored = plot.ignoredPoints();
  const bool anyIgnored = !ignored.empty();
  std::vector<TraceSpan> spans;
  for (int64_t i = 0; i <= b - a; ++i) {
    if (spans.empty() || spans.back().x != xs[size_t(i)])
      spans.push_back({xs[size_t(i)], i, i + 1});
    else
      spans.back().end = i + 1;
  }
  tracesPrepareCaches(plot);

  std::vector<uint8_t> shown(size_t(2 * units));
  for (int d = 0; d < 2; ++d)
    for (int64_t k = 0; k < units; ++k) shown[size_t(d * units + k)] = plot.isUnitShown(int32_t(k), d);

  out->units = units;
  out->paths.assign(size_t(2 * units), {});
  for (size_t j = 0; j < size_t(2 * units); ++j) {
    const int64_t k = int64_t(j) % units;
    const int d = int(int64_t(j) / units);
    if (choice.ownerShowsOnlyActive && choice.highlight >= 0 && k != choice.highlight) continue;
    if (choice.activeOnly && k != choice.highlight) continue;
    if (choice.unit >= 0 && k != choice.unit) continue;
    if (!shown[j]) continue;
    const std::unique_ptr<float[]> values(new float[size_t(b - a + 1)]);
    plot.plotValues(int32_t(k), d, a, b, values.get());
    LinePlot columns;
    const float inf = std::numeric_limits<float>::infinity();
    for (const TraceSpan& sp : spans) {
      float vlo = inf, vhi = -inf;
      if (anyIgnored) {
        for (int64_t i = sp.begin; i < sp.end; ++i) {
          const float v = values[size_t(i)];
          if (tracesIgnored(ignored, a + i) || !std::isfinite(v)) continue;
          vlo = std::min(vlo, v);
          vhi = std::max(vhi, v);
        }
      } else {
        for (int64_t i = sp.begin; i < sp.end; ++i) {
          const float v = values[size_t(i)];
          const bool ok = std::isfinite(v);
          vlo = std::min(vlo, ok ? v : inf);
          vhi = std::max(vhi, ok ? v : -inf);
        }
      }
      if (!(vlo <= vhi)) continue;
      int32_t y1, y2;
      if (!map.yOfValue(vlo, &y1) || !map.yOfValue(vhi, &y2)) continue;
      columns.add(vec2<double>(sp.x, std::min(y1, y2)));
      columns.add(vec2<double>(sp.x, std::max(y1, y2)));
    }
    columns.toPoints(out->paths[j]);
  }
  return 0;
}

// SeqPlotBase::readUnit: one value() call per point, ignored points taking the previous value.
template <class T>
void readUnit(const SeqPlotBase& plot, T* out, int32_t unit, int d) {
  const std::vector<uint8_t> ignored = plot.ignoredPoints();
  const int64_t n = plot.pointCount();
  if (n < 1) return;
  const auto isIgnored = [&](int64_t i) { return i < int64_t(ignored.size()) && ignored[size_t(i)]; };
  out[0] = T(plot.value(unit, 0, d));
  int64_t leading = isIgnored(0) ? 1 : 0;
  bool inLeadingRun = leading > 0;
  for (int64_t i = 1; i < n; ++i) {
    if (isIgnored(i)) {
      out[i] = out[i - 1];
      if (inLeadingRun) ++leading;
    } else {
      out[i] = T(plot.value(unit, i, d));
      inLeadingRun = false;
    }
  }
  if (leading > 0 && leading < n) std::fill(out, out + leading, out[leading]);
}

}  // namespace formerTraces
