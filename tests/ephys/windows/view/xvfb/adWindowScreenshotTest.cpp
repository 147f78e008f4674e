// A real A/D record window on an X server: two channels of a recorded sweep with the peak
// display on, the selected measure's search window marked over channel 0. The screenshot is
// kept in the build folder (ad_window_screenshot.png) for a person to look at.
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include "tests/support/eventWait.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

TEST(AdWindowOnScreen, ASweepWithItsPeakMarks)
{
    ApplicationNS::shared();
    adfix::useUtc();
    gQuittingFlag.store(false);
    QTemporaryDir dir;
    const QString path = dir.filePath("epsc.DTA");
    // Channel 0: a baseline with a decaying inward current; channel 1: a slow sine.
    adfix::Packet p;
    p.id = "ep0001";
    std::vector<int16_t> current(2000), command(2000);
    for (int i = 0; i < 2000; ++i) {
        const double t = i - 800.0;
        current[size_t(i)] = int16_t(t < 0 ? 0 : std::lround(-600 * (std::exp(-t / 200) - std::exp(-t / 20))));
        current[size_t(i)] = int16_t(current[size_t(i)] + ((i * 37) % 23) - 11);
        command[size_t(i)] = int16_t(std::lround(300 * std::sin(i * 0.006)));
    }
    p.channels = {current, command};
    adfix::writeFile(path, {p});

    auto w = std::make_unique<AdDialogOffline>(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w.get(), &loc));
    for (int c = 0; c < 2; ++c) {
        w->channels[c].scaleMode = 0;
        w->channels[c].dispmin = -800;
        w->channels[c].dispmax = 500;
    }
    AdPeak::Peak* m = w->peak(0);
    m->peakchan = 0;
    m->peak_mode = AdPeak::kMean;
    m->ignore_me = false;
    const double ms = w->duration * 1000;
    m->peak_search_from_ms = 0.42 * ms;
    m->peak_search_width_ms = 0.2 * ms;
    for (int i = 1; i < 4; ++i)
        w->peak(i)->ignore_me = true;
    w->selectedPeak = 0;
    w->isPeak = true;
    w->needsRerender = 1;

    WindowNS* win = w->window();
    ASSERT_NE(nullptr, win);
    auto* view = qobject_cast<AdGraphView*>(w->mainView());
    ASSERT_NE(nullptr, view);
    win->show();
    win->raise();
    ASSERT_TRUE(waitForEvents([&] { return win->windowHandle() && win->windowHandle()->isExposed(); }, 10000));
    view->update();

    // The sweep view as drawn: a pixel inside the marked window below the traces, one outside.
    const QImage drawn = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint inBand(int(0.52 * drawn.width()), drawn.height() - 4), outside(int(0.2 * drawn.width()), inBand.y());
    ASSERT_NE(drawn.pixel(inBand), drawn.pixel(outside));
    const QPoint offset = view->mapTo(win, QPoint(0, 0));

    QScreen* screen = win->windowHandle()->screen();
    ASSERT_NE(nullptr, screen);
    QImage shot;
    const QRgb traceColour = adChannelColor(0).rgb();
    auto shown = [&](const QImage& img) {
        if (img.isNull() || !img.rect().contains(offset + inBand))
            return false;
        bool trace = false;
        for (int y = 0; y < img.height() && !trace; ++y)
            for (int x = 0; x < img.width() && !trace; ++x)
                trace = near(img.pixel(x, y), traceColour, 3);
        return trace && near(img.pixel(offset + inBand), drawn.pixel(inBand), 3);
    };
    ASSERT_TRUE(waitForEvents(
        [&] {
            shot = screen->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
            return shown(shot);
        },
        10000));
    const QString out = QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("ad_window_screenshot.png"));
    ASSERT_TRUE(shot.save(out)) << out.toStdString();
    // The marked window and the unmarked part of the sweep look different on the screen too.
    EXPECT_TRUE(near(shot.pixel(offset + outside), drawn.pixel(outside), 3));
    EXPECT_NE(shot.pixel(offset + inBand), shot.pixel(offset + outside));
    w.reset();
    qvDrainMainQueue();
}
