#pragma once
// The intensity traces of the correlation windows: one curve of values over their index, the
// graph's first plot.

#include <vector>

namespace graph {
class Graph;
}

namespace qv {

// Makes the graph's first plot a curve of `values` (one made, or put in place of a plot of
// another kind) and fills it. False without a graph or when no plot can be added.
bool loadTraceValues(graph::Graph* g, std::vector<double> values);

} // namespace qv
