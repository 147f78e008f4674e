// Accumulator of pixel columns for drawing a trace: every point is reduced to
// one vertical extent per integer pixel column, so a path never holds more
// than about two points per column whatever the number of samples.
#pragma once

#include "plot/graphPrimitives.h"
#include "core/listT.h"

#include <cmath>
#include <cstdint>
#include <vector>

class LinePlot {
public:
    struct PlotUnit {
        int32_t x, ylo, yhi;
    };

    int32_t lastColumn = 0;
    vec2<double> scale{1.0, 1.0};
    // Columns open rightwards only, so points that run leftwards (a range drawn from its end
    // to its start) would all land in their first column. Such a caller hands x negated and
    // sets this: toPoints and appendToPath give x back negated again, the mirror image of the
    // same points drawn rising.
    bool xNegated = false;
    // Room for 5,000 columns, growing by 5,000; empty with no block when even
    // that cannot be had.
    listT<PlotUnit> units{5000, 5000};

    LinePlot() {}

    // Ignores points with a NaN or infinite coordinate; otherwise scales and
    // truncates the point, appends a new column when x lies right of the last
    // one (or the list is empty), else widens the last column to include y.
    // Points whose scaled coordinates lie beyond ±2e9 are ignored too.
    void add(const vec2<double>& p)
    {
        // Here, in the caller's loop, the common point: both scaled coordinates within range
        // (which NaN and the infinities never are, before or after scaling) and x in or left of
        // the last column. The extent is stored only when the point widens it, so that points
        // that fall inside wait on no earlier store.
        const double sx = p.x * scale.x, sy = p.y * scale.y;
        if (!(std::fabs(sx) <= 2e9 && std::fabs(sy) <= 2e9))
            return;
        const int32_t x = static_cast<int32_t>(sx), y = static_cast<int32_t>(sy);
        const int64_t n = units.count();
        if (n == 0 || x > lastColumn) {
            mergeColumn(x, y, y);
            return;
        }
        PlotUnit& u = units.data()[n - 1];
        if (y < u.ylo)
            u.ylo = y;
        if (y > u.yhi)
            u.yhi = y;
    }
    // Adds (x, ylo) and then (x, yhi) as add does, in one step: one pixel column's extent, the
    // column's end points widening it without a branch on each.
    void addColumn(double x, double ylo, double yhi)
    {
        const double sx = x * scale.x, sa = ylo * scale.y, sb = yhi * scale.y;
        if (!(std::fabs(sx) <= 2e9 && std::fabs(sa) <= 2e9 && std::fabs(sb) <= 2e9)) {
            add(vec2<double>(x, ylo));
            add(vec2<double>(x, yhi));
            return;
        }
        const int32_t cx = static_cast<int32_t>(sx), a = static_cast<int32_t>(sa), b = static_cast<int32_t>(sb);
        const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
        const int64_t n = units.count();
        if (n == 0 || cx > lastColumn) {
            // With room in the list the column goes straight in (mergeColumn's rule); else the
            // list grows there.
            if (n < units.capacity()) {
                units.listH.data()[n] = {cx, lo, hi};
                units.nItem = n + 1;
                lastColumn = cx;
                return;
            }
            mergeColumn(cx, lo, hi);
            return;
        }
        PlotUnit& u = units.data()[n - 1];
        u.ylo = lo < u.ylo ? lo : u.ylo;
        u.yhi = hi > u.yhi ? hi : u.yhi;
    }
    // Adds the evenly spaced points (x0 + i·dx, y0 + v[i]·dy), i = 0 … n − 1, giving exactly the
    // columns that adding them one by one gives. Left to right (dx and the x scale above 0) the
    // samples of a column are reduced by one minimum/maximum pass over them, in parallel chunks
    // for long runs; other runs take the points one by one.
    void addSamples(const int16_t* v, int64_t n, double x0, double dx, double y0, double dy);
    // Adds the points (x[i], y[i]), i = 0 … n − 1, giving exactly the columns that adding them
    // one by one gives. Stretches of points that all fall in or left of the last column are
    // reduced to their lowest and highest y on vector lanes (AVX2 where the processor has it);
    // the points that open a column, or are skipped, take add's rule one at a time.
    void addPoints(const double* x, const double* y, int64_t n);
    // The polyline through the columns (see the .cpp for the exact rule).
    void toPoints(std::vector<vec2<double>>& out) const;
    // Moves to the first point and lines to the others, when there are at
    // least two; returns the path (a new one when none is given, owned by the
    // caller then).
    graph::Path* appendToPath(graph::Path* path) const;

private:
    // The rule of add for one column's extent: a new column right of the last one, else the
    // last column widened.
    void mergeColumn(int32_t x, int32_t ylo, int32_t yhi);
};

// Collects the points a caller makes one at a time and hands them to a line plot in pieces that
// stay in the first-level cache, through addPoints: the columns are those of adding every point
// with add. flush() passes on what is held; the destructor does too.
class LinePlotFeed {
public:
    explicit LinePlotFeed(LinePlot& plot) : plot_(plot) {}
    ~LinePlotFeed() { flush(); }
    LinePlotFeed(const LinePlotFeed&) = delete;
    LinePlotFeed& operator=(const LinePlotFeed&) = delete;

    void add(double x, double y)
    {
        int h = held_;
        x_[h] = x;
        y_[h] = y;
        held_ = ++h;
        if (h == kPiece)
            flush();
    }
    // The free end of the arrays, for a caller whose loop can write its points straight into
    // them (a loop the compiler can put on vector lanes): it writes up to count points,
    // x[k], y[k] for k = 0 … count − 1, in the order add would have taken them, then says how
    // many with took(). count is at least 1.
    struct Room {
        double* x;
        double* y;
        int count;
    };
    Room room() { return {x_ + held_, y_ + held_, kPiece - held_}; }
    void took(int count)
    {
        held_ += count < 0 ? 0 : count > kPiece - held_ ? kPiece - held_ : count;
        if (held_ == kPiece)
            flush();
    }
    void flush()
    {
        plot_.addPoints(x_, y_, held_);
        held_ = 0;
    }

private:
    static constexpr int kPiece = 1024;
    LinePlot& plot_;
    // Below kPiece between calls: a full piece is passed on at once.
    int held_ = 0;
    double x_[kPiece], y_[kPiece];
};

// Tests compare the SSE2 lanes of addPoints with the AVX2 and AVX-512 ones on one processor: true
// holds addPoints to SSE2 (the first) or to at most AVX2 (the second) until set back to false.
void linePlotForceBaselineLanes(bool on);
void linePlotForceAvx2Lanes(bool on);

#include "core/bitMatBuf.h"
