// Events: an A/D recording's events detected and gathered into an event ensemble, as a user does
// it from the A/D window's menus, the detection dialog and the event information window.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include "events/eventEnsemble.h"
#include "events/view/EventEnsembleController.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>
#include <QUrl>

#include <memory>

#include <string>

using namespace journey;

namespace qvj_journeysEvents {

namespace {

// The event ensemble windows on screen.
QList<EventEnsembleController*> ensembleWindows()
{
    QList<EventEnsembleController*> out;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = dynamic_cast<WindowNS*>(top); w && w->isVisible())
            if (auto* c = dynamic_cast<EventEnsembleController*>(w->windowController()))
                out << c;
    return out;
}

} // namespace

JOURNEY(events_ad_detection_to_ensemble)
{
    const int found = journeySteps::detectRampEvents();
    journeySteps::choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"),
                                 QStringLiteral("Create event ensemble"));
    waitFor(QStringLiteral("the event ensemble window"), [] { return ensembleWindows().size() == 1; });
    const bool holdsTheRecording = onMain([found] {
        EventEnsemble* e = ensembleWindows().front()->ensemble();
        if (!e || e->exps.size() != 1)
            return false;
        // The recording, named by its data ID, with the events set 1 detected over all periods.
        const EventEnsembleClusterIDs all(-1, -1);
        return e->exps[0]->name.contains(QStringLiteral("17o05027")) && e->eventNduringPeriod(-1, 0, all) == found;
    });
    check(holdsTheRecording, QStringLiteral("the ensemble holds the recording as its experiment, with its events"));

    // The new ensemble saved as a file, which reads back with the same events.
    const QString saved = folder() + QStringLiteral("/ramp.events");
    bringToFront(QStringLiteral("re:^$"));   // a new ensemble has no title yet
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(saved);
    waitFor(QStringLiteral("the ensemble saved"), [] { return !ensembleWindows().front()->ensemble()->isDirty; });
    const int64_t readBack = onMain([saved] {
        std::unique_ptr<EventEnsemble> back;
        if (EventEnsemble::readFile(QUrl::fromLocalFile(saved), &back) != 0 || !back)
            return int64_t(-1);
        return back->eventNduringPeriod(-1, 0, EventEnsembleClusterIDs(-1, -1));
    });
    check(readBack == found, QStringLiteral("the saved ensemble reads back with %1 events (%2)").arg(found).arg(readBack));
    quit();
}

} // namespace qvj_journeysEvents
