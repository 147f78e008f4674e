#include "sequence/plots/SeqPlotCorrelation.h"

#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

statusT readCorrelationKernelText(const QString& text, std::vector<CorrelationKernelUnit>* units)
{
    units->clear();
    static const QRegularExpression sep(QStringLiteral("[\\s,]+"));
    const QStringList items = text.split(sep, Qt::SkipEmptyParts);
    std::vector<double> nums;
    for (const QString& it : items) {
        bool ok = false;
        const double v = it.toDouble(&ok);  // "." whatever the locale
        if (!ok)
            break;
        nums.push_back(v);
    }
    for (size_t i = 0; i + 1 < nums.size(); i += 2)
        units->push_back({float(nums[i]), float(nums[i + 1])});
    return units->size() < 3 ? 256 : 0;
}

std::vector<double> correlationKernelSamples(const std::vector<CorrelationKernelUnit>& units, double dtMs,
                                             double preMs, double postMs, int64_t* a, int64_t* b)
{
    if (units.size() < 3 || !(dtMs > 0))
        return {};
    *a = saturatingTrunc<int64_t>(-preMs / dtMs);
    *b = saturatingTrunc<int64_t>(postMs / dtMs);
    if (*b < *a || double(*b) - double(*a) >= 1e7)
        return {};
    const int64_t k = *b - *a + 1;
    std::vector<double> s(static_cast<size_t>(k));
    size_t j = 0;
    const size_t nu = units.size();
    for (int64_t m = 0; m < k; ++m) {
        const double t = double(*a + m) * dtMs;
        while (j < nu && double(units[j].time) < t)
            ++j;
        const size_t i1 = j == 0 ? 1 : (j >= nu ? nu - 1 : j);
        const CorrelationKernelUnit& u0 = units[i1 - 1];
        const CorrelationKernelUnit& u1 = units[i1];
        const float dt = u1.time - u0.time;
        const float dv = u1.value - u0.value;
        s[size_t(m)] = dt == 0 ? double(u0.value) : double(u0.value) + double(dv) * (t - double(u0.time)) / double(dt);
    }
    double mean = 0;
    for (double v : s)
        mean += v;
    mean /= double(k);
    for (double& v : s)
        v -= mean;
    return s;
}

void correlationCoefficientTrace(const float* x, int64_t n, const std::vector<double>& kernel, int64_t a,
                                 int64_t b, float* out)
{
    std::fill(out, out + n, 0.0f);
    const int64_t k = int64_t(kernel.size());
    if (k < 1 || k != b - a + 1)
        return;
    double sk = 0, sk2 = 0;
    for (double v : kernel) {
        sk += v;
        sk2 += v * v;
    }
    const int64_t first = std::max<int64_t>(0, -a), last = n - 1 - std::max<int64_t>(0, b);
    if (last < first || !(sk2 > 0))
        return;
    const int64_t count = last - first + 1;
    const int64_t chunk = 4096;
    dispatch_apply(size_t((count + chunk - 1) / chunk), dispatch_get_global_queue(0, 0), [&](size_t c) {
        const int64_t p0 = first + int64_t(c) * chunk, p1 = std::min(last, p0 + chunk - 1);
        const double kk = double(k);
        for (int64_t p = p0; p <= p1; ++p) {
            const float* w = x + p + a;
            double sx = 0, sx2 = 0, sxk = 0;
            float lo = w[0], hi = w[0];
            for (int64_t m = 0; m < k; ++m) {
                const double v = double(w[m]);
                sx += v;
                sx2 += v * v;
                sxk += v * kernel[size_t(m)];
                lo = std::min(lo, w[m]);
                hi = std::max(hi, w[m]);
            }
            const double den = (kk * sx2 - sx * sx) * kk * sk2;
            // A constant window has no shape to correlate: 0 rather than 0/0.
            out[p] = lo == hi || !(den > 0) ? 0.0f : float((kk * sxk - sk * sx) / std::sqrt(den));
        }
    });
}
