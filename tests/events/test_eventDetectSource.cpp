// What every detector does with the data it reads: a run through valueAt() that replaces the
// sets' events, the parameters and table of a set, and the cyclic selection within a set.

#include "events/eventDetect.h"
#include "events/eventDetectRun.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Values in a vector, 2 ms a point.
class VectorDetector : public EventDetect {
public:
    std::vector<float> v;
    float valueAt(int64_t i) const override { return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : 0.0f; }
    double msOfPoint(int64_t i) const override { return 2.0 * double(i); }
    int64_t pointCount() const override { return int64_t(v.size()); }
    bool hasData() const override { return !v.empty(); }
};

} // namespace

TEST(EventDetectSource, runReplacesEarlierEventsAndKeepsTheRangeInside) {
    VectorDetector d;
    d.sets[0].leastNecessaryMsec = 0;
    d.v = {0, 0, 3, 0, 0, 0, 2, 2, 0, 0};
    ASSERT_EQ(d.detect(0, 1000, false, false), 0);
    ASSERT_EQ(d.sets[0].events.count(), 2);
    EXPECT_EQ(d.sets[0].events.data()[1].startPos, 6);
    EXPECT_EQ(d.sets[0].events.data()[1].endPos, 7);
    // A second run finds the same, not twice as many.
    ASSERT_EQ(d.detect(0, 9, false, false), 0);
    EXPECT_EQ(d.sets[0].events.count(), 2);
    // Only a part.
    ASSERT_EQ(d.detect(4, 9, false, false), 0);
    EXPECT_EQ(d.sets[0].events.count(), 1);

    VectorDetector empty;
    EXPECT_EQ(empty.detect(0, 10, false, false), 256);
}

TEST(EventDetectSource, parametersFollowTheFullRuleInTheDisplayUnit) {
    VectorDetector d;
    d.sets[0].leastNecessaryMsec = 0;
    d.sets[0].slopeDetectWidthMsec = 2.0f;  // one point
    d.v = {0, 0, 3, 0, 0};
    ASSERT_EQ(d.detect(0, 4, false, false), 0);
    const auto rows = d.eventParamDicts(0);
    ASSERT_EQ(rows.size(), 1u);
    // One point after the start, 3 down to 0 over 2 ms.
    EXPECT_DOUBLE_EQ(rows[0].at("slopePerMs"), -1.5);
    // A lone spike: both neighbours outside the band, w = 2, the time of point 2 (4 ms).
    EXPECT_DOUBLE_EQ(rows[0].at("halfWidthSec"), 4.0);
    EXPECT_DOUBLE_EQ(rows[0].at("lapseSec"), 4.0);
    // |3| x one point's 2 ms.
    EXPECT_DOUBLE_EQ(rows[0].at("areaUnderCurve"), 6.0);
    // The table: titles, then the event.
    const QStringList lines = d.eventTableText(0).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("peak time [ms]\tpeak value []\tbase line []\tstart time [ms]\tend time [ms]\t"
                                       "slope [/ms]\thalf width [ms]\tarea under curve [xms]\tpeak frame\tstart frame\t"
                                       "end frame\t"));
    EXPECT_EQ(lines[1], QStringLiteral("4\t3\t0\t4\t4\t-1.5\t4\t6\t2\t2\t2\t"));
    // A set without events: the titles alone.
    EXPECT_EQ(d.eventTableText(1), lines[0] + QStringLiteral("\n"));
    // Each table under its heading: the data name, the set counted from 1.
    EXPECT_EQ(d.allEventTablesText(), d.dataName() + QStringLiteral(" event detect set[1] ") + d.eventTableText(0) +
                                          QStringLiteral("\n"));
}

TEST(EventDetectSource, aSlopeWindowPastTheEndLeavesTheSlopeOut) {
    VectorDetector d;
    d.sets[0].leastNecessaryMsec = 0;
    d.sets[0].slopeDetectWidthMsec = 2.0f;
    d.v = {0, 0, 0, 0, 3};
    ASSERT_EQ(d.detect(0, 4, false, false), 0);
    const auto rows = d.eventParamDicts(0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count("slopePerMs"), 0u);
    // The slope cell stays empty, the columns in place.
    EXPECT_EQ(d.eventTableText(0).split(QLatin1Char('\n')).at(1), QStringLiteral("8\t3\t0\t8\t8\t\t4\t6\t4\t4\t4\t"));
}

// Times follow the detector's own clock (unevenly spaced points), user positions and amplitudes
// replace the detected ones, as the text export reads them.
TEST(EventDetectSource, userPositionsAndUnevenTimesReachThePlotMeasures) {
    class UnevenDetector : public VectorDetector {
    public:
        double msOfPoint(int64_t i) const override { return double(i * i); }
    } d;
    d.sets[0].leastNecessaryMsec = 0;
    d.v = {0, 0, 3, 0, 0};
    ASSERT_EQ(d.detect(0, 4, false, false), 0);
    ASSERT_EQ(d.sets[0].events.count(), 1);
    EventDetectUnit& u = d.sets[0].events.data()[0];
    u.userPeakPos = 3;
    u.useUserAmp = 1;
    u.userPeakAmp = -2.0f;
    const auto rows = d.eventParamDicts(0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("lapseFrame"), 3.0);
    EXPECT_DOUBLE_EQ(rows[0].at("lapseSec"), 9.0);  // 3², in ms
    EXPECT_EQ(rows[0].at("peakVal"), -2.0);
    EXPECT_EQ(rows[0].at("startFrame"), 2.0);
    // Band -2 .. -1 around the user peak: point 3 (0) itself, neighbours 2 and 4 outside: the
    // time between them, 4² - 2² ms.
    EXPECT_DOUBLE_EQ(rows[0].at("halfWidthSec"), 12.0);
}

TEST(EventDetectSource, selectionCyclesWithinTheSet) {
    EventDetect d;
    d.sets[0].events.resize(3, true);
    d.selectedEvent = 2;
    d.nextEvent();
    EXPECT_EQ(d.selectedEvent, 0);
    d.previousEvent();
    EXPECT_EQ(d.selectedEvent, 2);
    d.previousEvent();
    EXPECT_EQ(d.selectedEvent, 1);
    EXPECT_EQ(d.eventCountLabel(), QStringLiteral(" / 3"));
    d.sets[0].events.resize(0);
    d.nextEvent();
    d.previousEvent();
    EXPECT_EQ(d.selectedEvent, 0);
}

// A moving-average detection left the events of its first window out without a word: the run's
// note for the Log says how many points (and ms) it left out, for the moving windows only.
TEST(EventDetectSource, RegressionTheMovingWindowsFirstPointsAreNamedInTheLog)
{
    VectorDetector d;
    d.sets[0].leastNecessaryMsec = 0;
    d.v.assign(40, 0.0f);
    d.v[2] = 3;    // inside the first window
    d.v[30] = 3;   // after it
    d.baseline.baselineMethod = 1;
    d.baseline.baselineLimitMsec = 10;   // 5 points of 2 ms
    ASSERT_EQ(d.detect(0, 39, false, false), 0);
    ASSERT_EQ(d.sets[0].events.count(), 1);
    EXPECT_EQ(d.sets[0].events.data()[0].startPos, 30);
    EXPECT_EQ(eventDetectSkippedWindowNote(d, 0, 39),
              QStringLiteral("event detection: events are not detected in the first 5 points (10 ms) of the range, "
                             "where the moving average's window fills\n"));
    // a range that starts later leaves its own first points out; the end is clipped to the data
    EXPECT_EQ(eventDetectSkippedWindowNote(d, 20, 1000),
              QStringLiteral("event detection: events are not detected in the first 5 points (10 ms) of the range, "
                             "where the moving average's window fills\n"));
    // a range shorter than the window is left out whole
    EXPECT_TRUE(eventDetectSkippedWindowNote(d, 37, 39).contains(QStringLiteral("first 3 points (6 ms)")));
    d.baseline.baselineMethod = 0;
    EXPECT_TRUE(eventDetectSkippedWindowNote(d, 0, 39).endsWith(QStringLiteral("the moving regression's window fills\n")));
    // the other methods walk every point; a window of no point leaves nothing out
    for (int32_t method : {2, 3, 4, 5}) {
        d.baseline.baselineMethod = method;
        EXPECT_TRUE(eventDetectSkippedWindowNote(d, 0, 39).isEmpty()) << method;
    }
    d.baseline.baselineMethod = 1;
    d.baseline.baselineLimitMsec = 0;
    ASSERT_EQ(d.detect(0, 39, false, false), 0);
    EXPECT_TRUE(eventDetectSkippedWindowNote(d, 0, 39).isEmpty());
}
