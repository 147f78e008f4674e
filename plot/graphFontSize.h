#pragma once
// One text size for a whole graph.

namespace graph {
class Graph;
}

// Gives every text of the graph the size, keeping its font: the graph's title texts, each
// plot's, and the texts of every axis.
void setGraphFontSize(graph::Graph* g, double points);
