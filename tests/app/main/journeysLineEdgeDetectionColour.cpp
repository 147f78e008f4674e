// Analyze › "line edge detection" on a colour TIFF, which opens drawn as RGB: the white band the
// file holds across the picture is found at its rows and kept on the image. (The colour bitmap
// was once read one byte per pixel, and no line was found where the picture shows one.)
#include "tests/app/main/journey.h"

#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysLineEdgeDetectionColour {

JOURNEY(line_edge_detection_finds_the_band_of_a_colour_picture)
{
    const QString tif = folder() + QStringLiteral("/band.tif");
    // A dark 200 × 60 colour picture with a white band on rows 40 to 44.
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rgb = numpy.full((60, 200, 3), 10, numpy.uint8)\n"
                          "rgb[40:45, :, :] = 250\n"
                          "tifffile.imwrite(sys.argv[1], rgb, photometric='rgb', planarconfig='contig')\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("re:band"));
    journeySteps::bringImageWindowToFront(QStringLiteral("band.tif"));
    waitFor(QStringLiteral("the picture drawn in colour"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && !im->dispBufferStale && im->dispBuffer.count() == 200 * 60 * 4 && programIdle();
    });
    SeqImageOnDisk* source = onMain([] { return journeySteps::lastImage(); });

    step(QStringLiteral("Analyze › line edge detection"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("line edge detection")});
    waitWindow(QStringLiteral("canny"));
    waitFor(QStringLiteral("the detection done"), [] { return programIdle(); });
    const QString seen = onMain([source] {
        if (source->lineList.empty())
            return QStringLiteral("no line found");
        QStringList faults;
        for (const SeqImageOnDisk::LineSegment& l : source->lineList) {
            const double length = std::hypot(l.to.x - l.from.x, l.to.y - l.from.y);
            // The band's edges lie on rows 39.5 and 44.5; the blur and the edge finder move them
            // by a row or two.
            if (length < 195 || l.from.y < 37 || l.from.y > 47 || l.to.y < 37 || l.to.y > 47)
                faults << QStringLiteral("(%1, %2)-(%3, %4)").arg(l.from.x).arg(l.from.y).arg(l.to.x).arg(l.to.y);
        }
        return faults.isEmpty() ? QStringLiteral("at the band") : faults.join(QLatin1Char(' '));
    });
    check(seen == QStringLiteral("at the band"), QStringLiteral("the lines found in the colour picture: ") + seen);
    quit();
}

} // namespace qvj_journeysLineEdgeDetectionColour
