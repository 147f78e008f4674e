#pragma once
// What the quantum-dot tracker draws over its image's frame: the preview detections as red
// circles while the tracker dialog is open, else every trajectory as lines through its points
// in the trajectory's colour (only the last frames of each with tails on).

#include "core/geometry.h"
#include "sequence/core/QDotTrajectories.h"
#include "tracking/QDotColorCoding.h"

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

struct QDotOverlayItem {
    // A label is drawn with its right edge at points[0].x and its baseline at points[0].y; a
    // square is filled, 5 x 5 view units about points[0].
    enum Kind { Circle, Path, Label, Square } kind = Path;
    std::vector<vec2<double>> points;   // view units: the circle's centre, or the path
    int64_t label = 0;
    double diameter = 10;
    uint16_t rgb[3] = {61440, 0, 0};
    double lineWidth = 1;
};

// The colour of trajectory `index` (-1: the garbage trajectory) by the tracker's colour coding:
// its palette material, or in D mode the colour table entry of its D.
void qdotTrajectoryColour(const QDotTrackerT& tracker, int64_t index, uint16_t rgb[3]);
// The OpenGL material of trajectory `index` (-1: the garbage trajectory): its palette material
// (an index above 21 used as 22); in D mode the garbage material for -1, else from the colour c
// of its D: ambient trunc(0.3 c), diffuse c, specular the ambient colour, shininess 0.3.
QDotMaterial qdotMaterialOfSpot(const QDotTrackerT& tracker, int64_t index);
// The colour table index of D in D mode: t = (D - dMin) / (dMax - dMin) at most 1, index
// trunc(t^(1/gamma) * 256) in 0 .. 255 (gamma 0 as 1; an infinite power 255); 0 when dMax
// equals dMin, D lies below dMin or t is undefined.
int qdotColourIndex(double D, double dMin, double dMax, double gamma);
// The colour table index of D when the trajectories are coloured by D over the Ratio display
// range (lower L, span W): trunc((D - L) x 255 / W) clamped to 0 .. 255; 0 when W is 0 or D
// undefined.
int qdotDColourIndex(double D, double lower, double span);

// What the trajectory lists contribute: number labels (the drawer's switch), and the selected
// trajectory, chunk (of the drawer's runs when the trajectory has any, else of its chunks) and
// point (in that chunk), -1 for none. The selection is drawn last, in synapse colour 3, with its
// start mark (colour 4) when no chunk is chosen and the point's blue square in its frame.
struct QDotOverlayOptions {
    bool labels = false;
    bool synapseOverlay = false;   // the synapse map laid over the frame (by the view)
    bool showImage = true;         // the frame itself is drawn
    int32_t currentSpot = -1, currentSegment = -1, currentPoint = -1;
};

// The items for the panel showing `source` (image pixels) at `destination` (view units).
std::vector<QDotOverlayItem> qdotOverlayItems(SeqImageOnDisk& image, const rectT<int>& source,
                                              const rectT<double>& destination,
                                              const QDotOverlayOptions& options = QDotOverlayOptions());
