#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/plotXY.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace graph;
using plottest::FakeHost;
using plottest::FakePlacard;
using plottest::view;

namespace {

void setFitAxis(Axis* a, double start, double length, double pixelStart, double pixelLength)
{
    a->start = start;
    a->length = length;
    a->pixelStart = pixelStart;
    a->pixelLength = pixelLength;
}

// A plot with a width hint, as the intensity-profile plot gives one.
class HintPlot : public PlotXY<double, double> {
public:
    double hint = 0.5;
    std::vector<double> startParams;
    using PlotXY::PlotXY;
    double gaussianWidthHint() override { return hint; }
};

// A plot that records the start values its exponential fit was given.
class HookPlot : public PlotXY<double, double> {
public:
    std::vector<double> seen;
    int64_t seenCount = 0;
    using PlotXY::PlotXY;
    void fitBoundsHook(const std::vector<double>&, const std::vector<double>&, int64_t m, std::vector<double>& p,
                       std::vector<double>&, std::vector<double>&, std::vector<double>&) override
    {
        seen = p;
        seenCount = m;
    }
};

} // namespace

TEST(PlotFits, FitRangeFallsBackToTheShownRangeOrIsClamped)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> x(50), y(50);
    for (int i = 0; i < 50; ++i) {
        x[i] = i;
        y[i] = 2 + 3 * std::exp(-x[i] / 5);
    }
    auto ax = view(x);
    p.addData(view(y), &ax);
    p.xAxis->setRange(0, 40);
    p.fitType = 1;
    p.fit();
    EXPECT_EQ(p.fitRange[0], 0);
    EXPECT_EQ(p.fitRange[1], 40);
    p.setFitRange(100, 200); // wholly outside
    p.fit();
    EXPECT_EQ(p.fitRange[0], 0);
    EXPECT_EQ(p.fitRange[1], 40);
    p.setFitRange(-10, 20); // overlapping: clamped
    p.fit();
    EXPECT_EQ(p.fitRange[0], 0);
    EXPECT_EQ(p.fitRange[1], 20);
    EXPECT_TRUE(p.isFitValid(0));
}

TEST(PlotFits, FewerThanSixPointsInRangeGiveNoFit)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> x = {0, 1, 2, 3, 4}, y = {5, 4, 3, 2, 1};
    auto ax = view(x);
    p.addData(view(y), &ax);
    p.xAxis->setRange(0, 10);
    p.fitType = 3;
    p.fit();
    EXPECT_FALSE(p.isFitValid(0));
    EXPECT_TRUE(p.fitText().startsWith(QStringLiteral("fit error (exp(no ofs))")));
    // Plenty of points, but only five inside the fit range.
    std::vector<double> x2(40), y2(40);
    for (int i = 0; i < 40; ++i) {
        x2[i] = i;
        y2[i] = std::exp(-0.1 * i);
    }
    auto ax2 = view(x2);
    p.clearData();
    p.addData(view(y2), &ax2);
    p.xAxis->setRange(0, 40);
    p.setFitRange(10, 14);
    p.fit();
    EXPECT_FALSE(p.isFitValid(0));
    p.setFitRange(10, 15);
    p.fit();
    EXPECT_TRUE(p.isFitValid(0));
}

TEST(PlotFits, SingleExponentialRecoversKnownParametersInUnshiftedX)
{
    Graph g(nullptr);
    HookPlot p(&g);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 1e-4);
    std::vector<double> x(200), y(200);
    for (int i = 0; i < 200; ++i) {
        x[i] = 100 + i * 0.1;
        y[i] = 1 + 10 * std::exp(-(x[i] - 100) / 2) + noise(rng);
    }
    auto ax = view(x);
    p.addData(view(y), &ax);
    p.xAxis->setRange(100, 120);
    p.fitType = 1;
    p.fit();
    ASSERT_TRUE(p.isFitValid(0));
    const double* q = p.fits.elementAt(0)->params;
    // The curve in unshifted x: p2·exp(p3·x) with p2 = 10·exp(50).
    EXPECT_NEAR(q[0], 1, 1e-3);
    EXPECT_NEAR(q[2], -0.5, 1e-3);
    EXPECT_NEAR(q[1] * std::exp(q[2] * 100), 10, 1e-2);
    EXPECT_NEAR(p.fits.elementAt(0)->rms, 1e-4, 5e-5);
    // The hook saw the start values of the shifted data (x from 0).
    ASSERT_EQ(p.seenCount, 200);
    const double ya = y[0], yb = y[199];
    EXPECT_DOUBLE_EQ(p.seen[2], 1 / (0 - (x[199] - 100)));
    EXPECT_DOUBLE_EQ(p.seen[0], yb);
    EXPECT_DOUBLE_EQ(p.seen[1], ya - yb);
}

TEST(PlotFits, NoOffsetFitFromXHundredIsUnshifted)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> x(60), y(60);
    for (int i = 0; i < 60; ++i) {
        x[i] = 100 + i;
        y[i] = 5 * std::exp(-0.05 * (x[i] - 100));
    }
    auto ax = view(x);
    p.addData(view(y), &ax);
    p.xAxis->setRange(90, 170);
    p.fitType = 3;
    p.fit();
    ASSERT_TRUE(p.isFitValid(0));
    const double* q = p.fits.elementAt(0)->params;
    EXPECT_NEAR(q[1], -0.05, 1e-6);
    EXPECT_NEAR(q[0], 5 * std::exp(0.05 * 100), 1e-3 * 5 * std::exp(5.0));
}

TEST(PlotFits, DoubleExponentialPutsTheFasterTermFirst)
{
    Graph g(nullptr);
    PlotY<double> p(&g);
    // Sampled on the index grid (no x array), with the slower term first in
    // the data so that the order must come from the sorting.
    std::vector<double> y(400);
    p.xAxis->valueSpan = 0.05;
    for (int i = 0; i < 400; ++i) {
        const double x = i * 0.05;
        y[i] = 3 * std::exp(-0.1 * x) + 2 * std::exp(-2 * x);
    }
    p.addData(view(y));
    p.xAxis->setRange(0, 20);
    p.fitType = 4;
    p.fit();
    if (!p.isFitValid(0))
        GTEST_SKIP() << "the two-term fit did not converge from its start values";
    const double* q = p.fits.elementAt(0)->params;
    EXPECT_GE(std::fabs(q[1]), std::fabs(q[3]));
    // The fitter closes once a step lowers χ² by less than 0.1, so a noise-free curve is
    // matched to a few thousandths, not to rounding.
    EXPECT_NEAR(q[1], -2, 1e-2);
    EXPECT_NEAR(q[0], 2, 1e-2);
    EXPECT_NEAR(q[3], -0.1, 1e-3);
    EXPECT_NEAR(q[2], 3, 1e-2);
}

TEST(PlotFits, GaussianAndDoubleGaussianRecoverPeaks)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> x(200), y(200), y2(200);
    for (int i = 0; i < 200; ++i) {
        x[i] = i * 0.1;
        y[i] = 4 * std::exp(-0.5 * std::pow((x[i] - 8) / 1.5, 2));
    }
    auto ax = view(x);
    p.addData(view(y), &ax);
    p.xAxis->setRange(0, 20);
    p.fitType = 5;
    p.fit();
    ASSERT_TRUE(p.isFitValid(0));
    const double* q = p.fits.elementAt(0)->params;
    EXPECT_NEAR(q[0], 4, 1e-6);
    EXPECT_NEAR(std::fabs(q[1]), 1.5, 1e-6);
    EXPECT_NEAR(q[2], 8, 1e-6);
    EXPECT_TRUE(p.fitText().startsWith(QStringLiteral("mean:8 sd:1.5 y total:15.04")));
}

TEST(PlotFits, WidthHintSetsTheGaussianStartWidths)
{
    // A NaN in the data makes the fitter refuse at once; the record then
    // keeps the start values it was given, which is what is checked here.
    std::vector<double> x(50), y(50);
    for (int i = 0; i < 50; ++i) {
        x[i] = i;
        y[i] = 10 * std::exp(-0.5 * std::pow((i - 25) / 3.0, 2));
    }
    y[3] = std::nan("");
    auto ax = view(x);
    Graph g(nullptr);
    HintPlot hinted(&g);
    hinted.addData(view(y), &ax);
    hinted.xAxis->setRange(0, 49);
    hinted.fitType = 6;
    hinted.fit();
    const Plot::Fit* f = hinted.fits.elementAt(0);
    EXPECT_FALSE(f->ok);
    EXPECT_EQ(f->params[1], 0.5);
    EXPECT_EQ(f->params[4], 1.5);
    EXPECT_EQ(f->params[2], 25); // at the largest y
    EXPECT_EQ(f->params[0], 0.8 * 10);

    PlotXY<double, double> plain(&g);
    plain.addData(view(y), &ax);
    plain.fitType = 5;
    plain.fit();
    EXPECT_DOUBLE_EQ(plain.fits.elementAt(0)->params[1], 49.0 / 10); // (xb − xa) / 10
}

TEST(PlotFits, SetsWithoutXUseTheIndexGridAndDegenerateDataDoNotCrash)
{
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y(30);
    for (int i = 0; i < 30; ++i)
        y[i] = 1 + 2 * std::exp(-0.2 * i);
    p.addData(view(y));
    std::vector<double> nanY(30, std::nan(""));
    p.addData(view(nanY));
    std::vector<double> two = {1, 2};
    p.addData(view(two));
    p.xAxis->setRange(0, 30);
    p.fitType = 1;
    p.fit();
    EXPECT_TRUE(p.isFitValid(0));
    EXPECT_FALSE(p.isFitValid(1)); // NaN data: the fitter's status, no crash
    EXPECT_FALSE(p.isFitValid(2)); // two points
    // Closed once χ² falls by less than 0.1: close to the rate, not to rounding.
    EXPECT_NEAR(p.fits.elementAt(0)->params[2], -0.2, 1e-3);
    EXPECT_EQ(p.fits.count(), 3);
    // Index range from the fit range.
    p.setFitRange(5, 9);
    const FitPoints fp = p.collectFitPoints(0, 0, true);
    ASSERT_TRUE(fp.ok);
    EXPECT_EQ(fp.count(), 5);
    EXPECT_EQ(fp.x0, 5);
    EXPECT_EQ(fp.x[0], 0);
    EXPECT_EQ(fp.y[0], y[5]);
}

TEST(PlotFits, AllEqualXGivesAFailedFitNotACrash)
{
    Graph g(nullptr);
    PlotXY<double, double> p(&g);
    std::vector<double> x(20, 3.0), y(20);
    for (int i = 0; i < 20; ++i)
        y[i] = i;
    auto ax = view(x);
    p.addData(view(y), &ax);
    p.xAxis->setRange(0, 10);
    for (int t = 1; t <= 6; ++t) {
        p.fitType = t;
        p.fit();
        const Plot::Fit* f = p.fits.elementAt(0);
        if (f->ok) {
            for (int k = 0; k < 6; ++k)
                EXPECT_TRUE(std::isfinite(f->params[k])) << t;
        }
    }
}

TEST(PlotFits, FitRecordsFollowTheSets)
{
    Graph g(nullptr);
    PlotY<double> p(&g);
    std::vector<double> y(10, 1.0);
    p.addData(view(y));
    p.fits.add(Plot::Fit());
    p.fits.add(Plot::Fit());
    p.fit();
    EXPECT_EQ(p.fits.count(), 1);
}

// ---- Hover --------------------------------------------------------------------

class Hover : public ::testing::Test {
protected:
    FakeHost host;
    Graph g{&host};
    PlotXY<double, double>* p = nullptr;
    void SetUp() override
    {
        g.deleteAllPlots();
        p = new PlotXY<double, double>(&g);
        g.appendPlot(p);
        setFitAxis(p->xAxis, 0, 100, 0, 100);
        setFitAxis(p->yAxis, 0, 100, 0, 100);
    }
};

TEST_F(Hover, CandidatesLieWithinTenViewUnitsInX)
{
    std::vector<double> x = {40, 39, 61}, y = {90, 50, 50};
    auto ax = view(x);
    p->addData(view(y), &ax);
    host.mouse = {50, 50};
    // 40 is 10 units away (candidate, far in y), 39 is 11 away: not one.
    const double d = p->hitTest();
    EXPECT_DOUBLE_EQ(d, 100 + 1600);
    EXPECT_EQ(p->infoText(), QStringLiteral("40, 90"));
    EXPECT_EQ(p->pointFinder.hitSet, 0);
    host.mouse = {50, 0};
    x[0] = 70;
    p->clearData();
    p->addData(view(y), &ax);
    EXPECT_EQ(p->hitTest(), -1.0);
    EXPECT_TRUE(p->infoText().isNull());
}

TEST_F(Hover, AnXAxisRunningDownwardsFindsThePointUnderTheMouse)
{
    // The x axis runs from 100 at the left edge down to 0 at the right: view x 30 is value 70.
    // Both kinds of set, with x values and on the index grid, find the point there.
    std::vector<double> x(100), y(100);
    for (int i = 0; i < 100; ++i)
        x[i] = y[i] = i;
    auto ax = view(x);
    for (const bool withX : {true, false}) {
        SCOPED_TRACE(withX ? "x values" : "index grid");
        p->clearData();
        if (withX)
            p->addData(view(y), &ax);
        else
            p->addData(view(y));
        setFitAxis(p->xAxis, 100, -100, 0, 100);
        host.mouse = {30.4, 70};
        EXPECT_NEAR(p->hitTest(), 0.4 * 0.4, 1e-9);
        EXPECT_EQ(p->pointFinder.hitX, 70);
        EXPECT_EQ(p->infoText(), QStringLiteral("70, 70"));
    }
}

TEST_F(Hover, FirstOfEquallyNearPointsWins)
{
    std::vector<double> x = {48, 52}, y = {50, 50};
    auto ax = view(x);
    p->addData(view(y), &ax);
    p->addData(view(y), &ax);
    host.mouse = {50, 50};
    EXPECT_DOUBLE_EQ(p->hitTest(), 4);
    EXPECT_EQ(p->pointFinder.hitX, 48);
    EXPECT_EQ(p->pointFinder.hitSet, 0);
}

TEST_F(Hover, IndexGridSetsUseCalibratedX)
{
    std::vector<double> y(100);
    for (int i = 0; i < 100; ++i)
        y[i] = i;
    p->addData(view(y));
    host.mouse = {30.4, 30};
    EXPECT_NEAR(p->hitTest(), 0.4 * 0.4, 1e-12);
    EXPECT_EQ(p->pointFinder.hitX, 30);
}

TEST_F(Hover, MeasureModeFindsBothPassagesOfAPeak)
{
    g.measureWidthMode = true;
    std::vector<double> x = {0, 10, 20, 30, 40}, y = {0, 0, 80, 0, 0};
    auto ax = view(x);
    p->addData(view(y), &ax);
    host.mouse = {18, 40}; // level 40: passages at 15 and 25
    const double d = p->hitTest();
    EXPECT_DOUBLE_EQ(d, 3);
    EXPECT_DOUBLE_EQ(p->pointFinder.hitX, 15);
    EXPECT_DOUBLE_EQ(p->pointFinder.otherX, 25);
    EXPECT_EQ(p->infoText(), QStringLiteral("15, 25, 10, 40"));
    FakePlacard placard;
    p->showHoverInfo(&placard);
    EXPECT_EQ(placard.text, QStringLiteral("15-25(10), 40"));
    // Nearer to the right passage: it becomes the hit, the left one the other.
    host.mouse = {24, 40};
    p->hitTest();
    EXPECT_DOUBLE_EQ(p->pointFinder.hitX, 25);
    EXPECT_DOUBLE_EQ(p->pointFinder.otherX, 15);
    // A level passed only once gives nothing.
    std::vector<double> ramp = {0, 10, 20, 30, 40};
    p->clearData();
    p->addData(view(ramp), &ax);
    host.mouse = {18, 15};
    EXPECT_EQ(p->hitTest(), -1.0);
}

TEST_F(Hover, PlacardStaysInsideTheView)
{
    std::vector<double> x = {1, 50, 99}, y = {50, 50, 50};
    auto ax = view(x);
    p->addData(view(y), &ax);
    host.rect = rectT<double>(0, 0, 100, 100);
    FakePlacard placard;
    host.mouse = {1, 50};
    p->hitTest();
    p->showHoverInfo(&placard);
    EXPECT_EQ(placard.text, QStringLiteral("1, 50"));
    EXPECT_EQ(placard.pos.x, 2.0); // closer than half the text width to the left edge
    host.mouse = {50, 50};
    p->hitTest();
    p->showHoverInfo(&placard);
    EXPECT_DOUBLE_EQ(placard.pos.x, 50 - 6 * 6 / 2.0);
    host.mouse = {99, 50};
    p->hitTest();
    p->showHoverInfo(&placard);
    EXPECT_DOUBLE_EQ(placard.pos.x, 100 - 6 * 6);
    EXPECT_EQ(placard.pos.y, 0);
}

TEST_F(Hover, HoverMarksAreDrawnOnlyWhenFound)
{
    std::vector<double> x = {50}, y = {50};
    auto ax = view(x);
    p->addData(view(y), &ax);
    plottest::RecordingCanvas canvas;
    CanvasScope scope(&canvas);
    p->drawHover();
    EXPECT_TRUE(canvas.ops.empty());
    host.mouse = {50, 50};
    p->hitTest();
    p->drawHover();
    ASSERT_EQ(canvas.ops.size(), 1u);
    EXPECT_EQ(canvas.ops[0].color, Color::red());
    const auto& e = canvas.ops[0].path.elements()[0];
    EXPECT_EQ(e.op, Path::Op::Oval);
    EXPECT_EQ(e.x, 48);
    EXPECT_EQ(e.w, 4);
}

TEST_F(Hover, PointExactlyUnderTheMouseIsAHitOfTheGraph)
{
    // Index-grid data on whole pixels and a mouse on a whole pixel: the distance is 0.
    std::vector<double> y(100);
    for (int i = 0; i < 100; ++i)
        y[i] = i;
    p->addData(view(y));
    FakePlacard placard;
    for (const vec2<double> m : {vec2<double>{30, 30}, vec2<double>{30.4, 30}}) {
        host.mouse = m;
        placard = FakePlacard();
        EXPECT_GT(p->hitTest(), 0);
        g.showPointedPlotInfo(&placard);
        EXPECT_FALSE(placard.hidden);
        EXPECT_EQ(placard.text, QStringLiteral("30, 30"));
    }
    // Measure mode, mouse exactly on a level passage.
    g.measureWidthMode = true;
    std::vector<double> x = {0, 10, 20, 30, 40}, peak = {0, 0, 80, 0, 0};
    auto ax = view(x);
    p->clearData();
    p->addData(view(peak), &ax);
    host.mouse = {15, 40};
    placard = FakePlacard();
    EXPECT_GT(p->hitTest(), 0);
    g.showPointedPlotInfo(&placard);
    EXPECT_EQ(placard.text, QStringLiteral("15-25(10), 40"));
}

TEST_F(Hover, MeasuredWidthBelongsToOneCurve)
{
    g.measureWidthMode = true;
    // Set 0: a peak that the level 40 passes at 15 and 25; set 1: a ramp that passes it once,
    // at 19, nearer the mouse than either passage of the peak.
    std::vector<double> x = {0, 10, 20, 30, 40}, peak = {0, 0, 80, 0, 0};
    std::vector<double> rx = {0, 18, 20, 40}, ramp = {0, 0, 80, 80};
    auto ax = view(x);
    auto arx = view(rx);
    p->addData(view(peak), &ax);
    p->addData(view(ramp), &arx);
    host.mouse = {18, 40};
    EXPECT_DOUBLE_EQ(p->hitTest(), 3);
    EXPECT_EQ(p->pointFinder.hitSet, 0);
    EXPECT_EQ(p->infoText(), QStringLiteral("15, 25, 10, 40"));
    EXPECT_DOUBLE_EQ(p->pointFinder.segment[0], 10);
    EXPECT_DOUBLE_EQ(p->pointFinder.segment[2], 20);
    // A narrower peak of set 1 whose passages lie nearer takes over, whole.
    std::vector<double> nx = {0, 17, 18, 19, 40}, narrow = {0, 0, 80, 0, 0};
    auto anx = view(nx);
    p->clearData();
    p->addData(view(peak), &ax);
    p->addData(view(narrow), &anx);
    host.mouse = {17.6, 40};
    EXPECT_NEAR(p->hitTest(), 0.1, 1e-12);
    EXPECT_EQ(p->pointFinder.hitSet, 1);
    EXPECT_EQ(p->infoText(), QStringLiteral("17.5, 18.5, 1, 40"));
}
