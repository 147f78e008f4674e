// The intervals column of a spike-timing window as a user sees it: a ".spike" file of a pair of
// trains, train B firing 2 ms after train A, opened from the open panel; the panel's test chosen
// ("z-test"), the column draws the significant intervals' mean and spread in red and all
// intervals' in gray.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/SpikeTimingDialog.h"

#include <QComboBox>
#include <QScrollBar>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTreeView>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysSpikeTimingIntervals {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace spikeIntervalsJourney {

QComboBox* testMenu()
{
    SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
    return d ? qobject_cast<QComboBox*>(d->viewWithTag(1606)) : nullptr;
}

// Pixels of the intervals column of the first row near each of the two colours: RGB (64256,
// 12800, 12800) and (47872, 47872, 47872) as 8-bit (250, 50, 50) and (186, 186, 186).
struct ColumnColours {
    int red = 0, gray = 0;
};

ColumnColours intervalColumnColours()
{
    ColumnColours c;
    SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
    QTreeView* v = d ? d->browser.outlineView() : nullptr;
    const int col = d && d->browser.model() ? d->browser.model()->columnOfProperty(SpikeTimingBrowser::kIntervals) : -1;
    if (!v || col < 0 || !v->model() || v->model()->rowCount() == 0)
        return c;
    const QRect cell = v->visualRect(v->model()->index(0, col));
    const QImage img = v->viewport()->grab(cell).toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            c.red += std::abs(p.red() - 250) <= 6 && std::abs(p.green() - 50) <= 6 && std::abs(p.blue() - 50) <= 6;
            c.gray += std::abs(p.red() - 186) <= 6 && std::abs(p.green() - 186) <= 6 && std::abs(p.blue() - 186) <= 6;
        }
    return c;
}

} // namespace spikeIntervalsJourney

namespace SI = spikeIntervalsJourney;

JOURNEY(spiketiming_intervals_column_in_its_colours)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("sync.spike"));
    step(QStringLiteral("train B 2 ms after train A, written to a .spike file by Python"));
    python(QStringLiteral("import sys, struct, numpy\n"
                          "rng = numpy.random.default_rng(19)\n"
                          "duration = 100.0\n"
                          "a = numpy.sort(rng.uniform(0, duration, 500))\n"
                          "b = numpy.sort(a + 0.002 + rng.normal(0, 0.0003, a.size))\n"
                          "%1"
                          "write_spike_pair(sys.argv[1], a, b, duration)\n")
               .arg(journeySteps::spikePairWriterPython()),
           {path});
    journeySteps::startAndOpenInFront(path);
    // The panel's test pop-up: from "no test" one item down, "z-test".
    post([] {
        if (QComboBox* box = SI::testMenu()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("z-test chosen"), [] { return onMain([] { return SI::testMenu() ? SI::testMenu()->currentIndex() : -1; }) == 1; });
    // The column lies right of the window's width: the outline scrolled to its right end, as the
    // user does with its scroll bar.
    post([] {
        SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
        if (QTreeView* v = d ? d->browser.outlineView() : nullptr)
            v->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    });
    waitFor(QStringLiteral("the intervals column drawn in red and gray"), [] {
        const SI::ColumnColours c = onMain([] { return SI::intervalColumnColours(); });
        return c.red > 10 && c.gray > 10;
    });
    quit();
}

} // namespace qvj_journeysSpikeTimingIntervals
