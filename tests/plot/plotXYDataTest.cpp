#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/plotXY.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace graph;
using plottest::view;
using plottest::viewi;

TEST(PlotXYData, EmptyXArrayIsNotKeptAndSetsBorrowTheFirst)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> y1 = {1, 2, 3}, x1 = {10, 20, 30}, y2 = {4, 5, 6}, none;
    auto ax = view(x1);
    auto empty = view(none);
    p.addData(view(y1), &ax);
    p.addData(view(y2), &empty);
    EXPECT_EQ(p.yData.count(), 2);
    EXPECT_EQ(p.xData.count(), 1);
    EXPECT_EQ(p.fits.count(), 2);
    EXPECT_EQ(p.xSetOf(1), 0);
    EXPECT_EQ(p.pointCount(1, p.xSetOf(1)), 3);
    // A null or empty y adds nothing.
    p.addData(view(none));
    EXPECT_EQ(p.yData.count(), 2);
}

TEST(PlotXYData, PointCountIsCutToTheXArray)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> y = {1, 2, 3, 4, 5}, x = {0, 1, 2};
    auto ax = view(x);
    p.addData(view(y), &ax);
    EXPECT_EQ(p.pointCount(0, 0), 3);
    EXPECT_EQ(p.pointCount(0, 1), 5); // no x array 1
    EXPECT_EQ(p.pointCount(1, 0), 0);
    EXPECT_EQ(p.pointCount(-1, 0), 0);
}

TEST(PlotXYData, RangeOfYArraysWithoutXCoversOnePastTheLongest)
{
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> a(10, 1.0), b(20, 2.0);
    a[3] = -4;
    p.addData(view(a));
    p.addData(view(b));
    p.updateDataRange(true);
    EXPECT_EQ(p.xAxis->optimalRange[0], 0);
    EXPECT_EQ(p.xAxis->optimalRange[1], 20);
    EXPECT_EQ(p.yAxis->optimalRange[0], -4);
    EXPECT_EQ(p.yAxis->optimalRange[1], 2);
}

TEST(PlotXYData, UpdateWithoutResetOnlyWidens)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> y = {1, 2}, x = {3, 4};
    auto ax = view(x);
    p.addData(view(y), &ax);
    p.xAxis->optimalRange[0] = 0;
    p.xAxis->optimalRange[1] = 10;
    p.yAxis->optimalRange[0] = 1.5;
    p.yAxis->optimalRange[1] = 1.6;
    p.updateDataRange(false);
    EXPECT_EQ(p.xAxis->optimalRange[0], 0);
    EXPECT_EQ(p.xAxis->optimalRange[1], 10);
    EXPECT_EQ(p.yAxis->optimalRange[0], 1);
    EXPECT_EQ(p.yAxis->optimalRange[1], 2);
}

TEST(PlotXYData, NaNAsLastElementGivesNaNRangeOnlyWhenReplacing)
{
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> a = {1, 5, std::nan("")};
    p.addData(view(a));
    p.updateDataRange(true);
    EXPECT_TRUE(std::isnan(p.yAxis->optimalRange[0]));
    EXPECT_TRUE(std::isnan(p.yAxis->optimalRange[1]));

    PlotY<double> q(&g);
    std::vector<double> b = {2, 3}, c = {7, std::nan("")};
    q.addData(view(b));
    q.addData(view(c));
    q.updateDataRange(true);
    // In a union the NaN pair loses every comparison: the range stays.
    EXPECT_EQ(q.yAxis->optimalRange[0], 2);
    EXPECT_EQ(q.yAxis->optimalRange[1], 3);
    // A NaN in the middle is never taken over.
    PlotY<double> r(&g);
    std::vector<double> d = {2, std::nan(""), 3};
    r.addData(view(d));
    r.updateDataRange(true);
    EXPECT_EQ(r.yAxis->optimalRange[0], 2);
    EXPECT_EQ(r.yAxis->optimalRange[1], 3);
}

TEST(PlotXYData, ByteInstanceTruncatesDoubles)
{
    Graph g(nullptr);
    PlotXY<unsigned char, double> p(&g);
    std::vector<double> y = {0.9, 254.99, 300, -5};
    p.addData(view(y));
    const unsigned char* d = p.yData.elementAt(0)->data();
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 254);
    EXPECT_EQ(d[2], 255); // outside 0..255: kept in range
    EXPECT_EQ(d[3], 0);
    std::vector<unsigned char> bytes = {1, 200};
    p.addData(arrayT<unsigned char>(bytes.data(), 2));
    EXPECT_EQ(p.yData.elementAt(1)->data()[1], 200);
    p.updateDataRange(true);
    EXPECT_EQ(p.yAxis->optimalRange[0], 0);
    EXPECT_EQ(p.yAxis->optimalRange[1], 255); // unsigned comparison
}

TEST(PlotXYData, IntegerXInstance)
{
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y = {1, 2, 3};
    std::vector<int> x = {-5, 0, 7};
    auto ax = viewi(x);
    p.addData(view(y), &ax, true);
    EXPECT_EQ(p.xAxis->optimalRange[0], -5);
    EXPECT_EQ(p.xAxis->optimalRange[1], 7);
    PlotY<long> l(&g);
    std::vector<double> yl = {-3e9, 4};
    l.addData(view(yl), nullptr, true);
    EXPECT_EQ(l.yData.elementAt(0)->data()[0], -3000000000L);
    EXPECT_EQ(l.yAxis->optimalRange[0], -3e9);
}

TEST(PlotXYData, ErrorArraysAreKeptPerSet)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> y = {1, 2}, ey = {0.1, 0.2}, none;
    auto aey = view(ey);
    auto aex = view(none);
    p.addData(view(y), nullptr, false, &aey, &aex);
    EXPECT_EQ(p.yErrors.count(), 1);
    EXPECT_EQ(p.xErrors.count(), 1); // kept also when empty
    EXPECT_EQ(p.xErrors.elementAt(0)->count(), 0);
}

TEST(PlotXYData, ClearDataEmptiesEverything)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> y = {1, 2, 3};
    auto ay = view(y);
    p.addData(ay, &ay, false, &ay, &ay);
    p.fits.elementAt(0)->ok = true;
    EXPECT_TRUE(p.isFitValid(0));
    p.clearData();
    EXPECT_TRUE(p.isEmpty());
    EXPECT_FALSE(p.isFitValid(0));
    EXPECT_EQ(p.xData.count() + p.xErrors.count() + p.yErrors.count() + p.fits.count(), 0);
}

TEST(PlotXYData, EvaluateFitCurveCounts)
{
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y(10, 1.0);
    p.addData(view(y));
    heapT<double> xs(5);
    for (int i = 0; i < 5; ++i)
        xs.data()[i] = i;
    refsT<heapT<double>> curves(0, 100);
    p.fitType = 5;
    EXPECT_EQ(p.evaluateFit(0, xs, curves), 256); // no valid fit yet
    EXPECT_EQ(curves.count(), 0);
    Plot::Fit& f = *p.fits.elementAt(0);
    f.ok = true;
    const double params[6] = {2, 1, 2, 1, 0.5, 3};
    std::copy(params, params + 6, f.params);
    EXPECT_EQ(p.evaluateFit(0, xs, curves), 0);
    ASSERT_EQ(curves.count(), 1);
    EXPECT_DOUBLE_EQ(curves.elementAt(0)->data()[2], 2.0);
    EXPECT_DOUBLE_EQ(curves.elementAt(0)->data()[3], 2 * std::exp(-0.5));
    p.fitType = 2;
    EXPECT_EQ(p.evaluateFit(0, xs, curves), 0);
    ASSERT_EQ(curves.count(), 3);
    const double x = 3;
    const double c1 = 1 * std::exp(2 * x), c2 = 1 * std::exp(0.5 * x);
    EXPECT_DOUBLE_EQ(curves.elementAt(1)->data()[3], c1);
    EXPECT_DOUBLE_EQ(curves.elementAt(2)->data()[3], c2);
    EXPECT_DOUBLE_EQ(curves.elementAt(0)->data()[3], 2 + c1 + c2);
    const int counts[] = {0, 2, 3, 2, 3, 1, 3};
    for (int t = 1; t <= 6; ++t) {
        p.fitType = t;
        ASSERT_EQ(p.evaluateFit(0, xs, curves), 0);
        EXPECT_EQ(curves.count(), counts[t]) << t;
        EXPECT_EQ(curves.elementAt(0)->count(), 5);
    }
    p.fitType = 7;
    EXPECT_EQ(p.evaluateFit(0, xs, curves), 270);
    EXPECT_EQ(curves.count(), 3); // unchanged
    // A zero gaussian width gives 0.
    p.fitType = 5;
    f.params[1] = 0;
    p.evaluateFit(0, xs, curves);
    EXPECT_EQ(curves.elementAt(0)->data()[2], 0.0);
}

// Each fit type's whole curve and components against closed forms: rates of ±ln 2 double or
// halve the exponentials at each whole x, and a gaussian one width from its centre is
// exp(-0.5) of its amplitude, two widths exp(-2).
TEST(PlotXYData, EvaluateFitGivesEachTypesCurveAndComponents)
{
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y(4, 1.0);
    p.addData(view(y));
    Plot::Fit& f = *p.fits.elementAt(0);
    f.ok = true;
    heapT<double> xs(3);
    const double ln2 = std::log(2.0), h = std::exp(-0.5), q = std::exp(-2.0);
    struct Case {
        int type;
        std::vector<double> params, xs;
        std::vector<std::vector<double>> curves;  // whole curve, then the components shown
    } cases[] = {
        {1, {10, 3, ln2}, {0, 1, 2}, {{13, 16, 22}, {3, 6, 12}}},
        {2, {10, 3, ln2, 5, -ln2}, {0, 1, 2}, {{18, 18.5, 23.25}, {3, 6, 12}, {5, 2.5, 1.25}}},
        {3, {3, ln2}, {0, 1, 2}, {{3, 6, 12}, {3, 6, 12}}},
        {4, {3, ln2, 5, -ln2}, {0, 1, 2}, {{8, 8.5, 13.25}, {3, 6, 12}, {5, 2.5, 1.25}}},
        {5, {4, 2, 1}, {1, 3, 5}, {{4, 4 * h, 4 * q}}},
        {6, {4, 2, 1, 6, -1, 3}, {1, 3, 5}, {{4 + 6 * q, 4 * h + 6, 4 * q + 6 * q}, {4, 4 * h, 4 * q}, {6 * q, 6, 6 * q}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fit type " << c.type);
        p.fitType = c.type;
        std::fill(f.params, f.params + 10, 0.0);
        std::copy(c.params.begin(), c.params.end(), f.params);
        for (int k = 0; k < 3; ++k)
            xs.data()[k] = c.xs[size_t(k)];
        refsT<heapT<double>> curves(0, 100);
        ASSERT_EQ(p.evaluateFit(0, xs, curves), 0);
        ASSERT_GE(curves.count(), int64_t(c.curves.size()));
        for (size_t a = 0; a < c.curves.size(); ++a) {
            ASSERT_EQ(curves.elementAt(int64_t(a))->count(), 3);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(curves.elementAt(int64_t(a))->data()[k], c.curves[a][size_t(k)], 1e-12)
                    << "curve " << a << " at x = " << c.xs[size_t(k)];
        }
    }
}
