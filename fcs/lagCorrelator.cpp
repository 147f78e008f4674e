#include "fcs/lagCorrelator.h"

#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <vector>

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

// Both variants in one pass. With one signal (Auto, b == a) the sums of the current samples and
// windows are kept in the A fields the other variant leaves free: the delayed and current sums
// are, by mode, (sumA, sumB) or (sumA, firstA) in mode 0 and (sumA, sumB) or (firstA, sumA) in
// the moving-window modes; the current window is accB or accA.
template <class T, bool Auto>
void lagcAdd(FcsIntervalRec& r, const T* a, const T* b, int64_t n, int64_t s, double* out)
{
    if (n <= 0)
        return;
    const int64_t L = r.lag;
    if (r.mode != 1 && int64_t(r.count) + n <= L) {
        r.count += int32_t(n);
        return;
    }
    if (r.mode == 1) {
        const int64_t W = lagcBinWidth(r.lag);
        for (int64_t i = 0; i < n; ++i) {
            r.accA += double(a[i * s]);
            if constexpr (!Auto)
                r.accB += double(b[i * s]);
            if (++r.count % W != 0)
                continue;
            if (r.count == W) {
                r.firstA = r.lastA = r.accA;
                if constexpr (!Auto)
                    r.firstB = r.lastB = r.accB;
            } else {
                r.sumAB += r.lastA * (Auto ? r.accA : r.accB);
                r.sumA += r.lastA;
                if constexpr (!Auto)
                    r.sumB += r.lastB;
                r.lastA = r.accA;
                if constexpr (!Auto)
                    r.lastB = r.accB;
            }
            r.accA = r.accB = 0;
        }
        const int64_t K = r.count / W;
        if (K >= 2) {
            // The sum of the B bins 2 ... K, times the sum of the A bins 1 ... K - 1.
            const double D = Auto ? (r.sumA - r.firstA + r.lastA) * r.sumA : (r.sumB - r.firstB + r.lastB) * r.sumA;
            *out = D == 0 ? 0.0 : double(K - 1) * r.sumAB / D - 1.0;
        }
        return;
    }
    const bool direct = r.mode == 0;
    const int64_t w = direct ? 1 : lagcWindow(r.lag, r.mode);
    double& delayedSum = Auto && !direct ? r.firstA : r.sumA;
    double& currentSum = !Auto ? r.sumB : direct ? r.firstA : r.sumA;
    double& currentWindow = Auto ? r.accA : r.accB;
    for (int64_t i = 0; i < n; ++i, ++r.count) {
        const int64_t t = r.count;
        if (t < L)
            continue;
        if (direct) {
            const double x = double(a[(i - L) * s]), y = double(b[i * s]);
            r.sumAB += x * y;
            delayedSum += x;
            currentSum += y;
            continue;
        }
        r.lastA += double(a[(i - L) * s]);
        currentWindow += double(b[i * s]);
        if (t < L + w - 1)
            continue;
        r.sumAB += r.lastA * currentWindow;
        delayedSum += r.lastA;
        currentSum += currentWindow;
        r.lastA -= double(a[(i - L - w + 1) * s]);
        currentWindow -= double(b[(i - w + 1) * s]);
    }
    // The products formed: one per sample from t = L (direct) or t = L + w - 1 (windows) on.
    const int64_t products = direct ? int64_t(r.count) - L : int64_t(r.count) - (w + L - 1);
    // One signal in direct mode: a delayed sum that is not above 0 has no value; in every mode
    // a current sum of 0 has none either (0 / 0 otherwise).
    const bool none = delayedSum == 0 || currentSum == 0 || (Auto && direct && !(delayedSum > 0));
    *out = none ? 0.0 : double(products) * r.sumAB / (delayedSum * currentSum) - 1.0;
}

// Direct lags of one unit, four lag channels at a time from samples already made doubles: the
// four channels' sums are independent, so the processor keeps twelve of them going at once where
// one channel alone waits on each addition. Each channel adds the same products in the same
// order as lagcAdd. x[i] is sample i of the leading signal (i from the lowest index any channel
// reads), y[i] of the other; i0[k] the first sample at which channel k forms a product.
template <bool Auto>
void lagcDirectGroup(FcsIntervalRec* const* r, int lanes, const double* x, const double* y, const int64_t* i0,
                     int64_t n)
{
    double sab[4] = {0, 0, 0, 0}, del[4] = {0, 0, 0, 0}, cur[4] = {0, 0, 0, 0};
    const double* xs[4] = {x, x, x, x};
    int64_t from = 0;
    for (int k = 0; k < lanes; ++k) {
        sab[k] = r[k]->sumAB;
        del[k] = r[k]->sumA;
        cur[k] = Auto ? r[k]->firstA : r[k]->sumB;
        xs[k] = x - r[k]->lag;
        from = std::max(from, i0[k]);
    }
    // Each channel alone up to the sample where all four form products.
    for (int k = 0; k < lanes; ++k)
        for (int64_t i = i0[k]; i < from; ++i) {
            sab[k] += xs[k][i] * y[i];
            del[k] += xs[k][i];
            cur[k] += y[i];
        }
    if (lanes == 4) {
        double sab0 = sab[0], sab1 = sab[1], sab2 = sab[2], sab3 = sab[3];
        double del0 = del[0], del1 = del[1], del2 = del[2], del3 = del[3];
        double cur0 = cur[0], cur1 = cur[1], cur2 = cur[2], cur3 = cur[3];
        const double *x0 = xs[0], *x1 = xs[1], *x2 = xs[2], *x3 = xs[3];
        for (int64_t i = from; i < n; ++i) {
            const double v = y[i];
            sab0 += x0[i] * v;
            sab1 += x1[i] * v;
            sab2 += x2[i] * v;
            sab3 += x3[i] * v;
            del0 += x0[i];
            del1 += x1[i];
            del2 += x2[i];
            del3 += x3[i];
            cur0 += v;
            cur1 += v;
            cur2 += v;
            cur3 += v;
        }
        sab[0] = sab0, sab[1] = sab1, sab[2] = sab2, sab[3] = sab3;
        del[0] = del0, del[1] = del1, del[2] = del2, del[3] = del3;
        cur[0] = cur0, cur[1] = cur1, cur[2] = cur2, cur[3] = cur3;
    } else {
        for (int k = 0; k < lanes; ++k)
            for (int64_t i = from; i < n; ++i) {
                sab[k] += xs[k][i] * y[i];
                del[k] += xs[k][i];
                cur[k] += y[i];
            }
    }
    for (int k = 0; k < lanes; ++k) {
        r[k]->sumAB = sab[k];
        r[k]->sumA = del[k];
        (Auto ? r[k]->firstA : r[k]->sumB) = cur[k];
    }
}

// What lagcAdd does after its loop in direct mode: the count moved on and the value formed.
template <bool Auto>
void lagcDirectValue(FcsIntervalRec& r, int64_t n, double* out)
{
    r.count += int32_t(n);
    const int64_t products = int64_t(r.count) - r.lag;
    const double delayedSum = r.sumA, currentSum = Auto ? r.firstA : r.sumB;
    const bool none = delayedSum == 0 || currentSum == 0 || (Auto && !(delayedSum > 0));
    *out = none ? 0.0 : double(products) * r.sumAB / (delayedSum * currentSum) - 1.0;
}

// A unit whose lag channels are all direct ones with the same sample count and lags not below
// 0 takes the grouped path; others lagcAdd channel by channel.
bool lagcGroupable(const LagUnit& unit, size_t m)
{
    const int32_t count = unit.lagChannels[0].count;
    for (size_t i = 0; i < m; ++i) {
        const FcsIntervalRec& r = unit.lagChannels[i];
        if (r.mode != 0 || r.lag < 0 || r.count != count)
            return false;
    }
    return true;
}

template <class T>
void lagcDirectUnit(LagUnit& unit, size_t m, const T* a, const T* b, int64_t n, int64_t s)
{
    if (n <= 0)
        return;
    const int64_t count = unit.lagChannels[0].count;
    // The first sample of each channel's products; channels without any this batch only count.
    std::vector<int64_t> first(m);
    int64_t lowest = 0;  // the lowest sample index read, at or before the batch start
    for (size_t i = 0; i < m; ++i) {
        FcsIntervalRec& r = unit.lagChannels[i];
        if (count + n <= r.lag) {
            first[i] = -1;
            continue;
        }
        first[i] = std::max<int64_t>(0, r.lag - count);
        lowest = std::min(lowest, first[i] - r.lag);
    }
    std::vector<double> xs(size_t(n - lowest)), ys(b ? size_t(n) : 0);
    for (int64_t i = lowest; i < n; ++i)
        xs[size_t(i - lowest)] = double(a[i * s]);
    for (int64_t i = 0; i < int64_t(ys.size()); ++i)
        ys[size_t(i)] = double(b[i * s]);
    const double* x = xs.data() - lowest;
    const double* y = b ? ys.data() : x;
    std::vector<size_t> active;
    for (size_t i = 0; i < m; ++i) {
        if (first[i] >= 0)
            active.push_back(i);
        else
            unit.lagChannels[i].count += int32_t(n);
    }
    const size_t groups = (active.size() + 3) / 4;
    dispatch_apply(groups, dispatch_get_global_queue(0, 0), [&](size_t g) {
        FcsIntervalRec* r[4] = {};
        int64_t i0[4] = {};
        const int lanes = int(std::min<size_t>(4, active.size() - 4 * g));
        for (int k = 0; k < lanes; ++k) {
            r[k] = &unit.lagChannels[active[4 * g + size_t(k)]];
            i0[k] = first[active[4 * g + size_t(k)]];
        }
        if (b)
            lagcDirectGroup<false>(r, lanes, x, y, i0, n);
        else
            lagcDirectGroup<true>(r, lanes, x, y, i0, n);
        for (int k = 0; k < lanes; ++k) {
            double* out = &unit.corrValues[active[4 * g + size_t(k)]];
            if (b)
                lagcDirectValue<false>(*r[k], n, out);
            else
                lagcDirectValue<true>(*r[k], n, out);
        }
    });
}

}  // namespace

template <class T>
void FcsIntervalRec::addCross(const T* a, const T* b, int64_t n, int64_t s, double* out)
{
    lagcAdd<T, false>(*this, a, b, n, s, out);
}

template <class T>
void FcsIntervalRec::addAuto(const T* a, int64_t n, int64_t s, double* out)
{
    lagcAdd<T, true>(*this, a, a, n, s, out);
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
    if (lagcGroupable(unit, m)) {
        lagcDirectUnit(unit, m, a, b, n, stride);
    } else {
        dispatch_apply(m, dispatch_get_global_queue(0, 0), [&](size_t i) {
            if (b)
                unit.lagChannels[i].addCross(a, b, n, stride, &unit.corrValues[i]);
            else
                unit.lagChannels[i].addAuto(a, n, stride, &unit.corrValues[i]);
        });
    }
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
