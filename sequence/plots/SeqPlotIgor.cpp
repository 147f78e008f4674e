// A plot handed to Igor Pro: one float wave per curve and one graph that looks like the plot.
// Commands are collected in the 400-character Igor command buffer; a long trace list is split
// into a Display command and AppendToGraph commands on the same graph.

#include "sequence/plots/SeqPlotBase.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"

#include "image/core/BioImage.h"
#include "ephys/data/EventMarkOps.h"
#include "ephys/formats/IgorWave.h"
#include "sequence/plots/SeqIgorTraceList.h"
#include "sequence/plots/SeqPlotAnalyze.h"
#include "sequence/plots/SeqPlotUnderlay.h"
#include "ephys/formats/adTimeUnits.h"
#include "events/eventDetectExport.h"
#include "ephys/formats/igorCommandBuffer.h"
#include "ephys/formats/igorHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string seqIgorName(const char* base, const char* format, int64_t k) {
  char text[256];
  std::snprintf(text, sizeof text, format, base, int(k));
  return text;
}

}  // namespace

const BioImageRatio* SeqPlotBase::ratioSettings() const {
  const BioImage* image = ownerImage();
  return image ? &image->ratio : nullptr;
}

double SeqPlotBase::meanPointInterval() const {
  const int64_t n = pointCount();
  if (n < 2) return 1.0;
  return (timeOfPoint(n - 1) - timeOfPoint(0)) / double(n - 1);
}

bool SeqPlotBase::isGraphInIgor(const QString& windowName) {
  if (windowName.isEmpty()) return false;
  const QString list = QStringLiteral("WinList(\"%1\",\"\",\"WIN:1\")").arg(windowName);
  QString reply;
  if (igorHost().query(QStringLiteral("fprintf 0,\"%s\", ") + list, &reply) != 0) return false;
  return !reply.isEmpty() && reply == windowName;
}

statusT SeqPlotBase::exportToIgor(int64_t first, int64_t last, const char* baseName, const char* timeWaveName,
                                  const char* graphTitle, float lineSize, bool includeBackgroundUnit,
                                  bool noTimeWave, bool markCurrentTime, bool overwrite, bool allUnits) {
  // One export, one Igor Text hand-over.
  IgorHandOverScope handOver(QString::fromUtf8(baseName ? baseName : "plot"));
  statusT plotStatus = [&]() -> statusT {
    if (first > last || !baseName) return kErrGeneral;
    const std::vector<uint8_t> ignored = ignoredPoints();
    std::vector<int64_t> points;
    for (int64_t i = std::max<int64_t>(first, 0); i <= std::min(last, pointCount() - 1); ++i)
      if (size_t(i) >= ignored.size() || !ignored[size_t(i)]) points.push_back(i);
    const int64_t n = int64_t(points.size());
    if (n == 0 || !canPlot()) return kErrGeneral;
    if (!igorHost().isInstalled()) return igorNotFound();

    // The graph's title goes between quotes, escaped, so that it reads back as given; its window
    // name unquoted into "DoWindow/C", so it takes the legal form of the same text.
    const char* title = graphTitle ? graphTitle : baseName;
    const std::string quotedTitle = igorQuoted(QString::fromUtf8(title)).toStdString();
    const IgorWaveName windowName("%s", title);
    const int unit = timeUnit();
    const double f = adTimeUnitFactor(unit);
    const AdTimeUnit* unitRow = adTimeUnit(unit);
    std::vector<float> values(static_cast<size_t>(n));

    if (timeWaveName && !noTimeWave) {
      for (int64_t j = 0; j < n; ++j) values[size_t(j)] = float(timeOfPoint(points[size_t(j)]) * f);
      // A description that refuses the size (too many points for Igor) holds no wave to send.
      IgorWave tw;
      if (statusT st = tw.set(timeWaveName, kIgorFloat32, n, "", "", 1, 0, false, 0, 1)) return st;
      if (statusT st = sendWavesToIgor(tw, values.data(), overwrite)) return st;
    }
    // From here on the owner hears of the export however it ends.
    struct AfterExport {
      SeqPlotBase* plot;
      bool graphMade;
      ~AfterExport() { plot->afterIgorExport(graphMade); }
    } after{this, timeWaveName != nullptr};
    // Named variables rather than a structured binding: the lambda below captures them, which
    // clang accepts only from version 16.
    const std::pair<double, double> yLimits = yRange();
    const double y0 = yLimits.first, y1 = yLimits.second;
    // With the owner's wave-scaling switch the value waves carry their own time axis.
    const bool scaled = scalesIgorWaves();
    char xUnit[4] = {};
    // (Frames have no unit: Igor's unit field is too short for "frame".)
    if (scaled && unitRow && unit != kAdTimeUnitFrames) std::strncpy(xUnit, unitRow->shortName, 3);
    const double xDelta = scaled ? meanPointInterval() * f : 1.0;
    const double xOffset = scaled && pointCount() > 0 ? timeOfPoint(0) * f : 0.0;
    auto sendValues = [&](const std::string& name, bool fullScale) {
      IgorWave w;
      if (statusT st = w.set(name.c_str(), kIgorFloat32, n, "", xUnit, xDelta, xOffset, fullScale, y0, y1)) return st;
      return sendWavesToIgor(w, values.data(), overwrite);
    };

    char buffer[kIgorCommandBufferSize] = {0};
    addIgorCommandRawf(buffer, "Display ");
    SeqIgorTraceList traces{buffer, timeWaveName, quotedTitle.c_str(), noTimeWave};
    const int64_t units = unitCount() - (includeBackgroundUnit ? 0 : 1);
    const bool second = hasSecondDataSet();
    const bool mean = showsMean();
    const bool hide = hidesEachCurve();
    // The units each data set exports. Hiding each curve hides the units' own curves only: the
    // background values are still exported and drawn.
    std::vector<int32_t> chosen[2];
    for (int d = 0; d < (second ? 2 : 1); ++d)
      if (!hide || d == 1)
        for (int32_t k = 0; k < units; ++k)
          if (allUnits || isUnitShown(k, d)) chosen[d].push_back(k);

    for (int d = 0; d < 2; ++d)
      for (size_t j = 0; j < chosen[d].size(); ++j) {
        const int32_t k = chosen[d][j];
        for (int64_t p = 0; p < n; ++p) values[size_t(p)] = plotValue(k, points[size_t(p)], d);
        const std::string name = seqIgorName(baseName, d == 0 ? "%s_%d" : "%s_%dbk", k + 1);
        if (statusT st = sendValues(name, d == 0)) return st;
        if (!timeWaveName) continue;
        // The graph command closes at the last trace it will get: a second data set whose
        // values no unit draws adds none, and the units' list must not wait for it.
        const bool lastOfList = j + 1 == chosen[d].size();
        const bool final = lastOfList && !mean && (d == 1 || chosen[1].empty());
        if (statusT st = traces.append(name, final, d == 0 ? 301 : 321)) return st;
      }

    const int64_t v = unitCount() - (hasBackgroundUnit() ? 1 : 0);
    if (mean) {
      std::vector<float> spread(static_cast<size_t>(n), 0.0f);
      for (int64_t p = 0; p < n; ++p) {
        double s1 = 0, s2 = 0;
        for (int32_t k = 0; k < v; ++k) {
          const double x = plotValue(k, points[size_t(p)], 0);
          s1 += x;
          s2 += x * x;
        }
        values[size_t(p)] = v < 1 ? 0.0f : float(s1 / double(v));
        // Rounding can leave the difference a little below 0 when the units hold equal values:
        // their spread is 0 then, as the plot's error bars and its Excel export give it.
        spread[size_t(p)] = v < 1 ? 0.0f : float(std::sqrt(std::max(0.0, (s2 - s1 * s1 / double(v)) / double(v))));
      }
      const std::string meanName = seqIgorName(baseName, "%s_mean", 0);
      if (statusT st = sendValues(meanName, true)) return st;
      if (timeWaveName)
        if (statusT st = traces.append(meanName, true, 0)) return st;
      if (showsSpread()) {
        values = spread;
        if (statusT st = sendValues(seqIgorName(baseName, "%s_std", 0), true)) return st;
      }
    }
    if (!timeWaveName) return 0;
    // No trace at all (every curve hidden, no mean): no graph is made, and nothing that follows is
    // sent, since it would rename and restyle whatever graph Igor shows in front.
    if (!std::strcmp(buffer, "Display ")) return 0;
    if (!std::strcmp(buffer, "AppendToGraph ")) buffer[0] = 0;

    addIgorCommandf(buffer, "DoWindow/C %s; Label bottom \"[%s]\"", windowName.text(),
                    unitRow ? unitRow->longName : "");
    addIgorCommandf(buffer, "SetAxis left %.3g,%.3g", y0, y1);
    if (!hide && units > 0) {
      bool started = false;
      for (int32_t k = 0; k < units; ++k)
        for (int d = 0; d < 2; ++d) {
          if (std::find(chosen[d].begin(), chosen[d].end(), k) == chosen[d].end()) continue;
          if (std::strlen(buffer) < 251) {
            if (!started)
              addIgorCommandf(buffer, "ModifyGraph ");
            else
              addIgorCommandRawf(buffer, ",");
          } else {
            flushIgorCommands(buffer);
            addIgorCommandf(buffer, "ModifyGraph ");
          }
          started = true;
          const RGBColor c = unitColor(k);
          addIgorCommandRawf(buffer, "rgb(%s_%d%s)=(%u,%u,%u)", baseName, int(k + 1), d ? "bk" : "", unsigned(c.red),
                             unsigned(c.green), unsigned(c.blue));
        }
    }
    if (mean) {
      addIgorCommandf(buffer, "ModifyGraph rgb(%s_mean)=(0,0,0),mode(%s_mean)=3,marker(%s_mean)=8", baseName, baseName,
                      baseName);
      if (showsSpread()) addIgorCommandf(buffer, "ErrorBars %s_mean Y,wave=(%s_std, %s_std)", baseName, baseName, baseName);
    }
    if (markCurrentTime) {
      addIgorCommandf(buffer, "SetDrawLayer ProgBack");
      const double t = currentTime() * f;
      addIgorCommandf(buffer, "SetDrawEnv xcoord=bottom,ycoord=prel,dash=2;drawline %.3g,1,%.3g,0", t, t);
      addIgorCommandf(buffer, "SetDrawLayer UserFront");
    }
    // The frames F0 is averaged from, as the grey band the plot draws behind its curves: only
    // where F0 is such an average, as on the plot (an F0 from the previous frame, a line, a
    // smoothed image or an external image comes from no run of frames to mark).
    if (const BioImageRatio* ratio = ratioSettings(); ratio && ratio->f0InUse() && ratio->f0mode == 0) {
      int64_t f0First = 0, f0Last = 0;
      f0FrameSpan(*ratio, &f0First, &f0Last);
      addIgorCommandf(buffer, "SetDrawLayer UserBack");
      addIgorCommandf(buffer, "SetDrawEnv xcoord=bottom,ycoord=prel,fillfgc=(%u,%u,%u),linethick=0", 47872u, 47872u,
                      47872u);
      addIgorCommandf(buffer, "drawRect %.3g,1,%.3g,0", timeOfPoint(f0First) * f, timeOfPoint(f0Last + 1) * f);
      addIgorCommandf(buffer, "SetDrawLayer UserFront");
    }
    if (const auto& ownerCommands = seqPlotOwnerHooks().igorCommands)
      for (const QString& c : ownerCommands(*this, f)) addIgorCommandf(buffer, "%s", c.toStdString().c_str());
    statusT st = addIgorCommandf(buffer, "ModifyGraph lsize=%.1f", double(lineSize));
    const auto [t0, t1] = timeRange();
    if (!st) st = addIgorCommandf(buffer, "SetAxis bottom %f,%f", t0 * f, t1 * f);
    if (!st) st = flushIgorCommands(buffer);
    // Each unit's detected events join the graph just made, named from the unit's wave; how that
    // went does not change the export's answer.
    if (!st && !hide)
      for (int64_t i = 0; i < std::min<int64_t>(int64_t(detectors.size()), units); ++i)
        if (detectors[size_t(i)])
          (void)eventDetectAppendToIgorGraph(*detectors[size_t(i)],
                                             QString::fromStdString(seqIgorName(baseName, "%s_%d_ev", i + 1)), f);
    // The owner's event marks as arrows at their times; the first one refused ends it.
    if (!st)
      for (const QString& arrow : marksIgorCommands(ownerEventMarks(), unit))
        if ((st = igorHost().doScript(arrow)) != 0) break;
    // The last analysis's fitted curves over the traces; how that went does not change the answer.
    if (!st && lastFits)
      (void)exportFitsToIgor(*this, lastFits->param, lastFits->results, lastFits->first, lastFits->last, baseName,
                             lastFits->timeUnit);
    return st;
  }();
  if (plotStatus == 0) plotStatus = exportRowDetectorsToIgor(baseName, adTimeUnitFactor(timeUnit()), allUnits);
  return handOver.end(plotStatus);
}
