// Fitted curves are evaluated per pixel column, but only in the columns that
// can show: zoomed far into a fitted set, the set's extent runs to billions of
// columns, which once meant an allocation that failed (and a write through a
// null block) or minutes of evaluation.
#include "fitting/curveFit.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/plotXY.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace graph;
using plottest::FakeHost;
using plottest::view;

namespace {

void setExtentAxis(Axis* a, double start, double length, double pixelStart, double pixelLength)
{
    a->start = start;
    a->length = length;
    a->pixelStart = pixelStart;
    a->pixelLength = pixelLength;
}

const Path* wholeCurve(const DrawingList& list)
{
    const Color whole = Color::rgb16(0xFFFF, 0x9900, 0xFFFF);
    for (const DrawingDict& d : list)
        if (d.color == whole && d.stroke)
            return &*d.stroke;
    return nullptr;
}

} // namespace

TEST(PlotFitCurveExtent, ZoomedFarInOnlyTheVisibleColumnsAreEvaluated)
{
    struct Case {
        double start, length; // shown x range over 200 pixels
        const char* what;
    };
    const Case cases[] = {
        {0, 20, "whole set shown"},
        {5, 1e-6, "zoomed in ten million times"},
        {10, 20, "set starting left of the axis"},
        {-100, 400, "zoomed out"},
    };
    for (const Case& c : cases) {
        FakeHost host;
        Graph g(&host);
        PlotXY<double, double> p(&g);
        std::vector<double> x(20), y(20);
        for (int i = 0; i < 20; ++i) {
            x[size_t(i)] = i;
            y[size_t(i)] = 3 * std::exp(-0.1 * i);
        }
        auto ax = view(x);
        p.addData(view(y), &ax);
        setExtentAxis(p.xAxis, c.start, c.length, 0, 200);
        setExtentAxis(p.yAxis, 0, 4, 0, 200);
        p.fitType = 3;
        Plot::Fit& f = *p.fits.elementAt(0);
        f.ok = true;
        f.params[0] = 3;
        f.params[1] = -0.1;
        const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
        const Path* curve = wholeCurve(list);
        ASSERT_NE(curve, nullptr) << c.what;
        ASSERT_FALSE(curve->isEmpty()) << c.what;
        const double firstPixel = p.xAxis->pixelOf(0), lastPixel = p.xAxis->pixelOf(19);
        for (const Path::Element& e : curve->elements()) {
            // Within the set's extent and within the axis (the clip) plus two columns.
            EXPECT_GE(e.x, std::max(std::trunc(firstPixel), -2.0) - 1) << c.what;
            EXPECT_LE(e.x, std::min(std::trunc(lastPixel), 202.0)) << c.what;
            // Each point lies on the fitted curve at the value under its column.
            const double v = p.xAxis->valueAt(e.x);
            const double want = p.yAxis->pixelOf(3 * std::exp(-0.1 * v));
            EXPECT_NEAR(e.y, want, 3.0) << c.what << " at column " << e.x;
        }
    }
}

TEST(PlotFitCurveExtent, SetEndWithoutAPixelGetsNoCurves)
{
    FakeHost host;
    Graph g(&host);
    PlotXY<double, double> p(&g);
    std::vector<double> x = {std::numeric_limits<double>::quiet_NaN(), 1, 2, 3}, y = {1, 2, 3, 4};
    auto ax = view(x);
    p.addData(view(y), &ax);
    setExtentAxis(p.xAxis, 0, 4, 0, 200);
    setExtentAxis(p.yAxis, 0, 4, 0, 200);
    p.fitType = 5;
    Plot::Fit& f = *p.fits.elementAt(0);
    f.ok = true;
    f.params[0] = 1;
    f.params[1] = 1;
    f.params[2] = 2;
    const DrawingList list = p.deferredDraw(0, 0, std::nullopt, -1);
    EXPECT_EQ(list.size(), 1u); // the data only
}
