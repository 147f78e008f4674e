#include "sequence/plots/SeqPlotLinkedSweep.h"

#include "sequence/plots/SeqPlotTraces.h"

#include <algorithm>
#include <cmath>

rectT<double> seqPlotTraceRect(const rectT<double>& plotRect, bool sweepShown, int32_t edge1) {
  if (!sweepShown) return plotRect;
  const double upper = plotRect.o.y + std::min(plotRect.s.y, 0.0);
  const double height = std::fabs(plotRect.s.y);
  const double lower = upper + double(edge1) * height / 100.0;
  // The upper edge stays; the rectangle keeps its orientation.
  rectT<double> r = plotRect;
  if (r.s.y >= 0) {
    r.o.y = upper;
    r.s.y = lower - upper;
  } else {
    r.o.y = lower;
    r.s.y = upper - lower;
  }
  return r;
}

namespace {

// Keeps the finite points; the point after a dropped one starts a new piece.
SweepPath linkedSweepFinitePoints(const SweepPath& in) {
  SweepPath out;
  out.reserve(in.size());
  bool broken = true;
  for (const SweepPathPoint& q : in) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
      broken = true;
      continue;
    }
    SweepPathPoint p = q;
    if (broken) p.move = true;
    broken = false;
    out.push_back(p);
  }
  return out;
}

}  // namespace

bool seqPlotLinkedSweep(AdConv& ad, const SeqPlotBase& plot, const rectT<double>& plotRect,
                        const LinkedSweepOptions& options, LinkedSweepDrawing* out) {
  if (!out || !ad.databuf_valid || plot.pointCount() < 1) return false;
  const auto [t0, t1] = plot.timeRange();
  const double s = plot.timeOfPoint(0);
  if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(s)) return false;
  const PlotPixelMap map(plotRect, {t0, t1}, {0.0, 1.0});
  const double height = std::fabs(plotRect.s.y);
  const double ya = map.upper + double(options.edge1) * height / 100.0;
  const double yb = map.upper + double(options.edge2) * height / 100.0;
  const double xa = map.xOfTime(t0), xb = map.xOfTime(t1);
  out->band = rectT<double>(std::min(xa, xb), std::min(ya, yb), std::fabs(xb - xa), std::fabs(yb - ya));
  out->channels.clear();
  out->lineWidth = options.lineWidth < 1 ? 0.1 : double(options.lineWidth);
  out->label = ad.dataIDString().left(11);
  if (!out->label.isEmpty()) out->label = QStringLiteral("ad: ") + out->label;
  if (!(out->band.s.x > 0)) return false;
  // A plot that counts frames (no recorded times, no frame interval) has no seconds to lay the
  // record's under: the band says so instead of placing the sweep at a made-up time a frame.
  if (plot.countsFrames()) {
    out->label = (out->label.isEmpty() ? QStringLiteral("ad") : out->label) +
                 QStringLiteral(" (frames have no times: no sweep)");
    return true;
  }

  // The record's own display range is borrowed for the drawing and given back as it was; its
  // window is not made to render again for it.
  const double savedStart = ad.disp_starttime, savedStop = ad.disp_stoptime;
  const int32_t savedRerender = ad.needsRerender;
  ad.AdConv::setDisplayRange(t0 - s, t1 - s);
  // The range is clamped to the record (it has nothing before its time 0): the frame covers the
  // times it kept, so the sweep starts at the x of its time 0 and keeps the plot's time scale.
  // On a time range that runs backwards (its start after its end) the record's time 0 lies at
  // the band's right: the band is cut on that side, and the sweep drawn as the mirror image.
  const bool backwards = t1 < t0;
  const double xStart = double(map.xOfTime(ad.disp_starttime + s)), xStop = double(map.xOfTime(ad.disp_stoptime + s));
  const double left = std::max(out->band.minX(), backwards ? xStop : xStart);
  const double right = std::min(out->band.maxX(), backwards ? xStart : xStop);
  if (!backwards && left > out->band.minX() && left < out->band.maxX()) {
    out->band.s.x = out->band.maxX() - left;
    out->band.o.x = left;
  }
  if (backwards && right < out->band.maxX() && right > out->band.minX()) out->band.s.x = right - out->band.minX();
  if (right > left && ad.disp_stoptime > ad.disp_starttime) {
    const SweepFrame frame{double(map.xOfTime(ad.disp_starttime + s)), double(map.xOfTime(ad.disp_stoptime + s)),
                           out->band.maxY(), out->band.minY()};
    const int channels = std::clamp<int32_t>(ad.channel_num, 0, AdConv::kMaxChannels);
    for (int c = 0; c < channels; ++c) {
      if (!ad.channels[c].dispsw) continue;
      SweepPath path;
      if (!ad.sweepPath(c, frame, &path)) continue;
      SweepPath finite = linkedSweepFinitePoints(path);
      if (finite.size() > 1) out->channels.push_back({c, std::move(finite)});
    }
  }
  ad.disp_starttime = savedStart;
  ad.disp_stoptime = savedStop;
  ad.needsRerender = savedRerender;
  return true;
}

std::function<RGBColor(int channel)>& linkedSweepColorHook() {
  static std::function<RGBColor(int)> hook;
  return hook;
}

RGBColor linkedSweepColor(int channel) {
  return linkedSweepColorHook() ? linkedSweepColorHook()(channel) : RGBColor{0, 0, 0};
}

rectT<double> seqPlotCounterBand(const rectT<double>& plotRect) {
  const double lower = plotRect.maxY(), height = plotRect.maxY() - plotRect.minY();
  return rectT<double>(plotRect.minX(), lower - 0.2 * height, plotRect.maxX() - plotRect.minX(), 0.2 * height);
}

bool seqPlotCounterSeconds(std::pair<double, double> timeRange, double imageStartSec, double counterStartSec,
                           std::pair<double, double>* out) {
  const double offset = imageStartSec - counterStartSec;
  const double a = timeRange.first + offset, b = timeRange.second + offset;
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  *out = {a, b};
  return true;
}
