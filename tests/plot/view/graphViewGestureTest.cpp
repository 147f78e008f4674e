// The graph view's drag-out, line-width chooser, info-box edges and the marks
// it draws on screen only. Modal dialogs are driven by posted events: no
// sleeps, each loop ends when its event arrives (a watchdog fails a loop that
// never gets one).
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/PasteboardNS.h"
#include "plot/view/TextInfoBox.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "plot/graphAxis.h"
#include "plot/graphExport.h"
#include "tests/plot/plotTestSupport.h"
#include "plot/plotXY.h"

#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace graph;

namespace {

// Runs `f` from the event loop once the current call has entered its own loop.
void soon(std::function<void()> f) { QTimer::singleShot(0, qApp, std::move(f)); }

void postClick(QWidget* w)
{
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(local);
    QCoreApplication::postEvent(
        w, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        w, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// Ends a modal loop that is still running after a generous time, failing the test.
class Watchdog {
public:
    Watchdog()
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            ADD_FAILURE() << "modal loop did not end";
            if (ModalLoopNS* l = ModalLoopNS::current())
                l->stop(-999);
        });
        timer_.start(10000);
    }

private:
    QTimer timer_;
};

// The one-line text dialog that asks for the line width, found from inside its loop.
WindowNS* lineWidthDialog()
{
    for (WindowNS* w : NSApp()->windows())
        if (auto* l = qobject_cast<QLabel*>(viewWithTagNS(w->contentView(), 4)); l && l->text() == "line width?")
            return w;
    return nullptr;
}

// Two sine plots; records the line widths it is told of.
class TwoPlotDelegate : public GraphViewNSDelegate {
public:
    std::vector<double> widths;
    std::optional<bool> graphViewLoadData(GraphViewNS* v) override
    {
        Graph* g = v->graph();
        std::vector<double> y(200);
        for (int i = 0; i < 200; ++i)
            y[size_t(i)] = std::sin(i * 0.05);
        for (int64_t k = 0; k < g->plots.count(); ++k)
            if (auto* p = dynamic_cast<PlotY<double>*>(g->plots.elementAt(k)); p && p->isEmpty())
                p->addData(arrayT<double>(y.data(), 200));
        g->xAxes.elementAt(0)->setRange(0, 200);
        g->yAxes.elementAt(0)->setRange(-1.2, 1.2);
        return true;
    }
    void graphViewLineWidthChanged(GraphViewNS*, double w) override { widths.push_back(w); }
};

// The view with its drawing steps reachable, so that a recording canvas can
// see what is drawn on screen.
class ExposedGraphView : public GraphViewNS {
public:
    using GraphViewNS::drawGraph;
};

class Gestures : public ::testing::Test {
protected:
    WindowNS* window = nullptr;
    ExposedGraphView* view = nullptr;
    TwoPlotDelegate delegate;

    void SetUp() override
    {
        window = new WindowNS(QRectF(100, 100, 400, 300));
        view = new ExposedGraphView;
        window->setContentView(view);
        window->setContentSize(QSizeF(400, 300));
        view->resize(400, 300);
        view->setDelegate(&delegate);
        view->graph()->appendPlot(new PlotY<double>(view->graph()));
        view->tryLoadData();
        view->graph()->adjustAxesLocation();
        view->updateTrackingAreas();
    }
    void TearDown() override { delete window; }

    EventNS event(EventTypeNS type, double x, double y, uint64_t flags = 0)
    {
        EventNS e;
        e.type = type;
        e.locationInWindow = geomNS::convertPoint(QPointF(x, y), view, nullptr);
        e.clickCount = 1;
        e.modifierFlags = flags;
        return e;
    }
    // The strokes and fills drawn on screen (or not) in one pass.
    std::vector<plottest::RecordingCanvas::Op> drawnOps(bool toScreen)
    {
        plottest::RecordingCanvas canvas;
        canvas.screen = toScreen;
        view->drawGraph(canvas, toScreen);
        return canvas.ops;
    }
};

bool hasRect(const std::vector<plottest::RecordingCanvas::Op>& ops, plottest::RecordingCanvas::Op::Kind kind,
             const Color& color, const rectT<double>& r)
{
    for (const auto& op : ops) {
        if (op.kind != kind || !(op.color == color) || op.path.elements().size() != 1)
            continue;
        const Path::Element& e = op.path.elements()[0];
        if (e.op == Path::Op::Rect && std::fabs(e.x - r.o.x) < 1e-9 && std::fabs(e.y - r.o.y) < 1e-9 &&
            std::fabs(e.w - r.s.x) < 1e-9 && std::fabs(e.h - r.s.y) < 1e-9)
            return true;
    }
    return false;
}

} // namespace

TEST_F(Gestures, DraggingFromEmptySpaceDragsTheGraphOutAsPdfAndFitText)
{
    Plot* p = view->graph()->plots.elementAt(0);
    p->fitType = 3;
    p->fits.elementAt(0)->ok = true;
    p->fits.elementAt(0)->params[0] = 2;
    p->fits.elementAt(0)->params[1] = -0.5;
    p->fitPending = false;
    Axis* x = view->graph()->xAxes.elementAt(0);
    const double start = x->start, length = x->length;
    const bool overriddenBefore = QGuiApplication::overrideCursor() != nullptr;
    const int dragsBefore = int(view->findChildren<QDrag*>(Qt::FindDirectChildrenOnly).size());

    // The middle of the plot area: no axis, no fit band, no info box.
    ASSERT_EQ(view->whichAxis({200, 150}), nullptr);
    ASSERT_EQ(view->whichFit({200, 150}), nullptr);
    view->mouseDown(event(EventTypeNS::LeftMouseDown, 200, 150));
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, 230, 140));

    const QList<QDrag*> drags = view->findChildren<QDrag*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(int(drags.size()), dragsBefore + 1);
    QDrag* drag = drags.last();
    EXPECT_FALSE(drag->pixmap().isNull());
    const QList<PasteboardItemNS> items = PasteboardNS::itemsFromMimeData(drag->mimeData());
    ASSERT_GE(items.size(), 1);
    EXPECT_TRUE(items[0].dataForType(pbNS::PDF).startsWith("%PDF"));
    EXPECT_EQ(items[0].stringForType(pbNS::String), fitResultsText(*view->graph()));
    EXPECT_FALSE(items[0].stringForType(pbNS::String).isEmpty());
    // Nothing else moved, and the closed hand pushed for the drag is gone again.
    EXPECT_EQ(x->start, start);
    EXPECT_EQ(x->length, length);
    EXPECT_EQ(p->fitRange[0], 0);
    EXPECT_EQ(QGuiApplication::overrideCursor() != nullptr, overriddenBefore);
    view->mouseUp(event(EventTypeNS::LeftMouseUp, 230, 140));

    // Dragging an axis pans it and drags nothing out.
    const rectT<double> h = x->hitArea();
    const double ax = h.o.x + h.s.x / 2, ay = h.o.y + h.s.y / 2;
    view->mouseDown(event(EventTypeNS::LeftMouseDown, ax, ay));
    view->mouseDragged(event(EventTypeNS::LeftMouseDragged, ax + 10, ay));
    view->mouseUp(event(EventTypeNS::LeftMouseUp, ax + 10, ay));
    EXPECT_EQ(int(view->findChildren<QDrag*>(Qt::FindDirectChildrenOnly).size()), dragsBefore + 1);
    EXPECT_NE(x->start, start);
}

TEST_F(Gestures, LineWidthChooserSetsEveryPlotOrNothing)
{
    Watchdog watchdog;
    window->show();
    QMenu* menu = view->menuForLocation({200, 150});
    ASSERT_EQ(menu, view->plotMenu());
    view->menuNeedsUpdate(menu);
    ASSERT_EQ(view->contextualMenuTargetPlotIndex(), 0);
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("line width (1.0).."));

    QString shown;
    bool sheet = false;
    soon([&] {
        WindowNS* d = lineWidthDialog();
        ASSERT_NE(d, nullptr);
        sheet = d->isSheet();
        auto* field = qobject_cast<QLineEdit*>(viewWithTagNS(d->contentView(), 5));
        ASSERT_NE(field, nullptr);
        shown = field->text();
        field->setText(QStringLiteral("2.5"));
        postClick(viewWithTagNS(d->contentView(), 1));
    });
    view->performAction("chooseLineWidth:", menu->actions().last());
    EXPECT_EQ(shown, QStringLiteral("1.0"));
    EXPECT_TRUE(sheet); // on the view's window
    Graph* g = view->graph();
    ASSERT_EQ(g->plots.count(), 2);
    EXPECT_EQ(g->plots.elementAt(0)->lineWidth, 2.5);
    EXPECT_EQ(g->plots.elementAt(1)->lineWidth, 2.5);
    EXPECT_EQ(delegate.widths, std::vector<double>({2.5}));
    view->menuNeedsUpdate(menu);
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("line width (2.5).."));

    // Cancel changes nothing and tells nobody.
    soon([&] {
        WindowNS* d = lineWidthDialog();
        ASSERT_NE(d, nullptr);
        qobject_cast<QLineEdit*>(viewWithTagNS(d->contentView(), 5))->setText(QStringLiteral("7"));
        postClick(viewWithTagNS(d->contentView(), 2));
    });
    view->performAction("chooseLineWidth:", menu->actions().last());
    EXPECT_EQ(g->plots.elementAt(0)->lineWidth, 2.5);
    EXPECT_EQ(g->plots.elementAt(1)->lineWidth, 2.5);
    EXPECT_EQ(delegate.widths.size(), 1u);
    window->hide();
}

// Regression: the typed width was read as one number, so a width typed with its unit after it
// ("2.5 pt") gave every plot the width 0. It is read as a float is read from text: the number at
// the start, whatever follows; 0 when the text does not begin with one.
TEST_F(Gestures, RegressionAWidthTypedWithItsUnitWasTakenAsZero)
{
    Watchdog watchdog;
    window->show();
    QMenu* menu = view->menuForLocation({200, 150});
    struct Case {
        const char* typed;
        double width;
    } const cases[] = {{"2.5 pt", 2.5}, {"3px", 3.0}, {" 0.75\t", 0.75}, {"4", 4.0}, {"width 2", 0.0}, {"", 0.0}};
    for (const Case& c : cases) {
        Graph* g = view->graph();
        for (int64_t k = 0; k < g->plots.count(); ++k)
            g->plots.elementAt(k)->lineWidth = 1.0;
        view->menuNeedsUpdate(menu);
        ASSERT_EQ(menu->actions().last()->text(), QStringLiteral("line width (1.0).."));
        const QString typed = QString::fromUtf8(c.typed);
        soon([typed] {
            WindowNS* d = lineWidthDialog();
            ASSERT_NE(d, nullptr);
            qobject_cast<QLineEdit*>(viewWithTagNS(d->contentView(), 5))->setText(typed);
            postClick(viewWithTagNS(d->contentView(), 1));
        });
        view->performAction("chooseLineWidth:", menu->actions().last());
        ASSERT_EQ(g->plots.count(), 2);
        EXPECT_EQ(g->plots.elementAt(0)->lineWidth, c.width) << c.typed;
        EXPECT_EQ(g->plots.elementAt(1)->lineWidth, c.width) << c.typed;
        ASSERT_FALSE(delegate.widths.empty());
        EXPECT_EQ(delegate.widths.back(), c.width) << c.typed;
    }
    window->hide();
}

TEST_F(Gestures, LineWidthChooserNeedsATargetPlot)
{
    // Opened over empty space: no target, no dialog (a dialog would hang here).
    QMenu* menu = view->menuForLocation({1, 299});
    view->menuNeedsUpdate(menu);
    ASSERT_EQ(view->contextualMenuTargetPlotIndex(), -1);
    view->performAction("chooseLineWidth:", nullptr);
    EXPECT_EQ(view->graph()->plots.elementAt(0)->lineWidth, 1.0);
    EXPECT_TRUE(delegate.widths.empty());
}

TEST_F(Gestures, InfoBoxLeftEdgeFollowsThePointerAndTurnsIntoTheRightEdge)
{
    struct Case {
        double dx;
        double x, w; // the frame afterwards
    };
    const Case cases[] = {
        {-30, 70, 130},  // wider
        {30, 130, 70},   // narrower
        {150, 100, 150}, // past the right edge: the left edge stays, the pointer is the right edge
    };
    view->setInfotext(QStringLiteral("box"));
    TextInfoBox* box = view->textInfoBox();
    ASSERT_NE(box, nullptr);
    for (const Case& c : cases) {
        box->setFrameRect(rectT<double>(100, 100, 100, 60));
        view->mouseDown(event(EventTypeNS::LeftMouseDown, 101, 130));
        ASSERT_EQ(box->stat(), 2) << c.dx;
        ASSERT_TRUE(box->lf());
        view->mouseDragged(event(EventTypeNS::LeftMouseDragged, 101 + c.dx, 150)); // dy does not matter
        const rectT<double> f = box->frameRect();
        EXPECT_DOUBLE_EQ(f.o.x, c.x) << c.dx;
        EXPECT_DOUBLE_EQ(f.s.x, c.w) << c.dx;
        EXPECT_DOUBLE_EQ(f.o.y, 100) << c.dx;
        EXPECT_DOUBLE_EQ(f.s.y, 60) << c.dx;
        view->mouseUp(event(EventTypeNS::LeftMouseUp, 101 + c.dx, 150));
    }
    // The top or bottom edge alone changes nothing.
    for (double y : {158.0, 102.0}) {
        box->setFrameRect(rectT<double>(100, 100, 100, 60));
        view->mouseDown(event(EventTypeNS::LeftMouseDown, 150, y));
        ASSERT_EQ(box->stat(), 2) << y;
        EXPECT_TRUE(box->tp() || box->bm());
        view->mouseDragged(event(EventTypeNS::LeftMouseDragged, 170, y + 40));
        const rectT<double> f = box->frameRect();
        EXPECT_DOUBLE_EQ(f.o.x, 100) << y;
        EXPECT_DOUBLE_EQ(f.o.y, 100) << y;
        EXPECT_DOUBLE_EQ(f.s.x, 100) << y;
        EXPECT_DOUBLE_EQ(f.s.y, 60) << y;
        view->mouseUp(event(EventTypeNS::LeftMouseUp, 170, y + 40));
    }
}

// The info box's right edge dragged past its left edge made the left edge the pointer and the
// right edge the left edge of the frame a step before, so the box shrank to a sliver as wide as the
// last mouse step and followed the pointer. The left edge now moves to the pointer and the right
// edge stays where the box had it.
TEST_F(Gestures, RegressionInfoBoxRightEdgeDraggedPastTheLeftEdgeKeepsItsRightEdge)
{
    view->setInfotext(QStringLiteral("box"));
    TextInfoBox* box = view->textInfoBox();
    ASSERT_NE(box, nullptr);
    box->setFrameRect(rectT<double>(100, 100, 100, 60));
    view->mouseDown(event(EventTypeNS::LeftMouseDown, 199, 130));
    ASSERT_EQ(box->stat(), 2);
    ASSERT_TRUE(box->rt());
    struct Step {
        double dx;
        double x, w; // the frame afterwards
    };
    const Step steps[] = {
        {-30, 100, 70},   // narrower
        {0, 100, 100},    // back
        {-150, 50, 150},  // past the left edge: the left edge is the pointer, the right edge stays
        {-160, 40, 160},  // further left: still the whole box, not the last step's sliver
    };
    for (const Step& st : steps) {
        view->mouseDragged(event(EventTypeNS::LeftMouseDragged, 199 + st.dx, 130));
        const rectT<double> f = box->frameRect();
        EXPECT_DOUBLE_EQ(f.o.x, st.x) << st.dx;
        EXPECT_DOUBLE_EQ(f.s.x, st.w) << st.dx;
        EXPECT_DOUBLE_EQ(f.o.y, 100) << st.dx;
        EXPECT_DOUBLE_EQ(f.s.y, 60) << st.dx;
    }
    view->mouseUp(event(EventTypeNS::LeftMouseUp, 39, 130));
}

TEST_F(Gestures, GreyFrameAroundTheInfoBoxOnlyWhileItIsHitAndOnScreen)
{
    view->setInfotext(QStringLiteral("box"));
    TextInfoBox* box = view->textInfoBox();
    box->setFrameRect(rectT<double>(100, 100, 100, 60));
    const rectT<double> frame(99, 99, 102, 62);
    EXPECT_FALSE(hasRect(drawnOps(true), plottest::RecordingCanvas::Op::Stroke, Color::gray(), frame));
    view->mouseMoved(event(EventTypeNS::MouseMoved, 150, 130)); // over the box
    ASSERT_EQ(box->stat(), 1);
    EXPECT_TRUE(hasRect(drawnOps(true), plottest::RecordingCanvas::Op::Stroke, Color::gray(), frame));
    EXPECT_FALSE(hasRect(drawnOps(false), plottest::RecordingCanvas::Op::Stroke, Color::gray(), frame)); // print
    view->mouseDown(event(EventTypeNS::LeftMouseDown, 150, 130));
    view->mouseUp(event(EventTypeNS::LeftMouseUp, 150, 130));
    EXPECT_EQ(box->stat(), 0);
    EXPECT_FALSE(hasRect(drawnOps(true), plottest::RecordingCanvas::Op::Stroke, Color::gray(), frame));
}

TEST_F(Gestures, AxisUnderThePointerIsShadedOnScreenOnly)
{
    Axis* x = view->graph()->xAxes.elementAt(0);
    const rectT<double> h = x->hitArea();
    view->mouseMoved(event(EventTypeNS::MouseMoved, h.o.x + h.s.x / 2, h.o.y + h.s.y / 2));
    ASSERT_TRUE(x->mouseInside);
    const Color shade{0, 0, 0, 0.4};
    EXPECT_TRUE(hasRect(drawnOps(true), plottest::RecordingCanvas::Op::Fill, shade, x->hitArea()));
    EXPECT_FALSE(hasRect(drawnOps(false), plottest::RecordingCanvas::Op::Fill, shade, x->hitArea()));
    view->mouseMoved(event(EventTypeNS::MouseMoved, 200, 150));
    EXPECT_FALSE(x->mouseInside);
    EXPECT_FALSE(hasRect(drawnOps(true), plottest::RecordingCanvas::Op::Fill, shade, x->hitArea()));
}
