// A two-channel picture in the Merge display, which shows each channel less its background:
// "background from the image" chosen in "Average, Bleach, Autofluorescence..." takes the one
// frame off itself, so the picture turns black while the dialog is still open, and Cancel brings
// the picture back.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QScreen>

using namespace journey;

namespace qvj_journeysBackgroundModeRedraw {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace backgroundModeRedrawJourney {

const QString kDialog = QStringLiteral("Average, Bleach, Autofluorescence");
const QString kImage = QStringLiteral("two.tif");
constexpr int kWidth = 64, kHeight = 48;

// Black pixels of the image's picture as the window last painted it on screen (not a fresh
// rendering of it).
int blackPixels()
{
    const QImage shot = onMain([] {
        QWidget* view = journeySteps::imageViewport(kImage);
        QWidget* w = view ? view->window() : nullptr;
        if (!w || !w->screen())
            return QImage();
        const QPoint at = view->mapTo(w, QPoint(0, 0));
        return w->screen()
            ->grabWindow(w->winId(), at.x(), at.y(), view->width(), view->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    });
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qRed(p) < 8 && qGreen(p) < 8 && qBlue(p) < 8 ? 1 : 0;
        }
    return n;
}

JOURNEY(background_mode_chosen_in_the_dialog_shows_on_the_merged_image_at_once)
{
    start();
    waitWindow(QStringLiteral("Log"));
    // Channel 1 grows to the right, channel 2 downwards: only the top-left pixel is the lowest of
    // both.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "c, y, x = numpy.mgrid[0:2, 0:%1, 0:%2]\n"
                          "a = numpy.where(c == 0, 100 + 20 * x, 100 + 20 * y)\n"
                          "tifffile.imwrite(sys.argv[1], a.astype(numpy.uint16), imagej=True, metadata={'axes': 'CYX'})\n")
               .arg(kHeight)
               .arg(kWidth),
           {folder() + QLatin1Char('/') + kImage});
    journeySteps::openWrittenTimeLapse(kImage);
    waitFor(QStringLiteral("a two-channel image"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 2;
    });
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::chooseDisplayModeByKeys(kImage, QStringLiteral("Merge"), 5);
    journeySteps::bringImageWindowToFront(kImage);
    const int pixels = kWidth * kHeight;
    waitFor(QStringLiteral("the merged picture drawn"), [pixels] { return blackPixels() < pixels / 4; });

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(kDialog);
    click(kDialog, QStringLiteral("background from the image"));
    // Each channel less itself is 0 everywhere: the whole picture at the bottom of its tables.
    waitFor(QStringLiteral("the picture less its background frame, black"), [pixels] { return blackPixels() >= pixels; });
    click(kDialog, QStringLiteral("Cancel"));
    waitWindowGone(kDialog);
    waitFor(QStringLiteral("the merged picture back after Cancel"), [pixels] { return blackPixels() < pixels / 4; });
    quit();
}

} // namespace backgroundModeRedrawJourney

} // namespace qvj_journeysBackgroundModeRedraw
