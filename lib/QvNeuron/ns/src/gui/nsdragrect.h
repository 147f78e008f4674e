#pragma once
// The rubber-band rectangle a mouse tool stretches between the point where a drag began and the
// current point, in view pixels. Plain values: nothing is allocated and nothing fails.
//
// Typical use: on button down set the widest bounds, begin at the press point and set the
// minimum size (6 in the zoom tool, 0 elsewhere); on button up end at the release point; a
// rectangle that is not big enough is a click, otherwise clamp, normalize and test again.

#include <cstdint>

struct _NsDragRect {
    int32_t startX = 0, startY = 0;
    int32_t endX = 0, endY = 0;
    // Kept with left <= right and top <= bottom.
    int32_t boundsLeft = 0, boundsTop = 0, boundsRight = 0, boundsBottom = 0;
    int32_t moved = 0;     // cleared when a drag begins
    int32_t minSize = 0;   // pixels along each axis for the rectangle to count as dragged
};
using NsDragRect = _NsDragRect;

// Swaps left/right and top/bottom when they come reversed.
void ns_drag_rect_set_bounds(NsDragRect* rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The widest signed 32-bit bounds.
void ns_drag_rect_set_widest_bounds(NsDragRect* rect);
void ns_drag_rect_set_min_size(NsDragRect* rect, int32_t size);
// Start := (x, y), moved := 0; the end corner stays as it was.
void ns_drag_rect_begin(NsDragRect* rect, int32_t x, int32_t y);
void ns_drag_rect_end(NsDragRect* rect, int32_t x, int32_t y);
// |end - start| >= minSize along both axes (differences taken in 64 bits).
bool ns_drag_rect_is_big_enough(const NsDragRect* rect);
// Per axis start <= end.
void ns_drag_rect_normalize(NsDragRect* rect);
// Both corners into the bounds.
void ns_drag_rect_clamp(NsDragRect* rect);
// end - start + 1: both corner pixels count (meant for a normalized rectangle).
int32_t ns_drag_rect_width(const NsDragRect* rect);
int32_t ns_drag_rect_height(const NsDragRect* rect);
void ns_drag_rect_size(const NsDragRect* rect, int32_t* width, int32_t* height);
