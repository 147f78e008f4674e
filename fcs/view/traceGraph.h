#pragma once
// The intensity traces of the correlation windows: one curve of values over their index, the
// graph's first plot, and the grey band behind it that marks the analysed stretch.

#include "core/geometry.h"

#include <optional>
#include <vector>

class GraphViewNS;

namespace graph {
class Axis;
class Canvas;
class Graph;
} // namespace graph

namespace qv {

// Makes the graph's first plot a curve of `values` (one made, or put in place of a plot of
// another kind) and fills it. False without a graph or when no plot can be added.
bool loadTraceValues(graph::Graph* g, std::vector<double> values);

// The band of the analysed stretch from `start` for `length` (the x axis' units; a length of 0
// or below runs to the right edge of `bounds`), over the whole height of `bounds`: from x(start)
// to x(start + length), or to the right edge; none when both are 0 or below.
std::optional<rectT<double>> analysisRangeBand(const graph::Axis& x, const rectT<double>& bounds, double start,
                                               double length);
// Fills that band of the view's graph (its first x axis) in the opaque grey 61440/65535.
void drawAnalysisRange(GraphViewNS* view, graph::Canvas* canvas, double start, double length);

} // namespace qv
