// The watershed segmentation window of a binned image shows the histogram of the particle under
// the mouse.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QList>
#include <QString>

using namespace journey;

namespace qvj_journeysWatershedHoverBinned {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace watershedHoverJourney {

// The graph views of the watershed window on screen.
int visibleGraphs(const QString& title)
{
    QWidget* w = window(title);
    int n = 0;
    for (GraphViewNS* v : w ? w->findChildren<GraphViewNS*>() : QList<GraphViewNS*>())
        n += v->isVisible() ? 1 : 0;
    return n;
}

JOURNEY(watershed_hover_shows_the_particle_histogram_on_a_binned_image)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = journeySteps::writeBinnedSquareImage(QStringLiteral("binned.dtf"), "binned");
    waitWindow(QStringLiteral("Log"));
    journeySteps::openAndWaitForLoadedImage(path, QStringLiteral("binned"));
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("binned.dtf")); };
    drag(viewport, QPoint(10, 10), QPoint(56, 42));
    waitFor(QStringLiteral("one ROI"),
            [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });
    const QList<int> r = onMain([] {
        const rectT<int> b = seqImageRoiRectInt(journeySteps::lastImage(), 0, -1);
        return QList<int>{b.minX(), b.minY(), b.maxX(), b.maxY()};
    });
    check(r[0] > 0 && r[1] > 0 && r[0] < 60 && r[1] < 40 && r[2] > 76 && r[3] > 56,
          QStringLiteral("the ROI (%1, %2 to %3, %4) holds the square and starts off the frame's corner")
              .arg(r[0]).arg(r[1]).arg(r[2]).arg(r[3]));

    // The new ROI's plots came to the front: the image window comes first again.
    activateWindowOf(viewport);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("watershed segmentation...")});
    const QString title = QStringLiteral("watershed (binned.dtf)");
    waitWindow(title);
    waitFor(QStringLiteral("the window analysed"), [title] { return visibleGraphs(title) == 3 && programIdle(); });
    // Over the square's middle: the frame's pixel (34, 24).
    const QPoint over = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        const double m = im->magnification / 100.0;
        return QPoint(int(34.5 * m), int(24.5 * m));
    });
    moveMouse(viewport, over);
    waitFor(QStringLiteral("the particle histogram shown"), [title] { return visibleGraphs(title) == 4; });
    quit();
}

} // namespace watershedHoverJourney

} // namespace qvj_journeysWatershedHoverBinned
