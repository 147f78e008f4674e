#pragma once
// The time-course plot of a sparse image (an image that stores, per frame, values only at its
// listed points): one curve per point and channel over the frames, read straight from the
// image's frame data. At most 40 points are drawn; with more the plot shows only a message.
//
// Shown as lifetimes (display mode 3 of an image with photon data), a point's value at a frame
// is the fitted lifetime (ns) of that point's photons over the block of frames holding the
// frame (blocks of the side panel's frame-block length from frame 0).

#include "sequence/plots/SeqPlotMenu.h"
#include "sequence/plots/SeqPlotWithCorrelation.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

class SeqImage;
class SeqImageOnDisk;
class FlimHist;
class SparseImageCorrelationPlot;

class SparseImagePlot : public SeqPlotWithCorrelation {
 public:
  static constexpr int32_t kKind = 1010;
  static constexpr int64_t kMaxPoints = 40;

  // The owner is not owned and outlives the plot. An owner that is no file-backed image (or
  // holds no sparse data) gives a plot without units.
  explicit SparseImagePlot(SeqImage* owner);
  ~SparseImagePlot() override;

  // The sparse plot of an image, null when it has none.
  static SparseImagePlot* of(const SeqImage* owner);


  // The image holds data, is a sparse image and has at least one point.
  bool hasValues() const override;
  bool canPlot() const override;
  int64_t pointCount() const override;
  // The image's sparse point count when it is a sparse image, else 0.
  int64_t unitCount() const override;
  // One data set per channel.
  int dataSetCount() const;
  bool hasSecondDataSet() const override { return dataSetCount() >= 2; }
  // Sparse points are no ROIs: none is ever the active unit or the background unit.
  int32_t activeUnit() const override { return -1; }
  bool hasBackgroundUnit() const override { return false; }
  double timeOfPoint(int64_t i) const override;
  void timeBlock(int64_t first, int64_t last, double* out) const override;
  // Its rows are each point's own values, the frames left out included (its exports and
  // histogram still leave them out).
  bool holdsOverIgnoredPoints() const override { return false; }
  // Element k of channel d of frame i in the image's pixel type; 0 for other pixel types or
  // outside the data.
  float value(int32_t unit, int64_t point, int d) const override;
  void valueBlock(int32_t unit, int d, int64_t first, int64_t last, float* out) const override;

  // Display mode 3 of an image holding photon data.
  bool lifetimeMode() const;
  // The fitted lifetime of `unit`'s photons in data set `d` over the frames of the block
  // holding frame `point`; 0 without a fit, outside the data or outside lifetime mode. Kept until
  // the lifetime settings, the display mode or the data change.
  float lifetimeValue(int32_t unit, int64_t point, int d) const;
  // The photons of every point of the first channel over the block of frames holding `frame`,
  // pooled into `out` (cleared first) and fitted with the image's fit range. 0; 256 outside
  // lifetime mode, the frames or the pixel types the photon tables count in (8- and 16-bit
  // unsigned, float).
  statusT lifetimeBlockHistogram(int64_t frame, FlimHist* out) const;

  // (0, the maximum of the value extent): the y extent always starts at 0.
  std::pair<double, double> yDataExtent() override;
  // Without a filter: the smallest and largest value of all stored data become the data range
  // of the image's display record in force and the value extent; with a filter on data set 0 or
  // 1 the extremes of the filtered curves. Nothing while the extent is frozen or the plot cannot
  // plot; frozen after a computation.
  void computeValueExtent();
  std::pair<double, double> valueExtent{0, 0};

  // More points than the plot draws: only the message is drawn and the window does not open.
  bool hasTooManyPoints() const { return unitCount() > kMaxPoints; }
  // "sparse point num too much (41)."
  QString tooManyPointsText() const;
  // The message's place: 10 right of the plot rectangle's left edge, 19 below its smallest y.
  static std::pair<double, double> tooManyPointsOrigin(const rectT<double>& plotRect);

  // Commands the plot handles itself: the ROI means of a frame changed (31053: the extent thaws;
  // answered true so the caller goes on with the usual handling), the lifetime settings changed
  // (31061) or, for a lifetime image, the display mode changed (31038): both filtered caches
  // are dropped and the plot takes the data as changed (the extent thaws, the plot redraws).
  // False for other codes.
  bool handleCommand(int64_t code);
  // The plot's children (its correlation-coefficient plots), owned; deleted with the plot.
  std::vector<std::unique_ptr<SeqPlotBase>> childPlots;
  // A new correlation-coefficient plot of this plot among its children.
  SparseImageCorrelationPlot* addCorrelationPlot();
  // Deletes child `child` (its close box, or no kernel chosen); nothing for another plot.
  void deleteChild(SeqPlotBase* child);
  // A child record of the plot state: tag 2002 and kind 1014 make a new correlation-coefficient
  // plot that reads the rest. *handled false (0, nothing read) for another record.
  statusT readChildState(const uint8_t** pos, const uint8_t* end, bool* handled);
  // A child record (readChildState), else the records of the plot with correlation.
  statusT readPlotState(const uint8_t** pos, const uint8_t* end) override;

  // The context menu of the sparse plot (`coefficientPlot` false, its item 104 creating a
  // correlation-coefficient plot) or of a correlation-coefficient plot (item 105 "adjust shared
  // kernel..."), from the time-course plot's items: "show baseline-subtracted plot" (155555,
  // ticked while that plot exists) when the plot holds spike pairs, and "Event detection..."
  // disabled.
  static constexpr int64_t kCreateCorrelationItem = 104, kBaselineSubtractedItem = 155555;
  static std::vector<SeqPlotMenuItem> contextMenu(const SeqPlotMenuState& s, bool coefficientPlot, bool hasSpikePairs,
                                                  bool baselinePlotShown);
  // This plot's menu: its spike detections and baseline plot as they are.
  std::vector<SeqPlotMenuItem> contextMenu(const SeqPlotMenuState& s) const override;
  // The row menu of the correlation browser with exactly one row chosen: "paste kernel to thie
  // sweep" (1500, enabled with a string on the pasteboard) and "adjust kernel of this sweep..."
  // (1501); nothing otherwise.
  static std::vector<SeqPlotMenuItem> correlationRowMenu(int selectedRows, bool pasteboardHasString);

  // Installs the image's handler of 31061 that passes the notice to its sparse plot.
  static void installCommandHook();
  // Installs the layout export's correlation step: the curves of the image's sparse plot go to
  // Igor Pro under the plot's graph when they match the image (else nothing is sent, 0).
  static void installIgorCorrelationExport();

 private:
  // Adds the photons of points [firstUnit, firstUnit + units) of data set d over the block of
  // frames starting at `start` to `h`.
  statusT accumulateLifetimeBlock(int32_t firstUnit, int32_t units, int d, int64_t start, FlimHist& h) const;
  // Lifetimes by (data set, unit, block start); read from the cache fillers' threads too.
  mutable std::mutex lifetimeMutex_;
  mutable std::map<std::tuple<int, int32_t, int64_t>, float> lifetimes_;
  // The frame-block length and fit method the kept lifetimes were fitted with: both are
  // process-wide, and a change made while this image shows counts, or from another image's
  // panel, sends this plot no notice.
  mutable int32_t lifetimesBlock_ = 0, lifetimesMethod_ = 0;
};
