// The scale bar's stored bytes, its place in the window, its hit test and its label.
#include <gtest/gtest.h>

#include "sequence/roi/ScaleBar.h"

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

// A line scan's columns are samples along the scan line: 10 µm at 0.5 µm per pixel is 20 pixels
// of the specimen, which 100 samples over a line of 50 pixels cover with 40 columns.
TEST(ScaleBarGeometry, LineScanBarSpansTheSamplesOfItsLength)
{
    ScaleBarRec bar;
    bar.show = true;
    bar.pixelSize = 0.5f;
    bar.length = 10.0f;
    const rectT<double> R(0, 0, 512, 512);
    struct Case {
        bool left;
        double samples, lineLength;
        double x0, length;
    };
    const Case cases[] = {
        {true, 100, 50, 10, 80},        // 40 columns at scale 2
        {true, 100, 50.9, 10, 80},      // the line's length is truncated
        {true, 50, 100, 10, 20},
        {true, 100, 0, 10, 0},          // a scan line of no length: no bar length
        {false, 100, 50, 462, 80},      // x0 stays where the plain bar of 40 points would start
    };
    for (const Case& c : cases) {
        bar.left = c.left;
        bar.top = true;
        ScaleBarLineScan scan;
        scan.samplesPerLine = c.samples;
        scan.scanLineLength = c.lineLength;
        vec2<double> a(0, 0), b(0, 0);
        ASSERT_EQ(0, scaleBarGeometry(bar, vec2<double>(2, 2), R, {0, 0}, a, b, &scan));
        EXPECT_DOUBLE_EQ(a.x, c.x0) << c.samples << " " << c.lineLength;
        EXPECT_DOUBLE_EQ(b.x - a.x, c.length) << c.samples << " " << c.lineLength;
        // The hit test follows the drawn bar, not the plain bar of 40 points.
        EXPECT_EQ(scaleBarHitTest(bar, vec2<double>(2, 2), R, {0, 0}, vec2<double>(c.x0 + 70, 10), &scan),
                  c.length >= 70 - 6);
    }
}

TEST(ScaleBarTimeBar, LargestPowerOfTenNotAboveAFifthOfTheTimeShown)
{
    struct Case {
        double lineMs, heightPts, pointsPerRow, ms;
    };
    const Case cases[] = {
        {2, 400, 1, 100},      // 800 ms shown: a fifth is 160 ms
        {2, -400, 1, 100},     // a flipped rectangle shows as much
        {1, 500, 1, 100},      // exactly a fifth
        {1, 499, 1, 10},
        {0.5, 512, 2, 10},     // 256 rows of 0.5 ms: 128 ms, a fifth is 25.6 ms
        {1000, 100, 1, 10000},
        {0.001, 100, 1, 0.01},
        {0, 400, 1, 0},        // no line time: no bar
        {2, 0, 1, 0},          // nothing shown
        {2, 400, 0, 0},        // a scale of no extent
    };
    for (const Case& c : cases)
        EXPECT_NEAR(scaleBarTimeBarMs(c.lineMs, c.heightPts, c.pointsPerRow), c.ms, c.ms * 1e-12)
            << c.lineMs << " " << c.heightPts << " " << c.pointsPerRow;
}

TEST(ScaleBarTimeBar, StandsAtTheBarsEndAndPointsIntoTheImage)
{
    ScaleBarRec bar;
    const vec2<double> a(10, 50), b(90, 50);
    struct Case {
        bool left, top;
        double x, toY;
    };
    // 100 ms of 2 ms rows at 3 points per row: 150 points.
    const Case cases[] = {
        {true, true, 10, 200},
        {true, false, 10, -100},
        {false, true, 90, 200},
        {false, false, 90, -100},
    };
    for (const Case& c : cases) {
        bar.left = c.left;
        bar.top = c.top;
        vec2<double> from(0, 0), to(0, 0);
        ASSERT_TRUE(scaleBarTimeBarLine(bar, a, b, 100, 2, 3, from, to));
        EXPECT_DOUBLE_EQ(from.x, c.x);
        EXPECT_DOUBLE_EQ(from.y, 50);
        EXPECT_DOUBLE_EQ(to.x, c.x);
        EXPECT_DOUBLE_EQ(to.y, c.toY);
    }
    vec2<double> from(0, 0), to(0, 0);
    EXPECT_FALSE(scaleBarTimeBarLine(bar, a, b, 0, 2, 3, from, to));
    EXPECT_FALSE(scaleBarTimeBarLine(bar, a, b, 100, 0, 3, from, to));
}

TEST(ScaleBarLabel, LineScansAddTheTimeBar)
{
    ScaleBarRec bar;
    bar.length = 25.0f;
    EXPECT_EQ(scaleBarLabel(bar, 100.0), QString::fromUtf8("25 µm, 100 ms"));
    bar.length = 0.5f;
    EXPECT_EQ(scaleBarLabel(bar, 10000.0), QString::fromUtf8("0.5 µm, 10000 ms"));
}

TEST(ScaleBarLabel, TimeBarsBelowAMillisecondKeepTheirDecimals)
{
    ScaleBarRec bar;
    bar.length = 10.0f;
    struct Case {
        double lineMs, heightPts;
        const char* label;
    };
    // The bars as placed for 400 rows at one point per row.
    const Case cases[] = {
        {0.005, 400, "10 µm, 0.1 ms"},    // 2 ms shown: a fifth is 0.4 ms
        {0.0005, 400, "10 µm, 0.01 ms"},  // 0.2 ms shown
        {0.00005, 400, "10 µm, 0.001 ms"},
        {0.0125, 400, "10 µm, 1 ms"},     // exactly 1 ms stays whole
        {2, 400, "10 µm, 100 ms"},
        {0, 400, "10 µm, 0 ms"},          // no time bar
    };
    for (const Case& c : cases)
        EXPECT_EQ(scaleBarLabel(bar, scaleBarTimeBarMs(c.lineMs, c.heightPts, 1)), QString::fromUtf8(c.label))
            << c.lineMs;
}

} // namespace
