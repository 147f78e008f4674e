// The cancel keys of main-thread work: what pollCancelKeysNS lets through and what it holds back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/CancelKeysNS.h"
#include "platform/files/commandPeriod.h"

namespace {

void postKey(QWidget* to, int key, Qt::KeyboardModifiers mods)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, mods));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, mods));
}

} // namespace

TEST(CancelKeys, CtrlPeriodAndEscapeCancelOtherKeysDoNot)
{
    QLineEdit field;
    field.show();
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool cancels;
    };
    const Case cases[] = {
        {Qt::Key_Period, Qt::ControlModifier, true},
        {Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_Period, Qt::NoModifier, false},
        {Qt::Key_A, Qt::ControlModifier, false},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(pollCancelKeysNS());  // nothing pending
        postKey(&field, c.key, c.mods);
        EXPECT_EQ(pollCancelKeysNS(), c.cancels) << c.key;
        // The key was held back from the widget in either case, and it does not linger.
        EXPECT_TRUE(field.text().isEmpty()) << c.key;
        EXPECT_FALSE(pollCancelKeysNS()) << c.key;
    }
}

TEST(CancelKeys, ClicksAreHeldBackWhilePostedWorkRuns)
{
    QPushButton button(QStringLiteral("Stop"));
    button.resize(80, 30);
    button.show();
    int clicks = 0, ran = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    QTimer::singleShot(0, [&] { ++ran; });
    const QPointF at(10, 10);
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, at, button.mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, at, button.mapToGlobal(at),
                                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    EXPECT_FALSE(pollCancelKeysNS());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(ran, 1);
    // Outside a poll the same click reaches the button: the filter is gone.
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, at, button.mapToGlobal(at),
                                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, at, button.mapToGlobal(at),
                                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

TEST(CancelKeys, TheCommandPeriodFlagCancelsToo)
{
    setCommandPeriodDown(true);
    EXPECT_TRUE(pollCancelKeysNS());
    setCommandPeriodDown(false);
    EXPECT_FALSE(pollCancelKeysNS());
}

namespace {

void sendKey(QWidget* to, QEvent::Type type, int key, Qt::KeyboardModifiers mods, bool autoRepeat = false)
{
    QKeyEvent e(type, key, mods, QString(), autoRepeat);
    QCoreApplication::sendEvent(to, &e);
}

} // namespace

// The keyboard sets and clears the process-wide flag through the application object, so that
// loops on other threads can be cancelled by the user.
TEST(CancelKeys, CtrlPeriodHeldSetsTheProcessWideFlagUntilReleased)
{
    ASSERT_NE(ApplicationNS::shared(), nullptr);
    QLineEdit field;
    field.show();
    setCommandPeriodDown(false);
    struct Case {
        const char* what;
        int pressKey;
        Qt::KeyboardModifiers mods;
        bool setsFlag;
        int releaseKey;  // the release that follows; 0 for none
        bool autoRepeatRelease;
        bool flagAfterRelease;
    };
    const Case cases[] = {
        {"ctrl+period, period released", Qt::Key_Period, Qt::ControlModifier, true, Qt::Key_Period, false, false},
        {"ctrl+period, ctrl released", Qt::Key_Period, Qt::ControlModifier, true, Qt::Key_Control, false, false},
        {"keypad period with ctrl", Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier, true, Qt::Key_Period,
         false, false},
        {"auto-repeat keeps it held", Qt::Key_Period, Qt::ControlModifier, true, Qt::Key_Period, true, true},
        {"another key released", Qt::Key_Period, Qt::ControlModifier, true, Qt::Key_A, false, true},
        {"period alone", Qt::Key_Period, Qt::NoModifier, false, 0, false, false},
        {"escape", Qt::Key_Escape, Qt::NoModifier, false, 0, false, false},
        {"ctrl+a", Qt::Key_A, Qt::ControlModifier, false, 0, false, false},
    };
    for (const Case& c : cases) {
        setCommandPeriodDown(false);
        sendKey(&field, QEvent::KeyPress, c.pressKey, c.mods);
        EXPECT_EQ(commandPeriodDown(), c.setsFlag) << c.what;
        if (c.releaseKey != 0) {
            sendKey(&field, QEvent::KeyRelease, c.releaseKey, Qt::NoModifier, c.autoRepeatRelease);
            EXPECT_EQ(commandPeriodDown(), c.flagAfterRelease) << c.what;
        }
    }
    setCommandPeriodDown(false);
}

TEST(CancelKeys, LosingTheKeyboardToAnotherProgramClearsTheFlag)
{
    ASSERT_NE(ApplicationNS::shared(), nullptr);
    QLineEdit field;
    field.show();
    sendKey(&field, QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier);
    ASSERT_TRUE(commandPeriodDown());
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    QCoreApplication::sendEvent(qApp, &active);
    EXPECT_TRUE(commandPeriodDown());
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    QCoreApplication::sendEvent(qApp, &inactive);
    EXPECT_FALSE(commandPeriodDown());
}

// A release that a main-thread poll holds back from the widgets still clears the flag.
TEST(CancelKeys, AReleaseHeldBackByAPollStillClearsTheFlag)
{
    ASSERT_NE(ApplicationNS::shared(), nullptr);
    QLineEdit field;
    field.show();
    sendKey(&field, QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier);
    ASSERT_TRUE(commandPeriodDown());
    QCoreApplication::postEvent(&field, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Period, Qt::ControlModifier));
    EXPECT_TRUE(pollCancelKeysNS());  // the flag was set when the poll began
    EXPECT_FALSE(commandPeriodDown());
}

// The case the flag exists for: a loop on another thread that the user stops from the keyboard.
TEST(CancelKeys, ALoopOnAnotherThreadStopsAtCtrlPeriod)
{
    ASSERT_NE(ApplicationNS::shared(), nullptr);
    QLineEdit field;
    field.show();
    setCommandPeriodDown(false);
    std::atomic<bool> started{false}, stopped{false};
    std::thread worker([&] {
        started = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!commandPeriodDown() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped = commandPeriodDown();
    });
    while (!started)
        std::this_thread::yield();
    QCoreApplication::postEvent(&field, new QKeyEvent(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier));
    QCoreApplication::processEvents();
    worker.join();
    EXPECT_TRUE(stopped);
    QCoreApplication::postEvent(&field, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Period, Qt::ControlModifier));
    QCoreApplication::processEvents();
    EXPECT_FALSE(commandPeriodDown());
}
