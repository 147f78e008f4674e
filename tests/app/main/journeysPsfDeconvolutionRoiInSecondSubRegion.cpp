// 3D › "Deconvolution 3D using a PSF image..." of a ROI drawn in the second of two camera
// sub-regions, on the values the dialog offers (the bead, first slice 1, both slices, K 0.01):
// Python writes a native image packet of two slices of a 64 x 48 sensor recorded in two
// sub-regions, an 8 x 8 one at its corner and a 32 x 24 one at (16, 8) holding a ramp, and a
// TIFF bead of one bright voxel at its middle. With that bead the filter gives the ROI's pixels
// back divided by 1 + K, so the "deconvoluted" window holds the ramp under the ROI / 1.01. It
// held pixels of the first sub-region's block, read with the second's offset and row length.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "image/core/BioImage.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysPsfDeconvolutionRoiInSecondSubRegion {

namespace {

// One frame of two 16-bit slices in two sub-regions of a 64 x 48 sensor, not binned, no z
// step: the first, 8 x 8 at (0, 0), holds 7000; the second, 32 x 24 at (16, 8), holds
// 100 + x + 40 y + 1000 z at its pixel (x, y) of slice z. Each slice stores its blocks one after
// the other.
constexpr const char* kPsfTwoSubRegionWriter = R"PY(
Z = 2
slices = []
for z in range(Z):
    first = numpy.full((8, 8), 7000, '<u2')
    y, x = numpy.mgrid[0:24, 0:32]
    second = (100 + x + 40 * y + 1000 * z).astype('<u2')
    slices.append(numpy.concatenate([first.ravel(), second.ravel()]))
rec = two_region_record(1, (0, 0, 48, 64), (0, 0, 8, 8), (8, 16, 32, 48), slices=Z)
data = numpy.concatenate(slices)
stamps = struct.pack('<I', 0)
ident = b'sub303'
label = b'two regions\0'
)PY";

// A 16 x 16 x 2 bead: 1000 at x 8, y 8 of slice 1, its middle voxel, 0 elsewhere.
constexpr const char* kPsfPointBeadWriter = R"PY(
import sys, numpy, tifffile
b = numpy.zeros((2, 16, 16), numpy.uint16)
b[1, 8, 8] = 1000
tifffile.imwrite(sys.argv[1], b, metadata={'axes': 'ZYX'})
)PY";

// The second sub-region's value at sensor pixel (x, y) of slice z, as the writer made it.
double psfRoiRampAt(int x, int y, int z) { return 100.0 + (x - 16) + 40.0 * (y - 8) + 1000.0 * z; }

SeqImageOnDisk* psfTwoSubRegionImage()
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (SeqImageOnDisk* im = doc.get(); im->subregionCount() == 2 && im->fullRect.s.x == 64 && im->zCount == 2)
            return im;
    return nullptr;
}

} // namespace

JOURNEY(analyses_psf_deconvolution_of_a_roi_in_the_second_camera_sub_region)
{
    step(QStringLiteral("Python writes a bead stack and a two-slice sensor frame recorded in two sub-regions"));
    const QString bead = folder() + QStringLiteral("/pointbead.tif");
    python(QString::fromUtf8(kPsfPointBeadWriter), {bead});
    const QString path = folder() + QStringLiteral("/tworegionstack.dts");
    python(journeySteps::twoSubRegionRecordPython() + QString::fromUtf8(kPsfTwoSubRegionWriter) + journeySteps::cameraPacketPython(), {path});
    start({bead});
    openTiffAs(TiffPages::ZStack, QStringLiteral("pointbead.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the stack of two sub-regions"),
            [] { return onMain([] { return psfTwoSubRegionImage() != nullptr; }); });
    const QString title = onMain([] { return journeySteps::windowTitleShowing(psfTwoSubRegionImage); });
    check(!title.isEmpty(), QStringLiteral("a window shows the stack of two sub-regions"));
    journeySteps::bringImageWindowToFront(title);

    step(QStringLiteral("a ROI dragged from sensor pixel (24, 12) to (40, 28), inside the second sub-region"));
    const QPoint from = onMain([title] { return journeySteps::imageViewPointOfPixel(title, 24, 12); });
    const QPoint to = onMain([title] { return journeySteps::imageViewPointOfPixel(title, 40, 28); });
    journeySteps::drawFirstRoi(title, from, to);
    journeySteps::bringImageWindowToFront(title);

    step(QStringLiteral("3D › Deconvolution 3D using a PSF image... on the offered values, then OK"));
    const QString dialog = QStringLiteral("Deconvolution 3D using a PSF image");
    const QString offered = journeySteps::openPsfDeconvolution();
    check(offered == QStringLiteral("pointbead.tif 1 2 0.010000"),
          QStringLiteral("the bead, slice 1, 2 slices and K 0.01 offered: ") + offered);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitWindow(QStringLiteral("deconvoluted"), 120000);
    waitFor(QStringLiteral("the deconvolution done"), [] { return programIdle(); });

    step(QStringLiteral("the result's pixels against the ramp under the ROI, divided by 1 + K"));
    const QString verdict = onMain([]() -> QString {
        SeqImageOnDisk* source = psfTwoSubRegionImage();
        if (!source || source->roiList.count() != 1)
            return QStringLiteral("the image has no ROI");
        SeqImageOnDisk* result = journeySteps::lastImage();
        if (!result || result->windowTitle != QStringLiteral("deconvoluted") ||
            result->pixelType != BioImage::kPixelFloat || result->frameCount != 2)
            return QStringLiteral("the last image is not the deconvolution's result of two frames");
        int32_t region = -1, first = 0, row = 0;
        rectT<int> located;
        if (source->locateRoiInFrame(0, source->currentFrame, &region, &first, &located, &row) != 0 || region != 1)
            return QStringLiteral("the ROI is not in the second sub-region (%1)").arg(region);
        const int left = located.minX(), top = located.minY();
        const rectT<int> r = result->subregionRect(0);
        const int w = std::abs(r.s.x), h = std::abs(r.s.y);
        if (w < 8 || h < 8)
            return QStringLiteral("the result is %1 x %2").arg(w).arg(h);
        for (int z = 0; z < 2; ++z) {
            const auto* px = static_cast<const float*>(result->rawDataPtr(z, 0, 0));
            if (!px)
                return QStringLiteral("the result has no pixels in frame %1").arg(z);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double want = psfRoiRampAt(left + x, top + y, z) / 1.01;
                    if (std::abs(double(px[y * w + x]) - want) > 0.05)
                        return QStringLiteral("frame %1 pixel (%2, %3) is %4, the ramp under the ROI from (%5, %6) "
                                              "divided by 1.01 is %7")
                            .arg(z)
                            .arg(x)
                            .arg(y)
                            .arg(double(px[y * w + x]))
                            .arg(left)
                            .arg(top)
                            .arg(want);
                }
        }
        return QString();
    });
    check(verdict.isEmpty(), verdict);
    quit();
}

} // namespace qvj_journeysPsfDeconvolutionRoiInSecondSubRegion
