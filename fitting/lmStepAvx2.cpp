#include "fitting/lmStepAvx2.h"

#include "core/fastExp.h"
#include "fitting/lmStepSimd.h"

#include <immintrin.h>

namespace {

struct Avx2 {
    using T = __m256d;
    static constexpr int W = 4;
    static T set1(double v) { return _mm256_set1_pd(v); }
    static T add(T a, T b) { return _mm256_add_pd(a, b); }
    static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
    static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
    static T fmadd(T a, T b, T c) { return _mm256_fmadd_pd(a, b, c); }
    static T load(const double* v) { return _mm256_loadu_pd(v); }
    static T load(const float* v) { return _mm256_cvtps_pd(_mm_loadu_ps(v)); }
    static double sum(T v)
    {
        alignas(32) double s[4];
        _mm256_store_pd(s, v);
        return (s[0] + s[1]) + (s[2] + s[3]);
    }
    // fastExpd on four lanes with its argument clamped instead of saturated (the table gives
    // +infinity at the upper clamp and a value that rounds to 0 at the lower one).
    static T exp(T x)
    {
        const FastExpdTable& E = fastExpdTable;
        x = _mm256_min_pd(_mm256_max_pd(x, set1(-708.3964185322641)), set1(709.782725693384));
        const T magic = set1(6755399441055744.0); // 1.5 * 2^52
        const T d = add(mul(set1(E.a), x), magic);
        const T t = sub(mul(sub(d, magic), set1(E.ra)), x);
        const __m256i u = _mm256_castpd_si256(d);
        const __m256i index = _mm256_and_si256(u, _mm256_set1_epi64x(2047));
        const __m256i fraction = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(E.table), index, 8);
        const __m256i exponent = _mm256_slli_epi64(
            _mm256_add_epi64(_mm256_srli_epi64(_mm256_and_si256(u, _mm256_set1_epi64x(0x7ff800)), 11),
                             _mm256_set1_epi64x(1023)),
            52);
        const T p = _mm256_castsi256_pd(_mm256_or_si256(exponent, fraction));
        const T y = add(sub(mul(mul(sub(set1(E.c3[0]), t), mul(t, t)), set1(E.c2[0])), t), set1(E.c1[0]));
        return mul(y, p);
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
