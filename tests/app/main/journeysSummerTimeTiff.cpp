// A TIFF dated at noon on a summer day, opened where clocks go forward in summer and exported with
// File › Export › TIFF...: the exported page carries the same noon. (The date was taken as standard
// time, so each export was dated an hour later than the file it came from.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysSummerTimeTiff {

const TimeZoneOf berlin("summer_dated_tiff_exports_with_its_own_wall_clock", "Europe/Berlin");

JOURNEY(summer_dated_tiff_exports_with_its_own_wall_clock)
{
    step(QStringLiteral("tifffile writes one frame dated 2021:07:01 12:00:00"));
    const QString tif = folder() + QStringLiteral("/noon.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:8, 0:16]\n"
                          "tifffile.imwrite(sys.argv[1], (100 + 7 * x + y).astype(numpy.uint16), datetime='2021:07:01 12:00:00')\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openWrittenTimeLapse(QStringLiteral("noon.tif"));
    const QString image = QStringLiteral("noon.tif");

    step(QStringLiteral("File › Export › TIFF... with the panel's choices"));
    const QString written = journeySteps::exportTiffAsOffered(image);

    const QString date = python(QStringLiteral("import sys, tifffile\n"
                                               "print(tifffile.TiffFile(sys.argv[1]).pages[0].tags['DateTime'].value)\n"),
                                {written})
                             .trimmed();
    check(date == QStringLiteral("2021:07:01 12:00:00"), QStringLiteral("the exported page is dated ") + date);
    quit();
}

} // namespace qvj_journeysSummerTimeTiff
