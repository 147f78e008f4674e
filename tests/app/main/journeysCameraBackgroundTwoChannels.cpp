// A background of two channels, as the AOD scan controller's scan setting lays the camera panel's
// backgrounds out, is taken from the background dialog's Take without a word: no filter drive is
// attached, and the take does not stop to ask for F1, F2 and dark by hand.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "ui/QVControl.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <utility>

using namespace journey;

namespace qvj_journeysCameraBackgroundTwoChannels {

QString rowText(const QString& dialog, int tag)
{
    return onMain([dialog, tag] {
        auto* label = qobject_cast<QLabel*>(control(dialog, tag));
        return label ? label->text() : QString();
    });
}

JOURNEY(camera_background_of_two_channels_is_taken_without_a_filter_prompt)
{
    const QString panel = journeySteps::startAndOpenCameraPanel();

    step(QStringLiteral("Devices › AOD Scan Controller..., its scan setting \"mode 2\""));
    const QString aod = QStringLiteral("AOD scan controller");
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("AOD Scan Controller...")});
    waitWindow(aod);
    const auto mode2 = [aod]() -> QWidget* {
        auto* m = qobject_cast<MatrixNS*>(control(aod, 1800));
        return m ? static_cast<QWidget*>(m->cellAt(0, 1)) : nullptr;
    };
    clickAt(mode2, onMain([mode2] { return mode2()->rect().center(); }));
    waitFor(QStringLiteral("the panel's backgrounds laid out with two channels"),
            [] { return BioImageDialog::panel(0)->backgroundImages[0].chanN == 2; });

    step(QStringLiteral("the panel's background dialog, row 1 in use, Take"));
    bringToFront(panel);
    const QString dialog = QStringLiteral("Background images");
    click(panel, 78);
    waitWindow(dialog);
    click(dialog, 7);
    waitFor(QStringLiteral("row 1 shown with its settings"), [dialog] {
        return onMain([dialog] {
            QWidget* field = control(dialog, 11);
            return field && field->isVisible();
        });
    });
    click(dialog, QStringLiteral("Take"));
    // A prompt would hold the take: the background would never be filled.
    waitFor(QStringLiteral("background 1 taken"), [dialog] {
        return onMain([] { return BioImageDialog::panel(0)->backgroundImages[0].dataLoaded; }) &&
               !rowText(dialog, 13).isEmpty();
    });
    const auto taken = onMain([] {
        const BioImageOnline& b = BioImageDialog::panel(0)->backgroundImages[0];
        return std::make_pair(b.chanN, b.frameCount.load());
    });
    check(taken.first == 2 && taken.second == 1,
          QStringLiteral("one frame of two channels: %1 channels, %2 frames").arg(taken.first).arg(taken.second));
    step(QStringLiteral("row 1 reads ") + rowText(dialog, 13));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysCameraBackgroundTwoChannels
