// The shapes a detector draws over the plot of its trace (triangles beyond each peak, span bars,
// rate bars, excluded segments, lines at uneven point times) and the triangle hit test.

#include "events/eventDetectInfo.h"
#include "events/eventDetectOverlayShapes.h"
#include "events/eventDetectResult.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// n points 1 ms apart (or at the times given), values shown from `bottom` up to `top`.
class ShapesDetector : public EventDetect {
public:
    std::vector<float> v;
    std::vector<double> ms;   // uneven times when not empty
    float top = 10, bottom = 0;
    float valueAt(int64_t i) const override { return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : 0.0f; }
    double msOfPoint(int64_t i) const override
    {
        return ms.empty() ? double(i) : i >= 0 && size_t(i) < ms.size() ? ms[size_t(i)] : 0.0;
    }
    int64_t pointCount() const override { return int64_t(v.size()); }
    bool hasData() const override { return !v.empty(); }
    float displayMax() const override { return top; }
    float displayMin() const override { return bottom; }
};

void addShapedEvent(EventDetectSet& set, int32_t start, int32_t peak, int32_t end, float amp)
{
    const int64_t n = set.events.count();
    ASSERT_EQ(0, set.events.resize(n + 1));
    EventDetectUnit u;
    u.startPos = start;
    u.peakPos = peak;
    u.endPos = end;
    u.peakAmp = amp;
    *set.events.elementAt(n) = u;
}

// A detector of n points over a fixed baseline of 1, results valid, set 0 on.
void prepare(ShapesDetector& d, int64_t n, int32_t dispMode = 3)
{
    d.v.assign(size_t(n), 1.0f);
    d.baseline.baselineMethod = 3;
    d.baseline.fixedBaselineVal = 1.0;
    d.sets[0].usesw = true;
    d.sets[0].detectThresReal = 2;
    d.sets[0].col = RGBColor{0x1000, 0x2000, 0x3000};
    d.resultsValid = true;
    d.dispMode = dispMode;
}

const rectT<double> kPlot(0, 0, 1000, 100);

int gRefreshes = 0;

} // namespace

TEST(EventDetectOverlayShapes, aTriangleSitsBeyondThePeakOnTheSideOfLargerDeviations)
{
    struct Case {
        const char* what;
        float threshold, top, bottom, amp;
        double apexY, baseY;   // the peak at baseline 1 + amp
    } cases[] = {
        // 1 + 4 = 5 halfway up a 0..10 axis: the mark above the peak, pointing down at it.
        {"upward event, larger values up", 2, 10, 0, 4, 48, 43},
        // A downward event's mark lies below its peak.
        {"downward event", -2, 10, 0, 4, 52, 57},
        // An axis flipped upside down turns the mark over.
        {"upward event, flipped axis", 2, 0, 10, 4, 52, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShapesDetector d;
        prepare(d, 1000);
        d.sets[0].detectThresReal = c.threshold;
        d.top = c.top;
        d.bottom = c.bottom;
        addShapedEvent(d.sets[0], 490, 500, 510, c.amp);
        const EventOverlayShapes s = eventDetectOverlayShapes(d, kPlot, {0.0, 1.0}, false, false, false);
        ASSERT_EQ(s.triangles.size(), 1u);
        const EventOverlayTriangle& t = s.triangles[0];
        EXPECT_DOUBLE_EQ(t.peak.x, 500);
        EXPECT_DOUBLE_EQ(t.peak.y, 50);
        EXPECT_DOUBLE_EQ(t.apex.y, c.apexY);
        EXPECT_DOUBLE_EQ(t.left.x, 497);
        EXPECT_DOUBLE_EQ(t.right.x, 503);
        EXPECT_DOUBLE_EQ(t.left.y, c.baseY);
        EXPECT_EQ(t.colour.green, 0x2000);
        // The span bar runs along the edge at y0 from start to end.
        ASSERT_EQ(s.spans.size(), 1u);
        EXPECT_DOUBLE_EQ(s.spans[0].x0, 490);
        EXPECT_DOUBLE_EQ(s.spans[0].x1, 510);
        EXPECT_DOUBLE_EQ(s.spans[0].y, 0);
    }
}

TEST(EventDetectOverlayShapes, whatTheDisplayModeAndTheVisibleRangeLetThrough)
{
    ShapesDetector d;
    prepare(d, 1000);
    addShapedEvent(d.sets[0], 90, 110, 130, 4);    // starts before a range from 0.1 s: not drawn at all
    addShapedEvent(d.sets[0], 490, 500, 510, 4);
    d.selectedEvent = 1;
    struct Case {
        int32_t dispMode;
        bool valid;
        size_t triangles, spans, rateBars;
    } cases[] = {{3, true, 1, 1, 0}, {1, true, 1, 0, 0}, {2, true, 0, 1, 0}, {4, true, 0, 0, 1},
                 {0, true, 0, 0, 0}, {3, false, 0, 0, 0}};
    d.pulseCountWindowMsec = 1000;
    d.pulseCountDispScale = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dispMode);
        d.dispMode = c.dispMode;
        d.resultsValid = c.valid;
        const EventOverlayShapes s = eventDetectOverlayShapes(d, kPlot, {0.1, 1.0}, false, true, true);
        EXPECT_EQ(s.triangles.size(), c.triangles);
        EXPECT_EQ(s.spans.size(), c.spans);
        EXPECT_EQ(s.rateBars.size(), c.rateBars);
        if (!c.valid || c.dispMode == 0) {
            EXPECT_TRUE(s.empty());   // not even the lines
        }
        for (const EventOverlayTriangle& t : s.triangles)
            EXPECT_TRUE(t.selected);   // the one drawn is the selected event
    }
}

TEST(EventDetectOverlayShapes, rateBarsCountEventsPerBinAndTheLastBinOverWhatTheTraceCovers)
{
    ShapesDetector d;
    prepare(d, 1500, 4);   // 1.5 s: the second bin is half covered
    d.pulseCountWindowMsec = 1000;
    d.pulseCountDispScale = 1;
    for (int k = 0; k < 5; ++k)
        addShapedEvent(d.sets[0], 100 + 100 * k, 100 + 100 * k, 100 + 100 * k, 4);
    for (int k = 0; k < 5; ++k)
        addShapedEvent(d.sets[0], 1050 + 90 * k, 1050 + 90 * k, 1050 + 90 * k, 4);
    const rectT<double> plot(0, 0, 1500, 100);
    EventOverlayShapes s = eventDetectOverlayShapes(d, plot, {0.0, 1.5}, false, false, false);
    ASSERT_EQ(s.rateBars.size(), 2u);
    // 5 events in a whole second: 5 pixels, standing on the lower edge.
    EXPECT_DOUBLE_EQ(s.rateBars[0].bottom, 100);
    EXPECT_DOUBLE_EQ(s.rateBars[0].top, 95);
    EXPECT_DOUBLE_EQ(s.rateBars[0].left, 0);
    EXPECT_DOUBLE_EQ(s.rateBars[0].right, 999);
    // 5 events in the half second the trace covers: 10 events a second.
    EXPECT_DOUBLE_EQ(s.rateBars[1].top, 90);
    // Kept at the whole bin's rate when asked.
    s = eventDetectOverlayShapes(d, plot, {0.0, 1.5}, true, false, false);
    ASSERT_EQ(s.rateBars.size(), 2u);
    EXPECT_DOUBLE_EQ(s.rateBars[1].top, 95);
    // A window of 0 or less has no bins to count in, and a scale of 0 no finite bar height: no
    // bars, the events' other marks as before.
    const struct {
        int32_t windowMs;
        float scale;
    } none[] = {{0, 1}, {-1000, 1}, {1000, 0}};
    for (const auto& c : none) {
        SCOPED_TRACE(testing::Message() << c.windowMs << " ms, scale " << c.scale);
        d.pulseCountWindowMsec = c.windowMs;
        d.pulseCountDispScale = c.scale;
        d.dispMode = 7;
        s = eventDetectOverlayShapes(d, plot, {0.0, 1.5}, false, false, false);
        EXPECT_TRUE(s.rateBars.empty());
        EXPECT_EQ(s.triangles.size(), 10u);
    }
}

TEST(EventDetectOverlayShapes, excludedSegmentsCloseAlongTheBaseline)
{
    ShapesDetector d;
    prepare(d, 1000);
    d.baseline.baselineMethod = 0;
    d.baseline.detectAbruptChange = true;
    ASSERT_EQ(0, d.baseline.sharedBaseline.resize(1000));
    for (int64_t i = 0; i < 1000; ++i)
        *d.baseline.sharedBaseline.elementAt(i) = 2.0f;
    for (int64_t i = 200; i <= 300; ++i)
        d.v[size_t(i)] = 6.0f;
    ASSERT_EQ(0, d.baseline.excludedSegments.resize(1));
    *d.baseline.excludedSegments.elementAt(0) = vec2<long>(200, 300);
    const EventOverlayShapes s = eventDetectOverlayShapes(d, kPlot, {0.0, 1.0}, false, false, false);
    ASSERT_EQ(s.excluded.size(), 1u);
    const auto& o = s.excluded[0];
    ASSERT_GE(o.size(), 4u);
    EXPECT_DOUBLE_EQ(o.front().x, 200);
    EXPECT_DOUBLE_EQ(o.front().y, 40);           // the trace at 6
    EXPECT_DOUBLE_EQ(o[o.size() - 2].x, 300);    // back along the baseline at 2
    EXPECT_DOUBLE_EQ(o[o.size() - 2].y, 80);
    EXPECT_DOUBLE_EQ(o.back().x, 200);
    EXPECT_DOUBLE_EQ(o.back().y, 80);
    // One pixel column per point here: at most a few vertices a column.
    EXPECT_LE(o.size(), 4u * 101 + 2);
}

TEST(EventDetectOverlayShapes, linesFollowUnevenPointTimes)
{
    ShapesDetector d;
    prepare(d, 5);
    d.ms = {0, 100, 400, 900, 1000};
    d.baseline.baselineMethod = 0;
    ASSERT_EQ(0, d.baseline.sharedBaseline.resize(5));
    for (int64_t i = 0; i < 5; ++i)
        *d.baseline.sharedBaseline.elementAt(i) = 1.0f;
    const EventOverlayShapes s = eventDetectOverlayShapes(d, kPlot, {0.0, 1.0}, false, true, false);
    ASSERT_EQ(s.lines.size(), 1u);
    std::vector<double> xs;
    for (const auto& p : s.lines[0].points)
        xs.push_back(p.x);
    EXPECT_EQ(xs, (std::vector<double>{0, 100, 400, 900, 1000}));
    EXPECT_DOUBLE_EQ(s.lines[0].points[0].y, 70);   // baseline 1 + threshold 2
}

TEST(EventDetectOverlayShapes, aClickHitsOnlyThePixelsOfATriangle)
{
    ShapesDetector d;
    prepare(d, 1000);
    addShapedEvent(d.sets[0], 490, 500, 510, 4);   // peak pixel (500, 50), the triangle above it
    struct Case {
        double x, y;
        bool hit;
    } cases[] = {
        {500, 50, true},   {497.5, 47.5, true}, {503, 45, true}, {500, 45.2, true},
        {496, 49, false},  // within 4 pixels across and 7 up, but off the triangle
        {500, 51, false},  // just below the peak: the other side
        {500, 44, false},  // past the triangle's base
        {520, 50, false},
    };
    for (const Case& c : cases) {
        int32_t set = -1, event = -1;
        EXPECT_EQ(eventDetectHitTest(d, kPlot, {0.0, 1.0}, {c.x, c.y}, &set, &event), c.hit) << c.x << "," << c.y;
        if (c.hit) {
            EXPECT_EQ(set, 0);
            EXPECT_EQ(event, 0);
        }
    }
    // Invalid results: nothing to hit.
    d.resultsValid = false;
    EXPECT_FALSE(eventDetectHitTest(d, kPlot, {0.0, 1.0}, {500, 50}, nullptr, nullptr));
}

TEST(EventDetectOverlayShapes, overlappingMarksGoToTheLowerSetThenTheEarlierEvent)
{
    ShapesDetector d;
    prepare(d, 1000);
    d.sets[2].usesw = true;
    d.sets[2].detectThresReal = 2;
    d.sets[1].detectThresReal = 2;
    addShapedEvent(d.sets[2], 490, 500, 510, 4);
    addShapedEvent(d.sets[1], 490, 501, 510, 4);
    addShapedEvent(d.sets[1], 490, 500, 510, 4);
    int32_t set = -1, event = -1;
    ASSERT_TRUE(eventDetectHitTest(d, kPlot, {0.0, 1.0}, {500, 50}, &set, &event));
    EXPECT_EQ(set, 1);
    EXPECT_EQ(event, 1);   // the first of set 1 lies a pixel to the right: off at row 0
    ASSERT_TRUE(eventDetectHitTest(d, kPlot, {0.0, 1.0}, {500, 48}, &set, &event));
    EXPECT_EQ(set, 1);
    EXPECT_EQ(event, 0);   // row 2 covers both; the earlier event wins
}

TEST(EventDetectOverlayShapes, selectingAtTheMouseRefreshesTheEventInformation)
{
    ShapesDetector d;
    prepare(d, 1000);
    addShapedEvent(d.sets[0], 100, 200, 300, 4);
    addShapedEvent(d.sets[0], 490, 500, 510, 4);
    gRefreshes = 0;
    EventDetectInfoDialog::setRefresher([] { ++gRefreshes; });
    EXPECT_FALSE(eventDetectSelectAtMouse(d, kPlot, {0.0, 1.0}, {700, 50}));
    EXPECT_EQ(gRefreshes, 0);
    EXPECT_EQ(d.selectedEvent, 0);
    EXPECT_TRUE(eventDetectSelectAtMouse(d, kPlot, {0.0, 1.0}, {500, 49}));
    EXPECT_EQ(d.selectedSet, 0);
    EXPECT_EQ(d.selectedEvent, 1);
    EXPECT_EQ(gRefreshes, 1);
    EventDetectInfoDialog::setRefresher(nullptr);
}

// Events read back from a detected-events block (a record opened again, events imported) come
// without a baseline buffer. Each triangle stands on the baseline at its peak, so the plot makes
// the baseline again before it draws, whether or not it shows the threshold and baseline lines
// (both are off at a first start): the triangles then sit where those of the detection that found
// the events sat, and a click there picks them; drawn on a baseline of 0 they lay some fifty
// units off their peaks.
TEST(EventDetectOverlayShapes, eventsReadBackFromABlockSitOnTheirPeaksWithTheLinesOff)
{
    // Three bumps of 4 on a level of 50 with a little ripple, 1 ms per point, shown from 40 up to 60.
    auto fill = [](ShapesDetector& d) {
        d.v.clear();
        for (int i = 0; i < 600; ++i) {
            const bool bump = (i >= 150 && i < 158) || (i >= 300 && i < 308) || (i >= 450 && i < 458);
            d.v.push_back(float(50.0 + (bump ? 4.0 : 0.0) + 0.05 * ((i * 7) % 5 - 2)));
        }
        d.top = 60;
        d.bottom = 40;
        d.resultsValid = false;
        for (EventDetectSet& s : d.sets) {
            s.usesw = false;
            s.trigHysteresis = s.trigNoise = false;
            s.permissibleGapMsec = 0;
            s.leastNecessaryMsec = 0;
        }
        d.sets[0].usesw = true;
        d.sets[0].detectThresReal = 2.0f;
        d.dispMode = 3;
        d.baseline.baselineMethod = 1;
        d.baseline.baselineLimitMsec = 10;
        d.baseline.detectAbruptChange = false;
    };
    const rectT<double> plot(0, 0, 600, 200);
    const vec2<double> range(0.0, 0.599);
    ShapesDetector found;
    fill(found);
    ASSERT_EQ(0, found.detect(0, 599, false, false));
    ASSERT_EQ(found.sets[0].events.count(), 3);
    ASSERT_GT(found.baseline.sharedBaseline.count(), 0);
    const EventOverlayShapes want = eventDetectOverlayShapes(found, plot, range, false, false, false);
    ASSERT_EQ(want.triangles.size(), 3u);
    for (const EventOverlayTriangle& t : want.triangles)
        EXPECT_LT(t.peak.y, 90.0);   // above the level of 50, at row 100

    std::vector<uint8_t> block;
    eventDetectWriteResult(found, &block);
    ShapesDetector read;
    fill(read);
    ASSERT_EQ(0, eventDetectReadResult(&read, block.data(), int64_t(block.size())));
    read.modified = false;
    ASSERT_EQ(read.baseline.sharedBaseline.count(), 0);

    eventDetectRebuildOverlayBaseline(read);
    const EventOverlayShapes got = eventDetectOverlayShapes(read, plot, range, false, false, false);
    ASSERT_EQ(got.triangles.size(), want.triangles.size());
    for (size_t k = 0; k < want.triangles.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(got.triangles[k].peak.x, want.triangles[k].peak.x);
        EXPECT_NEAR(got.triangles[k].peak.y, want.triangles[k].peak.y, 1e-3);
        EXPECT_NEAR(got.triangles[k].apex.y, want.triangles[k].apex.y, 1e-3);
        // A click on the apex of the triangle drawn picks its event.
        int32_t set = -1, event = -1;
        EXPECT_TRUE(eventDetectHitTest(read, plot, range, want.triangles[k].apex, &set, &event));
        EXPECT_EQ(set, 0);
        EXPECT_EQ(event, int32_t(k));
    }
    // Only the baseline was made again: the events and flags are those read.
    EXPECT_TRUE(read.resultsValid);
    EXPECT_FALSE(read.modified);
    EXPECT_EQ(read.sets[0].events.count(), 3);
}

// A plot whose time range runs backwards (its start after its end) draws the triangles mirrored,
// the later points on the left; a click on one picks its event as on a range running forwards.
// The 4 pixels' tolerance across, counted in points, came out negative there, so no point could
// lie within it and no triangle was ever hit.
TEST(EventDetectOverlayShapes, aClickHitsATriangleOnARangeRunningBackwards)
{
    ShapesDetector d;
    prepare(d, 1001);
    addShapedEvent(d.sets[0], 290, 300, 310, 4);   // drawn at x 1000 - 300 = 700
    addShapedEvent(d.sets[0], 590, 600, 610, 4);   // at x 400
    struct Case {
        vec2<double> range;
        vec2<int64_t> points;
        double x, y;
        int32_t event;   // -1: no hit
    } cases[] = {
        {{1.0, 0.0}, {1000, 0}, 700, 50, 0}, {{1.0, 0.0}, {1000, 0}, 702.5, 47.5, 0},
        {{1.0, 0.0}, {1000, 0}, 400, 49, 1}, {{1.0, 0.0}, {1000, 0}, 300, 50, -1},
        {{1.0, 0.0}, {1000, 0}, 696, 49, -1},   // within 4 pixels across, off the triangle
        {{0.0, 1.0}, {0, 1000}, 300, 50, 0},    // the same range running forwards
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.x << " .. " << c.range.y << " at " << c.x << "," << c.y);
        const EventOverlayShapes s = eventDetectOverlayShapes(d, kPlot, c.range, false, false, false, &c.points);
        ASSERT_EQ(s.triangles.size(), 2u);
        const bool backwards = c.range.x > c.range.y;
        EXPECT_DOUBLE_EQ(s.triangles[0].peak.x, backwards ? 700 : 300);
        EXPECT_DOUBLE_EQ(s.triangles[1].peak.x, backwards ? 400 : 600);
        int32_t set = -1, event = -1;
        EXPECT_EQ(eventDetectHitTest(d, kPlot, c.range, {c.x, c.y}, &set, &event, &c.points), c.event >= 0);
        EXPECT_EQ(event, c.event);
    }
}
