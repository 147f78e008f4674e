// The window list, broadcasts, window rectangles and placement.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/gui/GeometryNS.h"
#include "tests/ui/windowCoreSupport.h"
#include "ui/windowList.h"

using namespace wcore;

namespace {

bool contains(const listT<windowT*>& l, windowT* w)
{
    for (int64_t i = 0; i < l.count(); ++i)
        if (*l.elementAt(i) == w)
            return true;
    return false;
}

int64_t indexOf(const listT<windowT*>& l, windowT* w)
{
    for (int64_t i = 0; i < l.count(); ++i)
        if (*l.elementAt(i) == w)
            return i;
    return -1;
}

TEST(WindowList, AllWindowTsFollowsTheWindowOrderAndSkipsBareWindows)
{
    RecWindow* a = openWindow();
    RecWindow* b = openWindow();
    WindowNS bare(QRectF(0, 0, 50, 50));
    bare.show();
    a->window()->makeKeyAndOrderFront();
    b->window()->makeKeyAndOrderFront();
    listT<windowT*> all = allWindowTs();
    ASSERT_TRUE(contains(all, a));
    ASSERT_TRUE(contains(all, b));
    EXPECT_LT(indexOf(all, b), indexOf(all, a)); // b is in front
    a->close();
    EXPECT_FALSE(contains(allWindowTs(), a));
    delete a;
    delete b;
    flushDeletes();
}

TEST(WindowList, ABroadcastSkipsWindowsClosedByAnEarlierDelivery)
{
    RecWindow* first = openWindow();
    RecWindow* second = openWindow();
    // Deliveries go front to back: make the first the front window.
    second->window()->makeKeyAndOrderFront();
    first->window()->makeKeyAndOrderFront();
    first->onCommand = [&](messageT* m) {
        if (m->code == 31234)
            second->close();
    };
    broadcastWindowMessage(31234, 5, 6);
    EXPECT_EQ(first->count(31234), 1);
    EXPECT_EQ(second->count(31234), 0);
    delete first;
    delete second;
    flushDeletes();
}

TEST(WindowList, PostingFromAWorkerQueuesOnTheMainThreadAndStopsWhenQuitting)
{
    FlagsGuard guard;
    RecWindow* w = openWindow();
    int64_t v1 = 0, v2 = 0;
    bool onMain = false;
    w->onCommand = [&](messageT* m) {
        if (m->code == 31235) {
            v1 = m->value1;
            v2 = m->value2;
            onMain = qvIsMainThread();
            EXPECT_EQ(m->pointer, nullptr);
        }
    };
    std::thread([] { postMessageToWindows(31235, 11, 22); }).join();
    EXPECT_EQ(w->count(31235), 0); // not yet: queued
    EXPECT_TRUE(spinUntil([&] { return w->count(31235) == 1; }));
    EXPECT_EQ(v1, 11);
    EXPECT_EQ(v2, 22);
    EXPECT_TRUE(onMain);
    // On the main thread it runs at once.
    postMessageToWindows(31235, 1, 2);
    EXPECT_EQ(w->count(31235), 2);
    // While quitting nothing is queued or delivered.
    gQuittingFlag = true;
    const size_t pending = qvMainQueuePending();
    std::thread([] { postMessageToWindows(31235, 0, 0); }).join();
    EXPECT_EQ(qvMainQueuePending(), pending);
    postMessageToWindows(31235, 0, 0);
    EXPECT_EQ(w->count(31235), 2);
    // The plain broadcast still reaches the windows (the quit broadcast uses it).
    broadcastWindowMessage(31235, 0, 0);
    EXPECT_EQ(w->count(31235), 3);
    delete w;
    flushDeletes();
}

TEST(WindowList, TitleBarRectangleIsTheStripAboveTheContent)
{
    RecWindow* w = openWindow(QRectF(100, 100, 300, 200), WindowNS::Titled | WindowNS::Closable);
    WindowNS* win = w->window();
    win->setShowsMenuBar(true);
    win->menuBarNS()->setFixedHeight(22);
    win->setContentSize(QSizeF(300, 200));
    win->layoutContent();
    const rectT<double> frame = windowT::getRect(w, 32);
    const rectT<double> title = windowT::getRect(w, 0);
    const rectT<double> content = windowT::getRect(w, 33);
    EXPECT_EQ(content.s.x, 300.0);
    EXPECT_EQ(content.s.y, 200.0);
    // The strip above the content: the menu bar and any frame above it, less one point.
    const double above = content.o.y - frame.o.y;
    EXPECT_GE(above, 22.0);
    EXPECT_EQ(title.s.y, above - 1);
    EXPECT_EQ(title.o.y, frame.o.y);
    EXPECT_EQ(windowT::getRect(w, 40).s.y, frame.s.y);
    EXPECT_EQ(windowT::getRect(nullptr, 33).s.x, 0.0);
    delete w;
    flushDeletes();
}

TEST(WindowList, KeepOnScreen)
{
    RecWindow* w = openWindow(QRectF(100, 100, 300, 200), WindowNS::Titled | WindowNS::Closable);
    WindowNS* win = w->window();
    win->show();
    const QRectF V = geomNS::screenVisibleFrame(win->screenNS());
    // Fully visible: true and not moved, even with force.
    win->setFrameOrigin(QPointF(V.x() + 50, V.y() + 50));
    const QRectF before = win->frame();
    EXPECT_TRUE(windowT::keepOnScreen(w, true));
    EXPECT_EQ(win->frame(), before);
    // Title bar wholly off the visible frame: 4 points inside its top-left corner.
    win->setFrameOrigin(QPointF(V.x() + 50, V.y() + V.height() + 500));
    EXPECT_FALSE(windowT::keepOnScreen(w, false));
    const QRectF moved = win->frame();
    EXPECT_DOUBLE_EQ(moved.x(), V.x() + 4);
    EXPECT_DOUBLE_EQ(moved.y() + moved.height(), V.y() + V.height() - 4);
    // Partly off but the title bar reachable and the frame overlapping: left alone.
    win->setFrameOrigin(QPointF(V.x() + V.width() - 100, V.y() + 50));
    const QRectF partly = win->frame();
    EXPECT_TRUE(windowT::keepOnScreen(w, false));
    EXPECT_EQ(win->frame(), partly);
    EXPECT_FALSE(windowT::keepOnScreen(nullptr, false));
    delete w;
    flushDeletes();
}

TEST(WindowList, SideBySidePlacement)
{
    RecWindow* r = openWindow(QRectF(200, 200, 300, 200), WindowNS::Titled);
    RecWindow* w = openWindow(QRectF(0, 0, 100, 100), WindowNS::Titled);
    WindowNS* R = r->window();
    WindowNS* W = w->window();
    R->setFrame(QRectF(200, 200, 300, 200));
    W->setFrame(QRectF(0, 0, 100, 100));
    // Right of R, centred vertically, 2 points apart.
    moveWindowSideBySide(W, R, 0, 1, false);
    EXPECT_EQ(W->frame(), QRectF(502, 250, 100, 100));
    // Below, left edges aligned, touching.
    moveWindowSideBySide(W, R, 1, 0, false);
    EXPECT_EQ(W->frame(), QRectF(200, 100, 100, 100));
    // Left of R, top edges aligned.
    moveWindowSideBySide(W, R, 2, 0, false);
    EXPECT_EQ(W->frame(), QRectF(98, 300, 100, 100));
    // Above: W's bottom 2 points below R's top edge, right edges aligned.
    moveWindowSideBySide(W, R, 3, 2, false);
    EXPECT_EQ(W->frame(), QRectF(400, 398, 100, 100));
    // Side 7 leaves it; with constrain it is only pulled into the visible frame.
    W->setFrame(QRectF(-500, 100, 100, 100));
    moveWindowSideBySide(W, R, 7, 0, false);
    EXPECT_EQ(W->frame().x(), -500.0);
    const QRectF V = geomNS::screenVisibleFrame(W->screenNS());
    moveWindowSideBySide(W, R, 7, 0, true);
    EXPECT_EQ(W->frame().x(), V.x());
    // The window-object form uses location 0.
    windowT::moveWindowSideBySide(w, r, false, 0);
    EXPECT_EQ(W->frame(), QRectF(502, 300, 100, 100));
    delete r;
    delete w;
    flushDeletes();
}

TEST(WindowList, MovingAParentMovesItsChildrenOnceWithoutPushBack)
{
    RecWindow* parent = openWindow(QRectF(100, 300, 200, 100), WindowNS::Titled);
    RecWindow* right = openWindow(QRectF(0, 0, 80, 100), WindowNS::Titled);
    RecWindow* below = openWindow(QRectF(0, 0, 200, 50), WindowNS::Titled);
    for (RecWindow* x : {parent, right, below})
        x->window()->show();
    right->attachTo(parent, true, false, vec2<double>(-4, 0));  // 4 points right of the parent
    below->attachTo(parent, false, true, vec2<double>(0, -10)); // 10 points below it
    windowT::moveAttachedWindows(parent);
    auto expectRelation = [&] {
        const rectT<double> P = windowT::getRect(parent, 33);
        const rectT<double> R = windowT::getRect(right, 33);
        const rectT<double> B = windowT::getRect(below, 33);
        EXPECT_DOUBLE_EQ(R.o.x, P.o.x + P.s.x + 4);
        EXPECT_DOUBLE_EQ(R.o.y, P.o.y);
        EXPECT_DOUBLE_EQ(B.o.x, P.o.x);
        EXPECT_DOUBLE_EQ(B.o.y, P.o.y + P.s.y + 10);
    };
    expectRelation();
    // Move the parent; its move notification (30000) drives the children.
    for (RecWindow* x : {parent, right, below})
        x->commands.clear();
    parent->window()->setFrameOrigin(parent->window()->frame().topLeft() + QPointF(37, -21));
    spinUntil([&] { return right->count(30000) >= 1 && below->count(30000) >= 1; });
    expectRelation();
    EXPECT_EQ(right->count(30000), 1);
    EXPECT_EQ(below->count(30000), 1);
    EXPECT_EQ(parent->count(30000), 1); // nobody pushed the parent back
    delete right;
    delete below;
    delete parent;
    flushDeletes();
}

} // namespace
