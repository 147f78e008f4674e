// "Differentiate" of a time-course plot, then "min" in the Time Unit submenu of the derivative's
// own context menu: its value axis says "/min" and the slopes it exports are numpy's slopes of
// the frames' means per minute, against the lapse column in minutes. The child's submenu used to
// change nothing (and a unit chosen in the parent's left the slopes per second under "/min").
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/view/GraphViewNS.h"

using namespace journey;

namespace qvj_journeysChildPlotTimeUnit {

namespace childPlotTimeUnitJourney {

// The unit text of the value axis of the plot graph `graph` (empty while there is none).
QString valueAxisUnit(const std::function<QWidget*()>& graph)
{
    auto* view = qobject_cast<GraphViewNS*>(graph());
    graph::Axis* y = view && view->graph() ? view->graph()->firstYAxis() : nullptr;
    return y ? y->unit.text : QString();
}

} // namespace childPlotTimeUnitJourney

JOURNEY(child_plot_time_unit_submenu_gives_its_slopes_per_minute)
{
    using namespace childPlotTimeUnitJourney;
    // Eight flat frames 1 s apart, 100 + 3 i²: slopes that grow from frame to frame.
    const QString tif = folder() + QStringLiteral("/bend.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "i = numpy.arange(8)\n"
                          "v = 100 + 3 * i * i\n"
                          "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((8, 48, 64))).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("bend.tif"), QStringLiteral("1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:bend"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Differentiate"));
    const QString child = QStringLiteral("re:^raw1_diff$");
    waitWindow(child);
    const auto childGraph = journeySteps::plotGraphInFront(child);
    waitFor(QStringLiteral("the derivative's value axis says per second"),
            [childGraph] { return valueAxisUnit(childGraph) == QStringLiteral("/sec"); });

    step(QStringLiteral("the derivative's context menu: Time Unit, min"));
    const QPoint childMiddle = onMain([childGraph] { return childGraph()->rect().center(); });
    chooseContextMenuPath(childGraph, childMiddle, {QStringLiteral("Time Unit"), QStringLiteral("min")});
    QString unit;
    waitFor(QStringLiteral("the derivative's value axis naming minutes"), [childGraph, &unit] {
        unit = valueAxisUnit(childGraph);
        return unit == QStringLiteral("/min");
    });
    step(QStringLiteral("the value axis's unit: ") + unit);

    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    const QString text = folder() + QStringLiteral("/diff.txt");
    answerSavePanel(text);
    waitFileWritten(text);
    const QString verdict = python(
        QStringLiteral("import sys, numpy, tifffile\n"
                       "m = tifffile.imread(sys.argv[1]).astype(float).mean(axis=(1, 2))\n"
                       "minute = 1.0 / 60.0\n"
                       "slope = numpy.diff(m) / minute\n"
                       "lines = [l for l in open(sys.argv[2]).read().splitlines() if l.strip()]\n"
                       "rows = [l.split('\\t') for l in lines[1:]]\n"
                       "lapse = [float(r[0]) for r in rows]\n"
                       "got = [float(r[1]) for r in rows[1:]]\n"
                       "ok = lines[0].startswith('lapse [min]') and len(got) == len(slope) and "
                       "all(abs(g - s) < 1e-3 * s for g, s in zip(got, slope)) and "
                       "all(abs(t - k * minute) < 1e-4 for k, t in enumerate(lapse))\n"
                       "print('ok' if ok else 'differs: %r %r %r against %r' % (lines[0], lapse, got, list(slope)))\n"),
        {tif, text}).trimmed();
    check(verdict == QStringLiteral("ok"), QStringLiteral("the exported slopes per minute are numpy's: ") + verdict);
    quit();
}

} // namespace qvj_journeysChildPlotTimeUnit
