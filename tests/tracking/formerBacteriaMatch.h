#pragma once
// The bacteria tracker's window matching as it was before its sums moved to vector lanes, kept
// verbatim (one window at a time, the battery's sums in order) as the reference the lanes must
// reproduce bit for bit.
#include "tracking/BacteriaTracker.h"
#include "platform/cpuset/qvCpuSet.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace formerbacteria {

using BacteriaTracker = ::BacteriaTracker;
constexpr int64_t kCrossCorrelation = BacteriaTracker::kCrossCorrelation;
using Template = BacteriaTracker::Template;

inline bool bacteriaZeroMatrix(matT<double>& m, int64_t w, int64_t h)
{
    if (m.setShape(w, h, false) != 0 || (w * h > 0 && !m.data()))
        return false;
    if (m.count() > 0)
        std::fill(m.data(), m.data() + m.count(), 0.0);
    return true;
}

inline int64_t bacteriaProcessorCount() { return qvUsableCpuCount(); }

template <class T>
void matchTemplates(const Template& templ, bool oval, int64_t method, const T* data, vec2<int64_t> regionSize,
                    vec2<int64_t> corner, int64_t stride, matT<double>& map)
{
    const int64_t w = std::max<int64_t>(regionSize.x, 0), h = std::max<int64_t>(regionSize.y, 0);
    const int64_t n = templ.size;
    if (!bacteriaZeroMatrix(map, w, h) || !data || w * h == 0)
        return;
    matT<double> a;
    if (!bacteriaZeroMatrix(a, w, h))
        return;
    for (int64_t y = 0; y < h; ++y) {
        const T* row = data + (corner.y + y) * stride + corner.x;
        for (int64_t x = 0; x < w; ++x)
            a.data()[y * w + x] = double(row[x]);
    }
    if (!templ.batteryUsable())
        return;
    if (oval && templ.ovalXranges.count() < n)
        return;
    const int64_t rows = h - n;
    const int64_t cols = w - n;
    if (rows <= 0 || cols <= 0)
        return;

    // The pixel set of a window: every column of each row, or the inscribed circle's columns.
    std::vector<vec2<int64_t>> span(static_cast<size_t>(n));
    for (int64_t r = 0; r < n; ++r) {
        if (oval) {
            const vec2<int> e = templ.ovalXranges.data()[n - 1 - r];
            span[size_t(r)] = vec2<int64_t>(std::clamp<int64_t>(e.x, 0, n), std::clamp<int64_t>(e.y, 0, n));
        } else {
            span[size_t(r)] = vec2<int64_t>(0, n);
        }
    }
    // The templates' own sums do not depend on the window.
    const int64_t k = templ.rotatedTemplateBattery.count();
    std::vector<double> st(size_t(k), 0.0), stt(size_t(k), 0.0);
    double count = 0;
    for (int64_t r = 0; r < n; ++r)
        count += double(std::max<int64_t>(span[size_t(r)].y - span[size_t(r)].x, 0));
    for (int64_t t = 0; t < k; ++t) {
        const double* tp = templ.rotatedTemplateBattery.elementAt(t)->data();
        for (int64_t r = 0; r < n; ++r)
            for (int64_t x = span[size_t(r)].x; x < span[size_t(r)].y; ++x) {
                const double v = tp[r * n + x];
                st[size_t(t)] += v;
                stt[size_t(t)] += v * v;
            }
    }

    const int64_t p = bacteriaProcessorCount();
    const int64_t chunk = (rows + p - 1) / p;
    const double* av = a.data();
    double* out = map.data();
    dispatch_apply(size_t(p), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t i) {
        const int64_t y0Begin = int64_t(i) * chunk, y0End = std::min<int64_t>(int64_t(i + 1) * chunk, rows);
        for (int64_t y0 = y0Begin; y0 < y0End; ++y0)
            for (int64_t x0 = 0; x0 < cols; ++x0) {
                const double* win = av + y0 * w + x0;
                double si = 0, sii = 0;
                for (int64_t r = 0; r < n; ++r)
                    for (int64_t x = span[size_t(r)].x; x < span[size_t(r)].y; ++x) {
                        const double v = win[r * w + x];
                        si += v;
                        sii += v * v;
                    }
                double best = -1e22;
                for (int64_t t = 0; t < k; ++t) {
                    const double* tp = templ.rotatedTemplateBattery.elementAt(t)->data();
                    double sit = 0;
                    for (int64_t r = 0; r < n; ++r) {
                        const double* wr = win + r * w;
                        const double* tr = tp + r * n;
                        for (int64_t x = span[size_t(r)].x; x < span[size_t(r)].y; ++x)
                            sit += wr[x] * tr[x];
                    }
                    double score;
                    if (method == kCrossCorrelation)
                        score = sit / std::sqrt(sii * stt[size_t(t)]);
                    else
                        score = (sit - si * st[size_t(t)] / count) /
                                std::sqrt((sii - si * si / count) * (stt[size_t(t)] - st[size_t(t)] * st[size_t(t)] / count));
                    // Not a number (no variance) leaves the best as it is; so does an infinite
                    // score, which only rounding gives a flat window (a zero variance under a
                    // numerator that is not exactly 0), and which would mark it as a perfect match.
                    if (std::isfinite(score) && score > best)
                        best = score;
                }
                out[(y0 + n / 2) * w + x0 + n / 2] = best;
            }
    });
}

} // namespace formerbacteria
