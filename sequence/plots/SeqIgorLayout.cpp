#include "sequence/plots/SeqIgorLayout.h"

#include "core/byteOrder.h"
#include "scripting/igorBridge.h"
#include "ephys/formats/igorCommandBuffer.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Defaults in grid-cell units, in the elements' order.
constexpr double kSeqIgorDefaultRects[IgorExportSettings::ElementCount][4] = {
    {0.3125, 0.36, 0.625, 0.14},  {0.3125, 0.508, 0.625, 0.132}, {0.3125, 0.648, 0.625, 0.16},
    {0.3125, 0.816, 0.625, 0.16}, {0.1, 0.05, 0.15, 0.15},        {0.1, 0.205, 0.15, 0.15},
    {0.77, 0.02, 0.13, 0.04},     {0.6, 0.08, 0.35, 0.04},
};

constexpr SeqIgorPlotInfo kSeqIgorPlots[kSeqIgorPlotCount] = {
    {SeqIgorPlot::Raw1, false, 1},     {SeqIgorPlot::Raw2, false, 2},    {SeqIgorPlot::Ratio, true, 0},
    {SeqIgorPlot::RatioF2, true, 2},   {SeqIgorPlot::Raw3, false, 3},    {SeqIgorPlot::RatioF3, true, 3},
    {SeqIgorPlot::Raw4, false, 4},     {SeqIgorPlot::RatioF4, true, 4},  {SeqIgorPlot::RatioF3F4, true, 0},
    {SeqIgorPlot::Sparse, true, 0},
};

// A command text formatted as Igor Pro reads it (C number formats, whatever the locale).
template <class... A>
QString seqIgorText(const char* format, const A&... args) {
  char text[kIgorCommandFormatSize];
  if (qvfmt::formatToBuffer(text, sizeof text, format, args...) < 0) text[0] = 0;
  return QString::fromUtf8(text);
}

QString seqIgorColour(const SeqIgorAdChannel& c) {
  return seqIgorText("%u,%u,%u", unsigned(c.red), unsigned(c.green), unsigned(c.blue));
}

float seqIgorClampF(double v, double lo, double hi) {
  if (!(v >= lo)) return float(lo);  // NaN too
  return float(std::min(v, hi));
}

}  // namespace

IgorExportSettings::IgorExportSettings() { resetIgorLayoutFrames(this); }

IgorExportSettings& igorExportSettings() {
  static IgorExportSettings s;
  return s;
}

void resetIgorLayoutFrames(IgorExportSettings* s) {
  for (int i = 0; i < IgorExportSettings::ElementCount; ++i) {
    const double* d = kSeqIgorDefaultRects[i];
    rectT<double>& r = s->elementRects[size_t(i)];
    r = rectT<double>(d[0], d[1], d[2], d[3]);
    // Whatever follows a frame's edits hears of the new values.
    r.changed();
    r.changeEnded();
  }
  s->gridColumns = s->gridRows = 1;
  s->cellColumn = s->cellRow = 0;
}

namespace {

// The switches by their byte in the stored settings; bytes 4 and 17 to 23 have no bit in the
// record (4 is the raw-data choice, 20 to 23 the A/D graph count).
bool IgorExportSettings::*igorSwitchAtByte(int byte) {
  switch (byte) {
    case 0: return &IgorExportSettings::withImage;
    case 1: return &IgorExportSettings::imageAsPicture;
    case 2: return &IgorExportSettings::imageAllFrames;
    case 3: return &IgorExportSettings::imagePixelWaves;
    case 5: return &IgorExportSettings::withFullImage;
    case 6: return &IgorExportSettings::withRaw1;
    case 7: return &IgorExportSettings::withRaw2;
    case 8: return &IgorExportSettings::withRaw3;
    case 9: return &IgorExportSettings::withRatio;
    case 10: return &IgorExportSettings::withRatioF2;
    case 11: return &IgorExportSettings::withRatioF3;
    case 12: return &IgorExportSettings::withSparsePlot;
    case 13: return &IgorExportSettings::withAdChannels;
    case 14: return &IgorExportSettings::makeLayout;
    case 15: return &IgorExportSettings::layoutNamedByData;
    case 16: return &IgorExportSettings::overlayAdChannels;
    case 24: return &IgorExportSettings::withNote;
    case 25: return &IgorExportSettings::noTimeWave;
    default: return nullptr;
  }
}

// The first word's bits: (bit, byte, stored inverted); the second word's bits 0 and 1.
struct IgorRecordBit {
  int bit, byte;
  bool inverted;
};
constexpr IgorRecordBit kIgorFirstWord[] = {
    {0, 6, false},  {1, 7, false},  {2, 9, false},  {3, 13, false}, {4, 14, false}, {5, 0, false},
    {6, 16, false}, {7, 24, false}, {8, 5, false},  {9, 15, false}, {10, 25, false}, {11, 1, true},
    {12, 10, true}, {13, 2, false}, {14, 8, false}, {15, 11, false}};
constexpr IgorRecordBit kIgorSecondWord[] = {{0, 3, false}, {1, 12, false}};
constexpr size_t kIgorWord1 = 2, kIgorWord2 = 4, kIgorGraphCount = 8, kIgorLineSizes = 18, kIgorFontSize = 26,
                 kIgorFrames = 32, kIgorGrid = 160, kIgorRecordSize = 282;

}  // namespace

void readIgorExportSettingsRecord(IgorExportSettings* s, const uint8_t* record, size_t length) {
  if (!s) return;
  std::array<uint8_t, kIgorRecordSize> b{};
  if (record) std::memcpy(b.data(), record, std::min(length, b.size()));
  const auto u16 = [&b](size_t at) { return loadField<uint16_t>(b.data() + at, !kHostLittle); };
  const auto s16 = [&b](size_t at) { return loadField<int16_t>(b.data() + at, !kHostLittle); };
  const auto f32 = [&b](size_t at) { return double(loadField<float>(b.data() + at, !kHostLittle)); };
  // Element frames all zero: the record was written before it carried these settings (no
  // frame of a stored layout is empty), so they stay as they are.
  if (std::all_of(b.begin() + kIgorFrames, b.begin() + kIgorGrid, [](uint8_t v) { return v == 0; })) return;
  const auto take = [s](uint16_t word, const IgorRecordBit& e) {
    const bool on = (word >> e.bit & 1) != 0;
    s->*igorSwitchAtByte(e.byte) = e.inverted ? !on : on;
  };
  for (const IgorRecordBit& e : kIgorFirstWord) take(u16(kIgorWord1), e);
  for (const IgorRecordBit& e : kIgorSecondWord) take(u16(kIgorWord2), e);
  s->adGraphCount = s16(kIgorGraphCount);
  // Not a number reads as the smallest size too.
  const auto lineSize = [](double v) { return float(v >= 0.1 ? v : 0.1); };
  s->lineSize = lineSize(f32(kIgorLineSizes));
  s->adLineSize = lineSize(f32(kIgorLineSizes + 4));
  if (const int16_t size = s16(kIgorFontSize); size > 0) s->noteFontSize = std::min<int32_t>(size, 72);
  for (int i = 0; i < IgorExportSettings::ElementCount; ++i) {
    const size_t at = kIgorFrames + 16 * size_t(i);
    const double x1 = f32(at), y1 = f32(at + 4), x2 = f32(at + 8), y2 = f32(at + 12);
    rectT<double>& r = s->elementRects[size_t(i)];
    r = rectT<double>(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
    r.changed();
    r.changeEnded();
  }
  s->gridColumns = s16(kIgorGrid);
  s->cellColumn = s16(kIgorGrid + 2);
  s->gridRows = s16(kIgorGrid + 4);
  s->cellRow = s16(kIgorGrid + 6);
}

void writeIgorExportSettingsRecord(const IgorExportSettings& s, uint8_t* record) {
  if (!record) return;
  const auto word = [&s](const auto& table) {
    uint16_t w = 0;
    for (const IgorRecordBit& e : table)
      if (s.*igorSwitchAtByte(e.byte) != e.inverted) w = uint16_t(w | 1u << e.bit);
    return w;
  };
  const auto s16 = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); };
  storeField(record + kIgorWord1, word(kIgorFirstWord), !kHostLittle);
  storeField(record + kIgorWord2, word(kIgorSecondWord), !kHostLittle);
  storeField(record + kIgorGraphCount, s16(s.adGraphCount), !kHostLittle);
  storeField(record + kIgorLineSizes, s.lineSize, !kHostLittle);
  storeField(record + kIgorLineSizes + 4, s.adLineSize, !kHostLittle);
  storeField(record + kIgorFontSize, s16(s.noteFontSize), !kHostLittle);
  for (int i = 0; i < IgorExportSettings::ElementCount; ++i) {
    const rectT<double>& r = s.elementRects[size_t(i)];
    const float corners[4] = {float(r.o.x), float(r.o.y), float(r.o.x + r.s.x), float(r.o.y + r.s.y)};
    for (int k = 0; k < 4; ++k) storeField(record + kIgorFrames + 16 * size_t(i) + 4 * size_t(k), corners[k], !kHostLittle);
  }
  storeField(record + kIgorGrid, s16(s.gridColumns), !kHostLittle);
  storeField(record + kIgorGrid + 2, s16(s.cellColumn), !kHostLittle);
  storeField(record + kIgorGrid + 4, s16(s.gridRows), !kHostLittle);
  storeField(record + kIgorGrid + 6, s16(s.cellRow), !kHostLittle);
}

IgorLayoutPlace igorLayoutPlace(const IgorExportSettings& s, const rectT<double>& r) {
  const int32_t columns = std::max(s.gridColumns, 1), rows = std::max(s.gridRows, 1);
  const int32_t cx = std::clamp(s.cellColumn, 0, columns - 1), cy = std::clamp(s.cellRow, 0, rows - 1);
  IgorLayoutPlace p;
  p.left = (cx + r.o.x) / columns * 100;
  p.top = (cy + r.o.y) / rows * 100;
  p.width = r.s.x / columns * 100;
  p.height = r.s.y / rows * 100;
  return p;
}

QString igorAppendToLayoutCommand(const QString& graph, const IgorLayoutPlace& p) {
  return seqIgorText("AppendToLayout/R %s (%.1f,%.1f,%.1f,%.1f)/F=0/T=1", graph.toUtf8().constData(),
                           p.left + std::min(p.width, 0.0), p.top + std::min(p.height, 0.0),
                           p.left + std::max(p.width, 0.0), p.top + std::max(p.height, 0.0));
}

const SeqIgorPlotInfo& seqIgorPlotInfo(int order) { return kSeqIgorPlots[std::clamp(order, 0, kSeqIgorPlotCount - 1)]; }

bool seqIgorPlotSwitchedOn(const IgorExportSettings& s, SeqIgorPlot plot) {
  switch (plot) {
    case SeqIgorPlot::Raw1: return s.withRaw1;
    case SeqIgorPlot::Raw2: return s.withRaw2;
    case SeqIgorPlot::Ratio: return s.withRatio;
    case SeqIgorPlot::RatioF2: return s.withRatioF2;
    case SeqIgorPlot::Raw3: return s.withRaw3;
    case SeqIgorPlot::RatioF3: return s.withRatioF3;
    case SeqIgorPlot::Sparse: return s.withSparsePlot;
    default: return true;
  }
}

rectT<double> seqIgorPlotRect(const IgorExportSettings& s, SeqIgorPlot plot) {
  const auto& e = s.elementRects;
  rectT<double> r = e[IgorExportSettings::Raw1];
  const auto moved = [&r](double dy) { return rectT<double>(r.o.x + 0.1, r.o.y + dy, r.s.x, r.s.y); };
  switch (plot) {
    case SeqIgorPlot::Raw1: return r;
    case SeqIgorPlot::Raw2: return e[IgorExportSettings::Raw2];
    case SeqIgorPlot::Ratio: return e[IgorExportSettings::Ratio];
    case SeqIgorPlot::RatioF2: return e[IgorExportSettings::Ratio2];
    case SeqIgorPlot::Raw3: return moved(0.2);
    case SeqIgorPlot::RatioF3: return moved(0.4);
    case SeqIgorPlot::Raw4: return moved(0.45);
    case SeqIgorPlot::RatioF4: return moved(0.5);
    case SeqIgorPlot::RatioF3F4: return moved(0.55);
    case SeqIgorPlot::Sparse: return rectT<double>(r.o.x, r.o.y, r.s.x, 1.5 * std::fabs(r.s.y));
  }
  return r;
}

SeqIgorCorrelationGraph seqIgorCorrelationGraph(const IgorExportSettings& s, const QString& plotWindowName,
                                                const QString& folderSuffix) {
  SeqIgorCorrelationGraph g;
  // Cut to Igor Pro's 31 characters keeping their endings (the graph's "_autocorr" too, which
  // tells it from the plot's own graph): "DoWindow/C" and the layout name the graph as it was
  // made, and the curves' waves start with the name.
  g.name = igorLegalNameWithSuffix(plotWindowName, QStringLiteral("_autocorr"));
  g.graph = igorLegalNameWithSuffix(plotWindowName, QStringLiteral("_autocorr") + folderSuffix);
  const rectT<double> r = seqIgorPlotRect(s, SeqIgorPlot::Sparse);
  g.rect = rectT<double>(r.o.x, r.o.y + std::fabs(r.s.y), r.s.x, r.s.y);
  return g;
}

SeqIgorCorrelationExport& seqIgorCorrelationExport() {
  static SeqIgorCorrelationExport send;
  return send;
}

int64_t seqIgorSendCorrelationGraph(SeqImage& image, const IgorExportSettings& s, const QString& plotWindowName,
                                    const QString& folderSuffix) {
  const SeqIgorCorrelationExport& send = seqIgorCorrelationExport();
  if (!send) return 0;
  const SeqIgorCorrelationGraph g = seqIgorCorrelationGraph(s, plotWindowName, folderSuffix);
  return send(image, g, s.makeLayout, igorLayoutPlace(s, g.rect));
}

QString seqIgorRawGraphText(int fNumber) {
  return seqIgorText("Textbox /F=0/A=MT/E \"raw F%d\";Label left \"F\"", fNumber);
}

QString seqIgorRatioGraphText(const SeqIgorPlotInfo& info, const QString& ratioText, bool minusDisp,
                              const QString& valueUnit) {
  QStringList parts;
  if (info.fNumber) parts << seqIgorText("Textbox /F=0/A=MT /E \"ratio F%d\"", info.fNumber);
  if (info.plot != SeqIgorPlot::Sparse) {
    QString prefix, text;
    switch (info.plot) {
      case SeqIgorPlot::RatioF3:
      case SeqIgorPlot::RatioF4: text = QStringLiteral("[F/Fbase]"); break;
      case SeqIgorPlot::RatioF3F4: text = QStringLiteral("F3/F4"); break;
      default:
        text = ratioText;
        if (minusDisp) prefix = QStringLiteral("-");
        break;
    }
    const QString unit = valueUnit.isEmpty() ? QString() : QStringLiteral("[%1]").arg(valueUnit);
    parts << QStringLiteral("Label left \"%1%2%3\"").arg(prefix, text, unit);
  }
  return parts.join(QLatin1Char(';'));
}

void seqIgorAdChannelRange(const SeqIgorAdChannel& c, float* minimum, float* maximum) {
  const double lo = c.explicitLimits ? double(c.lo) : double(c.start);
  const double hi = c.explicitLimits ? double(c.hi) : double(c.start) + double(c.width) - 1;
  *minimum = float((lo - c.offset) * c.gain);
  *maximum = float((hi - c.offset) * c.gain);
}

QString seqIgorAdGraphCommand(const QString& wave, const QString& graph, const SeqIgorAdChannel& c, float lineWidth,
                              float minimum, float maximum) {
  const QByteArray w = wave.toUtf8(), g = graph.toUtf8(), rgb = seqIgorColour(c).toUtf8();
  return seqIgorText(
      "Display %s as \"%s\";DoWindow/C %s;ModifyGraph rgb=(%s),lsize=%.1f;SetAxis left %.3g,%.3g", w.constData(),
      g.constData(), g.constData(), rgb.constData(), double(lineWidth), double(minimum), double(maximum));
}

std::vector<QString> seqIgorAdTraceCommands(const std::vector<SeqIgorAdChannel>& channels,
                                            const std::vector<QString>& names, const std::vector<float>& minima,
                                            const std::vector<float>& maxima, float lineWidth) {
  std::vector<QString> out{QStringLiteral("ModifyGraph axisEnab(left)={0.26,1}")};
  const size_t n = std::min({channels.size(), names.size(), minima.size(), maxima.size()});
  for (size_t c = 0; c < n; ++c) {
    const SeqIgorAdChannel& ch = channels[c];
    if (!ch.shown) continue;
    const QByteArray name = names[c].toUtf8();
    const int k = int(c);
    out.push_back(seqIgorText("AppendToGraph /L=ad%d /C=(%hu,%hu,%hu) %s", k, ch.red, ch.green, ch.blue,
                                    name.constData()));
    out.push_back(seqIgorText("SetAxis ad%d %.3g,%.3g", k, double(minima[c]), double(maxima[c])));
    out.push_back(seqIgorText("ModifyGraph freePos(ad%d)=%d,axisEnab(ad%d)={0, 0.24},lsize(%s)=%.1f", k, 20 * k,
                                    k, name.constData(), double(lineWidth)));
  }
  return out;
}

// ---- the dialog ---------------------------------------------------------------------------

SeqIgorDialogModel::SeqIgorDialogModel(const IgorExportSettings& current, const SeqIgorDialogOffer& offer)
    : work_(current), offer_(offer) {
  if (offer_.zSlices < 2) work_.imageAsZStack = false;
  const rectT<double>& raw1 = work_.elementRects[IgorExportSettings::Raw1];
  if (raw1.s.x == 0 && raw1.s.y == 0) resetIgorLayoutFrames(&work_);
}

bool* SeqIgorDialogModel::switchOf(int tag) {
  IgorExportSettings& s = work_;
  switch (tag) {
    case 5: return &s.withRaw1;
    case 6: return &s.withRaw2;
    case 7: return &s.withRatio;
    case 8: return &s.makeLayout;
    case 9: return &s.withAdChannels;
    case 10: return &s.withImage;
    case 11: return &s.overlayAdChannels;
    case 12: return &s.withNote;
    case 21: return &s.withFullImage;
    case 22: return &s.layoutNamedByData;
    case 26: return &s.noTimeWave;
    case 36: return &s.withRatioF2;
    case 40: return &s.withRaw3;
    case 59: return &s.imageAllFrames;
    case 60: return &s.withRatioF3;
    case 63: return &s.imagePixelWaves;
    case 200: return &s.withSparsePlot;
    default: return nullptr;
  }
}

std::vector<SeqIgorControlState> SeqIgorDialogModel::controlStates() const {
  const IgorExportSettings& s = work_;
  const SeqIgorDialogOffer& o = offer_;
  const bool img = s.withImage, pict = s.imageAsPicture, z = s.imageAsZStack;
  return {
      {10, img, true, false},
      {32, pict, img, false},
      {33, !pict && !z, img, false},
      {100, z, img && !pict && o.zSlices >= 2, false},
      {14, false, img && pict, false},
      {59, s.imageAllFrames, img && !pict && !z, false},
      {63, s.imagePixelWaves, img && !pict && s.imageAllFrames && !z, false},
      {21, s.withFullImage, o.refImage, false},
      {5, s.withRaw1, o.raw1, false},
      {6, s.withRaw2, o.raw2, false},
      {40, s.withRaw3, true, !o.raw3},
      {7, s.withRatio, o.ratio, false},
      {36, s.withRatioF2, true, !o.ratioF2},
      {60, s.withRatioF3, true, !o.ratioF3},
      {200, s.withSparsePlot, o.sparse, false},
      {9, s.withAdChannels, o.adRecord, false},
      {11, s.overlayAdChannels, s.withAdChannels && o.adRecord, false},
      {8, s.makeLayout, true, false},
      {22, !s.layoutNamedByData, s.makeLayout, false},
      {12, s.withNote, s.makeLayout, false},
      {13, false, s.makeLayout && s.withNote, false},
      {26, s.noTimeWave, (s.withRaw1 || s.withRaw2 || s.withRatio) && (o.raw1 || o.raw2 || o.ratio), false},
      {23, false, true, !(o.timeCourses && o.adRecord)},
      {24, false, true, !(o.timeCourses && o.adRecord)},
  };
}

void SeqIgorDialogModel::normalizeGrid() {
  if (!work_.makeLayout) return;
  work_.gridColumns = std::max(work_.gridColumns, 1);
  work_.gridRows = std::max(work_.gridRows, 1);
  work_.cellColumn = std::clamp(work_.cellColumn, 0, work_.gridColumns - 1);
  work_.cellRow = std::clamp(work_.cellRow, 0, work_.gridRows - 1);
}

bool SeqIgorDialogModel::item(int tag, int64_t fieldValue) {
  if (bool* b = switchOf(tag)) {
    *b = !*b;
    return true;
  }
  switch (tag) {
    case 20: resetIgorLayoutFrames(&work_); return true;
    case 32:
      work_.imageAsPicture = true;
      work_.imageAsZStack = false;
      return true;
    case 33:
      work_.imageAsPicture = work_.imageAsZStack = false;
      return true;
    case 100:
      work_.imageAsZStack = true;
      work_.imageAsPicture = false;
      return true;
    case 39:
    case 41: {
      const int32_t v = int32_t(std::clamp<int64_t>(fieldValue, 1, INT32_MAX));
      (tag == 39 ? work_.gridColumns : work_.gridRows) = v;
      return true;
    }
    default: return false;
  }
}

void SeqIgorDialogModel::accept(double lineSize, double adLineSize, int64_t adGraphCount, int64_t noteFontSize,
                                IgorExportSettings* out) {
  work_.lineSize = seqIgorClampF(lineSize, 0.1, 10);
  work_.adLineSize = seqIgorClampF(adLineSize, 0.1, 10);
  work_.adGraphCount = int32_t(std::clamp<int64_t>(adGraphCount, INT32_MIN, INT32_MAX));
  work_.noteFontSize = int32_t(std::clamp<int64_t>(noteFontSize, 1, 72));
  *out = work_;
}

QString seqIgorImageWaveName(const QString& dataId, int64_t frames, int64_t currentFrame) {
  const QString frame = frames >= 2 ? QStringLiteral("_%1").arg(currentFrame) : QString();
  return dataId + frame + QStringLiteral("_img");
}

// ---- the page preview ----------------------------------------------------------------------

namespace {
constexpr double kPreviewTolerance = 8.0;
}

SeqIgorLayoutPreview::SeqIgorLayoutPreview(IgorExportSettings* options, const SeqIgorDialogOffer& offer)
    : options_(options), offer_(offer) {}

std::vector<SeqIgorLayoutPreview::Shown> SeqIgorLayoutPreview::shownElements() const {
  std::vector<Shown> out;
  if (!options_) return out;
  const IgorExportSettings& s = *options_;
  using E = IgorExportSettings;
  if (offer_.raw1 && s.withRaw1) out.push_back({E::Raw1, "raw1", true});
  if (offer_.raw2 && s.withRaw2) out.push_back({E::Raw2, "raw2", true});
  if (offer_.ratio && s.withRatio) out.push_back({E::Ratio, "ratio", true});
  if (offer_.ratioF2 && s.withRatioF2) out.push_back({E::Ratio2, "ratio2", true});
  if (s.withImage) out.push_back({E::SeqImage, "seq image", false});
  if (offer_.refImage && s.withFullImage) out.push_back({E::FullImage, "full image", false});
  out.push_back({E::Title, "title", false});
  if (s.withNote) out.push_back({E::Note, "note", false});
  return out;
}

vec2<int> SeqIgorLayoutPreview::grid() const {
  return vec2<int>(std::max(1, options_ ? int(options_->gridColumns) : 1), std::max(1, options_ ? int(options_->gridRows) : 1));
}

vec2<int> SeqIgorLayoutPreview::cell() const {
  const vec2<int> g = grid();
  return vec2<int>(std::clamp(options_ ? int(options_->cellColumn) : 0, 0, g.x - 1),
                   std::clamp(options_ ? int(options_->cellRow) : 0, 0, g.y - 1));
}

std::vector<double> SeqIgorLayoutPreview::gridLinesX(const rectT<double>& b) const {
  std::vector<double> xs;
  const int n = grid().x;
  for (int i = 1; i < n; ++i) xs.push_back(b.o.x + double(i) / n * b.s.x);
  return xs;
}

std::vector<double> SeqIgorLayoutPreview::gridLinesY(const rectT<double>& b) const {
  std::vector<double> ys;
  const int n = grid().y;
  for (int i = 1; i < n; ++i) ys.push_back(b.o.y + double(i) / n * b.s.y);
  return ys;
}

rectT<double> SeqIgorLayoutPreview::toView(const rectT<double>& r, const rectT<double>& b) const {
  const vec2<int> g = grid(), c = cell();
  const double cw = b.s.x / g.x, ch = b.s.y / g.y;
  return rectT<double>(b.o.x + (r.o.x + c.x) * cw, b.o.y + (r.o.y + c.y) * ch, r.s.x * cw, r.s.y * ch);
}

rectT<double> SeqIgorLayoutPreview::fromView(const rectT<double>& v, const rectT<double>& b) const {
  const vec2<int> g = grid(), c = cell();
  const double cw = b.s.x / g.x, ch = b.s.y / g.y;
  if (cw == 0 || ch == 0) return v;
  return rectT<double>((v.o.x - b.o.x) / cw - c.x, (v.o.y - b.o.y) / ch - c.y, v.s.x / cw, v.s.y / ch);
}

int SeqIgorLayoutPreview::hit(vec2<double> mouse, const rectT<double>& b, bool* marquee) const {
  if (marquee) *marquee = false;
  const std::vector<Shown> shown = shownElements();
  for (size_t i = 0; i < shown.size(); ++i) {
    const rectT<double> v = toView(options_->elementRects[size_t(shown[i].element)], b);
    const double l = v.o.x + std::min(v.s.x, 0.0) - kPreviewTolerance, r = v.o.x + std::max(v.s.x, 0.0) + kPreviewTolerance;
    const double t = v.o.y + std::min(v.s.y, 0.0) - kPreviewTolerance, bt = v.o.y + std::max(v.s.y, 0.0) + kPreviewTolerance;
    if (mouse.x < l || mouse.x > r || mouse.y < t || mouse.y > bt) continue;
    if (shown[i].resizable && marquee) {
      trackingRectT<double> probe;
      static_cast<rectT<double>&>(probe) = v;
      vec2<double> p = mouse;
      probe.trackMouse(p, 0, kPreviewTolerance);
      *marquee = probe.lf + probe.tp + probe.rt + probe.bm >= 2;
    }
    return int(i);
  }
  return -1;
}

int SeqIgorLayoutPreview::cursorAt(vec2<double> mouse, const rectT<double>& b) const {
  bool marquee = false;
  if (hit(mouse, b, &marquee) < 0) return 0;
  return marquee ? 8002 : 8003;
}

bool SeqIgorLayoutPreview::mouseDown(vec2<double> mouse, const rectT<double>& b) {
  tracking_ = false;
  bool marquee = false;
  const int i = hit(mouse, b, &marquee);
  if (i < 0) return false;
  target_ = shownElements()[size_t(i)].element;
  marquee_ = marquee;
  r0_ = toView(options_->elementRects[size_t(target_)], b);
  static_cast<rectT<double>&>(tracked_) = r0_;
  if (marquee_) {
    vec2<double> p = mouse;
    tracked_.trackMouse(p, 0, kPreviewTolerance);
  }
  mouse0_ = mouse;
  tracking_ = true;
  return true;
}

void SeqIgorLayoutPreview::mouseDragged(vec2<double> mouse, const rectT<double>& b) {
  if (!tracking_) return;
  rectT<double>& v = tracked_;
  if (marquee_) {
    vec2<double> p = mouse, a = r0_.s;
    tracked_.dragEdges(p, a);
  } else {
    v.o = vec2<double>(r0_.o.x + (mouse.x - mouse0_.x), r0_.o.y + (mouse.y - mouse0_.y));
    v.s = r0_.s;
  }
  options_->elementRects[size_t(target_)] = fromView(v, b);
}

void SeqIgorLayoutPreview::mouseUp(vec2<double> mouse, const rectT<double>& b) {
  if (!tracking_) return;
  tracking_ = false;
  const vec2<int> g = grid();
  auto cellOf = [](int n, double from, double span, double at) {
    const double k = span != 0 ? std::floor(n * (at - from) / span) : 0.0;
    return int(std::clamp(k, 0.0, double(n - 1)));
  };
  if (g.x > 1) options_->cellColumn = cellOf(g.x, b.o.x, b.s.x, mouse.x);
  if (g.y > 1) options_->cellRow = cellOf(g.y, b.o.y, b.s.y, mouse.y);
}
