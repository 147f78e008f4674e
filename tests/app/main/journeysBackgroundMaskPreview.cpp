// The mask threshold of "Average, Bleach, Autofluorescence..." previews its mask on the image
// while its slider is dragged, and the image shows its own mask again once it is let go.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/core/BioImageMask.h"

#include <QScreen>
#include <QSlider>

using namespace journey;

namespace qvj_journeysBackgroundMaskPreview {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace backgroundMaskPreviewJourney {

const QString kDialog = QStringLiteral("Average, Bleach, Autofluorescence");

// Pixels of the image window on screen in the mask colour: what the window last painted, not
// a fresh rendering of it. The image window is the one holding the image's view: the side panel
// bears the image's title too, and may be the front one of the two.
int maskPixels()
{
    const QImage shot = onMain([] {
        QWidget* view = journeySteps::imageViewport(QStringLiteral("ramp.tif"));
        QWidget* w = view ? view->window() : nullptr;
        return w && w->screen() ? w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32)
                                : QImage();
    });
    const QRgb mask = qRgb(BioImageMask::colour[0] >> 8, BioImageMask::colour[1] >> 8, BioImageMask::colour[2] >> 8);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += (shot.pixel(x, y) | 0xff000000u) == mask ? 1 : 0;
    return n;
}

// The first channel's threshold slider of the dialog.
QWidget* thresholdSlider()
{
    QWidget* d = window(kDialog);
    const QList<QSlider*> sliders = d ? d->findChildren<QSlider*>() : QList<QSlider*>();
    return sliders.isEmpty() ? nullptr : sliders.front();
}

JOURNEY(background_threshold_drag_previews_the_mask_on_the_image)
{
    // Dark on the left, bright on the right: a low threshold masks the left part.
    const QString tif = folder() + QStringLiteral("/ramp.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:48, 0:64]\n"
                          "tifffile.imwrite(sys.argv[1], (40 * x).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("ramp.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const int before = maskPixels();
    check(before == 0, QStringLiteral("the image starts without a mask (%1 mask pixels)").arg(before));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(kDialog);
    waitFor(QStringLiteral("the threshold slider"), [] { return thresholdSlider() && thresholdSlider()->isVisible(); });
    // The handle stands at the slider's left end (threshold 0); it is dragged a little right.
    const QPoint handle = onMain([] { return QPoint(4, thresholdSlider()->height() / 2); });
    pressMouse(thresholdSlider, handle);
    moveMouse(thresholdSlider, handle + QPoint(2, 0));
    moveMouse(thresholdSlider, handle + QPoint(4, 0));
    waitFor(QStringLiteral("the mask previewed on the image"), [] { return maskPixels() > 0; });
    releaseMouse(thresholdSlider, handle + QPoint(4, 0));
    waitFor(QStringLiteral("the image's own mask back"), [] { return maskPixels() == 0; });
    click(kDialog, QStringLiteral("Cancel"));
    waitWindowGone(kDialog);
    quit();
}

} // namespace backgroundMaskPreviewJourney

} // namespace qvj_journeysBackgroundMaskPreview
