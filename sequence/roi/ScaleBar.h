#pragma once
// The scale bar of an image: a horizontal bar of a chosen length in micrometres in a corner of
// the image window, with an optional label giving the length. Here: the record, its six packed
// bytes in the stored parameter record, where the bar goes in a window and whether a point is on
// it. Drawing is done by the image view.

#include "geometry.h"
#include "qvStatus.h"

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

// Places the bar for a display scale (points per image pixel) in the image's rectangle in the
// window, moved by `offsetPts` (the user's drag, in points). 256 for a hidden bar or a length or
// pixel size of 0 or below; else 0 with the bar's ends in `a` and `b` (same y).
statusT scaleBarGeometry(const ScaleBarRec& bar, vec2<double> scale, const rectT<double>& rect, vec2<double> offsetPts,
                         vec2<double>& a, vec2<double>& b);

// True when `q` lies less than 6 points from the placed bar.
bool scaleBarHitTest(const ScaleBarRec& bar, vec2<double> scale, const rectT<double>& rect, vec2<double> offsetPts,
                     vec2<double> q);

// The label: the length with no decimal from 1 µm up, one from 0.1 µm, two below.
QString scaleBarLabel(const ScaleBarRec& bar);

// The drag offsets every image shares, in image pixels.
vec2<double> scaleBarOffset();
void setScaleBarOffset(vec2<double> ofs);
