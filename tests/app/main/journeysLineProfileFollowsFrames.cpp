// The line intensity profile of a time lapse follows the frame shown: the image window's profile
// button opens it on the first frame, and the right arrow key, which steps to the next frame,
// has it show that frame's curve. Every frame is one uniform value, so each sample of the line
// (which lies inside the frame) reads that value whatever its place.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "plot/plotXY.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/IntensityProfileWindow.h"

using namespace journey;

namespace qvj_journeysLineProfileFollowsFrames {

namespace lineProfileFollowsFramesJourney {

// Whether every curve of the front image's profile holds only `value` (false while the profile
// has no curve yet).
bool profileReads(double value)
{
    SeqImageOnDisk* image = journeySteps::lastImage();
    BioImageWindow* w = image ? BioImageWindow::windowFor(image) : nullptr;
    IntensityProfileWindow* profile = w ? w->profileWindow() : nullptr;
    GraphViewNS* view = profile ? profile->graphView() : nullptr;
    if (!view || view->graph()->plots.count() == 0)
        return false;
    for (int64_t k = 0; k < view->graph()->plots.count(); ++k) {
        auto* plot = dynamic_cast<graph::PlotXY<double, int>*>(view->graph()->plots.elementAt(k));
        if (!plot || plot->yData.count() == 0 || plot->yData.elementAt(0)->count() == 0)
            return false;
        for (int64_t i = 0; i < plot->yData.elementAt(0)->count(); ++i)
            if (plot->yValue(0, i) != value)
                return false;
    }
    return true;
}

} // namespace lineProfileFollowsFramesJourney

using namespace lineProfileFollowsFramesJourney;

JOURNEY(line_profile_shows_the_curve_of_the_frame_stepped_to)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString name = QStringLiteral("uniform.tif");
    // Five frames of 120 x 100 pixels holding 100, 200, ... 500 (three pages would open as
    // three channels).
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.stack([numpy.full((100, 120), 100 * (f + 1), numpy.uint16) for f in range(5)])\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n"),
           {folder() + QLatin1Char('/') + name});
    journeySteps::openWrittenTimeLapse(name);

    click(name, 111);
    waitFor(QStringLiteral("the profile shows frame 1's value 100"), [] { return profileReads(100); });
    // The profile window opened in front: the image window is clicked to take the key.
    journeySteps::bringImageWindowToFront(name);
    key(name, Qt::Key_Right);
    waitFor(QStringLiteral("the profile shows frame 2's value 200"), [] { return profileReads(200); });
    check(journeySteps::lastImage()->currentFrame == 1, QStringLiteral("the image shows its second frame"));
    quit();
}

} // namespace qvj_journeysLineProfileFollowsFrames
