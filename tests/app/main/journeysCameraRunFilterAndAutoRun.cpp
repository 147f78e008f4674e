// Camera sequence runs and the rest of the rig: the filter drive back at dark once a run ends,
// auto-run's full frames taken between a run's frames, and a run a segment series saved not
// asked about again at the quit.
#include "tests/app/main/journey.h"

#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>

#include <cmath>

using namespace journey;

namespace cameraRunRigJourney {

const QString kPanel = QStringLiteral("CCD");

void openPanel()
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kPanel});
    waitWindow(kPanel);
}

void quitWithoutSavingTheRun()
{
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace cameraRunRigJourney

using namespace cameraRunRigJourney;

JOURNEY(camera_run_leaves_the_filter_drive_at_dark)
{
    openPanel();
    step(QStringLiteral("the filter drive in use"));
    setChecked(kPanel, 65, true);
    waitFor(QStringLiteral("the drive connected"), [] {
        return onMain([] {
            FilterDrive* d = FilterDrive::shared();
            return d && d->useFilter && d->isOnline();
        });
    });
    step(QStringLiteral("a run of the panel's frames"));
    click(kPanel, 1);
    waitFor(
        QStringLiteral("the run taken"),
        [] {
            BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->seqImage.hasUnsavedRun && p->seqImage.frameCount.load() == 10;
        },
        120000);
    // Between the frames the drive stood at F1 (no dark frames between them); position 0 is dark.
    check(onMain([] { return FilterDrive::shared()->position(); }) == 0, QStringLiteral("the drive is back at dark"));
    quitWithoutSavingTheRun();
}

JOURNEY(camera_auto_run_takes_full_frames_between_the_frames_of_a_run)
{
    openPanel();
    step(QStringLiteral("a run of frames half a second apart"));
    doubleClick(kPanel, 55);
    type(kPanel, 55, QStringLiteral("500"));
    key(kPanel, Qt::Key_Return);
    waitFor(QStringLiteral("the interval taken"), [] {
        const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
        return std::abs(double(s.frameIntervalCount()) * s.timeUnitMs - 500.0) < 1.0;
    });
    click(kPanel, 1);
    waitFor(QStringLiteral("the run going"), [] { return (BioImageDialog::panel(0)->status & BioImageDialog::kSeq) != 0; });
    step(QStringLiteral("auto-run switched on during the run"));
    click(kPanel, 4003);
    waitFor(
        QStringLiteral("a full frame taken while the run goes on"),
        [] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return (p->status & BioImageDialog::kSeq) && p->autoRun.count >= 1 && p->fullImage.dataLoaded;
        },
        120000);
    waitFor(
        QStringLiteral("the run's ten frames taken"),
        [] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return !(p->status & BioImageDialog::kSeq) && p->seqImage.hasUnsavedRun;
        },
        120000);
    check(onMain([] { return BioImageDialog::panel(0)->seqImage.frameCount.load(); }) == 10,
          QStringLiteral("every frame of the run taken"));
    check(onMain([] { return int64_t(BioImageDialog::panel(0)->seqImage.runStatus); }) == 0,
          QStringLiteral("the run ended without an error"));
    step(QStringLiteral("auto-run off again"));
    click(kPanel, 4003);
    waitFor(QStringLiteral("the panel idle"), [] {
        const BioImageDialog* p = BioImageDialog::panel(0);
        return p->status == 0 && !p->autoRun.on && !p->autoRun.pending;
    });
    quitWithoutSavingTheRun();
}

JOURNEY(camera_runs_saved_by_a_segment_series_are_not_asked_about_at_the_quit)
{
    openPanel();
    step(QStringLiteral("the sequence's file"));
    const QString path = QDir(folder()).filePath(QStringLiteral("series.dts"));
    QFile::remove(path);
    click(kPanel, 54);
    answerSavePanel(path);
    waitFor(QStringLiteral("the file chosen"),
            [path] { return BioImageDialog::panel(0)->seqImageURL.toLocalFile() == path; });
    step(QStringLiteral("a train of sequence segments, each saved"));
    setChecked(kPanel, 70, true);
    setChecked(kPanel, 49, true);
    // The segment buttons are pressed through their own clicks: a pointer press at a button's
    // left edge does not reach it in the sequence part of the panel.
    post([] {
        if (auto* b = qobject_cast<QAbstractButton*>(control(kPanel, 99)))
            b->click();
    });
    waitFor(QStringLiteral("the series set"), [] {
        const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
        return s.isSegmentsSeq && s.isSegmentsAutoSave && s.isSegmentsTrain;
    });
    const int segments = onMain([] { return int(BioImageDialog::panel(0)->seqImage.segmentsTrainN); });
    // The segments box is pressed through its own click, as the train button above.
    post([] {
        if (auto* b = qobject_cast<QAbstractButton*>(control(kPanel, 39)))
            b->click();
    });
    waitFor(QStringLiteral("the series going"), [] { return BioImageDialog::panel(0)->seqImage.isSegmentsAutoRun; });
    waitFor(
        QStringLiteral("the series over"),
        [segments] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return !p->seqImage.isSegmentsAutoRun && p->status == 0 && p->seqImage.runsEnded == segments;
        },
        300000);
    check(QFile::exists(path), QStringLiteral("the segments saved"));
    check(!onMain([] { return BioImageDialog::panel(0)->seqImage.hasUnsavedRun; }),
          QStringLiteral("the last segment is saved"));
    step(QStringLiteral("quit: nothing to ask"));
    quit();
}
