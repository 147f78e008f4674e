#pragma once
// Everything a detector puts over the plot of its own trace, computed without a display: the
// segments excluded after abrupt changes, the threshold and baseline lines of the switched-on
// sets, a triangle just beyond each event's peak, a bar along each event's span and the bars of
// the event rate per time bin; and the hit test of the triangles under the mouse. A plot paints
// the shapes after its trace and passes its clicks to `eventDetectSelectAtMouse`.
//
// Coordinates: the plot rectangle is normalised (a negative size allowed); point i lies at
// x0 + (msOfPoint(i) / 1000 - s) x W / (e - s) for the visible range (s, e) in seconds, value v at
// y0 + (v - top) x H / (bottom - top), `top` being the detector's displayMax() at the edge y0 and
// `bottom` its displayMin(). Main thread only.

#include "events/eventDetect.h"
#include "events/eventDetectOverlayLines.h"
#include "core/geometry.h"

#include <cstdint>
#include <vector>

struct EventOverlayTriangle {
    vec2<double> apex, left, right;   // the apex points at the peak
    vec2<double> peak;                // the peak's own pixel (the apex lies 2 pixels beyond it)
    RGBColor colour;
    int32_t set = 0;
    int64_t event = 0;                // index in the set's events
    bool selected = false;            // the detector's selected event: it blinks on the screen
};

struct EventOverlaySpan {
    double x0 = 0, x1 = 0, y = 0;     // a 3-pixel bar along the plot's edge at y0
    RGBColor colour;
    int32_t set = 0;
    bool selected = false;
};

struct EventOverlayRateBar {
    double left = 0, right = 0, top = 0, bottom = 0;   // standing on the edge opposite y0
    RGBColor colour;
    int32_t set = 0;
};

struct EventOverlayShapes {
    // Closed outlines of the excluded segments (trace, then back along the baseline), filled in
    // (0.6, 0.8, 1.0) at alpha 0.2.
    std::vector<std::vector<vec2<double>>> excluded;
    std::vector<EventOverlayLine> lines;
    std::vector<EventOverlayTriangle> triangles;
    std::vector<EventOverlaySpan> spans;
    std::vector<EventOverlayRateBar> rateBars;
    bool empty() const
    {
        return excluded.empty() && lines.empty() && triangles.empty() && spans.empty() && rateBars.empty();
    }
};

// The detector's overlay over `plotRect` for the visible range in seconds. Nothing unless the
// results are valid and the display mode is not 0. Bit 0 of the display mode: the triangles;
// bit 1: the span bars; bit 2: the rate bars; an event is drawn only when its start and end both
// lie among the visible points. The lines follow the two preferences given. The rate of the last
// bin is taken over the part of it the trace covers unless keepLastBinRate is set.
// `visiblePoints`, when given, are the points pointAtMs gives for the range's start and end (a
// caller drawing many detectors over one time axis finds them once).
EventOverlayShapes eventDetectOverlayShapes(const EventDetect& d, const rectT<double>& plotRect,
                                            vec2<double> visibleSec, bool keepLastBinRate, bool showThreshold,
                                            bool showBaseline, const vec2<int64_t>* visiblePoints = nullptr);

// Before drawing: a detector whose overlay would be drawn against an empty baseline buffer
// (events read back from a file) gets its baseline again by a baseline-only run over its own
// values, with the lines shown or not, since its triangles stand on that baseline.
void eventDetectRebuildOverlayBaseline(EventDetect& d);

// The event whose triangle lies under the mouse (the plot view's own coordinates): the sets in
// order, each set's events in order, the first hit wins. Candidates lie within 4 pixels across and
// 7 pixels up or down; a candidate is hit only on the pixels of its triangle. False unless the
// results are valid and the detector has data.
bool eventDetectHitTest(const EventDetect& d, const rectT<double>& plotRect, vec2<double> visibleSec,
                        vec2<double> mouse, int32_t* setOut, int32_t* eventOut,
                        const vec2<int64_t>* visiblePoints = nullptr);

// The value axis and trace length of a view whose detector keeps no trace of its own (an A/D
// window's detector runs over the window's channel): the values at the rectangle's top and
// bottom edges and the points of the trace.
struct EventHitAxis {
    double top = 0;
    double bottom = 0;
    int64_t pointCount = 0;
};
// The same hit test on that axis, over the visible points given.
bool eventDetectHitTest(const EventDetect& d, const EventHitAxis& axis, const rectT<double>& plotRect,
                        vec2<int64_t> visiblePoints, vec2<double> mouse, int32_t* setOut, int32_t* eventOut);

// The point under the mouse (as the hit test finds it: the visible points spread over the
// rectangle's width) and the value at the mouse's height; false without data or when the point
// lies outside the trace.
bool eventDetectPointAtMouse(const EventDetect& d, const rectT<double>& plotRect, vec2<double> visibleSec,
                             vec2<double> mouse, int64_t* pointOut, double* valueOut,
                             const vec2<int64_t>* visiblePoints = nullptr);

// The hit test; on a hit that event becomes the selected one and the event-information dialog
// shows it again. Nothing is redrawn here.
bool eventDetectSelectAtMouse(EventDetect& d, const rectT<double>& plotRect, vec2<double> visibleSec,
                              vec2<double> mouse, const vec2<int64_t>* visiblePoints = nullptr);
bool eventDetectSelectAtMouse(EventDetect& d, const EventHitAxis& axis, const rectT<double>& plotRect,
                              vec2<int64_t> visiblePoints, vec2<double> mouse);
