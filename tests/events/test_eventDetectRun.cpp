// The detection step of a set over hand-worked traces (each threshold rule, gaps, short events,
// peak ties, both directions), the raw noise level, and runs over parts of a trace: events
// carry on from one part into the next as they would in a single run.
#include <gtest/gtest.h>

#include "eventDetectRun.h"
#include "eventVectorTrace.h"

#include <cmath>
#include <vector>

namespace {

using RunVectorTrace = EventVectorTrace;

struct RunSpan {
    int32_t start, end, peak;
    float amp;
};

std::vector<RunSpan> runSpans(const EventDetectSet& s)
{
    std::vector<RunSpan> out;
    for (int64_t k = 0; k < s.events.count(); ++k) {
        const EventDetectUnit& u = s.events.data()[k];
        out.push_back({u.startPos, u.endPos, u.peakPos, u.peakAmp});
    }
    return out;
}

bool operator==(const RunSpan& a, const RunSpan& b)
{
    return a.start == b.start && a.end == b.end && a.peak == b.peak && a.amp == b.amp;
}

// Only set `index` detects, with an absolute threshold; the detector's other sets are off.
EventDetectSet& onlyAbsoluteSet(EventDetect& d, int index, float thr, float gapMs, float leastMs)
{
    for (EventDetectSet& x : d.sets)
        x.usesw = false;
    EventDetectSet& s = d.sets[index];
    s.usesw = true;
    s.detectThresReal = thr;
    s.trigHysteresis = s.trigNoise = false;
    s.permissibleGapMsec = gapMs;
    s.leastNecessaryMsec = leastMs;
    return s;
}

void PrintTo(const RunSpan& s, std::ostream* os) { *os << "[" << s.start << ".." << s.end << " peak " << s.peak << " " << s.amp << "]"; }

TEST(EventDetectRun, DetectionStepTable)
{
    const struct {
        const char* what;
        int trigMode;   // 0 absolute, 1 hysteresis, 2 noise-scaled
        float thr, gapMs, leastMs, sigma;
        std::vector<float> trace;
        std::vector<RunSpan> expected;
    } cases[] = {
        {"absolute, two events", 0, 3, 0, 0, 1, {0, 0, 5, 6, 4, 0, 0, 7, 0}, {{2, 4, 3, 6}, {7, 7, 7, 7}}},
        {"a gap of two points is bridged, three are not", 0, 3, 2, 0, 1, {0, 5, 0, 0, 5, 0, 0, 0, 5}, {{1, 4, 4, 5}, {8, 8, 8, 5}}},
        // Events are dropped once the gap has passed when end - start is below the least count.
        {"short events dropped after the gap", 0, 3, 0, 2, 1, {0, 5, 0, 0, 5, 5, 0, 5, 5, 5, 0}, {{7, 9, 9, 5}}},
        {"upward ties move the peak later", 0, 3, 0, 0, 1, {0, 6, 6, 0}, {{1, 2, 2, 6}}},
        {"downward ties keep the earlier peak", 0, -3, 0, 0, 1, {0, -5, -7, -7, 0}, {{1, 3, 2, -7}}},
        {"downward threshold is strict", 0, -3, 0, 0, 1, {0, -3, -3.5f, 0}, {{2, 2, 2, -3.5f}}},
        {"upward threshold includes the level", 0, 3, 0, 0, 1, {0, 3, 0}, {{1, 1, 1, 3}}},
        {"noise-scaled level", 2, 3, 0, 0, 2, {0, 5, 6, 7, 0}, {{2, 3, 3, 7}}},
        // Hysteresis: starts above thr·sigma, ends at or below gap·sigma; a short one is dropped
        // at its end (end - start + 1 below the least count).
        {"hysteresis", 1, 3, 1, 3, 1, {0, 4, 2, 1.5f, 0.5f, 4, 0.2f, 0}, {{1, 4, 1, 4}}},
        {"hysteresis downward", 1, -3, -1, 0, 1, {0, -3, -2, -0.5f, 0}, {{1, 3, 1, -3}}},
        // Regression: a gap of more points than int64 holds overflowed when added to the end.
        {"a gap beyond any trace", 0, 3, 1e30f, 0, 1, {0, 5, 0, 0, 5}, {{1, 4, 4, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EventDetect d;
        EventDetectSet& s = d.sets[0];
        s.usesw = true;
        s.detectThresReal = c.thr;
        s.permissibleGapMsec = c.gapMs;
        s.leastNecessaryMsec = c.leastMs;
        s.trigHysteresis = c.trigMode == 1;
        s.trigNoise = c.trigMode == 2;
        eventDetectSetPrepare(s, 1.0);
        for (size_t i = 0; i < c.trace.size(); ++i)
            EXPECT_EQ(eventDetectSetStep(s, int64_t(i), c.trace[i], 0.0f, c.sigma), 0);
        EXPECT_EQ(runSpans(s), c.expected);
        if (s.events.count() > 0) {
            EXPECT_EQ(s.events.data()[0].noiseAtDetect, c.trigMode == 2 ? c.sigma : 0.0f);
        }
        // A switched-off set takes nothing.
        EventDetectSet& off = d.sets[1];
        eventDetectSetPrepare(off, 1.0);
        for (size_t i = 0; i < c.trace.size(); ++i)
            eventDetectSetStep(off, int64_t(i), c.trace[i], 0.0f, c.sigma);
        EXPECT_EQ(off.events.count(), 0);
    }
}

TEST(EventDetectRun, AreaAndBaseline)
{
    EventDetect d;
    EventDetectSet& s = onlyAbsoluteSet(d, 0, 1, 0, 0);
    eventDetectSetPrepare(s, 0.5);
    const float v[] = {10, 12, 13, 11.5f, 10};
    for (int i = 0; i < 5; ++i)
        eventDetectSetStep(s, i, v[i], 10.0f, 1.0f);
    ASSERT_EQ(s.events.count(), 1);
    EXPECT_FLOAT_EQ(s.events.data()[0].areaSum, 2 + 3 + 1.5f);
    EXPECT_FLOAT_EQ(s.events.data()[0].peakAmp, 3);
    EXPECT_EQ(s.events.data()[0].isDetected, 1);
    EXPECT_EQ(s.events.data()[0].userPeakPos, -1);
}

TEST(EventDetectRun, SettingsInPoints)
{
    EventDetectSet s;
    s.leastNecessaryMsec = 0.99f;
    s.permissibleGapMsec = -2;
    s.slopeDetectWidthMsec = 1.0f;
    s.maxAmpDetectWidthMsec = 2.5f;
    eventDetectSetPrepare(s, 0.1);
    EXPECT_EQ(s.leastNecessaryPts, 9);   // 0.99 / 0.1 truncated
    EXPECT_EQ(s.permissibleGapPts, 0);
    EXPECT_EQ(s.slopeDetectWidthPts, 10);
    EXPECT_EQ(s.maxAmpDetectWidthPts, 25);
    EXPECT_EQ(eventDetectMsecToPoints(5, 0), 5);
    EXPECT_EQ(eventDetectMsecToPoints(5, -1), 5);
}

TEST(EventDetectRun, RawNoiseLevelIsThePopulationDeviation)
{
    EventDetect d;
    RunVectorTrace t;
    t.v = {1, 2, 3, 4, 100};
    EXPECT_FLOAT_EQ(eventDetectRawNoiseLevel(d, t, 0, 3, nullptr), float(std::sqrt(1.25)));
    const double limit = 3.5;   // |x - 0| < 3.5: 1, 2, 3
    EXPECT_FLOAT_EQ(eventDetectRawNoiseLevel(d, t, 0, 4, &limit), float(std::sqrt(2.0 / 3.0)));
    const double none = 0.5;
    EXPECT_EQ(eventDetectRawNoiseLevel(d, t, 0, 4, &none), 0.0f);
}

TEST(EventDetectRun, PartsOfASweepFindWhatOneRunFinds)
{
    RunVectorTrace t;
    for (int i = 0; i < 400; ++i)
        t.v.push_back(((i / 37) % 3 == 1) ? 6.0 + (i % 5) : 0.25 * (i % 3));
    auto configure = [](EventDetect& d) {
        d.baseline.baselineMethod = 3;
        d.baseline.fixedBaselineVal = 0;
        onlyAbsoluteSet(d, 2, 3, 2, 4);
        for (EventDetectSet& x : d.sets)
            eventDetectSetPrepare(x, 1.0);
    };
    EventDetect whole;
    configure(whole);
    ASSERT_EQ(whole.detectRange(t, 0, 1000), 0);   // the end is clipped to the trace
    EXPECT_TRUE(whole.resultsValid);
    const std::vector<RunSpan> expected = runSpans(whole.sets[2]);
    ASSERT_EQ(expected.size(), 4u);   // points 37-73, 148-184, 259-295, 370-399
    EXPECT_EQ(expected[0].start, 37);
    EXPECT_EQ(expected[0].end, 73);
    EXPECT_EQ(expected[3].end, 399);

    EventDetect parts;
    configure(parts);
    for (int64_t from = 0; from < 400; from += 50)   // cuts inside events too
        ASSERT_EQ(parts.detectRange(t, from, from + 49), 0);
    EXPECT_EQ(runSpans(parts.sets[2]), expected);

    parts.clearDetections();
    EXPECT_EQ(parts.sets[2].events.count(), 0);
    EXPECT_FALSE(parts.resultsValid);
}

TEST(EventDetectRun, RefusedRuns)
{
    RunVectorTrace t;
    EventDetect d;
    d.baseline.baselineMethod = 3;
    EXPECT_EQ(d.detectRange(t, 0, 10), 256);   // no data
    t.v = {0, 9, 0};
    onlyAbsoluteSet(d, 0, 1, 0, 0);
    EXPECT_EQ(d.detectRange(t, 2, 1), 0);      // an empty range changes nothing
    EXPECT_FALSE(d.resultsValid);
    d.baseline.baselineMethod = 0;             // an estimated baseline runs too
    d.baseline.baselineLimitMsec = 0;          // a window under one point estimates nothing
    EXPECT_EQ(d.detectRange(t, 0, 2), 0);
    EXPECT_EQ(d.sets[0].events.count(), 1);    // the 9 stands over the baseline left at 0
    EXPECT_TRUE(d.canRun());
}

} // namespace
