// ImageOption › Mask... › "all but ROI edges" around an oval ROI made a polygon ("ROI is Oval",
// then "change to polygon" from the image's context menu): the whole band along the slanted parts
// of the outline stays unmasked. (Stepping along a slanted edge left every other pixel of its band
// masked, a checkerboard across the band.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "image/core/BioImageMask.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/roi/Roi.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace journey;

namespace qvj_journeysMaskRoiEdgeBandOfAnOval {

namespace maskRoiEdgeBandJourney {

const QString kImage = QStringLiteral("ovalband.tif");
const QString kMask = QStringLiteral("Mask");
constexpr int kSide = 64;

QString bandMaskedCount()
{
    return onMain([] {
        auto* label = qobject_cast<QLabel*>(control(kMask, 16));
        return label ? label->text() : QString();
    });
}

// What the check needs from the program once the editor has closed: the ROI's outline in
// frame 0 (image pixels) and the mask's bits of the one sub-region.
struct BandState {
    std::vector<vec2<double>> outline;
    std::vector<int> bits;
    int width = 0, height = 0;
};

BandState bandStateOfTheImage()
{
    return onMain([] {
        BandState s;
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im || im->roiList.count() != 1 || im->mask.planeCount() != 1)
            return s;
        s.outline = im->roiList.elementAt(0)->polygonAt(im->ovalRois, 0, false);
        const rectT<int> r = im->subregionRect(0);
        s.width = std::abs(r.s.x);
        s.height = std::abs(r.s.y);
        for (int64_t i = 0; i < im->mask.pixelCount(0); ++i)
            s.bits.push_back(im->mask.bit(0, i) ? 1 : 0);
        return s;
    });
}

// Distance from (x, y) to the nearest edge of the closed outline.
double bandDistanceToOutline(const std::vector<vec2<double>>& poly, double x, double y)
{
    double best = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < poly.size(); ++k) {
        const vec2<double> a = poly[(k + poly.size() - 1) % poly.size()], b = poly[k];
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(x - a.x - t * dx, y - a.y - t * dy));
    }
    return best;
}

} // namespace maskRoiEdgeBandJourney

using namespace maskRoiEdgeBandJourney;

// needs: xvfb
JOURNEY(mask_all_but_roi_edges_keeps_the_whole_band_of_an_oval_roi_unmasked)
{
    step(QStringLiteral("tifffile writes a 64 x 64 ImageJ picture of 2 pixels per micrometre"));
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.full((64, 64), 50, numpy.uint8)\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, resolution=(2.0, 2.0),\n"
                          "                 metadata={'unit': 'um'})\n"),
           {folder() + QLatin1Char('/') + kImage});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openWrittenTimeLapse(kImage);
    waitFor(QStringLiteral("the picture open"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->windowTitle == kImage;
    });
    check(onMain([] { return std::abs(journeySteps::lastImage()->pixelSizeUm - 0.5f) < 1e-6f; }),
          QStringLiteral("the picture's pixel size as tifffile stored it"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("a ROI dragged over the middle, ROI › ROI is Oval, then \"change to polygon\""));
    journeySteps::bringImageWindowToFront(kImage);
    waitFor(QStringLiteral("the picture's view shows it"),
            [] { return programIdle() && onMain([] { return journeySteps::imageViewPointOfPixel(kImage, 0, 0).x() >= 0; }); });
    const QPoint from = onMain([] { return journeySteps::imageViewPointOfPixel(kImage, 12, 12); });
    const QPoint to = onMain([] { return journeySteps::imageViewPointOfPixel(kImage, 52, 52); });
    journeySteps::drawFirstRoi(kImage, from, to);
    journeySteps::bringImageWindowToFront(kImage);
    const QStringList roiMenu = {QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI")};
    chooseMenu(roiMenu + QStringList{QStringLiteral("ROI is Oval")});
    waitFor(QStringLiteral("the ROI oval"), [] { return onMain([] { return journeySteps::lastImage()->ovalRois; }); });
    const auto viewport = [] { return journeySteps::imageViewport(kImage); };
    activateWindowOf(viewport);
    const QPoint middle = onMain([] { return journeySteps::imageViewPointOfPixel(kImage, 32, 32); });
    chooseContextMenuItem(viewport, middle, QStringLiteral("change to polygon"));
    waitFor(QStringLiteral("the ROI a polygon"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->roiList.count() == 1 && im->roiList.elementAt(0)->isPolygon;
    });

    step(QStringLiteral("Mask... › all but ROI edges at the width offered (3 um), then OK"));
    journeySteps::bringImageWindowToFront(kImage);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mask...")});
    waitWindow(kMask);
    waitDialogTakesInput(kMask);
    click(kMask, QStringLiteral("all but ROI edges"));
    waitFor(QStringLiteral("the editor counting masked pixels"),
            [] { return bandMaskedCount().toLongLong() > 0; });
    click(kMask, QStringLiteral("OK"));
    waitWindowGone(kMask);

    const BandState s = bandStateOfTheImage();
    check(s.width == kSide && s.height == kSide && s.bits.size() == size_t(kSide * kSide) && s.outline.size() >= 16,
          QStringLiteral("one ROI outline of %1 points and a mask of %2 x %3 pixels")
              .arg(s.outline.size())
              .arg(s.width)
              .arg(s.height));
    // 3 um at 0.5 um a pixel: a band of 6 pixels, 3 on each side of the outline. Pixels well
    // inside it (a pixel less) are unmasked and those well beyond it (two pixels more) masked;
    // the pixels between may go either way with the rasterisation.
    const double half = 3.0;
    int inBandMasked = 0, outsideUnmasked = 0, inBand = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const double d = bandDistanceToOutline(s.outline, x, y);
            const bool masked = s.bits[size_t(y * s.width + x)] != 0;
            inBand += d <= half - 1.0;
            inBandMasked += d <= half - 1.0 && masked;
            outsideUnmasked += d > half + 2.0 && !masked;
        }
    step(QStringLiteral("%1 pixels well inside the band, %2 of them masked; %3 beyond it unmasked")
             .arg(inBand)
             .arg(inBandMasked)
             .arg(outsideUnmasked));
    check(inBand > 300, QStringLiteral("the band holds the pixels along the whole outline"));
    check(inBandMasked == 0, QStringLiteral("no pixel well inside the band is masked"));
    check(outsideUnmasked == 0, QStringLiteral("every pixel well beyond the band is masked"));
    quit();
}

} // namespace qvj_journeysMaskRoiEdgeBandOfAnOval
