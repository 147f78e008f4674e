// The scale bar's stored bytes, its place in the window, its hit test and its label.
#include <gtest/gtest.h>

#include "ScaleBar.h"

#include <cstring>
#include <limits>

namespace {

TEST(ScaleBarParam, PackedBytesRoundTrip)
{
    ScaleBarRec bar;
    bar.show = bar.showLabel = true;
    bar.fontSize = 12;
    bar.lineWidth = 3;
    bar.left = bar.top = true;
    uint8_t p[6] = {};
    scaleBarToParam(bar, p);
    const uint8_t expected[6] = {0x8C, 0xFF, 0xFF, 0xFF, 0xC3, 0x10};
    EXPECT_EQ(0, std::memcmp(p, expected, 6));

    ScaleBarRec back;
    back.show = false;
    back.fontSize = 1;
    back.lineWidth = 9;
    back.left = back.top = false;
    scaleBarFromParam(back, p, 25.0f);
    EXPECT_TRUE(back.show && back.showLabel && back.left && back.top);
    EXPECT_EQ(back.fontSize, 12);
    EXPECT_EQ(back.lineWidth, 3);
    EXPECT_EQ(back.colour[0], 0xFF00);
    EXPECT_EQ(back.length, 25.0f);
}

TEST(ScaleBarParam, ZeroBytesKeepTheRecordAndZeroLengthReadsAsHundred)
{
    ScaleBarRec bar;
    bar.show = true;
    bar.lineWidth = 4;
    const uint8_t zero[6] = {0, 0, 0, 0, 0xC3, 0x10};
    for (const float stored : {0.0f, -3.0f}) {
        scaleBarFromParam(bar, zero, stored);
        EXPECT_EQ(bar.length, 100.0f);
        EXPECT_TRUE(bar.show);
        EXPECT_EQ(bar.lineWidth, 4);
    }
}

TEST(ScaleBarGeometry, PlacedInEachCorner)
{
    ScaleBarRec bar;
    bar.show = true;
    bar.pixelSize = 0.5f;
    bar.length = 10.0f;
    const rectT<double> R(0, 0, 512, 512);
    struct Case {
        bool left, top;
        vec2<double> ofs;
        double x0, y;
    };
    // 40 points long at scale 2; the bottom edge leaves max(12 + 3, 10) + 1 points.
    const Case cases[] = {
        {false, false, {0, 0}, 462, 496},
        {true, true, {0, 0}, 10, 10},
        {true, false, {0, 0}, 10, 496},
        {false, true, {0, 0}, 462, 10},
        {true, true, {-4, 7}, 6, 17},
    };
    for (const Case& c : cases) {
        bar.left = c.left;
        bar.top = c.top;
        vec2<double> a(0, 0), b(0, 0);
        ASSERT_EQ(0, scaleBarGeometry(bar, vec2<double>(2, 2), R, c.ofs, a, b));
        EXPECT_DOUBLE_EQ(a.x, c.x0);
        EXPECT_DOUBLE_EQ(a.y, c.y);
        EXPECT_DOUBLE_EQ(b.x, c.x0 + 40);
        EXPECT_DOUBLE_EQ(b.y, c.y);
    }
    // A flipped rectangle places the bar as its normalised form does.
    bar.left = bar.top = false;
    vec2<double> a(0, 0), b(0, 0);
    ASSERT_EQ(0, scaleBarGeometry(bar, vec2<double>(2, 2), rectT<double>(512, 512, -512, -512), {0, 0}, a, b));
    EXPECT_DOUBLE_EQ(a.x, 462);
    EXPECT_DOUBLE_EQ(a.y, 496);
}

TEST(ScaleBarGeometry, NoBarWithoutSizes)
{
    ScaleBarRec ok;
    ok.show = true;
    ok.pixelSize = 1;
    ScaleBarRec hidden = ok, noLength = ok, noPixel = ok, nanPixel = ok;
    hidden.show = false;
    noLength.length = 0;
    noPixel.pixelSize = -1;
    nanPixel.pixelSize = std::numeric_limits<float>::quiet_NaN();
    vec2<double> a(0, 0), b(0, 0);
    EXPECT_EQ(0, scaleBarGeometry(ok, {1, 1}, {0, 0, 200, 200}, {0, 0}, a, b));
    for (const ScaleBarRec* r : {&hidden, &noLength, &noPixel, &nanPixel}) {
        EXPECT_EQ(256, scaleBarGeometry(*r, {1, 1}, {0, 0, 200, 200}, {0, 0}, a, b));
        EXPECT_FALSE(scaleBarHitTest(*r, {1, 1}, {0, 0, 200, 200}, {0, 0}, vec2<double>(10, 10)));
    }
}

TEST(ScaleBarHitTest, WithinSixPoints)
{
    ScaleBarRec bar;
    bar.show = true;
    bar.pixelSize = 1;
    bar.length = 50;
    const rectT<double> R(0, 0, 300, 300);   // bar from (10, 10) to (60, 10)
    EXPECT_TRUE(scaleBarHitTest(bar, {1, 1}, R, {0, 0}, vec2<double>(30, 15.9)));
    EXPECT_FALSE(scaleBarHitTest(bar, {1, 1}, R, {0, 0}, vec2<double>(30, 16.0)));
    EXPECT_TRUE(scaleBarHitTest(bar, {1, 1}, R, {0, 0}, vec2<double>(65.9, 10)));
    EXPECT_FALSE(scaleBarHitTest(bar, {1, 1}, R, {0, 0}, vec2<double>(66, 10)));
    // The dragged bar is hit where it is drawn.
    EXPECT_TRUE(scaleBarHitTest(bar, {1, 1}, R, {100, 40}, vec2<double>(130, 50)));
}

TEST(ScaleBarLabel, DecimalsByRange)
{
    const struct {
        float length;
        const char* text;
    } cases[] = {{0.05f, "0.05 µm"}, {0.5f, "0.5 µm"}, {25.0f, "25 µm"}, {1.0f, "1 µm"}, {0.1f, "0.1 µm"}};
    for (const auto& c : cases) {
        ScaleBarRec bar;
        bar.length = c.length;
        EXPECT_EQ(scaleBarLabel(bar), QString::fromUtf8(c.text));
    }
}

} // namespace
