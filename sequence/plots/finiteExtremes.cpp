#include "sequence/plots/finiteExtremes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>

void finiteExtremes(const float* v, int64_t n, float* lo, float* hi) {
  const float inf = std::numeric_limits<float>::infinity();
  float l = inf, h = -inf;
  int64_t i = 0;
  if (n >= 8) {
    // A value is finite when its bits without the sign are below those of infinity; the others
    // become +infinity for the lowest and -infinity for the highest, so they never win.
    const __m128i magnitude = _mm_set1_epi32(0x7fffffff), infBits = _mm_set1_epi32(0x7f800000);
    const __m128 pinf = _mm_set1_ps(inf), ninf = _mm_set1_ps(-inf);
    __m128 lo0 = pinf, lo1 = pinf, hi0 = ninf, hi1 = ninf;
    for (; i + 8 <= n; i += 8) {
      const __m128 a = _mm_loadu_ps(v + i), b = _mm_loadu_ps(v + i + 4);
      const __m128 fa = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(a), magnitude), infBits));
      const __m128 fb = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_and_si128(_mm_castps_si128(b), magnitude), infBits));
      lo0 = _mm_min_ps(lo0, _mm_or_ps(_mm_and_ps(fa, a), _mm_andnot_ps(fa, pinf)));
      lo1 = _mm_min_ps(lo1, _mm_or_ps(_mm_and_ps(fb, b), _mm_andnot_ps(fb, pinf)));
      hi0 = _mm_max_ps(hi0, _mm_or_ps(_mm_and_ps(fa, a), _mm_andnot_ps(fa, ninf)));
      hi1 = _mm_max_ps(hi1, _mm_or_ps(_mm_and_ps(fb, b), _mm_andnot_ps(fb, ninf)));
    }
    float los[4], his[4];
    _mm_storeu_ps(los, _mm_min_ps(lo0, lo1));
    _mm_storeu_ps(his, _mm_max_ps(hi0, hi1));
    for (int k = 0; k < 4; ++k) {
      l = std::min(l, los[k]);
      h = std::max(h, his[k]);
    }
  }
  for (; i < n; ++i) {
    const float x = v[i];
    const bool ok = std::isfinite(x);
    l = std::min(l, ok ? x : inf);
    h = std::max(h, ok ? x : -inf);
  }
  *lo = l;
  *hi = h;
}
