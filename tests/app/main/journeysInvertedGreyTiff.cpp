// A display inverted in the side panel's Display range dialog (its ends typed crossed) and
// File › Export › TIFF... as "8 bit grey": the file holds the pixels through the inverted range,
// as numpy maps the pixels tifffile wrote: the export takes the range and the inversion from the
// display record in use.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QWidget>

using namespace journey;

namespace qvj_journeysInvertedGreyTiff {

JOURNEY(exports_an_inverted_display_as_inverted_grey_tiff)
{
    step(QStringLiteral("numpy writes one 16-bit frame from 50 up to 330"));
    const QString tif = folder() + QStringLiteral("/ramp.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:8, 0:32]\n"
                          "tifffile.imwrite(sys.argv[1], (50 + 9 * x + y).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openWrittenTimeLapse(QStringLiteral("ramp.tif"));
    const QString image = QStringLiteral("ramp.tif");

    step(QStringLiteral("the side panel's Display range dialog: minimum 200, maximum 100"));
    journeySteps::typeDisplayRangeInSidePanel(image, QStringLiteral("200"), QStringLiteral("100"));

    step(QStringLiteral("File › Export › TIFF... as 8 bit grey"));
    const QString written = journeySteps::exportTiffAsOffered(image, {QStringLiteral("8 bit grey")});

    // 255 at and below 100, 0 at and above 200, falling linearly between.
    const QString verdict =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "v = tifffile.imread(sys.argv[1]).astype(numpy.int64)\n"
                              "a = tifffile.imread(sys.argv[2])\n"
                              "want = numpy.clip(255 + numpy.trunc((v - 100) * -255 / 100).astype(numpy.int64), 0, 255)\n"
                              "ok = a.dtype == numpy.uint8 and a.shape == v.shape and (a == want).all()\n"
                              "print('ok' if ok else 'differs: %s %s %r against %r' % (a.dtype, a.shape, a[0, :12].tolist(), want[0, :12].tolist()))\n"),
               {tif, written})
            .trimmed();
    check(verdict == QStringLiteral("ok"), QStringLiteral("the exported pixels run from 255 down: ") + verdict);
    quit();
}

} // namespace qvj_journeysInvertedGreyTiff
