#pragma once
// The body of the multi-lag product sums, over a vector of 16-bit lanes V (included by the three
// sources of correlationLags.h, each with its own instruction set).

#include "fcs/correlationLags.h"

#include <algorithm>
#include <cstdint>

namespace qv::corr::lagsimd {

// Calls f.template operator()<K>() with K = count, for the 1 to 4 lags a kernel takes at once;
// any other count does nothing.
template <class F>
inline void forLagCount(int count, F&& f)
{
    switch (count) {
    case 1:
        return f.template operator()<1>();
    case 2:
        return f.template operator()<2>();
    case 3:
        return f.template operator()<3>();
    case 4:
        return f.template operator()<4>();
    default:
        return;
    }
}

// Adds the 32-bit lanes of v into the 64-bit sums acc.
template <class V>
inline void flushInto(int64_t* acc, typename V::R v)
{
    int32_t lanes[V::kPairs];
    V::store(lanes, v);
    for (int l = 0; l < V::kPairs; ++l)
        acc[l] += lanes[l];
}

template <class V, int K, bool kLead>
void lagSums(const int16_t* direct, const int16_t* lead, int64_t n, const int64_t* lags, int64_t flushEvery,
             int64_t* products, int64_t* leadSums)
{
    using R = typename V::R;
    constexpr int W = V::kLanes;
    const int16_t* from[K];
    for (int k = 0; k < K; ++k)
        from[k] = lead - lags[k];
    int64_t p64[K][V::kPairs] = {}, l64[K][V::kPairs] = {};
    const R ones = V::ones();
    const int64_t nv = n / W;
    // A lane of lead sums takes at most 65,536 a vector. (No library templates here: an inline
    // copy built for this instruction set could be the one the linker keeps for every caller.)
    flushEvery = flushEvery < 1 ? 1 : flushEvery > 32767 ? 32767 : flushEvery;
    for (int64_t v0 = 0; v0 < nv; v0 += flushEvery) {
        const int64_t v1 = nv - v0 < flushEvery ? nv : v0 + flushEvery;
        R pa[K], la[K];
        for (int k = 0; k < K; ++k) {
            pa[k] = V::zero();
            la[k] = V::zero();
        }
        for (int64_t v = v0; v < v1; ++v) {
            const R d = V::load(direct + v * W);
            for (int k = 0; k < K; ++k) {
                const R a = V::load(from[k] + v * W);
                pa[k] = V::add(pa[k], V::madd(d, a));
                if constexpr (kLead)
                    la[k] = V::add(la[k], V::madd(a, ones));
            }
        }
        for (int k = 0; k < K; ++k) {
            flushInto<V>(p64[k], pa[k]);
            if constexpr (kLead)
                flushInto<V>(l64[k], la[k]);
        }
    }
    for (int k = 0; k < K; ++k) {
        int64_t p = 0, l = 0;
        for (int i = 0; i < V::kPairs; ++i) {
            p += p64[k][i];
            l += l64[k][i];
        }
        for (int64_t j = nv * W; j < n; ++j) {
            const int32_t y = from[k][j];
            p += int64_t(int32_t(direct[j]) * y);
            l += y;
        }
        products[k] = p;
        if constexpr (kLead)
            leadSums[k] = l;
    }
}

template <class V>
void scan(const int16_t* x, int64_t n, int64_t* sum, int32_t* lo, int32_t* hi)
{
    using R = typename V::R;
    constexpr int W = V::kLanes;
    const R ones = V::ones();
    R mn = V::zero(), mx = V::zero();
    int64_t acc[V::kPairs] = {};
    const int64_t nv = n / W;
    // Pair sums stay within 32 bits for 32,767 vectors.
    for (int64_t v0 = 0; v0 < nv; v0 += 32767) {
        const int64_t v1 = nv - v0 < 32767 ? nv : v0 + 32767;
        R s = V::zero();
        for (int64_t v = v0; v < v1; ++v) {
            const R d = V::load(x + v * W);
            s = V::add(s, V::madd(d, ones));
            mn = V::min16(mn, d);
            mx = V::max16(mx, d);
        }
        flushInto<V>(acc, s);
    }
    int16_t lanes[W];
    int32_t l = 0, h = 0;
    V::store16(lanes, mn);
    for (int i = 0; i < W; ++i)
        l = lanes[i] < l ? lanes[i] : l;
    V::store16(lanes, mx);
    for (int i = 0; i < W; ++i)
        h = lanes[i] > h ? lanes[i] : h;
    int64_t total = 0;
    for (int i = 0; i < V::kPairs; ++i)
        total += acc[i];
    for (int64_t j = nv * W; j < n; ++j) {
        total += x[j];
        l = x[j] < l ? x[j] : l;
        h = x[j] > h ? x[j] : h;
    }
    *sum = total;
    *lo = l;
    *hi = h;
}

template <class V, bool kLead>
void lagSumsOf(const int16_t* direct, const int16_t* lead, int64_t n, const int64_t* lags, int nLags,
               int64_t flushEvery, int64_t* products, int64_t* leadSums)
{
    switch (nLags) {
    case 1:
        return lagSums<V, 1, kLead>(direct, lead, n, lags, flushEvery, products, leadSums);
    case 2:
        return lagSums<V, 2, kLead>(direct, lead, n, lags, flushEvery, products, leadSums);
    case 3:
        return lagSums<V, 3, kLead>(direct, lead, n, lags, flushEvery, products, leadSums);
    case 4:
        return lagSums<V, 4, kLead>(direct, lead, n, lags, flushEvery, products, leadSums);
    default:
        return;
    }
}

template <class V>
void lagSumsFor(const int16_t* direct, const int16_t* lead, int64_t n, const int64_t* lags, int nLags,
                int64_t flushEvery, int64_t* products, int64_t* leadSums)
{
    if (leadSums)
        lagSumsOf<V, true>(direct, lead, n, lags, nLags, flushEvery, products, leadSums);
    else
        lagSumsOf<V, false>(direct, lead, n, lags, nLags, flushEvery, products, leadSums);
}

} // namespace qv::corr::lagsimd

namespace qv::corr::lagsimd {

// Four doubles, in whatever registers the instruction set has (two SSE2 registers or one AVX2).
typedef double Quad __attribute__((vector_size(32)));

// Templates on the lanes of the including file, so that no copy built for one instruction set
// stands in for another's.
// (Out through a reference: a 32-byte vector returned by value would change the SSE2 ABI.)
template <class V>
void loadQuad(Quad& q, const double* p)
{
    __builtin_memcpy(&q, p, sizeof q);
}

// K records at once, so that their chains of additions overlap.
template <class V, int K>
void windowSumsOf(const double* direct, const double* lead, int64_t n, const int64_t* w, const int64_t* L,
                  double* products, double* sumCur, double* sumLagged)
{
    Quad p[K], sc[K], sl[K];
    const double *dHi[K], *dLo[K], *lHi[K], *lLo[K];
    for (int k = 0; k < K; ++k) {
        p[k] = Quad{0, 0, 0, 0};
        sc[k] = p[k];
        sl[k] = p[k];
        dHi[k] = direct + 1;
        dLo[k] = direct + 1 - w[k];
        lHi[k] = lead + 1 - L[k];
        lLo[k] = lead + 1 - L[k] - w[k];
    }
    const int64_t n4 = n - n % 4;
    for (int64_t i = 0; i < n4; i += 4) {
        for (int k = 0; k < K; ++k) {
            Quad dh, dl, lh, ll;
            loadQuad<V>(dh, dHi[k] + i);
            loadQuad<V>(dl, dLo[k] + i);
            loadQuad<V>(lh, lHi[k] + i);
            loadQuad<V>(ll, lLo[k] + i);
            const Quad cur = dh - dl;
            const Quad lag = lh - ll;
            // Rounded product, then the sum: the file is built without contraction into FMA.
            const Quad prod = cur * lag;
            p[k] = p[k] + prod;
            sc[k] = sc[k] + cur;
            sl[k] = sl[k] + lag;
        }
    }
    for (int k = 0; k < K; ++k) {
        double p0 = p[k][0];
        for (int64_t i = n4; i < n; ++i) {
            const double cur = dHi[k][i] - dLo[k][i];
            const double lag = lHi[k][i] - lLo[k][i];
            const double prod = cur * lag;
            p0 = p0 + prod;
            sc[k][0] += cur;
            sl[k][0] += lag;
        }
        products[4 * k] = p0;
        products[4 * k + 1] = p[k][1];
        products[4 * k + 2] = p[k][2];
        products[4 * k + 3] = p[k][3];
        sumCur[k] = (sc[k][0] + sc[k][1]) + (sc[k][2] + sc[k][3]);
        sumLagged[k] = (sl[k][0] + sl[k][1]) + (sl[k][2] + sl[k][3]);
    }
}

template <class V>
void windowSums(const double* direct, const double* lead, int64_t n, const int64_t* w, const int64_t* L, int count,
                double* products, double* sumCur, double* sumLagged)
{
    forLagCount(count, [&]<int K>() { windowSumsOf<V, K>(direct, lead, n, w, L, products, sumCur, sumLagged); });
}

// Eight doubles: one AVX-512 register, two AVX2 or four SSE2 ones.
typedef double Oct __attribute__((vector_size(64)));

template <class V>
void loadOct(Oct& q, const double* p)
{
    __builtin_memcpy(&q, p, sizeof q);
}

template <class V>
double octSum(const Oct& q)
{
    return ((q[0] + q[1]) + (q[2] + q[3])) + ((q[4] + q[5]) + (q[6] + q[7]));
}

// K records at once; the direct window's upper end is shared by all of them.
template <class V, int K>
void windowSumsNonNegativeOf(const double* direct, const double* lead, int64_t n, const int64_t* w, const int64_t* L,
                             double* products, double* sumCur, double* sumLagged)
{
    Oct p[K], sc[K], sl[K];
    const double* dHi = direct + 1;
    const double *dLo[K], *lHi[K], *lLo[K];
    for (int k = 0; k < K; ++k) {
        p[k] = Oct{0, 0, 0, 0, 0, 0, 0, 0};
        sc[k] = p[k];
        sl[k] = p[k];
        dLo[k] = direct + 1 - w[k];
        lHi[k] = lead + 1 - L[k];
        lLo[k] = lead + 1 - L[k] - w[k];
    }
    const int64_t n8 = n - n % 8;
    for (int64_t i = 0; i < n8; i += 8) {
        Oct dh;
        loadOct<V>(dh, dHi + i);
        for (int k = 0; k < K; ++k) {
            Oct dl, lh, ll;
            loadOct<V>(dl, dLo[k] + i);
            loadOct<V>(lh, lHi[k] + i);
            loadOct<V>(ll, lLo[k] + i);
            const Oct cur = dh - dl;
            const Oct lag = lh - ll;
            p[k] = p[k] + cur * lag;
            sc[k] = sc[k] + cur;
            sl[k] = sl[k] + lag;
        }
    }
    for (int k = 0; k < K; ++k) {
        double pt = 0, ct = 0, lt = 0;
        for (int64_t i = n8; i < n; ++i) {
            const double cur = dHi[i] - dLo[k][i];
            const double lag = lHi[k][i] - lLo[k][i];
            pt += cur * lag;
            ct += cur;
            lt += lag;
        }
        products[k] = octSum<V>(p[k]) + pt;
        sumCur[k] = octSum<V>(sc[k]) + ct;
        sumLagged[k] = octSum<V>(sl[k]) + lt;
    }
}

template <class V>
void windowSumsNonNegative(const double* direct, const double* lead, int64_t n, const int64_t* w, const int64_t* L,
                           int count, double* products, double* sumCur, double* sumLagged)
{
    forLagCount(count, [&]<int K>() { windowSumsNonNegativeOf<V, K>(direct, lead, n, w, L, products, sumCur, sumLagged); });
}

} // namespace qv::corr::lagsimd


namespace qv::corr::lagsimd {

// Four records at once, one chain of additions each; the direct window's upper end is shared.
template <class V, int K>
void windowProductsNonNegativeOf(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                 const int64_t* L, double* products)
{
    Quad p[K];
    const double* dHi = direct + 1;
    const double *dLo[K], *lHi[K], *lLo[K];
    for (int k = 0; k < K; ++k) {
        p[k] = Quad{0, 0, 0, 0};
        dLo[k] = direct + 1 - w[k];
        lHi[k] = lead + 1 - L[k];
        lLo[k] = lead + 1 - L[k] - w[k];
    }
    const int64_t n4 = n - n % 4;
    for (int64_t i = 0; i < n4; i += 4) {
        Quad dh;
        loadQuad<V>(dh, dHi + i);
        for (int k = 0; k < K; ++k) {
            Quad dl, lh, ll;
            loadQuad<V>(dl, dLo[k] + i);
            loadQuad<V>(lh, lHi[k] + i);
            loadQuad<V>(ll, lLo[k] + i);
            p[k] = p[k] + (dh - dl) * (lh - ll);
        }
    }
    for (int k = 0; k < K; ++k) {
        double pt = 0;
        for (int64_t i = n4; i < n; ++i)
            pt += (dHi[i] - dLo[k][i]) * (lHi[k][i] - lLo[k][i]);
        products[k] = ((p[k][0] + p[k][1]) + (p[k][2] + p[k][3])) + pt;
    }
}

template <class V>
void windowProductsNonNegative(const double* direct, const double* lead, int64_t n, const int64_t* w,
                               const int64_t* L, int count, double* products)
{
    forLagCount(count, [&]<int K>() { windowProductsNonNegativeOf<V, K>(direct, lead, n, w, L, products); });
}

} // namespace qv::corr::lagsimd


namespace qv::corr::lagsimd {

// K records at once over the 32-bit cumulative sums; the products of the even and the odd 32-bit
// lanes go into 64-bit lanes. V gives the 32/64-bit integer lane operations.
template <class V, int K>
void windowProducts32Of(const uint32_t* direct, const uint32_t* lead, int64_t n, const int64_t* w, const int64_t* L,
                        uint64_t* products)
{
    using R = typename V::R;
    constexpr int kStep = sizeof(R) / 4;
    const uint32_t* dHi = direct + 1;
    const uint32_t *dLo[K], *lHi[K], *lLo[K];
    R acc[K];
    for (int k = 0; k < K; ++k) {
        dLo[k] = direct + 1 - w[k];
        lHi[k] = lead + 1 - L[k];
        lLo[k] = lead + 1 - L[k] - w[k];
        acc[k] = V::zero();
    }
    const int64_t nv = n - n % kStep;
    for (int64_t i = 0; i < nv; i += kStep) {
        const R dh = V::load32(dHi + i);
        for (int k = 0; k < K; ++k) {
            const R cur = V::sub32(dh, V::load32(dLo[k] + i));
            const R lag = V::sub32(V::load32(lHi[k] + i), V::load32(lLo[k] + i));
            acc[k] = V::add64(acc[k], V::mulEven32(cur, lag));
            acc[k] = V::add64(acc[k], V::mulEven32(V::oddToEven32(cur), V::oddToEven32(lag)));
        }
    }
    for (int k = 0; k < K; ++k) {
        uint64_t lanes[kStep / 2];
        V::store64(lanes, acc[k]);
        uint64_t total = 0;
        for (const uint64_t v : lanes)
            total += v;
        for (int64_t i = nv; i < n; ++i)
            total += uint64_t(dHi[i] - dLo[k][i]) * uint64_t(lHi[k][i] - lLo[k][i]);
        products[k] = total;
    }
}

template <class V>
void windowProducts32(const uint32_t* direct, const uint32_t* lead, int64_t n, const int64_t* w, const int64_t* L,
                      int count, uint64_t* products)
{
    forLagCount(count, [&]<int K>() { windowProducts32Of<V, K>(direct, lead, n, w, L, products); });
}

} // namespace qv::corr::lagsimd

namespace qv::corr::lagsimd {

// K lags of the three units of two channels at once (correlationLags.h): each window of either
// channel is formed once for the units that use it.
template <class V, int K>
void windowProductsPair32Of(const uint32_t* a, const uint32_t* b, int64_t n, const int64_t* w, const int64_t* L,
                            uint64_t* products)
{
    using R = typename V::R;
    constexpr int kStep = sizeof(R) / 4;
    const uint32_t* aHi = a + 1;
    const uint32_t* bHi = b + 1;
    const uint32_t *aLo[K], *bLo[K], *aLagHi[K], *aLagLo[K], *bLagHi[K], *bLagLo[K];
    R accA[K], accB[K], accX[K];
    for (int k = 0; k < K; ++k) {
        aLo[k] = a + 1 - w[k];
        bLo[k] = b + 1 - w[k];
        aLagHi[k] = a + 1 - L[k];
        aLagLo[k] = a + 1 - L[k] - w[k];
        bLagHi[k] = b + 1 - L[k];
        bLagLo[k] = b + 1 - L[k] - w[k];
        accA[k] = V::zero();
        accB[k] = V::zero();
        accX[k] = V::zero();
    }
    const int64_t nv = n - n % kStep;
    for (int64_t i = 0; i < nv; i += kStep) {
        const R ah = V::load32(aHi + i);
        const R bh = V::load32(bHi + i);
        for (int k = 0; k < K; ++k) {
            const R curA = V::sub32(ah, V::load32(aLo[k] + i));
            const R curB = V::sub32(bh, V::load32(bLo[k] + i));
            const R lagA = V::sub32(V::load32(aLagHi[k] + i), V::load32(aLagLo[k] + i));
            const R lagB = V::sub32(V::load32(bLagHi[k] + i), V::load32(bLagLo[k] + i));
            const R curAOdd = V::oddToEven32(curA), curBOdd = V::oddToEven32(curB);
            const R lagAOdd = V::oddToEven32(lagA), lagBOdd = V::oddToEven32(lagB);
            accA[k] = V::add64(accA[k], V::mulEven32(curA, lagA));
            accA[k] = V::add64(accA[k], V::mulEven32(curAOdd, lagAOdd));
            accB[k] = V::add64(accB[k], V::mulEven32(curB, lagB));
            accB[k] = V::add64(accB[k], V::mulEven32(curBOdd, lagBOdd));
            accX[k] = V::add64(accX[k], V::mulEven32(curB, lagA));
            accX[k] = V::add64(accX[k], V::mulEven32(curBOdd, lagAOdd));
        }
    }
    for (int k = 0; k < K; ++k) {
        const R* accs[3] = {&accA[k], &accB[k], &accX[k]};
        for (int u = 0; u < 3; ++u) {
            uint64_t lanes[kStep / 2];
            V::store64(lanes, *accs[u]);
            uint64_t total = 0;
            for (const uint64_t v : lanes)
                total += v;
            const uint32_t* directHi = u == 0 ? aHi : bHi;
            const uint32_t* directLo = u == 0 ? aLo[k] : bLo[k];
            const uint32_t* lagHi = u == 1 ? bLagHi[k] : aLagHi[k];
            const uint32_t* lagLo = u == 1 ? bLagLo[k] : aLagLo[k];
            for (int64_t i = nv; i < n; ++i)
                total += uint64_t(directHi[i] - directLo[i]) * uint64_t(lagHi[i] - lagLo[i]);
            products[3 * k + u] = total;
        }
    }
}

template <class V>
void windowProductsPair32(const uint32_t* a, const uint32_t* b, int64_t n, const int64_t* w, const int64_t* L,
                          int count, uint64_t* products)
{
    forLagCount(count, [&]<int K>() { windowProductsPair32Of<V, K>(a, b, n, w, L, products); });
}

} // namespace qv::corr::lagsimd

namespace qv::corr::lagsimd {

// Adds the 32-bit lanes of v, sign-extended, into the 64-bit lanes acc.
template <class V>
inline typename V::R addWide(typename V::R acc, typename V::R v)
{
    const typename V::R sign = V::sign32(v);
    return V::add64(V::add64(acc, V::lo32(v, sign)), V::hi32(v, sign));
}

// The most vectors from v0 on whose pairs of deviation products a 32-bit lane holds: a window
// of w samples in [0, largest] moves by at most largest a step and never by more than w·largest,
// so the deviations of vector v (steps below (v + 1)·W) stay within min((v + 1)·W, w)·largest,
// and the early vectors of a chunk, whose windows have had little time to move, take many.
// (V's lanes, not their count, name it: each instruction set's copy stays its own.)
template <class V>
int64_t deviationFlushEnd(int64_t v0, int64_t nv, int64_t wMax, int32_t largest)
{
    constexpr int64_t W = V::kLanes;
    int64_t total = 0, v = v0;
    for (; v < nv; ++v) {
        const int64_t reach = std::min<int64_t>(std::min((v + 1) * W, wMax) * int64_t(largest), 32767);
        const int64_t bound = 2 * reach * reach;
        if (v > v0 && total + bound > 2147483647)
            break;
        total += bound;
        // From here on every vector has the same bound: the rest of the run at once.
        if ((v + 1) * W >= wMax || reach == 32767) {
            const int64_t more = bound > 0 ? (2147483647 - total) / bound : nv;
            return std::min(nv, v + 1 + more);
        }
    }
    return v;
}

template <class V, int K>
void windowDeviationProductsPair16Of(const uint16_t* a, const uint16_t* b, int64_t n, const int64_t* w,
                                     const int64_t* L, int32_t largest, int64_t* products)
{
    using R = typename V::R;
    constexpr int W = V::kLanes;
    const uint16_t* aHi = a + 1;
    const uint16_t* bHi = b + 1;
    const uint16_t *aLo[K], *bLo[K], *aLagHi[K], *aLagLo[K], *bLagHi[K], *bLagLo[K];
    // The windows at the first step, (hi - lo) wrapping in 16 bits: a deviation is then two
    // subtractions, and the four constants of a record leave registers for the sums.
    R aCur0[K], bCur0[K], aLag0[K], bLag0[K];
    for (int k = 0; k < K; ++k) {
        aLo[k] = a + 1 - w[k];
        bLo[k] = b + 1 - w[k];
        aLagHi[k] = a + 1 - L[k];
        aLagLo[k] = a + 1 - L[k] - w[k];
        bLagHi[k] = b + 1 - L[k];
        bLagLo[k] = b + 1 - L[k] - w[k];
        aCur0[k] = V::set16(uint16_t(aHi[0] - aLo[k][0]));
        bCur0[k] = V::set16(uint16_t(bHi[0] - bLo[k][0]));
        aLag0[k] = V::set16(uint16_t(aLagHi[k][0] - aLagLo[k][0]));
        bLag0[k] = V::set16(uint16_t(bLagHi[k][0] - bLagLo[k][0]));
    }
    R wide[K][3];
    for (int k = 0; k < K; ++k)
        for (int u = 0; u < 3; ++u)
            wide[k][u] = V::zero();
    const int64_t nv = n / W;
    int64_t wMax = 1;
    for (int k = 0; k < K; ++k)
        wMax = std::max(wMax, w[k]);
    for (int64_t v0 = 0, v1 = 0; v0 < nv; v0 = v1) {
        v1 = deviationFlushEnd<V>(v0, nv, wMax, largest);
        R acc[K][3];
        for (int k = 0; k < K; ++k)
            for (int u = 0; u < 3; ++u)
                acc[k][u] = V::zero();
        for (int64_t v = v0; v < v1; ++v) {
            const int64_t i = v * W;
            const R ha = V::load16u(aHi + i);
            const R hb = V::load16u(bHi + i);
            for (int k = 0; k < K; ++k) {
                const R curA = V::sub16(V::sub16(ha, V::load16u(aLo[k] + i)), aCur0[k]);
                const R curB = V::sub16(V::sub16(hb, V::load16u(bLo[k] + i)), bCur0[k]);
                const R lagA = V::sub16(V::sub16(V::load16u(aLagHi[k] + i), V::load16u(aLagLo[k] + i)), aLag0[k]);
                const R lagB = V::sub16(V::sub16(V::load16u(bLagHi[k] + i), V::load16u(bLagLo[k] + i)), bLag0[k]);
                acc[k][0] = V::add(acc[k][0], V::madd(curA, lagA));
                acc[k][1] = V::add(acc[k][1], V::madd(curB, lagB));
                acc[k][2] = V::add(acc[k][2], V::madd(curB, lagA));
            }
        }
        for (int k = 0; k < K; ++k)
            for (int u = 0; u < 3; ++u)
                wide[k][u] = addWide<V>(wide[k][u], acc[k][u]);
    }
    for (int k = 0; k < K; ++k)
        for (int u = 0; u < 3; ++u) {
            uint64_t lanes[sizeof(R) / 8];
            V::store64(lanes, wide[k][u]);
            uint64_t total = 0;
            for (const uint64_t x : lanes)
                total += x;
            const uint16_t* dHi = u == 0 ? aHi : bHi;
            const uint16_t* dLo = u == 0 ? aLo[k] : bLo[k];
            const uint16_t* lHi = u == 1 ? bLagHi[k] : aLagHi[k];
            const uint16_t* lLo = u == 1 ? bLagLo[k] : aLagLo[k];
            const uint16_t d0 = uint16_t(dHi[0] - dLo[0]), l0 = uint16_t(lHi[0] - lLo[0]);
            for (int64_t i = nv * W; i < n; ++i) {
                const int32_t cur = int16_t(uint16_t(uint16_t(dHi[i] - dLo[i]) - d0));
                const int32_t lag = int16_t(uint16_t(uint16_t(lHi[i] - lLo[i]) - l0));
                total += uint64_t(int64_t(cur * lag));
            }
            products[3 * k + u] = int64_t(total);
        }
}

template <class V>
void windowDeviationProductsPair16(const uint16_t* a, const uint16_t* b, int64_t n, const int64_t* w,
                                   const int64_t* L, int count, int32_t largest, int64_t* products)
{
    forLagCount(count, [&]<int K>() { windowDeviationProductsPair16Of<V, K>(a, b, n, w, L, largest, products); });
}

} // namespace qv::corr::lagsimd
