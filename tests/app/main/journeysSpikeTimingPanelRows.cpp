// The spike-timing window's panel as a user sets it: a ".spike" file of a pair of trains, train
// B firing 2 ms after train A, opened from the open panel. A row height typed into "row height"
// and confirmed with Return sets the outline's rows; with "log bins" ticked the SI column, which
// has no peak window to test then, shows its excess without the red of a significant synchrony.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/SpikeTimingDialog.h"

#include <QDir>
#include <QImage>
#include <QTreeView>

using namespace journey;

namespace qvj_journeysSpikeTimingPanelRows {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace spikePanelRowsJourney {

QTreeView* outline()
{
    SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
    return d ? d->browser.outlineView() : nullptr;
}

// The height of the outline's first row; 0 without one.
int firstRowHeight()
{
    QTreeView* v = outline();
    if (!v || !v->model() || v->model()->rowCount() == 0)
        return 0;
    return v->visualRect(v->model()->index(0, 0)).height();
}

// The pixels of the first row's SI cell as drawn: pure red ones and dark ones (text in the
// palette's text colour).
struct CellInk {
    int red = -1, dark = -1;
};

CellInk synchronyCellInk()
{
    CellInk ink;
    SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
    QTreeView* v = outline();
    const int col = d && d->browser.model() ? d->browser.model()->columnOfProperty(SpikeTimingBrowser::kSynchrony) : -1;
    if (!v || col < 0 || !v->model() || v->model()->rowCount() == 0)
        return ink;
    const QRect cell = v->visualRect(v->model()->index(0, col));
    const QImage img = v->viewport()->grab(cell).toImage();
    ink.red = ink.dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            ink.red += p.red() > 200 && p.green() < 90 && p.blue() < 90;
            ink.dark += p.red() < 90 && p.green() < 90 && p.blue() < 90;
        }
    return ink;
}

} // namespace spikePanelRowsJourney

namespace SP = spikePanelRowsJourney;

JOURNEY(spiketiming_typed_row_height_and_log_bins_synchrony)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("rows.spike"));
    step(QStringLiteral("train B 2 ms after train A, written to a .spike file by Python"));
    python(QStringLiteral("import sys, struct, numpy\n"
                          "rng = numpy.random.default_rng(29)\n"
                          "duration = 100.0\n"
                          "a = numpy.sort(rng.uniform(0, duration, 500))\n"
                          "b = numpy.sort(a + 0.002 + rng.normal(0, 0.0003, a.size))\n"
                          "%1"
                          "write_spike_pair(sys.argv[1], a, b, duration)\n")
               .arg(journeySteps::spikePairWriterPython()),
           {path});
    journeySteps::startAndOpenInFront(path);
    const QString title = QStringLiteral("rows.spike");
    waitFor(QStringLiteral("the outline's row, 15 points high"), [] { return onMain([] { return SP::firstRowHeight(); }) == 15; });

    doubleClick(title, 1604);
    type(title, 1604, QStringLiteral("32"));
    key(title, Qt::Key_Return);
    waitFor(QStringLiteral("the rows 32 points high"), [] { return onMain([] { return SP::firstRowHeight(); }) == 32; });

    // The pair's synchrony, significant in linear bins, is drawn in red.
    waitFor(QStringLiteral("the SI cell drawn with its red excess"), [] {
        const SP::CellInk ink = onMain([] { return SP::synchronyCellInk(); });
        return ink.red > 10;
    });
    setChecked(title, 1609, true);
    waitFor(QStringLiteral("log bins on"), [] {
        return onMain([] {
            SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
            return d && d->browser.settings().logScale == 1;
        });
    });
    const SP::CellInk ink = onMain([] { return SP::synchronyCellInk(); });
    step(QStringLiteral("the SI cell with log bins: %1 red and %2 dark pixels").arg(ink.red).arg(ink.dark));
    check(ink.dark > 10, QStringLiteral("the SI cell shows its excess in the text colour"));
    check(ink.red == 0, QStringLiteral("no red of a significant synchrony without a peak window"));
    quit();
}

} // namespace qvj_journeysSpikeTimingPanelRows
