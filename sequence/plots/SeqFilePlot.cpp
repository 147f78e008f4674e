#include "sequence/plots/SeqFilePlot.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"

#include "ephys/formats/IgorWave.h"
#include "sequence/plots/SeqIgorTraceList.h"
#include "ephys/formats/adTimeUnits.h"
#include "ephys/formats/igorCommandBuffer.h"
#include "ephys/formats/igorHost.h"
#include "image/core/BioImageRatio.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/SeqPlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

double SeqFilePlot::timeOfPoint(int64_t i) const {
  if (i < 0 || i >= pointCount()) return 0;
  return points[size_t(i)].timeMs * 0.001;
}

void SeqFilePlot::timeBlock(int64_t first, int64_t last, double* out) const {
  const int64_t n = pointCount();
  for (int64_t i = first; i <= last; ++i) out[i - first] = i < 0 || i >= n ? 0.0 : points[size_t(i)].timeMs * 0.001;
}

float SeqFilePlot::value(int32_t unit, int64_t point, int d) const {
  if (unit < 0 || unit >= roiCount || point < 0 || point >= pointCount() || d != 0) return 0;
  const PlotUnit& p = points[size_t(point)];
  return showsRatio() ? float(ownerRatio->value(p.raw1[unit], p.raw2[unit])) : p.raw1[unit];
}

RGBColor SeqFilePlot::unitColor(int32_t unit) const {
  if (owner && unit >= 0 && size_t(unit) < owner->roiColors.size()) return owner->roiColors[size_t(unit)];
  return SeqPlotBase::unitColor(unit);
}

int32_t SeqFilePlot::activeUnit() const {
  const int32_t a = owner ? owner->activeRoiIndex() : -1;
  return a >= 0 && a < roiCount ? a : -1;
}

int32_t SeqFilePlot::ownerActiveRoi() const { return owner ? owner->activeRoiIndex() : -1; }

void SeqFilePlot::setActiveUnit(int32_t unit) { seqPlotMakeRoiActive(owner, unit); }

rectT<int> SeqFilePlot::unitRect(int32_t unit) const {
  return owner ? seqImageRoiRectInt(owner, unit, -1) : rectT<int>();
}

bool SeqFilePlot::ovalUnits() const { return owner && owner->ovalRois; }

double SeqFilePlot::micronsPerPixel() const { return owner ? double(owner->pixelSizeUm) : 0.0; }

// The background ROI is the owner's last: the points hold it only when they hold every ROI.
bool SeqFilePlot::hasBackgroundUnit() const {
  return owner && owner->backgroundFromLastRoi() && roiCount > 0 && int64_t(roiCount) == owner->roiList.count();
}

bool SeqFilePlot::hidesEachCurve() const { return owner && owner->plotHideEach; }
bool SeqFilePlot::showsMean() const { return owner && owner->plotShowMean; }
bool SeqFilePlot::showsSpread() const { return owner && owner->plotShowMean && owner->plotShowStdev; }
bool SeqFilePlot::showsOnlyActive() const { return owner && owner->plotOnlyActive; }

int SeqFilePlot::timeUnit() const { return owner ? owner->plotTimeUnit : 0; }

void SeqFilePlot::setTimeUnit(int unit) {
  if (!owner) return;
  owner->plotTimeUnit = unit;
  // The owner's plots redraw in the new unit (31052).
  owner->sendToChildWindows(31052);
}

bool SeqFilePlot::showsRatio() const { return secondChannel_ && ownerRatio && ownerRatio->isTwoWavelength(); }

QString SeqFilePlot::valueUnitText() const {
  return showsRatio() && ownerRatio->logOrPercent == 2 ? QStringLiteral("%") : QString();
}

void SeqFilePlot::widenExtent(size_t i) {
  for (int32_t k = 0; k < points[i].rois; ++k) {
    const double v = value(k, int64_t(i), 0);
    if (!std::isfinite(v)) continue;
    valueExtent = extentSet_ ? std::pair<double, double>{std::min(valueExtent.first, v), std::max(valueExtent.second, v)}
                             : std::pair<double, double>{v, v};
    extentSet_ = true;
  }
}

void SeqFilePlot::appendPoint(double timeMs, const float* raw1, const float* raw2, int64_t rois) {
  PlotUnit u;
  u.timeMs = timeMs;
  // A point holds 20 ROIs: the rest are left out rather than written past it.
  const int64_t n = std::clamp<int64_t>(rois, 0, kRoiSlots);
  for (int64_t k = 0; k < n; ++k) {
    u.raw1[k] = raw1 ? raw1[k] : 0.0f;
    u.raw2[k] = raw2 ? raw2[k] : 0.0f;
  }
  u.rois = int32_t(n);
  roiCount = std::max<int32_t>(roiCount, int32_t(n));
  const bool ratioBefore = showsRatio();
  if (raw2 && n > 0) secondChannel_ = true;
  points.push_back(u);
  if (showsRatio() == ratioBefore) {
    widenExtent(points.size() - 1);
  } else {
    // The second channel came: every point shows its ratio now.
    extentSet_ = false;
    for (size_t i = 0; i < points.size(); ++i) widenExtent(i);
  }
  setTimeRangeEnd(timeMs * 0.001);
}

void SeqFilePlot::clearPoints() {
  points.clear();
  roiCount = 0;
  baseTime = 0;
  valueExtent = {0, 0};
  extentSet_ = false;
  secondChannel_ = false;
  dropFilteredCaches();
}

statusT SeqFilePlot::collect(int format, PacketWalk& walk) {
  if (format != kFormatDataFile && format != kFormatOwnPackets)
    return errorMessageText(QStringLiteral("File plot is not supported for this file format."));
  clearPoints();

  Packet p;
  if (const statusT st = walk.first(&p)) return st;
  const int64_t firstRois = int64_t(p.raw1.size());
  if (format == kFormatDataFile && firstRois == 0) return errorMessageText(QStringLiteral("ROI is not set"));
  bool told = false;
  for (int64_t n = 0;; ++n) {
    int64_t rois = int64_t(p.raw1.size());
    if (format == kFormatDataFile) {
      if (rois != firstRois && !told) {
        walk.roiCountDiffers();
        told = true;
      }
      rois = std::min(rois, firstRois);
    }
    const bool second = format == kFormatDataFile && p.hasSecondChannel && int64_t(p.raw2.size()) >= rois;
    secondChannel_ = secondChannel_ || second;
    // Packets of the image's own series share a record time: the counter keeps them apart.
    const double t = p.recordTimeSec + (format == kFormatOwnPackets ? double(n) : 0.0);
    if (points.empty()) baseTime = t;
    appendPoint((t - baseTime) * 1000.0, p.raw1.data(), second ? p.raw2.data() : nullptr, rois);
    if (walk.cancelled()) break;
    Packet next;
    if (walk.next(&next) != 0) break;
    p = std::move(next);
  }
  fitYRange();
  invalidate();
  return 0;
}

namespace {

std::string filePlotName(const char* format, const std::string& a, const std::string& b) {
  char text[300];
  std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
  return text;
}

}  // namespace

statusT SeqFilePlot::exportToIgor(const IgorExportSettings& s, const IgorSource& src) {
  // One export, one Igor Text hand-over.
  IgorHandOverScope handOver(src.fileBase);
  return handOver.end([&]() -> statusT {
    const int64_t n = pointCount();
    if (n == 0) return kErrGeneral;
    if (!igorHost().isInstalled()) return igorNotFound();
    const std::string file = src.fileBase.toStdString();
    char buffer[kIgorCommandBufferSize] = {0};

    const QString layout = s.makeLayout && s.layoutNamedByData ? exportTitle(src.dataId) : QString();
    if (!s.withImage && !layout.isEmpty()) {
      // A data ID may hold a double quote or a backslash, which would end the name early.
      const std::string quoted = igorQuoted(layout).toStdString();
      if (statusT st = addIgorCommandf(buffer, "Layout /C=1 as \"%s\"", quoted.c_str())) return st;
      if (statusT st = flushIgorCommands(buffer)) return st;
    }
    if (src.layoutContent)
      if (statusT st = src.layoutContent()) return st;

    const AdTimeUnit* unitRow = adTimeUnit(src.timeUnit);
    const double f = adTimeUnitFactor(src.timeUnit);
    std::vector<float> values(static_cast<size_t>(n));
    const std::string timeWave = filePlotName("%s_filePlot_lapse", file, "");
    if (!s.noTimeWave) {
      for (int64_t i = 0; i < n; ++i) values[size_t(i)] = float(points[size_t(i)].timeMs * 0.001 * f);
      const IgorWave tw(timeWave.c_str(), kIgorFloat32, n, "", "", 1, 0, false, 0, 1);
      if (statusT st = sendWavesToIgor(tw, values.data(), true)) return st;
    }
    const int64_t rois = std::min<int64_t>(roiCount, kRoiSlots);
    int graphs = 0;
    for (int set = 0; set < 3; ++set) {
      if (set == 1 && !src.secondChannel) break;
      const char* setName = set == 0 ? "raw1" : set == 1 ? "raw2" : (src.showsCalcium ? "Ca" : "ratio");
      const std::string graph = filePlotName("%s_filPlt_%s", file, setName);
      char xUnit[4] = {};
      if (unitRow) std::strncpy(xUnit, unitRow->shortName, 3);
      const double xStep = src.frameIntervalSec * f;
      if (statusT st = addIgorCommandRawf(buffer, "Display ")) return st;
      // Many ROIs with long names do not fit one command: the list goes on in AppendToGraph.
      SeqIgorTraceList traces{buffer, timeWave.c_str(), graph.c_str(), s.noTimeWave};
      for (int64_t k = 0; k < rois; ++k) {
        for (int64_t i = 0; i < n; ++i) {
          const PlotUnit& p = points[size_t(i)];
          values[size_t(i)] = set == 0 ? p.raw1[k] : set == 1 ? p.raw2[k] : (src.ratio ? src.ratio(p.raw1[k], p.raw2[k]) : 0.0f);
        }
        const std::string wave = graph + "_" + std::to_string(k);
        const IgorWave w(wave.c_str(), kIgorFloat32, n, "", s.noTimeWave ? xUnit : "", s.noTimeWave ? xStep : 1.0, 0,
                         false, 0, 1);
        if (statusT st = sendWavesToIgor(w, values.data(), true)) return st;
        if (statusT st = traces.append(wave, k + 1 == rois, 301)) return st;
      }
      if (rois == 0)
        if (statusT st = traces.close()) return st;
      if (statusT st = addIgorCommandf(buffer, "DoWindow/C %s;Label bottom \"[%s]\"", graph.c_str(),
                                          unitRow ? unitRow->longName : ""))
        return st;
      if (statusT st = flushIgorCommands(buffer)) return st;
      std::string colours = "ModifyGraph ";
      bool any = false;
      for (int64_t k = 0; k < rois; ++k) {
        const RGBColor c = size_t(k) < src.roiColors.size() ? src.roiColors[size_t(k)] : RGBColor{61440, 0, 0};
        char item[400];
        std::snprintf(item, sizeof item, "%srgb(%s_%d)=(%u,%u,%u)", any ? "," : "", graph.c_str(), int(k),
                      unsigned(c.red), unsigned(c.green), unsigned(c.blue));
        colours += item;
        any = true;
        if (colours.size() > 300) {
          if (statusT st = addIgorCommandf(buffer, "%s", colours.c_str())) return st;
          if (statusT st = flushIgorCommands(buffer)) return st;
          colours = "ModifyGraph ";
          any = false;
        }
      }
      if (any)
        if (statusT st = addIgorCommandf(buffer, "%s", colours.c_str())) return st;
      if (statusT st = addIgorCommandf(buffer, "ModifyGraph lsize=%.1f", double(s.lineSize))) return st;
      if (s.makeLayout) {
        const float y = 5.8f * float(graphs) + 11.0f;
        if (statusT st = addIgorCommandf(buffer, "AppendToLayout/M %s (%.1f,%.1f,%.1f,%.1f)/F=0/T=1", graph.c_str(), 5.0,
                                         double(y), 15.0, double(y + 5.0f)))
          return st;
      }
      ++graphs;
      if (statusT st = flushIgorCommands(buffer)) return st;
    }
    igorActivate();
    return 0;
  }());
}
