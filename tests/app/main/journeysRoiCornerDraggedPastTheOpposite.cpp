// A ROI's corner dragged on past the opposite corner: a rectangle drawn on a time lapse, then its
// top left corner dragged with the mouse to 20 pixels right of and 16 below its bottom right
// corner, through the moves a drag makes on the way. The ROI then spans from where its bottom
// right corner was to where the mouse let go, as the pixels aimed at give it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysRoiCornerDraggedPastTheOpposite {

namespace roiCornerPastTheOppositeJourney {

QString rectText(const rectT<double>& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.o.x).arg(r.o.y).arg(r.s.x).arg(r.s.y);
}

} // namespace roiCornerPastTheOppositeJourney

JOURNEY(roi_corner_dragged_past_the_opposite_corner_keeps_that_corner_in_place)
{
    using namespace roiCornerPastTheOppositeJourney;
    const QString title = QStringLiteral("ramp.tif");
    journeySteps::startWithATwelveFrameLapsePlot(title, QStringLiteral("100 + 25 * t + 20 * x"),
                                                 QPoint(6, 6), QPoint(24, 20));
    const rectT<double> drawn = onMain(journeySteps::firstRoiBoundsOfLastImage);
    step(QStringLiteral("the ROI drawn: ") + rectText(drawn));
    check(drawn.s.x > 2 && drawn.s.y > 2, QStringLiteral("the ROI has an area"));

    // The corner opposite the grabbed one, and the pixel the mouse lets go over.
    const double fixedX = drawn.o.x + drawn.s.x, fixedY = drawn.o.y + drawn.s.y;
    const double aimX = fixedX + 20, aimY = fixedY + 16;
    const QPoint from = onMain([&] { return journeySteps::imageViewPointOfPixel(title, drawn.o.x, drawn.o.y); });
    const QPoint to = onMain([&] { return journeySteps::imageViewPointOfPixel(title, aimX, aimY); });
    check(from.x() >= 0 && to.x() > from.x() && to.y() > from.y(), QStringLiteral("the corner and the aim lie in the view"));
    const auto viewport = [title] { return journeySteps::imageViewport(title); };
    drag(viewport, from, to);

    rectT<double> now;
    waitFor(QStringLiteral("the ROI from the old bottom right corner to the pixel let go over"), [&] {
        now = onMain(journeySteps::firstRoiBoundsOfLastImage);
        return std::abs(now.o.x - fixedX) < 0.01 && std::abs(now.o.y - fixedY) < 0.01 &&
               std::abs(now.s.x - 20) <= 1 && std::abs(now.s.y - 16) <= 1;
    });
    step(QStringLiteral("the ROI after the drag: ") + rectText(now));
    quit();
}

} // namespace qvj_journeysRoiCornerDraggedPastTheOpposite
