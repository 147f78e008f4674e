// An A/D window's peak box brings up the peak panel; its plot switch opens the peak plot and
// shows the plot's controls at the panel's side. The panel widens by them, keeping the width of
// the measure's controls, and takes its first width back when the switch goes off.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"

#include <QStringList>

using namespace journey;

namespace qvj_journeysPeakPanelPlotPart {

JOURNEY(peak_panel_widens_for_its_plot_part_and_narrows_again)
{
    journeySteps::startAndOpenLevelSweeps(QStringLiteral("panel"), QStringLiteral("pan"));

    step(QStringLiteral("the peak box"));
    click(QStringLiteral("panel"), AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel"), [] {
        AdDialog::PeakDialog& panel = AdDialog::peakDialog();
        return panel.isOpen() && panel.window() && panel.window()->isVisibleNS();
    });
    const auto panelWidth = [] { return onMain([] { return AdDialog::peakDialog().window()->width(); }); };
    const auto selectWidth = [] {
        return onMain([] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakSelect)->width(); });
    };
    const int narrow = panelWidth();
    const int select = selectWidth();
    step(QStringLiteral("the panel is %1 wide, its measure pop-up %2").arg(narrow).arg(select));

    step(QStringLiteral("the plot switch on"));
    const auto plotSwitch = [] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakPlotSwitch); };
    clickAt(plotSwitch, onMain([plotSwitch] { return plotSwitch()->rect().center(); }));
    waitWindow(QStringLiteral("panel peak plot"));
    waitFor(QStringLiteral("the plot's controls"), [] { return !AdDialog::peakDialog().isControlHidden(AdDialog::kPeakReplot); });
    // The plot part: its clear button's width at least is added to the panel.
    const int part = onMain([] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakPlotClear)->width(); });
    waitFor(QStringLiteral("the panel widened by the plot part"), [narrow, part] {
        return AdDialog::peakDialog().window()->width() >= narrow + part;
    });
    check(selectWidth() == select, QStringLiteral("the measure pop-up keeps its width beside the plot part"));

    step(QStringLiteral("the plot switch off"));
    clickAt(plotSwitch, onMain([plotSwitch] { return plotSwitch()->rect().center(); }));
    waitFor(QStringLiteral("the plot's controls hidden"), [] { return AdDialog::peakDialog().isControlHidden(AdDialog::kPeakReplot); });
    waitFor(QStringLiteral("the panel at its first width"), [narrow] { return AdDialog::peakDialog().window()->width() == narrow; });
    check(selectWidth() == select, QStringLiteral("the measure pop-up at its first width"));
    quit();
}

} // namespace qvj_journeysPeakPanelPlotPart
