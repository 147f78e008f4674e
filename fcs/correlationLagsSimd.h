#pragma once
// The body of the multi-lag product sums, over a vector of 16-bit lanes V (included by the three
// sources of correlationLags.h, each with its own instruction set).

#include "fcs/correlationLags.h"

#include <cstdint>

namespace qv::corr::lagsimd {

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

template <class V>
void windowSums(const double* direct, const double* lead, int64_t n, int64_t w, int64_t L,
                       double* products, double* sumCur, double* sumLagged)
{
    Quad p = {0, 0, 0, 0}, sc = {0, 0, 0, 0}, sl = {0, 0, 0, 0};
    const double* dHi = direct + 1;
    const double* dLo = direct + 1 - w;
    const double* lHi = lead + 1 - L;
    const double* lLo = lead + 1 - L - w;
    const int64_t n4 = n - n % 4;
    for (int64_t i = 0; i < n4; i += 4) {
        Quad dh, dl, lh, ll;
        loadQuad<V>(dh, dHi + i);
        loadQuad<V>(dl, dLo + i);
        loadQuad<V>(lh, lHi + i);
        loadQuad<V>(ll, lLo + i);
        const Quad cur = dh - dl;
        const Quad lag = lh - ll;
        // Rounded product, then the sum: the file is built without contraction into FMA.
        const Quad prod = cur * lag;
        p = p + prod;
        sc = sc + cur;
        sl = sl + lag;
    }
    double p0 = p[0];
    for (int64_t i = n4; i < n; ++i) {
        const double cur = dHi[i] - dLo[i];
        const double lag = lHi[i] - lLo[i];
        const double prod = cur * lag;
        p0 = p0 + prod;
        sc[0] += cur;
        sl[0] += lag;
    }
    products[0] = p0;
    products[1] = p[1];
    products[2] = p[2];
    products[3] = p[3];
    *sumCur = (sc[0] + sc[1]) + (sc[2] + sc[3]);
    *sumLagged = (sl[0] + sl[1]) + (sl[2] + sl[3]);
}

} // namespace qv::corr::lagsimd
