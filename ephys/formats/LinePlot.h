#pragma once
// LinePlot: one line of the EEG plot view. EEGPlotView keeps its lines in a
// refsT<LinePlot> and makes each with refsT<LinePlot>::addNew, which returns
// the new line even when its pointer could not be stored (the caller then owns it).

#include <cstdint>

#include "listT.h"

class LinePlot {
public:
    // One drawn unit of the line: the value range it spans.
    struct PlotUnit {
        float low;
        float high;
    };

    uint64_t first;                   // the view's own business; not set here
    double factors[2] = {1.0, 1.0};
    listT<PlotUnit> units{5000, 5000}; // room for 5,000 units, grows by 5,000

    LinePlot() {}
};
