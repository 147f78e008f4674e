// The rubber-band rectangle of the mouse tools.

#include "lib/QvNeuron/ns/src/gui/nsdragrect.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

NsDragRect dragFrom(int32_t sx, int32_t sy, int32_t ex, int32_t ey, int32_t minSize)
{
    NsDragRect r;
    ns_drag_rect_set_widest_bounds(&r);
    ns_drag_rect_begin(&r, sx, sy);
    ns_drag_rect_set_min_size(&r, minSize);
    ns_drag_rect_end(&r, ex, ey);
    return r;
}

} // namespace

TEST(NsDragRect, BigEnoughNeedsTheMinimumAlongBothAxes)
{
    struct Case {
        int32_t dx, dy, minSize;
        bool big;
    } const cases[] = {
        {6, 2, 6, false}, {6, -6, 6, true}, {-6, 6, 6, true}, {5, 9, 6, false},
        {0, 0, 0, true},  {1, 0, 0, true},  {-40, -7, 6, true},
    };
    for (const Case& c : cases) {
        const NsDragRect r = dragFrom(100, 100, 100 + c.dx, 100 + c.dy, c.minSize);
        EXPECT_EQ(ns_drag_rect_is_big_enough(&r), c.big) << c.dx << "," << c.dy << " min " << c.minSize;
    }
    // Corners at the two ends of the range: the distance does not overflow.
    const NsDragRect wide = dragFrom(std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(), 10, 6);
    EXPECT_TRUE(ns_drag_rect_is_big_enough(&wide));
}

TEST(NsDragRect, BoundsAreKeptOrdered)
{
    NsDragRect r;
    ns_drag_rect_set_bounds(&r, 10, 40, 2, 5);
    EXPECT_EQ(r.boundsLeft, 2);
    EXPECT_EQ(r.boundsTop, 5);
    EXPECT_EQ(r.boundsRight, 10);
    EXPECT_EQ(r.boundsBottom, 40);
}

TEST(NsDragRect, ClampMovesBothCornersIntoTheBounds)
{
    NsDragRect r;
    ns_drag_rect_set_bounds(&r, 0, 0, 20, 30);
    ns_drag_rect_begin(&r, -5, 3);
    ns_drag_rect_end(&r, 50, 90);
    ns_drag_rect_clamp(&r);
    EXPECT_EQ(r.startX, 0);
    EXPECT_EQ(r.startY, 3);
    EXPECT_EQ(r.endX, 20);
    EXPECT_EQ(r.endY, 30);
}

TEST(NsDragRect, NormalizeSwapsPerAxisAndSizesCountBothCorners)
{
    NsDragRect r = dragFrom(9, 2, 4, 7, 0);
    ns_drag_rect_normalize(&r);
    EXPECT_EQ(r.startX, 4);
    EXPECT_EQ(r.endX, 9);
    EXPECT_EQ(r.startY, 2);
    EXPECT_EQ(r.endY, 7);
    int32_t w = 0, h = 0;
    ns_drag_rect_size(&r, &w, &h);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 6);

    NsDragRect dot = dragFrom(4, 4, 4, 4, 0);
    ns_drag_rect_normalize(&dot);
    EXPECT_EQ(ns_drag_rect_width(&dot), 1);
    EXPECT_EQ(ns_drag_rect_height(&dot), 1);
}

TEST(NsDragRect, BeginClearsMovedAndKeepsTheEndCorner)
{
    NsDragRect r = dragFrom(1, 1, 30, 40, 0);
    r.moved = 1;
    ns_drag_rect_begin(&r, 5, 6);
    EXPECT_EQ(r.moved, 0);
    EXPECT_EQ(r.startX, 5);
    EXPECT_EQ(r.startY, 6);
    EXPECT_EQ(r.endX, 30);
    EXPECT_EQ(r.endY, 40);
    // Ten 32-bit fields, nothing else: the display record embeds two of them.
    EXPECT_EQ(sizeof(NsDragRect), 10 * sizeof(int32_t));
}
