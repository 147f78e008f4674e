// A data file of four records 100 s apart opened by File › Open comes up as a record browser.
// With the peak box on, the panel's plot switch on and the plot replotted as the panel offers,
// the plot runs from the second record (the first has every measure off) to the fourth. Edit ›
// Log, with "auto goto next packet" on as it starts, writes each shown record's summary to the
// Log and moves to the next one; the plot's dashed record cursor follows on screen, so with the
// third record shown it stands halfway across the plot (its recorded time halfway between the
// second's and the fourth's). It stayed where the record shown first had put it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/data/view/AdPeakPlotView.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QImage>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysRecordBrowserPeakCursor {

namespace {

AdMeta* cursorBrowserWindow() { return dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow()); }

// Whether the peak plot window, as last painted on the screen, shows a dashed line darker than
// the plot beside it over at least a third of the middle half of its height within a column of
// `fraction` of its width (±2 pixels). Runs on the main thread.
bool cursorShownAt(double fraction)
{
    AdMeta* meta = cursorBrowserWindow();
    auto* plot = meta ? static_cast<AdPeakPlotWindowT*>(meta->peakPlot.window.get()) : nullptr;
    QWidget* view = plot ? plot->coreView() : nullptr;
    QWidget* top = view ? view->window() : nullptr;
    QScreen* screen = top ? top->screen() : nullptr;
    if (!screen)
        return false;
    const QImage shown = screen->grabWindow(top->winId()).toImage();
    const QPoint origin = view->mapTo(top, QPoint(0, 0));
    const int x = origin.x() + int(std::lround(fraction * view->width()));
    const int y0 = origin.y() + view->height() / 4, y1 = origin.y() + 3 * view->height() / 4;
    if (y0 < 0 || y1 > shown.height())
        return false;
    for (int c = x - 2; c <= x + 2; ++c) {
        const int beside = c - 6;
        if (beside < 0 || c >= shown.width())
            continue;
        int dark = 0;
        for (int y = y0; y < y1; ++y)
            dark += qGray(shown.pixel(beside, y)) - qGray(shown.pixel(c, y)) >= 60 ? 1 : 0;
        if (3 * dark >= y1 - y0)
            return true;
    }
    return false;
}

} // namespace

JOURNEY(record_browser_peak_cursor_follows_the_logged_records)
{
    const QStringList stored = journeySteps::startAndOpenLevelSweeps(QStringLiteral("cursor"), QStringLiteral("curs"));
    check(stored.size() == 4, QStringLiteral("four recording times written"));
    // The third record's place on a plot from the second record's time to the fourth's.
    const double third = double(stored[2].toLongLong() - stored[1].toLongLong()) /
                         double(stored[3].toLongLong() - stored[1].toLongLong());
    waitFor(QStringLiteral("the record browser with its four records"), [] {
        return onMain([] {
            AdMeta* meta = cursorBrowserWindow();
            return meta && !meta->scanning && meta->tree.count() == 4 && meta->dataIDString() == QStringLiteral("curs000001");
        });
    });

    // The replot brings the plot forward: the browser is then no longer the key window.
    AdMeta* const browser = onMain([] { return cursorBrowserWindow(); });
    check(browser != nullptr, QStringLiteral("the record browser"));

    step(QStringLiteral("the peak box, the plot switch and replot"));
    journeySteps::openPeakPlotOf(QStringLiteral("cursor"));
    journeySteps::replotAsOffered();
    waitFor(QStringLiteral("the plot of the second to the fourth record, the first shown"), [browser] {
        return onMain([browser] {
            return browser->peakPlot.units.size() == 3 && browser->dataIDString() == QStringLiteral("curs000001");
        });
    });

    const QString before = journeySteps::logText();
    const QStringList logged = {QStringLiteral("curs000001"), QStringLiteral("curs000002")};
    for (int k = 0; k < 2; ++k) {
        step(QStringLiteral("Edit › Log with the record browser in front"));
        bringToFront(QStringLiteral("cursor"));
        chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log")});
        const QString next = QStringLiteral("curs00000%1").arg(k + 2);
        waitFor(QStringLiteral("%1 in the Log and %2 shown").arg(logged[k], next), [before, k, logged, next] {
            const QString added = journeySteps::logText().mid(before.size());
            return added.count(QStringLiteral("chan#=1")) == k + 1 && added.contains(logged[k]) &&
                   onMain([next] { return cursorBrowserWindow() && cursorBrowserWindow()->dataIDString() == next; });
        });
    }
    waitFor(QStringLiteral("the dashed record cursor halfway across the plot on screen"),
            [third] { return onMain([third] { return cursorShownAt(third); }); });
    quit();
}

} // namespace qvj_journeysRecordBrowserPeakCursor
