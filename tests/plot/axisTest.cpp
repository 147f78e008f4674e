#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphPlot.h"
#include "tests/plot/plotTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace graph;
using plottest::FakeHost;
using plottest::RecordingCanvas;

namespace {

struct TickCase {
    double first, last;
    std::vector<double> values;
    std::vector<bool> withUnit;
    std::vector<const char*> xLabels; // with the unit "s"
};

// Test names show the range, not the case's bytes (pointers included).
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.first << " to " << c.last; }

class AxisTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(AxisTicks, ValuesUnitsAndLabels)
{
    const TickCase& c = GetParam();
    Graph g(nullptr);
    Axis* x = g.xAxes.elementAt(0);
    x->unit.text = QStringLiteral("s");
    x->setRange(c.first, c.last);
    const std::vector<TickMark> t = x->ticks();
    ASSERT_EQ(t.size(), c.values.size());
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_NEAR(t[i].value, c.values[i], 1e-12) << i;
        EXPECT_EQ(t[i].withUnit, c.withUnit[i]) << i;
        EXPECT_EQ(x->tickLabel(t[i].value, t[i].withUnit), QString::fromLatin1(c.xLabels[i])) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AxisTicks,
    ::testing::Values(
        TickCase{0, 10, {0, 3, 6, 9}, {false, false, false, true}, {"0", "3", "6", "9 [s]"}},
        // 1.5 / 0.3 falls just below 5 in double arithmetic: first is 1.2, skipped.
        TickCase{1.5, 2.5, {1.5, 1.8, 2.1, 2.4}, {false, false, false, true}, {"1.5", "1.8", "2.1", "2.4 [s]"}},
        // The middle tick is a residue of the additions, labelled "0".
        TickCase{-1, 1, {-0.6, 0, 0.6}, {false, false, true}, {"-0.6", "0", "0.6 [s]"}},
        // A reversed axis counts down; the last tick, 0, is labelled "0" alone.
        TickCase{10, 0, {9, 6, 3, 0}, {false, false, false, true}, {"9", "6", "3", "0"}},
        // Span 7.3: step 2.
        TickCase{0, 7.3, {0, 2, 4, 6}, {false, false, false, true}, {"0", "2", "4", "6 [s]"}},
        // Span 0.95: step 0.3.
        TickCase{0, 0.95, {0, 0.3, 0.6, 0.9}, {false, false, false, true}, {"0", "0.3", "0.6", "0.9 [s]"}},
        TickCase{1000, 1900, {1200, 1500, 1800}, {false, false, true}, {"1200", "1500", "1800 [s]"}},
        TickCase{5, 5, {}, {}, {}}));

TEST(Axis, DegenerateSpansGiveNoTicks)
{
    Graph g(nullptr);
    Axis* a = g.yAxes.elementAt(0);
    a->start = 0;
    a->length = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(a->ticks().empty());
    a->start = 1e300;
    a->length = 1e-300;
    EXPECT_TRUE(a->ticks().empty());
    a->start = 1e20;
    a->length = 1;
    EXPECT_TRUE(a->ticks().empty()); // first / step beyond 1e13
    a->start = std::numeric_limits<double>::infinity();
    a->length = 1;
    EXPECT_TRUE(a->ticks().empty());
}

TEST(Axis, YLabelsSwitchToExponentFormOutsideTenThousand)
{
    Graph g(nullptr);
    Axis* y = g.yAxes.elementAt(0);
    EXPECT_EQ(y->tickLabel(25000, true), QStringLiteral("2e+04"));
    EXPECT_EQ(y->tickLabel(-10000, false), QStringLiteral("-1e+04"));
    EXPECT_EQ(y->tickLabel(9999, false), QStringLiteral("9999"));
    EXPECT_EQ(y->tickLabel(0, true), QStringLiteral("0"));
    y->unit.text = QStringLiteral("mV");
    EXPECT_EQ(y->tickLabel(5, true), QStringLiteral("5")); // y labels never carry the unit
}

TEST(Axis, SetRangeClampsToLimitsAndTellsEveryPlot)
{
    struct CountingPlot : Plot {
        int changes = 0;
        Axis* last = nullptr;
        explicit CountingPlot(Graph* g) : Plot(g) {}
        bool isEmpty() override { return false; }
        void clearData() override {}
        void axisChanged(Axis* a) override
        {
            ++changes;
            last = a;
        }
    };
    Graph g(nullptr);
    auto* p = new CountingPlot(&g);
    g.appendPlot(p);
    Axis* x = g.xAxes.elementAt(0);
    x->lowerLimit = 10;
    x->upperLimit = -10; // either order
    x->setRange(-50, 5);
    EXPECT_EQ(x->start, -10);
    EXPECT_EQ(x->length, 15);
    EXPECT_EQ(p->changes, 1);
    EXPECT_EQ(p->last, x);
    x->setRange(std::nan(""), 20);
    EXPECT_EQ(x->start, -10);
    EXPECT_EQ(x->length, 20);
    // Equal limits collapse every range: no ticks.
    x->lowerLimit = x->upperLimit = 3;
    x->setRange(0, 10);
    EXPECT_EQ(x->start, 3);
    EXPECT_EQ(x->length, 0);
    EXPECT_TRUE(x->ticks().empty());
}

TEST(Axis, BarModeChoosesAFifthRoundedDown)
{
    FakeHost host;
    Graph g(&host);
    Axis* x = g.xAxes.elementAt(0);
    x->unit.text = QStringLiteral("ms");
    x->setRange(0, 37);
    x->barMode = true;
    RecordingCanvas canvas;
    CanvasScope scope(&canvas);
    const rectT<double> r = x->draw(false);
    EXPECT_EQ(r.s.x, 0);
    EXPECT_DOUBLE_EQ(x->bar.fraction, 7.0 / 37.0);
    ASSERT_EQ(canvas.texts().size(), 1u);
    EXPECT_EQ(canvas.texts()[0], QStringLiteral("7 ms"));
    // The bar line is 7/37 of the plot area's width, from 10 % in.
    const rectT<double> area = g.viewBounds();
    const Path* line = nullptr;
    for (const auto& op : canvas.ops)
        if (op.kind == RecordingCanvas::Op::Stroke)
            line = &op.path;
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->elements().size(), 2u);
    EXPECT_DOUBLE_EQ(line->elements()[0].x, area.o.x + 0.1 * area.s.x);
    EXPECT_NEAR(line->elements()[1].x - line->elements()[0].x, area.s.x * 7.0 / 37.0, 1e-9);
    EXPECT_EQ(line->lineWidth, 2.0);
    // Measuring takes no room; the fraction is kept.
    EXPECT_EQ(x->draw(true).s.x, 0);
    x->setRange(0, 1000);
    x->draw(false);
    EXPECT_DOUBLE_EQ(x->bar.fraction, 7.0 / 37.0);
}

TEST(Axis, YTitleTexts)
{
    Graph g(nullptr);
    auto* y = dynamic_cast<AxisY*>(g.yAxes.elementAt(0));
    ASSERT_NE(y, nullptr);
    y->label.text = QStringLiteral("Current");
    y->unit.text = QStringLiteral("pA");
    EXPECT_EQ(y->titleText(), QStringLiteral("Current [pA]"));
    y->label.text.clear();
    EXPECT_EQ(y->titleText(), QStringLiteral("[pA]"));
    y->unit.text.clear();
    y->label.text = QStringLiteral("Current");
    EXPECT_EQ(y->titleText(), QStringLiteral("Current"));
}

TEST(Axis, XAxisWithUnitButNoTitleDrawsNoTitle)
{
    FakeHost host;
    Graph g(&host);
    Axis* x = g.xAxes.elementAt(0);
    x->setRange(0, 10);
    x->unit.text = QStringLiteral("s");
    g.adjustAxesLocation();
    RecordingCanvas canvas;
    CanvasScope scope(&canvas);
    x->draw(false);
    // The four tick labels only.
    EXPECT_EQ(canvas.texts().size(), 4u);
    x->label.text = QStringLiteral("time");
    canvas.ops.clear();
    x->draw(false);
    EXPECT_EQ(canvas.texts().size(), 5u);
    EXPECT_EQ(canvas.texts().back(), QStringLiteral("time"));
    // A y axis with only a unit does draw "[unit]".
    Axis* y = g.yAxes.elementAt(0);
    y->setRange(0, 1);
    y->unit.text = QStringLiteral("mV");
    canvas.ops.clear();
    y->draw(false);
    EXPECT_EQ(canvas.texts().back(), QStringLiteral("[mV]"));
}

TEST(Axis, TickGeometryOfTheXAxis)
{
    FakeHost host;
    Graph g(&host);
    Axis* x = g.xAxes.elementAt(0);
    x->setRange(0, 10);
    x->pixelStart = 50;
    x->pixelLength = 200;
    x->linePosition = 0.5;
    const double c = x->lineCoordinate();
    Path path;
    const rectT<double> r = x->drawTick(&path, true, false, 5);
    EXPECT_TRUE(path.isEmpty()); // measuring adds nothing
    const double t = 9.0 / 3.0;
    const vec2<double> sz = measureText(QStringLiteral("5"), x->tickText.attributes);
    // Label below the tick (low side): (x − w/2, y − t − h − 1).
    EXPECT_DOUBLE_EQ(r.o.x, std::min(150 - sz.x / 2, 150.0));
    EXPECT_DOUBLE_EQ(r.o.y, c - t - sz.y - 1);
    x->drawTick(&path, false, false, 5);
    ASSERT_EQ(path.elements().size(), 2u);
    EXPECT_DOUBLE_EQ(path.elements()[0].x, 150);
    EXPECT_DOUBLE_EQ(path.elements()[1].y, c - t);
    x->lowSide = false;
    Path up;
    x->drawTick(&up, false, false, 5);
    EXPECT_DOUBLE_EQ(up.elements()[1].y, c + t);
}

TEST(Axis, HitAreaOfAZeroLengthXAxisHasNoWidth)
{
    FakeHost host;
    Graph g(&host);
    Axis* x = g.xAxes.elementAt(0);
    g.adjustAxesLocation();
    EXPECT_EQ(x->length, 0);
    EXPECT_EQ(x->hitArea().s.x, 0);
    x->setRange(0, 1);
    EXPECT_DOUBLE_EQ(x->hitArea().s.x, x->pixelLength);
    x->barMode = true;
    const rectT<double> area = g.viewBounds();
    const rectT<double> h = x->hitArea();
    EXPECT_DOUBLE_EQ(h.o.x, area.o.x + 10);
    EXPECT_DOUBLE_EQ(h.s.x, area.s.x - 20);
    EXPECT_DOUBLE_EQ(h.s.y, 10);
}

TEST(Axis, LinearMapFallsBackToStart)
{
    LinearMap m{0, 0, 5, 10};
    EXPECT_EQ(m.map(3), 5);
    LinearMap n{0, 1, 10, 100};
    EXPECT_EQ(n.map(0.5), 60);
    EXPECT_EQ(n.unmap(60), 0.5);
    LinearMap z{2, 1, 10, 0};
    EXPECT_EQ(z.unmap(99), 2);
}

} // namespace
