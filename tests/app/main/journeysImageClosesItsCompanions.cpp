// A z stack closed through File › Close while its time-course plot, its histogram, watershed and
// shining-dot windows are open: every one of them goes with the image, and under the sanitizers
// none of them reads the image after it is gone, up to the quit.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "app/view3dGlue.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "view3d/view/ShiningDot3DController.h"

#include <QWidget>

using namespace journey;

namespace qvj_journeysImageClosesItsCompanions {

namespace {

// The image's shining-dot window has shown a render and none is waiting or running.
bool companionsShiningDotSettled()
{
    SeqImageOnDisk* image = journeySteps::lastImage();
    ShiningDot3DController* c = image ? shiningDotOfImage(image) : nullptr;
    return c && c->renderCount() >= 1 && !c->isRendering() && !c->renderPending();
}

} // namespace

// needs: xvfb
JOURNEY(closing_an_image_closes_its_plot_histogram_watershed_and_shining_dot_windows)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("companions.tif"));
    const QString title = QStringLiteral("companions.tif");
    start({tif});
    openTiffAs(TiffPages::ZStack, title);

    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);

    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Histogram")});
    waitFor(QStringLiteral("the histogram window"), [] { return onMain([] { return journeySteps::histogramWindowShown() != nullptr; }); });

    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("watershed segmentation...")});
    const QString watershed = QStringLiteral("re:^watershed \\(");
    waitWindow(watershed);
    waitFor(QStringLiteral("the watershed window's analysis done"), [] { return programIdle(); });

    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of shining dot")});
    const QString dot = QStringLiteral("re:^shiningDot3D: ");
    waitWindow(dot);
    waitFor(QStringLiteral("the shining-dot window's first render shown"), [] { return onMain(companionsShiningDotSettled); });

    const int plotsOpen = onMain([] {
        int n = 0;
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(journeySteps::lastImage()))
            n += p->isOpen() && p->window() ? 1 : 0;
        return n;
    });
    step(QStringLiteral("%1 plot windows of the image open").arg(plotsOpen));
    check(plotsOpen >= 1, QStringLiteral("the image has an open plot window"));

    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitFor(QStringLiteral("no image document left"), [] { return ImageDocumentList::shared().documents().empty(); });
    waitWindowGone(title);
    waitWindowGone(plot);
    waitWindowGone(QStringLiteral("re:^histogram \\("));
    waitWindowGone(watershed);
    waitWindowGone(dot);
    check(onMain([] { return windows(QStringLiteral("re: plot$")).empty(); }), QStringLiteral("no plot window stays"));
    quit();
}

} // namespace qvj_journeysImageClosesItsCompanions
