// A two-channel image shown in Merge, with a mask, chosen in ImageOption › Overlay and Linking...
// as another image's overlay: its masked pixels show over that image while the overlay lies where
// it is, and once the dialog's offset moves the overlay the mask is left out, as for the other
// displays. (In Merge the mask stayed where the unmoved overlay would lie, beside the pixels it
// masks.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/core/BioImageMask.h"
#include "image/core/displayModes.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

using namespace journey;

namespace qvj_journeysOverlayMergeMaskMoved {

namespace overlayMergeMaskJourney {

const QString kMergeHost = QStringLiteral("mergehost.tif");
const QString kMergeOther = QStringLiteral("mergeother.tif");
const QString kMergePatch = QStringLiteral("mergepatch.tif");
const QString kMergeDialog = QStringLiteral("Overlay and Linking");


// Pixels of the image's view in the mask colour.
int mergeMaskPixels(const QString& title)
{
    const QImage shot = onMain([title] {
        QWidget* v = journeySteps::imageViewport(title);
        return v ? v->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    });
    const QRgb mask = qRgb(BioImageMask::colour[0] >> 8, BioImageMask::colour[1] >> 8, BioImageMask::colour[2] >> 8);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += (shot.pixel(x, y) | 0xff000000u) == mask ? 1 : 0;
    return n;
}

void openTheOverlayDialogOfTheHost()
{
    journeySteps::bringImageWindowToFront(kMergeHost);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Overlay and Linking...")});
    waitWindow(kMergeDialog);
    waitDialogTakesInput(kMergeDialog);
}

} // namespace overlayMergeMaskJourney

using namespace overlayMergeMaskJourney;

JOURNEY(overlay_in_merge_leaves_its_mask_out_once_moved)
{
    const QString host = folder() + QLatin1Char('/') + kMergeHost;
    const QString other = folder() + QLatin1Char('/') + kMergeOther;
    const QString patch = folder() + QLatin1Char('/') + kMergePatch;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.full((48, 64), 10, numpy.uint8))\n"
                          "tifffile.imwrite(sys.argv[2], numpy.full((48, 64), 90, numpy.uint8))\n"
                          "c = numpy.zeros((2, 48, 64), numpy.uint8)\n"
                          "c[0] = 200; c[0, 0, 0] = 0; c[1, 0, 0] = 255\n"
                          "tifffile.imwrite(sys.argv[3], c, imagej=True, metadata={'axes': 'CYX'})\n"),
           {host, other, patch});
    start({host, other});
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(kMergeHost);
    waitWindow(kMergeOther);
    journeySteps::openWrittenTimeLapse(kMergePatch);
    waitFor(QStringLiteral("the patch image has two channels"), [] {
        SeqImageOnDisk* img = journeySteps::imageTitled(kMergePatch);
        return img && img->chanN == 2;
    });

    step(QStringLiteral("a ROI on the patch image, then Mask... › all but ROI edges, then OK"));
    journeySteps::bringImageWindowToFront(kMergePatch);
    waitFor(QStringLiteral("the patch image's view shows it"), [] {
        return programIdle() && onMain([] { return journeySteps::imageViewPointOfPixel(kMergePatch, 0, 0).x() >= 0; });
    });
    const QPoint from = onMain([] { return journeySteps::imageViewPointOfPixel(kMergePatch, 20, 14); });
    const QPoint to = onMain([] { return journeySteps::imageViewPointOfPixel(kMergePatch, 44, 34); });
    journeySteps::drawFirstRoi(kMergePatch, from, to);
    journeySteps::bringImageWindowToFront(kMergePatch);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mask...")});
    waitWindow(QStringLiteral("Mask"));
    click(QStringLiteral("Mask"), QStringLiteral("all but ROI edges"));
    click(QStringLiteral("Mask"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Mask"));
    step(QStringLiteral("the patch image shown in Merge"));
    journeySteps::chooseDisplayModeByKeys(kMergePatch, QStringLiteral("Merge"), dispModes::kMerge);
    waitFor(QStringLiteral("the patch image shows its mask"),
            [] { return programIdle() && mergeMaskPixels(kMergePatch) > 100; });
    check(mergeMaskPixels(kMergeHost) == 0, QStringLiteral("the host shows no mask colour"));

    step(QStringLiteral("the patch image chosen in the host's overlay image pop-up by keys, then OK"));
    openTheOverlayDialogOfTheHost();
    journeySteps::chooseOverlayByKeysAndOk(kMergeHost, kMergePatch);
    waitFor(QStringLiteral("the host shows the overlay's mask where the overlay lies"),
            [] { return programIdle() && mergeMaskPixels(kMergeHost) > 100; });

    step(QStringLiteral("the overlay moved by an offset x of 10 typed in the dialog, then OK"));
    openTheOverlayDialogOfTheHost();
    type(kMergeDialog, 16, QStringLiteral("10"));
    click(kMergeDialog, QStringLiteral("OK"));
    waitWindowGone(kMergeDialog);
    waitFor(QStringLiteral("the overlay is moved by 10"), [] {
        SeqImageOnDisk* img = journeySteps::imageTitled(kMergeHost);
        return img && img->overlayLink.transform[0] == 10;
    });
    waitFor(QStringLiteral("the host shows no mask colour with the overlay moved"),
            [] { return programIdle() && mergeMaskPixels(kMergeHost) == 0; });
    quit();
}

} // namespace qvj_journeysOverlayMergeMaskMoved
