#include "lib/QvNeuron/ns/src/gui/nsdragrect.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

void ns_drag_rect_set_bounds(NsDragRect* rect, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (left > right)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    rect->boundsLeft = left;
    rect->boundsTop = top;
    rect->boundsRight = right;
    rect->boundsBottom = bottom;
}

void ns_drag_rect_set_widest_bounds(NsDragRect* rect)
{
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    ns_drag_rect_set_bounds(rect, lo, lo, hi, hi);
}

void ns_drag_rect_set_min_size(NsDragRect* rect, int32_t size) { rect->minSize = size; }

void ns_drag_rect_begin(NsDragRect* rect, int32_t x, int32_t y)
{
    rect->startX = x;
    rect->startY = y;
    rect->moved = 0;
}

void ns_drag_rect_end(NsDragRect* rect, int32_t x, int32_t y)
{
    rect->endX = x;
    rect->endY = y;
}

bool ns_drag_rect_is_big_enough(const NsDragRect* rect)
{
    // In 64 bits: corners at the two ends of the 32-bit range would overflow the difference.
    const int64_t dx = std::llabs(int64_t(rect->endX) - rect->startX);
    const int64_t dy = std::llabs(int64_t(rect->endY) - rect->startY);
    return dx >= rect->minSize && dy >= rect->minSize;
}

void ns_drag_rect_normalize(NsDragRect* rect)
{
    if (rect->endX < rect->startX)
        std::swap(rect->startX, rect->endX);
    if (rect->endY < rect->startY)
        std::swap(rect->startY, rect->endY);
}

void ns_drag_rect_clamp(NsDragRect* rect)
{
    rect->startX = std::clamp(rect->startX, rect->boundsLeft, rect->boundsRight);
    rect->endX = std::clamp(rect->endX, rect->boundsLeft, rect->boundsRight);
    rect->startY = std::clamp(rect->startY, rect->boundsTop, rect->boundsBottom);
    rect->endY = std::clamp(rect->endY, rect->boundsTop, rect->boundsBottom);
}

int32_t ns_drag_rect_width(const NsDragRect* rect) { return int32_t(int64_t(rect->endX) - rect->startX + 1); }

int32_t ns_drag_rect_height(const NsDragRect* rect) { return int32_t(int64_t(rect->endY) - rect->startY + 1); }

void ns_drag_rect_size(const NsDragRect* rect, int32_t* width, int32_t* height)
{
    if (width)
        *width = ns_drag_rect_width(rect);
    if (height)
        *height = ns_drag_rect_height(rect);
}
