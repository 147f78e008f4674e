#include "LinePlot.h"

#include <cmath>
#include <new>

void LinePlot::add(const vec2<double>& p)
{
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    const double sx = p.x * scale.x, sy = p.y * scale.y;
    // Far outside the 32-bit range a column means nothing; keep them bounded.
    if (std::fabs(sx) > 2e9 || std::fabs(sy) > 2e9)
        return;
    const int32_t x = static_cast<int32_t>(sx);
    const int32_t y = static_cast<int32_t>(sy);
    const int64_t n = units.count();
    if (n == 0 || x > lastColumn) {
        // A column that cannot be stored is dropped; the trace stays drawable.
        if (units.resize(n + 1) != 0)
            return;
        *units.elementAt(n) = {x, y, y};
        lastColumn = x;
        return;
    }
    PlotUnit& u = *units.last();
    if (y < u.ylo)
        u.ylo = y;
    if (y > u.yhi)
        u.yhi = y;
}

void LinePlot::toPoints(std::vector<vec2<double>>& out) const
{
    // Every column contributes its lowest level and, when different, its
    // highest; runs of points at one level keep only their first and last point.
    std::vector<vec2<double>> raw;
    const int64_t n = units.count();
    raw.reserve(size_t(n) * 2);
    for (int64_t k = 0; k < n; ++k) {
        const PlotUnit& u = *units.elementAt(k);
        raw.push_back({double(u.x), double(u.ylo)});
        if (u.yhi != u.ylo)
            raw.push_back({double(u.x), double(u.yhi)});
    }
    size_t i = 0;
    while (i < raw.size()) {
        size_t j = i;
        while (j + 1 < raw.size() && raw[j + 1].y == raw[i].y)
            ++j;
        out.push_back(raw[i]);
        if (j > i)
            out.push_back(raw[j]);
        i = j + 1;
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
