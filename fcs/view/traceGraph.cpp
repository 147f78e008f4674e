#include "fcs/view/traceGraph.h"

#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphPrimitives.h"
#include "plot/plotXY.h"
#include "plot/view/GraphViewNS.h"

#include <algorithm>
#include <cmath>

namespace qv {

bool loadTraceValues(graph::Graph* g, std::vector<double> values)
{
    if (!g)
        return false;
    auto* plot = g->plots.count() > 0 ? dynamic_cast<graph::PlotY<double>*>(g->plots.elementAt(0)) : nullptr;
    if (!plot) {
        plot = new graph::PlotY<double>(g, g->firstYAxis(), g->firstXAxis());
        if (g->plots.count() > 0)
            g->plots.replaceAt(plot, 0);
        else if (!g->appendPlot(plot))
            return false;
    }
    plot->clearData();
    if (!values.empty())
        plot->addData(arrayT<double>(values.data(), int64_t(values.size())), nullptr, true);
    return true;
}

std::optional<rectT<double>> analysisRangeBand(const graph::Axis& x, const rectT<double>& bounds, double start,
                                               double length)
{
    if (!(start > 0) && !(length > 0))
        return std::nullopt;
    // With no span on the axis every value lies at its pixel origin.
    const double x0 = x.pixelOf(start);
    const double x1 = x.length == 0 ? x.pixelStart : length > 0 ? x.pixelOf(start + length) : bounds.maxX();
    if (!std::isfinite(x0) || !std::isfinite(x1))
        return std::nullopt;
    return rectT<double>(std::min(x0, x1), bounds.minY(), std::fabs(x0 - x1), bounds.maxY() - bounds.minY());
}

void drawAnalysisRange(GraphViewNS* view, graph::Canvas* canvas, double start, double length)
{
    graph::Graph* g = view ? view->graph() : nullptr;
    graph::Axis* x = g ? g->firstXAxis() : nullptr;
    if (!x || !canvas)
        return;
    const std::optional<rectT<double>> band = analysisRangeBand(*x, view->boundsRect(), start, length);
    if (!band || !(band->s.x > 0))
        return;
    graph::Path path;
    path.appendRect(band->o.x, band->o.y, band->s.x, band->s.y);
    canvas->setColor(graph::Color::rgb16(61440, 61440, 61440));
    canvas->fill(path);
}

} // namespace qv
