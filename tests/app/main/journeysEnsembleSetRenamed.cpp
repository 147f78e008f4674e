// A saved event ensemble whose detection set the user renames: closing its window asks whether to
// save, and Save writes the new name into the ensemble's file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "events/view/EventEnsembleController.h"
#include "platform/gui/WindowNS.h"
#include "ui/SlideTextEditNS.h"

#include <QTest>

using namespace journey;

namespace qvj_journeysEnsembleSetRenamed {

namespace {

EventEnsembleController* ensembleOf(const QString& title)
{
    auto* w = dynamic_cast<WindowNS*>(window(title));
    return w ? dynamic_cast<EventEnsembleController*>(w->windowController()) : nullptr;
}

} // namespace

JOURNEY(events_ensemble_renamed_set_asks_and_is_saved)
{
    journeySteps::detectRampEvents();
    journeySteps::createEventEnsemble();
    const QString saved = folder() + QStringLiteral("/renamed.events");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(saved);
    const QString title = QStringLiteral("renamed.events");
    waitWindow(title);
    waitFor(QStringLiteral("the saved ensemble clean"), [title] {
        EventEnsembleController* c = ensembleOf(title);
        return c && !c->ensemble()->isDirty;
    });
    bringToFront(title);

    // The name field of the first detection set, typed into and left with Tab as a user does.
    step(QStringLiteral("type \"fast spikes\" into the first detection set's name"));
    post([title] {
        if (EventEnsembleController* c = ensembleOf(title)) {
            TextFieldNS* e = c->eventSetNameField(0);
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, QStringLiteral("fast spikes"));
            QTest::keyClick(e, Qt::Key_Tab);
        }
    });
    waitFor(QStringLiteral("the name taken by the ensemble"), [title] {
        EventEnsembleController* c = ensembleOf(title);
        return c && c->ensemble()->eventSetName(0) == QStringLiteral("fast spikes");
    });

    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    const QString question = QStringLiteral("has:Content is not saved. Save?");
    waitWindow(question);
    click(question, QStringLiteral("Save"));
    waitWindowGone(title);

    // The file read by Python's own reader of the keyed archive: the set's new name is in it.
    const QString names = python(QStringLiteral(R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    archive = plistlib.load(f)
print('\n'.join(o for o in archive['$objects'] if isinstance(o, str)))
)"),
                                 {saved});
    check(names.split(QLatin1Char('\n')).contains(QStringLiteral("fast spikes")),
          QStringLiteral("the saved ensemble holds the set's new name"));
    quit();
}

} // namespace qvj_journeysEnsembleSetRenamed
