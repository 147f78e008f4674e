#include "ephys/formats/AdPeakPlotIgor.h"
#include "scripting/igorText.h"
#include "scripting/igorBridge.h"

#include "ephys/formats/IgorWave.h"
#include "ephys/formats/adTimeUnits.h"
#include "ephys/formats/igorCommandBuffer.h"
#include "ephys/formats/igorHost.h"
#include "core/pref.h"
#include "core/saturatingCast.h"
#include "ephys/data/AdPeakPlot.h"
#include "core/fileT.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

AdPeakIgorSettings gPeakIgorSettings;

// The legend's text with its closing quote must fit one command of the 400-character buffer
// (which is sent on before it would reach 399): 397 characters at most, or the quote went out as
// a command of its own and the legend was never closed.
constexpr int kLegendSize = 398;

bool unitHasValues(const std::vector<AdPeakPlotUnit>& sweeps, int u) {
  return std::any_of(sweeps.begin(), sweeps.end(), [u](const AdPeakPlotUnit& s) { return !(s.flags & (1u << u)); });
}

QString nameOf(const AdPeakIgorSource& src, AdPeakPart part, AdPeakKind kind, int index) {
  cstring n;
  adPeakWaveName(&n, src.fileBaseName, part, kind, index);
  return QString::fromUtf8(n.text());
}

std::string utf8Name(const AdPeakIgorSource& src, AdPeakPart part, AdPeakKind kind, int index) {
  return nameOf(src, part, kind, index).toStdString();
}

float epspOffset() {
  if (!Pref("AdPeak_UseEpspOffset").getBool(false)) return 0.0f;
  return float(Pref("AdPeak_epspOffset").doubleValue(0));
}

// Sends a wave of `values`: 32-bit integers for lapses (data units "sec"), floats otherwise.
statusT sendInts(const AdPeakIgorSource& src, AdPeakPart part, int index, const std::vector<int>& values) {
  IgorIntWave w;
  if (const statusT status = igorWaveInitInt(&w, utf8Name(src, part, AdPeakKind::Lapse, index).c_str(),
                                             int64_t(values.size()), "sec", "", 1, 0, false, 0, 1);
      status != 0)
    return status;
  if (w.data.resize(int64_t(values.size())) != 0) return kErrNoMemory;
  std::copy(values.begin(), values.end(), w.data.data());
  return sendWavesToIgor(w.wave, w.data.data(), false);
}

statusT sendFloats(const AdPeakIgorSource& src, AdPeakPart part, AdPeakKind kind, int u, const std::vector<float>& values) {
  // Igor's unit fields hold Latin-1 bytes (the hand-over reads them so), three characters of
  // them here: cut as characters, so that "µV" keeps its µ whole.
  const QByteArray units = src.unitText[size_t(u)].left(3).toLatin1();
  IgorFloatWave w;
  if (const statusT status = igorWaveInit(&w, utf8Name(src, part, kind, u).c_str(), int64_t(values.size()),
                                          units.constData(), "", 1, 0, false, 0, 1);
      status != 0)
    return status;
  if (w.data.resize(int64_t(values.size())) != 0) return kErrNoMemory;
  std::copy(values.begin(), values.end(), w.data.data());
  return sendWavesToIgor(w.wave, w.data.data(), false);
}

// A text put between double quotes in an Igor command: its quotes and backslashes escaped, so a
// label typed with a quote reads back as typed and cannot end the command's text early.
std::string quotedBytes(const char* text) {
  std::string out;
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out;
}

std::string rgbText(const RGB16& c) {
  return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

}  // namespace

AdPeakIgorSettings& adPeakIgorSettings() { return gPeakIgorSettings; }

void adPeakWaveName(cstring* name, const QString& fileBaseName, AdPeakPart part, AdPeakKind kind, int index) {
  QString base = fileBaseName;
  if (base.size() >= 27) base = base.left(26);
  // The waves reach Igor Pro under legal names only (IgorWave keeps them so), and the commands
  // must name them alike: files are named "20270103 cell-A" and the like. Cut so that the
  // longest name ("MeanLapse1" after it) still fits Igor's 31 characters whole; cut afterwards,
  // the units' names would run into one another.
  if (!base.isEmpty()) {
    char work[4 * 26 + 2] = {};
    const QByteArray bytes = base.toUtf8();
    std::memcpy(work, bytes.constData(), std::min<size_t>(size_t(bytes.size()), sizeof work - 2));
    igorLegalizeName(work, sizeof work);
    work[kAdPeakNameBaseChars] = 0;
    base = QString::fromLatin1(work);
  }
  static const char* const parts[] = {"Raw", "Mean", "Std", "Layout"};
  QString text = base + parts[int(part)];
  switch (kind) {
    case AdPeakKind::Lapse: text += QString("Lapse%1").arg(index + 1); break;
    case AdPeakKind::Peak: text += QString("Peak%1").arg(index + 1); break;
    case AdPeakKind::Base: text += QString("Base%1").arg(index + 1); break;
    case AdPeakKind::Graph: text += "Graph"; break;
    case AdPeakKind::None: break;
  }
  name->set(text);
}

size_t appendTextBounded(char* buffer, size_t size, const char* text) {
  const size_t length = std::strlen(buffer);
  if (size > 0 && length + 1 >= size) return length;
  size_t n = std::strlen(text);
  if (size > 0) n = std::min(n, size - 1 - length);
  std::memcpy(buffer + length, text, n);
  buffer[length + n] = 0;
  return length + n;
}

std::vector<AdPeakTimeWindow> adPeakTimeWindows(const std::vector<AdPeakPlotUnit>& sweeps, int length, double offset,
                                                float epsp, bool hasValues[4]) {
  bool flags[4] = {false, false, false, false};
  std::vector<AdPeakTimeWindow> out;
  if (length >= 1 && !sweeps.empty()) {
    const double L = length;
    double w = std::floor((sweeps.front().time - offset) / L) * L;
    size_t i = 0;
    while (i < sweeps.size()) {
      if (sweeps[i].time - offset < w + L) {
        AdPeakTimeWindow rec;
        rec.start = saturatingTrunc<int32_t>(w);
        for (; i < sweeps.size() && sweeps[i].time - offset <= w + L; ++i) {
          const AdPeakPlotUnit& s = sweeps[i];
          for (int u = 0; u < 4; ++u) {
            if (s.flags & (1u << u)) continue;
            const double p = double(s.peak[u]) + (u == 0 ? double(epsp) : 0.0);
            rec.peakSum[u] += p;
            rec.peakSquares[u] += p * p;
            rec.baseSum[u] += s.base[u];
            rec.baseSquares[u] += double(s.base[u]) * s.base[u];
            ++rec.count[u];
          }
        }
        bool any = false;
        for (int u = 0; u < 4; ++u)
          if (rec.count[u] > 0) flags[u] = any = true;
        if (any) out.push_back(rec);
      }
      // Empty windows make no record: with 32-bit times a sweep may lie years of windows on (a
      // damaged header), so go straight to the window that holds the next sweep.
      w = i < sweeps.size() ? std::max(w + L, std::floor((sweeps[i].time - offset) / L) * L) : w + L;
    }
  }
  if (hasValues) std::copy(flags, flags + 4, hasValues);
  return out;
}

QString adPeakMeanTable(const QString& fileBaseName, const std::vector<AdPeakTimeWindow>& windows, const bool has[4],
                        const std::array<QString, 4>& unitText) {
  QString t = fileBaseName + "\nlapse [sec]";
  for (int u = 0; u < 4; ++u)
    if (has[u]) t += QString("\tpeak%1[%2]\tn").arg(u + 1).arg(unitText[size_t(u)]);
  t += "\n\n\n";
  for (const AdPeakTimeWindow& w : windows) {
    t += QString::number(w.start);
    for (int u = 0; u < 4; ++u)
      if (has[u]) {
        const double mean = w.count[u] ? w.peakSum[u] / w.count[u] : 0.0;
        t += "\t" + QString::fromStdString(cFixed(mean, 6)) + "\t" + QString::number(w.count[u]);
      }
    t += "\n";
  }
  return t;
}

statusT adPeakSendGraph(const AdPeakIgorSource& src, int mode) {
  const AdPeakIgorSettings& s = gPeakIgorSettings;
  const AdPeakPart part = mode == 0 ? AdPeakPart::Raw : AdPeakPart::Mean;
  const std::string graph = utf8Name(src, part, AdPeakKind::Graph, 0);
  const int rect[4] = {mode == 0 ? 1 : 2, mode == 0 ? 1 : 2, mode == 0 ? 16 : 17, mode == 0 ? 12 : 13};
  char legend[kLegendSize] = "Legend \"";
  char buffer[kIgorCommandBufferSize] = "";
  int peakAxes = 0, baseAxes = 0, traces = 0;
  for (int u = 0; u < 4; ++u) {
    if (!unitHasValues(src.sweeps, u)) continue;
    for (int base = 0; base < 2; ++base) {
      if (base ? s.hideBase[size_t(u)] : s.hidePeak[size_t(u)]) continue;
      const int index = base ? baseAxes++ : peakAxes++;
      const std::string y = utf8Name(src, part, base ? AdPeakKind::Base : AdPeakKind::Peak, u);
      const std::string x = mode == 0 ? utf8Name(src, AdPeakPart::Raw, AdPeakKind::Lapse, u)
                                      : utf8Name(src, AdPeakPart::Mean, AdPeakKind::Lapse, 0);
      char axis[8];
      std::snprintf(axis, sizeof axis, "%c%d", base ? 'r' : 'l', u + 1);
      const char side = base ? 'R' : 'L';
      char field[sizeof s.peakLabel[0] + 1] = {};
      std::memcpy(field, base ? s.baseLabel[u] : s.peakLabel[u], sizeof s.peakLabel[0]);
      const std::string label = quotedBytes(field);
      buffer[0] = 0;
      statusT status;
      if (traces == 0) {
        status = addIgorCommandf(buffer, "Display/M/W=(%d,%d,%d,%d)/%c=%s %s vs %s as \"%s\";DoWindow /C %s", rect[0],
                                 rect[1], rect[2], rect[3], side, axis, y, x, graph, graph);
      } else {
        status = addIgorCommandf(buffer, "AppendToGraph/%c=%s %s vs %s", side, axis, y, x);
        appendTextBounded(legend, kLegendSize, "\\n");
      }
      ++traces;
      const double* range = src.yRange[u] + (base ? 2 : 0);
      const RGB16 color = s.useColor ? (base ? src.baseColor[size_t(u)] : src.peakColor[size_t(u)]) : RGB16{};
      if (status == 0) status = addIgorCommandf(buffer, "SetAxis %s %s,%s", axis, cGeneral(range[0], 3), cGeneral(range[1], 3));
      if (status == 0)
        status = addIgorCommandf(buffer, "ModifyGraph rgb(%s)=(%s),freePos(%s)=%d,lblPos(%s)=40", y, rgbText(color), axis,
                                 48 * index, axis);
      if (status == 0) status = addIgorCommandf(buffer, "Label %s \"%s\"", axis, label);
      if (status == 0) status = addIgorCommandf(buffer, "ModifyGraph manTick(bottom)={0,600,0,0},manMinor(bottom)={0,0}");
      if (status == 0 && mode == 1 && s.errorBars) {
        const std::string sd = utf8Name(src, AdPeakPart::Std, base ? AdPeakKind::Base : AdPeakKind::Peak, u);
        status = addIgorCommandf(buffer, "ErrorBars %s Y, wave=(%s,%s)", y, sd, sd);
      }
      appendFormatBounded(legend, kLegendSize, "\\s(%s) %s", y, label);
      if (status == 0) status = flushIgorCommands(buffer);
      if (status != 0) return status;
    }
  }
  if (traces == 0) return kErrGeneral;
  // A legend cut at its 399 characters may end inside an escape; a lone backslash left at its
  // end would escape the quote that closes it.
  size_t end = std::strlen(legend), slashes = 0;
  while (slashes < end && legend[end - 1 - slashes] == '\\') ++slashes;
  if (slashes % 2) legend[end - 1] = 0;
  buffer[0] = 0;
  statusT status = addIgorCommandRawf(buffer, "%s", legend);
  if (status == 0) status = addIgorCommandRawf(buffer, "\"");
  // The margins and the display mode as one command: added in two pieces, a long legend before
  // them had the buffer sent between the pieces, and ",mode=2;" went out as a command of its own.
  if (status == 0)
    status = addIgorCommandf(buffer, "ModifyGraph margin(left) = %d,margin(right)=%d,mode=%d%s;", 48 * peakAxes,
                             48 * baseAxes, mode == 0 ? 2 : 3, mode == 0 ? "" : ",marker=19");
  if (status == 0) status = flushIgorCommands(buffer);
  return status;
}

statusT adPeakExportToIgor(const AdPeakIgorSource& src) {
    // One export, one Igor Text hand-over.
    IgorHandOverScope handOver(src.fileBaseName.isEmpty() ? QStringLiteral("peak plot") : src.fileBaseName);
    return handOver.end([&]() -> statusT {
      const AdPeakIgorSettings& s = gPeakIgorSettings;
      if (!igorHost().isInstalled()) return igorNotFound();
      if (src.sweeps.empty()) return kErrGeneral;
      double t0 = 0;
      if (s.timeZeroMode == 1) {
        char id[20];
        std::memcpy(id, s.timeZeroDataID, sizeof id);
        id[19] = 0;
        t0 = std::strlen(id) <= 10 && src.timeOffsetOfDataID ? src.timeOffsetOfDataID(id) : 0;
      } else if (s.timeZeroMode == 2) {
        t0 = s.timeZeroSec;
      }
      const bool useEpsp = Pref("AdPeak_UseEpspOffset").getBool(false);
      const float epsp = epspOffset();
      bool rawGraph = false, meanGraph = false;

      if (s.rawOn) {
        statusT status = 0;
        for (int u = 0; u < 4 && status == 0; ++u) {
          std::vector<int> lapse;
          std::vector<float> peak, base;
          for (const AdPeakPlotUnit& w : src.sweeps) {
            if (w.flags & (1u << u)) continue;
            lapse.push_back(saturatingTrunc<int32_t>(double(w.time) - t0));
            peak.push_back(w.peak[u] + (u == 0 && useEpsp ? epsp : 0.0f));
            base.push_back(w.base[u]);
          }
          if (lapse.empty()) continue;
          status = sendInts(src, AdPeakPart::Raw, u, lapse);
          if (status == 0) status = sendFloats(src, AdPeakPart::Raw, AdPeakKind::Peak, u, peak);
          if (status == 0) status = sendFloats(src, AdPeakPart::Raw, AdPeakKind::Base, u, base);
        }
        rawGraph = adPeakSendGraph(src, 0) == 0;
        if (status != 0) return status;
      }

      // A window length below 1 s forms no window: the mean step is left out whole, since its
      // graph would name mean waves that were never sent.
      if (s.meanOn && s.meanWindowSec >= 1) {
        bool has[4];
        const std::vector<AdPeakTimeWindow> windows = adPeakTimeWindows(src.sweeps, s.meanWindowSec, t0, epsp, has);
        statusT kept = 0;
        if (!windows.empty()) {
          std::vector<int> starts;
          for (const AdPeakTimeWindow& w : windows) starts.push_back(w.start);
          kept = sendInts(src, AdPeakPart::Mean, 0, starts);
          for (int u = 0; u < 4; ++u) {
            if (!has[u]) continue;
            std::vector<float> pm, bm, ps, bs;
            for (const AdPeakTimeWindow& w : windows) {
              const double n = w.count[u];
              pm.push_back(n ? float(w.peakSum[u] / n) : 0.0f);
              bm.push_back(n ? float(w.baseSum[u] / n) : 0.0f);
              auto sd = [n](double sum, double squares) {
                return n ? float(std::sqrt(std::max(0.0, (squares - sum * sum / n) / n))) : 0.0f;
              };
              ps.push_back(sd(w.peakSum[u], w.peakSquares[u]));
              bs.push_back(sd(w.baseSum[u], w.baseSquares[u]));
            }
            kept = sendFloats(src, AdPeakPart::Mean, AdPeakKind::Peak, u, pm);
            kept = sendFloats(src, AdPeakPart::Mean, AdPeakKind::Base, u, bm);
            if (s.errorBars) {
              kept = sendFloats(src, AdPeakPart::Std, AdPeakKind::Peak, u, ps);
              kept = sendFloats(src, AdPeakPart::Std, AdPeakKind::Base, u, bs);
            }
          }
        }
        meanGraph = adPeakSendGraph(src, 1) == 0;
        if (kept != 0) return kept;
        if (s.saveTable || s.copyTable) {
          const QString table = adPeakMeanTable(src.fileBaseName, windows, has, src.unitText);
          if (s.saveTable) {
            const QString path = QDir(src.folder).filePath(src.fileBaseName + " peak mean table.txt");
            QFile::remove(path);
            QFile f(path);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(table.toUtf8());
          }
          if (s.copyTable && src.toPasteboard) src.toPasteboard(table);
        }
      }

      const QString layoutName = nameOf(src, AdPeakPart::Layout, AdPeakKind::None, 0);
      bool laidOut = false;
      const struct {
        bool run;
        AdPeakPart part;
      } turns[] = {{s.rawLayout && rawGraph, AdPeakPart::Raw}, {s.meanLayout && meanGraph, AdPeakPart::Mean}};
      for (const auto& turn : turns) {
        if (!turn.run) continue;
        const QString graph = nameOf(src, turn.part, AdPeakKind::Graph, 0);
        statusT status;
        if (!laidOut)
          status = igorHost().doScript(
              sprintfNS("Layout/M/W=(4,3,17.5,20)%s %@ (2.5,8,18,16)/F=0/T=1 as \"%@\";Textbox/F=0/A=LB/X=80/y=94 \"\\Z20\\f01%@\"",
                        s.useColor ? "/C=1" : "", graph, layoutName, igorQuoted(src.fileBaseName)));
        else
          status = igorHost().doScript(sprintfNS("AppendToLayout/M %@ (2.5,16.5,18,24.5)/F=0/T=1", graph));
        if (status != 0) return status;
        laidOut = true;
      }
      if (!laidOut) return 0;
      const QDateTime t = QDateTime::fromSecsSinceEpoch(src.expTime);
      QString note = QString::asprintf("exp time: %02d/%02d/%04d %02d:%02d:%02d;", t.date().month(), t.date().day(),
                                       t.date().year(), t.time().hour(), t.time().minute(), t.time().second());
      if (useEpsp)
        note += " EPSP value was corrected by " +
                QString::fromStdString(cFixed(Pref("AdPeak_epspOffset").doubleValue(0), 3)) + " mV;";
      return igorHost().doScript(sprintfNS("Textbox/F=0/N=note/A=LB/X=10/Y=4 \"%@\"", note));
    }());
}

AdPeakIgorSource adPeakIgorSourceOf(const AdPeakPlot& plot) {
  AdPeakIgorSource src;
  src.sweeps.reserve(plot.units.size());
  for (const AdPeakPlot::Unit& u : plot.units) {
    AdPeakPlotUnit w;
    w.flags = u.missing;
    // The lapse waves hold 32-bit integers: the plot's time goes over whole, so that sweeps a day
    // or more after the first keep their own lapse.
    w.time = u.x;
    for (int i = 0; i < 4; ++i) {
      w.peak[i] = u.values[i];
      w.base[i] = u.baselines[i];
    }
    src.sweeps.push_back(w);
  }
  for (int i = 0; i < 4; ++i) {
    const AdPeakPlot::Ranges& r = plot.ranges[size_t(i)];
    src.yRange[i][0] = r.peakMin;
    src.yRange[i][1] = r.peakMax;
    src.yRange[i][2] = r.baseMin;
    src.yRange[i][3] = r.baseMax;
  }
  // Looked up in the record's file, as the plot's note does: any record of the file counts,
  // plotted or not. The lapses count from the plot's first sweep, so the named record's time is
  // taken on that scale too and the record itself comes out at 0 s; counted from the file's first
  // record, a plot begun later in the file had every lapse shifted by the gap.
  src.timeOffsetOfDataID = [p = &plot](const char* id) -> int32_t {
    int64_t first = 0, sweep = 0;
    if (!p->recordingTimesOfDataId(QString::fromUtf8(id), &first, &sweep)) return 0;
    return saturatingTrunc<int32_t>(double(sweep - p->originTime));
  };
  AdPeak* record = plot.owner;
  if (!record) return src;
  for (int i = 0; i < 4; ++i) {
    const AdPeak::Peak* p = record->peak(i);
    if (!p) continue;
    if (p->peakColor) src.peakColor[size_t(i)] = *p->peakColor;
    if (p->baseColor) src.baseColor[size_t(i)] = *p->baseColor;
    if (p->peakchan >= 0 && p->peakchan < record->channel_num && p->peakchan < AdConv::kMaxChannels)
      src.unitText[size_t(i)] = record->channels[p->peakchan].unitText();
  }
  src.expTime = record->exp_time;
  fileT file(record->datafile);
  const QFileInfo info(file.url.isLocalFile() ? file.url.toLocalFile() : file.fileName());
  src.fileBaseName = info.completeBaseName();
  src.folder = info.absolutePath();
  return src;
}
