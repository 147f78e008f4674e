// Own loops (modal sessions, mouse tracking), application-defined events and nibs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/platform/gui/qtPrinters.h"

namespace {

TEST(ModalLoop, OnlyTheSessionsWindowGetsInputAndTimersKeepFiring)
{
    WindowNS dialog(QRectF(0, 0, 200, 100));
    WindowNS other(QRectF(300, 0, 200, 100));
    auto* ok = new QPushButton("OK", dialog.contentView());
    auto* elsewhere = new QPushButton("Elsewhere", other.contentView());
    dialog.show();
    other.show();
    int okClicks = 0, otherClicks = 0, ticks = 0;
    QObject::connect(elsewhere, &QPushButton::clicked, [&] { ++otherClicks; });

    ModalLoopNS loop(&dialog);
    QObject::connect(ok, &QPushButton::clicked, [&] {
        ++okClicks;
        loop.stop(1);
    });
    int seenForSession = 0, seenOther = 0;
    loop.filter = [&](QObject*, QEvent* e, bool forSession) {
        if (e->type() == QEvent::MouseButtonPress)
            (forSession ? seenForSession : seenOther)++;
        return false;
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++ticks == 3) {
            QTest::mouseClick(elsewhere, Qt::LeftButton); // blocked
            QTest::mouseClick(ok, Qt::LeftButton);        // ends the session
        }
    });
    tick.start(1);
    // Owned by the ticker, the guard's time-out ends with the test instead of firing into a
    // later one and calling the loop after its end.
    QTimer::singleShot(20000, &tick, [&] { loop.stop(-99); });
    EXPECT_EQ(ModalLoopNS::current(), nullptr);
    EXPECT_EQ(loop.run(), 1);
    EXPECT_FALSE(loop.isRunning());
    EXPECT_EQ(ModalLoopNS::current(), nullptr);
    EXPECT_GE(ticks, 3);
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(otherClicks, 0);
    EXPECT_GE(seenForSession, 1);
    EXPECT_GE(seenOther, 1);
    // After the session the other window works again.
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(otherClicks, 1);
}

TEST(ModalLoop, ApplicationDefinedEventsReachTheFilter)
{
    WindowNS dialog(QRectF(0, 0, 200, 100));
    dialog.show();
    ModalLoopNS loop(&dialog);
    loop.filter = [&](QObject*, QEvent* e, bool forSession) {
        if (e->type() == ApplicationDefinedEventNS::eventType()) {
            auto* a = static_cast<ApplicationDefinedEventNS*>(e);
            if (forSession && (a->subtype == 1 || a->subtype == 2))
                loop.stop(a->data1);
            return true;
        }
        return false;
    };
    ApplicationNS::postApplicationEvent(&dialog, 3, 99, 0); // subtype 3: no item
    ApplicationNS::postApplicationEvent(&dialog, 1, 7, 0);
    QTimer::singleShot(20000, &dialog, [&] { loop.stop(-99); });
    EXPECT_EQ(loop.run(), 7);
}

class DragView : public ViewNS {
public:
    using ViewNS::ViewNS;
    std::vector<EventTypeNS> seen;
    bool mouseDown(const EventNS&) override
    {
        trackMouseNS(this, [this](const EventNS& e) {
            seen.push_back(e.type);
            return true;
        });
        return true;
    }
};

TEST(Tracking, TheLoopFollowsDragsUntilTheRelease)
{
    QWidget top;
    top.resize(200, 200);
    auto* v = new DragView(&top);
    v->resize(200, 200);
    top.show();
    // Moves and the release arrive while the tracking loop runs inside mouseDown.
    QTimer::singleShot(0, [&] {
        QTest::mouseMove(v, QPoint(20, 20));
        QTest::mouseMove(v, QPoint(30, 30));
        QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    });
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_FALSE(v->seen.empty());
    EXPECT_EQ(v->seen.back(), EventTypeNS::LeftMouseUp);
}

TEST(Nibs, ARegisteredNibBuildsTheWindowThenAwakes)
{
    struct Owner : WindowControllerNS {
        QPushButton* outlet = nullptr;
        int awakes = 0;
        void awakeFromNib() override
        {
            ++awakes;
            EXPECT_NE(window(), nullptr); // complete by now
        }
    };
    nibNS::registerNib("TestDialog", [](WindowControllerNS* owner) {
        auto* w = new WindowNS(QRectF(0, 0, 100, 80), WindowNS::Titled);
        auto* b = new QPushButton("OK", w->contentView());
        b->setProperty("tag", 1);
        static_cast<Owner*>(owner)->outlet = b;
        return w;
    });
    Owner o;
    EXPECT_TRUE(o.initWithWindowNibName("TestDialog"));
    EXPECT_EQ(o.awakes, 1);
    ASSERT_NE(o.outlet, nullptr);
    EXPECT_EQ(viewWithTagNS(o.window()->contentView(), 1), o.outlet);
    EXPECT_EQ(o.window()->windowController(), &o);
    Owner missing;
    EXPECT_FALSE(missing.initWithWindowNibName("NoSuchNib"));
    EXPECT_EQ(missing.awakes, 0);
}

TEST(Views, TagLookupIsDepthFirstAndHitTestFindsTheDeepestView)
{
    QWidget root;
    root.resize(100, 100);
    auto* a = new QWidget(&root);
    auto* deep = new QWidget(a);
    auto* b = new QWidget(&root);
    setViewTagNS(deep, 5);
    setViewTagNS(b, 5);
    EXPECT_EQ(viewWithTagNS(&root, 5), deep);
    EXPECT_EQ(findTagNS(&root, 5), deep);
    setViewTagNS(&root, 5);
    EXPECT_EQ(viewWithTagNS(&root, 5), &root); // the root itself counts
    EXPECT_EQ(findTagNS(&root, 5), deep);       // but not for findTag
    EXPECT_EQ(viewWithTagNS(&root, 77), nullptr);
    EXPECT_EQ(enclosingTagNS(deep, &root), 5);
    EXPECT_EQ(hiliteNS(b, true), b);
    EXPECT_FALSE(b->isEnabled());
}

} // namespace
