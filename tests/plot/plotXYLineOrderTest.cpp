// A line through x values in any order is drawn as the polyline through its points in their
// order: falling x, a loop going out and back, and sets long enough to be drawn in chunks. The
// axes map every value v to the pixel 10·v (or v), so each point has a pixel column of its own
// and the expected polyline is the points' pixels, written out from the data.
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "tests/plot/plotTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

using namespace graph;
using plottest::FakeHost;
using plottest::view;

namespace {

void lineOrderAxis(Axis* a, double start, double length, double pixelStart, double pixelLength)
{
    a->start = start;
    a->length = length;
    a->pixelStart = pixelStart;
    a->pixelLength = pixelLength;
}

struct LineOrderPath {
    std::vector<vec2<double>> points;
    size_t moves = 0;
};

LineOrderPath lineOrderPointsOf(const Path& p)
{
    LineOrderPath out;
    for (const auto& e : p.elements()) {
        if (e.op == Path::Op::Move)
            ++out.moves;
        if (e.op == Path::Op::Move || e.op == Path::Op::Line)
            out.points.push_back({e.x, e.y});
    }
    return out;
}

struct LineOrderCase {
    std::string name;
    std::vector<double> x, y;
    double scale;   // pixels per value on both axes
    bool chunked;   // long enough to be drawn in several chunks
};

std::vector<double> lineOrderAlternating(size_t n)
{
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i)
        y[i] = (i % 2) ? 10 : 0;
    return y;
}

std::vector<LineOrderCase> lineOrderCases()
{
    std::vector<LineOrderCase> cases;
    cases.push_back({"falling", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {0, 7, 4, 1, 8, 5, 2, 9, 6, 3}, 10, false});
    cases.push_back({"loop out and back", {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10,
                     false});
    cases.push_back({"back and forth", {5, 2, 7, 1, 8, 0, 9}, {1, 9, 2, 8, 3, 7, 4}, 10, false});
    const size_t n = 40000;
    std::vector<double> rise(n), fall(n), loop(n);
    for (size_t i = 0; i < n; ++i) {
        rise[i] = double(i);
        fall[i] = double(n - 1 - i);
        loop[i] = double(i < n / 2 ? 2 * i : 2 * (n - 1 - i) + 1);
    }
    cases.push_back({"rising in chunks", rise, lineOrderAlternating(n), 1, true});
    cases.push_back({"falling in chunks", fall, lineOrderAlternating(n), 1, true});
    cases.push_back({"loop in chunks", loop, lineOrderAlternating(n), 1, true});
    return cases;
}

class PlotLineOrder : public ::testing::Test {
protected:
    FakeHost host;
    Graph g{&host};
};

TEST_F(PlotLineOrder, LineIsThePolylineThroughThePointsInOrder)
{
    for (const LineOrderCase& c : lineOrderCases()) {
        SCOPED_TRACE(c.name);
        if (c.chunked && chunkPlan(int64_t(c.x.size()), processorCount()).chunks < 2)
            GTEST_SKIP() << "one processor: the set is drawn in one chunk";
        PlotXY<double, double> p(&g);
        std::vector<double> x = c.x, y = c.y;
        auto ax = view(x);
        p.addData(view(y), &ax);
        double xMax = 0;
        for (double v : x)
            xMax = std::max(xMax, v);
        lineOrderAxis(p.xAxis, 0, xMax + 1, 0, (xMax + 1) * c.scale);
        lineOrderAxis(p.yAxis, 0, 20, 0, 20 * c.scale);
        const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
        ASSERT_EQ(list.size(), 1u);
        ASSERT_TRUE(list[0].stroke);
        const LineOrderPath got = lineOrderPointsOf(*list[0].stroke);
        EXPECT_EQ(got.moves, 1u); // one line, no segment left out
        EXPECT_EQ(got.points.size(), x.size());
        if (got.points.size() != x.size())
            continue;
        size_t wrong = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            if (got.points[i].x != x[i] * c.scale || got.points[i].y != y[i] * c.scale) {
                if (wrong++ < 3)
                    ADD_FAILURE() << "point " << i << ": (" << got.points[i].x << ", " << got.points[i].y
                                  << ") instead of (" << x[i] * c.scale << ", " << y[i] * c.scale << ")";
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// The error band of a falling line and of a loop: its upper edge through the points in order,
// then its lower edge back, closed, so each edge pairs with the other at every point.
TEST_F(PlotLineOrder, ErrorBandFollowsALineThroughFallingX)
{
    struct BandCase {
        std::string name;
        std::vector<double> x, y;
    };
    const std::vector<BandCase> cases = {
        {"falling", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {2, 9, 4, 11, 6, 13, 8, 15, 10, 17}},
        {"loop", {0, 1, 2, 3, 2, 1, 0}, {2, 3, 4, 5, 12, 13, 14}},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlotXY<double, double> p(&g);
        std::vector<double> x = c.x, y = c.y, e(x.size(), 0.5);
        auto ax = view(x);
        auto ae = view(e);
        p.addData(view(y), &ax, false, &ae);
        lineOrderAxis(p.xAxis, 0, 10, 0, 100);
        lineOrderAxis(p.yAxis, 0, 20, 0, 200);
        const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
        ASSERT_EQ(list.size(), 2u);
        ASSERT_TRUE(list[0].fill);
        std::vector<vec2<double>> want;
        for (size_t i = 0; i < x.size(); ++i)
            want.push_back({x[i] * 10, y[i] * 10 + 5});
        for (size_t i = x.size(); i-- > 0;)
            want.push_back({x[i] * 10, y[i] * 10 - 5});
        const LineOrderPath band = lineOrderPointsOf(*list[0].fill);
        EXPECT_EQ(band.moves, 1u);
        EXPECT_EQ(band.points.size(), want.size());
        if (band.points.size() != want.size())
            continue;
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_EQ(band.points[k], want[k]) << "band point " << k;
        EXPECT_EQ(list[0].fill->elements().back().op, Path::Op::Close);
    }
}

} // namespace
