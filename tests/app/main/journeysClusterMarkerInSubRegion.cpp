// Analyze › "cluster analysis..." on a two-channel camera frame recorded in two sub-regions, the
// first of them away from the sensor's corner: Python writes a native image packet of a 64 x 48
// sensor whose first sub-region, 32 x 24 at (16, 8), holds the ramp 100 + x + 40 y at its own
// pixel (x, y) in the first channel, and whose second, 8 x 8 at the corner, holds 7000. The
// analysis takes its samples from the first sub-region; with the pointer over sensor pixel
// (20, 10) its marker names the sample of that pixel, pixel (4, 2) of the sub-region, whose value
// the ramp gives. It named the sample at the pointer's place in the whole frame (the sub-region's
// pixel (20, 10)).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/measure/view/SeqImageClusterAnalysisWindow.h"

#include <QWidget>

#include <cmath>
#include <cstdlib>

using namespace journey;

namespace qvj_journeysClusterMarkerInSubRegion {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace clusterMarkerSubRegionJourney {

// One frame of two channels of 16-bit pixels in two sub-regions of a 64 x 48 sensor, not binned,
// stored one after the other: in the first channel the first, 32 x 24 at (16, 8), holds
// 100 + x + 40 y at its pixel (x, y) and the second, 8 x 8 at (0, 0), holds 7000; the second
// channel holds 1000 more.
constexpr const char* kOffCornerWriter = R"PY(
y, x = numpy.mgrid[0:24, 0:32]
first = (100 + x + 40 * y).astype('<u2')
second = numpy.full((8, 8), 7000, '<u2')
rec = two_region_record(2, (0, 0, 48, 64), (8, 16, 32, 48), (0, 0, 8, 8))
plane = numpy.concatenate([first.ravel(), second.ravel()])
data = numpy.concatenate([plane, plane + 1000])       # the second channel 1000 above
stamps = struct.pack('<I', 0)
ident = b'off303'
label = b'corner test\0'
)PY";

// The ramp of the first sub-region at sensor pixel (x, y), as the writer made it.
double rampAtSensorPixel(int x, int y) { return 100.0 + (x - 16) + 40.0 * (y - 8); }

SeqImageOnDisk* offCornerImage()
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (SeqImageOnDisk* im = doc.get(); im->subregionCount() == 2 && im->fullRect.s.x == 64)
            return im;
    return nullptr;
}

SeqImageClusterAnalysisWindow* clusterWindow()
{
    SeqImageOnDisk* im = offCornerImage();
    return im ? clusterAnalysisOf(im) : nullptr;
}

// The value of the sample the cluster analysis marks, or NaN while it marks none.
double markedValue()
{
    return onMain([] {
        SeqImageClusterAnalysisWindow* w = clusterWindow();
        const int64_t i = w ? w->markerSample() : -1;
        if (i < 0 || w->model().mean().empty() || i >= int64_t(w->model().mean()[0].size()))
            return std::nan("");
        return double(w->model().mean()[0][size_t(i)]);
    });
}

// The middle of the viewport points where the view of the window titled `title` shows frame
// pixel (x, y) of its first panel (the two channels are panels one below the other), or (-1, -1)
// (main thread).
QPoint viewPointOfFirstPanelPixel(const QString& title, int x, int y)
{
    BioImageView* view = journeySteps::imageViewOf(title);
    QWidget* port = view ? view->viewport() : nullptr;
    if (!port)
        return QPoint(-1, -1);
    int64_t sumX = 0, sumY = 0, count = 0;
    for (int vy = 0; vy < port->height(); ++vy)
        for (int vx = 0; vx < port->width(); ++vx) {
            int32_t region = -1, panel = -1;
            vec2<double> pixel;
            if (view->viewPosToPixIndex(vec2<double>(vx + 0.5, vy + 0.5), &region, &pixel, nullptr, &panel) == 0 &&
                panel == 0 && int(std::floor(pixel.x)) == x && int(std::floor(pixel.y)) == y) {
                sumX += vx;
                sumY += vy;
                ++count;
            }
        }
    return count > 0 ? QPoint(int(sumX / count), int(sumY / count)) : QPoint(-1, -1);
}

} // namespace clusterMarkerSubRegionJourney

// Under a window manager, with the display's own pointer.
// needs: xvfb
JOURNEY(cluster_analysis_marker_is_the_pixel_of_a_sub_region_away_from_the_corner)
{
    using namespace clusterMarkerSubRegionJourney;
    journeySteps::startWindowManager();
    step(QStringLiteral("Python writes a 64 x 48 sensor frame whose first sub-region lies at (16, 8)"));
    const QString path = folder() + QStringLiteral("/offcorner.dts");
    python(journeySteps::twoSubRegionRecordPython() + QString::fromUtf8(kOffCornerWriter) + journeySteps::cameraPacketPython(), {path});
    const QString title =
        journeySteps::startOpenAndFront(path, QStringLiteral("the image of two sub-regions"), offCornerImage);

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("cluster analysis...")});
    waitFor(QStringLiteral("the cluster analysis window with its samples of the first sub-region"), [] {
        return onMain([] {
            SeqImageClusterAnalysisWindow* w = clusterWindow();
            return w && w->isVisible() && w->model().n() > 0;
        });
    });
    const int64_t samples = onMain([] { return clusterWindow()->model().n(); });
    check(samples == 32 * 24, QStringLiteral("one sample per pixel of the 32 x 24 sub-region: %1").arg(samples));

    journeySteps::bringImageWindowToFront(title);
    const auto view = [title] { return journeySteps::imageViewport(title); };
    const QPoint at = onMain([title] { return viewPointOfFirstPanelPixel(title, 20, 10); });
    check(at.x() >= 0, QStringLiteral("the image view shows sensor pixel (20, 10) in its first panel"));
    step(QStringLiteral("the pointer over sensor pixel (20, 10)"));
    journeySteps::moveThePointer(view, at);
    const bool marked = waitUntil([] { return !std::isnan(markedValue()); }, 60000);
    const double value = markedValue();
    check(marked, QStringLiteral("the cluster analysis marks a sample under the pointer"));
    // The pixel under the pointer, the view's own rounding allowing a neighbour: the ramp's
    // values of neighbouring pixels all differ, and none of them is a value of the ramp at the
    // sub-region's pixels (20, 10) and around, where the pointer's place in the frame lies.
    bool found = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            found = found || std::abs(value - rampAtSensorPixel(20 + dx, 10 + dy)) < 0.01;
    check(found, QStringLiteral("the marked sample holds %1, the ramp at sensor pixel (20, 10) is %2")
                     .arg(value)
                     .arg(rampAtSensorPixel(20, 10)));
    quit();
}

} // namespace qvj_journeysClusterMarkerInSubRegion
