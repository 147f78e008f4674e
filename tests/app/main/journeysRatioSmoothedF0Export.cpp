// F/F0 over the smoothed frame: a dim one-channel 8-bit time lapse written by tifffile, F/F0 and
// "smoothed frame" chosen in the ratio settings (the dialog's offered window of 15 × 15 pixels),
// shown in the Ratio display and exported from File › Export › TIFF... as 32-bit float. Every
// pixel is the frame divided by the mean of its 15 × 15 neighbourhood cut at the borders, as
// scipy computes it from the same TIFF. The smoothed F0 was truncated to whole counts, which at
// 8 to 13 counts made the ratios up to a tenth too large.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"


using namespace journey;

namespace qvj_journeysRatioSmoothedF0Export {

JOURNEY(ratio_over_the_smoothed_frame_exports_the_mean_itself)
{
    const QString tif = journeySteps::startAndOpenDimTimeLapse(QStringLiteral("8 + (3 * x + 5 * y + 7 * t) % 6"));

    step(QStringLiteral("the ratio settings' F/F0 over the smoothed frame"));
    // Items 27 and 49: F/F0 and "smoothed frame".
    journeySteps::checkInTheRatioSettings(QStringLiteral("dim.tif"), {27, 49});
    waitFor(QStringLiteral("F/F0 over the frame smoothed 15 x 15"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->ratio.ratioMode == 1 && im->ratio.f0mode == 4 && im->ratio.f0Smooth.nxn == 15;
    });
    const QString out = journeySteps::exportDimLapseRatioDisplay();

    const QString verdict = python(
        QStringLiteral("import sys, numpy, tifffile\n"
                       "from scipy import ndimage\n"
                       "src = tifffile.imread(sys.argv[1]).astype(float)   # (t, y, x)\n"
                       "k = numpy.ones((15, 15))\n"
                       "n = ndimage.correlate(numpy.ones(src.shape[1:]), k, mode='constant', cval=0.0)\n"
                       "f0 = numpy.array([ndimage.correlate(f, k, mode='constant', cval=0.0) / n for f in src])\n"
                       "want = src / f0\n"
                       "a = tifffile.TiffFile(sys.argv[2]).series[0].asarray()\n"
                       "ok = str(a.dtype) == 'float32' and a.shape == want.shape\n"
                       "print(bool(ok and numpy.allclose(a, want, rtol=1e-5)), float(numpy.abs(a - want).max()) if ok else a.shape)\n"),
        QStringList{tif, out})
                              .trimmed();
    step(QStringLiteral("tifffile and scipy read ") + verdict);
    check(verdict.startsWith(QStringLiteral("True ")),
          QStringLiteral("every pixel the frame over its smoothed mean: ") + verdict);
    quit();
}

} // namespace qvj_journeysRatioSmoothedF0Export
