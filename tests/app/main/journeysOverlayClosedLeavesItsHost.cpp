// ImageOption › Overlay and Linking... lays a second image over the first; File › Close on the
// second then leaves the first window showing its own pixels again. (The first window went on
// showing the closed image over its frame until something else made it draw again.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QBackingStore>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

using namespace journey;

namespace qvj_journeysOverlayClosedLeavesItsHost {

namespace overlayClosedJourney {

// What the window of the image shows in its view now: the part of the window's backing store
// under the view, as last painted and flushed (nothing is drawn anew to read it). Null when
// there is no such window or its store is no image.
QImage shownView(const QString& title)
{
    return onMain([title] {
        QWidget* v = journeySteps::imageViewport(title);
        QBackingStore* store = v && v->window() ? v->window()->backingStore() : nullptr;
        auto* picture = store ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr;
        if (!picture || picture->isNull())
            return QImage();
        const qreal ratio = picture->devicePixelRatio();
        const QPoint at = v->mapTo(v->window(), QPoint(0, 0));
        const QRect part(int(at.x() * ratio), int(at.y() * ratio), int(v->width() * ratio), int(v->height() * ratio));
        return picture->copy(part);
    });
}

} // namespace overlayClosedJourney

using namespace overlayClosedJourney;

JOURNEY(closing_an_overlay_image_leaves_its_host_showing_its_own_pixels)
{
    // The image: 64 × 48 dark pixels (10 + x); the overlays: 64 × 48 bright ones (200) with one
    // 0, so that their display range puts 200 at its top whatever range they open with.
    journeySteps::startWithAHostAndTwoOverlayPatches(64, 48);
    QImage own;
    waitFor(QStringLiteral("the image's window shows it"), [&] {
        own = shownView(QStringLiteral("host.tif"));
        return programIdle() && !own.isNull();
    });

    const QString linked = journeySteps::linkTheSecondOverlayOffered(QStringLiteral("host.tif"));
    waitFor(QStringLiteral("the window shows the overlay over the image"), [&] {
        const QImage now = shownView(QStringLiteral("host.tif"));
        return programIdle() && !now.isNull() && now.size() == own.size() && now != own;
    });

    step(QStringLiteral("File > Close on the overlay image"));
    journeySteps::bringImageWindowToFront(linked);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(linked);
    check(onMain([] {
              SeqImageOnDisk* img = journeyMovie::imageTitled(QStringLiteral("host.tif"));
              return img && !img->overlayLink.overlayImage();
          }),
          QStringLiteral("the image has no overlay left"));
    waitFor(QStringLiteral("the window shows the image's own pixels again"), [&] {
        return programIdle() && shownView(QStringLiteral("host.tif")) == own;
    });
    quit();
}

} // namespace qvj_journeysOverlayClosedLeavesItsHost
