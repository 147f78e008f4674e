#include "ui/AutostepT.h"

#include <cmath>

namespace {
double powerOfTen(int e)
{
    double d = 1.0;
    for (int k = 0; k < e; ++k) d *= 10.0;
    return d;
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
    if (v == 0.0) {
        sign = 1;
        exponent = 0;
        index = 0;
        return;
    }
    sign = v > 0 ? 1 : -1;
    double a = std::fabs(v);
    int e = static_cast<int>(std::floor(std::log10(a)));
    // log10 may land just below an exact power of ten.
    if (powerOfTen(e + 1) <= a && e >= -1) ++e;
    exponent = e;
    int n = count();
    if (e >= 0) {
        // The ratio is compared in the table's own precision, so that 13 matches the entry
        // 1.3f (whose float value lies a little below the double 1.3).
        float r = static_cast<float>(a / powerOfTen(e));
        index = n - 1;
        for (int i = 0; i < n; ++i)
            if (r <= factor(i)) { index = i; break; }
    } else {
        index = n - 1;
    }
}

double AutostepT::value(int32_t k) const
{
    const int32_t s = sign, n = count(), e = exponent, i = index;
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
    return static_cast<double>(r);
}
