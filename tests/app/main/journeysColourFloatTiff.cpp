// File › Open of a colour TIFF of 32-bit float samples stored pixel by pixel, as tifffile writes
// an RGB float array: its three channels hold the file's red, green and blue values. (Such a
// page was once read as a success with its planes left as they were.)
#include "tests/app/main/journey.h"

#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysColourFloatTiff {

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

// A float colour TIFF whose samples lie between 0 and 1, as image programs write colour pictures
// of floats, opened from File › Open and its display range reset to its values with the side
// panel's reset button: drawn as RGB, its red rises with x and its green with y in as many shades
// as the picture has columns and rows (truncated to whole numbers, they were black).
JOURNEY(colour_float_tiff_between_zero_and_one_is_drawn_in_its_shades)
{
    const QString tif = folder() + QStringLiteral("/shades.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:16, 0:24].astype(numpy.float64)\n"
                          "rgb = numpy.stack([x / 23, y / 15, (x + y) / 38], axis=-1).astype(numpy.float32)\n"
                          "tifffile.imwrite(sys.argv[1], rgb, photometric='rgb', planarconfig='contig')\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("re:shades"));
    journeySteps::bringImageWindowToFront(QStringLiteral("shades.tif"));
    step(QStringLiteral("the side panel's reset of the display range"));
    click(QStringLiteral("shades.tif"), 104);
    waitFor(QStringLiteral("the picture drawn"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && !im->dispBufferStale && im->dispBuffer.count() == 24 * 16 * 4 && programIdle();
    });
    const QString seen = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (im->dispMode != 8)
            return QStringLiteral("display mode %1, not RGB").arg(im->dispMode);
        const unsigned char* b = im->dispBuffer.data();
        auto at = [b](int x, int y, int c) { return int(b[(y * 24 + x) * 4 + c]); };
        QStringList faults;
        for (int x = 1; x < 24; ++x)
            if (at(x, 8, 0) <= at(x - 1, 8, 0))
                faults << QStringLiteral("red %1 at x %2 after %3").arg(at(x, 8, 0)).arg(x).arg(at(x - 1, 8, 0));
        for (int y = 1; y < 16; ++y)
            if (at(12, y, 1) <= at(12, y - 1, 1))
                faults << QStringLiteral("green %1 at y %2 after %3").arg(at(12, y, 1)).arg(y).arg(at(12, y - 1, 1));
        if (at(23, 8, 0) < 200 || at(12, 15, 1) < 200)
            faults << QStringLiteral("the brightest red %1 and green %2").arg(at(23, 8, 0)).arg(at(12, 15, 1));
        return faults.isEmpty() ? QStringLiteral("shaded") : faults.join(QStringLiteral("; "));
    });
    check(seen == QStringLiteral("shaded"), QStringLiteral("the float colour picture in its shades: ") + seen);
    quit();
}

} // namespace qvj_journeysColourFloatTiff
