#pragma once
// The time-course plot of a sparse-pixel sequence with its correlation part, without windows:
// one row per stored pixel, one data set per channel (at most two are correlated and detected).
//
//   CorrelationSeqPlot         the correlation data of the plot: the pixel time courses fed to
//                              the lag correlator (the stream a correlation window shows), the
//                              curves they give (kept in the plot state and sent to Igor Pro),
//                              and the browser rows of those curves
//   EventDetectSeqSpike        the spike detector of one pixel row and channel
//   SeqPlotWithCorrelation     the plot: its correlation part, one list of spike detectors per
//                              channel, the optional baseline-subtracted plot, the state records
//                              (tag 2004) and the commands
//   ...::BaselineSubtractedPlot   each row minus the baseline its channel's detector found
//
// Subclasses (the sparse-image plot, its correlation-coefficient plots) add labels, menu items
// and commands to the rows of the correlation browser through three hooks. Main thread only.

#include "sequence/plots/SeqPlotSpikePairs.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotEventDetect.h"
#include "sequence/plots/SeqPlotMenu.h"
#include "fcs/scanningFcs.h"

#include "fcs/Correlation.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class SeqImage;
class SeqImageOnDisk;
class SeqPlotWithCorrelation;

// The spike detector of pixel row `unit` and channel `dataSet`: only set `dataSet` detects.
class EventDetectSeqSpike : public EventDetectSeqMultiple {
 public:
  EventDetectSeqSpike(SeqPlotBase* owner, int32_t row, int32_t channel);
  ~EventDetectSeqSpike() override;
};

// The `order` linear-prediction coefficients d of `x` by Burg's maximum-entropy method, so that
// x[n] is predicted as d[0] x[n - 1] + ... + d[order - 1] x[n - order]; `meanSquare` receives the
// mean square of x reduced by (1 - k²) for every reflection coefficient k. Empty for an order
// below 1 or not below the number of values.
std::vector<double> burgLinearPrediction(const std::vector<double>& x, int32_t order, double* meanSquare = nullptr);

class CorrelationSeqPlot {
 public:
  explicit CorrelationSeqPlot(SeqPlotWithCorrelation* plot) : plot_(plot) {}

  SeqPlotWithCorrelation* plot() const { return plot_; }

  // ---- the correlation window's state ----
  // The window is open, and its mode pop-up (1 off, 2 correlate, 3 spike timing).
  enum : int32_t { kModeOff = 1, kModeCorrelate = 2, kModeSpikeTiming = 3 };
  bool windowOpen = false;
  int32_t mode = kModeOff;
  bool isCorrelationOn() const { return windowOpen && mode == kModeCorrelate; }
  bool isSpikeTimingOn() const { return windowOpen && mode == kModeSpikeTiming; }
  // Bleach correction (box 1021), allowed for the sparse-pixel feed.
  bool bleachCorrection = false;
  // What a correlation window of the stream follows: the stream itself, its redraw hook and its
  // on switch (a window sets and clears them, CorrelationUIonline::openForStream).
  qv::scanfcs::ScanningFcsStream stream;
  std::function<void()> plotsChanged;
  // The browser's rows changed (new curves computed or read back).
  std::function<void()> browserChanged;
  std::atomic<bool> correlationOnSwitch{false};

  // ---- the curves ----
  // The correlations computed (or read back with the plot state): one point per stored pixel,
  // one unit per channel, the cross curve of channels 0 and 1 with two channels.
  qv::Correlation curves;
  // Samples every curve took: the frames correlated.
  int64_t samplesProcessed() const;
  // The curves belong to the image as it is: as many samples as frames, one point per stored
  // pixel and one unit per channel correlated (the first two of more) in the first point.
  bool isComplete() const;
  bool matchesImage(const SeqImage& image) const;
  // Empties the curves and the stream.
  void clearCorrelationData();

  // Pixel p's coordinates: "(x,y)" with mode 0, else "_x_y"; empty without a pixel table.
  QString curveObject(int64_t row, int mode) const;
  // The image's data ID, at most 10 characters.
  QString title() const;
  // The frame interval in ms, and a tenth of the recording in ms (the recording: the last
  // frame's time, or frame interval x frames when that is not positive).
  double recordIntervalMs() const;
  double maxLagMs() const;
  // The sum of row `row`'s values of channel `channel` over every point; -1 outside.
  double countValue(int64_t row, int channel) const;

  // Lays the stream and curves out for the image: 256 (all emptied) with 31 or more stored
  // pixels, 256 for an image without stored-pixel data, else 0.
  statusT setUp();
  // The whole recording (every frame, every stored pixel and channel) through the scanning-FCS
  // feed of the image's pixel type, off-line; then the curves are taken from the stream and the
  // plot redraws. 256 when the image holds no stored-pixel data or nothing was correlated.
  statusT feed();
  // setUp, then feed.
  statusT recalcCorrelation();

  // ---- the browser: one row per curve ----
  struct BrowserRow {
    int32_t row = 0;    // the stored pixel (plot unit)
    int32_t unit = 0;   // the channel (data set); 2 for the cross curve
  };
  std::vector<BrowserRow> browserRows() const;
  // Selected rows, counted from 0 in browserRows().
  std::vector<int32_t> selectedRows;
  // The browser's choice changed: `chosen` rows are selected there (groups and means counted),
  // the plot's curves among them are selectedRows. In the spike-timing mode the event
  // information shows the detector of the one chosen curve's row and channel (0 or 1), and no
  // detector when the choice is anything else or that row has none; outside that mode nothing.
  void browserSelectionChanged(int64_t chosen);
  // The row's label: "(x,y) ch<unit + 1>", then the plot's own label after a space when it has
  // one.
  QString browserLabel(const BrowserRow& r) const;
  // The plot's items for the selected rows, and the plot's handling of one of them.
  // The plot's items, then "linear prediction to Igor..." (kPredictionItem), enabled for one
  // selected curve of a pixel's own channel.
  std::vector<SeqPlotMenuItem> browserMenuItems() const;
  bool browserMenuCommand(int64_t code);
  static constexpr int64_t kPredictionItem = 1510;

  // ---- linear prediction ----
  // Pixel `pixel`'s time course of channel 0 over every frame, as doubles whatever the pixel
  // type: its `order` linear-prediction coefficients (burgLinearPrediction) to Igor Pro as the
  // double wave "<data ID>_<pixel + 1>" and the indices 0 .. order - 1 as "<data ID>_freq_<pixel
  // + 1>", shown against them in a new graph. 256 without stored-pixel data, for a pixel outside
  // the image or an order not below the frame count; else the first failing transfer's status.
  statusT exportPrediction(int64_t pixel, int32_t order);
  // The order the item uses (the last one asked for).
  static int32_t& predictionOrder();
  // The window layer's handling of the item for a pixel (asks the order, shows a failure);
  // without one the item exports with predictionOrder().
  static std::function<void(CorrelationSeqPlot&, int64_t pixel)>& predictionCommand();

  // ---- the spike-timing side of the browser: the events of one curve's pixel row ----
  // The largest number of the row's events of channel `channel` whose peaks fall into one bin
  // of `binWidthMs`; 0 without a detector, for the cross curve or a width not above 0.
  int64_t maxEventCountPerBin(int channel, int64_t row, double binWidthMs) const;
  // Their peak times (ms; frame numbers, and the bin width in frames, when the plot counts
  // frames): with a bin width of 0 as times (and "%g," text), else as counts per bin (and that
  // text). Nothing without a detector or for the cross curve.
  void eventPeakTimes(int channel, int64_t row, double binWidthMs, QString* text, std::vector<int32_t>* counts,
                      std::vector<double>* times) const;
  // The spike-timing data set the raw export names (the plot's pixel-pair units), null before
  // they were made.
  const void* spikeTimingDataSet() const;

  // The saved state: the curves (correlation record), then f64 1.0, f64 2.0, u32 scanning
  // switch, f64 line count, u32 window width, f64 line offset ms, f64 second window offset ms.
  void writeState(qv::corr::BlockBuffer& out) const;
  // Reads a state block's payload [data, data + n); 0, or 260 when the curves' record is cut
  // short or damaged (the curves are then emptied). The scanning settings are read only while
  // the data hold them, the two offsets only above settings version 1.5.
  statusT readState(const uint8_t* data, size_t n);

 private:
  SeqImageOnDisk* disk() const;
  void takeCurvesFromStream(int64_t frames);
  SeqPlotWithCorrelation* plot_;
};

class SeqPlotWithCorrelation : public SeqPlot {
 public:
  // Plot-state tags, menu item and the baseline plot's kind.
  static constexpr int32_t kStateTag = 2004, kSpikeTag = 2001, kCorrelationTag = 2005;
  static constexpr int64_t kBaselineSubtractedItem = 155555;
  static constexpr int32_t kBaselinePlotKind = 9999;

  SeqPlotWithCorrelation(SeqImage* owner, int32_t plotKind, std::pair<double, double> origin, const QString& name);
  ~SeqPlotWithCorrelation() override;

  QString name() const { return name_; }
  QString title() const override { return name_; }
  std::pair<double, double> windowOrigin() const { return origin_; }
  SeqImageOnDisk* disk() const;

  CorrelationSeqPlot& correlation() { return *correlation_; }
  const CorrelationSeqPlot& correlation() const { return *correlation_; }

  // ---- spike detections: list c holds the detector of every pixel row in channel c ----
  std::vector<std::unique_ptr<EventDetectSeqSpike>> spikeDetectors[2];
  bool hasSpikeDetections() const { return !spikeDetectors[0].empty() || !spikeDetectors[1].empty(); }
  // Deletes every detector, and the baseline-subtracted plot.
  void clearSpikeDetections();
  // Detection over every row of channels 0 .. min(channels, 2) - 1 with `rec`, in parallel (one
  // work item per row); each list is made exactly as long as the row count first. 0.
  statusT runSpikeDetection(const EventDetectRec& rec);
  // The settings every spike-detection run of the program starts from (the last run's once one
  // was made): four sets, only set 0 on, threshold 1, 2 ms shortest event and slope width, a
  // 100 ms baseline window, markers and spans shown.
  static EventDetectRec& spikeDetectionRec();
  // The detection dialog (multi-trace mode) on those settings: its cancel or failure status
  // leaves the detections as they were. OK keeps the settings for the next run, runs detection
  // and analyses the spike trains; the dialog's multi-trace button clears the detections and
  // analyses the rows' continuous traces instead. The analysis's status.
  statusT runSpikeDetectionDialog();
  // The events of set `channel` of row `row`'s detector; 0 for another channel or no detector.
  int64_t eventCount(int channel, int64_t row) const;
  // Detections were read back: the detectors' baselines are computed again at command 31046.
  bool needsBaselineRebuild = false;
  bool savedSpikeTimingOn = false;
  // The pixel-pair spike timing: one unit per row and per pair of rows of each channel, made from
  // the detectors' events (the effective peak times the point interval) or from the rows' traces.
  SeqSpikePairs spikePairs;
  // Spike trains (continuous false): 256 when no detector exists. Continuous: every row's
  // values of each channel, in time order, sampled at the mean point interval. The units are
  // made anew (see buildSeqSpikePairs), the file name set and spikePairsChanged told. -108,
  // with nothing changed, when the traces' copies would pass kSeqSpikeTraceByteLimit. When the
  // frames have no times (the plot counts frames) the units count frames: a spike at frame k (as
  // the plot numbers them, from 1) is held at k * kSpikeFrameUnit, so the browser's milliseconds
  // read frames, and the units are marked to say so.
  statusT analyzeSpikeTiming(bool continuous = false);
  // How counted frames are held in the spike trains: a thousandth each.
  static constexpr double kSpikeFrameUnit = 0.001;
  // The mean interval of the plotted frames in seconds (frame times are kept in milliseconds),
  // and the recording's length: the last frame's time, or that interval times the frames. 1 s
  // with fewer than two frames. Counted frames: kSpikeFrameUnit, and the frames plus one.
  double spikeFrameIntervalSec() const;
  double spikeRecordingSec() const;
  // Whoever shows the units (the spike-timing browser): told when they were made anew.
  std::function<void()> spikePairsChanged;
  // Rows (0 based) of the correlation browser where the curves of the given units' pixel rows
  // and channels sit (seqSpikePairCurveRows); they become the browser's selection.
  std::vector<int32_t> selectSpikePairUnits(const std::vector<const SpikeTimingUnit*>& units);
  // Per channel (up to 2) and row: the effective peak point of every event times dt, in seconds.
  // The channel count.
  int spikeTrains(double dt, std::vector<listT<double>> trains[2]) const;
  // One double wave of spike times (x unit "sec") per row and channel, named "<data ID>[_<channel>]_<row>"
  // with the channel only for images of two or more channels; the first failure ends it. Counted
  // frames go as frame numbers without a unit.
  statusT exportSpikeTimesToIgor() const;

  // ---- the baseline-subtracted plot ----
  class BaselineSubtractedPlot;
  BaselineSubtractedPlot* baselinePlot() const { return baselinePlot_.get(); }
  // Made for the window layer to show, or deleted (item 155555). The plot that is made.
  BaselineSubtractedPlot* toggleBaselinePlot();
  void deleteBaselinePlot();
  // Whoever shows the baseline plot: told when one is made (to open its window) and before one
  // goes (to close it).
  static std::function<void(SeqPlotWithCorrelation*, BaselineSubtractedPlot*, bool made)>& baselinePlotHook();

  // ---- rows of the correlation browser, for subclasses ----
  virtual QString browserLabel(int32_t row, int32_t unit) const;
  virtual std::vector<SeqPlotMenuItem> browserMenuItems(bool selectionIsSingle) const;
  // The selected row's item; false when not handled.
  virtual bool browserMenuCommand(int64_t code);
  // Each row's detector's events, list 0 then list 1, under "<base>_<list + 1>_<row + 1>" (rows
  // not shown in that channel skipped unless `allUnits`): a failure goes on through its list; the
  // last export of list 0 that failed ends it with its status, else the last of list 1 answers.
  statusT exportRowDetectorsToIgor(const char* baseName, double timeFactor, bool allUnits) override;

  // ---- window operations without the window ----
  // What opening the window does to the plot (the window layer opens it): the extent thaws, the
  // correlation part is laid out and, for an image with the correlation bit (0x20 of its
  // sparse-pixel parameters), computed; the mode the correlation window starts in (2 with the
  // correlation bit, 3 when spike timing was saved on, else 1); the y range fitted.
  virtual int32_t prepareOpen();
  // The context menu: the time-course items, then "show baseline-subtracted plot" (155555,
  // ticked while that plot exists) when there are spike detections.
  virtual std::vector<SeqPlotMenuItem> contextMenu(const SeqPlotMenuState& s) const;
  // 155555 toggles the baseline-subtracted plot; false for other items.
  virtual bool command(int64_t tag);
  // Command records: 31045 clears detections and correlations, 31046 rebuilds the baselines
  // after a restore, 31055 (value1 the image) clears the detections; the record goes on to the
  // plot's other handlers (false). The pixel-pair spike-timing records end here (true): 31028
  // in spike-timing mode with analyzeSpikeTiming's status in *result, 31062 always, exporting
  // the spike times to Igor Pro, with 0.
  virtual bool doCommand(int64_t code, int64_t value1, int64_t* result);
  // Cleared when the plot opens.
  bool extentFrozen = false;
  // A click at `mouse` on the curves' rectangle `curvesRect` with the window's modifier flags:
  // the detectors of channel 0, then 1, of every row shown in that channel, in row order. With
  // Shift (kShiftFlag) on the detector the event information shows, an event is added there by
  // hand; else a hit on one of a detector's events selects it and the event information shows
  // that detector. True when the click was taken (the window redraws); false lets the
  // current-frame handling have it.
  static constexpr uint64_t kShiftFlag = 0x20000;
  bool mouseDown(vec2<double> mouse, const rectT<double>& curvesRect, uint64_t modifiers);

  // The bleach-correction fit f(i) = a + b e^(c i) + d e^(e i) of row `row`, channel `unit` as
  // the plot draws it into `rect` (y growing downward) for the shown value range lo .. hi: one
  // vertex per whole x from the rectangle's left edge (truncated) to its right edge over the
  // points whose times lie in the time range. Empty when the row is not shown or has no fit.
  std::vector<vec2<double>> bleachFitPath(int32_t row, int unit, const rectT<double>& rect, double lo,
                                          double hi) const;
  // The colour of the fit curves.
  static constexpr RGBColor kBleachFitColor{65535, 39168, 65535};

  // E: with browser rows selected, only the selected curves; without, every row of data set 0
  // and of data set 1 when the image has two channels or more.
  bool isUnitShown(int32_t unit, int d) const override;

  // ---- plot state ----
  bool hasPlotState() const override;
  void writePlotState(std::vector<uint8_t>* out) const override;
  // The base records first; then a block of tag 2004 (or the older spike block 2001 alone).
  // 260 when a block runs past `end`: nothing of it is kept and *pos = end. A block that is not
  // this plot's is left unread (0).
  statusT readPlotState(const uint8_t** pos, const uint8_t* end) override;

 protected:
  // The part of the state this class writes after the base's.
  void writeCorrelationState(std::vector<uint8_t>* out) const;
  statusT readCorrelationState(const uint8_t** pos, const uint8_t* end);

 private:
  struct SpikeRestore {
    bool read = false, timingOn = false;
    std::vector<std::unique_ptr<EventDetectSeqSpike>> lists[2];
  };
  // Reads a spike payload into `out` without touching the plot; false when it is damaged.
  bool readSpikePayload(qv::corr::ReadPosition& in, SpikeRestore* out);
  void commitSpikes(SpikeRestore& r);
  QString name_;
  std::pair<double, double> origin_;
  std::unique_ptr<CorrelationSeqPlot> correlation_;
  std::unique_ptr<BaselineSubtractedPlot> baselinePlot_;
};

class SeqPlotWithCorrelation::BaselineSubtractedPlot : public SeqPlot {
 public:
  BaselineSubtractedPlot(SeqImage* owner, SeqPlotWithCorrelation* parent);
  SeqPlotWithCorrelation* parent() const { return parent_; }
  QString title() const override { return QStringLiteral("baseSubtract"); }
  bool canPlot() const override { return parent_->canPlot(); }
  int64_t pointCount() const override { return parent_->pointCount(); }
  int64_t unitCount() const override { return parent_->unitCount(); }
  double timeOfPoint(int64_t i) const override { return parent_->timeOfPoint(i); }
  void timeBlock(int64_t first, int64_t last, double* out) const override { parent_->timeBlock(first, last, out); }
  bool hasSecondDataSet() const override { return false; }
  bool hasBackgroundUnit() const override { return false; }
  // The parent's value minus the baseline of set `d` of the row's detector in list `d`; the raw
  // value for a row without a detector.
  float value(int32_t unit, int64_t point, int d) const override;
  void valueBlock(int32_t unit, int d, int64_t first, int64_t last, float* out) const override;
  bool isUnitShown(int32_t unit, int d) const override { return d == 0 && unit >= 0 && unit < unitCount(); }
  RGBColor unitColor(int32_t unit) const override { return parent_->unitColor(unit); }
  int32_t activeUnit() const override { return -1; }
  // The window's close box asks the parent to delete the plot.
  void requestClose() { parent_->deleteBaselinePlot(); }

 private:
  SeqPlotWithCorrelation* parent_;
};
