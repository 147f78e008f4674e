// A camera run with an extra plane while the filter drive is in use: the drive has no extra
// filter, so the run asks for it by hand (the drive standing at F1) and then takes its frames
// with the drive.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"

#include <QAbstractButton>

using namespace journey;

namespace qvj_journeysCameraExtraFilterByHand {

JOURNEY(camera_run_asks_by_hand_for_an_extra_filter_the_drive_lacks)
{
    const QString panel = journeySteps::startAndOpenCameraPanel();

    step(QStringLiteral("the filter drive in use"));
    setChecked(panel, 65, true);
    waitFor(QStringLiteral("the drive connected"), [] {
        return onMain([] {
            FilterDrive* d = FilterDrive::shared();
            return d && d->useFilter && d->isOnline();
        });
    });
    check(onMain([] { return !FilterDrive::shared()->offersExtra(1); }), QStringLiteral("the drive has no extra 1"));

    step(QStringLiteral("a run with an extra 1 plane"));
    // The box is pressed once through its own click: a pointer press at its left edge does not
    // reach it in the sequence part of the panel.
    post([] {
        if (auto* b = qobject_cast<QAbstractButton*>(control(QStringLiteral("CCD"), 10)))
            b->click();
    });
    waitFor(QStringLiteral("the extra plane switched on"),
            [] { return (BioImageDialog::panel(0)->seqImage.planeFlags & 0x0004) != 0; });
    click(panel, 1);
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("Change filter to extra 1, then press Ok."), QStringLiteral("the run asked: ") + said);
    waitFor(
        QStringLiteral("the run taken"),
        [] {
            BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->seqImage.frameCount.load() > 1 && p->seqImage.hasUnsavedRun;
        },
        120000);
    // The regular frames are the drive's: nothing more was asked, and the drive is still in use.
    check(onMain([] { return FilterDrive::shared()->useFilter && FilterDrive::shared()->isOnline(); }),
          QStringLiteral("the drive still in use"));
    step(QStringLiteral("quit, the run left unsaved"));
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysCameraExtraFilterByHand
