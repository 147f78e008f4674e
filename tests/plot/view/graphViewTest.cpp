#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"
#include "plot/view/GraphPlacardNS.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/PasteboardNS.h"
#include "plot/view/TextInfoBox.h"
#include "platform/gui/WindowNS.h"
#include "plot/frequencyChartPlot.h"
#include "plot/graphAxis.h"
#include "plot/graphExport.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/plotXY.h"
#include "core/appleScript.h"
#include "tests/support/alertRecorder.h"
#include "tests/support/privateTmpDir.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QPoint>

#include <gtest/gtest.h>

#include <cmath>

using namespace graph;

namespace {

// A delegate that fills the graph with one sine and counts what it hears.
class SineDelegate : public GraphViewNSDelegate {
public:
    int loads = 0;
    int axisChanges = 0;
    graph::Axis* lastAxis = nullptr;
    std::optional<bool> graphViewLoadData(GraphViewNS* v) override
    {
        ++loads;
        auto* p = dynamic_cast<PlotY<double>*>(v->graph()->plots.elementAt(0));
        std::vector<double> y(200);
        for (int i = 0; i < 200; ++i)
            y[size_t(i)] = std::sin(i * 0.05);
        p->addData(arrayT<double>(y.data(), 200), nullptr, true);
        v->graph()->xAxes.elementAt(0)->setRange(0, 200);
        v->graph()->yAxes.elementAt(0)->setRange(-1.2, 1.2);
        return true;
    }
    void graphViewAxisChanged(GraphViewNS*, graph::Axis* a) override
    {
        ++axisChanges;
        lastAxis = a;
    }
};

// A window whose content view is the graph view: view coordinates are window
// coordinates then.
class ViewFixture : public ::testing::Test {
protected:
    WindowNS* window = nullptr;
    GraphViewNS* view = nullptr;
    SineDelegate delegate;

    void SetUp() override
    {
        window = new WindowNS(QRectF(100, 100, 400, 300));
        view = new GraphViewNS;
        window->setContentView(view);
        window->setContentSize(QSizeF(400, 300));
        view->resize(400, 300);
        view->setDelegate(&delegate);
    }
    void TearDown() override { delete window; }

    EventNS event(EventTypeNS type, double x, double y, int clicks = 1, uint64_t flags = 0)
    {
        EventNS e;
        e.type = type;
        e.locationInWindow = geomNS::convertPoint(QPointF(x, y), view, nullptr);
        e.clickCount = clicks;
        e.modifierFlags = flags;
        return e;
    }
    void layout()
    {
        view->tryLoadData();
        view->graph()->adjustAxesLocation();
        view->updateTrackingAreas();
    }
    // A point in the middle of an axis's hit area.
    vec2<double> onAxis(graph::Axis* a)
    {
        const rectT<double> h = a->hitArea();
        return {h.o.x + h.s.x / 2, h.o.y + h.s.y / 2};
    }
};

bool allPixels(const QImage& img, QRgb value)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != value)
                return false;
    return true;
}

} // namespace

TEST_F(ViewFixture, DrawsTheGraphItsDelegateLoads)
{
    const QImage img = view->renderImage(view->bounds());
    EXPECT_EQ(delegate.loads, 1);
    EXPECT_FALSE(allPixels(img.convertToFormat(QImage::Format_RGB32), qRgb(255, 255, 255)));
    EXPECT_GT(view->graph()->margins[0], 2.0); // laid out
}

// Pixels within a few levels of a colour in each component.
int pixelsNear(const QImage& img, QColor c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) < 8 && std::abs(p.green() - c.green()) < 8 && std::abs(p.blue() - c.blue()) < 8)
                ++n;
        }
    return n;
}

TEST_F(ViewFixture, RegressionOnADarkDesktopTheAxesWereDrawnBlackOnTheScreen)
{
    // A dark desktop palette: light text on a dark window. On the screen the axes, their labels
    // and the uncoloured curve take the palette's text colour; on paper and in images they stay
    // black.
    const QColor ink(250, 240, 20);
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, ink);
    QApplication::setPalette(dark);
    const QImage screen = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage printed = view->renderImage(view->bounds()).convertToFormat(QImage::Format_RGB32);
    QApplication::setPalette(saved);
    ASSERT_EQ(delegate.loads, 1);
    EXPECT_GT(pixelsNear(screen, ink), 400);
    EXPECT_EQ(pixelsNear(screen, Qt::black), 0);
    EXPECT_EQ(pixelsNear(printed, ink), 0);
    EXPECT_GT(pixelsNear(printed, Qt::black), 400);
}

TEST_F(ViewFixture, WithoutLoadingAnEmptyPlotDrawsNothingButTheBackground)
{
    view->setDelegate(nullptr);
    const QImage img = view->renderImage(view->bounds()).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(allPixels(img, qRgb(255, 255, 255)));
    view->backgroundColor = graph::Color::rgb(0, 0, 1);
    const QImage blue = view->renderImage(view->bounds()).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(allPixels(blue, qRgb(0, 0, 255)));
}

TEST_F(ViewFixture, DoubleClickOptimisesOnlyPlotsOfThatAxis)
{
    layout();
    Graph* g = view->graph();
    Axis* x2 = g->addAxisX();
    auto* other = new PlotY<double>(g, g->yAxes.elementAt(0), x2);
    std::vector<double> y = {5, 6, 7};
    other->addData(arrayT<double>(y.data(), 3));
    g->appendPlot(other);
    x2->setRange(100, 200);
    x2->optimalRange[0] = -7;
    x2->optimalRange[1] = 7;
    Axis* x = g->xAxes.elementAt(0);
    x->optimalRange[0] = 10;
    x->optimalRange[1] = 20;
    layout();
    delegate.axisChanges = 0;
    const vec2<double> p = onAxis(x);
    view->mouseDown(event(EventTypeNS::LeftMouseDown, p.x, p.y, 2));
    EXPECT_EQ(x->start, 10);
    EXPECT_EQ(x->length, 10);
    EXPECT_EQ(x2->start, 100); // another axis stays
    EXPECT_EQ(delegate.axisChanges, 1);
    EXPECT_EQ(delegate.lastAxis, x);
    EXPECT_TRUE(view->scaleChangedFlag);
}

TEST_F(ViewFixture, DraggingAnAxisPansAndZooms)
{
    layout();
    Axis* x = view->graph()->xAxes.elementAt(0);
    const vec2<double> p = onAxis(x);
    // Along the axis by its whole pixel length: shifted by its whole shown length.
    view->mouseDown(event(EventTypeNS::LeftMouseDown, p.x, p.y));
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, p.x + x->pixelLength, p.y));
    EXPECT_NEAR(x->start, -200, 1e-9);
    EXPECT_NEAR(x->length, 200, 1e-9);
    view->mouseUp(event(EventTypeNS::LeftMouseUp, p.x, p.y));
    // 100 points upwards: the factor stops at 0.001 about the value under the pointer.
    x->setRange(0, 200);
    layout();
    const vec2<double> q = onAxis(x);
    view->mouseDown(event(EventTypeNS::LeftMouseDown, q.x, q.y));
    const double v = x->valueAt(q.x);
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, q.x, q.y + 100));
    EXPECT_NEAR(x->start, v + 0.001 * (0 - v), 1e-9);
    EXPECT_NEAR(x->start + x->length, v + 0.001 * (200 - v), 1e-9);
    view->mouseUp(event(EventTypeNS::LeftMouseUp, q.x, q.y));
    // With Shift the axis moves to the pointer.
    layout();
    const vec2<double> r = onAxis(x);
    view->mouseDown(event(EventTypeNS::LeftMouseDown, r.x, r.y));
    const LinearMap m = x->lineMap();
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, r.x, m.toStart + 0.5 * m.toLength, 1, modNS::Shift));
    EXPECT_NEAR(x->linePosition, 0.5, 1e-9);
}

TEST_F(ViewFixture, FitBandDragInsideTheDeadZoneOnlyMoves)
{
    layout();
    Plot* p = view->graph()->plots.elementAt(0);
    p->fitType = 5;
    p->setFitRange(50, 150);
    layout();
    const double px = p->xAxis->pixelOf(100);
    const double py = p->yAxis->pixelStart + p->yAxis->pixelLength / 2;
    ASSERT_EQ(view->whichFit({px, py}), p);
    view->mouseDown(event(EventTypeNS::LeftMouseDown, px, py));
    const double k = p->xAxis->length / p->xAxis->pixelLength;
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, px + 10, py + 5));
    // g = max(0, (50 − 150)/2 + 5k): the band keeps its width and moves 10 points.
    EXPECT_NEAR(p->fitRange[0], 50 + 10 * k, 1e-9);
    EXPECT_NEAR(p->fitRange[1], 150 + 10 * k, 1e-9);
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, px, py + 25));
    EXPECT_NEAR(p->fitRange[1] - p->fitRange[0], 100 + 2 * 20 * k, 1e-9);
    view->mouseUp(event(EventTypeNS::LeftMouseUp, px, py));
}

TEST_F(ViewFixture, InfoBoxShowsInfoTextAndFits)
{
    EXPECT_EQ(view->textInfoBox(), nullptr);
    view->setInfotext(QStringLiteral("cell 3"));
    TextInfoBox* box = view->textInfoBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->toPlainText(), QStringLiteral("cell 3"));
    // A new box keeps its left edge at the middle and its top at the top of the view.
    const rectT<double> f = box->frameRect();
    EXPECT_DOUBLE_EQ(f.o.x, 200);
    EXPECT_NEAR(f.maxY(), 300, 1e-9);
    EXPECT_GT(f.s.x, 20);

    Plot* p = view->graph()->plots.elementAt(0);
    p->fitType = 3;
    Plot::Fit fit;
    fit.ok = true;
    fit.params[0] = 2;
    fit.params[1] = -0.5;
    p->fits.add(fit);
    view->updateTextInfoBox();
    EXPECT_EQ(box->toPlainText(), QStringLiteral("cell 3\n") + p->fitText());
    view->setInfotext(QString());
    EXPECT_EQ(box->toPlainText(), p->fitText()); // no leading line break
    p->fitType = 0;
    view->updateTextInfoBox();
    EXPECT_FALSE(box->isVisible() && !box->isHidden());
    EXPECT_TRUE(box->isHidden());
    // Text again: the same box at its place.
    box->setFrameRect(rectT<double>(30, 40, 100, 50));
    view->setInfotext(QStringLiteral("again"));
    EXPECT_EQ(view->textInfoBox(), box);
    EXPECT_FALSE(box->isHidden());
    EXPECT_DOUBLE_EQ(box->frameRect().o.x, 30);
}

// The box is plain text on its background: the grey frame the view draws while the pointer is
// on the box is the only outline it gets, so the box draws no border of its own.
TEST_F(ViewFixture, InfoBoxDrawsNoBorderOfItsOwn)
{
    view->setInfotext(QStringLiteral("x"));
    TextInfoBox* box = view->textInfoBox();
    ASSERT_NE(box, nullptr);
    box->setFrameRect(rectT<double>(100, 100, 80, 40));
    const QImage im = box->grab().toImage();
    ASSERT_EQ(im.width(), 80);
    ASSERT_EQ(im.height(), 40);
    // Right of the one short line and below it is background; the outermost rows and columns
    // look the same.
    const QColor background = im.pixelColor(60, 30);
    for (const QPoint at : {QPoint(0, 0), QPoint(79, 0), QPoint(0, 39), QPoint(79, 39), QPoint(0, 30), QPoint(79, 20),
                            QPoint(40, 0), QPoint(40, 39)})
        EXPECT_EQ(im.pixelColor(at), background) << at.x() << "," << at.y();
}

TEST_F(ViewFixture, InfoBoxHitTestAndLog)
{
    view->setInfotext(QStringLiteral("x"));
    TextInfoBox* box = view->textInfoBox();
    box->setFrameRect(rectT<double>(100, 100, 10, 10));
    for (double x = 100; x <= 110; x += 2.5)
        EXPECT_EQ(box->test({x, 105}), 1);
    EXPECT_EQ(box->test({200, 105}), 0);
    box->setFrameRect(rectT<double>(100, 100, 100, 60));
    EXPECT_EQ(box->test({150, 130}), 1);
    EXPECT_EQ(box->test({102, 130}), 2);
    EXPECT_TRUE(box->lf());
    EXPECT_EQ(box->test({198, 158}), 3);
    EXPECT_TRUE(box->rt());
    EXPECT_TRUE(box->bm());
    EXPECT_EQ(box->test({96, 130}), 2); // 4 outside: within the grown frame
    EXPECT_EQ(box->test({94.9, 130}), 0);
    QString logged;
    TextInfoBox::setLogSink([&](const QString& t) { logged += t; });
    box->logText();
    EXPECT_EQ(logged, QStringLiteral("x\r"));
    TextInfoBox::setLogSink({});
    box->copyText();
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String), QStringLiteral("x"));
    ASSERT_EQ(box->boxMenu()->actions().size(), 2);
    EXPECT_EQ(box->boxMenu()->actions()[1]->text(), QStringLiteral("to Log"));
}

// A box too small to tell its edges apart from inside (smaller side 15 points or less) is moved
// as a whole from every point inside it; a point outside it, within 5 points of an edge, still
// grabs that edge. The small box answered 1 for those too, so a box made narrow could not be
// widened again from just beside its edge.
TEST_F(ViewFixture, RegressionSmallInfoBoxStillHasEdgesOutsideIt)
{
    view->setInfotext(QStringLiteral("x"));
    TextInfoBox* box = view->textInfoBox();
    box->setFrameRect(rectT<double>(100, 100, 12, 40));   // 12 wide: a small box
    struct Case {
        double x, y;
        int32_t stat;
        bool lf, tp, rt, bm;
    } cases[] = {
        {100, 120, 1, false, false, false, false},   // on the left edge, inside
        {112, 100, 1, false, false, false, false},   // a corner, inside
        {97, 120, 2, true, false, false, false},     // 3 left of it
        {116, 120, 2, false, false, true, false},    // 4 right of it
        {106, 96, 2, false, true, false, false},     // below (y up: the smaller y)
        {106, 143, 2, false, false, false, true},    // above
        {96, 97, 3, true, true, false, false},       // beside a corner
        {94.5, 120, 0, false, false, false, false},  // beyond the tolerance
    };
    for (const Case& c : cases) {
        EXPECT_EQ(box->test({c.x, c.y}), c.stat) << c.x << ", " << c.y;
        EXPECT_EQ(box->stat(), c.stat) << c.x << ", " << c.y;
        EXPECT_EQ(box->lf(), c.lf) << c.x << ", " << c.y;
        EXPECT_EQ(box->tp(), c.tp) << c.x << ", " << c.y;
        EXPECT_EQ(box->rt(), c.rt) << c.x << ", " << c.y;
        EXPECT_EQ(box->bm(), c.bm) << c.x << ", " << c.y;
    }
    // Grabbed beside its left edge, the box widens to the left rather than moving.
    view->mouseDown(event(EventTypeNS::LeftMouseDown, 97, 120));
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, 87, 120));
    view->mouseUp(event(EventTypeNS::LeftMouseUp, 87, 120));
    EXPECT_DOUBLE_EQ(box->frameRect().o.x, 90);
    EXPECT_DOUBLE_EQ(box->frameRect().s.x, 22);
    EXPECT_DOUBLE_EQ(box->frameRect().o.y, 100);
}

TEST_F(ViewFixture, InfoBoxMovesButStaysTwentyPointsVisible)
{
    view->setInfotext(QStringLiteral("box"));
    TextInfoBox* box = view->textInfoBox();
    box->setFrameRect(rectT<double>(150, 150, 100, 60));
    view->mouseDown(event(EventTypeNS::LeftMouseDown, 200, 180));
    EXPECT_EQ(box->stat(), 1);
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, -1000, 180));
    EXPECT_DOUBLE_EQ(box->frameRect().o.x, 0 - 100 + 20);
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, 230, 170));
    EXPECT_DOUBLE_EQ(box->frameRect().o.x, 180);
    EXPECT_DOUBLE_EQ(box->frameRect().o.y, 140);
    view->mouseUp(event(EventTypeNS::LeftMouseUp, 230, 170));
    EXPECT_EQ(box->stat(), 0);
    // The right edge follows the pointer.
    box->setFrameRect(rectT<double>(100, 100, 100, 60));
    view->mouseDown(event(EventTypeNS::LeftMouseDown, 199, 130));
    EXPECT_TRUE(box->rt());
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, 229, 130));
    EXPECT_DOUBLE_EQ(box->frameRect().s.x, 130);
    view->mouseUp(event(EventTypeNS::LeftMouseUp, 229, 130));
}

TEST_F(ViewFixture, ContextMenusByPlace)
{
    layout();
    Axis* x = view->graph()->xAxes.elementAt(0);
    const vec2<double> p = onAxis(x);
    QMenu* m = view->menuForLocation(p);
    EXPECT_EQ(m, view->axisMenu());
    ASSERT_EQ(m->actions().size(), 2);
    EXPECT_EQ(m->actions()[0]->text(), QStringLiteral("optimize (double click)"));

    QMenu* pm = view->menuForLocation({1, 299}); // a corner: no plot area
    ASSERT_EQ(pm, view->plotMenu());
    view->menuNeedsUpdate(pm);
    EXPECT_EQ(view->contextualMenuTargetPlotIndex(), -1);
    QStringList titles;
    for (QAction* a : pm->actions())
        titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles, QStringList({"optimize all axes", "fit", "measure width mode (space key to Copy)", "-", "copy",
                                   "copy as CSV", "export to Igor", "export to R"}));
    EXPECT_EQ(pm->actions()[1]->menu(), nullptr);

    view->menuForLocation({200, 150});
    view->menuNeedsUpdate(pm);
    EXPECT_EQ(view->contextualMenuTargetPlotIndex(), 0);
    EXPECT_EQ(pm->actions().last()->text(), QStringLiteral("line width (1.0).."));
    QMenu* fits = pm->actions()[1]->menu();
    ASSERT_NE(fits, nullptr);
    ASSERT_EQ(fits->actions().size(), 7);
    // Choosing "gaussian" sets the fit type of the target plot.
    QAction* gaussian = fits->actions()[5];
    EXPECT_EQ(gaussian->text(), QStringLiteral("gaussian"));
    view->performAction("plotMenu:", gaussian);
    EXPECT_EQ(view->graph()->plots.elementAt(0)->fitType, 5);
    // Width mode flips.
    view->performAction("widthMode:", nullptr);
    EXPECT_TRUE(view->graph()->measureWidthMode);
    view->menuNeedsUpdate(pm);
    EXPECT_TRUE(pm->actions()[2]->isChecked());
}

TEST_F(ViewFixture, PasteboardHoldsPdfAndFitText)
{
    layout();
    PasteboardWritersNS w = view->pasteboardWriters();
    ASSERT_EQ(w.size(), 1);
    PasteboardItemNS item = w[0].toItem();
    EXPECT_TRUE(item.hasType(pbNS::PDF));
    EXPECT_FALSE(item.hasType(pbNS::String)); // no fits: PDF only
    EXPECT_TRUE(item.dataForType(pbNS::PDF).startsWith("%PDF"));
    Plot* p = view->graph()->plots.elementAt(0);
    p->fitType = 3;
    Plot::Fit fit;
    fit.ok = true;
    fit.params[0] = 2;
    fit.params[1] = -0.5;
    p->fits.add(fit);
    p->fitPending = false;
    item = view->pasteboardWriters()[0].toItem();
    EXPECT_EQ(item.stringForType(pbNS::String), p->fitTextTabbed());
    view->performAction("copy:", nullptr);
    EXPECT_TRUE(PasteboardNS::general().types().contains(pbNS::PDF));
    view->performAction("copyAsCSV:", nullptr);
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String), view->csv());
    EXPECT_TRUE(view->csv().startsWith(QStringLiteral("0.000000,0.049979")));
}

TEST_F(ViewFixture, HoverAndSpaceCopyThePointedPoint)
{
    layout();
    Axis* x = view->graph()->xAxes.elementAt(0);
    Axis* y = view->graph()->yAxes.elementAt(0);
    const double px = x->pixelOf(100), py = y->pixelOf(std::sin(5.0));
    view->mouseMoved(event(EventTypeNS::MouseMoved, px, py));
    EXPECT_EQ(view->graph()->pointedPlot, 0);
    ASSERT_TRUE(view->placard()->isShown());
    EXPECT_TRUE(view->placard()->text().startsWith(QStringLiteral("100, ")));
    EventNS key;
    key.type = EventTypeNS::KeyDown;
    key.characters = QStringLiteral(" ");
    EXPECT_TRUE(view->keyDown(key));
    EXPECT_TRUE(PasteboardNS::general().stringForType(pbNS::String).startsWith(QStringLiteral("100, ")));
    // Leaving the view hides the placard.
    view->mouseMoved(event(EventTypeNS::MouseMoved, -50, -50));
    EXPECT_EQ(view->graph()->pointedPlot, -1);
    EXPECT_FALSE(view->placard()->isShown());
}

TEST_F(ViewFixture, EnteringAnAxisMarksIt)
{
    layout();
    Axis* x = view->graph()->xAxes.elementAt(0);
    const vec2<double> p = onAxis(x);
    view->mouseMoved(event(EventTypeNS::MouseMoved, p.x, p.y));
    EXPECT_TRUE(x->mouseInside);
    EXPECT_FALSE(view->graph()->yAxes.elementAt(0)->mouseInside);
    view->mouseMoved(event(EventTypeNS::MouseMoved, 200, 150));
    EXPECT_FALSE(x->mouseInside);
}

TEST_F(ViewFixture, RegressionLeavingTheViewHidesTheHoveredPointAndUnmarksTheAxis)
{
    layout();
    Axis* x = view->graph()->xAxes.elementAt(0);
    Axis* y = view->graph()->yAxes.elementAt(0);
    // A hovered point, then the pointer leaves the view: Qt sends no move outside it.
    view->mouseMoved(event(EventTypeNS::MouseMoved, x->pixelOf(100), y->pixelOf(std::sin(5.0))));
    ASSERT_EQ(view->graph()->pointedPlot, 0);
    ASSERT_TRUE(view->placard()->isShown());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    EXPECT_EQ(view->graph()->pointedPlot, -1);
    EXPECT_FALSE(view->placard()->isShown());
    // The pointer in the x axis at the view's edge, then out of the view across it.
    const vec2<double> p = onAxis(x);
    view->mouseMoved(event(EventTypeNS::MouseMoved, p.x, p.y));
    ASSERT_TRUE(x->mouseInside);
    QEvent leaveAgain(QEvent::Leave);
    QApplication::sendEvent(view, &leaveAgain);
    EXPECT_FALSE(x->mouseInside);
    EXPECT_FALSE(y->mouseInside);
    // Coming back into the same axis marks it again.
    view->mouseMoved(event(EventTypeNS::MouseMoved, p.x, p.y));
    EXPECT_TRUE(x->mouseInside);
}

TEST_F(ViewFixture, IgorExportUsesTheTitleAsName)
{
    plottest::RecordingIgor igor;
    view->graph()->title.text = QStringLiteral("ttl");
    EXPECT_EQ(view->name(), QStringLiteral("ttl"));
    EXPECT_EQ(view->sendToIgor(), 0);
    EXPECT_TRUE(igor.commands[1].contains(QStringLiteral("_ttl;")));
    view->setName(QStringLiteral("own"));
    EXPECT_EQ(view->name(), QStringLiteral("own"));
}

// Stands in for R: records the names each readBin gives and refuses any statement that holds
// `refuse`, answering as R does.
class StandInR {
public:
    QStringList names;
    QString refuse;
    StandInR()
    {
        registerAppleScriptHandler(QStringLiteral("R"), [this](const QString& src) -> std::optional<AppleScriptReply> {
            const int k = src.indexOf(QStringLiteral("cmd \""));
            const QString stmt = src.mid(k + 5);
            if (stmt.contains(QStringLiteral("readBin")))
                names << stmt.section(QLatin1Char(' '), 0, 0);
            if (!refuse.isEmpty() && stmt.contains(refuse))
                return AppleScriptReply::text(QStringLiteral("object 'qv' not found"));
            return AppleScriptReply::text(QString());
        });
    }
    ~StandInR() { registerAppleScriptHandler(QStringLiteral("R"), {}); }
};

// An untitled graph is sent under its own name when it has one, else under its window's title,
// and a refused export is shown with R's answer instead of leaving an empty plot in R unexplained.
TEST_F(ViewFixture, RExportNamesAnUntitledGraphAfterItsWindowAndReportsARefusal)
{
    PrivateTmpDir tmp;
    window->setTitle(QStringLiteral("FFT: cell1.abf"));
    {
        StandInR r;
        AlertRecorder alerts;
        EXPECT_EQ(view->exportToR(), 0);
        EXPECT_EQ(r.names, QStringList({"FFT_cell1_abf_", "FFT_cell1_abf__1_x"}));
        EXPECT_TRUE(alerts.texts.isEmpty());
    }
    {
        StandInR r;
        view->setName(QStringLiteral("#2 cell"));
        EXPECT_EQ(view->exportToR(), 0);
        EXPECT_EQ(r.names.value(0), QStringLiteral("a2_cell_"));
    }
    {
        StandInR r;
        r.refuse = QStringLiteral("readBin");
        AlertRecorder alerts;
        EXPECT_EQ(view->exportToR(), 266);
        EXPECT_EQ(alerts.texts, QStringList({"object 'qv' not found"}));
    }
}

TEST_F(ViewFixture, FreeDataMakesTheNextDrawingReload)
{
    view->renderImage(view->bounds());
    EXPECT_EQ(delegate.loads, 1);
    view->renderImage(view->bounds());
    EXPECT_EQ(delegate.loads, 1);
    view->clearDataAndSetNeedsDisplay();
    EXPECT_TRUE(view->graph()->plots.elementAt(0)->isEmpty());
    view->renderImage(view->bounds());
    EXPECT_EQ(delegate.loads, 2);
}

// The frequency chart's plot menu: "copy as CSV" puts its values on the pasteboard, and the Igor
// and R items, which it cannot serve, show disabled.
TEST_F(ViewFixture, FrequencyChartCopiesItsValuesAndDisablesIgorAndR)
{
    view->setDelegate(nullptr);
    Graph* g = view->graph();
    g->deleteAllPlots();
    auto* chart = new FrequencyChartPlot(g);
    g->appendPlot(chart);
    chart->sampleInterval = 0.5;
    chart->binCount = 2;
    for (int j = 0; j < 2; ++j) {
        heapT<float>* c = chart->columns.addNew();
        c->resize(2);
        c->data()[0] = float(j);
        c->data()[1] = 7.0f;
    }
    chart->columnCount = 2;
    chart->needsData = false;
    QMenu* pm = view->menuForLocation({200, 150});
    ASSERT_EQ(pm, view->plotMenu());
    view->menuNeedsUpdate(pm);
    NSApp()->updateMenu(pm);
    QStringList disabled;
    for (QAction* a : pm->actions())
        if (!a->isSeparator() && !a->isEnabled())
            disabled << a->text();
    EXPECT_EQ(disabled, QStringList({"export to Igor", "export to R"}));
    PasteboardNS::general().clearContents();
    view->performAction("copyAsCSV:", nullptr);
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String),
              QStringLiteral(",2.000000,1.000000\n0.000000,0.000000,7.000000\n1.000000,1.000000,7.000000\n"));
}

TEST_F(ViewFixture, FrequencyChartDrawsThroughTheViewsColourTable)
{
    view->setDelegate(nullptr);
    Graph* g = view->graph();
    g->deleteAllPlots();
    auto* chart = new FrequencyChartPlot(g);
    g->appendPlot(chart);
    chart->sampleInterval = 0.01;
    chart->binCount = 10;
    for (int j = 0; j < 10; ++j) {
        heapT<float>* c = chart->columns.addNew();
        c->resize(10);
        for (int k = 0; k < 10; ++k)
            c->data()[k] = 100000.0f; // the top of the display range: index 255
    }
    chart->columnCount = 10;
    chart->needsData = false;
    g->xAxes.elementAt(0)->setRange(0, 10);
    g->yAxes.elementAt(0)->setRange(0, 100);
    view->colorTable.assign(256, 0x00ff00);
    const QImage img = view->renderImage(view->bounds()).convertToFormat(QImage::Format_RGB32);
    const rectT<double> a = g->viewBounds();
    // A point inside the data (y = 50 Hz, x = 5 s), in image rows counted from the top.
    const int px = int(g->xAxes.elementAt(0)->pixelOf(5));
    const int py = int(300 - g->yAxes.elementAt(0)->pixelOf(50));
    EXPECT_EQ(img.pixel(px, py), qRgb(0, 255, 0)) << a.o.x;
    EXPECT_FALSE(chart->needsRender);
}
