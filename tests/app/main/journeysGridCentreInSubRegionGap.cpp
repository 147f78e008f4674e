// ImageOption › Grid... on an image recorded in two narrow camera sub-regions at either side of a
// 1200 x 300 sensor, OK on the values the dialog offers: the view's centre lies on the sensor but
// between the two sub-regions, where the image has no pixel, so the new grid stays where a new grid
// starts, its first point at (25, 25). It was moved to the view's centre, into the gap.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageShowGrid.h"
#include "sequence/core/view/BioImageView.h"

#include <QString>
#include <QWidget>

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysGridCentreInSubRegionGap {

namespace {

// One frame of 16-bit pixels in two 40 x 300 sub-regions of a 1200 x 300 sensor, not binned: the
// first at its left edge, the second at its right edge; the blocks one after the other.
constexpr const char* kGridGapWriter = R"PY(
first = numpy.full((300, 40), 3000, '<u2')
second = numpy.full((300, 40), 5000, '<u2')
rec = two_region_record(1, (0, 0, 300, 1200), (0, 0, 300, 40), (0, 1160, 300, 1200))
data = numpy.concatenate([first.ravel(), second.ravel()])
stamps = struct.pack('<I', 0)
ident = b'grid30'
label = b'grid in gap\0'
)PY";

const QString kGapGridDialog = QStringLiteral("Grid");

SeqImageOnDisk* gapGridImage()
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (SeqImageOnDisk* im = doc.get(); im->subregionCount() == 2 && im->fullRect.s.x == 1200)
            return im;
    return nullptr;
}

} // namespace

JOURNEY(grid_dialog_ok_leaves_a_new_grid_in_place_when_the_view_centre_is_between_sub_regions)
{
    step(QStringLiteral("Python writes a 1200 x 300 sensor frame recorded in two 40-pixel-wide sub-regions"));
    const QString path = folder() + QStringLiteral("/gridgap.dts");
    python(journeySteps::twoSubRegionRecordPython() + QString::fromUtf8(kGridGapWriter) + journeySteps::cameraPacketPython(), {path});
    const QString title =
        journeySteps::startOpenAndFront(path, QStringLiteral("the image of two sub-regions"), gapGridImage);

    // The view's centre, on the sensor between the two sub-regions, is what the check relies on.
    const QString centreVerdict = onMain([title]() -> QString {
        BioImageView* view = journeySteps::imageViewOf(title);
        if (!view)
            return QStringLiteral("no view shows the image");
        const QWidget* vp = view->viewport();
        const vec2<double> c = view->viewPosToPixel(vec2<double>(vp->width() / 2.0, vp->height() / 2.0));
        if (!(c.x > 40 && c.x < 1160 && c.y >= 0 && c.y <= 300))
            return QStringLiteral("the view's centre lies at pixel (%1, %2), not between the sub-regions")
                .arg(c.x)
                .arg(c.y);
        return QString();
    });
    check(centreVerdict.isEmpty(), centreVerdict);

    step(QStringLiteral("ImageOption › Grid..., then OK on the values the dialog offers"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Grid...")});
    waitWindow(kGapGridDialog);
    waitDialogTakesInput(kGapGridDialog);
    click(kGapGridDialog, 1);
    waitWindowGone(kGapGridDialog);

    QString where;
    waitFor(QStringLiteral("the grid laid over the image"), [&where] {
        where = onMain([]() -> QString {
            for (const auto& doc : ImageDocumentList::shared().documents())
                if (doc.get() == gapGridImage())
                    if (BioImageShowGrid* g = shownGridOf(doc->grid)) {
                        const std::vector<vec2<double>> dots = g->dots();
                        return dots.empty() ? QStringLiteral("none")
                                            : QStringLiteral("%1,%2").arg(dots[0].x).arg(dots[0].y);
                    }
            return QString();
        });
        return !where.isEmpty();
    });
    step(QStringLiteral("the grid's first point: %1").arg(where));
    check(where == QStringLiteral("25,25"), QStringLiteral("a new grid stays with its first point at (25, 25)"));
    quit();
}

} // namespace qvj_journeysGridCentreInSubRegionGap
