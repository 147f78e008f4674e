// "background frame" chosen in "Average, Bleach, Autofluorescence..." of a ratio image is
// subtracted: a one-channel time lapse written by tifffile, saved in the program's own format and
// opened again as a ratio image, a ROI drawn on it, and its raw1 plot then gives the ROI's mean
// less that of the first frame, as numpy computes it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "ratio/HighImage.h"


#include <cmath>

using namespace journey;

namespace qvj_journeysRatioBackgroundFrame {

namespace ratioBackgroundFrameJourney {

HighImage* ratioImage() { return dynamic_cast<HighImage*>(ImageDocumentList::shared().last()); }

double raw1Value(int64_t frame, int dataSet) { return journeySteps::raw1PlotValue(ratioImage(), frame, dataSet); }

} // namespace ratioBackgroundFrameJourney

using namespace ratioBackgroundFrameJourney;

JOURNEY(ratio_background_frame_chosen_in_the_dialog_is_subtracted)
{
    const QString tif = folder() + QStringLiteral("/steps.tif");
    const QString saved = folder() + QStringLiteral("/steps.dts");
    const double expected = journeySteps::writeRisingTimeLapse(tif);

    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("open the time lapse"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("steps.tif"));

    step(QStringLiteral("File › Export › Qorvane format... into steps.dts"));
    journeySteps::bringImageWindowToFront(QStringLiteral("steps.tif"));
    journeySteps::exportInQorvaneFormat(saved);

    step(QStringLiteral("open steps.dts again: a ratio image; a ROI on it"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the ratio image of eight frames"), [] {
        HighImage* hi = ratioImage();
        return hi && hi->frameCount == 8;
    });
    waitWindow(QStringLiteral("steps.dts"));
    journeySteps::drawFirstRoi(QStringLiteral("steps.dts"), QPoint(4, 4), QPoint(20, 16));
    waitFor(QStringLiteral("the raw1 plot's frame 6"), [] { return !std::isnan(onMain([] { return raw1Value(5, 0); })); });

    step(QStringLiteral("ImageOption › Average, Bleach, Autofluorescence...: background frame, OK"));
    journeySteps::bringImageWindowToFront(QStringLiteral("steps.dts"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    const QString dialog = QStringLiteral("Average, Bleach, Autofluorescence");
    waitWindow(dialog);
    setChecked(dialog, 56, true);
    click(dialog, 1);
    waitWindowGone(dialog);

    // The plot draws the background under the ROI's mean: the ROI's mean in the first frame.
    waitFor(QStringLiteral("the raw1 plot at frame 6: the ROI's mean above its background by ") + QString::number(expected),
            [expected] {
                const double above = onMain([] { return raw1Value(5, 0) - raw1Value(5, 1); });
                return std::fabs(above - expected) < 1e-3;
            });
    const double first = onMain([] { return raw1Value(0, 0); }), background = onMain([] { return raw1Value(5, 1); });
    check(std::fabs(first - background) < 1e-3,
          QStringLiteral("the background at frame 6 is the ROI's mean in the first frame: %1, %2").arg(background).arg(first));
    quit();
}

} // namespace qvj_journeysRatioBackgroundFrame
