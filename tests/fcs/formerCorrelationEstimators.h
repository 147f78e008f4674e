#pragma once
// The correlation estimators' block loop as it was before the mode-0 sums of 16-bit samples took
// several lags per pass (one record and one tile at a time, lead sums formed with the products),
// kept to compare the new loop with, bit for bit. Only the sums of a block are here; the feed
// (start skip, segments) is unchanged.

#include "fcs/Correlation.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace formercorr {

using qv::Correlation;
using qv::corr::FcsIntervalRec;
using qv::corr::FcsUnit;
using qv::corr::Point;


// 16-bit samples sum exactly in 64-bit integers (products formed as 32-bit integers); floats
// in double.
template <class T>
struct SumOf {
    using type = double;
    using product = double;
};
template <>
struct SumOf<int16_t> {
    using type = int64_t;
    using product = int32_t;
};
// The binned traces of scanning FCS (sums of several 16-bit samples) could overflow 64-bit
// product sums: doubles.
template <>
struct SumOf<int32_t> {
    using type = double;
    using product = double;
};

// Contiguous 16-bit samples, the common case: integer sums vectorise as they stand (built also
// for AVX2 there; exact integers either way, so the test keeps the plain form).
inline void productSums16(const int16_t* direct, const int16_t* lead, int64_t n, int64_t* sums)
{
    int64_t p = 0, l = 0, d = 0;
    for (int64_t j = 0; j < n; ++j) {
        const int32_t x = direct[j];
        const int32_t y = lead[j];
        p += int64_t(x * y);
        l += y;
        d += x;
    }
    sums[0] = p;
    sums[1] = l;
    sums[2] = d;
}

// Four independent lanes let the compiler keep several sums in flight (and vectorise the
// integer ones); the lanes are added at the end.
template <class T>
void productSums(const T* direct, const T* lead, int64_t n, int64_t s, double& products, double& sumLead,
                 double& sumDirect)
{
    if constexpr (std::is_same_v<T, int16_t>) {
        if (s == 1) {
            int64_t sums[3];
            productSums16(direct, lead, n, sums);
            products += double(sums[0]);
            sumLead += double(sums[1]);
            sumDirect += double(sums[2]);
            return;
        }
    }
    using A = typename SumOf<T>::type;
    using P = typename SumOf<T>::product;
    A p[4] = {}, l[4] = {}, d[4] = {};
    int64_t j = 0;
    if (s == 1) {
        for (; j + 4 <= n; j += 4)
            for (int k = 0; k < 4; ++k) {
                const P x = P(direct[j + k]);
                const P y = P(lead[j + k]);
                p[k] += A(x * y);
                l[k] += A(y);
                d[k] += A(x);
            }
    }
    for (; j < n; ++j) {
        const P x = P(direct[j * s]);
        const P y = P(lead[j * s]);
        p[0] += A(x * y);
        l[0] += A(y);
        d[0] += A(x);
    }
    products += double((p[0] + p[1]) + (p[2] + p[3]));
    sumLead += double((l[0] + l[1]) + (l[2] + l[3]));
    sumDirect += double((d[0] + d[1]) + (d[2] + d[3]));
}

template <class T>
double plainSum(const T* x, int64_t n, int64_t s)
{
    typename SumOf<T>::type acc = 0;
    for (int64_t j = 0; j < n; ++j)
        acc += x[j * s];
    return double(acc);
}

inline int64_t windowOf(const FcsIntervalRec& r)
{
    const int64_t w = int64_t(r.lag) / r.mode;
    return w < 2 ? 1 : w;
}

// Advances the sums by one block. b null: one channel.
template <class T>
void stepRecord(FcsIntervalRec& r, const T* a, const T* b, int64_t n, int64_t s)
{
    const int64_t L = r.lag;
    if (L < 1 || n <= 0) {
        r.seen += std::max<int64_t>(n, 0);
        return;
    }
    if (r.mode == 0) {
        const int64_t j0 = std::max<int64_t>(0, L - r.seen);
        if (j0 < n) {
            if (b)
                productSums(b + j0 * s, a + (j0 - L) * s, n - j0, s, r.products, r.sumLead, r.sumDirectB);
            else
                productSums(a + j0 * s, a + (j0 - L) * s, n - j0, s, r.products, r.sumLead, r.sumDirect);
        }
        r.seen += n;
        return;
    }
    if (r.mode == 1) {
        int64_t j = 0;
        while (j < n) {
            const int64_t take = std::min(L - r.seen % L, n - j);
            r.cur += plainSum(a + j * s, take, s);
            if (b)
                r.curB += plainSum(b + j * s, take, s);
            r.seen += take;
            j += take;
            if (r.seen % L != 0)
                continue;
            if (r.seen == L) {
                r.sumDirect = r.cur;
                r.lagged = r.cur;
                r.firstB = r.curB;
                r.laggedB = r.curB;
            } else if (b) {
                r.products += r.curB * r.lagged;
                r.sumLead += r.lagged;
                r.sumDirectB += r.laggedB;
                r.lagged = r.cur;
                r.laggedB = r.curB;
            } else {
                r.products += r.cur * r.lagged;
                r.sumLead += r.lagged;
                r.lagged = r.cur;
            }
            r.cur = 0;
            r.curB = 0;
        }
        return;
    }
    const int64_t w = windowOf(r);
    using A = typename SumOf<T>::type;
    const T* direct = b ? b : a;
    // Window sums of whole samples: 64-bit integers for 16-bit data (a short dependency chain,
    // and exact), doubles for floats. The sums over products run in four lanes.
    A cur = A(b ? r.curB : r.cur);
    A lagged = A(r.lagged);
    int64_t j = std::max<int64_t>(0, L - r.seen);
    // Windows still filling: no product yet.
    const int64_t full = std::clamp<int64_t>(L + w - 1 - r.seen, j, n);
    for (; j < full; ++j) {
        cur += A(direct[j * s]);
        lagged += A(a[(j - L) * s]);
    }
    double products[4] = {};
    A sumCur[4] = {}, sumLagged[4] = {};
    for (; j + 4 <= n; j += 4)
        for (int k = 0; k < 4; ++k) {
            const int64_t i = j + k;
            cur += A(direct[i * s]);
            lagged += A(a[(i - L) * s]);
            products[k] += double(cur) * double(lagged);
            sumCur[k] += cur;
            sumLagged[k] += lagged;
            cur -= A(direct[(i - w + 1) * s]);
            lagged -= A(a[(i - L - w + 1) * s]);
        }
    for (; j < n; ++j) {
        cur += A(direct[j * s]);
        lagged += A(a[(j - L) * s]);
        products[0] += double(cur) * double(lagged);
        sumCur[0] += cur;
        sumLagged[0] += lagged;
        cur -= A(direct[(j - w + 1) * s]);
        lagged -= A(a[(j - L - w + 1) * s]);
    }
    r.products += (products[0] + products[1]) + (products[2] + products[3]);
    const double cSum = double((sumCur[0] + sumCur[1]) + (sumCur[2] + sumCur[3]));
    const double lSum = double((sumLagged[0] + sumLagged[1]) + (sumLagged[2] + sumLagged[3]));
    if (b) {
        r.curB = double(cur);
        r.sumLead += lSum;
        r.sumDirectB += cSum;
    } else {
        r.cur = double(cur);
        r.sumLead += cSum;
        r.sumDirect += lSum;
    }
    r.lagged = double(lagged);
    r.seen += n;
}

// G of a record from its sums; false while it has no value yet.
inline bool evaluate(const FcsIntervalRec& r, bool cross, double* g)
{
    const double L = double(r.lag);
    if (r.lag < 1)
        return false;
    if (r.mode == 1) {
        const int64_t m = r.seen / r.lag;
        if (m < 2)
            return false;
        const double d = ((cross ? r.sumDirectB - r.firstB + r.laggedB : r.lagged + r.sumLead - r.sumDirect)) *
                         r.sumLead;
        *g = d == 0 ? 0.0 : double(m - 1) * r.products / d - 1.0;
        return true;
    }
    // The number of products formed.
    const double products = r.mode == 0 ? double(r.seen) - L : double(r.seen) - double(windowOf(r)) - L + 1;
    if (products <= 0)
        return false;
    const double direct = cross ? r.sumDirectB : r.sumDirect;
    const bool defined = r.mode == 0 && !cross ? r.sumLead > 0 && direct != 0 : r.sumLead != 0 && direct != 0;
    *g = defined ? products * r.products / (r.sumLead * direct) - 1.0 : 0.0;
    return true;
}

template <class T>
void oneRecord(FcsIntervalRec& r, const T* a, const T* b, int64_t count, int64_t stride, double* out)
{
    stepRecord(r, a, b, count, stride);
    double g = 0;
    if (evaluate(r, b != nullptr, &g))
        *out = g;
}

// Records of a unit are worked in groups; each group walks the block in tiles so that the
// direct samples of a tile are read from cache by every lag of the group.
constexpr int64_t kRecordsPerItem = 8;
constexpr int64_t kTileSteps = 8192;

template <class T>
void stepUnit(FcsUnit& u, const T* a, const T* b, int64_t n, int64_t s)
{
    if (u.g.empty())
        return;
    const int64_t nRec = int64_t(std::min(u.intervals.size(), u.g.size()));
    const int64_t items = (nRec + kRecordsPerItem - 1) / kRecordsPerItem;
    dispatch_apply(size_t(items), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t item) {
        const int64_t r0 = int64_t(item) * kRecordsPerItem;
        const int64_t r1 = std::min(nRec, r0 + kRecordsPerItem);
        for (int64_t t0 = 0; t0 < n; t0 += kTileSteps) {
            const int64_t len = std::min(kTileSteps, n - t0);
            for (int64_t r = r0; r < r1; ++r)
                stepRecord(u.intervals[size_t(r)], a + t0 * s, b ? b + t0 * s : nullptr, len, s);
        }
        for (int64_t r = r0; r < r1; ++r) {
            double g = 0;
            if (evaluate(u.intervals[size_t(r)], b != nullptr, &g))
                u.g[size_t(r)] = g;
        }
    });
    double peak = 0;
    for (int64_t r = 0; r < nRec; ++r)
        peak = std::max(peak, u.g[size_t(r)]);
    u.peak = peak;
    if (nRec > 0)
        u.sampleCount = uint64_t(std::max<int64_t>(u.intervals[0].seen, 0));
}

template <class T>
void accumulate(Correlation& c, const T* base, int64_t count, int64_t ss, int64_t co, int64_t ps)
{
    const auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    dispatch_apply(c.points.size(), queue, [&](size_t i) {
        Point& p = *c.points[i];
        const T* bi = base + int64_t(i) * ps;
        const size_t nUnits = p.units.size();
        const size_t extra = nUnits >= 2 ? 1 : 0;
        dispatch_apply(nUnits + extra, queue, [&](size_t k) {
            if (k < nUnits)
                stepUnit(*p.units[k], bi + int64_t(k) * co, static_cast<const T*>(nullptr), count, ss);
            else
                stepUnit(static_cast<FcsUnit&>(p.cross), bi, bi + co, count, ss);
        });
    });
    if (c.crossUnits.empty() || c.points.size() < 2)
        return;
    size_t next = 0;
    const size_t nPoints = c.points.size();
    for (size_t i = 0; i < nPoints; ++i)
        for (size_t j = i + 1; j < nPoints; ++j) {
            const size_t nChannels = c.points[i]->units.size();
            for (size_t k = 0; k < nChannels; ++k) {
                const T* a = base + int64_t(i) * ps + int64_t(k) * co;
                const T* b = base + int64_t(j) * ps + int64_t(k) * co;
                if (next < c.crossUnits.size())
                    stepUnit(*c.crossUnits[next++], a, b, count, ss);
                if (next < c.crossUnits.size())
                    stepUnit(*c.crossUnits[next++], b, a, count, ss);
            }
        }
}

} // namespace formercorr
