// A display mode chosen for a three-channel TIFF comes back with its settings: tifffile writes
// three channels, the file opens in RGB, the side panel's display-mode pop-up chooses Merge,
// File › Export › "Parameter file of this image segment (.qvprm)" under a typed name, File ›
// Close, File › Open of the parameter file, and the reopened image shows Merge in its pop-up and
// on screen without being chosen again.
// It used to come back in RGB, the Merge kept in the settings lost.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QComboBox>
#include <QDir>

using namespace journey;

namespace qvj_journeysMergeKeptOnReopen {

namespace {

const QString kImage = QStringLiteral("kept merge.tif");

// What the side panel's display-mode pop-up beside the image shows (main thread); empty when it
// is not shown.
QString shownDisplayMode()
{
    for (QWidget* w : windows(kImage))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == 15 && box->isVisible())
                return box->currentText();
    return {};
}

bool threeChannelsShown()
{
    return onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 3 && im->windowOpen && programIdle();
    });
}

} // namespace

JOURNEY(a_merge_chosen_for_a_three_channel_tiff_comes_back_with_its_settings)
{
    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("tifffile writes three channels"));
    const QString path = folder() + QLatin1Char('/') + kImage;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "a = numpy.zeros((3, 30, 40), numpy.uint16)\n"
                          "a[0] = numpy.mgrid[0:30, 0:40][1] * 100\n"
                          "a[1] = numpy.mgrid[0:30, 0:40][0] * 100\n"
                          "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'CYX'})\n"),
           {path});
    journeySteps::openWrittenTimeLapse(kImage);
    waitFor(QStringLiteral("the three-channel image shown"), [] { return threeChannelsShown(); });
    const QString first = onMain([] { return shownDisplayMode(); });
    step(QStringLiteral("the pop-up shows ") + first);
    check(!first.isEmpty() && !first.startsWith(QStringLiteral("Merge")),
          QStringLiteral("a three-channel TIFF without settings opens in another display than Merge (%1)").arg(first));

    step(QStringLiteral("the side panel's display mode: Merge"));
    journeySteps::chooseDisplayModeByKeys(kImage, QStringLiteral("Merge"), 5);
    const QString chosen = onMain([] { return shownDisplayMode(); });
    check(chosen.startsWith(QStringLiteral("Merge")), QStringLiteral("the pop-up shows the Merge chosen (%1)").arg(chosen));

    journeySteps::exportParametersCloseAndReopen(kImage, QStringLiteral("merge settings.qvprm"));
    // The TIFF behind the settings asks how its pages are read, as it did when it was opened.
    waitFor(QStringLiteral("the TIFF opened or its read options asked"), [] {
        return window(kImage) != nullptr || window(QStringLiteral("TIFF read options")) != nullptr;
    });
    if (!window(kImage))
        openTiffAs(TiffPages::TimeLapse, kImage);
    waitWindow(kImage);
    waitFor(QStringLiteral("the reopened three-channel image shown"), [] { return threeChannelsShown(); });
    const QString reopened = onMain([] { return shownDisplayMode(); });
    step(QStringLiteral("the reopened pop-up shows ") + reopened);
    check(reopened.startsWith(QStringLiteral("Merge")),
          QStringLiteral("the reopened image shows the Merge its settings hold (%1)").arg(reopened));
    const int mode = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? im->getDispMode() : -1;
    });
    check(mode == 5, QStringLiteral("the reopened image is drawn in Merge (mode %1)").arg(mode));
    quit();
}

} // namespace qvj_journeysMergeKeptOnReopen
