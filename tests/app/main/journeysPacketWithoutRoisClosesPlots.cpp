// A native file of two packets, the first with a ROI drawn on it: the side panel's next-packet
// step shows the second packet, which brings no ROI of its own, and the time-course plot windows
// of the first packet's ROI close with nothing left to show.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QWidget>

using namespace journey;

namespace qvj_journeysPacketWithoutRoisClosesPlots {

namespace packetWithoutRoisClosesPlotsJourney {

// Whether a window whose title matches `pattern` is on screen (main thread).
bool windowShown(const QString& pattern)
{
    for (QWidget* w : windows(pattern))
        if (w->isVisible())
            return true;
    return false;
}

} // namespace packetWithoutRoisClosesPlotsJourney

JOURNEY(next_packet_without_rois_closes_the_plot_windows_of_the_rois_before)
{
    using namespace packetWithoutRoisClosesPlotsJourney;
    // Two packets of three frames, neither with ROIs stored.
    const QString title = journeySteps::startAndOpenTwoPacketSeries();
    const QString plot = journeySteps::drawFirstRoi(title, QPoint(10, 8), QPoint(40, 30));
    check(onMain([plot] { return windowShown(plot); }), QStringLiteral("the ROI's raw1 plot shows"));

    step(QStringLiteral("the side panel's next packet"));
    click(title, 21);
    waitFor(QStringLiteral("the second packet shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("ser0000002"));
        return image && image->windowOpen && programIdle();
    });
    check(onMain([] { return journeySteps::imageOfDataId(QStringLiteral("ser0000002"))->roiList.count() == 0; }),
          QStringLiteral("the second packet brings no ROI"));
    waitFor(QStringLiteral("the raw1 plot window closed"), [plot] { return !onMain([plot] { return windowShown(plot); }); });
    quit();
}

} // namespace qvj_journeysPacketWithoutRoisClosesPlots
