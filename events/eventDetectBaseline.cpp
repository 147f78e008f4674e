#include "events/eventDetectBaseline.h"

#include "events/eventBaselineSmooth.h"
#include "events/eventEnsemblePlotData.h"
#include "core/taggedBlock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Sums of values for their mean and population standard deviation.
struct BaselineMoments {
    double s1 = 0, s2 = 0;
    int64_t m = 0;
    void add(double x)
    {
        s1 += x;
        s2 += x * x;
        ++m;
    }
    double mean() const { return m > 0 ? s1 / double(m) : 0.0; }
    float stdev() const
    {
        return m > 0 ? float(std::sqrt(std::max(0.0, (s2 - s1 * s1 / double(m)) / double(m)))) : 0.0f;
    }
};

bool baselineUpward(const EventDetect& d) { return d.sets[0].detectThresReal >= 0; }

bool baselineInSegments(const EventDetect& d, int64_t i)
{
    const vec2<long>* s = d.baseline.excludedSegments.data();
    for (int64_t k = 0; k < d.baseline.excludedSegments.count(); ++k)
        if (i >= s[k].x && i <= s[k].y)
            return true;
    return false;
}

// Population standard deviation of raw values of first..last that are not excluded; with a
// limit only those closer than it to `centre`.
float baselineRawSpread(const EventDetectTrace& t, int64_t first, int64_t last, const double* limit, double centre,
                        double* meanOut)
{
    BaselineMoments mo;
    for (int64_t i = first; i <= last; ++i) {
        if (t.isPointExcluded(i))
            continue;
        const double x = t.valueAt(i);
        if (limit && !(std::fabs(x - centre) < *limit))
            continue;
        mo.add(x);
    }
    if (meanOut)
        *meanOut = mo.mean();
    return mo.stdev();
}

float baselineSharedAt(const EventDetect& d, int64_t i)
{
    const heapT<float>& b = d.baseline.sharedBaseline;
    return i >= 0 && i < b.count() ? b.data()[i] : 0.0f;
}

// Methods 0 (moving linear regression, the line one point ahead) and 1 (moving average).
void baselineMovingWindow(EventDetect& d, const EventDetectTrace& t, int64_t first, int64_t last)
{
    const int64_t w = d.baseline.baselineLimitPts;
    if (w < 1)
        return;
    const bool regression = d.baseline.baselineMethod == 0;
    // Outliers: values further from the window's prediction than twice the spread of the values
    // within two standard deviations of their mean.
    double mean = 0;
    int64_t end = last;
    const float s1 = eventDetectNoiseLevel(d, t, true, first, end, nullptr, nullptr, &mean);
    const double lim1 = 2.0 * double(s1);
    const double outlier = 2.0 * double(baselineRawSpread(t, first, end, &lim1, mean, nullptr));

    heapT<float> ring(w, true);
    if (ring.count() != w)
        return;
    float* r = ring.data();
    float* out = d.baseline.sharedBaseline.data();
    const int64_t stored = d.baseline.sharedBaseline.count();
    int64_t k = 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0, slope = 0, intercept = 0;
    float prev = baselineSharedAt(d, first - 1);
    auto fit = [&](double kk) {
        const double den = kk * sxx - sx * sx;
        // One point fixes no slope: the line runs flat through it.
        slope = den != 0 ? (kk * sxy - sy * sx) / den : 0.0;
        intercept = (sy - slope * sx) / kk;
    };
    for (int64_t i = first; i <= last; ++i) {
        const double x = double(i);
        const int64_t slot = (i - first) % w;
        const double v = t.valueAt(i);
        const bool full = k == w;
        const double predicted = regression ? (x + 1.0) * slope + intercept : double(prev);
        const bool skipped = t.isPointExcluded(i) || (full && std::fabs(v - predicted) > outlier);
        double y = v;
        if (skipped) {
            if (i == first) {
                int64_t j = i + 1;
                while (j <= last && t.isPointExcluded(j))
                    ++j;
                if (j > last)
                    return;
                y = t.valueAt(j);
            } else if (full && regression) {
                double s = 0;
                for (int64_t q = 0; q < w; ++q)
                    s += r[q];
                y = s / double(w);
            } else {
                y = prev;
            }
        }
        double b;
        if (regression) {
            if (!full) {
                ++k;
                sxy += x * y;
                sxx += x * x;
                sx += x;
                sy += y;
                if (k == w) {
                    fit(double(k));
                    b = (x + 1.0) * slope + intercept;
                } else {
                    b = y;
                }
            } else {
                const double old = r[slot];
                const double xo = x - double(w);
                sxy += y * x - double(float(old * xo));
                sxx += x * x - xo * xo;
                sx += double(w);
                sy += y - old;
                fit(double(w));
                b = (x + 1.0) * slope + intercept;
            }
        } else if (!full) {
            ++k;
            sy += y;
            b = sy / double(k);
        } else {
            sy += y - r[slot];
            b = sy / double(w);
        }
        if (i < stored)
            out[i] = float(b);
        prev = float(b);
        r[slot] = float(y);
    }
}

// The envelope's passes in place over `m` values: each point clipped to the mean of its
// neighbours on the events' far side.
void envelopePasses(float* wv, int64_t m, uint32_t passes, bool upward)
{
    if (m < 3)
        return;
    for (uint32_t it = 0; it < passes; ++it) {
        for (int64_t k = 1; k < m - 1; ++k) {
            const float mid = (wv[k - 1] + wv[k + 1]) / 2;
            if (upward ? mid < wv[k] : mid > wv[k])
                wv[k] = mid;
        }
    }
}

// A pass moves the envelope by about one point, so a pass count that shaves an event of some
// tens of points at slow sampling leaves the same event (the same milliseconds) in the baseline
// at A/D rates: the passes run on a grid of at least one millisecond, the means of the points
// in each step, so that they reach the same time at every rate. Data sampled at 1 kHz or slower
// runs point by point, as it always has.
constexpr double kEnvelopeStepMs = 1.0;

int64_t envelopePointsPerStep(double intervalMs)
{
    if (!(intervalMs > 0) || !std::isfinite(intervalMs) || intervalMs >= kEnvelopeStepMs)
        return 1;
    return std::max<int64_t>(1, int64_t(std::floor(kEnvelopeStepMs / intervalMs + 1e-9)));
}

// The envelope of `m` values through steps of `step` points: each step's mean enveloped, then
// drawn back to the points by straight lines between the steps' centres (flat beyond the first
// and the last centre).
void pooledEnvelope(float* wv, int64_t m, int64_t step, uint32_t passes, bool upward)
{
    const int64_t g = (m + step - 1) / step;
    std::vector<float> c(static_cast<size_t>(g));
    std::vector<double> centre(static_cast<size_t>(g));
    for (int64_t j = 0; j < g; ++j) {
        const int64_t a = j * step, b = std::min(m, a + step);
        double s = 0;
        for (int64_t k = a; k < b; ++k)
            s += wv[k];
        c[size_t(j)] = float(s / double(b - a));
        centre[size_t(j)] = 0.5 * double(a + b - 1);
    }
    envelopePasses(c.data(), g, passes, upward);
    int64_t j = 0;
    for (int64_t k = 0; k < m; ++k) {
        const double x = double(k);
        while (j + 1 < g && centre[size_t(j) + 1] <= x)
            ++j;
        if (j + 1 >= g || x <= centre[size_t(j)]) {
            wv[k] = c[size_t(j)];
        } else {
            const double f = (x - centre[size_t(j)]) / (centre[size_t(j) + 1] - centre[size_t(j)]);
            wv[k] = float(double(c[size_t(j)]) * (1 - f) + double(c[size_t(j) + 1]) * f);
        }
    }
}

// Method 2: passes that clip each point to the mean of its neighbours on the events' far side,
// then the whole envelope shifted by the median residual.
void baselineEnvelope(EventDetect& d, const EventDetectTrace& t, int64_t first, int64_t last)
{
    const heapT<float> data = eventDetectCopyDataSegment(t, first, last);
    heapT<float> work = data;
    const int64_t m = work.count();
    if (m == 0 || m != data.count())
        return;
    const bool upward = baselineUpward(d);
    float* wv = work.data();
    const int64_t step = envelopePointsPerStep(t.intervalMs());
    if (step > 1 && m >= 3 * step && d.baseline.baselineIter > 0)
        pooledEnvelope(wv, m, step, d.baseline.baselineIter, upward);
    else
        envelopePasses(wv, m, d.baseline.baselineIter, upward);
    heapT<float> res(m);
    if (res.count() != m)
        return;
    for (int64_t k = 0; k < m; ++k)
        res.data()[k] = data.data()[k] - wv[k];
    const float med = float(floatArrayMedian(res));
    BaselineMoments side;
    for (int64_t k = 0; k < m; ++k) {
        wv[k] += med;
        const double r = res.data()[k];
        if (upward ? r <= med : r >= med)
            side.add(r);
    }
    d.baseline.stdev = side.stdev();
    const int64_t room = std::min(m, d.baseline.sharedBaseline.count() - first);
    std::copy(wv, wv + std::max<int64_t>(room, 0), d.baseline.sharedBaseline.data() + first);
}

// Methods 4 and 5: the penalised least-squares smoother.
void baselineSmoothed(EventDetect& d, const EventDetectTrace& t, int64_t first, int64_t last)
{
    heapT<float> work = eventDetectCopyDataSegment(t, first, last);
    const int64_t m = work.count();
    if (m == 0)
        return;
    const double p = std::clamp(d.baseline.baselineWeight, 0.0001, 0.9999);
    const int iterations = int(std::min<uint32_t>(d.baseline.baselineIter, 1u << 30));
    baselineSmooth(d.baseline.baselineMethod == 4 ? 0 : 1, work, iterations, baselineUpward(d) ? 0 : 1,
                   d.baseline.baselineSmooth, p);
    BaselineMoments values;
    for (int64_t k = 0; k < m; ++k)
        values.add(work.data()[k]);
    d.baseline.stdev = values.stdev();
    const int64_t room = std::min(m, d.baseline.sharedBaseline.count() - first);
    std::copy(work.data(), work.data() + std::max<int64_t>(room, 0), d.baseline.sharedBaseline.data() + first);
}

} // namespace

heapT<float> eventDetectCopyDataSegment(const EventDetectTrace& trace, int64_t first, int64_t last)
{
    const int64_t m = last - first + 1;
    if (m <= 0)
        return heapT<float>();
    heapT<float> out(m, true);
    if (out.count() != m)
        return heapT<float>();
    float* o = out.data();
    bool seen = false;
    for (int64_t k = 0; k < m; ++k) {
        const int64_t i = first + k;
        if (!trace.isPointExcluded(i)) {
            o[k] = float(trace.valueAt(i));
            if (!seen)
                std::fill(o, o + k, o[k]);
            seen = true;
        } else if (seen) {
            o[k] = o[k - 1];
        }
    }
    return out;
}

float eventDetectNoiseLevel(const EventDetect& d, const EventDetectTrace& trace, bool raw, int64_t first,
                            int64_t& last, const double* limit, const bool* side, double* meanOut)
{
    if (last < 1)
        last = trace.dataLength() - 1;
    const EventDetectBaseline& b = d.baseline;
    if (raw || b.baselineMethod == 3)
        return baselineRawSpread(trace, first, last, limit, b.fixedBaselineVal, meanOut);
    int64_t i = first + ((b.baselineMethod == 0 || b.baselineMethod == 1) ? b.baselineLimitPts : 0);
    BaselineMoments mo;
    for (; i <= last; ++i) {
        if (baselineInSegments(d, i) || trace.isPointExcluded(i))
            continue;
        const double x = trace.valueAt(i) - double(baselineSharedAt(d, i));
        if (limit && !(std::fabs(x) < *limit))
            continue;
        if (side && (x > 0) != *side)
            continue;
        mo.add(x);
    }
    if (meanOut)
        *meanOut = mo.mean();
    return mo.stdev();
}

statusT eventDetectEstimateBaseline(EventDetect& d, const EventDetectTrace& trace, int64_t first, int64_t& last)
{
    const int32_t method = d.baseline.baselineMethod;
    if (method == 3)
        return 0;
    if (!trace.isDataReady() || d.baseline.sharedBaseline.count() == 0)
        return kErrGeneral;
    const int64_t n = trace.dataLength();
    if (last >= n)
        last = n - 1;
    first = std::max<int64_t>(first, 0);
    if (last < first || method < 0 || method > 5)
        return 0;
    if (method == 0 || method == 1)
        baselineMovingWindow(d, trace, first, last);
    else if (method == 2)
        baselineEnvelope(d, trace, first, last);
    else
        baselineSmoothed(d, trace, first, last);
    return 0;
}

void eventDetectFindExcludedSegments(EventDetect& d, const EventDetectTrace& trace, int64_t first, int64_t last)
{
    listT<vec2<long>>& segs = d.baseline.excludedSegments;
    segs.resize(0);
    if (!d.baseline.detectAbruptChange)
        return;
    const heapT<float> data = eventDetectCopyDataSegment(trace, first, last);
    const int64_t m = data.count();
    if (m == 0)
        return;
    // Mean of the last ten values up to each point (fewer at the start).
    std::vector<float> f(static_cast<size_t>(m));
    {
        double sum = 0;
        for (int64_t i = 0; i < m; ++i) {
            sum += data.data()[i];
            if (i >= 10)
                sum -= data.data()[i - 10];
            f[size_t(i)] = float(sum / double(std::min<int64_t>(i + 1, 10)));
        }
    }
    const auto [mn, mx] = std::minmax_element(f.begin(), f.end());
    const double vmin = *mn, vmax = *mx;
    if (!(vmin < vmax))
        return;
    constexpr int kBins = 300;
    const double width = (vmax - vmin) / kBins;
    // The cumulative counts as the event histograms count them: h[k] values lie below the upper
    // edge of bin k, so the values at vmax, on the last bin's upper edge, fall in no bin. The
    // fractions are taken from whole counts, so that bins of equal counts give equal steps and
    // the earliest of them wins, rather than whichever rounding of a difference of fractions
    // came out a little larger.
    const std::vector<double> h = eventEnsembleHistogram(f, false, true, width, vmin, vmax);
    const int nb = int(h.size());
    if (nb == 0)
        return;
    const double count = double(m);
    const double level = d.baseline.abruptChangeLevel;
    const bool upward = baselineUpward(d);
    double best = 0;
    int bestBin = -1;
    double prevD = -1.0;
    if (upward) {
        int start = 0;
        if (level > -1) {
            start = -1;
            for (int k = 0; k < nb; ++k)
                if (h[size_t(k)] / count >= level) {
                    start = k + 1;
                    break;
                }
            if (start < 0)
                return;
        }
        for (int k = start + 1; k < nb; ++k) {
            const double dd = (h[size_t(k)] - h[size_t(k - 1)]) / count;
            if (dd > prevD && (bestBin < 0 || dd > best)) {
                best = dd;
                bestBin = k;
            }
            prevD = dd;
        }
    } else {
        // Above 2 the level skips every bin from the top: nothing is examined.
        const int start = level > 2 ? -1 : nb - 1;
        for (int k = start - 1; k >= 0; --k) {
            const double dd = (h[size_t(k)] - h[size_t(k + 1)]) / count;
            if (dd < prevD && (bestBin < 0 || -dd > best)) {
                best = -dd;
                bestBin = k;
            }
            prevD = dd;
        }
    }
    if (bestBin < 0 || best <= 2.0 / kBins)
        return;
    const double cut = bestBin * (vmax - vmin) / kBins + vmin;
    int64_t runStart = -1;
    for (int64_t j = 0; j < m; ++j) {
        const double v = f[size_t(j)];
        const bool inside = upward ? v >= cut : v <= cut;
        if (inside) {
            if (runStart < 0)
                runStart = j;
            continue;
        }
        if (runStart >= 0 && j - runStart > 10) {
            const int64_t at = segs.count();
            if (segs.resize(at + 1) == 0)
                segs.data()[at] = vec2<long>{long(first + runStart), long(first + j - 1)};
        }
        runStart = -1;
    }
    if (runStart >= 0) {
        const int64_t at = segs.count();
        if (segs.resize(at + 1) == 0)
            segs.data()[at] = vec2<long>{long(first + runStart), long(first + m - 1)};
    }
}
