#include "sequence/plots/SeqPlotEventDetect.h"

#include "sequence/plots/SeqPlotMenu.h"

#include "ephys/formats/adTimeUnits.h"
#include "events/eventDetectInfo.h"
#include "events/eventDetectRun.h"
#include "core/pref.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>

namespace {

// The seconds-to-unit factor of a time-unit code and its inverse; 1 outside -4..3.
double seqEventUnitInverse(int code) {
  const AdTimeUnit* u = adTimeUnit(code);
  return u ? u->inverse : 1.0;
}

const RGBColor kSeqEventOverlayColor{22272, 0, 0};
const char* const kSeqEventOverlayPref = "DialogEventDetectInfoPeakDispOverlayChan";

}  // namespace

// ---- EventDetectSeq ---------------------------------------------------------------------------

float EventDetectSeq::readPlot(SeqPlotBase* from, int32_t u, int d, int64_t i, bool filtered) {
  if (!from || u < 0 || u >= from->unitCount() || i < 0 || i >= from->pointCount()) return 0.0f;
  return filtered ? from->plotValue(u, i, d) : from->value(u, i, d);
}

bool EventDetectSeq::countsFrames() const { return plot && plot->countsFrames(); }

int64_t EventDetectSeq::pointsForMs(double ms) const {
  if (!plot) return 0;
  const auto [first, last] = plot->pointRange();
  const auto [start, end] = plot->dataTimeRange();
  const double q = ms * double(last - first) / ((end - start) * msPerShownSecond());
  return saturatingTrunc<int64_t>(q);
}

double EventDetectSeq::msOfPoint(int64_t i) const { return plot ? plot->timeOfPoint(i) * msPerShownSecond() : 0.0; }

std::function<statusT(SeqPlotBase&)>& EventDetectSeq::ensembleOpener() {
  static std::function<statusT(SeqPlotBase&)> opener;
  return opener;
}

statusT EventDetectSeq::openEventEnsemble() {
  if (!plot || !ensembleOpener()) return kErrNotSupported;
  ensembleOpener()(*plot);
  return 0;
}

int64_t EventDetectSeq::pointAtMs(double ms) const {
  return plot ? plot->lastFrameAtOrBefore(float(ms / msPerShownSecond())) : 0;
}

int EventDetectSeq::timeUnit() const { return plot ? plot->timeUnit() : 0; }

double EventDetectSeq::displayTimeFactor() const {
  // The detector's seconds are its milliseconds over 1000: counted frames are a thousandth each.
  return adTimeUnitFactor(timeUnit()) * 1000.0 / msPerShownSecond();
}

QString EventDetectSeq::displayTimeName() const { return QString::fromUtf8(adTimeUnitText(timeUnit())); }

bool EventDetectSeq::isPointIgnored(int64_t i) const {
  // Asked point by point (each event's window, each overlay point): read in place.
  return plot && plot->pointIgnored(i);
}

float EventDetectSeq::valueAt(int64_t i) const { return readPlot(plot, pos, chan, i, true); }

float EventDetectSeq::rawValueAt(int64_t i) const { return readPlot(plot, pos, chan, i, false); }

float EventDetectSeq::displayMax() const {
  if (!plot) return 0.0f;
  const auto y = plot->yRange();
  return float(std::max(y.first, y.second));
}

float EventDetectSeq::displayMin() const {
  if (!plot) return 0.0f;
  const auto y = plot->yRange();
  return float(std::min(y.first, y.second));
}

QString EventDetectSeq::dataName() const { return plot ? plot->titleWithFilter() : QString(); }

QString EventDetectSeq::valueUnit() const { return plot ? plot->valueUnitText() : QString(); }

int32_t EventDetectSeq::dataSetCount() const { return plot && plot->hasSecondDataSet() ? 2 : 1; }

int64_t EventDetectSeq::unitCount() const { return plot ? plot->unitCount() : 0; }

int64_t EventDetectSeq::pointCount() const { return plot ? plot->pointCount() : 0; }

bool EventDetectSeq::hasData() const { return plot && plot->canPlot(); }

void EventDetectSeq::setNeedsRedraw() {
  if (plot) plot->invalidate();
}

void EventDetectSeq::refreshAfterChange() {
  EventDetect::refreshAfterChange();
  if (plot) plot->settingsChanged();
}

double EventDetectSeq::recordingDuration() const {
  return plot ? plot->recordingDurationSec() * msPerShownSecond() / 1000.0 : 0.0;
}

std::pair<double, double> EventDetectSeq::shownTimeRange() const {
  if (!plot) return {0.0, 0.0};
  const auto [start, end] = plot->timeRange();
  const double k = msPerShownSecond() / 1000.0;
  return {start * k, end * k};
}

void EventDetectSeq::setShownTimeRange(double start, double end) {
  if (!plot) return;
  const double k = 1000.0 / msPerShownSecond();
  plot->setTimeRangeStart(start * k);
  plot->setTimeRangeEnd(end * k);
}

int64_t EventDetectSeq::firstShownPoint() const { return plot ? plot->pointRange().first : 0; }

int64_t EventDetectSeq::lastShownPoint() const { return plot ? plot->pointRange().second : -1; }

// ---- EventDetectSeqMultiple -------------------------------------------------------------------

float EventDetectSeqMultiple::valueAt(int64_t i) const { return readPlot(plot, unit, dataSet, i, true); }

bool EventDetectSeqMultiple::hasSeparateSource() const { return plot && source() != plot; }

float EventDetectSeqMultiple::sourceValueAt(int64_t i) const { return readPlot(source(), unit, dataSet, i, true); }

float EventDetectSeqMultiple::rawValueAt(int64_t i) const { return readPlot(source(), unit, dataSet, i, false); }

QString EventDetectSeqMultiple::dataName() const {
  return QStringLiteral("%1-%2").arg(EventDetectSeq::dataName()).arg(unit + 1);
}

void EventDetectSeqMultiple::resetToDefaults() {
  EventDetectRec saved{};
  getParamToRec(saved, true);
  setParamFromRec(defaultEventDetectRec(), true);
  for (int s = 0; s < 4; ++s) sets[s].usesw = saved.sets[s].usesw != 0;
  chan = saved.chan;
  pos = saved.pos;
}

// ---- EventDetectSeqPlot -----------------------------------------------------------------------

statusT EventDetectSeqPlot::detect(int64_t first, int64_t last, bool option1, bool option2) {
  if (plot) {
    plot->needsEventDetection = true;
    plot->markOwnerChanged();
  }
  return EventDetect::detect(first, last, option1, option2);
}

statusT EventDetectSeqPlot::runDialog(bool flag) {
  // The first detector's own dialog marks the image itself.
  EventDetect* first = detectorAt(0);
  if (first && first != this) return first->runDialog(flag);
  const statusT st = EventDetect::runDialog(flag);
  if (st != 257 && plot) plot->markOwnerChanged();
  return st;
}

EventDetect* EventDetectSeqPlot::detectorAt(int64_t k) const {
  if (!plot || k < 0 || size_t(k) >= plot->detectors.size()) return nullptr;
  return plot->detectors[size_t(k)].get();
}

QString EventDetectSeqPlot::eventTableText(int set) const {
  if (!plot) return QString();
  std::vector<std::vector<std::map<std::string, double>>> perUnit;
  const EventDetect* columnsFrom = nullptr;
  for (const auto& d : plot->detectors) {
    perUnit.push_back(d->eventParamDicts(set));
    if (!columnsFrom && !perUnit.back().empty()) columnsFrom = d.get();
  }
  if (!columnsFrom) return QString();
  std::map<std::string, QString> titles;
  const std::vector<std::string> keys = columnsFrom->eventParamColumns(set, &titles);

  QString text = QStringLiteral(
                     "ROI (%1)\tleft (pix)\ttop (pix)\twidth (pix)\theight (pix)\tleft (µm)\ttop (µm)\twidth (µm)\t"
                     "height (µm)\tevent\t")
                     .arg(plot->ovalUnits() ? QStringLiteral("oval") : QStringLiteral("box"));
  for (const std::string& k : keys) text += titles[k] + QLatin1Char('\t');
  text += QLatin1Char('\n');

  const double s = plot->micronsPerPixel();
  for (size_t k = 0; k < perUnit.size(); ++k) {
    const rectT<int> r = plot->unitRect(int32_t(k));
    const int left = r.minX(), top = r.minY();
    const int width = std::abs(r.s.x), height = std::abs(r.s.y);
    const QString um = s > 0 ? QString::asprintf("%f\t%f\t%f\t%f", left * s, top * s, width * s, height * s)
                             : QStringLiteral("-\t-\t-\t-");
    text += QString::asprintf("%d\t%d\t%d\t%d\t%d\t", int(k + 1), left, top, width, height) + um + QLatin1Char('\n');
    int e = 1;
    for (const auto& row : perUnit[k]) {
      text += QString::asprintf("\t\t\t\t\t\t\t\t\t%d\t", e++);
      for (const std::string& key : keys) {
        const auto it = row.find(key);
        // A parameter the event has none of (a slope over no time) is an empty cell.
        if (it != row.end()) text += eventParamCellText(key, it->second);
        text += QLatin1Char('\t');
      }
      text += QLatin1Char('\n');
    }
  }
  return text;
}

QString EventDetectSeqPlot::allEventTablesText() const {
  QString text;
  for (int s = 0; s < 4; ++s) {
    // A set without events anywhere has no table.
    const QString t = eventTableText(s);
    if (!t.isEmpty()) text += t + QStringLiteral("\n\n");
  }
  return text;
}

int64_t EventDetectSeqPlot::stepToRoiWithEvents(int direction) const {
  const int64_t n = int64_t(plot->detectors.size());
  int64_t start = plot->activeUnit();
  if (start < 0 || start >= n) start = direction > 0 ? -1 : n;
  for (int64_t step = 1; step <= n; ++step) {
    const int64_t idx = ((start + direction * step) % n + n) % n;
    const EventDetect* d = plot->detectors[size_t(idx)].get();
    if (d->sets[std::clamp(d->selectedSet, 0, 3)].events.count() > 0) return idx;
  }
  return -1;
}

void EventDetectSeqPlot::nextEvent() {
  const int64_t count = sets[std::clamp(selectedSet, 0, 3)].events.count();
  if (selectedEvent + 1 < count) {
    ++selectedEvent;
    return;
  }
  if (!plot || plot->detectors.size() < 2) {
    selectedEvent = 0;
    return;
  }
  const int64_t idx = stepToRoiWithEvents(+1);
  if (idx < 0) return;  // no ROI has events: the selection stays
  plot->setActiveUnit(int32_t(idx));
  plot->detectors[size_t(idx)]->selectedEvent = 0;
}

void EventDetectSeqPlot::previousEvent() {
  if (selectedEvent > 0) {
    --selectedEvent;
    return;
  }
  const int64_t count = sets[std::clamp(selectedSet, 0, 3)].events.count();
  if (!plot || plot->detectors.size() < 2) {
    selectedEvent = saturatingTrunc<int32_t>(double(std::max<int64_t>(count - 1, 0)));
    return;
  }
  const int64_t idx = stepToRoiWithEvents(-1);
  if (idx < 0) return;
  plot->setActiveUnit(int32_t(idx));
  EventDetect* d = plot->detectors[size_t(idx)].get();
  d->selectedEvent = saturatingTrunc<int32_t>(double(d->sets[std::clamp(d->selectedSet, 0, 3)].events.count() - 1));
}

QString EventDetectSeqPlot::eventCountLabel() const {
  const int64_t active = plot ? plot->activeUnit() : -1;
  const int64_t n = plot ? int64_t(plot->detectors.size()) : 0;
  return QStringLiteral("%1 (%2/%3)").arg(EventDetect::eventCountLabel()).arg(active >= 0 ? active + 1 : 0).arg(n);
}

QString EventDetectSeqPlot::layoutDragText() const {
  if (!plot) return QString();
  const EventDetectSet& s = sets[std::clamp(selectedSet, 0, 3)];
  if (selectedEvent < 0 || selectedEvent >= s.events.count()) return QString();
  const int64_t p = eventDetectPeakPoint(*s.events.elementAt(selectedEvent));
  const double t = msOfPoint(p) * displayTimeFactor() * 0.001;
  return QStringLiteral("%1\nroi:%2, event# %3, peak time:%4 %5")
      .arg(EventDetectSeq::dataName())
      .arg(unit + 1)
      .arg(selectedEvent + 1)
      .arg(QString::asprintf("%.3f", t), displayTimeName());
}

// ---- overlay of another channel --------------------------------------------------------------

std::vector<SeqPlotBase*> EventDetectSeqPlot::overlayCandidates() const {
  std::vector<SeqPlotBase*> out;
  if (!plot) return out;
  for (SeqPlotBase* p : plot->ownerPlots())
    if (p && p != plot && p->isWindowVisible()) out.push_back(p);
  return out;
}

QStringList EventDetectSeqPlot::channelOverlayNames() const {
  QStringList names;
  for (SeqPlotBase* p : overlayCandidates()) names << p->title() + QStringLiteral(" plot");
  return names;
}

int64_t overlayStartPoint(const SeqPlotBase& plot, float s) {
  const auto [first, last] = plot.pointRange();
  for (int64_t p = first; p <= last; ++p) {
    const float t = float(plot.timeOfPoint(p));
    if (t == s) return p;
    if (t > s) return std::max(first, p - 1);
  }
  return last;
}

void EventDetectSeqPlot::prepareChannelOverlay(EventPeakDisplay& g, double x0, double x1, int timeUnitCode,
                                               double t0) {
  overlayPlot = nullptr;
  const std::vector<SeqPlotBase*> candidates = overlayCandidates();
  const int32_t chosen = Pref(QString::fromLatin1(kSeqEventOverlayPref)).intValue(1);
  if (chosen >= 1 && size_t(chosen) <= candidates.size()) overlayPlot = candidates[size_t(chosen - 1)];
  if (!overlayPlot) return;

  if (g.yAxisCount < 2) {
    ++g.yAxisCount;
    g.secondAxisSwitch = true;
    g.secondAxisFactors[0] = g.secondAxisFactors[1] = 0.8;
    g.secondAxisLabelColor = kSeqEventOverlayColor;
  }
  if (g.plotCount == 1) {
    g.yAxisCount = std::max(g.yAxisCount, 2);
    g.plotCount = 2;
    g.secondPlotColor = kSeqEventOverlayColor;
  }

  SeqPlotBase& ov = *overlayPlot;
  const int64_t n = ov.pointCount();
  const auto yr = ov.yRange();
  const double ySpan = std::fabs(yr.first - yr.second);
  const double visH = std::fabs(ov.visibleHeight());
  const double gH = std::fabs(g.viewHeight);
  const double inv = seqEventUnitInverse(timeUnitCode);
  const float s = float((x0 + t0) * inv), e = float((x1 + t0) * inv);
  const auto [first, last] = ov.pointRange();
  int64_t start = overlayStartPoint(ov, s);
  int64_t end = last;
  for (int64_t p = first; p < last; ++p)
    if (float(ov.timeOfPoint(p)) >= e) {
      end = p;
      break;
    }
  if (n <= 0 || unit < 0 || unit >= ov.unitCount()) return;
  start = std::clamp<int64_t>(start, 0, n - 1);
  end = std::clamp<int64_t>(end, 0, n - 1);

  const std::vector<uint8_t> ignored = ov.ignoredPoints();
  bool any = false;
  double w = 0, lo = 0, hi = 0;
  for (int64_t p = start; p <= end; ++p) {
    if (size_t(p) < ignored.size() && ignored[size_t(p)]) continue;
    const double v = double(ov.plotValue(unit, p, 0));
    if (!any) {
      w = lo = hi = v;
      any = true;
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (!any) return;
  g.yAxisCount = std::max(g.yAxisCount, 2);
  // The overlay window's values per pixel, over the display's height; a window not shown has no
  // scale and the axis just spans the values.
  const double span = visH > 0 ? ySpan / visH * gH : 0.0;
  g.secondAxisMin = std::min(w - span / 2, lo);
  g.secondAxisMax = std::max(w + span / 2, hi);
  g.secondAxisRangeSet = true;
}

void EventDetectSeqPlot::drawChannelOverlay(EventPeakDisplay& g, double* x0, double* x1, int timeUnitCode, double t0) {
  if (g.plotCount < 2 || !overlayPlot) return;
  SeqPlotBase& ov = *overlayPlot;
  const int64_t n = ov.pointCount();
  const double ox0 = *x0, ox1 = *x1;
  *x0 = ox0 + t0;
  *x1 = ox1 + t0;
  const AdTimeUnit* tu = adTimeUnit(timeUnitCode);
  const double f = tu ? tu->inverse : 1.0, factor = tu ? tu->factor : 1.0;
  const double s = (ox0 + t0) * f, e = (ox1 + t0) * f;
  g.overlayX.clear();
  g.overlayY.clear();
  g.overlayDrawn = true;
  if (n <= 0 || unit < 0 || unit >= ov.unitCount()) return;
  const int64_t start = std::clamp<int64_t>(overlayStartPoint(ov, float(s)), 0, n - 1);
  const std::vector<uint8_t> ignored = ov.ignoredPoints();
  g.overlayX.reserve(1000);
  g.overlayY.reserve(1000);
  for (int64_t p = start; p < n; ++p) {
    const double t = ov.timeOfPoint(p);
    if (t > e) break;
    if (size_t(p) < ignored.size() && ignored[size_t(p)]) continue;
    g.overlayX.push_back((t - t0 * f) * factor);
    g.overlayY.push_back(double(ov.plotValue(unit, p, 0)));
  }
}

// ---- the plot's detectors ---------------------------------------------------------------------

std::unique_ptr<EventDetect> SeqPlotBase::makeDetector(int32_t unit) {
  auto d = std::make_unique<EventDetectSeqPlot>();
  d->plot = this;
  d->unit = unit;
  return d;
}

QString SeqPlotBase::dataTypeID() const {
  if (const char* name = seqPlotKindName(kind)) return QString::fromLatin1(name);
  return QStringLiteral("plot %1").arg(kind);
}

double SeqPlotBase::recordingDurationSec() const {
  const int64_t n = pointCount();
  return n > 0 ? timeOfPoint(n - 1) : 0.0;
}

namespace {

// The values of one unit copied for a worker: the detector reads only these.
class SeqRedetectSnapshot final : public EventDetect {
 public:
  const float* values = nullptr;
  const double* ms = nullptr;
  int64_t n = 0;
  float valueAt(int64_t i) const override { return i >= 0 && i < n ? values[i] : 0.0f; }
  double msOfPoint(int64_t i) const override { return i >= 0 && i < n ? ms[i] : 0.0; }
  int64_t pointCount() const override { return n; }
  bool hasData() const override { return n > 0; }
};

}  // namespace

struct SeqRedetectJob {
  EventDetectRec rec{};
  int64_t n = 0;
  std::vector<double> ms;
  std::vector<std::vector<float>> values;  // empty for the background unit
  std::vector<std::array<std::vector<EventDetectUnit>, 4>> events;
  std::vector<float> noise;
  std::vector<uint8_t> detected;
  uint64_t run = 0;
  // Set by the worker once the detection is done; `applied` once the results went to the
  // detectors (by whichever of the drawing and the posted hand-over comes first; main thread).
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool applied = false;
};

namespace {

void seqRedetectRun(SeqRedetectJob& job) {
  dispatch_apply(job.values.size(), dispatch_get_global_queue(0, 0), [&job](size_t k) {
    if (job.values[k].empty()) return;
    SeqRedetectSnapshot d;
    d.setParamFromRec(job.rec, true);
    d.values = job.values[k].data();
    d.ms = job.ms.data();
    d.n = job.n;
    if (d.detect(0, job.n - 1, false, false) != 0) return;
    for (int s = 0; s < 4; ++s) {
      const EventDetectUnit* e = d.sets[s].events.data();
      if (e) job.events[k][size_t(s)].assign(e, e + d.sets[s].events.count());
    }
    job.noise[k] = d.baseline.stdev;
    job.detected[k] = 1;
  });
}

}  // namespace

bool SeqPlotBase::redetectEvents() {
  const bool asked = needsEventDetection;
  needsEventDetection = false;
  if (!asked || detectors.empty()) return false;

  auto job = std::make_shared<SeqRedetectJob>();
  detectors.front()->getParamToRec(job->rec, true);
  const int64_t units = std::max<int64_t>(0, unitCount());
  detectors.resize(size_t(units));
  for (auto& d : detectors)
    if (!d) d = makeDetector(int32_t(&d - detectors.data()));

  const int64_t n = canPlot() ? pointCount() : 0;
  job->n = n;
  job->values.resize(size_t(units));
  job->events.resize(size_t(units));
  job->noise.assign(size_t(units), 0.0f);
  job->detected.assign(size_t(units), 0);
  job->ms.resize(size_t(std::max<int64_t>(n, 0)));
  // As the detectors read them: counted frames are a millisecond each.
  const double msPerSecond = countsFrames() ? 1.0 : 1000.0;
  for (int64_t i = 0; i < n; ++i) job->ms[size_t(i)] = timeOfPoint(i) * msPerSecond;
  const bool background = hasBackgroundUnit();
  for (int64_t k = 0; k < units; ++k) {
    EventDetect* d = detectors[size_t(k)].get();
    if (auto* sd = dynamic_cast<EventDetectSeqPlot*>(d)) {
      sd->plot = this;
      sd->unit = int32_t(k);
      sd->dataSet = 0;
    }
    d->setParamFromRec(job->rec, true);
    d->clearDetections();
    d->selectedEvent = 0;
    for (EventDetectSet& s : d->sets) s.col = unitColor(int32_t(k));
    if ((background && k == units - 1) || n <= 0) continue;
    // Copied here, where the filtered caches may be rebuilt, so the worker never reads the plot.
    job->values[size_t(k)].resize(size_t(n));
    plotValues(int32_t(k), 0, 0, n - 1, job->values[size_t(k)].data());
  }

  const uint64_t run = ++redetectRun_;
  job->run = run;
  ++redetectRunning_;
  lastRedetectJob_ = job;
  std::weak_ptr<SeqPlotBase*> alive = alive_;
  dispatch_async(dispatch_get_global_queue(0, 0), [job, alive]() {
    seqRedetectRun(*job);
    {
      std::lock_guard<std::mutex> hold(job->lock);
      job->done = true;
    }
    job->finished.notify_all();
    if (isQuitting()) return;
    qvRunOnMainOrPost([job, alive]() {
      const std::shared_ptr<SeqPlotBase*> still = alive.lock();
      if (!still) return;
      SeqPlotBase* plot = *still;
      --plot->redetectRunning_;
      if (plot->applyRedetection(*job)) plot->invalidate();
    });
  });
  return true;
}

bool SeqPlotBase::applyRedetection(SeqRedetectJob& job) {
  // Handed over once; a later run replaced this one's detectors' settings: its results would
  // not match them.
  if (job.applied || job.run != redetectRun_) return false;
  job.applied = true;
  for (size_t k = 0; k < job.values.size() && k < detectors.size(); ++k) {
    if (!job.detected[k]) continue;
    EventDetect* d = detectors[k].get();
    for (int s = 0; s < 4; ++s) {
      const std::vector<EventDetectUnit>& src = job.events[k][size_t(s)];
      listT<EventDetectUnit>& dst = d->sets[s].events;
      if (dst.resize(int64_t(src.size()), false) != 0) continue;
      if (!src.empty()) std::copy(src.begin(), src.end(), dst.data());
    }
    d->baseline.stdev = job.noise[k];
    d->resultsValid = true;
  }
  return true;
}

bool SeqPlotBase::awaitRedetectionResults(int64_t timeoutMs) {
  const std::shared_ptr<SeqRedetectJob> job = lastRedetectJob_;
  if (!job || job->run != redetectRun_) return false;
  {
    std::unique_lock<std::mutex> hold(job->lock);
    if (!job->finished.wait_for(hold, std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0)),
                                [&] { return job->done; }))
      return false;
  }
  applyRedetection(*job);
  return true;
}

bool SeqPlotBase::ownerDataFree() const {
  const dispatch_semaphore_t sem = ownerDataSemaphore();
  if (!sem) return true;
  if (dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW) != 0) return false;
  dispatch_semaphore_signal(sem);
  return true;
}

bool SeqPlotBase::waitForRedetection(int64_t timeoutMs) {
  return qvRunMainQueueUntil([this]() { return redetectRunning_ == 0; },
                             dispatch_time(DISPATCH_TIME_NOW, timeoutMs * NSEC_PER_MSEC));
}

// ---- from the window ----------------------------------------------------------------------------

void showActiveEventDetector(SeqPlotBase& plot) {
  const int64_t a = std::max<int64_t>(plot.ownerActiveRoi(), 0);
  if (int64_t(plot.detectors.size()) > a) EventDetectInfoDialog::setEventDetect(plot.detectors[size_t(a)].get());
}

statusT seqPlotEventDetectionCommand(SeqPlotBase& plot, const std::function<bool()>& confirmRemove) {
  if (plot.detectors.empty()) {
    plot.detectors.push_back(plot.makeDetector(0));
    // Each detection set of a plot's detector stands for one data set of the plot.
    const statusT st = plot.detectors.front()->runDialog(true);
    if (st == 257) {
      plot.detectors.clear();
      return st;
    }
    plot.needsEventDetection = true;
    showActiveEventDetector(plot);
    plot.invalidate();
    return st;
  }
  if (!confirmRemove || !confirmRemove()) return 257;
  while (!plot.detectors.empty()) plot.detectors.pop_back();
  plot.markOwnerChanged();
  plot.invalidate();
  return 0;
}

std::vector<int32_t> seqPlotOverlayUnits(SeqPlotBase& plot, const TraceChoice& choice) {
  std::vector<int32_t> out;
  if (plot.hidesEachCurve() || plot.detectors.empty()) return out;
  const int64_t units = plot.unitCount();
  for (int64_t u = int64_t(plot.detectors.size()) - 1; u >= 0; --u) {
    const int32_t h = choice.highlight;
    if (!(h < 0 || u == h || !choice.ownerShowsOnlyActive)) continue;
    if (!(u == h || !choice.activeOnly)) continue;
    if (!(choice.unit < 0 || (u == choice.unit && plot.isUnitShown(int32_t(u), 0)))) continue;
    if (u >= units) continue;
    out.push_back(int32_t(u));
  }
  return out;
}

vec2<double> seqPlotVisibleSec(const SeqPlotBase& plot) {
  const auto [t0, t1] = plot.timeRange();
  const double k = plot.countsFrames() ? 0.001 : 1.0;
  return {t0 * k, t1 * k};
}

vec2<int64_t> seqPlotOverlayPoints(const SeqPlotBase& plot) {
  // As EventDetectSeq::pointAtMs gives them, the seconds through milliseconds alike.
  const vec2<double> s = seqPlotVisibleSec(plot);
  const double msPerSecond = plot.countsFrames() ? 1.0 : 1000.0;
  return {plot.lastFrameAtOrBefore(float(s.x * 1000.0 / msPerSecond)),
          plot.lastFrameAtOrBefore(float(s.y * 1000.0 / msPerSecond))};
}

EventOverlayShapes seqPlotDetectorOverlay(SeqPlotBase& plot, const rectT<double>& curvesRect, int32_t unit,
                                          const vec2<int64_t>* points) {
  if (unit < 0 || size_t(unit) >= plot.detectors.size() || !plot.detectors[size_t(unit)]) return {};
  EventDetect& d = *plot.detectors[size_t(unit)];
  const bool thr = eventDetectShowThresPref(), base = eventDetectShowBaselinePref();
  eventDetectRebuildOverlayBaseline(d);
  return eventDetectOverlayShapes(d, curvesRect, seqPlotVisibleSec(plot), false, thr, base, points);
}

std::vector<SeqPlotEventMark> seqPlotEventMarks(SeqPlotBase& plot, const PlotPixelMap& map, const TraceChoice& choice) {
  std::vector<SeqPlotEventMark> out;
  const rectT<double> r(map.left, map.upper, map.right - map.left, map.lower - map.upper);
  const vec2<int64_t> points = seqPlotOverlayPoints(plot);
  for (int32_t u : seqPlotOverlayUnits(plot, choice))
    for (const EventOverlayTriangle& t : seqPlotDetectorOverlay(plot, r, u, &points).triangles)
      out.push_back({u, t.set, t.event, t.peak.x, t.peak.y, t.colour});
  return out;
}

namespace {

// The active unit's detector first, then every detector in order: the first that `test` accepts.
template <class Test>
int32_t seqPlotFirstDetectorHit(SeqPlotBase& plot, Test test) {
  const int32_t n = int32_t(std::min<size_t>(plot.detectors.size(), size_t(std::max<int64_t>(plot.unitCount(), 0))));
  const int32_t active = plot.activeUnit();
  if (active >= 0 && active < n && plot.detectors[size_t(active)] && test(*plot.detectors[size_t(active)])) return active;
  for (int32_t u = 0; u < n; ++u)
    if (plot.detectors[size_t(u)] && test(*plot.detectors[size_t(u)])) return u;
  return -1;
}

}  // namespace

int32_t seqPlotSelectEventAt(SeqPlotBase& plot, const rectT<double>& curvesRect, vec2<double> mouse) {
  const vec2<double> range = seqPlotVisibleSec(plot);
  const vec2<int64_t> points = seqPlotOverlayPoints(plot);
  return seqPlotFirstDetectorHit(
      plot, [&](EventDetect& d) { return eventDetectSelectAtMouse(d, curvesRect, range, mouse, &points); });
}

int32_t seqPlotEventUnitAt(SeqPlotBase& plot, const rectT<double>& curvesRect, vec2<double> mouse,
                           int32_t* setOut, int32_t* eventOut) {
  const vec2<double> range = seqPlotVisibleSec(plot);
  const vec2<int64_t> points = seqPlotOverlayPoints(plot);
  return seqPlotFirstDetectorHit(plot, [&](EventDetect& d) {
    return eventDetectHitTest(d, curvesRect, range, mouse, setOut, eventOut, &points);
  });
}
