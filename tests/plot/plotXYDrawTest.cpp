#include "plot/LinePlot.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/plotXY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace graph;
using plottest::FakeHost;
using plottest::RecordingCanvas;
using plottest::view;

namespace {

void setDrawAxis(Axis* a, double start, double length, double pixelStart, double pixelLength)
{
    a->start = start;
    a->length = length;
    a->pixelStart = pixelStart;
    a->pixelLength = pixelLength;
}

std::vector<vec2<double>> pointsOf(const Path& p)
{
    std::vector<vec2<double>> out;
    for (const auto& e : p.elements())
        if (e.op == Path::Op::Move || e.op == Path::Op::Line)
            out.push_back({e.x, e.y});
    return out;
}

size_t rectCount(const Path& p)
{
    return size_t(std::count_if(p.elements().begin(), p.elements().end(),
                                [](const Path::Element& e) { return e.op == Path::Op::Rect; }));
}

} // namespace

TEST(ChunkPlan, SmallSetsRunInOneChunk)
{
    const ChunkPlan a = chunkPlan(15000, 4);
    EXPECT_EQ(a.chunkSize, 10000);
    EXPECT_EQ(a.chunks, 1);
    EXPECT_EQ(a.end(0, 15000), 15000);
    const ChunkPlan b = chunkPlan(1000000, 8);
    EXPECT_EQ(b.chunkSize, 83333);
    EXPECT_EQ(b.chunks, 12);
    EXPECT_EQ(b.begin(11), 11 * 83333);
    EXPECT_EQ(b.end(11, 1000000), 1000000);
    EXPECT_EQ(b.end(3, 1000000), 4 * 83333);
    EXPECT_EQ(chunkPlan(0, 8).chunks, 1);
    EXPECT_GE(processorCount(), 1);
}

TEST(LinePlotColumns, OneExtentPerColumnAndRunsReduced)
{
    LinePlot lp;
    lp.add({0.2, 1});
    lp.add({0.7, 5.9}); // same column: widened
    lp.add({1, 3});
    lp.add({2, 3});
    lp.add({3, 3});
    lp.add({std::nan(""), 9}); // ignored
    lp.add({4, INFINITY});     // ignored
    lp.add({4, 7});
    lp.add({2, 100}); // left of the last column: widens the last one
    ASSERT_EQ(lp.units.count(), 5);
    EXPECT_EQ(lp.units.elementAt(4)->yhi, 100);
    std::vector<vec2<double>> pts;
    lp.toPoints(pts);
    const std::vector<vec2<double>> want = {{0, 1}, {0, 5}, {1, 3}, {3, 3}, {4, 7}, {4, 100}};
    EXPECT_EQ(pts, want);
    Path p;
    lp.appendToPath(&p);
    EXPECT_EQ(p.elements()[0].op, Path::Op::Move);
    EXPECT_EQ(p.pointCount(), want.size());
    LinePlot single;
    single.add({1, 1});
    Path q;
    single.appendToPath(&q);
    EXPECT_TRUE(q.isEmpty()); // fewer than two points draw nothing
}

class PlotDraw : public ::testing::Test {
protected:
    FakeHost host;
    Graph g{&host};
};

TEST_F(PlotDraw, SetWithoutXDrawsOnlyTheShownIndices)
{
    PlotY<double> p(&g);
    std::vector<double> y(1000);
    for (int i = 0; i < 1000; ++i)
        y[i] = i;
    p.addData(view(y));
    setDrawAxis(p.xAxis, 600, 100, 0, 100);
    setDrawAxis(p.yAxis, 0, 1000, 0, 1000);
    const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].stroke);
    const auto pts = pointsOf(*list[0].stroke);
    ASSERT_EQ(pts.size(), 103u); // indices 599 to 701
    EXPECT_EQ(pts.front().x, -1);
    EXPECT_EQ(pts.back().x, 101);
}

TEST_F(PlotDraw, LineWithXKeepsOneOutsidePointOnEachSide)
{
    PlotXY<double, double> p(&g);
    std::vector<double> x(30), y(30);
    for (int i = 0; i < 30; ++i) {
        x[i] = i;
        y[i] = i;
    }
    auto ax = view(x);
    p.addData(view(y), &ax);
    setDrawAxis(p.xAxis, 10, 10, 0, 100); // points 10..20 inside
    setDrawAxis(p.yAxis, 0, 30, 0, 300);
    const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
    const auto pts = pointsOf(*list[0].stroke);
    ASSERT_EQ(pts.size(), 13u);
    EXPECT_EQ(pts.front().x, -10); // point 9
    EXPECT_EQ(pts.back().x, 110);  // point 21
}

TEST_F(PlotDraw, LargeDotSetsDrawOneSquarePerHalfPixelCell)
{
    for (int n : {20000, 10000}) {
        PlotXY<double, double> p(&g);
        p.style = 1;
        std::vector<double> x(size_t(n), -50.0), y(size_t(n), 5.0);
        x[0] = 10.1;
        x[1] = 10.2;
        auto ax = view(x);
        p.addData(view(y), &ax);
        setDrawAxis(p.xAxis, 0, 100, 0, 100);
        setDrawAxis(p.yAxis, 0, 100, 0, 100);
        const DrawingList list = p.deferredDraw(0, 0, std::nullopt, 2.0);
        ASSERT_TRUE(list[0].fill);
        if (n == 20000)
            EXPECT_EQ(rectCount(*list[0].fill), 1u); // the outside points are skipped too
        else
            EXPECT_EQ(rectCount(*list[0].fill), size_t(n)); // small sets: every point
        const auto& e = list[0].fill->elements()[0];
        EXPECT_DOUBLE_EQ(e.x, 10.1 - 1);
        EXPECT_DOUBLE_EQ(e.w, 2.0);
    }
}

TEST_F(PlotDraw, StepsRiseFromTheZeroLine)
{
    PlotXY<double, double> p(&g);
    p.style = 3;
    std::vector<double> x = {0, 1, 2}, y = {2, 5, 3};
    auto ax = view(x);
    p.addData(view(y), &ax);
    setDrawAxis(p.xAxis, 0, 10, 0, 10);
    setDrawAxis(p.yAxis, 0, 10, 0, 10);
    const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
    const std::vector<vec2<double>> want = {{0, 0}, {0, 2}, {1, 2}, {1, 5}, {2, 5}, {2, 3}};
    EXPECT_EQ(pointsOf(*list[0].stroke), want);
}

TEST_F(PlotDraw, BarsOfTwoSetsStandSideBySide)
{
    PlotY<double> p(&g);
    p.style = 2;
    std::vector<double> a = {1, 2, 3}, b = {4, 5, 6};
    p.addData(view(a));
    p.addData(view(b));
    setDrawAxis(p.xAxis, 0, 10, 0, 200); // 20 pixels per index
    setDrawAxis(p.yAxis, 0, 10, 0, 100);
    const DrawingList l0 = p.deferredDraw(0, 0, std::nullopt, -1);
    const DrawingList l1 = p.deferredDraw(1, 0, std::nullopt, -1);
    ASSERT_TRUE(l0[0].fill && l1[0].fill);
    const auto& r0 = l0[0].fill->elements()[1];
    const auto& r1 = l1[0].fill->elements()[1];
    EXPECT_DOUBLE_EQ(r0.w, 10.5);
    EXPECT_DOUBLE_EQ(r0.x, 20);
    EXPECT_DOUBLE_EQ(r1.x, 20 + 9.5);
    EXPECT_DOUBLE_EQ(r0.y, 0);
    EXPECT_DOUBLE_EQ(r0.h, 20); // from the zero line up to y = 2
}

TEST_F(PlotDraw, FittedCurvesByType)
{
    const Color comp1 = Color::rgb16(0x9999, 0xCCCC, 0xFFFF);
    const Color comp2 = Color::rgb16(0x8000, 0xFFFF, 0x8000);
    const Color whole = Color::rgb16(0xFFFF, 0x9900, 0xFFFF);
    const Color gray = Color::lightGray();
    struct Case {
        int type;
        std::vector<Color> colours; // after the data dictionary
    };
    const Case cases[] = {{1, {gray, comp1, whole}},
                          {2, {gray, comp1, comp2, whole}},
                          {3, {comp1, whole}},
                          {4, {comp1, comp2, whole}},
                          {5, {whole, gray}},
                          {6, {comp1, comp2, whole}}};
    for (const Case& c : cases) {
        PlotXY<double, double> p(&g);
        p.colors = {Color::blue()};
        std::vector<double> x(20), y(20);
        for (int i = 0; i < 20; ++i) {
            x[i] = i;
            y[i] = i;
        }
        auto ax = view(x);
        p.addData(view(y), &ax);
        setDrawAxis(p.xAxis, 0, 20, 0, 200);
        setDrawAxis(p.yAxis, 0, 20, 0, 200);
        p.fitType = c.type;
        Plot::Fit& f = *p.fits.elementAt(0);
        f.ok = true;
        const double params[6] = {1, -0.1, 2, -0.5, 3, 10};
        std::copy(params, params + 6, f.params);
        const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
        ASSERT_EQ(list.size(), 1 + c.colours.size()) << c.type;
        EXPECT_EQ(list[0].color, Color::blue());
        for (size_t k = 0; k < c.colours.size(); ++k) {
            EXPECT_EQ(list[k + 1].color, c.colours[k]) << c.type << " " << k;
            EXPECT_TRUE(list[k + 1].stroke) << c.type << " " << k;
        }
        // Without a valid fit nothing but the data.
        f.ok = false;
        EXPECT_EQ(p.deferredDraw(0, 0, std::nullopt, -1).size(), 1u);
    }
}

TEST_F(PlotDraw, ColoursAndLineWidths)
{
    PlotY<double> p(&g);
    p.colors = {Color::red(), Color::blue()};
    p.lineWidth = 3;
    std::vector<double> y = {1, 2, 3};
    for (int i = 0; i < 3; ++i)
        p.addData(view(y));
    setDrawAxis(p.xAxis, 0, 3, 0, 30);
    setDrawAxis(p.yAxis, 0, 3, 0, 30);
    EXPECT_EQ(p.deferredDraw(2, 0, std::nullopt, -1)[0].color, Color::red()); // third set: first colour
    EXPECT_EQ(p.deferredDraw(1, 0, std::nullopt, -1)[0].color, Color::blue());
    EXPECT_EQ(p.deferredDraw(0, 0, Color::white(), -1)[0].color, Color::white());
    EXPECT_EQ(p.deferredDraw(0, 0, std::nullopt, -1)[0].stroke->lineWidth, 3);
    EXPECT_EQ(p.deferredDraw(0, 0, std::nullopt, std::nan(""))[0].stroke->lineWidth, 3);
    EXPECT_EQ(p.deferredDraw(0, 0, std::nullopt, 0)[0].stroke->lineWidth, 0);
    EXPECT_TRUE(p.deferredDraw(5, 0, std::nullopt, -1).empty()); // no such set
    p.colors.clear();
    EXPECT_EQ(p.deferredDraw(0, 0, std::nullopt, -1)[0].color, Color::black()); // off screen
    // An unknown style draws no data but keeps the colour entry.
    p.style = 9;
    const DrawingList l = p.deferredDraw(0, 0, std::nullopt, -1);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_FALSE(l[0].stroke);
    EXPECT_FALSE(l[0].fill);
}

TEST_F(PlotDraw, ErrorBandLiesUnderTheLine)
{
    PlotY<double> p(&g);
    p.colors = {Color::rgb(0.2, 0.4, 0.6)};
    std::vector<double> y = {1, 2, 3, 4}, e = {0.5, 0.5, 0.5, 0.5};
    auto ae = view(e);
    p.addData(view(y), nullptr, false, &ae);
    setDrawAxis(p.xAxis, 0, 4, 0, 40);
    setDrawAxis(p.yAxis, 0, 10, 0, 100);
    const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[0].fill);
    EXPECT_DOUBLE_EQ(list[0].color.a, 0.08);
    EXPECT_NEAR(list[0].color.g, 0.4, 1e-4);
    EXPECT_TRUE(list[1].stroke);
    // Upper edge out, lower edge back, closed.
    const auto& el = list[0].fill->elements();
    EXPECT_EQ(el.back().op, Path::Op::Close);
    EXPECT_DOUBLE_EQ(el[0].y, 15); // y = 1 → 10, + 5
}

TEST_F(PlotDraw, DotErrorBarsFollowTheData)
{
    PlotXY<double, double> p(&g);
    p.style = 1;
    std::vector<double> x = {1, 2}, y = {1, 2}, ex = {0.5, 0.5}, ey = {1, 1};
    auto ax = view(x);
    auto aex = view(ex);
    auto aey = view(ey);
    p.addData(view(y), &ax, false, &aey, &aex);
    setDrawAxis(p.xAxis, 0, 10, 0, 100);
    setDrawAxis(p.yAxis, 0, 10, 0, 100);
    const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[1].stroke);
    EXPECT_EQ(list[1].stroke->lineWidth, 0.5);
    const auto pts = pointsOf(*list[1].stroke);
    ASSERT_EQ(pts.size(), 8u);
    EXPECT_EQ(pts[0], (vec2<double>{15, 10}));
    EXPECT_EQ(pts[1], (vec2<double>{5, 10}));
    EXPECT_EQ(pts[2], (vec2<double>{10, 20}));
    EXPECT_EQ(pts[3], (vec2<double>{10, 0}));
}

TEST_F(PlotDraw, DrawClipsToTheAxesAndDrawsSetsInOrder)
{
    PlotY<double> p(&g);
    p.colors = {Color::red(), Color::blue(), Color::white()};
    std::vector<double> y = {1, 2, 3};
    for (int i = 0; i < 3; ++i)
        p.addData(view(y));
    p.fitPending = false;
    setDrawAxis(p.xAxis, 0, 3, 10, 30);
    setDrawAxis(p.yAxis, 0, 3, 20, -40);
    RecordingCanvas canvas;
    CanvasScope scope(&canvas);
    p.draw();
    std::vector<Color> order;
    for (const auto& op : canvas.ops) {
        if (op.kind == RecordingCanvas::Op::Clip) {
            EXPECT_DOUBLE_EQ(op.rect.o.x, 9);
            EXPECT_DOUBLE_EQ(op.rect.o.y, -21);
            EXPECT_DOUBLE_EQ(op.rect.s.x, 32);
            EXPECT_DOUBLE_EQ(op.rect.s.y, 42);
        }
        if (op.kind == RecordingCanvas::Op::Stroke)
            order.push_back(op.color);
    }
    EXPECT_EQ(order, (std::vector<Color>{Color::red(), Color::blue(), Color::white()}));
    EXPECT_EQ(canvas.saves, canvas.restores);
}

TEST_F(PlotDraw, FitRangeBandIsLightGray)
{
    PlotY<double> p(&g);
    setDrawAxis(p.xAxis, 0, 10, 0, 100);
    setDrawAxis(p.yAxis, 0, 10, 5, 50);
    p.fitRange[0] = 8;
    p.fitRange[1] = 2;
    RecordingCanvas canvas;
    CanvasScope scope(&canvas);
    p.drawBackground();
    EXPECT_TRUE(canvas.ops.empty()); // no fit type: no band
    p.fitType = 1;
    p.drawBackground();
    ASSERT_EQ(canvas.ops.size(), 1u);
    const auto& r = canvas.ops[0].path.elements()[0];
    EXPECT_DOUBLE_EQ(r.x, 20);
    EXPECT_DOUBLE_EQ(r.w, 60);
    EXPECT_DOUBLE_EQ(r.y, 5);
    EXPECT_DOUBLE_EQ(r.h, 50);
    EXPECT_EQ(canvas.ops[0].color, Color::lightGray());
}

TEST_F(PlotDraw, MillionPointLineStaysSmall)
{
    PlotY<double> p(&g);
    std::vector<double> y(1000000);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = std::sin(double(i) * 0.001);
    p.addData(view(y));
    setDrawAxis(p.xAxis, 0, 1000000, 0, 500);
    setDrawAxis(p.yAxis, -1, 2, 0, 300);
    const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
    // Several chunks joined into one line, at most a few points per column.
    EXPECT_LE(list[0].stroke->pointCount(), 4u * 500u + 64u);
    EXPECT_GE(list[0].stroke->pointCount(), 500u);
}

namespace {

void expectSameDrawing(const DrawingList& a, const DrawingList& b, const std::string& what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t k = 0; k < a.size(); ++k) {
        for (int which = 0; which < 2; ++which) {
            const std::optional<Path>& pa = which == 0 ? a[k].stroke : a[k].fill;
            const std::optional<Path>& pb = which == 0 ? b[k].stroke : b[k].fill;
            ASSERT_EQ(pa.has_value(), pb.has_value()) << what << " entry " << k;
            if (!pa)
                continue;
            const auto& ea = pa->elements();
            const auto& eb = pb->elements();
            ASSERT_EQ(ea.size(), eb.size()) << what << " entry " << k;
            for (size_t e = 0; e < ea.size(); ++e)
                ASSERT_TRUE(ea[e].op == eb[e].op && ea[e].x == eb[e].x && ea[e].y == eb[e].y)
                    << what << " entry " << k << " element " << e;
        }
    }
}

} // namespace

// A set without x values draws each index at its value on the index grid; the same set given
// those values as x, on an axis showing all of them, takes the line loop that tests each point
// against the axis (all inside here), and must draw exactly the same line and error band: small
// sets and sets cut in chunks, NaN and infinite values, errors shorter than the set, axes that
// run backwards or have no length.
TEST_F(PlotDraw, LineWithoutXDrawsAsWithItsIndexValues)
{
    struct Case {
        const char* name;
        int64_t n;
        bool errors;
        double xPixels, yLength;
        int64_t indexCount;
    };
    const Case cases[] = {
        {"one point", 1, false, 500, 4, 3},
        {"two points with errors", 2, true, 500, 4, 3},
        {"a small set", 1000, false, 500, 4, 3},
        {"a small set with errors", 1000, true, -480, 4, 3},
        {"chunks with errors", 300001, true, 700, 4, 7},
        {"chunks, backwards", 200003, false, -650, 4, 3},
        {"no y length", 5000, true, 500, 0, 3},
        {"a coarse index grid", 3000, true, 500, 4, 1},
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> y(size_t(c.n)), e(size_t(c.n * 2 / 3));
        for (int64_t i = 0; i < c.n; ++i)
            y[size_t(i)] = std::sin(double(i) * 0.0137) + 0.3 * std::sin(double(i) * 1.7) +
                           (i % 997 == 5 ? nan : i % 1201 == 9 ? inf : i % 1499 == 2 ? -inf : 0);
        for (size_t i = 0; i < e.size(); ++i)
            e[i] = 0.05 + 0.01 * double(i % 13);
        auto setAxes = [&](Axis* xa, Axis* ya) {
            xa->indexOrigin = 2;
            xa->indexCount = c.indexCount;
            xa->valueOrigin = 0.25;
            xa->valueSpan = 0.37;
            const double v0 = xa->indexValue(0), v1 = xa->indexValue(double(c.n - 1));
            setDrawAxis(xa, std::min(v0, v1) - 1, std::fabs(v1 - v0) + 2, 20, c.xPixels);
            setDrawAxis(ya, -2, c.yLength, 0, 300);
        };
        PlotXY<double, double> without(&g), with(&g);
        PlotY<double> indexOnly(&g);
        auto ae = view(e);
        without.addData(view(y), nullptr, false, c.errors ? &ae : nullptr);
        indexOnly.addData(view(y), nullptr, false, c.errors ? &ae : nullptr);
        setAxes(without.xAxis, without.yAxis);
        setAxes(indexOnly.xAxis, indexOnly.yAxis);
        std::vector<double> x(size_t(c.n));
        for (int64_t i = 0; i < c.n; ++i)
            x[size_t(i)] = without.xAxis->indexValue(double(i));
        auto ax = view(x);
        with.addData(view(y), &ax, false, c.errors ? &ae : nullptr);
        setAxes(with.xAxis, with.yAxis);
        const DrawingList drawnWith = with.deferredDraw(0, 0, Color::rgb(0, 0, 0), 1);
        expectSameDrawing(without.deferredDraw(0, 0, Color::rgb(0, 0, 0), 1), drawnWith, "x type double");
        expectSameDrawing(indexOnly.deferredDraw(0, 0, Color::rgb(0, 0, 0), 1), drawnWith, "x type int");
        ASSERT_FALSE(drawnWith.empty());
        ASSERT_TRUE(drawnWith.back().stroke);
        EXPECT_GE(drawnWith.back().stroke->pointCount(), c.n > 1 ? 2u : 0u);
    }
}

// A set with x values draws its line by the rule point by point: a point inside the axis is
// added, with the last point outside before it; the first point outside after inside ones closes
// the line; each chunk of the set its own subpath. The rule is written out here on the line plot's
// add and compared element for element: x unsorted, partly and wholly outside, on the axis's
// edges, NaN and infinite, with and without errors, sets small and cut in chunks, stretches of the drawing's inner loop
// (256 points) cut anywhere.
TEST_F(PlotDraw, LineWithXDrawsByThePointRule)
{
    struct Case {
        const char* name;
        int64_t n;
        bool errors;
        double axisStart, axisLength, xPixels;
        bool shuffled;
    };
    const Case cases[] = {
        {"all inside", 700, false, -1, 1e6, 500, false},
        {"a window of a sorted set", 3000, true, 400, 900, 640, false},
        {"a window, backwards axis", 5000, false, 1000, 2000, -640, false},
        {"unsorted points in and out", 4099, true, 200, 1500, 800, true},
        {"chunks, unsorted", 250001, false, 3000, 100000, 900, true},
        {"all outside", 1000, false, 1e7, 10, 500, false},
        {"one point", 1, false, -1, 1e6, 500, false},
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x(size_t(c.n)), y(size_t(c.n)), e(size_t(c.n));
        uint64_t r = 12345;
        for (int64_t i = 0; i < c.n; ++i) {
            r = r * 6364136223846793005ull + 1442695040888963407ull;
            const double u = double(r >> 11) / 9007199254740992.0;
            x[size_t(i)] = c.shuffled ? u * double(c.n) : double(i) * 0.7;
            y[size_t(i)] = std::sin(double(i) * 0.01) + 0.2 * u;
            e[size_t(i)] = 0.03;
            if (i % 97 == 11)
                x[size_t(i)] = c.axisStart;   // on the axis's edges
            else if (i % 101 == 13)
                x[size_t(i)] = c.axisStart + c.axisLength;
            else if (i % 613 == 7)
                x[size_t(i)] = nan;
            else if (i % 919 == 3)
                x[size_t(i)] = i % 2 ? inf : -inf;
            else if (i % 431 == 5)
                y[size_t(i)] = nan;
        }
        PlotXY<double, double> p(&g);
        auto ax = view(x), ae = view(e);
        p.addData(view(y), &ax, false, c.errors ? &ae : nullptr);
        setDrawAxis(p.xAxis, c.axisStart, c.axisLength, 10, c.xPixels);
        setDrawAxis(p.yAxis, -2, 4, 0, 300);
        const DrawingList list = p.deferredDraw(0, 0, Color::rgb(0, 0, 0), 1);

        const Axis* xa = p.xAxis;
        const Axis* ya = p.yAxis;
        const double xlo = std::min(xa->pixelStart, xa->pixelStart + xa->pixelLength);
        const double xhi = std::max(xa->pixelStart, xa->pixelStart + xa->pixelLength);
        Path expected;
        const ChunkPlan plan = chunkPlan(c.n, processorCount());
        // Pixels that fall as x rises go into the columns mirrored, and come out mirrored back.
        const double mirror = xa->pixelLength / xa->length < 0 ? -1 : 1;
        // Each chunk keeps the points of one pass over the whole set (it knows the point before
        // it) and reduces them in runs that go one way across the columns; a run that turns back
        // begins again at the last point taken. The chunks' points make one line.
        std::vector<vec2<double>> all;
        auto append = [](std::vector<vec2<double>>& to, const std::vector<vec2<double>>& from) {
            const bool repeat = !to.empty() && !from.empty() && from.front() == to.back();
            to.insert(to.end(), from.begin() + (repeat ? 1 : 0), from.end());
        };
        for (int64_t ch = 0; ch < plan.chunks; ++ch) {
            std::vector<vec2<double>> kept;
            const int64_t b = plan.begin(ch);
            bool prevOutside = true, havePrev = false;
            double ppx = 0, ppy = 0;
            if (b > 0) {
                ppx = xa->pixelOf(x[size_t(b - 1)]);
                ppy = ya->pixelOf(y[size_t(b - 1)]);
                prevOutside = !(ppx >= xlo && ppx <= xhi);
                havePrev = true;
            }
            for (int64_t i = b; i < plan.end(ch, c.n); ++i) {
                const double px = xa->pixelOf(x[size_t(i)]), py = ya->pixelOf(y[size_t(i)]);
                const bool inside = px >= xlo && px <= xhi;
                if (inside) {
                    if (havePrev && prevOutside && std::isfinite(ppx))
                        kept.push_back({ppx, ppy});
                    kept.push_back({px, py});
                } else if (!prevOutside) {
                    kept.push_back({px, py});
                }
                prevOutside = !inside;
                havePrev = true;
                ppx = px;
                ppy = py;
            }
            std::vector<vec2<double>> points;
            LinePlot lp;
            double sign = mirror;
            lp.xNegated = sign < 0;
            bool haveLast = false, haveColumn = false;
            vec2<double> last{0, 0};
            int32_t column = 0;
            int direction = 0;
            auto closeRun = [&] {
                std::vector<vec2<double>> run;
                lp.toPoints(run);
                append(points, run);
                lp.units.resize(0);
            };
            for (const vec2<double>& k : kept) {
                if (std::fabs(k.x) <= 2e9) {
                    const int32_t col = static_cast<int32_t>(mirror * k.x);
                    if (haveColumn && col != column) {
                        const int step = col > column ? 1 : -1;
                        if (step != (direction == 0 ? 1 : direction)) {
                            closeRun();
                            sign = mirror * step;
                            lp.xNegated = sign < 0;
                            if (haveLast)
                                lp.add({sign * last.x, last.y});
                        }
                        direction = step;
                    }
                    haveColumn = true;
                    column = col;
                }
                if (std::fabs(k.x) <= 2e9 && std::fabs(k.y) <= 2e9) {
                    haveLast = true;
                    last = k;
                }
                lp.add({sign * k.x, k.y});
            }
            closeRun();
            append(all, points);
        }
        for (size_t k = 0; all.size() >= 2 && k < all.size(); ++k) {
            if (k == 0)
                expected.moveTo(all[k].x, all[k].y);
            else
                expected.lineTo(all[k].x, all[k].y);
        }
        const DrawingDict* line = nullptr;
        for (const DrawingDict& d : list)
            if (d.stroke)
                line = &d;
        ASSERT_NE(line, nullptr);
        const auto& got = line->stroke->elements();
        const auto& want = expected.elements();
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_TRUE(got[k].op == want[k].op && got[k].x == want[k].x && got[k].y == want[k].y) << "element " << k;
        if (c.errors) {
            EXPECT_TRUE(list.front().fill);
        }
    }
}

// An x axis running downwards (its start after its end, as a display range typed the other way
// round gives) shows the same points as the range running upwards, mirrored: the line, the steps
// and bars, the error band and the fitted curves. Regression: a set on the index grid drew
// nothing (its index range came out empty), and a line with x values drew a single column,
// since the pixels ran leftwards. The axis runs from 700 at pixel 0 down to 600 at pixel 100, so
// the value v lies at pixel 700 - v.
TEST_F(PlotDraw, AnXAxisRunningDownwardsDrawsTheRangeMirrored)
{
    std::vector<double> ramp(1000), at(1000), band(1000, 2.0);
    for (int i = 0; i < 1000; ++i)
        ramp[size_t(i)] = at[size_t(i)] = i;
    auto rampX = view(at);
    auto rampErr = view(band);
    // Indices 599 to 701 (one beyond each end), one point per column: (101 - k, 599 + k).
    std::vector<vec2<double>> mirroredRamp;
    for (int k = 0; k < 103; ++k)
        mirroredRamp.push_back({101.0 - k, 599.0 + k});
    struct Case {
        const char* name;
        bool withX, withErrors;
    };
    // Each case in a function of its own, so that a fatal check ends only that case.
    const auto drawRamp = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        PlotXY<double, double> p(&g);
        p.addData(view(ramp), c.withX ? &rampX : nullptr, false, c.withErrors ? &rampErr : nullptr);
        setDrawAxis(p.xAxis, 700, -100, 0, 100);
        setDrawAxis(p.yAxis, 0, 1000, 0, 1000);
        const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
        ASSERT_TRUE(list.back().stroke);
        EXPECT_EQ(pointsOf(*list.back().stroke), mirroredRamp);
        if (c.withErrors) {
            ASSERT_EQ(list.size(), 2u);
            ASSERT_TRUE(list[0].fill);
            const auto edge = pointsOf(*list[0].fill);
            // The upper edge out from the right, the lower edge back: 2 above and below the line.
            ASSERT_EQ(edge.size(), 2 * mirroredRamp.size());
            EXPECT_EQ(edge.front(), (vec2<double>{101, 601}));
            EXPECT_EQ(edge[102], (vec2<double>{-1, 703}));
            EXPECT_EQ(edge[103], (vec2<double>{-1, 699}));
            EXPECT_EQ(edge.back(), (vec2<double>{101, 597}));
        }
    };
    for (const Case& c : {Case{"index grid", false, false}, Case{"x values", true, false},
                          Case{"index grid with an error band", false, true}})
        drawRamp(c);

    // Steps and bars on the index grid: y = (2, 5, 3) at 0, 1, 2 on an axis from 2 down to 0 over
    // 10 pixels (pixel (2 - v) x 5).
    std::vector<double> three = {2, 5, 3};
    {
        PlotY<double> p(&g);
        p.style = 3;
        p.addData(view(three));
        setDrawAxis(p.xAxis, 2, -2, 0, 10);
        setDrawAxis(p.yAxis, 0, 10, 0, 10);
        const std::vector<vec2<double>> want = {{10, 0}, {10, 2}, {5, 2}, {5, 5}, {0, 5}, {0, 3}};
        EXPECT_EQ(pointsOf(*p.deferredDraw(0, 0, std::nullopt, -1)[0].stroke), want) << "steps";
        p.style = 2;
        const DrawingList bars = p.deferredDraw(0, 0, std::nullopt, -1);
        EXPECT_TRUE(bars[0].fill);
        if (bars[0].fill) {
            // w = 0.95 x -5 = -4.75: each bar 5.75 pixels wide, leftwards from its point.
            EXPECT_EQ(rectCount(*bars[0].fill), 3u) << "bars";
            std::vector<double> lefts, widths;
            for (const Path::Element& e : bars[0].fill->elements()) {
                if (e.op == Path::Op::Rect) {
                    lefts.push_back(e.x);
                    widths.push_back(e.w);
                }
            }
            EXPECT_EQ(lefts, (std::vector<double>{10, 5, 0}));
            EXPECT_EQ(widths, (std::vector<double>{-5.75, -5.75, -5.75}));
        }
    }

    // Fitted curves of x values 0 to 19 on an axis from 20 down to 0 over 200 pixels: the curve
    // runs over the set's columns, each point on 3 exp(-0.1 x) at the value under its column; the
    // gaussian's residual spreads over the columns too.
    const auto drawFit = [&](int type) {
        SCOPED_TRACE(type);
        PlotXY<double, double> p(&g);
        std::vector<double> x(20), y(20);
        for (int i = 0; i < 20; ++i) {
            x[size_t(i)] = i;
            y[size_t(i)] = type == 3 ? 3 * std::exp(-0.1 * i) : 1.0;
        }
        auto ax = view(x);
        p.addData(view(y), &ax);
        setDrawAxis(p.xAxis, 20, -20, 0, 200);
        setDrawAxis(p.yAxis, 0, 4, 0, 200);
        p.fitType = type;
        Plot::Fit& f = *p.fits.elementAt(0);
        f.ok = true;
        const double params[3] = {3, type == 3 ? -0.1 : 10.0, 4};
        std::copy(params, params + 3, f.params);
        const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
        const Color whole = Color::rgb16(0xFFFF, 0x9900, 0xFFFF);
        const DrawingDict* curve = nullptr;
        for (const DrawingDict& d : list)
            if (d.color == whole)
                curve = &d;
        ASSERT_NE(curve, nullptr);
        ASSERT_TRUE(curve->stroke);
        const auto pts = pointsOf(*curve->stroke);
        ASSERT_GE(pts.size(), 2u);
        EXPECT_LE(pts.front().x, 11);   // from the last point's column, x = 19 at pixel 10
        EXPECT_GE(pts.back().x, 199);   // to the first one's, x = 0 at pixel 200
        if (type == 3) {
            for (const auto& q : pts)
                EXPECT_NEAR(q.y, p.yAxis->pixelOf(3 * std::exp(-0.1 * p.xAxis->valueAt(q.x))), 3.0) << q.x;
        }
        if (type == 5) {
            ASSERT_TRUE(list.back().stroke);
            EXPECT_EQ(list.back().color, Color::lightGray());
            const auto residual = pointsOf(*list.back().stroke);
            ASSERT_FALSE(residual.empty());
            EXPECT_EQ(residual.front().x, 200);   // x = 0
            EXPECT_EQ(residual.back().x, 10);     // x = 19
        }
    };
    drawFit(3);
    drawFit(5);
}

TEST_F(PlotDraw, FittedCurveOfFallingXValuesCoversTheSetOnARisingAxis)
{
    // x from 19 down to 0 on an axis from 0 to 20 over 200 pixels: the set's first point lies in
    // column 190, its last in column 0. The curve still spans the columns between them, each
    // point on 3 exp(-0.1 x) at the value under its column.
    PlotXY<double, double> p(&g);
    std::vector<double> x(20), y(20);
    for (int i = 0; i < 20; ++i) {
        x[size_t(i)] = 19 - i;
        y[size_t(i)] = 3 * std::exp(-0.1 * (19 - i));
    }
    auto ax = view(x);
    p.addData(view(y), &ax);
    setDrawAxis(p.xAxis, 0, 20, 0, 200);
    setDrawAxis(p.yAxis, 0, 4, 0, 200);
    p.fitType = 3;
    Plot::Fit& f = *p.fits.elementAt(0);
    f.ok = true;
    f.params[0] = 3;
    f.params[1] = -0.1;
    const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
    const Color whole = Color::rgb16(0xFFFF, 0x9900, 0xFFFF);
    const DrawingDict* curve = nullptr;
    for (const DrawingDict& d : list)
        if (d.color == whole)
            curve = &d;
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(curve->stroke);
    const auto pts = pointsOf(*curve->stroke);
    ASSERT_GE(pts.size(), 2u);
    EXPECT_LE(pts.front().x, 1);
    EXPECT_GE(pts.back().x, 189);
    for (const auto& q : pts)
        EXPECT_NEAR(q.y, 200.0 / 4 * 3 * std::exp(-0.1 * q.x / 10), 3.0) << q.x;
}

TEST_F(PlotDraw, ScatteredLargeDotSetDrawsTheOccupiedHalfPixelCells)
{
    // 20,000 points scattered over and beyond a rectangle of pixels 10.3 to 60.9 by 5.7 to 35.9
    // (cells counted from pixel 10 and 5): 13,631 lie inside and occupy 5,854 distinct half-pixel
    // cells, as counted with numpy over the same values.
    const int64_t n = 20000;
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        x[size_t(i)] = double((i * 7919) % 20011) / 20011.0 * 120 - 10;
        y[size_t(i)] = double((i * 104729) % 19997) / 19997.0 * 60 - 5;
    }
    PlotXY<double, double> p(&g);
    p.style = 1;
    auto ax = view(x);
    p.addData(view(y), &ax);
    setDrawAxis(p.xAxis, 0, 100, 10.3, 50.6);
    setDrawAxis(p.yAxis, 0, 50, 5.7, 30.2);
    const DrawingList list = p.deferredDraw(0, 0, std::nullopt, 1.0);
    ASSERT_TRUE(list[0].fill);
    EXPECT_EQ(rectCount(*list[0].fill), 5854u);
}

// A gaussian fitted to a set on the index grid: the fitted curve is evaluated once per pixel
// column between the set's two ends (the grid's values at its first and last index), and the
// residual runs through each point's grid value and its distance from the gaussian. The
// expected values come from the gaussian a·exp(−½((x − c)/w)²) written out here.
TEST_F(PlotDraw, GaussianFitOfASetOnTheIndexGridDrawsItsCurveAndResidual)
{
    PlotY<double> p(&g);
    const double a = 4, w = 1.5, c = 3;
    auto gauss = [&](double x) { return a * std::exp(-0.5 * ((x - c) / w) * ((x - c) / w)); };
    std::vector<double> y(10);
    for (int i = 0; i < 10; ++i)
        y[size_t(i)] = 0.25 * i - 1;
    p.addData(view(y));
    // Index i lies at x = 1 + 0.5·i; 10 pixels per unit on x, 10 per unit from −10 on y.
    p.xAxis->valueOrigin = 1;
    p.xAxis->valueSpan = 0.5;
    p.xAxis->indexCount = 1;
    p.xAxis->indexOrigin = 0;
    setDrawAxis(p.xAxis, 0, 10, 0, 100);
    setDrawAxis(p.yAxis, -10, 20, 0, 200);
    p.fitType = 5;
    Plot::Fit& f = *p.fits.elementAt(0);
    f.ok = true;
    f.params[0] = a;
    f.params[1] = w;
    f.params[2] = c;
    const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].color, Color::rgb16(0xFFFF, 0x9900, 0xFFFF));
    EXPECT_EQ(list[2].color, Color::lightGray());
    ASSERT_TRUE(list[1].stroke && list[2].stroke);

    // The fitted curve: pixel columns 10 (x = 1) to 55 (x = 5.5), each point on the gaussian at
    // its column's value (or the next column's, which a value computed back and forth between
    // pixels and values may round into it), within the whole pixel the column accumulator keeps.
    const auto curve = pointsOf(*list[1].stroke);
    ASSERT_GE(curve.size(), 40u);
    EXPECT_DOUBLE_EQ(curve.front().x, 10);
    EXPECT_DOUBLE_EQ(curve.back().x, 55);
    for (size_t k = 0; k < curve.size(); ++k) {
        if (k > 0) {
            EXPECT_GE(curve[k].x, curve[k - 1].x) << k;
        }
        const double here = 10 * (gauss(curve[k].x / 10) + 10), next = 10 * (gauss((curve[k].x + 1) / 10) + 10);
        EXPECT_GE(curve[k].y, std::min(here, next) - 1) << k;
        EXPECT_LE(curve[k].y, std::max(here, next) + 1) << k;
    }
    // The whole curve, not only its side: its top (140 at x = 3) is drawn.
    EXPECT_TRUE(std::any_of(curve.begin(), curve.end(), [](const vec2<double>& q) { return q.y == 140; }));
    // The residual: one point per data point, 5 pixels apart.
    const auto residual = pointsOf(*list[2].stroke);
    ASSERT_EQ(residual.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const double x = 1 + 0.5 * i;
        EXPECT_DOUBLE_EQ(residual[size_t(i)].x, 10 * x) << i;
        EXPECT_DOUBLE_EQ(residual[size_t(i)].y, std::trunc(10 * (y[size_t(i)] - gauss(x) + 10))) << i;
    }
}

// Bars take their width from the x axis's index grid, also for sets with x values: x values
// spaced unevenly (0, 3, 7) on a grid of 2 units per index give bars 0.95 × 20 / 2 wide for two
// sets, each bar standing at its own x value, the second set's 9.5 pixels further right.
TEST_F(PlotDraw, BarsOfSetsWithXTakeTheirWidthFromTheIndexGrid)
{
    PlotXY<double, double> p(&g);
    p.style = 2;
    std::vector<double> x = {0, 3, 7}, a = {1, 2, 3}, b = {4, 5, 6};
    auto ax = view(x);
    p.addData(view(a), &ax);
    p.addData(view(b), &ax);
    p.xAxis->valueSpan = 2;
    setDrawAxis(p.xAxis, 0, 10, 0, 100);
    setDrawAxis(p.yAxis, 0, 10, 0, 100);
    for (int set = 0; set < 2; ++set) {
        const DrawingList list = p.deferredDraw(set, set, std::nullopt, -1);
        ASSERT_TRUE(list[0].fill) << set;
        std::vector<Path::Element> rects;
        for (const auto& e : list[0].fill->elements())
            if (e.op == Path::Op::Rect)
                rects.push_back(e);
        ASSERT_EQ(rects.size(), 3u) << set;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(rects[i].x, 10 * x[i] + 9.5 * set) << set << " " << i;
            EXPECT_DOUBLE_EQ(rects[i].w, 10.5) << set << " " << i;
            EXPECT_DOUBLE_EQ(rects[i].y, 0) << set << " " << i;
            EXPECT_DOUBLE_EQ(rects[i].h, 10 * (set == 0 ? a[i] : b[i])) << set << " " << i;
        }
    }
}

// A plot drawn with more sets than x arrays: set i uses x array i when there is one, else the
// first; here the second set, with no x array of its own, is drawn along the first set's x.
TEST_F(PlotDraw, SetsBeyondTheXArraysAreDrawnAlongTheFirstXArray)
{
    PlotXY<double, double> p(&g);
    p.colors = {Color::red(), Color::blue()};
    std::vector<double> x = {0, 5, 10}, a = {1, 2, 1}, b = {2, 3, 4};
    auto ax = view(x);
    p.addData(view(a), &ax);
    p.addData(view(b));
    ASSERT_EQ(p.xData.count(), 1);
    p.fitPending = false;
    setDrawAxis(p.xAxis, 0, 10, 0, 100);
    setDrawAxis(p.yAxis, 0, 10, 0, 100);
    RecordingCanvas canvas;
    CanvasScope scope(&canvas);
    p.draw();
    std::vector<std::vector<vec2<double>>> strokes;
    for (const auto& op : canvas.ops)
        if (op.kind == RecordingCanvas::Op::Stroke)
            strokes.push_back(pointsOf(op.path));
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0], (std::vector<vec2<double>>{{0, 10}, {50, 20}, {100, 10}}));
    EXPECT_EQ(strokes[1], (std::vector<vec2<double>>{{0, 20}, {50, 30}, {100, 40}}));
}
