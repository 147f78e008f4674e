// Edit › Undo back to settings kept before the image's first ROI was drawn: the ROI goes, and
// with it the raw1 plot window it brought up, which has nothing left to plot. The plot used to
// stay open over a ROI the image no longer had.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QStringList>

#include <cstdint>

using namespace journey;

namespace qvj_journeysUndoFirstRoiClosesPlots {

namespace undoFirstRoiJourney {

// The ROI count of the image the journey opened (-1 before it is there).
int64_t roisOfLastImage()
{
    return onMain([]() -> int64_t {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? im->roiList.count() : -1;
    });
}

} // namespace undoFirstRoiJourney

JOURNEY(undo_to_before_the_first_roi_closes_its_plot)
{
    using namespace undoFirstRoiJourney;
    const QString title = journeySteps::startAndOpenTwoPacketSeries();
    // A display range typed in the side panel keeps the settings before it (no ROI yet) for Undo.
    journeySteps::typeDisplayRangeInSidePanel(title, QStringLiteral("10"), QStringLiteral("200"));
    const QString plot = journeySteps::drawFirstRoi(title, QPoint(10, 8), QPoint(40, 30));

    step(QStringLiteral("Edit › Undo in the image window"));
    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Undo")});
    waitFor(QStringLiteral("the ROI undone"), [] { return roisOfLastImage() == 0; });
    waitWindowGone(plot);
    check(windows(plot).isEmpty(), QStringLiteral("the raw1 plot window closed with the ROI"));
    quit();
}

} // namespace qvj_journeysUndoFirstRoiClosesPlots
