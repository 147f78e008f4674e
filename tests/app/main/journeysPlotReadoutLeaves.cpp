// The mouse readout of a time-course plot (the value and the time under the mouse, drawn in the
// plot's top right corner) shows while the mouse is over the plot and goes when the mouse moves
// off it, rather than standing frozen at the last position seen on the plot.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/view/PlotWindowT.h"
#include "sequence/plots/view/SeqPlotWindow.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPlotReadoutLeaves {

namespace plotReadoutLeavesJourney {

QWidget* readoutCoreView()
{
    SeqPlotWindowT* w = journeySteps::raw1PlotWindowOfLastImage();
    return w ? static_cast<QWidget*>(w->coreView()) : nullptr;
}

QWidget* readoutPlotView()
{
    SeqPlotWindowT* w = journeySteps::raw1PlotWindowOfLastImage();
    return w ? static_cast<QWidget*>(w->plotView()) : nullptr;
}

// The dark (text) pixels of the readout's corner as the plot paints it now: right-aligned
// 20 points left of the plot's right edge, its two lines in the top 28 rows (main thread).
int darkPixelsInTheReadoutCorner()
{
    QWidget* core = readoutCoreView();
    QWidget* view = readoutPlotView();
    if (!core || !view)
        return -1;
    // The plot view paints the background the core view draws over.
    const QImage picture = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect corner(core->mapTo(view, QPoint(core->width() - 140, 0)), QSize(120, 28));
    int dark = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y)
        for (int x = corner.left(); x <= corner.right(); ++x)
            if (x >= 0 && y >= 0 && x < picture.width() && y < picture.height()) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() < 90 && c.green() < 90 && c.blue() < 90)
                    ++dark;
            }
    return dark;
}

// A point of the plot view beside the core view (its axes' margin), where the mouse is off the
// plot but still in its window; (-1, -1) when the core view fills the plot view (main thread).
QPoint besideTheCoreView()
{
    QWidget* core = readoutCoreView();
    QWidget* view = readoutPlotView();
    if (!core || !view)
        return QPoint(-1, -1);
    const QRect inView(core->mapTo(view, QPoint(0, 0)), core->size());
    const QPoint middle = inView.center();
    if (inView.left() >= 4)
        return QPoint(inView.left() / 2, middle.y());
    if (view->height() - inView.bottom() >= 5)
        return QPoint(middle.x(), (inView.bottom() + view->height()) / 2);
    if (inView.top() >= 4)
        return QPoint(middle.x(), inView.top() / 2);
    return QPoint(-1, -1);
}

} // namespace plotReadoutLeavesJourney

using namespace plotReadoutLeavesJourney;

JOURNEY(plot_mouse_readout_goes_when_the_mouse_leaves_the_plot)
{
    journeySteps::startAndOpenTimeLapseWrittenBy(
        QStringLiteral("flat.tif"), QStringLiteral("import sys, numpy, tifffile\n"
                                                   "tifffile.imwrite(sys.argv[1], numpy.full((10, 48, 64), 100, numpy.uint16))\n"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:flat"), QPoint(10, 8), QPoint(40, 30));
    journeySteps::plotGraphInFront(plot);

    step(QStringLiteral("no readout while the mouse is elsewhere"));
    waitFor(QStringLiteral("the plot drawn"), [] { return onMain([] { return darkPixelsInTheReadoutCorner() >= 0; }); });
    check(onMain([] { return darkPixelsInTheReadoutCorner(); }) == 0, QStringLiteral("the readout's corner is empty"));

    step(QStringLiteral("the mouse over the middle of the plot"));
    const QPoint middle = onMain([] { return readoutCoreView()->rect().center(); });
    moveMouse(readoutCoreView, middle);
    waitFor(QStringLiteral("the readout drawn"), [] { return onMain([] { return darkPixelsInTheReadoutCorner(); }) > 0; });

    step(QStringLiteral("the mouse off the plot, beside it in its window"));
    const QPoint beside = onMain([] { return besideTheCoreView(); });
    check(beside.x() >= 0, QStringLiteral("a margin beside the plot"));
    moveMouse(readoutPlotView, beside);
    waitFor(QStringLiteral("the readout gone"), [] { return onMain([] { return darkPixelsInTheReadoutCorner(); }) == 0; });
    quit();
}

} // namespace qvj_journeysPlotReadoutLeaves
