// Deconvolution 3D... from an image window's option menu: its settings hang as a sheet from that
// image window (not as a window of their own elsewhere on the screen), and OK with the values it
// offers opens the "deconvolved" window with the stack's 8 slices once the sheet has gone.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QGuiApplication>
#include <QWidget>


using namespace journey;

namespace qvj_journeysDeconvolutionSheet {

JOURNEY(deconvolution_settings_are_a_sheet_on_the_image_window)
{
    const QString tif = folder() + QStringLiteral("/spot.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:8, 0:32, 0:32]\n"
                          "d = (100 + 2000 * numpy.exp(-((x - 16) ** 2 + (y - 16) ** 2 + (z - 4) ** 2) / 8.0))\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("spot.tif"));
    journeySteps::bringImageWindowToFront(QStringLiteral("spot.tif"));
    SeqImageOnDisk* source = onMain([] { return journeySteps::lastImage(); });
    check(source != nullptr, QStringLiteral("the stack is open"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Deconvolution 3D...")});
    const QString settings = QStringLiteral("Deconvolution 3D");
    waitDialogTakesInput(settings);

    const QString where = onMain(
        [settings, source] { return journeySteps::sheetOnImageWindow(settings, source, QStringLiteral("settings")); });
    check(where.isEmpty(), where);

    click(settings, QStringLiteral("OK"));   // the values it offers
    waitWindowGone(settings);
    waitFor(QStringLiteral("the image window takes the mouse again"),
            [] { return QGuiApplication::modalWindow() == nullptr; });
    waitFor(QStringLiteral("the \"deconvolved\" window with the stack's 8 slices"), [source] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im != source && im->windowTitle == QStringLiteral("deconvolved") && im->zCount == 8 &&
               window(QStringLiteral("deconvolved")) != nullptr;
    });
    quit();
}

} // namespace qvj_journeysDeconvolutionSheet
