// Where the axes put their tick marks, labels, titles, scale bars and hit
// areas: the direction- and side-specific geometry.
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "tests/plot/plotTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace graph;
using plottest::FakeHost;
using plottest::RecordingCanvas;

namespace {

// Records the transformations as well, for the rotated y title.
class TransformCanvas : public RecordingCanvas {
public:
    std::vector<QString> calls;
    void save() override
    {
        RecordingCanvas::save();
        calls.push_back(QStringLiteral("save"));
    }
    void restore() override
    {
        RecordingCanvas::restore();
        calls.push_back(QStringLiteral("restore"));
    }
    void translate(double dx, double dy) override
    {
        calls.push_back(QStringLiteral("translate %1 %2").arg(dx).arg(dy));
    }
    void rotate(double deg) override { calls.push_back(QStringLiteral("rotate %1").arg(deg)); }
};

void expectRect(const rectT<double>& r, double x, double y, double w, double h, const char* what)
{
    EXPECT_NEAR(r.o.x, x, 1e-9) << what;
    EXPECT_NEAR(r.o.y, y, 1e-9) << what;
    EXPECT_NEAR(r.s.x, w, 1e-9) << what;
    EXPECT_NEAR(r.s.y, h, 1e-9) << what;
}

struct AxisSetup {
    FakeHost host;
    Graph g{&host};
    Axis* axis(bool horizontal, bool lowSide)
    {
        Axis* a = horizontal ? g.xAxes.elementAt(0) : g.yAxes.elementAt(0);
        a->lowSide = lowSide;
        a->setRange(0, 10);
        a->pixelStart = 50;
        a->pixelLength = 200;
        a->linePosition = 0.25;
        return a;
    }
};

} // namespace

// The tick of value 5 at pixel 150, on both axes and both sides: tick mark,
// label position and the rectangle drawTick answers.
TEST(AxisGeometry, TickMarkLabelAndRectangleBySideAndDirection)
{
    struct Case {
        bool horizontal, lowSide;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        AxisSetup s;
        Axis* a = s.axis(c.horizontal, c.lowSide);
        const double line = a->lineCoordinate();
        // x: vertical plot extent 2 .. 298; y: horizontal extent 2 .. 398.
        EXPECT_DOUBLE_EQ(line, c.horizontal ? 2 + 0.25 * 296 : 2 + 0.25 * 396);
        const double t = 3; // a third of the 9-point tick-label font
        const vec2<double> sz = measureText(QStringLiteral("5"), a->tickText.attributes);
        const double w = sz.x, h = sz.y;
        const double sgn = c.lowSide ? -1 : 1;

        RecordingCanvas canvas;
        CanvasScope scope(&canvas);
        Path path;
        const rectT<double> r = a->drawTick(&path, false, false, 5);
        ASSERT_EQ(path.elements().size(), 2u);
        ASSERT_EQ(canvas.texts().size(), 1u);
        const vec2<double> at = canvas.ops.back().at;
        const std::string what = std::string(c.horizontal ? "x" : "y") + (c.lowSide ? " low" : " high");
        if (c.horizontal) {
            EXPECT_DOUBLE_EQ(path.elements()[0].x, 150);
            EXPECT_DOUBLE_EQ(path.elements()[0].y, line);
            EXPECT_DOUBLE_EQ(path.elements()[1].x, 150);
            EXPECT_DOUBLE_EQ(path.elements()[1].y, line + sgn * t);
            EXPECT_DOUBLE_EQ(at.x, 150 - w / 2) << what;
            EXPECT_DOUBLE_EQ(at.y, c.lowSide ? line - t - h - 1 : line + t + 2) << what;
            // Union of the label (w, h − 1) and the tick (1, ±t).
            const rectT<double> want = unionRect(makeRect(at.x, at.y, w, h - 1), makeRect(150, line, 1, sgn * t));
            expectRect(r, want.o.x, want.o.y, want.s.x, want.s.y, what.c_str());
        } else {
            EXPECT_DOUBLE_EQ(path.elements()[0].x, line);
            EXPECT_DOUBLE_EQ(path.elements()[0].y, 150);
            EXPECT_DOUBLE_EQ(path.elements()[1].x, line + sgn * t);
            EXPECT_DOUBLE_EQ(path.elements()[1].y, 150);
            EXPECT_DOUBLE_EQ(at.x, c.lowSide ? line - t - w - 2 : line + t + 2) << what;
            EXPECT_DOUBLE_EQ(at.y, 150 - h / 2) << what;
            // Union of the label (w − 1, h) and the tick (±t, 1).
            const rectT<double> want = unionRect(makeRect(at.x, at.y, w - 1, h), makeRect(line, 150, sgn * t, 1));
            expectRect(r, want.o.x, want.o.y, want.s.x, want.s.y, what.c_str());
        }
    }
}

TEST(AxisGeometry, XTitleSitsBelowOrAboveTheTicksAndIsDrawnOneLower)
{
    for (bool low : {true, false}) {
        AxisSetup s;
        Axis* a = s.axis(true, low);
        a->label.text = QStringLiteral("time");
        const vec2<double> sz = measureText(QStringLiteral("time"), a->label.attributes);
        const rectT<double> R = makeRect(40, 60, 220, 15);
        RecordingCanvas canvas;
        CanvasScope scope(&canvas);
        const rectT<double> r = a->drawLabel(R, false);
        const double x = 50 + 100 - sz.x / 2;
        const double y = low ? 60 - sz.y + 2 : 75 + 2;
        expectRect(r, x, y, sz.x + 10, sz.y - 2, low ? "low" : "high");
        ASSERT_EQ(canvas.texts().size(), 1u);
        EXPECT_DOUBLE_EQ(canvas.ops.back().at.x, x);
        EXPECT_DOUBLE_EQ(canvas.ops.back().at.y, y - 1);
        // Measuring draws nothing and answers the same rectangle.
        RecordingCanvas quiet;
        CanvasScope scope2(&quiet);
        expectRect(a->drawLabel(R, true), x, y, sz.x + 10, sz.y - 2, "measured");
        EXPECT_TRUE(quiet.ops.empty());
    }
}

TEST(AxisGeometry, YTitleStandsBesideTheTicksRotatedToReadUpwards)
{
    for (bool low : {true, false}) {
        AxisSetup s;
        Axis* a = s.axis(false, low);
        a->label.text = QStringLiteral("Current");
        a->unit.text = QStringLiteral("pA");
        const QString text = QStringLiteral("Current [pA]");
        const vec2<double> sz = measureText(text, a->label.attributes);
        const double w = sz.x, h = sz.y;
        const rectT<double> R = makeRect(60, 45, 30, 210);
        TransformCanvas canvas;
        CanvasScope scope(&canvas);
        const rectT<double> r = a->drawLabel(R, false);
        const double x = low ? 60 - h - 3 : 90 + 2;
        const double y = 50 + 100 - w / 2;
        expectRect(r, x, y, h, w + 10, low ? "low" : "high");
        ASSERT_EQ(canvas.texts().size(), 1u);
        EXPECT_EQ(canvas.texts()[0], text);
        EXPECT_DOUBLE_EQ(canvas.ops.back().at.x, x + 5);
        EXPECT_DOUBLE_EQ(canvas.ops.back().at.y, y);
        // Turned by 90 degrees about (x + h, y), inside a saved state.
        const std::vector<QString> want = {QStringLiteral("save"),
                                           QStringLiteral("translate %1 %2").arg(x + h).arg(y),
                                           QStringLiteral("rotate 90"),
                                           QStringLiteral("translate %1 %2").arg(-(x + h)).arg(-y),
                                           QStringLiteral("restore")};
        EXPECT_EQ(canvas.calls, want);
    }
}

TEST(AxisGeometry, VerticalScaleBarRisesFromTenPercentIn)
{
    AxisSetup s;
    Axis* y = s.g.yAxes.elementAt(0);
    y->unit.text = QStringLiteral("mV");
    y->setRange(0, 37);
    y->barMode = true;
    RecordingCanvas canvas;
    CanvasScope scope(&canvas);
    y->draw(false);
    const rectT<double> area = s.g.viewBounds();
    const double px = area.o.x + 0.1 * area.s.x, py = area.o.y + 0.1 * area.s.y;
    ASSERT_EQ(canvas.texts().size(), 1u);
    EXPECT_EQ(canvas.texts()[0], QStringLiteral("7 mV"));
    EXPECT_DOUBLE_EQ(canvas.ops[0].at.x, px + 4);
    EXPECT_DOUBLE_EQ(canvas.ops[0].at.y, py + 4);
    const RecordingCanvas::Op& line = canvas.ops.back();
    ASSERT_EQ(line.kind, RecordingCanvas::Op::Stroke);
    ASSERT_EQ(line.path.elements().size(), 2u);
    EXPECT_DOUBLE_EQ(line.path.elements()[0].x, px);
    EXPECT_DOUBLE_EQ(line.path.elements()[0].y, py);
    EXPECT_DOUBLE_EQ(line.path.elements()[1].x, px);
    EXPECT_NEAR(line.path.elements()[1].y - py, area.s.y * 7 / 37, 1e-9);
    // The bar's text and line share the colour; off screen that is black.
    EXPECT_EQ(line.color, Color::black());
    EXPECT_EQ(canvas.ops[0].color, Color::black());
    // Bar-mode hit areas run along the edge of the plot area, 10 points deep.
    expectRect(y->hitArea(), area.o.x, area.o.y + 10, 10, area.s.y - 20, "low bar");
    y->lowSide = false;
    expectRect(y->hitArea(), area.o.x + area.s.x - 10, area.o.y + 10, 10, area.s.y - 20, "high bar");
    Axis* x = s.g.xAxes.elementAt(0);
    x->barMode = true;
    x->lowSide = false;
    expectRect(x->hitArea(), area.o.x + 10, area.o.y + area.s.y - 10, area.s.x - 20, 10, "high x bar");
}

TEST(AxisGeometry, RuledHitAreasCoverTheMeasuredAxis)
{
    {
        AxisSetup s;
        Axis* x = s.axis(true, true);
        const rectT<double> M = standardRect(x->draw(true));
        expectRect(x->hitArea(), 50, M.o.y, 200, M.s.y, "x");
        // The measured axis reaches from below the labels to the top of the line strip.
        EXPECT_DOUBLE_EQ(M.o.y + M.s.y, x->lineCoordinate());
    }
    for (bool low : {true, false}) {
        AxisSetup s;
        Axis* y = s.axis(false, low);
        const rectT<double> M = standardRect(y->draw(true));
        const double c = y->lineCoordinate();
        // Low side: from the labels on the left up to the line; high side: the whole measure.
        const double right = low ? c : M.o.x + M.s.x;
        expectRect(y->hitArea(), M.o.x, 50, right - M.o.x, 200, low ? "y low" : "y high");
        if (!low) {
            EXPECT_NEAR(M.o.x, c, 1e-9); // the line strip starts at the line
        }
    }
}
