// What the oscilloscope draws at each tick (whole pixel columns, the 2-pixel wait, scrolling)
// and the trend fields (2-minute bins against the last 6 minutes), over hand-worked cases.
#include <gtest/gtest.h>

#include "ephys/online/oscilloDraw.h"
#include "ephys/online/onlineTrend.h"

namespace {

TEST(OscilloDrawPlan, Table)
{
    const struct {
        const char* what;
        int64_t n, drawn, perChannel;
        double start, end, interval;
        int64_t w;
        bool scroll;
        // expected
        bool nothing, wait, draw;
        int64_t newDrawn, first, last, scrollPoints, scrollPixels;
        double x0, x1;
    } cases[] = {
        {"2 pixels of new trace wait", 1, 0, 1000, 0, 0.1, 0.001, 200, false, false, true, false, 0, 0, 0, 0, 0, 0, 0},
        {"more than 2 pixels draw", 3, 0, 1000, 0, 0.1, 0.001, 200, false, false, false, true, 3, 0, 2, 0, 0, 0, 4},
        // Half a pixel a point: point 9 shares its column with point 8, so only 0..8 are drawn.
        {"only whole columns", 10, 0, 1000, 0, 0.1, 0.001, 50, false, false, false, true, 9, 0, 8, 0, 0, 0, 4},
        {"a complete sweep draws its last point", 100, 99, 100, 0, 0.1, 0.001, 200, false, false, false, false, 100, 99,
         99, 0, 0, 198, 198},
        {"past the end with scrolling", 150, 100, 1000, 0, 0.1, 0.001, 200, true, false, false, true, 150, 100, 149, 50,
         100, 100, 198},
        {"past the end without scrolling", 150, 90, 1000, 0, 0.1, 0.001, 200, false, false, false, true, 150, 90, 100, 0,
         0, 180, 200},
        {"an empty display range", 50, 0, 1000, 0.05, 0.05, 0.001, 200, false, true, false, false, 0, 0, 0, 0, 0, 0, 0},
        {"an interval of 0 counts as 1 s", 50, 0, 1000, 0, 0.5, 0, 200, false, true, false, false, 0, 0, 0, 0, 0, 0, 0},
        // Regression: a range this wide overflowed the point difference.
        {"a range beyond any sweep", 3, 0, 1000, -1e300, 1e300, 0.001, 200, false, false, true, false, 0, 0, 0, 0, 0, 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OscilloDrawPlan p = oscilloDrawPlan(c.n, c.drawn, c.perChannel, c.start, c.end, c.interval, c.w, c.scroll);
        EXPECT_EQ(p.nothing, c.nothing);
        EXPECT_EQ(p.wait, c.wait);
        if (c.nothing || c.wait) {
            EXPECT_EQ(p.n, c.drawn);   // pointsDrawn stays
            continue;
        }
        EXPECT_EQ(p.draw, c.draw);
        EXPECT_EQ(p.n, c.newDrawn);
        EXPECT_EQ(p.first, c.first);
        EXPECT_EQ(p.last, c.last);
        EXPECT_EQ(p.scrollPoints, c.scrollPoints);
        EXPECT_EQ(p.scrollPixels, c.scrollPixels);
        EXPECT_DOUBLE_EQ(p.x0, c.x0);
        EXPECT_DOUBLE_EQ(p.x1, c.x1);
        if (c.scrollPoints > 0) {
            EXPECT_DOUBLE_EQ(p.newStart, c.start + c.scrollPoints * c.interval);
            EXPECT_DOUBLE_EQ(p.newEnd, c.end + c.scrollPoints * c.interval);
        }
    }
}

// A point in the middle of each given bin (bin b: ages 120 b to 120 b + 119).
std::vector<OnlineTrendPoint> trendPoints(double now, const std::vector<std::pair<int, double>>& binValues)
{
    std::vector<OnlineTrendPoint> pts;
    for (auto it = binValues.rbegin(); it != binValues.rend(); ++it)   // oldest first
        pts.push_back({now - 120.0 * it->first - 60.0, it->second});
    return pts;
}

TEST(OnlineTrend, PercentagesOfTheLastSixMinutes)
{
    const double now = 5000;
    // Bins 0-2 average 100 (ref 1 %); 95 and 105 exactly are red, 94.9 blue, empty bins 0.
    std::vector<OnlineTrendPoint> pts =
        trendPoints(now, {{0, 90}, {1, 100}, {2, 110}, {3, 95}, {4, 105}, {5, 94.9}, {14, 200}});
    pts.insert(pts.begin(), {now - 1800.5, 1e6});   // older than 1799 s: the walk stops before it
    OnlineTrendFields f;
    ASSERT_TRUE(onlineTrendFields(pts, now, &f));
    EXPECT_DOUBLE_EQ(f.percent[14], 90.0);   // the newest bin is the last field
    EXPECT_DOUBLE_EQ(f.percent[12], 110.0);
    EXPECT_DOUBLE_EQ(f.percent[11], 95.0);
    EXPECT_TRUE(f.red[11]);
    EXPECT_DOUBLE_EQ(f.percent[10], 105.0);
    EXPECT_TRUE(f.red[10]);
    EXPECT_NEAR(f.percent[9], 94.9, 1e-9);
    EXPECT_FALSE(f.red[9]);
    EXPECT_DOUBLE_EQ(f.percent[0], 200.0);   // bin 14, the oldest
    EXPECT_DOUBLE_EQ(f.percent[5], 0.0);
    EXPECT_FALSE(f.red[5]);
}

TEST(OnlineTrend, FieldsStayUntilTheLastSixMinutesHoldValues)
{
    OnlineTrendFields f;
    f.percent.fill(-1);
    EXPECT_FALSE(onlineTrendFields(trendPoints(1000, {{0, 5}, {1, 5}, {3, 5}}), 1000, &f));
    EXPECT_FALSE(onlineTrendFields(trendPoints(1000, {{0, -5}, {1, 5}, {2, -5}}), 1000, &f));   // mean not above 0
    EXPECT_FALSE(onlineTrendFields({}, 1000, &f));
    EXPECT_EQ(f.percent[0], -1);
}

TEST(OnlineTrend, PointsAheadOfTheRecordingTimeWithinTwoMinutesCountAsNewest)
{
    // Age -100 falls into bin 0 (truncated toward zero); age -120 is left out.
    std::vector<OnlineTrendPoint> pts = trendPoints(1000, {{1, 100}, {2, 100}});
    pts.push_back({1000 + 100, 130});
    pts.push_back({1000 + 120, 1e6});
    OnlineTrendFields f;
    ASSERT_TRUE(onlineTrendFields(pts, 1000, &f));
    EXPECT_NEAR(f.percent[14], 130.0 / 110.0 * 100.0, 1e-9);
}

} // namespace
