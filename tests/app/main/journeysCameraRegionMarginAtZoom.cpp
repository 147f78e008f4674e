// A region's edge margin on a binned camera full frame: binning 2 shows the frame at 200 %, a
// region is dragged out with Shift, and a Shift drag pressed 5 points right of its right edge
// draws a new region from the press, since the edge takes the mouse only within 3 points on the
// screen. Counted in frame pixels the margin was 6 points at this zoom, and the same drag pulled
// the old region's right edge instead.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QLabel>
#include <QPixmap>
#include <QPoint>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysCameraRegionMarginAtZoom {

namespace cameraRegionMarginJourney {

// The sequence's last region, in its binned pixels.
rectT<int> lastRegion()
{
    const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
    return s.subregions.empty() ? rectT<int>() : s.subregions.back();
}

// Points of the full frame's picture per sequence pixel, and where the picture's corner sits in
// its view (centred), as the window shows it.
struct PictureScale {
    double kx = 0, ky = 0, ox = 0, oy = 0;
};

PictureScale pictureScale()
{
    PictureScale k;
    auto* label = qobject_cast<QLabel*>(journeySteps::cameraFullFrameView());
    BioImageDialog* p = BioImageDialog::panel(0);
    if (!label || !p)
        return k;
    const BioImageDialog::FullImageT& f = p->fullImage;
    k.kx = f.magnification / 100.0 * p->seqImage.binningX / std::max(1, f.binningX);
    k.ky = f.magnification / 100.0 * p->seqImage.binningY / std::max(1, f.binningY);
    const QSize pm = label->pixmap().size();
    k.ox = (label->width() - pm.width()) / 2.0;
    k.oy = (label->height() - pm.height()) / 2.0;
    return k;
}

} // namespace cameraRegionMarginJourney

using namespace cameraRegionMarginJourney;

JOURNEY(camera_region_edge_margin_is_three_points_at_the_full_frames_zoom)
{
    journeySteps::startAndTakeBinnedFullFrame();

    step(QStringLiteral("a region dragged out with Shift over the full frame's middle"));
    drag(journeySteps::cameraFullFrameView, journeySteps::cameraFullFramePoint(0.25, 0.3),
         journeySteps::cameraFullFramePoint(0.6, 0.6), Qt::ShiftModifier);
    waitFor(QStringLiteral("the sequence holds the region drawn"), [] {
        return onMain([] {
            const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
            return !s.subregions.empty() && !s.isWholeFrameRegion(0) && s.subregions[0].s.x > 10;
        });
    });
    const rectT<int> first = onMain(lastRegion);
    const PictureScale k = onMain(pictureScale);
    check(k.kx > 0 && k.ky > 0, QStringLiteral("the picture shows the sequence's pixels"));

    // 5 points right of the right edge, at the region's middle height, dragged 40 right and 20
    // down: a new region from the press.
    const double edge = k.ox + (first.o.x + first.s.x) * k.kx;
    const QPoint press(int(std::ceil(edge)) + 5, int(k.oy + (first.o.y + first.s.y / 2.0) * k.ky));
    const QPoint release = press + QPoint(40, 20);
    step(QStringLiteral("region (%1, %2) %3 x %4, its right edge at %5 points; a Shift drag from %6, %7")
             .arg(first.o.x).arg(first.o.y).arg(first.s.x).arg(first.s.y).arg(edge).arg(press.x()).arg(press.y()));
    drag(journeySteps::cameraFullFrameView, press, release, Qt::ShiftModifier);
    waitFor(QStringLiteral("the region changed by the drag"), [first] {
        return onMain([first] {
            const rectT<int> r = lastRegion();
            return r.o.x != first.o.x || r.o.y != first.o.y || r.s.x != first.s.x || r.s.y != first.s.y;
        });
    });

    const rectT<int> r = onMain(lastRegion);
    // The press in sequence pixels, read from the picture's points.
    const double pressX = (press.x() - k.ox) / k.kx, pressY = (press.y() - k.oy) / k.ky;
    step(QStringLiteral("the region now (%1, %2) %3 x %4; the press at (%5, %6) sequence pixels")
             .arg(r.o.x).arg(r.o.y).arg(r.s.x).arg(r.s.y).arg(pressX).arg(pressY));
    check(r.o.x >= first.o.x + first.s.x, QStringLiteral("the new region starts right of the old one's right edge"));
    check(std::abs(r.o.x - pressX) <= 1 && std::abs(r.o.y - pressY) <= 1,
          QStringLiteral("its corner is the press"));
    check(std::abs(r.s.x - 40 / k.kx) <= 1 && std::abs(r.s.y - 20 / k.ky) <= 1,
          QStringLiteral("its size is the drag's 40 x 20 points"));
    quit();
}

} // namespace qvj_journeysCameraRegionMarginAtZoom
