// ImageOption › Overlay and Linking... with an overlay image that has a mask: the overlay's masked
// pixels show in the mask colour over the image it is drawn on. (An overlay image's mask was left
// out, so the masked part of the overlay looked the same as the rest.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/core/BioImageMask.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QImage>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysOverlayMaskOverItsImage {

namespace overlayMaskJourney {


// Pixels of the image's view in the mask colour.
int maskColouredPixels(const QString& title)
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

} // namespace overlayMaskJourney

using namespace overlayMaskJourney;

JOURNEY(overlay_image_mask_shows_over_the_image_it_is_drawn_on)
{
    const QString host = folder() + QStringLiteral("/host.tif");
    const QString plain = folder() + QStringLiteral("/plain.tif");
    const QString patch = folder() + QStringLiteral("/maskedpatch.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.full((48, 64), 10, numpy.uint8))\n"
                          "tifffile.imwrite(sys.argv[3], numpy.full((48, 64), 90, numpy.uint8))\n"
                          "s = numpy.full((48, 64), 200, numpy.uint8)\n"
                          "s[0, 0] = 0\n"
                          "tifffile.imwrite(sys.argv[2], s)\n"),
           {host, patch, plain});
    start({host, plain, patch});
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("host.tif"));
    waitWindow(QStringLiteral("plain.tif"));
    waitWindow(QStringLiteral("maskedpatch.tif"));

    step(QStringLiteral("a ROI on the patch image, then Mask... › all but ROI edges, then OK"));
    journeySteps::bringImageWindowToFront(QStringLiteral("maskedpatch.tif"));
    waitFor(QStringLiteral("the patch image's view shows it"), [] {
        return programIdle() &&
               onMain([] { return journeySteps::imageViewPointOfPixel(QStringLiteral("maskedpatch.tif"), 0, 0).x() >= 0; });
    });
    const QPoint from = onMain([] { return journeySteps::imageViewPointOfPixel(QStringLiteral("maskedpatch.tif"), 20, 14); });
    const QPoint to = onMain([] { return journeySteps::imageViewPointOfPixel(QStringLiteral("maskedpatch.tif"), 44, 34); });
    journeySteps::drawFirstRoi(QStringLiteral("maskedpatch.tif"), from, to);
    journeySteps::bringImageWindowToFront(QStringLiteral("maskedpatch.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mask...")});
    waitWindow(QStringLiteral("Mask"));
    click(QStringLiteral("Mask"), QStringLiteral("all but ROI edges"));
    click(QStringLiteral("Mask"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Mask"));
    waitFor(QStringLiteral("the patch image has a mask"), [] {
        return onMain([] {
            SeqImageOnDisk* img = journeySteps::imageTitled(QStringLiteral("maskedpatch.tif"));
            return img && img->mask.planeCount() > 0;
        });
    });
    waitFor(QStringLiteral("the patch image shows its mask"), [] {
        return programIdle() && maskColouredPixels(QStringLiteral("maskedpatch.tif")) > 100;
    });

    step(QStringLiteral("the host image: no mask of its own"));
    journeySteps::bringImageWindowToFront(QStringLiteral("host.tif"));
    waitFor(QStringLiteral("the host's view shows it"), [] {
        return programIdle() &&
               onMain([] { return journeySteps::imageViewport(QStringLiteral("host.tif")) != nullptr; });
    });
    check(maskColouredPixels(QStringLiteral("host.tif")) == 0, QStringLiteral("the host shows no mask colour"));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Overlay and Linking...")});
    const QString dialog = QStringLiteral("Overlay and Linking");
    waitWindow(dialog);
    waitDialogTakesInput(dialog);
    step(QStringLiteral("the patch image chosen in the overlay image pop-up by keys"));
    journeySteps::chooseOverlayByKeysAndOk(QStringLiteral("host.tif"), QStringLiteral("maskedpatch.tif"));

    step(QStringLiteral("the overlay's masked pixels show in the mask colour over the host"));
    waitFor(QStringLiteral("the host shows the overlay's mask"), [] {
        return programIdle() && maskColouredPixels(QStringLiteral("host.tif")) > 100;
    });
    quit();
}

// Closing the window of the image drawn over another takes it off that image's picture on the
// screen at once, without anything else making the picture be painted again.
namespace overlayPartnerClosedJourney {

const QString kGoneHost = QStringLiteral("darkhost.tif");
const QString kGonePartner = QStringLiteral("brightpartner.tif");
const QString kGoneOther = QStringLiteral("dimother.tif");
const QString kGoneDialog = QStringLiteral("Overlay and Linking");

// The grey of the middle of the host's picture as its window last painted it on the screen:
// black for the host, white for the image drawn over it; -1 while not shown.
int goneMiddleGrey() { return journeySteps::shownImageGreyAt(kGoneHost, 32, 24); }

} // namespace overlayPartnerClosedJourney

JOURNEY(overlay_partner_closed_leaves_the_picture_it_was_drawn_on)
{
    using namespace overlayPartnerClosedJourney;
    // Each image spans 0 to 255 by one corner pixel, so that the host shows black and the image
    // drawn over it white.
    const QStringList files = {folder() + QLatin1Char('/') + kGoneHost, folder() + QLatin1Char('/') + kGonePartner,
                               folder() + QLatin1Char('/') + kGoneOther};
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "a = numpy.zeros((48, 64), numpy.uint8); a[0, 0] = 255\n"
                          "tifffile.imwrite(sys.argv[1], a)\n"
                          "tifffile.imwrite(sys.argv[2], 255 - a)\n"
                          "tifffile.imwrite(sys.argv[3], a)\n"),
           files);
    start(files);
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(kGoneHost);
    waitWindow(kGonePartner);
    waitWindow(kGoneOther);

    step(QStringLiteral("the partner chosen as the host's overlay, then OK"));
    journeySteps::bringImageWindowToFront(kGoneHost);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Overlay and Linking...")});
    waitWindow(kGoneDialog);
    waitDialogTakesInput(kGoneDialog);
    // Chosen by keys as a user does: the pop-up offers the two other images.
    journeySteps::chooseOverlayByKeysAndOk(kGoneHost, kGonePartner);
    waitFor(QStringLiteral("the host's picture shows the partner over it"),
            [] { return programIdle() && goneMiddleGrey() > 200; });

    step(QStringLiteral("the partner's window closed"));
    journeySteps::bringImageWindowToFront(kGonePartner);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(kGonePartner);
    waitFor(QStringLiteral("the host's picture without the partner"), [] {
        const int grey = goneMiddleGrey();
        return programIdle() && grey >= 0 && grey < 50;
    });
    quit();
}

} // namespace qvj_journeysOverlayMaskOverItsImage
