// A camera sequence paused and then stopped: take and focus stay greyed while the run goes on and
// come back while it is paused, and the next run starts with its pause button reading "pause" and
// its stop button "stop", as a run that was never paused does.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QAbstractButton>

#include <cmath>

using namespace journey;

namespace qvj_journeysCameraPauseStopRestart {

namespace {

const QString kRunPanel = QStringLiteral("CCD");

QString runButtonText(int tag)
{
    auto* b = qobject_cast<QAbstractButton*>(control(kRunPanel, tag));
    return b ? b->text() : QString();
}

bool runGoing()
{
    return (BioImageDialog::panel(0)->status & BioImageDialog::kSeq) != 0;
}

bool panelIdle()
{
    return BioImageDialog::panel(0)->status == 0;
}

} // namespace

JOURNEY(camera_run_after_a_paused_and_stopped_run_starts_with_pause_and_stop)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kRunPanel});
    waitWindow(kRunPanel);

    step(QStringLiteral("a run of a thousand frames a second apart"));
    doubleClick(kRunPanel, 17);
    type(kRunPanel, 17, QStringLiteral("1000"));
    key(kRunPanel, Qt::Key_Return);
    waitFor(QStringLiteral("the frame count taken"), [] { return BioImageDialog::panel(0)->seqImage.requestedFrameN == 1000; });
    doubleClick(kRunPanel, 55);
    type(kRunPanel, 55, QStringLiteral("1000"));
    key(kRunPanel, Qt::Key_Return);
    waitFor(QStringLiteral("the interval taken"), [] {
        const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
        return std::abs(double(s.frameIntervalCount()) * s.timeUnitMs - 1000.0) < 1.0;
    });

    step(QStringLiteral("the run started, paused and stopped"));
    click(kRunPanel, 1);
    waitFor(QStringLiteral("the run going"), runGoing);
    check(onMain([] { return !control(kRunPanel, 28)->isEnabled() && !control(kRunPanel, 34)->isEnabled(); }),
          QStringLiteral("take and focus are greyed while the run goes on"));
    click(kRunPanel, 21);
    waitFor(QStringLiteral("the run paused"),
            [] { return (BioImageDialog::panel(0)->status & BioImageDialog::kSeqWait) != 0; });
    check(onMain([] { return runButtonText(21); }) == QStringLiteral("resume"), QStringLiteral("the pause button reads resume"));
    check(onMain([] { return control(kRunPanel, 28)->isEnabled() && control(kRunPanel, 34)->isEnabled(); }),
          QStringLiteral("take and focus are offered while the run is paused"));
    click(kRunPanel, 40);
    waitFor(QStringLiteral("the run stopped"), panelIdle);

    step(QStringLiteral("the next run"));
    click(kRunPanel, 1);
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    waitFor(QStringLiteral("the next run going"), runGoing);
    const QStringList titles = onMain([] { return QStringList{runButtonText(21), runButtonText(40)}; });
    check(titles == QStringList{QStringLiteral("pause"), QStringLiteral("stop")},
          QStringLiteral("the next run's buttons read pause and stop (read: %1)").arg(titles.join(QStringLiteral(", "))));
    check(onMain([] { return control(kRunPanel, 40)->isEnabled(); }), QStringLiteral("its stop button is enabled"));
    click(kRunPanel, 40);
    waitFor(QStringLiteral("the next run stopped"), panelIdle);

    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysCameraPauseStopRestart
