#include "fitting/lmStepAvx2.h"

#include "fitting/lmStepSimd.h"

#include <immintrin.h>

namespace {

struct Avx2 {
    using T = __m256d;
    using I = __m256i;
    static constexpr int W = 4;
    static T set1(double v) { return _mm256_set1_pd(v); }
    static T add(T a, T b) { return _mm256_add_pd(a, b); }
    static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
    static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
    static T fmadd(T a, T b, T c) { return _mm256_fmadd_pd(a, b, c); }
    static T min(T a, T b) { return _mm256_min_pd(a, b); }
    static T max(T a, T b) { return _mm256_max_pd(a, b); }
    static T load(const double* v) { return _mm256_loadu_pd(v); }
    static T load(const float* v) { return _mm256_cvtps_pd(_mm_loadu_ps(v)); }
    static double sum(T v)
    {
        alignas(32) double s[4];
        _mm256_store_pd(s, v);
        return (s[0] + s[1]) + (s[2] + s[3]);
    }
    static I bits(T v) { return _mm256_castpd_si256(v); }
    static T fromBits(I v) { return _mm256_castsi256_pd(v); }
    static I andBits(I v, long long m) { return _mm256_and_si256(v, _mm256_set1_epi64x(m)); }
    static I orBits(I a, I b) { return _mm256_or_si256(a, b); }
    static I addBits(I v, long long a) { return _mm256_add_epi64(v, _mm256_set1_epi64x(a)); }
    static I shiftRight11(I v) { return _mm256_srli_epi64(v, 11); }
    static I shiftLeft52(I v) { return _mm256_slli_epi64(v, 52); }
    static I gather(const uint64_t* table, I index)
    {
        return _mm256_i64gather_epi64(reinterpret_cast<const long long*>(table), index, 8);
    }
};

} // namespace

int64_t lmGroupSumsAvx2(int model, int nFit, const double* x, const double* y, int64_t n, const double* p,
                        double* alpha, double* beta, double* chiSq)
{
    return lmsimd::groupSums<Avx2>(model, nFit, x, y, n, p, alpha, beta, chiSq);
}

int64_t lmGroupSumsAvx2(int model, int nFit, const float* x, const float* y, int64_t n, const double* p,
                        double* alpha, double* beta, double* chiSq)
{
    return lmsimd::groupSums<Avx2>(model, nFit, x, y, n, p, alpha, beta, chiSq);
}

int64_t lmBlockSumsAvx2(int nFit, int64_t count, const double* dy, const double* d, int64_t stride, double* alpha,
                      double* beta, double* chiSq)
{
    return lmsimd::blockSumsFor<Avx2>(nFit, count, dy, d, stride, alpha, beta, chiSq);
}
