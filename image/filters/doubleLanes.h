// The double-precision lane operations that vector kernels share, as a piece of text included
// inside each kernel's own namespace (after <immintrin.h>): on 512-bit lanes with
// QV_DOUBLE_LANES_AVX512 defined, on 256-bit lanes with QV_DOUBLE_LANES_AVX2, else on the SSE2
// baseline's 128-bit lanes. Plain products and sums, never fused. No include guard, on purpose.
#include <immintrin.h> // already included by then: its guard makes this nothing inside a namespace
#if defined(QV_DOUBLE_LANES_AVX512)
using Reg = __m512d;
constexpr int kLanes = 8;
inline Reg load(const double* p) { return _mm512_loadu_pd(p); }
inline void store(double* p, Reg v) { _mm512_storeu_pd(p, v); }
inline Reg splat(double v) { return _mm512_set1_pd(v); }
inline Reg add(Reg a, Reg b) { return _mm512_add_pd(a, b); }
inline Reg sub(Reg a, Reg b) { return _mm512_sub_pd(a, b); }
inline Reg mul(Reg a, Reg b) { return _mm512_mul_pd(a, b); }
inline Reg div(Reg a, Reg b) { return _mm512_div_pd(a, b); }
// Masked with a zero source: the plain form reads an undefined register, which GCC 12 warns of.
inline Reg root(Reg a) { return _mm512_mask_sqrt_pd(_mm512_setzero_pd(), __mmask8(0xFF), a); }
#elif defined(QV_DOUBLE_LANES_AVX2)
using Reg = __m256d;
constexpr int kLanes = 4;
inline Reg load(const double* p) { return _mm256_loadu_pd(p); }
inline void store(double* p, Reg v) { _mm256_storeu_pd(p, v); }
inline Reg splat(double v) { return _mm256_set1_pd(v); }
inline Reg add(Reg a, Reg b) { return _mm256_add_pd(a, b); }
inline Reg sub(Reg a, Reg b) { return _mm256_sub_pd(a, b); }
inline Reg mul(Reg a, Reg b) { return _mm256_mul_pd(a, b); }
inline Reg div(Reg a, Reg b) { return _mm256_div_pd(a, b); }
inline Reg root(Reg a) { return _mm256_sqrt_pd(a); }
#else
using Reg = __m128d;
constexpr int kLanes = 2;
inline Reg load(const double* p) { return _mm_loadu_pd(p); }
inline void store(double* p, Reg v) { _mm_storeu_pd(p, v); }
inline Reg splat(double v) { return _mm_set1_pd(v); }
inline Reg add(Reg a, Reg b) { return _mm_add_pd(a, b); }
inline Reg sub(Reg a, Reg b) { return _mm_sub_pd(a, b); }
inline Reg mul(Reg a, Reg b) { return _mm_mul_pd(a, b); }
inline Reg div(Reg a, Reg b) { return _mm_div_pd(a, b); }
inline Reg root(Reg a) { return _mm_sqrt_pd(a); }
#endif
