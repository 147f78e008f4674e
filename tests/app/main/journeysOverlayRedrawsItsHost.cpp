// ImageOption › Overlay and Linking... then a new display range typed for the overlay image in
// its own window: the image it is drawn over shows the overlay's new picture on the screen at
// once, without anything else making that window paint again. (Only the overlay's own window was
// drawn again, and the image under it went on showing the overlay's old picture.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QPoint>
#include <QWidget>

using namespace journey;

namespace qvj_journeysOverlayRedrawsItsHost {

namespace overlayRedrawsHostJourney {

const QString kHost = QStringLiteral("blackhost.tif");
const QString kOver = QStringLiteral("greyover.tif");
const QString kOther = QStringLiteral("otherimage.tif");
const QString kDialog = QStringLiteral("Overlay and Linking");


// The grey of the middle of an image's picture as its window last painted it on the screen.
int shownMiddleGrey(const QString& title) { return journeySteps::shownImageGreyAt(title, 32, 24); }

} // namespace overlayRedrawsHostJourney

JOURNEY(overlay_image_drawn_anew_shows_anew_over_its_host)
{
    using namespace overlayRedrawsHostJourney;
    // The host is black (one corner pixel 255 spans its range); the overlay is grey 100 between a
    // corner at 0 and one at 255, so that its range 0 to 255 shows it at 100 and a range of 0 to
    // 100 shows it white.
    const QStringList files = {folder() + QLatin1Char('/') + kHost, folder() + QLatin1Char('/') + kOver,
                               folder() + QLatin1Char('/') + kOther};
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "a = numpy.zeros((48, 64), numpy.uint8); a[0, 0] = 255\n"
                          "tifffile.imwrite(sys.argv[1], a)\n"
                          "b = numpy.full((48, 64), 100, numpy.uint8); b[0, 0] = 0; b[47, 63] = 255\n"
                          "tifffile.imwrite(sys.argv[2], b)\n"
                          "tifffile.imwrite(sys.argv[3], a)\n"),
           files);
    start(files);
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(kHost);
    waitWindow(kOver);
    waitWindow(kOther);

    step(QStringLiteral("the grey image chosen as the host's overlay, then OK"));
    journeySteps::bringImageWindowToFront(kHost);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Overlay and Linking...")});
    waitWindow(kDialog);
    waitDialogTakesInput(kDialog);
    // Chosen by keys as a user does: the pop-up offers the two other images.
    journeySteps::chooseOverlayByKeysAndOk(kHost, kOver);
    // Over black the overlay shows as it is drawn in its own window.
    waitFor(QStringLiteral("the host's picture shows the grey overlay over it"), [] {
        const int host = shownMiddleGrey(kHost), own = shownMiddleGrey(kOver);
        return programIdle() && own > 60 && own < 140 && host >= own - 3 && host <= own + 3;
    });

    step(QStringLiteral("the overlay's display range typed as 0 to 100 in its own window's side panel"));
    journeySteps::bringImageWindowToFront(kOver);
    journeySteps::typeDisplayRangeInSidePanel(kOver, QStringLiteral("0"), QStringLiteral("100"));
    waitFor(QStringLiteral("the overlay's own window shows it white"),
            [] { return programIdle() && shownMiddleGrey(kOver) > 240; });
    waitFor(QStringLiteral("the host's picture shows the overlay white over it"),
            [] { return programIdle() && shownMiddleGrey(kHost) > 240; });
    quit();
}

} // namespace qvj_journeysOverlayRedrawsItsHost
