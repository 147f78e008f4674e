// Pooled rows of a spike-timing window as a user sees them: ".spike" files whose one row pools
// two recordings, opened from the open panel. A pooled pair, train B firing 2 ms after train A:
// with the panel's "z-test" chosen its correlogram bars take the colours of their probabilities;
// with "log bins" ticked, which have no test, every bar is drawn in the text colour. A pooled
// single train whose first recording is silent: its bars are tested all the same.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/SpikeTimingDialog.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTreeView>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysSpikeTimingSumLogBins {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace spikeSumLogBinsJourney {

QComboBox* testMenu()
{
    SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
    return d ? qobject_cast<QComboBox*>(d->viewWithTag(1606)) : nullptr;
}

// Pixels of the first row's correlogram cell in the colours of tested bars, (0, 255, 0) not
// significant, (250, 50, 50) below 5 % and (248, 160, 208) below 1 %, and dark ones (bars in the
// text colour).
struct BarInk {
    int tested = -1, dark = -1;
};

BarInk correlogramInk()
{
    BarInk ink;
    SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
    QTreeView* v = d ? d->browser.outlineView() : nullptr;
    const int col = d && d->browser.model() ? d->browser.model()->columnOfProperty(SpikeTimingBrowser::kCorrelogram) : -1;
    if (!v || col < 0 || !v->model() || v->model()->rowCount() == 0)
        return ink;
    const QRect cell = v->visualRect(v->model()->index(0, col));
    const QImage img = v->viewport()->grab(cell).toImage();
    ink.tested = ink.dark = 0;
    auto near = [](const QColor& p, int r, int g, int b) {
        return std::abs(p.red() - r) <= 6 && std::abs(p.green() - g) <= 6 && std::abs(p.blue() - b) <= 6;
    };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            ink.tested += near(p, 0, 255, 0) || near(p, 250, 50, 50) || near(p, 248, 160, 208);
            ink.dark += p.red() < 90 && p.green() < 90 && p.blue() < 90;
        }
    return ink;
}

// Python that writes a ".spike" file of one row pooling the unit records `children` (made by
// unit(label, name, single, a, b, duration)).
QString pooledWriterPython()
{
    return QStringLiteral(
        "def text(s):\n"
        "    s = s.encode()\n"
        "    return struct.pack('<I', len(s) + 4) + s\n"
        "def array(x, code):\n"
        "    raw = numpy.asarray(x, dtype=code).tobytes()\n"
        "    return struct.pack('<I', len(raw)) + raw\n"
        "def unit(label, name, single, a, b, dur):\n"
        "    return (struct.pack('<Id', 102, 3.0) + array([], '<f4') + text(label) +\n"
        "            struct.pack('<dI', dur, single) + text(name) + text('A') + text('' if single else 'B') +\n"
        "            array(a, '<f8') + array(b, '<f8') + struct.pack('<Id', 0, 0.0) +\n"
        "            array([], '<f4') + array([], '<f4') + struct.pack('<dddd', 0, 0, 0, 0))\n"
        "def write_pooled(path, children, count):\n"
        "    pooled = unit('pooled', 'recording1', 0, [], [], 0.0)\n"
        "    record = (struct.pack('<Idi', 100, 1.0, 1) + struct.pack('<Id', 101, 1.0) + pooled +\n"
        "              struct.pack('<i', count) + children)\n"
        "    open(path, 'wb').write(struct.pack('<II', 100, len(record)) + record)\n");
}

} // namespace spikeSumLogBinsJourney

namespace SL = spikeSumLogBinsJourney;

JOURNEY(spiketiming_pooled_pair_log_bins_draw_untested_bars)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("pooled.spike"));
    step(QStringLiteral("two recordings of train B 2 ms after train A, pooled in one row of a .spike file by Python"));
    python(QStringLiteral("import sys, struct, numpy\n"
                          "rng = numpy.random.default_rng(31)\n"
                          "duration = 100.0\n"
                          "%1"
                          "children = b''\n"
                          "for k in range(2):\n"
                          "    a = numpy.sort(rng.uniform(0, duration, 500))\n"
                          "    b = numpy.sort(a + 0.002 + rng.normal(0, 0.0003, a.size))\n"
                          "    children += unit('pair %d' % (k + 1), 'recording%d' % (k + 1), 0, a, b, duration)\n"
                          "write_pooled(sys.argv[1], children, 2)\n")
               .arg(SL::pooledWriterPython()),
           {path});
    journeySteps::startAndOpenInFront(path);
    const QString title = QStringLiteral("pooled.spike");
    // The panel's test pop-up: from "no test" one item down, "z-test".
    post([] {
        if (QComboBox* box = SL::testMenu()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("z-test chosen"), [] { return onMain([] { return SL::testMenu() ? SL::testMenu()->currentIndex() : -1; }) == 1; });
    waitFor(QStringLiteral("the pooled row's bars drawn in the colours of their probabilities"), [] {
        return onMain([] { return SL::correlogramInk(); }).tested > 10;
    });

    setChecked(title, 1609, true);
    waitFor(QStringLiteral("log bins on and the pooled row counted in decades"), [] {
        return onMain([] {
            SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
            if (!d || d->browser.settings().logScale != 1)
                return false;
            SpikeTimingUnit* u = d->browser.itemAtID((uint64_t(0) << 16) | 1, nullptr);
            return u && u->correlogram.logScale == 1 && u->dirty == 0;
        });
    });
    const SL::BarInk ink = onMain([] { return SL::correlogramInk(); });
    step(QStringLiteral("the pooled row's correlogram in log bins: %1 pixels in test colours, %2 dark")
             .arg(ink.tested)
             .arg(ink.dark));
    check(ink.dark > 10, QStringLiteral("the decade bars are drawn in the text colour"));
    check(ink.tested == 0, QStringLiteral("no bar takes a probability's colour without a test"));
    quit();
}


// A pooled single train whose first recording holds no spike: its bars are tested, as the pooled
// train's autocorrelation asks, and take the colours of their probabilities.
JOURNEY(spiketiming_pooled_train_with_a_silent_first_recording_draws_tested_bars)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("silent.spike"));
    step(QStringLiteral("a silent recording and one of 500 spikes, pooled in one row of a .spike file by Python"));
    python(QStringLiteral("import sys, struct, numpy\n"
                          "rng = numpy.random.default_rng(37)\n"
                          "duration = 100.0\n"
                          "%1"
                          "a = numpy.sort(rng.uniform(0, duration, 500))\n"
                          "children = (unit('silent', 'recording1', 1, [], [], duration) +\n"
                          "            unit('firing', 'recording2', 1, a, [], duration))\n"
                          "write_pooled(sys.argv[1], children, 2)\n")
               .arg(SL::pooledWriterPython()),
           {path});
    journeySteps::startAndOpenInFront(path);
    waitFor(QStringLiteral("the pooled train computed"), [] {
        return onMain([] {
            SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
            SpikeTimingUnit* u = d ? d->browser.itemAtID((uint64_t(0) << 16) | 1, nullptr) : nullptr;
            return u && u->single && u->dirty == 0 && u->correlogram.counts.count() > 0;
        });
    });
    const SL::BarInk ink = onMain([] { return SL::correlogramInk(); });
    step(QStringLiteral("the pooled train's correlogram: %1 pixels in test colours, %2 dark").arg(ink.tested).arg(ink.dark));
    check(ink.tested > 10, QStringLiteral("the bars take the colours of their autocorrelation probabilities"));
    quit();
}

} // namespace qvj_journeysSpikeTimingSumLogBins
