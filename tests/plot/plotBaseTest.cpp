#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphExport.h"
#include "plot/graphPlot.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/plotXY.h"

#include <gtest/gtest.h>

using namespace graph;
using plottest::FakeHost;

namespace {

// A plot with fit records set by hand, for the fit texts.
class TextPlot : public Plot {
public:
    explicit TextPlot(Graph* g) : Plot(g) {}
    bool isEmpty() override { return false; }
    void clearData() override {}
    Fit& addFit(bool ok, std::initializer_list<double> p, double rms = 0)
    {
        Fit f;
        f.ok = ok;
        int k = 0;
        for (double v : p)
            f.params[k++] = v;
        f.rms = rms;
        return *fits.add(f);
    }
};

} // namespace

TEST(PlotFitText, NoFitTypeGivesNullTexts)
{
    Graph g(nullptr);
    TextPlot p(&g);
    p.addFit(true, {1, 2, -0.5});
    EXPECT_TRUE(p.fitText().isNull());
    EXPECT_TRUE(p.fitTextTabbed().isNull());
}

TEST(PlotFitText, SingleExponentialExample)
{
    Graph g(nullptr);
    g.xAxes.elementAt(0)->unit.text = QStringLiteral("s");
    TextPlot p(&g);
    p.fitType = 1;
    p.fitRange[0] = 0;
    p.fitRange[1] = 10;
    p.addFit(true, {1, 2, -0.5}, 0.01);
    EXPECT_EQ(p.fitText(), QStringLiteral("y = 1 + 2 * exp(-x / 2), rms: 0.01, range:(0-10 s)"));
    EXPECT_EQ(p.fitTextTabbed(), QStringLiteral("1\t2\t2\t0.01\t0\t10\n"));
}

TEST(PlotFitText, TwoRecordsGetHeadersAndFailuresShowShortName)
{
    Graph g(nullptr);
    TextPlot p(&g);
    p.fitType = 1;
    p.fitRange[1] = 5;
    p.addFit(false, {});
    p.addFit(true, {0, 3, -1}, 0.5);
    EXPECT_EQ(p.fitText(), QStringLiteral("fit [1]: fit error (exp), range:(0-5 )\n"
                                          "fit [2]: y = 0 + 3 * exp(-x / 1), rms: 0.5, range:(0-5 )"));
    EXPECT_EQ(p.fitTextTabbed(), QStringLiteral("fit [1]\tfit error\nfit [2]\t0\t3\t1\t0.5\t0\t5\n"));
}

TEST(PlotFitText, EveryTypeReadsItsParameters)
{
    struct Case {
        int type;
        std::initializer_list<double> p;
        const char* text;
        const char* tabbed;
    };
    const Case cases[] = {
        {2, {1, 2, -0.5, 3, -0.1}, "y = 1 + 2 * exp(-x / 2) + 3 * exp(-x / 10), rms: 0.25, range:(1-2 ms)",
         "1\t2\t2\t3\t10\t0.25\t1\t2\n"},
        {3, {2, -0.25}, "y = 2 * exp(-x / 4), rms: 0.25, range:(1-2 ms)", "2\t4\t0.25\t1\t2\n"},
        {4, {2, -0.25, 1, -1}, "y = 2 * exp(-x / 4) + 1 * exp(-x / 1), rms: 0.25, range:(1-2 ms)",
         "2\t4\t1\t1\t0.25\t1\t2\n"},
        {5, {2, 0.5, 7}, "mean:7 sd:0.5 y total:2.507, range:(1-2 ms)", "\t1\t2\n"},
        {6, {2, 0.5, 7, 1, 2, 9}, "mean:7 sd:0.5 y total:2.507, mean:9 sd:2 y total:5.013, range:(1-2 ms)",
         "2\t0.5\t7\t1\t2\t9\t\t0.25\t1\t2\n"},
    };
    for (const Case& c : cases) {
        Graph g(nullptr);
        g.xAxes.elementAt(0)->unit.text = QStringLiteral("ms");
        TextPlot p(&g);
        p.fitType = c.type;
        p.fitRange[0] = 1;
        p.fitRange[1] = 2;
        p.addFit(true, c.p, 0.25);
        EXPECT_EQ(p.fitText(), QString::fromLatin1(c.text)) << c.type;
        EXPECT_EQ(p.fitTextTabbed(), QString::fromLatin1(c.tabbed)) << c.type;
    }
}

TEST(PlotFitText, ShortNamesOfFailedFits)
{
    const char* names[] = {"", "exp", "dexp", "exp(no ofs)", "dexp(no ofs)", "gaussian", "double gaussian"};
    for (int t = 1; t <= 6; ++t) {
        Graph g(nullptr);
        TextPlot p(&g);
        p.fitType = t;
        p.addFit(false, {});
        EXPECT_TRUE(p.fitText().startsWith(QStringLiteral("fit error (%1)").arg(QLatin1String(names[t])))) << t;
    }
}

TEST(PlotFitMenu, SevenItemsInMenuOrderWithTheCurrentChecked)
{
    Graph g(nullptr);
    TextPlot p(&g);
    p.fitType = 3;
    MenuSpec sub;
    p.fitMenu(nullptr, &sub);
    ASSERT_EQ(sub.size(), 7u);
    const long tags[] = {0, 1, 3, 2, 4, 5, 6};
    const char* titles[] = {"none", "single exponential", "single exponential (no offset)", "double exponential",
                            "double exponential (no offset)", "gaussian", "double gaussian"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(sub[i].tag, tags[i]);
        EXPECT_EQ(sub[i].title, QString::fromLatin1(titles[i]));
        EXPECT_EQ(sub[i].action, QStringLiteral("plotMenu:"));
        EXPECT_EQ(sub[i].checked, tags[i] == 3);
    }
}

TEST(PlotFitType, OutOfRangeCodeChangesNothingAndDoesNotRedraw)
{
    FakeHost host;
    Graph g(&host);
    TextPlot p(&g);
    p.fitType = 2;
    p.fitPending = true;
    p.setFitType(7);
    EXPECT_EQ(p.fitType, 2);
    EXPECT_TRUE(p.fitPending);
    EXPECT_EQ(host.redraws, 0);
    p.setFitType(5);
    EXPECT_EQ(p.fitType, 5);
    EXPECT_FALSE(p.fitPending);
    EXPECT_EQ(host.redraws, 1);
}

TEST(PlotBase, DefaultsAndBaseOperations)
{
    Graph g(nullptr);
    TextPlot p(&g);
    EXPECT_EQ(p.style, 0);
    EXPECT_EQ(p.barGapFraction, 0.05);
    EXPECT_TRUE(p.hasLineWidth());
    p.style = 2;
    EXPECT_FALSE(p.hasLineWidth());
    EXPECT_EQ(p.exportToIgor(0, nullptr), 270);
    EXPECT_EQ(p.exportToR(QStringLiteral("a"), true), 270);
    EXPECT_EQ(p.csvText(), QStringLiteral(""));
    EXPECT_EQ(p.hitTest(), -1.0);
    EXPECT_TRUE(p.infoText().isNull());
    EXPECT_FALSE(p.isFitValid(0));
    p.addFit(true, {});
    EXPECT_TRUE(p.isFitValid(0));
    EXPECT_FALSE(p.isFitValid(1));
    EXPECT_FALSE(p.isFitValid(-1));
}

TEST(PlotBase, DrawRunsAPendingFitAndRebuildsTheInfoBox)
{
    FakeHost host;
    Graph g(&host);
    TextPlot p(&g);
    p.draw();
    EXPECT_FALSE(p.fitPending);
    EXPECT_EQ(host.infoBoxUpdates, 1);
    p.draw();
    EXPECT_EQ(host.infoBoxUpdates, 1);
}

TEST(PlotBase, OptimizeAxisOnlyForItsOwnAxes)
{
    Graph g(nullptr);
    TextPlot p(&g);
    Axis* other = g.addAxisX();
    other->optimalRange[0] = 5;
    other->optimalRange[1] = 6;
    p.optimizeAxis(other);
    EXPECT_EQ(other->start, 0);
    p.xAxis->optimalRange[0] = -2;
    p.xAxis->optimalRange[1] = 3;
    p.optimizeAxis(p.xAxis);
    EXPECT_EQ(p.xAxis->start, -2);
    EXPECT_EQ(p.xAxis->length, 5);
}

TEST(PlotBelt, SegmentsAreProportionalLeftToRight)
{
    FakeHost host;
    Graph g(&host);
    auto* belt = new PlotBelt(&g);
    g.appendPlot(belt);
    EXPECT_TRUE(belt->isEmpty());
    belt->values.resize(3);
    belt->values.data()[0] = 1;
    belt->values.data()[1] = 1;
    belt->values.data()[2] = 2;
    EXPECT_FALSE(belt->isEmpty());
    belt->xAxis->pixelStart = 10;
    belt->xAxis->pixelLength = 400;
    belt->yAxis->pixelStart = 5;
    belt->yAxis->pixelLength = 50;
    belt->colors = {Color::red(), Color::blue()};
    plottest::RecordingCanvas canvas;
    CanvasScope scope(&canvas);
    belt->draw();
    ASSERT_EQ(canvas.ops.size(), 3u);
    const double xs[] = {10, 110, 210}, ws[] = {100, 100, 200};
    for (int i = 0; i < 3; ++i) {
        const auto& e = canvas.ops[size_t(i)].path.elements()[0];
        EXPECT_DOUBLE_EQ(e.x, xs[i]);
        EXPECT_DOUBLE_EQ(e.w, ws[i]);
        EXPECT_DOUBLE_EQ(e.y, 5);
        EXPECT_DOUBLE_EQ(e.h, 50);
    }
    EXPECT_EQ(canvas.ops[0].color, Color::red());
    EXPECT_EQ(canvas.ops[1].color, Color::blue());
    EXPECT_EQ(canvas.ops[2].color, Color::red()); // more values than colours: the first colour
    belt->clearData();
    EXPECT_TRUE(belt->isEmpty());
}

TEST(PlotBelt, ZeroSumDrawsNothingWide)
{
    Graph g(nullptr);
    PlotBelt belt(&g);
    belt.values.resize(2, true);
    for (const auto& r : belt.segments())
        EXPECT_EQ(r.s.x, 0);
}

TEST(GraphTexts, CombinedAndPasteboardTexts)
{
    Graph g(nullptr);
    g.deleteAllPlots();
    auto* a = new TextPlot(&g);
    auto* b = new TextPlot(&g);
    g.appendPlot(a);
    g.appendPlot(b);
    EXPECT_TRUE(combinedFitText(g).isNull());
    EXPECT_TRUE(fitResultsText(g).isNull()); // no fits: the pasteboard gets PDF only
    a->fitType = 3;
    a->addFit(true, {2, -0.5}, 0.1);
    EXPECT_EQ(combinedFitText(g), a->fitText());
    b->fitType = 3;
    b->addFit(true, {4, -0.25}, 0.2);
    EXPECT_EQ(combinedFitText(g), a->fitText() + QStringLiteral("\n") + b->fitText());
    EXPECT_EQ(fitResultsText(g), a->fitTextTabbed() + QStringLiteral("\n") + b->fitTextTabbed());
}

TEST(GraphMenus, PlotMenuOverEmptySpaceAndOverAPlot)
{
    FakeHost host;
    Graph g(&host);
    g.adjustAxesLocation();
    const vec2<double> outside{1, 1};
    const vec2<double> inside{200, 150};
    EXPECT_EQ(plotAtPoint(g, outside), -1);
    EXPECT_EQ(plotAtPoint(g, inside), 0);

    MenuSpec m = buildPlotMenu(g, plotAtPoint(g, outside), {});
    QStringList titles;
    for (const auto& it : m)
        titles << (it.separator ? QStringLiteral("-") : it.title);
    EXPECT_EQ(titles, QStringList({"optimize all axes", "fit", "measure width mode (space key to Copy)", "-", "copy",
                                   "copy as CSV", "export to Igor", "export to R"}));
    EXPECT_TRUE(m[1].submenu.empty());
    EXPECT_TRUE(m[1].submenuTitle.isEmpty());
    EXPECT_FALSE(m[2].checked);

    g.measureWidthMode = true;
    m = buildPlotMenu(g, plotAtPoint(g, inside), [](MenuSpec& menu) {
        MenuItemSpec extra;
        extra.title = QStringLiteral("mine");
        menu.push_back(extra);
    });
    EXPECT_EQ(m[1].title, QStringLiteral("mine"));
    EXPECT_EQ(m[2].title, QStringLiteral("fit"));
    EXPECT_EQ(m[2].submenu.size(), 7u);
    EXPECT_TRUE(m[3].checked);
    EXPECT_EQ(m.back().title, QStringLiteral("line width (1.0).."));
    EXPECT_EQ(m.back().action, QStringLiteral("chooseLineWidth:"));
    g.plots.elementAt(0)->style = 2; // bars take no line width
    m = buildPlotMenu(g, 0, {});
    EXPECT_EQ(m.back().title, QStringLiteral("export to R"));

    const MenuSpec axis = buildAxisMenu();
    ASSERT_EQ(axis.size(), 2u);
    EXPECT_EQ(axis[0].title, QStringLiteral("optimize (double click)"));
    EXPECT_EQ(axis[1].action, QStringLiteral("optimizeAllAxes:"));
}

TEST(GraphMenus, AxisUnderThePointXAxesFirst)
{
    FakeHost host;
    Graph g(&host);
    g.xAxes.elementAt(0)->setRange(0, 10);
    g.yAxes.elementAt(0)->setRange(0, 10);
    g.adjustAxesLocation();
    Axis* x = g.xAxes.elementAt(0);
    const rectT<double> h = x->hitArea();
    EXPECT_EQ(axisAtPoint(g, {h.o.x + h.s.x / 2, h.o.y + h.s.y / 2}), x);
    const rectT<double> hy = g.yAxes.elementAt(0)->hitArea();
    EXPECT_EQ(axisAtPoint(g, {hy.o.x + 1, hy.o.y + hy.s.y / 2}), g.yAxes.elementAt(0));
    EXPECT_EQ(axisAtPoint(g, {200, 150}), nullptr);
}
