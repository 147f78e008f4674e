// The correlogram column of a spike-timing window as a user sees it: a ".spike" file of a pair
// of trains, train B firing 2 ms after train A, opened from the open panel with the panel's
// first range (±100 ms). Its grid has a line every 10 ms from -100 ms up to 90 ms, none at the
// range's end: the plot's right edge stays clear.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/SpikeTimingDialog.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTreeView>

using namespace journey;

namespace qvj_journeysSpikeTimingCorrelogramGrid {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace spikeGridJourney {

// The first row's correlogram cell as drawn (null when there is none yet).
QImage correlogramCell()
{
    SpikeTimingDialog* d = journeySteps::shownSpikeTimingWindow();
    QTreeView* v = d ? d->browser.outlineView() : nullptr;
    const int col =
        d && d->browser.model() ? d->browser.model()->columnOfProperty(SpikeTimingBrowser::kCorrelogram) : -1;
    if (!v || col < 0 || !v->model() || v->model()->rowCount() == 0)
        return QImage();
    const QRect cell = v->visualRect(v->model()->index(0, col));
    if (cell.width() < 60 || cell.height() < 4)
        return QImage();
    return v->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether column x of the cell's second row is a light-gray grid line (RGB 192, 192, 192).
bool gridAt(const QImage& img, int x)
{
    if (x < 0 || x >= img.width())
        return false;
    const QColor c = img.pixelColor(x, 1);
    return c.red() == 192 && c.green() == 192 && c.blue() == 192;
}

// The line of time t (ms) lies at t's share of the plot's width, the cell less one point.
int columnOf(const QImage& img, int ms) { return (ms + 100) * (img.width() - 1) / 200; }

// A line of time t there, or a column left of it where t's share falls on a whole column and the
// drawing's rounding takes the column before.
bool lineNear(const QImage& img, int ms)
{
    return gridAt(img, columnOf(img, ms)) || gridAt(img, columnOf(img, ms) - 1);
}

} // namespace spikeGridJourney

namespace SG = spikeGridJourney;

JOURNEY(spiketiming_correlogram_grid_stops_below_the_ranges_end)
{
    const QString path = QDir(folder()).filePath(QStringLiteral("grid.spike"));
    step(QStringLiteral("train B 2 ms after train A, spikes at least 0.4 s apart, written by Python"));
    python(QStringLiteral("import sys, struct, numpy\n"
                          "rng = numpy.random.default_rng(7)\n"
                          "duration = 50.0\n"
                          "a = numpy.arange(0.3, 49.5, 0.5) + rng.uniform(0, 0.1, 99)\n"
                          "b = a + 0.002\n"
                          "%1"
                          "write_spike_pair(sys.argv[1], a, b, duration)\n")
               .arg(journeySteps::spikePairWriterPython()),
           {path});
    journeySteps::startAndOpenInFront(path);
    // The lines far from the pairs' lag of 2 ms (at -90, -50 and 90 ms) show the cell drawn.
    waitFor(QStringLiteral("the correlogram cell drawn with its grid"), [] {
        return onMain([] {
            const QImage img = SG::correlogramCell();
            return !img.isNull() && SG::lineNear(img, -90) && SG::lineNear(img, -50) && SG::lineNear(img, 90);
        });
    });
    const QString edge = onMain([] {
        const QImage img = SG::correlogramCell();
        QStringList lines;
        // The last line (90 ms) lies well left of the plot's last two columns.
        for (int x = SG::columnOf(img, 90) + 2; x < img.width(); ++x)
            if (SG::gridAt(img, x))
                lines << QString::number(x);
        return QStringLiteral("%1 wide; grid right of 90 ms at: %2").arg(img.width()).arg(lines.join(QLatin1Char(' ')));
    });
    step(edge);
    check(edge.endsWith(QStringLiteral("at: ")), QStringLiteral("no grid line at the range's end"));
    quit();
}

} // namespace qvj_journeysSpikeTimingCorrelogramGrid
