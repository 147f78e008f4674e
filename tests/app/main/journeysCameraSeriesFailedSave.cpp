// A segment series saved into a file whose folder has gone away: each segment's save fails, and
// the failure is said even though the next segment is due at once (an interval of 0 s), since the
// next segment would take the unsaved frames' place.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>

using namespace journey;

namespace qvj_journeysCameraSeriesFailedSave {

JOURNEY(camera_series_says_a_failed_segment_save_when_the_next_segment_is_due)
{
    const QString panel = journeySteps::startAndOpenCameraPanel();

    step(QStringLiteral("the sequence's file, in a folder that then goes away"));
    const QString gone = QDir(folder()).filePath(QStringLiteral("unplugged"));
    QDir().mkpath(gone);
    const QString path = QDir(gone).filePath(QStringLiteral("series.dts"));
    click(panel, 54);
    answerSavePanel(path);
    waitFor(QStringLiteral("the file chosen"),
            [path] { return BioImageDialog::panel(0)->seqImageURL.toLocalFile() == path; });
    QFile::remove(path);
    check(QDir().rmdir(gone), QStringLiteral("the folder removed"));

    step(QStringLiteral("a train of one segment, saved, each due at once"));
    setChecked(panel, 70, true);
    setChecked(panel, 49, true);
    // The train button is pressed through its own click: a pointer press at a button's left edge
    // does not reach it in the sequence part of the panel.
    post([] {
        if (auto* b = qobject_cast<QAbstractButton*>(control(QStringLiteral("CCD"), 99)))
            b->click();
    });
    waitFor(QStringLiteral("the series set"), [] {
        const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
        return s.isSegmentsSeq && s.isSegmentsAutoSave && s.isSegmentsTrain;
    });
    doubleClick(panel, 8);
    type(panel, 8, QStringLiteral("0"));
    key(panel, Qt::Key_Return);
    waitFor(QStringLiteral("segments 0 s apart"),
            [] { return BioImageDialog::panel(0)->seqImage.segmentsIntervalMsec == 0; });
    doubleClick(panel, 82);
    type(panel, 82, QStringLiteral("1"));
    key(panel, Qt::Key_Return);
    waitFor(QStringLiteral("a train of one segment"), [] { return BioImageDialog::panel(0)->seqImage.segmentsTrainN == 1; });
    post([] {
        if (auto* b = qobject_cast<QAbstractButton*>(control(QStringLiteral("CCD"), 39)))
            b->click();
    });
    const QString said = answerAlert(QStringLiteral("Ok"), 120000);
    check(!said.isEmpty(), QStringLiteral("the failed save is said"));
    step(QStringLiteral("the alert said: ") + said);
    waitFor(
        QStringLiteral("the series over"),
        [] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return !p->seqImage.isSegmentsAutoRun && p->status == 0 && p->seqImage.runsEnded == 1;
        },
        120000);
    check(!QFile::exists(path), QStringLiteral("nothing was written"));
    check(onMain([] { return BioImageDialog::panel(0)->seqImage.hasUnsavedRun; }),
          QStringLiteral("the segment's frames are still held, unsaved (the alert said: ") + said + ")");

    step(QStringLiteral("quit, the run left unsaved"));
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysCameraSeriesFailedSave
