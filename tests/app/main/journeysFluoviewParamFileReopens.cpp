// The parameters of an Olympus Fluoview TIFF as a user keeps them under a name of their own:
// tifffile writes a Fluoview file, File › Open, the side panel's Display range dialog given 200 to
// 900, File › Export › "Parameter file of this image segment (.qvprm)" under a typed name in
// another folder, the range then set to 300 to 800, File › Close; File › Open of the exported
// parameter file opens the Fluoview file again, shown with the range 200 to 900 that file keeps.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QDir>

using namespace journey;

namespace qvj_journeysFluoviewParamFileReopens {

namespace {

const QString kImage = QStringLiteral("fv.tif");

QString rangeButtons()
{
    return onMain([] {
        return journeySteps::sidePanelRangeButtonText(kImage, 13) + QStringLiteral(" ") +
               journeySteps::sidePanelRangeButtonText(kImage, 12);
    });
}

bool showsRange(const QString& low, const QString& high)
{
    const QStringList ends = rangeButtons().split(QLatin1Char(' '));
    return ends.size() == 2 && ends[0].startsWith(low + QLatin1Char('/')) && ends[1].startsWith(high + QLatin1Char('/'));
}

} // namespace

JOURNEY(parameters_exported_from_a_fluoview_tiff_reopen_it_with_their_display_range)
{
    step(QStringLiteral("tifffile writes a Fluoview TIFF of 50 x 40 16-bit pixels 0 ... 3999"));
    const QString dir = folder();
    python(QStringLiteral(
               "import sys, os, numpy, tifffile\n"
               "dims = bytes(284 + 1000)\n"
               "tifffile.imwrite(os.path.join(sys.argv[1], 'fv.tif'), (2 * numpy.arange(2000)).reshape(40, 50).astype(numpy.uint16),\n"
               "                 metadata=None, extratags=[(34361, 'B', len(dims), dims, True)])\n"),
           {dir});
    journeySteps::startAndOpenInFront(dir + QStringLiteral("/fv.tif"));

    step(QStringLiteral("the side panel's Display range dialog: minimum 200, maximum 900"));
    journeySteps::typeDisplayRangeInSidePanel(kImage, QStringLiteral("200"), QStringLiteral("900"));
    waitFor(QStringLiteral("the range buttons name 200 and 900"), [] { return showsRange(QStringLiteral("200"), QStringLiteral("900")); });

    step(QStringLiteral("File › Export › Parameter file of this image segment (.qvprm), a name typed"));
    QDir(dir).mkpath(QStringLiteral("kept"));
    const QString exported = dir + QStringLiteral("/kept/fv settings.qvprm");
    journeySteps::bringImageWindowToFront(kImage);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"),
                QStringLiteral("Parameter file of this image segment (.qvprm)")});
    answerSavePanel(exported);
    waitFileWritten(exported);

    step(QStringLiteral("the side panel's Display range dialog: minimum 300, maximum 800"));
    journeySteps::typeDisplayRangeInSidePanel(kImage, QStringLiteral("300"), QStringLiteral("800"));
    waitFor(QStringLiteral("the range buttons name 300 and 800"), [] { return showsRange(QStringLiteral("300"), QStringLiteral("800")); });

    step(QStringLiteral("File › Close"));
    journeySteps::bringImageWindowToFront(kImage);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(kImage);

    step(QStringLiteral("File › Open of the exported parameter file"));
    journeySteps::openThroughPanel(exported);
    waitWindow(kImage);
    waitFor(QStringLiteral("the Fluoview TIFF shown again with the range 200 to 900"), [] { return showsRange(QStringLiteral("200"), QStringLiteral("900")); });
    check(showsRange(QStringLiteral("200"), QStringLiteral("900")), QStringLiteral("the reopened image's range buttons: ") + rangeButtons());
    quit();
}

} // namespace qvj_journeysFluoviewParamFileReopens
