// "Differentiate" of a time-course plot whose curve rises 30,000 a second: the derivative's
// values are divided by 10^4 and its value axis says "E4/sec"; the values it exports, times
// that power of ten, are numpy's slope of the frames' means.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/view/GraphViewNS.h"

using namespace journey;

namespace qvj_journeysPlotDerivativeUnit {

JOURNEY(plot_derivative_names_its_power_of_ten_at_its_axis)
{
    // Eight flat frames 0.1 s apart, 100 + 3000 i.
    const QString tif = folder() + QStringLiteral("/rise.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "v = 100 + 3000 * numpy.arange(8)\n"
                          "tifffile.imwrite(sys.argv[1], (v[:, None, None] + numpy.zeros((8, 48, 64))).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("rise.tif"), QStringLiteral("0.1"));
    const QString plot = journeySteps::drawFirstRoi(QStringLiteral("re:rise"), QPoint(10, 8), QPoint(40, 30));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint middle = onMain([graph] { return graph()->rect().center(); });
    chooseContextMenuItem(graph, middle, QStringLiteral("Differentiate"));
    const QString child = QStringLiteral("re:^raw1_diff$");
    waitWindow(child);
    const auto childGraph = journeySteps::plotGraphInFront(child);
    QString unit;
    waitFor(QStringLiteral("the derivative's value axis naming its unit"), [childGraph, &unit] {
        auto* view = qobject_cast<GraphViewNS*>(childGraph());
        graph::Axis* y = view && view->graph() ? view->graph()->firstYAxis() : nullptr;
        unit = y ? y->unit.text : QString();
        return !unit.isEmpty();
    });
    step(QStringLiteral("the value axis's unit: ") + unit);
    check(unit == QStringLiteral("E4/sec"), QStringLiteral("the axis says the values are in 10^4 per second"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    const QString text = folder() + QStringLiteral("/diff.txt");
    answerSavePanel(text);
    waitFileWritten(text);
    const QString verdict = python(
        QStringLiteral("import sys, numpy, tifffile\n"
                       "m = tifffile.imread(sys.argv[1]).astype(float).mean(axis=(1, 2))\n"
                       "slope = numpy.diff(m) / 0.1\n"
                       "rows = [l.split('\\t') for l in open(sys.argv[2]).read().splitlines()[1:] if l.strip()]\n"
                       "got = [float(r[1]) * 1e4 for r in rows[1:]]\n"
                       "ok = len(got) == len(slope) and all(abs(g - s) < 1e-3 * s for g, s in zip(got, slope))\n"
                       "print('ok' if ok else 'differs: %r against %r' % (got, list(slope)))\n"),
        {tif, text}).trimmed();
    check(verdict == QStringLiteral("ok"), QStringLiteral("the exported derivative times 10^4 is numpy's slope: ") + verdict);
    quit();
}

} // namespace qvj_journeysPlotDerivativeUnit
