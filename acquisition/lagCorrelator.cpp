#include "lagCorrelator.h"

#include "qvDispatch.h"

#include <algorithm>

// Field use per mode. Mode 0: sumAB products, sumA and sumB the partners (one signal: sumA the
// delayed samples, firstA the current ones). Mode 1: accA/accB the open bins, firstA/firstB the
// first complete bins, lastA/lastB the last complete ones, sumA/sumB the complete bins before the
// last. Mode r >= 2: lastA the moving window of the delayed A samples, accB (one signal: accA) the
// window of the current samples, sumA/sumB (one signal: sumA current, firstA delayed) the sums of
// the window sums, sumAB the products of the window sums.

namespace qv::scanfcs {

namespace {

// The width of a bin or window: never 0, so that a badly set-up lag channel cannot divide by 0.
int64_t lagcBinWidth(int32_t lag) { return std::max<int64_t>(1, lag); }
int64_t lagcWindow(int32_t lag, int32_t ratio) { return std::max<int64_t>(1, int64_t(lag) / ratio); }

}  // namespace

template <class T>
void FcsIntervalRec::addCross(const T* a, const T* b, int64_t n, int64_t s, double* out)
{
    if (n <= 0)
        return;
    const int64_t L = lag;
    if (mode != 1 && int64_t(count) + n <= L) {
        count += int32_t(n);
        return;
    }
    if (mode == 0) {
        for (int64_t i = 0; i < n; ++i, ++count) {
            if (count < L)
                continue;
            const double x = double(a[(i - L) * s]), y = double(b[i * s]);
            sumAB += x * y;
            sumA += x;
            sumB += y;
        }
        *out = sumA == 0 || sumB == 0 ? 0.0 : double(count - L) * sumAB / (sumA * sumB) - 1.0;
    } else if (mode == 1) {
        const int64_t W = lagcBinWidth(lag);
        for (int64_t i = 0; i < n; ++i) {
            accA += double(a[i * s]);
            accB += double(b[i * s]);
            if (++count % W != 0)
                continue;
            if (count == W) {
                firstA = lastA = accA;
                firstB = lastB = accB;
            } else {
                sumAB += lastA * accB;
                sumA += lastA;
                sumB += lastB;
                lastA = accA;
                lastB = accB;
            }
            accA = accB = 0;
        }
        const int64_t K = count / W;
        if (K >= 2) {
            const double D = (sumB - firstB + lastB) * sumA;
            *out = D == 0 ? 0.0 : double(K - 1) * sumAB / D - 1.0;
        }
    } else {
        const int64_t w = lagcWindow(lag, mode);
        for (int64_t i = 0; i < n; ++i, ++count) {
            const int64_t t = count;
            if (t < L)
                continue;
            lastA += double(a[(i - L) * s]);
            accB += double(b[i * s]);
            if (t < L + w - 1)
                continue;
            sumAB += lastA * accB;
            sumA += lastA;
            sumB += accB;
            lastA -= double(a[(i - L - w + 1) * s]);
            accB -= double(b[(i - w + 1) * s]);
        }
        *out = sumA == 0 || sumB == 0 ? 0.0 : double(count - (w + L)) * sumAB / (sumA * sumB) - 1.0;
    }
}

template <class T>
void FcsIntervalRec::addAuto(const T* a, int64_t n, int64_t s, double* out)
{
    if (n <= 0)
        return;
    const int64_t L = lag;
    if (mode != 1 && int64_t(count) + n <= L) {
        count += int32_t(n);
        return;
    }
    if (mode == 0) {
        for (int64_t i = 0; i < n; ++i, ++count) {
            if (count < L)
                continue;
            const double x = double(a[(i - L) * s]), y = double(a[i * s]);
            sumAB += x * y;
            sumA += x;
            firstA += y;
        }
        // A stream whose current samples sum to 0 has no value either (0 / 0 otherwise).
        *out = !(sumA > 0) || firstA == 0 ? 0.0 : double(count - L) * sumAB / (sumA * firstA) - 1.0;
    } else if (mode == 1) {
        const int64_t W = lagcBinWidth(lag);
        for (int64_t i = 0; i < n; ++i) {
            accA += double(a[i * s]);
            if (++count % W != 0)
                continue;
            if (count == W) {
                firstA = lastA = accA;
            } else {
                sumAB += lastA * accA;
                sumA += lastA;
                lastA = accA;
            }
            accA = 0;
        }
        const int64_t K = count / W;
        if (K >= 2) {
            const double D = (sumA - firstA + lastA) * sumA;
            *out = D == 0 ? 0.0 : double(K - 1) * sumAB / D - 1.0;
        }
    } else {
        const int64_t w = lagcWindow(lag, mode);
        for (int64_t i = 0; i < n; ++i, ++count) {
            const int64_t t = count;
            if (t < L)
                continue;
            lastA += double(a[(i - L) * s]);
            accA += double(a[i * s]);
            if (t < L + w - 1)
                continue;
            sumAB += lastA * accA;
            sumA += accA;
            firstA += lastA;
            lastA -= double(a[(i - L - w + 1) * s]);
            accA -= double(a[(i - w + 1) * s]);
        }
        *out = sumA == 0 || firstA == 0 ? 0.0 : double(count - (w + L)) * sumAB / (sumA * firstA) - 1.0;
    }
}

void LagUnit::setup(int32_t mode, const std::vector<int32_t>& lags)
{
    lagChannels.assign(lags.size(), FcsIntervalRec{});
    for (size_t i = 0; i < lags.size(); ++i) {
        lagChannels[i].mode = mode;
        lagChannels[i].lag = lags[i];
    }
    corrValues.assign(lags.size(), 0.0);
    sampleCount = 0;
    maxCorr = 0;
}

template <class T>
void correlateUnit(LagUnit& unit, const T* a, const T* b, int64_t n, int64_t stride)
{
    const size_t m = std::min(unit.corrValues.size(), unit.lagChannels.size());
    if (m == 0)
        return;
    dispatch_apply(m, dispatch_get_global_queue(0, 0), [&](size_t i) {
        if (b)
            unit.lagChannels[i].addCross(a, b, n, stride, &unit.corrValues[i]);
        else
            unit.lagChannels[i].addAuto(a, n, stride, &unit.corrValues[i]);
    });
    // The largest value is taken after the parallel loop: no iteration writes it.
    double top = 0.0;
    for (size_t i = 0; i < m; ++i)
        top = std::max(top, unit.corrValues[i]);
    unit.maxCorr = top;
    unit.sampleCount = unit.lagChannels[0].count;
}

template <class T>
void correlatePoint(LagPoint& point, const T* data, int64_t n, int64_t sampleStride, int64_t channelStride)
{
    const size_t channels = point.channelUnits.size();
    const size_t blocks = channels + (channels >= 2 ? 1 : 0);
    dispatch_apply(blocks, dispatch_get_global_queue(0, 0), [&](size_t k) {
        if (channels >= 2 && k == 0) {
            correlateUnit<T>(point.crossUnit, data, data + channelStride, n, sampleStride);
            return;
        }
        const size_t c = channels >= 2 ? k - 1 : k;
        correlateUnit<T>(point.channelUnits[c], data + int64_t(c) * channelStride, nullptr, n, sampleStride);
    });
}

template <class T>
void correlatePointsAndPairs(LagCorrelation& corr, const T* data, int64_t n, int64_t sampleStride,
                             int64_t channelStride, int64_t pointStride)
{
    const size_t P = corr.points.size();
    if (P == 0)
        return;
    dispatch_apply(P, dispatch_get_global_queue(0, 0), [&](size_t p) {
        correlatePoint<T>(corr.points[p], data + int64_t(p) * pointStride, n, sampleStride, channelStride);
    });
    if (corr.pairUnits.empty() || P < 2)
        return;
    const size_t C = corr.points[0].channelUnits.size();
    size_t k = 0;
    for (size_t p1 = 0; p1 + 1 < P; ++p1)
        for (size_t p2 = p1 + 1; p2 < P; ++p2)
            for (size_t c = 0; c < C; ++c) {
                // A pair list shorter than the pairs needs is used as far as it goes.
                if (k + 1 >= corr.pairUnits.size())
                    return;
                const T* A = data + int64_t(p1) * pointStride + int64_t(c) * channelStride;
                const T* B = data + int64_t(p2) * pointStride + int64_t(c) * channelStride;
                correlateUnit<T>(corr.pairUnits[k], A, B, n, sampleStride);
                correlateUnit<T>(corr.pairUnits[k + 1], B, A, n, sampleStride);
                k += 2;
            }
}

#define QV_LAGC_INSTANTIATE(T)                                                                                  \
    template void FcsIntervalRec::addCross<T>(const T*, const T*, int64_t, int64_t, double*);                   \
    template void FcsIntervalRec::addAuto<T>(const T*, int64_t, int64_t, double*);                              \
    template void correlateUnit<T>(LagUnit&, const T*, const T*, int64_t, int64_t);                             \
    template void correlatePoint<T>(LagPoint&, const T*, int64_t, int64_t, int64_t);                            \
    template void correlatePointsAndPairs<T>(LagCorrelation&, const T*, int64_t, int64_t, int64_t, int64_t);
QV_LAGC_INSTANTIATE(uint8_t)
QV_LAGC_INSTANTIATE(int8_t)
QV_LAGC_INSTANTIATE(uint16_t)
QV_LAGC_INSTANTIATE(int16_t)
QV_LAGC_INSTANTIATE(float)
#undef QV_LAGC_INSTANTIATE

}  // namespace qv::scanfcs
