// Camera sequence runs with "focus between frames": the full frames taken while each interval
// lasts go through the full frame's own filter (F1, its focus filter) even when the run's frames
// end at dark, and the panel shows them as a focus run (its focus button reads "stop", its take
// button stays "take").
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"

#include <QAbstractButton>

#include <cmath>

using namespace journey;

namespace qvj_journeysCameraFullFramesBetweenFrames {

namespace {

const QString kCameraPanel = QStringLiteral("CCD");

// The run's boxes are pressed through their own clicks: a pointer press at a button's left edge
// does not reach it in the sequence part of the panel.
void pressBox(int tag)
{
    step(QStringLiteral("press item %1 of \"%2\"").arg(tag).arg(kCameraPanel));
    post([tag] {
        if (auto* b = qobject_cast<QAbstractButton*>(control(kCameraPanel, tag)))
            b->click();
    });
}

QString buttonText(int tag)
{
    auto* b = qobject_cast<QAbstractButton*>(control(kCameraPanel, tag));
    return b ? b->text() : QString();
}

} // namespace

JOURNEY(camera_full_frames_between_frames_use_the_full_frames_filter)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kCameraPanel});
    waitWindow(kCameraPanel);

    step(QStringLiteral("the filter drive in use, dark between the run's frames"));
    setChecked(kCameraPanel, 65, true);
    waitFor(QStringLiteral("the drive connected"), [] {
        return onMain([] {
            FilterDrive* d = FilterDrive::shared();
            return d && d->useFilter && d->isOnline();
        });
    });
    pressBox(72);
    waitFor(QStringLiteral("dark between frames on"), [] { return BioImageDialog::panel(0)->seqImage.darkBetween; });
    check(onMain([] { return BioImageDialog::panel(0)->fullImage.focusFilterKind; }) == 1,
          QStringLiteral("the full frame's focus filter is F1"));

    step(QStringLiteral("full frames between frames a second apart"));
    pressBox(47);
    waitFor(QStringLiteral("focus between frames on"), [] { return BioImageDialog::panel(0)->seqImage.isFocusInDiscont; });
    doubleClick(kCameraPanel, 55);
    type(kCameraPanel, 55, QStringLiteral("1000"));
    key(kCameraPanel, Qt::Key_Return);
    waitFor(QStringLiteral("the interval taken"), [] {
        const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
        return std::abs(double(s.frameIntervalCount()) * s.timeUnitMs - 1000.0) < 1.0;
    });

    step(QStringLiteral("the run"));
    click(kCameraPanel, 1);
    // The full frames of an interval go on for most of it: the drive stands at F1 (position 1)
    // for them, though the run's frame before them ended at dark.
    waitFor(
        QStringLiteral("full frames taken through F1 between the run's frames"),
        [] {
            return onMain([] {
                const BioImageDialog* p = BioImageDialog::panel(0);
                const FilterDrive* d = FilterDrive::shared();
                return (p->status & BioImageDialog::kSeq) && (p->status & BioImageDialog::kFocus) && d &&
                       d->position() == 1;
            });
        },
        120000);
    // The two buttons are titled together, from one status word: the take button is read in the
    // same turn as the focus button that says the full frames are going.
    QString takeTitle;
    waitFor(
        QStringLiteral("the focus button reads stop while the run goes"),
        [&takeTitle] {
            return onMain([&takeTitle] {
                if (!(BioImageDialog::panel(0)->status & BioImageDialog::kSeq) || buttonText(34) != QStringLiteral("stop"))
                    return false;
                takeTitle = buttonText(28);
                return true;
            });
        },
        120000);
    check(takeTitle == QStringLiteral("take"),
          QStringLiteral("the take button reads \"take\" during the full frames (reads \"%1\")").arg(takeTitle));

    waitFor(
        QStringLiteral("the run's frames taken"),
        [] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->seqImage.hasUnsavedRun;
        },
        120000);
    check(onMain([] { return int64_t(BioImageDialog::panel(0)->seqImage.runStatus); }) == 0,
          QStringLiteral("the run ended without an error"));
    check(onMain([] { return FilterDrive::shared()->position(); }) == 0, QStringLiteral("the drive is back at dark"));

    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysCameraFullFramesBetweenFrames
