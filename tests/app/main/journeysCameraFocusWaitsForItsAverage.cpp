// A camera panel's focus run with a running average: a binning typed while the average is still
// filling stops the run, waits for it to end however long the average takes (fifteen frames of a
// second here), and starts it again at the new binning, with no alert. The stop used to give up
// after 10 s, and the restart was then refused while the old run still held the camera.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <cstdint>

using namespace journey;

namespace qvj_journeysCameraFocusWaitsForItsAverage {

namespace {

const QString kAveragePanel = QStringLiteral("CCD");

bool averagePanelFocusing()
{
    return onMain([] {
        const BioImageDialog* p = BioImageDialog::panel(0);
        return (p->status & BioImageDialog::kFocus) && !(p->status & BioImageDialog::kFocusStop);
    });
}

// Whether one of the program's alerts is on screen.
bool averagePanelAlertShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

JOURNEY(camera_focus_binning_typed_while_the_average_fills_restarts_the_run)
{
    journeySteps::startAndOpenCameraPanel();

    step(QStringLiteral("focus exposure 1000 ms, averaging over 15 frames"));
    journeySteps::typeIntoPanelField(kAveragePanel, 81, QStringLiteral("1000"));
    waitFor(QStringLiteral("the focus exposure taken"),
            [] { return onMain([] { return BioImageDialog::panel(0)->fullImage.focusDurMsec == 1000.0f; }); });
    setChecked(kAveragePanel, 98, true);
    waitFor(QStringLiteral("averaging on"), [] { return onMain([] { return BioImageDialog::panel(0)->fullImage.isAverage; }); });
    journeySteps::typeIntoPanelField(kAveragePanel, 106, QStringLiteral("15"));
    waitFor(QStringLiteral("the averaging count taken"),
            [] { return onMain([] { return BioImageDialog::panel(0)->fullImage.averageCount() == 15u; }); });
    const int32_t oldBinning = onMain([] { return BioImageDialog::panel(0)->fullImage.bin; });
    const int32_t newBinning = oldBinning + 1;

    step(QStringLiteral("focus, and a new binning typed while its average fills"));
    click(kAveragePanel, 34);
    waitFor(QStringLiteral("the focus run going"), [] { return averagePanelFocusing(); });
    journeySteps::typeIntoPanelField(kAveragePanel, 9, QString::number(newBinning));
    // The old run fills its fifteen frames before it ends; the new one then runs at the binning
    // typed, and goes on until it is stopped.
    waitFor(
        QStringLiteral("the focus run going again at binning %1").arg(newBinning),
        [newBinning] {
            return onMain([] { return BioImageDialog::panel(0)->fullImage.binningX; }) == newBinning && averagePanelFocusing();
        },
        120000);
    check(onMain([] { return BioImageDialog::panel(0)->fullImage.bin; }) == newBinning,
          QStringLiteral("the binning field's setting is the one typed"));
    check(!onMain([] { return averagePanelAlertShown(); }), QStringLiteral("no alert came up"));

    step(QStringLiteral("focus off"));
    click(kAveragePanel, 34);
    waitFor(QStringLiteral("the focus run ended"), [] { return onMain([] { return BioImageDialog::panel(0)->status == 0; }); },
            120000);
    check(onMain([] { return int64_t(BioImageDialog::panel(0)->fullImage.lastResult); }) == 0,
          QStringLiteral("the focus run ended without an error"));
    quit();
}

} // namespace qvj_journeysCameraFocusWaitsForItsAverage
