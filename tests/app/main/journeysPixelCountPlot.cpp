// The raw1 plot's "plot pix num above lower range": the child plot counts, frame by frame, the
// ROI's pixels at or above the display's lower limit, as numpy counts them in the file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPixelCountPlot {

JOURNEY(pixel_count_plot_counts_the_pixels_above_the_lower_range)
{
    // Six frames that darken by 100 a frame, brighter to the right: the lower limit cuts more of
    // the ROI in every later frame.
    const QString tif = folder() + QStringLiteral("/counts.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "x = numpy.arange(64)[None, None, :]\n"
                          "f = numpy.arange(6)[:, None, None]\n"
                          "d = (400 + 20 * x - 100 * f + 0 * numpy.arange(48)[None, :, None]).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    const QString child = journeySteps::startAndOpenPixelCountPlot(tif, QPoint(10, 8), QPoint(40, 30));

    // What the counts are measured against: the ROI's rectangle and the display's lower limit.
    const QString roiAndLimit = journeySteps::firstRoiRectAndLowerLimit();

    bringToFront(child);
    const QString compared = journeySteps::pixelCountsBesideNumpys(tif, roiAndLimit, QStringLiteral("1"));
    step(QStringLiteral("pixel counts per frame, numpy / the child plot: ") + compared);
    const QStringList halves = compared.split(QStringLiteral(" / "));
    check(halves.size() == 2 && halves[0] == halves[1], QStringLiteral("the child plot's counts are numpy's"));
    const QStringList want = halves.value(0).split(QLatin1Char(' '));
    check(want.size() == 6 && want.first() != want.last(),
          QStringLiteral("the lower limit cuts the ROI differently in the first and last frame"));
    quit();
}

} // namespace qvj_journeysPixelCountPlot
