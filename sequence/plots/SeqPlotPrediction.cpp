// The linear prediction of a stored pixel's time course (Burg's method) handed to Igor Pro, and
// the rows' spike detectors joining the plot's Igor graph.

#include "sequence/plots/SeqPlotWithCorrelation.h"

#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ephys/formats/IgorWave.h"
#include "ephys/formats/igorHost.h"
#include "events/eventDetectExport.h"
#include "scripting/igorText.h"

#include <cstring>
#include <string>

std::vector<double> burgLinearPrediction(const std::vector<double>& x, int32_t order, double* meanSquare) {
  const int64_t n = int64_t(x.size());
  if (order < 1 || n <= order) return {};
  double ms = 0;
  for (double v : x) ms += v * v;
  ms /= double(n);
  // fwd[j] predicts x[j + 1] from what lies before it, bwd[j] predicts x[j] from what follows;
  // both shrink by one at every order.
  std::vector<double> fwd(x.begin() + 1, x.end()), bwd(x.begin(), x.end() - 1);
  std::vector<double> d(size_t(order), 0.0), previous(size_t(order), 0.0);
  for (int32_t k = 0; k < order; ++k) {
    const int64_t m = n - 1 - k;  // the errors of this order
    double num = 0, den = 0;
    for (int64_t j = 0; j < m; ++j) {
      num += fwd[size_t(j)] * bwd[size_t(j)];
      den += fwd[size_t(j)] * fwd[size_t(j)] + bwd[size_t(j)] * bwd[size_t(j)];
    }
    // A course without any change left to predict keeps a reflection of 0.
    const double r = den > 0 ? 2.0 * num / den : 0.0;
    d[size_t(k)] = r;
    ms *= 1.0 - r * r;
    for (int32_t i = 0; i < k; ++i) d[size_t(i)] = previous[size_t(i)] - r * previous[size_t(k - 1 - i)];
    previous = d;
    if (k + 1 == order) break;
    for (int64_t j = 0; j + 1 < m; ++j) {
      const double f = fwd[size_t(j + 1)] - r * bwd[size_t(j + 1)];
      const double b = bwd[size_t(j)] - r * fwd[size_t(j)];
      fwd[size_t(j)] = f;
      bwd[size_t(j)] = b;
    }
  }
  if (meanSquare) *meanSquare = ms;
  return d;
}

int32_t& CorrelationSeqPlot::predictionOrder() {
  static int32_t order = 10;
  return order;
}

std::function<void(CorrelationSeqPlot&, int64_t)>& CorrelationSeqPlot::predictionCommand() {
  static std::function<void(CorrelationSeqPlot&, int64_t)> f;
  return f;
}

namespace {

// Pixel `pixel`'s values of channel 0, frame by frame; false for a pixel type without numbers.
bool predictionCourse(SeqImageOnDisk& im, int64_t pixel, std::vector<double>* out) {
  const int64_t frames = im.frameCount;
  const size_t bytes = SeqImageOnDisk::pixelTypeBytes(im.pixelType);
  if (bytes == 0) return false;
  im.waitForAllFrames();
  out->resize(size_t(frames));
  for (int64_t f = 0; f < frames; ++f) {
    const auto* plane = static_cast<const uint8_t*>(im.rawDataPtr(f, 0, 0));
    if (!plane) return false;
    const uint8_t* p = plane + size_t(pixel) * bytes;
    double v = 0;
    switch (im.pixelType) {
      case BioImage::kPixelU8: v = double(p[0]); break;
      case 7: v = double(int8_t(p[0])); break;
      case 3: { int16_t x; std::memcpy(&x, p, 2); v = double(x); break; }
      case BioImage::kPixelFloat: { float x; std::memcpy(&x, p, 4); v = double(x); break; }
      case BioImage::kPixelU16:
      case BioImage::kPixel12Bit:
      case BioImage::kPixel14Bit: { uint16_t x; std::memcpy(&x, p, 2); v = double(x); break; }
      default: return false;
    }
    (*out)[size_t(f)] = v;
  }
  return true;
}

}  // namespace

statusT CorrelationSeqPlot::exportPrediction(int64_t pixel, int32_t order) {
  SeqImageOnDisk* im = disk();
  if (!im || !im->isSparse() || !im->data.data() || pixel < 0 || pixel >= im->pixelsPerFrame()) return kErrGeneral;
  std::vector<double> course;
  if (!predictionCourse(*im, pixel, &course)) return kErrGeneral;
  const std::vector<double> d = burgLinearPrediction(course, order);
  if (d.empty()) return kErrGeneral;
  const QString id = title();
  const std::string coefName = QStringLiteral("%1_%2").arg(id).arg(pixel + 1).toStdString();
  const std::string indexName = QStringLiteral("%1_freq_%2").arg(id).arg(pixel + 1).toStdString();
  std::vector<double> index(d.size());
  for (size_t k = 0; k < index.size(); ++k) index[k] = double(k);
  IgorHandOverScope handOver(QString::fromStdString(coefName));
  const IgorWave coef(coefName.c_str(), kIgorFloat64, int64_t(d.size()), "", "", 1, 0, false, 0, 1);
  const IgorWave freq(indexName.c_str(), kIgorFloat64, int64_t(index.size()), "", "", 1, 0, false, 0, 1);
  statusT st = sendWavesToIgor(coef, d.data(), true);
  if (!st) st = sendWavesToIgor(freq, index.data(), true);
  // Off screen there is no text colour to follow: black.
  if (!st)
    st = igorHost().doScript(QStringLiteral("Display %1 vs %2; ModifyGraph rgb=(0,0,0)")
                                 .arg(QString::fromLatin1(coef.name.text()), QString::fromLatin1(freq.name.text())));
  return handOver.end(st);
}

statusT SeqPlotWithCorrelation::exportRowDetectorsToIgor(const char* baseName, double timeFactor, bool allUnits) {
  statusT last = 0;
  for (int u = 0; u < 2; ++u) {
    last = 0;
    const auto& list = spikeDetectors[u];
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i] || (!allUnits && !isUnitShown(int32_t(i), u))) continue;
      const QString name = QStringLiteral("%1_%2_%3").arg(QString::fromUtf8(baseName)).arg(u + 1).arg(i + 1);
      last = eventDetectAppendToIgorGraph(*list[i], name, timeFactor);
    }
    if (u == 0 && last != 0) return last;
  }
  return last;
}
