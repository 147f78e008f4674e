// F/F0 over the mean of the lowest values: a dim one-channel 8-bit time lapse written by tifffile,
// F/F0 and "smoothed, lowest N" chosen in the ratio settings (the dialog's offered window of
// 15 × 15 pixels and its lowest 10 values), shown in the Ratio display and exported from
// File › Export › TIFF... as 32-bit float. Every pixel is the frame divided by the mean of the 10
// lowest values of its 15 × 15 neighbourhood cut at the borders, as numpy and scipy compute it
// from the same TIFF. That mean was cut to whole counts, which at 8 to 23 counts made the ratios
// up to a tenth too large.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"


using namespace journey;

namespace qvj_journeysRatioLowestF0Export {

JOURNEY(ratio_over_the_lowest_values_exports_their_mean_itself)
{
    const QString tif = journeySteps::startAndOpenDimTimeLapse(QStringLiteral("8 + (3 * x + 5 * y + 7 * t) % 6 + (x + 2 * y) // 5"));

    step(QStringLiteral("the ratio settings' F/F0 over the lowest values of the smoothed frame"));
    // Items 27 and 52: F/F0 and "smoothed, lowest N".
    journeySteps::checkInTheRatioSettings(QStringLiteral("dim.tif"), {27, 52});
    waitFor(QStringLiteral("F/F0 over the lowest 10 of 15 x 15"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->ratio.ratioMode == 1 && im->ratio.f0mode == 5 && im->ratio.f0Smooth.nxn == 15 &&
               im->ratio.f0Smooth.lowestN == 10;
    });
    const QString out = journeySteps::exportDimLapseRatioDisplay();

    // Outside the frame scipy pads with infinity, which never is among the lowest values: every
    // clipped window holds at least 8 × 8 of the frame's own.
    const QString verdict = python(
        QStringLiteral("import sys, numpy, tifffile\n"
                       "from scipy import ndimage\n"
                       "src = tifffile.imread(sys.argv[1]).astype(float)   # (t, y, x)\n"
                       "lowest = lambda w: numpy.sort(w)[:10].mean()\n"
                       "f0 = numpy.array([ndimage.generic_filter(f, lowest, size=15, mode='constant', cval=numpy.inf) for f in src])\n"
                       "want = src / f0\n"
                       "a = tifffile.TiffFile(sys.argv[2]).series[0].asarray()\n"
                       "ok = str(a.dtype) == 'float32' and a.shape == want.shape\n"
                       "print(bool(ok and numpy.allclose(a, want, rtol=1e-5)), float(numpy.abs(a - want).max()) if ok else a.shape)\n"),
        QStringList{tif, out})
                              .trimmed();
    step(QStringLiteral("tifffile and scipy read ") + verdict);
    check(verdict.startsWith(QStringLiteral("True ")),
          QStringLiteral("every pixel the frame over the mean of its lowest values: ") + verdict);
    quit();
}

} // namespace qvj_journeysRatioLowestF0Export
