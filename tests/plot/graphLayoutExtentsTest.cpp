// The layout's last step: every axis spans its part of the final plot area,
// after the margins of both passes are in place.
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "tests/plot/plotTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace graph;
using plottest::FakeHost;

TEST(GraphLayoutExtents, AxesSpanTheFinalPlotAreaWithAllMarginsIn)
{
    struct Case {
        bool rightY;      // a second y axis on the right
        double xFraction; // fractionStart of the x axis
        const char* what;
    };
    const Case cases[] = {
        {false, 0.0, "one y axis"},
        {true, 0.0, "y axes on both sides"},
        {true, 0.5, "x axis over the right half"},
    };
    for (const Case& c : cases) {
        FakeHost host;
        Graph g(&host);
        Axis* x = g.xAxes.elementAt(0);
        Axis* y = g.yAxes.elementAt(0);
        x->setRange(0, 1000);
        y->setRange(-50000, 50000); // wide labels: a thick left margin
        x->fractionStart = c.xFraction;
        Axis* r = nullptr;
        if (c.rightY) {
            r = g.addAxisY();
            r->lowSide = false;
            r->setRange(0, 1);
        }
        g.title.text = QStringLiteral("a title");
        g.adjustAxesLocation();
        const rectT<double> area = g.viewBounds();
        // The x axis was measured before the y axes widened the side margins,
        // yet it spans the final width.
        EXPECT_GT(g.margins[0], 20) << c.what;
        EXPECT_DOUBLE_EQ(x->pixelStart, area.o.x + c.xFraction * area.s.x) << c.what;
        EXPECT_DOUBLE_EQ(x->pixelStart + x->pixelLength, area.o.x + area.s.x) << c.what;
        EXPECT_DOUBLE_EQ(y->pixelStart, area.o.y) << c.what;
        EXPECT_DOUBLE_EQ(y->pixelLength, area.s.y) << c.what;
        if (r) {
            EXPECT_GT(g.margins[2], 2.0) << c.what;
            EXPECT_DOUBLE_EQ(r->linePosition, 1.0) << c.what;
            EXPECT_DOUBLE_EQ(r->pixelLength, area.s.y) << c.what;
        } else {
            EXPECT_EQ(g.margins[2], 2.0) << c.what;
        }
        // The title takes no room: the top margin stays as the layout starts it.
        EXPECT_EQ(g.margins[1], 2.0) << c.what;
        // The bottom margin holds exactly the x axis.
        EXPECT_DOUBLE_EQ(g.margins[3], 2.0 + std::fabs(x->draw(true).s.y)) << c.what;
    }
}

TEST(GraphLayoutExtents, RepeatedLayoutsAreStable)
{
    FakeHost host;
    Graph g(&host);
    g.xAxes.elementAt(0)->setRange(0, 10);
    g.yAxes.elementAt(0)->setRange(0, 10);
    g.adjustAxesLocation();
    double m[4];
    std::copy(std::begin(g.margins), std::end(g.margins), m);
    const double xs = g.xAxes.elementAt(0)->pixelStart;
    g.adjustAxesLocation();
    for (int k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(g.margins[k], m[k]) << k; // reset to 2.0 and grown again, not grown twice
    EXPECT_DOUBLE_EQ(g.xAxes.elementAt(0)->pixelStart, xs);
}
