// Line Compress... of a time lapse whose display minimum is typed below the range of its 16-bit
// pixels, "average" with "ignore pixels under the display range": every pixel lies above that
// minimum, so each line holds numpy's whole column means, the dark rows' zeros counted. (The
// minimum was cut to the pixels' 0, which left the zeros out and raised every mean by half.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QStringList>

using namespace journey;

namespace qvj_journeysLineCompressMinimumBelowTheRange {

namespace lineCompressBelowRangeJourney {

constexpr int kBelowFrames = 6, kBelowWidth = 32;

// The line-compressed image (one frame, a line per frame of the time lapse), or null.
SeqImageOnDisk* belowCompressedImage()
{
    auto* im = dynamic_cast<SeqImageOnDisk*>(ImageDocumentList::shared().last());
    if (!im || im->frameCount != 1 || im->pixelType != 2)
        return nullptr;
    const rectT<int> r = im->subregionRect(0);
    return r.s.x == kBelowWidth && r.s.y == kBelowFrames ? im : nullptr;
}

} // namespace lineCompressBelowRangeJourney

using namespace lineCompressBelowRangeJourney;

JOURNEY(line_compress_with_a_display_minimum_below_the_pixel_range_counts_every_pixel)
{
    step(QStringLiteral("numpy writes six 16-bit frames whose top eight rows are 0"));
    const QString tif = folder() + QStringLiteral("/darkrows.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f, y, x = numpy.mgrid[0:6, 0:24, 0:32]\n"
                          "d = numpy.where(y < 8, 0, 200 + 10 * x + 3 * f).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openWrittenTimeLapse(QStringLiteral("darkrows.tif"));

    step(QStringLiteral("the side panel's Display range dialog: minimum -50"));
    journeySteps::typeDisplayRangeInSidePanel(QStringLiteral("darkrows.tif"), QStringLiteral("-50"), QStringLiteral("600"));
    check(onMain([] {
              auto* im = dynamic_cast<SeqImageOnDisk*>(ImageDocumentList::shared().last());
              return im && im->curDispRecord && im->curDispRecord->dispMin == -50;
          }),
          QStringLiteral("the image's display minimum is -50"));

    step(QStringLiteral("Analyze › Line Compress...: average, ignoring pixels under the display range"));
    journeySteps::bringImageWindowToFront(QStringLiteral("darkrows.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Line Compress...")});
    const QString dialog = QStringLiteral("Line Compress");
    waitWindow(dialog);
    click(dialog, QStringLiteral("average"));
    click(dialog, QStringLiteral("ignore pixels under the display range"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the line-compressed image"), [] { return belowCompressedImage() != nullptr; });

    const QString lines = onMain([] {
        SeqImageOnDisk* im = belowCompressedImage();
        const auto* p = static_cast<const uint16_t*>(im->rawDataPtr(0, 0, 0));
        QStringList v;
        for (int i = 0; p && i < kBelowFrames * kBelowWidth; ++i)
            v << QString::number(p[i]);
        return v.join(QLatin1Char(' '));
    });
    const QString verdict =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "d = tifffile.imread(sys.argv[1]).astype(numpy.int64)\n"
                              "want = [int(c[c > -50].mean()) for frame in d for c in frame.T]\n"
                              "got = [int(v) for v in sys.argv[2].split()]\n"
                              "print('ok' if got == want else 'differs: %r against %r' % (got, want))\n"),
               {tif, lines})
            .trimmed();
    check(verdict == QStringLiteral("ok"), QStringLiteral("each line is numpy's column means of its frame: ") + verdict);
    quit();
}

} // namespace qvj_journeysLineCompressMinimumBelowTheRange
