// The parameters of a TIFF image as a user keeps them: tifffile writes a picture, File › Open,
// the side panel's Display range dialog given 200 to 900, File › Export › "Parameter file of
// this image segment (.qvprm)" under a typed name in another folder, File › Close; then File ›
// Open of that parameter file opens the TIFF again, shown with the range 200 to 900.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QDir>

using namespace journey;

namespace qvj_journeysTiffParamFileReopens {

namespace {

const QString kImage = QStringLiteral("cell.tif");

QString rangeButtons()
{
    return onMain([] {
        return journeySteps::sidePanelRangeButtonText(kImage, 13) + QStringLiteral(" ") +
               journeySteps::sidePanelRangeButtonText(kImage, 12);
    });
}

bool showsTheTypedRange()
{
    const QStringList ends = rangeButtons().split(QLatin1Char(' '));
    return ends.size() == 2 && ends[0].startsWith(QStringLiteral("200/")) && ends[1].startsWith(QStringLiteral("900/"));
}

} // namespace

JOURNEY(parameters_exported_from_a_tiff_reopen_the_tiff_with_its_display_range)
{
    step(QStringLiteral("tifffile writes a 16-bit picture; File › Open"));
    const QString tif = journeySteps::writeCellPicture();
    journeySteps::startAndOpenInFront(tif);

    step(QStringLiteral("the side panel's Display range dialog: minimum 200, maximum 900"));
    journeySteps::typeDisplayRangeInSidePanel(kImage, QStringLiteral("200"), QStringLiteral("900"));
    waitFor(QStringLiteral("the range buttons name 200 and 900"), [] { return showsTheTypedRange(); });

    journeySteps::exportParametersCloseAndReopen(kImage, QStringLiteral("cell settings.qvprm"));
    waitWindow(kImage);
    waitFor(QStringLiteral("the TIFF shown again with the range 200 to 900"), [] { return showsTheTypedRange(); });
    check(showsTheTypedRange(), QStringLiteral("the reopened image's range buttons: ") + rangeButtons());
    quit();
}

} // namespace qvj_journeysTiffParamFileReopens
