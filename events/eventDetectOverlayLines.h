#pragma once
// The threshold and baseline lines of a detector's overlay: where the plot that shows the
// detector's trace strokes them, computed without a display. The plot maps point i to
// x0 + (i·interval - t0)·width / (t1 - t0) and value v to y0 + (v - top)·height / (bottom - top),
// `top` being the value at the edge y0.

#include "events/eventDetect.h"
#include "core/geometry.h"

#include <cstdint>
#include <vector>

struct EventOverlayFrame {
    double x0 = 0, y0 = 0, width = 0, height = 0;   // the plot rectangle (sizes may be negative)
    double t0 = 0, t1 = 0;                         // visible range, seconds
    double interval = 0;                           // seconds per point
    double top = 0, bottom = 0;                    // values at the edge y0 and at the other edge
    int64_t pointCount = 0;                        // points of the trace
    // Points that are not evenly spaced: their times come from this detector (msOfPoint), and
    // the visible points are firstPoint..lastPoint; `interval` is then not used.
    const EventDetect* pointTimes = nullptr;
    int64_t firstPoint = 0, lastPoint = -1;
};

struct EventOverlayLine {
    std::vector<vec2<double>> points;   // a polyline, at most a few vertices per pixel column
    RGBColor colour;                    // the set's colour, or grey 6000/6000/6000 for a baseline
    bool dashed = false;                // 2 on, 2 off
    bool threshold = false;             // else a baseline
    int32_t set = 0;
};

// A polyline through points in pixel-column order with at most four vertices a column: each
// column's first, lowest, highest and last point, in their order along the line. Points are
// added left to right; finish() closes the last column.
class EventOverlayDecimator {
public:
    explicit EventOverlayDecimator(std::vector<vec2<double>>& out) : out_(out) {}
    void add(vec2<double> p);
    void finish();

private:
    std::vector<vec2<double>>& out_;
    std::vector<vec2<double>> column_;
    double columnX_ = 0;
};

// The preferences "DialogEventDetect_showBaseline" and "DialogEventDetect_showThres" (off, and
// stored so, when missing).
bool eventDetectShowBaselinePref();
bool eventDetectShowThresPref();

// True when the overlay would be drawn against an empty baseline buffer: valid results shown,
// an estimated baseline and a switched-on set with neither its own baseline nor the shared one
// holding values (a detector whose events were read back from a file). The plot then rebuilds
// the baseline by a baseline-only run before it draws, whether or not it shows the lines: each
// peak triangle stands on the baseline at its peak.
bool eventDetectOverlayNeedsBaseline(const EventDetect& d);

// The lines of the switched-on sets, in set order, threshold before baseline. Nothing unless
// the results are valid and the display mode is not 0. A set's threshold lies its threshold
// level (times the noise level for a hysteresis or noise-scaled trigger) above its baseline:
// the set's own baseline when it has one, else the shared one; the fixed baseline (method 3) is
// a tick 2 pixels long at the left edge. A shared or fixed baseline is drawn once, with the
// first switched-on set: later sets then draw neither line. A set without baseline values
// draws nothing.
std::vector<EventOverlayLine> eventDetectOverlayLines(const EventDetect& d, const EventOverlayFrame& f,
                                                      bool showThreshold, bool showBaseline);
