// "background from the image" chosen in "Average, Bleach, Autofluorescence..." of a time lapse is
// subtracted: a one-channel time lapse written by tifffile, a ROI drawn on it, and its raw1 plot
// then gives the ROI's mean above a background of its first frame's mean, by what numpy computes
// for frame 5 less frame 0.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <cmath>

using namespace journey;

namespace qvj_journeysImageBackgroundFromTheImage {

namespace imageBackgroundJourney {

double risingRaw1Value(int64_t frame, int dataSet) { return journeySteps::raw1PlotValue(journeySteps::risingTimeLapse(), frame, dataSet); }

} // namespace imageBackgroundJourney

using namespace imageBackgroundJourney;

JOURNEY(image_background_from_the_image_chosen_in_the_dialog_is_subtracted)
{
    const QString tif = folder() + QStringLiteral("/rising.tif");
    const double expected = journeySteps::writeRisingTimeLapse(tif);

    journeySteps::openRisingLapseWithBackgroundFromTheImage(tif);

    // The plot draws the background under the ROI's mean: the ROI's mean in the first frame.
    waitFor(QStringLiteral("the raw1 plot at frame 6: the ROI's mean above its background by ") + QString::number(expected),
            [expected] {
                const double above = onMain([] { return risingRaw1Value(5, 0) - risingRaw1Value(5, 1); });
                return std::fabs(above - expected) < 1e-3;
            });
    const double first = onMain([] { return risingRaw1Value(0, 0); }), background = onMain([] { return risingRaw1Value(5, 1); });
    check(std::fabs(first - background) < 1e-3,
          QStringLiteral("the background at frame 6 is the ROI's mean in the first frame: %1, %2").arg(background).arg(first));
    quit();
}

} // namespace qvj_journeysImageBackgroundFromTheImage
