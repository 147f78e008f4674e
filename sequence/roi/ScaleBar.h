#pragma once
// The scale bar of an image: a horizontal bar of a chosen length in micrometres in a corner of
// the image window, with an optional label giving the length. Here: the record, its six packed
// bytes in the stored parameter record, where the bar goes in a window and whether a point is on
// it. Drawing is done by the image view.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>

struct ScaleBarRec {
    float pixelSize = 0.0f;   // micrometres per image pixel
    float length = 100.0f;    // micrometres
    bool show = false;
    bool showLabel = false;
    uint16_t colour[3] = {65535, 65535, 65535};
    int32_t lineWidth = 1;    // points
    int32_t fontSize = 12;    // points; no label below 1
    bool left = true;
    bool top = true;
};

// Reads the stored bar: the stored length (0 or below reads as 100); when the first four packed
// bytes are all 0 nothing else is read and the record keeps its values.
void scaleBarFromParam(ScaleBarRec& bar, const uint8_t packed[6], float storedLength);
// Writes the packed bytes (the length and pixel size are stored by the caller).
void scaleBarToParam(const ScaleBarRec& bar, uint8_t packed[6]);

// What a line scan changes: a column of its frame is a sample along the scan line, not a pixel
// of the specimen, and a row is one scan of the line.
struct ScaleBarLineScan {
    double samplesPerLine = 0;   // the frame's width in image pixels (samples along the line)
    double scanLineLength = 0;   // the scan line's length in image pixels (truncated)
    double lineMs = 1000;        // milliseconds from one row to the next
};

// Places the bar for a display scale (points per image pixel) in the image's rectangle in the
// window, moved by `offsetPts` (the user's drag, in points). 256 for a hidden bar or a length or
// pixel size of 0 or below; else 0 with the bar's ends in `a` and `b` (same y). On a line scan
// the bar spans the samples that cover its length along the scan line (none for a scan line
// of length 0).
statusT scaleBarGeometry(const ScaleBarRec& bar, vec2<double> scale, const rectT<double>& rect, vec2<double> offsetPts,
                         vec2<double>& a, vec2<double>& b, const ScaleBarLineScan* lineScan = nullptr);

// True when `q` lies less than 6 points from the placed bar.
bool scaleBarHitTest(const ScaleBarRec& bar, vec2<double> scale, const rectT<double>& rect, vec2<double> offsetPts,
                     vec2<double> q, const ScaleBarLineScan* lineScan = nullptr);

// The time bar of a line scan: the largest power of ten milliseconds not above a fifth of the
// time the rectangle shows (`rectHeightPts` / `pointsPerRow` rows of `lineMs` each); 0 when it
// shows no time. Its length in points is ms / lineMs x pointsPerRow.
double scaleBarTimeBarMs(double lineMs, double rectHeightPts, double pointsPerRow);
// The time bar's vertical line: from the bar's right end (its left end for a bar at the left),
// going down for a bar at the top and up for one at the bottom. False when it has no length.
bool scaleBarTimeBarLine(const ScaleBarRec& bar, vec2<double> a, vec2<double> b, double timeBarMs, double lineMs,
                         double pointsPerRow, vec2<double>& from, vec2<double>& to);

// The label: the length with no decimal from 1 µm up, one from 0.1 µm, two below; on a line
// scan followed by ", <n> ms" with the time bar's milliseconds (a bar below 1 ms with the
// decimals its power of ten needs).
QString scaleBarLabel(const ScaleBarRec& bar);
QString scaleBarLabel(const ScaleBarRec& bar, double timeBarMs);

// The drag offsets every image shares, in whole points of the window added to the bar's place
// in its corner, so that the bar keeps its distance from the corner at any zoom and on every
// image. A fractional value stored by an earlier version reads as its whole part; a new one is
// stored rounded to whole points.
vec2<double> scaleBarOffset();
void setScaleBarOffset(vec2<double> ofs);
