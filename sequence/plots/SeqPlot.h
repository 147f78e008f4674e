#pragma once
// The ROI time-course plot of a sequence, without its window: one unit per ROI, its values one
// of the image's time-course series (ROI means in data set 0, backgrounds in data set 1), its
// time range kept in the image and shared by all its plots.

#include "sequence/plots/SeqPlotBase.h"

#include <functional>

class SeqImage;
class SeqImagePlotEntry;

class SeqPlot : public SeqPlotBase {
 public:
  // `series` 0 .. SeqImage::kSeriesCount - 1.
  SeqPlot(SeqImage* owner, int series);

  // The image's frames; in line mode (a line scan) the lines of its frame.
  int64_t pointCount() const override;
  // The ratio plots' points are the data frames, between the image's extra frames (except in line
  // mode); the raw plots' are every frame.
  std::pair<int64_t, int64_t> pointRange() const override;
  int64_t unitCount() const override;
  // The image's frame time in seconds, or the frame number (1 ...) when its frames have no
  // times: the plot then counts frames, in the unit kAdTimeUnitFrames ("frame"), which
  // timeUnit() answers in place of the image's unit.
  double timeOfPoint(int64_t i) const override;
  void timeBlock(int64_t first, int64_t last, double* out) const override;
  bool countsFrames() const override;
  // The time of the image's last frame when it is after 0; otherwise its data frames (those after
  // the leading extra frames) at its nominal frame interval. Counted frames: the frame count.
  double recordingDurationSec() const override;
  // Data set 1 (any d but 0) only when the series has it; 0 outside the matrix.
  float value(int32_t unit, int64_t point, int d) const override;
  void valueBlock(int32_t unit, int d, int64_t first, int64_t last, float* out) const override;
  // The frames the user left out of the image's current data segment (its record browser's
  // check boxes): their points hold the value before them and are left out of the exports, the
  // histogram and the analyses. None in line mode, whose points are the lines of one frame.
  std::vector<uint8_t> ignoredPoints() const override;
  bool pointIgnored(int64_t i) const override;
  int timeUnit() const override;
  // Stored in the image; every plot of it is told to redraw (31052).
  void setTimeUnit(int unit) override;
  bool hasSecondDataSet() const override;
  // The series holds ROI means (data set 0) for at least one frame: what the image measured for
  // this plot. A one-channel image, say, measures no raw2. Plots that draw other values answer
  // for those.
  virtual bool hasValues() const;
  // Data set 0: every unit but the background ROI (when the image uses its last ROI as the
  // background). Data set 1 (when the series has it): only when the image subtracts a background
  // (its background ROI, with another ROI besides it, a fixed value or its background frame),
  // then every unit, or only the background ROI's own curve.
  bool isUnitShown(int32_t unit, int d) const override;
  bool hasBackgroundUnit() const override;
  // The smallest and largest plotted value of every unit over the point range from the image's
  // first plot-range frame: without a digital filter of data set 0 alone, its ignored points
  // left out; with a filter on either data set both data sets, every point. (0, 0) without
  // values.
  std::pair<double, double> yDataExtent() override;

  // The image's shared switches and its active ROI; the name is the series name ("raw1" ..), the
  // window title the image's data ID and the name ("9AP1403070 raw1 plot").
  bool hidesEachCurve() const override;
  bool showsMean() const override;
  bool showsSpread() const override;
  bool showsOnlyActive() const override;
  int32_t activeUnit() const override;
  QString title() const override;
  QString windowTitle() const override;
  double currentTime() const override;
  // "%" for a ratio plot while the image shows its ratios in percent; raw plots name no unit.
  QString valueUnitText() const override;

  std::pair<double, double> timeRange() const override;
  // Stored in the image, then every plot of it is told to redraw (31052).
  void setTimeRangeStart(double t) override;
  void setTimeRangeEnd(double t) override;

  // For the event detectors: ROI rectangles at the current frame, the oval switch, the pixel
  // size, the active ROI (set and posted to every window), the image's parameters marked for
  // writing, and the ROI colours.
  rectT<int> unitRect(int32_t unit) const override;
  // The bounding rectangle of ROI `unit` over the whole sequence: its integer rectangles at every
  // frame joined, so a ROI that moves from frame to frame spans every place it takes. The
  // rectangle at the current frame when the ROI has no shape at any frame.
  rectT<int> unitRectOverSequence(int32_t unit) const;
  bool ovalUnits() const override;
  double micronsPerPixel() const override;
  double pixelHeightRatio() const override;
  void setActiveUnit(int32_t unit) override;
  void markOwnerChanged() override;
  RGBColor unitColor(int32_t unit) const override;
  // Every plot of the image redraws (31052).
  void invalidate() override;

  SeqImage* owner() const { return owner_; }
  BioImage* ownerImage() const override;
  std::shared_ptr<struct dispatch_semaphore_s> ownerDataSemaphore() const override;
  // The owner image's wave-scaling switch.
  bool scalesIgorWaves() const override;

  // The event marks of the image's data record (the packet of its file it shows), which the
  // record's parameter file keeps. An image read from no file of the program's packets (a
  // foreign file, a new image) has a record of its own for them, whose comment marks are those
  // of the image's comment; null without an image.
  const ElOp::EventMarks* ownerEventMarks() const override;
  static ElOp::EventMarks* recordEventMarks(SeqImage* image);
  // The marks in the image's time unit, also while the plot counts frames: a mark's time is a
  // time, never a frame number.
  QString timeMarksText() const override;
  // Stale time courses of a loaded image are computed again first: a table is written from the
  // image's data as it is, also while the plot does not draw ("halt automatic plot update").
  void refreshValuesForExport() override;

  // The plots of the image's plot list (through the hook, which the window layer that makes
  // them installs; none without it), and whether the image's plot of this kind is shown.
  std::vector<SeqPlotBase*> ownerPlots() const override;
  bool isWindowVisible() const override;
  double visibleHeight() const override;
  static std::function<SeqPlotBase*(SeqImagePlotEntry*)>& entryPlotHook();

  // The image's linked A/D record when the switch is on and the record holds its data.
  AdConv* linkedAdRecord() const override;
  // Finds the open A/D record of an image's linked data ID (the window layer sets it); null
  // without one.
  static std::function<AdConv*(SeqImage*)>& linkedAdRecordHook();

 private:
  SeqImage* owner_;
  int series_;
};

// ROI `roi` made the image's active ROI, and every window told (31058): what each plot of an
// image's ROIs does when its event navigation moves to another ROI.
void seqPlotMakeRoiActive(SeqImage* owner, int32_t roi);
