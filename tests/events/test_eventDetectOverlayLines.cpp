// Threshold and baseline lines of the detection overlay: which sets draw which line, their
// height from the baseline and the threshold level, the fixed baseline's tick, the visible part
// of the trace and the per-column thinning of long traces.
#include <gtest/gtest.h>

#include "events/eventDetectOverlayLines.h"

#include <cmath>

namespace {

// 1 ms per point, 1000 points over 100 pixels; values 0 (bottom, y 100) to 20 (top, y 0).
EventOverlayFrame frame()
{
    EventOverlayFrame f;
    f.x0 = 0;
    f.y0 = 0;
    f.width = 100;
    f.height = 100;
    f.t0 = 0;
    f.t1 = 1.0;
    f.interval = 1e-3;
    f.top = 20;
    f.bottom = 0;
    f.pointCount = 1000;
    return f;
}

void fill(heapT<float>& b, int64_t n, float v)
{
    ASSERT_EQ(0, b.resize(n));
    for (int64_t i = 0; i < n; ++i)
        b.data()[i] = v;
}

struct Detector : EventDetect {
    Detector()
    {
        resultsValid = true;
        dispMode = 3;
        baseline.baselineMethod = 0;
        sets[0].usesw = true;
        sets[0].detectThresReal = 5;
        sets[0].col = RGBColor{0xF000, 0, 0};
        sets[1].usesw = true;
        sets[1].detectThresReal = -3;
        sets[1].col = RGBColor{0, 0xF000, 0};
        for (EventDetectSet& s : sets) {
            s.trigHysteresis = false;
            s.trigNoise = false;
        }
        sets[2].usesw = false;
        sets[3].usesw = false;
    }
};

// Set, threshold or baseline, and the one y of a flat line.
struct Want {
    int set;
    bool threshold;
    double y;
};

void expectLines(const std::vector<EventOverlayLine>& got, const std::vector<Want>& want)
{
    ASSERT_EQ(want.size(), got.size());
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(want[k].set, got[k].set) << k;
        EXPECT_EQ(want[k].threshold, got[k].threshold) << k;
        ASSERT_GE(got[k].points.size(), 2u);
        for (const vec2<double>& p : got[k].points)
            EXPECT_NEAR(want[k].y, p.y, 1e-9) << k;
        if (!want[k].threshold) {
            EXPECT_EQ((RGBColor{0x6000, 0x6000, 0x6000}), got[k].colour);
        }
    }
}

} // namespace

TEST(EventDetectOverlayLines, NothingWithoutValidResultsOrADisplayMode)
{
    Detector d;
    fill(d.baseline.sharedBaseline, 1000, 10);
    d.resultsValid = false;
    EXPECT_TRUE(eventDetectOverlayLines(d, frame(), true, true).empty());
    d.resultsValid = true;
    d.dispMode = 0;
    EXPECT_TRUE(eventDetectOverlayLines(d, frame(), true, true).empty());
}

TEST(EventDetectOverlayLines, WhichSetsDrawWhichLines)
{
    // Shared baseline at 10 (y 50): set 0's threshold at 15 (y 25), set 1's at 7 (y 65).
    const struct {
        const char* name;
        bool own;           // each set has its own baseline (set 0 at 4, set 1 at 12)
        bool thres, base;
        std::vector<Want> want;
    } cases[] = {
        {"shared, both lines: the first set draws them, later sets nothing", false, true, true,
         {{0, true, 25}, {0, false, 50}}},
        {"shared, thresholds only: every set", false, true, false, {{0, true, 25}, {1, true, 65}}},
        {"shared, baseline only: once", false, false, true, {{0, false, 50}}},
        {"own baselines: every set draws its own", true, true, true,
         {{0, true, 55}, {0, false, 80}, {1, true, 55}, {1, false, 40}}},
        {"neither preference", false, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Detector d;
        if (c.own) {
            fill(d.sets[0].ownBaseline, 1000, 4);
            fill(d.sets[1].ownBaseline, 1000, 12);
        } else {
            fill(d.baseline.sharedBaseline, 1000, 10);
        }
        const std::vector<EventOverlayLine> lines = eventDetectOverlayLines(d, frame(), c.thres, c.base);
        expectLines(lines, c.want);
        for (const EventOverlayLine& l : lines)
            EXPECT_TRUE(l.dashed);
    }
}

TEST(EventDetectOverlayLines, NoiseScaledThresholdsAndTheFixedBaselineTick)
{
    Detector d;
    fill(d.baseline.sharedBaseline, 1000, 10);
    d.baseline.stdev = 2;
    d.sets[0].trigNoise = true;                 // 5 x 2 above the baseline: 20, the top edge
    expectLines(eventDetectOverlayLines(d, frame(), true, false), {{0, true, 0}, {1, true, 65}});
    d.sets[0].trigNoise = false;
    d.sets[0].trigHysteresis = true;
    expectLines(eventDetectOverlayLines(d, frame(), true, false), {{0, true, 0}, {1, true, 65}});

    Detector fixed;
    fixed.baseline.baselineMethod = 3;
    fixed.baseline.fixedBaselineVal = 8;        // y 60; threshold 13: y 35
    EventOverlayFrame f = frame();
    f.x0 = 110;
    f.width = -100;                             // a rectangle drawn from its right edge
    const std::vector<EventOverlayLine> lines = eventDetectOverlayLines(fixed, f, true, true);
    expectLines(lines, {{0, true, 35}, {0, false, 60}});
    for (const EventOverlayLine& l : lines) {
        ASSERT_EQ(2u, l.points.size());
        EXPECT_DOUBLE_EQ(10, l.points[0].x);
        EXPECT_DOUBLE_EQ(12, l.points[1].x);
        EXPECT_FALSE(l.dashed);
    }
}

TEST(EventDetectOverlayLines, OnlyTheVisiblePointsInAFewVerticesPerColumn)
{
    Detector d;
    d.sets[1].usesw = false;
    const int64_t n = 100000;
    ASSERT_EQ(0, d.baseline.sharedBaseline.resize(n));
    for (int64_t i = 0; i < n; ++i)
        d.baseline.sharedBaseline.data()[i] = float(10 + 5 * std::sin(double(i) * 0.37));
    EventOverlayFrame f = frame();
    f.pointCount = n;
    f.t0 = 20.0;                                // points 20000 to 30000 over 100 pixels
    f.t1 = 30.0;
    const std::vector<EventOverlayLine> lines = eventDetectOverlayLines(d, f, false, true);
    ASSERT_EQ(1u, lines.size());
    const std::vector<vec2<double>>& pts = lines[0].points;
    EXPECT_LE(pts.size(), 4u * 101u);
    EXPECT_DOUBLE_EQ(0, pts.front().x);
    EXPECT_DOUBLE_EQ(100, pts.back().x);
    double lo = 1e9, hi = -1e9;
    for (const vec2<double>& p : pts) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    // The swing 5 .. 15 reaches y 25 .. 75 in the thinned line too.
    EXPECT_NEAR(25, lo, 0.1);
    EXPECT_NEAR(75, hi, 0.1);
    // A baseline shorter than the visible range stops at its end.
    ASSERT_EQ(0, d.baseline.sharedBaseline.resize(25000));
    const std::vector<EventOverlayLine> cut = eventDetectOverlayLines(d, f, false, true);
    ASSERT_EQ(1u, cut.size());
    EXPECT_NEAR(49.99, cut[0].points.back().x, 1e-9);   // point 24999
}
