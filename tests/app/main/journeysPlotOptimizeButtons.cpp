// A time-course plot's "optimize x" and "optimize y" buttons after "Disp Range..." narrowed its
// time range and widened its value axis: each button brings its drawn axis back to the data, the
// time axis to the last frame's time and the value axis to the lowest and highest ROI means, as
// numpy computes them. "optimize x" did nothing, and "optimize y" set the range without drawing
// it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/view/GraphViewNS.h"
#include "ui/SlideTextEditNS.h"

#include <QStringList>
#include <QWidget>

#include <cmath>
#include <functional>

using namespace journey;

namespace qvj_journeysPlotOptimizeButtons {

namespace plotOptimizeButtonsJourney {

const QString kRangeDialog = QStringLiteral("Display Range");
// The plot window's buttons, by their item numbers.
constexpr int kOptimizeY = 2, kOptimizeX = 3;

struct DrawnAxes {
    double timeEnd = NAN, valueStart = NAN, valueEnd = NAN;
};

// The axes the plot graph `graph` was last drawn with, in their units (NaN while there are none).
DrawnAxes drawnAxes(const std::function<QWidget*()>& graph)
{
    return onMain([graph] {
        DrawnAxes out;
        auto* view = qobject_cast<GraphViewNS*>(graph());
        graph::Graph* g = view ? view->graph() : nullptr;
        if (graph::Axis* x = g ? g->firstXAxis() : nullptr)
            out.timeEnd = x->start + x->length;
        if (graph::Axis* y = g ? g->firstYAxis() : nullptr) {
            out.valueStart = y->start;
            out.valueEnd = y->start + y->length;
        }
        return out;
    });
}

// "Disp Range..." from the plot's context menu, `value` (given the seconds of one unit of the
// dialog's time axis) typed into its field `tag`, and Return; those seconds.
double typeIntoDisplayRange(const std::function<QWidget*()>& graph, int tag,
                            const std::function<double(double)>& value)
{
    const double unitSec = journeySteps::openPlotDisplayRange(graph);
    doubleClick(kRangeDialog, tag);
    waitFor(QStringLiteral("the field taking typing"), [tag] {
        auto* f = qobject_cast<SlideTextEditNS*>(control(kRangeDialog, tag));
        return f && f->typingMode() && f->hasFocus();
    });
    type(kRangeDialog, tag, QString::number(value(unitSec)));
    key(kRangeDialog, Qt::Key_Return);
    waitWindowGone(kRangeDialog);
    return unitSec;
}

} // namespace plotOptimizeButtonsJourney

// Twenty frames 1 s apart rising from 100 by 10 a frame under one ROI.
JOURNEY(plot_optimize_buttons_fit_and_draw_their_axes)
{
    using namespace plotOptimizeButtonsJourney;
    double lastFrameSec = NAN;
    const QString plot = journeySteps::startWithARisingTimeLapsePlot(QStringLiteral("optimize"), &lastFrameSec);
    const QStringList means = python(QStringLiteral("import numpy\n"
                                                    "v = 100 + 10 * numpy.arange(20)\n"
                                                    "print(v.min(), v.max())\n"))
                                  .trimmed()
                                  .split(QLatin1Char(' '));
    check(means.size() == 2, QStringLiteral("numpy gave the lowest and highest means"));
    const double low = means[0].toDouble(), high = means[1].toDouble();
    const auto graph = journeySteps::plotGraphInFront(plot);

    step(QStringLiteral("Disp Range...: the time range ends at 10 s"));
    const double unitSec = typeIntoDisplayRange(graph, 9, [](double unit) { return 10 / unit; });
    waitFor(QStringLiteral("the time axis drawn to 10 s"),
            [graph, unitSec] { return std::abs(drawnAxes(graph).timeEnd * unitSec - 10) < 1e-6; });
    step(QStringLiteral("Disp Range...: the value axis ends at 1000"));
    typeIntoDisplayRange(graph, 11, [](double) { return 1000.0; });
    waitFor(QStringLiteral("the value axis drawn to 1000"),
            [graph] { return std::abs(drawnAxes(graph).valueEnd - 1000) < 1e-9; });

    step(QStringLiteral("optimize x"));
    click(plot, kOptimizeX);
    DrawnAxes drawn;
    waitFor(QStringLiteral("the time axis drawn to the last frame"), [graph, unitSec, lastFrameSec, &drawn] {
        drawn = drawnAxes(graph);
        return std::abs(drawn.timeEnd * unitSec - lastFrameSec) < 1e-6;
    });
    step(QStringLiteral("the time axis ends at %1 s").arg(drawn.timeEnd * unitSec));
    check(std::abs(drawn.valueEnd - 1000) < 1e-9, QStringLiteral("the value axis is left as it was"));

    step(QStringLiteral("optimize y"));
    click(plot, kOptimizeY);
    waitFor(QStringLiteral("the value axis drawn over the means"), [graph, low, high, &drawn] {
        drawn = drawnAxes(graph);
        return std::abs(drawn.valueStart - low) < 1e-4 && std::abs(drawn.valueEnd - high) < 1e-4;
    });
    step(QStringLiteral("the value axis spans %1 .. %2").arg(drawn.valueStart).arg(drawn.valueEnd));
    quit();
}

} // namespace qvj_journeysPlotOptimizeButtons
