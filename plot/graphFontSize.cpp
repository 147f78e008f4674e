#include "plot/graphFontSize.h"

#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/graphPlot.h"

void setGraphFontSize(graph::Graph* g, double points)
{
    if (!g)
        return;
    g->attributes.pointSize = points;
    g->title.attributes.pointSize = points;
    for (int64_t i = 0; i < g->plots.count(); ++i)
        g->plots.elementAt(i)->attributes.pointSize = points;
    for (refsT<graph::Axis>* axes : {&g->xAxes, &g->yAxes})
        for (int64_t i = 0; i < axes->count(); ++i) {
            graph::Axis* a = axes->elementAt(i);
            a->attributes.pointSize = points;
            a->tickText.attributes.pointSize = points;
            a->unit.attributes.pointSize = points;
            a->label.attributes.pointSize = points;
        }
}
