#include "fcs/view/traceGraph.h"

#include "plot/graph.h"
#include "plot/plotXY.h"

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

} // namespace qv
