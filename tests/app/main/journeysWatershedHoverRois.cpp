// The watershed segmentation window highlights the particle under the mouse in the ROI the ROI
// editing picks there, and lets go of it when the mouse comes over the window itself.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqWatershedSegmentationWindow.h"

#include <QApplication>

using namespace journey;

namespace qvj_journeysWatershedHoverRois {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace watershedHoverRoisJourney {

// One frame of 64 x 48: a square of 800 at (26..31, 20..25) on a floor of 20.
const char* const kSquare = "import sys, numpy, tifffile\n"
                            "d = numpy.full((48, 64), 20, numpy.uint16)\n"
                            "d[20:26, 26:32] = 800\n"
                            "tifffile.imwrite(sys.argv[1], d)\n";

SeqWatershedSegmentationWindow* watershedWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* ws = dynamic_cast<SeqWatershedSegmentationWindow*>(w); ws && ws->isVisible())
            return ws;
    return nullptr;
}

} // namespace watershedHoverRoisJourney

// A large ROI drawn first and a smaller one drawn second over part of it, both holding the
// square: over the square (well inside both ROIs, away from their edges) the smaller ROI is the
// one the mouse is in, and its particle is highlighted with its histogram shown. The mouse then
// comes over the watershed window: the highlight goes and the histogram hides.
JOURNEY(watershed_hover_takes_the_smaller_roi_and_lets_go_over_the_window)
{
    using namespace watershedHoverRoisJourney;
    const QString tif = folder() + QStringLiteral("/square.tif");
    python(QString::fromLatin1(kSquare), {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openWrittenTimeLapse(QStringLiteral("square.tif"));
    const double z = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im ? im->magnification / 100.0 : 0.0;
    });
    check(z >= 1, QStringLiteral("the image shows at 100 % or more"));
    const auto at = [z](double x, double y) { return QPoint(int(x * z), int(y * z)); };
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("square.tif")); };
    // The large ROI (12, 10) to (60, 44); the small one from well outside it at the top left,
    // (2, 2), to (44, 36).
    journeySteps::drawFirstRoi(QStringLiteral("square.tif"), at(12, 10), at(60, 44));
    journeySteps::bringImageWindowToFront(QStringLiteral("square.tif"));
    drag(viewport, at(2, 2), at(44, 36));
    waitFor(QStringLiteral("two ROIs"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->roiList.count() == 2;
    });
    const QList<double> areas = onMain([] {
        QList<double> out;
        for (int32_t k = 0; k < 2; ++k) {
            const rectT<int> r = seqImageRoiRectInt(journeySteps::lastImage(), k, -1);
            out << double(r.maxX() - r.minX()) * (r.maxY() - r.minY()) << r.minX() << r.minY() << r.maxX() << r.maxY();
        }
        return out;
    });
    step(QStringLiteral("ROI 0 (%1, %2 to %3, %4), ROI 1 (%5, %6 to %7, %8)")
             .arg(areas[1]).arg(areas[2]).arg(areas[3]).arg(areas[4])
             .arg(areas[6]).arg(areas[7]).arg(areas[8]).arg(areas[9]));
    check(areas[5] < areas[0], QStringLiteral("the second ROI is the smaller"));
    // The square's middle lies at least 8 pixels inside both ROIs.
    for (int k = 0; k < 2; ++k)
        check(areas[5 * k + 1] <= 18 && areas[5 * k + 2] <= 12 && areas[5 * k + 3] >= 39 && areas[5 * k + 4] >= 33,
              QStringLiteral("ROI %1 holds the square well inside").arg(k));

    journeySteps::bringImageWindowToFront(QStringLiteral("square.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("watershed segmentation...")});
    waitWindow(QStringLiteral("watershed (square.tif)"));
    waitFor(QStringLiteral("both ROIs segmented"), [] {
        SeqWatershedSegmentationWindow* w = watershedWindow();
        return w && w->model().result.size() == 2 && !w->model().result[1]->particles.empty() && programIdle();
    });

    moveMouse(viewport, at(28.5, 22.5));
    waitFor(QStringLiteral("a particle highlighted with its histogram"), [] {
        SeqWatershedSegmentationWindow* w = watershedWindow();
        return w && w->model().particleOfMouse >= 0 && w->particleHistogramView()->isVisible() && programIdle();
    });
    const int roi = onMain([] { return int(watershedWindow()->model().roiOfMouse); });
    step(QStringLiteral("the particle highlighted is one of ROI %1").arg(roi));
    check(roi == 1, QStringLiteral("the particle is the smaller ROI's, the one the mouse is in"));

    const auto self = [] { return static_cast<QWidget*>(watershedWindow()); };
    const QPoint middle = onMain([self] { return self()->rect().center(); });
    moveMouse(self, middle);
    waitFor(QStringLiteral("the highlight gone and the histogram hidden"), [] {
        SeqWatershedSegmentationWindow* w = watershedWindow();
        return w && w->model().roiOfMouse == -1 && w->model().particleOfMouse == -1 &&
               !w->particleHistogramView()->isVisible() && programIdle();
    });
    quit();
}

} // namespace qvj_journeysWatershedHoverRois
