// The F0 band on a raw-intensity plot: with F/F0 chosen in the image's ratio settings, the raw1
// plot shows the frames F0 is averaged from as a grey band behind its curve, as the ratio plot
// and the plot's Igor graph do; the raw plots used to be drawn without it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace journey;

namespace qvj_journeysRawPlotF0Band {

JOURNEY(raw_plot_shows_the_f0_band_of_the_ratio_settings)
{
    const QString tif = folder() + QStringLiteral("/f0lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = (1000 + 300 * numpy.sin(numpy.arange(40) / 4.0))[:, None, None] * numpy.ones((40, 48, 64))\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("f0lapse.tif"), QStringLiteral("0.05"));
    const QString raw = journeySteps::drawFirstRoi(QStringLiteral("re:f0lapse"), QPoint(10, 8), QPoint(40, 30));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const journeySteps::F0BandColumns before = journeySteps::f0BandColumns(grab(raw));
    step(QStringLiteral("raw1 plot before F/F0: %1 band columns, curve over x %2-%3")
             .arg(before.bandColumns).arg(before.curveLeft).arg(before.curveRight));
    check(before.bandColumns == 0, QStringLiteral("no band while the ratio settings divide by nothing"));

    // F/F0 in the ratio settings a user opens from the image's option menu; F0 is the frames
    // the settings offer: the first frame alone (0 to 0.05 s).
    journeySteps::chooseFOverF0OfTheFirstFrame(QStringLiteral("f0lapse.tif"));
    bringToFront(raw);
    journeySteps::F0BandColumns after;
    waitFor(QStringLiteral("the raw1 plot draws a grey band"), [raw, &after] {
        after = journeySteps::f0BandColumns(grab(raw));
        return after.bandColumns > 0;
    });
    step(QStringLiteral("raw1 plot with F/F0: band over x %1-%2 (%3 columns), curve over x %4-%5")
             .arg(after.bandLeft).arg(after.bandRight).arg(after.bandColumns).arg(after.curveLeft).arg(after.curveRight));
    // The curve spans the 39 frame steps from 0 to 1.95 s; the band is the first step.
    const double step39 = double(after.curveRight - after.curveLeft) / 39.0;
    check(after.curveRight - after.curveLeft > 100, QStringLiteral("the curve spans the plot"));
    check(std::abs(after.bandLeft - after.curveLeft) <= 2, QStringLiteral("the band starts where the curve starts, at frame 0"));
    check(std::abs(after.bandRight + 1 - after.bandLeft - step39) <= 2.5,
          QStringLiteral("the band is one frame step wide (%1 px)").arg(step39));
    quit();
}

} // namespace qvj_journeysRawPlotF0Band
