// An event ensemble of an A/D recording saved, opened again from its file, and its events'
// waveforms shown, as a user does it from the menus and the ensemble window's check box.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/eventEnsemble.h"
#include "events/eventEnsemblePlot.h"
#include "events/view/EventEnsembleController.h"
#include "events/view/EventEnsemblePlotController.h"
#include "platform/gui/WindowNS.h"

#include <QApplication>

using namespace journey;

namespace qvj_journeysEnsembleReopened {

JOURNEY(events_ad_ensemble_reopened_shows_its_waveforms)
{
    const int found = journeySteps::detectRampEvents();
    journeySteps::createEventEnsemble();
    const QString saved = folder() + QStringLiteral("/spikes.events");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(saved);
    waitWindow(QStringLiteral("spikes.events"));   // saved: titled by its file, extension and all

    // Opened again from the file: its window is titled by the file without extension.
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitWindow(QStringLiteral("spikes"));
    bringToFront(QStringLiteral("spikes"));
    click(QStringLiteral("spikes"), QStringLiteral("waveforms"));
    // One waveform per detected event, cut from the stored recording around its peak.
    waitFor(QStringLiteral("the reopened ensemble shows a waveform row"), [] {
        EventEnsembleController* c = journeySteps::ensembleTitled(QStringLiteral("spikes"));
        return c && c->plotController() && c->plotController()->grid().rowN >= 2;
    });
    const int64_t shown = onMain([] {
        EventEnsembleController* c = journeySteps::ensembleTitled(QStringLiteral("spikes"));
        if (!c)
            return int64_t(-1);
        const EventEnsemblePlotGrid& g = c->plotController()->grid();
        int64_t n = 0;
        for (const EventEnsemblePlotDataSet& s : g.cells[size_t(g.colN)].sets)   // row 1, column 0
            n += (!s.x.empty() && s.x.front() <= 0 && s.x.back() >= 0) ? 1 : 0;
        return n;
    });
    check(shown == found, QStringLiteral("the reopened ensemble shows %1 waveforms around their peaks, one per event "
                                         "detected (%2)")
                              .arg(shown)
                              .arg(found));
    // Showing the waveforms is a change of the reopened ensemble: saved into its own file.
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitFor(QStringLiteral("the reopened ensemble saved"), [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* w = dynamic_cast<WindowNS*>(top); w && w->isVisible())
                if (auto* c = dynamic_cast<EventEnsembleController*>(w->windowController()); c && c->ensemble()->isDirty)
                    return false;
        return true;
    });
    quit();
}

} // namespace qvj_journeysEnsembleReopened
