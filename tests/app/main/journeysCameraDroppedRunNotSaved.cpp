// A camera run dropped without the question: with "Do not confirm seq data save" chosen from the
// panel's options pop-up, a new sequence binning releases the run's frames at once, and the
// panel's save button goes grey with them (it stayed offered, and pressed it said "Save failed!").
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QAction>
#include <QPushButton>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysCameraDroppedRunNotSaved {

namespace {

const QString kDropPanel = QStringLiteral("CCD");

bool saveButtonOffered()
{
    return onMain([] {
        QWidget* save = control(kDropPanel, 2);
        return save && save->isEnabled();
    });
}

} // namespace

JOURNEY(camera_run_dropped_unasked_leaves_no_save_offered)
{
    journeySteps::startAndOpenCameraPanel();

    step(QStringLiteral("a run of three frames 20 ms apart"));
    journeySteps::typeIntoPanelField(kDropPanel, 17, QStringLiteral("3"));
    waitFor(QStringLiteral("the frame count taken"),
            [] { return onMain([] { return BioImageDialog::panel(0)->seqImage.requestedFrameN == 3; }); });
    journeySteps::typeIntoPanelField(kDropPanel, 55, QStringLiteral("20"));
    waitFor(QStringLiteral("the interval taken"), [] {
        return onMain([] {
            const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
            return std::abs(double(s.frameIntervalCount()) * s.timeUnitMs - 20.0) < 1e-9;
        });
    });
    click(kDropPanel, 1);
    waitFor(QStringLiteral("the run ended with its frames held"), [] {
        return onMain([] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->seqImage.runsEnded == 1 && p->seqImage.frameCount == 3 &&
                   p->seqImage.hasUnsavedRun;
        });
    });
    check(saveButtonOffered(), QStringLiteral("save is offered for the run"));

    journeySteps::chooseCameraPanelOption(kDropPanel, QStringLiteral("Do not confirm seq data save"));
    waitFor(QStringLiteral("the question switched off"),
            [] { return onMain([] { return BioImageDialog::panel(0)->seqImage.skipConfirmSave; }); });

    step(QStringLiteral("a sequence binning of 2, which drops the frames unasked"));
    const int before = onMain([] { return BioImageDialog::panel(0)->seqImage.binningX; });
    check(before != 2, QStringLiteral("the binning is not 2 yet (%1)").arg(before));
    journeySteps::typeIntoPanelField(kDropPanel, 11, QStringLiteral("2"));
    waitFor(QStringLiteral("the binning taken and the frames gone"), [] {
        return onMain([] {
            const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
            return s.binningX == 2 && s.frameCount == 0 && !s.dataLoaded;
        });
    });
    check(!saveButtonOffered(), QStringLiteral("save is no longer offered: the run went with its frames"));
    quit();
}

} // namespace qvj_journeysCameraDroppedRunNotSaved
