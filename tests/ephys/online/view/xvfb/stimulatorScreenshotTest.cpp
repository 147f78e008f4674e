// The stimulator window on a real X server with a built protocol: steps on DA0, a ramp on DA1, a
// pulse train on TTL0 and a long pulse on TTL2. The screenshot is kept in the build folder
// (stimulator_xvfb_screenshot.png) and checked where each trace must be drawn.

#include "ephys/online/view/AdOnline.h"
#include "ephys/online/view/Stimulator.h"
#include "ephys/windows/view/AdGraphView.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/support/eventWait.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool stimColourNear(QRgb c, const QColor& want, int tolerance = 12)
{
    return std::abs(qRed(c) - want.red()) <= tolerance && std::abs(qGreen(c) - want.green()) <= tolerance
        && std::abs(qBlue(c) - want.blue()) <= tolerance;
}

} // namespace

TEST(StimulatorOnScreen, BuiltProtocolWithStepsRampAndTtlTrainIsDrawn)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    ApplicationNS::shared();
    gQuittingFlag.store(false);
    AdOnline online;
    Stimulator& s = online.stimulator;
    ASSERT_EQ(s.openWindow(), 0);
    // Levels in volts, times in ms; the sweep is 100 ms at 0.1 ms.
    const char* commands[8] = {"0,10;2,30;-3,30;0", "0,10;m/10,60;0", "", "", "0,20;[1,2;0,3],6;0", "", "0,60;1,30;0",
                               ""};
    for (int k = 0; k < 8; ++k) {
        Stimulator::setCommand(s.output(k).param, commands[k]);
        s.output(k).param.useSw = commands[k][0] ? 1 : 0;
    }
    s.modified = true;
    s.show();
    WindowNS* win = s.window();
    ASSERT_NE(win, nullptr);
    win->setGeometry(20, 40, 700, 720);
    ASSERT_TRUE(waitForEvents([&] { return win->windowHandle() && win->windowHandle()->isExposed(); }, 10000));

    // The update button builds, as the user presses it.
    auto* update = qobject_cast<QAbstractButton*>(s.viewWithTag(89));
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(update->isEnabled());
    update->click();
    ASSERT_FALSE(s.modified);
    ASSERT_EQ(s.channel_num, 3);   // DA0, DA1 and the digital channel
    for (int k = 0; k < 8; ++k)
        ASSERT_EQ(s.output(k).lastStatus, 0) << k;

    auto* view = qobject_cast<AdGraphView*>(s.mainView());
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->height(), 150);
    const QRectF b = view->bounds();
    const double t0 = s.disp_starttime, span = s.disp_stoptime - s.disp_starttime;
    ASSERT_GT(span, 0);
    // The screen point of a time (s) and a code of a channel.
    auto at = [&](double t, int channel, double code) {
        const double x = b.left() + (t - t0) / span * b.width();
        const double y = s.channels[channel].displayY(code, b.bottom(), b.top());
        return view->mapToGlobal(QPointF(x, y)).toPoint();
    };

    QImage shot;
    QScreen* screen = win->windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    const QColor c0 = adChannelColor(0), c1 = adChannelColor(1), c2 = adChannelColor(2);
    // Any pixel of the colour within a few pixels of p (the lines are one pixel wide).
    auto near = [&](QPoint p, const QColor& colour, int reach = 2) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                if (shot.rect().contains(q) && stimColourNear(shot.pixel(q), colour))
                    return true;
            }
        return false;
    };
    const double level = 1000.0 / s.channels[0].scale;
    // Painting follows the exposure: wait until the first step shows.
    ASSERT_TRUE(waitForEvents(
        [&] {
            shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return near(at(0.025, 0, 2 * level), c0);
        },
        10000))
        << "the steps of DA0 did not show";
    const QString out = QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("stimulator_xvfb_screenshot.png"));
    EXPECT_TRUE(shot.save(out, "PNG")) << out.toStdString();

    // DA0: 2 V from 10 to 40 ms, -3 V from 40 to 70 ms, 0 after; not at 2 V after 40 ms.
    EXPECT_TRUE(near(at(0.035, 0, 2 * level), c0));
    EXPECT_TRUE(near(at(0.055, 0, -3 * level), c0));
    EXPECT_FALSE(near(at(0.055, 0, 2 * level), c0));
    EXPECT_FALSE(near(at(0.080, 0, -3 * level), c0));   // back at 0, under the later traces
    // DA1: the ramp rises from 0 at 10 ms to 6 V at 70 ms, one volt every 10 ms.
    for (double ms : {25.0, 35.0, 45.0, 55.0, 65.0})
        EXPECT_TRUE(near(at(ms / 1000, 1, (ms - 10) / 10 * level), c1)) << ms;
    EXPECT_FALSE(near(at(0.065, 1, 1 * level), c1));
    // TTL0's train of 2-ms pulses every 5 ms from 20 ms at level 3200, solid; TTL2 high from 60 to
    // 90 ms at 3200 + 2 x 640, dashed 2 on 2 off.
    EXPECT_TRUE(near(at(0.0211, 2, 3200), c2));
    EXPECT_TRUE(near(at(0.0361, 2, 3200), c2));
    EXPECT_FALSE(near(at(0.0236, 2, 3200), c2, 0)) << "between two pulses the line is low";
    int on = 0, off = 0;
    for (double ms = 62; ms < 88; ms += 0.2) {
        const QPoint p = at(ms / 1000, 2, 3200 + 2 * 640);
        bool hit = false;
        for (int dy = -1; dy <= 1; ++dy)
            hit = hit || stimColourNear(shot.pixel(p + QPoint(0, dy)), c2);
        (hit ? on : off) += 1;
    }
    EXPECT_GT(on, 20) << "TTL2's high level is drawn";
    EXPECT_GT(off, 20) << "TTL2's line is dashed";
    s.hide();
}
