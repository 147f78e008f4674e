#include "sequence/plots/SeqPlot.h"

#include "ephys/data/AdConv.h"
#include "ephys/data/EventMarkOps.h"
#include "ephys/formats/adTimeUnits.h"
#include "image/core/fura2Planes.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageCommentMarks.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/dispatch/qvWindowPost.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int64_t kRedrawCommand = 31052;
// The series of the ratio plots: "ratio" .. "ratioF3F4" follow the four raw series.
constexpr int kFirstRatioSeries = 4;
}  // namespace

SeqPlot::SeqPlot(SeqImage* owner, int series) : owner_(owner), series_(std::clamp(series, 0, SeqImage::kSeriesCount - 1)) {
  filter[0].k = filter[1].k = 5;
}

int64_t SeqPlot::pointCount() const {
  if (const int64_t n = owner_->plotPointCount(); n >= 0) return n;
  return owner_->series[series_].arrays[0].frames();
}

std::pair<int64_t, int64_t> SeqPlot::pointRange() const {
  // A line scan's ratios are of its lines, every one a data point.
  if (series_ < kFirstRatioSeries || owner_->isLineScanImage()) return SeqPlotBase::pointRange();
  // The ratio plots show the data frames: the ratios of the extra frames around them (dark and
  // background frames ahead, a one-wavelength recording's F2 frames) are stored as 0.
  SeqFrameGeometry g;
  const bool oneChannel = (owner_->frameGeometry(&g) ? g.channels : owner_->channelCount()) == 1;
  const int64_t first =
      fura2ExtraPlaneCount(owner_->stored.frameLayoutFlags) + (oneChannel && owner_->stored.firstF2 ? 1 : 0);
  const int64_t trailing = oneChannel && owner_->stored.lastF2 != 0 ? 1 : 0;
  return {first, std::min(pointCount() - 1 - trailing, framesAvailable())};
}

std::function<AdConv*(SeqImage*)>& SeqPlot::linkedAdRecordHook() {
  static std::function<AdConv*(SeqImage*)> hook;
  return hook;
}

BioImage* SeqPlot::ownerImage() const { return owner_; }

std::shared_ptr<dispatch_semaphore_s> SeqPlot::ownerDataSemaphore() const {
  return owner_ ? owner_->dataSemaphore() : nullptr;
}

bool SeqPlot::scalesIgorWaves() const { return owner_ && owner_->waveScaling; }

const ElOp::EventMarks* SeqPlot::ownerEventMarks() const { return recordEventMarks(owner_); }

ElOp::EventMarks* SeqPlot::recordEventMarks(SeqImage* image) {
  if (!image) return nullptr;
  if (ElOp* record = image->packetSource ? image->packetSource->packetRecord() : nullptr) return &record->eventMarks;
  return seqImageCommentMarks(image);
}

QString SeqPlot::timeMarksText() const { return marksAsText(ownerEventMarks(), owner_->plotTimeUnit); }

void SeqPlot::refreshValuesForExport() {
  if (owner_->timeCoursesStale && owner_->dataLoaded) owner_->calcRoiTimeCourses();
}

std::function<SeqPlotBase*(SeqImagePlotEntry*)>& SeqPlot::entryPlotHook() {
  static std::function<SeqPlotBase*(SeqImagePlotEntry*)> hook;
  return hook;
}

std::vector<SeqPlotBase*> SeqPlot::ownerPlots() const {
  std::vector<SeqPlotBase*> out;
  if (!entryPlotHook()) return out;
  for (const auto& e : owner_->plotList())
    if (SeqPlotBase* p = e ? entryPlotHook()(e.get()) : nullptr) out.push_back(p);
  return out;
}

bool SeqPlot::isWindowVisible() const {
  const SeqImagePlotEntry* e = owner_->plotOfKind(kind);
  return e && e->isVisible();
}

double SeqPlot::visibleHeight() const {
  const SeqImagePlotEntry* e = owner_->plotOfKind(kind);
  return e ? e->visibleHeight() : 0.0;
}

AdConv* SeqPlot::linkedAdRecord() const {
  if (!seqPlotOptions().showLinkedAd || !linkedAdRecordHook()) return nullptr;
  AdConv* ad = linkedAdRecordHook()(owner_);
  return ad && ad->databuf_valid ? ad : nullptr;
}

int64_t SeqPlot::unitCount() const { return owner_->roiList.count(); }

double SeqPlot::timeOfPoint(int64_t i) const { return owner_->plotTimeOfFrame(i); }

void SeqPlot::timeBlock(int64_t first, int64_t last, double* out) const {
  owner_->plotTimesOfFrames(first, last, out);
}

bool SeqPlot::countsFrames() const { return !owner_->hasFrameTimes(); }

double SeqPlot::recordingDurationSec() const {
  const double last = SeqPlotBase::recordingDurationSec();
  if (last > 0 || countsFrames()) return last;
  // A single frame, or frame times shifted to end at 0 or before, still last their frames.
  const auto* disk = dynamic_cast<const SeqImageOnDisk*>(owner_);
  const int64_t frames = std::max<int64_t>(0, pointCount() - (disk ? disk->leadingExtraFrames() : 0));
  return double(owner_->lapseInterval) * owner_->timeUnitMs * double(frames) * 0.001;
}

bool SeqPlot::hasSecondDataSet() const { return owner_->series[series_].arrays[1].present(); }

bool SeqPlot::hasValues() const {
  const TimeCourseSeries::Values& m = owner_->series[series_].arrays[0];
  return m.present() && m.frames() > 0;
}

bool SeqPlot::isUnitShown(int32_t unit, int d) const {
  const int64_t n = unitCount();
  if (unit < 0 || unit >= n) return false;
  const bool backgroundRoi = owner_->backgroundFromLastRoi();
  // The background ROI is no data curve of its own.
  if (d == 0) return canPlot() && !(backgroundRoi && unit == n - 1);
  // Background values are drawn when there are any: the background ROI's (with a ROI besides
  // it), a fixed background or the background frame (each ROI's mean in it, which the time
  // courses keep as that ROI's background); then every unit has them, or only the background
  // ROI itself. The background ROI, when on, is the source the time courses take.
  const bool backgroundShown =
      backgroundRoi ? n >= 2 : owner_->stored.fixedBackgroundOn || owner_->stored.backgroundSwitchB;
  if (!backgroundShown || !hasSecondDataSet()) return false;
  return !backgroundRoi || unit == n - 1;
}

bool SeqPlot::hasBackgroundUnit() const { return owner_->backgroundFromLastRoi(); }

float SeqPlot::value(int32_t unit, int64_t point, int d) const {
  if (d != 0 && !hasSecondDataSet()) return 0;
  const TimeCourseSeries::Values& m = owner_->series[series_].arrays[d != 0 ? 1 : 0];
  if (!m.present() || unit < 0 || unit >= m.width || point < 0 || point >= m.frames()) return 0;
  return m.at(unit, point);
}

void SeqPlot::valueBlock(int32_t unit, int d, int64_t first, int64_t last, float* out) const {
  if (last < first) return;
  const TimeCourseSeries::Values& m = owner_->series[series_].arrays[d != 0 ? 1 : 0];
  const bool any = (d == 0 || hasSecondDataSet()) && m.present() && unit >= 0 && unit < m.width;
  const int64_t frames = any ? m.frames() : 0;
  // Points inside the array are read along its stride; the rest are 0, as value() answers.
  for (int64_t i = first; i <= last; ++i)
    out[i - first] = i >= 0 && i < frames ? m.values[size_t(i * m.width + unit)] : 0.0f;
}

std::vector<uint8_t> SeqPlot::ignoredPoints() const {
  if (!owner_ || owner_->isLineScanImage()) return {};
  return owner_->ignoredFrameList(false);
}

bool SeqPlot::pointIgnored(int64_t i) const {
  return owner_ && !owner_->isLineScanImage() && owner_->isFrameIgnored(i);
}

std::pair<double, double> SeqPlot::yDataExtent() {
  const auto [rangeFirst, last] = pointRange();
  const int64_t first = std::max(rangeFirst, owner_->firstPlotRangeFrame(series_));
  const int64_t units = unitCount();
  // Unfiltered, the extent is that of the ROI values alone (the background curves may lie far
  // below them) over the points not ignored; through a filter every point of both data sets
  // counts, as the filters smooth over the ignored ones.
  const bool filtered = filter[0].mode != 0 || filter[1].mode != 0;
  const std::vector<uint8_t> ignored = filtered ? std::vector<uint8_t>() : ignoredPoints();
  const auto isIgnored = [&ignored](int64_t i) { return i < int64_t(ignored.size()) && ignored[size_t(i)]; };
  double lo = 0, hi = 0;
  bool any = false;
  for (int d = 0; d < (filtered && hasSecondDataSet() ? 2 : 1); ++d)
    for (int32_t k = 0; k < units; ++k)
      for (int64_t i = std::max<int64_t>(first, 0); i <= last; ++i) {
        if (isIgnored(i)) continue;
        const double v = plotValue(k, i, d);
        if (std::isnan(v)) continue;
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
      }
  return {lo, hi};
}

bool SeqPlot::hidesEachCurve() const { return owner_->plotHideEach; }
bool SeqPlot::showsMean() const { return owner_->plotShowMean; }
bool SeqPlot::showsSpread() const { return owner_->plotShowMean && owner_->plotShowStdev; }
bool SeqPlot::showsOnlyActive() const { return owner_->plotOnlyActive; }
double SeqPlot::currentTime() const { return timeOfPoint(owner_->currentFrame); }
// The image's index can run past its ROIs (its active last ROI removed): no unit is active then.
int32_t SeqPlot::activeUnit() const { return owner_->activeRoiIndex(); }
QString SeqPlot::title() const { return QString::fromUtf8(SeqImage::seriesName(series_)); }
QString SeqPlot::windowTitle() const {
  return QStringLiteral("%1 %2 plot").arg(owner_ ? owner_->dataIDString().left(11) : QString(), title());
}

QString SeqPlot::valueUnitText() const {
  // Series 0-3 are the raw plots, 4 on the ratio plots.
  return series_ >= 4 && owner_->ratio.logOrPercent == 2 ? QStringLiteral("%") : QString();
}

int SeqPlot::timeUnit() const { return countsFrames() ? kAdTimeUnitFrames : owner_->plotTimeUnit; }

void SeqPlot::setTimeUnit(int unit) {
  // Frames are no unit the image keeps: it keeps the one chosen for when its frames have times.
  if (unit == kAdTimeUnitFrames) return;
  owner_->plotTimeUnit = unit;
  owner_->sendToChildWindows(kRedrawCommand);
}

std::pair<double, double> SeqPlot::timeRange() const { return {owner_->plotTimeRange[0], owner_->plotTimeRange[1]}; }

void SeqPlot::setTimeRangeStart(double t) {
  owner_->plotTimeRange[0] = t;
  owner_->sendToChildWindows(kRedrawCommand);
}

void SeqPlot::setTimeRangeEnd(double t) {
  owner_->plotTimeRange[1] = t;
  owner_->sendToChildWindows(kRedrawCommand);
}

rectT<int> SeqPlot::unitRect(int32_t unit) const { return seqImageRoiRectInt(owner_, unit, -1); }

rectT<int> SeqPlot::unitRectOverSequence(int32_t unit) const {
  const refsT<Roi>& rois = owner_->roiList;
  if (unit < 0 || unit >= rois.count()) return unitRect(unit);
  const Roi& roi = *rois.elementAt(unit);
  const int64_t frames = std::max<int64_t>(owner_->storedFrameCount(), 1);
  const int64_t n = roi.elements.count();
  bool any = false;
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int64_t i = 0; i < n; ++i) {
    // An element is in effect from its start frame up to the next one's start: one that a later
    // element of the same start replaces, or that starts past the last frame, is never shown.
    const int64_t from = std::max<int64_t>(roi.elements.elementAt(i)->startFrame, 0);
    const int64_t to = i + 1 < n ? std::min(roi.elements.elementAt(i + 1)->startFrame, frames) : frames;
    if (from >= to) continue;
    const rectT<int> r = seqImageRoiRectInt(owner_, unit, from);
    const int64_t l = int64_t(r.o.x) + std::min(r.s.x, 0), rr = int64_t(r.o.x) + std::max(r.s.x, 0);
    const int64_t t = int64_t(r.o.y) + std::min(r.s.y, 0), b = int64_t(r.o.y) + std::max(r.s.y, 0);
    x0 = any ? std::min(x0, l) : l;
    x1 = any ? std::max(x1, rr) : rr;
    y0 = any ? std::min(y0, t) : t;
    y1 = any ? std::max(y1, b) : b;
    any = true;
  }
  if (!any) return unitRect(unit);
  const auto clip = [](int64_t v) { return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())); };
  return rectT<int>(clip(x0), clip(y0), clip(x1 - x0), clip(y1 - y0));
}

bool SeqPlot::ovalUnits() const { return owner_->ovalRois; }

double SeqPlot::micronsPerPixel() const { return double(owner_->pixelSizeUm); }

double SeqPlot::pixelHeightRatio() const { return owner_->stored.yRatio > 0 ? owner_->stored.yRatio / 100.0 : 1.0; }

void seqPlotMakeRoiActive(SeqImage* owner, int32_t roi) {
  if (!owner) return;
  owner->activeRoi = roi;
  // The poster delivers on the main thread and drops records while the program quits.
  qvPostToWindows(SeqImage::kActiveRoiChangedCommand, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(owner))), 0);
}

void SeqPlot::setActiveUnit(int32_t unit) { seqPlotMakeRoiActive(owner_, unit); }

void SeqPlot::markOwnerChanged() {
  owner_->paramsChanged = true;
  // The plot's filters and detectors are stored with the image's parameters: its header write-back
  // writes them only when the header is marked changed.
  owner_->headerNeedsSaving = true;
}

RGBColor SeqPlot::unitColor(int32_t unit) const {
  if (unit >= 0 && size_t(unit) < owner_->roiColors.size()) return owner_->roiColors[size_t(unit)];
  return SeqPlotBase::unitColor(unit);
}

void SeqPlot::invalidate() { owner_->sendToChildWindows(kRedrawCommand); }
