#include "sequence/plots/SparseImageCorrelationPlot.h"

#include "sequence/plots/SeqPlotCorrelation.h"
#include "sequence/plots/SparseImagePlot.h"
#include "platform/archive/keyedArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

template <class T>
void corrStatePut(std::vector<uint8_t>* out, T v) {
  const size_t at = out->size();
  out->resize(at + sizeof(T));
  std::memcpy(out->data() + at, &v, sizeof(T));
}

// A cursor over one stored element that never reads past its end.
struct CorrStateCursor {
  const uint8_t* p;
  const uint8_t* end;
  template <class T>
  bool get(T* v) {
    if (end - p < int64_t(sizeof(T))) return false;
    std::memcpy(v, p, sizeof(T));
    p += sizeof(T);
    return true;
  }
  bool skip(uint64_t n, const uint8_t** at) {
    if (uint64_t(end - p) < n) return false;
    *at = p;
    p += n;
    return true;
  }
};

constexpr statusT kCorrShort = 260;

}  // namespace

void writeCorrelationKernelRecord(const CorrelationKernel& k, std::vector<uint8_t>* out) {
  corrStatePut<double>(out, 1.0);
  const QByteArray name = k.name.isEmpty() ? QByteArray() : keyedArchive(QVariant(k.name));
  corrStatePut<uint32_t>(out, uint32_t(name.size()));
  out->insert(out->end(), name.begin(), name.end());
  corrStatePut<double>(out, k.pre);
  corrStatePut<double>(out, k.post);
  corrStatePut<uint32_t>(out, uint32_t(8 * k.units.size()));
  for (const CorrelationKernelUnit& u : k.units) {
    corrStatePut<float>(out, u.time);
    corrStatePut<float>(out, u.value);
  }
}

statusT readCorrelationKernelRecord(CorrelationKernel* k, const uint8_t** pos, const uint8_t* end) {
  CorrStateCursor c{*pos, end};
  double version, pre, post;
  uint32_t nameLength, unitBytes;
  const uint8_t *nameAt = nullptr, *unitsAt = nullptr;
  // Every stored length is checked against what the element still holds before it is used.
  if (!c.get(&version) || !c.get(&nameLength) || !c.skip(nameLength, &nameAt) || !c.get(&pre) || !c.get(&post) ||
      !c.get(&unitBytes) || !c.skip(unitBytes, &unitsAt)) {
    *pos = end;
    return kCorrShort;
  }
  QString name;
  QVariant root;
  if (nameLength > 0 && keyedUnarchive(QByteArray(reinterpret_cast<const char*>(nameAt), int(nameLength)), &root))
    name = root.toString();
  std::vector<CorrelationKernelUnit> units(unitBytes / 8);
  for (size_t i = 0; i < units.size(); ++i) {
    std::memcpy(&units[i].time, unitsAt + 8 * i, 4);
    std::memcpy(&units[i].value, unitsAt + 8 * i + 4, 4);
  }
  k->name = name;
  k->pre = pre;
  k->post = post;
  k->units = std::move(units);
  *pos = c.p;
  return 0;
}

SparseImageCorrelationPlot::SparseImageCorrelationPlot(SparseImagePlot* source)
    : SeqPlotWithCorrelation(source->owner(), kKind, source->windowOrigin(), source->name() + QStringLiteral("_corr_coef")),
      source_(source) {}

SeqPlotBase* SparseImageCorrelationPlot::sourcePlot() { return source_; }

int64_t SparseImageCorrelationPlot::pointCount() const { return source_->pointCount(); }
int64_t SparseImageCorrelationPlot::unitCount() const { return source_->unitCount(); }
bool SparseImageCorrelationPlot::hasSecondDataSet() const { return source_->hasSecondDataSet(); }
double SparseImageCorrelationPlot::timeOfPoint(int64_t i) const { return source_->timeOfPoint(i); }
void SparseImageCorrelationPlot::timeBlock(int64_t first, int64_t last, double* out) const {
  source_->timeBlock(first, last, out);
}
int SparseImageCorrelationPlot::timeUnit() const { return source_->timeUnit(); }
bool SparseImageCorrelationPlot::countsFrames() const { return source_->countsFrames(); }

bool SparseImageCorrelationPlot::isUnitShown(int32_t unit, int d) const {
  return unit >= 0 && unit < valueUnits_ && (d == 0 || (d == 1 && !values_[1].empty()));
}

float SparseImageCorrelationPlot::value(int32_t unit, int64_t point, int d) const {
  if (d < 0 || d > 1 || unit < 0 || unit >= valueUnits_ || point < 0 || point >= valuePoints_) return 0;
  const std::vector<float>& m = values_[d];
  return m.empty() ? 0.0f : m[size_t(point * valueUnits_ + unit)];
}

void SparseImageCorrelationPlot::valueBlock(int32_t unit, int d, int64_t first, int64_t last, float* out) const {
  for (int64_t i = first; i <= last; ++i) out[i - first] = value(unit, i, d);
}

std::pair<double, double> SparseImageCorrelationPlot::yDataExtent() {
  if (!extentFrozen) {
    bool any = false;
    double lo = 0, hi = 0;
    for (float v : values_[0]) {
      if (!std::isfinite(v)) continue;
      lo = any ? std::min(lo, double(v)) : double(v);
      hi = any ? std::max(hi, double(v)) : double(v);
      any = true;
    }
    valueExtent = {lo, hi};
    extentFrozen = true;
  }
  return valueExtent;
}

CorrelationKernel* SparseImageCorrelationPlot::cellKernel(int d, int32_t unit) const {
  if (d < 0 || d >= rows_ || unit < 0 || unit >= columns_) return nullptr;
  return kernels_[size_t(d) + size_t(rows_) * size_t(unit)].get();
}

void SparseImageCorrelationPlot::resizeKernels(int32_t rows, int32_t columns) {
  kernels_.clear();
  rows_ = std::max(rows, 0);
  columns_ = std::max(columns, 0);
  // Sizes come from stored state: a matrix larger than the source could use is not kept. Each
  // side is bounded on its own, as the cells are walked side by side: a matrix of no columns
  // may not claim two billion rows. There are at most two data sets.
  const int64_t most = 2 * std::max<int64_t>(unitCount(), 1) + 1000;
  if (rows_ > 2 || columns_ > most || int64_t(rows_) * int64_t(columns_) > most) rows_ = columns_ = 0;
  kernels_.resize(size_t(rows_) * size_t(columns_));
}

const CorrelationKernel& SparseImageCorrelationPlot::kernelOf(int d, int32_t unit) const {
  const CorrelationKernel* k = cellKernel(d, unit);
  return k ? *k : sharedKernel;
}

statusT SparseImageCorrelationPlot::readKernel(CorrelationKernel* kernel, const QString& path,
                                               const QString* pasteboard) {
  QString text, name = QStringLiteral("clipboard");
  bool fromFile = false;
  if (!path.isEmpty()) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = f.read(16 << 20);
      text = QString::fromUtf8(bytes);
      fromFile = !bytes.isEmpty() || f.atEnd();
      if (fromFile) name = QFileInfo(path).fileName();
    }
  }
  if (!fromFile) {
    if (!pasteboard) return 256;
    text = *pasteboard;
  }
  return readCorrelationKernel(text, name, kernel);
}

QString SparseImageCorrelationPlot::kernelPanelMessage() {
  return QStringLiteral("file of kernel wave (\"msec TAB value TAB..\"");
}

std::pair<QString, QString> SparseImageCorrelationPlot::kernelPanelStart(const QString& remembered) {
  if (remembered.isEmpty()) return {};
  const QUrl url(remembered);
  QString path;
  if (url.isLocalFile())
    path = url.toLocalFile();
  else if (url.scheme().isEmpty() || remembered.startsWith(QLatin1Char('/')))
    path = remembered;
  else
    return {};
  // A remembered folder (ending in '/') has no file name.
  if (path.endsWith(QLatin1Char('/'))) return {path, QString()};
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return {QString(), path};
  return {slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

QString SparseImageCorrelationPlot::kernelPathToRemember(const QString& path) {
  return QUrl::fromLocalFile(path).toString();
}

void SparseImageCorrelationPlot::clearValues() {
  values_[0].clear();
  values_[1].clear();
  valueUnits_ = valuePoints_ = 0;
}

statusT SparseImageCorrelationPlot::allocateValues() {
  clearValues();
  const int64_t n = pointCount(), u = unitCount();
  try {
    for (int d = 0; d < (hasSecondDataSet() ? 2 : 1); ++d) values_[d].assign(size_t(n * u), 0.0f);
  } catch (const std::bad_alloc&) {
    clearValues();
    return -108;
  }
  valueUnits_ = u;
  valuePoints_ = n;
  return 0;
}

statusT SparseImageCorrelationPlot::useKernelFile(const QString& path, const QString* pasteboard) {
  clearValues();
  CorrelationKernel k;
  if (const statusT st = readKernel(&k, path, pasteboard)) return st;
  sharedKernel = std::move(k);
  resizeKernels(1 + (hasSecondDataSet() ? 1 : 0), int32_t(std::min<int64_t>(unitCount(), INT32_MAX)));
  return openValues();
}

statusT SparseImageCorrelationPlot::openValues() {
  if (const statusT st = allocateValues()) return st;
  extentFrozen = false;
  // A curve that cannot be computed (a source without a time step, a kernel whose times run
  // backwards) stays 0 and ends the pass, as it does after every change; the window still opens,
  // so that a stored plot never keeps its source's window shut.
  computeAll();
  fitYRange();
  return 0;
}

statusT SparseImageCorrelationPlot::computeTrace(int d, int32_t unit) {
  const CorrelationKernel& k = kernelOf(d, unit);
  if (k.units.size() < 3) return 256;
  if (d < 0 || d > 1 || values_[d].empty() || unit < 0 || unit >= valueUnits_) return 256;
  const int64_t n = valuePoints_;
  std::vector<float> x(static_cast<size_t>(n)), r(static_cast<size_t>(n), 0.0f);
  int64_t a = 0, b = 0;
  std::vector<double> samples;
  if (n >= 2) {
    const double dt = (timeOfPoint(1) - timeOfPoint(0)) * 1000.0;
    samples = correlationKernelSamples(k.units, dt, k.pre, k.post, &a, &b);
  }
  if (!samples.empty()) {
    source_->valueBlock(unit, d, 0, n - 1, x.data());
    correlationCoefficientTrace(x.data(), n, samples, a, b, r.data());
  }
  for (int64_t p = 0; p < n; ++p) {
    values_[d][size_t(p * valueUnits_ + unit)] = r[size_t(p)];
    if (std::isfinite(r[size_t(p)])) {
      valueExtent.first = std::min(valueExtent.first, double(r[size_t(p)]));
      valueExtent.second = std::max(valueExtent.second, double(r[size_t(p)]));
    }
  }
  extentFrozen = true;
  invalidate();
  return samples.empty() ? 256 : 0;
}

statusT SparseImageCorrelationPlot::computeAll() {
  valueExtent = {0, 0};
  for (int d = hasSecondDataSet() ? 1 : 0; d >= 0; --d)
    for (int32_t u = 0; u < valueUnits_; ++u)
      if (const statusT st = computeTrace(d, u)) return st;
  invalidate();
  return 0;
}

QString SparseImageCorrelationPlot::rowLabel(int d, int32_t unit) const {
  const CorrelationKernel& k = kernelOf(d, unit);
  // The C library's "%.1f" rounds a tie such as 2.25 to the even digit (2.2), where Qt's own
  // formatting rounds it up: the label shows the window as every printf-formatted text does.
  const auto oneDecimal = [](double v) {
    char text[400];  // room for the largest double in full
    std::snprintf(text, sizeof text, "%.1f", v);
    return QString::fromLatin1(text);
  };
  return QStringLiteral("%1 (-%2 \u2013 %3 ms)").arg(k.name, oneDecimal(k.pre), oneDecimal(k.post));
}

void SparseImageCorrelationPlot::pasteKernel(int d, int32_t unit, const QString* pasteboard) {
  if (d < 0 || d >= rows_ || unit < 0 || unit >= columns_) return;
  std::unique_ptr<CorrelationKernel>& cell = kernels_[size_t(d) + size_t(rows_) * size_t(unit)];
  cell.reset();
  auto k = std::make_unique<CorrelationKernel>();
  if (readKernel(k.get(), QString(), pasteboard) == 0) cell = std::move(k);
  computeTrace(d, unit);
}

CorrelationKernel* SparseImageCorrelationPlot::kernelToAdjust(int d, int32_t unit) {
  if (d < 0 || d >= rows_ || unit < 0 || unit >= columns_) return &sharedKernel;
  std::unique_ptr<CorrelationKernel>& cell = kernels_[size_t(d) + size_t(rows_) * size_t(unit)];
  if (!cell) cell = std::make_unique<CorrelationKernel>(sharedKernel);
  return cell.get();
}

std::vector<uint8_t> SparseImageCorrelationPlot::stateRecord() const {
  std::vector<uint8_t> out;
  writePlotState(&out);
  return out;
}

void SparseImageCorrelationPlot::writePlotState(std::vector<uint8_t>* outp) const {
  std::vector<uint8_t>& out = *outp;
  SeqPlotWithCorrelation::writePlotState(&out);
  corrStatePut<int32_t>(&out, kStateTag);
  corrStatePut<double>(&out, 1.0);
  writeCorrelationKernelRecord(sharedKernel, &out);
  corrStatePut<int32_t>(&out, rows_);
  corrStatePut<int32_t>(&out, columns_);
  int32_t held = 0;
  for (const auto& k : kernels_) held += k ? 1 : 0;
  corrStatePut<int32_t>(&out, held);
  for (int32_t d = 0; d < rows_; ++d)
    for (int32_t u = 0; u < columns_; ++u)
      if (const CorrelationKernel* k = cellKernel(d, u)) {
        corrStatePut<int32_t>(&out, d);
        corrStatePut<int32_t>(&out, u);
        writeCorrelationKernelRecord(*k, &out);
      }
}

statusT SparseImageCorrelationPlot::readStateRecord(const uint8_t** pos, const uint8_t* end) {
  return readPlotState(pos, end);
}

statusT SparseImageCorrelationPlot::readPlotState(const uint8_t** pos, const uint8_t* end) {
  if (!pos) return 256;
  if (*pos == end) return 0;  // nothing stored after the base part
  if (!*pos || !end || end < *pos) return 256;
  if (const statusT st = SeqPlotWithCorrelation::readPlotState(pos, end)) return st;
  CorrStateCursor c{*pos, end};
  int32_t tag;
  if (!c.get(&tag) || tag != kStateTag) return 0;
  double version;
  int32_t rows, columns, held;
  if (!c.get(&version)) {
    *pos = end;
    return kCorrShort;
  }
  *pos = c.p;
  CorrelationKernel shared;
  if (const statusT st = readCorrelationKernelRecord(&shared, pos, end)) return st;
  sharedKernel = std::move(shared);
  c.p = *pos;
  if (!c.get(&rows) || !c.get(&columns) || !c.get(&held)) {
    *pos = end;
    return kCorrShort;
  }
  resizeKernels(rows, columns);
  *pos = c.p;
  for (int32_t i = 0; i < held; ++i) {
    int32_t d, u;
    c.p = *pos;
    if (!c.get(&d) || !c.get(&u)) {
      *pos = end;
      return kCorrShort;
    }
    *pos = c.p;
    auto k = std::make_unique<CorrelationKernel>();
    if (const statusT st = readCorrelationKernelRecord(k.get(), pos, end)) return st;
    if (d >= 0 && d < rows_ && u >= 0 && u < columns_)
      kernels_[size_t(d) + size_t(rows_) * size_t(u)] = std::move(k);
  }
  return 0;
}

QString SparseImageCorrelationPlot::browserLabel(int32_t row, int32_t unit) const {
  if (unit < 0 || unit > 1) return QString();
  return rowLabel(unit, row);
}

std::vector<SeqPlotMenuItem> SparseImageCorrelationPlot::browserMenuItems(bool selectionIsSingle) const {
  const bool text = pasteboardHasString() && pasteboardHasString()();
  return SparseImagePlot::correlationRowMenu(selectionIsSingle ? 1 : 0, text);
}

bool SparseImageCorrelationPlot::browserMenuCommand(int64_t code) {
  if (code != kPasteKernelItem && code != kAdjustKernelItem) return false;
  const CorrelationSeqPlot& c = correlation();
  const std::vector<CorrelationSeqPlot::BrowserRow> rows = c.browserRows();
  if (c.selectedRows.size() != 1) return false;
  const int32_t k = c.selectedRows.front();
  if (k < 0 || size_t(k) >= rows.size() || rows[size_t(k)].unit > 1) return false;
  const CorrelationSeqPlot::BrowserRow r = rows[size_t(k)];
  return rowCommandHandler() && rowCommandHandler()(this, code, r.unit, r.row);
}

std::function<bool()>& SparseImageCorrelationPlot::pasteboardHasString() {
  static std::function<bool()> f;
  return f;
}

std::function<bool(SparseImageCorrelationPlot*, int64_t, int, int32_t)>& SparseImageCorrelationPlot::rowCommandHandler() {
  static std::function<bool(SparseImageCorrelationPlot*, int64_t, int, int32_t)> f;
  return f;
}

std::vector<SeqPlotMenuItem> SparseImageCorrelationPlot::contextMenu(const SeqPlotMenuState& s) const {
  return SparseImagePlot::contextMenu(s, true, hasSpikeDetections(), baselinePlot() != nullptr);
}
