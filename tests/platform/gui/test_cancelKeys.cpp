// The cancel keys of main-thread work: what pollCancelKeysNS lets through and what it holds back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "CancelKeysNS.h"
#include "commandPeriod.h"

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
