// The plots of the external lifetime graph: bounds that keep the fitted decays physical, a fit
// range shared by every plot unless the user separates them, and a fit menu whose exponential
// items choose the lifetime method without refitting.
#include <gtest/gtest.h>

#include "image/tools/FlimFitPlot.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "core/pref.h"

#include <cmath>
#include <vector>

namespace {

// A plot of n values in a graph whose x axis counts bins (x = bin), shown over all of them.
template <class P>
P* flimTestPlot(graph::Graph& g, const std::vector<double>& values)
{
    // A new graph comes with an empty plot of its own: the lifetime graph never keeps it.
    if (g.plots.count() == 1 && g.plots.elementAt(0)->isEmpty())
        g.deleteAllPlots();
    while (g.xAxes.count() < 1)
        g.addAxisX();
    graph::Axis* x = g.firstXAxis();
    x->indexOrigin = 0;
    x->indexCount = 1;
    x->valueOrigin = 0;
    x->valueSpan = 1;
    graph::Axis* y = g.addAxisY();
    P* p;
    if constexpr (std::is_same_v<P, FitPlot>)
        p = new FitPlot(&g, y, x, nullptr);
    else
        p = new P(&g, y, x);
    g.appendPlot(p);
    std::vector<double> v = values;
    p->addData(arrayT<double>(v.data(), int64_t(v.size())), nullptr, false);
    x->setRange(0, double(values.size() - 1));
    return p;
}

std::vector<double> flimTestCurve(int n, double offset, double amplitude, double rate)
{
    std::vector<double> v(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = offset + amplitude * std::exp(rate * i);
    return v;
}

struct FlimFitPlotTest : ::testing::Test {
    void SetUp() override { Pref("FlimFitNotSeparateFitRange").setValue(QVariant()); }
    void TearDown() override { Pref("FlimFitNotSeparateFitRange").setValue(QVariant()); }
};

TEST(FlimFitParameterLimits, OffsetFirstThenTwoTermsWithScales)
{
    struct Case {
        int type;
        std::vector<double> start;
        std::vector<double> lower, upper, scales;
    };
    const double big = 1e20;
    const Case cases[] = {
        // Offset, amplitude, rate; the second term's limits are written all the same.
        {1, {5, 200, -0.4}, {0, 0, -big, 0, -big}, {big, big, 0, big, 0}, {2, 20, 0.04, 1, 1}},
        {2, {-30, 10, -0.5, 3, -0.05}, {0, 0, -big, 0, -big}, {big, big, 0, big, 0}, {0.3, 1, 0.05, 0.3, 0.005}},
        // Without offset the terms come first; the fifth entry is unused.
        {3, {80, -2}, {0, -big, 0, -big, 0}, {big, 0, big, 0, 0}, {8, 0.2, 1, 1, 1}},
        {4, {80, -2, 8, -0.2}, {0, -big, 0, -big, 0}, {big, 0, big, 0, 0}, {8, 0.2, 0.8, 0.02, 1}},
    };
    for (const Case& c : cases) {
        std::vector<double> lower, upper, scales;
        flimFitParameterLimits(c.type, c.start, lower, upper, scales);
        ASSERT_EQ(lower.size(), 5u) << c.type;
        ASSERT_EQ(upper.size(), 5u) << c.type;
        ASSERT_EQ(scales.size(), 5u) << c.type;
        for (size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(lower[k], c.lower[k]) << c.type << " " << k;
            EXPECT_EQ(upper[k], c.upper[k]) << c.type << " " << k;
            EXPECT_NEAR(scales[k], c.scales[k], 1e-12) << c.type << " " << k;
        }
    }
}

// A rising histogram (the decay's rise before the peak) fitted freely gives a positive rate; the
// lifetime plot keeps the rate at or below 0 and the amplitude at or above 0.
TEST_F(FlimFitPlotTest, FittedDecaysStayPhysical)
{
    const std::vector<double> rising = flimTestCurve(40, 0, 10, 0.05);
    graph::Graph free(nullptr);
    auto* plain = flimTestPlot<graph::PlotY<double>>(free, rising);
    plain->fitType = 3;
    plain->fit();
    ASSERT_TRUE(plain->isFitValid(0));
    EXPECT_GT(plain->fits.elementAt(0)->params[1], 0.01) << "the free fit follows the rise";

    graph::Graph bounded(nullptr);
    auto* plot = flimTestPlot<FitPlot>(bounded, rising);
    plot->fitType = 3;
    plot->fit();
    const double* p = plot->fits.elementAt(0)->params;
    EXPECT_LE(p[1], 0.0);
    EXPECT_GE(p[0], 0.0);

    // A decay over a negative background: the offset stays at 0 or above.
    graph::Graph offsetGraph(nullptr);
    auto* withOffset = flimTestPlot<FitPlot>(offsetGraph, flimTestCurve(40, -50, 100, -0.2));
    withOffset->fitType = 1;
    withOffset->fit();
    EXPECT_GE(withOffset->fits.elementAt(0)->params[0], 0.0);
    EXPECT_LE(withOffset->fits.elementAt(0)->params[2], 0.0);

    // A clean decay is unaffected by the bounds.
    graph::Graph clean(nullptr);
    auto* decay = flimTestPlot<FitPlot>(clean, flimTestCurve(60, 0, 1000, -0.1));
    decay->fitType = 3;
    decay->fit();
    ASSERT_TRUE(decay->isFitValid(0));
    EXPECT_NEAR(decay->fits.elementAt(0)->params[1], -0.1, 1e-6);
    EXPECT_NEAR(decay->fits.elementAt(0)->params[0], 1000, 1e-3);
}

TEST_F(FlimFitPlotTest, SharedFitRangeMovesAndRefitsEveryPlot)
{
    graph::Graph g(nullptr);
    auto* a = flimTestPlot<FitPlot>(g, flimTestCurve(60, 0, 1000, -0.1));
    auto* b = flimTestPlot<FitPlot>(g, flimTestCurve(60, 0, 500, -0.25));
    for (FitPlot* p : {a, b}) {
        p->fitType = 3;
        p->fit();
    }
    EXPECT_FALSE(a->sharedFitRange) << "separate by default";
    // Separate: one plot's range is its own.
    a->setFitRange(2, 20);
    EXPECT_EQ(a->fitRange[0], 2);
    EXPECT_EQ(b->fitRange[0], 0);
    EXPECT_EQ(b->fitRange[1], 59);

    // Switching sharing on copies the first plot's range to all and refits them.
    b->fits.elementAt(0)->params[1] = 7;   // marks b's old fit
    b->menuCommand(FitPlot::kSeparateFitRangeTag);
    EXPECT_TRUE(a->sharedFitRange);
    EXPECT_TRUE(b->sharedFitRange);
    EXPECT_TRUE(Pref("FlimFitNotSeparateFitRange").getBool(false));
    EXPECT_EQ(b->fitRange[0], 2);
    EXPECT_EQ(b->fitRange[1], 20);
    ASSERT_TRUE(b->isFitValid(0));
    EXPECT_NEAR(b->fits.elementAt(0)->params[1], -0.25, 1e-6) << "refitted";

    // Shared: moving the second plot's range moves and refits the first.
    a->fits.elementAt(0)->params[1] = 7;
    b->setFitRange(5, 40);
    EXPECT_EQ(a->fitRange[0], 5);
    EXPECT_EQ(a->fitRange[1], 40);
    EXPECT_NEAR(a->fits.elementAt(0)->params[1], -0.1, 1e-6);

    // A new plot takes the stored choice; switching off again writes it back.
    auto* c = flimTestPlot<FitPlot>(g, flimTestCurve(60, 0, 100, -0.1));
    EXPECT_TRUE(c->sharedFitRange);
    c->menuCommand(FitPlot::kSeparateFitRangeTag);
    EXPECT_FALSE(a->sharedFitRange);
    EXPECT_FALSE(Pref("FlimFitNotSeparateFitRange").getBool(true));
    a->setFitRange(1, 10);
    EXPECT_EQ(b->fitRange[0], 5);
}

TEST_F(FlimFitPlotTest, FitMenuChoosesTheLifetimeMethodWithoutRefitting)
{
    graph::Graph g(nullptr);
    auto* plot = flimTestPlot<FitPlot>(g, flimTestCurve(60, 0, 1000, -0.1));
    std::vector<int32_t> chosen;
    plot->methodChosen = [&](int32_t m) { chosen.push_back(m); };

    graph::MenuSpec menu, submenu;
    plot->fitMenu(&menu, &submenu);
    ASSERT_EQ(submenu.size(), 8u);
    EXPECT_EQ(submenu.back().title, QStringLiteral("separate fit range"));
    EXPECT_EQ(submenu.back().tag, FitPlot::kSeparateFitRangeTag);
    EXPECT_EQ(submenu.back().action, QStringLiteral("plotMenu:"));
    EXPECT_TRUE(submenu.back().checked);
    plot->sharedFitRange = true;
    submenu.clear();
    plot->fitMenu(&menu, &submenu);
    EXPECT_FALSE(submenu.back().checked);

    struct Case {
        int tag;
        int32_t method;
    };
    plot->fitType = 3;
    plot->fit();
    ASSERT_TRUE(plot->isFitValid(0));
    plot->fits.elementAt(0)->params[1] = 7;   // marks the fit before the menu
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 4}, Case{3, 1}, Case{4, 4}}) {
        chosen.clear();
        plot->menuCommand(c.tag);
        EXPECT_EQ(plot->fitType, c.tag);
        ASSERT_EQ(chosen.size(), 1u) << c.tag;
        EXPECT_EQ(chosen[0], c.method) << c.tag;
        EXPECT_EQ(plot->fits.elementAt(0)->params[1], 7) << "not refitted by the menu";
    }
    // The gaussians are the base's: set and fitted, no method chosen.
    chosen.clear();
    plot->menuCommand(5);
    EXPECT_EQ(plot->fitType, 5);
    EXPECT_TRUE(chosen.empty());
    EXPECT_NE(plot->fits.elementAt(0)->params[1], 7) << "fitted again";
}

} // namespace
