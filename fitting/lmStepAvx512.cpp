#include "fitting/lmStepAvx2.h"

#include "fitting/lmStepSimd.h"

#include <immintrin.h>

namespace {

struct Avx512 {
    using T = __m512d;
    using I = __m512i;
    static constexpr int W = 8;
    static T set1(double v) { return _mm512_set1_pd(v); }
    static T add(T a, T b) { return _mm512_add_pd(a, b); }
    static T sub(T a, T b) { return _mm512_sub_pd(a, b); }
    static T mul(T a, T b) { return _mm512_mul_pd(a, b); }
    static T fmadd(T a, T b, T c) { return _mm512_fmadd_pd(a, b, c); }
    static T min(T a, T b) { return _mm512_min_pd(a, b); }
    static T max(T a, T b) { return _mm512_max_pd(a, b); }
    static T load(const double* v) { return _mm512_loadu_pd(v); }
    static T load(const float* v) { return _mm512_cvtps_pd(_mm256_loadu_ps(v)); }
    static double sum(T v)
    {
        alignas(64) double s[8];
        _mm512_store_pd(s, v);
        return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    }
    static I bits(T v) { return _mm512_castpd_si512(v); }
    static T fromBits(I v) { return _mm512_castsi512_pd(v); }
    static I andBits(I v, long long m) { return _mm512_and_si512(v, _mm512_set1_epi64(m)); }
    static I orBits(I a, I b) { return _mm512_or_si512(a, b); }
    static I addBits(I v, long long a) { return _mm512_add_epi64(v, _mm512_set1_epi64(a)); }
    static I shiftRight11(I v) { return _mm512_srli_epi64(v, 11); }
    static I shiftLeft52(I v) { return _mm512_slli_epi64(v, 52); }
    static I gather(const uint64_t* table, I index)
    {
        return _mm512_i64gather_epi64(index, reinterpret_cast<const long long*>(table), 8);
    }
};

} // namespace

int64_t lmGroupSumsAvx512(int model, int nFit, const double* x, const double* y, int64_t n, const double* p,
                          double* alpha, double* beta, double* chiSq)
{
    return lmsimd::groupSums<Avx512>(model, nFit, x, y, n, p, alpha, beta, chiSq);
}

int64_t lmGroupSumsAvx512(int model, int nFit, const float* x, const float* y, int64_t n, const double* p,
                          double* alpha, double* beta, double* chiSq)
{
    return lmsimd::groupSums<Avx512>(model, nFit, x, y, n, p, alpha, beta, chiSq);
}

int64_t lmBlockSumsAvx512(int nFit, int64_t count, const double* dy, const double* d, int64_t stride, double* alpha,
                      double* beta, double* chiSq)
{
    return lmsimd::blockSumsFor<Avx512>(nFit, count, dy, d, stride, alpha, beta, chiSq);
}
