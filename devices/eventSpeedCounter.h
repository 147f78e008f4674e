#pragma once
// The running event rate of an edge train: for every event the number of events inside a
// sliding window of W seconds that ends there, divided by the window (or by the time since the
// start while that is shorter). Computed incrementally, so that a growing train only costs
// its new events. Window-free.

#include "core/geometry.h"
#include "plot/graphPrimitives.h"
#include "core/listT.h"

#include <cstdint>

class EventSpeedCounter {
public:
    listT<double> speedsSec{0, 1000};   // times of the curve's points
    listT<double> speedsHz{0, 1000};    // rates, events per second
    double speedWindowSec = 3.0;        // W
    vec2<long> speedIdx{0, 0};          // x newest event processed, y oldest event in the window
    int64_t speedN = 0;                 // events inside the window
    double speedHzMax = 0;              // largest rate so far

    EventSpeedCounter();

    // Starts the curve again: no events processed, the curve the single point (0 s, 0 Hz).
    void resetSpeedCounter();

    // Processes the events of `eventsSec` (rising edges at even indices) that are new since
    // the last call. Needs W > 0 and at least two edges; false when nothing was computed.
    //
    // Event 0 marks the start of counting and is not itself counted: the window starts at
    // event 1, so the count never drops below the events really inside it. The rate divides
    // by the smaller of W and the event's time in full precision; an event at or before the
    // start time (time <= 0) is divided by W.
    bool catchup(const arrayT<double>& eventsSec);

    // The rate polyline for the time range `secRange` (start, end) mapped onto `rect`
    // (x: the range over the width; y: 0 ... speedHzMax over the height): it starts at
    // (0 s, 0 Hz) and passes every curve point. Empty with fewer than two curve points or
    // when either mapping has no extent.
    graph::Path speedPath(const vec2<double>& secRange, const rectT<double>& rect) const;
};
