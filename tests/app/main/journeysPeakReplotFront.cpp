// A data file of four sweeps whose first has every measure off: with its peak plot open behind
// the A/D window, the peak panel's Replot asks its choices on a sheet of the panel and, answered
// as offered, fills the plot from the shown sweep to the file's end and brings the plot forward.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/data/AdPeakPlot.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "platform/gui/WindowNS.h"

#include <QStringList>

using namespace journey;

namespace qvj_journeysPeakReplotFront {

JOURNEY(peak_replot_asks_on_a_sheet_of_the_panel_and_brings_the_plot_forward)
{
    const QStringList stored = journeySteps::startAndOpenLevelSweeps(QStringLiteral("fronts"), QStringLiteral("frnt"));
    check(stored.size() == 4, QStringLiteral("four recording times written"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));

    step(QStringLiteral("the peak box and the plot switch"));
    journeySteps::openPeakPlotOf(QStringLiteral("fronts"));
    waitFor(QStringLiteral("the replot button"), [] { return !AdDialog::peakDialog().isControlHidden(AdDialog::kPeakReplot); });

    step(QStringLiteral("the A/D window over the plot, then Replot"));
    bringToFront(QStringLiteral("fronts"));
    const auto isKey = [](const QString& title) {
        return onMain([title] {
            auto* w = qobject_cast<WindowNS*>(window(title));
            return w && w->isKeyWindow();
        });
    };
    check(!isKey(QStringLiteral("fronts peak plot")), QStringLiteral("the plot is behind the A/D window"));
    const auto replot = [] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakReplot); };
    clickAt(replot, onMain([replot] { return replot()->rect().center(); }));
    waitWindow(QStringLiteral("replot"));
    const bool onThePanel = onMain([] {
        auto* dialog = qobject_cast<WindowNS*>(window(QStringLiteral("replot")));
        return dialog && dialog->isSheet() && dialog->sheetParent() == AdDialog::peakDialog().window();
    });
    check(onThePanel, QStringLiteral("the replot choices hang as a sheet from the peak panel"));
    click(QStringLiteral("replot"), 1);
    waitWindowGone(QStringLiteral("replot"));

    // Offered: the stored results, from the shown (first) sweep on; the first sweep measures
    // nothing, so the three sweeps after it are the plot's points.
    waitFor(QStringLiteral("three sweeps plotted"), [ad] { return onMain([ad] { return ad->peakPlot.units.size() == 3; }); });
    waitFor(QStringLiteral("the plot in front"), [isKey] { return isKey(QStringLiteral("fronts peak plot")); });
    check(onMain([ad] { return ad->peakPlot.units.size(); }) == 3, QStringLiteral("three sweeps, no more"));
    quit();
}

} // namespace qvj_journeysPeakReplotFront
