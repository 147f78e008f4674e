// A TIFF dated at noon on a summer day, opened where clocks go forward in summer and exported with
// File › Export › Qorvane format...: the packet header stores noon on the local clock in seconds
// since 1904, as other programs write and read it, and the packet opened again is recorded at the
// TIFF's moment. (One fixed offset of the zone stored 11:00.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QString>

#include <cstdint>

using namespace journey;

namespace qvj_journeysSummerTimeNativeHeader {

const TimeZoneOf berlin("summer_dated_image_keeps_its_wall_clock_in_the_native_header", "Europe/Berlin");

JOURNEY(summer_dated_image_keeps_its_wall_clock_in_the_native_header)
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

    step(QStringLiteral("File › Export › Qorvane format... as noon.dts"));
    const QString dts = folder() + QStringLiteral("/noon.dts");
    journeySteps::exportInQorvaneFormat(dts);

    // Python's reference: the wall clock of noon counted from 1904-01-01 00:00, and the moment
    // noon in Berlin on that day is.
    const QStringList got =
        python(QStringLiteral("import sys, struct, datetime, zoneinfo\n"
                              "b = open(sys.argv[1], 'rb').read(16)\n"
                              "noon = datetime.datetime(2021, 7, 1, 12)\n"
                              "print(struct.unpack('<I', b[12:16])[0])\n"
                              "print(int((noon - datetime.datetime(1904, 1, 1)).total_seconds()))\n"
                              "print(int(noon.replace(tzinfo=zoneinfo.ZoneInfo('Europe/Berlin')).timestamp()))\n"),
               {dts})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(got.size() == 3, QStringLiteral("python read the header: ") + got.join(QLatin1Char(' ')));
    check(got[0] == got[1], QStringLiteral("the header stores %1 for noon's %2").arg(got[0], got[1]));

    step(QStringLiteral("File › Open of noon.dts"));
    journeySteps::openThroughPanel(dts);
    waitWindow(QStringLiteral("noon.dts"));
    uint32_t recorded = 0;
    waitFor(QStringLiteral("the packet of noon.dts read"), [&] {
        return onMain([&] {
            SeqImageOnDisk* image = journeySteps::lastImage();
            // The image read from noon.dts, not the TIFF's (which holds the same moment).
            if (!image || !image->dataLoaded)
                return false;
            fileT file = image->file;
            if (file.fileName() != QStringLiteral("noon.dts"))
                return false;
            recorded = image->recordTimeSec;
            return true;
        });
    });
    check(QString::number(recorded) == got[2],
          QStringLiteral("noon.dts is recorded at %1, noon in Berlin is %2").arg(recorded).arg(got[2]));
    quit();
}

} // namespace qvj_journeysSummerTimeNativeHeader
