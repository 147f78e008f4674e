// The AVX-512 form (F and BW), built with -mavx512bw and chosen at run time.
#include "fcs/correlationLagsSimd.h"

#include <immintrin.h>

namespace {

struct LanesAvx512 {
    using R = __m512i;
    static constexpr int kLanes = 32;
    static constexpr int kPairs = 32 / 2;
    static R load(const int16_t* p) { return _mm512_loadu_si512(p); }
    static void store(int32_t* p, R v) { _mm512_storeu_si512(p, v); }
    static R zero() { return _mm512_setzero_si512(); }
    static R ones() { return _mm512_set1_epi16(1); }
    static R madd(R a, R b) { return _mm512_madd_epi16(a, b); }
    static void store16(int16_t* p, R v) { _mm512_storeu_si512(p, v); }
    static R min16(R a, R b) { return _mm512_min_epi16(a, b); }
    static R max16(R a, R b) { return _mm512_max_epi16(a, b); }
    static R add(R a, R b) { return _mm512_add_epi32(a, b); }
};

} // namespace

void qv::corr::lagProductSums16Avx512(const int16_t* direct, const int16_t* lead, int64_t n, const int64_t* lags,
                                   int nLags, int64_t flushEvery, int64_t* products, int64_t* leadSums)
{
    lagsimd::lagSumsFor<LanesAvx512>(direct, lead, n, lags, nLags, flushEvery, products, leadSums);
}

void qv::corr::lagScan16Avx512(const int16_t* x, int64_t n, int64_t* sum, int32_t* lo, int32_t* hi)
{
    lagsimd::scan<LanesAvx512>(x, n, sum, lo, hi);
}

void qv::corr::windowSumsNonNegative16Avx512(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                        const int64_t* L, int count, double* products, double* sumCur,
                                        double* sumLagged)
{
    lagsimd::windowSumsNonNegative<LanesAvx512>(direct, lead, n, w, L, count, products, sumCur, sumLagged);
}

void qv::corr::windowProductsNonNegative16Avx512(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                            const int64_t* L, int count, double* products)
{
    lagsimd::windowProductsNonNegative<LanesAvx512>(direct, lead, n, w, L, count, products);
}
