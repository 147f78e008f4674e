#pragma once
// The measures of detected events as the exports and the event ensembles read them: one
// dictionary of named numbers per event of a detection set, the labels of the measures in their
// display order, the tab-separated table of a set, and the text export of a detector's sets
// (one file per set). Values are read through the trace the detector ran on.

#include "events/eventDetect.h"
#include "events/eventDetectRun.h"
#include "core/qvStatus.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

// The set's baseline at a point: its own straight baselines when it holds values, else the shared
// baseline, the fixed value with the fixed method; 0 for a point outside the buffer.
double eventDetectBaselineAt(const EventDetectSet& set, int64_t i);

// The trace's time (ms) of point i (its own times; past its ends at the mean spacing).
double eventTraceTimeMs(const EventDetectTrace& trace, int64_t i);

// The most bins a histogram of event times makes.
constexpr int64_t kEventHistogramMaxBins = int64_t(1) << 26;

// Counts of `n` values in bins of `width` over [lo, hi], hi included: floor((hi - lo) / width)
// + 1 bins, value v in bin floor((v - lo) / width); values outside or not finite are dropped.
// Empty for a width that is not above 0, a range that is not finite or reversed, or more bins
// than kEventHistogramMaxBins.
std::vector<int32_t> countHistogram(const double* values, int64_t n, double width, double lo, double hi);
// The largest number of the set's events whose peak times (ms) fall into one bin of `widthMs`
// (bin floor(t / width)); 0 for a width not above 0 or no events.
int32_t maxEventsPerBin(const EventDetectSet& set, const EventDetectTrace& trace, float widthMs);
// The set's peak times (ms). With `widthMs` not above 0, each appended to `times` and, as "%g,",
// to `text`. Otherwise their histogram from 0 to the latest peak (countHistogram) replaces
// `counts` and, as writeCountsText, `text`. Nothing happens for a set without events.
void eventPeakTimes(const EventDetectSet& set, const EventDetectTrace& trace, QString* text,
                    std::vector<int32_t>* counts, std::vector<double>* times, float widthMs);
// Each count followed by a comma.
QString writeCountsText(const std::vector<int32_t>& counts);

// One dictionary per event of the set, in list order: "lapseFrame", "lapseSec", "peakVal",
// "baseVal", "startFrame", "startSec", "endFrame", "endSec", "slopePerMs" (absent when the slope
// window leaves the data), "halfWidthSec", "areaUnderCurve". User positions and amplitudes take
// the place of the detected ones where they are set.
std::vector<QVariantMap> eventParamDicts(const EventDetectSet& set, const EventDetectTrace& trace);
// The eleven keys in display order; `labels` (may be null) receives each key's label, `unit` being
// the unit of the trace's values.
QStringList eventParamLabels(const QString& unit, QMap<QString, QString>* labels);
// The labels, each followed by a tab, then a line per event with its values in the same order.
QString eventTableText(const EventDetectSet& set, const EventDetectTrace& trace, const QString& unit);

// Writes the table of every set that has one to "<path>.<k>.txt" (k = 1 to 4), replacing what
// was there (a link of that name is replaced, the file it points to left alone). 0, or 1 when a
// file could not be written (the files before it stay).
statusT eventDetectWriteTextFiles(const EventDetect& detector, const EventDetectTrace& trace, const QString& unit,
                                  const QString& path);
// The same for tables already made: tables[k] (empty: no file) to "<path>.<k + 1>.txt".
statusT eventDetectWriteTableFiles(const QString (&tables)[4], const QString& path);

class EventEnsembleChan;
// An event-ensemble channel from a detector: under `dataTypeID`, named `title`, holding the
// trace's values and one detection set per set in use (its events' measures and its baseline over
// the trace, its values in `unit`).
std::shared_ptr<EventEnsembleChan> eventEnsembleChanFromDetector(const EventDetect& detector,
                                                                 const EventDetectTrace& trace,
                                                                 const QString& dataTypeID, const QString& title,
                                                                 const QString& unit);

class EventEnsembleExp;
// An event-ensemble experiment from a detector: named `title`, one cell with the channel "ad"
// holding the trace's values and one detection set per set in use (its events' measures and its
// baseline over the trace), the trace's duration and its marks (seconds) as the period bounds.
std::shared_ptr<EventEnsembleExp> eventEnsembleExpFromDetector(const EventDetect& detector,
                                                               const EventDetectTrace& trace, const QString& title,
                                                               const QString& unit, std::vector<double> marksSec);
