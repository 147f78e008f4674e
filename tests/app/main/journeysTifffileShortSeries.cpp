// File › Open of a four-frame time series written by tifffile, which stores an array of four
// planes as one page of separate sample planes: it opens as four frames of one channel holding
// the file's planes, as tifffile reads them back (it opened as one frame of four channels, the
// fourth empty).
#include "tests/app/main/journey.h"

#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysTifffileShortSeries {

JOURNEY(tifffile_four_frame_series_opens_as_frames)
{
    const QString tif = folder() + QStringLiteral("/series4.tif");
    // frame t, row y, column x holds 1000 t + 24 y + x + 5, for 4 frames of 24 × 16 pixels.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:4, 0:16, 0:24]\n"
                          "d = (1000 * t + 24 * y + x + 5).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n"
                          "f = tifffile.TiffFile(sys.argv[1])\n"
                          "assert len(f.pages) == 1 and f.series[0].axes == 'TYX'\n"
                          "assert (f.series[0].asarray() == d).all()\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("re:series4"));

    step(QStringLiteral("four frames of one channel of 24 × 16 holding the file's planes"));
    const QString seen = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!im)
            return QStringLiteral("no image");
        const rectT<int> r = im->subregionRect(0);
        if (im->frameCount != 4 || im->channelCount() != 1 || std::abs(r.s.x) != 24 || std::abs(r.s.y) != 16)
            return QStringLiteral("%1 frames, %2 channels, %3 × %4")
                .arg(im->frameCount).arg(im->channelCount()).arg(r.s.x).arg(r.s.y);
        for (int t = 0; t < 4; ++t) {
            const auto* p = static_cast<const uint16_t*>(im->rawDataPtr(t, 0, 0));
            if (!p)
                return QStringLiteral("no data in frame %1").arg(t);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x) {
                    const int want = 1000 * t + 24 * y + x + 5;
                    if (p[y * 24 + x] != want)
                        return QStringLiteral("frame %1 pixel %2,%3 is %4, not %5")
                            .arg(t).arg(x).arg(y).arg(p[y * 24 + x]).arg(want);
                }
        }
        return QStringLiteral("equal");
    });
    check(seen == QStringLiteral("equal"), QStringLiteral("the tifffile series' frames: ") + seen);
    quit();
}

} // namespace qvj_journeysTifffileShortSeries
