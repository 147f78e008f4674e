#pragma once
// The pixels of a ROI shape inside one stored sub-region of a frame: the offsets of
// the shape's pixels in the sub-region's row-major block, kept in the shape element
// so that every further frame and measurement with the same key reuses them.

#include <cstdint>
#include <vector>

#include "sequence/roi/Roi.h"
#include "core/arrayT.h"
#include "core/geometry.h"
#include "core/listT.h"

// The element's cached pixel offsets (row order, top row first, each row left to
// right), rebuilt first when the key differs: the oval switch, the binning, the
// sub-region rectangle (binned pixels) and the exclusion mask (one bit per pixel of
// the sub-region, least significant bit first, set = left out; null: none). The list
// stays valid until the next rebuild of the same element, as does `*runEnds` (when given): the
// index past the last offset of each run of consecutive offsets of the list.
listT<int>* roiPixelMaskCached(Roi::Element* element, bool oval, const vec2<int>* binning,
                               const rectT<int>* subregionRect, const unsigned char* exclude,
                               const std::vector<int32_t>** runEnds = nullptr);

// One flag per point: inside the closed polygon (even-odd rule, horizontal ray
// toward increasing x).
heapT<bool> polygonContainsPoints(const listT<vec2<double>>& vertices, const heapT<vec2<int>>& points);
