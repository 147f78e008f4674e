// The line FRAP dialog's bleach-estimate region across two runs: on the strip with one ROI the
// region pop-up is off and shows the whole frame; the user clicks OK as offered. With a second
// ROI drawn, the dialog opened again offers the second ROI, the region it offered at first.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include <QComboBox>

using namespace journey;
using namespace journeyMovie;

namespace qvj_journeysLineFrapBleachRegion {

namespace lineFrapBleachRegionJourney {

// The region pop-up (tag 15) of the dialog: "enabled index", or empty without one.
QString lineFrapRegionShown(const QString& dialog)
{
    return onMain([dialog] {
        auto* box = qobject_cast<QComboBox*>(control(dialog, 15));
        return box ? QStringLiteral("%1 %2").arg(box->isEnabled() ? 1 : 0).arg(box->currentIndex()) : QString();
    });
}

} // namespace lineFrapBleachRegionJourney

using namespace lineFrapBleachRegionJourney;

JOURNEY(line_frap_keeps_the_bleach_region_through_an_image_without_a_second_roi)
{
    const QString path = folder() + QStringLiteral("/strip.tif");
    writeSpreadingStrip(path);
    const QString title = QStringLiteral("strip.tif");
    openMovie(path, title, 10);
    drawMovieRoi(title, 10, 0, 18, 8, 44, 24);
    const QString dialog = QStringLiteral("line FRAP analysis");

    bringToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), dialog});
    waitWindow(dialog);
    const QString first = lineFrapRegionShown(dialog);
    check(first == QStringLiteral("0 0"), QStringLiteral("with one ROI the region is off at the whole frame: ") + first);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitWindow(QStringLiteral("re:^fit result\\("), 600000);
    waitFor(QStringLiteral("the program idle after the fit"), [] { return programIdle(); });

    drawMovieRoi(title, 10, 1, 48, 4, 63, 28);
    bringToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), dialog});
    waitWindow(dialog);
    const QString second = lineFrapRegionShown(dialog);
    check(second == QStringLiteral("1 1"), QStringLiteral("with two ROIs the second ROI is offered again: ") + second);
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysLineFrapBleachRegion
