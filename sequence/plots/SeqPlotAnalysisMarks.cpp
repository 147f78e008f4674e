#include "sequence/plots/SeqPlotAnalysisMarks.h"

#include "sequence/plots/SeqPlotRangePicker.h"
#include "ephys/formats/adTimeUnits.h"

#include <algorithm>
#include <cmath>

namespace {

struct MarksMap {
  double left, width, upper, lower, t0, t1, y0, y1;
  explicit MarksMap(const SeqPlotAnalysisView& v)
      : left(v.area.minX()),
        width(v.area.maxX() - v.area.minX()),
        upper(v.area.minY()),
        lower(v.area.maxY()),
        t0(v.timeRange.first),
        t1(v.timeRange.second),
        y0(v.yRange.first),
        y1(v.yRange.second) {}
  double xp(double t) const { return t1 == t0 ? left : left + width * (t - t0) / (t1 - t0); }
  double len(double d) const { return t1 == t0 ? 0 : width * d / (t1 - t0); }
  double yp(double v) const { return y1 == y0 ? lower : lower + (upper - lower) * (v - y0) / (y1 - y0); }
};

}  // namespace

std::vector<SeqPlotAnalysisBand> seqPlotAnalysisBands(const SeqPlotAnalyzeParam& p, const SeqPlotAnalysisView& v,
                                                      bool hasResults, bool dark) {
  std::vector<SeqPlotAnalysisBand> out;
  if (!v.dialogOpen && !hasResults) return out;
  const MarksMap m(v);
  const double f = dark ? 0.6 : 1.0;
  for (int i = 0; i < kSeqPlotAnalysisRangeCount; ++i) {
    if (!seqPlotAnalysisRangeOn(p, i)) continue;
    SeqPlotAnalyzeParam copy = p;
    const double* r = seqPlotAnalysisRangeValues(&copy, i);
    const double a = m.xp(r[0]), b = m.xp(r[1]);
    const RGBColor c = seqPlotAnalysisRange(i).colour;
    out.push_back({std::min(a, b), std::max(a, b), c.red * f / 65535.0, c.green * f / 65535.0,
                   c.blue * f / 65535.0, 0.25});
  }
  return out;
}

std::vector<SeqPlotAnalysisMarks> seqPlotAnalysisMarks(const SeqPlotBase& plot, const SeqPlotAnalyzeParam& p,
                                                       const std::vector<SeqPlotAnalyzeResult>& results,
                                                       const SeqPlotAnalysisView& v,
                                                       std::optional<int> fitTimeUnit) {
  std::vector<SeqPlotAnalysisMarks> out;
  if (results.empty() || v.dialogOpen) return out;
  const MarksMap m(v);
  // The fit's parameters belong to the time base it was made in, which a later change of the
  // plot's unit leaves behind: drawn in the new one, a decay of 6 s read as one of 6 ms and the
  // curve fell flat at once beside the trace it was fitted to.
  const AdTimeUnit* unit = adTimeUnit(fitTimeUnit.value_or(plot.timeUnit()));
  const double u = unit ? unit->inverse : 1.0;
  const int32_t active = plot.activeUnit();
  for (int32_t k = int32_t(std::min<int64_t>(plot.unitCount(), int64_t(results.size()))) - 1; k >= 0; --k) {
    if (plot.showsOnlyActive() && active >= 0 && k != active) continue;
    const SeqPlotAnalyzeResult& r = results[size_t(k)];
    SeqPlotAnalysisMarks mk;
    mk.unit = k;
    mk.colour = plot.unitColor(k);
    auto horizontal = [&](double t, double value, double length) {
      const vec2<double> a(m.xp(t), m.yp(value));
      mk.dashed.push_back({a, vec2<double>(a.x + length, a.y)});
    };
    for (int which = 0; which < 2; ++which) {
      if (which == 0 ? !p.maxOn : !p.minOn) continue;
      const SeqPlotExtremeResult& e = which == 0 ? r.max : r.min;
      const double before = which == 0 ? p.maxWindowBefore : p.minWindowBefore;
      const double after = which == 0 ? p.maxWindowAfter : p.minWindowAfter;
      horizontal(plot.timeOfPoint(e.point) - before, e.average, m.len(before + after));
      if (!p.baselineOn) continue;
      // The point a fraction L of the way from the baseline to the extreme.
      auto level = [&](double l) { return double(float(e.average) - (r.baseline - float(e.average)) * float(l - 1)); };
      if (p.durationOn) horizontal(e.durationStart, level(p.durationLevel), m.len(e.durationEnd - e.durationStart));
      if (p.riseOn) {
        horizontal(e.riseStart, level(p.riseLevelFrom), m.len(e.riseEnd - e.riseStart));
        mk.dashed.push_back({mk.dashed.back().second, vec2<double>(m.xp(e.riseEnd), m.yp(level(p.riseLevelTo)))});
      }
      if (p.decayOn) {
        horizontal(e.decayEnd, level(p.decayLevelFrom), -m.len(e.decayEnd - e.decayStart));
        mk.dashed.push_back({mk.dashed.back().second, vec2<double>(m.xp(e.decayStart), m.yp(level(p.decayLevelTo)))});
      }
    }
    if (p.baselineOn)
      horizontal(p.baselineRange[0], r.baseline, m.len(std::fabs(p.baselineRange[0] - p.baselineRange[1])));
    if (p.slopeOn && r.slopeFound) {
      const double s = analysisLineSlope(r.slopeStep[0], r.slopeStep[1]);
      if (std::fabs(s) < 1e37) {
        auto at = [&](double t) { return r.slopeOrigin[1] + s * (t - r.slopeOrigin[0]); };
        mk.dashed.push_back({vec2<double>(m.xp(p.slopeRange[0]), m.yp(at(p.slopeRange[0]))),
                             vec2<double>(m.xp(p.slopeRange[1]), m.yp(at(p.slopeRange[1])))});
      }
    }
    if (p.fitOn && r.fitOK) {
      const float* k5 = r.fitParams;
      // On a time range that runs backwards (its start after its end) the fit's end lies left of
      // its start: the columns run from the end's to the start's, the mirror image of the rising
      // range (from the start's they held none).
      const bool backwards = m.t1 < m.t0;
      const double xFrom = m.xp(backwards ? p.fitRange[1] : p.fitRange[0]);
      const double xEnd = m.xp(backwards ? p.fitRange[0] : p.fitRange[1]);
      for (double x = std::trunc(xFrom); x <= xEnd && mk.fit.size() < 100000; x += 1) {
        const double t = m.width == 0 ? m.t0 : m.t0 + (m.t1 - m.t0) * (x - m.left) / m.width;
        const double s = t / u;
        double val = p.fitKind == 3 ? double(k5[1]) * s + double(k5[0])
                                    : double(k5[0]) + double(k5[1]) * std::exp(double(k5[2]) * s);
        if (p.fitKind == 2) val += double(k5[3]) * std::exp(double(k5[4]) * s);
        mk.fit.push_back(vec2<double>(x, m.yp(val)));
      }
    }
    // The shown range's earlier and later ends, whichever way it runs.
    const double tLo = std::min(m.t0, m.t1), tHi = std::max(m.t0, m.t1);
    if (p.eventDetectOn)
      for (const SeqPlotAnalyzeEvent& ev : r.events)
        if (ev.time + ev.duration >= tLo && ev.time <= tHi)
          horizontal(ev.time, ev.baseline + p.eventThreshold, m.len(ev.duration));
    out.push_back(std::move(mk));
  }
  return out;
}
