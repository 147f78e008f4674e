// The AVX2 form, built with -mavx2 and chosen at run time.
#include "fcs/correlationLagsSimd.h"

#include <immintrin.h>

namespace {

struct LanesAvx2 {
    using R = __m256i;
    static constexpr int kLanes = 16;
    static constexpr int kPairs = 16 / 2;
    static R load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(int32_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static R zero() { return _mm256_setzero_si256(); }
    static R ones() { return _mm256_set1_epi16(1); }
    static R madd(R a, R b) { return _mm256_madd_epi16(a, b); }
    static void store16(int16_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static R min16(R a, R b) { return _mm256_min_epi16(a, b); }
    static R max16(R a, R b) { return _mm256_max_epi16(a, b); }
    static R add(R a, R b) { return _mm256_add_epi32(a, b); }
    static R load32(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static R sub32(R a, R b) { return _mm256_sub_epi32(a, b); }
    static R mulEven32(R a, R b) { return _mm256_mul_epu32(a, b); }
    static R oddToEven32(R v) { return _mm256_srli_epi64(v, 32); }
    static R add64(R a, R b) { return _mm256_add_epi64(a, b); }
    static void store64(uint64_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static R load16u(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static R set16(uint16_t v) { return _mm256_set1_epi16(int16_t(v)); }
    static R sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
    static R sign32(R v) { return _mm256_srai_epi32(v, 31); }
    static R lo32(R a, R b) { return _mm256_unpacklo_epi32(a, b); }
    static R hi32(R a, R b) { return _mm256_unpackhi_epi32(a, b); }
};

} // namespace

void qv::corr::lagProductSums16Avx2(const int16_t* direct, const int16_t* lead, int64_t n, const int64_t* lags,
                                   int nLags, int64_t flushEvery, int64_t* products, int64_t* leadSums)
{
    lagsimd::lagSumsFor<LanesAvx2>(direct, lead, n, lags, nLags, flushEvery, products, leadSums);
}

void qv::corr::lagScan16Avx2(const int16_t* x, int64_t n, int64_t* sum, int32_t* lo, int32_t* hi)
{
    lagsimd::scan<LanesAvx2>(x, n, sum, lo, hi);
}

void qv::corr::windowSums16Avx2(const double* direct, const double* lead, int64_t n, const int64_t* w, const int64_t* L,
                              int count, double* products, double* sumCur, double* sumLagged)
{
    lagsimd::windowSums<LanesAvx2>(direct, lead, n, w, L, count, products, sumCur, sumLagged);
}

void qv::corr::windowSumsNonNegative16Avx2(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                        const int64_t* L, int count, double* products, double* sumCur,
                                        double* sumLagged)
{
    lagsimd::windowSumsNonNegative<LanesAvx2>(direct, lead, n, w, L, count, products, sumCur, sumLagged);
}

void qv::corr::windowProductsNonNegative16Avx2(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                            const int64_t* L, int count, double* products)
{
    lagsimd::windowProductsNonNegative<LanesAvx2>(direct, lead, n, w, L, count, products);
}

void qv::corr::windowProducts32Avx2(const uint32_t* direct, const uint32_t* lead, int64_t n, const int64_t* w,
                                   const int64_t* L, int count, uint64_t* products)
{
    lagsimd::windowProducts32<LanesAvx2>(direct, lead, n, w, L, count, products);
}

void qv::corr::windowProductsPair32Avx2(const uint32_t* a, const uint32_t* b, int64_t n, const int64_t* w,
                                       const int64_t* L, int count, uint64_t* products)
{
    lagsimd::windowProductsPair32<LanesAvx2>(a, b, n, w, L, count, products);
}

void qv::corr::windowDeviationProductsPair16Avx2(const uint16_t* a, const uint16_t* b, int64_t n, const int64_t* w,
                                                const int64_t* L, int count, int64_t flushEvery, int64_t* products)
{
    lagsimd::windowDeviationProductsPair16<LanesAvx2>(a, b, n, w, L, count, flushEvery, products);
}
