#include "plot/LinePlot.h"

#include "plot/plotXY.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <cmath>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

// A point scaled to pixels, or false when it is skipped (not finite, or so far outside the
// 32-bit range that a column means nothing).
bool linePlotPixel(double sx, double sy, int32_t& x, int32_t& y)
{
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > 2e9 || std::fabs(sy) > 2e9)
        return false;
    x = static_cast<int32_t>(sx);
    y = static_cast<int32_t>(sy);
    return true;
}

} // namespace

void LinePlot::mergeColumn(int32_t x, int32_t ylo, int32_t yhi)
{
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

namespace {

// The smallest and largest of n > 0 samples.
void linePlotMinMax16(const int16_t* v, int64_t n, int32_t& lo, int32_t& hi)
{
    int64_t i = 0;
    int16_t mn = v[0], mx = v[0];
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i vmn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        __m128i vmx = vmn;
        for (i = 8; i + 8 <= n; i += 8) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
            vmn = _mm_min_epi16(vmn, x);
            vmx = _mm_max_epi16(vmx, x);
        }
        int16_t a[8], b[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), vmn);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), vmx);
        for (int k = 0; k < 8; ++k) {
            mn = std::min(mn, a[k]);
            mx = std::max(mx, b[k]);
        }
    }
#endif
    for (; i < n; ++i) {
        mn = std::min(mn, v[i]);
        mx = std::max(mx, v[i]);
    }
    lo = mn;
    hi = mx;
}

// Evenly spaced samples as add() sees them: point i is (x0 + i·dx, y0 + v[i]·dy), scaled.
struct LinePlotRun {
    const int16_t* v;
    double x0, dx, y0, dy, sx, sy;

    double xAt(int64_t i) const { return (x0 + double(i) * dx) * sx; }
    double yOf(int32_t value) const { return (y0 + double(value) * dy) * sy; }
    // The column of sample i; only for runs checked by fastPathHolds.
    int32_t column(int64_t i) const { return static_cast<int32_t>(xAt(i)); }

    // Columns are then monotonic in i and every x lies in range: each step of the computation
    // is a monotonic rounding, so the samples of one column form one stretch.
    bool fastPathHolds(int64_t n) const
    {
        if (!(dx > 0) || !(sx > 0) || !std::isfinite(dx) || !std::isfinite(sx) || !std::isfinite(x0) ||
            !std::isfinite(y0) || !std::isfinite(dy) || !std::isfinite(sy))
            return false;
        const double a = xAt(0), b = xAt(n - 1);
        return std::isfinite(a) && std::isfinite(b) && std::fabs(a) <= 2e9 && std::fabs(b) <= 2e9;
    }

    // The first index after i, up to end, in a column right of k (the column of i): guessed from
    // the column's edge, then bracketed by doubling steps and halved.
    int64_t columnEnd(int64_t i, int32_t k, int64_t end) const
    {
        double g = ((double(k) + 1.0) / sx - x0) / dx;
        if (!(g >= double(i + 1)))
            g = double(i + 1);
        if (g > double(end))
            g = double(end);
        int64_t lo = i, hi = static_cast<int64_t>(std::ceil(g));
        if (hi < end && column(hi) <= k) {
            lo = hi;
            for (int64_t step = 1;; step *= 2) {
                const int64_t h = lo + step;
                if (h >= end) {
                    hi = end;
                    break;
                }
                if (column(h) > k) {
                    hi = h;
                    break;
                }
                lo = h;
            }
        } else {
            for (int64_t step = 1;; step *= 2) {
                const int64_t h = hi - step;
                if (h <= lo)
                    break;
                if (column(h) > k) {
                    hi = h;
                } else {
                    lo = h;
                    break;
                }
            }
        }
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (column(mid) > k)
                hi = mid;
            else
                lo = mid;
        }
        return hi;
    }

    // The columns of samples [a, b) by add's rule, into out (which starts empty).
    void columns(int64_t a, int64_t b, std::vector<LinePlot::PlotUnit>& out) const
    {
        int32_t last = 0;
        auto place = [&](int32_t x, int32_t lo, int32_t hi) {
            if (out.empty() || x > last) {
                out.push_back({x, lo, hi});
                last = x;
                return;
            }
            out.back().ylo = std::min(out.back().ylo, lo);
            out.back().yhi = std::max(out.back().yhi, hi);
        };
        for (int64_t i = a; i < b;) {
            const int32_t k = column(i);
            const int64_t j = columnEnd(i, k, b);
            int32_t vlo = 0, vhi = 0;
            linePlotMinMax16(v + i, j - i, vlo, vhi);
            // y is monotonic in the sample value too, so the column's extent comes from its two
            // extreme samples unless one of them is skipped for lying out of range.
            const double ya = yOf(vlo), yb = yOf(vhi);
            if (std::fabs(ya) <= 2e9 && std::fabs(yb) <= 2e9) {
                const int32_t pa = static_cast<int32_t>(ya), pb = static_cast<int32_t>(yb);
                place(k, std::min(pa, pb), std::max(pa, pb));
            } else {
                for (int64_t m = i; m < j; ++m) {
                    int32_t x = 0, y = 0;
                    if (linePlotPixel(xAt(m), yOf(v[m]), x, y))
                        place(x, y, y);
                }
            }
            i = j;
        }
    }
};

} // namespace

void LinePlot::addSamples(const int16_t* v, int64_t n, double x0, double dx, double y0, double dy)
{
    if (!v || n <= 0)
        return;
    const LinePlotRun run{v, x0, dx, y0, dy, scale.x, scale.y};
    if (!run.fastPathHolds(n)) {
        for (int64_t i = 0; i < n; ++i)
            add(vec2<double>(x0 + double(i) * dx, y0 + double(v[i]) * dy));
        return;
    }
    const graph::ChunkPlan plan = graph::chunkPlan(n, graph::processorCount());
    std::vector<std::vector<PlotUnit>> parts(static_cast<size_t>(plan.chunks));
    auto body = [&](size_t c) {
        const int64_t ci = static_cast<int64_t>(c);
        run.columns(plan.begin(ci), plan.end(ci, n), parts[c]);
    };
    if (plan.chunks == 1)
        body(0);
    else
        dispatch_apply(parts.size(), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), body);
    // A column cut by a chunk edge joins its first half: mergeColumn is add's rule.
    for (const auto& part : parts)
        for (const PlotUnit& u : part)
            mergeColumn(u.x, u.ylo, u.yhi);
}

namespace {

std::atomic<bool> linePlotBaselineForced{false};

std::atomic<bool> linePlotAvx2Forced{false};

bool linePlotOnAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !linePlotBaselineForced.load(std::memory_order_relaxed);
}

bool linePlotOnAvx512()
{
    static const bool avx512 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
    return avx512 && !linePlotAvx2Forced.load(std::memory_order_relaxed) && linePlotOnAvx2();
}

// The lowest and highest scaled y of a stretch of points taken on lanes, given to the last
// column. Truncation toward zero never reverses an order, so the truncated extremes are the
// extremes of the truncated values add would have compared one by one.
void linePlotWiden(LinePlot& lp, double lo, double hi)
{
    LinePlot::PlotUnit& u = lp.units.data()[lp.units.count() - 1];
    const int32_t ylo = static_cast<int32_t>(lo), yhi = static_cast<int32_t>(hi);
    if (ylo < u.ylo)
        u.ylo = ylo;
    if (yhi > u.yhi)
        u.yhi = yhi;
}

// A stretch of points passes on lanes while every point in it has both scaled coordinates within
// ±2e9 (NaN and the infinities never are) and its column in or left of the last one: add would
// only widen the last column by them. The wide stretch tests whole blocks of B points at once and
// stops at the first point of a block that does not fit, which goes through add; the tail shorter
// than a block is taken W points a step (the narrow stretch) and the rest through add. Where
// points keep opening columns (about one a point) the lanes find nothing to take, and the run
// through add doubles, up to kLinePlotAddRun points, until they take some again.
constexpr int kLinePlotAddRun = 64;

template <int W, int B, class Wide, class Narrow>
void linePlotAddPoints(LinePlot& lp, const double* xs, const double* ys, int64_t n, Wide wide, Narrow narrow)
{
    int64_t i = 0;
    int run = 1;
    while (i < n) {
        if (lp.units.count() > 0) {
            double lo = 0, hi = 0;
            const int64_t from = i;
            i = wide(xs, ys, i, n, lp.lastColumn, lo, hi);
            if (i > from)
                linePlotWiden(lp, lo, hi);
            if (n - i < B) {
                const int64_t at = i;
                i = narrow(xs, ys, i, n, lp.lastColumn, lo, hi);
                if (i > at)
                    linePlotWiden(lp, lo, hi);
                run = W;
            } else {
                run = i > from ? 1 : std::min(2 * run, kLinePlotAddRun);
            }
        }
        const int64_t e = std::min<int64_t>(i + run, n);
        for (; i < e; ++i)
            lp.add(vec2<double>(xs[i], ys[i]));
    }
}

// The largest scaled x whose column is in or left of column `last` and lies within ±2e9: x
// truncates toward zero, so for last ≥ 0 that is every x below last + 1, else every x up to last.
double linePlotColumnLimit(int32_t last)
{
    // The double just below last + 1 (a positive double less one in its last bit).
    const double t = last >= 0 ? std::bit_cast<double>(std::bit_cast<uint64_t>(double(last) + 1.0) - 1) : double(last);
    return std::min(t, 2e9);
}

#if defined(__SSE2__)
// The SSE2 narrow stretch from i: two points a step; returns where it stopped, with the stretch's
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

// The SSE2 wide stretch: blocks of eight points, four pairs, each block tested once. A block fits
// when no coordinate is NaN and its extremes lie within the limits (the largest x within the last
// column): then every point in it does.
// Unit is set when both scales are 1, as the plots that hand over pixels keep them: a product
// with 1 is the value itself, so the products are left out.
template <bool Unit>
struct LinePlotSse2Wide {
    double kx, ky;
    int64_t operator()(const double* xs, const double* ys, int64_t i, int64_t n, int32_t lastColumn, double& lo,
                       double& hi) const
    {
        const __m128d sxk = _mm_set1_pd(kx), syk = _mm_set1_pd(ky), lim = _mm_set1_pd(2e9), low = _mm_set1_pd(-2e9);
        const __m128d right = _mm_set1_pd(linePlotColumnLimit(lastColumn));
        __m128d vlo = _mm_set1_pd(std::numeric_limits<double>::infinity());
        __m128d vhi = _mm_set1_pd(-std::numeric_limits<double>::infinity());
        double slo = std::numeric_limits<double>::infinity(), shi = -slo;
        const int64_t from = i;
        for (; i + 8 <= n; i += 8) {
            auto sx = [&](int k) { return Unit ? _mm_loadu_pd(xs + i + k) : _mm_mul_pd(_mm_loadu_pd(xs + i + k), sxk); };
            auto sy = [&](int k) { return Unit ? _mm_loadu_pd(ys + i + k) : _mm_mul_pd(_mm_loadu_pd(ys + i + k), syk); };
            const __m128d x0 = sx(0), y0 = sy(0), x1 = sx(2), y1 = sy(2), x2 = sx(4), y2 = sy(4), x3 = sx(6), y3 = sy(6);
            const __m128d nan = _mm_or_pd(_mm_or_pd(_mm_cmpunord_pd(x0, y0), _mm_cmpunord_pd(x1, y1)),
                                          _mm_or_pd(_mm_cmpunord_pd(x2, y2), _mm_cmpunord_pd(x3, y3)));
            const __m128d xhi = _mm_max_pd(_mm_max_pd(x0, x1), _mm_max_pd(x2, x3));
            const __m128d xlo = _mm_min_pd(_mm_min_pd(x0, x1), _mm_min_pd(x2, x3));
            const __m128d blo = _mm_min_pd(_mm_min_pd(y0, y1), _mm_min_pd(y2, y3));
            const __m128d bhi = _mm_max_pd(_mm_max_pd(y0, y1), _mm_max_pd(y2, y3));
            const __m128d out = _mm_or_pd(_mm_or_pd(nan, _mm_cmpgt_pd(xhi, right)),
                                          _mm_or_pd(_mm_cmplt_pd(_mm_min_pd(xlo, blo), low), _mm_cmpgt_pd(bhi, lim)));
            if (_mm_movemask_pd(out) != 0) {
                // The block's first point that does not fit: the ones before it widen the column.
                auto misfit = [&](__m128d x, __m128d y) {
                    const __m128d xo = _mm_or_pd(_mm_cmpgt_pd(x, right), _mm_cmplt_pd(x, low));
                    const __m128d yo = _mm_or_pd(_mm_cmpgt_pd(y, lim), _mm_cmplt_pd(y, low));
                    return unsigned(_mm_movemask_pd(_mm_or_pd(_mm_cmpunord_pd(x, y), _mm_or_pd(xo, yo))));
                };
                const unsigned bad =
                    misfit(x0, y0) | misfit(x1, y1) << 2 | misfit(x2, y2) << 4 | misfit(x3, y3) << 6;
                const int f = __builtin_ctz(bad);
                for (int k = 0; k < f; ++k) {
                    const double v = Unit ? ys[i + k] : ys[i + k] * ky;
                    slo = std::min(slo, v);
                    shi = std::max(shi, v);
                }
                i += f;
                break;
            }
            vlo = _mm_min_pd(vlo, blo);
            vhi = _mm_max_pd(vhi, bhi);
        }
        if (i > from) {
            lo = std::min({_mm_cvtsd_f64(vlo), _mm_cvtsd_f64(_mm_unpackhi_pd(vlo, vlo)), slo});
            hi = std::max({_mm_cvtsd_f64(vhi), _mm_cvtsd_f64(_mm_unpackhi_pd(vhi, vhi)), shi});
        }
        return i;
    }
};
#endif

} // namespace

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace {

// The AVX2 narrow stretch: eight points a step (two blocks of four, loaded together), then four.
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

// The AVX2 wide stretch: blocks of sixteen points, four vectors of four, tested as the SSE2 ones.
template <bool Unit>
struct LinePlotAvx2Wide {
    double kx, ky;
    int64_t operator()(const double* xs, const double* ys, int64_t i, int64_t n, int32_t lastColumn, double& lo,
                       double& hi) const
    {
        const __m256d sxk = _mm256_set1_pd(kx), syk = _mm256_set1_pd(ky);
        const __m256d lim = _mm256_set1_pd(2e9), low = _mm256_set1_pd(-2e9);
        const __m256d right = _mm256_set1_pd(linePlotColumnLimit(lastColumn));
        __m256d vlo = _mm256_set1_pd(std::numeric_limits<double>::infinity());
        __m256d vhi = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
        double slo = std::numeric_limits<double>::infinity(), shi = -slo;
        const int64_t from = i;
        for (; i + 16 <= n; i += 16) {
            auto sx = [&](int k) {
                return Unit ? _mm256_loadu_pd(xs + i + k) : _mm256_mul_pd(_mm256_loadu_pd(xs + i + k), sxk);
            };
            auto sy = [&](int k) {
                return Unit ? _mm256_loadu_pd(ys + i + k) : _mm256_mul_pd(_mm256_loadu_pd(ys + i + k), syk);
            };
            const __m256d x0 = sx(0), y0 = sy(0), x1 = sx(4), y1 = sy(4), x2 = sx(8), y2 = sy(8);
            const __m256d x3 = sx(12), y3 = sy(12);
            const __m256d nan = _mm256_or_pd(
                _mm256_or_pd(_mm256_cmp_pd(x0, y0, _CMP_UNORD_Q), _mm256_cmp_pd(x1, y1, _CMP_UNORD_Q)),
                _mm256_or_pd(_mm256_cmp_pd(x2, y2, _CMP_UNORD_Q), _mm256_cmp_pd(x3, y3, _CMP_UNORD_Q)));
            const __m256d xhi = _mm256_max_pd(_mm256_max_pd(x0, x1), _mm256_max_pd(x2, x3));
            const __m256d xlo = _mm256_min_pd(_mm256_min_pd(x0, x1), _mm256_min_pd(x2, x3));
            const __m256d blo = _mm256_min_pd(_mm256_min_pd(y0, y1), _mm256_min_pd(y2, y3));
            const __m256d bhi = _mm256_max_pd(_mm256_max_pd(y0, y1), _mm256_max_pd(y2, y3));
            const __m256d out =
                _mm256_or_pd(_mm256_or_pd(nan, _mm256_cmp_pd(xhi, right, _CMP_GT_OQ)),
                             _mm256_or_pd(_mm256_cmp_pd(_mm256_min_pd(xlo, blo), low, _CMP_LT_OQ),
                                          _mm256_cmp_pd(bhi, lim, _CMP_GT_OQ)));
            if (_mm256_movemask_pd(out) != 0) {
                auto misfit = [&](__m256d x, __m256d y) {
                    const __m256d xo = _mm256_or_pd(_mm256_cmp_pd(x, right, _CMP_GT_OQ), _mm256_cmp_pd(x, low, _CMP_LT_OQ));
                    const __m256d yo = _mm256_or_pd(_mm256_cmp_pd(y, lim, _CMP_GT_OQ), _mm256_cmp_pd(y, low, _CMP_LT_OQ));
                    return unsigned(
                        _mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(x, y, _CMP_UNORD_Q), _mm256_or_pd(xo, yo))));
                };
                const unsigned bad =
                    misfit(x0, y0) | misfit(x1, y1) << 4 | misfit(x2, y2) << 8 | misfit(x3, y3) << 12;
                const int f = __builtin_ctz(bad);
                for (int k = 0; k < f; ++k) {
                    const double v = Unit ? ys[i + k] : ys[i + k] * ky;
                    slo = std::min(slo, v);
                    shi = std::max(shi, v);
                }
                i += f;
                break;
            }
            vlo = _mm256_min_pd(vlo, blo);
            vhi = _mm256_max_pd(vhi, bhi);
        }
        if (i > from) {
            const __m128d l = _mm_min_pd(_mm256_castpd256_pd128(vlo), _mm256_extractf128_pd(vlo, 1));
            const __m128d h = _mm_max_pd(_mm256_castpd256_pd128(vhi), _mm256_extractf128_pd(vhi, 1));
            lo = std::min({_mm_cvtsd_f64(l), _mm_cvtsd_f64(_mm_unpackhi_pd(l, l)), slo});
            hi = std::max({_mm_cvtsd_f64(h), _mm_cvtsd_f64(_mm_unpackhi_pd(h, h)), shi});
        }
        return i;
    }
};

void linePlotAddPointsAvx2(LinePlot& lp, const double* xs, const double* ys, int64_t n)
{
    const LinePlotAvx2Block narrow{lp.scale.x, lp.scale.y};
    if (lp.scale.x == 1.0 && lp.scale.y == 1.0)
        linePlotAddPoints<4, 16>(lp, xs, ys, n, LinePlotAvx2Wide<true>{1.0, 1.0}, narrow);
    else
        linePlotAddPoints<4, 16>(lp, xs, ys, n, LinePlotAvx2Wide<false>{lp.scale.x, lp.scale.y}, narrow);
}

} // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// GCC 12's AVX-512 minimum and maximum pass an undefined register as the source of their unused
// mask lanes, which it then warns of as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f")
#endif
namespace {

// The AVX-512 wide stretch: blocks of 32 points, four vectors of eight, tested as the AVX2 ones.
template <bool Unit>
struct LinePlotAvx512Wide {
    double kx, ky;
    int64_t operator()(const double* xs, const double* ys, int64_t i, int64_t n, int32_t lastColumn, double& lo,
                       double& hi) const
    {
        const __m512d sxk = _mm512_set1_pd(kx), syk = _mm512_set1_pd(ky);
        const __m512d lim = _mm512_set1_pd(2e9), low = _mm512_set1_pd(-2e9);
        const __m512d right = _mm512_set1_pd(linePlotColumnLimit(lastColumn));
        __m512d vlo = _mm512_set1_pd(std::numeric_limits<double>::infinity());
        __m512d vhi = _mm512_set1_pd(-std::numeric_limits<double>::infinity());
        double slo = std::numeric_limits<double>::infinity(), shi = -slo;
        const int64_t from = i;
        for (; i + 32 <= n; i += 32) {
            auto sx = [&](int k) {
                return Unit ? _mm512_loadu_pd(xs + i + k) : _mm512_mul_pd(_mm512_loadu_pd(xs + i + k), sxk);
            };
            auto sy = [&](int k) {
                return Unit ? _mm512_loadu_pd(ys + i + k) : _mm512_mul_pd(_mm512_loadu_pd(ys + i + k), syk);
            };
            const __m512d x0 = sx(0), y0 = sy(0), x1 = sx(8), y1 = sy(8), x2 = sx(16), y2 = sy(16);
            const __m512d x3 = sx(24), y3 = sy(24);
            const unsigned nan = unsigned(_mm512_cmp_pd_mask(x0, y0, _CMP_UNORD_Q)) |
                                 unsigned(_mm512_cmp_pd_mask(x1, y1, _CMP_UNORD_Q)) |
                                 unsigned(_mm512_cmp_pd_mask(x2, y2, _CMP_UNORD_Q)) |
                                 unsigned(_mm512_cmp_pd_mask(x3, y3, _CMP_UNORD_Q));
            const __m512d xhi = _mm512_max_pd(_mm512_max_pd(x0, x1), _mm512_max_pd(x2, x3));
            const __m512d xlo = _mm512_min_pd(_mm512_min_pd(x0, x1), _mm512_min_pd(x2, x3));
            const __m512d blo = _mm512_min_pd(_mm512_min_pd(y0, y1), _mm512_min_pd(y2, y3));
            const __m512d bhi = _mm512_max_pd(_mm512_max_pd(y0, y1), _mm512_max_pd(y2, y3));
            const unsigned out = nan | unsigned(_mm512_cmp_pd_mask(xhi, right, _CMP_GT_OQ)) |
                                 unsigned(_mm512_cmp_pd_mask(_mm512_min_pd(xlo, blo), low, _CMP_LT_OQ)) |
                                 unsigned(_mm512_cmp_pd_mask(bhi, lim, _CMP_GT_OQ));
            if (out != 0) {
                auto misfit = [&](__m512d x, __m512d y) {
                    return unsigned(_mm512_cmp_pd_mask(x, y, _CMP_UNORD_Q)) |
                           unsigned(_mm512_cmp_pd_mask(x, right, _CMP_GT_OQ)) |
                           unsigned(_mm512_cmp_pd_mask(x, low, _CMP_LT_OQ)) |
                           unsigned(_mm512_cmp_pd_mask(y, lim, _CMP_GT_OQ)) |
                           unsigned(_mm512_cmp_pd_mask(y, low, _CMP_LT_OQ));
                };
                const unsigned bad =
                    misfit(x0, y0) | misfit(x1, y1) << 8 | misfit(x2, y2) << 16 | misfit(x3, y3) << 24;
                const int f = __builtin_ctz(bad);
                for (int k = 0; k < f; ++k) {
                    const double v = Unit ? ys[i + k] : ys[i + k] * ky;
                    slo = std::min(slo, v);
                    shi = std::max(shi, v);
                }
                i += f;
                break;
            }
            vlo = _mm512_min_pd(vlo, blo);
            vhi = _mm512_max_pd(vhi, bhi);
        }
        if (i > from) {
            const __m256d l4 = _mm256_min_pd(_mm512_castpd512_pd256(vlo), _mm512_extractf64x4_pd(vlo, 1));
            const __m256d h4 = _mm256_max_pd(_mm512_castpd512_pd256(vhi), _mm512_extractf64x4_pd(vhi, 1));
            const __m128d l = _mm_min_pd(_mm256_castpd256_pd128(l4), _mm256_extractf128_pd(l4, 1));
            const __m128d h = _mm_max_pd(_mm256_castpd256_pd128(h4), _mm256_extractf128_pd(h4, 1));
            lo = std::min({_mm_cvtsd_f64(l), _mm_cvtsd_f64(_mm_unpackhi_pd(l, l)), slo});
            hi = std::max({_mm_cvtsd_f64(h), _mm_cvtsd_f64(_mm_unpackhi_pd(h, h)), shi});
        }
        return i;
    }
};

// The tail shorter than a block goes on the AVX2 narrow stretch.
void linePlotAddPointsAvx512(LinePlot& lp, const double* xs, const double* ys, int64_t n)
{
    const LinePlotAvx2Block narrow{lp.scale.x, lp.scale.y};
    if (lp.scale.x == 1.0 && lp.scale.y == 1.0)
        linePlotAddPoints<4, 32>(lp, xs, ys, n, LinePlotAvx512Wide<true>{1.0, 1.0}, narrow);
    else
        linePlotAddPoints<4, 32>(lp, xs, ys, n, LinePlotAvx512Wide<false>{lp.scale.x, lp.scale.y}, narrow);
}

} // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#pragma GCC diagnostic pop

void linePlotForceBaselineLanes(bool on) { linePlotBaselineForced.store(on, std::memory_order_relaxed); }
void linePlotForceAvx2Lanes(bool on) { linePlotAvx2Forced.store(on, std::memory_order_relaxed); }

void LinePlot::addPoints(const double* x, const double* y, int64_t n)
{
    if (!x || !y || n <= 0)
        return;
    if (linePlotOnAvx512()) {
        linePlotAddPointsAvx512(*this, x, y, n);
        return;
    }
    if (linePlotOnAvx2()) {
        linePlotAddPointsAvx2(*this, x, y, n);
        return;
    }
#if defined(__SSE2__)
    const LinePlotSse2Block narrow{scale.x, scale.y};
    if (scale.x == 1.0 && scale.y == 1.0)
        linePlotAddPoints<2, 8>(*this, x, y, n, LinePlotSse2Wide<true>{1.0, 1.0}, narrow);
    else
        linePlotAddPoints<2, 8>(*this, x, y, n, LinePlotSse2Wide<false>{scale.x, scale.y}, narrow);
#else
    for (int64_t i = 0; i < n; ++i)
        add(vec2<double>(x[i], y[i]));
#endif
}

void LinePlot::toPoints(std::vector<vec2<double>>& out) const
{
    // Every column contributes its lowest level and, when different, its highest; runs of
    // points at one level keep only their first and last point. One pass: a point on the level
    // of the run being made moves the run's last point (past its first) to it.
    const int64_t n = units.count();
    out.reserve(out.size() + size_t(n) * 2);
    size_t runStart = out.size();
    // + 0.0: a negated column 0 comes back as 0, not -0.
    const double xSign = xNegated ? -1.0 : 1.0;
    const auto put = [&](int32_t x, int32_t y) {
        const double px = xSign * double(x) + 0.0;
        if (out.size() > runStart && out[runStart].y == double(y)) {
            if (out.size() - runStart == 1)
                out.push_back({px, double(y)});
            else
                out.back().x = px;
            return;
        }
        runStart = out.size();
        out.push_back({px, double(y)});
    };
    for (int64_t k = 0; k < n; ++k) {
        const PlotUnit& u = *units.elementAt(k);
        put(u.x, u.ylo);
        if (u.yhi != u.ylo)
            put(u.x, u.yhi);
    }
}

graph::Path* LinePlot::appendToPath(graph::Path* path) const
{
    if (!path)
        path = new graph::Path();
    std::vector<vec2<double>> pts;
    toPoints(pts);
    if (pts.size() >= 2) {
        path->moveTo(pts[0].x, pts[0].y);
        for (size_t k = 1; k < pts.size(); ++k)
            path->lineTo(pts[k].x, pts[k].y);
    }
    return path;
}
