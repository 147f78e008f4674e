// "Differentiate" of a time-course plot, the derivative's value axis then taken far above its
// slopes in its own "Disp Range...", and "Differentiate" chosen again in the raw plot: the
// derivative is set up again with its value axis fitted to the slopes, as at first. The second
// request used to compute the slopes again under the range typed before, a flat line at the
// bottom of an axis reaching 1000.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/view/GraphViewNS.h"
#include "ui/SlideTextEditNS.h"

#include <QString>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace journey;

namespace qvj_journeysChildPlotRefit {

namespace childPlotRefitJourney {

const QString kRangeDialog = QStringLiteral("Display Range");

// The upper end of the drawn value axis of the plot graph `graph` (NaN while there is none).
double valueAxisTop(const std::function<QWidget*()>& graph)
{
    auto* view = qobject_cast<GraphViewNS*>(graph());
    graph::Axis* y = view && view->graph() ? view->graph()->firstYAxis() : nullptr;
    return y ? std::max(y->start, y->start + y->length) : NAN;
}

} // namespace childPlotRefitJourney

// Twenty frames 1 s apart rising by 10 a frame: numpy's slope is 10 a second throughout.
JOURNEY(child_plot_asked_again_fits_its_value_axis)
{
    using namespace childPlotRefitJourney;
    double lastFrameSec = NAN;
    const QString plot = journeySteps::startWithARisingTimeLapsePlot(QStringLiteral("refit"), &lastFrameSec);
    const double slope = python(QStringLiteral("import numpy\n"
                                               "v = 100 + 10 * numpy.arange(20)\n"
                                               "print(numpy.diff(v).max() / 1.0)\n"))
                             .trimmed()
                             .toDouble();
    step(QStringLiteral("numpy's slope: %1 a second").arg(slope));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const auto childGraph = journeySteps::differentiateThePlot(graph);
    double top = NAN;
    waitFor(QStringLiteral("the derivative's value axis fitted to its slopes"), [childGraph, slope, &top] {
        top = valueAxisTop(childGraph);
        return top >= 0.99 * slope && top < 10 * slope;
    });
    step(QStringLiteral("the derivative's value axis reaches %1").arg(top));

    step(QStringLiteral("the derivative's context menu: Disp Range..., the value axis's end 1000"));
    journeySteps::openPlotDisplayRange(childGraph);
    doubleClick(kRangeDialog, 11);
    waitFor(QStringLiteral("the value axis's end field taking typing"), [] {
        auto* f = qobject_cast<SlideTextEditNS*>(control(kRangeDialog, 11));
        return f && f->typingMode() && f->hasFocus();
    });
    type(kRangeDialog, 11, QStringLiteral("1000"));
    key(kRangeDialog, Qt::Key_Return);
    waitWindowGone(kRangeDialog);
    waitFor(QStringLiteral("the derivative's value axis reaching 1000"), [childGraph, &top] {
        top = valueAxisTop(childGraph);
        return std::abs(top - 1000) < 1e-6;
    });

    step(QStringLiteral("raw1's context menu: Differentiate again"));
    const auto parentGraph = journeySteps::plotGraphInFront(plot);
    chooseContextMenuItem(parentGraph, onMain([parentGraph] { return parentGraph()->rect().center(); }),
                          QStringLiteral("Differentiate"));
    waitFor(QStringLiteral("the derivative's value axis fitted to its slopes again"), [childGraph, slope, &top] {
        top = valueAxisTop(childGraph);
        return top >= 0.99 * slope && top < 10 * slope;
    });
    step(QStringLiteral("the derivative's value axis reaches %1 again").arg(top));
    quit();
}

} // namespace qvj_journeysChildPlotRefit
