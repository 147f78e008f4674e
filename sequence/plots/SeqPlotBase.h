#pragma once
// The values of a time-course plot, without its window: which points exist and when they were
// taken, the x axis in the owner's time unit, the point of a time, and values read raw or
// through the data set's digital filter (kept per data set in a cache rebuilt in parallel).
//
// Times are seconds inside the plot; the owner's time unit (-4 ps .. 3 d) applies at the axis.

#include "sequence/plots/DigitalFilter.h"
#include "ephys/data/ElOp.h"
#include "sequence/plots/SeqPlotRegistry.h"
#include "events/eventDetect.h"
#include "core/geometry.h"
#include "core/rgbColor.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class AdConv;
class BioImageRatio;
struct SeqPlotFitsForIgor;

// The times of points first, first + 1, ... as timeOfPoint gave them.
struct SeqPointTimes {
  int64_t first = 0;
  std::vector<double> times;
};

class SeqPlotBase {
 public:
  virtual ~SeqPlotBase() = default;

  // ---- what the owner answers ----
  virtual int64_t pointCount() const = 0;
  virtual int64_t unitCount() const = 0;
  virtual double timeOfPoint(int64_t i) const = 0;  // seconds
  // timeOfPoint() of points first .. last into out[0 .. last - first], the same doubles; owners
  // that hold their times in an array, or place them by a rule, answer the block at once instead
  // of one virtual call per time.
  virtual void timeBlock(int64_t first, int64_t last, double* out) const;
  // The value of unit k at point i of data set d, unfiltered; 0 outside the data.
  virtual float value(int32_t unit, int64_t point, int d) const = 0;
  // value() of points first .. last into out[0 .. last - first]; owners that hold their values
  // in arrays answer the block at once instead of one virtual call per value.
  virtual void valueBlock(int32_t unit, int d, int64_t first, int64_t last, float* out) const;
  // The count of frames in use.
  virtual int64_t framesAvailable() const { return pointCount(); }
  // One flag per point (points beyond the list are not ignored); looked up once per read.
  virtual std::vector<uint8_t> ignoredPoints() const { return {}; }
  // Whether point i is ignored, for callers asking point by point; owners with a list in place
  // answer without building it.
  virtual bool pointIgnored(int64_t i) const {
    const std::vector<uint8_t> ignored = ignoredPoints();
    return i >= 0 && size_t(i) < ignored.size() && ignored[size_t(i)] != 0;
  }
  // Whether the rows (unitValues, and the filtered values made from them) hold a value over the
  // ignored points; a plot that answers false still leaves them out of its exports and
  // histogram.
  virtual bool holdsOverIgnoredPoints() const { return true; }
  // The owner's time unit index (kAdTimeUnitFrames when the plot counts frames).
  virtual int timeUnit() const { return 0; }
  // Whether the owner's frames have no times (none recorded, no frame interval set): the points'
  // "times" are then their frame numbers, and the axis, readouts and exports say "frame".
  virtual bool countsFrames() const { return false; }
  virtual void setTimeUnit(int) {}
  // Whether the plot holds data set 1, and whether unit k's curve of data set d is drawn and
  // exported.
  virtual bool hasSecondDataSet() const { return false; }
  virtual bool isUnitShown(int32_t unit, int d) const { return d == 0 && unit >= 0 && unit < unitCount(); }
  // The owner has values at all, and the plot can draw them.
  virtual bool canPlot() const { return true; }
  // The owner's active ROI, -1 when none.
  virtual int32_t activeUnit() const { return -1; }
  // The owner's active ROI as the owner counts its ROIs, also one the plot holds no values of
  // (-1 when none): the event information shows that ROI's detector, and none beyond the plot's.
  virtual int32_t ownerActiveRoi() const { return activeUnit(); }
  // The owner's last ROI is its background ROI (left out of means and spreads).
  virtual bool hasBackgroundUnit() const { return false; }
  // The owner's display switches: "Hide Each Plot", "Show Mean", "Show Stdev".
  virtual bool hidesEachCurve() const { return false; }
  virtual bool showsMean() const { return false; }
  virtual bool showsSpread() const { return false; }
  // "Show Only Active ROI in plots".
  virtual bool showsOnlyActive() const { return false; }
  // The colour of unit k's curve (its ROI's); red when the owner keeps none.
  virtual RGBColor unitColor(int32_t) const { return RGBColor{61440, 0, 0}; }
  // The plot's name: the name its Igor waves, R variables and child plots are made from.
  virtual QString title() const { return QString(); }
  // The window title without its filter suffixes; the text export proposes it as the file name
  // and heads the table's columns with it. A plot whose owner says nothing more shows its name.
  virtual QString windowTitle() const { return title(); }
  // The unit of the plotted values (empty when the owner names none).
  virtual QString valueUnitText() const { return QString(); }

  // ---- what the plot's event detectors ask of the owner ----
  // ROI k's bounding rectangle at the current frame in whole pixels, as drawn (the width or
  // height negative for a ROI drawn leftward or upward); empty without one.
  virtual rectT<int> unitRect(int32_t) const { return rectT<int>(); }
  // "oval ROIs": rectangles are measured as their inscribed ovals.
  virtual bool ovalUnits() const { return false; }
  // Micrometres per pixel; 0 without calibration.
  virtual double micronsPerPixel() const { return 0; }
  // A pixel's height over its width (the image's vertical magnification); 1 for square pixels.
  virtual double pixelHeightRatio() const { return 1.0; }
  // Makes ROI k the owner's active ROI and tells every window (31058).
  virtual void setActiveUnit(int32_t) {}
  // The owner's stored parameters must be written again (they hold the detectors).
  virtual void markOwnerChanged() {}
  // A plot setting changed: the owner writes back its header when it does that, and the plot
  // redraws.
  virtual void settingsChanged() { invalidate(); }
  // The window redraws.
  virtual void invalidate() {}
  // The image whose ROIs the plot shows (its data record), or null.
  virtual class BioImage* ownerImage() const { return nullptr; }
  // The semaphore a background task of the owner holds while it works on the owner's data; null
  // when the owner has none.
  virtual std::shared_ptr<struct dispatch_semaphore_s> ownerDataSemaphore() const { return {}; }
  // The owner's data are free for the plot's event work: its data semaphore (when it has one)
  // taken without waiting and given back at once.
  bool ownerDataFree() const;
  // What the plot shows, as event ensembles key a channel: the kind's name ("plot raw1" ..), else
  // "plot <kind>".
  virtual QString dataTypeID() const;
  // The owner's plot list (this plot among them), and whether this plot's window is shown.
  virtual std::vector<SeqPlotBase*> ownerPlots() const { return {}; }
  virtual bool isWindowVisible() const { return false; }
  // The height of the window's visible area in pixels; 0 without a window.
  virtual double visibleHeight() const { return 0; }
  // Seconds the owner's recording lasts: the time of its last point.
  virtual double recordingDurationSec() const;
  // The plot whose values a derived plot reads (correlation-coefficient plots); itself.
  virtual SeqPlotBase* sourcePlot() { return this; }

  // ---- time range and points ----
  virtual std::pair<double, double> timeRange() const { return timeRange_; }
  virtual void setTimeRangeStart(double t) { timeRange_.first = t; }
  virtual void setTimeRangeEnd(double t) { timeRange_.second = t; }
  // (first, last): 0 and min(pointCount - 1, framesAvailable).
  virtual std::pair<int64_t, int64_t> pointRange() const;
  std::pair<double, double> dataTimeRange() const;
  // The first point of the range at or after t (the last when none is); the last point at or
  // before t (the first when t lies before it). A point whose time is NaN counts as earlier.
  // Each point's time is rounded to float as t was, so a t made from a point's time finds it.
  int64_t firstFrameAtOrAfter(float t) const;
  int64_t lastFrameAtOrBefore(float t) const;
  // The points a drawing of the time range handles: from the last point at or before its start
  // to the first at or after its end (one beyond each edge, so that the curve reaches both),
  // within the point range; the whole point range when the time range is not finite.
  std::pair<int64_t, int64_t> visiblePointRange() const;
  // The visible points narrowed to those under the dirty span [dirtyLeft, dirtyRight] of a plot
  // whose horizontal extent is [left, right]: from the last point at or before the span's start
  // time to the first at or after its end time.
  // When `read` is given, it receives the times the search read, from the point range's first
  // point on, so that a drawing that goes on to map them need not ask for them again.
  std::pair<int64_t, int64_t> pointRangeUnder(double left, double right, double dirtyLeft, double dirtyRight,
                                              SeqPointTimes* read = nullptr) const;
  // firstFrameAtOrAfter and lastFrameAtOrBefore of two times at once, in one pass over the
  // points; the first keeps the times it read in `read` when given.
  void firstFramesAtOrAfter(float a, float b, int64_t* atA, int64_t* atB, SeqPointTimes* read = nullptr) const;
  void lastFramesAtOrBefore(float a, float b, int64_t* atA, int64_t* atB) const;

  // ---- x axis in the owner's unit ----
  std::pair<double, double> xRange() const;
  std::pair<double, double> xDataExtent() const;
  const char* xAxisUnit() const;
  void setXMin(double x);
  void setXMax(double x);
  void fitXRange();

  // ---- value axis ----
  virtual std::pair<double, double> yRange() const { return yRange_; }
  virtual void setYRange(double lo, double hi) { yRange_ = {lo, hi}; }
  // The (min, max) of the values shown.
  virtual std::pair<double, double> yDataExtent() = 0;
  // The owner's linked A/D record while the program-wide "Show linked AD sweep" is on and the
  // record holds its data; null otherwise.
  virtual AdConv* linkedAdRecord() const { return nullptr; }
  // Whether the owner's linked A/D sweep is drawn below the curves; the fitted range then leaves
  // room for it.
  virtual bool showsLinkedAdBand() const { return linkedAdRecord() != nullptr; }
  // The value axis fitted to the data, keeping its orientation; nothing when it already is. True
  // when the range changed: an open window then draws it anew.
  bool fitYRange();

  // ---- values ----
  // out[0 .. pointCount - 1]: an ignored point repeats the value before it; a leading run of
  // ignored points takes the first value not ignored (unless holdsOverIgnoredPoints is false).
  void unitValues(float* out, int32_t unit, int d) const;
  void unitValuesDouble(double* out, int32_t unit, int d) const;
  // The value as plotted: through data set d's filter when it has one. Callers keep
  // 0 <= unit < unitCount and 0 <= point < pointCount. Not to be called from two threads
  // while the cache may need rebuilding: a drawing thread brings it up to date first.
  float plotValue(int32_t unit, int64_t point, int d);
  // plotValue of points first .. last into out[0 .. last - first], under the same conditions;
  // the filtered values straight from the cache.
  void plotValues(int32_t unit, int d, int64_t first, int64_t last, float* out);
  // The sample rate the filters see: 1 / the mean interval of the points (1 Hz below two).
  double filterSampleRate() const;

  // The filter settings of data sets 0 and 1. Whoever changes one drops the caches.
  DigitalFilter filter[2];
  // Frees both filtered caches (the owner's values or a filter changed).
  void dropFilteredCaches();
  // The commands that drop the caches: ROIs changed (31048), time courses recomputed (31049,
  // 31053), data or filter changed (31055), a stored state about to be restored (31043).
  // True when `code` is one of them (the caches are then dropped).
  bool dropCachesForCommand(int64_t code);
  // For tests: whether data set d's cache is valid now.
  bool hasFilteredCache(int d) const;

  // The key that names this plot in pasteboard and drag items of this process.
  uint64_t pasteboardKey() { return registration_.key(this); }

  // ---- stored state: the two filters and the detectors' events ----
  // The plot kind (1001-1013 for the owner's standard plots; 1000 has no name).
  int32_t kind = 1000;
  // One event detector per unit, in unit order.
  std::vector<std::unique_ptr<EventDetect>> detectors;
  // The next drawing re-runs event detection on every unit (command 31054).
  bool needsEventDetection = false;
  // A new detector of unit `unit` of this plot (an EventDetectSeqPlot, data set 0).
  std::unique_ptr<EventDetect> makeDetector(int32_t unit);
  // Re-runs event detection on every unit with the first detector's settings when detectors
  // exist and needsEventDetection is set (cleared in every case): the list is sized to the unit
  // count, detector k gets unit k, data set 0 and the colour of ROI k, and all but the background
  // unit detect over every point. The values are copied on the calling thread and detected on a
  // worker, so the drawing never waits: the events appear, and the plot redraws, once the worker
  // is done (posted to the main queue); until then the units show no events. A later start wins
  // over an earlier run still going. True when a run was started.
  bool redetectEvents();
  // Whether a re-detection is still going.
  bool isRedetecting() const { return redetectRunning_ > 0; }
  // The drawing's wait for the newest run: waits (on the calling thread, which must be the main
  // thread, running nothing else meanwhile) at most `timeoutMs` for its worker to finish and then
  // hands its results to the detectors at once; false when it has not finished by then (its
  // results come through the main queue as usual).
  bool awaitRedetectionResults(int64_t timeoutMs);
  // The same, waited for on the calling thread (which must be the main thread) while it runs
  // the main queue; false when `timeoutMs` passed first.
  bool waitForRedetection(int64_t timeoutMs);
  // A filter is on, or the plot has a detector. Plots that keep more state add their records
  // after these (all three are replaced together).
  virtual bool hasPlotState() const;
  // Appends the state record (tag 2000, version 4.0) when there is state; else nothing.
  virtual void writePlotState(std::vector<uint8_t>* out) const;
  // Reads one record at *pos, never past `end`, and moves *pos past it. A record of another
  // tag is skipped: nothing read, *pos unchanged, 0. Versions 1.0, 2.0 and 3.0 are read as
  // they were written; above 4.0 as 4.0. 260 when the record runs past `end`: the plot is then
  // left as it was and *pos = end. A detector whose events block is broken keeps what it read.
  virtual statusT readPlotState(const uint8_t** pos, const uint8_t* end);
  // The whole element the owner stores: element length, element tag (the kind), then the block
  // (block tag = the kind, payload length, the record). Empty without state.
  std::vector<uint8_t> plotStateElement() const;
  // The element of a child plot's state, stored before this plot's own: tagged with this plot's
  // kind, its payload the tag 2002, the child's kind and the child's state record. Empty when the
  // child has no state.
  static constexpr int32_t kChildStateTag = 2002;
  std::vector<uint8_t> childStateElement(const SeqPlotBase& child, int32_t childKind) const;
  // Restores a stored element's data (block tag, payload length, payload) of tag `elementTag`.
  // Drops the filtered caches first. *handled false (answer 0) when the element is another
  // kind's or empty; 256 when the block tag is not the kind; 260 when the payload length runs
  // past the data; else readPlotState's answer.
  statusT restorePlotStateElement(int32_t elementTag, const uint8_t* data, int64_t length, bool* handled);
  // "plot digital filter parameters" for tag 2000, else empty.
  static QString elementName(int32_t tag);

  // ---- text ----
  // The owner's time-marks text ("time marks [unit]" and one line per mark, in the plot's time
  // unit; empty without marks): the owner's event marks as its record lists them.
  virtual QString timeMarksText() const;
  // Brings the owner's time courses up to date before they are exported, when they are stale.
  virtual void refreshValuesForExport() {}
  // The window title, then " [filter 0]" when filter 0 is on, then " [filter 1]" when the plot has data
  // set 1 and its filter is on.
  QString titleWithFilter() const;
  // The table of the plot: time marks, then "lapse [unit]" and the column headings on one line,
  // then one line per point (pointRange, or every point with `allPoints`): the time in the
  // owner's unit and, per data set, the shown units (raw or as plotted), the mean and the
  // spread when shown. Numbers with "." whatever the locale.
  QString textTable(bool allPoints, bool rawValues);
  // Writes textTable(allPoints, rawValues) as UTF-8 to `path` through a temporary file in the
  // same folder that replaces the file only once it is whole. 0, or 256 when it cannot be
  // written (an existing file is then left as it was).
  statusT exportTextTable(const QString& path, bool allPoints = false, bool rawValues = false);

  // ---- Igor Pro ----
  // The time of the owner's current frame (seconds); 0 without one.
  virtual double currentTime() const { return 0; }
  // The owner's ratio settings (whether F0 is averaged from its own frames, and which), or null:
  // those of the owner's image.
  virtual const BioImageRatio* ratioSettings() const;
  // The owner's event marks, or null.
  virtual const ElOp::EventMarks* ownerEventMarks() const { return nullptr; }
  // The owner's wave-scaling switch: the value waves then carry the points' mean interval and
  // first time as their x scaling.
  virtual bool scalesIgorWaves() const { return false; }
  // Called at the end of every Igor export that got as far as sending waves (`graphMade`: a
  // time-wave name was given); owners that add graph items of their own do it here.
  virtual void afterIgorExport(bool graphMade) { (void)graphMade; }
  // Called after an Igor export that succeeded, into the same hand-over, with its base name,
  // the seconds-to-unit factor of the plot's time unit and its all-units switch: plots that
  // hold detectors of their own send their events here. Its status is the export's.
  virtual statusT exportRowDetectorsToIgor(const char* baseName, double timeFactor, bool allUnits) {
    (void)baseName, (void)timeFactor, (void)allUnits;
    return 0;
  }
  // The fitted curves of the plot's last analysis, which its Igor graph shows too; null when
  // there is none (set by the analysis, dropped with its results).
  std::shared_ptr<const SeqPlotFitsForIgor> lastFits;
  // (time of the last point - time of the first) / (pointCount - 1), seconds; 1 below two points.
  double meanPointInterval() const;
  // Whether Igor Pro shows a graph window named `windowName` (the plot's Igor window name): the
  // name Igor's window list answers for it equals it.
  static bool isGraphInIgor(const QString& windowName);
  // Sends the points first .. last that are not ignored to Igor Pro as float waves and draws them
  // in one graph: <base>_lapse-style time wave `timeWaveName` (in the owner's unit; none: only
  // the value waves, no graph), <base>_<k + 1> per unit, <base>_<k + 1>bk for data set 1,
  // <base>_mean and <base>_std when shown; then the axis, colour, mean, current-time and line
  // commands. `graphTitle` null: the base name. Without `includeBackgroundUnit` the last unit is
  // left out; `allUnits` false keeps only the shown ones. 256 when nothing is to be exported,
  // 266 without Igor Pro ("Igor Pro is not found in this computer."), else the first failing
  // wave's or command's status. After the graph: each exported unit's detected events, the
  // owner's event marks, the fits of the last analysis and, where F0 is averaged from the owner's
  // frames, the grey F0 band behind the traces; then exportRowDetectorsToIgor.
  statusT exportToIgor(int64_t first, int64_t last, const char* baseName, const char* timeWaveName,
                       const char* graphTitle, float lineSize, bool includeBackgroundUnit, bool noTimeWave,
                       bool markCurrentTime, bool overwrite, bool allUnits);

  // ---- R ----
  // Sends the plot to R (the "R" application's handler): the frame with the shown ranges, the
  // times (in the owner's unit, as the x limits) as <base>_lapse, each shown unit as <base>,
  // <base>_<k + 1> (more than one unit) and "_back" for data set 1, drawn in its colour, then
  // <base>_mean and <base>_std when shown. The base is the title made an identifier. 0, or the
  // status of the first unit whose transfer failed; the other transfers are not reported.
  statusT exportToR();

 private:
  struct Cache {
    std::vector<float> rows;  // unit after unit, n values each
    int64_t n = 0, u = 0;
  };
  template <class T>
  void readUnit(T* out, int32_t unit, int d, const std::vector<uint8_t>& ignored) const;
  // The flags the rows hold their values over.
  std::vector<uint8_t> heldPoints() const;
  bool cacheValid(const Cache& c) const;
  bool rebuildCache(int d);

  Cache cache_[2];
  SeqPlotRegistration registration_;
  // Runs of redetectEvents still going; the newest run's number; what a finishing run checks
  // that the plot is still there.
  int redetectRunning_ = 0;
  uint64_t redetectRun_ = 0;
  std::shared_ptr<struct SeqRedetectJob> lastRedetectJob_;
  // Gives a finished run's results to the detectors once: false when they were given already or
  // a later run has started.
  bool applyRedetection(struct SeqRedetectJob& job);
  std::shared_ptr<SeqPlotBase*> alive_ = std::make_shared<SeqPlotBase*>(this);
  std::pair<double, double> timeRange_{0, 0};
  std::pair<double, double> yRange_{0, 5.0};
};
