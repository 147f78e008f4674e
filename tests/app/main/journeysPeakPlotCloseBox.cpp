// A peak plot window's close box and File > Close put the window away without closing it: the
// plot filled by Replot from a file of four sweeps (the first measures nothing) keeps its window
// and its three points, each with the data ID and the recording time the file was written with,
// and the A/D window coming to the front with its plot on shows the plot again.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/data/AdPeakPlot.h"
#include "ephys/data/view/AdPeakPlotView.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "platform/gui/WindowNS.h"

#include <QStringList>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPeakPlotCloseBox {

namespace peakPlotCloseBoxJourney {

const QString kAd = QStringLiteral("shut");
const QString kPlot = QStringLiteral("shut peak plot");

// The plot's points as "data ID at seconds since the first plotted one", in order.
QStringList pointsOf(AdDialog* ad)
{
    return onMain([ad] {
        QStringList out;
        const auto& units = ad->peakPlot.units;
        for (const AdPeakPlot::Unit& u : units)
            out << QStringLiteral("%1 at %2")
                       .arg(QString::fromLatin1(u.dataID, int(qstrnlen(u.dataID, sizeof u.dataID))))
                       .arg(qint64(u.x) - qint64(units.front().x));
        return out;
    });
}

bool plotWindowOpenButHidden(AdDialog* ad)
{
    return onMain([ad] {
        auto* w = static_cast<AdPeakPlotWindowT*>(ad->peakPlot.window.get());
        return w && w->isOpen() && !w->isShown();
    });
}

} // namespace peakPlotCloseBoxJourney

JOURNEY(peak_plot_close_box_and_close_item_put_the_plot_away_and_it_comes_back)
{
    using namespace peakPlotCloseBoxJourney;
    const QStringList stored = journeySteps::startAndOpenLevelSweeps(kAd, QStringLiteral("shut"));
    check(stored.size() == 4, QStringLiteral("four recording times written"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));

    step(QStringLiteral("the peak box, the plot switch and Replot as offered"));
    journeySteps::openPeakPlotOf(kAd);
    journeySteps::replotAsOffered();
    waitFor(QStringLiteral("three sweeps plotted"), [ad] { return onMain([ad] { return ad->peakPlot.units.size() == 3; }); });
    // The file's own values: the sweeps after the first, 100 s apart as written.
    QStringList want;
    for (int k = 1; k < 4; ++k)
        want << QStringLiteral("shut00000%1 at %2").arg(k + 1).arg(stored[k].toLongLong() - stored[1].toLongLong());
    const QStringList before = pointsOf(ad);
    step(QStringLiteral("the plot's points: ") + before.join(QStringLiteral(", ")));
    check(before == want, QStringLiteral("the plot holds the file's three measured sweeps: ") + want.join(QStringLiteral(", ")));

    // The Log window comes to the front between, so that it, not the A/D window, becomes the main
    // window when the plot goes away (the A/D window coming to the front shows its plot again).
    step(QStringLiteral("the plot window's close box"));
    bringToFront(QStringLiteral("Log"));
    bringToFront(kPlot);
    post([] {
        if (QWidget* w = window(kPlot))
            w->close();
    });
    waitWindowGone(kPlot);
    check(plotWindowOpenButHidden(ad), QStringLiteral("the plot window is put away, not closed"));
    check(pointsOf(ad) == want, QStringLiteral("the plot keeps its points"));

    // The peak panel bears the A/D window's title too: the A/D window is made key as the window
    // manager makes a window clicked key (the plot shown again then takes the front itself).
    step(QStringLiteral("the A/D window in front shows the plot again"));
    post([ad] {
        if (WindowNS* w = ad->window())
            w->makeKeyWindow();
    });
    waitWindow(kPlot);
    check(pointsOf(ad) == want, QStringLiteral("the plot shown again holds the same points"));

    step(QStringLiteral("File > Close with the plot in front"));
    bringToFront(QStringLiteral("Log"));
    bringToFront(kPlot);
    check(menuItemEnabled({QStringLiteral("File"), QStringLiteral("Close")}),
          QStringLiteral("File > Close is offered for the peak plot"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(kPlot);
    check(plotWindowOpenButHidden(ad), QStringLiteral("File > Close puts the plot window away too"));
    check(pointsOf(ad) == want, QStringLiteral("the plot keeps its points after File > Close"));
    quit();
}

} // namespace qvj_journeysPeakPlotCloseBox
