#pragma once
// What the on-line window draws of a running sweep at one idle tick: only the newly read part,
// only whole pixel columns, nothing until more than 2 pixels of new trace have come, and, with
// scrolling on, how far the picture and the displayed time move when the sweep runs past the
// right edge. The window applies the plan to its sweep bitmap.

#include <cstdint>

struct OscilloDrawPlan {
    bool nothing = false;     // the display range holds no points: nothing drawn or marked
    bool wait = false;        // too little new trace: pointsDrawn stays
    int64_t n = 0;            // points counted as drawn after this step (the new pointsDrawn)
    int64_t i0 = 0, i1 = 0;   // the display range in points, after scrolling
    int64_t scrollPoints = 0; // how many points the display range moved right
    int64_t scrollPixels = 0; // how many pixel columns the picture moves left
    double newStart = 0, newEnd = 0;   // the display range in seconds, after scrolling
    int64_t first = 0, last = 0;       // the points to draw
    double x0 = 0, x1 = 0;             // their x in the bitmap
    bool draw = false;        // the part spans more than 0 pixels
};

// n points per channel read, pointsDrawn already drawn, of a sweep of pointsPerChannel; the
// display range start..end in seconds; interval in seconds (not above 0: 1); a bitmap of w
// pixel columns.
OscilloDrawPlan oscilloDrawPlan(int64_t n, int64_t pointsDrawn, int64_t pointsPerChannel, double start, double end,
                                double interval, int64_t w, bool scrollSw);
