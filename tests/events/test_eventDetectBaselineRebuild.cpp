// A detector whose events were read back from a detected-events block has no baseline buffer:
// before its lines are drawn a baseline-only run makes it again, and the lines are then those
// of the detector that found the events, while its events and flags stay as they were read.
#include <gtest/gtest.h>

#include "events/eventDetectOverlayLines.h"
#include "events/eventDetectResult.h"
#include "tests/events/eventVectorTrace.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

// A drifting trace with three bumps and a step (for the abrupt-change case), 1 ms per point.
EventVectorTrace rebuildTrace()
{
    EventVectorTrace t;
    for (int i = 0; i < 600; ++i) {
        const bool bump = (i >= 150 && i < 158) || (i >= 300 && i < 308) || (i >= 450 && i < 458);
        t.v.push_back(0.05 * i + (bump ? 4.0 : 0.0) + 0.1 * ((i * 7) % 5 - 2) / 2.0 + (i >= 380 ? 15.0 : 0.0));
    }
    return t;
}

EventOverlayFrame rebuildFrame(const EventVectorTrace& t)
{
    EventOverlayFrame f;
    f.width = 300;
    f.height = 200;
    f.t0 = 0;
    f.t1 = double(t.v.size() - 1) * t.interval / 1000.0;
    f.interval = t.interval / 1000.0;
    f.top = 60;
    f.bottom = -5;
    f.pointCount = int64_t(t.v.size());
    return f;
}

struct RebuildCase {
    int method;
    double windowMs;
    uint32_t iter;
    double weight, smooth;   // values a float holds exactly: the stored record keeps floats
    bool abrupt;
    bool straight = false;   // straight baselines under events
};

void rebuildDetector(EventDetect& d, const RebuildCase& c)
{
    for (EventDetectSet& s : d.sets) {
        s.usesw = false;
        s.trigHysteresis = s.trigNoise = false;
        s.permissibleGapMsec = 0;
        s.leastNecessaryMsec = 0;
    }
    d.sets[0].usesw = true;
    d.sets[0].detectThresReal = 2.0f;
    d.sets[1].usesw = true;
    d.sets[1].detectThresReal = 3.0f;
    d.sets[1].trigNoise = true;   // its threshold line depends on the noise level
    d.dispMode = 3;
    d.baseline.baselineMethod = c.method;
    d.baseline.baselineLimitMsec = c.windowMs;
    d.baseline.baselineIter = c.iter;
    d.baseline.baselineWeight = c.weight;
    d.baseline.baselineSmooth = c.smooth;
    d.baseline.detectAbruptChange = c.abrupt;
    d.baseline.isStraitBaselineInEachEvent = c.straight;
}

void expectSameLines(const std::vector<EventOverlayLine>& want, const std::vector<EventOverlayLine>& got)
{
    ASSERT_EQ(want.size(), got.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(want[k].set, got[k].set) << k;
        EXPECT_EQ(want[k].threshold, got[k].threshold) << k;
        EXPECT_EQ(want[k].dashed, got[k].dashed) << k;
        ASSERT_EQ(want[k].points.size(), got[k].points.size()) << k;
        for (size_t i = 0; i < want[k].points.size(); ++i) {
            EXPECT_DOUBLE_EQ(want[k].points[i].x, got[k].points[i].x) << k << " " << i;
            EXPECT_DOUBLE_EQ(want[k].points[i].y, got[k].points[i].y) << k << " " << i;
        }
    }
}

} // namespace

TEST(EventDetectBaselineRebuild, EventsReadFromABlockDrawTheBaselineThatFoundThem)
{
    const EventVectorTrace t = rebuildTrace();
    const EventOverlayFrame f = rebuildFrame(t);
    const RebuildCase cases[] = {
        {0, 20, 0, 0, 1, false},       {1, 10, 0, 0, 1, false},      {1, 10, 0, 0, 1, true},
        {2, 0, 200, 0, 1, false},      {4, 0, 10, 0.015625, 1e5, false}, {5, 0, 20, 0.0625, 1e5, false},
        {1, 10, 0, 0, 1, false, true}, {4, 0, 10, 0.015625, 1e5, false, true},
    };
    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " abrupt " << c.abrupt << " straight " << c.straight);
        EventDetect found;
        rebuildDetector(found, c);
        ASSERT_EQ(0, found.detectRange(t, 0, int64_t(t.v.size()) - 1));
        eventDetectFinishRun(found, t, false);
        EXPECT_EQ(c.straight, found.sets[0].ownBaseline.count() > 0);
        ASSERT_GT(found.sets[0].events.count(), 0);
        const std::vector<EventOverlayLine> want = eventDetectOverlayLines(found, f, true, true);
        ASSERT_FALSE(want.empty());
        EXPECT_FALSE(eventDetectOverlayNeedsBaseline(found));

        std::vector<uint8_t> block;
        eventDetectWriteResult(found, &block);
        EventDetect read;
        ASSERT_EQ(0, eventDetectReadResult(&read, block.data(), int64_t(block.size())));
        read.modified = false;
        // The fault: without a buffer nothing at all was drawn.
        EXPECT_TRUE(eventDetectOverlayLines(read, f, true, true).empty());
        ASSERT_TRUE(eventDetectOverlayNeedsBaseline(read));

        ASSERT_EQ(0, eventDetectRebuildBaseline(read, t));
        EXPECT_FALSE(eventDetectOverlayNeedsBaseline(read));
        if (c.straight) {
            // The lines lie under the events read (those of the second pass), over the estimated
            // baseline elsewhere.
            EventDetect plain;
            ASSERT_EQ(0, eventDetectReadResult(&plain, block.data(), int64_t(block.size())));
            plain.baseline.isStraitBaselineInEachEvent = false;
            ASSERT_EQ(0, eventDetectRebuildBaseline(plain, t));
            EXPECT_EQ(read.baseline.sharedBaseline.count(), 0);
            for (int s = 0; s < 2; ++s) {
                const EventDetectSet& set = read.sets[s];
                ASSERT_EQ(set.ownBaseline.count(), int64_t(t.v.size()));
                std::vector<bool> inside(t.v.size(), false);
                for (int64_t e = 0; e < set.events.count(); ++e) {
                    const int64_t a = set.events.data()[e].startPos, b = set.events.data()[e].endPos;
                    const double b0 = plain.baseline.sharedBaseline.data()[a], b1 = plain.baseline.sharedBaseline.data()[b];
                    for (int64_t i = a + 1; i < b; ++i) {
                        inside[size_t(i)] = true;
                        EXPECT_NEAR(set.ownBaseline.data()[i], b0 + (b1 - b0) * double(i - a) / double(b - a), 1e-4) << s << " " << i;
                    }
                }
                for (size_t i = 0; i < inside.size(); ++i) {
                    if (!inside[i]) {
                        EXPECT_EQ(set.ownBaseline.data()[i], plain.baseline.sharedBaseline.data()[i]) << s << " " << i;
                    }
                }
            }
        } else {
            expectSameLines(want, eventDetectOverlayLines(read, f, true, true));
        }
        EXPECT_FLOAT_EQ(found.baseline.stdev, read.baseline.stdev);
        EXPECT_EQ(found.baseline.excludedSegments.count(), read.baseline.excludedSegments.count());

        // The events and flags are what was read.
        EXPECT_TRUE(read.resultsValid);
        EXPECT_FALSE(read.modified);
        for (size_t s = 0; s < std::size(found.sets); ++s) {
            ASSERT_EQ(found.sets[s].events.count(), read.sets[s].events.count()) << s;
            for (int64_t e = 0; e < found.sets[s].events.count(); ++e)
                EXPECT_EQ(found.sets[s].events.data()[e].peakPos, read.sets[s].events.data()[e].peakPos);
        }
    }
}

// Only an estimated baseline under valid results shown asks for a rebuild, whether or not the
// lines are shown (the triangles stand on the baseline too); a trace without data refuses it and
// leaves the detector alone.
TEST(EventDetectBaselineRebuild, WhenARebuildIsAskedForAndWhenItIsRefused)
{
    EventDetect d;
    rebuildDetector(d, {1, 10, 0, 0, 1, false});
    d.resultsValid = true;
    const struct {
        bool valid;
        int dispMode, method;
        bool want;
    } cases[] = {
        {true, 3, 1, true}, {true, 1, 1, true},   {true, 4, 1, true},   {false, 3, 1, false},
        {true, 0, 1, false}, {true, 3, 3, false},
    };
    for (const auto& c : cases) {
        d.resultsValid = c.valid;
        d.dispMode = c.dispMode;
        d.baseline.baselineMethod = c.method;
        EXPECT_EQ(c.want, eventDetectOverlayNeedsBaseline(d)) << c.valid << c.dispMode << c.method;
    }

    EventVectorTrace empty;
    d.baseline.baselineMethod = 1;
    d.resultsValid = true;
    EXPECT_EQ(256, eventDetectRebuildBaseline(d, empty));
    EXPECT_EQ(0, d.baseline.sharedBaseline.count());
    EXPECT_TRUE(d.resultsValid);
}

// A detection over part of the trace keeps its noise level when the baseline is made again over
// the whole trace for drawing: the noise-scaled threshold line stays where the events were found.
TEST(EventDetectBaselineRebuild, BaselineOnlyRunRemeasuredTheNoiseLevel)
{
    const EventVectorTrace t = rebuildTrace();
    const EventOverlayFrame f = rebuildFrame(t);
    const RebuildCase cases[] = {
        {1, 10, 0, 0, 1, false},
        {1, 10, 0, 0, 1, false, true},
        {2, 0, 200, 0, 1, false},
        {4, 0, 10, 0.015625, 1e5, false},
        {5, 0, 20, 0.0625, 1e5, false},
    };
    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " straight " << c.straight);
        EventDetect found;
        rebuildDetector(found, c);
        found.sets[0].trigNoise = true;   // the set whose lines are drawn over a shared baseline
        // The first half only: the step at 380 lies outside, so the whole trace's spread differs.
        ASSERT_EQ(0, found.detectRange(t, 0, 299));
        eventDetectFinishRun(found, t, false);
        const float runNoise = found.baseline.stdev;
        ASSERT_GT(runNoise, 0.0f);

        std::vector<uint8_t> block;
        eventDetectWriteResult(found, &block);
        EventDetect read;
        ASSERT_EQ(0, eventDetectReadResult(&read, block.data(), int64_t(block.size())));
        ASSERT_FLOAT_EQ(runNoise, read.baseline.stdev);
        // What the whole trace's spread is, so that the case tells the two apart.
        EventDetect whole;
        rebuildDetector(whole, c);
        ASSERT_EQ(0, whole.detectRange(t, 0, int64_t(t.v.size()) - 1));
        ASSERT_GT(std::fabs(whole.baseline.stdev - runNoise), 1e-3f * runNoise);

        ASSERT_EQ(0, eventDetectRebuildBaseline(read, t));
        EXPECT_FLOAT_EQ(runNoise, read.baseline.stdev);
        // Each threshold line is drawn its set's threshold times the run's noise level off the
        // set's baseline line (in pixels: 200 pixels span 65 units).
        const std::vector<EventOverlayLine> lines = eventDetectOverlayLines(read, f, true, true);
        int compared = 0;
        for (const EventOverlayLine& line : lines) {
            if (!line.threshold)
                continue;
            const double wantPx = double(read.sets[line.set].detectThresReal) * double(runNoise) * f.height /
                                  (f.top - f.bottom);
            for (const EventOverlayLine& base : lines) {
                if (base.threshold || base.set != line.set)
                    continue;
                ASSERT_EQ(base.points.size(), line.points.size());
                for (size_t i = 0; i < line.points.size(); i += 7, ++compared)
                    EXPECT_NEAR(std::fabs(line.points[i].y - base.points[i].y), wantPx, 1e-3 * wantPx) << i;
            }
        }
        EXPECT_GT(compared, 10);
    }
}
