// A new event ensemble's parameter clustering switched on by its box, and its settings sheet left
// with Escape: the sheet goes, the box is off again and the next drawing of the plots (the
// "waveforms" box ticked) has no cluster columns and the summary line no clusters, as Cancel
// leaves them. Escape used to close the sheet and leave the clustering on, unconfirmed.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"
#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsemblePlotController.h"

#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>

using namespace journey;

namespace qvj_journeysEnsembleClusterSheetEscape {

namespace ensembleClusterSheetEscapeJourney {

EventEnsemblePlotController* plotOf()
{
    EventEnsembleController* c = journeySteps::newEnsembleController();
    return c ? c->plotController() : nullptr;
}

// Clicks a check box of the new ensemble's plot area in the middle of its box and title.
void clickBox(const QString& what, const std::function<QCheckBox*(EventEnsemblePlotController*)>& of)
{
    journeySteps::clickCheckBox(what, [of]() -> QWidget* {
        EventEnsemblePlotController* pc = plotOf();
        return pc ? of(pc) : nullptr;
    });
}

} // namespace ensembleClusterSheetEscapeJourney

JOURNEY(events_ensemble_cluster_sheet_escape_switches_the_clustering_off)
{
    using namespace ensembleClusterSheetEscapeJourney;
    journeySteps::detectRampEvents();
    journeySteps::createEventEnsemble();
    waitFor(QStringLiteral("the ensemble's plot"), [] {
        EventEnsemblePlotController* pc = plotOf();
        return pc && !pc->grid().cells.empty();
    });
    clickBox(QStringLiteral("the parameter clustering box"),
             [](EventEnsemblePlotController* pc) { return pc->paramClusterCheckbox(); });
    waitWindow(QStringLiteral("Cluster analysis"));   // a sheet: no modal loop of its own
    key(QStringLiteral("Cluster analysis"), Qt::Key_Escape);
    waitWindowGone(QStringLiteral("Cluster analysis"));
    waitFor(QStringLiteral("the clustering box off"), [] {
        EventEnsemblePlotController* pc = plotOf();
        return pc && !pc->paramClusterCheckbox()->isChecked();
    });
    clickBox(QStringLiteral("\"waveforms\""), [](EventEnsemblePlotController* pc) { return pc->showsWaveformCheckbox(); });
    waitFor(QStringLiteral("the plots drawn again with the waveform row, nothing under way"), [] {
        EventEnsemblePlotController* pc = plotOf();
        return programIdle() && pc && pc->grid().rowN == 2;
    });
    const bool clustered = onMain([] {
        EventEnsembleController* c = journeySteps::newEnsembleController();
        return c->ensemble()->plot1->isEventParamCluster || c->plotController()->grid().colN != 1
               || c->totalEventN()->text().contains(QStringLiteral("cluster"));
    });
    check(!clustered, QStringLiteral("the plots are drawn without clusters after Escape"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(folder() + QStringLiteral("/escaped.events"));
    waitWindow(QStringLiteral("escaped.events"));
    quit();
}

} // namespace qvj_journeysEnsembleClusterSheetEscape
