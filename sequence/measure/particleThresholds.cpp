#include "sequence/measure/particleThresholds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The fuzziness of every split of the histogram by `measure`, which takes a membership in
// [0.5, 1] and answers its share; the split with the lowest total wins.
template <class Measure>
double fuzzyThreshold(const ThresholdHistogram& h, Measure measure)
{
    const size_t n = h.centers.size();
    if (n == 0)
        return 0;
    if (n == 1)
        return h.centers[0];
    const double range = h.centers[n - 1] - h.centers[0];
    // Cumulative counts and value sums give each class mean in one step.
    std::vector<double> count(n), sum(n);
    double c = 0, s = 0;
    for (size_t i = 0; i < n; ++i) {
        c += h.counts[i];
        s += h.counts[i] * h.centers[i];
        count[i] = c;
        sum[i] = s;
    }
    // Only filled bins matter: a split inside an empty stretch equals the one at its start.
    std::vector<size_t> filled;
    for (size_t i = 0; i < n; ++i)
        if (h.counts[i] > 0)
            filled.push_back(i);
    double best = std::numeric_limits<double>::infinity();
    size_t bestAt = 0;
    for (const size_t t : filled) {
        if (t + 1 >= n)
            break;
        const double low = sum[t] / count[t];
        const double high = (sum[n - 1] - sum[t]) / (count[n - 1] - count[t]);
        double total = 0;
        for (const size_t g : filled) {
            const double mean = g <= t ? low : high;
            const double mu = 1.0 / (1.0 + std::fabs(h.centers[g] - mean) / range);
            total += h.counts[g] * measure(mu);
        }
        if (total < best) {
            best = total;
            bestAt = t;
        }
    }
    return h.centers[bestAt];
}

} // namespace

ThresholdHistogram thresholdHistogram(const ThresholdValues& values, bool integerValues, int floatBins)
{
    ThresholdHistogram h;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    values([&](double v) {
        if (!std::isnan(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    });
    if (!(lo <= hi))
        return h;
    if (integerValues) {
        const size_t bins = size_t(hi - lo) + 1;
        h.counts.assign(bins, 0);
        h.centers.resize(bins);
        for (size_t i = 0; i < bins; ++i)
            h.centers[i] = lo + double(i);
        values([&](double v) {
            if (!std::isnan(v))
                h.counts[size_t(v - lo)] += 1;
        });
        return h;
    }
    const int kBins = std::max(1, floatBins);
    if (lo == hi) {
        h.counts.assign(1, 0);
        h.centers.assign(1, lo);
        values([&](double v) {
            if (!std::isnan(v))
                h.counts[0] += 1;
        });
        return h;
    }
    // Equal-width bins, the last one closed; a value on an edge goes to the bin the edge opens.
    std::vector<double> edges(kBins + 1);
    const double step = (hi - lo) / kBins;
    for (int i = 0; i <= kBins; ++i)
        edges[size_t(i)] = lo + step * i;
    edges[kBins] = hi;
    h.counts.assign(kBins, 0);
    h.centers.resize(kBins);
    for (int i = 0; i < kBins; ++i)
        h.centers[size_t(i)] = (edges[size_t(i)] + edges[size_t(i) + 1]) / 2;
    values([&](double v) {
        if (std::isnan(v))
            return;
        int i = std::clamp(int((v - lo) * (kBins / (hi - lo))), 0, kBins - 1);
        if (v < edges[size_t(i)])
            --i;
        else if (i < kBins - 1 && v >= edges[size_t(i) + 1])
            ++i;
        h.counts[size_t(i)] += 1;
    });
    return h;
}

ThresholdHistogram thresholdHistogram(const std::vector<double>& values, bool integerValues, int floatBins)
{
    return thresholdHistogram(
        [&values](const std::function<void(double)>& take) {
            for (const double v : values)
                take(v);
        },
        integerValues, floatBins);
}

double isodataThreshold(const ThresholdHistogram& h)
{
    const size_t n = h.centers.size();
    if (n == 0)
        return 0;
    if (n == 1)
        return h.centers[0];
    double total = 0, totalSum = 0;
    for (size_t i = 0; i < n; ++i) {
        total += h.counts[i];
        totalSum += h.counts[i] * h.centers[i];
    }
    const double width = h.centers[1] - h.centers[0];
    double c = 0, s = 0;
    double fallback = h.centers[0];
    bool haveFallback = false;
    for (size_t t = 0; t + 1 < n; ++t) {
        c += h.counts[t];
        s += h.counts[t] * h.centers[t];
        const double mid = (s / c + (totalSum - s) / (total - c)) / 2;
        const double d = mid - h.centers[t];
        if (d >= 0 && d < width)
            return h.centers[t];
        // Rounding can step over the fixed point: then the last bin below the midpoint.
        if (d >= 0) {
            fallback = h.centers[t];
            haveFallback = true;
        }
    }
    return haveFallback ? fallback : h.centers[0];
}

double fuzzyEntropyThreshold(const ThresholdHistogram& h)
{
    return fuzzyThreshold(h, [](double mu) {
        return mu >= 1 ? 0.0 : -mu * std::log(mu) - (1 - mu) * std::log(1 - mu);
    });
}

double minimumFuzzinessThreshold(const ThresholdHistogram& h)
{
    // Yager's fuzziness falls as the distance sum of (2 mu - 1)^2 grows.
    return fuzzyThreshold(h, [](double mu) { return -(2 * mu - 1) * (2 * mu - 1); });
}

namespace {

// The histogram the fuzzy measures weigh: integer data over a wide range in equal bins.
ThresholdHistogram fuzzyHistogram(const ThresholdValues& values, bool integerValues)
{
    ThresholdHistogram h = thresholdHistogram(values, integerValues);
    if (integerValues && h.centers.size() > size_t(kFuzzyThresholdBins))
        h = thresholdHistogram(values, false, kFuzzyThresholdBins);
    return h;
}

} // namespace

double particleAutoThreshold(int32_t method, const ThresholdValues& values, bool integerValues)
{
    switch (method) {
    case 2: return isodataThreshold(thresholdHistogram(values, integerValues));
    case 3: return fuzzyEntropyThreshold(fuzzyHistogram(values, integerValues));
    case 4: return minimumFuzzinessThreshold(fuzzyHistogram(values, integerValues));
    default: return 0;
    }
}

double particleAutoThreshold(int32_t method, const std::vector<double>& values, bool integerValues)
{
    return particleAutoThreshold(
        method,
        [&values](const std::function<void(double)>& take) {
            for (const double v : values)
                take(v);
        },
        integerValues);
}
