#pragma once
// The path measured by Shift-clicks in an image: each click adds a point, written to the Log as
// its position (µm when the image has a pixel size, else pixels), with the path's length summed
// and the angle at each bend when the preferences ask; releasing Shift writes the total and
// clears the path. The view strokes the path through its points.
//
// Preferences, read at every click: "BioImage_positionLengthMeasure_format" (1 "(x, y) unit"
// joined by tabs; 2 "x<tab>y<tab>unit" joined by tabs; any other, 3 by default, the same one per
// line), "BioImage_positionLengthMeasure_length" (sum the length, default on) and
// "BioImage_positionLengthMeasure_showAngle" (default off).

#include "core/geometry.h"

#include <QString>

#include <vector>

struct LengthMeasure {
    double totalLength = 0;                 // in the unit of the positions
    std::vector<vec2<double>> viewPoints;   // the clicks in view coordinates: the stroked path
    std::vector<vec2<double>> positions;    // the clicks as pixels, x the pixel size when above 0

    bool running() const { return !viewPoints.empty(); }
    // Adds a click at `viewPoint` over the pixel position `pixel`; returns the text for the Log
    // (the point, and the bend's angle from the third point on).
    QString addPoint(vec2<double> viewPoint, vec2<double> pixel, float pixelSizeUm);
    // The text of the small label beside the mouse at `mouseView`: the distance from the last
    // click in unbinned image pixels (view distances over `viewScale`, view units per binned
    // pixel, times the binning), as "%.1f µm" with a pixel size above 0, else "%.1f pix".
    // Empty while nothing runs.
    QString labelText(vec2<double> mouseView, vec2<double> viewScale, vec2<int> binning, float pixelSizeUm) const;
    // Ends the measurement; returns the total-length line for the Log ("" for fewer than two
    // points, with the length preference off, or when nothing runs).
    QString finish(float pixelSizeUm);
};
