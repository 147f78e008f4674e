#pragma once
// What the sequence window draws over the frame besides the ROIs, worked out without a display:
// the pixels the record's comment marks ("pix(x,y)"), the borders of the camera sub-regions, and
// the plus-shaped cells of a pixel mark. Positions are sensor (unbinned) pixels, as the frame's
// source rectangle is.

#include "core/geometry.h"

#include <QString>

#include <vector>

class SeqImageOnDisk;

// Every "pix(" of the comment followed by two integers "x,y", in order; others are skipped.
std::vector<vec2<int>> commentPixelMarks(const QString& comment);

// The sub-region borders to stroke, from the last sub-region to the first: none for a sparse
// image, a line-band image (F0 mode 2), an image that does not show its sub-regions, fewer
// sub-regions than `minimumCount` (tile columns x rows when either is set, else the
// sub-rectangles), or with "BioImage_showSubrectBoundary" off (on by default, written back).
std::vector<rectT<int>> subregionBorders(SeqImageOnDisk& image, int minimumCount);

// The cells of a pixel mark at (x, y): two bars one cell thick and five long, centred on it, as
// the horizontal bar then the vertical one (x, y, width, height).
std::vector<rectT<int>> pixelMarkCells(vec2<int> pixel);

// The ROI layers (ROIs, plane overlay, particle results) are left out while the sub-regions are
// drawn rotated.
bool roiLayersShown(const SeqImageOnDisk& image);

// Whether a part of the overlays whose view rectangle is `part` is drawn for a refresh of
// `dirty` (null: everything is drawn): when the part, grown by `reach` on every side (what a
// stroke paints beyond its path: half its width and the pixel it lands in), meets the dirty
// rectangle. Either rectangle may have negative sizes.
bool overlayPartInDirty(const rectT<double>& part, const rectT<double>* dirty, double reach);
