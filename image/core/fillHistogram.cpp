#include "image/core/fillHistogram.h"

#include "image/filters/kernelSupport.h"

#include <bit>
#include <cfloat>
#include <memory>
#include <mutex>
#include <cmath>
#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

// The pixel's place among the bins by the fill's rule: 0 below the first bin, 1 + bin inside,
// nb + 1 above the last. For w > 0 and scale > 0 it never falls as the value rises (every step
// of the rule is a monotonic rounding), so it is the count of thresholds at or below the value.
int64_t histogramLevel(float v, double lo, double w, double scale, int64_t nb)
{
    const double kd = ((static_cast<double>(v) - lo) * scale) / w;
    if (!(kd > -1.0))
        return 0;
    if (!(kd < double(nb)))
        return nb + 1;
    return static_cast<int64_t>(kd) + 1;
}

// Floats as unsigned keys in the order of their values (-inf first, +inf last; -0 before +0).
uint32_t orderKey(float v)
{
    const uint32_t u = std::bit_cast<uint32_t>(v);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

float ofOrderKey(uint32_t k)
{
    return std::bit_cast<float>((k & 0x80000000u) ? (k & 0x7fffffffu) : ~k);
}

// The bounds of each place for one layout: bound[l] is the smallest float whose place is l or
// more (bound[0] = -inf), bound[nb + 2] NaN, which no value reaches. A window draws frame after
// frame with the same layout: the last few are kept, shared read-only between threads.
std::shared_ptr<const std::vector<float>> levelBounds(double lo, double w, double scale, int64_t nb)
{
    struct Kept {
        double lo, w, scale;
        int64_t nb;
        std::shared_ptr<const std::vector<float>> bounds;
    };
    static std::mutex lock;
    static std::vector<Kept> kept;
    {
        std::lock_guard<std::mutex> g(lock);
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i].lo == lo && kept[i].w == w && kept[i].scale == scale && kept[i].nb == nb) {
                std::rotate(kept.begin(), kept.begin() + long(i), kept.begin() + long(i) + 1);
                return kept.front().bounds;
            }
    }
    auto made = std::make_shared<std::vector<float>>(size_t(nb) + 3);
    std::vector<float>& b = *made;
    b[0] = -std::numeric_limits<float>::infinity();
    const uint32_t lowest = orderKey(-std::numeric_limits<float>::infinity());
    const uint32_t highest = orderKey(std::numeric_limits<float>::infinity());
    uint32_t from = lowest;
    for (int64_t l = 1; l <= nb + 1; ++l) {
        // The smallest key whose place is l or more; +inf is above every bin.
        uint32_t a = from, z = highest;
        while (a < z) {
            const uint32_t mid = a + (z - a) / 2;
            if (histogramLevel(ofOrderKey(mid), lo, w, scale, nb) >= l)
                z = mid;
            else
                a = mid + 1;
        }
        b[size_t(l)] = ofOrderKey(a);
        from = a;
    }
    b[size_t(nb) + 2] = std::numeric_limits<float>::quiet_NaN();
    std::lock_guard<std::mutex> g(lock);
    kept.insert(kept.begin(), Kept{lo, w, scale, nb, made});
    if (kept.size() > 8)
        kept.pop_back();
    return made;
}

// Eight pixels a step: each place guessed in float arithmetic and checked against its bounds; a
// pixel whose place the bounds do not confirm (a guess beside a bin edge) takes the rule itself.
// Eight partial counts, one per lane.
__attribute__((target("avx2"))) uint64_t levelLanesAvx2(uint32_t* part, size_t stride, const float* pixels,
                                                        uint64_t count, const float* bounds, double lo, double w,
                                                        double scale, int64_t nb, float skipValue)
{
    const __m256 flo = _mm256_set1_ps(float(lo)), fs = _mm256_set1_ps(float(scale / w));
    const __m256 minusOne = _mm256_set1_ps(-1.0f), top = _mm256_set1_ps(float(nb + 1));
    const __m256i highest = _mm256_set1_epi32(int(nb + 1)), ones = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    const __m256i nbv = _mm256_set1_epi32(int(nb));
    const __m256 skip = _mm256_set1_ps(skipValue);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), strides = _mm256_mullo_epi32(lane, _mm256_set1_epi32(int(stride)));
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 v = _mm256_loadu_ps(pixels + i);
        const __m256 e = _mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(v, flo), fs), minusOne);  // NaN: -1
        // Truncation toward zero: (-1, 0) guesses place 1, as the rule's bin 0 starts above -1.
        const __m256i l = _mm256_min_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(_mm256_min_ps(e, top)), ones), highest);
        const __m256 low2 = _mm256_i32gather_ps(bounds, l, 4);
        const __m256 high2 = _mm256_i32gather_ps(bounds, _mm256_add_epi32(l, ones), 4);
        const __m256 ordered = _mm256_cmp_ps(v, v, _CMP_ORD_Q);
        const __m256 confirmed = _mm256_and_ps(_mm256_cmp_ps(v, low2, _CMP_GE_OQ), _mm256_cmp_ps(v, high2, _CMP_NGE_UQ));
        const __m256i inside = _mm256_andnot_si256(_mm256_cmpgt_epi32(l, nbv), _mm256_cmpgt_epi32(l, zero));
        const __m256i counted = _mm256_and_si256(
            _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(v, skip, _CMP_EQ_OQ)), inside), _mm256_castps_si256(ordered));
        alignas(32) int32_t slot[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(slot), _mm256_add_epi32(_mm256_and_si256(counted, l), strides));
        if (const int unsure = _mm256_movemask_ps(_mm256_andnot_ps(confirmed, ordered)) & 0xff)
            for (int k = 0; k < 8; ++k)
                if ((unsure >> k) & 1) {
                    const float x = pixels[i + uint64_t(k)];
                    const int64_t level = histogramLevel(x, lo, w, scale, nb);
                    const bool in = level >= 1 && level <= nb && x != skipValue;
                    slot[k] = int32_t(size_t(k) * stride + size_t(in ? level : 0));
                }
        for (int k = 0; k < 8; ++k)
            ++part[size_t(slot[k])];
    }
    return i;
}

} // namespace

uint64_t fillFloatHistogramLanes(int* bins, const float* pixels, uint64_t count, double lo, double w, double scale,
                                 double limit, float skipValue)
{
#if defined(__SSE2__)
    // Long runs over an ordered layout go by the bounds of the places, on 256-bit lanes.
    const int64_t places = int64_t(limit);
    if (qvkernel::useAvx2() && w > 0 && scale > 0 && std::isfinite(lo) && std::isfinite(w) && std::isfinite(scale) &&
        limit >= 1.0 && limit <= 65536.0 && double(places) == limit && count < (uint64_t(1) << 32) &&
        count >= 64 * uint64_t(places + 1)) {
        const auto bounds = levelBounds(lo, w, scale, places);
        const size_t stride = size_t(places) + 1;
        std::vector<uint32_t> part(8 * stride, 0);
        const uint64_t done = levelLanesAvx2(part.data(), stride, pixels, count, bounds->data(), lo, w, scale,
                                             places, skipValue);
        for (size_t b = 0; b < size_t(places); ++b) {
            int64_t sum = bins[b];
            for (size_t k = 0; k < 8; ++k)
                sum += part[k * stride + b + 1];
            bins[b] = int(std::min<int64_t>(sum, std::numeric_limits<int>::max()));
        }
        return done;
    }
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
