// The selected event of an A/D window's detector blinks in the window's sweep view with the
// program's blink clock, in the started program: the events found from A/D Option › "Event
// detection...", one clicked, its marks hidden in one phase of the clock and shown in the other;
// and it goes on blinking while the detect dialog stands in front, the dialog handing the clock's
// tick on to the window (the event information, which is the main window then, does too).
#include "ephys/data/PacketLocation.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "events/view/EventDetectSettingsDialog.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqRoiBlink.h"
#include "tests/app/startup/startedProgram.h"
#include "tests/ephys/windows/view/adDetectSteps.h"
#include "tests/ephys/windows/view/adFileFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QMenu>
#include <QAction>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Pixels of `colour` in the columns x0 .. x1 of the sweep view as it draws now.
int blinkPixels(AdDialog& w, QWidget* view, QRgb colour, int x0, int x1)
{
    w.needsRerender = 1;
    const QImage img = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int x = std::max(0, x0); x <= std::min(img.width() - 1, x1); ++x)
        for (int y = 0; y < img.height(); ++y)
            n += img.pixel(x, y) == colour;
    return n;
}

// Waits (the event loop running) until the clock's phase is `on` and the view has been painted
// after it turned so: the tick redrew the window.
bool awaitBlinkRedraw(addetect::PaintCounter& counter, bool on)
{
    if (!QTest::qWaitFor([&] { return SeqRoiBlinkClock::shared().phase() == on; }, 5000))
        return false;
    const int before = counter.paints;
    return QTest::qWaitFor([&] { return counter.paints > before; }, 5000);
}

} // namespace

TEST(AdEventBlinkStartUp, TheSelectedEventBlinksInTheSweepViewAndWhileTheDialogIsInFront)
{
    startedProgram::delegate();
    QTemporaryDir dir;
    std::unique_ptr<AdDialogOffline> w = addetect::openBumpsWindow(dir);
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(w.get(), AdOptionMenu::currentAdWindow());

    // Channel 2, set 1 upward from a fixed baseline of 0 over 100 mV, markers and spans; Detect,
    // then OK.
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->channelField->setText(QStringLiteral("2"));
        addetect::fillOneUpwardSet(*dialog, QStringLiteral("100"), true, true);
        dialog->detectButton->click();
        dialog->accept();
    });
    ASSERT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kEventDetection));
    ASSERT_NE(nullptr, w->eventDetect);
    EventDetect& d = *w->eventDetect;
    ASSERT_EQ(3, d.sets[0].events.count());

    // The user clicks the second event's marker: its peak's place in the view.
    auto* view = qobject_cast<AdGraphView*>(w->mainView());
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    const AdConvChannel& ch = w->channels[1];
    const double top = (ch.displayHigh() - ch.scale0) * ch.scale, bottom = (ch.displayLow() - ch.scale0) * ch.scale;
    const QRectF b(0, 0, view->width(), view->height());
    const QPointF peak(1700.0 / 4000.0 * b.width(), (top - 200.0) * b.height() / (top - bottom));
    d.selectedEvent = 0;
    QMouseEvent press(QEvent::MouseButtonPress, peak, view->mapToGlobal(peak), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, peak, view->mapToGlobal(peak), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    ASSERT_EQ(0, d.selectedSet);
    ASSERT_EQ(1, d.selectedEvent);

    // The clock runs once the window has a detector; each tick redraws the view, and the second
    // event's marks are hidden in the "on" phase only, the others never.
    ASSERT_TRUE(SeqRoiBlinkClock::shared().running());
    addetect::PaintCounter counter;
    view->installEventFilter(&counter);
    const RGBColor c = d.sets[0].col;
    const QRgb colour = qRgb(c.red / 257, c.green / 257, c.blue / 257);
    const int x1700 = int(std::lround(peak.x())), x500 = int(std::lround(500.0 / 4000.0 * b.width()));
    ASSERT_TRUE(awaitBlinkRedraw(counter, true));
    EXPECT_EQ(0, blinkPixels(*w, view, colour, x1700 - 3, x1700 + 3));
    EXPECT_GT(blinkPixels(*w, view, colour, x500 - 3, x500 + 3), 0);
    ASSERT_TRUE(awaitBlinkRedraw(counter, false));
    EXPECT_GT(blinkPixels(*w, view, colour, x1700 - 3, x1700 + 3), 0);

    // With the dialog in front the ticks reach the dialog, which hands them on: the view is
    // redrawn at each turn of the clock all the same.
    bool inFront = false, redrawnOn = false, redrawnOff = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        inFront = true;
        redrawnOn = awaitBlinkRedraw(counter, true);
        redrawnOff = awaitBlinkRedraw(counter, false);
        dialog->reject();
    });
    // The event information (which came up over the A/D window) opens the dialog again from
    // its Action menu.
    QToolButton* actions = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* win = qobject_cast<WindowNS*>(top); win && win->title() == QStringLiteral("Event Info") && win->isVisible())
            for (QToolButton* t : win->findChildren<QToolButton*>())
                if (t->text() == QStringLiteral("Action"))
                    actions = t;
    ASSERT_NE(nullptr, actions);
    ASSERT_NE(nullptr, actions->menu());
    QAction* settings = nullptr;
    for (QAction* a : actions->menu()->actions())
        if (a->data().toInt() == 110)
            settings = a;
    ASSERT_NE(nullptr, settings);
    settings->trigger();
    EXPECT_TRUE(inFront);
    EXPECT_TRUE(redrawnOn);
    EXPECT_TRUE(redrawnOff);
    view->removeEventFilter(&counter);
    w.reset();
    qvDrainMainQueue();
}
