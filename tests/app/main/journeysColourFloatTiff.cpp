// File › Open of a colour TIFF of 32-bit float samples stored pixel by pixel, as tifffile writes
// an RGB float array: its three channels hold the file's red, green and blue values. (Such a
// page was once read as a success with its planes left as they were.)
#include "tests/app/main/journey.h"

#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <cmath>

using namespace journey;

JOURNEY(colour_float_tiff_opens_with_its_samples)
{
    const QString tif = folder() + QStringLiteral("/rgbfloat.tif");
    // red 0.5 + x, green 0.25 y - 2, blue x y / 7, for 24 × 16 pixels.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:16, 0:24].astype(numpy.float64)\n"
                          "rgb = numpy.stack([0.5 + x, 0.25 * y - 2, x * y / 7], axis=-1).astype(numpy.float32)\n"
                          "tifffile.imwrite(sys.argv[1], rgb, photometric='rgb', planarconfig='contig')\n"
                          "t = tifffile.TiffFile(sys.argv[1])\n"
                          "assert t.pages[0].planarconfig == 1 and t.pages[0].samplesperpixel == 3\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("re:rgbfloat"));

    step(QStringLiteral("three float channels of 24 × 16 holding the file's red, green and blue"));
    const QString seen = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!im)
            return QStringLiteral("no image");
        const rectT<int> r = im->subregionRect(0);
        if (im->pixelType != 6 || im->channelCount() != 3 || std::abs(r.s.x) != 24 || std::abs(r.s.y) != 16)
            return QStringLiteral("type %1, %2 channels, %3 × %4").arg(im->pixelType).arg(im->channelCount()).arg(r.s.x).arg(r.s.y);
        for (int c = 0; c < 3; ++c) {
            const auto* p = static_cast<const float*>(im->rawDataPtr(0, c, 0));
            if (!p)
                return QStringLiteral("no data in channel %1").arg(c);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x) {
                    const double want = c == 0 ? 0.5 + x : c == 1 ? 0.25 * y - 2 : x * y / 7.0;
                    if (std::abs(double(p[y * 24 + x]) - want) > 1e-6 * (1 + std::abs(want)))
                        return QStringLiteral("channel %1 pixel %2,%3 is %4, not %5")
                            .arg(c).arg(x).arg(y).arg(double(p[y * 24 + x])).arg(want);
                }
        }
        return QStringLiteral("equal");
    });
    check(seen == QStringLiteral("equal"), QStringLiteral("the colour float TIFF's samples: ") + seen);
    quit();
}
