#include "ephys/data/AdPeakMarks.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Indexes far outside any sweep stay far outside instead of wrapping.
int64_t wholePart(double q) { return saturatingTrunc<int64_t>(std::clamp(q, -9.0e18, 9.0e18)); }

// Sample indexes, x of an index and y of a count for one measure in one frame.
struct Mapping {
  rectT<double> f;
  double dt = 0;
  int64_t a = 0, b = 0;
  double lo = 0, hi = 0;  // vertical range in counts
  double ymin = 0, ymax = 0;

  Mapping(const AdPeak& rec, int channel, const rectT<double>& frame) : f(frame) {
    dt = rec.intervalMs();
    a = dt > 0 ? wholePart(rec.disp_starttime / (dt * 0.001)) : 1;
    b = dt > 0 ? wholePart(rec.disp_stoptime / (dt * 0.001)) : 1;
    const AdConvChannel& ch = rec.channels[std::clamp(channel, 0, AdConv::kMaxChannels - 1)];
    lo = ch.displayLow();
    hi = ch.displayHigh();
    ymin = f.o.y + std::min(f.s.y, 0.0);
    ymax = f.o.y + std::max(f.s.y, 0.0);
  }
  int64_t index(double ms) const { return dt > 0 ? wholePart(ms / dt) : 1; }
  double x(double i) const { return b == a ? f.o.x : f.o.x + (i - double(a)) * f.s.x / double(b - a); }
  // Higher counts stand nearer the frame's top, as the trace is drawn: the view's y runs
  // downward, so the range's low end is the frame's bottom edge.
  double y(double v) const { return hi == lo ? ymax : ymax - (v - lo) * std::fabs(f.s.y) / (hi - lo); }
};

AdPeakMarkItem band(const Mapping& m, double fromMs, double widthMs, AdPeakMarkItem::Color c, bool search) {
  AdPeakMarkItem it;
  it.kind = AdPeakMarkItem::kBand;
  it.color = c;
  it.isSearchWindow = search;
  it.x0 = m.x(double(m.index(fromMs)));
  it.x1 = m.x(double(m.index(fromMs + widthMs)));
  return it;
}

AdPeakMarkItem line(AdPeakMarkItem::Color c, double x0, double y0, double x1, double y1) {
  AdPeakMarkItem it;
  it.kind = AdPeakMarkItem::kLine;
  it.color = c;
  it.points = {vec2<double>(x0, y0), vec2<double>(x1, y1)};
  return it;
}

}  // namespace

std::vector<vec2<double>> adChannelRatioTrace(const AdPeak::Peak& p, int ca, int cb, const rectT<double>& frame) {
  std::vector<vec2<double>> out;
  const AdPeak* rec = p.owner;
  if (!rec || rec->heldSampleCount() <= 0 || !(p.ratio_max - p.ratio_min > 0)) return out;
  if (ca >= rec->samples.h_ || cb >= rec->samples.h_) return out;
  const short* A = const_cast<AdPeak*>(rec)->channelData(ca);
  const short* B = const_cast<AdPeak*>(rec)->channelData(cb);
  if (!A || !B) return out;
  const Mapping m(*rec, ca, frame);
  const int64_t first = std::max<int64_t>(m.a, 0), end = std::min<int64_t>(m.b, rec->heldSampleCount());
  if (end <= first) return out;
  auto ratio = [&](int64_t i) {
    if (B[i] == 0) return A[i] > 0 ? 1000.0 : -1000.0;
    return double(A[i]) / double(B[i]);
  };
  auto yOf = [&](double r) { return m.ymax - (r - p.ratio_min) / (p.ratio_max - p.ratio_min) * std::fabs(frame.s.y); };
  auto push = [&](double x, double y) {
    if (!out.empty() && out.back().x == x && out.back().y == y) return;
    out.emplace_back(x, y);
  };
  const double columns = std::fabs(frame.s.x);
  const double perColumn = columns > 0 ? double(end - first) / columns : 0;
  if (perColumn <= 1) {
    for (int64_t i = first; i < end; ++i) push(m.x(double(i)), yOf(ratio(i)));
    return out;
  }
  push(m.x(double(first)), yOf(ratio(first)));
  for (int64_t c = 0; c < int64_t(columns); ++c) {
    const int64_t i0 = first + int64_t(double(c) * perColumn);
    const int64_t i1 = std::min<int64_t>(end, first + int64_t(double(c + 1) * perColumn));
    if (i1 <= i0) continue;
    double lo = ratio(i0), hi = lo;
    for (int64_t i = i0 + 1; i < i1; ++i) {
      lo = std::min(lo, ratio(i));
      hi = std::max(hi, ratio(i));
    }
    const double x = m.x(double(i0));
    push(x, yOf(lo));
    push(x, yOf(hi));
  }
  push(m.x(double(end - 1)), yOf(ratio(end - 1)));
  return out;
}

std::vector<AdPeakMarkItem> adPeakMarkItems(AdPeak::Peak& p, const rectT<double>& frame, bool drawWindows,
                                            bool drawResults, bool reevaluate) {
  std::vector<AdPeakMarkItem> out;
  AdPeak* rec = p.owner;
  if (!rec || rec->heldSampleCount() <= 0 || p.ignore_me || p.peak_mode == AdPeak::kLevel ||
      p.peak_mode > AdPeak::kCount || p.peak_mode < 0)
    return out;
  if (p.peak_mode == AdPeak::kChannelRatio) {
    AdPeakMarkItem it;
    it.kind = AdPeakMarkItem::kRatioTrace;
    it.color = AdPeakMarkItem::kPeakColor;
    it.points = adChannelRatioTrace(p, 0, 1, frame);
    if (!it.points.empty()) out.push_back(std::move(it));
    return out;
  }
  const Mapping m(*rec, p.peakchan, frame);
  const int mode = p.peak_mode;
  const bool levelModes = mode == AdPeak::kPeakMin || mode == AdPeak::kPeakMax || mode == AdPeak::kPeakBoth;
  if (drawWindows) {
    if (mode == AdPeak::kMean || mode == AdPeak::kTau || mode == AdPeak::kSlopeRise || mode == AdPeak::kSlopeFall ||
        mode == AdPeak::kCount)
      out.push_back(band(m, p.peak_search_from_ms, p.peak_search_width_ms, AdPeakMarkItem::kPeakColor, true));
    if (levelModes && !p.is_peak_manual) {
      out.push_back(band(m, p.baseline_from_ms, p.baseline_width_ms, AdPeakMarkItem::kBaseColor, false));
      out.push_back(band(m, p.peak_search_from_ms, p.peak_search_width_ms, AdPeakMarkItem::kPeakColor, true));
    }
  }
  if (!drawResults || !p.resultValid) return out;
  if (reevaluate && p.isValid() && !p.ignore_me) p.measure();
  // Results of another sweep are not drawn over this one.
  if (rec->exp_time_of_peak_calc != rec->exp_time) return out;
  const int64_t s0 = m.index(p.peak_search_from_ms), s1 = m.index(p.peak_search_from_ms + p.peak_search_width_ms);
  const double left = m.f.o.x, right = m.f.o.x + m.f.s.x;
  if (levelModes || mode == AdPeak::kMean) {
    if (levelModes) {
      const double b0 = p.is_peak_manual ? left : m.x(double(m.index(p.baseline_from_ms)));
      const double b1 = p.is_peak_manual ? right : m.x(double(m.index(p.baseline_from_ms + p.baseline_width_ms)));
      out.push_back(line(AdPeakMarkItem::kBaseColor, b0, m.y(p.base), b1, m.y(p.base)));
    }
    const bool wide = levelModes && p.is_peak_manual;
    out.push_back(line(AdPeakMarkItem::kPeakColor, wide ? left : m.x(double(s0)), m.y(p.peakval),
                       wide ? right : m.x(double(s1)), m.y(p.peakval)));
    return out;
  }
  const AdConvChannel& ch = rec->channels[std::clamp(int(p.peakchan), 0, AdConv::kMaxChannels - 1)];
  if (mode == AdPeak::kTau) {
    // Curves in units, placed with the channel's range in units.
    const double ulo = (m.lo - ch.scale0) * ch.scale, uhi = (m.hi - ch.scale0) * ch.scale;
    auto yUnits = [&](double v) { return uhi == ulo ? m.ymax : m.ymax - (v - ulo) * std::fabs(m.f.s.y) / (uhi - ulo); };
    const double fl = std::min(left, right), fr = std::max(left, right);
    const double p0 = std::max(std::min(m.x(double(s0)), m.x(double(s1))), fl);
    const double p1 = std::min(std::max(m.x(double(s0)), m.x(double(s1))), fr);
    const double t0 = 1000 * rec->disp_starttime, t1 = 1000 * rec->disp_stoptime;
    const double* k = p.k;
    std::vector<std::function<double(double)>> curves;
    if (p.fitType == 0) {
      curves.push_back([k](double t) { return k[0] + k[1] * std::exp(-k[2] * t); });
    } else if (p.fitType == 1) {
      curves.push_back([k](double t) { return k[0] + k[1] * std::exp(-k[2] * t) + k[3] * std::exp(-k[4] * t); });
      curves.push_back([k](double t) { return k[0] + k[1] * std::exp(-k[2] * t); });
      curves.push_back([k](double t) { return k[0] + k[3] * std::exp(-k[4] * t); });
    } else if (p.fitType == 2) {
      for (int i = 0; i < 3; ++i) curves.push_back([k](double t) { return k[0] + k[1] * t; });
    }
    for (const auto& fn : curves) {
      AdPeakMarkItem it;
      it.kind = AdPeakMarkItem::kCurve;
      it.color = AdPeakMarkItem::kFitColor;
      for (double px = std::floor(p0); px <= p1 && m.f.s.x != 0; px += 1) {
        const double t = (px - m.f.o.x) * (t1 - t0) / m.f.s.x + t0;
        it.points.emplace_back(px, yUnits(fn(t)));
      }
      out.push_back(std::move(it));
    }
    return out;
  }
  const int64_t n = rec->heldSampleCount();
  const short* data = p.peakchan >= 0 && p.peakchan < rec->samples.h_ ? rec->channelData(p.peakchan) : nullptr;
  if (mode == AdPeak::kSlopeRise || mode == AdPeak::kSlopeFall) {
    const int64_t lag = m.dt > 0 ? wholePart(p.peak_width_pre_100us * 0.1 / m.dt) : 1;
    // The peak position comes from the stored header: it is used only when it lies in the sweep.
    if (lag == 0 || !data || p.peak_time_u < 0 || p.peak_time_u >= n) return out;
    const double slope = double(p.peakval) / double(lag) * (mode == AdPeak::kSlopeFall ? -1 : 1);
    const double v = data[p.peak_time_u];
    const double ya = m.y(v + slope * double(s0 - p.peak_time_u)), yb = m.y(v + slope * double(s1 - p.peak_time_u));
    if (std::fabs(ya) > 5000 && std::fabs(yb) > 5000) {
      const double x = m.x(double(p.peak_time_u));
      out.push_back(line(AdPeakMarkItem::kPeakColor, x, m.ymin, x, m.ymax));
    } else {
      out.push_back(line(AdPeakMarkItem::kPeakColor, m.x(double(s0)), ya, m.x(double(s1)), yb));
    }
    return out;
  }
  if (mode == AdPeak::kCount && data && p.peakchan < rec->channel_num) {
    for (int64_t k = 0; k < p.eventPositions.count(); ++k) {
      const int e = *p.eventPositions.elementAt(k);
      if (e < 0 || e >= n) continue;
      AdPeakMarkItem it;
      it.kind = AdPeakMarkItem::kMarker;
      it.color = AdPeakMarkItem::kPeakColor;
      // On the trace: the event sample's count on the channel's count range, as the trace and
      // the level lines are placed (its value in units on that range sat elsewhere).
      double x = m.x(double(e)), y = m.y(double(data[e]));
      it.points.emplace_back(x, y);
      // A pointer standing above the event, its tip on the trace: the steps are in the view's
      // own y, which runs downward, so only the heights of the levels are turned round, not the
      // marker's shape.
      for (auto [dx, dy] : {std::pair{-3.0, -3.0}, {0.0, -2.0}, {6.0, 0.0}, {0.0, 2.0}}) {
        x += dx;
        y += dy;
        it.points.emplace_back(x, y);
      }
      out.push_back(std::move(it));
    }
  }
  return out;
}
