#pragma once
// The line plot's point entry as it was before its stretches were tested a block of points at a
// time: add, the merge of a column and addPoints with its SSE2 and AVX2 stretches, kept word for
// word (as free functions on a LinePlot, the plot's members named through it, and the lane switch
// a flag of its own), so that the new code can be compared with it column for column on each
// lane path.

#include "plot/LinePlot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace formerlinepoints {

using PlotUnit = LinePlot::PlotUnit;

inline void mergeColumn(LinePlot& lp, int32_t x, int32_t ylo, int32_t yhi)
{
    auto& units = lp.units;
    auto& lastColumn = lp.lastColumn;
    const int64_t n = units.count();
    if (n == 0 || x > lastColumn) {
        // A column that cannot be stored is dropped; the trace stays drawable.
        if (units.resize(n + 1) != 0)
            return;
        *units.elementAt(n) = {x, ylo, yhi};
        lastColumn = x;
        return;
    }
    PlotUnit& u = *units.last();
    if (ylo < u.ylo)
        u.ylo = ylo;
    if (yhi > u.yhi)
        u.yhi = yhi;
}

inline void add(LinePlot& lp, const vec2<double>& p)
{
    auto& units = lp.units;
    auto& scale = lp.scale;
    auto& lastColumn = lp.lastColumn;
    auto mergeColumn = [&lp](int32_t x, int32_t ylo, int32_t yhi) { formerlinepoints::mergeColumn(lp, x, ylo, yhi); };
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

// The former lane switch: true holds addPoints to SSE2.
inline std::atomic<bool> linePlotBaselineForced{false};

inline bool linePlotOnAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !linePlotBaselineForced.load(std::memory_order_relaxed);
}

// The lowest and highest scaled y of a stretch of points taken on lanes, given to the last
// column. Truncation toward zero never reverses an order, so the truncated extremes are the
// extremes of the truncated values add would have compared one by one.
inline void linePlotWiden(LinePlot& lp, double lo, double hi)
{
    LinePlot::PlotUnit& u = lp.units.data()[lp.units.count() - 1];
    const int32_t ylo = static_cast<int32_t>(lo), yhi = static_cast<int32_t>(hi);
    if (ylo < u.ylo)
        u.ylo = ylo;
    if (yhi > u.yhi)
        u.yhi = yhi;
}

// Blocks of W points pass on lanes while every point in them has both scaled coordinates within
// ±2e9 (NaN and the infinities never are) and its column in or left of the last one: add would
// only widen the last column by them. Any other block, and the tail, goes through add.
template <int W, class Block>
inline void linePlotAddPoints(LinePlot& lp, const double* xs, const double* ys, int64_t n, Block block)
{
    int64_t i = 0;
    while (i < n) {
        if (lp.units.count() > 0) {
            double lo = 0, hi = 0;
            const int64_t from = i;
            i = block(xs, ys, i, n, lp.lastColumn, lo, hi);
            if (i > from)
                linePlotWiden(lp, lo, hi);
        }
        const int64_t e = std::min<int64_t>(i + W, n);
        for (; i < e; ++i)
            add(lp, vec2<double>(xs[i], ys[i]));
    }
}

#if defined(__SSE2__)
// The SSE2 stretch from i: two points a step; returns where it stopped, with the stretch's
// extreme scaled y in lo and hi when it took any point.
struct LinePlotSse2Block {
    double kx, ky;
    int64_t operator()(const double* xs, const double* ys, int64_t i, int64_t n, int32_t lastColumn, double& lo,
                       double& hi) const
    {
        const __m128d sxk = _mm_set1_pd(kx), syk = _mm_set1_pd(ky), lim = _mm_set1_pd(2e9);
        const __m128d mag = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128i last = _mm_set1_epi32(lastColumn);
        __m128d vlo = _mm_set1_pd(std::numeric_limits<double>::infinity());
        __m128d vhi = _mm_set1_pd(-std::numeric_limits<double>::infinity());
        const int64_t from = i;
        for (; i + 2 <= n; i += 2) {
            const __m128d sx = _mm_mul_pd(_mm_loadu_pd(xs + i), sxk);
            const __m128d sy = _mm_mul_pd(_mm_loadu_pd(ys + i), syk);
            const __m128d inside =
                _mm_and_pd(_mm_cmple_pd(_mm_and_pd(sx, mag), lim), _mm_cmple_pd(_mm_and_pd(sy, mag), lim));
            const __m128i right = _mm_cmpgt_epi32(_mm_cvttpd_epi32(sx), last);
            if (_mm_movemask_pd(inside) != 3 || (_mm_movemask_epi8(right) & 0xff) != 0)
                break;
            vlo = _mm_min_pd(vlo, sy);
            vhi = _mm_max_pd(vhi, sy);
        }
        if (i > from) {
            lo = std::min(_mm_cvtsd_f64(vlo), _mm_cvtsd_f64(_mm_unpackhi_pd(vlo, vlo)));
            hi = std::max(_mm_cvtsd_f64(vhi), _mm_cvtsd_f64(_mm_unpackhi_pd(vhi, vhi)));
        }
        return i;
    }
};
#endif

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// The AVX2 stretch: eight points a step (two blocks of four, loaded together), then four.
struct LinePlotAvx2Block {
    double kx, ky;
    int64_t operator()(const double* xs, const double* ys, int64_t i, int64_t n, int32_t lastColumn, double& lo,
                       double& hi) const
    {
        const __m256d sxk = _mm256_set1_pd(kx), syk = _mm256_set1_pd(ky), lim = _mm256_set1_pd(2e9);
        const __m256d mag = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
        const __m128i last = _mm_set1_epi32(lastColumn);
        __m256d vlo = _mm256_set1_pd(std::numeric_limits<double>::infinity());
        __m256d vhi = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
        auto fits = [&](__m256d sx, __m256d sy) {
            const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(sx, mag), lim, _CMP_LE_OQ),
                                                 _mm256_cmp_pd(_mm256_and_pd(sy, mag), lim, _CMP_LE_OQ));
            const __m128i right = _mm_cmpgt_epi32(_mm256_cvttpd_epi32(sx), last);
            return _mm256_movemask_pd(inside) == 15 && _mm_movemask_epi8(right) == 0;
        };
        const int64_t from = i;
        bool stopped = false;
        for (; i + 8 <= n; i += 8) {
            const __m256d sx0 = _mm256_mul_pd(_mm256_loadu_pd(xs + i), sxk);
            const __m256d sy0 = _mm256_mul_pd(_mm256_loadu_pd(ys + i), syk);
            const __m256d sx1 = _mm256_mul_pd(_mm256_loadu_pd(xs + i + 4), sxk);
            const __m256d sy1 = _mm256_mul_pd(_mm256_loadu_pd(ys + i + 4), syk);
            if (!fits(sx0, sy0)) {
                stopped = true;
                break;
            }
            vlo = _mm256_min_pd(vlo, sy0);
            vhi = _mm256_max_pd(vhi, sy0);
            if (!fits(sx1, sy1)) {
                i += 4;
                stopped = true;
                break;
            }
            vlo = _mm256_min_pd(vlo, sy1);
            vhi = _mm256_max_pd(vhi, sy1);
        }
        if (!stopped && i + 4 <= n) {
            const __m256d sx = _mm256_mul_pd(_mm256_loadu_pd(xs + i), sxk);
            const __m256d sy = _mm256_mul_pd(_mm256_loadu_pd(ys + i), syk);
            if (fits(sx, sy)) {
                vlo = _mm256_min_pd(vlo, sy);
                vhi = _mm256_max_pd(vhi, sy);
                i += 4;
            }
        }
        if (i > from) {
            const __m128d l = _mm_min_pd(_mm256_castpd256_pd128(vlo), _mm256_extractf128_pd(vlo, 1));
            const __m128d h = _mm_max_pd(_mm256_castpd256_pd128(vhi), _mm256_extractf128_pd(vhi, 1));
            lo = std::min(_mm_cvtsd_f64(l), _mm_cvtsd_f64(_mm_unpackhi_pd(l, l)));
            hi = std::max(_mm_cvtsd_f64(h), _mm_cvtsd_f64(_mm_unpackhi_pd(h, h)));
        }
        return i;
    }
};

inline void linePlotAddPointsAvx2(LinePlot& lp, const double* xs, const double* ys, int64_t n)
{
    linePlotAddPoints<4>(lp, xs, ys, n, LinePlotAvx2Block{lp.scale.x, lp.scale.y});
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

inline void addPoints(LinePlot& lp, const double* x, const double* y, int64_t n)
{
    if (!x || !y || n <= 0)
        return;
    if (linePlotOnAvx2()) {
        linePlotAddPointsAvx2(lp, x, y, n);
        return;
    }
#if defined(__SSE2__)
    linePlotAddPoints<2>(lp, x, y, n, LinePlotSse2Block{lp.scale.x, lp.scale.y});
#else
    for (int64_t i = 0; i < n; ++i)
        add(lp, vec2<double>(x[i], y[i]));
#endif
}

} // namespace formerlinepoints
