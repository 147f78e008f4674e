#include "fcs/correlationEstimators.h"

#include "fcs/correlationLags.h"
#include "image/filters/kernelSupport.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::corr {

namespace {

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

// Contiguous 16-bit samples, the common case: integer sums vectorise as they stand, and the
// function is also built for AVX2, chosen when the program loads on processors that have it.
__attribute__((target_clones("avx2", "default"))) void productSums16(const int16_t* direct, const int16_t* lead,
                                                                      int64_t n, int64_t* sums)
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

int64_t windowOf(const FcsIntervalRec& r)
{
    const int64_t w = int64_t(r.lag) / r.mode;
    return w < 2 ? 1 : w;
}

// Mode 1 over n steps: sumA(j, take) and sumB(j, take) give the sums of the samples j .. j+take-1
// of each channel (B only when cross).
template <class SumA, class SumB>
void stepBins(FcsIntervalRec& r, int64_t n, bool cross, const SumA& sumA, const SumB& sumB)
{
    const int64_t L = r.lag;
    // Steps into the current bin, kept as it goes (one division a call, not one a bin).
    int64_t inBin = r.seen % L;
    // The record's sums go through the loop in locals: the bin sums are read from doubles that
    // might be the record's own, so with the record's fields each bin would wait for the stores
    // of the one before. The same operations in the same order: the same doubles.
    int64_t seen = r.seen;
    double cur = r.cur, curB = r.curB, products = r.products, sumLead = r.sumLead, sumDirect = r.sumDirect,
           sumDirectB = r.sumDirectB, lagged = r.lagged, laggedB = r.laggedB, firstB = r.firstB;
    int64_t j = 0;
    while (j < n) {
        const int64_t take = std::min(L - inBin, n - j);
        cur += sumA(j, take);
        if (cross)
            curB += sumB(j, take);
        seen += take;
        j += take;
        inBin += take;
        if (inBin != L)
            continue;
        inBin = 0;
        if (seen == L) {
            sumDirect = cur;
            lagged = cur;
            firstB = curB;
            laggedB = curB;
        } else if (cross) {
            products += curB * lagged;
            sumLead += lagged;
            sumDirectB += laggedB;
            lagged = cur;
            laggedB = curB;
        } else {
            products += cur * lagged;
            sumLead += lagged;
            lagged = cur;
        }
        cur = 0;
        curB = 0;
    }
    r.seen = seen;
    r.cur = cur;
    r.curB = curB;
    r.products = products;
    r.sumLead = sumLead;
    r.sumDirect = sumDirect;
    r.sumDirectB = sumDirectB;
    r.lagged = lagged;
    r.laggedB = laggedB;
    r.firstB = firstB;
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
        stepBins(r, n, b != nullptr, [&](int64_t j, int64_t take) { return plainSum(a + j * s, take, s); },
                 [&](int64_t j, int64_t take) { return plainSum(b + j * s, take, s); });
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
bool evaluate(const FcsIntervalRec& r, bool cross, double* g)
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
constexpr int64_t kRecordsPerItem = 32;
constexpr int64_t kTileSteps = 8192;
static_assert(kTileSteps <= kLagTileMax);

using LagSums16 = void (*)(const int16_t*, const int16_t*, int64_t, const int64_t*, int, int64_t, int64_t*,
                           int64_t*);
using LagScan16 = void (*)(const int16_t*, int64_t, int64_t*, int32_t*, int32_t*);

struct LagKernels16 {
    LagSums16 sums;
    LagScan16 scan;
};

LagKernels16 lagKernels16()
{
    static const bool avx512bw = __builtin_cpu_supports("avx512bw");
    if (avx512bw && qvkernel::useAvx512())
        return {lagProductSums16Avx512, lagScan16Avx512};
    if (qvkernel::useAvx2())
        return {lagProductSums16Avx2, lagScan16Avx2};
    return {lagProductSums16Sse2, lagScan16Sse2};
}

// One tile of contiguous 16-bit samples for the records [r0, r1) of a unit: the mode-0 records
// whose lag lies wholly within the samples seen take their sums from the multi-lag kernel, which
// reads each direct vector once for several lags; every other record steps on its own. Each
// record receives the same integer sums of the tile as a step of its own would give, so its
// double sums grow by the same values in the same order. With leadPrefix (leadPrefix[i] -
// leadPrefix[k] = the sum of a[k..i), indexes from the tile's first step) a lead sum is two
// look-ups for the lags that reach back no further than prefixFrom (<= 0); with it (and
// directPrefix, the same over b, for a cross unit) so is each bin of mode 1.
// Running sums of a tile's channels, exact integers in doubles: a[i] - a[k] is the sum of the
// lead samples k .. i-1 (indexes from the tile's first step), held for aFrom <= k <= i <= n;
// b the same for B (null for one channel, or when no record needs it).
struct TileRunningSums {
    const double* a = nullptr;
    int64_t aFrom = 0;
    const double* b = nullptr;
    int64_t bFrom = 0;
    // No sample under the running sums is negative.
    bool nonNegative = false;
    // With them, qa[k] - qa[j] = the sum of a[j .. k) (and qb the same over b), wrapping in
    // 64 bits: exact for the differences the window sums need.
    const uint64_t* qa = nullptr;
    const uint64_t* qb = nullptr;
    // With them, the same running sums as a and b wrapping in 32 bits, and the largest sample
    // under them (the window sums of up to 2^31 / largest samples then fit in 32 bits).
    const uint32_t* a32 = nullptr;
    const uint32_t* b32 = nullptr;
    int32_t largest = 0;
    // With them, the same running sums again wrapping in 16 bits.
    const uint16_t* a16 = nullptr;
    const uint16_t* b16 = nullptr;
};

// Sliding-window records (mode k > 1) whose windows are all full, over a tile, from the running
// sums: the same integer window sums as the steps of stepRecord, the same products in the same
// lanes, so the same doubles. Up to kLagsPerCall records a pass.
using WindowSums16 = void (*)(const double*, const double*, int64_t, const int64_t*, const int64_t*, int, double*,
                              double*, double*);

// Without negative samples the product sums need no order (see correlationLags.h).
WindowSums16 windowSumsKernel(bool nonNegative)
{
    static const bool avx512f = __builtin_cpu_supports("avx512f");
    if (nonNegative && avx512f && qvkernel::useAvx512())
        return windowSumsNonNegative16Avx512;
    if (qvkernel::useAvx2())
        return nonNegative ? windowSumsNonNegative16Avx2 : windowSums16Avx2;
    return nonNegative ? windowSumsNonNegative16Sse2 : windowSums16Sse2;
}

using WindowProducts16 = void (*)(const double*, const double*, int64_t, const int64_t*, const int64_t*, int,
                                  double*);

using WindowProducts32 = void (*)(const uint32_t*, const uint32_t*, int64_t, const int64_t*, const int64_t*, int,
                                  uint64_t*);

WindowProducts32 windowProducts32Kernel()
{
    return qvkernel::useAvx2() ? windowProducts32Avx2 : windowProducts32Sse2;
}

WindowProducts16 windowProductsKernel()
{
    static const bool avx512f = __builtin_cpu_supports("avx512f");
    if (avx512f && qvkernel::useAvx512())
        return windowProductsNonNegative16Avx512;
    if (qvkernel::useAvx2())
        return windowProductsNonNegative16Avx2;
    return windowProductsNonNegative16Sse2;
}

// The sum of the window sums x[i + 1] - x[i + 1 - w] over the steps i in [0, n) of a tile, whose
// running sums x have the sums q (q[k] - q[j] = the sum of x[j .. k)): exact integers.
int64_t windowSumExact(const uint64_t* q, int64_t n, int64_t w)
{
    return int64_t((q[n + 1] - q[1]) - (q[n + 1 - w] - q[1 - w]));
}

double windowSumTotal(const uint64_t* q, int64_t n, int64_t w) { return double(windowSumExact(q, n, w)); }

// qDirect and qLead (both or neither): the sums of the running sums (TileRunningSums), from which
// the sums of the window sums come without a pass over the tile.
// Products of window sums formed in 32 and 64 bits hold exactly when no window sum can reach
// 2^31 and n of the largest products stay below 2^63.
bool productsFitIn64(int64_t n, int64_t w, int32_t largest)
{
    const double top = double(w) * double(largest);
    return top < 2147483648.0 && double(n) * top * top < 9.2e18;
}

// A sliding-window record after a tile of n steps (windows w of lag L, all full): with lanes null,
// tileSum is the tile's one product sum of samples without negatives (exact while below 2^53;
// from 2^53 on, the record's four ordered lanes are formed instead); else lanes holds those four
// lanes. cSum and lSum are the sums of the direct and the lagged window sums. The windows the
// next tile starts from come from the 32-bit running sums where given (they hold them), else
// from the doubles.
void finishWindowTileWith(FcsIntervalRec& r, double tileSum, const double* lanes, const double* direct,
                          const double* lead, int64_t n, int64_t w, int64_t L, bool cross, double cSum, double lSum,
                          double cur, double lagged);

void finishWindowTile(FcsIntervalRec& r, double tileSum, const double* lanes, const double* direct, const double* lead,
                      const uint32_t* direct32, const uint32_t* lead32, int64_t n, int64_t w, int64_t L, bool cross,
                      double cSum, double lSum)
{
    const double cur = direct32 ? double(int32_t(direct32[n] - direct32[n - w + 1])) : direct[n] - direct[n - w + 1];
    const double lagged =
        lead32 ? double(int32_t(lead32[n - L] - lead32[n - L - w + 1])) : lead[n - L] - lead[n - L - w + 1];
    finishWindowTileWith(r, tileSum, lanes, direct, lead, n, w, L, cross, cSum, lSum, cur, lagged);
}

// The same with the windows the next tile starts from given: cur, the sum of the direct samples
// n - w + 1 .. n - 1, and lagged, that of the lead samples n - L - w + 1 .. n - L - 1.
void finishWindowTileWith(FcsIntervalRec& r, double tileSum, const double* lanes, const double* direct,
                          const double* lead, int64_t n, int64_t w, int64_t L, bool cross, double cSum, double lSum,
                          double cur, double lagged)
{
    if (!lanes) {
        if (!(tileSum < 9007199254740992.0)) {
            double p[4], c, l;
            windowSumsKernel(false)(direct, lead, n, &w, &L, 1, p, &c, &l);
            tileSum = (p[0] + p[1]) + (p[2] + p[3]);
        }
        r.products += tileSum;
    } else {
        r.products += (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }
    if (cross) {
        r.curB = cur;
        r.sumLead += lSum;
        r.sumDirectB += cSum;
    } else {
        r.cur = cur;
        r.sumLead += cSum;
        r.sumDirect += lSum;
    }
    r.lagged = lagged;
    r.seen += n;
}

void stepWindows16(FcsIntervalRec* const* recs, int count, const double* direct, const double* lead, int64_t n,
                   bool cross, bool nonNegative, const TileRunningSums* sums)
{
    int64_t L[kLagsPerCall], w[kLagsPerCall];
    for (int k = 0; k < count; ++k) {
        L[k] = recs[k]->lag;
        w[k] = windowOf(*recs[k]);
    }
    const uint64_t* qDirect = sums ? (cross ? sums->qb : sums->qa) : nullptr;
    const uint64_t* qLead = sums ? sums->qa : nullptr;
    const uint32_t* direct32 = sums ? (cross ? sums->b32 : sums->a32) : nullptr;
    const uint32_t* lead32 = sums ? sums->a32 : nullptr;
    bool fit = nonNegative && direct32 && lead32;
    for (int k = 0; k < count && fit; ++k)
        fit = productsFitIn64(n, w[k], sums->largest);
    double products[4 * kLagsPerCall], cSum[kLagsPerCall], lSum[kLagsPerCall];
    if (nonNegative && qDirect && qLead) {
        // The sums of the running sums lie far apart in the history: asked for before the
        // products, they come while the products are formed.
        for (int k = 0; k < count; ++k) {
            __builtin_prefetch(qDirect + n + 1 - w[k]);
            __builtin_prefetch(qDirect + 1 - w[k]);
            for (const int64_t at : {n + 1, int64_t(1), n + 1 - w[k], 1 - w[k]})
                __builtin_prefetch(qLead - L[k] + at);
        }
        if (fit) {
            // Exact integers: below 2^53 they are what the sums in doubles give (see there).
            uint64_t exact[kLagsPerCall];
            windowProducts32Kernel()(direct32, lead32, n, w, L, count, exact);
            for (int k = 0; k < count; ++k)
                products[k] = exact[k] < (uint64_t(1) << 53) ? double(exact[k]) : 9007199254740992.0;
        } else {
            windowProductsKernel()(direct, lead, n, w, L, count, products);
        }
        for (int k = 0; k < count; ++k) {
            cSum[k] = windowSumTotal(qDirect, n, w[k]);
            lSum[k] = windowSumTotal(qLead - L[k], n, w[k]);
        }
    } else {
        windowSumsKernel(nonNegative)(direct, lead, n, w, L, count, products, cSum, lSum);
    }
    for (int k = 0; k < count; ++k)
        finishWindowTile(*recs[k], nonNegative ? products[k] : 0.0, nonNegative ? nullptr : products + 4 * k,
                         direct, lead, fit ? direct32 : nullptr, fit ? lead32 : nullptr, n, w[k], L[k], cross,
                         cSum[k], lSum[k]);
}

void stepTile16(FcsIntervalRec* recs, int64_t nRec, const int16_t* a, const int16_t* b, int64_t n,
                const TileRunningSums* running)
{
    const int16_t* direct = b ? b : a;
    const double* leadPrefix = running ? running->a : nullptr;
    const int64_t prefixFrom = running ? running->aFrom : 0;
    const double* directPrefix = running ? (b ? running->b : running->a) : nullptr;
    const int64_t directFrom = running ? (b ? running->bFrom : running->aFrom) : 0;
    int64_t batch[kRecordsPerItem];
    int nBatch = 0;
    FcsIntervalRec* windows[kRecordsPerItem];
    int nWindows = 0;
    for (int64_t r = 0; r < nRec; ++r) {
        FcsIntervalRec& rec = recs[r];
        if (rec.mode == 0 && rec.lag >= 1 && rec.seen >= rec.lag && n > 0 && nBatch < kRecordsPerItem)
            batch[nBatch++] = r;
        else if (rec.mode == 1 && rec.lag >= 1 && leadPrefix && directPrefix && directFrom <= 0 && prefixFrom <= 0)
            // Bin sums of 16-bit samples are exact integers however they are split, so two
            // look-ups give what the sum over the samples gives.
            stepBins(rec, n, b != nullptr,
                     [&](int64_t j, int64_t take) { return leadPrefix[j + take] - leadPrefix[j]; },
                     [&](int64_t j, int64_t take) { return directPrefix[j + take] - directPrefix[j]; });
        else if (rec.mode > 1 && rec.lag >= 1 && leadPrefix && directPrefix &&
                 rec.seen >= rec.lag + windowOf(rec) - 1 && 1 - rec.lag - windowOf(rec) >= prefixFrom &&
                 1 - windowOf(rec) >= directFrom && windowOf(rec) * n < (int64_t(1) << 37) &&
                 nWindows < kRecordsPerItem)
            // The window sums over a tile then stay below 2^53: exact in doubles.
            windows[nWindows++] = &rec;
        else
            stepRecord(rec, a, b, n, 1);
    }
    for (int i0 = 0; i0 < nWindows; i0 += kLagsPerCall)
        stepWindows16(windows + i0, std::min(kLagsPerCall, nWindows - i0), directPrefix, leadPrefix, n,
                      b != nullptr, running->nonNegative, running);
    if (nBatch == 0)
        return;
    const LagKernels16 kernels = lagKernels16();
    int64_t directSum = 0;
    int32_t lo = 0, hi = 0;
    kernels.scan(direct, n, &directSum, &lo, &hi);
    // A direct sample of -32768 can pair two products of 2^30 and leave 32 bits.
    if (lo == -32768) {
        for (int i = 0; i < nBatch; ++i)
            stepRecord(recs[batch[i]], a, b, n, 1);
        return;
    }
    const int64_t flushEvery = lagFlushInterval(std::max(-lo, hi));
    for (int i0 = 0; i0 < nBatch; i0 += kLagsPerCall) {
        const int count = std::min(kLagsPerCall, nBatch - i0);
        int64_t lags[kLagsPerCall], products[kLagsPerCall], leadSums[kLagsPerCall];
        for (int i = 0; i < count; ++i)
            lags[i] = recs[batch[i0 + i]].lag;
        bool fromPrefix = leadPrefix != nullptr;
        for (int i = 0; i < count; ++i)
            fromPrefix = fromPrefix && -lags[i] >= prefixFrom;
        kernels.sums(direct, a, n, lags, count, flushEvery, products, fromPrefix ? nullptr : leadSums);
        if (fromPrefix)
            for (int i = 0; i < count; ++i)
                leadSums[i] = int64_t(leadPrefix[n - lags[i]] - leadPrefix[-lags[i]]);
        for (int i = 0; i < count; ++i) {
            FcsIntervalRec& rec = recs[batch[i0 + i]];
            rec.products += double(products[i]);
            rec.sumLead += double(leadSums[i]);
            (b ? rec.sumDirectB : rec.sumDirect) += double(directSum);
            rec.seen += n;
        }
    }
}

// Steps per stretch of a block for which the lead channel's running sums are formed (whole
// tiles, so tiles keep their places). They pay while the look-back before a stretch is at most
// kPrefixReachMax times its length.
constexpr int64_t kPrefixSteps = 128 * kTileSteps;
constexpr int64_t kPrefixReachMax = 3;

// The running sums of one channel of a unit's stream over its latest steps: sums[k] is the sum
// of the samples from the history's base up to (not including) step start + k. Whole 16-bit
// samples: the sums are exact integers, held exactly in doubles while below 2^53 (they are
// moved down towards 0 long before).
struct RunningChannel {
    int64_t start = 0;
    int64_t run = 0;
    std::vector<double> sums{0.0};
    // q[k] = the sum of sums[0 .. k), wrapping: one entry more than sums.
    std::vector<uint64_t> q{0, 0};
    // The sums again, wrapping in 32 bits: half the bytes for the window products to read.
    std::vector<uint32_t> s32{0};
    // And wrapping in 16 bits, for the deviations of the windows within a tile.
    std::vector<uint16_t> s16{0};
};

// A sliding-window unit's running sums, kept from one block to the next: a short block then
// needs only its own samples summed, not its records' whole look-back. Steps are counted from
// the stream's first; `end` steps are in.
struct WindowHistory {
    int64_t end = 0;
    bool twoChannels = false;
    int64_t lastNegative = -1;   // the latest step with a negative sample on either channel
    RunningChannel a, b;
    // The largest sample of each stretch appended on either channel, with the step after it.
    std::vector<std::pair<int64_t, int32_t>> largest;

    // The largest sample from step `from` on (0 when none is larger).
    int32_t largestFrom(int64_t from) const
    {
        int32_t m = 0;
        for (const auto& [endStep, value] : largest)
            if (endStep > from)
                m = std::max(m, value);
        return m;
    }
    void dropLargestBefore(int64_t from)
    {
        size_t k = 0;
        while (k < largest.size() && largest[k].first <= from)
            ++k;
        largest.erase(largest.begin(), largest.begin() + ptrdiff_t(k));
    }
};

// Appends the samples [from, to) of a block (x at block step 0) to the channel.
void appendSamples(WindowHistory& h, RunningChannel& ch, const int16_t* x, int64_t from, int64_t to,
                   int64_t firstStep)
{
    if (to <= from)
        return;
    const size_t old = ch.sums.size();
    ch.sums.resize(old + size_t(to - from));
    ch.q.resize(old + 1 + size_t(to - from));
    ch.s32.resize(old + size_t(to - from));
    ch.s16.resize(old + size_t(to - from));
    double* out = ch.sums.data() + old;
    uint16_t* out16 = ch.s16.data() + old;
    uint64_t* q = ch.q.data() + old + 1;
    uint32_t* out32 = ch.s32.data() + old;
    int64_t run = ch.run;
    uint64_t qRun = q[-1];
    int64_t negativeAt = -1;
    int32_t top = 0;
    for (int64_t i = from; i < to; ++i) {
        run += x[i];
        out[i - from] = double(run);
        out32[i - from] = uint32_t(uint64_t(run));
        out16[i - from] = uint16_t(uint64_t(run));
        qRun += uint64_t(run);
        q[i - from] = qRun;
        top = std::max<int32_t>(top, x[i]);
        if (x[i] < 0)
            negativeAt = i;
    }
    ch.run = run;
    if (negativeAt >= 0)
        h.lastNegative = std::max(h.lastNegative, firstStep + negativeAt);
    h.largest.emplace_back(firstStep + to, top);
}

// A channel is trimmed once it holds this many steps beyond its look-back, or as many as the
// look-back when that is shorter.
constexpr int64_t kTrimStepsMax = 4 * kPrefixSteps;

// Keeps the steps from end - reach on, once the channel holds as many again beyond them, up to
// kTrimStepsMax (a channel holds 22 bytes a step: at most twice what it must keep, or 92 MB
// more for the longest look-backs). Each kept step is then moved about once however short the
// blocks are: moving a long look-back every quarter of it cost the many-block stream more than
// its windows' sums did. The sums are moved down to start from 0 when they grow large.
void trimChannel(RunningChannel& ch, int64_t end, int64_t reach)
{
    const int64_t keepFrom = std::max(ch.start, end - reach);
    const int64_t drop = keepFrom - ch.start;
    if (drop <= 0 || drop < std::min(reach + 1, kTrimStepsMax))
        return;
    ch.sums.erase(ch.sums.begin(), ch.sums.begin() + drop);
    ch.q.erase(ch.q.begin(), ch.q.begin() + drop);
    ch.s32.erase(ch.s32.begin(), ch.s32.begin() + drop);
    ch.s16.erase(ch.s16.begin(), ch.s16.begin() + drop);
    ch.start = keepFrom;
    if (std::abs(ch.run) > (int64_t(1) << 50)) {
        const double base = ch.sums.front();
        uint64_t qRun = ch.q.front();
        for (size_t k = 0; k < ch.sums.size(); ++k) {
            ch.sums[k] -= base;
            qRun += uint64_t(int64_t(ch.sums[k]));
            ch.q[k + 1] = qRun;
            ch.s32[k] = uint32_t(uint64_t(int64_t(ch.sums[k])));
            ch.s16[k] = uint16_t(uint64_t(int64_t(ch.sums[k])));
        }
        ch.run -= int64_t(base);
    }
}

// A unit's G after a block, its peak and the steps it has counted.
void finishUnit(FcsUnit& u, bool cross)
{
    const int64_t nRec = int64_t(std::min(u.intervals.size(), u.g.size()));
    for (int64_t r = 0; r < nRec; ++r) {
        double g = 0;
        if (evaluate(u.intervals[size_t(r)], cross, &g))
            u.g[size_t(r)] = g;
    }
    double peak = 0;
    for (int64_t r = 0; r < nRec; ++r)
        peak = std::max(peak, u.g[size_t(r)]);
    u.peak = peak;
    if (nRec > 0)
        u.sampleCount = uint64_t(std::max<int64_t>(u.intervals[0].seen, 0));
}

template <class T>
void stepUnit(FcsUnit& u, const T* a, const T* b, int64_t n, int64_t s)
{
    if (u.g.empty())
        return;
    const int64_t nRec = int64_t(std::min(u.intervals.size(), u.g.size()));
    // Mode-0 groups share their lead samples in cache, and window groups the running sums of
    // neighbouring lags, so they are large; bins share nothing, and smaller groups spread them
    // better over the cores.
    const int64_t perItem = nRec > 0 && u.intervals[0].mode == 1 ? kRecordsPerItem / 4 : kRecordsPerItem;
    const int64_t items = (nRec + perItem - 1) / perItem;
    const auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    // The tiles [c0, c1) of the block, every group of records in parallel.
    // With running sums, sums->a[i] is the running sum at step i of the block.
    const auto stepTiles = [&](int64_t c0, int64_t c1, const TileRunningSums* sums) {
        dispatch_apply(size_t(items), queue, [&](size_t item) {
            const int64_t r0 = int64_t(item) * perItem;
            const int64_t r1 = std::min(nRec, r0 + perItem);
            for (int64_t t0 = c0; t0 < c1; t0 += kTileSteps) {
                const int64_t len = std::min(kTileSteps, c1 - t0);
                if constexpr (std::is_same_v<T, int16_t>) {
                    if (s == 1) {
                        TileRunningSums tile;
                        if (sums) {
                            tile.a = sums->a + t0;
                            tile.aFrom = sums->aFrom - t0;
                            tile.b = sums->b ? sums->b + t0 : nullptr;
                            tile.bFrom = sums->bFrom - t0;
                            tile.nonNegative = sums->nonNegative;
                            tile.qa = sums->qa ? sums->qa + t0 : nullptr;
                            tile.qb = sums->qb ? sums->qb + t0 : nullptr;
                            tile.a32 = sums->a32 ? sums->a32 + t0 : nullptr;
                            tile.b32 = sums->b32 ? sums->b32 + t0 : nullptr;
                            tile.largest = sums->largest;
                        }
                        stepTile16(&u.intervals[size_t(r0)], r1 - r0, a + t0, b ? b + t0 : nullptr, len,
                                   sums ? &tile : nullptr);
                        continue;
                    }
                }
                for (int64_t r = r0; r < r1; ++r)
                    stepRecord(u.intervals[size_t(r)], a + t0 * s, b ? b + t0 * s : nullptr, len, s);
            }
        });
    };
    // How far back the records read the lead channel (mode 0: the lag; windows: lag + window - 1)
    // and B (windows: window - 1), the fewest steps any record has seen, and whether B's running
    // sums are needed.
    int64_t reach = 0, reachB = 0, seen = -1;
    bool sumsOfB = false, any = false, windowed = false;
    if constexpr (std::is_same_v<T, int16_t>) {
        for (int64_t r = 0; r < nRec; ++r) {
            const FcsIntervalRec& rec = u.intervals[size_t(r)];
            if (rec.lag < 1)
                continue;
            any = true;
            seen = seen < 0 ? rec.seen : std::min(seen, rec.seen);
            const int64_t w = rec.mode > 1 ? windowOf(rec) : 0;
            reach = std::max<int64_t>(reach, rec.mode == 0 ? rec.lag : rec.mode > 1 ? rec.lag + w - 1 : 0);
            reachB = std::max<int64_t>(reachB, w > 0 ? w - 1 : 0);
            sumsOfB = sumsOfB || (b && rec.mode >= 1);
            windowed = windowed || rec.mode > 1;
        }
    }
    // Sliding windows of contiguous 16-bit samples keep their running sums from one block to
    // the next; every record has then seen the same steps.
    bool sameSeen = true;
    for (int64_t r = 0; r < nRec; ++r)
        sameSeen = sameSeen && u.intervals[size_t(r)].seen == std::max<int64_t>(seen, 0);
    if (std::is_same_v<T, int16_t> && s == 1 && any && n > 0 && windowed && sameSeen) {
        const bool two = b != nullptr;
        auto* h = static_cast<WindowHistory*>(u.windowHistory.get());
        const int64_t seenBefore = std::max<int64_t>(seen, 0);
        int64_t done = 0;
        try {
            if (!h || h->end != seenBefore || h->twoChannels != two) {
                // Formed again from the samples before the block, as far back as the records read.
                auto fresh = std::make_shared<WindowHistory>();
                fresh->twoChannels = two;
                fresh->end = seenBefore;
                const int64_t backA = std::min(reach, seenBefore), backB = std::min(reachB, seenBefore);
                fresh->a.start = seenBefore - backA;
                fresh->b.start = seenBefore - backB;
                if constexpr (std::is_same_v<T, int16_t>) {
                    appendSamples(*fresh, fresh->a, a, -backA, 0, seenBefore);
                    if (two)
                        appendSamples(*fresh, fresh->b, b, -backB, 0, seenBefore);
                }
                u.windowHistory = fresh;
                h = fresh.get();
            }
            for (int64_t c0 = 0; c0 < n; c0 += kPrefixSteps) {
                const int64_t c1 = std::min(n, c0 + kPrefixSteps);
                if constexpr (std::is_same_v<T, int16_t>) {
                    appendSamples(*h, h->a, a, c0, c1, seenBefore);
                    if (two)
                        appendSamples(*h, h->b, b, c0, c1, seenBefore);
                }
                h->end = seenBefore + c1;
                TileRunningSums sums;
                sums.a = h->a.sums.data() + (seenBefore - h->a.start);
                sums.qa = h->a.q.data() + (seenBefore - h->a.start);
                sums.a32 = h->a.s32.data() + (seenBefore - h->a.start);
                sums.aFrom = h->a.start - seenBefore;
                if (two) {
                    sums.b = h->b.sums.data() + (seenBefore - h->b.start);
                    sums.qb = h->b.q.data() + (seenBefore - h->b.start);
                    sums.b32 = h->b.s32.data() + (seenBefore - h->b.start);
                    sums.bFrom = h->b.start - seenBefore;
                }
                sums.largest = h->largestFrom(std::min(h->a.start, two ? h->b.start : h->a.start));
                sums.nonNegative = h->lastNegative < std::min(h->a.start, two ? h->b.start : h->a.start);
                stepTiles(c0, c1, &sums);
                done = c1;
                trimChannel(h->a, h->end, reach);
                if (two)
                    trimChannel(h->b, h->end, reachB);
                h->dropLargestBefore(std::min(h->a.start, two ? h->b.start : h->a.start));
            }
        } catch (const std::bad_alloc&) {
            // The rest of the block steps without running sums; they are formed again next time.
            u.windowHistory.reset();
            stepTiles(done, n, nullptr);
        }
    } else if (s == 1 && any && n > 0) {
        // Running sums of the lead channel over stretches of the block (and of B for the bins and
        // windows of a cross unit): a mode-0 record's lead sum over a tile is the difference of
        // two of them, and so is a bin or a window. Where the look-back before a stretch is long
        // beside it (many short blocks) the running sums reach back only kPrefixReachMax times
        // its length, and the records that would read before them step as before. A later
        // stretch of the block reaches back into the earlier ones as far as the first stretch
        // may into the samples seen, for windows; a mode-0 lead sum costs less in the kernel
        // than the longer running sums, so for mode 0 every stretch reaches back only as far as
        // the first one. Sums of 16-bit samples over a stretch stay far below 2^53, so doubles
        // hold them exactly.
        if (!windowed) {
            reach = std::min(reach, seen);
            reachB = std::min(reachB, seen);
        }
        // Not shared between calls: a thread waiting for its tiles may be lent another unit.
        std::vector<double> runningA, runningB;
        for (int64_t c0 = 0; c0 < n; c0 += kPrefixSteps) {
            const int64_t c1 = std::min(n, c0 + kPrefixSteps);
            const int64_t lookBack = kPrefixReachMax * (c1 - c0);
            const int64_t from = std::max(c0 - std::min(reach, lookBack), -seen);
            const int64_t fromB = std::max(c0 - std::min(reachB, lookBack), -seen);
            try {
                runningA.resize(size_t(c1 - from + 1));
                if (sumsOfB)
                    runningB.resize(size_t(c1 - fromB + 1));
            } catch (const std::bad_alloc&) {
                stepTiles(c0, c1, nullptr);
                continue;
            }
            // Also whether any sample is negative (their least value and 0).
            const auto fill = [](std::vector<double>& out, const T* x, int64_t lo, int64_t hi) {
                int64_t acc = 0;
                int32_t least = 0;
                out[0] = 0;
                for (int64_t i = lo; i < hi; ++i) {
                    acc += int64_t(x[i]);
                    least = std::min<int32_t>(least, x[i]);
                    out[size_t(i - lo + 1)] = double(acc);
                }
                return least >= 0;
            };
            TileRunningSums sums;
            sums.nonNegative = fill(runningA, a, from, c1);
            sums.a = runningA.data() - from;
            sums.aFrom = from;
            if (sumsOfB) {
                sums.nonNegative = fill(runningB, b, fromB, c1) && sums.nonNegative;
                sums.b = runningB.data() - fromB;
                sums.bFrom = fromB;
            }
            stepTiles(c0, c1, &sums);
        }
    } else {
        stepTiles(0, n, nullptr);
    }
    finishUnit(u, b != nullptr);
}

// Lags of a point's three window units formed in one pass over the running sums.
constexpr int kPairLagsPerCall = 2;

using WindowProductsPair32 = void (*)(const uint32_t*, const uint32_t*, int64_t, const int64_t*, const int64_t*, int,
                                      uint64_t*);

WindowProductsPair32 windowProductsPair32Kernel()
{
    return qvkernel::useAvx2() ? windowProductsPair32Avx2 : windowProductsPair32Sse2;
}

using WindowDeviationProductsPair16 = void (*)(const uint16_t*, const uint16_t*, int64_t, const int64_t*,
                                               const int64_t*, int, int32_t, int64_t*);

WindowDeviationProductsPair16 windowDeviationProductsPair16Kernel()
{
    return qvkernel::useAvx2() ? windowDeviationProductsPair16Avx2 : windowDeviationProductsPair16Sse2;
}

// Chunks shorter than this pay more in their sums than the 16-bit deviations save.
constexpr int64_t kDeviationChunkMin = 256;

// The window sum of c over the w steps up to step i less that up to step s (c the 16-bit running
// sums, indexes from the tile's first step), when it lies within ±32767.
inline int64_t windowMove16(const uint16_t* c, int64_t s, int64_t i, int64_t w)
{
    return int16_t(uint16_t(uint16_t(c[i + 1] - c[s + 1]) - uint16_t(c[i + 1 - w] - c[s + 1 - w])));
}

// The sample of c at step i.
inline int64_t sample16(const uint16_t* c, int64_t i) { return int16_t(uint16_t(c[i + 1] - c[i])); }

// The products of a point's three units over n steps from the deviations of their windows in
// chunks (see windowDeviationProductsPair16): Σ cur·lag over a chunk of m steps is
// Σ (cur - cur0)(lag - lag0) + cur0·Σ lag + lag0·Σ cur - m·cur0·lag0, all exact modulo 2^64.
// No sample is negative and none is above `largest`, so a window moves by at most min(m, w)·largest
// within m steps: the chunks are as short as keeps that within 16 bits. The windows at the first
// step come from each record's own (cur and lagged hold the windows of the step before, less
// their oldest sample); ends[4k + 2u], ends[4k + 2u + 1] get those the next tile starts from.
void windowProductsByDeviation(FcsUnit* const* units, int64_t r0, const TileRunningSums& sa,
                               const TileRunningSums& sb, int64_t n, const int64_t* w, const int64_t* L, int count,
                               int64_t chunk, uint64_t* exact, int64_t* ends)
{
    const int32_t largest = sa.largest > sb.largest ? sa.largest : sb.largest;
    const WindowDeviationProductsPair16 kernel = windowDeviationProductsPair16Kernel();
    const uint16_t* direct16[3] = {sa.a16, sb.a16, sb.a16};
    const uint16_t* lead16[3] = {sa.a16, sb.a16, sa.a16};
    const uint64_t* directQ[3] = {sa.qa, sb.qa, sb.qa};
    const uint64_t* leadQ[3] = {sa.qa, sb.qa, sa.qa};
    uint64_t cur[3 * kLagsPerCall], lag[3 * kLagsPerCall];
    for (int k = 0; k < count; ++k)
        for (int u = 0; u < 3; ++u) {
            const FcsIntervalRec& r = units[u]->intervals[size_t(r0 + k)];
            cur[3 * k + u] = uint64_t(int64_t(u == 2 ? r.curB : r.cur) + sample16(direct16[u], 0));
            lag[3 * k + u] = uint64_t(int64_t(r.lagged) + sample16(lead16[u] - L[k], 0));
            exact[3 * k + u] = 0;
        }
    for (int64_t c0 = 0; c0 < n; c0 += chunk) {
        const int64_t m = std::min(chunk, n - c0);
        int64_t dev[3 * kLagsPerCall];
        kernel(sa.a16 + c0, sb.a16 + c0, m, w, L, count, largest, dev);
        for (int k = 0; k < count; ++k)
            for (int u = 0; u < 3; ++u) {
                const uint64_t sumCur = uint64_t(windowSumExact(directQ[u] + c0, m, w[k]));
                const uint64_t sumLag = uint64_t(windowSumExact(leadQ[u] + c0 - L[k], m, w[k]));
                const uint64_t c = cur[3 * k + u], l = lag[3 * k + u];
                exact[3 * k + u] += uint64_t(dev[3 * k + u]) + c * sumLag + l * sumCur - uint64_t(m) * c * l;
                // The windows at the next chunk's first step, or at the tile's last.
                const int64_t at = c0 + m < n ? c0 + m : n - 1;
                cur[3 * k + u] = c + uint64_t(windowMove16(direct16[u], c0, at, w[k]));
                lag[3 * k + u] = l + uint64_t(windowMove16(lead16[u] - L[k], c0, at, w[k]));
            }
    }
    for (int k = 0; k < count; ++k)
        for (int u = 0; u < 3; ++u) {
            ends[6 * k + 2 * u] = int64_t(cur[3 * k + u]) - sample16(direct16[u], n - w[k]);
            ends[6 * k + 2 * u + 1] = int64_t(lag[3 * k + u]) - sample16(lead16[u], n - L[k] - w[k]);
        }
}

// One tile of the records [r0, r1) of a point's three units (units[0] on channel A, units[1] on B,
// units[2] the cross unit, A leading), sums[k] the running sums of units[k] over the tile: when
// every window of them is full and their products fit in 64 bits, the products of the three units
// come from one pass (each window of a channel read once for the units that use it) and the
// records get the sums stepWindows16 gives them. False, with nothing done, otherwise.
bool stepWindowsTogether(FcsUnit* const* units, int64_t r0, int64_t r1, int64_t n, const TileRunningSums* sums)
{
    const TileRunningSums& sa = sums[0];
    const TileRunningSums& sb = sums[1];
    if (!sa.a || !sb.a || !sa.a32 || !sb.a32 || !sa.qa || !sb.qa || !sa.nonNegative || !sb.nonNegative)
        return false;
    const int32_t largest = std::max(sa.largest, sb.largest);
    const int64_t from = std::max(sa.aFrom, sb.aFrom);
    for (int64_t r = r0; r < r1; ++r) {
        const FcsIntervalRec& rec = units[0]->intervals[size_t(r)];
        const int64_t w = windowOf(rec);
        if (rec.seen < rec.lag + w - 1 || 1 - rec.lag - w < from || w * n >= (int64_t(1) << 37) ||
            !productsFitIn64(n, w, largest))
            return false;
    }
    const WindowProductsPair32 kernel = windowProductsPair32Kernel();
    // Chunks of steps within which no window moves by more than 16 bits hold.
    for (int64_t i0 = r0; i0 < r1; i0 += kPairLagsPerCall) {
        const int count = int(std::min<int64_t>(kPairLagsPerCall, r1 - i0));
        int64_t L[kPairLagsPerCall], w[kPairLagsPerCall], wMax = 1;
        for (int k = 0; k < count; ++k) {
            L[k] = units[0]->intervals[size_t(i0 + k)].lag;
            w[k] = windowOf(units[0]->intervals[size_t(i0 + k)]);
            wMax = std::max(wMax, w[k]);
        }
        // Chunks of steps within which no window moves by more than 16 bits hold: a window of
        // w samples in [0, largest] never moves by more than w·largest, so short windows take
        // the whole tile in one chunk.
        const int64_t chunk = !sa.a16 || !sb.a16                       ? 0
                              : largest == 0 || wMax * largest <= 32767 ? n
                                                                        : std::min<int64_t>(n, 32767 / largest);
        // The sums of the running sums lie far apart in the history: asked for before the
        // products, they come while the products are formed.
        for (int k = 0; k < count; ++k)
            for (const uint64_t* q : {sa.qa, sb.qa}) {
                __builtin_prefetch(q + n + 1 - w[k]);
                __builtin_prefetch(q + 1 - w[k]);
                for (const int64_t at : {n + 1, int64_t(1), n + 1 - w[k], 1 - w[k]})
                    __builtin_prefetch(q - L[k] + at);
            }
        uint64_t exact[3 * kPairLagsPerCall];
        int64_t ends[6 * kPairLagsPerCall];
        const bool byDeviation = chunk >= kDeviationChunkMin;
        if (byDeviation)
            windowProductsByDeviation(units, i0, sa, sb, n, w, L, count, chunk, exact, ends);
        else
            kernel(sa.a32, sb.a32, n, w, L, count, exact);
        for (int k = 0; k < count; ++k) {
            // The sums of the window sums of either channel, at lag 0 and at the record's lag.
            const double curA = windowSumTotal(sa.qa, n, w[k]), curB = windowSumTotal(sb.qa, n, w[k]);
            const double lagA = windowSumTotal(sa.qa - L[k], n, w[k]), lagB = windowSumTotal(sb.qa - L[k], n, w[k]);
            const auto tileSum = [&](int u) {
                const uint64_t e = exact[3 * k + u];
                return e < (uint64_t(1) << 53) ? double(e) : 9007199254740992.0;
            };
            const size_t r = size_t(i0 + k);
            if (byDeviation) {
                const int64_t* e = ends + 6 * k;
                finishWindowTileWith(units[0]->intervals[r], tileSum(0), nullptr, sa.a, sa.a, n, w[k], L[k], false,
                                     curA, lagA, double(e[0]), double(e[1]));
                finishWindowTileWith(units[1]->intervals[r], tileSum(1), nullptr, sb.a, sb.a, n, w[k], L[k], false,
                                     curB, lagB, double(e[2]), double(e[3]));
                finishWindowTileWith(units[2]->intervals[r], tileSum(2), nullptr, sb.a, sa.a, n, w[k], L[k], true,
                                     curB, lagA, double(e[4]), double(e[5]));
                continue;
            }
            finishWindowTile(units[0]->intervals[r], tileSum(0), nullptr, sa.a, sa.a, sa.a32, sa.a32, n, w[k], L[k],
                             false, curA, lagA);
            finishWindowTile(units[1]->intervals[r], tileSum(1), nullptr, sb.a, sb.a, sb.a32, sb.a32, n, w[k], L[k],
                             false, curB, lagB);
            finishWindowTile(units[2]->intervals[r], tileSum(2), nullptr, sb.a, sa.a, sb.a32, sa.a32, n, w[k], L[k],
                             true, curB, lagA);
        }
    }
    return true;
}

// A point's two channel units and their cross unit, when all three hold the same sliding-window
// records at the same steps, step through a block of contiguous 16-bit samples together: the
// channel units keep their running sums (A's in unit 0, B's in unit 1) and the cross unit reads
// theirs, so each channel's history is held and read once. Every record gets the sums a step of
// its own unit would give it. False, with nothing done, for other units.
bool stepPointTogether(Point& p, const int16_t* a, const int16_t* b, int64_t n)
{
    if (p.units.size() != 2 || n <= 0)
        return false;
    FcsUnit* units[3] = {p.units[0].get(), p.units[1].get(), &p.cross};
    const size_t nRec = units[0]->intervals.size();
    for (FcsUnit* u : units)
        if (nRec == 0 || u->intervals.size() != nRec || u->g.size() != nRec)
            return false;
    const int64_t seen = units[0]->intervals[0].seen;
    if (seen < 0)
        return false;
    int64_t reach = 0, reachB = 0;
    for (size_t r = 0; r < nRec; ++r) {
        const FcsIntervalRec& x = units[0]->intervals[r];
        if (x.mode <= 1 || x.lag < 1)
            return false;
        for (const FcsUnit* u : units) {
            const FcsIntervalRec& y = u->intervals[r];
            if (y.mode != x.mode || y.lag != x.lag || y.seen != seen)
                return false;
        }
        reach = std::max<int64_t>(reach, x.lag + windowOf(x) - 1);
        reachB = std::max<int64_t>(reachB, windowOf(x) - 1);
    }
    const int16_t* channel[2] = {a, b};
    const auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    const int64_t items = (int64_t(nRec) + kRecordsPerItem - 1) / kRecordsPerItem;
    // The tiles [c0, c1) of the block, every group of records in parallel; without running sums
    // each unit's records step on their own.
    const auto stepTiles = [&](int64_t c0, int64_t c1, const TileRunningSums* sums) {
        dispatch_apply(size_t(items), queue, [&](size_t item) {
            const int64_t r0 = int64_t(item) * kRecordsPerItem;
            const int64_t r1 = std::min(int64_t(nRec), r0 + kRecordsPerItem);
            for (int64_t t0 = c0; t0 < c1; t0 += kTileSteps) {
                const int64_t len = std::min(kTileSteps, c1 - t0);
                TileRunningSums tile[3];
                if (sums)
                    for (int k = 0; k < 3; ++k) {
                        tile[k] = sums[k];
                        tile[k].a = sums[k].a + t0;
                        tile[k].aFrom = sums[k].aFrom - t0;
                        tile[k].qa = sums[k].qa + t0;
                        tile[k].a32 = sums[k].a32 + t0;
                        tile[k].a16 = sums[k].a16 + t0;
                        if (k == 2) {
                            tile[k].b = sums[k].b + t0;
                            tile[k].bFrom = sums[k].bFrom - t0;
                            tile[k].qb = sums[k].qb + t0;
                            tile[k].b32 = sums[k].b32 + t0;
                        }
                    }
                if (sums && stepWindowsTogether(units, r0, r1, len, tile))
                    continue;
                for (int k = 0; k < 3; ++k)
                    stepTile16(&units[k]->intervals[size_t(r0)], r1 - r0, (k == 1 ? b : a) + t0,
                               k == 2 ? b + t0 : nullptr, len, sums ? &tile[k] : nullptr);
            }
        });
    };
    WindowHistory* h[2] = {};
    int64_t done = 0;
    try {
        for (int c = 0; c < 2; ++c) {
            h[c] = static_cast<WindowHistory*>(units[c]->windowHistory.get());
            if (!h[c] || h[c]->end != seen || h[c]->twoChannels) {
                // Formed again from the samples before the block, as far back as the records read.
                auto fresh = std::make_shared<WindowHistory>();
                fresh->end = seen;
                const int64_t back = std::min(reach, seen);
                fresh->a.start = seen - back;
                fresh->b.start = seen - std::min(reachB, seen);
                appendSamples(*fresh, fresh->a, channel[c], -back, 0, seen);
                units[c]->windowHistory = fresh;
                h[c] = fresh.get();
            }
        }
        // The cross unit reads the channel units' running sums; its own would be formed again
        // should it step alone.
        units[2]->windowHistory.reset();
        for (int64_t c0 = 0; c0 < n; c0 += kPrefixSteps) {
            const int64_t c1 = std::min(n, c0 + kPrefixSteps);
            TileRunningSums sums[3];
            for (int c = 0; c < 2; ++c) {
                appendSamples(*h[c], h[c]->a, channel[c], c0, c1, seen);
                h[c]->end = seen + c1;
                const RunningChannel& ch = h[c]->a;
                sums[c].a = ch.sums.data() + (seen - ch.start);
                sums[c].qa = ch.q.data() + (seen - ch.start);
                sums[c].a32 = ch.s32.data() + (seen - ch.start);
                sums[c].a16 = ch.s16.data() + (seen - ch.start);
                sums[c].aFrom = ch.start - seen;
                sums[c].largest = h[c]->largestFrom(ch.start);
                sums[c].nonNegative = h[c]->lastNegative < ch.start;
            }
            sums[2] = sums[0];
            sums[2].b = sums[1].a;
            sums[2].qb = sums[1].qa;
            sums[2].b32 = sums[1].a32;
            sums[2].bFrom = sums[1].aFrom;
            sums[2].largest = std::max(sums[0].largest, sums[1].largest);
            sums[2].nonNegative = sums[0].nonNegative && sums[1].nonNegative;
            stepTiles(c0, c1, sums);
            done = c1;
            for (WindowHistory* x : h) {
                trimChannel(x->a, x->end, reach);
                x->dropLargestBefore(x->a.start);
            }
        }
    } catch (const std::bad_alloc&) {
        // The rest of the block steps without running sums; they are formed again next time.
        units[0]->windowHistory.reset();
        units[1]->windowHistory.reset();
        stepTiles(done, n, nullptr);
    }
    for (int k = 0; k < 3; ++k)
        finishUnit(*units[k], k == 2);
    return true;
}

template <class T>
void accumulate(Correlation& c, const T* base, int64_t count, int64_t ss, int64_t co, int64_t ps)
{
    const auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    dispatch_apply(c.points.size(), queue, [&](size_t i) {
        Point& p = *c.points[i];
        const T* bi = base + int64_t(i) * ps;
        if constexpr (std::is_same_v<T, int16_t>)
            if (ss == 1 && stepPointTogether(p, bi, bi + co, count))
                return;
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

int64_t clampedSteps(double v)
{
    if (!(v > 0))
        return 0;
    return v >= 9.0e18 ? std::numeric_limits<int64_t>::max() : int64_t(v);
}

const FcsUnit* firstUnit(const Correlation& c)
{
    if (c.points.empty() || c.points.front()->units.empty())
        return nullptr;
    return c.points.front()->units.front().get();
}

int64_t stepsSeen(const Correlation& c)
{
    const FcsUnit* u = firstUnit(c);
    if (!u)
        return 0;
    return u->intervals.empty() ? int64_t(u->sampleCountOf()) : u->intervals.front().seen;
}

} // namespace

void autoCorrelateRecord(FcsIntervalRec& r, const int16_t* x, int64_t count, int64_t stride, double* out)
{
    oneRecord(r, x, static_cast<const int16_t*>(nullptr), count, stride, out);
}

void autoCorrelateRecord(FcsIntervalRec& r, const float* x, int64_t count, int64_t stride, double* out)
{
    oneRecord(r, x, static_cast<const float*>(nullptr), count, stride, out);
}

void crossCorrelateRecord(FcsIntervalRec& r, const int16_t* a, const int16_t* b, int64_t count, int64_t stride,
                          double* out)
{
    oneRecord(r, a, b, count, stride, out);
}

void crossCorrelateRecord(FcsIntervalRec& r, const float* a, const float* b, int64_t count, int64_t stride,
                          double* out)
{
    oneRecord(r, a, b, count, stride, out);
}

void accumulateSamples(Correlation& c, const int16_t* base, int64_t count, int64_t sampleStride,
                       int64_t channelOffset, int64_t pointStride)
{
    accumulate(c, base, count, sampleStride, channelOffset, pointStride);
}

void accumulateSamplesFloat(Correlation& c, const float* base, int64_t count, int64_t sampleStride,
                            int64_t channelOffset, int64_t pointStride)
{
    accumulate(c, base, count, sampleStride, channelOffset, pointStride);
}

int64_t historyNeeded(const Correlation& c)
{
    int64_t h = 0;
    for (const auto& p : c.points)
        for (const auto& u : p->units)
            for (const FcsIntervalRec& r : u->intervals)
                h = std::max<int64_t>(h, r.mode == 1 ? 0 : r.mode == 0 ? r.lag : r.lag + windowOf(r) - 1);
    return h;
}

int64_t stepsCounted(const Correlation& c) { return stepsSeen(c); }

template <class T>
statusT feedStream(CorrelationDivMean& c, const T* base, int64_t count, int64_t ss, int64_t co, int64_t ps)
{
    count = std::max<int64_t>(count, 0);
    const FcsUnit* u0 = firstUnit(c);
    const double tau0 = u0 && !u0->tau.empty() ? u0->tau.front() : 0;
    const double perStep = tau0 > 0 ? 1000.0 / tau0 : 1000.0;
    const int64_t skip = clampedSteps(c.startSkip * perStep);
    const int64_t before = c.samplesSeen;
    c.samplesSeen += count;
    if (c.samplesSeen < skip)
        return 0;
    const int64_t drop = std::max<int64_t>(skip - before, 0);
    base += drop * ss;
    count -= drop;
    if (!(c.segmentLength > 0)) {
        accumulate(c, base, count, ss, co, ps);
        return 0;
    }
    // A segment shorter than one step would never fill.
    const int64_t segSteps = std::max<int64_t>(1, clampedSteps(c.segmentLength * perStep));
    if (c.segmentList.empty()) {
        try {
            c.segmentList.push_back(&c);
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
    }
    Correlation* current = c.segmentList.back();
    statusT status = 0;
    for (;;) {
        const int64_t take = std::clamp<int64_t>(segSteps - stepsSeen(*current), 0, count);
        accumulate(*current, base, take, ss, co, ps);
        if (count <= take)
            break;
        count -= take;
        base += take * ss;
        try {
            auto seg = std::make_unique<Correlation>();
            const double maxLag = u0 && !u0->tau.empty() ? u0->tau.back() : 0;
            seg->setup(int64_t(c.points.size()), int64_t(c.points.front()->units.size()), nullptr, 0, nullptr, false,
                       tau0, maxLag);
            c.segmentList.reserve(c.segmentList.size() + 1);
            c.segments.push_back(std::move(seg));
            c.segmentList.push_back(c.segments.back().get());
            if (c.mean.points.size() != c.points.size()) {
                c.mean.points.clear();
                for (const auto& p : c.points)
                    c.mean.points.push_back(std::make_unique<Point>(*p));
            }
        } catch (const std::bad_alloc&) {
            // The rest of the block has no segment to go into.
            status = kErrNoMemory;
            break;
        }
        current = c.segmentList.back();
    }
    if (!c.segments.empty())
        c.calcMean();
    return status;
}

} // namespace qv::corr

namespace qv {

statusT CorrelationDivMean::addCurveInt16(const int16_t* base, int64_t count, int64_t sampleStride,
                                          int64_t channelOffset, int64_t pointStride)
{
    return corr::feedStream(*this, base, count, sampleStride, channelOffset, pointStride);
}

statusT CorrelationDivMean::addCurveInt32(const int32_t* base, int64_t count, int64_t sampleStride,
                                          int64_t channelOffset, int64_t pointStride)
{
    return corr::feedStream(*this, base, count, sampleStride, channelOffset, pointStride);
}

statusT CorrelationDivMean::scanningFcsAddCurve(const float* base, int64_t count, int64_t sampleStride,
                                                int64_t channelOffset, int64_t pointStride)
{
    return corr::feedStream(*this, base, count, sampleStride, channelOffset, pointStride);
}

} // namespace qv
