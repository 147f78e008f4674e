// The side panel's frames-to-layout button copies the frame as the image window shows it: a ROI
// dragged on a grey time lapse is in the layout's picture too (its red outline among the grey),
// where the bare frame held only grey.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/view/LayoutWindowController.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QImage>
#include <QPoint>
#include <QString>

using namespace journey;

namespace qvj_journeysFramesToLayoutAsShown {

// Pictures the layout holds from element `from` on, and how many of their pixels are clearly
// red (kept as JPEG: with room to spare). Main thread.
struct AddedPictures {
    int pictures = 0;
    int reddish = 0;
};

AddedPictures addedPictures(size_t from)
{
    AddedPictures out;
    LayoutWindowController* c = LayoutWindowController::frontOne();
    if (!c || !c->layout())
        return out;
    const auto& elements = c->layout()->elements();
    for (size_t i = from; i < elements.size(); ++i)
        if (auto* p = dynamic_cast<LayoutElementFile*>(elements[i].get())) {
            ++out.pictures;
            const QImage shown = QImage::fromData(p->loadImageIfNecessary().data).convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb px = shown.pixel(x, y);
                    if (qRed(px) - qGreen(px) > 60 && qRed(px) - qBlue(px) > 60)
                        ++out.reddish;
                }
        }
    return out;
}

JOURNEY(frames_to_layout_copies_the_frame_as_the_window_shows_it)
{
    const QString name = QStringLiteral("grey.tif");
    // Three frames of 40 x 32, grey with a little noise, as tifffile writes them.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(5)\n"
                          "d = (1000 + rng.integers(0, 30, (3, 32, 40))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX'})\n"),
           {folder() + QLatin1Char('/') + name});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openWrittenTimeLapse(name);
    journeySteps::bringImageWindowToFront(name);
    drag([name] { return journeySteps::imageViewport(name); }, QPoint(10, 8), QPoint(34, 26));
    waitFor(QStringLiteral("one ROI"), [] {
        SeqImageOnDisk* image = journeySteps::lastImage();
        return image && image->roiList.count() == 1 && programIdle();
    });
    journeySteps::bringImageWindowToFront(name);
    const size_t before = onMain([] {
        LayoutWindowController* c = LayoutWindowController::generalOne();
        return c && c->layout() ? c->layout()->elements().size() : size_t(0);
    });
    click(name, 28);
    waitFor(QStringLiteral("a picture in the layout"),
            [before] { return onMain([before] { return addedPictures(before).pictures; }) >= 1 && programIdle(); });
    const AddedPictures added = onMain([before] { return addedPictures(before); });
    step(QStringLiteral("pictures added: %1, red pixels in them: %2").arg(added.pictures).arg(added.reddish));
    check(added.pictures == 1, QStringLiteral("one picture for the one frame (%1)").arg(added.pictures));
    check(added.reddish > 0, QStringLiteral("the ROI's red outline is in the picture, as the window shows it"));
    quit();
}

} // namespace qvj_journeysFramesToLayoutAsShown
