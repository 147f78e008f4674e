// The colour-table belt: value and row mapping, row colours, handle hit tests and drags.
#include "image/core/LutBelt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(LutBelt, ValueAndRowMapping)
{
    LutBelt b;
    b.lutRange = vec2<double>(0, 4095);
    EXPECT_NEAR(b.val2lut(2048), 2048 * 255.0 / 4095, 1e-12);
    EXPECT_EQ(b.val2lut(-5), 0.0);
    EXPECT_EQ(b.val2lut(5000), 255.0);
    EXPECT_EQ(b.val2lut(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_NEAR(b.lut2val(127.9), 127 * 4095 / 255.0, 1e-9);
    b.lutRange = vec2<double>(7, 7);
    EXPECT_EQ(b.val2lut(100), 0.0);
    const rectT<double> f = b.beltFrame();
    EXPECT_EQ(f.o, vec2<double>(0, 10));
    EXPECT_EQ(f.s, vec2<double>(15, 256));
}

TEST(LutBelt, RowColours)
{
    struct Inverted : LutBelt {
        bool inverted() const override { return true; }
    };
    LutBelt b;
    b.lutRange = vec2<double>(0, 255);
    b.setDispRange(vec2<double>(0, 255));
    EXPECT_EQ(b.rowColour(0), 0);
    EXPECT_EQ(b.rowColour(255), 255);
    b.setDispRange(vec2<double>(100, 110));
    EXPECT_EQ(b.rowColour(99), 0);
    EXPECT_EQ(b.rowColour(105), 117);  // (105 x 255 - 100 x 256) / 10 = 117.5
    EXPECT_EQ(b.rowColour(200), 255);
    b.setDispRange(vec2<double>(50, 50));
    EXPECT_EQ(b.rowColour(10), -1);  // no colour rows; the marks are still drawn
    Inverted v;
    v.setDispRange(vec2<double>(0, 255));
    EXPECT_EQ(v.rowColour(0), 255);
}

TEST(LutBelt, HandleHitTests)
{
    LutBelt b;
    b.lutRange = vec2<double>(0, 255);
    b.setDispRange(vec2<double>(50, 200));
    const double maxY = b.beltMaxY(), minY = b.beltMinY();
    EXPECT_EQ(maxY, 266 - 200.0);
    struct Case {
        vec2<double> p;
        bool max, min, lutMax, lutMin;
    };
    const Case cases[] = {
        {{22, maxY}, true, false, false, false},     // 7 right of the belt
        {{23, maxY}, false, false, false, false},    // 8 right: nothing
        {{-1, maxY}, false, false, false, false},
        {{5, minY + 5}, false, true, false, false},
        {{5, 12}, false, false, true, false},        // top end
        {{5, 264}, false, false, false, true},       // bottom end
        {{5, 150}, false, false, false, false},
    };
    for (const Case& c : cases) {
        b.mousePosTest(c.p);
        EXPECT_EQ(b.isMax, c.max) << c.p.x << "," << c.p.y;
        EXPECT_EQ(b.isMin, c.min) << c.p.x << "," << c.p.y;
        EXPECT_EQ(b.isLutMax, c.lutMax) << c.p.x << "," << c.p.y;
        EXPECT_EQ(b.isLutMin, c.lutMin) << c.p.x << "," << c.p.y;
    }
    // The display maximum on the top edge: the display handle wins.
    b.setDispRange(vec2<double>(0, 255));
    b.mousePosTest(vec2<double>(5, 12));
    EXPECT_TRUE(b.isMax);
    EXPECT_EQ(b.cursorAt(vec2<double>(5, 12)), 9075);
    b.setDispRange(vec2<double>(50, 200));
    EXPECT_EQ(b.cursorAt(vec2<double>(5, 12)), 9080);
    EXPECT_EQ(b.cursorAt(vec2<double>(5, 150)), 0);
}

TEST(LutBelt, DraggingTheEndsAndTheHandles)
{
    LutBelt b;
    b.lutRange = vec2<double>(0, 255);
    b.setDispRange(vec2<double>(0, 255));
    int ups = 0, changes = 0;
    b.mouseUpDone = [&] { ++ups; };
    b.changing = [&] { ++changes; };
    // The top end dragged 10 up: belt index 256 + 10 through the range in force.
    b.setDispRange(vec2<double>(0, 200));  // the top end is then the nearest handle at y 10
    ASSERT_TRUE(b.mouseDown(vec2<double>(5, 10)));
    ASSERT_TRUE(b.isLutMax);
    b.setDispRange(vec2<double>(0, 255));
    b.mouseDragged(vec2<double>(5, 0));
    EXPECT_EQ(b.lutRange.y, 266.0);
    b.mouseDragged(vec2<double>(5, 0));  // the next step maps through the range just set
    EXPECT_NEAR(b.lutRange.y, 266 * 266 / 255.0, 1e-9);
    b.mouseUp();
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(changes, 0);
    // The display maximum dragged to the middle of the belt.
    b.lutRange = vec2<double>(0, 256);
    b.setDispRange(vec2<double>(0, 200));
    ASSERT_TRUE(b.mouseDown(vec2<double>(5, b.beltMaxY())));
    ASSERT_TRUE(b.isMax);
    b.mouseDragged(vec2<double>(5, 138));  // 128 above the bottom at 266
    EXPECT_EQ(b.dispRange().y, 128.0);
    EXPECT_EQ(changes, 1);
    // A setter that refuses swaps the held limit.
    struct Refusing : LutBelt {
        statusT setDispMax(double) override { return 256; }
    };
    Refusing r;
    r.setDispRange(vec2<double>(0, 200));
    ASSERT_TRUE(r.mouseDown(vec2<double>(5, r.beltMaxY())));
    r.mouseDragged(vec2<double>(5, 100));
    EXPECT_TRUE(r.isMin);
    EXPECT_FALSE(r.isMax);
    // A LUT range of no width is one unit wide for the drag.
    LutBelt z;
    z.lutRange = vec2<double>(5, 5);
    z.setDispRange(vec2<double>(5, 5));
    ASSERT_TRUE(z.mouseDown(vec2<double>(5, 266)));
    EXPECT_EQ(z.lutrange0, vec2<double>(5, 6));
}
