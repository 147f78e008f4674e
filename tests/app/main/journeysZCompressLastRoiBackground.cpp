// A two-channel z stack in the Merge display, which shows each channel less its background, with
// the background its last ROI's mean ("last ROI is the background" in "Average, Bleach,
// Autofluorescence..."), projected by 3D › Create a Z-compressed image: the projection takes the
// background with the rest of the settings, so its window shows the right half as dark as the
// stack's window does, not at the brighter grey it has without a background.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QImage>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace journey;

namespace qvj_journeysZCompressLastRoiBackground {

namespace zcompressBackgroundJourney {

const QString kDialog = QStringLiteral("Average, Bleach, Autofluorescence");
const QString kStack = QStringLiteral("halves.tif");
const QString kProjection = QStringLiteral("halves zcompress");

// The image document whose window has the title, or null (main thread).
SeqImageOnDisk* zcompressDocument(const QString& title)
{
    SeqImageOnDisk* im = nullptr;
    for (const std::unique_ptr<SeqImageOnDisk>& d : ImageDocumentList::shared().documents())
        if (d && d->windowTitle == title)
            im = d.get();
    return im;
}

// The mean grey of the right half (pixels 40 to 59 across, 12 to 35 down) of the first panel of
// the image window `title` as it last painted it on screen; -1 before the window shows.
double rightHalfGreyOf(const QString& title)
{
    return onMain([title] {
        QWidget* view = journeySteps::imageViewport(title);
        QWidget* w = view ? view->window() : nullptr;
        SeqImageOnDisk* im = zcompressDocument(title);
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

} // namespace zcompressBackgroundJourney

JOURNEY(zcompressed_image_keeps_the_last_roi_as_its_background)
{
    using namespace zcompressBackgroundJourney;
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    step(QStringLiteral("numpy writes 4 slices of two channels, 1000 left of the middle and 2000 right of it"));
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "a = numpy.full((4, 2, 48, 64), 1000, numpy.uint16)\n"
                          "a[..., 32:] = 2000\n"
                          "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'ZCYX'})\n"),
           {folder() + QLatin1Char('/') + kStack});
    journeySteps::openWrittenTimeLapse(kStack);
    waitFor(QStringLiteral("a two-channel stack of 4 slices"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 2 && im->zCount == 4;
    });
    journeySteps::chooseDisplayModeByKeys(kStack, QStringLiteral("Merge"), 5);
    // The ROI on the left half: its mean, 1000, is the background to be.
    journeySteps::drawFirstRoi(kStack, QPoint(4, 4), QPoint(20, 16));
    journeySteps::bringImageWindowToFront(kStack);
    waitFor(QStringLiteral("the right half drawn"), [] { return rightHalfGreyOf(kStack) > 0; });
    const double plain = rightHalfGreyOf(kStack);
    step(QStringLiteral("the right half's grey without a background: %1").arg(plain));

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence...: last ROI is the background"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(kDialog);
    click(kDialog, QStringLiteral("last ROI is the background"));
    click(kDialog, QStringLiteral("OK"));
    waitWindowGone(kDialog);
    waitFor(QStringLiteral("the right half less the ROI's mean, darker"),
            [plain] { return rightHalfGreyOf(kStack) >= 0 && rightHalfGreyOf(kStack) < plain - 20; });
    const double less = rightHalfGreyOf(kStack);
    step(QStringLiteral("the right half's grey less the ROI's mean: %1").arg(less));

    step(QStringLiteral("ImageOption › 3D › Create a Z-compressed image"));
    journeySteps::bringImageWindowToFront(kStack);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Create a Z-compressed image")});
    waitWindow(kProjection);
    // Its frame rendered into the window's picture (its data in, the display bitmap made from them).
    waitFor(QStringLiteral("the projection's frame drawn"), [] {
        return onMain([] {
            SeqImageOnDisk* im = zcompressDocument(kProjection);
            return im && im->dataLoaded && !im->dispBufferStale && rightHalfGreyOf(kProjection) >= 0;
        });
    });
    const double projected = rightHalfGreyOf(kProjection);
    step(QStringLiteral("the projection's right half: %1").arg(projected));
    check(std::abs(projected - less) <= 3,
          QStringLiteral("the projection's right half is as dark as the stack's less its background (%1, not %2)")
              .arg(projected)
              .arg(less));
    quit();
}

} // namespace qvj_journeysZCompressLastRoiBackground
