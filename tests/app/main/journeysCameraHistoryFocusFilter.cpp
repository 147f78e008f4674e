// The exposure history of a camera panel remembers the filter a focus ran through: with the filter
// drive in use, a focus through F2 and then one through F1 leave two entries in the history
// pop-up, the older one named F2, and choosing it makes F2 the focus filter again. The entry of a
// focus through F2 came out as F1 (its single first-F2 channel counted as two channels), the
// same as the next focus's, so the history held one entry and F2 could not be had back from it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QStringList>

using namespace journey;

namespace qvj_journeysCameraHistoryFocusFilter {

namespace cameraHistoryFocusFilterJourney {

const QString kHistoryPanel = QStringLiteral("CCD");

// The panel's pop-up button `tag` with its menu rebuilt as it is before it shows (main thread).
QMenu* historyPanelPopup(int tag)
{
    auto* b = qobject_cast<QPushButton*>(control(kHistoryPanel, tag));
    QMenu* m = b ? b->menu() : nullptr;
    if (m)
        emit m->aboutToShow();
    return m;
}

// The titles of the enabled items of the history pop-up, as it shows them (main thread).
QStringList enabledHistoryTitles()
{
    QStringList titles;
    if (QMenu* m = historyPanelPopup(62))
        for (QAction* a : m->actions())
            if (a->isEnabled() && !a->isSeparator())
                titles << a->text();
    return titles;
}

// Chooses the channel pop-up's item `item` and waits for it to be the focus filter `kind`.
void chooseFocusFilter(const QString& item, int kind)
{
    step(QStringLiteral("channel pop-up › ") + item);
    check(onMain([item] {
              QMenu* m = historyPanelPopup(67);
              QAction* a = m ? journeySteps::shownMenuItem(m, item) : nullptr;
              return a && a->isEnabled();
          }),
          QStringLiteral("the channel pop-up offers ") + item);
    post([item] {
        if (QMenu* m = historyPanelPopup(67))
            if (QAction* a = journeySteps::shownMenuItem(m, item))
                a->trigger();
    });
    waitFor(item + QStringLiteral(" is the focus filter"),
            [kind] { return onMain([] { return BioImageDialog::panel(0)->fullImage.focusFilterKind; }) == kind; });
}

// A focus run started and stopped with the focus button.
void focusOnAndOff()
{
    step(QStringLiteral("focus on, then off"));
    click(kHistoryPanel, 34);
    waitFor(QStringLiteral("the focus run going with its frame"), [] {
        return onMain([] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return (p->status & BioImageDialog::kFocus) && p->fullImage.dataLoaded;
        });
    });
    click(kHistoryPanel, 34);
    waitFor(QStringLiteral("the focus stopped"), [] { return onMain([] { return BioImageDialog::panel(0)->status == 0; }); });
}

} // namespace cameraHistoryFocusFilterJourney

using namespace cameraHistoryFocusFilterJourney;

JOURNEY(camera_history_entry_of_a_focus_through_f2_brings_f2_back)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kHistoryPanel});
    waitWindow(kHistoryPanel);

    step(QStringLiteral("the filter drive in use"));
    setChecked(kHistoryPanel, 65, true);
    waitFor(QStringLiteral("the drive connected"), [] {
        return onMain([] {
            FilterDrive* d = FilterDrive::shared();
            return d && d->useFilter && d->isOnline();
        });
    });

    chooseFocusFilter(QStringLiteral("F2"), 2);
    focusOnAndOff();
    chooseFocusFilter(QStringLiteral("F1"), 1);
    focusOnAndOff();

    step(QStringLiteral("the history pop-up"));
    const QStringList titles = onMain(enabledHistoryTitles);
    step(QStringLiteral("its entries to choose: ") + titles.join(QStringLiteral(" | ")));
    // The newest entry, the F1 focus's, is the panel's settings now and is greyed; the F2 one is
    // offered.
    check(titles.size() == 1 && titles.front().endsWith(QStringLiteral(" F2")),
          QStringLiteral("the history offers the focus through F2, named F2"));

    step(QStringLiteral("history pop-up › ") + titles.front());
    const QString entry = titles.front();
    post([entry] {
        if (QMenu* m = historyPanelPopup(62))
            if (QAction* a = journeySteps::shownMenuItem(m, entry))
                a->trigger();
    });
    waitFor(QStringLiteral("F2 the focus filter again"),
            [] { return onMain([] { return BioImageDialog::panel(0)->fullImage.focusFilterKind; }) == 2; });
    quit();
}

} // namespace qvj_journeysCameraHistoryFocusFilter
