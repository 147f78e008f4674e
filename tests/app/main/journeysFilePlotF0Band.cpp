// The F0 band on the file plot of a native file of two packets a minute apart: F0 is the image's
// first frame (0 to 0.5 s of the image's own times), so the band is a sliver at the start of the
// packets' minute; it used to cover the plot from the first packet to the second, as if F0
// were averaged over packets.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QImage>

#include <cmath>
#include <cstdlib>

using namespace journey;

namespace qvj_journeysFilePlotF0Band {

JOURNEY(file_plot_band_marks_the_images_own_f0_frames)
{
    // Two packets of three frames 500 ms apart, recorded 60 s apart, the second brighter.
    const QString title = journeySteps::startAndOpenTwoPacketSeries();
    journeySteps::drawFirstRoi(title, QPoint(10, 8), QPoint(40, 30));

    // F/F0 in the ratio settings, F0 the frames they offer: the first frame alone.
    journeySteps::chooseFOverF0OfTheFirstFrame(title);

    // The side panel's "File plot" button.
    const QString plot = journeySteps::showFilePlot(title);
    journeySteps::F0BandColumns c;
    waitFor(QStringLiteral("the file plot draws its curve from the first packet to the second"), [plot, &c] {
        c = journeySteps::f0BandColumns(grab(plot));
        return c.curveRight - c.curveLeft > 100;
    });
    // The first frame's half second of the packets' 60 s.
    const double expected = double(c.curveRight - c.curveLeft) * 0.5 / 60.0;
    step(QStringLiteral("file plot: curve over x %1-%2, band from x %3 over %4 columns (a half second is %5)")
             .arg(c.curveLeft).arg(c.curveRight).arg(c.bandLeft).arg(c.bandColumns).arg(expected));
    check(c.bandColumns >= 1 && c.bandColumns <= int(expected) + 3,
          QStringLiteral("the band is the half second of the image's first frame, not the packets' minute"));
    check(std::abs(c.bandLeft - c.curveLeft) <= 2, QStringLiteral("the band starts at the first packet"));
    quit();
}

} // namespace qvj_journeysFilePlotF0Band
