// The stimulator window of the started program, reached as a user reaches it: the spoken word
// "stimulator" brings it forward; commands are typed into its fields and built with Return; the
// pointer over its number fields shows the up-down cursor.

#include "tests/app/startup/startedProgram.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"
#include "ephys/online/view/Stimulator.h"
#include "ephys/windows/view/AdGraphView.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/support/eventWait.h"
#include "ui/CursorNS.h"
#include "ui/messageT.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

Stimulator& shownStimulator()
{
    startedProgram::delegate().speechRecognizerDidRecognizeCommand(QStringLiteral("stimulator"));
    return gAdOnline->stimulator;
}

QLineEdit* stimField(Stimulator& s, int64_t tag) { return qobject_cast<QLineEdit*>(s.viewWithTag(tag)); }

// Types the text into the field as a user does (select all, type) and presses Return in it.
void typeAndReturn(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Types without pressing Return: the field's text changes and its action runs as when the user
// leaves the field (the command is stored, nothing is built).
void typeOnly(Stimulator& s, int64_t tag, const QString& text)
{
    QLineEdit* field = stimField(s, tag);
    field->setText(text);
    s.action(tag);
}

bool sameCursor(const QCursor* a, const QCursor* b)
{
    if (!a || !b)
        return a == b;
    if (a->shape() != b->shape())
        return false;
    return a->shape() != Qt::BitmapCursor
        || (a->hotSpot() == b->hotSpot() && a->pixmap().toImage() == b->pixmap().toImage());
}

class StimulatorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gAdOnline, nullptr);
        Stimulator& s = shownStimulator();
        ASSERT_TRUE(s.isOpen());
        ASSERT_TRUE(s.window()->isVisible());
        for (int k = 0; k < 8; ++k)
            saved_[k] = s.output(k).param;
    }
    void TearDown() override
    {
        Stimulator& s = gAdOnline->stimulator;
        for (int k = 0; k < 8; ++k)
            s.output(k).param = saved_[k];
        s.refreshControls();
        s.hide();
    }
    StimulatorParamUnitT saved_[8];
};

} // namespace

TEST_F(StimulatorWindow, theSpokenWordShowsTheWindowWithItsSweepView)
{
    Stimulator& s = gAdOnline->stimulator;
    EXPECT_EQ(s.window()->title(), QStringLiteral("Stimulator"));
    auto* view = qobject_cast<AdGraphView*>(s.mainView());
    ASSERT_NE(view, nullptr) << "the window shows the built waveform in a sweep view";
    EXPECT_EQ(view->ad(), &s);
}

TEST_F(StimulatorWindow, editingACommandDoesNotBuildAndReturnThenBuilds)
{
    Stimulator& s = gAdOnline->stimulator;
    // Only DA0 used, built once so that nothing is pending.
    for (int k = 1; k < 8; ++k)
        s.output(k).param.useSw = 0;
    s.da[0].param.useSw = 1;
    Stimulator::setCommand(s.da[0].param, "0,10;1,20;0");
    s.refreshControls();
    ASSERT_EQ(s.buildWaveforms(0), 0);
    ASSERT_FALSE(s.modified);
    EXPECT_FALSE(s.isControlEnabled(89));
    const short before = *s.samples.at(500, 0);

    // A new command typed in and left: stored, the update button enabled, nothing built.
    typeOnly(s, Stimulator::commandTag(0), QStringLiteral("2,100"));
    EXPECT_STREQ(s.da[0].param.cmdStr, "2,100");
    EXPECT_TRUE(s.modified);
    EXPECT_TRUE(s.isControlEnabled(89));
    EXPECT_EQ(*s.samples.at(500, 0), before);

    // Return in the window builds it: 2 V at the record's scale everywhere.
    QLineEdit* field = stimField(s, Stimulator::commandTag(0));
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(s.modified);
    EXPECT_FALSE(s.isControlEnabled(89));
    const short level = short(2 * 1000.0 / s.channels[0].scale);
    EXPECT_EQ(*s.samples.at(0, 0), level);
    EXPECT_EQ(*s.samples.at(500, 0), level);

    // With nothing pending Return presses nothing: the button is disabled.
    Stimulator::setCommand(s.da[0].param, "0");   // changed behind the window's back
    QTest::keyClick(s.window(), Qt::Key_Return);
    EXPECT_EQ(*s.samples.at(500, 0), level);
    // Enter does what Return does.
    s.modified = true;
    s.refreshControls();
    QTest::keyClick(s.window(), Qt::Key_Enter);
    EXPECT_EQ(*s.samples.at(500, 0), 0);
}

TEST_F(StimulatorWindow, typingACommandAndReturnBuildsAtOnce)
{
    Stimulator& s = gAdOnline->stimulator;
    for (int k = 0; k < 8; ++k)
        s.output(k).param.useSw = 0;
    s.da[1].param.useSw = 1;
    s.refreshControls();
    // DA0 is not used, DA1 is: its samples are channel 0.
    typeAndReturn(stimField(s, Stimulator::commandTag(1)), QStringLiteral("0,50;-1,50"));
    EXPECT_STREQ(s.da[1].param.cmdStr, "0,50;-1,50");
    EXPECT_FALSE(s.modified);
    EXPECT_EQ(s.channel_num, 1);
    EXPECT_EQ(*s.samples.at(100, 0), 0);
    EXPECT_EQ(*s.samples.at(700, 0), short(-1000.0 / s.channels[0].scale));
}

TEST_F(StimulatorWindow, theCommandsTheWindowDoesNotSupportAreRefused)
{
    Stimulator& s = gAdOnline->stimulator;
    for (int64_t code : {30028, 30029, 30030, 30031, 30036, 30037}) {
        messageT msg{code, 0, 0, nullptr};
        EXPECT_EQ(s.doCommand(&msg), kErrNotSupported) << code;
    }
    // Other commands go to the A/D window: with a built waveform its text export is available.
    for (int k = 1; k < 8; ++k)
        s.output(k).param.useSw = 0;
    s.da[0].param.useSw = 1;
    ASSERT_EQ(s.buildWaveforms(0), 0);
    messageT exportText{30015, 0, 0, nullptr};
    EXPECT_EQ(s.doCommand(&exportText), 0);
}

TEST_F(StimulatorWindow, thePointerOverANumberFieldShowsTheUpDownCursor)
{
    Stimulator& s = gAdOnline->stimulator;
    s.window()->raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.window()));
    // The pointer moves onto the widget: the platform tells the widget under it, which passes
    // the move on to its window.
    QPointer<QWidget> under;
    auto moveTo = [&](QWidget* w) {
        const QPointF centre = QRectF(w->rect()).center();
        QCursor::setPos(w->mapToGlobal(centre.toPoint()));
        if (under && under != w) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(under, &leave);
        }
        under = w;
        QMouseEvent move(QEvent::MouseMove, centre, w->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    };
    const QCursor* upDown = cursorForID(18005);
    ASSERT_NE(upDown, nullptr);
    auto current = [] { return QGuiApplication::overrideCursor(); };

    struct Case {
        const char* x;
        const char* y;
        int64_t over;
        bool slides;
    } cases[] = {
        {"0.01", "0.12", 92, true},     // one number
        {"0.01", "0.12", 94, true},
        {"a", "0.12", 92, false},       // no number
        {"1 2", "0.12", 92, false},     // two numbers
        {"1 2", "0.12", 94, false},     // two numbers in x end the check of y
        {"1 2", "0.12", 102, true},     // the counter field always slides
    };
    QWidget* away = s.viewWithTag(Stimulator::commandTag(7));
    ASSERT_NE(away, nullptr);
    for (const Case& c : cases) {
        typeOnly(s, 92, QString::fromLatin1(c.x));
        typeOnly(s, 94, QString::fromLatin1(c.y));
        moveTo(away);
        EXPECT_FALSE(sameCursor(current(), upDown)) << c.x << " " << c.over;
        moveTo(s.viewWithTag(c.over));
        EXPECT_EQ(sameCursor(current(), upDown), c.slides) << c.x << " " << c.y << " " << c.over;
    }
    // Leaving the fields gives the arrow back.
    moveTo(away);
    EXPECT_FALSE(sameCursor(current(), upDown));
    typeOnly(s, 92, QStringLiteral("0.01"));
    typeOnly(s, 94, QStringLiteral("0.12"));
}
