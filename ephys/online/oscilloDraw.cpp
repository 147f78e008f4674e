#include "ephys/online/oscilloDraw.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

OscilloDrawPlan oscilloDrawPlan(int64_t n, int64_t pointsDrawn, int64_t pointsPerChannel, double start, double end,
                                double interval, int64_t w, bool scrollSw)
{
    OscilloDrawPlan plan;
    plan.n = pointsDrawn;
    plan.newStart = start;
    plan.newEnd = end;
    if (!(interval > 0))
        interval = 1.0;
    // Point indexes far beyond any sweep are held within 2^53 so differences cannot overflow.
    constexpr int64_t kFar = int64_t(1) << 53;
    int64_t i0 = std::clamp(saturatingTrunc<int64_t>(start / interval), -kFar, kFar);
    int64_t i1 = std::clamp(saturatingTrunc<int64_t>(end / interval), -kFar, kFar);
    if (i1 <= i0) {
        plan.nothing = true;
        return plan;
    }
    auto x = [&](int64_t i) { return double(i - i0) * double(w) / double(i1 - i0); };
    if (n < pointsPerChannel) {
        // Only whole pixel columns: the last column drawn must not get more points later.
        while (n >= 2 && std::floor(x(n - 2)) == std::floor(x(n - 1)))
            --n;
        if (x(n - 1) - x(pointsDrawn - 1) <= 2.0) {
            plan.wait = true;
            return plan;
        }
    }
    if (scrollSw && n > i1) {
        const int64_t s = n - i1;
        plan.scrollPoints = s;
        plan.newStart = double(i0 + s) * interval;
        plan.newEnd = end + double(s) * interval;
        plan.scrollPixels = saturatingTrunc<int64_t>(double(s) * double(w) / double(i1 - i0));
        i0 += s;
        i1 += s;
    }
    plan.i0 = i0;
    plan.i1 = i1;
    plan.first = std::max(pointsDrawn, i0);
    plan.last = std::min(n - 1, i1);
    plan.n = n;
    plan.x0 = x(plan.first);
    plan.x1 = x(plan.last);
    plan.draw = plan.x1 - plan.x0 > 0;
    return plan;
}
