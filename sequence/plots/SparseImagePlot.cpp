#include "sequence/plots/SparseImagePlot.h"

#include "analysis/FlimImage.h"
#include "sequence/plots/SeqIgorCorrelation.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SparseImageCorrelationPlot.h"
#include "sequence/core/pixelValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Every sparse plot of the process with its image, for the image's command hook. Main thread.
std::vector<SparseImagePlot*>& sparsePlotList() {
  static std::vector<SparseImagePlot*> plots;
  return plots;
}

}  // namespace

// Every sequence's sparse plot: its window starts at (100, 450).
SparseImagePlot::SparseImagePlot(SeqImage* owner)
    : SeqPlotWithCorrelation(owner, kKind, {100.0, 450.0}, QStringLiteral("sparse")) {
  sparsePlotList().push_back(this);
}

SparseImagePlot::~SparseImagePlot() {
  auto& l = sparsePlotList();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

SparseImagePlot* SparseImagePlot::of(const SeqImage* owner) {
  for (SparseImagePlot* p : sparsePlotList())
    if (p->owner() == owner) return p;
  return nullptr;
}

bool SparseImagePlot::hasValues() const {
  const SeqImageOnDisk* d = disk();
  return d && d->data.data() && d->isSparse() && d->pixelsPerFrame() >= 1;
}

bool SparseImagePlot::canPlot() const {
  const SeqImageOnDisk* d = disk();
  return hasValues() && d->dataLoaded;
}

int64_t SparseImagePlot::pointCount() const {
  const SeqImageOnDisk* d = disk();
  return d ? std::max<int64_t>(d->frameCount, 0) : 0;
}

int64_t SparseImagePlot::unitCount() const {
  const SeqImageOnDisk* d = disk();
  return d && d->isSparse() ? d->pixelsPerFrame() : 0;
}

int SparseImagePlot::dataSetCount() const {
  const SeqImageOnDisk* d = disk();
  return d ? int(std::clamp<int64_t>(d->chanN, 0, std::numeric_limits<int>::max())) : 0;
}

double SparseImagePlot::timeOfPoint(int64_t i) const { return owner()->plotTimeOfFrame(i); }
void SparseImagePlot::timeBlock(int64_t first, int64_t last, double* out) const {
  owner()->plotTimesOfFrames(first, last, out);
}

float SparseImagePlot::value(int32_t unit, int64_t point, int d) const {
  float v = 0;
  valueBlock(unit, d, point, point, &v);
  return v;
}

bool SparseImagePlot::lifetimeMode() const {
  const SeqImageOnDisk* im = disk();
  if (!im || im->dispMode != 3) return false;
  qvkernel::PhotonData photons;
  const auto* flim = dynamic_cast<const FlimImage*>(im->flim.get());
  return flim && flim->photonData(&photons);
}

float SparseImagePlot::lifetimeValue(int32_t unit, int64_t point, int d) const {
  SeqImageOnDisk* im = disk();
  if (!lifetimeMode() || unit < 0 || unit >= unitCount() || d < 0 || d >= dataSetCount() || point < 0 ||
      point >= im->frameCount)
    return 0;
  const int64_t block = std::max<int64_t>(1, flimFrameBlockLength());
  const int64_t start = point / block * block;
  const auto key = std::make_tuple(d, unit, start);
  const int32_t method = flimFitMethod();
  {
    std::lock_guard<std::mutex> lock(lifetimeMutex_);
    // Lifetimes fitted over other blocks or by another method are no answer for these.
    if (lifetimesBlock_ != int32_t(block) || lifetimesMethod_ != method) {
      lifetimes_.clear();
      lifetimesBlock_ = int32_t(block);
      lifetimesMethod_ = method;
    }
    if (const auto it = lifetimes_.find(key); it != lifetimes_.end()) return it->second;
  }
  const auto* flim = static_cast<const FlimImage*>(im->flim.get());
  FlimHist h;
  const statusT st = accumulateLifetimeBlock(unit, 1, d, start, h);
  float tau = 0;
  if (st == 0) {
    h.fitLifetime(flim->fitLow(), flim->fitHigh(), flim->binWidthNs());
    if (h.fitValid && std::isfinite(h.tau1)) tau = float(h.tau1);
  }
  std::lock_guard<std::mutex> lock(lifetimeMutex_);
  if (lifetimesBlock_ == int32_t(block) && lifetimesMethod_ == method) lifetimes_[key] = tau;
  return tau;
}

statusT SparseImagePlot::accumulateLifetimeBlock(int32_t firstUnit, int32_t units, int d, int64_t start,
                                                 FlimHist& h) const {
  SeqImageOnDisk* im = disk();
  const auto* flim = static_cast<const FlimImage*>(im->flim.get());
  qvkernel::PhotonData photons;
  flim->photonData(&photons);
  const auto* base = static_cast<const uint8_t*>(im->rawDataPtr(0, 0, 0));
  if (!base) return kErrGeneral;
  const int64_t block = std::max<int64_t>(1, flimFrameBlockLength());
  for (int64_t f = start; f < std::min(im->frameCount, start + block); ++f) {
    // The photon tables run over every stored value: the points' place is their distance from
    // the first frame's data.
    const auto* plane = static_cast<const uint8_t*>(im->rawDataPtr(f, d, 0));
    if (!plane) return kErrGeneral;
    const int64_t bytes = flimBytesPerPixel(im->pixelType);
    if (bytes < 1) return kErrGeneral;
    const statusT st = flimAccumulatePixels(photons, im->pixelType, base, (plane - base) / bytes + firstUnit, units, 1, h);
    if (st != 0) return st;
  }
  return 0;
}

statusT SparseImagePlot::lifetimeBlockHistogram(int64_t frame, FlimHist* out) const {
  if (!out) return kErrGeneral;
  out->clear();
  SeqImageOnDisk* im = disk();
  if (!lifetimeMode() || frame < 0 || frame >= im->frameCount || unitCount() < 1) return kErrGeneral;
  const int64_t block = std::max<int64_t>(1, flimFrameBlockLength());
  const statusT st = accumulateLifetimeBlock(0, int32_t(std::min<int64_t>(unitCount(), INT32_MAX)), 0, frame / block * block, *out);
  if (st != 0) return st;
  const auto* flim = static_cast<const FlimImage*>(im->flim.get());
  out->fitLifetime(flim->fitLow(), flim->fitHigh(), flim->binWidthNs());
  return 0;
}

void SparseImagePlot::valueBlock(int32_t unit, int d, int64_t first, int64_t last, float* out) const {
  if (last < first) return;
  std::fill(out, out + (last - first + 1), 0.0f);
  SeqImageOnDisk* im = disk();
  if (!im || unit < 0 || unit >= unitCount() || d < 0 || d >= dataSetCount()) return;
  if (lifetimeMode()) {
    for (int64_t i = std::max<int64_t>(first, 0); i <= last && i < im->frameCount; ++i)
      out[i - first] = lifetimeValue(unit, i, d);
    return;
  }
  const size_t bytes = SeqImageOnDisk::pixelTypeBytes(im->pixelType);
  if (bytes == 0) return;
  for (int64_t i = std::max<int64_t>(first, 0); i <= last && i < im->frameCount; ++i) {
    // rawDataPtr checks the frame against the planes the buffer holds: a short buffer reads 0.
    const auto* plane = static_cast<const uint8_t*>(im->rawDataPtr(i, d, 0));
    if (plane) out[i - first] = float(storedPixelValue(plane, im->pixelType, unit));
  }
}

std::pair<double, double> SparseImagePlot::yDataExtent() {
  computeValueExtent();
  return {0.0, valueExtent.second};
}

void SparseImagePlot::computeValueExtent() {
  if (!canPlot() || extentFrozen) return;
  SeqImageOnDisk* im = disk();
  if (lifetimeMode()) {
    // Every point's lifetime over every frame and channel.
    double lo = lifetimeValue(0, 0, 0), hi = lo;
    for (int c = 0; c < dataSetCount(); ++c)
      for (int32_t k = 0; k < unitCount(); ++k)
        for (int64_t i = 0; i < im->frameCount; ++i) {
          const double v = lifetimeValue(k, i, c);
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
    valueExtent = {lo, hi};
  } else if (filter[0].mode != 0 || filter[1].mode != 0) {
    // The extremes of the curves as plotted, through the filters.
    bool any = false;
    double lo = 0, hi = 0;
    const int64_t n = pointCount();
    std::vector<float> row(size_t(std::max<int64_t>(n, 1)));
    for (int d = 0; d < std::min(dataSetCount(), 2); ++d)
      for (int32_t u = 0; u < unitCount(); ++u) {
        if (n == 0) break;
        plotValues(u, d, 0, n - 1, row.data());
        for (int64_t i = 0; i < n; ++i) {
          const double v = row[size_t(i)];
          if (!std::isfinite(v)) continue;
          lo = any ? std::min(lo, v) : v;
          hi = any ? std::max(hi, v) : v;
          any = true;
        }
      }
    valueExtent = {lo, hi};
  } else {
    const size_t bytes = SeqImageOnDisk::pixelTypeBytes(im->pixelType);
    // The scan runs over the whole buffer: frames still arriving from the file are waited for.
    im->waitForAllFrames();
    if (!im->data.data() || bytes == 0) return;
    // Every stored element of every frame and channel, never past the buffer.
    const int64_t elements = int64_t(size_t(im->data.count()) / bytes);
    bool any = false;
    double lo = 0, hi = 0;
    const uint8_t* base = im->data.data();
    for (int64_t e = 0; e < elements; ++e) {
      const float v = float(storedPixelValue(base, im->pixelType, e));
      if (std::isnan(v)) continue;
      lo = any ? std::min(lo, double(v)) : double(v);
      hi = any ? std::max(hi, double(v)) : double(v);
      any = true;
    }
    if (im->curDispRecord) {
      im->curDispRecord->dataMin = lo;
      im->curDispRecord->dataMax = hi;
    }
    valueExtent = {lo, hi};
  }
  extentFrozen = true;
}

QString SparseImagePlot::tooManyPointsText() const {
  return QStringLiteral("sparse point num too much (%1).").arg(unitCount());
}

std::pair<double, double> SparseImagePlot::tooManyPointsOrigin(const rectT<double>& r) {
  return {r.minX() + 10.0, r.minY() - 19.0};
}

bool SparseImagePlot::handleCommand(int64_t code) {
  SeqImageOnDisk* im = disk();
  const bool lifetimeChange =
      code == 31061 || (code == 31038 && im && (!im->lifetimeSection.empty() || im->flim != nullptr));
  if (code == 31053) {
    extentFrozen = false;
    return true;
  }
  if (!lifetimeChange) return false;
  {
    std::lock_guard<std::mutex> lock(lifetimeMutex_);
    lifetimes_.clear();
  }
  dropFilteredCaches();
  // The data changed: the caches go again and the extent is computed anew.
  dropCachesForCommand(31055);
  extentFrozen = false;
  invalidate();
  return true;
}

void SparseImagePlot::installCommandHook() {
  SeqImage::hooks().sparsePixelCommand = [](SeqImage* image, int64_t code, int64_t, int64_t, int64_t* result) {
    if (SparseImagePlot* p = of(image)) p->handleCommand(code);
    if (result) *result = 0;
  };
}

void SparseImagePlot::installIgorCorrelationExport() {
  seqIgorCorrelationExport() = [](SeqImage& image, const SeqIgorCorrelationGraph& g, bool makeLayout,
                                  const IgorLayoutPlace& place) -> int64_t {
    SparseImagePlot* p = of(&image);
    if (!p || !p->correlation().matchesImage(image)) return 0;
    return exportCorrelationOverlayToIgor(p->correlation().curves, g.name, g.graph, makeLayout, place,
                                          p->countsFrames());
  };
}

SparseImageCorrelationPlot* SparseImagePlot::addCorrelationPlot() {
  auto plot = std::make_unique<SparseImageCorrelationPlot>(this);
  SparseImageCorrelationPlot* p = plot.get();
  childPlots.push_back(std::move(plot));
  return p;
}

void SparseImagePlot::deleteChild(SeqPlotBase* child) {
  for (auto it = childPlots.begin(); it != childPlots.end(); ++it)
    if (it->get() == child) {
      childPlots.erase(it);
      return;
    }
}

statusT SparseImagePlot::readChildState(const uint8_t** pos, const uint8_t* end, bool* handled) {
  *handled = false;
  if (!pos || !*pos || !end || end - *pos < 8) return 0;
  int32_t words[2];
  std::memcpy(words, *pos, 8);
  if (words[0] != kChildStateTag || words[1] != SparseImageCorrelationPlot::kKind) return 0;
  *handled = true;
  *pos += 8;
  return addCorrelationPlot()->readStateRecord(pos, end);
}

statusT SparseImagePlot::readPlotState(const uint8_t** pos, const uint8_t* end) {
  bool handled = false;
  const statusT st = readChildState(pos, end, &handled);
  if (handled) return st;
  return SeqPlotWithCorrelation::readPlotState(pos, end);
}

std::vector<SeqPlotMenuItem> SparseImagePlot::contextMenu(const SeqPlotMenuState& s, bool coefficientPlot,
                                                          bool hasSpikePairs, bool baselinePlotShown) {
  std::vector<SeqPlotMenuItem> items = seqPlotContextMenu(s);
  if (hasSpikePairs) {
    SeqPlotMenuItem baseline;
    baseline.tag = kBaselineSubtractedItem;
    baseline.title = QStringLiteral("show baseline-subtracted plot");
    baseline.checked = baselinePlotShown;
    items.push_back(baseline);
  }
  for (SeqPlotMenuItem& it : items)
    if (it.tag == seqPlotTag::eventDetection) it.enabled = false;
  SeqPlotMenuItem last;
  last.tag = coefficientPlot ? SparseImageCorrelationPlot::kAdjustSharedItem : kCreateCorrelationItem;
  last.title = coefficientPlot ? QStringLiteral("adjust shared kernel...")
                               : QStringLiteral("create a correlation coefficient plot with a kernel");
  items.push_back(last);
  return items;
}

std::vector<SeqPlotMenuItem> SparseImagePlot::contextMenu(const SeqPlotMenuState& s) const {
  return contextMenu(s, false, hasSpikeDetections(), baselinePlot() != nullptr);
}

std::vector<SeqPlotMenuItem> SparseImagePlot::correlationRowMenu(int selectedRows, bool pasteboardHasString) {
  if (selectedRows != 1) return {};
  SeqPlotMenuItem paste, adjust;
  paste.tag = SparseImageCorrelationPlot::kPasteKernelItem;
  paste.title = QStringLiteral("paste kernel to thie sweep");
  paste.enabled = pasteboardHasString;
  adjust.tag = SparseImageCorrelationPlot::kAdjustKernelItem;
  adjust.title = QStringLiteral("adjust kernel of this sweep...");
  return {paste, adjust};
}
