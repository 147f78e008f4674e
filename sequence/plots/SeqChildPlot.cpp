#include "sequence/plots/SeqChildPlot.h"

#include "ephys/formats/IgorWave.h"
#include "image/core/displayModes.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/plots/SeqPlot.h"
#include "ephys/formats/adTimeUnits.h"
#include "ephys/formats/igorHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* kChildIgorWave = "qvrntmp";

// The display mode whose pixels a pixel-count child counts, by the parent's kind: raw1 .. raw4,
// ratio .. ratioF4; -1 for any other plot.
int childPixelMode(int32_t parentKind) {
  static const int modes[] = {dispModes::kF1,    dispModes::kF2,      dispModes::kF3,      dispModes::kF4,
                              dispModes::kRatio, dispModes::kRatioF2, dispModes::kRatioF3, dispModes::kRatioF4};
  return parentKind >= 1001 && parentKind <= 1008 ? modes[parentKind - 1001] : -1;
}

int32_t childDecade(double v) { return v == 0 || !std::isfinite(v) ? 0 : int32_t(std::trunc(std::log10(std::fabs(v)))); }

}  // namespace

QString SeqChildPlot::smoothCommand(const SmoothSettings& s, const QString& wave) {
  QString c = QStringLiteral("Smooth");
  if (s.algorithm == 2) c += QStringLiteral("/S=%1").arg(s.savitzkyOrder == 0 ? 2 : 4);
  if (s.algorithm == 3) c += QStringLiteral("/B");
  return c + QStringLiteral("/E=%1 %2, %3").arg(s.endEffect).arg(s.points).arg(wave);
}

QString SeqChildPlot::nameFor(const QString& parentName, int32_t kind) {
  switch (kind) {
    case kSmoothing:
      return parentName + QStringLiteral("_smooth");
    case kDerivative:
      return parentName + QStringLiteral("_diff");
    case kIntegral:
      return parentName + QStringLiteral("_integ");
    case kPixelCount:
      return parentName + QStringLiteral("_pix");
    default:
      return parentName;
  }
}

SeqChildPlot::SeqChildPlot(SeqPlotBase* parent, int32_t kind)
    : parent_(parent), childKind_(kind), name_(nameFor(parent->title(), kind)) {
  this->kind = kind;
}

int64_t SeqChildPlot::pointCount() const { return parent_->pointCount(); }
int64_t SeqChildPlot::unitCount() const { return parent_->unitCount(); }
double SeqChildPlot::timeOfPoint(int64_t i) const { return parent_->timeOfPoint(i); }
void SeqChildPlot::timeBlock(int64_t first, int64_t last, double* out) const {
  parent_->timeBlock(first, last, out);
}

double SeqChildPlot::recordingDurationSec() const { return parent_->recordingDurationSec(); }
int SeqChildPlot::timeUnit() const { return parent_->timeUnit(); }
void SeqChildPlot::setTimeUnit(int unit) { parent_->setTimeUnit(unit); }

bool SeqChildPlot::needsCompute() const {
  const bool perTimeUnit = childKind_ == kDerivative || childKind_ == kIntegral;
  return dirty || (perTimeUnit && computedUnit_ != -99 && computedUnit_ != timeUnit());
}
bool SeqChildPlot::canPlot() const { return parent_->canPlot(); }

bool SeqChildPlot::isUnitShown(int32_t unit, int d) const {
  // The child keeps no second data set.
  return d == 0 && parent_->isUnitShown(unit, 0);
}

float SeqChildPlot::value(int32_t unit, int64_t point, int d) const {
  if (d != 0 || unit < 0 || unit >= units_ || point < 0 || point >= points_) return 0;
  return values_[size_t(point * units_ + unit)];
}

QString SeqChildPlot::valueUnit(const QString& parentUnit) const {
  const QString s = exponent_ != 0 ? QStringLiteral("E%1").arg(exponent_) : QString();
  const AdTimeUnit* u = adTimeUnit(timeUnit());
  const QString t = QString::fromUtf8(u ? u->longName : "");
  switch (childKind_) {
    case kSmoothing:
      return parentUnit;
    case kDerivative:
      return s + QLatin1Char('/') + t;
    case kIntegral:
      return s + QLatin1Char('*') + t;
    case kPixelCount:
      // Counts of 10^4 pixels and more are scaled as any child's values: the unit says by what.
      return s.isEmpty() ? QStringLiteral("pixels") : s + QStringLiteral(" pixels");
    default:
      return s;
  }
}

void SeqChildPlot::refreshValuesForExport() {
  parent_->refreshValuesForExport();
  if (needsCompute()) compute();
}

statusT SeqChildPlot::compute() {
  const int64_t u = parent_->unitCount(), n = parent_->pointCount();
  if (u < 1 || n < 1 || !parent_->canPlot()) return kErrGeneral;
  // Slopes and areas in another time unit than before scale by the units' ratio: the value axis
  // is fitted to them again, as the range shown before no longer fits them.
  const int unit = timeUnit();
  const bool unitChanged =
      (childKind_ == kDerivative || childKind_ == kIntegral) && computedUnit_ != -99 && computedUnit_ != unit;
  computedUnit_ = unit;
  units_ = u;
  points_ = n;
  values_.assign(size_t(u * n), 0.0f);
  exponent_ = 0;
  dropFilteredCaches();
  statusT status = 0;
  bool any = false;
  double lo = 0, hi = 0;
  auto grow = [&](double v) {
    if (std::isnan(v)) return;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  };
  if (childKind_ == kDerivative || childKind_ == kIntegral) {
    const double f = adTimeUnitFactor(timeUnit());
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t k = 0; k < u; ++k) {
      parent_->plotValues(k, 0, 0, n - 1, v.data());
      double sum = 0;
      for (int64_t i = 1; i < n; ++i) {
        const double dt = (parent_->timeOfPoint(i) - parent_->timeOfPoint(i - 1)) * f;
        double out;
        if (childKind_ == kDerivative) {
          out = dt > 0 ? (double(v[size_t(i)]) - double(v[size_t(i - 1)])) / dt : 0.0;
        } else {
          sum += (double(v[size_t(i - 1)]) + double(v[size_t(i)])) * dt / 2;
          out = sum;
        }
        values_[size_t(i * u + k)] = float(out);
        grow(float(out));
      }
    }
  } else if (childKind_ == kSmoothing) {
    status = computeSmoothing();
    for (float x : values_) grow(x);
  } else if (childKind_ == kPixelCount) {
    if (!computePixelCounts()) {
      dirty = false;
      return 0;
    }
    for (float x : values_) grow(x);
    // A count of 0 sits half a pixel above the axis's lower end.
    if (any && lo == 0) lo = -0.5;
  } else {
    dirty = false;
    return 0;
  }
  extent_ = {lo, hi};
  scaleValues();
  dirty = false;
  if (unitChanged) fitYRange();
  return status;
}

void SeqChildPlot::scaleValues() {
  const int32_t e1 = childDecade(extent_.second), e2 = childDecade(extent_.first);
  int32_t x = 0;
  if (std::min(e1, e2) >= 4)
    x = std::min(e1, e2);
  else if (std::max(e1, e2) <= -2)
    x = std::max(e1, e2);
  if (x == 0) return;
  exponent_ = x;
  const double scale = std::pow(10.0, -x);
  for (float& v : values_) v = float(double(v) * scale);
  extent_ = {extent_.first * scale, extent_.second * scale};
}

bool SeqChildPlot::computePixelCounts() {
  const auto* plot = dynamic_cast<const SeqPlot*>(parent_);
  const int mode = childPixelMode(parent_->kind);
  auto* image = plot ? dynamic_cast<SeqImageOnDisk*>(plot->owner()) : nullptr;
  if (!image || mode < 0) return false;
  for (int64_t i = 0; i < points_; ++i)
    for (int32_t k = 0; k < units_; ++k) {
      // The pixels at or above the display's lower limit, whatever the image's switch for dim
      // pixels says: the count follows the lower range as the item names it.
      SeqImageAnalyzeRoiParam p;
      p.forceRange = true;
      if (seqImageRoiPixelValues(image, mode, i, k, &p) == 0) values_[size_t(i * units_ + k)] = float(p.count);
    }
  return true;
}

statusT SeqChildPlot::computeSmoothing() {
  IgorHost& igor = igorHost();
  // The smoothing is Igor Pro's, read back from it: nothing to hand over without Igor Pro.
  if (!igor.isInstalled() || !igor.answers()) return igorNotFound();
  const QString command = smoothCommand(smooth, QString::fromUtf8(kChildIgorWave));
  std::vector<float> wave(static_cast<size_t>(points_));
  igor.doScript(QStringLiteral("Silent 2"));
  statusT status = 0;
  for (int32_t k = 0; k < units_ && status == 0; ++k) {
    parent_->plotValues(k, 0, 0, points_ - 1, wave.data());
    for (int64_t i = 0; i < points_; ++i) values_[size_t(i * units_ + k)] = wave[size_t(i)];
    IgorWave w(kChildIgorWave, kIgorFloat32, points_, "", "", 1, 0, false, 0, 1);
    if ((status = sendWavesToIgor(w, wave.data(), true))) break;
    if ((status = igor.doScript(command))) break;
    heapT<unsigned char> back;
    if ((status = readIgorBinaryWave(&w, &back))) break;
    // Igor Pro answers what it holds; only a float wave of the same length is taken.
    if (w.numberType != kIgorFloat32 || w.pointCount != points_ ||
        back.count() < points_ * int64_t(sizeof(float))) {
      status = kErrGeneral;
      break;
    }
    std::memcpy(wave.data(), back.data(), size_t(points_) * sizeof(float));
    for (int64_t i = 0; i < points_; ++i) values_[size_t(i * units_ + k)] = wave[size_t(i)];
  }
  igor.doScript(QStringLiteral("Silent 3"));
  return status;
}
