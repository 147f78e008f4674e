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
