#include "image/core/fillHistogram.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint64_t fillFloatHistogramLanes(int* bins, const float* pixels, uint64_t count, double lo, double w, double scale,
                                 double limit, float skipValue)
{
#if defined(__SSE2__)
    const double r = 1.0 / w;
    if (!std::isfinite(w) || !std::isfinite(r) || !(std::fabs(r) >= DBL_MIN) || !std::isfinite(scale) ||
        count >= (uint64_t(1) << 32) || !(limit >= 1.0 && limit <= 65536.0))
        return 0;
    // Four partial counts, one per lane, so that runs of pixels in one bin do not wait on each
    // other's increments; added to the bins at the end, stopping at the largest int as the
    // bins do pixel by pixel.
    const size_t nb = size_t(limit);
    const size_t stride = nb + 1;   // slot 0 takes the pixels left out
    std::vector<uint32_t> part(4 * stride, 0);
    const __m128d vlo = _mm_set1_pd(lo), vscale = _mm_set1_pd(scale), vr = _mm_set1_pd(r);
    const __m128d margin = _mm_set1_pd(0x1p-50), absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d low = _mm_set1_pd(-1.0), high = _mm_set1_pd(limit);
    const __m128 skip = _mm_set1_ps(skipValue);
    const __m128i one = _mm_set1_epi32(1);
    // The two ends of the interval around a / w for two pixels: inside masks and truncations.
    auto ends = [&](__m128d v, __m128d& in0, __m128d& in1, __m128i& t0, __m128i& t1) {
        const __m128d e = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(v, vlo), vscale), vr);
        const __m128d d = _mm_mul_pd(_mm_and_pd(e, absMask), margin);
        const __m128d e0 = _mm_sub_pd(e, d), e1 = _mm_add_pd(e, d);
        in0 = _mm_and_pd(_mm_cmpgt_pd(e0, low), _mm_cmplt_pd(e0, high));
        in1 = _mm_and_pd(_mm_cmpgt_pd(e1, low), _mm_cmplt_pd(e1, high));
        t0 = _mm_cvttpd_epi32(e0);
        t1 = _mm_cvttpd_epi32(e1);
    };
    auto narrow = [](__m128d a, __m128d b) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(a), _mm_castpd_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    };
    uint64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 f = _mm_loadu_ps(pixels + i);
        __m128d inA0, inA1, inB0, inB1;
        __m128i tA0, tA1, tB0, tB1;
        ends(_mm_cvtps_pd(f), inA0, inA1, tA0, tA1);
        ends(_mm_cvtps_pd(_mm_movehl_ps(f, f)), inB0, inB1, tB0, tB1);
        const __m128i in0 = narrow(inA0, inB0), in1 = narrow(inA1, inB1);
        const __m128i t0 = _mm_unpacklo_epi64(tA0, tB0), t1 = _mm_unpacklo_epi64(tA1, tB1);
        // Truncations count only where both ends lie inside (there they fit int32).
        const __m128i unsure =
            _mm_or_si128(_mm_xor_si128(in0, in1), _mm_andnot_si128(_mm_cmpeq_epi32(t0, t1), in0));
        const __m128i counted = _mm_andnot_si128(_mm_castps_si128(_mm_cmpeq_ps(f, skip)), in0);
        alignas(16) int32_t slot[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(slot), _mm_and_si128(counted, _mm_add_epi32(t0, one)));
        if (const int bits = _mm_movemask_ps(_mm_castsi128_ps(unsure)))
            for (int k = 0; k < 4; ++k)
                if ((bits >> k) & 1) {
                    const float v = pixels[i + uint64_t(k)];
                    const double kd = ((static_cast<double>(v) - lo) * scale) / w;
                    slot[k] = (kd > -1.0 && kd < limit) && v != skipValue ? int32_t(static_cast<int64_t>(kd) + 1) : 0;
                }
        ++part[size_t(slot[0])];
        ++part[stride + size_t(slot[1])];
        ++part[2 * stride + size_t(slot[2])];
        ++part[3 * stride + size_t(slot[3])];
    }
    for (size_t b = 0; b < nb; ++b) {
        const int64_t sum = int64_t(bins[b]) + int64_t(part[b + 1]) + part[stride + b + 1] + part[2 * stride + b + 1] +
                            part[3 * stride + b + 1];
        bins[b] = int(std::min<int64_t>(sum, std::numeric_limits<int>::max()));
    }
    return i;
#else
    (void)bins, (void)pixels, (void)count, (void)lo, (void)w, (void)scale, (void)limit, (void)skipValue;
    return 0;
#endif
}
