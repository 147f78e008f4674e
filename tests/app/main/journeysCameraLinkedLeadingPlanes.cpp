// A camera run linked to the on-line A/D window whose frames are all leading planes (one frame,
// the dark plane): it has no frames for an A/D sweep to go with, so the on-line window records
// none.
#include "tests/app/main/journey.h"

#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/LinkCCDAD.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "app/qvrn_cocoa.h"
#include "devices/DeviceElement.h"
#include "ephys/online/view/AdOnline.h"
#include "plot/view/PlotWindowT.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotLinkedSweep.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPixmap>

using namespace journey;

namespace qvj_journeysCameraLinkedLeadingPlanes {

namespace cameraLinkedSweepJourney {

// Pixels of the first A/D channel's colour in the lower band of the sequence's raw plot, from its
// upper edge (in percent of the plot's height) down (main thread); -1 without the plot.
int linkedSweepPixels()
{
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(&BioImageDialog::panel(0)->seqImage)) {
        if (!w->isOpen() || !w->plot() || w->plot()->kind != 1001 || !w->plotView() || !w->coreView())
            continue;
        const QImage shown = w->plotView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const RGBColor ink = linkedSweepColor(0);
        const QRgb colour = qRgb(qRound(ink.red / 257.0), qRound(ink.green / 257.0), qRound(ink.blue / 257.0));
        const rectT<double> r = w->plotRect();
        const double top = r.minY() + 0.01 * seqPlotOptions().adBandEdge1 * (r.maxY() - r.minY());
        int n = 0;
        for (int y = int(top) + 1; y < int(r.maxY()); ++y)
            for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
                const QPoint q = w->coreView()->mapTo(w->plotView(), QPoint(x, y));
                n += shown.rect().contains(q) && shown.pixel(q) == colour;
            }
        return n;
    }
    return -1;
}

// Starts the program and opens the on-line window `oscillo`, then the camera panel `panel`, from
// the Window menu.
void startWithTheOnlineWindowAndTheCamera(const QString& oscillo, const QString& panel)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), oscillo});
    waitWindow(oscillo);
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);
}

} // namespace cameraLinkedSweepJourney

using namespace cameraLinkedSweepJourney;

JOURNEY(camera_linked_run_of_a_dark_plane_alone_records_no_sweep)
{
    const QString panel = QStringLiteral("CCD");
    startWithTheOnlineWindowAndTheCamera(QStringLiteral("Oscillo"), panel);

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

// A linked camera run with a ROI: the sequence's time-course plot, which the run opens, draws the
// on-line window's sweep (the one the run recorded beside its frames) in the band under its
// curves ("Show linked AD sweep" is on from the start).
JOURNEY(camera_linked_run_plot_shows_the_online_sweep)
{
    const QString panel = QStringLiteral("CCD");
    startWithTheOnlineWindowAndTheCamera(QStringLiteral("Oscillo"), panel);

    step(QStringLiteral("take"));
    journeySteps::takeFullFrame(panel);
    waitWindow(QStringLiteral("CCD full frame"), 10000);

    step(QStringLiteral("a ROI drawn on the full frame"));
    journeySteps::drawRoiOverTheFullFramesMiddle();

    step(QStringLiteral("the camera linked to the on-line window"));
    setChecked(panel, 111, true);
    waitFor(QStringLiteral("the link active"), [] { return onMain([] { return LinkCCDAD::shared().isActive(); }); });

    step(QStringLiteral("a linked run of three frames"));
    doubleClick(panel, 17);
    type(panel, 17, QStringLiteral("3"));
    key(panel, Qt::Key_Return);
    waitFor(QStringLiteral("three frames asked for"), [] { return BioImageDialog::panel(0)->seqImage.requestedFrameN == 3; });
    click(panel, 1);
    waitFor(
        QStringLiteral("the run taken"),
        [] {
            BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->seqImage.runsEnded > 0 && p->seqImage.hasUnsavedRun;
        },
        120000);
    check(onMain([] { return int64_t(BioImageDialog::panel(0)->seqImage.runStatus); }) == 0,
          QStringLiteral("the run ended without an error"));
    waitFor(QStringLiteral("the on-line window holding the run's sweep"), [] {
        return onMain([] { return gAdOnline && !gAdOnline->running && gAdOnline->databuf_valid && gAdOnline->pointsRead() > 0; });
    });

    step(QStringLiteral("the sequence's plot"));
    waitFor(QStringLiteral("the raw plot draws the on-line window's sweep under its curves"), [] {
        return onMain([] {
            for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(&BioImageDialog::panel(0)->seqImage))
                if (w->isOpen() && w->plot() && w->plot()->kind == 1001)
                    return w->plot()->showsLinkedAdBand() && w->plot()->linkedAdRecord() == gAdOnline;
            return false;
        });
    });

    // The sweep is drawn in the A/D channel's colour in the band below the curves.
    waitFor(QStringLiteral("pixels of the sweep's colour in the band"), [] { return onMain(linkedSweepPixels) > 10; });

    step(QStringLiteral("quit, the run left unsaved"));
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysCameraLinkedLeadingPlanes
