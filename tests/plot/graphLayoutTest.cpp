#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphPlot.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/plotXY.h"
#include "platform/dispatch/qvDispatch.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace graph;
using plottest::FakeHost;

namespace {

// A plot whose hit test answers a fixed distance, for the pointed-plot search.
class FixedHitPlot : public Plot {
public:
    double distance;
    int infoShown = 0;
    FixedHitPlot(Graph* g, double d) : Plot(g), distance(d) {}
    bool isEmpty() override { return false; }
    void clearData() override {}
    double hitTest() override { return distance; }
    void showHoverInfo(PlacardT*) override { ++infoShown; }
};

double thickness(Axis* a, bool xAxis)
{
    const rectT<double> r = a->draw(true);
    return xAxis ? std::fabs(r.s.y) : std::fabs(r.s.x);
}

} // namespace

TEST(Graph, NewGraphHasOneOfEachAndUnlaidMargins)
{
    FakeHost host;
    Graph g(&host);
    EXPECT_EQ(g.xAxes.count(), 1);
    EXPECT_EQ(g.yAxes.count(), 1);
    ASSERT_EQ(g.plots.count(), 1);
    EXPECT_NE(dynamic_cast<PlotY<double>*>(g.plots.elementAt(0)), nullptr);
    for (double m : g.margins)
        EXPECT_EQ(m, 2.0);
    EXPECT_EQ(g.pointedPlot, -1);
    EXPECT_TRUE(g.stackAxes);
    EXPECT_FALSE(g.measureWidthMode);
    EXPECT_EQ(g.title.attributes.pointSize, 10.0);
    EXPECT_EQ(g.attributes.family, QStringLiteral("Helvetica"));
    EXPECT_EQ(g.attributes.pointSize, 9.0);
    EXPECT_EQ(g.xAxes.elementAt(0)->tickText.attributes.align, TextAlign::Center);
    EXPECT_EQ(g.yAxes.elementAt(0)->tickText.attributes.align, TextAlign::Natural);
}

TEST(Graph, ViewBoundsInsetByMargins)
{
    FakeHost host;
    host.rect = rectT<double>(10, 20, 400, 300);
    Graph g(&host);
    g.margins[0] = 5; // left
    g.margins[1] = 6; // top
    g.margins[2] = 7; // right
    g.margins[3] = 8; // bottom
    const rectT<double> r = g.viewBounds();
    EXPECT_DOUBLE_EQ(r.o.x, 15);
    EXPECT_DOUBLE_EQ(r.o.y, 28);
    EXPECT_DOUBLE_EQ(r.s.x, 400 - 12);
    EXPECT_DOUBLE_EQ(r.s.y, 300 - 14);
    Graph none(nullptr);
    const rectT<double> z = none.viewBounds();
    EXPECT_DOUBLE_EQ(z.o.x, -2);
    EXPECT_DOUBLE_EQ(z.s.x, 4);
}

TEST(Graph, AddingAnAxisRefreshesTrackingAndClearsPointedPlot)
{
    FakeHost host;
    Graph g(&host);
    const int before = host.trackingUpdates;
    g.pointedPlot = 0;
    g.addAxisY();
    EXPECT_EQ(host.trackingUpdates, before + 1);
    EXPECT_EQ(g.pointedPlot, -1);
}

TEST(GraphLayout, StackedLeftAxesStandSideBySide)
{
    FakeHost host;
    Graph g(&host);
    Axis* y0 = g.yAxes.elementAt(0);
    Axis* y1 = g.addAxisY();
    y0->setRange(0, 100);
    y1->setRange(-5, 5);
    g.xAxes.elementAt(0)->setRange(0, 10);
    g.adjustAxesLocation();
    const double t0 = thickness(y0, false), t1 = thickness(y1, false);
    ASSERT_GT(t0, 0);
    ASSERT_GT(t1, 0);
    EXPECT_DOUBLE_EQ(g.margins[0], 2.0 + t0 + t1);
    const double extent = g.viewBounds().s.x;
    EXPECT_DOUBLE_EQ(y0->linePosition, 0.0);
    EXPECT_DOUBLE_EQ(y1->linePosition, -t0 / extent);
    // Both y axes span the plot area's height.
    const rectT<double> area = g.viewBounds();
    EXPECT_DOUBLE_EQ(y0->pixelStart, area.o.y);
    EXPECT_DOUBLE_EQ(y0->pixelLength, area.s.y);
}

TEST(GraphLayout, UnstackedAxesShareOnePlaceAndTheThickestCounts)
{
    FakeHost host;
    Graph g(&host);
    g.stackAxes = false;
    Axis* y0 = g.yAxes.elementAt(0);
    Axis* y1 = g.addAxisY();
    y0->setRange(0, 100000); // wider labels
    y1->setRange(0, 1);
    g.adjustAxesLocation();
    const double t0 = thickness(y0, false), t1 = thickness(y1, false);
    EXPECT_NE(t0, t1);
    EXPECT_DOUBLE_EQ(g.margins[0], 2.0 + std::max(t0, t1));
    EXPECT_EQ(y0->linePosition, 0.0);
    EXPECT_EQ(y1->linePosition, 0.0);
}

TEST(GraphLayout, InnerAxisKeepsItsPlaceButTakesMargin)
{
    FakeHost host;
    Graph g(&host);
    Axis* y = g.yAxes.elementAt(0);
    y->setRange(0, 10);
    y->linePosition = 0.5;
    g.adjustAxesLocation();
    g.adjustAxesLocation();
    EXPECT_EQ(y->linePosition, 0.5);
    EXPECT_DOUBLE_EQ(g.margins[0], 2.0 + thickness(y, false));
}

TEST(GraphLayout, HighSideAxesStackOutwardsFromTheTop)
{
    FakeHost host;
    Graph g(&host);
    Axis* x0 = g.xAxes.elementAt(0);
    x0->lowSide = false;
    Axis* x1 = g.addAxisX();
    x1->lowSide = false;
    x0->setRange(0, 10);
    x1->setRange(0, 10);
    g.adjustAxesLocation();
    const double extent = g.viewBounds().s.y;
    EXPECT_DOUBLE_EQ(x0->linePosition, 1.0);
    EXPECT_DOUBLE_EQ(x1->linePosition, 1.0 + thickness(x0, true) / extent);
    EXPECT_DOUBLE_EQ(g.margins[1], 2.0 + thickness(x0, true) + thickness(x1, true));
}

TEST(GraphLayout, ZeroHeightViewPutsXAxesAtZero)
{
    FakeHost host;
    host.rect = rectT<double>(0, 0, 400, 0);
    Graph g(&host);
    Axis* x = g.xAxes.elementAt(0);
    x->linePosition = 5; // outside 0.01 .. 0.99: placed by the layout
    g.adjustAxesLocation();
    EXPECT_EQ(x->linePosition, 0.0);
}

TEST(GraphLayout, SecondLayoutWithSameGeometrySchedulesNoRefresh)
{
    FakeHost host;
    Graph g(&host);
    g.xAxes.elementAt(0)->setRange(0, 10);
    g.yAxes.elementAt(0)->setRange(0, 10);
    g.xAxes.elementAt(0)->linePosition = 0.3; // kept
    g.yAxes.elementAt(0)->linePosition = 7;   // placed at 0: moved
    g.adjustAxesLocation();
    EXPECT_EQ(g.trackingRefreshesScheduled, 1);
    const int before = host.trackingUpdates;
    qvDrainMainQueue();
    EXPECT_EQ(host.trackingUpdates, before + 1);
    g.adjustAxesLocation();
    EXPECT_EQ(g.trackingRefreshesScheduled, 1);
}

TEST(GraphLayout, QueuedRefreshAfterTheGraphIsGoneDoesNothing)
{
    FakeHost host;
    {
        Graph g(&host);
        g.yAxes.elementAt(0)->linePosition = 7;
        g.adjustAxesLocation();
        EXPECT_EQ(g.trackingRefreshesScheduled, 1);
    }
    const int before = host.trackingUpdates;
    qvDrainMainQueue();
    EXPECT_EQ(host.trackingUpdates, before);
}

TEST(GraphLayout, HiddenAxisTakesNoMargin)
{
    FakeHost host;
    Graph g(&host);
    g.yAxes.elementAt(0)->visible = false;
    g.yAxes.elementAt(0)->setRange(0, 100);
    g.adjustAxesLocation();
    EXPECT_EQ(g.margins[0], 2.0);
    const rectT<double> r = g.yAxes.elementAt(0)->draw(true);
    EXPECT_EQ(r.s.x, 0);
    EXPECT_EQ(r.s.y, 0);
}

TEST(GraphLayout, FractionsSplitTheHeight)
{
    FakeHost host;
    Graph g(&host);
    Axis* a = g.yAxes.elementAt(0);
    Axis* b = g.addAxisY();
    a->fractionEnd = 0.5;
    b->fractionStart = 0.5;
    g.adjustAxesLocation();
    const rectT<double> area = g.viewBounds();
    EXPECT_DOUBLE_EQ(a->pixelStart, area.o.y);
    EXPECT_DOUBLE_EQ(a->pixelLength, area.s.y / 2);
    EXPECT_DOUBLE_EQ(b->pixelStart, area.o.y + area.s.y / 2);
}

TEST(GraphPointedPlot, SmallestPositiveDistanceWinsAndLaterWinsTies)
{
    FakeHost host;
    Graph g(&host);
    g.deleteAllPlots();
    auto* p3 = new FixedHitPlot(&g, 3);
    auto* p2 = new FixedHitPlot(&g, 2);
    g.appendPlot(p3);
    g.appendPlot(p2);
    g.adjustAxesLocation();
    const rectT<double> area = g.viewBounds();
    host.mouse = {area.o.x + 10, area.o.y + 10};
    plottest::FakePlacard placard;
    g.showPointedPlotInfo(&placard);
    EXPECT_EQ(g.pointedPlot, 1);
    EXPECT_EQ(p2->infoShown, 1);
    p3->distance = 2;
    g.showPointedPlotInfo(&placard);
    EXPECT_EQ(g.pointedPlot, 1); // equal: the later plot, visited first
    p3->distance = 1;
    g.showPointedPlotInfo(&placard);
    EXPECT_EQ(g.pointedPlot, 0);
    p3->distance = -1;
    p2->distance = 0;
    g.showPointedPlotInfo(&placard);
    EXPECT_EQ(g.pointedPlot, -1);
    EXPECT_TRUE(placard.hidden);
}

TEST(GraphPointedPlot, PlotOutsideItsAxesIsNeverPointed)
{
    FakeHost host;
    Graph g(&host);
    g.deleteAllPlots();
    auto* p = new FixedHitPlot(&g, 1);
    g.appendPlot(p);
    g.adjustAxesLocation();
    host.mouse = {1, 1}; // in the margin, outside the axes' pixel extents
    plottest::FakePlacard placard;
    g.showPointedPlotInfo(&placard);
    EXPECT_EQ(g.pointedPlot, -1);
    EXPECT_EQ(p->infoShown, 0);
}

TEST(GraphTitle, CentredAtTheTop)
{
    FakeHost host;
    Graph g(&host);
    plottest::RecordingCanvas canvas;
    CanvasScope scope(&canvas);
    const QString t = QStringLiteral("Title");
    g.title.draw(&t);
    ASSERT_EQ(canvas.texts().size(), 1u);
    const vec2<double> sz = measureText(t, g.title.attributes);
    EXPECT_DOUBLE_EQ(canvas.ops[0].at.x, 200 - sz.x / 2);
    EXPECT_DOUBLE_EQ(canvas.ops[0].at.y, 300 - 10 - 2);
    // Off screen without a colour of its own: black.
    EXPECT_EQ(canvas.ops[0].color, Color::black());
}

TEST(GraphElementColor, OverridesComeFirst)
{
    Graph g(nullptr);
    plottest::RecordingCanvas canvas;
    canvas.screen = true;
    CanvasScope scope(&canvas);
    EXPECT_EQ(*g.drawingAttributes().color, Color::text());
    gTextColorOverride = Color::white();
    EXPECT_EQ(*g.drawingAttributes().color, Color::white());
    gGraphColorOverride = Color::red();
    EXPECT_EQ(*g.drawingAttributes().color, Color::red());
    g.attributes.color = Color::blue();
    EXPECT_EQ(*g.drawingAttributes().color, Color::blue());
    gTextColorOverride.reset();
    gGraphColorOverride.reset();
}

// A canvas of a desktop whose text is light, as a dark palette has it.
class LightTextCanvas : public plottest::RecordingCanvas {
public:
    Color screenTextColor() const override { return Color{0.9, 0.8, 0.1, 1}; }
};

TEST(GraphElementColor, RegressionTheScreenTextColourWasBlackWhateverTheDesktop)
{
    const Color light{0.9, 0.8, 0.1, 1};
    FakeHost host;
    Graph g(&host);
    std::vector<double> y = {1, 2, 3};
    auto* plot = static_cast<PlotY<double>*>(g.plots.elementAt(0));
    plot->addData(arrayT<double>(y.data(), 3), nullptr, true);
    g.xAxes.elementAt(0)->setRange(0, 3);
    g.yAxes.elementAt(0)->setRange(0, 4);
    g.title.text = QStringLiteral("T");
    for (bool screen : {true, false}) {
        SCOPED_TRACE(screen ? "screen" : "print");
        LightTextCanvas canvas;
        canvas.screen = screen;
        CanvasScope scope(&canvas);
        const Color want = screen ? light : Color::black();
        EXPECT_EQ(Color::text(), light);   // the desktop's colour; used on the screen only
        EXPECT_EQ(defaultForeground(), want);
        EXPECT_EQ(*g.drawingAttributes().color, want);
        g.adjustAxesLocation();
        plot->draw();
        g.xAxes.elementAt(0)->draw(false);
        g.title.draw();
        ASSERT_FALSE(canvas.ops.empty());
        int strokes = 0, texts = 0;
        for (const auto& op : canvas.ops) {
            if (op.kind == plottest::RecordingCanvas::Op::Stroke) {
                ++strokes;
                EXPECT_EQ(op.color, want);
            } else if (op.kind == plottest::RecordingCanvas::Op::Text) {
                ++texts;
                EXPECT_EQ(op.color, want) << op.text.toStdString();
            }
        }
        EXPECT_GT(strokes, 1);   // the curve and the axis line
        EXPECT_GT(texts, 1);     // tick labels and the title
        // The program's override still comes first.
        gTextColorOverride = Color::white();
        EXPECT_EQ(defaultForeground(), Color::white());
        gTextColorOverride.reset();
    }
    // Outside any drawing there is no desktop to ask.
    EXPECT_EQ(Color::text(), Color::black());
}

TEST(GraphElementAction, ReachesPlotsThenAxes)
{
    struct ActionPlot : Plot {
        int got = 0;
        explicit ActionPlot(Graph* g) : Plot(g) {}
        bool isEmpty() override { return false; }
        void clearData() override {}
        void graphElementAction(QObject*) override { ++got; }
    };
    Graph g(nullptr);
    auto* p = new ActionPlot(&g);
    g.appendPlot(p);
    g.graphElementAction(nullptr);
    EXPECT_EQ(p->got, 1);
}

TEST(PlotBase, ConstructingOnAGraphWithoutAxesMakesOneOfEach)
{
    Graph g(nullptr);
    g.deleteAllPlots();
    while (g.xAxes.count())
        g.xAxes.deleteAt(0);
    while (g.yAxes.count())
        g.yAxes.deleteAt(0);
    PlotY<double> p(&g);
    EXPECT_EQ(g.xAxes.count(), 1);
    EXPECT_EQ(g.yAxes.count(), 1);
    EXPECT_EQ(p.xAxis, g.xAxes.elementAt(0));
    EXPECT_EQ(p.yAxis, g.yAxes.elementAt(0));
}
