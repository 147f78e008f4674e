// The fitted curves of an analysis sent to Igor Pro after the traces' graph was made.

#include "sequence/plots/SeqPlotAnalyze.h"

#include "ephys/formats/IgorWave.h"
#include "ephys/formats/adTimeUnits.h"
#include "ephys/formats/igorCommandBuffer.h"
#include "ephys/formats/igorHost.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

statusT exportFitsToIgor(SeqPlotBase& plot, const SeqPlotAnalyzeParam& param,
                         const std::vector<SeqPlotAnalyzeResult>& results, int64_t fitFirstPoint,
                         int64_t fitLastPoint, const char* waveNameBase, std::optional<int> fitTimeUnit) {
  if (results.empty() || !param.fitOn || !waveNameBase) return 0;
  constexpr int64_t kPoints = 200;
  const int kind = param.fitKind;
  const double ta = plot.timeOfPoint(fitFirstPoint);
  const double tb = plot.timeOfPoint(fitLastPoint + 1);
  const double dt = (tb - ta) / double(kPoints);
  const AdTimeUnit* unit = adTimeUnit(plot.timeUnit());
  const double f = unit ? unit->factor : 1.0;  // seconds to the display unit
  const char* xUnits = unit ? unit->shortName : "";
  // The fit's parameters belong to the time base it was made in, which a later change of the
  // plot's unit leaves behind: computed in the new one, a decay of 2 s read as one of 2 ms.
  const int fitUnitCode = fitTimeUnit.value_or(plot.timeUnit());
  const AdTimeUnit* fitUnit = adTimeUnit(fitUnitCode);
  const double u = fitUnit ? fitUnit->inverse : 1.0;  // seconds per unit of the fit's time base
  // A plot of an image whose frames have no times fits per frame: its time constants are frames,
  // which have no milliseconds to be given in.
  const bool frames = fitUnitCode == kAdTimeUnitFrames;
  const double tauScale = frames ? 1.0 : 1000.0 * u;

  std::vector<float> wave(static_cast<size_t>(kPoints));
  char buffer[kIgorCommandBufferSize] = {0};
  // The text box's lines, each opening with the "\n" escape that starts it in the box.
  std::vector<std::string> boxLines;
  const int64_t units = plot.unitCount() - (plot.hasBackgroundUnit() ? 1 : 0);
  for (int64_t k = 0; k < units && size_t(k) < results.size(); ++k) {
    const SeqPlotAnalyzeResult& r = results[size_t(k)];
    const RGBColor c = plot.unitColor(int32_t(k));
    char colour[64];
    std::snprintf(colour, sizeof colour, "%u,%u,%u", unsigned(c.red), unsigned(c.green), unsigned(c.blue));
    if (kind == 1 || kind == 2) {
      char head[96];
      std::snprintf(head, sizeof head, "\\n\\K(%s)%d: ", colour, int(k + 1));
      boxLines.emplace_back(head);
      if (!r.fitOK) {
        boxLines.back() += "fit failed";
        continue;
      }
    } else if (!r.fitOK) {
      continue;
    }
    const float* p = r.fitParams;
    for (int64_t i = 0; i < kPoints; ++i) {
      const double s = (ta + double(i) * dt) / u;
      double v;
      if (kind == 3)
        v = double(p[1]) * s + double(p[0]);
      else
        v = double(p[0]) + double(p[1]) * std::exp(double(p[2]) * s) +
            (kind == 2 ? double(p[3]) * std::exp(double(p[4]) * s) : 0.0);
      wave[size_t(i)] = float(v);
    }
    char name[128];
    std::snprintf(name, sizeof name, "fit_%s_%d", waveNameBase, int(k + 1));
    // The wave lies over the traces: it starts at the fit range's start in the traces' unit.
    const IgorWave w(name, kIgorFloat32, kPoints, "", xUnits, dt * f, ta * f, false, 0, 1);
    if (statusT st = sendWavesToIgor(w, wave.data(), true)) return st;
    const std::string legal = w.name.text();
    if (statusT st = addIgorCommandf(buffer, "AppendToGraph %s;ModifyGraph rgb(%s)=(%s),lstyle(%s)=3", legal.c_str(),
                                     legal.c_str(), colour, legal.c_str()))
      return st;
    if (kind == 1 || kind == 2) {
      char tau[64];
      std::snprintf(tau, sizeof tau, "%.1f", -tauScale / double(p[2]));
      boxLines.back() += tau;
      if (kind == 2) {
        std::snprintf(tau, sizeof tau, " %.1f", -tauScale / double(p[4]));
        boxLines.back() += tau;
      }
    }
  }
  if (kind == 1 || kind == 2) {
    // The box goes in one Textbox command while that stays within the command buffer. The lines
    // beyond go on in AppendText commands, each of which begins a new line of the box Igor Pro made
    // last: one longer command is refused, and the export would end there, without the box, the fit
    // range and the curves still waiting in the buffer.
    std::string box = frames ? "Textbox/F=0/A=RB/X=0.96/Y=18.52 \"\\Z08tau[frame]:"
                             : "Textbox/F=0/A=RB/X=0.96/Y=18.52 \"\\Z08tau[msec]:";
    size_t line = 0;
    for (; line < boxLines.size() && box.size() + boxLines[line].size() + 1 < size_t(kIgorCommandBufferSize - 1);
         ++line)
      box += boxLines[line];
    if (statusT st = addIgorCommandf(buffer, "%s\"", box.c_str())) return st;
    for (; line < boxLines.size(); ++line)
      if (statusT st = addIgorCommandf(buffer, "AppendText \"%s\"", boxLines[line].c_str() + 2)) return st;
  }
  if (statusT st = addIgorCommandf(buffer,
                                   "SetDrawLayer UserBack;SetDrawEnv xcoord=bottom,ycoord=prel,fillfgc=(%s),"
                                   "linethick=0,fillpat=4;drawRect %.3g,1,%.3g,0",
                                   "61440,61440,16384", ta * f, tb * f))
    return st;
  return flushIgorCommands(buffer);
}
