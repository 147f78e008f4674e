// The idle timer: one per window, never while idling is blocked or the program quits, never
// re-entered, still firing inside modal loops.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <thread>

#include "platform/gui/ModalLoopNS.h"
#include "ui/idleTimer.h"
#include "tests/ui/windowCoreSupport.h"

using namespace wcore;

namespace {

struct IdleTest : ::testing::Test {
    FlagsGuard flags;
    void TearDown() override { gBlockIdlingProcessesFlag = false; }
};

TEST_F(IdleTest, TheTimerCallsIdleOnTheMainThread)
{
    RecWindow* w = openWindow();
    bool onMain = false;
    w->onIdle = [&] { onMain = qvIsMainThread(); };
    EXPECT_EQ(w->startIdleTimer(5), 0);
    EXPECT_TRUE(spinUntil([&] { return w->idles >= 3; }));
    EXPECT_TRUE(onMain);
    delete w; // the destructor stops the timer first
    flushDeletes();
}

TEST_F(IdleTest, RestartingKeepsOneTimerWithTheNewInterval)
{
    RecWindow* w = openWindow();
    w->startIdleTimer(50);
    QTimer* first = w->idlingEventTimerNS;
    w->startIdleTimer(200);
    ASSERT_NE(w->idlingEventTimerNS, nullptr);
    EXPECT_NE(w->idlingEventTimerNS, first);
    EXPECT_EQ(w->idlingEventTimerNS->interval(), 200);
    int active = 0;
    for (QTimer* t : IdlingEventProcNS::shared()->findChildren<QTimer*>())
        if (t->isActive() && t->property("qvIdleController").value<QPointer<QObject>>() == w->controller())
            ++active;
    EXPECT_EQ(active, 1);
    w->stopIdleTimer();
    EXPECT_EQ(w->idlingEventTimerNS, nullptr);
    w->stopIdleTimer(); // safe without a timer
    RecWindow never;
    never.stopIdleTimer();
    delete w;
    flushDeletes();
}

TEST_F(IdleTest, BlockedAndQuittingFiringsDoNothing)
{
    RecWindow* w = openWindow();
    w->startIdleTimer(1000);
    QTimer* t = w->idlingEventTimerNS;
    gBlockIdlingProcessesFlag = true;
    IdlingEventProcNS::shared()->timerEvent(t);
    EXPECT_EQ(w->idles, 0);
    gBlockIdlingProcessesFlag = false;
    IdlingEventProcNS::shared()->timerEvent(t); // the next firing after clearing runs
    EXPECT_EQ(w->idles, 1);
    gQuittingFlag = true;
    IdlingEventProcNS::shared()->timerEvent(t);
    EXPECT_EQ(w->idles, 1);
    gQuittingFlag = false;
    // A stopped (invalidated) timer does nothing.
    t->stop();
    IdlingEventProcNS::shared()->timerEvent(t);
    EXPECT_EQ(w->idles, 1);
    delete w;
    flushDeletes();
}

TEST_F(IdleTest, AClosedWindowIsNeverCalled)
{
    RecWindow* w = openWindow();
    w->startIdleTimer(1000);
    QTimer* t = w->idlingEventTimerNS;
    w->close();
    ASSERT_TRUE(t->isActive()); // may still fire until the object is deleted
    IdlingEventProcNS::shared()->timerEvent(t);
    EXPECT_EQ(w->idles, 0);
    delete w;
    flushDeletes();
}

TEST_F(IdleTest, IdleIsNeverReenteredButOtherWindowsIdleInsideModalLoops)
{
    RecWindow* looping = openWindow();
    RecWindow* other = openWindow();
    looping->window()->show();
    other->window()->show();
    int depth = 0, maxDepth = 0;
    int otherDuringLoop = 0;
    looping->onIdle = [&] {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (looping->idles == 1) {
            // A modal session inside the idle step: its own timer keeps firing (and is dropped),
            // the other window keeps idling.
            ModalLoopNS loop(looping->window());
            const int before = other->idles;
            QTimer stopper;
            QObject::connect(&stopper, &QTimer::timeout, [&] {
                if (other->idles - before >= 3)
                    loop.stop(1);
            });
            stopper.start(1);
            // The guard's time-out belongs to the stopper: it is dropped with the loop instead of
            // firing into a later test and calling the loop after its end.
            QTimer::singleShot(20000, &stopper, [&] { loop.stop(-1); });
            EXPECT_EQ(loop.run(), 1);
            otherDuringLoop = other->idles - before;
        }
        --depth;
    };
    looping->startIdleTimer(1);
    other->startIdleTimer(1);
    EXPECT_TRUE(spinUntil([&] { return looping->idles >= 2; }));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_GE(otherDuringLoop, 3);
    delete looping;
    delete other;
    flushDeletes();
}

TEST_F(IdleTest, AFiringOffTheMainThreadRunsOnTheMainThreadAndWaits)
{
    RecWindow* w = openWindow();
    w->startIdleTimer(100000);
    QTimer* t = w->idlingEventTimerNS;
    bool onMain = false;
    w->onIdle = [&] { onMain = qvIsMainThread(); };
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        IdlingEventProcNS::shared()->timerEvent(t);
        returned = true;
    });
    EXPECT_TRUE(spinUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(w->idles, 1); // done before the worker's call returned
    EXPECT_TRUE(onMain);
    delete w;
    flushDeletes();
}

} // namespace
