// "Differentiate" of a time-course plot, then "Disp Range..." in the derivative's own context
// menu: the end of the time range typed there is where the derivative's drawn time axis ends,
// and the raw plot it came from ends its axis there too. The typed range used to be kept where
// the derivative never read it, so its plot stayed as it was.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/view/GraphViewNS.h"

#include <QLineEdit>
#include <QWidget>

#include <cmath>
#include <functional>

using namespace journey;

namespace qvj_journeysChildPlotDisplayRange {

namespace childPlotDisplayRangeJourney {

const QString kRangeDialog = QStringLiteral("Display Range");

// The end of the drawn time axis of the plot graph `graph`, in the axis's unit (NaN while there
// is none).
double timeAxisEnd(const std::function<QWidget*()>& graph)
{
    auto* view = qobject_cast<GraphViewNS*>(graph());
    graph::Axis* x = view && view->graph() ? view->graph()->firstXAxis() : nullptr;
    return x ? x->start + x->length : NAN;
}

} // namespace childPlotDisplayRangeJourney

// Twenty frames 1 s apart rising by 10 a frame; the derivative's dialog offers the whole 19 s
// (numpy's last frame time) and takes an end of 10 s.
JOURNEY(child_plot_display_range_takes_a_typed_end)
{
    using namespace childPlotDisplayRangeJourney;
    double lastFrameSec = NAN;
    const QString plot = journeySteps::startWithARisingTimeLapsePlot(QStringLiteral("rise"), &lastFrameSec);
    const auto graph = journeySteps::plotGraphInFront(plot);
    const auto childGraph = journeySteps::differentiateThePlot(graph);

    step(QStringLiteral("the derivative's context menu: Disp Range..."));
    const double unitSec = journeySteps::openPlotDisplayRange(childGraph);
    const double offeredEnd = onMain([] {
        auto* f = qobject_cast<QLineEdit*>(control(kRangeDialog, 9));
        bool ok = false;
        const double v = f ? f->text().toDouble(&ok) : NAN;
        return ok ? v : NAN;
    });
    step(QStringLiteral("offered end %1 (%2 s a unit)").arg(offeredEnd).arg(unitSec));
    check(offeredEnd * unitSec >= lastFrameSec, QStringLiteral("the offered range reaches the last frame, %1 s").arg(lastFrameSec));

    journeySteps::typePlotDisplayRangeSeconds(9, 10, unitSec);
    key(kRangeDialog, Qt::Key_Return);
    waitWindowGone(kRangeDialog);
    double drawnEnd = NAN;
    waitFor(QStringLiteral("the derivative's time axis ending at 10 s"), [childGraph, unitSec, &drawnEnd] {
        drawnEnd = timeAxisEnd(childGraph) * unitSec;
        return std::abs(drawnEnd - 10) < 1e-6;
    });
    step(QStringLiteral("the derivative's time axis ends at %1 s").arg(drawnEnd));
    double rawEnd = NAN;
    waitFor(QStringLiteral("raw1's time axis ending there too"), [graph, unitSec, &rawEnd] {
        rawEnd = timeAxisEnd(graph) * unitSec;
        return std::abs(rawEnd - 10) < 1e-6;
    });
    step(QStringLiteral("raw1's time axis ends at %1 s").arg(rawEnd));
    quit();
}

} // namespace qvj_journeysChildPlotDisplayRange
