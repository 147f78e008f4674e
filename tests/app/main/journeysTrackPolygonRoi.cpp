// A polygon ROI tracked as a user does it: a ROI drawn on a texture that numpy moves by (2, 1)
// pixels a frame, turned into a polygon with "change to polygon" from the image's context menu,
// then "track ROIs through frames..." with the settings its dialog offers: the polygon keeps its
// vertices in every frame, each moved as numpy moved the texture.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/roi/Roi.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

using namespace journey;

namespace qvj_journeysTrackPolygonRoi {

namespace trackPolygonRoiJourney {

const QString kTrackPolygonTitle = QStringLiteral("texture.tif");
const QString kTrackPolygonMenu = QStringLiteral("ImageOption(each image)");
const QString kTrackPolygonDialog = QStringLiteral("Track ROIs");
constexpr int kTrackPolygonFrames = 5;

// The polygon's vertices at `frame` less (2, 1) pixels a frame, as "x,y" words; empty when the
// first ROI is no polygon or has no shape there (main thread).
QString trackPolygonVerticesBack(int64_t frame)
{
    SeqImageOnDisk* image = journeySteps::lastImage();
    if (!image || image->roiList.count() < 1 || !image->roiList.elementAt(0)->isPolygon)
        return {};
    Roi::Element* e = image->roiList.elementAt(0)->elementAt(frame);
    if (!e)
        return {};
    QStringList out;
    for (int64_t k = 0; k < e->outline.count(); ++k)
        out << QStringLiteral("%1,%2").arg(e->outline.data()[k].x - 2.0 * double(frame))
                   .arg(e->outline.data()[k].y - double(frame));
    return out.join(QLatin1Char(' '));
}

} // namespace trackPolygonRoiJourney

using namespace trackPolygonRoiJourney;

// needs: xvfb
JOURNEY(track_rois_moves_a_polygon_roi_with_its_vertices)
{
    step(QStringLiteral("numpy writes a texture moving by (2, 1) pixels a frame, five frames"));
    journeySteps::startAndOpenTimeLapseWrittenBy(
        kTrackPolygonTitle, QStringLiteral("import sys, numpy, tifffile\n"
                                           "big = numpy.random.default_rng(7).integers(100, 4000, (120, 140))\n"
                                           "frames = [big[20 - f:100 - f, 20 - 2 * f:116 - 2 * f] for f in range(5)]\n"
                                           "tifffile.imwrite(sys.argv[1], numpy.stack(frames).astype(numpy.uint16))\n"));
    check(onMain([] {
              SeqImageOnDisk* im = journeySteps::lastImage();
              return im && im->frameCount == kTrackPolygonFrames;
          }),
          QStringLiteral("five frames"));

    step(QStringLiteral("a ROI drawn, then \"change to polygon\" from the image's context menu"));
    journeySteps::drawFirstRoi(kTrackPolygonTitle, QPoint(30, 24), QPoint(50, 40));
    const auto viewport = [] { return journeySteps::imageViewport(kTrackPolygonTitle); };
    activateWindowOf(viewport);
    chooseContextMenuItem(viewport, QPoint(40, 32), QStringLiteral("change to polygon"));
    waitFor(QStringLiteral("the ROI is a polygon"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->roiList.count() == 1 && im->roiList.elementAt(0)->isPolygon;
    });
    const QString before = onMain([] { return trackPolygonVerticesBack(0); });
    check(before.count(QLatin1Char(' ')) >= 2, QStringLiteral("the polygon has vertices: ") + before);

    step(QStringLiteral("ROI › track ROIs through frames..., OK with the offered settings"));
    journeySteps::bringImageWindowToFront(kTrackPolygonTitle);
    chooseMenu({kTrackPolygonMenu, QStringLiteral("ROI"), QStringLiteral("track ROIs through frames...")});
    waitWindow(kTrackPolygonDialog);
    click(kTrackPolygonDialog, QStringLiteral("OK"));
    waitWindowGone(kTrackPolygonDialog);
    waitFor(QStringLiteral("the polygon has a shape of its own from each frame on"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->roiList.count() == 1 && im->roiList.elementAt(0)->elements.count() == kTrackPolygonFrames;
    });
    for (int64_t frame = 1; frame < kTrackPolygonFrames; ++frame) {
        const QString back = onMain([frame] { return trackPolygonVerticesBack(frame); });
        check(back == before, QStringLiteral("frame %1: the polygon's vertices moved by (%2, %3) as numpy moved the "
                                             "texture: %4, at frame 0 %5")
                                  .arg(frame)
                                  .arg(2 * frame)
                                  .arg(frame)
                                  .arg(back, before));
    }
    quit();
}

} // namespace qvj_journeysTrackPolygonRoi
