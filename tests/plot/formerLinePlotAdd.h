#pragma once
// Adding one point to the line plot's columns as it was before the point was taken in the
// caller's loop: the rule kept word for word, on a plain list of columns, so that the new add
// can be compared with it column for column.

#include "plot/LinePlot.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace formerlineplot {

inline bool linePlotPixel(double sx, double sy, int32_t& x, int32_t& y)
{
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > 2e9 || std::fabs(sy) > 2e9)
        return false;
    x = static_cast<int32_t>(sx);
    y = static_cast<int32_t>(sy);
    return true;
}

struct Columns {
    std::vector<LinePlot::PlotUnit> units;
    int32_t lastColumn = 0;
    vec2<double> scale{1.0, 1.0};

    void mergeColumn(int32_t x, int32_t ylo, int32_t yhi)
    {
        const int64_t n = int64_t(units.size());
        if (n == 0 || x > lastColumn) {
            units.push_back({x, ylo, yhi});
            lastColumn = x;
            return;
        }
        LinePlot::PlotUnit& u = units.back();
        if (ylo < u.ylo)
            u.ylo = ylo;
        if (yhi > u.yhi)
            u.yhi = yhi;
    }

    void add(const vec2<double>& p)
    {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
        int32_t x = 0, y = 0;
        if (linePlotPixel(p.x * scale.x, p.y * scale.y, x, y))
            mergeColumn(x, y, y);
    }
};

} // namespace formerlineplot
