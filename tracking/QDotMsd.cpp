#include "tracking/QDotMsd.h"

#include "fitting/curveFitFunc.h"
#include "tracking/QDotEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

extern "C" void sgels_(const char* trans, const int* m, const int* n, const int* nrhs, float* a, const int* lda,
                       float* b, const int* ldb, float* work, const int* lwork, int* info);

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

void calcMSD(QdotTrackerParamT& p, const CoordT* points, int64_t count, int64_t maxLag, bool withErrors)
{
    p.msdLagTimes.assign(1, 0.0f);
    p.msdValues.assign(1, 0.0f);
    p.msdPairCounts.assign(1, int32_t(count));
    if (maxLag >= 2 && count >= 0) {
        const float dt = p.frameInterval / 1000;
        const float s = float((double(p.pixelWidth) / 1000) * (double(p.pixelWidth) / 1000));
        // The partner of a point is the first point of the frame `lag` later. With rising frames
        // a binary search finds it; the scan over all points for every pair of every lag would
        // cost count^2 per lag.
        bool rising = true;
        for (int64_t i = 1; i < count && rising; ++i)
            rising = points[i - 1].frame <= points[i].frame;
        // Frames spanning a few times the point count (the usual run) get a table of the first
        // point of every frame: one look-up per pair.
        std::vector<int32_t> firstOf;
        int64_t f0 = 0;
        if (rising && count > 0) {
            f0 = points[0].frame;
            const int64_t span = points[count - 1].frame - f0 + 1;
            if (span > 0 && span <= 8 * count + 1024) {
                firstOf.assign(size_t(span), -1);
                for (int64_t i = count - 1; i >= 0; --i)
                    firstOf[size_t(points[i].frame - f0)] = int32_t(i);
            }
        }
        auto partner = [&](int64_t want) -> int64_t {
            if (!firstOf.empty()) {
                const int64_t k = want - f0;
                return k >= 0 && k < int64_t(firstOf.size()) ? firstOf[size_t(k)] : -1;
            }
            if (rising) {
                const CoordT* at = std::lower_bound(points, points + count, want,
                                                    [](const CoordT& c, int64_t f) { return c.frame < f; });
                return at != points + count && at->frame == want ? at - points : -1;
            }
            for (int64_t j = 0; j < count; ++j)
                if (points[j].frame == want)
                    return j;
            return -1;
        };
        for (int64_t n = 1; n < maxLag; ++n) {
            double sum = 0;
            int64_t pairs = 0;
            for (int64_t i = 0; i < count; ++i) {
                const int64_t j = partner(points[i].frame + n);
                if (j < 0)
                    continue;
                const float dx = float(points[j].x) - float(points[i].x), dy = float(points[j].y) - float(points[i].y);
                sum += double(dx * dx + dy * dy);
                ++pairs;
            }
            p.msdPairCounts.push_back(int32_t(pairs));
            p.msdLagTimes.push_back(float(n) * dt);
            p.msdValues.push_back(pairs > 0 ? float(sum * s / double(pairs)) : kNaN);
        }
    }
    if (!withErrors)
        return;
    p.msdErrors.assign(1, 0.0f);
    for (size_t n = 1; n < p.msdValues.size(); ++n) {
        const double K = p.msdPairCounts[n], N = double(n);
        float r = 0;
        if (K > 0) {
            if (N > K)
                r = 1 + float(K * K * K - 4 * N * K * K - K + 4 * N) / float(6 * N * N * K);
            else
                r = float(4 * N * N * K + 2 * K + N - N * N * N) / float(6 * N * K * K);
        }
        p.msdErrors.push_back(std::sqrt(r) * p.msdValues[n]);
    }
    if (p.msdErrors.size() >= 2)
        p.msdErrors[0] = p.msdErrors[1];
}

float fitDiffusion(QdotTrackerParamT& p, const CoordT* points, int64_t count, int64_t maxLag, float* offset,
                   int64_t code)
{
    calcMSD(p, points, count, maxLag, true);
    if (code != 200 && code != 1000)
        return 0;
    const int64_t first = code == 200 ? 1 : 2;
    const int64_t end = std::min<int64_t>(p.msdFitPoints, int64_t(p.msdValues.size()));
    auto fail = [&] {
        if (offset)
            *offset = kNaN;
        return kNaN;
    };
    if (end <= first)
        return fail();
    std::vector<float> t, y, sigma;
    for (int64_t k = first; k < end; ++k) {
        // A still spot has no spread (sigma 0) and would weigh infinitely: it cannot be weighed.
        if (!std::isfinite(p.msdValues[size_t(k)]) || !(p.msdErrors[size_t(k)] > 0) ||
            !std::isfinite(p.msdErrors[size_t(k)]))
            continue;
        t.push_back(p.msdLagTimes[size_t(k)]);
        y.push_back(p.msdValues[size_t(k)]);
        sigma.push_back(p.msdErrors[size_t(k)]);
    }
    const int m = int(t.size());
    if (m < 2)
        return fail();
    std::vector<float> a(static_cast<size_t>(m) * 2), b(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        a[size_t(i)] = t[size_t(i)] / sigma[size_t(i)];
        a[size_t(m + i)] = 1 / sigma[size_t(i)];
        b[size_t(i)] = y[size_t(i)] / sigma[size_t(i)];
    }
    const int n = 2, nrhs = 1, lwork = 6 + std::max(4, m);
    std::vector<float> work(static_cast<size_t>(lwork));
    int info = 0;
    sgels_("N", &m, &n, &nrhs, a.data(), &m, b.data(), &m, work.data(), &lwork, &info);
    float D = kNaN, c = kNaN;
    if (info == 0) {
        D = b[0] / 4;
        c = b[1];
    }
    if (offset)
        *offset = c;
    // A failed solve (info other than 0: a rank-deficient system) goes to the fixed-offset fit.
    const float limit = code == 1000 ? D : 0.0009f;
    if (info == 0 && !(c < 0) && !(c > limit) && !(D < 0))
        return D;
    if (offset)
        *offset = 2.5e-5f;
    std::vector<float> shifted(y);
    for (float& v : shifted)
        v -= 2.5e-5f;
    D = slopeThroughOrigin(t.data(), shifted.data(), m) / 4;
    if (D < 0)
        return fail();
    return D;
}

float meanSlopeDiffusion(QdotTrackerParamT& p, int64_t count)
{
    const int64_t n = std::min<int64_t>(p.msdFitPoints, count);
    if (n < 3)
        return kNaN;
    double W = 0, S = 0;
    for (int64_t k = 2; k < n && k < int64_t(p.msdValues.size()); ++k) {
        if (!std::isfinite(p.msdValues[size_t(k)]))
            continue;
        W += p.msdPairCounts[size_t(k)];
        S += double(float(p.msdPairCounts[size_t(k)]) * p.msdValues[size_t(k)] / p.msdLagTimes[size_t(k)]);
    }
    return W > 0 ? float(S / (4 * W)) : kNaN;
}

float diffusionOf(QdotTrackerParamT& p, const CoordT* points, int64_t count, float* offset)
{
    if (offset)
        *offset = 0;
    switch (p.dMethod) {
    case 100: return estimateDiffusion(p, points, count);
    case 200:
    case 1000: {
        float c = 0;
        const float D = fitDiffusion(p, points, count, p.msdFitPoints, &c, p.dMethod);
        if (offset)
            *offset = c;
        return D;
    }
    case 1001:
        calcMSD(p, points, count, p.msdFitPoints, false);
        return meanSlopeDiffusion(p, count);
    default: return 0;
    }
}

double confinedDiffusionModel(const double* p, double* derivatives, void*, double t)
{
    const double e = std::exp(-12 * p[2] * t / p[0]);
    if (derivatives) {
        derivatives[0] = (1 - e) / 3 - 4 * p[2] * t * e / p[0];
        derivatives[1] = 4 * t;
        derivatives[2] = 4 * t * e;
    }
    return (p[0] / 3) * (1 - e) + 4 * p[1] * t;
}

void fitConfinement(QdotTrackerParamT& p, segmentT& g, const CoordT* points, int64_t n)
{
    g.confinementRatio = 0;
    float D = 0, offset = 0;
    switch (p.dMethod) {
    case 100: D = estimateDiffusion(p, points, n); break;
    case 200:
    case 1000: D = fitDiffusion(p, points, n, n, &offset, p.dMethod); break;
    case 1001:
        calcMSD(p, points, n, n, false);
        D = meanSlopeDiffusion(p, n);
        break;
    default: return;
    }
    const int64_t m = int64_t(std::round(double(n) / 4));
    float threshold = 0.67f;
    int64_t check = 19, lags = m;
    if (n < 100) {
        lags = std::max<int64_t>(m, 13);
        threshold = float(n - 50) * 0.166f / 50 + 0.353f;
        check = 12;
    } else if (n < 300) {
        threshold = float(n - 100) * 0.23f / 200 + 0.376f;
    } else if (n < 500) {
        threshold = float(n - 300) * 0.064f / 200 + 0.606f;
    }
    g.confinementLags = int32_t(lags);
    // A run too short for its check lag has no value there to test.
    const int64_t have = int64_t(std::min(p.msdLagTimes.size(), p.msdValues.size()));
    if (check >= have || check >= lags)
        return;
    g.freeDiffusionMsd.assign(size_t(lags), 0.0f);
    for (int64_t i = 0; i < lags && i < have; ++i)
        g.freeDiffusionMsd[size_t(i)] = p.msdLagTimes[size_t(i)] * (4 * D) + offset;
    const float ratio = p.msdValues[size_t(check)] / g.freeDiffusionMsd[size_t(check)];
    g.confinementRatio = ratio;
    if (ratio > threshold) {
        g.confinementRatio = 0;
        return;
    }
    std::vector<double> x, y;
    for (int64_t i = 0; i < lags && i < have; ++i)
        if (std::isfinite(p.msdValues[size_t(i)])) {
            x.push_back(p.msdLagTimes[size_t(i)]);
            y.push_back(double(p.msdValues[size_t(i)]) - offset);
        }
    double q[3] = {0.09, 0, double(D)};
    if (curveFitFunc(x.data(), y.data(), int64_t(x.size()), q, confinedDiffusionModel, 3, nullptr, nullptr) != 0) {
        g.confinementRatio = 0;
        return;
    }
    q[2] = D;
    if (curveFitFunc(x.data(), y.data(), int64_t(x.size()), q, confinedDiffusionModel, 3, nullptr, nullptr) != 0) {
        g.confinementRatio = 0;
        return;
    }
    g.L = float(std::sqrt(q[0]));
    g.Dmac = float(q[1]);
    g.Dmicro = float(q[2]);
    if (!(std::fabs(g.Dmac - D) > 0.1f * D && g.L >= 0.001f))
        g.confinementRatio = 0;
}
