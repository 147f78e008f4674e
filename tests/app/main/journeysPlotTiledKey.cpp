// Command-T (Ctrl+T) in a time-course plot window is the image's "tiled plots", as in the image
// window: the plot windows of the image stand beside the image window, attached to it, or go
// free.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"

using namespace journey;

namespace qvj_journeysPlotTiledKey {

namespace plotTiledKeyJourney {

struct Tiling {
    bool known = false, tiled = false, attached = false;
};

// The image's tiling switch and whether the plot window hangs on the image's window (main
// thread).
Tiling tilingOf(const QString& plot)
{
    Tiling t;
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    auto* p = qobject_cast<WindowNS*>(window(plot));
    BioImageWindow* iw = im ? BioImageWindow::windowFor(im) : nullptr;
    WindowNS* w = iw ? iw->window() : nullptr;
    if (!im || !p || !w)
        return t;
    t.known = true;
    t.tiled = im->tiledPlots;
    t.attached = p->parentWindowNS() == w;
    return t;
}

} // namespace plotTiledKeyJourney

JOURNEY(plot_window_command_t_toggles_the_tiled_plots)
{
    using namespace plotTiledKeyJourney;
    const QString tif = folder() + QStringLiteral("/tiles.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "v = 100 + 10 * numpy.arange(8)\n"
                          "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((8, 48, 64))).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("tiles.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:tiles"), QPoint(10, 8), QPoint(40, 30));
    journeySteps::plotGraphInFront(plot);
    waitFor(QStringLiteral("the program back in its loop"), [] { return programIdle(); });
    const Tiling before = onMain([plot] { return tilingOf(plot); });
    check(before.known, QStringLiteral("the image and its raw1 plot window are there"));
    step(QStringLiteral("tiled %1, attached %2").arg(before.tiled).arg(before.attached));
    key(plot, Qt::Key_T, Qt::ControlModifier);
    waitFor(QStringLiteral("the tiling switched and the plot window following it"), [plot, before] {
        const Tiling now = tilingOf(plot);
        return now.known && now.tiled != before.tiled && now.attached == now.tiled;
    });
    quit();
}

} // namespace qvj_journeysPlotTiledKey
