#pragma once
// The bin-count field of a histogram plot ("window#"): a slide text field of 25 x 18 points at
// the bottom-right corner of the histogram's graph view, 20 points in from its right edge. It
// shows the bin count the histogram keeps and enters the count the user slides or types (1 to
// 10000; the histogram keeps at least 2).

class GraphViewNS;
class SlideTextEditNS;

namespace graph {
class Histogram;
}

// Adds the field to `view` for `histogram` (a plot of the view's graph); the field belongs to
// the view. An owner that offers a bin count of its own does not add it.
SlideTextEditNS* addHistogramBinField(GraphViewNS* view, graph::Histogram* histogram);
