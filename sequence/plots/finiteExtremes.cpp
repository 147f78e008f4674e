#include "sequence/plots/finiteExtremes.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <limits>

// A value is finite when its bits without the sign are below those of infinity; the others
// become +infinity for the lowest and -infinity for the highest, so they never win. The last
// vector of a run is the one ending at its last value, overlapping the one before: a value
// seen twice changes neither extreme, so no value needs a scalar step.

namespace {

void finiteScalar(const float* v, int64_t n, float* lo, float* hi) {
  const float inf = std::numeric_limits<float>::infinity();
  float l = inf, h = -inf;
  for (int64_t i = 0; i < n; ++i) {
    const float x = v[i];
    const bool ok = std::isfinite(x);
    l = std::min(l, ok ? x : inf);
    h = std::max(h, ok ? x : -inf);
  }
  *lo = l;
  *hi = h;
}

struct Sse2Lanes {
  __m128 lo = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128 hi = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  void add(__m128 a) {
    const __m128i bits = _mm_and_si128(_mm_castps_si128(a), _mm_set1_epi32(0x7fffffff));
    const __m128 finite = _mm_castsi128_ps(_mm_cmplt_epi32(bits, _mm_set1_epi32(0x7f800000)));
    const __m128 kept = _mm_and_ps(finite, a);
    lo = _mm_min_ps(lo, _mm_or_ps(kept, _mm_andnot_ps(finite, _mm_set1_ps(std::numeric_limits<float>::infinity()))));
    hi = _mm_max_ps(hi, _mm_or_ps(kept, _mm_andnot_ps(finite, _mm_set1_ps(-std::numeric_limits<float>::infinity()))));
  }
  void result(float* l, float* h) const {
    __m128 m = _mm_min_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    __m128 x = _mm_max_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
    x = _mm_max_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)));
    *l = _mm_cvtss_f32(m);
    *h = _mm_cvtss_f32(x);
  }
};

}  // namespace

namespace {

inline void extremesSse2(const float* v, int64_t n, float* lo, float* hi) {
  if (n < 4) return finiteScalar(v, n, lo, hi);
  Sse2Lanes a, b;
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    a.add(_mm_loadu_ps(v + i));
    b.add(_mm_loadu_ps(v + i + 4));
  }
  if (i + 4 <= n) {
    a.add(_mm_loadu_ps(v + i));
    i += 4;
  }
  if (i < n) b.add(_mm_loadu_ps(v + n - 4));
  a.lo = _mm_min_ps(a.lo, b.lo);
  a.hi = _mm_max_ps(a.hi, b.hi);
  a.result(lo, hi);
}

}  // namespace

void finiteExtremesBaseline(const float* v, int64_t n, float* lo, float* hi) { extremesSse2(v, n, lo, hi); }

void finiteExtremesOfRunsBaseline(const float* v, const int64_t* starts, int64_t runs, float* lo, float* hi) {
  for (int64_t r = 0; r < runs; ++r)
    extremesSse2(v + (starts[r] - starts[0]), starts[r + 1] - starts[r], lo + r, hi + r);
}

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace {

inline void addAvx2(__m256 a, __m256& lo, __m256& hi) {
  const __m256i bits = _mm256_and_si256(_mm256_castps_si256(a), _mm256_set1_epi32(0x7fffffff));
  const __m256 finite = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x7f800000), bits));
  lo = _mm256_min_ps(lo, _mm256_blendv_ps(_mm256_set1_ps(std::numeric_limits<float>::infinity()), a, finite));
  hi = _mm256_max_ps(hi, _mm256_blendv_ps(_mm256_set1_ps(-std::numeric_limits<float>::infinity()), a, finite));
}

inline void finiteExtremesAvx2(const float* v, int64_t n, float* lo, float* hi) {
  if (n < 8) return extremesSse2(v, n, lo, hi);
  const __m256 pinf = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  __m256 lo0 = pinf, lo1 = pinf, hi0 = _mm256_sub_ps(_mm256_setzero_ps(), pinf), hi1 = hi0;
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    addAvx2(_mm256_loadu_ps(v + i), lo0, hi0);
    addAvx2(_mm256_loadu_ps(v + i + 8), lo1, hi1);
  }
  if (i + 8 <= n) {
    addAvx2(_mm256_loadu_ps(v + i), lo0, hi0);
    i += 8;
  }
  if (i < n) addAvx2(_mm256_loadu_ps(v + n - 8), lo1, hi1);
  const __m256 l = _mm256_min_ps(lo0, lo1), h = _mm256_max_ps(hi0, hi1);
  Sse2Lanes halves;
  halves.lo = _mm_min_ps(_mm256_castps256_ps128(l), _mm256_extractf128_ps(l, 1));
  halves.hi = _mm_max_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1));
  halves.result(lo, hi);
}

void runsAvx2(const float* v, const int64_t* starts, int64_t runs, float* lo, float* hi) {
  for (int64_t r = 0; r < runs; ++r)
    finiteExtremesAvx2(v + (starts[r] - starts[0]), starts[r + 1] - starts[r], lo + r, hi + r);
}

}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {
bool extremesOnAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
}  // namespace

void finiteExtremes(const float* v, int64_t n, float* lo, float* hi) {
  if (extremesOnAvx2())
    finiteExtremesAvx2(v, n, lo, hi);
  else
    extremesSse2(v, n, lo, hi);
}

void finiteExtremesOfRuns(const float* v, const int64_t* starts, int64_t runs, float* lo, float* hi) {
  if (extremesOnAvx2())
    runsAvx2(v, starts, runs, lo, hi);
  else
    finiteExtremesOfRunsBaseline(v, starts, runs, lo, hi);
}
