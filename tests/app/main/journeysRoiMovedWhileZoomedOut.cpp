// A ROI moved while the image is zoomed out: on a time lapse rising by 20 a column, a ROI of 40 x 30
// pixels drawn at 100 %, the image zoomed out to 50 % with Command-minus, and the ROI dragged by
// its middle 10 pixels to the right. At 50 % it is too small for the size test that a new ROI must
// pass, yet it moved: its raw1 time course then reads 200 more than before, twenty a column for
// the ten columns it moved, as the ramp written gives it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysRoiMovedWhileZoomedOut {

namespace roiMovedWhileZoomedOutJourney {

const QString kTitle = QStringLiteral("ramp.tif");

double firstFrameValue() { return journeySteps::raw1PlotValue(journeySteps::lastImage(), 0, 0); }

} // namespace roiMovedWhileZoomedOutJourney

JOURNEY(roi_moved_while_zoomed_out_has_its_time_course_computed_where_it_lies)
{
    using namespace roiMovedWhileZoomedOutJourney;
    journeySteps::startWithATwelveFrameLapsePlot(kTitle, QStringLiteral("100 + 25 * t + 20 * x"),
                                                 QPoint(6, 6), QPoint(46, 36));
    const rectT<double> drawn = onMain(journeySteps::firstRoiBoundsOfLastImage);
    double before = 0;
    waitFor(QStringLiteral("the ROI's time course"), [&] {
        before = onMain(firstFrameValue);
        return std::isfinite(before);
    });
    step(QStringLiteral("the ROI (%1, %2, %3, %4) reads %5 at frame 1")
             .arg(drawn.o.x)
             .arg(drawn.o.y)
             .arg(drawn.s.x)
             .arg(drawn.s.y)
             .arg(before));

    journeySteps::bringImageWindowToFront(kTitle);
    key(kTitle, Qt::Key_Minus, Qt::ControlModifier);
    waitFor(QStringLiteral("the image zoomed out to 50 %"),
            [] { return journeySteps::lastImage()->magnification == 50; });

    // Its middle, away from its edges, and 10 pixels to the right of it.
    const double cx = drawn.o.x + drawn.s.x / 2, cy = drawn.o.y + drawn.s.y / 2;
    const QPoint from = onMain([&] { return journeySteps::imageViewPointOfPixel(kTitle, cx, cy); });
    const QPoint to = onMain([&] { return journeySteps::imageViewPointOfPixel(kTitle, cx + 10, cy); });
    check(to.x() - from.x() == 5 && to.y() == from.y(), QStringLiteral("10 pixels are 5 view points at 50 %"));
    drag([] { return journeySteps::imageViewport(kTitle); }, from, to);
    waitFor(QStringLiteral("the ROI moved 10 pixels to the right"), [&] {
        const rectT<double> now = onMain(journeySteps::firstRoiBoundsOfLastImage);
        return std::abs(now.o.x - (drawn.o.x + 10)) < 1e-9 && std::abs(now.o.y - drawn.o.y) < 1e-9;
    });

    double after = before;
    waitFor(QStringLiteral("the time course 200 above the one before the move"), [&] {
        after = onMain(firstFrameValue);
        return std::abs(after - (before + 200)) < 0.01;
    });
    step(QStringLiteral("the moved ROI reads %1 at frame 1").arg(after));
    quit();
}

} // namespace qvj_journeysRoiMovedWhileZoomedOut
