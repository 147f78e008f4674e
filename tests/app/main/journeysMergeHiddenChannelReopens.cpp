// A channel left out of the Merge display stays out when the image's settings are kept and read
// again: tifffile writes three channels of which only the first holds light, the side panel's
// display-mode pop-up chooses Merge, the side panel's button of channel 1 takes that channel out
// (the picture turns black), File › Export › "Parameter file of this image segment (.qvprm)" under
// a typed name, File › Close, File › Open of the parameter file, and the Merge chosen again is
// black again.
// It used to come back with every channel merged.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QDir>

using namespace journey;

namespace qvj_journeysMergeHiddenChannelReopens {

namespace mergeHiddenChannelJourney {

const QString kImage = QStringLiteral("three.tif");

// The greys the window shows at bright pixels of channel 1 (towards its right edge, a corner of
// each pixel, as the view maps it); -1 for a pixel not shown.
QList<int> greysOfTheBrightPixels()
{
    QList<int> out;
    for (int x : {30, 35})
        for (int y : {2, 15, 27})
            out << journeySteps::shownImageGreyAt(kImage, x, y);
    return out;
}

bool allBlack(const QList<int>& greys)
{
    for (int g : greys)
        if (g < 0 || g > 8)
            return false;
    return !greys.isEmpty();
}

bool allLit(const QList<int>& greys)
{
    for (int g : greys)
        if (g <= 40)
            return false;
    return !greys.isEmpty();
}

QString greysText(const QList<int>& greys)
{
    QStringList s;
    for (int g : greys)
        s << QString::number(g);
    return s.join(QLatin1Char(' '));
}

bool showsMerge()
{
    return onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 3 && im->windowOpen && im->getDispMode() == 5 && programIdle();
    });
}

} // namespace mergeHiddenChannelJourney

using namespace mergeHiddenChannelJourney;

JOURNEY(a_channel_left_out_of_the_merge_stays_out_when_the_settings_are_read_again)
{
    start();
    waitWindow(QStringLiteral("Log"));
    // Channel 1 rises along x to its brightest at the right edge; channels 2 and 3 are dark
    // everywhere, so a Merge without channel 1 is black.
    const QString path = folder() + QStringLiteral("/three.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "a = numpy.zeros((3, 30, 40), numpy.uint16)\n"
                          "a[0] = numpy.mgrid[0:30, 0:40][1] * 100\n"
                          "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'CYX'})\n"),
           {path});
    journeySteps::openWrittenTimeLapse(kImage);
    waitFor(QStringLiteral("a three-channel image"), [] {
        return onMain([] {
            SeqImageOnDisk* im = ImageDocumentList::shared().last();
            return im && im->chanN == 3 && im->windowOpen;
        });
    });

    step(QStringLiteral("the side panel's display mode: Merge"));
    journeySteps::chooseDisplayModeByKeys(kImage, QStringLiteral("Merge"), 5);
    journeySteps::bringImageWindowToFront(kImage);
    waitFor(QStringLiteral("the Merge drawn with channel 1 lit"), [] { return allLit(greysOfTheBrightPixels()); });

    step(QStringLiteral("the side panel's button of channel 1 takes it out of the Merge"));
    const int button = onMain([] {
        for (int tag : {1001, 1011, 1021, 1031, 1041})
            if (control(kImage, tag))
                return tag;
        return 0;
    });
    check(button != 0, QStringLiteral("the side panel shows a button of channel 1"));
    click(kImage, button);
    waitFor(QStringLiteral("the Merge drawn black without channel 1"), [] { return allBlack(greysOfTheBrightPixels()); });

    journeySteps::exportParametersCloseAndReopen(kImage, QStringLiteral("three settings.qvprm"));
    // The TIFF behind the settings asks how its pages are read, as it did when it was opened.
    waitFor(QStringLiteral("three.tif opened or its read options asked"), [] {
        return window(kImage) != nullptr || window(QStringLiteral("TIFF read options")) != nullptr;
    });
    if (!window(kImage))
        openTiffAs(TiffPages::TimeLapse, kImage);
    waitWindow(kImage);
    waitFor(QStringLiteral("the reopened three-channel image shown"), [] {
        return onMain([] {
            SeqImageOnDisk* im = ImageDocumentList::shared().last();
            return im && im->chanN == 3 && im->windowOpen && programIdle();
        });
    });
    // The settings bring the Merge back; choosing it again in the pop-up keeps it.
    step(QStringLiteral("the side panel's display mode: Merge"));
    journeySteps::chooseDisplayModeByKeys(kImage, QStringLiteral("Merge"), 5);
    journeySteps::bringImageWindowToFront(kImage);
    waitFor(QStringLiteral("the TIFF shown again in Merge"), [] { return showsMerge(); });
    waitFor(QStringLiteral("the reopened Merge drawn black, channel 1 left out"),
            [] { return allBlack(greysOfTheBrightPixels()); });
    const QList<int> greys = greysOfTheBrightPixels();
    check(allBlack(greys), QStringLiteral("the reopened Merge leaves channel 1 out (greys %1)").arg(greysText(greys)));
    quit();
}

} // namespace qvj_journeysMergeHiddenChannelReopens
