// An image recorded from a camera sub-region, as a user works on it: Python writes a native
// image packet of one 32 x 24 frame of the sub-region at (16, 8) of a 64 x 48 sensor, lit in a
// block, and File › Open shows it.
//
// Analyze... with the particle analysis on and a fixed threshold counts the block, then Mask... ›
// "outside particles" masks every pixel of the stored frame outside the block and none inside.
// The particles were laid on the sensor frame, so the masked pixels came out sheared away from
// the block.
//
// A ROI drawn on it, Mask... › "all but ROI edges" leaves the band around the ROI unmasked: the
// outlines were laid on the sensor frame too, and the band came out sheared and shifted.
//
// The digital filter's binning with sizes wider than the stored frame bins it into one pixel:
// the sizes were bounded by the sensor frame, and bins wider than the stored frame left a result
// without pixels.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "image/tools/imageWindowObject.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysCameraSubRegionFrame {

namespace cameraSubRegionFrameJourney {

// One frame of 16-bit pixels of the sub-region (16, 8) 32 x 24 of a 64 x 48 sensor, not binned:
// the block value (argument 2, else 3000) in x 10..21, y 6..17 of the stored frame, the
// background (argument 3, else 100) elsewhere. Prints the sum of the frame's pixels.
constexpr const char* kSubRegionFrameWriter = R"PY(
import pathlib, sys, struct, numpy
W, H = 32, 24
block = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
background = int(sys.argv[3]) if len(sys.argv) > 3 else 100
data = numpy.full((H, W), background, '<u2')
data[6:18, 10:22] = block
rec = bytearray(868)
struct.pack_into('<h', rec, 0, 2)                        # unsigned 16-bit pixels
struct.pack_into('<h', rec, 4, 0)                        # one channel
struct.pack_into('<4h', rec, 20, 0, 0, 48, 64)           # sensor rectangle top, left, bottom, right
struct.pack_into('<h', rec, 28, 1); struct.pack_into('<h', rec, 30, 1)
struct.pack_into('<i', rec, 32, 1)                       # one sub-region
struct.pack_into('<4h', rec, 36, 8, 16, 8 + H, 16 + W)   # its top, left, bottom, right
struct.pack_into('<i', rec, 198, 1)
struct.pack_into('<i', rec, 202, 0); struct.pack_into('<i', rec, 206, 4000)
struct.pack_into('<I', rec, 644, 16)
struct.pack_into('<H', rec, 768, 1)
struct.pack_into('<f', rec, 846, 1.0)
struct.pack_into('<f', rec, 850, 1.0)
header = bytearray(156)
stamps = struct.pack('<I', 0)
pixels = data.tobytes()
size = 156 + 868 + len(stamps) + len(pixels) + 4
struct.pack_into('<I', header, 0, size)
struct.pack_into('<h', header, 4, 1024)
header[6] = 6
struct.pack_into('<I', header, 12, 3870000000)
struct.pack_into('<H', header, 16, 128)
header[18:18 + 6] = b'sub302'
header[28:28 + 12] = b'camera sub\0\0'
packet = bytes(header) + bytes(rec) + stamps + pixels + struct.pack('<I', size)
assert len(packet) == size
pathlib.Path(sys.argv[1]).write_bytes(packet)
print(int(data.sum(dtype=numpy.int64)))
)PY";

constexpr int kW = 32, kH = 24;

bool inBlock(int x, int y) { return x >= 10 && x <= 21 && y >= 6 && y <= 17; }

SeqImageOnDisk* subRegionFrameImage()
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (SeqImageOnDisk* im = doc.get(); im->subregionCount() == 1 && im->subregionRect(0).s.x == kW &&
                                            im->fullRect.s.x == 64 &&
                                            !im->windowTitle.contains(QStringLiteral(" filter ")))
            return im;
    return nullptr;
}

// The digital filter's result: the image whose title holds " filter " (main thread).
SeqImageOnDisk* subRegionFilterResult()
{
    for (BioImage* b : imagesWithWindowObjects())
        if (auto* s = dynamic_cast<SeqImageOnDisk*>(b); s && s->windowTitle.contains(QStringLiteral(" filter ")))
            return s;
    return nullptr;
}

} // namespace cameraSubRegionFrameJourney

using namespace cameraSubRegionFrameJourney;

// needs: xvfb
JOURNEY(mask_outside_particles_of_a_camera_sub_region_masks_around_its_particles)
{
    step(QStringLiteral("Python writes one 32 x 24 frame of a sub-region of a 64 x 48 sensor, lit in a block"));
    const QString path = folder() + QStringLiteral("/subregion.dts");
    python(QString::fromUtf8(kSubRegionFrameWriter), {path});
    const QString title =
        journeySteps::startOpenAndFront(path, QStringLiteral("the sub-region frame"), subRegionFrameImage);

    step(QStringLiteral("Analyze... with the particle analysis on and a fixed threshold of 1000"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Analyze...")});
    waitWindow(QStringLiteral("Analyze"));
    setChecked(QStringLiteral("Analyze"), 4, true);
    journeySteps::chooseFixedThresholdAndAnalyze(1000);
    waitFor(QStringLiteral("the report's particle map"), [] {
        SeqImageOnDisk* im = subRegionFrameImage();
        return im && !im->analysisResults.particleMaps[0].empty() &&
               !im->analysisResults.particleMaps[0][0].bytes.empty();
    });

    step(QStringLiteral("Mask... › outside particles, then OK"));
    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mask...")});
    waitWindow(QStringLiteral("Mask"));
    click(QStringLiteral("Mask"), QStringLiteral("outside particles"));
    click(QStringLiteral("Mask"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Mask"));

    struct Bits {
        int64_t planePixels = -1;
        int maskedInside = 0, clearOutside = 0;
    };
    const Bits bits = onMain([] {
        Bits b;
        SeqImageOnDisk* im = subRegionFrameImage();
        if (!im)
            return b;
        b.planePixels = im->mask.pixelCount(0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool set = im->mask.bit(0, int64_t(y) * kW + x);
                b.maskedInside += inBlock(x, y) && set ? 1 : 0;
                b.clearOutside += !inBlock(x, y) && !set ? 1 : 0;
            }
        return b;
    });
    step(QStringLiteral("the mask's plane of %1 pixels: %2 masked in the block, %3 left clear outside it")
             .arg(bits.planePixels).arg(bits.maskedInside).arg(bits.clearOutside));
    check(bits.planePixels == kW * kH, QStringLiteral("the mask's plane covers the stored 32 x 24 frame"));
    check(bits.maskedInside == 0 && bits.clearOutside == 0,
          QStringLiteral("every pixel outside the block masked, none of the block's"));
    quit();
}

// needs: xvfb
JOURNEY(digital_filter_bins_a_camera_sub_region_frame_within_its_stored_frame)
{
    step(QStringLiteral("Python writes one 32 x 24 frame of a sub-region of a 64 x 48 sensor, 20 in a block, 1 elsewhere"));
    const QString path = folder() + QStringLiteral("/subregion.dts");
    const int64_t sum =
        python(QString::fromUtf8(kSubRegionFrameWriter), {path, QStringLiteral("20"), QStringLiteral("1")}).trimmed().toLongLong();
    step(QStringLiteral("numpy's sum of the frame: %1").arg(sum));
    journeySteps::startOpenAndFront(path, QStringLiteral("the sub-region frame"), subRegionFrameImage);

    const QString dialog = QStringLiteral("Digital filter");
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Filter/Math...")});
    waitWindow(dialog);
    waitDialogTakesInput(dialog);
    waitFor(QStringLiteral("the first preview open"), [] { return subRegionFilterResult() != nullptr; });
    step(QStringLiteral("binning, 48 x 36 typed: bins wider than the stored frame, narrower than the sensor"));
    click(dialog, 13);
    for (const auto& [tag, value] : {std::pair{5, QStringLiteral("48")}, std::pair{7, QStringLiteral("36")}}) {
        doubleClick(dialog, tag);
        type(dialog, tag, value);
        key(dialog, Qt::Key_Tab);
    }
    click(dialog, 1);
    waitWindowGone(dialog);

    struct Result {
        int64_t pixels = -1;
        int value = -1;
        QString comment;
    };
    const Result r = onMain([] {
        Result out;
        SeqImageOnDisk* im = subRegionFilterResult();
        if (!im)
            return out;
        out.pixels = im->pixelsPerFrame();
        out.comment = QString::fromUtf8(im->comment);
        if (const auto* p = out.pixels == 1 ? static_cast<const uint16_t*>(im->rawDataPtr(0, 0, 0)) : nullptr)
            out.value = *p;
        return out;
    });
    step(QStringLiteral("the result \"%1\": %2 pixels a frame, the first %3").arg(r.comment).arg(r.pixels).arg(r.value));
    check(r.pixels == 1, QStringLiteral("the stored frame binned into one pixel"));
    check(r.value == sum, QStringLiteral("the pixel holds the sum of the stored frame's pixels, as numpy sums them"));
    quit();
}

// needs: xvfb
JOURNEY(mask_all_but_roi_edges_of_a_camera_sub_region_leaves_the_band_around_its_roi)
{
    step(QStringLiteral("Python writes one 32 x 24 frame of a sub-region of a 64 x 48 sensor"));
    const QString path = folder() + QStringLiteral("/subregion.dts");
    python(QString::fromUtf8(kSubRegionFrameWriter), {path});
    const QString title =
        journeySteps::startOpenAndFront(path, QStringLiteral("the sub-region frame"), subRegionFrameImage);

    step(QStringLiteral("a ROI dragged from sensor pixel (24, 12) to (40, 28), inside the sub-region"));
    const QPoint from = onMain([title] { return journeySteps::imageViewPointOfPixel(title, 24, 12); });
    const QPoint to = onMain([title] { return journeySteps::imageViewPointOfPixel(title, 40, 28); });
    journeySteps::drawFirstRoi(title, from, to);
    journeySteps::bringImageWindowToFront(title);

    step(QStringLiteral("Mask... › all but ROI edges on the offered width, then OK"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mask...")});
    waitWindow(QStringLiteral("Mask"));
    click(QStringLiteral("Mask"), QStringLiteral("all but ROI edges"));
    click(QStringLiteral("Mask"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Mask"));

    struct Band {
        QString roi;
        int clear = 0, far = 0;
        double farthest = 0;
    };
    const Band band = onMain([] {
        Band b;
        SeqImageOnDisk* im = subRegionFrameImage();
        const Roi* roi = im && im->roiList.count() == 1 ? im->roiList.elementAt(0) : nullptr;
        Roi::Element* e = roi ? roi->elementAt(im->currentFrame) : nullptr;
        if (!e)
            return b;
        // The ROI on the sensor, and each pixel of the stored frame at its place there.
        const rectT<double> r = e->bounds();
        const double l = std::min(r.o.x, r.o.x + r.s.x), t = std::min(r.o.y, r.o.y + r.s.y);
        const double rr = std::max(r.o.x, r.o.x + r.s.x), bb = std::max(r.o.y, r.o.y + r.s.y);
        b.roi = QStringLiteral("(%1, %2) to (%3, %4)").arg(l).arg(t).arg(rr).arg(bb);
        const rectT<int> stored = im->subregionRect(0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (im->mask.bit(0, int64_t(y) * kW + x))
                    continue;
                ++b.clear;
                const double px = x + stored.minX(), py = y + stored.minY();
                const bool inside = px >= l && px <= rr && py >= t && py <= bb;
                const double d = inside ? std::min({px - l, rr - px, py - t, bb - py})
                                        : std::hypot(std::max({l - px, 0.0, px - rr}), std::max({t - py, 0.0, py - bb}));
                b.farthest = std::max(b.farthest, d);
                b.far += d > 3 ? 1 : 0;
            }
        return b;
    });
    step(QStringLiteral("ROI %1 on the sensor: %2 pixels left clear, %3 of them over 3 pixels from its outline (farthest %4)")
             .arg(band.roi).arg(band.clear).arg(band.far).arg(band.farthest));
    check(band.clear >= 40, QStringLiteral("a band around the ROI left clear"));
    check(band.far == 0, QStringLiteral("every clear pixel lies by the ROI's outline, where it lies on the stored frame"));
    quit();
}

} // namespace qvj_journeysCameraSubRegionFrame
