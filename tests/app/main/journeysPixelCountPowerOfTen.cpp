// The raw1 plot's "plot pix num above lower range" over a ROI of more than 10^4 pixels: the child
// plot's counts are divided by 10^4, as any child plot's values of that size are, and its value
// axis says "E4 pixels"; the counts it exports, times 10^4, are numpy's. The axis used to say
// "pixels" over counts of 2.7 where the ROI held 27,000 pixels.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QString>
#include <QStringList>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPixelCountPowerOfTen {

JOURNEY(pixel_count_plot_names_its_power_of_ten_at_its_axis)
{
    // Six frames of 200 x 160 pixels, every pixel of them at 1000 or a little above.
    const QString tif = folder() + QStringLiteral("/many.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "x = numpy.arange(200)[None, None, :]\n"
                          "d = (1000 + x % 10 + 0 * numpy.arange(6)[:, None, None] + 0 * numpy.arange(160)[None, :, None])\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
           {tif});
    const QString child = journeySteps::startAndOpenPixelCountPlot(tif, QPoint(5, 5), QPoint(190, 150));

    // What the counts are measured against: the ROI's rectangle and the display's lower limit.
    const QString roiAndLimit = journeySteps::firstRoiRectAndLowerLimit();

    const auto childGraph = journeySteps::plotGraphInFront(child);
    QString unit;
    waitFor(QStringLiteral("the pixel-count plot's value axis naming its unit"), [childGraph, &unit] {
        auto* view = qobject_cast<GraphViewNS*>(childGraph());
        graph::Axis* y = view && view->graph() ? view->graph()->firstYAxis() : nullptr;
        unit = y ? y->unit.text : QString();
        return !unit.isEmpty();
    });
    step(QStringLiteral("the value axis's unit: ") + unit);

    const QString compared = journeySteps::pixelCountsBesideNumpys(tif, roiAndLimit, QStringLiteral("1e4"));
    step(QStringLiteral("pixel counts per frame, numpy / the child plot times 10^4: ") + compared);
    const QStringList halves = compared.split(QStringLiteral(" / "));
    const QStringList want = halves.value(0).split(QLatin1Char(' '));
    check(want.size() == 6 && want.first().toLongLong() >= 10000,
          QStringLiteral("the ROI holds 10^4 pixels or more in every frame"));
    check(halves.size() == 2 && halves[0] == halves[1], QStringLiteral("the child plot's counts times 10^4 are numpy's"));
    check(unit == QStringLiteral("E4 pixels"), QStringLiteral("the axis says the counts are in 10^4 pixels"));
    quit();
}

} // namespace qvj_journeysPixelCountPowerOfTen
