// The bleach corrections fit a running mean of the trace, not the trace itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace qv {

// The running mean over w samples (mean k .. k+w-1, placed at x = k + w/2) of b e^(r k) is
// B e^(r x) with B = b * 2 sinh(r w / 2) / (w (e^r - 1)): the same rate, but a larger amplitude
// wherever the decay is not slow against the window (over a tenth of the trace a decay of a
// twentieth of it came out 18 % too large, and the trace was divided by a curve 11 % off).
// The amplitudes p[1] and p[3] of a fit p0 + p1 e^(p2 x) + p3 e^(p4 x) to such a running mean are
// taken back to those of the trace. Worked out in logarithms, so a decay far faster than a
// sample overflows nothing; an amplitude that still has no value is left as it was.
inline void amplitudesUnderRunningMean(double* p, int64_t w)
{
    if (w < 1)
        return;
    const double W = double(w);
    for (const int j : {1, 3}) {
        const double r = p[j + 1];
        if (!(r != 0) || !std::isfinite(r) || !std::isfinite(p[j]))
            continue;
        // log of 2 sinh(|r| w / 2), and of w |e^r - 1|.
        const double y = std::fabs(r) * W * 0.5;
        const double logSinh = y + std::log(-std::expm1(-2.0 * y));
        const double logMean = std::log(W * std::fabs(std::expm1(r)));
        const double b = p[j] * std::exp(logMean - logSinh);
        if (std::isfinite(b))
            p[j] = b;
    }
}

} // namespace qv
