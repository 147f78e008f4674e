// Analyze › Fourier Transform filter... of a ROI drawn in the second of two camera sub-regions,
// on the values the dialog offers (ROI only, power-of-two lengths, no band): Python writes a native
// image packet of a 64 x 48 sensor recorded in two sub-regions, an 8 x 8 one at its corner and a
// 32 x 24 one at (16, 8) holding a ramp; the "FFT filtered" image holds the ramp's pixels under
// the ROI. It held pixels of the first sub-region's block, read with the second's offset and row
// length. A second journey looks at the dialog's preview of the same ROI: the one plane it filtered
// held only the first sub-region, so the ROI lay outside it and no preview was shown.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "image/core/BioImage.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/wincNS.h"

#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysFftRoiInSecondSubRegion {

namespace {

// One frame of 16-bit pixels in two sub-regions of a 64 x 48 sensor, not binned: the first,
// 8 x 8 at (0, 0), holds 7000; the second, 32 x 24 at (16, 8), holds 100 + x + 40 y at its pixel
// (x, y). The blocks are stored one after the other.
constexpr const char* kTwoSubRegionWriter = R"PY(
first = numpy.full((8, 8), 7000, '<u2')
y, x = numpy.mgrid[0:24, 0:32]
second = (100 + x + 40 * y).astype('<u2')
rec = two_region_record(1, (0, 0, 48, 64), (0, 0, 8, 8), (8, 16, 32, 48))
data = numpy.concatenate([first.ravel(), second.ravel()])
stamps = struct.pack('<I', 0)
ident = b'sub302'
label = b'two regions\0'
)PY";

// The second sub-region's value at sensor pixel (x, y), as the writer made it.
double fftRoiRampAt(int x, int y) { return 100.0 + (x - 16) + 40.0 * (y - 8); }

SeqImageOnDisk* twoSubRegionImage()
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (SeqImageOnDisk* im = doc.get(); im->subregionCount() == 2 && im->fullRect.s.x == 64 &&
                                            im->windowTitle != QStringLiteral("FFT filtered"))
            return im;
    return nullptr;
}

// The image of the preview window "FFT filtered" shown while the dialog is open (the dialog
// owns it: it is no document of the list).
SeqImageOnDisk* fftRoiPreviewImage()
{
    for (QWidget* w : windows(QStringLiteral("FFT filtered")))
        if (auto* ns = qobject_cast<WindowNS*>(w))
            if (auto* bw = dynamic_cast<BioImageWindow*>(windowtOf(ns)); bw && bw->image)
                return bw->image;
    return nullptr;
}

// Empty when the image's float pixels are the ramp under the source's one ROI; otherwise what is
// wrong, the image called `what` ("filtered image", "result").
QString fftRoiRampVerdict(SeqImageOnDisk* result, const QString& what)
{
    SeqImageOnDisk* source = twoSubRegionImage();
    if (!source || source->roiList.count() != 1)
        return QStringLiteral("the image has no ROI");
    if (!result || result->pixelType != BioImage::kPixelFloat)
        return QStringLiteral("there is no %1 of float pixels").arg(what);
    // Where the ROI lies on the sensor, within the second sub-region.
    int32_t region = -1, first = 0, row = 0;
    rectT<int> located;
    if (source->locateRoiInFrame(0, source->currentFrame, &region, &first, &located, &row) != 0 || region != 1)
        return QStringLiteral("the ROI is not in the second sub-region (%1)").arg(region);
    const int left = located.minX(), top = located.minY();
    const rectT<int> r = result->subregionRect(0);
    const int w = std::abs(r.s.x), h = std::abs(r.s.y);
    if (w < 8 || h < 8)
        return QStringLiteral("the %1 is %2 x %3").arg(what).arg(w).arg(h);
    const auto* px = static_cast<const float*>(result->rawDataPtr(0, 0, 0));
    if (!px)
        return QStringLiteral("the %1 has no pixels").arg(what);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::abs(double(px[y * w + x]) - fftRoiRampAt(left + x, top + y)) > 0.05)
                return QStringLiteral("pixel (%1, %2) is %3, the ramp under the ROI from (%4, %5) holds %6")
                    .arg(x)
                    .arg(y)
                    .arg(double(px[y * w + x]))
                    .arg(left)
                    .arg(top)
                    .arg(fftRoiRampAt(left + x, top + y));
    return QString();
}

const QString kFftRoiDialog = QStringLiteral("Fourier Transform filter");

// Python writes the frame of two sub-regions, the program started with it opened and in front;
// a ROI dragged inside the second sub-region and its window brought to the front.
void writeTwoSubRegionsAndDrawTheRoi()
{
    step(QStringLiteral("Python writes a 64 x 48 sensor frame recorded in two sub-regions"));
    const QString path = folder() + QStringLiteral("/tworegions.dts");
    python(journeySteps::twoSubRegionRecordPython() + QString::fromUtf8(kTwoSubRegionWriter) + journeySteps::cameraPacketPython(), {path});
    const QString title =
        journeySteps::startOpenAndFront(path, QStringLiteral("the image of two sub-regions"), twoSubRegionImage);

    step(QStringLiteral("a ROI dragged from sensor pixel (24, 12) to (40, 28), inside the second sub-region"));
    const QPoint from = onMain([title] { return journeySteps::imageViewPointOfPixel(title, 24, 12); });
    const QPoint to = onMain([title] { return journeySteps::imageViewPointOfPixel(title, 40, 28); });
    journeySteps::drawFirstRoi(title, from, to);
    journeySteps::bringImageWindowToFront(title);
}

// Analyze › Fourier Transform filter... of the image in front; waits for its dialog to take input.
void chooseTheFftFilter()
{
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("Fourier Transform filter...")});
    waitWindow(kFftRoiDialog);
    waitDialogTakesInput(kFftRoiDialog);
}

} // namespace

JOURNEY(analyses_fft_filter_of_a_roi_in_the_second_camera_sub_region)
{
    writeTwoSubRegionsAndDrawTheRoi();

    step(QStringLiteral("Analyze › Fourier Transform filter... on the offered values, then OK"));
    chooseTheFftFilter();
    click(kFftRoiDialog, 1);
    waitWindowGone(kFftRoiDialog);
    waitWindow(QStringLiteral("FFT filtered"));
    waitFor(QStringLiteral("the filter done"), [] { return programIdle(); });

    step(QStringLiteral("the result's pixels against the ramp under the ROI"));
    const QString verdict = onMain([]() -> QString {
        SeqImageOnDisk* source = twoSubRegionImage();
        if (!source || source->roiList.count() != 1)
            return QStringLiteral("the image has no ROI");
        SeqImageOnDisk* result = journeySteps::lastImage();
        if (!result || result->windowTitle != QStringLiteral("FFT filtered") || result->pixelType != BioImage::kPixelFloat)
            return QStringLiteral("the last image is not the filter's result");
        return fftRoiRampVerdict(result, QStringLiteral("result"));
    });
    check(verdict.isEmpty(), verdict);
    quit();
}

JOURNEY(analyses_fft_filter_preview_of_a_roi_in_the_second_camera_sub_region)
{
    writeTwoSubRegionsAndDrawTheRoi();

    step(QStringLiteral("Analyze › Fourier Transform filter... on the offered values: its preview"));
    chooseTheFftFilter();
    waitWindow(QStringLiteral("FFT filtered"));

    step(QStringLiteral("the preview's pixels against the ramp under the ROI, the dialog still open"));
    const QString verdict = onMain([] { return fftRoiRampVerdict(fftRoiPreviewImage(), QStringLiteral("filtered image")); });
    check(verdict.isEmpty(), verdict);
    click(kFftRoiDialog, 2);
    waitWindowGone(kFftRoiDialog);
    waitWindowGone(QStringLiteral("FFT filtered"));
    quit();
}

} // namespace qvj_journeysFftRoiInSecondSubRegion
