// What the graph view does with a whole graph, without the view: the combined
// fit texts, the pasteboard text, the CSV text, the Igor Pro and R exports of
// all plots, and the items of the plot-area context menu.
#pragma once

#include "plot/graph.h"

#include <QString>

#include <functional>

namespace graph {

// The readable fit texts of all plots that have one, joined by "\n"; null
// when no plot has one.
QString combinedFitText(Graph& g);
// The pasteboard text: null when combinedFitText is empty, else the
// tab-separated fit texts joined by "\n".
QString fitResultsText(Graph& g);
// The CSV text of every plot, concatenated.
QString graphCsv(Graph& g);

// Igor Pro name of an axis: "left"/"right" (or "l%d"/"r%d" with its index
// when the graph has two or more y axes), "bottom"/"top" (or "b%d"/"t%d").
QString igorAxisName(Graph& g, const Axis* a);
// Sends the graph to Igor Pro: "Silent 2" (unless the fn key is held), the
// data folder, every plot's export (after naming its axes), the axis label
// commands, "Silent 3".
// Stops at the first failing plot. Returns the status.
int64_t exportGraphToIgor(Graph& g, const QString& name, bool fnKeyHeld);
// The axis label commands of the Igor export.
QString igorLabelCommands(Graph& g);
// Sends every plot to R, named after the title (an identifier; "_1", "_2"
// appended when there are several plots), or after `shownName` (the name the
// graph is shown under, such as its window's title) when the title gives no
// identifier, or "plot_" when neither does. Stops at the first failure and
// returns its status.
int64_t exportGraphToR(Graph& g, const QString& shownName = QString());

// Index of the first plot whose plot area contains the point (edges
// included); -1 when none.
int64_t plotAtPoint(Graph& g, const vec2<double>& p);

// Whether the graph has a plot with an Igor Pro and R form: false for a graph of frequency
// charts only (their exports answer "not supported"), whose export items are then disabled.
bool graphExportsToIgorAndR(const Graph& g);

// The items of the plot-area menu for a target plot (-1 none). `delegateItems`
// adds the items of the view's delegate after "optimize all axes".
MenuSpec buildPlotMenu(Graph& g, int64_t targetPlot, const std::function<void(MenuSpec&)>& delegateItems);
// The axis menu.
MenuSpec buildAxisMenu();

// The axis whose hit area contains the point (x axes first), or null.
Axis* axisAtPoint(Graph& g, const vec2<double>& p);

} // namespace graph
