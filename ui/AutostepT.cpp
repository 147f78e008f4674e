#include "ui/AutostepT.h"

#include <cmath>

namespace {
double powerOfTen(int e)
{
    double d = 1.0;
    for (int k = 0; k < e; ++k) d *= 10.0;
    return d;
}

// x / 10^e for any sign of e, through the exact positive power so that, say, 6 in the decade
// of 0.1 comes out as the double nearest 0.6.
double inDecade(double x, int e)
{
    return e >= 0 ? x / powerOfTen(e) : x * powerOfTen(-e);
}
const float kFine[18] = {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f,
                         1.9f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f};
} // namespace

float Autostep3T::factor(int32_t i) const
{
    if (i < 1) return 1.0f;
    if (i == 1) return 2.0f;
    return 5.0f;
}

float Autostep10T::factor(int32_t i) const
{
    if (i < 0) i = 0;
    if (i > 17) i = 17;
    return kFine[i];
}

void AutostepT::setup(double v)
{
    if (v == 0.0 || !std::isfinite(v)) {
        sign = 1;
        exponent = 0;
        index = 0;
        return;
    }
    sign = v > 0 ? 1 : -1;
    double a = std::fabs(v);
    int e = static_cast<int>(std::floor(std::log10(a)));
    // log10 may land just beside an exact power of ten: the ratio to the decade must lie in [1, 10).
    if (inDecade(a, e) >= 10.0) ++e;
    else if (inDecade(a, e) < 1.0) --e;
    exponent = e;
    // Fractional starts step within their own decade as whole ones do (0.5 steps to 0.6, not to
    // 1), so the table entry is found in every decade. The ratio is compared in the table's own
    // precision, so that 13 matches the entry 1.3f (whose float value lies a little below 1.3).
    const int n = count();
    const float r = static_cast<float>(inDecade(a, e));
    index = n - 1;
    for (int i = 0; i < n; ++i)
        if (r <= factor(i)) { index = i; break; }
}

double AutostepT::value(int32_t k) const
{
    // A start below 1 steps on the ladder of its own decade: the ladder is that of a start at
    // 10^0, scaled down by the start's decade, so values below the start's decade give 0 as
    // values below 1 do for whole starts.
    const int32_t s = sign, n = count(), e = exponent < 0 ? 0 : exponent, i = index;
    const int32_t t = -2 * s * n;
    int32_t resultSign, base, p;
    if ((s > 0 && k < t) || (s < 0 && k > t)) {
        resultSign = -s;
        base = e - 2;
        p = (k - t) * (-s) + i;
    } else {
        resultSign = s;
        base = e;
        p = k * s + i;
    }
    int32_t d, idx;
    if (p >= 0) {
        d = p / n;
        idx = p % n;
    } else {
        d = (p + 1) / n - 1;
        idx = p - n * d;
    }
    int32_t E = base + d;
    float mult = E < 0 ? 0.0f : (E == 0 ? 1.0f : static_cast<float>(powerOfTen(E)));
    float r = factor(idx) * static_cast<float>(resultSign) * mult;
    if (exponent < 0) r = static_cast<float>(static_cast<double>(r) / powerOfTen(-exponent));
    return static_cast<double>(r);
}
