// "tiled plots" (Command-T) puts the image's time-course plot windows in a column beside the image
// window; a child plot that the raw1 plot opened ("Differentiate") is no plot of the image's own
// and stays where it opened, beside its parent, not attached to the image window.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QRect>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTiledPlotsLeaveTheChildPlot {

namespace tiledPlotsLeaveTheChildPlotJourney {

// Whether the window `title` hangs on the image's window (main thread).
bool attachedToTheImage(const QString& title)
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    auto* p = qobject_cast<WindowNS*>(window(title));
    BioImageWindow* iw = im ? BioImageWindow::windowFor(im) : nullptr;
    return p && iw && iw->window() && p->parentWindowNS() == iw->window();
}

} // namespace tiledPlotsLeaveTheChildPlotJourney

JOURNEY(tiled_plots_leave_the_child_plot_beside_its_parent)
{
    using namespace tiledPlotsLeaveTheChildPlotJourney;
    const QString tif = folder() + QStringLiteral("/column.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "v = 100 + 10 * numpy.arange(8)\n"
                          "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((8, 48, 64))).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("column.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:column"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Differentiate"));
    const QString child = QStringLiteral("re:^raw1_diff$");
    waitWindow(child);
    waitFor(QStringLiteral("the program back in its loop"), [] { return programIdle(); });
    const QRect opened = onMain([child] {
        QWidget* c = window(child);
        return c ? c->frameGeometry() : QRect();
    });
    step(QStringLiteral("the child plot opened at %1, %2, %3 x %4")
             .arg(opened.x()).arg(opened.y()).arg(opened.width()).arg(opened.height()));
    check(!opened.isNull(), QStringLiteral("the child plot is on screen"));
    check(!onMain([] { return ImageDocumentList::shared().last()->tiledPlots; }), QStringLiteral("the plots start untiled"));

    step(QStringLiteral("Command-T in the raw1 plot window: tiled plots"));
    key(plot, Qt::Key_T, Qt::ControlModifier);
    waitFor(QStringLiteral("the raw1 plot tiled beside the image window"), [plot] {
        return ImageDocumentList::shared().last()->tiledPlots && attachedToTheImage(plot);
    });
    const bool childAttached = onMain([child] { return attachedToTheImage(child); });
    const QRect now = onMain([child] {
        QWidget* c = window(child);
        return c ? c->frameGeometry() : QRect();
    });
    step(QStringLiteral("the child plot now at %1, %2, %3 x %4").arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height()));
    check(!childAttached, QStringLiteral("the child plot is not attached to the image window"));
    check(now == opened, QStringLiteral("the child plot stays where it opened"));
    quit();
}

} // namespace qvj_journeysTiledPlotsLeaveTheChildPlot
