#include "platform/gui/GeometryNS.h"
#include "plot/view/PlotWindowT.h"
#include "platform/gui/WindowNS.h"
#include "plot/graphAxis.h"
#include "ui/messageT.h"
#include "plot/plotXY.h"

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QImage>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace graph;

namespace {

// A window that implements nothing but the two optimal ranges.
class MinimalPlotWindow : public PlotWindowT {
public:
    vec2<double> xOptimalRange() override { return {0, 5}; }
    vec2<double> yOptimalRange() override { return {-1, 1}; }
};

// A window that keeps its ranges and counts what it is asked.
class RangePlotWindow : public PlotWindowT {
public:
    vec2<double> xr{0, 10}, yr{0, 1};
    int optX = 0, optY = 0, cores = 0, prepares = 0;
    vec2<double> xRange() override { return xr; }
    void setXStart(double s) override { xr.x = s; }
    void setXEnd(double e) override { xr.y = e; }
    vec2<double> xOptimalRange() override { return {0, 100}; }
    QString xUnit() override { return QStringLiteral("s"); }
    void optimizeX() override { ++optX; }
    vec2<double> yRange() override { return yr; }
    void setYRange(const vec2<double>& r) override { yr = r; }
    void optimizeY() override { ++optY; }
    vec2<double> yOptimalRange() override { return {-2, 2}; }
    cstring yUnit() override
    {
        cstring c;
        c.append("mV");
        return c;
    }
    void prepareDraw() override { ++prepares; }
    long drawCore(const rectT<double>&) override
    {
        ++cores;
        return 0;
    }
};

template <class W>
void openPlotWindow(W& w)
{
    ASSERT_EQ(w.openPlotWindow(), 0);
    WindowNS* win = w.window();
    ASSERT_NE(win, nullptr);
    win->setContentSize(QSizeF(500, 350));
    win->contentView()->resize(500, 350);
    win->contentView()->layout()->activate();
}

void draw(PlotWindowT& w)
{
    PlotWindowViewNS* v = w.plotView();
    v->renderImage(v->bounds());
}

} // namespace

TEST(PlotWindow, MinimalWindowShowsUnitRangesAndIgnoresDrags)
{
    MinimalPlotWindow w;
    openPlotWindow(w);
    ASSERT_NE(w.plotView(), nullptr);
    EXPECT_EQ(w.mainView(), w.plotView());
    EXPECT_TRUE(w.takesFrameFromContent());
    draw(w);
    Axis* x = w.plotView()->graph()->xAxes.elementAt(0);
    Axis* y = w.plotView()->graph()->yAxes.elementAt(0);
    EXPECT_EQ(x->start, 0);
    EXPECT_EQ(x->length, 1);
    EXPECT_EQ(y->start, 0);
    EXPECT_EQ(y->length, 1);
    EXPECT_TRUE(x->unit.text.isEmpty());
    EXPECT_TRUE(y->unit.text.isEmpty());
    EXPECT_EQ(x->optimalRange[1], 5);
    EXPECT_EQ(y->optimalRange[0], -1);
    auto* drag = qobject_cast<PlotWindow_ClickButton*>(w.viewWithTag(4));
    ASSERT_NE(drag, nullptr);
    drag->beginDrag({0, 0});
    drag->dragTo({100, 40});
    EXPECT_EQ(w.xRange().x, 0);
    EXPECT_EQ(w.xRange().y, 1);
}

TEST(PlotWindow, WindowLeadsUnlessTheUserMovedAnAxis)
{
    RangePlotWindow w;
    openPlotWindow(w);
    draw(w);
    PlotWindowViewNS* v = w.plotView();
    Axis* x = v->graph()->xAxes.elementAt(0);
    Axis* y = v->graph()->yAxes.elementAt(0);
    EXPECT_EQ(x->start, 0);
    EXPECT_EQ(x->length, 10);
    EXPECT_EQ(x->unit.text, QStringLiteral("s"));
    EXPECT_EQ(y->unit.text, QStringLiteral("mV"));
    EXPECT_EQ(x->optimalRange[1], 100);
    EXPECT_GE(w.prepares, 1);
    // The user changes the axis in the view: the next drawing copies it into the window, once.
    x->setRange(3, 4);
    v->axisChanged(x);
    draw(w);
    EXPECT_EQ(w.xr.x, 3);
    EXPECT_EQ(w.xr.y, 4);
    EXPECT_FALSE(v->scaleChangedFlag);
    w.xr = {0, 10};
    draw(w);
    EXPECT_EQ(x->start, 0);
    EXPECT_EQ(x->length, 10);
}

TEST(PlotWindow, CoreViewCoversThePlotArea)
{
    RangePlotWindow w;
    openPlotWindow(w);
    draw(w);
    PlotWindowViewNS* v = w.plotView();
    const rectT<double> a = v->graph()->viewBounds();
    const QRectF f = geomNS::frame(v->plotCoreView());
    EXPECT_NEAR(f.x(), a.o.x, 1.0);
    EXPECT_NEAR(f.y(), a.o.y, 1.0);
    EXPECT_NEAR(f.width(), a.s.x, 1.0);
    EXPECT_NEAR(f.height(), a.s.y, 1.0);
    const rectT<double> vr = w.visibleRect();
    EXPECT_NEAR(vr.s.x, f.width(), 1.0);
    EXPECT_TRUE(v->plotCoreView()->isFlipped());
    // A narrower view: the layout changes the margins and the core view follows.
    v->graph()->yAxes.elementAt(0)->label.text = QStringLiteral("a long title");
    draw(w);
    const rectT<double> b = v->graph()->viewBounds();
    EXPECT_NEAR(geomNS::frame(v->plotCoreView()).x(), b.o.x, 1.0);
    // Drawing the core view draws the window's own content.
    const int before = w.cores;
    v->plotCoreView()->renderImage(v->plotCoreView()->bounds());
    EXPECT_EQ(w.cores, before + 1);
}

namespace {

// The rows (or columns) of a picture where more than a third of the pixels are dark: the ruled
// lines of the axes.
std::vector<int> darkLines(const QImage& picture, bool rows)
{
    const QImage im = picture.convertToFormat(QImage::Format_ARGB32);
    const int lines = rows ? im.height() : im.width(), along = rows ? im.width() : im.height();
    std::vector<int> out;
    for (int i = 0; i < lines; ++i) {
        int dark = 0;
        for (int j = 0; j < along; ++j)
            dark += qGray(rows ? im.pixel(j, i) : im.pixel(i, j)) < 100;
        if (dark > along / 3)
            out.push_back(i);
    }
    return out;
}

} // namespace

// Checked against the drawn axes rather than the layout's numbers: the plot area is laid out in
// the graph's upward coordinates and the core view placed in the widget's downward ones, so a
// wrong flip would leave it off the plot by the difference of the top and bottom margins.
TEST(PlotWindow, CoreViewSitsOnTheDrawnAxes)
{
    RangePlotWindow w;
    openPlotWindow(w);
    PlotWindowViewNS* v = w.plotView();
    v->graph()->xAxes.elementAt(0)->label.text = QStringLiteral("time");
    draw(w);
    const QImage picture = v->grab().toImage();
    const std::vector<int> rows = darkLines(picture, true), columns = darkLines(picture, false);
    ASSERT_EQ(rows.size(), 1u) << "one ruled x axis";
    ASSERT_EQ(columns.size(), 1u) << "one ruled y axis";
    const QRect core = v->plotCoreView()->geometry();
    EXPECT_NEAR(core.y() + core.height(), rows[0], 1.5) << "the core view ends on the x axis";
    EXPECT_NEAR(core.x(), columns[0], 1.5) << "the core view starts at the y axis";
    EXPECT_LT(core.y(), rows[0] - 100) << "the core view lies above the x axis";
}

TEST(PlotWindow, DragButtonMovesRangesFromTheStateAtMouseDown)
{
    RangePlotWindow w;
    openPlotWindow(w);
    draw(w);
    auto* drag = qobject_cast<PlotWindow_ClickButton*>(w.viewWithTag(4));
    ASSERT_NE(drag, nullptr);
    const QRectF b = w.coreView()->bounds();
    drag->beginDrag({10, 10});
    drag->dragTo({10 + b.width() / 2, 10});
    drag->dragTo({10 + b.width(), 10}); // computed from mouse down, not from the last step
    EXPECT_NEAR(w.xr.x, -10, 1e-9);
    EXPECT_NEAR(w.xr.y, 0, 1e-9);
    EXPECT_NEAR(w.yr.x, 0, 1e-9);
    drag->dragTo({10, 10 + b.height()});
    EXPECT_NEAR(w.xr.x, 0, 1e-9);
    EXPECT_NEAR(w.yr.x, 1, 1e-9);
}

// A downward drag moved the curve up (the y range went down while the view's y grows downwards);
// the x drag already moved it with the hand. Both now follow the hand.
TEST(PlotWindow, DragMovesTheCurveWithTheHandInBothDirections)
{
    RangePlotWindow w;
    openPlotWindow(w);
    draw(w);
    auto* drag = qobject_cast<PlotWindow_ClickButton*>(w.viewWithTag(4));
    ASSERT_NE(drag, nullptr);
    const QRectF b = w.coreView()->bounds();
    const vec2<double> x0 = w.xr, y0 = w.yr;
    drag->beginDrag({20, 20});
    // A quarter of the view right and down: the value under the hand stays under it, so the
    // shown ranges go a quarter span left in x and up in y (values grow upwards on screen).
    drag->dragTo({20 + b.width() / 4, 20 + b.height() / 4});
    EXPECT_NEAR(w.xr.x, x0.x - (x0.y - x0.x) / 4, 1e-9);
    EXPECT_NEAR(w.yr.x, y0.x + (y0.y - y0.x) / 4, 1e-9);
    EXPECT_NEAR(w.yr.y, y0.y + (y0.y - y0.x) / 4, 1e-9);
}

TEST(PlotWindow, ToolButtonsAndCollectCommand)
{
    RangePlotWindow w;
    openPlotWindow(w);
    EXPECT_TRUE(w.action(3));
    EXPECT_EQ(w.optX, 1);
    EXPECT_TRUE(w.action(2));
    EXPECT_EQ(w.optY, 1);
    EXPECT_FALSE(w.action(99));
    // The buttons send their tags through the controller.
    auto* optX = qobject_cast<QAbstractButton*>(w.viewWithTag(3));
    ASSERT_NE(optX, nullptr);
    optX->click();
    EXPECT_EQ(w.optX, 2);

    QList<QObject*> list;
    messageT m;
    m.code = 30067;
    m.value1 = reinterpret_cast<int64_t>(&list);
    EXPECT_NE(w.doCommand(&m), 0); // hidden: passed on, not added
    EXPECT_TRUE(list.isEmpty());
    w.window()->show();
    EXPECT_EQ(w.doCommand(&m), 0);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], w.controller());
    w.window()->hide();
}

TEST(PlotWindow, AwakeGivesTheCoreViewThePopupMenu)
{
    RangePlotWindow w;
    openPlotWindow(w);
    ASSERT_NE(w.contextualMenu, nullptr);
    EXPECT_EQ(w.coreView()->contextMenuPolicy(), Qt::CustomContextMenu);
    // The plot view keeps the graph's own menus.
    EXPECT_EQ(w.plotView()->contextMenuPolicy(), Qt::DefaultContextMenu);
}

namespace {

// Opaque pixels of a picture along its middle column and its middle row.
std::pair<int, int> inkThroughTheMiddle(const QImage& picture)
{
    const QImage im = picture.convertToFormat(QImage::Format_ARGB32);
    int column = 0, row = 0;
    for (int y = 0; y < im.height(); ++y)
        column += qAlpha(im.pixel(im.width() / 2, y)) > 128;
    for (int x = 0; x < im.width(); ++x)
        row += qAlpha(im.pixel(x, im.height() / 2)) > 128;
    return {column, row};
}

} // namespace

// Without pictures of their own the optimise and drag buttons showed bare text glyphs.
TEST(PlotWindow, ToolButtonsShowTheirPictures)
{
    MinimalPlotWindow w;
    openPlotWindow(w);
    QImage pictures[5];
    for (int tag : {2, 3, 4}) {
        auto* b = qobject_cast<QAbstractButton*>(w.viewWithTag(tag));
        ASSERT_NE(b, nullptr) << tag;
        EXPECT_FALSE(b->icon().isNull()) << "button " << tag << " has a picture";
        EXPECT_TRUE(b->text().isEmpty()) << "button " << tag << " shows its picture, not a glyph";
        pictures[tag] = b->icon().pixmap(QSize(48, 48)).toImage();
        ASSERT_FALSE(pictures[tag].isNull()) << tag;
    }
    // Optimise y is drawn upright, optimise x across.
    const auto [yColumn, yRow] = inkThroughTheMiddle(pictures[2]);
    const auto [xColumn, xRow] = inkThroughTheMiddle(pictures[3]);
    EXPECT_GT(yColumn, 3 * yRow) << "the y button's picture runs up and down";
    EXPECT_GT(xRow, 3 * xColumn) << "the x button's picture runs across";
    EXPECT_NE(pictures[4], pictures[2]);
    EXPECT_NE(pictures[4], pictures[3]);
}
