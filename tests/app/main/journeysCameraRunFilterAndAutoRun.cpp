// Camera sequence runs and the rest of the rig: the filter drive back at dark once a run ends,
// auto-run's full frames taken between a run's frames, a run a segment series saved not asked
// about again at the quit, a saved run that keeps the ROI drawn on the full frame, and the
// run's backup file opened with the run's camera settings.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "devices/DeviceElement.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <cmath>

using namespace journey;

namespace qvj_journeysCameraRunFilterAndAutoRun {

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

// The panel's run button pressed, and its run of ten frames taken and not yet saved.
void takeTheRun()
{
    click(kPanel, 1);
    waitFor(
        QStringLiteral("the run taken"),
        [] {
            BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->seqImage.hasUnsavedRun && p->seqImage.frameCount.load() == 10;
        },
        120000);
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
    takeTheRun();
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

JOURNEY(camera_run_saved_from_the_panel_keeps_the_roi_drawn_on_the_full_frame)
{
    openPanel();
    step(QStringLiteral("a take, and a ROI drawn over its frame"));
    journeySteps::takeFullFrame(kPanel);
    const auto view = []() -> QWidget* {
        CameraImageWindowT* w = journeySteps::cameraFullFrameWindow();
        return w ? static_cast<QWidget*>(w->view()) : nullptr;
    };
    waitFor(QStringLiteral("the full frame shown"), [view] { return view() && view()->isVisible(); });
    // The full frame shows one camera pixel per point: the drag spans pixels 20 to 80 and 30 to 70.
    check(onMain([] { return BioImageDialog::panel(0)->fullImage.magnification; }) == 100.0,
          QStringLiteral("the full frame is shown at 100 %"));
    drag(view, QPoint(20, 30), QPoint(80, 70));
    waitFor(QStringLiteral("the sequence's ROI"), [] { return BioImageDialog::panel(0)->seqImage.roiList.count() == 1; });

    step(QStringLiteral("the sequence's file, a run and its save"));
    const QString path = QDir(folder()).filePath(QStringLiteral("rois.dts"));
    QFile::remove(path);
    click(kPanel, 54);
    answerSavePanel(path);
    waitFor(QStringLiteral("the file chosen"),
            [path] { return BioImageDialog::panel(0)->seqImageURL.toLocalFile() == path; });
    takeTheRun();
    click(kPanel, 2);
    waitFileWritten(path);
    waitFor(QStringLiteral("the run saved"), [] { return !BioImageDialog::panel(0)->seqImage.hasUnsavedRun; });

    step(QStringLiteral("the saved run read back"));
    const QList<double> got = onMain([path] {
        SeqImageOffline back;
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        if (openImageDataFile(&back, &loc, false) != 0 || back.roiList.count() != 1)
            return QList<double>{double(back.roiList.count())};
        const rectT<double> r = roiBoundsAtFrame(back.roiList.elementAt(0), 0);
        return QList<double>{1, r.o.x, r.o.y, r.s.x, r.s.y};
    });
    check(got == QList<double>{1, 20, 30, 60, 40},
          QStringLiteral("the saved run holds the ROI over pixels 20-80 x 30-70 (read back: %1 values, first %2)")
              .arg(got.size())
              .arg(got.value(0)));
    quit();
}

// The backup file a run leaves on the desktop, opened from File › Open as one would after a
// crash: it holds the run's frames with the camera, exposure and interval they were taken with.
JOURNEY(camera_backup_file_opens_with_the_runs_camera_settings)
{
    openPanel();
    step(QStringLiteral("a run of the panel's frames"));
    takeTheRun();
    // What the panel ran with: its exposure and interval counts and its camera.
    const QList<qint64> run = onMain([] {
        BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
        return QList<qint64>{qint64(s.cameraType()), qint64(s.exposureCount()), qint64(s.frameIntervalCount())};
    });
    check(run.value(1) > 0 && run.value(2) > 0, QStringLiteral("the panel offers an exposure and an interval"));
    const QString backup = folder() + QStringLiteral("/home/Desktop/image file backup (BioImageDialog_0_seq).dts");
    check(QFile::exists(backup), QStringLiteral("the backup file %1 was written").arg(backup));

    step(QStringLiteral("the backup opened"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({backup});
    waitFor(QStringLiteral("the backup open"), [] {
        SeqImageOnDisk* image = journeySteps::lastImage();
        return image && image->frameCount == 10;
    });
    const QList<qint64> opened = onMain([] {
        SeqImageOnDisk* image = journeySteps::lastImage();
        return QList<qint64>{qint64(image->stored.cameraType), qint64(image->stored.durationUnit),
                             qint64(image->stored.intervalUnit)};
    });
    check(opened == run, QStringLiteral("the backup names camera %1, exposure %2 and interval %3 units (the run's: %4, %5, %6)")
                             .arg(opened.value(0))
                             .arg(opened.value(1))
                             .arg(opened.value(2))
                             .arg(run.value(0))
                             .arg(run.value(1))
                             .arg(run.value(2)));
    quitWithoutSavingTheRun();
}

} // namespace qvj_journeysCameraRunFilterAndAutoRun
