// A frame ticked out in the side panel's record browser stays out once the image's header has
// gone back into its file: the native image closed from File › Close (with a plot filter chosen
// too, or with the tick alone) and opened again from File › Open has the same frame left out.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyRecordBrowser.h"

#include "image/tools/BioImageDataBrowser.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/DigitalFilter.h"
#include "sequence/plots/view/DigitalFilterController.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/MyDataBrowser.h"

#include <QTreeView>

#include <vector>

using namespace journey;

namespace qvj_journeysLeftOutFrameReopened {

namespace leftOutFrameReopenedJourney {

constexpr int kFrames = journeySteps::kTickedFrames;
// The frame whose box is ticked (frame 3 as the browser counts them).
constexpr int kTicked = 2;

// The frames the image leaves out, as its record browser's boxes hold them.
std::vector<uint8_t> framesLeftOut()
{
    SeqImageOnDisk* im = journeySteps::lastImage();
    return im ? im->ignoredFrameList(true) : std::vector<uint8_t>();
}

std::vector<uint8_t> tickedOnly()
{
    std::vector<uint8_t> expected(kFrames, 0);
    expected[size_t(kTicked)] = 1;
    return expected;
}

// The record browser of "ticked.dts" shown, the box of frame kTicked's row clicked; waits until
// that frame alone is left out.
void tickFrameOutInTheRecordBrowser()
{
    journeySteps::bringImageWindowToFront(QStringLiteral("ticked.dts"));
    journey::tickFrameOutInTheRecordBrowser(QStringLiteral("ticked.dts"), kTicked, kFrames);
}

// File › Close of "ticked.dts", then File › Open of it; waits until it is open again with `rois`
// ROIs and the program idle.
void closeAndOpenAgain(int64_t rois)
{
    journeySteps::bringImageWindowToFront(QStringLiteral("ticked.dts"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("ticked.dts"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({folder() + QStringLiteral("/ticked.dts")});
    waitWindow(QStringLiteral("ticked.dts"));
    waitFor(QStringLiteral("the image opened again"), [rois] {
        const SeqImageOnDisk* im = journeySteps::imageOfDataId(QStringLiteral("tick000001"));
        return im && im->windowOpen && im->roiList.count() == rois && programIdle();
    });
}

// The frames left out after the reopening, as a line of "x" (left out) and "." (kept).
QString framesLeftOutText()
{
    const std::vector<uint8_t> got = onMain([] { return framesLeftOut(); });
    QString shown;
    for (uint8_t b : got)
        shown += b ? QLatin1Char('x') : QLatin1Char('.');
    return shown;
}

} // namespace leftOutFrameReopenedJourney

using namespace leftOutFrameReopenedJourney;

JOURNEY(a_frame_ticked_out_stays_out_when_the_image_is_opened_again)
{
    journeySteps::startAndOpenTickedFrames(QStringLiteral("np.full(f.size, 1200)"));
    // A plot filter chosen in the raw1 plot's filter dialog changes what the header stores.
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:ticked"), QPoint(8, 6), QPoint(28, 20));
    waitFor(QStringLiteral("the raw1 plot's last frame"), [] {
        return onMain([] { return journeySteps::raw1PlotValue(journeySteps::lastImage(), kFrames - 1, 0) > 0; });
    });
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    const QString item = onMain([] { return QStringLiteral("Filter %1...").arg(digitalFilterName(journeySteps::raw1PlotOfLastImage()->filter[0], false)); });
    chooseContextMenuItem(graph, middle, item);
    const QString dialog = QStringLiteral("re:^Filter: ");
    waitWindow(dialog);
    journeySteps::choosePopUpItemByKeys(dialog, DigitalFilterController::kTagMode, QStringLiteral("moving average"));
    waitDialogTakesInput(dialog);
    type(dialog, DigitalFilterController::kTagPoints, QStringLiteral("5"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the plot filtering with five points"), [] {
        return onMain([] { SeqPlotBase* p = journeySteps::raw1PlotOfLastImage(); return p && p->filter[0].mode == 1 && p->filter[0].k == 5; });
    });
    tickFrameOutInTheRecordBrowser();
    closeAndOpenAgain(1);
    const std::vector<uint8_t> got = onMain([] { return framesLeftOut(); });
    const QString shown = framesLeftOutText();
    const int64_t rois = onMain([] { SeqImageOnDisk* im = journeySteps::lastImage(); return im ? im->roiList.count() : -1; });
    step(QStringLiteral("the frames left out after the reopening: %1, ROIs %2").arg(shown).arg(rois));
    check(got == tickedOnly(), QStringLiteral("frame %1 alone left out after the reopening: %2").arg(kTicked + 1).arg(shown));
    quit();
}

// The tick alone, with nothing else of the image changed, is written back with the header at the
// close and is there when the image is opened again.
JOURNEY(a_frame_ticked_out_alone_stays_out_when_the_image_is_opened_again)
{
    journeySteps::startAndOpenTickedFrames(QStringLiteral("np.full(f.size, 1200)"));
    tickFrameOutInTheRecordBrowser();
    closeAndOpenAgain(0);
    const QString shown = framesLeftOutText();
    step(QStringLiteral("the frames left out after the reopening: ") + shown);
    check(onMain([] { return framesLeftOut(); }) == tickedOnly(),
          QStringLiteral("frame %1 alone left out after the reopening: %2").arg(kTicked + 1).arg(shown));
    quit();
}

} // namespace qvj_journeysLeftOutFrameReopened
