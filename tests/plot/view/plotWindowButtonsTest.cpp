// The plot window's menu button, the routing of pointer moves to the core view
// and the drag button driven by real mouse events.
#include "platform/gui/EventNS.h"
#include "platform/gui/GeometryNS.h"
#include "plot/view/PlotWindowT.h"
#include "platform/gui/WindowNS.h"
#include "plot/graphAxis.h"
#include "ui/menuT.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

class CountingPlotWindow : public PlotWindowT {
public:
    vec2<double> xr{0, 10}, yr{0, 1};
    int moves = 0;
    std::vector<int64_t> actions;
    vec2<double> xRange() override { return xr; }
    void setXStart(double s) override { xr.x = s; }
    void setXEnd(double e) override { xr.y = e; }
    vec2<double> xOptimalRange() override { return {0, 100}; }
    vec2<double> yRange() override { return yr; }
    void setYRange(const vec2<double>& r) override { yr = r; }
    vec2<double> yOptimalRange() override { return {-2, 2}; }
    bool mouseMoved(const EventNS&) override
    {
        ++moves;
        return true;
    }
    bool action(int64_t tag) override
    {
        actions.push_back(tag);
        return PlotWindowT::action(tag);
    }
};

void openButtonsWindow(CountingPlotWindow& w)
{
    ASSERT_EQ(w.openPlotWindow(), 0);
    w.window()->setContentSize(QSizeF(500, 350));
    w.window()->contentView()->resize(500, 350);
    w.window()->contentView()->layout()->activate();
    PlotWindowViewNS* v = w.plotView();
    v->renderImage(v->bounds()); // lays the core view over the plot area
}

EventNS movedTo(QWidget* view, double x, double y)
{
    EventNS e;
    e.type = EventTypeNS::MouseMoved;
    e.locationInWindow = geomNS::convertPoint(QPointF(x, y), view, nullptr);
    return e;
}

void send(QWidget* w, QEvent::Type type, QPointF local, Qt::MouseButtons held)
{
    const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, w->mapToGlobal(local), b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

} // namespace

TEST(PlotWindowButtons, MenuButtonPopsUpTheWindowsMenuAndSendsNoAction)
{
    CountingPlotWindow w;
    openButtonsWindow(w);
    w.window()->show();
    ASSERT_NE(w.contextualMenu, nullptr);
    QMenu* menu = w.contextualMenu->nsMenu;
    ASSERT_NE(menu, nullptr);
    menu->addAction(QStringLiteral("an item of the window")); // an empty menu would not show
    auto* button = qobject_cast<PlotWindow_ClickButton*>(w.viewWithTag(1));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(menu->isVisible());
    const QPointF mid(button->width() / 2.0, button->height() / 2.0);
    send(button, QEvent::MouseButtonPress, mid, Qt::LeftButton);
    EXPECT_TRUE(menu->isVisible());
    menu->close();
    send(button, QEvent::MouseButtonRelease, mid, Qt::NoButton);
    EXPECT_TRUE(w.actions.empty()); // the click buttons send no action
    w.window()->hide();
}

TEST(PlotWindowButtons, DragButtonFollowsRealMouseEvents)
{
    CountingPlotWindow w;
    openButtonsWindow(w);
    auto* drag = qobject_cast<PlotWindow_ClickButton*>(w.viewWithTag(4));
    ASSERT_NE(drag, nullptr);
    PlotWindowCoreView* core = w.coreView();
    const QRectF b = core->bounds();
    ASSERT_GT(b.width(), 0);
    // Pressing on the button and moving right by the core view's width moves
    // the shown x range by its own width to lower values.
    const QPointF at(drag->width() / 2.0, drag->height() / 2.0);
    send(drag, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send(drag, QEvent::MouseMove, at + QPointF(b.width(), 0), Qt::LeftButton);
    EXPECT_NEAR(w.xr.x, -10, 1e-6);
    EXPECT_NEAR(w.xr.y, 0, 1e-6);
    EXPECT_NEAR(w.yr.x, 0, 1e-6);
    // Moving without the button held does nothing.
    send(drag, QEvent::MouseMove, at, Qt::NoButton);
    EXPECT_NEAR(w.xr.x, -10, 1e-6);
    send(drag, QEvent::MouseButtonRelease, at + QPointF(b.width(), 0), Qt::NoButton);
    EXPECT_TRUE(w.actions.empty());
}

TEST(PlotWindowButtons, PointerMovesOverTheCoreViewReachTheWindow)
{
    CountingPlotWindow w;
    openButtonsWindow(w);
    PlotWindowViewNS* v = w.plotView();
    const QRectF core = geomNS::frame(v->plotCoreView());
    ASSERT_GT(core.width(), 0);
    // Inside the core view (edges included) the window hears of the move.
    v->mouseMoved(movedTo(v, core.center().x(), core.center().y()));
    EXPECT_EQ(w.moves, 1);
    v->mouseMoved(movedTo(v, core.left(), core.top()));
    EXPECT_EQ(w.moves, 2);
    // Outside, in the margin, the graph view keeps it.
    v->mouseMoved(movedTo(v, core.left() - 5, core.center().y()));
    EXPECT_EQ(w.moves, 2);
}

namespace {

void pressWith(QWidget* w, QEvent::Type type, Qt::MouseButton b)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(b) : Qt::NoButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

bool showsClosedHand()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c && c->shape() == Qt::ClosedHandCursor;
}

} // namespace

// The click buttons answer the left button only: a right or middle press on the drag button
// showed the closed hand and began a drag that no move could carry on, and on the menu button
// it popped up the window's menu.
TEST(PlotWindowButtons, ClickButtonsIgnoreOtherMouseButtons)
{
    CountingPlotWindow w;
    openButtonsWindow(w);
    w.window()->show();
    ASSERT_NE(w.contextualMenu, nullptr);
    QMenu* menu = w.contextualMenu->nsMenu;
    ASSERT_NE(menu, nullptr);
    menu->addAction(QStringLiteral("an item of the window")); // an empty menu would not show
    auto* menuButton = qobject_cast<PlotWindow_ClickButton*>(w.viewWithTag(1));
    auto* drag = qobject_cast<PlotWindow_ClickButton*>(w.viewWithTag(4));
    ASSERT_NE(menuButton, nullptr);
    ASSERT_NE(drag, nullptr);
    // A whole left click first gives the windows their cursors back, whatever came before.
    pressWith(drag, QEvent::MouseButtonPress, Qt::LeftButton);
    pressWith(drag, QEvent::MouseButtonRelease, Qt::LeftButton);
    ASSERT_FALSE(showsClosedHand());
    for (const Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(int(b));
        pressWith(menuButton, QEvent::MouseButtonPress, b);
        EXPECT_FALSE(menu->isVisible());
        menu->close();
        pressWith(menuButton, QEvent::MouseButtonRelease, b);

        drag->disprange0 = {{-7, -7}, {-7, -7}};
        pressWith(drag, QEvent::MouseButtonPress, b);
        EXPECT_FALSE(showsClosedHand());
        EXPECT_EQ(drag->disprange0.x.x, -7) << "no drag begun";
        pressWith(drag, QEvent::MouseButtonRelease, b);
    }
    // The left button still drags and shows the closed hand until it is let go.
    pressWith(drag, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_TRUE(showsClosedHand());
    EXPECT_EQ(drag->disprange0.x.y, 10);
    pressWith(drag, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_FALSE(showsClosedHand());
    EXPECT_TRUE(w.actions.empty());
    w.window()->hide();
}
