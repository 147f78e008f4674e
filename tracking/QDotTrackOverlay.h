#pragma once
// What the quantum-dot tracker draws over its image's frame: the preview detections as red
// circles while the tracker dialog is open, else every trajectory as lines through its points
// in the trajectory's colour (only the last frames of each with tails on).

#include "core/geometry.h"
#include "sequence/core/QDotTrajectories.h"

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

struct QDotOverlayItem {
    enum Kind { Circle, Path } kind = Path;
    std::vector<vec2<double>> points;   // view units: the circle's centre, or the path
    double diameter = 10;
    uint16_t rgb[3] = {61440, 0, 0};
    double lineWidth = 1;
};

// The colour of trajectory `index` (-1: the garbage trajectory) by the tracker's colour coding:
// its palette material, or in D mode the colour table entry of its D.
void qdotTrajectoryColour(const QDotTrackerT& tracker, int64_t index, uint16_t rgb[3]);
// The colour table index of D in D mode: t = (D - dMin) / (dMax - dMin) clamped to [0, 1] (0
// when dMax equals dMin or t is undefined), index trunc(t^(1/gamma) * 256) at most 255.
int qdotColourIndex(double D, double dMin, double dMax, double gamma);

// The items for the panel showing `source` (image pixels) at `destination` (view units).
std::vector<QDotOverlayItem> qdotOverlayItems(SeqImageOnDisk& image, const rectT<int>& source,
                                              const rectT<double>& destination);
