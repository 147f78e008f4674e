#include <gtest/gtest.h>

#include "ephys/windows/AdDisplayMath.h"

#include <cmath>

using namespace addisp;

TEST(AdDisplayMath, ThreeSignificantDigitsRoundHalfUp)
{
    struct Case {
        double in, out;
    } cases[] = {
        {12.34, 12.3},   {0.004567, 0.00457}, {1234.5, 1230},   {0.01234, 0.0123}, {12.35, 12.4},
        {-12.35, -12.4}, {999.5, 1000},       {9.995, 10.0},    {0, 0},            {1, 1},
        {100, 100},      {0.1, 0.1},          {65535, 65500},   {3.14159, 3.14},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.out, roundSignificant3(c.in), std::fabs(c.out) * 1e-12) << c.in;
}

TEST(AdDisplayMath, OneSignificantDigit)
{
    struct Case {
        double in;
        int digit, exponent;
    } cases[] = {{3.7, 4, 0}, {9.6, 1, 1}, {0.25, 3, -1}, {1500, 2, 3}, {-0.07, 7, -2}, {1, 1, 0}, {10, 1, 1}};
    for (const Case& c : cases) {
        int d = 0, e = 0;
        ASSERT_TRUE(roundSignificant1(c.in, &d, &e)) << c.in;
        EXPECT_EQ(c.digit, d) << c.in;
        EXPECT_EQ(c.exponent, e) << c.in;
    }
    int d = 0, e = 0;
    EXPECT_FALSE(roundSignificant1(0, &d, &e));
    EXPECT_FALSE(roundSignificant1(NAN, &d, &e));
}

TEST(AdDisplayMath, ShownTexts)
{
    EXPECT_EQ("12.3", limitText(12.34));
    EXPECT_EQ("0.00457", limitText(0.004567));
    EXPECT_EQ("-1230", limitText(-1234.5));
    EXPECT_EQ("0", limitText(0));
    // gain x scale / 10: 1000 x 0.1 / 10 = 10 is not above 10; 12.34 is.
    EXPECT_EQ("10.000/div", valuePerDivText(1000, 0.1));
    EXPECT_EQ("12.3/div", valuePerDivText(1234, 0.1));
    EXPECT_EQ("0.500/div", valuePerDivText(50, 0.1));
    // A 0.5 s record: ms per division, 5.00; a 20 s record: s per division, 2.00.
    bool ms = false;
    EXPECT_EQ("50.00", timePerDivText(0.5, &ms));
    EXPECT_TRUE(ms);
    EXPECT_EQ("msec/div", timePerDivUnit(0.5));
    EXPECT_EQ("2.00", timePerDivText(20, &ms));
    EXPECT_FALSE(ms);
    EXPECT_EQ("sec/div", timePerDivUnit(20));
    EXPECT_EQ("0.0500", timePerDivText(0.0005));
    EXPECT_EQ("0.0500", displayTimeText(0.05));
    EXPECT_EQ("0.100", displayTimeText(0.1));
    EXPECT_EQ("12.000", displayTimeText(12));
}

TEST(AdDisplayMath, SpanDecimals)
{
    struct Case {
        double span;
        int decimals;
    } cases[] = {{0, 3}, {1e-16, 3}, {0.5, 3}, {12, 1}, {2000, 0}, {0.04, 4}, {-0.04, 4}, {1, 3}, {NAN, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(c.decimals, spanDecimals(c.span)) << c.span;
}

// The 1-2-5 sequence: a 3.7 mV range steps up to 5 and down to 2; 9.6 rounds to 10 and steps
// up to 20; four steps go through the sequence.
TEST(AdDisplayMath, GainStepsFollowOneTwoFive)
{
    struct Case {
        double range;
        int code;
        double expected;
    } cases[] = {
        {3.7, 21, 5},   {3.7, 20, 2},   {9.6, 21, 20},  {9.6, 20, 5}, {1, 20, 0.5},  {2, 20, 1}, {5, 20, 2},
        {7, 20, 5},     {1, 21, 2},     {2, 21, 5},     {5, 21, 10},  {1, 23, 10 * 2}, {10, 22, 0.5}, {4.4, 21, 5},
    };
    const double scale = 0.001;   // 1 count = 1 uV: ranges in mV are gains / 1000
    for (const Case& c : cases) {
        const int32_t gain = int32_t(std::lround(c.range / scale));
        EXPECT_EQ(int32_t(std::lround(c.expected / scale)), steppedGain(gain, scale, c.code))
            << c.range << " code " << c.code;
    }
    // Clamped to the 16-bit display width; unknown codes and a zero scale change nothing.
    EXPECT_EQ(65535, steppedGain(60000, 1.0, 23));
    EXPECT_EQ(1, steppedGain(1, 1.0, 22));
    EXPECT_EQ(0, steppedGain(100, 1.0, 24));
    EXPECT_EQ(0, steppedGain(100, 0.0, 21));
}

TEST(AdDisplayMath, GainFromSliderPercent)
{
    // scale 0.01, slider at 50: the range becomes 2 units, the gain 200.
    EXPECT_EQ(200, gainFromPercent(0.01, 50));
    // The ends of the slider: the narrowest range (1 x 10^0 counts) and the widest, 65535
    // snapped down to 5 x 10^4.
    EXPECT_EQ(1, gainFromPercent(1.0, 0));
    EXPECT_EQ(50000, gainFromPercent(1.0, 100));
    EXPECT_EQ(1, gainFromPercent(0.0, 50));
    // The slider position of a gain is the inverse place on the logarithmic scale.
    EXPECT_NEAR(100.0, gainSliderValue(1, 0.5), 1e-9);
    EXPECT_NEAR(0.0, gainSliderValue(65535, 0.5), 1e-9);
    EXPECT_NEAR(100.0 - 100.0 * std::log10(256.0) / std::log10(65535.0), gainSliderValue(256, 0.5), 1e-9);
    EXPECT_NEAR(0.0, gainSliderValue(100, 0.0), 1e-12);
    // Round trip: the gain from a slider position snaps to 1-2-5, near the position's range.
    for (double pos : {10.0, 30.0, 50.0, 70.0, 90.0}) {
        const int32_t g = gainFromPercent(0.1, 100.0 - pos);
        EXPECT_NEAR(pos, gainSliderValue(g, 0.1), 100.0 * std::log10(2.5) / std::log10(65535.0) + 1e-9) << pos;
    }
}

TEST(AdDisplayMath, CentreStaysAndOffsetSteps)
{
    EXPECT_EQ(-50, centredOffset(200, 0, 300));   // centre 100 stays: 100 - 150
    EXPECT_EQ(50, centredOffset(200, 0, 100));
    // One division of gain 1000 at scale 0.1 is 10 units = 100 counts: offsets snap to the grid.
    // -130 lies on the grid line below, -200.
    EXPECT_EQ(-300, steppedOffset(1000, -130, 0.1, 20));
    EXPECT_EQ(-100, steppedOffset(1000, -130, 0.1, 21));
    EXPECT_EQ(-700, steppedOffset(1000, -130, 0.1, 22));
    EXPECT_EQ(300, steppedOffset(1000, -130, 0.1, 23));
    EXPECT_EQ(-130, steppedOffset(1000, -130, 0.1, 5));
    // A division below one count steps by one count.
    EXPECT_EQ(11, steppedOffset(2, 10, 0.1, 21));
}

// Typed limits and gains per division are decimals divided by the channel's scale; where the
// exact quotient is a whole number of counts that number is taken (0.57 mV at 0.01 mV a count
// is 57 counts), which binary division alone (56.99999999999999) truncated to one count less.
// Expected counts are the exact decimal quotients.
TEST(AdDisplayMath, TypedValuesGiveTheirExactCounts)
{
    const struct {
        double value, scale, zero;
        int expected;
    } limits[] = {
        {0.57, 0.01, 0, 57},       {-0.57, 0.01, 0, -57},    {0.57, 0.01, 100, 157}, {0.29, 0.01, -3, 26},
        {0.575, 0.01, 0, 57},      {0.0149, 0.01, 0, 1},      {-0.0149, 0.01, 0, -1}, {0.003, 0.001, 0, 3},
        {1000, 0.01, 0, 32767},    {-1000, 0.01, 0, -32768},
    };
    for (const auto& c : limits)
        EXPECT_EQ(c.expected, countOfValue(c.value, c.scale, c.zero)) << c.value << " / " << c.scale << " + " << c.zero;

    const struct {
        double perDiv, scale;
        int expected;
    } gains[] = {
        {0.57, 0.01, 570}, {0.05, 2e-5, 25000}, {0.7, 0.001, 7000}, {0.1234, 0.01, 123},
        {0, 0.01, 1},      {1e6, 0.01, 65535},
    };
    for (const auto& c : gains)
        EXPECT_EQ(c.expected, gainFromPerDivision(c.perDiv, c.scale)) << c.perDiv << " per division at " << c.scale;

    // One step down from a range of 1.31 (65534 counts of 2e-5) is 0.5: 25000 counts.
    EXPECT_EQ(25000, steppedGain(65534, 2e-5, 20));
    EXPECT_EQ(500, steppedGain(1234, 1e-5, 20));   // 0.01234 -> one down: 0.005
}

// A vertical drag of 1000 pt upward shrinks the span to 5 % (the most); a downward drag of
// 40 pt triples it; the time under the press stays under the mouse.
TEST(AdDisplayMath, PanAndZoomOfTheTimeRange)
{
    auto r = panZoomRange(0, 1, 250, 500, 250, -500, 0, 500);
    EXPECT_NEAR(0.05, r.second - r.first, 1e-12);
    EXPECT_NEAR(0.5, (r.first + r.second) / 2, 1e-12);
    r = panZoomRange(0, 1, 250, 100, 250, 140, 0, 500);
    EXPECT_NEAR(3.0, r.second - r.first, 1e-12);
    EXPECT_NEAR(-1.0, r.first, 1e-12);
    // A horizontal drag pans: the press time (0.2 s at x 100) moves to x 300.
    r = panZoomRange(0, 1, 100, 50, 300, 50, 0, 500);
    EXPECT_NEAR(-0.4, r.first, 1e-12);
    EXPECT_NEAR(0.6, r.second, 1e-12);
    // 20 pt up narrows by d = 1, slowed above 0.8 to 0.82.
    r = panZoomRange(2, 4, 0, 20, 0, 0, 0, 400);
    EXPECT_NEAR(2 * (1 - 0.82), r.second - r.first, 1e-12);
    EXPECT_NEAR(2.0, r.first, 1e-12);
    // A view of no width keeps the start as the fixed time.
    r = panZoomRange(1, 2, 0, 0, 0, 0, 0, 0);
    EXPECT_NEAR(1.0, r.first, 1e-12);
    EXPECT_NEAR(2.0, r.second, 1e-12);
}

TEST(AdDisplayMath, GainDragAndReadouts)
{
    EXPECT_EQ(500, dragGain(1000, 20));
    EXPECT_EQ(2000, dragGain(1000, -20));
    EXPECT_EQ(1000, dragGain(1000, 0));
    EXPECT_EQ(1, dragGain(1, 1e9));
    EXPECT_EQ(65535, dragGain(60000, -100));
    // The readout maps the bottom to L and the top to H, also for an inverted range.
    EXPECT_DOUBLE_EQ(-5, readoutValue(-5, 5, 100, 100, 100));
    EXPECT_DOUBLE_EQ(5, readoutValue(-5, 5, 100, 100, 0));
    EXPECT_DOUBLE_EQ(5, readoutValue(5, -5, 100, 100, 100));
    EXPECT_DOUBLE_EQ(-5, readoutValue(5, -5, 100, 100, 0));
    EXPECT_DOUBLE_EQ(7, readoutValue(7, 9, 100, 0, 50));
    // The wheel moves the offset by 4 x delta / h of the displayed range.
    EXPECT_EQ(100 + 400, wheelOffset(100, 1, 100, 0, 9999));
    EXPECT_EQ(100 - 4, wheelOffset(100, -1, 100, 0, 99));
    EXPECT_EQ(100, wheelOffset(100, 1, 0, 0, 99));
    EXPECT_EQ(100 + 4, wheelOffset(100, 100, 100, 5, 0));   // an empty range counts one
}

// Spans of other recordings over a displayed interval 1000 .. 1002 s drawn 400 pt wide from 10.
TEST(AdDisplayMath, TimeBarsOfOtherRecordings)
{
    struct Case {
        const char* what;
        double t0, t1;
        bool drawn;
        double x, length;
    } cases[] = {
        {"inside", 1000.5, 1001.5, true, 110, 200},
        {"over the whole interval", 990, 1010, true, 10 - 2000, 4000},
        {"ends exactly at the start", 999, 1000, true, 10 - 200, 200},
        {"starts exactly at the stop", 1002, 1003, true, 410, 200},
        {"ends 1 ms before the start", 999, 999.999, false, 0, 0},
        {"starts 1 ms after the stop", 1002.001, 1003, false, 0, 0},
    };
    for (const Case& c : cases) {
        double x = -1, len = -1;
        ASSERT_EQ(c.drawn, timeBar(c.t0, c.t1, 1000, 1002, 10, 400, &x, &len)) << c.what;
        if (c.drawn) {
            EXPECT_NEAR(c.x, x, 1e-6) << c.what;
            EXPECT_NEAR(c.length, len, 1e-6) << c.what;
        }
    }
    // A displayed interval of no length: a bar of no length at the left edge.
    double x = -1, len = -1;
    ASSERT_TRUE(timeBar(999, 1001, 1000, 1000, 10, 400, &x, &len));
    EXPECT_EQ(10, x);
    EXPECT_EQ(0, len);
}

// Labels wanted at one place (channels at one level) are laid apart, below each other while the
// area has room, then above, then beside; a label covering nothing keeps its place.
TEST(AdDisplayMath, LabelsAtOneLevelAreLaidApart)
{
    const QRectF area(0, 0, 400, 100);
    const auto noneOverlap = [](const std::vector<QRectF>& r) {
        for (size_t i = 0; i < r.size(); ++i)
            for (size_t j = i + 1; j < r.size(); ++j)
                if (r[i].intersects(r[j]))
                    return false;
        return true;
    };
    struct Case {
        std::vector<QRectF> wanted;
        std::vector<QRectF> placed;
    } cases[] = {
        // apart already: kept
        {{QRectF(3, 10, 40, 12), QRectF(3, 40, 40, 12)}, {QRectF(3, 10, 40, 12), QRectF(3, 40, 40, 12)}},
        // four at one level: stacked downwards
        {{QRectF(3, 20, 40, 12), QRectF(3, 20, 40, 12), QRectF(3, 20, 40, 12), QRectF(3, 20, 40, 12)},
         {QRectF(3, 20, 40, 12), QRectF(3, 32, 40, 12), QRectF(3, 44, 40, 12), QRectF(3, 56, 40, 12)}},
        // near the bottom: the second goes above
        {{QRectF(3, 80, 40, 12), QRectF(3, 80, 40, 12)}, {QRectF(3, 80, 40, 12), QRectF(3, 68, 40, 12)}},
        // partly covering: just below the one placed
        {{QRectF(3, 20, 40, 12), QRectF(3, 26, 40, 12)}, {QRectF(3, 20, 40, 12), QRectF(3, 32, 40, 12)}},
    };
    for (const Case& c : cases) {
        const std::vector<QRectF> got = spreadLabels(c.wanted, area);
        ASSERT_EQ(got.size(), c.placed.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.placed[i]) << i;
        EXPECT_TRUE(noneOverlap(got));
    }
    // No room above or below: beside the one covered, still apart and whole.
    const QRectF flat(0, 0, 400, 14);
    const std::vector<QRectF> beside = spreadLabels({QRectF(3, 1, 40, 12), QRectF(3, 1, 40, 12), QRectF(3, 1, 40, 12)}, flat);
    EXPECT_TRUE(noneOverlap(beside));
    for (const QRectF& r : beside) {
        EXPECT_EQ(r.top(), 1);
        EXPECT_LE(r.right(), flat.right());
    }
    EXPECT_TRUE(spreadLabels({}, area).empty());
}
