// A tiled time-course plot resized by the user sets the width of the column: a time lapse with a
// ROI, its raw1 plot and that plot's "Differentiate" child tiled beside the image window by
// Command-T (Ctrl+T), and the raw1 plot window made 60 points wider, as the window manager does
// when the user drags its edge; when the resize ends every tiled plot window is that wide, the
// columns starting at the image window's edge.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysTiledPlotResize {

namespace tiledPlotResizeJourney {

// The frames of the plot windows hanging on the image's window (main thread).
std::vector<QRectF> tiledPlotFrames()
{
    std::vector<QRectF> out;
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    BioImageWindow* iw = im ? BioImageWindow::windowFor(im) : nullptr;
    WindowNS* w = iw ? iw->window() : nullptr;
    if (!w)
        return out;
    for (WindowNS* child : w->childWindows())
        if (child && child->isVisibleNS())
            out.push_back(child->frame());
    return out;
}

} // namespace tiledPlotResizeJourney

using namespace tiledPlotResizeJourney;

JOURNEY(tiled_plot_resized_by_the_user_sets_the_width_of_every_tiled_plot)
{
    const QString tif = folder() + QStringLiteral("/pair.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "v = 100 + 10 * numpy.arange(16)\n"
                          "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((16, 48, 64))).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("pair.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("pair.tif"), QPoint(10, 8), QPoint(30, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Differentiate"));
    waitWindow(QStringLiteral("re:raw1_diff"));
    bringToFront(plot);
    waitFor(QStringLiteral("the program back in its loop"), [] { return programIdle(); });

    const bool tiled = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->tiledPlots;
    });
    step(QStringLiteral("the plots are %1 beside the image window").arg(tiled ? "tiled" : "not tiled"));
    if (!tiled)
        key(plot, Qt::Key_T, Qt::ControlModifier);
    const auto framesText = [] {
        QStringList t;
        for (const QRectF& f : onMain([] { return tiledPlotFrames(); }))
            t << QStringLiteral("(%1, %2, %3 x %4)").arg(f.left()).arg(f.top()).arg(f.width()).arg(f.height());
        return t.join(QLatin1Char(' '));
    };
    step(QStringLiteral("the tiled plot windows: ") + framesText());
    waitFor(QStringLiteral("two or more plot windows tiled, of one width"), [] {
        const std::vector<QRectF> frames = onMain([] { return tiledPlotFrames(); });
        if (frames.size() < 2)
            return false;
        for (const QRectF& f : frames)
            if (std::fabs(f.width() - frames.front().width()) > 0.5)
                return false;
        return true;
    });
    waitFor(QStringLiteral("the program back in its loop"), [] { return programIdle(); });
    const std::vector<QRectF> before = onMain([] { return tiledPlotFrames(); });
    const double wider = before.front().width() + 60;
    double edge = 1e9;
    for (const QRectF& f : before)
        edge = std::min(edge, f.left());

    step(QStringLiteral("the raw1 plot window's edge dragged 60 points wider"));
    runOnMain([plot] {
        if (QWidget* w = window(plot))
            w->resize(w->width() + 60, w->height());
    });
    // The columns start at the image window's edge, where the first one stood.
    waitFor(QStringLiteral("every tiled plot window %1 points wide, from the image window's edge").arg(wider), [wider, edge, before] {
        const std::vector<QRectF> frames = onMain([] { return tiledPlotFrames(); });
        if (frames.size() != before.size())
            return false;
        double left = 1e9;
        for (const QRectF& f : frames) {
            if (std::fabs(f.width() - wider) > 0.5)
                return false;
            left = std::min(left, f.left());
        }
        return std::fabs(left - edge) <= 0.5;
    });
    step(QStringLiteral("the tiled plot windows: ") + framesText());
    quit();
}

} // namespace qvj_journeysTiledPlotResize
