// The SSE2 form (every x86-64 processor).
#include "fcs/correlationLagsSimd.h"

#include <emmintrin.h>

namespace {

struct LanesSse2 {
    using R = __m128i;
    static constexpr int kLanes = 8;
    static constexpr int kPairs = 8 / 2;
    static R load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(int32_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static R zero() { return _mm_setzero_si128(); }
    static R ones() { return _mm_set1_epi16(1); }
    static R madd(R a, R b) { return _mm_madd_epi16(a, b); }
    static void store16(int16_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static R min16(R a, R b) { return _mm_min_epi16(a, b); }
    static R max16(R a, R b) { return _mm_max_epi16(a, b); }
    static R add(R a, R b) { return _mm_add_epi32(a, b); }
};

} // namespace

void qv::corr::lagProductSums16Sse2(const int16_t* direct, const int16_t* lead, int64_t n, const int64_t* lags,
                                   int nLags, int64_t flushEvery, int64_t* products, int64_t* leadSums)
{
    lagsimd::lagSumsFor<LanesSse2>(direct, lead, n, lags, nLags, flushEvery, products, leadSums);
}

void qv::corr::lagScan16Sse2(const int16_t* x, int64_t n, int64_t* sum, int32_t* lo, int32_t* hi)
{
    lagsimd::scan<LanesSse2>(x, n, sum, lo, hi);
}

void qv::corr::windowSums16Sse2(const double* direct, const double* lead, int64_t n, const int64_t* w, const int64_t* L,
                              int count, double* products, double* sumCur, double* sumLagged)
{
    lagsimd::windowSums<LanesSse2>(direct, lead, n, w, L, count, products, sumCur, sumLagged);
}

void qv::corr::windowSumsNonNegative16Sse2(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                        const int64_t* L, int count, double* products, double* sumCur,
                                        double* sumLagged)
{
    lagsimd::windowSumsNonNegative<LanesSse2>(direct, lead, n, w, L, count, products, sumCur, sumLagged);
}

void qv::corr::windowProductsNonNegative16Sse2(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                            const int64_t* L, int count, double* products)
{
    lagsimd::windowProductsNonNegative<LanesSse2>(direct, lead, n, w, L, count, products);
}

namespace {

// K records at once; the products of the even and the odd 32-bit lanes go into 64-bit lanes.
template <int K>
void products32Sse2(const uint32_t* direct, const uint32_t* lead, int64_t n, const int64_t* w, const int64_t* L,
                   uint64_t* products)
{
    constexpr int kStep = sizeof(__m128i) / 4;
    const uint32_t* dHi = direct + 1;
    const uint32_t *dLo[K], *lHi[K], *lLo[K];
    __m128i acc[K];
    for (int k = 0; k < K; ++k) {
        dLo[k] = direct + 1 - w[k];
        lHi[k] = lead + 1 - L[k];
        lLo[k] = lead + 1 - L[k] - w[k];
        acc[k] = _mm_setzero_si128();
    }
    const int64_t nv = n - n % kStep;
    for (int64_t i = 0; i < nv; i += kStep) {
        const __m128i dh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dHi + i));
        for (int k = 0; k < K; ++k) {
            const __m128i cur = _mm_sub_epi32(dh, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dLo[k] + i)));
            const __m128i lag = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lHi[k] + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(lLo[k] + i)));
            acc[k] = _mm_add_epi64(acc[k], _mm_mul_epu32(cur, lag));
            acc[k] = _mm_add_epi64(acc[k], _mm_mul_epu32(_mm_srli_epi64(cur, 32), _mm_srli_epi64(lag, 32)));
        }
    }
    for (int k = 0; k < K; ++k) {
        uint64_t lanes[kStep / 2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), acc[k]);
        uint64_t total = 0;
        for (const uint64_t v : lanes)
            total += v;
        for (int64_t i = nv; i < n; ++i)
            total += uint64_t(dHi[i] - dLo[k][i]) * uint64_t(lHi[k][i] - lLo[k][i]);
        products[k] = total;
    }
}

} // namespace

void qv::corr::windowProducts32Sse2(const uint32_t* direct, const uint32_t* lead, int64_t n, const int64_t* w,
                                   const int64_t* L, int count, uint64_t* products)
{
    switch (count) {
    case 1:
        return products32Sse2<1>(direct, lead, n, w, L, products);
    case 2:
        return products32Sse2<2>(direct, lead, n, w, L, products);
    case 3:
        return products32Sse2<3>(direct, lead, n, w, L, products);
    case 4:
        return products32Sse2<4>(direct, lead, n, w, L, products);
    default:
        return;
    }
}
