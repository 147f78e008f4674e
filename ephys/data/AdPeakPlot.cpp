#include "ephys/data/AdPeakPlot.h"

#include "core/cstring.h"
#include "core/pref.h"
#include "core/sprintfNS.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

bool measureOn(const AdPeak::Peak* p) { return p && !p->ignore_me; }

double statMean(double s, int64_t n) { return n == 0 ? 0 : s / double(n); }
double statStdev(double s, double q, int64_t n) {
  if (n == 0) return 0;
  const double v = (q - s * s / double(n)) / double(n);
  return v > 0 ? std::sqrt(v) : 0;
}
double statCv(double s, double q, int64_t n) {
  if (n < 2) return 0;
  const double m = statMean(s, n);
  return m == 0 ? 0 : 100 * statStdev(s, q, n) / m;
}

// The origin of a note comes from a typed number of seconds. Held within 2^30 s (34 years) of
// the plot's first sweep, every relative time of a plot and every window start stay the 32-bit
// numbers the note writes ("%d") and the window records keep, whatever was typed; without it a
// far-out origin overflowed the relative times.
constexpr int64_t kOriginHeld = int64_t(1) << 30;
int64_t heldOrigin(int64_t origin) { return std::clamp<int64_t>(origin, -kOriginHeld, kOriginHeld); }

}  // namespace

void AdPeakPlot::clearData() {
  units.clear();
  originTime = 0;
  xMin = 0;
  xMax = 1800;
}

double AdPeakPlot::unitBaseline(const AdPeak::Peak& p) {
  if (p.peak_mode == AdPeak::kLevel) return 0;
  if (p.peak_mode == AdPeak::kTau) return p.fitType == 1 && p.k[2] != 0 ? 1.0 / p.k[2] : 0;
  return p.baseValue();
}

double AdPeakPlot::rangeBaseline(const AdPeak::Peak& p) {
  if (p.peak_mode == AdPeak::kTau) return p.fitType == 1 && p.k[2] != 0 ? 1.0 / p.k[2] : 0;
  return p.baseValue();
}

statusT AdPeakPlot::addSweep(AdPeak& record) {
  bool any = false;
  for (int i = 0; i < AdPeak::kMeasureCount; ++i) any = any || measureOn(record.peak(i));
  if (!any) return kErrGeneral;
  if (units.empty()) {
    originTime = record.exp_time;
    for (int i = 0; i < AdPeak::kMeasureCount; ++i) setDefaultRanges(i);
  }
  Unit u;
  const int64_t dx = int64_t(record.exp_time) - originTime;
  u.x = uint32_t(std::clamp<int64_t>(dx, 0, UINT32_MAX));
  for (int i = 0; i < AdPeak::kMeasureCount; ++i) {
    const AdPeak::Peak* p = record.peak(i);
    if (measureOn(p) && p->resultValid && p->peakchan >= 0 && p->isValid()) {
      u.baselines[i] = float(unitBaseline(*p));
      u.values[i] = float(p->measuredValue());
    } else {
      u.missing |= uint8_t(1u << i);
    }
  }
  if (double(u.x) >= xMax) xMax *= 1.5;
  std::memcpy(u.dataID, record.data_id, ElOp::kDataIDLength);
  u.packetPosition = record.fpos;
  try {
    units.push_back(u);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  return 0;
}

void AdPeakPlot::setDefaultRanges(int i) {
  const AdPeak::Peak* p = owner ? owner->peak(i) : nullptr;
  if (!p || i < 0 || i > 3) return;
  const double v = p->measuredValue();
  Ranges& r = ranges[size_t(i)];
  r.peakMin = 0;
  r.peakMax = (2 - (i == 0 ? 1 : 0)) * (i * 0.5 + 1.4) * v;
  const double b = rangeBaseline(*p);
  r.baseMin = b - 2 * v;
  r.baseMax = b + 6 * v;
  if (onDefaultRangesChanged) onDefaultRangesChanged(this, i);
}

void AdPeakPlot::fitXRange() {
  xMin = 0;
  xMax = units.empty() ? xMax : double(units.back().x);
}

void AdPeakPlot::fullYRange(double* lo, double* hi) const {
  *lo = ranges[0].peakMin;
  *hi = ranges[0].peakMin;
  for (const Ranges& r : ranges)
    for (double v : {r.peakMin, r.peakMax, r.baseMin, r.baseMax}) {
      *lo = std::min(*lo, v);
      *hi = std::max(*hi, v);
    }
}

double AdPeakPlot::markerSize(const rectT<double>& frame) {
  return std::clamp(std::fabs(frame.s.y) / 50, 2.0, 6.0);
}

std::vector<AdPeakPlot::Marker> AdPeakPlot::markers(const rectT<double>& frame) const {
  std::vector<Marker> out;
  if (!enabled || units.empty() || xMax <= xMin) return out;
  auto yOf = [&](double v, double lo, double hi) {
    return hi == lo ? frame.o.y : frame.o.y + (v - lo) * frame.s.y / (hi - lo);
  };
  for (const Unit& u : units) {
    if (u.x < xMin || u.x > xMax) continue;
    const double px = frame.o.x + (u.x - xMin) * frame.s.x / (xMax - xMin);
    for (int i = 3; i >= 0; --i) {
      if (u.missing & (1u << i)) continue;
      const Ranges& r = ranges[size_t(i)];
      out.push_back(Marker{i, false, px, yOf(u.values[i], r.peakMin, r.peakMax)});
      out.push_back(Marker{i, true, px, yOf(u.baselines[i], r.baseMin, r.baseMax)});
    }
  }
  return out;
}

double AdPeakPlot::recordCursorX(const rectT<double>& frame) const {
  const double t = owner ? double(int64_t(owner->exp_time) - originTime) : 0;
  return xMax == xMin ? frame.o.x : frame.o.x + (t - xMin) * frame.s.x / (xMax - xMin);
}

bool AdPeakPlot::nearRecordCursor(double mouseX, const rectT<double>& frame) const {
  return std::fabs(mouseX - recordCursorX(frame)) <= 3;
}

int64_t AdPeakPlot::unitAfter(double mouseX, const rectT<double>& frame) const {
  if (units.empty() || frame.s.x == 0) return -1;
  const double t = std::floor(xMin + (mouseX - frame.o.x) * (xMax - xMin) / frame.s.x);
  for (size_t i = 0; i < units.size(); ++i)
    if (double(units[i].x) > t) return int64_t(i);
  return -1;
}

bool AdPeakPlot::dragRecordCursorTo(double mouseX, const rectT<double>& frame) {
  // Beyond the last sweep nothing lies after the time: the cursor stays where it is.
  const int64_t i = unitAfter(mouseX, frame);
  if (i < 0 || !owner || units[size_t(i)].packetPosition == owner->fpos) return false;
  owner->fpos = units[size_t(i)].packetPosition;
  owner->header_overwritable = false;
  owner->readSweep(1, 0, 0);
  if (invalidate) invalidate();
  return true;
}

QString AdPeakPlot::clockText(int64_t seconds) {
  return sprintfNS("%2d%s%2d%s%2d", int((seconds / 3600) % 100), ":", int((seconds / 60) % 60), ":",
                   int(seconds % 60));
}

namespace {
AdPeakPlot::IgorExport& adPeakPlotIgorExport() {
  static AdPeakPlot::IgorExport exporter;
  return exporter;
}
}  // namespace

void AdPeakPlot::setIgorExport(IgorExport exporter) { adPeakPlotIgorExport() = std::move(exporter); }

statusT AdPeakPlot::doCommand(int code, cstring* text, AdPeakPlot** self) {
  switch (code) {
    case 30019:
      return adPeakPlotIgorExport() ? 0 : kErrNotHandled;
    case 30020:
      return adPeakPlotIgorExport() ? adPeakPlotIgorExport()(*this) : kErrNotHandled;
    case 30059:
      return 0;
    case 30060: {
      QString note;
      if (statusT st = noteText(&note); st != 0) return st;
      if (text) {
        const QByteArray bytes = note.toUtf8();
        text->clear();
        text->appendStr(bytes.constData(), bytes.size());
      }
      return 0;
    }
    case 31013:
      if (self) *self = this;
      return 0;
    case 31019:
      if (!isOpen) return kErrGeneral;
      if (invalidate) invalidate();
      return 0;
    default:
      return kErrNotHandled;
  }
}

// ---- note output ------------------------------------------------------------------------------

AdPeakPlot::NoteSettings& AdPeakPlot::noteSettings() {
  static NoteSettings settings;
  return settings;
}

namespace {
AdPeakPlot::NoteDialog& noteDialog() {
  static AdPeakPlot::NoteDialog dialog;
  return dialog;
}
}  // namespace

void AdPeakPlot::setNoteDialog(NoteDialog dialog) { noteDialog() = std::move(dialog); }
bool AdPeakPlot::hasNoteDialog() { return bool(noteDialog()); }

float AdPeakPlot::epspOffset() {
  if (!Pref("AdPeak_UseEpspOffset").getBool(false)) return 0.0f;
  return float(Pref("AdPeak_epspOffset").doubleValue(0));
}

statusT AdPeakPlot::noteText(QString* text) {
  NoteSettings s = noteSettings();
  if (owner) {
    s.originDataID = owner->dataIDString();
    s.originSeconds = int64_t(owner->exp_time) - originTime;
  }
  if (!noteDialog() || !noteDialog()(this, &s)) return kErrCancel;
  noteSettings() = s;
  *text = noteTextFor(s);
  return 0;
}

QString AdPeakPlot::noteTextFor(const NoteSettings& s) {
  // The listed times count from the plot's first sweep, so a sweep chosen by its data ID is
  // placed on that scale too (the plot may have begun later in the file than its first packet):
  // the chosen sweep is then at 0. An ID not found puts the origin at the plot's first sweep.
  int64_t t0 = s.originSeconds;
  if (s.originCell == 1) {
    int64_t first = 0, sweep = 0;
    t0 = recordingTimesOfDataId(s.originDataID, &first, &sweep) ? sweep - originTime : 0;
  }
  t0 = heldOrigin(t0);
  QString out = sprintfNS("peak measure result of %@\n", owner ? owner->dataIDString() : QString(""));
  const float offset = epspOffset();
  if (s.listEvery) {
    out += "time[sec]";
    for (int i = 1; i <= 4; ++i) out += sprintfNS("\tpeak %d\tbase %d", i, i);
    out += "\n";
    for (const Unit& u : units) {
      if ((u.missing & 0xf) == 0xf) continue;
      out += sprintfNS("%d", (long long)(int64_t(u.x) - t0));
      for (int i = 0; i < 4; ++i) {
        if (u.missing & (1u << i)) {
          out += "\t\t";
        } else {
          const double v = u.values[i] + (i == 0 ? offset : 0.0f);
          out += sprintfNS("\t%f\t%f", v, double(u.baselines[i]));
        }
      }
      out += "\n";
    }
  }
  if (s.statistics && s.windowSeconds > 0) {
    std::array<bool, 4> flags{};
    const std::vector<WindowStats> windows = analyzeForTimeWindows(s.windowSeconds, t0, &flags);
    out += "time[sec]";
    for (int i = 0; i < 4; ++i) {
      if (!flags[size_t(i)]) continue;
      if (s.counts) out += "\tn";
      if (s.means) out += "\tpeak mean";
      if (s.stdevs) out += "\tpeak stdev";
      if (s.cvs) out += "\tpeak coefficient of variation";
      if (s.means) out += "\tbase mean";
      if (s.stdevs) out += "\tbase stdev";
      if (s.cvs) out += "\tbase coefficient of variation";
    }
    out += "\n";
    for (const WindowStats& w : windows) {
      out += sprintfNS("%d", w.start);
      for (int i = 0; i < 4; ++i) {
        if (!flags[size_t(i)]) continue;
        const int64_t n = w.valueCount[i], nb = w.baseCount[i];
        if (s.counts) out += sprintfNS("\t%d", (long long)n);
        if (s.means) out += sprintfNS("\t%f", statMean(w.valueSum[i], n));
        if (s.stdevs) out += sprintfNS("\t%f", statStdev(w.valueSum[i], w.valueSquares[i], n));
        if (s.cvs) out += sprintfNS("\t%f", statCv(w.valueSum[i], w.valueSquares[i], n));
        if (s.means) out += sprintfNS("\t%f", statMean(w.baseSum[i], nb));
        if (s.stdevs) out += sprintfNS("\t%f", statStdev(w.baseSum[i], w.baseSquares[i], nb));
        if (s.cvs) out += sprintfNS("\t%f", statCv(w.baseSum[i], w.baseSquares[i], nb));
      }
      out += "\n";
    }
  }
  return out;
}

std::vector<AdPeakPlot::WindowStats> AdPeakPlot::analyzeForTimeWindows(int64_t length, int64_t origin,
                                                                       std::array<bool, 4>* flags) const {
  std::vector<WindowStats> out;
  flags->fill(false);
  if (units.empty() || length <= 0) return out;
  const float offset = epspOffset();
  origin = heldOrigin(origin);
  auto rel = [&](size_t i) { return int64_t(units[i].x) - origin; };
  auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); };
  int64_t w = floorDiv(rel(0), length) * length;
  size_t next = 0;
  const int64_t last = rel(units.size() - 1);
  // Every pass either takes units or moves the window on by its length, so the loop ends once
  // the last unit is behind the window start or every unit is used.
  while (next < units.size() && (w < last || rel(next) < w + length)) {
    // Windows without units are skipped in one step: a damaged recording time far from the
    // others would otherwise walk through billions of empty windows.
    if (rel(next) >= w + length) w = floorDiv(rel(next), length) * length;
    if (rel(next) < w + length) {
      WindowStats r;
      r.start = int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
      while (next < units.size() && rel(next) <= w + length) {
        const Unit& u = units[next++];
        for (int i = 0; i < 4; ++i) {
          if (u.missing & (1u << i)) continue;
          const double v = u.values[i] + (i == 0 ? offset : 0.0f);
          const double b = u.baselines[i];
          r.valueSum[i] += v;
          r.valueSquares[i] += v * v;
          ++r.valueCount[i];
          r.baseSum[i] += b;
          r.baseSquares[i] += b * b;
          ++r.baseCount[i];
        }
      }
      bool anyValue = false;
      for (int i = 0; i < 4; ++i) {
        if (r.valueCount[i] == 0) continue;
        (*flags)[size_t(i)] = true;
        anyValue = true;
      }
      if (anyValue) out.push_back(r);
    }
    w += length;
  }
  return out;
}

// ---- data IDs -----------------------------------------------------------------------------------

int compareDataId(const ElOp& record, const char* pattern) {
  char p[ElOp::kDataIDLength + 1] = {};
  std::strncpy(p, pattern ? pattern : "", ElOp::kDataIDLength);
  for (size_t i = 0; i < ElOp::kDataIDLength; ++i)
    if (p[i] == '?') p[i] = record.data_id[i];
  for (size_t i = 0; i < ElOp::kDataIDLength; ++i) {
    const int a = std::tolower(static_cast<unsigned char>(record.data_id[i]));
    const int b = std::tolower(static_cast<unsigned char>(p[i]));
    if (a == 0 || b == 0) return 0;
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

statusT findPacketByDataId(const fileT& file, const char* pattern, int64_t* position) {
  *position = -1;
  ElOp tmp;
  tmp.setFile(file);
  tmp.loadFile = file;
  if (statusT st = tmp.loadFile.open(); st != 0) return st;
  statusT st = tmp.readPacket(0, 0, true, nullptr);
  while (st == 0) {
    if (compareDataId(tmp, pattern) == 0) {
      *position = tmp.fpos;
      break;
    }
    st = tmp.readPacket(1, 1, true, nullptr);
  }
  tmp.loadFile.close();
  return 0;
}

bool AdPeakPlot::recordingTimesOfDataId(const QString& dataId, int64_t* firstInFile, int64_t* sweep) const {
  const QByteArray id = dataId.toUtf8();
  if (!owner || id.size() > qsizetype(ElOp::kDataIDLength)) return false;
  // Right-aligned in 10 characters, the free places matching anything.
  QByteArray pattern(qsizetype(ElOp::kDataIDLength) - id.size(), '?');
  pattern += id;
  int64_t position = -1;
  if (findPacketByDataId(owner->datafile, pattern.constData(), &position) != 0 || position < 0) return false;
  ElOp tmp;
  tmp.setFile(owner->datafile);
  if (tmp.readPacket(0, 0, false, nullptr) != 0) return false;
  const int64_t first = tmp.exp_time;
  tmp.fpos = position;
  if (tmp.readPacket(1, 0, false, nullptr) != 0) return false;
  *firstInFile = first;
  *sweep = tmp.exp_time;
  return true;
}

int64_t AdPeakPlot::timeOfDataId(const QString& dataId) const {
  int64_t first = 0, sweep = 0;
  return recordingTimesOfDataId(dataId, &first, &sweep) ? sweep - first : 0;
}
