// A camera run linked to the on-line A/D window whose frames are all leading planes (one frame,
// the dark plane): it has no frames for an A/D sweep to go with, so the on-line window records
// none.
#include "tests/app/main/journey.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/LinkCCDAD.h"
#include "devices/DeviceElement.h"

#include <QAbstractButton>

using namespace journey;

JOURNEY(camera_linked_run_of_a_dark_plane_alone_records_no_sweep)
{
    const QString panel = QStringLiteral("CCD");
    const QString oscillo = QStringLiteral("Oscillo");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), oscillo});
    waitWindow(oscillo);
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);

    step(QStringLiteral("the filter drive in use, so that the dark plane is the drive's"));
    setChecked(panel, 65, true);
    waitFor(QStringLiteral("the drive connected"), [] {
        return onMain([] {
            FilterDrive* d = FilterDrive::shared();
            return d && d->useFilter && d->isOnline();
        });
    });

    step(QStringLiteral("the camera linked to the on-line window"));
    setChecked(panel, 111, true);
    waitFor(QStringLiteral("the link active"), [] { return onMain([] { return LinkCCDAD::shared().isActive(); }); });
    // A sweep armed by a run would leave the on-line window's record waiting to be saved.
    check(onMain([] { return LinkCCDAD::shared().adWindow->isSaved(); }),
          QStringLiteral("the on-line window holds no sweep to save yet"));

    step(QStringLiteral("a run of one frame with the dark plane"));
    doubleClick(panel, 17);
    type(panel, 17, QStringLiteral("1"));
    key(panel, Qt::Key_Return);
    waitFor(QStringLiteral("one frame asked for"), [] { return BioImageDialog::panel(0)->seqImage.requestedFrameN == 1; });
    // The box is pressed once through its own click: a pointer press at its left edge does not
    // reach it in the sequence part of the panel.
    post([] {
        if (auto* b = qobject_cast<QAbstractButton*>(control(QStringLiteral("CCD"), 14)))
            b->click();
    });
    waitFor(QStringLiteral("the dark plane switched on"),
            [] { return (BioImageDialog::panel(0)->seqImage.planeFlags & 0x0001) != 0; });
    click(panel, 1);
    waitFor(
        QStringLiteral("the run taken"),
        [] {
            BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->seqImage.runsEnded > 0 && p->seqImage.hasUnsavedRun;
        },
        120000);
    check(onMain([] { return BioImageDialog::panel(0)->seqImage.frameCount.load(); }) == 1,
          QStringLiteral("the run holds its dark plane"));
    check(onMain([] { return int64_t(BioImageDialog::panel(0)->seqImage.runStatus); }) == 0,
          QStringLiteral("the run ended without an error"));
    check(onMain([] { return LinkCCDAD::shared().adWindow->isSaved(); }),
          QStringLiteral("the on-line window recorded no sweep"));

    step(QStringLiteral("quit, the run left unsaved"));
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}
