// Accumulator of pixel columns for drawing a trace: every point is reduced to
// one vertical extent per integer pixel column, so a path never holds more
// than about two points per column whatever the number of samples.
#pragma once

#include "graphPrimitives.h"

#include <cstdint>
#include <vector>

class LinePlot {
public:
    struct PlotUnit {
        int32_t x, ylo, yhi;
    };

    int32_t lastColumn = 0;
    vec2<double> scale{1.0, 1.0};
    std::vector<PlotUnit> units;

    LinePlot() { units.reserve(5000); }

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

// Bit matrix of `width` cells per row on 64-bit words: cell (column, row) is bit
// number row × width + column, bit (number mod 64) of word (number / 64).
class BitMatBuf {
public:
    std::vector<unsigned long long> words;
    int64_t width = 0;

    // False when the words cannot be had (the matrix then stays empty).
    bool allocate(int64_t columns, int64_t rows);
    bool empty() const { return words.empty(); }
    // Sets the cell and answers whether it was already set.
    bool testAndSet(int64_t column, int64_t row)
    {
        const uint64_t n = static_cast<uint64_t>(row * width + column);
        unsigned long long& w = words[n / 64];
        const unsigned long long bit = 1ull << (n % 64);
        const bool was = (w & bit) != 0;
        w |= bit;
        return was;
    }
};
