// Bringing a window to the front, a child that pulls its parent along, posted records around
// quitting, and the poster that the GUI-free document code uses.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gui/GeometryNS.h"
#include "platform/dispatch/qvWindowPost.h"
#include "tests/ui/windowCoreSupport.h"
#include "ui/windowList.h"

using namespace wcore;

namespace {

TEST(WindowListMore, SelectShowsBringsToTheFrontAndKeepsOnScreen)
{
    RecWindow* other = openWindow();
    RecWindow* w = openWindow(QRectF(100, 100, 300, 200), WindowNS::Titled | WindowNS::Closable);
    other->window()->show();
    other->window()->makeKeyAndOrderFront();
    WindowNS* win = w->window();
    const QRectF V = geomNS::screenVisibleFrame(win->screenNS());
    win->setFrameOrigin(QPointF(V.x() + 50, V.y() + V.height() + 800)); // title bar off screen
    ASSERT_FALSE(win->isVisibleNS());
    windowT::select(w);
    EXPECT_TRUE(win->isVisibleNS());
    EXPECT_EQ(NSApp()->windows().value(0), win);
    EXPECT_EQ(NSApp()->keyWindow(), win);
    const QRectF f = win->frame();
    EXPECT_DOUBLE_EQ(f.x(), V.x() + 4);
    EXPECT_DOUBLE_EQ(f.y() + f.height(), V.y() + V.height() - 4);
    // A closed window is left alone.
    w->close();
    windowT::select(w);
    RecWindow never;
    windowT::select(&never);
    windowT::select(nullptr);
    delete w;
    delete other;
    flushDeletes();
}

TEST(WindowListMore, MovingAChildPullsItsParentAlong)
{
    RecWindow* parent = openWindow(QRectF(100, 300, 200, 100), WindowNS::Titled);
    RecWindow* child = openWindow(QRectF(0, 0, 80, 100), WindowNS::Titled);
    parent->window()->show();
    child->window()->show();
    child->attachTo(parent, true, true, vec2<double>(-4, -6)); // 4 right of and 6 below the parent
    windowT::moveAttachedWindows(parent);
    auto expectRelation = [&] {
        const rectT<double> P = windowT::getRect(parent, 33);
        const rectT<double> C = windowT::getRect(child, 33);
        EXPECT_DOUBLE_EQ(C.o.x, P.o.x + P.s.x + 4);
        EXPECT_DOUBLE_EQ(C.o.y, P.o.y + P.s.y + 6);
    };
    expectRelation();
    parent->commands.clear();
    child->commands.clear();
    child->window()->setFrameOrigin(child->window()->frame().topLeft() + QPointF(-15, 25));
    spinUntil([&] { return parent->count(30000) >= 1; });
    expectRelation();
    EXPECT_EQ(parent->count(30000), 1);
    EXPECT_EQ(child->count(30000), 1); // the parent's move did not push the child back
    // A hidden parent is not moved.
    parent->window()->orderOut();
    const QRectF hiddenAt = parent->window()->frame();
    child->window()->setFrameOrigin(child->window()->frame().topLeft() + QPointF(30, 0));
    spinUntil([&] { return child->count(30000) >= 2; });
    EXPECT_EQ(parent->window()->frame(), hiddenAt);
    delete child;
    delete parent;
    flushDeletes();
}

TEST(WindowListMore, ARecordStillQueuedWhenQuittingBeginsIsDropped)
{
    FlagsGuard guard;
    RecWindow* w = openWindow();
    std::thread([] { postMessageToWindows(31240, 1, 0); }).join();
    setQuitting(); // the quit broadcast has gone out before the main thread gets to the record
    qvDrainMainQueue();
    EXPECT_EQ(w->count(31240), 0);
    // A broadcast queued from a worker is not a posted record: it still arrives (the quit
    // broadcast itself travels this way).
    std::thread([] { broadcastWindowMessageFromAnyThread(31241, 0, 0); }).join();
    EXPECT_TRUE(spinUntil([&] { return w->count(31241) == 1; }));
    delete w;
    flushDeletes();
}

TEST(WindowListMore, TheDocumentPosterIsPostMessageToWindows)
{
    FlagsGuard guard;
    EXPECT_EQ(qvWindowPoster(), &postMessageToWindows); // installed with the window layer
    RecWindow* w = openWindow();
    int64_t v1 = 0;
    w->onCommand = [&](messageT* m) {
        if (m->code == 31044)
            v1 = m->value1;
    };
    qvPostToWindows(31044, 77, 0); // main thread: at once
    EXPECT_EQ(w->count(31044), 1);
    EXPECT_EQ(v1, 77);
    std::thread([] { qvPostToWindows(31044, 78, 0); }).join(); // from a worker: queued
    EXPECT_TRUE(spinUntil([&] { return w->count(31044) == 2; }));
    EXPECT_EQ(v1, 78);
    setQuitting();
    qvPostToWindows(31044, 79, 0);
    EXPECT_EQ(w->count(31044), 2);
    installWindowPoster(); // idempotent
    EXPECT_EQ(qvWindowPoster(), &postMessageToWindows);
    delete w;
    flushDeletes();
}

// Forcing moves even a window whose title bar can be reached; and every side and location of the
// placement beside a window, then each edge that the screen constraint pulls back in.
TEST(WindowListMore, ForcedKeepOnScreenAndEveryPlacementBesideAWindow)
{
    RecWindow* w = openWindow(QRectF(100, 100, 300, 200), WindowNS::Titled | WindowNS::Closable);
    WindowNS* win = w->window();
    win->show();
    const QRectF V = geomNS::screenVisibleFrame(win->screenNS());
    const double vl = V.x(), vr = V.x() + V.width(), vb = V.y(), vt = V.y() + V.height();
    win->setFrameOrigin(QPointF(vr - 100, vb + 50)); // partly off to the right
    EXPECT_FALSE(windowT::keepOnScreen(w, true));
    EXPECT_DOUBLE_EQ(win->frame().x(), vl + 4);
    EXPECT_DOUBLE_EQ(win->frame().y() + win->frame().height(), vt - 4);
    // Touching the visible frame's top-left corner counts as inside.
    win->setFrameOrigin(QPointF(vl, vt - win->frame().height()));
    const QRectF corner = win->frame();
    EXPECT_TRUE(windowT::keepOnScreen(w, true));
    EXPECT_EQ(win->frame(), corner);
    w->close();
    EXPECT_FALSE(windowT::keepOnScreen(w, true));
    delete w;

    RecWindow* r = openWindow(QRectF(200, 200, 300, 200), WindowNS::Titled);
    RecWindow* m = openWindow(QRectF(0, 0, 100, 100), WindowNS::Titled);
    WindowNS* R = r->window();
    WindowNS* W = m->window();
    R->setFrame(QRectF(200, 200, 300, 200));
    W->setFrame(QRectF(0, 0, 100, 100));
    struct Beside {
        int32_t side, location;
        QPointF origin;
    } const beside[] = {
        {0, 2, {502, 200}}, // right, bottom edges aligned
        {2, 1, {98, 250}},  // left, centred
        {1, 1, {300, 100}}, // below, centred
        {1, 5, {400, 100}}, // below, right edges aligned
        {3, 0, {200, 398}}, // above, left edges aligned
    };
    for (const Beside& b : beside) {
        moveWindowSideBySide(W, R, b.side, b.location, false);
        EXPECT_EQ(W->frame(), QRectF(b.origin, QSizeF(100, 100))) << b.side << " " << b.location;
    }
    struct Constrained {
        QRectF other;
        int32_t side;
        bool alongX;
        double expected;
    } const constrained[] = {
        {{vr - 50, vb + 100, 40, 40}, 0, true, vr - 100}, // past the right edge
        {{vl + 10, vb + 300, 40, 40}, 2, true, vl},       // past the left edge
        {{vl + 300, vb + 10, 40, 40}, 1, false, vb},      // below the bottom
        {{vl + 300, vt - 10, 40, 40}, 3, false, vt - 100}, // above the top
    };
    for (const Constrained& c : constrained) {
        R->setFrame(c.other);
        moveWindowSideBySide(W, R, c.side, 0, true);
        EXPECT_EQ(c.alongX ? W->frame().x() : W->frame().y(), c.expected) << c.side;
    }
    delete r;
    delete m;
    flushDeletes();
}

} // namespace
