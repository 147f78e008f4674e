#include "ephys/formats/AdIgor.h"

#include "ephys/data/AdPeak.h"
#include "ephys/data/EventMarkOps.h"
#include "ephys/formats/IgorWave.h"
#include "ephys/formats/adTimeUnits.h"
#include "ephys/formats/igorCommandBuffer.h"
#include "ephys/formats/igorHost.h"
#include "core/pref.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

AdIgor::~AdIgor() = default;

int matchIgnoringCase3(const char* text, const char* a, const char* b, const char* c) {
  if (!text || !a || !b || !c) return 0;
  auto same = [text](const char* s) {
    const char* t = text;
    for (; *t && *s; ++t, ++s) {
      const char x = (*t >= 'A' && *t <= 'Z') ? char(*t + 32) : *t;
      const char y = (*s >= 'A' && *s <= 'Z') ? char(*s + 32) : *s;
      if (x != y) return false;
    }
    return *t == 0 && *s == 0;
  };
  return same(a) ? 1 : same(b) ? 2 : same(c) ? 3 : 0;
}

void adCountsFromFloats(const float* values, int64_t n, short* counts, double* scale, int16_t* zero) {
  double lo = 0, hi = 0;  // the range always holds 0
  for (int64_t i = 0; i < n; ++i)
    if (std::isfinite(values[i])) {
      lo = std::min(lo, double(values[i]));
      hi = std::max(hi, double(values[i]));
    }
  if (!(hi > lo)) {
    // Every value 0: no range to divide by.
    std::fill(counts, counts + n, short(0));
    *scale = 1.0;
    *zero = 0;
    return;
  }
  const double s = (hi - lo) / 32768.0;
  *scale = s;
  *zero = saturatingTrunc<int16_t>(-16384.0 - lo / s);
  for (int64_t i = 0; i < n; ++i)
    counts[i] = short(std::clamp(saturatingTrunc<int32_t>((double(values[i]) - lo) / s - 16384.0), -32767, 32767));
}

statusT AdIgor::sendToIgor(int channel, int64_t first, int64_t last, const char* waveName, bool offsetByFirst,
                           double factor, double barLength, double barHeight, float lineSize, bool makeGraph,
                           const char* graphName, bool scaleBar, bool showAxes, int64_t timeUnit,
                           const uint16_t* color, bool overwrite) {
  if (!igorHost().isInstalled()) return igorNotFound();
  const int64_t n = sampling_num;
  const short* samples = channel >= 0 && channel < kMaxChannels ? channelData(channel) : nullptr;
  if (!(first >= 0 && first <= last && last < n) || !samples) return kErrGeneral;
  const int64_t count = std::min<int64_t>(last - first, 19999997) + 1;
  const AdConvChannel& ch = channels[channel];
  const int unit = timeUnit >= -4 && timeUnit <= 3 ? int(timeUnit) : 99;
  const double unitFactor = adTimeUnitFactor(unit);
  const double delta = intervalSec() * unitFactor;
  const int32_t low = ch.displayLow(), high = ch.displayHigh();
  const double bottom = ch.scale * double(low - ch.scale0), top = ch.scale * double(high - ch.scale0);
  char units[7] = {};
  std::memcpy(units, ch.scaleUnit, 6);
  IgorWaveName name(nullptr);
  if (waveName)
    name.setf("%s", waveName);
  else
    name.setf("ad%s", data_id);
  IgorFloatWave wave(name.text(), count, units, adTimeUnitText(unit), delta, offsetByFirst ? double(first) * delta : 0.0,
                     true, bottom, top);
  if (wave.data.resize(count) != 0) return kErrNoMemory;
  for (int64_t i = 0; i < count; ++i)
    wave.data.data()[i] = float(ch.scale * double(samples[first + i] - ch.scale0) * factor);
  if (const statusT status = sendWavesToIgor(wave.wave, wave.data.data(), overwrite); status != 0) {
    alertError(QString(), 0, "Could not send a wave to Igor!");
    return status;
  }
  if (!makeGraph) return 0;

  const std::string legal = wave.wave.name.text();
  IgorWaveName graph(nullptr);
  if (graphName)
    graph.setf("%s", graphName);
  else
    graph.setf("plot%s", legal.c_str());
  const std::string rgb = color ? std::to_string(color[0]) + "," + std::to_string(color[1]) + "," + std::to_string(color[2])
                                : std::string("0,0,0");
  char buffer[kIgorCommandBufferSize] = "";
  statusT status = addIgorCommandf(buffer, "Display %s as \"%s\";DoWindow/C %s;ModifyGraph rgb=(%s),lsize=%s;SetAxis left %s,%s",
                                   legal, graph.text(), graph.text(), rgb, cFixed(lineSize, 1), cGeneral(bottom, 3),
                                   cGeneral(top, 3));
  if (status == 0 && scaleBar) {
    const double x = (disp_stoptime + (disp_stoptime - disp_starttime) * -0.15) * unitFactor;
    const double y = bottom + 0.15 * ch.scale * (double(std::max(high - low, 0)) + 1.0);
    status = addIgorCommandf(buffer,
                             "SetDrawEnv xcoord=bottom,ycoord=left,linethick=2;DrawPoly %s,%s,1,1,{%s,0,0,0,0,%s}",
                             cGeneral(x, 3), cGeneral(y, 3), cGeneral(barLength, 3), cGeneral(barHeight, 3));
  }
  if (status == 0 && !showAxes)
    status = addIgorCommandf(buffer,
                             "ModifyGraph tick(left)=3,noLabel(left)=2,axThick(left)=0,tick(bottom)=3,"
                             "noLabel(bottom)=2,axThick(bottom)=0");
  if (status == 0) status = flushIgorCommands(buffer);
  if (status == 0) status = drawEventMarksInIgor(&eventMarks, timeUnit);
  return status;
}

statusT drawEventMarksInIgor(const ElOp::EventMarks* marks, int64_t timeUnit) {
  const int unit = timeUnit >= -4 && timeUnit <= 3 ? int(timeUnit) : 99;
  for (const QString& arrow : marksIgorCommands(marks, unit))
    if (const statusT status = igorHost().doScript(arrow); status != 0) return status;
  return 0;
}

std::function<statusT(const std::vector<QString>& names)>& AdIgor::correlationCurveImport() {
  static std::function<statusT(const std::vector<QString>&)> import;
  return import;
}

statusT AdIgor::importWaves(const std::vector<QString>& names) {
  if (names.empty()) return kErrGeneral;
  IgorWave wave;
  heapT<unsigned char> bytes;
  if (board != 2) {
    clear();
    board = 2;
  }
  if (const statusT status = setChannelNum(int(names.size())); status != 0) return status;
  const int count = int(names.size());
  for (int i = 0; i < count; ++i) {
    const QByteArray name = names[size_t(i)].toUtf8();
    wave.name.clear();
    wave.name.appendStr(name.constData(), name.size(), true);
    wave.name.changed();
    if (i == 0) setDataID(wave.name.text(), true);
    if (const statusT status = readIgorBinaryWave(&wave, &bytes); status != 0) return status;
    if (wave.numberType == kIgorFloat64 && correlationCurveImport()) {
      clear();
      return correlationCurveImport()(names);
    }
    if (wave.numberType != kIgorFloat32 && wave.numberType != kIgorInt16)
      return errorMessage("wave must be 16bit integer or 32bit float in Igor.");
    const int64_t n = wave.pointCount;
    if (i == 0) {
      // Igor's own short time units, or the long ones the program's exports write ("msec").
      int m = matchIgnoringCase3(wave.xUnits, "us", "ms", "s");
      if (m == 0) m = matchIgnoringCase3(wave.xUnits, "usec", "msec", "sec");
      const double us = wave.xDelta * (m == 1 ? 1.0 : m == 2 ? 1000.0 : 1e6);
      interval_unit = std::clamp(saturatingTrunc<int32_t>(us / count), minIntervalUnits(), maxIntervalUnits());
      const double s = intervalSec();
      sampling_num = s > 0 ? saturatingTrunc<int32_t>(std::max(duration / s, 1.0)) : 1;
      if (isSampleCountAllowed(n) && s > 0) setSampleCount(n);
      if (const statusT status = clearData(); status != 0) return status;
    }
    short* row = samples.at(0, i);
    const int64_t points = std::max<int64_t>(sampling_num, 0);
    std::fill(row, row + points, short(0));
    const int64_t m = std::min(n, points);
    AdConvChannel& ch = channels[i];
    if (wave.numberType == kIgorFloat32) {
      double scale = 1;
      int16_t zero = 0;
      adCountsFromFloats(reinterpret_cast<const float*>(bytes.data()), m, row, &scale, &zero);
      ch.scale = scale;
      ch.scale0 = zero;
    } else {
      std::memcpy(row, bytes.data(), size_t(m) * 2);
      ch.scale = 1.0;
      ch.scale0 = 0;
    }
    char unit[6] = {};
    std::memcpy(unit, wave.dataUnits, strnlen(wave.dataUnits, sizeof unit - 1));
    ch.setUnit(unit[0] ? unit : "mV");
  }
  setDataLoaded(true);
  for (int c = 0; c < channel_num; ++c) channels[c].autoRange();
  for (int c = 0; c < count; ++c) {
    AdConvChannel& ch = channels[c];
    const int32_t a = std::max<int32_t>(ch.dmin, -32767), b = std::max<int32_t>(ch.dmax, -32767);
    ch.offset = int16_t(std::min(a, b));
    ch.gain = uint16_t(std::max(a, b) - std::min(a, b));
  }
  setDisplayRange(0, duration);
  return 0;
}

statusT storeEpspOffset(const std::vector<AdFitTerm>& fit) {
  if (fit.size() < 3)
    return kErrGeneral;
  const AdFitTerm& at = fit[0];
  const AdFitTerm& ex = fit[2];
  if (at.kind != AdFitTerm::kDataPoint || !at.record || ex.kind != AdFitTerm::kExponential || ex.form != 0 ||
      ex.rate == 0)
    return kErrGeneral;
  if (at.channel < 0 || at.channel >= std::min<int32_t>(at.record->channel_num, AdConv::kMaxChannels))
    return kErrGeneral;
  const AdConvChannel& ch = at.record->channels[at.channel];
  const double value = ch.scale * (double(at.sample) - double(ch.scale0));
  const double tMs = at.record->intervalStep() * double(at.record->interval_unit) * double(at.point);
  Pref("AdPeak_epspOffset").setValue(value - (ex.c0 + ex.c1 * std::exp(-ex.rate * tMs)));
  return 0;
}

statusT computeEpspOffset(const AdPeak& record) {
  const AdPeak::Peak* m0 = record.peak(0);
  const AdPeak::Peak* m2 = record.peak(2);
  if (!m0 || !m2 || m0->peak_mode != AdPeak::kPeakMax || m2->peak_mode != AdPeak::kTau || m2->fitType != 0 ||
      m2->k[2] == 0)
    return kErrGeneral;
  const double tMs = double(m0->peak_time_u) * record.intervalMs();
  Pref("AdPeak_epspOffset").setValue(m0->baseValue() - (m2->k[0] + m2->k[1] * std::exp(-m2->k[2] * tMs)));
  return 0;
}
