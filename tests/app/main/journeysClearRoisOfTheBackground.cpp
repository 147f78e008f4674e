// A two-channel picture in the Merge display, which shows each channel less its background, with
// the background its last ROI's mean ("last ROI is the background" in "Average, Bleach,
// Autofluorescence..."): ROI › clear all ROIs takes the background away with the ROI, and the
// picture shows the channels as they were before the background was chosen.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QImage>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysClearRoisOfTheBackground {

namespace clearRoisOfTheBackgroundJourney {

const QString kDialog = QStringLiteral("Average, Bleach, Autofluorescence");
const QString kImage = QStringLiteral("halves.tif");
constexpr int kWidth = 64, kHeight = 48;

// The mean grey of the image's right half (pixels 40 to 59 across, 12 to 35 down) as the window
// last painted it on screen; -1 before the window shows.
double rightHalfGrey()
{
    return onMain([] {
        QWidget* view = journeySteps::imageViewport(kImage);
        QWidget* w = view ? view->window() : nullptr;
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!w || !w->screen() || !im)
            return -1.0;
        const double zoom = std::max(1.0, im->magnification / 100.0);
        const QPoint at = view->mapTo(w, QPoint(0, 0));
        const QImage shot = w->screen()
                                ->grabWindow(w->winId(), at.x(), at.y(), view->width(), view->height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        double sum = 0;
        int n = 0;
        for (int y = int(12 * zoom); y < int(36 * zoom) && y < shot.height(); ++y)
            for (int x = int(40 * zoom); x < int(60 * zoom) && x < shot.width(); ++x) {
                sum += qGray(shot.pixel(x, y));
                ++n;
            }
        return n > 0 ? sum / n : -1.0;
    });
}

} // namespace clearRoisOfTheBackgroundJourney

JOURNEY(clearing_the_rois_takes_the_last_roi_background_off_the_picture)
{
    using namespace clearRoisOfTheBackgroundJourney;
    start();
    waitWindow(QStringLiteral("Log"));
    // Both channels 1000 left of the middle and 2000 right of it.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "a = numpy.full((2, %1, %2), 1000, numpy.uint16)\n"
                          "a[:, :, %2 // 2:] = 2000\n"
                          "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'CYX'})\n")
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
    // The ROI on the left half: its mean, 1000, is the background to be.
    journeySteps::drawFirstRoi(kImage, QPoint(4, 4), QPoint(20, 16));
    journeySteps::bringImageWindowToFront(kImage);
    waitFor(QStringLiteral("the right half drawn"), [] { return rightHalfGrey() > 0; });
    const double plain = rightHalfGrey();
    step(QStringLiteral("the right half's grey without a background: %1").arg(plain));

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence...: last ROI is the background"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(kDialog);
    click(kDialog, QStringLiteral("last ROI is the background"));
    click(kDialog, QStringLiteral("OK"));
    waitWindowGone(kDialog);
    waitFor(QStringLiteral("the right half less the ROI's mean, darker"), [plain] { return rightHalfGrey() < plain - 20; });
    step(QStringLiteral("the right half's grey less the ROI's mean: %1").arg(rightHalfGrey()));

    step(QStringLiteral("ImageOption › ROI › clear all ROIs"));
    journeySteps::bringImageWindowToFront(kImage);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("clear all ROIs")});
    waitFor(QStringLiteral("no ROI"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 0;
    });
    waitFor(QStringLiteral("the picture without the ROI's background, as before it"),
            [plain] { return std::abs(rightHalfGrey() - plain) <= 3; });
    quit();
}

} // namespace qvj_journeysClearRoisOfTheBackground
