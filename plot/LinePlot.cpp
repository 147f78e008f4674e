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
    if (units.empty() || x > lastColumn) {
        units.push_back({x, y, y});
        lastColumn = x;
        return;
    }
    PlotUnit& u = units.back();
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
    raw.reserve(units.size() * 2);
    for (const PlotUnit& u : units) {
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

bool BitMatBuf::allocate(int64_t columns, int64_t rows)
{
    words.clear();
    width = columns;
    if (columns < 1 || rows < 1)
        return false;
    try {
        words.assign(static_cast<size_t>(columns * rows / 64 + 1), 0ull);
    } catch (const std::bad_alloc&) {
        words.clear();
        return false;
    }
    return true;
}
