#pragma once
// The peak display of the event-information dialog as a graph: a detector that overlays another
// channel (a time-course plot's detector overlays the same ROI of another plot of the image) gets
// a second y axis at the right edge, its label in the overlay's colour, and a second plot drawn
// against that axis. The detector decides what to show through its channel-overlay operations on
// an EventPeakDisplay; these functions carry that out on the graph. Main thread only.

namespace graph {
class Axis;
class Graph;
template <class Y, class X>
class PlotXY;
}  // namespace graph
class EventDetect;
struct EventPeakDisplay;

// A plot of y values over x values in the event-information graph, drawn against `yAxis` (the
// graph's first y axis when null) and the first x axis; the graph owns it. Null when the graph
// cannot keep it.
graph::PlotXY<double, double>* eventInfoGraphAddPlot(graph::Graph* g, graph::Axis* yAxis, int);

// The graph as the channel overlay sees it: its y axes, its plots and the height of its view.
EventPeakDisplay eventInfoPeakDisplay(const graph::Graph& g);

// When the display's y axes are set up: the detector chooses its overlay, and the graph gets the
// second y axis (at the right, label in the overlay colour), the second plot against it, and the
// axis range the overlay asked for. Nothing changes when the detector overlays nothing.
void eventInfoGraphPrepareOverlay(EventDetect& d, graph::Graph& g, double x0, double x1, int timeUnit, double t0);

// When the display is filled: the second plot's data are replaced by the overlay trace (x then
// relative to the peak); the x range (x0, x1) is shifted by t0 in place as the detector does it.
void eventInfoGraphDrawOverlay(EventDetect& d, graph::Graph& g, double* x0, double* x1, int timeUnit, double t0);
