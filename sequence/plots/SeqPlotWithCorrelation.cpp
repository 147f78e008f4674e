#include "sequence/plots/SeqPlotWithCorrelation.h"

#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ephys/formats/IgorWave.h"
#include "events/eventDetectInfo.h"
#include "events/eventDetectInfoModel.h"
#include "events/eventDetectParams.h"
#include "events/eventDetectRec.h"
#include "events/eventDetectResult.h"
#include "events/eventDetectRun.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Stored pixels from which plain correlation is refused.
constexpr int64_t kMaxCorrelatedPixels = 31;
// Spike payload version and the correlation window's settings version.
constexpr double kSpikeVersion = 2.0, kCorrSettingsVersion = 2.0;
constexpr uint32_t kCorrBlockBit = 0x20;

}  // namespace

// ---- the spike detector of one row ----

EventDetectSeqSpike::EventDetectSeqSpike(SeqPlotBase* owner, int32_t row, int32_t channel) {
  plot = owner;
  unit = row;
  dataSet = channel;
  pos = row;
  chan = channel;
  for (EventDetectSet& s : sets) s.usesw = s.index == channel;
}

EventDetectSeqSpike::~EventDetectSeqSpike() { resultsValid = false; }

// ---- the correlation part ----

SeqImageOnDisk* CorrelationSeqPlot::disk() const { return plot_->disk(); }

int64_t CorrelationSeqPlot::samplesProcessed() const {
  for (const auto& p : curves.points)
    for (const auto& u : p->units) return int64_t(u->sampleCountOf());
  return 0;
}

bool CorrelationSeqPlot::isComplete() const {
  const SeqImageOnDisk* im = disk();
  if (!im || curves.points.empty()) return false;
  return matchesImage(*im);
}

bool CorrelationSeqPlot::matchesImage(const SeqImage& image) const {
  const auto* im = dynamic_cast<const SeqImageOnDisk*>(&image);
  if (!im || !im->isSparse() || curves.points.empty()) return false;
  const int64_t units = int64_t(curves.points.front()->units.size());
  // The correlation takes the first two channels of an image of more (setUp): such curves are
  // the image's own too, and are kept with its plot state.
  return samplesProcessed() == im->frameCount && int64_t(curves.points.size()) == im->pixelsPerFrame() &&
         units == std::clamp<int64_t>(im->chanN, 1, 2);
}

void CorrelationSeqPlot::clearCorrelationData() {
  curves.points.clear();
  curves.crossUnits.clear();
  stream.corr = qv::scanfcs::LagCorrelation{};
  stream.resetForRun();
  selectedRows.clear();
  if (browserChanged) browserChanged();
}

QString CorrelationSeqPlot::curveObject(int64_t row, int mode) const {
  const SeqImageOnDisk* im = disk();
  if (!im || row < 0 || size_t(3 * row + 1) >= im->sparsePixels.size()) return QString();
  const int x = im->sparsePixels[size_t(3 * row)], y = im->sparsePixels[size_t(3 * row + 1)];
  return mode == 0 ? QStringLiteral("(%1,%2)").arg(x).arg(y) : QStringLiteral("_%1_%2").arg(x).arg(y);
}

QString CorrelationSeqPlot::title() const {
  const SeqImage* im = plot_->owner();
  return im ? QString::fromLatin1(im->dataID, qsizetype(strnlen(im->dataID, 10))) : QString();
}

double CorrelationSeqPlot::recordIntervalMs() const {
  SeqImage* im = plot_->owner();
  // Frames without times are counted: a lag of one is one frame (the exports say so).
  if (!im || plot_->pointCount() < 2 || plot_->countsFrames()) return 1.0;
  const double dt = im->frameTimeSec(1) - im->frameTimeSec(0);
  return dt > 0 && std::isfinite(dt) ? dt : 1.0;
}

double CorrelationSeqPlot::maxLagMs() const {
  SeqImage* im = plot_->owner();
  const int64_t n = plot_->pointCount();
  double lastMs = im && n > 0 && !plot_->countsFrames() ? im->frameTimeSec(n - 1) : 0.0;
  if (!(lastMs > 0)) lastMs = recordIntervalMs() * double(n);
  return lastMs / 10.0;
}

double CorrelationSeqPlot::countValue(int64_t row, int channel) const {
  if (row < 0 || row >= plot_->unitCount() || channel < 0 || channel >= (plot_->hasSecondDataSet() ? 2 : 1))
    return -1.0;
  const int64_t n = plot_->pointCount();
  std::vector<float> v(size_t(std::max<int64_t>(n, 1)));
  if (n > 0) plot_->valueBlock(int32_t(row), channel, 0, n - 1, v.data());
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += double(v[size_t(i)]);
  return sum;
}

statusT CorrelationSeqPlot::setUp() {
  const SeqImageOnDisk* im = disk();
  if (!im || !im->isSparse() || im->pixelsPerFrame() < 1) return kErrGeneral;
  const int64_t pixels = im->pixelsPerFrame();
  if (pixels >= kMaxCorrelatedPixels) {
    clearCorrelationData();
    return kErrGeneral;
  }
  const int64_t channels = std::clamp<int64_t>(im->chanN, 1, 2);
  const double dt = recordIntervalMs();
  // Lags as the correlation records use them: about a hundred a decade up to the longest lag.
  const std::vector<int32_t> lags = qv::Correlation::lagGrid(dt, std::max(maxLagMs(), dt));
  qv::scanfcs::layOutStream(stream, pixels, channels, lags, dt);
  stream.dataLength = im->frameCount;
  stream.bleachBoxOn = bleachCorrection;
  stream.isActive = true;
  stream.resetForRun();
  return 0;
}

statusT CorrelationSeqPlot::feed() {
  SeqImageOnDisk* im = disk();
  if (!im || !im->isSparse() || !im->data.data() || stream.corr.points.empty()) return kErrGeneral;
  const int64_t pixels = im->pixelsPerFrame(), frames = im->frameCount;
  const int64_t channels = std::max<int64_t>(im->chanN, 1);
  const size_t bytes = SeqImageOnDisk::pixelTypeBytes(im->pixelType);
  // The whole block of frames must be there: the correlator reads every frame of it, so frames
  // still arriving from the file are waited for.
  im->waitForAllFrames();
  if (bytes == 0 || frames < 1 || uint64_t(im->data.count()) < uint64_t(frames * pixels * channels) * bytes)
    return kErrGeneral;
  const void* base = im->rawDataPtr(0, 0, 0);
  if (!base) return kErrGeneral;
  const int64_t stride = pixels * channels;
  bool done = false;
  switch (im->pixelType) {
    case BioImage::kPixelU8:
      done = qv::scanfcs::calcScanningFcs(stream, static_cast<const uint8_t*>(base), frames, stride, pixels, 1, false,
                                          nullptr);
      break;
    case 7:
      done = qv::scanfcs::calcScanningFcs(stream, static_cast<const int8_t*>(base), frames, stride, pixels, 1, false,
                                          nullptr);
      break;
    case 3:
      done = qv::scanfcs::calcScanningFcs(stream, static_cast<const int16_t*>(base), frames, stride, pixels, 1, false,
                                          nullptr);
      break;
    case BioImage::kPixelFloat:
      done = qv::scanfcs::calcScanningFcs(stream, static_cast<const float*>(base), frames, stride, pixels, 1, false,
                                          nullptr);
      break;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit:
      done = qv::scanfcs::calcScanningFcs(stream, static_cast<const uint16_t*>(base), frames, stride, pixels, 1, false,
                                          nullptr);
      break;
    default:
      break;
  }
  if (!done) return kErrGeneral;
  takeCurvesFromStream(frames);
  if (plotsChanged) plotsChanged();
  if (browserChanged) browserChanged();
  plot_->invalidate();
  return 0;
}

statusT CorrelationSeqPlot::recalcCorrelation() {
  if (const statusT st = setUp()) return st;
  return feed();
}

void CorrelationSeqPlot::takeCurvesFromStream(int64_t frames) {
  curves.points.clear();
  curves.crossUnits.clear();
  curves.name = title();
  for (size_t p = 0; p < stream.corr.points.size(); ++p) {
    const RGBColor colour = plot_->unitColor(int32_t(p));
    // A curve's sample count is the frames it was computed from (the lag channels count pairs).
    auto point = qv::corr::pointFromLagPoint(stream.corr.points[p], stream.sampleIntervalMs,
                                             [frames, colour](qv::corr::FcsUnit& to, const qv::scanfcs::LagUnit&, int) {
                                               to.sampleCount = to.storedSampleCount =
                                                   uint32_t(std::clamp<int64_t>(frames, 0, UINT32_MAX));
                                               to.color = colour;
                                             });
    curves.points.push_back(std::move(point));
  }
}

std::vector<CorrelationSeqPlot::BrowserRow> CorrelationSeqPlot::browserRows() const {
  std::vector<BrowserRow> rows;
  for (size_t p = 0; p < curves.points.size(); ++p) {
    const qv::corr::Point& pt = *curves.points[p];
    for (size_t u = 0; u < pt.units.size(); ++u) rows.push_back({int32_t(p), int32_t(u)});
    if (pt.hasFccsData()) rows.push_back({int32_t(p), 2});
  }
  return rows;
}

QString CorrelationSeqPlot::browserLabel(const BrowserRow& r) const {
  QString label = curveObject(r.row, 0);
  label += r.unit >= 2 ? QStringLiteral(" ch1xch2") : QStringLiteral(" ch%1").arg(r.unit + 1);
  const QString own = plot_->browserLabel(r.row, r.unit);
  if (!own.isEmpty()) label += QLatin1Char(' ') + own;
  return label.trimmed();
}

namespace {

// The pixel of the one selected curve of a pixel's own channel, or -1.
int64_t selectedPixelOfOwnCurve(const CorrelationSeqPlot& c) {
  if (c.selectedRows.size() != 1) return -1;
  const std::vector<CorrelationSeqPlot::BrowserRow> rows = c.browserRows();
  const int32_t k = c.selectedRows.front();
  if (k < 0 || size_t(k) >= rows.size() || rows[size_t(k)].unit > 1) return -1;
  return rows[size_t(k)].row;
}

}  // namespace

std::vector<SeqPlotMenuItem> CorrelationSeqPlot::browserMenuItems() const {
  std::vector<SeqPlotMenuItem> items = plot_->browserMenuItems(selectedRows.size() == 1);
  SeqPlotMenuItem prediction;
  prediction.tag = kPredictionItem;
  prediction.title = QStringLiteral("linear prediction to Igor...");
  prediction.enabled = selectedPixelOfOwnCurve(*this) >= 0;
  items.push_back(prediction);
  return items;
}

bool CorrelationSeqPlot::browserMenuCommand(int64_t code) {
  if (code != kPredictionItem) return plot_->browserMenuCommand(code);
  const int64_t pixel = selectedPixelOfOwnCurve(*this);
  if (pixel < 0) return false;
  if (predictionCommand())
    predictionCommand()(*this, pixel);
  else
    (void)exportPrediction(pixel, predictionOrder());
  return true;
}

namespace {

// A spike detector's own points, as the peak-time tables read them. Where the plot counts frames
// a point's millisecond is its frame number (as the detector reads it, EventDetectSeq).
class SeqSpikeDetectorTrace final : public EventDetectTrace {
 public:
  explicit SeqSpikeDetectorTrace(const EventDetect& d) : d_(d) {}
  bool isDataReady() const override { return d_.pointCount() > 0; }
  int64_t dataLength() const override { return d_.pointCount(); }
  double valueAt(int64_t i) const override { return double(d_.valueAt(i)); }
  double intervalMs() const override {
    const int64_t n = d_.pointCount();
    const double dt = n > 1 ? (msOfPoint(n - 1) - msOfPoint(0)) / double(n - 1) : 1.0;
    return std::isfinite(dt) && dt > 0 ? dt : 1.0;
  }
  double msOfPoint(int64_t i) const override { return d_.msOfPoint(i); }

 private:
  const EventDetect& d_;
};

// The detector of row `row` in channel `channel` (which detects in set `channel`), or null.
const EventDetectSeqSpike* seqSpikeDetector(const SeqPlotWithCorrelation& plot, int channel, int64_t row) {
  if (channel < 0 || channel > 1 || row < 0) return nullptr;
  const auto& list = plot.spikeDetectors[channel];
  return size_t(row) < list.size() ? list[size_t(row)].get() : nullptr;
}

}  // namespace

int64_t CorrelationSeqPlot::maxEventCountPerBin(int channel, int64_t row, double binWidthMs) const {
  const EventDetectSeqSpike* d = seqSpikeDetector(*plot_, channel, row);
  if (!d || !(binWidthMs > 0)) return 0;
  return maxEventsPerBin(d->sets[channel], SeqSpikeDetectorTrace(*d), float(binWidthMs));
}

void CorrelationSeqPlot::eventPeakTimes(int channel, int64_t row, double binWidthMs, QString* text,
                                        std::vector<int32_t>* counts, std::vector<double>* times) const {
  const EventDetectSeqSpike* d = seqSpikeDetector(*plot_, channel, row);
  if (!d) return;
  ::eventPeakTimes(d->sets[channel], SeqSpikeDetectorTrace(*d), text, counts, times,
                   binWidthMs > 0 ? float(binWidthMs) : 0.0f);
}

const void* CorrelationSeqPlot::spikeTimingDataSet() const {
  return plot_->spikePairs.pairs.empty() ? nullptr : &plot_->spikePairs;
}

void CorrelationSeqPlot::writeState(qv::corr::BlockBuffer& out) const {
  const_cast<qv::Correlation&>(curves).doCommand(qv::corr::kCmdWrite, &out);
  out.put<double>(1.0);
  out.put<double>(kCorrSettingsVersion);
  out.put<uint32_t>(stream.scanningOn ? 1 : 0);
  out.put<double>(stream.lineCount);
  out.put<uint32_t>(uint32_t(std::clamp<int64_t>(stream.countWindow, 0, UINT32_MAX)));
  out.put<double>(stream.lineOffsetMs);
  out.put<double>(stream.secondWindowOfsMs);
}

statusT CorrelationSeqPlot::readState(const uint8_t* data, size_t n) {
  qv::corr::ReadState state;
  qv::corr::ReadPosition in(data, data + n, &state);
  qv::Correlation read;
  const int64_t st = read.doCommand(qv::corr::kCmdRead, &in);
  if (st != 0 || state.stopped()) {
    curves.points.clear();
    curves.crossUnits.clear();
    return kErrFileIO;
  }
  // The scanning settings follow while the block holds them.
  qv::scanfcs::ScanningFcsStream& s = stream;
  double first = 0, version = 0, lines = s.lineCount, offset = s.lineOffsetMs, second = s.secondWindowOfsMs;
  uint32_t scanning = s.scanningOn ? 1 : 0, width = uint32_t(std::clamp<int64_t>(s.countWindow, 0, UINT32_MAX));
  if (in.get(first) && in.get(version) && in.get(scanning) && in.get(lines) && in.get(width) && version > 1.5 &&
      in.get(offset))
    in.get(second);
  curves.points = std::move(read.points);
  curves.crossUnits = std::move(read.crossUnits);
  curves.name = read.name;
  s.scanningOn = scanning != 0;
  s.lineCount = lines;
  s.countWindow = int64_t(width);
  s.lineOffsetMs = offset;
  s.secondWindowOfsMs = second;
  if (browserChanged) browserChanged();
  return 0;
}

// ---- the plot ----

SeqPlotWithCorrelation::SeqPlotWithCorrelation(SeqImage* owner, int32_t plotKind, std::pair<double, double> origin,
                                               const QString& name)
    : SeqPlot(owner, 0), name_(name), origin_(origin), correlation_(std::make_unique<CorrelationSeqPlot>(this)) {
  kind = plotKind;
}

SeqPlotWithCorrelation::~SeqPlotWithCorrelation() {
  deleteBaselinePlot();
  for (auto& list : spikeDetectors) list.clear();
  correlation_.reset();
}

SeqImageOnDisk* SeqPlotWithCorrelation::disk() const { return dynamic_cast<SeqImageOnDisk*>(owner()); }

std::function<void(SeqPlotWithCorrelation*, SeqPlotWithCorrelation::BaselineSubtractedPlot*, bool)>&
SeqPlotWithCorrelation::baselinePlotHook() {
  static std::function<void(SeqPlotWithCorrelation*, BaselineSubtractedPlot*, bool)> hook;
  return hook;
}

void SeqPlotWithCorrelation::clearSpikeDetections() {
  for (auto& list : spikeDetectors)
    while (!list.empty()) list.pop_back();
  deleteBaselinePlot();
}

statusT SeqPlotWithCorrelation::runSpikeDetection(const EventDetectRec& rec) {
  clearSpikeDetections();
  const int64_t rows = unitCount(), n = canPlot() ? pointCount() : 0;
  const int channels = hasSecondDataSet() ? 2 : 1;
  // The filtered values are brought up to date here: the work items then only read them.
  for (int c = 0; c < channels; ++c)
    if (rows > 0 && n > 0) plotValue(0, 0, c);
  for (int c = 0; c < channels; ++c) {
    auto& list = spikeDetectors[c];
    list.resize(size_t(std::max<int64_t>(rows, 0)));
    for (int64_t r = 0; r < rows; ++r) list[size_t(r)] = std::make_unique<EventDetectSeqSpike>(this, int32_t(r), c);
    dispatch_apply(size_t(std::max<int64_t>(rows, 0)), dispatch_get_global_queue(0, 0), [&](size_t r) {
      EventDetectSeqSpike& d = *list[r];
      d.setParamFromRec(rec, true);
      // The record is shared by every row: each detector keeps its own row and channel.
      d.pos = int32_t(r);
      d.chan = c;
      for (EventDetectSet& s : d.sets) s.usesw = s.index == c;
      d.clearDetections();
      d.sets[c].col = unitColor(int32_t(r));
      if (n > 0) d.detect(0, n - 1, true, true);
    });
  }
  invalidate();
  return 0;
}

double SeqPlotWithCorrelation::spikeFrameIntervalSec() const {
  // Frames without times are counted: a frame is held as a thousandth, so the spike-timing
  // browser's milliseconds read frames (and its units say so).
  if (countsFrames()) return kSpikeFrameUnit;
  SeqImage* im = owner();
  const int64_t n = canPlot() ? pointCount() : 0;
  if (!im || n < 2) return 1.0;
  const double dt = (im->frameTimeSec(n - 1) - im->frameTimeSec(0)) * 0.001 / double(n - 1);
  return dt > 0 && std::isfinite(dt) ? dt : 1.0;
}

double SeqPlotWithCorrelation::spikeRecordingSec() const {
  SeqImage* im = owner();
  const int64_t n = canPlot() ? pointCount() : 0;
  // Counted frames are numbered from 1 as the plot shows them: the recording reaches past the last.
  if (countsFrames()) return kSpikeFrameUnit * double(n + 1);
  const double last = im && n > 0 ? im->frameTimeSec(n - 1) * 0.001 : 0.0;
  return last > 0 && std::isfinite(last) ? last : spikeFrameIntervalSec() * double(n);
}

statusT SeqPlotWithCorrelation::analyzeSpikeTiming(bool continuous) {
  if (!continuous && !hasSpikeDetections()) return 256;
  const int64_t n = canPlot() ? pointCount() : 0;
  // The frames' times are kept in milliseconds; the spike trains are in seconds.
  const double dt = spikeFrameIntervalSec();
  const double duration = spikeRecordingSec();
  statusT st;
  if (continuous) {
    // The traces run forward in time, as the spike trains do: a pair's correlogram then has its
    // peak on the same side for both kinds of unit.
    const int channels = hasSecondDataSet() ? 2 : 1;
    const int64_t rows = std::max<int64_t>(unitCount(), 0);
    // A recording whose rows' traces do not fit is refused before any of it is taken, and the
    // units stay as they were.
    if (seqSpikeTraceBytes(rows, channels, n) > kSeqSpikeTraceByteLimit) return kErrNoMemory;
    std::vector<SeqSpikeTrace> traces[2];
    std::vector<float> v(static_cast<size_t>(n));
    st = 0;
    for (int c = 0; c < channels && st == 0; ++c) {
      traces[c].resize(size_t(rows));
      for (int64_t r = 0; r < rows && st == 0; ++r) {
        if (n > 0) valueBlock(int32_t(r), c, 0, n - 1, v.data());
        st = traces[c][size_t(r)].set(v.data(), n);
      }
    }
    if (st == 0)
      st = buildSeqSpikePairs(spikePairs, traces, channels, channels >= 2, correlation_->title(), duration, dt,
                              countsFrames());
  } else {
    std::vector<listT<double>> trains[2];
    const int channels = spikeTrains(dt, trains);
    st = buildSeqSpikePairs(spikePairs, trains, channels, channels >= 2, correlation_->title(), duration, dt,
                            countsFrames());
  }
  if (spikePairsChanged) spikePairsChanged();
  return st;
}

std::vector<int32_t> SeqPlotWithCorrelation::selectSpikePairUnits(const std::vector<const SpikeTimingUnit*>& units) {
  std::vector<std::pair<int32_t, int32_t>> curves;
  for (const CorrelationSeqPlot::BrowserRow& r : correlation_->browserRows()) curves.emplace_back(r.row, r.unit);
  correlation_->selectedRows = seqSpikePairCurveRows(spikePairs, units, curves);
  invalidate();
  return correlation_->selectedRows;
}

int SeqPlotWithCorrelation::spikeTrains(double dt, std::vector<listT<double>> trains[2]) const {
  const int channels = hasSecondDataSet() ? 2 : 1;
  // Counted frames carry the numbers the plot shows (from 1); timed frames their times from 0.
  const double first = countsFrames() ? dt : 0.0;
  for (int c = 0; c < channels; ++c)
    for (const auto& d : spikeDetectors[c]) {
      listT<double>& t = trains[c].emplace_back(1000, 1000);
      if (!d) continue;
      const auto& events = d->sets[c].events;
      t.resize(events.count());
      for (int64_t k = 0; k < events.count(); ++k) {
        const EventDetectUnit& e = events.data()[k];
        t.data()[k] = first + double(e.userPeakPos >= 0 ? e.userPeakPos : e.peakPos) * dt;
      }
    }
  return channels;
}

statusT SeqPlotWithCorrelation::exportSpikeTimesToIgor() const {
  std::vector<listT<double>> trains[2];
  const int channels = spikeTrains(spikeFrameIntervalSec(), trains);
  const QString id = correlation_->title();
  // Counted frames go as frame numbers, without a unit (Igor's unit field is too short for
  // "frame"), timed ones in seconds.
  const bool frames = countsFrames();
  for (int c = 0; c < channels; ++c)
    for (size_t k = 0; k < trains[c].size(); ++k) {
      const QString name = channels >= 2 ? QStringLiteral("%1_%2_%3").arg(id).arg(c + 1).arg(k + 1)
                                         : QStringLiteral("%1_%2").arg(id).arg(k + 1);
      listT<double>& t = trains[c][k];
      if (frames)
        for (int64_t j = 0; j < t.count(); ++j) t.data()[j] = std::round(t.data()[j] / kSpikeFrameUnit);
      const IgorWave w(name.toLatin1().constData(), kIgorFloat64, t.count(), "", frames ? "" : "sec", 1, 0, false, 0, 1);
      if (statusT st = sendWavesToIgor(w, t.data(), true)) return st;
    }
  return 0;
}

EventDetectRec& SeqPlotWithCorrelation::spikeDetectionRec() {
  // The spike detectors start from the detectors' own defaults.
  static EventDetectRec rec = initialEventDetectRec();
  return rec;
}

statusT SeqPlotWithCorrelation::runSpikeDetectionDialog() {
  // A detector of the whole plot: the dialog offers a set per channel.
  EventDetectSeq dialogDetector;
  dialogDetector.plot = this;
  dialogDetector.setParamFromRec(spikeDetectionRec(), true);
  const statusT st = dialogDetector.runDialog(true);
  const bool continuous = st == EventDetect::kMultiTraceApplied;
  if (st != 0 && !continuous) return st;
  if (continuous) {
    clearSpikeDetections();
    invalidate();
  } else {
    dialogDetector.getParamToRec(spikeDetectionRec(), true);
    runSpikeDetection(spikeDetectionRec());
  }
  return analyzeSpikeTiming(continuous);
}

int64_t SeqPlotWithCorrelation::eventCount(int channel, int64_t row) const {
  if (channel < 0 || channel > 1 || row < 0 || size_t(row) >= spikeDetectors[channel].size()) return 0;
  return spikeDetectors[channel][size_t(row)]->sets[channel].events.count();
}

SeqPlotWithCorrelation::BaselineSubtractedPlot* SeqPlotWithCorrelation::toggleBaselinePlot() {
  if (baselinePlot_) {
    deleteBaselinePlot();
    return nullptr;
  }
  baselinePlot_ = std::make_unique<BaselineSubtractedPlot>(owner(), this);
  baselinePlot_->kind = kBaselinePlotKind;
  if (baselinePlotHook()) baselinePlotHook()(this, baselinePlot_.get(), true);
  return baselinePlot_.get();
}

void SeqPlotWithCorrelation::deleteBaselinePlot() {
  if (!baselinePlot_) return;
  if (baselinePlotHook()) baselinePlotHook()(this, baselinePlot_.get(), false);
  baselinePlot_.reset();
}

QString SeqPlotWithCorrelation::browserLabel(int32_t, int32_t) const { return QString(); }

std::vector<SeqPlotMenuItem> SeqPlotWithCorrelation::browserMenuItems(bool) const { return {}; }

bool SeqPlotWithCorrelation::browserMenuCommand(int64_t) { return false; }

void CorrelationSeqPlot::browserSelectionChanged(int64_t chosen) {
  if (!isSpikeTimingOn()) return;
  EventDetect* shown = nullptr;
  if (chosen == 1 && selectedRows.size() == 1) {
    const std::vector<BrowserRow> rows = browserRows();
    const int32_t k = selectedRows.front();
    if (k >= 0 && size_t(k) < rows.size()) {
      const BrowserRow& r = rows[size_t(k)];
      // The cross curve (unit 2) has no detector.
      if ((r.unit == 0 || r.unit == 1) && r.row >= 0 && size_t(r.row) < plot_->spikeDetectors[r.unit].size())
        shown = plot_->spikeDetectors[r.unit][size_t(r.row)].get();
    }
  }
  EventDetectInfoDialog::setEventDetect(shown);
}

int32_t SeqPlotWithCorrelation::prepareOpen() {
  extentFrozen = false;
  const SeqImageOnDisk* im = disk();
  int32_t mode = CorrelationSeqPlot::kModeOff;
  if (im && (im->stored.sparseParam & kCorrBlockBit)) {
    mode = CorrelationSeqPlot::kModeCorrelate;
    if (!correlation_->isComplete()) correlation_->recalcCorrelation();
  } else if (savedSpikeTimingOn) {
    mode = CorrelationSeqPlot::kModeSpikeTiming;
  }
  correlation_->mode = mode;
  if (canPlot()) fitYRange();
  return mode;
}

std::vector<SeqPlotMenuItem> SeqPlotWithCorrelation::contextMenu(const SeqPlotMenuState& s) const {
  std::vector<SeqPlotMenuItem> items = seqPlotContextMenu(s);
  if (hasSpikeDetections()) {
    SeqPlotMenuItem baseline;
    baseline.tag = kBaselineSubtractedItem;
    baseline.title = QStringLiteral("show baseline-subtracted plot");
    baseline.checked = baselinePlot_ != nullptr;
    items.push_back(baseline);
  }
  return items;
}

bool SeqPlotWithCorrelation::mouseDown(vec2<double> mouse, const rectT<double>& curvesRect, uint64_t modifiers) {
  const vec2<double> visible = seqPlotVisibleSec(*this);
  const vec2<int64_t> points = seqPlotOverlayPoints(*this);
  const bool shift = (modifiers & kShiftFlag) != 0;
  for (int c = 0; c < 2; ++c)
    for (size_t r = 0; r < spikeDetectors[c].size(); ++r) {
      EventDetectSeqSpike* d = spikeDetectors[c][r].get();
      if (!d || !isUnitShown(int32_t(r), c)) continue;
      if (shift && EventDetectInfoDialog::shownDetector() == d) {
        eventInfoAddEventAtMouse(*d, curvesRect, visible, mouse, &points);
        return true;
      }
      if (eventDetectSelectAtMouse(*d, curvesRect, visible, mouse, &points)) {
        if (EventDetectInfoDialog::shownDetector() != d) EventDetectInfoDialog::setEventDetect(d);
        return true;
      }
    }
  return false;
}

bool SeqPlotWithCorrelation::command(int64_t tag) {
  if (tag != kBaselineSubtractedItem) return false;
  toggleBaselinePlot();
  return true;
}

bool SeqPlotWithCorrelation::doCommand(int64_t code, int64_t value1, int64_t* result) {
  const bool thisImage = value1 == int64_t(reinterpret_cast<intptr_t>(owner())) ||
                         value1 == int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(owner())));
  if (result) *result = 0;
  switch (code) {
    case 31028:
      // In spike-timing mode the pixel-pair analysis answers and the record goes no further.
      if (!correlation_->isSpikeTimingOn()) return false;
      if (result) *result = analyzeSpikeTiming();
      return true;
    case 31045:
      clearSpikeDetections();
      correlation_->clearCorrelationData();
      return false;
    case 31046:
      if (needsBaselineRebuild) {
        const int64_t n = pointCount();
        for (auto& list : spikeDetectors)
          for (auto& d : list) {
            // Only the baselines are rebuilt: the restored events stay.
            std::vector<listT<EventDetectUnit>> kept;
            for (EventDetectSet& s : d->sets) kept.push_back(s.events);
            if (n > 0) d->detect(0, n - 1, true, true);
            for (int k = 0; k < 4; ++k) d->sets[k].events = kept[size_t(k)];
            d->resultsValid = true;
          }
        needsBaselineRebuild = false;
      }
      return false;
    case 31055:
      if (thisImage) clearSpikeDetections();
      return false;
    case 31062: {
      // The spike times of every row go to Igor Pro; the record ends here whatever its argument.
      const statusT st = exportSpikeTimesToIgor();
      (void)st;  // a failed transfer has shown its message; the record is still answered
      return true;
    }
    default:
      return false;
  }
}

bool SeqPlotWithCorrelation::isUnitShown(int32_t unit, int d) const {
  if (unit < 0 || unit >= unitCount() || d < 0) return false;
  const CorrelationSeqPlot& c = *correlation_;
  if (!c.selectedRows.empty()) {
    const std::vector<CorrelationSeqPlot::BrowserRow> rows = c.browserRows();
    for (int32_t k : c.selectedRows)
      if (k >= 0 && size_t(k) < rows.size() && rows[size_t(k)].row == unit && rows[size_t(k)].unit == d) return true;
    return false;
  }
  if (d == 0) return true;
  return d == 1 && hasSecondDataSet();
}

std::vector<vec2<double>> SeqPlotWithCorrelation::bleachFitPath(int32_t row, int unit, const rectT<double>& rect,
                                                                double lo, double hi) const {
  std::vector<vec2<double>> path;
  const qv::scanfcs::ScanningFcsStream& s = correlation_->stream;
  if (unit < 0 || unit > 1 || !isUnitShown(row, unit) || size_t(row) >= s.bleachFits.size() ||
      size_t(unit) >= s.bleachFits[size_t(row)].size())
    return path;
  const qv::scanfcs::BleachFit& f = s.bleachFits[size_t(row)][size_t(unit)];
  if (!f.valid) return path;
  const auto [t0, t1] = timeRange();
  const int64_t first = firstFrameAtOrAfter(float(t0)), last = lastFrameAtOrBefore(float(t1));
  if (last < first) return path;
  const double left = std::trunc(rect.minX()), right = rect.maxX();
  const double width = right - left, height = rect.maxY() - rect.minY(), maxY = rect.maxY();
  const double count = double(last - first + 1);
  for (double x = left; x <= right; x += 1.0) {
    const int64_t i = width > 0 ? first + int64_t((x - left) * count / width) : first;
    const double fi = f.a + f.b * std::exp(f.c * double(i)) + f.d * std::exp(f.e * double(i));
    const double y = hi == lo ? maxY : maxY - (fi - lo) * height / (hi - lo);
    if (std::isfinite(y)) path.push_back(vec2<double>(x, y));
  }
  return path;
}

// ---- plot state ----

bool SeqPlotWithCorrelation::hasPlotState() const {
  return SeqPlot::hasPlotState() || hasSpikeDetections() || correlation_->isComplete();
}

void SeqPlotWithCorrelation::writePlotState(std::vector<uint8_t>* out) const {
  SeqPlot::writePlotState(out);
  writeCorrelationState(out);
}

void SeqPlotWithCorrelation::writeCorrelationState(std::vector<uint8_t>* out) const {
  const bool spikes = hasSpikeDetections(), complete = correlation_->isComplete();
  if (!spikes && !complete) return;
  // The blocks are framed in place after what the base wrote.
  qv::corr::BlockBuffer b;
  b.bytes = std::move(*out);
  const size_t block = b.beginFrame(kStateTag);
  b.put<double>(1.0);
  b.putFlag(spikes);
  if (spikes) {
    const size_t spike = b.beginFrame(kSpikeTag);
    b.put<double>(kSpikeVersion);
    b.putFlag(correlation_->isSpikeTimingOn());
    b.put<uint32_t>(2);
    std::vector<uint8_t> bytes;
    for (const auto& list : spikeDetectors) {
      b.put<uint32_t>(uint32_t(list.size()));
      for (const auto& d : list) {
        bytes.clear();
        eventDetectWriteResult(*d, &bytes);
        b.put<uint32_t>(uint32_t(bytes.size()));
        b.put(bytes.data(), bytes.size());
      }
    }
    b.endFrame(spike);
  }
  b.putFlag(complete);
  if (complete) {
    const size_t corr = b.beginFrame(kCorrelationTag);
    correlation_->writeState(b);
    b.endFrame(corr);
  }
  b.endFrame(block);
  *out = std::move(b.bytes);
}

statusT SeqPlotWithCorrelation::readPlotState(const uint8_t** pos, const uint8_t* end) {
  if (!pos || !*pos || !end || end < *pos) return kErrGeneral;
  if (*pos == end) return 0;
  if (const statusT st = SeqPlot::readPlotState(pos, end)) return st;
  return readCorrelationState(pos, end);
}

bool SeqPlotWithCorrelation::readSpikePayload(qv::corr::ReadPosition& in, SpikeRestore* out) {
  double version = 0;
  uint32_t timingOn = 0, lists = 0;
  if (!in.get(version) || !in.get(timingOn) || !in.get(lists)) return false;
  out->timingOn = timingOn != 0;
  for (uint32_t c = 0; c < lists; ++c) {
    uint32_t count = 0;
    // Every detector takes at least its length word.
    if (!in.get(count) || uint64_t(count) > in.left() / 4) return false;
    for (uint32_t j = 0; j < count; ++j) {
      uint32_t length = 0;
      if (!in.get(length) || length > in.left()) return false;
      const uint8_t* at = in.at;
      in.skip(length);
      if (c > 1) continue;  // lists past the second are not this plot's
      auto d = std::make_unique<EventDetectSeqSpike>(this, int32_t(j), int32_t(c));
      eventDetectReadResult(d.get(), at, int64_t(length));
      d->plot = this;
      d->unit = d->pos = int32_t(j);
      d->dataSet = d->chan = int32_t(c);
      for (EventDetectSet& s : d->sets) s.usesw = s.index == int32_t(c);
      out->lists[c].push_back(std::move(d));
    }
  }
  out->read = true;
  return true;
}

void SeqPlotWithCorrelation::commitSpikes(SpikeRestore& r) {
  if (!r.read) return;
  clearSpikeDetections();
  savedSpikeTimingOn = r.timingOn;
  for (int c = 0; c < 2; ++c) spikeDetectors[c] = std::move(r.lists[c]);
  needsBaselineRebuild = true;
}

statusT SeqPlotWithCorrelation::readCorrelationState(const uint8_t** pos, const uint8_t* end) {
  if (end - *pos < 8) return 0;
  uint32_t tag = 0, length = 0;
  std::memcpy(&tag, *pos, 4);
  if (tag != uint32_t(kStateTag) && tag != uint32_t(kSpikeTag)) return 0;  // another record
  std::memcpy(&length, *pos + 4, 4);
  // Nothing of a damaged block is kept.
  const auto damaged = [&] {
    *pos = end;
    return kErrFileIO;
  };
  if (uint64_t(end - *pos - 8) < length) return damaged();
  const uint8_t* payload = *pos + 8;
  qv::corr::ReadState state;
  qv::corr::ReadPosition in(payload, payload + length, &state);
  SpikeRestore spikes;
  if (tag == uint32_t(kSpikeTag)) {
    // The older form: the spike payload alone.
    if (!readSpikePayload(in, &spikes)) return damaged();
    commitSpikes(spikes);
    *pos = payload + length;
    return 0;
  }
  double version = 0;
  uint32_t first = 0;
  if (!in.get(version) || !in.get(first)) return damaged();
  // Blocks of versions up to 1.9 hold the correlation flag right after the version; this
  // program writes 1.0 followed by the spike flag. They differ only when a flag is set: a
  // correlation block right after the first flag is the older layout.
  uint32_t next = 0;
  const bool olderLayout = version <= 1.9 && first == 1 && in.peekTag(next) && next == uint32_t(kCorrelationTag);
  uint32_t hasCorrelation = first;
  if (!olderLayout && in.left() > 0) {
    if (first) {
      qv::corr::ReadPosition spike(nullptr, nullptr, &state);
      if (!in.peekTag(next) || next != uint32_t(kSpikeTag) || !in.enterFrame(spike)) return damaged();
      if (!readSpikePayload(spike, &spikes)) return damaged();
    }
    if (!in.get(hasCorrelation)) return damaged();
  } else if (!olderLayout) {
    hasCorrelation = 0;
  }
  if (hasCorrelation) {
    qv::corr::ReadPosition corr(nullptr, nullptr, &state);
    if (!in.peekTag(next) || next != uint32_t(kCorrelationTag) || !in.enterFrame(corr)) return damaged();
    if (correlation_->readState(corr.at, corr.left()) != 0) return damaged();
  }
  commitSpikes(spikes);
  *pos = payload + length;
  return 0;
}

// ---- the baseline-subtracted plot ----

SeqPlotWithCorrelation::BaselineSubtractedPlot::BaselineSubtractedPlot(SeqImage* owner, SeqPlotWithCorrelation* parent)
    : SeqPlot(owner, 0), parent_(parent) {}

float SeqPlotWithCorrelation::BaselineSubtractedPlot::value(int32_t unit, int64_t point, int d) const {
  float v = 0;
  valueBlock(unit, d, point, point, &v);
  return v;
}

void SeqPlotWithCorrelation::BaselineSubtractedPlot::valueBlock(int32_t unit, int d, int64_t first, int64_t last,
                                                               float* out) const {
  if (last < first) return;
  parent_->valueBlock(unit, d, first, last, out);
  if (d < 0 || d > 1 || unit < 0) return;
  const auto& list = parent_->spikeDetectors[d];
  // A row added after the last detection has no detector: it shows its values as they are.
  if (size_t(unit) >= list.size() || !list[size_t(unit)]) return;
  const EventDetectSet& set = list[size_t(unit)]->sets[0];
  for (int64_t i = first; i <= last; ++i) out[i - first] -= float(eventDetectBaselineAt(set, i));
}
