// The side panel's range reset on a camera's full frame fits both the display range and the
// colour-table belt to the frame: the dummy camera's take leaves every pixel 0, a range of no
// width, which the reset makes 0 to 1 with the belt over exactly that. The camera's own reset
// left the belt's top where the take's automatic range had put it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "image/tools/BioImageUtilDlg.h"

#include <QAbstractButton>
#include <QPoint>
#include <QString>
#include <QWidget>

using namespace journey;

namespace qvj_journeysCameraSidePanelRangeReset {

namespace cameraSidePanelRangeResetJourney {

QWidget* resetButton()
{
    QWidget* b = BioImageUtilDlg::shared().viewWithTag(104);
    return b && b->isVisible() ? b : nullptr;
}

// "display minimum/belt bottom" and "display maximum/belt top" as the panel's range buttons show
// them (main thread).
QString rangeTitles()
{
    auto* low = qobject_cast<QAbstractButton*>(BioImageUtilDlg::shared().viewWithTag(13));
    auto* high = qobject_cast<QAbstractButton*>(BioImageUtilDlg::shared().viewWithTag(12));
    return low && high ? low->text() + QLatin1Char(' ') + high->text() : QString();
}

} // namespace cameraSidePanelRangeResetJourney

using namespace cameraSidePanelRangeResetJourney;

JOURNEY(camera_side_panel_range_reset_fits_the_belt_to_the_frame)
{
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);
    journeySteps::takeFullFrame(panel);
    waitWindow(QStringLiteral("CCD full frame"), 10000);
    waitFor(QStringLiteral("the side panel showing the full frame with its reset button"), [] {
        return onMain([] {
            return BioImageUtilDlg::shared().currentImage() == static_cast<BioImage*>(&BioImageDialog::panel(0)->fullImage) &&
                   resetButton() != nullptr && !rangeTitles().isEmpty();
        });
    });
    const QString before = onMain(rangeTitles);
    step(QStringLiteral("the range after the take: ") + before);
    check(before != QStringLiteral("0/0 1/1"), QStringLiteral("the take left the range the reset gives"));

    const QPoint middle = onMain([] { return resetButton()->rect().center(); });
    clickAt(resetButton, middle);
    waitFor(QStringLiteral("the range and the belt 0 to 1"), [] { return onMain(rangeTitles) == QStringLiteral("0/0 1/1"); });
    quit();
}

} // namespace qvj_journeysCameraSidePanelRangeReset
