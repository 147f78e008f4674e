// The mask editor's box on an image binned 2 x 2: the released box masks the binned pixels its
// outline covered on the screen, as many as the editor then counts, reached from the image
// option menu as a user reaches it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/core/BioImageMask.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QLabel>
#include <QPoint>
#include <QRadioButton>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdint>

using namespace journey;

namespace qvj_journeysMaskBoxOnABinnedImage {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace maskBoxBinnedJourney {

const QString kMask = QStringLiteral("Mask");

// Whether the mask editor offers box painting, chosen (main thread asked).
bool boxPaintingChosen()
{
    return onMain([] {
        for (QWidget* w : windows(kMask))
            for (QRadioButton* r : w->findChildren<QRadioButton*>())
                if (r->text() == QStringLiteral("box"))
                    return r->isChecked();
        return false;
    });
}

// The masked pixel count the editor shows (main thread asked); -1 without it.
int64_t countShown()
{
    return onMain([]() -> int64_t {
        auto* label = qobject_cast<QLabel*>(control(kMask, 16));
        bool ok = false;
        const int64_t n = label ? label->text().toLongLong(&ok) : -1;
        return ok ? n : -1;
    });
}

// The masked pixels of the last image's plane 0: their count and the binned pixels bounding them
// (x0, y0, x1, y1), main thread asked.
struct MaskedArea {
    int64_t count = -1;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

MaskedArea maskedArea(int width)
{
    return onMain([width] {
        MaskedArea a;
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!im || im->mask.planeCount() < 1)
            return a;
        a.count = 0;
        a.x0 = a.y0 = 1 << 30;
        for (int64_t i = 0; i < im->mask.pixelCount(0); ++i) {
            if (!im->mask.bit(0, i))
                continue;
            const int x = int(i % width), y = int(i / width);
            ++a.count;
            a.x0 = std::min(a.x0, x);
            a.y0 = std::min(a.y0, y);
            a.x1 = std::max(a.x1, x);
            a.y1 = std::max(a.y1, y);
        }
        return a;
    });
}

} // namespace maskBoxBinnedJourney

using namespace maskBoxBinnedJourney;

JOURNEY(mask_box_on_a_binned_image_masks_the_pixels_it_covered)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    // 64 x 48 binned pixels of a 128 x 96 sensor.
    const QString path = journeySteps::writeBinnedSquareImage(QStringLiteral("maskbinned.dtf"), "maskbinned");
    waitWindow(QStringLiteral("Log"));
    journeySteps::openAndWaitForLoadedImage(path, QStringLiteral("maskbinned"));
    check(onMain([] {
              SeqImageOnDisk* im = journeySteps::lastImage();
              return im && im->binning.x == 2 && im->binning.y == 2;
          }),
          QStringLiteral("the image is binned 2 x 2"));
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("maskbinned.dtf")); };
    activateWindowOf(viewport);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mask...")});
    waitWindow(kMask);
    waitDialogTakesInput(kMask);
    check(boxPaintingChosen(), QStringLiteral("the editor paints with the box"));

    // The box from the corner of binned pixel (8, 8) to that of (40, 30) at the window's zoom:
    // 32 x 22 binned pixels, 8 .. 39 by 8 .. 29.
    const double zoom = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->magnification > 0 ? im->magnification / 100.0 : 1.0;
    });
    const double yZoom = onMain([zoom] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->stored.yRatio > 0 ? zoom * im->stored.yRatio / 100.0 : zoom;
    });
    step(QStringLiteral("the window's zoom: %1 x %2").arg(zoom).arg(yZoom));
    const auto at = [zoom, yZoom](double x, double y) { return QPoint(int(x * zoom + 0.5), int(y * yZoom + 0.5)); };
    pressMouse(viewport, at(8.25, 8.25));
    moveMouse(viewport, at(24.25, 20.25));
    moveMouse(viewport, at(40.25, 30.25));
    releaseMouse(viewport, at(40.25, 30.25));
    // The box is painted whole as the button comes up: the first count shown is the box's.
    waitFor(QStringLiteral("the editor counting the box's pixels"), [] { return countShown() > 0; });
    const int64_t counted = countShown();
    check(counted == 704, QStringLiteral("the editor counts the box's 32 x 22 = 704 pixels, not %1").arg(counted));
    const MaskedArea a = maskedArea(64);
    check(a.count == 704 && a.x0 == 8 && a.y0 == 8 && a.x1 == 39 && a.y1 == 29,
          QStringLiteral("the mask holds binned pixels (8, 8) to (39, 29): %1 pixels, (%2, %3) to (%4, %5)")
              .arg(a.count).arg(a.x0).arg(a.y0).arg(a.x1).arg(a.y1));

    click(kMask, QStringLiteral("OK"));
    waitWindowGone(kMask);
    check(maskedArea(64).count == 704, QStringLiteral("the image keeps the 704 masked pixels"));
    quit();
}

} // namespace qvj_journeysMaskBoxOnABinnedImage
