// A camera sequence paused: the pause refreshes the panel, and the controls the run locks (the dark
// and first-frame boxes, the channel boxes) stay greyed while take and focus come back; once the
// run is stopped they are offered again.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QStringList>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysCameraPausedRunKeepsLocksGrey {

namespace {

const QString kLockPanel = QStringLiteral("CCD");

// The run's locked boxes: dark frame, background as first frame, 2, 3 and 4 channels.
constexpr int kLockedBoxes[] = {14, 15, 33, 88, 97};

// The locked boxes the panel offers now.
QStringList offeredLockedBoxes()
{
    QStringList offered;
    for (int tag : kLockedBoxes)
        if (QWidget* c = control(kLockPanel, tag); c && c->isEnabled())
            offered << QString::number(tag);
    return offered;
}

bool lockRunGoing()
{
    return (BioImageDialog::panel(0)->status & BioImageDialog::kSeq) != 0;
}

bool lockPanelIdle()
{
    return BioImageDialog::panel(0)->status == 0;
}

} // namespace

JOURNEY(camera_paused_run_keeps_its_locked_boxes_greyed)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kLockPanel});
    waitWindow(kLockPanel);

    step(QStringLiteral("a run of a thousand frames a second apart"));
    doubleClick(kLockPanel, 17);
    type(kLockPanel, 17, QStringLiteral("1000"));
    key(kLockPanel, Qt::Key_Return);
    waitFor(QStringLiteral("the frame count taken"), [] { return BioImageDialog::panel(0)->seqImage.requestedFrameN == 1000; });
    doubleClick(kLockPanel, 55);
    type(kLockPanel, 55, QStringLiteral("1000"));
    key(kLockPanel, Qt::Key_Return);
    waitFor(QStringLiteral("the interval taken"), [] {
        const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
        return std::abs(double(s.frameIntervalCount()) * s.timeUnitMs - 1000.0) < 1.0;
    });
    const QStringList idle = onMain(offeredLockedBoxes);
    check(idle.size() == int(std::size(kLockedBoxes)),
          QStringLiteral("the boxes are offered before the run (offered: %1)").arg(idle.join(QStringLiteral(", "))));

    step(QStringLiteral("the run started and paused"));
    click(kLockPanel, 1);
    waitFor(QStringLiteral("the run going"), lockRunGoing);
    // Its first frame in, so the run holds frames to ask about at the quit.
    waitFor(QStringLiteral("the run's first frame"), [] { return BioImageDialog::panel(0)->seqImage.frameCount.load() >= 1; });
    click(kLockPanel, 21);
    waitFor(QStringLiteral("the run paused"),
            [] { return (BioImageDialog::panel(0)->status & BioImageDialog::kSeqWait) != 0; });
    const QStringList paused = onMain(offeredLockedBoxes);
    check(paused.isEmpty(),
          QStringLiteral("the run's locked boxes stay greyed while it is paused (offered: %1)").arg(paused.join(QStringLiteral(", "))));
    check(onMain([] { return control(kLockPanel, 28)->isEnabled() && control(kLockPanel, 34)->isEnabled(); }),
          QStringLiteral("take and focus are offered while the run is paused"));

    step(QStringLiteral("the run stopped"));
    click(kLockPanel, 40);
    waitFor(QStringLiteral("the run stopped"), lockPanelIdle);
    const QStringList after = onMain(offeredLockedBoxes);
    check(after.size() == int(std::size(kLockedBoxes)),
          QStringLiteral("the boxes are offered again after the run (offered: %1)").arg(after.join(QStringLiteral(", "))));

    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysCameraPausedRunKeepsLocksGrey
