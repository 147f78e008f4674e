// Event detection in an A/D window on an X server, with a real recording: the first sweep of
// the ABF sample 17o05027_ic_ramp.abf (current clamp, a ramp that fires action potentials),
// read by python3-neo and laid into a packet file, opened in an A/D window. "Event detection..."
// of the A/D Option menu runs the detector's dialog; its Detect finds the spikes above 0 mV,
// which numpy counts in the same samples; the sweep view marks them and the event information
// window shows the first. The screen is kept in the build folder (ad_event_detection.png).
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ephys/data/PacketLocation.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "events/view/EventDetectInfoWindow.h"
#include "events/view/EventDetectSettingsDialog.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "tests/support/eventWait.h"
#include "tests/support/pythonPeer.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The sweep in counts of 0.01 mV, and numpy's spikes: the sample of each maximum between an
// upward and the next downward crossing of 0 mV.
struct RampSweep {
    std::vector<int16_t> counts;
    std::vector<int64_t> peaks;
};

RampSweep rampSweep()
{
    QTemporaryDir dir;
    const QString out = dir.filePath("sweep.i16");
    const QString info = pypeer::run(
        QStringLiteral("import sys, numpy, neo\n"
                       "b = neo.io.AxonIO(sys.argv[1]).read_block()\n"
                       "s = b.segments[0].analogsignals[0]\n"
                       "assert float(s.sampling_rate.rescale('Hz').magnitude) == 20000.0\n"
                       "c = numpy.round(numpy.asarray(s.rescale('mV').magnitude[:, 0], float) / 0.01).astype('<i2')\n"
                       "c.tofile(sys.argv[2])\n"
                       "v = c.astype(float) * 0.01\n"
                       "up = numpy.nonzero((v[1:] >= 0) & (v[:-1] < 0))[0] + 1\n"
                       "peaks = []\n"
                       "for i in up:\n"
                       "    j = i\n"
                       "    while j < len(v) and v[j] >= 0: j += 1\n"
                       "    peaks.append(i + int(numpy.argmax(v[i:j])))\n"
                       "print(' '.join(map(str, peaks)))\n"),
        {QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/abf/17o05027_ic_ramp.abf"), out});
    RampSweep r;
    if (info.startsWith(QStringLiteral("ERROR")))
        return r;
    for (const QString& p : info.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        r.peaks.push_back(p.toLongLong());
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QByteArray bytes = f.readAll();
    r.counts.resize(size_t(bytes.size()) / 2);
    std::memcpy(r.counts.data(), bytes.constData(), r.counts.size() * 2);
    return r;
}

QString infoText(int tag)
{
    QWidget* w = EventDetectInfoWindow::shared()->control(tag);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return QString();
}

} // namespace

TEST(AdEventDetectOnScreen, SpikesOfARealRecordingWithTheirOverlayAndInformation)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, neo");
    ApplicationNS::shared();
    adfix::useUtc();
    gQuittingFlag.store(false);
    // What the program's start-up installs for event detection.
    installEventDetectSettingsDialog();
    EventDetectInfoWindow::install();

    const RampSweep sweep = rampSweep();
    ASSERT_EQ(20000u, sweep.counts.size());
    ASSERT_GE(sweep.peaks.size(), 3u);
    QTemporaryDir dir;
    const QString path = dir.filePath("ramp.DTA");
    adfix::Packet p;
    p.id = "17o05027";
    p.board = 1;          // ticks of 0.01 ms: five make the recording's 0.05 ms
    p.intervalUnits = 5;
    p.scale = 0.01;
    p.channels = {sweep.counts};
    adfix::writeFile(path, {p});

    auto w = std::make_unique<AdDialogOffline>(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w.get(), &loc));
    ASSERT_DOUBLE_EQ(5e-5, w->intervalSec());
    w->channels[0].scaleMode = 0;
    w->channels[0].dispmin = -6000;
    w->channels[0].dispmax = 4000;
    w->disp_starttime = 0;
    w->disp_stoptime = w->duration;
    w->needsRerender = 1;
    WindowNS* win = w->window();
    ASSERT_NE(nullptr, win);
    win->resize(1100, 520);
    win->move(0, 0);
    win->show();
    win->makeKeyAndOrderFront();
    ASSERT_TRUE(waitForEvents([&] { return win->windowHandle() && win->windowHandle()->isExposed(); }, 10000));
    ASSERT_EQ(w.get(), AdOptionMenu::currentAdWindow());

    // The user's settings: set 1 only, 45 mV above a fixed baseline of -45 mV, the whole sweep,
    // peak markers and spans; Detect, then OK.
    int64_t foundInDialog = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        for (int s = 0; s < 4; ++s)
            dialog->setOn[s]->setChecked(s == 0);
        dialog->threshold[0]->setValue(45);
        dialog->shortest[0]->setValue(0);
        dialog->gap[0]->setValue(0);
        dialog->hysteresis[0]->setChecked(false);
        dialog->noiseScaled[0]->setChecked(false);
        dialog->baselineValue->setValue(-44);   // typed: the fixed baseline
        dialog->baselineValue->setValue(-45);
        dialog->wholeData->setChecked(true);
        dialog->showMarkers->setChecked(true);
        dialog->showSpans->setChecked(true);
        // Set 1's colour from its well: blue, unlike the trace.
        QTimer::singleShot(0, [] {
            if (auto* picker = dynamic_cast<QColorDialog*>(QApplication::activeModalWidget())) {
                picker->setCurrentColor(QColor(0, 0, 255));
                picker->accept();
            }
        });
        dialog->colourWell[0]->click();
        dialog->detectButton->click();
        foundInDialog = dialog->eventCount[0]->text().toLongLong();
        dialog->accept();
    });
    ASSERT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kEventDetection));
    ASSERT_NE(nullptr, w->eventDetect);
    EventDetect& d = *w->eventDetect;
    EXPECT_TRUE(d.resultsValid);
    EXPECT_EQ(int64_t(sweep.peaks.size()), foundInDialog);
    ASSERT_EQ(int64_t(sweep.peaks.size()), d.sets[0].events.count());
    for (size_t k = 0; k < sweep.peaks.size(); ++k)
        EXPECT_EQ(sweep.peaks[k], eventDetectPeakPoint(*d.sets[0].events.elementAt(int64_t(k)))) << k;

    // The event information window comes up with the first spike.
    EventDetectInfoWindow* info = EventDetectInfoWindow::shared();
    ASSERT_TRUE(waitForEvents([&] { return info->isVisible(); }, 10000));
    QWidget* infoTop = info->window();
    infoTop->move(0, 580);
    ASSERT_TRUE(waitForEvents([&] { return infoTop->windowHandle() && infoTop->windowHandle()->isExposed(); }, 10000));
    EXPECT_EQ(QString::number(sweep.peaks[0]), infoText(19));
    EXPECT_EQ(QStringLiteral(" / %1").arg(sweep.peaks.size()), infoText(23));

    // On the screen: the sweep view marks each spike in the set's colour, a line with a
    // triangle at its peak (wider than the line), nothing else in that colour.
    auto* view = qobject_cast<AdGraphView*>(w->mainView());
    ASSERT_NE(nullptr, view);
    EXPECT_EQ((RGBColor{0, 0, 0xFFFF}), d.sets[0].col);
    view->update();
    const QRgb colour = qRgb(0, 0, 255);
    const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
    QScreen* screen = win->windowHandle()->screen();
    ASSERT_NE(nullptr, screen);
    auto trianglesShown = [&](const QImage& img) {
        // Runs of columns holding the colour, and how many are at least 5 pixels wide.
        int wide = 0, runs = 0, run = 0;
        for (int x = area.left(); x <= area.right() + 1; ++x) {
            bool hit = false;
            for (int y = area.top(); y <= area.bottom() && !hit && x <= area.right(); ++y)
                hit = img.rect().contains(x, y) && img.pixel(x, y) == colour;
            if (hit) {
                ++run;
            } else if (run > 0) {
                ++runs;
                wide += run >= 5;
                run = 0;
            }
        }
        return runs == wide ? wide : -runs;
    };
    QImage shot;
    const bool marked = waitForEvents(
        [&] {
            shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return trianglesShown(shot) == int(sweep.peaks.size());
        },
        10000);
    const QString out = QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("ad_event_detection.png"));
    ASSERT_TRUE(shot.save(out)) << out.toStdString();
    EXPECT_TRUE(marked) << trianglesShown(shot) << " of " << sweep.peaks.size();
    // The information window is on the screen too: its area is not the bare root window.
    const QRect infoRect(infoTop->frameGeometry());
    int lit = 0;
    for (int y = infoRect.top(); y <= infoRect.bottom(); y += 4)
        for (int x = infoRect.left(); x <= infoRect.right(); x += 4)
            lit += shot.rect().contains(x, y) && qGray(shot.pixel(x, y)) > 100;
    EXPECT_GT(lit, infoRect.width() * infoRect.height() / 32);

    w.reset();
    EXPECT_EQ(nullptr, EventDetectInfoDialog::shownDetector());
    EventDetect::setDialogRunner(nullptr);
    qvDrainMainQueue();
}
