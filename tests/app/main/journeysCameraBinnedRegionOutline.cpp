// A region drawn on a binned camera full frame: binning 2 shows the frame at 200 % (the field of
// view keeps its size), and a sub-region dragged out with Shift on it is drawn as the sequence's
// regions are, a dashed outline one point outside the region and one point thick in the
// window's points. Drawn on the frame before its zoom, the outline grew with it: two points
// thick and two outside, with dashes of four.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <algorithm>

using namespace journey;

namespace qvj_journeysCameraBinnedRegionOutline {

namespace cameraBinnedRegionOutlineJourney {

constexpr QRgb kRegionEdgeColour = qRgb(153, 204, 255);

// What the full frame's picture shows on the row above the sequence's first region, and on the
// row above that: the region's rectangle in the picture's points (the sequence's binned pixels
// in sensor pixels, then the full frame's pixels at its zoom), the outline's pixels on each row
// along the region's width and the longest run of them.
struct RegionEdgeRows {
    int top = -1, left = -1, right = -1;
    int onEdgeRow = 0, longestRun = 0, onRowOutside = 0;
};

RegionEdgeRows regionEdgeRows()
{
    RegionEdgeRows r;
    auto* label = qobject_cast<QLabel*>(journeySteps::cameraFullFrameView());
    BioImageDialog* p = BioImageDialog::panel(0);
    if (!label || !p || p->seqImage.subregions.empty())
        return r;
    const QImage picture = label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    const BioImageDialog::FullImageT& f = p->fullImage;
    const rectT<int> s = p->seqImage.subregions[0];
    const double kx = f.magnification / 100.0 * p->seqImage.binningX / std::max(1, f.binningX);
    const double ky = f.magnification / 100.0 * p->seqImage.binningY / std::max(1, f.binningY);
    r.top = int(s.o.y * ky);
    r.left = int(s.o.x * kx);
    r.right = int((s.o.x + s.s.x) * kx);
    if (r.top < 2 || r.right >= picture.width())
        return r;
    int run = 0;
    for (int x = r.left + 1; x < r.right - 1; ++x) {
        const bool lit = picture.pixel(x, r.top - 1) == kRegionEdgeColour;
        r.onEdgeRow += lit;
        run = lit ? run + 1 : 0;
        r.longestRun = std::max(r.longestRun, run);
        r.onRowOutside += picture.pixel(x, r.top - 2) == kRegionEdgeColour;
    }
    return r;
}

// Pixels of the full frame's picture in the regions' outline colour.
int regionEdgePixels()
{
    auto* label = qobject_cast<QLabel*>(journeySteps::cameraFullFrameView());
    if (!label)
        return 0;
    const QImage picture = label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            n += picture.pixel(x, y) == kRegionEdgeColour;
    return n;
}

} // namespace cameraBinnedRegionOutlineJourney

using namespace cameraBinnedRegionOutlineJourney;

JOURNEY(camera_region_on_a_binned_full_frame_is_outlined_in_points)
{
    journeySteps::startAndTakeBinnedFullFrame();

    step(QStringLiteral("a region dragged out with Shift over the full frame's middle"));
    const rectT<int> before = onMain([] {
        const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
        return s.subregions.empty() ? rectT<int>() : s.subregions[0];
    });
    drag(journeySteps::cameraFullFrameView, journeySteps::cameraFullFramePoint(0.25, 0.3),
         journeySteps::cameraFullFramePoint(0.75, 0.7), Qt::ShiftModifier);
    waitFor(QStringLiteral("the sequence holds the region drawn"), [before] {
        return onMain([before] {
            const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
            if (s.subregions.empty())
                return false;
            const rectT<int>& r = s.subregions[0];
            const bool moved = r.o.x != before.o.x || r.o.y != before.o.y || r.s.x != before.s.x || r.s.y != before.s.y;
            return moved && !s.isWholeFrameRegion(0);
        });
    });
    waitFor(QStringLiteral("the region's outline drawn on the full frame"),
            [] { return onMain(regionEdgePixels) > 0; });

    const RegionEdgeRows rows = onMain(regionEdgeRows);
    step(QStringLiteral("region top at %1, from x %2 to %3: %4 outline points on the row above it (longest run %5), "
                        "%6 on the row above that")
             .arg(rows.top).arg(rows.left).arg(rows.right).arg(rows.onEdgeRow).arg(rows.longestRun).arg(rows.onRowOutside));
    const int span = rows.right - rows.left - 2;
    check(rows.onEdgeRow >= span / 2 - 2 && rows.onEdgeRow <= span / 2 + 2,
          QStringLiteral("about half of the row a point above the region is the dashed outline"));
    check(rows.longestRun == 2, QStringLiteral("its dashes are two points long"));
    check(rows.onRowOutside == 0, QStringLiteral("the outline is one point thick: nothing of it two points out"));
    quit();
}

} // namespace qvj_journeysCameraBinnedRegionOutline
