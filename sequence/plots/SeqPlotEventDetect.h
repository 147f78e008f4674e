#pragma once
// The event detectors of a time-course plot: the plot as the data a detector reads.
//
//   EventDetectSeq          one unit and data set of a plot (the unit in `pos`, the data set in
//                           `chan` of the detector's record)
//   EventDetectSeqMultiple  knows its own unit and data set; reads them from the plot a derived
//                           plot was made from when there is one
//   EventDetectSeqPlot      the detector a plot keeps per unit: navigation from ROI to ROI, the
//                           event table over all units, the text of an event dragged into a
//                           layout and the overlay of another channel in the peak display
//
// Every unit of a plot detects with the settings of its first detector. Main thread only, but
// for the value readers, which read the plot (its filtered caches brought up to date first).

#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/SeqPlotTraces.h"
#include "events/eventDetect.h"
#include "events/eventDetectOverlayShapes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class EventDetectSeq : public EventDetect {
 public:
  SeqPlotBase* plot = nullptr;  // not owned

  // Where the plot counts frames a frame is one millisecond of the detector: its settings and
  // results are in frames.
  bool countsFrames() const override;
  int64_t pointsForMs(double ms) const override;
  double msOfPoint(int64_t i) const override;
  // Frames need not be evenly spaced: the last frame at or before the time.
  int64_t pointAtMs(double ms) const override;
  int timeUnit() const override;
  double displayTimeFactor() const override;
  QString displayTimeName() const override;
  bool isPointIgnored(int64_t i) const override;
  float valueAt(int64_t i) const override;
  bool isSequenceData() const override { return true; }
  float rawValueAt(int64_t i) const override;
  float displayMax() const override;
  float displayMin() const override;
  // The plot's title, then " [filter]" for data set 0's filter when on, then for data set 1's
  // when the plot has one and it is on.
  QString dataName() const override;
  QString valueUnit() const override;
  int32_t dataSetCount() const override;
  int64_t unitCount() const override;
  int64_t pointCount() const override;
  bool hasData() const override;
  void setNeedsRedraw() override;
  // The base's, then the plot's settingsChanged.
  void refreshAfterChange() override;
  // The time of the last point, else the point count times the mean spacing.
  double recordingDuration() const override;
  bool canOpenEventEnsemble() const override { return true; }
  // An event-ensemble window for the plot, through the opener the window layer installs; 0, or
  // 270 without an opener or a plot.
  statusT openEventEnsemble() override;
  static std::function<statusT(SeqPlotBase&)>& ensembleOpener();
  // The window's part of the data: the plot's shared time range (seconds) and its point range;
  // setting it moves the start, then the end, of the plot's time range.
  std::pair<double, double> shownTimeRange() const override;
  void setShownTimeRange(double start, double end) override;
  int64_t firstShownPoint() const override;
  int64_t lastShownPoint() const override;

 protected:
  // The value of unit u, data set d at point i of `from`, filtered or raw; 0 outside the data.
  static float readPlot(SeqPlotBase* from, int32_t u, int d, int64_t i, bool filtered);
};

class EventDetectSeqMultiple : public EventDetectSeq {
 public:
  int32_t unit = 0;
  int32_t dataSet = 0;

  float valueAt(int64_t i) const override;
  bool hasSeparateSource() const override;
  float sourceValueAt(int64_t i) const override;
  float rawValueAt(int64_t i) const override;
  // The plot's name, then "-" and the unit counted from 1.
  QString dataName() const override;
  int32_t dataSetCount() const override { return 1; }
  int64_t unitCount() const override { return 1; }
  bool isUnitDetector() const override { return true; }
  // The default record, but the sets' on/off switches and the channel and position stay.
  void resetToDefaults() override;

 protected:
  SeqPlotBase* source() const { return plot ? plot->sourcePlot() : nullptr; }
};

class EventDetectSeqPlot : public EventDetectSeqMultiple {
 public:
  SeqPlotBase* overlayPlot = nullptr;  // chosen when the peak display is set up; not owned

  // Every unit detects again at the plot's next drawing; the owner's parameters must be stored
  // again; then this unit detects now.
  statusT detect(int64_t first, int64_t last, bool option1, bool option2) override;
  // The first detector's dialog (all units share its settings); the owner's parameters are
  // marked changed unless it was cancelled.
  statusT runDialog(bool flag) override;
  // The table of one set over every unit: a line per ROI with its rectangle, then its events.
  QString eventTableText(int set) const override;
  // The tables of the plot's sets that hold events, each followed by two line feeds and without
  // the heading of the base (the tables list every unit of the plot already). A detector of one
  // unit alone (a pixel row's) heads its own table by its name and set, as the base does.
  QString allEventTablesText() const override;
  // Past the last event of the unit, the first event of the next ROI that has events (which
  // becomes the active ROI); one detector wraps within its own events.
  void nextEvent() override;
  void previousEvent() override;
  // The base label, then " (active ROI/detectors)".
  QString eventCountLabel() const override;

  // The text of the selected event when it is dragged into a figure layout: "<name>\nroi:%d,
  // event# %d, peak time:%.3f <unit>"; empty without a plot.
  QString layoutDragText() const;

  // The other plots of the owner with a shown window, in list order: "<name> plot".
  QStringList channelOverlayNames() const override;
  // Chooses the overlay plot (candidate number from "DialogEventDetectInfoPeakDispOverlayChan",
  // 1 when missing) and sets up the display's second axis at the overlay window's scale.
  void prepareChannelOverlay(EventPeakDisplay& g, double x0, double x1, int timeUnitCode, double t0) override;
  // The overlay trace over the display's window (x range shifted by t0 in place).
  void drawChannelOverlay(EventPeakDisplay& g, double* x0, double* x1, int timeUnitCode, double t0) override;

 private:
  EventDetect* detectorAt(int64_t k) const;
  // The candidate plots of the overlay.
  std::vector<SeqPlotBase*> overlayCandidates() const;
  // Steps cyclically from the active ROI to the next (+1) or previous (-1) ROI whose detector
  // has events in its selected set; -1 after a whole turn without one.
  int64_t stepToRoiWithEvents(int direction) const;
};

// The start point of the overlay from time s (seconds, single precision): the point whose time
// equals s, else the point before the first later one (not before the range's first); the
// range's last when none is later.
int64_t overlayStartPoint(const SeqPlotBase& plot, float s);

// ---- the plot's detectors from its window ----

// Shows detector max(active ROI, 0) in the event-information dialog, when the plot has it.
void showActiveEventDetector(SeqPlotBase& plot);

// "Event detection...". Without detectors: one is made and its dialog runs; cancelled (257), it
// goes again; else every unit detects at the next drawing and the active unit's detector is
// shown. With detectors: when `confirmRemove` answers yes every detector goes (last to first)
// and the owner's parameters are marked changed. The dialog's status, or 0 / 257 for the
// question.
statusT seqPlotEventDetectionCommand(SeqPlotBase& plot, const std::function<bool()>& confirmRemove);

// The units whose detectors draw their overlay, from the last to the first: none when the
// curves are hidden; a unit's when (no highlight, or it is the highlighted unit, or the owner
// does not show only the active ROI), and (it is the highlighted unit or not activeOnly), and
// (all units are drawn, or it is the unit asked for and shown).
std::vector<int32_t> seqPlotOverlayUnits(SeqPlotBase& plot, const TraceChoice& choice);
// The overlay of one unit's detector over the curves' rectangle for the plot's time range (its
// baseline made again first when it has none to draw against); nothing without that detector.
// `points`, when given, are seqPlotOverlayPoints (found once for a drawing of many units).
EventOverlayShapes seqPlotDetectorOverlay(SeqPlotBase& plot, const rectT<double>& curvesRect, int32_t unit,
                                          const vec2<int64_t>* points = nullptr);
// The plot's time range in its detectors' seconds (their milliseconds over 1000), as their
// overlays and clicks take it: counted frames are a thousandth each there.
vec2<double> seqPlotVisibleSec(const SeqPlotBase& plot);
// The frames at the start and end of the plot's time range, as its detectors find them: the search
// over the frames done once for all of them.
vec2<int64_t> seqPlotOverlayPoints(const SeqPlotBase& plot);

// One event mark of a drawing: the peak of an event of a switched-on set, at its pixel.
struct SeqPlotEventMark {
  int32_t unit = 0;
  int set = 0;
  int64_t event = 0;  // index in its set
  double x = 0, y = 0;
  RGBColor colour;
};
// The peaks of the triangles the overlays of seqPlotOverlayUnits draw, in that order (the map's
// rectangle is the curves' rectangle).
std::vector<SeqPlotEventMark> seqPlotEventMarks(SeqPlotBase& plot, const PlotPixelMap& map, const TraceChoice& choice);
// A click on the curves' rectangle: the active unit's detector asked first, then every detector
// in order, to select the event whose triangle lies under the mouse (which refreshes the event
// information). The unit whose detector selected one, -1 for none.
int32_t seqPlotSelectEventAt(SeqPlotBase& plot, const rectT<double>& curvesRect, vec2<double> mouse);
// The same test without selecting: the unit whose event lies under the mouse, -1 for none; the
// event's set and index go where asked.
int32_t seqPlotEventUnitAt(SeqPlotBase& plot, const rectT<double>& curvesRect, vec2<double> mouse,
                           int32_t* setOut = nullptr, int32_t* eventOut = nullptr);
