#include "devices/eventSpeedCounter.h"

#include <algorithm>
#include <cmath>

namespace {

bool append(listT<double>& list, double v)
{
    const int64_t n = list.count();
    if (list.resize(n + 1) != 0)
        return false;
    list.data()[n] = v;
    return true;
}

} // namespace

EventSpeedCounter::EventSpeedCounter() { resetSpeedCounter(); }

void EventSpeedCounter::resetSpeedCounter()
{
    speedHzMax = 0;
    speedIdx = {0, 0};
    speedN = 0;
    speedsSec.resize(0);
    speedsHz.resize(0);
    // Room for a long recording's curve at once (a failed reservation only costs regrowth).
    for (listT<double>* l : {&speedsSec, &speedsHz})
        if (l->capacity() < 50000)
            l->listH.resize(50000, false);
    append(speedsSec, 0.0);
    append(speedsHz, 0.0);
}

bool EventSpeedCounter::catchup(const arrayT<double>& eventsSec)
{
    const double W = speedWindowSec;
    const int64_t edges = eventsSec.count();
    if (!(W > 0) || edges < 2 || !eventsSec.data())
        return false;
    const double* e = eventsSec.data();
    auto t = [e](long k) { return e[2 * k]; };
    const long n = long(edges / 2);
    // Event 0 is the reference that counting starts from; it never enters the window.
    if (speedIdx.y < 1)
        speedIdx.y = 1;
    while (speedIdx.x < n - 1) {
        const long x = ++speedIdx.x;
        while (speedIdx.y < x && t(x) - W > t(speedIdx.y)) {
            if (!append(speedsSec, t(speedIdx.y) + W))
                return true;
            ++speedIdx.y;
            --speedN;
            append(speedsHz, double(speedN) / W);
        }
        ++speedN;
        const double elapsed = t(x);
        const double divisor = elapsed > 0 ? std::min(W, elapsed) : W;
        const double hz = double(speedN) / divisor;
        if (!append(speedsSec, elapsed))
            return true;
        append(speedsHz, hz);
        if (hz > speedHzMax)
            speedHzMax = hz;
    }
    return true;
}

graph::Path EventSpeedCounter::speedPath(const vec2<double>& secRange, const rectT<double>& rect) const
{
    graph::Path path;
    const int64_t n = std::min(speedsSec.count(), speedsHz.count());
    const double span = secRange.y - secRange.x;
    if (n < 2 || span == 0 || !std::isfinite(span) || !(speedHzMax > 0) || !std::isfinite(speedHzMax))
        return path;
    auto px = [&](double sec) { return rect.o.x + (sec - secRange.x) * rect.s.x / span; };
    auto py = [&](double hz) { return rect.o.y + hz * rect.s.y / speedHzMax; };
    path.reserve(size_t(n) + 1);
    path.moveTo(px(0), py(0));
    const double* s = speedsSec.data();
    const double* h = speedsHz.data();
    for (int64_t i = 0; i < n; ++i)
        path.lineTo(px(s[i]), py(h[i]));
    return path;
}
