// ImageOption › Overlay and Linking... with an overlay image smaller than the image it is drawn
// over: the overlay shows over its own pixels at the image's top-left corner and nowhere else.
// (The host's view, mapped into the smaller overlay, reached past its bitmap, and the overlay
// was not drawn at all.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysOverlaySmallerThanItsImage {

namespace overlaySmallerJourney {

QImage viewPicture(const QString& title)
{
    return onMain([title] {
        QWidget* v = journeySteps::imageViewport(title);
        return v ? v->grab().toImage() : QImage();
    });
}

// The bounding box of the pixels that differ between two pictures of one size (empty when none
// do or the sizes differ).
QRect changedBox(const QImage& before, const QImage& after)
{
    QRect box;
    if (before.size() != after.size())
        return box;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace overlaySmallerJourney

using namespace overlaySmallerJourney;

JOURNEY(overlay_smaller_than_its_image_shows_over_its_own_pixels)
{
    // The image: 64 × 48 pixels, dark (10 + x). The overlays: 16 × 12 pixels of 200 with one 0,
    // so that their display range holds 200 at its top whatever range they open with.
    journeySteps::startWithAHostAndTwoOverlayPatches(16, 12);
    waitFor(QStringLiteral("the image's view shows it"), [] {
        return programIdle() && !viewPicture(QStringLiteral("host.tif")).isNull();
    });
    const QImage before = viewPicture(QStringLiteral("host.tif"));
    const double zoom = onMain([] {
        SeqImageOnDisk* img = journeyMovie::imageTitled(QStringLiteral("host.tif"));
        return img ? img->magnification / 100.0 : 0.0;
    });
    check(zoom > 0, QStringLiteral("the image has a magnification"));

    journeySteps::linkTheSecondOverlayOffered(QStringLiteral("host.tif"));

    step(QStringLiteral("the view changes where the overlay lies: its 16 × 12 pixels at the image's corner"));
    QImage after;
    waitFor(QStringLiteral("the overlay is drawn over the image"), [&] {
        after = viewPicture(QStringLiteral("host.tif"));
        return programIdle() && !changedBox(before, after).isEmpty();
    });
    const QRect box = changedBox(before, after);
    const QRect expected(0, 0, int(std::lround(16 * zoom)), int(std::lround(12 * zoom)));
    check(box == expected, QStringLiteral("the overlay covers %1,%2 %3 x %4 points, expected %5 x %6 at the corner")
                               .arg(box.x())
                               .arg(box.y())
                               .arg(box.width())
                               .arg(box.height())
                               .arg(expected.width())
                               .arg(expected.height()));
    quit();
}

} // namespace qvj_journeysOverlaySmallerThanItsImage
