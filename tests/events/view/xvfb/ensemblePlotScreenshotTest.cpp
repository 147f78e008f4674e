// The ensemble plot window of a real recording on a real X server: the action potentials and
// stimulus artefacts of a current-clamp sweep (an ABF sample read by python3-neo), found by a
// threshold crossing, gathered into an ".events" file of two periods, opened as the program
// opens it, clustered by peak and half width from the window's controls and drawn as
// histograms by period and cluster with the waveforms below. The screenshot is kept in the
// build folder (ensemble_plot_window_screenshot.png) for a person to look at.
#include "events/eventEnsemble.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "events/eventEnsemblePlot.h"
#include "events/view/EventEnsembleClusterController.h"
#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsemblePlotController.h"
#include "core/pref.h"
#include "platform/gui/WindowNS.h"
#include "tests/events/ensembleFixtures.h"
#include "tests/support/eventWait.h"
#include "tests/support/pythonPeer.h"
#include "tests/support/testPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// The cell's resting potential: the baseline the heights are measured from.
constexpr double kRestingMv = -70.0;

// One event found on the sweep: sample indexes and values in mV.
struct FoundEvent {
    int64_t start = 0, peak = 0, end = 0;
    double height = 0, halfWidthSec = 0;
};

struct Sweep {
    double intervalSec = 0;
    std::vector<float> mV;
    std::vector<FoundEvent> events;
};

// The membrane potential of the sample's sweep; every upward crossing of -20 mV is an event,
// its peak the largest value within 2 ms, its height above the resting potential,
// its half width the time spent above half that height.
Sweep readSweep(const QTemporaryDir& dir)
{
    Sweep s;
    const QString out = dir.filePath("sweep.f32");
    const QString info = pypeer::run(
        QStringLiteral("import sys, numpy, neo\n"
                       "b = neo.io.AxonIO(sys.argv[1]).read_block()\n"
                       "a = b.segments[0].analogsignals[1]\n"
                       "x = numpy.asarray(a.magnitude[:, 0], dtype=numpy.float32)\n"
                       "x.tofile(sys.argv[2])\n"
                       "print(1.0 / float(a.sampling_rate.rescale('Hz').magnitude))\n"),
        {QString::fromUtf8(QV_SAMPLES_DIR) + "/abf/18425108.abf", out});
    s.intervalSec = info.trimmed().toDouble();
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly) || !(s.intervalSec > 0))
        return s;
    const QByteArray bytes = f.readAll();
    s.mV.resize(size_t(bytes.size()) / 4);
    std::memcpy(s.mV.data(), bytes.constData(), s.mV.size() * 4);
    const int64_t n = int64_t(s.mV.size()), w = int64_t(0.002 / s.intervalSec);
    for (int64_t i = 1; i < n; ++i) {
        if (!(s.mV[size_t(i - 1)] < -20 && s.mV[size_t(i)] >= -20))
            continue;
        FoundEvent e;
        e.start = i;
        e.peak = i;
        for (int64_t j = i; j < std::min(n, i + w); ++j)
            if (s.mV[size_t(j)] > s.mV[size_t(e.peak)])
                e.peak = j;
        const double base = kRestingMv;
        e.height = s.mV[size_t(e.peak)] - base;
        const double half = base + e.height / 2;
        int64_t a = e.peak, b = e.peak;
        while (a > 0 && s.mV[size_t(a)] > half)
            --a;
        while (b < n - 1 && s.mV[size_t(b)] > half)
            ++b;
        e.end = b;
        e.halfWidthSec = double(b - a) * s.intervalSec;
        s.events.push_back(e);
    }
    return s;
}

// The ensemble of the sweep: one experiment, one cell, the channel "ad" with its trace, two
// periods split at the middle of the stimulus train.
QString writeSweepEnsemble(const Sweep& s, const QTemporaryDir& dir, double boundarySec)
{
    TraceEnsemble t;
    t.expName = "18425108";
    t.channelName = "Vm";
    t.unit = "mV";
    t.values = s.mV;
    t.times.resize(s.mV.size());
    for (size_t i = 0; i < t.times.size(); ++i)
        t.times[i] = float(double(i) * s.intervalSec);
    t.baseline = float(kRestingMv);
    for (const FoundEvent& e : s.events)
        t.events.push_back(QVariantMap{{"lapseSec", double(e.peak) * s.intervalSec}, {"lapseFrame", qlonglong(e.peak)},
                                       {"peakVal", e.height}, {"halfWidthSec", e.halfWidthSec},
                                       {"startFrame", qlonglong(e.start)}, {"endFrame", qlonglong(e.end)}});
    t.durationSec = double(s.mV.size()) * s.intervalSec;
    t.periods = {boundarySec};
    t.binN = 20;
    t.binW = 5;
    t.binStart = 50;
    t.waveformRange = "{-0.002, 0.004}";
    const QString path = dir.filePath("18425108.events");
    EXPECT_EQ(writeTraceEnsemble(t, QUrl::fromLocalFile(path)), 0);
    return path;
}

EventEnsembleClusterController* shownSheet()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<EventEnsembleClusterController*>(w); s && s->isVisible())
            return s;
    return nullptr;
}

// Pixels of a colour (within 40 in each component) in the picture.
int pixelsNear(const QImage& img, QRgb c)
{
    int k = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            k += std::abs(qRed(p) - qRed(c)) <= 40 && std::abs(qGreen(p) - qGreen(c)) <= 40 &&
                 std::abs(qBlue(p) - qBlue(c)) <= 40;
        }
    return k;
}

} // namespace

TEST(EnsemblePlotScreenshot, AbfSweepByPeriodAndCluster)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, neo");
    QTemporaryDir dir;
    const Sweep sweep = readSweep(dir);
    ASSERT_GT(sweep.mV.size(), 100000u);
    // A train of 20 stimuli: each gives an action potential and, as the stimulus ends, an
    // artefact that crosses the threshold too (all but the first).
    ASSERT_EQ(sweep.events.size(), 39u);
    const double boundary = 0.5 * (double(sweep.events.front().peak) + double(sweep.events.back().peak)) * sweep.intervalSec;
    Pref("EventsEnsembleHistPeriod1Color").setValue("#d02020");
    Pref("EventsEnsembleHistPeriod2Color").setValue("#2060d0");

    EventEnsembleController* c = EventEnsembleController::initWithURL(QUrl::fromLocalFile(writeSweepEnsemble(sweep, dir, boundary)));
    ASSERT_NE(c, nullptr);
    EventEnsemblePlotController* pc = c->plotController();
    ASSERT_NE(pc, nullptr);
    pc->showsWaveformCheckbox()->setChecked(true);
    pc->paramClusterCheckbox()->setChecked(true);
    EventEnsembleClusterController* sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->endSheet(true);
    QCoreApplication::processEvents();
    Pref("EventEnsembleClusterAnalysisPrefs").setValue(QVariant());
    // The action potentials (75 to 90 mV above rest) and the artefacts (55 to 67 mV) fall into
    // a cluster each: 20 and 19, about half of each in each period.
    ASSERT_EQ(pc->grid().colN, 3);
    std::vector<int> sizes = c->ensemble()->clusterAnalysis->clusterHistogram;
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{0, 19, 20}));
    ASSERT_EQ(pc->grid().captions.size(), 3);
    EXPECT_EQ(pc->grid().captions[0], "total (19, 20)");

    WindowNS* win = c->window();
    win->setContentSize(QSizeF(1100, 800));
    win->raise();
    ASSERT_TRUE(waitForEvents([&] { return win->windowHandle() && win->windowHandle()->isExposed(); }, 10000));
    QScreen* screen = win->windowHandle()->screen();
    ASSERT_NE(screen, nullptr);
    QImage shot;
    // Wait until the X server shows both periods' colours.
    ASSERT_TRUE(waitForEvents(
        [&] {
            QCoreApplication::processEvents();
            shot = screen->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
            return !shot.isNull() && pixelsNear(shot, qRgb(0xd0, 0x20, 0x20)) > 200 &&
                   pixelsNear(shot, qRgb(0x20, 0x60, 0xd0)) > 200;
        },
        10000));
    const QString out = QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath("ensemble_plot_window_screenshot.png");
    EXPECT_TRUE(shot.save(out)) << out.toStdString();

    EventEnsembleController::setSaveQuestion([](const QString&, bool) { return statusT(0); });
    win->closeNS();
    EventEnsembleController::setSaveQuestion({});
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    Pref("EventsEnsembleHistPeriod1Color").setValue(QVariant());
    Pref("EventsEnsembleHistPeriod2Color").setValue(QVariant());
}
