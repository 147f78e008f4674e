// Events: an A/D recording's events detected and gathered into an event ensemble, as a user does
// it from the A/D window's menus, the detection dialog and the event information window.
#include "tests/app/main/journey.h"
#include "tests/support/testPaths.h"

#include "events/eventEnsemble.h"
#include "events/view/EventEnsembleController.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

#include <string>

using namespace journey;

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

// Chooses an item of a pull-down button's menu (the event information's "Action"), as its
// popup shows it: the menu's validation runs first, and the journey fails when the item is
// missing or disabled.
void choosePullDown(const QString& title, const QString& buttonText, const QString& item)
{
    step(QStringLiteral("choose \"%1\" from \"%2\" of \"%3\"").arg(item, buttonText, title));
    auto find = [title, buttonText, item]() -> QAction* {
        auto* b = qobject_cast<QToolButton*>(button(title, buttonText));
        QMenu* m = b ? b->menu() : nullptr;
        if (!m)
            return nullptr;
        emit m->aboutToShow();
        for (QAction* a : m->actions())
            if (a->text() == item)
                return a;
        return nullptr;
    };
    check(onMain([&] { return find() != nullptr; }), QStringLiteral("no item \"%1\" under \"%2\"").arg(item, buttonText));
    check(onMain([&] { return find()->isEnabled(); }), QStringLiteral("the item \"%1\" is disabled").arg(item));
    post([find] {
        if (QAction* a = find(); a && a->isEnabled())
            a->trigger();
    });
}

} // namespace

JOURNEY(events_ad_detection_to_ensemble)
{
    const QString sample = QString::fromStdString(std::string(QV_SAMPLES_DIR) + "/abf/17o05027_ic_ramp.abf");
    // What numpy (through neo, which reads the file on its own) finds in the first sweep: runs at
    // or above 1 mV at least 1 ms (20 points) long, gaps of up to 0.2 ms bridged.
    const int expected = python(QStringLiteral(
                                    "import sys, neo, numpy as np\n"
                                    "b = neo.io.AxonIO(sys.argv[1]).read_block()\n"
                                    "s = np.asarray(b.segments[0].analogsignals[0], dtype=np.float32).ravel()\n"
                                    "a = (s >= 1).astype(np.int8)\n"
                                    "d = np.diff(np.concatenate(([0], a, [0])))\n"
                                    "runs = []\n"
                                    "for st, en in zip(np.flatnonzero(d == 1), np.flatnonzero(d == -1) - 1):\n"
                                    "    if runs and st - runs[-1][1] - 1 <= 4:\n"
                                    "        runs[-1][1] = en\n"
                                    "    else:\n"
                                    "        runs.append([st, en])\n"
                                    "print(sum(1 for st, en in runs if en - st + 1 >= 20))\n"),
                                {sample})
                             .trimmed()
                             .toInt();
    check(expected > 0, QStringLiteral("the peer finds spikes in the sample"));

    start();
    waitWindow(QStringLiteral("Log"));
    pause(2600);   // the about box goes
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({sample});
    waitWindow(QStringLiteral("re:17o05027"));
    bringToFront(QStringLiteral("re:17o05027"));

    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    waitWindow(QStringLiteral("re:^Event Detect"));
    const QString dialog = QStringLiteral("re:^Event Detect");
    type(dialog, 27, QStringLiteral("1"));     // set 1: threshold 1 mV
    type(dialog, 28, QStringLiteral("1"));     // shortest event 1 ms
    type(dialog, 30, QStringLiteral("0.2"));   // gap 0.2 ms
    click(dialog, QStringLiteral("Detect"));
    waitFor(QStringLiteral("the dialog's event count"), [dialog] {
        QWidget* count = control(dialog, 33);
        return count && count->property("text").toString() != QStringLiteral("-") &&
               !count->property("text").toString().isEmpty();
    });
    const int found = onMain([dialog] { return control(dialog, 33)->property("text").toString().toInt(); });
    check(found == expected, QStringLiteral("set 1 found %1 events, numpy %2").arg(found).arg(expected));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    waitWindow(QStringLiteral("Event Info"));
    choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"), QStringLiteral("Create event ensemble"));
    waitFor(QStringLiteral("the event ensemble window"), [] { return ensembleWindows().size() == 1; });
    const bool holdsTheRecording = onMain([found] {
        EventEnsemble* e = ensembleWindows().front()->ensemble();
        if (!e || e->exps.size() != 1)
            return false;
        // The recording, named by its data ID, with the events set 1 detected over all periods.
        const EventEnsembleClusterIDs all(-1, -1);
        return e->exps[0]->name.contains(QStringLiteral("17o05027")) && e->eventNduringPeriod(-1, 0, all) == found;
    });
    check(holdsTheRecording, QStringLiteral("the ensemble holds the recording as its experiment"));
    quit();
}
