// Accumulator of pixel columns for drawing a trace: every point is reduced to
// one vertical extent per integer pixel column, so a path never holds more
// than about two points per column whatever the number of samples.
#pragma once

#include "graphPrimitives.h"
#include "listT.h"

#include <cstdint>
#include <vector>

class LinePlot {
public:
    struct PlotUnit {
        int32_t x, ylo, yhi;
    };

    int32_t lastColumn = 0;
    vec2<double> scale{1.0, 1.0};
    // Room for 5,000 columns, growing by 5,000; empty with no block when even
    // that cannot be had.
    listT<PlotUnit> units{5000, 5000};

    LinePlot() {}

    // Ignores points with a NaN or infinite coordinate; otherwise scales and
    // truncates the point, appends a new column when x lies right of the last
    // one (or the list is empty), else widens the last column to include y.
    void add(const vec2<double>& p);
    // The polyline through the columns (see the .cpp for the exact rule).
    void toPoints(std::vector<vec2<double>>& out) const;
    // Moves to the first point and lines to the others, when there are at
    // least two; returns the path (a new one when none is given, owned by the
    // caller then).
    graph::Path* appendToPath(graph::Path* path) const;
};

#include "bitMatBuf.h"
