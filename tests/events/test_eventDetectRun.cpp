// The detection step of a set over hand-worked traces (each threshold rule, gaps, short events,
// peak ties, both directions), the raw noise level, and runs over parts of a trace: events
// carry on from one part into the next as they would in a single run.
#include <gtest/gtest.h>

#include "events/eventDetectRun.h"
#include "tests/events/eventVectorTrace.h"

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
        // Events are dropped once the gap has passed when they hold fewer points than the least
        // count (end - start + 1, as at the end of a run).
        {"short events dropped after the gap", 0, 3, 0, 2, 1, {0, 5, 0, 0, 5, 5, 0, 5, 5, 5, 0}, {{4, 5, 5, 5}, {7, 9, 9, 5}}},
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

// The set's own baseline copies the shared one and lays a straight line strictly between each
// event's start and end; a one-point event changes nothing; the fixed method needs no buffer.
TEST(EventDetectRun, StraightBaselinesUnderEvents)
{
    EventDetect d;
    d.baseline.baselineMethod = 1;
    d.baseline.sharedBaseline = heapT<float>(12, true);
    const float shared[12] = {1, 1, 1, 9, 9, 5, 9, 2, 2, 3, 3, 3};
    std::copy(shared, shared + 12, d.baseline.sharedBaseline.data());
    EventDetectSet& s = d.sets[0];
    s.events.resize(2, false);
    s.events.data()[0] = EventDetectUnit{};
    s.events.data()[0].startPos = 2;
    s.events.data()[0].endPos = 7;   // 1 at 2, 2 at 7: 1.2, 1.4, 1.6, 1.8 in between
    s.events.data()[1] = EventDetectUnit{};
    s.events.data()[1].startPos = s.events.data()[1].endPos = 9;
    eventDetectStraightBaselines(s);
    ASSERT_EQ(s.ownBaseline.count(), 12);
    const float expected[12] = {1, 1, 1, 1.2f, 1.4f, 1.6f, 1.8f, 2, 2, 3, 3, 3};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(s.ownBaseline.data()[i], expected[i]) << i;
    EXPECT_EQ(d.baseline.sharedBaseline.data()[4], 9.0f);   // the shared baseline is left alone

    d.baseline.baselineMethod = 3;
    d.baseline.sharedBaseline = heapT<float>();
    eventDetectStraightBaselines(s);
    EXPECT_EQ(s.ownBaseline.count(), 0);
}

// The second pass starts the sets afresh and walks the parts again against the straight lines:
// an event the first pass saw as two excursions over a baseline pulled up under it is one
// plateau of 5 above the line, its area the whole plateau.
TEST(EventDetectRun, SecondPassUnderStraightBaselines)
{
    RunVectorTrace t;
    t.v = {0, 0, 5, 5, 5, 5, 5, 0, 0, 0};
    EventDetect d;
    d.baseline.baselineMethod = 1;
    d.baseline.isStraitBaselineInEachEvent = true;
    EventDetectSet& s = onlyAbsoluteSet(d, 1, 3, 3, 0);
    eventDetectSetPrepare(s, 1.0);
    d.baseline.sharedBaseline = heapT<float>(10, true);
    for (int i = 3; i <= 5; ++i)
        d.baseline.sharedBaseline.data()[i] = 4;
    // The first pass over two parts, as the on-line window walks a sweep.
    eventDetectBeginParts(d);
    for (int i = 0; i < 10; ++i)
        eventDetectSetStep(s, i, float(t.v[size_t(i)]), d.baseline.sharedBaseline.data()[i], 1.0f);
    d.baseline.walkedParts.push_back({0, 4, 1.0f});
    d.baseline.walkedParts.push_back({5, 9, 1.0f});
    ASSERT_EQ(s.events.count(), 1);
    EXPECT_FLOAT_EQ(s.events.data()[0].areaSum, 10.0f);   // only the two ends stood above

    eventDetectFinishRun(d, t, false);
    EXPECT_EQ(d.baseline.sharedBaseline.count(), 0);       // freed: the sets draw their own
    ASSERT_EQ(s.ownBaseline.count(), 10);
    EXPECT_EQ(runSpans(s), (std::vector<RunSpan>{{2, 6, 6, 5.0f}}));
    EXPECT_FLOAT_EQ(s.events.data()[0].areaSum, 25.0f);
    EXPECT_TRUE(d.baseline.walkedParts.empty());
    // Finishing again with nothing walked keeps the events (a second pass would empty the set).
    eventDetectFinishRun(d, t, true);
    EXPECT_EQ(s.events.count(), 1);
}

// The windowed amplitude: the extreme mean of value minus baseline over the window slid from
// an event's start to its end, hand-worked. Fixed baseline 0 unless a shared one is given.
TEST(EventDetectRun, WindowedAmplitudeTable)
{
    const struct {
        const char* what;
        std::vector<double> v;
        std::vector<float> shared;   // empty: the fixed baseline 0
        float thr, preMs, postMs;
        int32_t start, end;
        float expected;
    } cases[] = {
        {"slid over the event, the best window wins", {0, 0, 4, 8, 2, 0, 0}, {}, 1, 1, 1, 2, 4, 14.0f / 3},
        {"downward events take the lowest mean", {0, 0, -4, -8, -2, 0, 0}, {}, -1, 1, 1, 2, 4, -14.0f / 3},
        {"the window is cut at the trace start", {6, 3, 0, 0}, {}, 1, 2, 0, 0, 2, 6.0f},
        {"the window is cut at the trace end", {0, 0, 2, 8}, {}, 1, 0, 3, 2, 3, 8.0f},
        {"measured against the shared baseline", {2, 2, 6, 2}, {2, 2, 2, 2}, 1, 0, 1, 2, 2, 2.0f},
        {"no window leaves the amplitude", {0, 0, 4, 8, 2, 0, 0}, {}, 1, 0.5f, 0.9f, 2, 4, 99.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunVectorTrace t;
        t.v = c.v;
        EventDetect d;
        d.baseline.baselineMethod = c.shared.empty() ? 3 : 1;
        if (!c.shared.empty()) {
            d.baseline.sharedBaseline = heapT<float>(int64_t(c.shared.size()), true);
            std::copy(c.shared.begin(), c.shared.end(), d.baseline.sharedBaseline.data());
        }
        EventDetectSet& s = onlyAbsoluteSet(d, 0, c.thr, 0, 0);
        s.averagePreMsec = c.preMs;
        s.averagePostMsec = c.postMs;
        s.events.resize(1, false);
        EventDetectUnit u{};
        u.startPos = c.start;
        u.endPos = c.end;
        u.peakPos = c.start;
        u.peakAmp = 99.0f;
        u.legacyAmpInt = 7;
        s.events.data()[0] = u;
        ASSERT_EQ(eventDetectWindowedAmplitude(s, t), 0);
        EXPECT_FLOAT_EQ(s.events.data()[0].peakAmp, c.expected);
        EXPECT_EQ(s.events.data()[0].peakPos, c.start);
    }
    // An estimated baseline that holds nothing: 256, the amplitude stays.
    RunVectorTrace t;
    t.v = {0, 5, 0};
    EventDetect d;
    d.baseline.baselineMethod = 1;
    EventDetectSet& s = onlyAbsoluteSet(d, 0, 1, 0, 0);
    s.averagePreMsec = 1;
    s.events.resize(1, false);
    s.events.data()[0] = EventDetectUnit{};
    s.events.data()[0].startPos = s.events.data()[0].endPos = 1;
    s.events.data()[0].peakAmp = 5;
    EXPECT_EQ(eventDetectWindowedAmplitude(s, t), 256);
    EXPECT_EQ(s.events.data()[0].peakAmp, 5.0f);
}

// A run over the next part of a sweep keeps the baseline estimated over the earlier parts (the
// second pass and the overlay need it over the whole sweep) and records the part it walked.
TEST(EventDetectRun, PartRunsKeepTheBaselineOfEarlierParts)
{
    RunVectorTrace t;
    for (int i = 0; i < 60; ++i)
        t.v.push_back(10.0 + (i % 2));
    EventDetect d;
    d.baseline.baselineMethod = 1;
    d.baseline.baselineLimitMsec = 4;
    onlyAbsoluteSet(d, 0, 100, 0, 0);
    eventDetectPrepareRun(d, 1.0, 60);
    ASSERT_EQ(d.detectRange(t, 0, 29), 0);
    ASSERT_EQ(d.detectRange(t, 30, 59), 0);
    EXPECT_GT(d.baseline.sharedBaseline.data()[20], 9.0f);   // the first part's estimate stays
    EXPECT_GT(d.baseline.sharedBaseline.data()[50], 9.0f);
    EXPECT_EQ(d.baseline.walkedParts.size(), 2u);
    EXPECT_EQ(d.baseline.walkedParts[1].from, 34);           // after the moving window's first points
}

} // namespace
