#pragma once
// Rotated copies of an image, which stays as it is. The quarter turn turns every plane of every
// frame, channel, z slice and sub-region at full precision by 90 degrees from x toward y (the
// free rotation's direction: clockwise on the screen, whose y runs down); the free
// rotation turns the displayed frame of one sub-region by a whole number of degrees into a
// single-frame image just large enough for the turned rectangle, without interpolation (each
// pixel takes the source pixel its centre maps back into, truncated; pixels from outside are 0).
// On failure `out` stays empty.

#include "core/qvStatus.h"

#include <QString>

#include <memory>

class SeqImageOnDisk;

// The copy turned a quarter: the source's settings, layout, counts and frame times, a pixel-format
// rectangle of exchanged width and height, every sub-rectangle exchanged likewise; a fresh data
// ID. 0, 256 when the source holds no data, -108.
statusT makeQuarterTurnImage(SeqImageOnDisk* src, std::unique_ptr<SeqImageOnDisk>& out);

// Geometry of a free rotation of a w x h rectangle at (left, top): the integer offset of the
// turned corners and the size of the new image (each truncated toward zero).
struct FreeRotationGeometry {
    int x0 = 0, y0 = 0;
    int width = 0, height = 0;
};
FreeRotationGeometry freeRotationGeometry(int left, int top, int width, int height, int degrees);

// The displayed frame of sub-region `region` turned by `degrees` (positive turns from x toward
// y): the display mode's data (ratio modes give float values), one channel, one frame, the
// source's binning, display settings and magnification; its data ID the first 10 letters of
// the source's name. 256 when the new image would be narrower or lower than 2 pixels; the frame
// data's or the set-up's status.
statusT makeFreeRotationImage(SeqImageOnDisk* src, int region, int degrees, std::unique_ptr<SeqImageOnDisk>& out);

// The title of a rotated copy: the source's name (at most 11 letters) and the angle.
QString rotatedImageTitle(SeqImageOnDisk* src, double degrees);
