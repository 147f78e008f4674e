// A camera panel's focus run with the filter drive in use: the live frames are taken through the
// focus filter chosen in the channel pop-up (F2 here), not through the dark position the drive
// stands at once it is connected, and the drive goes back to dark when the focus is stopped.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

using namespace journey;

namespace qvj_journeysCameraFocusFilter {

namespace {

const QString kFocusFilterPanel = QStringLiteral("CCD");

// The item of the panel's pop-up `tag` titled `item`, as the pop-up shows it (its menu rebuilt
// first), or null.
QAction* focusFilterPopupItem(int tag, const QString& item)
{
    auto* b = qobject_cast<QPushButton*>(control(kFocusFilterPanel, tag));
    return journeySteps::shownMenuItem(b ? b->menu() : nullptr, item);
}

int32_t drivePosition()
{
    return onMain([] {
        const FilterDrive* d = FilterDrive::shared();
        return d ? d->position() : -1;
    });
}

} // namespace

JOURNEY(camera_focus_run_takes_its_frames_through_the_focus_filter)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kFocusFilterPanel});
    waitWindow(kFocusFilterPanel);

    step(QStringLiteral("the filter drive in use"));
    setChecked(kFocusFilterPanel, 65, true);
    waitFor(QStringLiteral("the drive connected"), [] {
        return onMain([] {
            FilterDrive* d = FilterDrive::shared();
            return d && d->useFilter && d->isOnline();
        });
    });
    check(drivePosition() == 0, QStringLiteral("the drive stands at dark once connected"));

    step(QStringLiteral("channel pop-up › F2"));
    check(onMain([] {
              QAction* a = focusFilterPopupItem(67, QStringLiteral("F2"));
              return a && a->isEnabled();
          }),
          QStringLiteral("the channel pop-up offers F2"));
    post([] {
        if (QAction* a = focusFilterPopupItem(67, QStringLiteral("F2")))
            a->trigger();
    });
    waitFor(QStringLiteral("F2 is the focus filter"),
            [] { return onMain([] { return BioImageDialog::panel(0)->fullImage.focusFilterKind; }) == 2; });

    step(QStringLiteral("focus on"));
    click(kFocusFilterPanel, 34);
    // F2 is position 2 of the drive; the drive stays there while the focus goes on.
    waitFor(QStringLiteral("live frames taken with the drive at F2"), [] {
        return onMain([] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            const FilterDrive* d = FilterDrive::shared();
            return (p->status & BioImageDialog::kFocus) && p->fullImage.dataLoaded && d && d->position() == 2;
        });
    });

    step(QStringLiteral("focus off"));
    click(kFocusFilterPanel, 34);
    waitFor(QStringLiteral("the focus stopped"), [] { return onMain([] { return BioImageDialog::panel(0)->status == 0; }); });
    check(drivePosition() == 0, QStringLiteral("the drive is back at dark"));
    check(onMain([] { return int64_t(BioImageDialog::panel(0)->fullImage.lastResult); }) == 0,
          QStringLiteral("the focus run ended without an error"));
    quit();
}

} // namespace qvj_journeysCameraFocusFilter
