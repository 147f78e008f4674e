// A time-course plot's digital filter chosen in its filter dialog is kept with the image: the
// native image closed from File › Close writes it into the image's parameter file, and the image
// opened again from File › Open shows its raw1 plot with the filter the user chose.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/DigitalFilter.h"
#include "sequence/plots/view/DigitalFilterController.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QUrl>

#include <cstring>

using namespace journey;

namespace qvj_journeysPlotFilterReopened {

namespace plotFilterReopenedJourney {

constexpr int kFrames = journeySteps::kTickedFrames;

} // namespace plotFilterReopenedJourney

using namespace plotFilterReopenedJourney;

JOURNEY(a_plot_filter_comes_back_with_the_native_image_opened_again)
{
    journeySteps::startAndOpenTickedFrames(QStringLiteral("np.where(f == 4, 5000, 1000)"));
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
    journeySteps::bringImageWindowToFront(QStringLiteral("ticked.dts"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("ticked.dts"));
    // The filter is stored in the image's parameter file beside it, named after the packet.
    waitFileWritten(folder() + QStringLiteral("/ticked.dts_tick000001.qvprm"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({folder() + QStringLiteral("/ticked.dts")});
    waitWindow(QStringLiteral("ticked.dts"));
    // The reopened image's raw1 plot window shown: the moving average of five points chosen above.
    waitWindow(QStringLiteral("re:^tick000001 raw1 plot"));
    const QString got = onMain([] {
        SeqPlotBase* p = journeySteps::raw1PlotOfLastImage();
        return p ? QStringLiteral("%1, %2 points").arg(digitalFilterName(p->filter[0], false)).arg(p->filter[0].k)
                 : QStringLiteral("no plot");
    });
    step(QStringLiteral("the reopened plot's filter: ") + got);
    check(onMain([] { SeqPlotBase* p = journeySteps::raw1PlotOfLastImage(); return p && p->filter[0].mode == 1 && p->filter[0].k == 5; }),
          QStringLiteral("the reopened plot filters with the moving average of five points: ") + got);
    quit();
}

} // namespace qvj_journeysPlotFilterReopened
