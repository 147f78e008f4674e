#pragma once
// A detection run of an event detector over a range of points of a trace: the set preparation,
// the detection step of one set (absolute, hysteresis and noise-scaled thresholds), the noise
// level and the dropping of short events. The on-line window runs the detector this way over
// each newly recorded part of a sweep, so events found in one part carry on into the next.
//
// The baseline is the fixed value or is estimated over the range (eventDetectBaseline.h); the
// run measures the noise level, then walks the points once, feeding each active set.

#include "events/eventDetect.h"

#include <cstdint>

// The trace a detector reads: its points, their values in data units and the sampling
// interval.
class EventDetectTrace {
public:
    virtual ~EventDetectTrace();
    virtual bool isDataReady() const = 0;
    virtual int64_t dataLength() const = 0;
    virtual double valueAt(int64_t i) const = 0;
    virtual double intervalMs() const = 0;
    // The time of a point in ms; evenly spaced points by default.
    virtual double msOfPoint(int64_t i) const { return double(i) * intervalMs(); }
    // Points the trace will hold (the shared baseline's size); by default those it holds now.
    virtual int64_t pointCount() const { return dataLength(); }
    // Points that detection, baselines and noise levels skip.
    virtual bool isPointExcluded(int64_t) const { return false; }
};

// Milliseconds to whole points (truncated); an interval not above 0 counts as 1 ms.
int64_t eventDetectMsecToPoints(double ms, double intervalMs);

// Empties the set's events (storage released), clears inEvent and converts its millisecond
// settings to points (a negative gap becomes 0).
void eventDetectSetPrepare(EventDetectSet& set, double intervalMs);
// Frees the sets' own baselines and empties the excluded segments. An estimated baseline gets a
// shared baseline of `pointCount` zeros and its window in points; the fixed one frees it.
void eventDetectPrepareRun(EventDetect& d, double intervalMs, int64_t pointCount);

// A baseline-only run over the whole trace: the shared baseline and the excluded segments are
// made again as a detection run makes them, while the event lists, the noise level, the
// results-valid and modified flags stay as they were. A detector whose events were read from a
// file has no baseline to draw them against until then. With straight baselines under events the
// sets' own baselines are laid under the events they hold. 256 when the trace holds no data.
statusT eventDetectRebuildBaseline(EventDetect& d, const EventDetectTrace& trace);

// One point of the detection step of a set: value v, baseline b, noise level sigma. Does
// nothing for an inactive set; always 0.
statusT eventDetectSetStep(EventDetectSet& set, int64_t i, float v, float b, float sigma);
// Drops the set's events shorter than its leastNecessaryPts.
void eventDetectRemoveShortEvents(EventDetectSet& set);

// Starts a run walked in parts: forgets the parts walked so far.
void eventDetectBeginParts(EventDetect& d);
// Ends a run walked in parts (EventDetect::detectRange over each), once every event in them is
// complete. With straight baselines under events: each active set's own baseline becomes the
// shared baseline with a straight line under each of its events, the shared baseline is freed,
// the sets are prepared again and every walked part is walked a second time against the sets'
// own baselines (same points, same noise level). With `finish`: each active set drops its short
// events and takes the windowed amplitude. The walked parts are forgotten; with none walked
// nothing changes.
void eventDetectFinishRun(EventDetect& d, const EventDetectTrace& trace, bool finish);

// The set's own baseline: a copy of the shared baseline in which every point strictly between an
// event's start and end lies on the straight line between the baseline values there. Empty when
// the shared baseline is (the fixed method needs no line).
void eventDetectStraightBaselines(EventDetectSet& set);
// Replaces each event's amplitude with the extreme (the event's direction) mean of value minus
// baseline over a window averagePreMsec before to averagePostMsec after a point, slid from the
// event's start to its end; the peak position stays. Nothing when both widths are 0 points; 256
// when the set has no baseline to measure against (no values, not the fixed method).
statusT eventDetectWindowedAmplitude(EventDetectSet& set, const EventDetectTrace& trace);

// The population standard deviation of the raw values of first..last (inclusive), only values
// within `limit` of the fixed baseline when a limit is given; 0 without values.
float eventDetectRawNoiseLevel(const EventDetect& d, const EventDetectTrace& trace, int64_t first, int64_t last,
                               const double* limit);

// The Log's line after a detection run over first..last (the end clipped to the detector's
// points): the moving window of methods 0 and 1 takes the range's first points (where it fills,
// as many as the run took for the window, at most the range) out of the events, which the user
// is told: "<name>: events are not detected in the first N points (T ms) of the range, where the
// moving average's window fills\n" (or the moving regression's). Empty for the other methods
// and a window of no point.
QString eventDetectSkippedWindowNote(const EventDetect& d, int64_t first, int64_t last);
