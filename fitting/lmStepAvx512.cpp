#include "fitting/lmStepAvx2.h"

#include "core/fastExp.h"
#include "fitting/lmStepSimd.h"

#include <immintrin.h>

namespace {

struct Avx512 {
    using T = __m512d;
    static constexpr int W = 8;
    static T set1(double v) { return _mm512_set1_pd(v); }
    static T add(T a, T b) { return _mm512_add_pd(a, b); }
    static T sub(T a, T b) { return _mm512_sub_pd(a, b); }
    static T mul(T a, T b) { return _mm512_mul_pd(a, b); }
    static T fmadd(T a, T b, T c) { return _mm512_fmadd_pd(a, b, c); }
    static T load(const double* v) { return _mm512_loadu_pd(v); }
    static T load(const float* v) { return _mm512_cvtps_pd(_mm256_loadu_ps(v)); }
    static double sum(T v)
    {
        alignas(64) double s[8];
        _mm512_store_pd(s, v);
        return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    }
    // The same table exponential as the four-lane form, on eight lanes.
    static T exp(T x)
    {
        const FastExpdTable& E = fastExpdTable;
        x = _mm512_min_pd(_mm512_max_pd(x, set1(-708.3964185322641)), set1(709.782725693384));
        const T magic = set1(6755399441055744.0); // 1.5 * 2^52
        const T d = add(mul(set1(E.a), x), magic);
        const T t = sub(mul(sub(d, magic), set1(E.ra)), x);
        const __m512i u = _mm512_castpd_si512(d);
        const __m512i index = _mm512_and_si512(u, _mm512_set1_epi64(2047));
        const __m512i fraction = _mm512_i64gather_epi64(index, reinterpret_cast<const long long*>(E.table), 8);
        const __m512i exponent = _mm512_slli_epi64(
            _mm512_add_epi64(_mm512_srli_epi64(_mm512_and_si512(u, _mm512_set1_epi64(0x7ff800)), 11),
                             _mm512_set1_epi64(1023)),
            52);
        const T p = _mm512_castsi512_pd(_mm512_or_si512(exponent, fraction));
        const T y = add(sub(mul(mul(sub(set1(E.c3[0]), t), mul(t, t)), set1(E.c2[0])), t), set1(E.c1[0]));
        return mul(y, p);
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
