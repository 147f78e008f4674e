// A time-lapse saved as one TIFF file per frame, opened with File › Open and the read options'
// time-lapse choice: each frame takes its time from its file's date, and a file dated before the
// first (its clock set back) is kept at the start of the series rather than about 49 days later.
#include "tests/app/main/journey.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QStringList>

using namespace journey;

namespace qvj_journeysNumberedSeriesDatedBefore {

const QString kDatedReadOptions = QStringLiteral("TIFF read options");

JOURNEY(numbered_series_file_dated_before_the_first_keeps_the_start)
{
    // Three frames of 10 x 6 pixels; the second dated a second before the first, the third two
    // seconds after it. What tifffile reads back of their dates.
    const QString dates = python(QStringLiteral("import sys, os, numpy, tifffile\n"
                                                "times = ['2021:03:04 05:06:07', '2021:03:04 05:06:06', '2021:03:04 05:06:09']\n"
                                                "for k, t in enumerate(times, 1):\n"
                                                "    tifffile.imwrite(os.path.join(sys.argv[1], 'clock_%02d.tif' % k),"
                                                " numpy.full((6, 10), 10 * k, numpy.uint16), datetime=t, metadata=None)\n"
                                                "print('|'.join(tifffile.TiffFile(os.path.join(sys.argv[1], 'clock_%02d.tif' % k))"
                                                ".pages[0].tags['DateTime'].value for k in (1, 2, 3)))\n"),
                                 {folder()})
                              .trimmed();
    check(dates == QStringLiteral("2021:03:04 05:06:07|2021:03:04 05:06:06|2021:03:04 05:06:09"),
          QStringLiteral("tifffile reads the three dates back: ") + dates);

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({folder() + QStringLiteral("/clock_01.tif")});
    waitDialogTakesInput(kDatedReadOptions);
    click(kDatedReadOptions, 13);   // time lapse
    waitDialogTakesInput(kDatedReadOptions);
    click(kDatedReadOptions, 1);
    waitWindowGone(kDatedReadOptions);
    waitFor(QStringLiteral("the series opened as three frames"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->frameCount == 3 && im->dataLoaded;
    });
    const QString shown = onMain([] {
        QStringList s;
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        for (int64_t k = 0; im && k < im->frameCount; ++k) {
            const uint32_t* stamp = im->frameTimeStamp(k);
            const auto* p = static_cast<const uint16_t*>(im->rawDataPtr(k, 0, 0));
            s << QStringLiteral("%1@%2").arg(p ? int(p[0]) : -1).arg(stamp ? qint64(*stamp) : -1);
        }
        return s.join(QLatin1Char(' '));
    });
    step(QStringLiteral("frames (value@ms): ") + shown);
    // 05:06:07 is the start; 05:06:06 lies before it and stays there; 05:06:09 is 2 s later.
    check(shown == QStringLiteral("10@0 20@0 30@2000"), QStringLiteral("each frame its file's pixels and time from the start"));
    quit();
}

} // namespace qvj_journeysNumberedSeriesDatedBefore
