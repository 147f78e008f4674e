#pragma once
// The float histogram's lane fill in three of its former forms, each kept word for word (made inline
// for a header, in a namespace of its own) so that the fill of today can be compared with them bin
// for bin on every lane path: as it was while each group's slots were stored and then counted at
// once, as it was while every group's slots were counted one by one from a ring, and as it was while
// a group of one slot was found only by the float steps themselves.

#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace formerfloatlanes {

// The partial-count slot of a pixel beside a bin edge, by the fill's own division: `first` is
// the lane's slot 0 (the pixels left out).
inline int32_t dividedHistogramSlot(float x, size_t first, double lo, double w, double scale, int64_t nb, float skipValue)
{
    const double kd = ((static_cast<double>(x) - lo) * scale) / w;
    const bool in = kd > -1.0 && kd < double(nb) && x != skipValue;
    return int32_t(first + (in ? size_t(static_cast<int64_t>(kd) + 1) : 0));
}

// Eight pixels a step in float arithmetic, with no division: e = (v - float(lo)) x float(scale / w)
// lies within 3 x 2^-24 |e| + 2^-24 |lo| |scale / w| (+ 2^-150 |scale / w| and a few units of the
// smallest float) of the fill's double quotient (each float step rounds by at most 2^-24 of its
// result; the double steps are 2^29 times finer). The margin below is eight times that: where e minus and plus the margin
// truncate alike inside the bins, or both lie on one side of them, the quotient does too; other
// pixels (beside a bin edge) take the rule itself. Eight partial counts, one per lane.
inline __attribute__((target("avx2"))) uint64_t marginLanesAvx2(uint32_t* part, size_t stride, const float* pixels,
                                                         uint64_t count, double lo, double w, double scale,
                                                         int64_t nb, float skipValue)
{
    const double s = scale / w;
    const __m256 flo = _mm256_set1_ps(float(lo)), fs = _mm256_set1_ps(float(s));
    // float(lo) is off by 2^-24 |lo|, or by up to 2^-150 where lo is below the normal floats.
    const __m256 constant = _mm256_set1_ps(float(std::fabs(lo) * std::fabs(s) + std::fabs(s) * 0x1p-126) + 0x1p-60f);
    const __m256 margin = _mm256_set1_ps(0x1p-21f), absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 minusOne = _mm256_set1_ps(-1.0f), top = _mm256_set1_ps(float(nb)), skip = _mm256_set1_ps(skipValue);
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i strides = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int(stride)));
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 v = _mm256_loadu_ps(pixels + i);
        const __m256 e = _mm256_mul_ps(_mm256_sub_ps(v, flo), fs);
        const __m256 d = _mm256_mul_ps(_mm256_add_ps(_mm256_and_ps(e, absMask), constant), margin);
        const __m256 e0 = _mm256_sub_ps(e, d), e1 = _mm256_add_ps(e, d);
        // Outside on one side (NaN included): the quotient is outside too.
        const __m256 outside = _mm256_or_ps(_mm256_cmp_ps(e1, minusOne, _CMP_NGT_UQ), _mm256_cmp_ps(e0, top, _CMP_NLT_UQ));
        const __m256 within = _mm256_and_ps(_mm256_cmp_ps(e0, minusOne, _CMP_GT_OQ), _mm256_cmp_ps(e1, top, _CMP_LT_OQ));
        const __m256i t0 = _mm256_cvttps_epi32(e0), t1 = _mm256_cvttps_epi32(e1);
        const __m256 inside = _mm256_and_ps(within, _mm256_castsi256_ps(_mm256_cmpeq_epi32(t0, t1)));
        const __m256 counted = _mm256_andnot_ps(_mm256_cmp_ps(v, skip, _CMP_EQ_OQ), inside);
        alignas(32) int32_t slot[8];
        const __m256i place = _mm256_and_si256(_mm256_castps_si256(counted), _mm256_add_epi32(t0, ones));
        _mm256_store_si256(reinterpret_cast<__m256i*>(slot), _mm256_add_epi32(place, strides));
        if (const int unsure = ~_mm256_movemask_ps(_mm256_or_ps(outside, inside)) & 0xff)
            for (int k = 0; k < 8; ++k)
                if ((unsure >> k) & 1)
                    slot[k] = dividedHistogramSlot(pixels[i + uint64_t(k)], size_t(k) * stride, lo, w, scale, nb, skipValue);
        for (int k = 0; k < 8; ++k)
            ++part[size_t(slot[k])];
    }
    return i;
}

// The same steps on sixteen lanes, with comparisons into bit masks: each lane's numbers, and so
// its bin, are those of the eight-lane form. Sixteen partial counts, one per lane.
// GCC 12's AVX-512 conversions pass an undefined register as the source of their unused mask
// lanes, which it then warns of as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline __attribute__((target("avx512f"))) uint64_t marginLanesAvx512(uint32_t* part, size_t stride, const float* pixels,
                                                             uint64_t count, double lo, double w, double scale,
                                                             int64_t nb, float skipValue)
{
    const double s = scale / w;
    const __m512 flo = _mm512_set1_ps(float(lo)), fs = _mm512_set1_ps(float(s));
    const __m512 constant = _mm512_set1_ps(float(std::fabs(lo) * std::fabs(s) + std::fabs(s) * 0x1p-126) + 0x1p-60f);
    const __m512 margin = _mm512_set1_ps(0x1p-21f);
    const __m512 minusOne = _mm512_set1_ps(-1.0f), top = _mm512_set1_ps(float(nb)), skip = _mm512_set1_ps(skipValue);
    const __m512i ones = _mm512_set1_epi32(1);
    const __m512i strides = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                               _mm512_set1_epi32(int(stride)));
    uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 v = _mm512_loadu_ps(pixels + i);
        const __m512 e = _mm512_mul_ps(_mm512_sub_ps(v, flo), fs);
        const __m512 d = _mm512_mul_ps(_mm512_add_ps(_mm512_abs_ps(e), constant), margin);
        const __m512 e0 = _mm512_sub_ps(e, d), e1 = _mm512_add_ps(e, d);
        const __mmask16 outside = _mm512_cmp_ps_mask(e1, minusOne, _CMP_NGT_UQ) | _mm512_cmp_ps_mask(e0, top, _CMP_NLT_UQ);
        const __mmask16 within = _mm512_cmp_ps_mask(e0, minusOne, _CMP_GT_OQ) & _mm512_cmp_ps_mask(e1, top, _CMP_LT_OQ);
        const __m512i t0 = _mm512_cvttps_epi32(e0), t1 = _mm512_cvttps_epi32(e1);
        const __mmask16 inside = within & _mm512_cmpeq_epi32_mask(t0, t1);
        const __mmask16 counted = inside & __mmask16(~_mm512_cmp_ps_mask(v, skip, _CMP_EQ_OQ));
        alignas(64) int32_t slot[16];
        _mm512_store_si512(slot, _mm512_add_epi32(_mm512_maskz_add_epi32(counted, t0, ones), strides));
        if (const int unsure = ~int(outside | inside) & 0xffff)
            for (int k = 0; k < 16; ++k)
                if ((unsure >> k) & 1)
                    slot[k] = dividedHistogramSlot(pixels[i + uint64_t(k)], size_t(k) * stride, lo, w, scale, nb, skipValue);
        for (int k = 0; k < 16; ++k)
            ++part[size_t(slot[k])];
    }
    return i;
}
#pragma GCC diagnostic pop


inline uint64_t fillFloatHistogramLanes(int* bins, const float* pixels, uint64_t count, double lo, double w, double scale,
                                 double limit, float skipValue)
{
#if defined(__SSE2__)
    // On 256-bit lanes in float arithmetic where the layout's numbers are ordinary floats.
    const int64_t places = int64_t(limit);
    const double s = scale / w;
    if (qvkernel::useAvx2() && std::isfinite(lo) && std::fabs(lo) <= 1e30 && std::isfinite(s) && std::fabs(s) >= 1e-30 &&
        std::fabs(s) <= 1e30 && limit >= 1.0 && limit <= 65536.0 && double(places) == limit &&
        count < (uint64_t(1) << 32) && count >= 64) {
        const size_t stride = size_t(places) + 1;
        const bool wide = qvkernel::useAvx512();
        const size_t lanes = wide ? 16 : 8;
        std::vector<uint32_t> part(lanes * stride, 0);
        const uint64_t done =
            wide ? marginLanesAvx512(part.data(), stride, pixels, count, lo, w, scale, places, skipValue)
                 : marginLanesAvx2(part.data(), stride, pixels, count, lo, w, scale, places, skipValue);
        for (size_t b = 0; b < size_t(places); ++b) {
            int64_t sum = bins[b];
            for (size_t k = 0; k < lanes; ++k)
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

} // namespace formerfloatlanes

// The same fill as it was once the slots were written a block ahead of their counting, while
// every group's slots were still counted one by one (before a group whose pixels all take one
// slot was counted at once), kept word for word as well.
namespace formerfloatblocks {

// The partial-count slot of a pixel beside a bin edge, by the fill's own division: `first` is
// the lane's slot 0 (the pixels left out).
inline int32_t dividedHistogramSlot(float x, size_t first, double lo, double w, double scale, int64_t nb, float skipValue)
{
    const double kd = ((static_cast<double>(x) - lo) * scale) / w;
    const bool in = kd > -1.0 && kd < double(nb) && x != skipValue;
    return int32_t(first + (in ? size_t(static_cast<int64_t>(kd) + 1) : 0));
}

// Eight pixels a step in float arithmetic, with no division: e = (v - float(lo)) x float(scale / w)
// lies within 3 x 2^-24 |e| + 2^-24 |lo| |scale / w| (+ 2^-150 |scale / w| and a few units of the
// smallest float) of the fill's double quotient (each float step rounds by at most 2^-24 of its
// result; the double steps are 2^29 times finer). The margin below is eight times that: where e minus and plus the margin
// truncate alike inside the bins, or both lie on one side of them, the quotient does too; other
// pixels (beside a bin edge) take the rule itself. Eight partial counts, one per lane. The slots
// of `groups` groups of eight pixels are written to `slot`.
inline __attribute__((target("avx2"))) void marginSlotsAvx2(int32_t* slot, size_t stride, const float* pixels, uint64_t groups,
                                                    double lo, double w, double scale, int64_t nb, float skipValue)
{
    const double s = scale / w;
    const __m256 flo = _mm256_set1_ps(float(lo)), fs = _mm256_set1_ps(float(s));
    // float(lo) is off by 2^-24 |lo|, or by up to 2^-150 where lo is below the normal floats.
    const __m256 constant = _mm256_set1_ps(float(std::fabs(lo) * std::fabs(s) + std::fabs(s) * 0x1p-126) + 0x1p-60f);
    const __m256 margin = _mm256_set1_ps(0x1p-21f), absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 minusOne = _mm256_set1_ps(-1.0f), top = _mm256_set1_ps(float(nb)), skip = _mm256_set1_ps(skipValue);
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i strides = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int(stride)));
    for (uint64_t g = 0; g < groups; ++g) {
        const uint64_t i = 8 * g;
        const __m256 v = _mm256_loadu_ps(pixels + i);
        const __m256 e = _mm256_mul_ps(_mm256_sub_ps(v, flo), fs);
        const __m256 d = _mm256_mul_ps(_mm256_add_ps(_mm256_and_ps(e, absMask), constant), margin);
        const __m256 e0 = _mm256_sub_ps(e, d), e1 = _mm256_add_ps(e, d);
        // Outside on one side (NaN included): the quotient is outside too.
        const __m256 outside = _mm256_or_ps(_mm256_cmp_ps(e1, minusOne, _CMP_NGT_UQ), _mm256_cmp_ps(e0, top, _CMP_NLT_UQ));
        const __m256 within = _mm256_and_ps(_mm256_cmp_ps(e0, minusOne, _CMP_GT_OQ), _mm256_cmp_ps(e1, top, _CMP_LT_OQ));
        const __m256i t0 = _mm256_cvttps_epi32(e0), t1 = _mm256_cvttps_epi32(e1);
        const __m256 inside = _mm256_and_ps(within, _mm256_castsi256_ps(_mm256_cmpeq_epi32(t0, t1)));
        const __m256 counted = _mm256_andnot_ps(_mm256_cmp_ps(v, skip, _CMP_EQ_OQ), inside);
        int32_t* mine = slot + i;
        const __m256i place = _mm256_and_si256(_mm256_castps_si256(counted), _mm256_add_epi32(t0, ones));
        _mm256_store_si256(reinterpret_cast<__m256i*>(mine), _mm256_add_epi32(place, strides));
        if (const int unsure = ~_mm256_movemask_ps(_mm256_or_ps(outside, inside)) & 0xff)
            for (int k = 0; k < 8; ++k)
                if ((unsure >> k) & 1)
                    mine[k] = dividedHistogramSlot(pixels[i + uint64_t(k)], size_t(k) * stride, lo, w, scale, nb, skipValue);
    }
}

// The slots of a block of pixels are written while those of the block before are counted: a load
// cannot take its slot from a vector store still in flight and waits for the store to reach the
// cache, which the counts' own stores, queued before it, would hold up. `Lanes` pixels a group,
// each group's slots by `slotsOf`.
template <uint64_t Lanes, class Slots>
inline uint64_t countInBlocks(uint32_t* part, uint64_t count, const Slots& slotsOf)
{
    constexpr uint64_t kBlock = 256 / Lanes;   // groups
    alignas(64) int32_t ring[2][kBlock * Lanes];
    const uint64_t groups = count / Lanes, blocks = (groups + kBlock - 1) / kBlock;
    const auto fill = [&](uint64_t k) {
        const uint64_t g0 = k * kBlock, g1 = std::min(groups, g0 + kBlock);
        slotsOf(ring[k & 1], Lanes * g0, g1 - g0);
    };
    if (blocks > 0)
        fill(0);
    for (uint64_t k = 0; k < blocks; ++k) {
        if (k + 1 < blocks)
            fill(k + 1);
        const int32_t* mine = ring[k & 1];
        const uint64_t n = Lanes * (std::min(groups, (k + 1) * kBlock) - k * kBlock);
        for (uint64_t i = 0; i < n; ++i)
            ++part[size_t(mine[i])];
    }
    return Lanes * groups;
}

inline uint64_t marginLanesAvx2(uint32_t* part, size_t stride, const float* pixels, uint64_t count, double lo, double w,
                         double scale, int64_t nb, float skipValue)
{
    return countInBlocks<8>(part, count, [&](int32_t* slot, uint64_t first, uint64_t groups) {
        marginSlotsAvx2(slot, stride, pixels + first, groups, lo, w, scale, nb, skipValue);
    });
}

// The same steps on sixteen lanes, with comparisons into bit masks: each lane's numbers, and so
// its bin, are those of the eight-lane form. Sixteen partial counts, one per lane. The slots of
// `groups` groups of sixteen pixels are written to `slot` (those beside a bin edge by the rule
// itself).
// GCC 12's AVX-512 conversions pass an undefined register as the source of their unused mask
// lanes, which it then warns of as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline __attribute__((target("avx512f"))) void marginSlotsAvx512(int32_t* slot, size_t stride, const float* pixels,
                                                         uint64_t groups, double lo, double w, double scale,
                                                         int64_t nb, float skipValue)
{
    const double s = scale / w;
    const __m512 flo = _mm512_set1_ps(float(lo)), fs = _mm512_set1_ps(float(s));
    const __m512 constant = _mm512_set1_ps(float(std::fabs(lo) * std::fabs(s) + std::fabs(s) * 0x1p-126) + 0x1p-60f);
    const __m512 margin = _mm512_set1_ps(0x1p-21f);
    const __m512 minusOne = _mm512_set1_ps(-1.0f), top = _mm512_set1_ps(float(nb)), skip = _mm512_set1_ps(skipValue);
    const __m512i ones = _mm512_set1_epi32(1);
    const __m512i strides = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                               _mm512_set1_epi32(int(stride)));
    for (uint64_t g = 0; g < groups; ++g) {
        const uint64_t i = 16 * g;
        const __m512 v = _mm512_loadu_ps(pixels + i);
        const __m512 e = _mm512_mul_ps(_mm512_sub_ps(v, flo), fs);
        const __m512 d = _mm512_mul_ps(_mm512_add_ps(_mm512_abs_ps(e), constant), margin);
        const __m512 e0 = _mm512_sub_ps(e, d), e1 = _mm512_add_ps(e, d);
        const __mmask16 outside = _mm512_cmp_ps_mask(e1, minusOne, _CMP_NGT_UQ) | _mm512_cmp_ps_mask(e0, top, _CMP_NLT_UQ);
        const __mmask16 within = _mm512_cmp_ps_mask(e0, minusOne, _CMP_GT_OQ) & _mm512_cmp_ps_mask(e1, top, _CMP_LT_OQ);
        const __m512i t0 = _mm512_cvttps_epi32(e0), t1 = _mm512_cvttps_epi32(e1);
        const __mmask16 inside = within & _mm512_cmpeq_epi32_mask(t0, t1);
        const __mmask16 counted = inside & __mmask16(~_mm512_cmp_ps_mask(v, skip, _CMP_EQ_OQ));
        int32_t* mine = slot + i;
        _mm512_store_si512(mine, _mm512_add_epi32(_mm512_maskz_add_epi32(counted, t0, ones), strides));
        if (const int unsure = ~int(outside | inside) & 0xffff)
            for (int k = 0; k < 16; ++k)
                if ((unsure >> k) & 1)
                    mine[k] = dividedHistogramSlot(pixels[i + uint64_t(k)], size_t(k) * stride, lo, w, scale, nb, skipValue);
    }
}
#pragma GCC diagnostic pop

inline uint64_t marginLanesAvx512(uint32_t* part, size_t stride, const float* pixels, uint64_t count, double lo, double w,
                           double scale, int64_t nb, float skipValue)
{
    return countInBlocks<16>(part, count, [&](int32_t* slot, uint64_t first, uint64_t groups) {
        marginSlotsAvx512(slot, stride, pixels + first, groups, lo, w, scale, nb, skipValue);
    });
}


inline uint64_t fillFloatHistogramLanes(int* bins, const float* pixels, uint64_t count, double lo, double w, double scale,
                                 double limit, float skipValue)
{
#if defined(__SSE2__)
    // On 256-bit lanes in float arithmetic where the layout's numbers are ordinary floats.
    const int64_t places = int64_t(limit);
    const double s = scale / w;
    if (qvkernel::useAvx2() && std::isfinite(lo) && std::fabs(lo) <= 1e30 && std::isfinite(s) && std::fabs(s) >= 1e-30 &&
        std::fabs(s) <= 1e30 && limit >= 1.0 && limit <= 65536.0 && double(places) == limit &&
        count < (uint64_t(1) << 32) && count >= 64) {
        const size_t stride = size_t(places) + 1;
        const bool wide = qvkernel::useAvx512();
        const size_t lanes = wide ? 16 : 8;
        std::vector<uint32_t> part(lanes * stride, 0);
        const uint64_t done =
            wide ? marginLanesAvx512(part.data(), stride, pixels, count, lo, w, scale, places, skipValue)
                 : marginLanesAvx2(part.data(), stride, pixels, count, lo, w, scale, places, skipValue);
        for (size_t b = 0; b < size_t(places); ++b) {
            int64_t sum = bins[b];
            for (size_t k = 0; k < lanes; ++k)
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

} // namespace formerfloatblocks

// The same fill as it was once a group whose pixels all take one slot was counted at once, but
// found only by the float steps themselves (before the floats of a bin were compared directly),
// kept word for word as well.
namespace formerfloatuniform {


// The partial-count slot of a pixel beside a bin edge, by the fill's own division: `first` is
// the lane's slot 0 (the pixels left out).
inline int32_t dividedHistogramSlot(float x, size_t first, double lo, double w, double scale, int64_t nb, float skipValue)
{
    const double kd = ((static_cast<double>(x) - lo) * scale) / w;
    const bool in = kd > -1.0 && kd < double(nb) && x != skipValue;
    return int32_t(first + (in ? size_t(static_cast<int64_t>(kd) + 1) : 0));
}

// Eight pixels a step in float arithmetic, with no division: e = (v - float(lo)) x float(scale / w)
// lies within 3 x 2^-24 |e| + 2^-24 |lo| |scale / w| (+ 2^-150 |scale / w| and a few units of the
// smallest float) of the fill's double quotient (each float step rounds by at most 2^-24 of its
// result; the double steps are 2^29 times finer). The margin below is eight times that: where e minus and plus the margin
// truncate alike inside the bins, or both lie on one side of them, the quotient does too; other
// pixels (beside a bin edge) take the rule itself. Eight partial counts, one per lane. The slots
// of `groups` groups of eight pixels are written to `slot`, except for groups whose pixels all
// take one slot of lane 0's counts (one bin, or all left out): those are counted into `part` at
// once, eight at a time, as flat areas, cut-off pixels and pixels outside the range give them.
// Returns the number of slots written.
inline __attribute__((target("avx2"))) uint64_t marginSlotsAvx2(int32_t* slot, uint32_t* part, size_t stride,
                                                        const float* pixels, uint64_t groups, double lo, double w,
                                                        double scale, int64_t nb, float skipValue)
{
    const double s = scale / w;
    const __m256 flo = _mm256_set1_ps(float(lo)), fs = _mm256_set1_ps(float(s));
    // float(lo) is off by 2^-24 |lo|, or by up to 2^-150 where lo is below the normal floats.
    const __m256 constant = _mm256_set1_ps(float(std::fabs(lo) * std::fabs(s) + std::fabs(s) * 0x1p-126) + 0x1p-60f);
    const __m256 margin = _mm256_set1_ps(0x1p-21f), absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 minusOne = _mm256_set1_ps(-1.0f), top = _mm256_set1_ps(float(nb)), skip = _mm256_set1_ps(skipValue);
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i strides = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int(stride)));
    int32_t* mine = slot;
    for (uint64_t g = 0; g < groups; ++g) {
        const uint64_t i = 8 * g;
        const __m256 v = _mm256_loadu_ps(pixels + i);
        const __m256 e = _mm256_mul_ps(_mm256_sub_ps(v, flo), fs);
        const __m256 d = _mm256_mul_ps(_mm256_add_ps(_mm256_and_ps(e, absMask), constant), margin);
        const __m256 e0 = _mm256_sub_ps(e, d), e1 = _mm256_add_ps(e, d);
        // Outside on one side (NaN included): the quotient is outside too.
        const __m256 outside = _mm256_or_ps(_mm256_cmp_ps(e1, minusOne, _CMP_NGT_UQ), _mm256_cmp_ps(e0, top, _CMP_NLT_UQ));
        const __m256 within = _mm256_and_ps(_mm256_cmp_ps(e0, minusOne, _CMP_GT_OQ), _mm256_cmp_ps(e1, top, _CMP_LT_OQ));
        const __m256i t0 = _mm256_cvttps_epi32(e0), t1 = _mm256_cvttps_epi32(e1);
        const __m256 inside = _mm256_and_ps(within, _mm256_castsi256_ps(_mm256_cmpeq_epi32(t0, t1)));
        const __m256 counted = _mm256_andnot_ps(_mm256_cmp_ps(v, skip, _CMP_EQ_OQ), inside);
        const __m256i place = _mm256_and_si256(_mm256_castps_si256(counted), _mm256_add_epi32(t0, ones));
        const int unsure = ~_mm256_movemask_ps(_mm256_or_ps(outside, inside)) & 0xff;
        const __m256i first = _mm256_broadcastd_epi32(_mm256_castsi256_si128(place));
        if (unsure == 0 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(place, first)) == -1) {
            part[uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(place)))] += 8;
            continue;
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(mine), _mm256_add_epi32(place, strides));
        if (unsure)
            for (int k = 0; k < 8; ++k)
                if ((unsure >> k) & 1)
                    mine[k] = dividedHistogramSlot(pixels[i + uint64_t(k)], size_t(k) * stride, lo, w, scale, nb, skipValue);
        mine += 8;
    }
    return uint64_t(mine - slot);
}

// The slots of a block of pixels are written while those of the block before are counted: a load
// cannot take its slot from a vector store still in flight and waits for the store to reach the
// cache, which the counts' own stores, queued before it, would hold up. `Lanes` pixels a group,
// each group's slots by `slotsOf`.
// `slotsOf` returns how many slots it wrote (the rest of its groups it counted itself).
template <uint64_t Lanes, class Slots>
inline uint64_t countInBlocks(uint32_t* part, uint64_t count, const Slots& slotsOf)
{
    constexpr uint64_t kBlock = 256 / Lanes;   // groups
    alignas(64) int32_t ring[2][kBlock * Lanes];
    uint64_t written[2] = {0, 0};
    const uint64_t groups = count / Lanes, blocks = (groups + kBlock - 1) / kBlock;
    const auto fill = [&](uint64_t k) {
        const uint64_t g0 = k * kBlock, g1 = std::min(groups, g0 + kBlock);
        written[k & 1] = slotsOf(ring[k & 1], Lanes * g0, g1 - g0);
    };
    if (blocks > 0)
        fill(0);
    for (uint64_t k = 0; k < blocks; ++k) {
        if (k + 1 < blocks)
            fill(k + 1);
        const int32_t* mine = ring[k & 1];
        const uint64_t n = written[k & 1];
        for (uint64_t i = 0; i < n; ++i)
            ++part[size_t(mine[i])];
    }
    return Lanes * groups;
}

inline uint64_t marginLanesAvx2(uint32_t* part, size_t stride, const float* pixels, uint64_t count, double lo, double w,
                         double scale, int64_t nb, float skipValue)
{
    return countInBlocks<8>(part, count, [&](int32_t* slot, uint64_t first, uint64_t groups) {
        return marginSlotsAvx2(slot, part, stride, pixels + first, groups, lo, w, scale, nb, skipValue);
    });
}

// The same steps on sixteen lanes, with comparisons into bit masks: each lane's numbers, and so
// its bin, are those of the eight-lane form. Sixteen partial counts, one per lane. The slots of
// `groups` groups of sixteen pixels are written to `slot` (those beside a bin edge by the rule
// itself), a group whose pixels all take one slot of lane 0 counted into `part` at once, as in the
// eight-lane form. Returns the number of slots written.
// GCC 12's AVX-512 conversions pass an undefined register as the source of their unused mask
// lanes, which it then warns of as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline __attribute__((target("avx512f"))) uint64_t marginSlotsAvx512(int32_t* slot, uint32_t* part, size_t stride,
                                                             const float* pixels, uint64_t groups, double lo,
                                                             double w, double scale, int64_t nb, float skipValue)
{
    const double s = scale / w;
    const __m512 flo = _mm512_set1_ps(float(lo)), fs = _mm512_set1_ps(float(s));
    const __m512 constant = _mm512_set1_ps(float(std::fabs(lo) * std::fabs(s) + std::fabs(s) * 0x1p-126) + 0x1p-60f);
    const __m512 margin = _mm512_set1_ps(0x1p-21f);
    const __m512 minusOne = _mm512_set1_ps(-1.0f), top = _mm512_set1_ps(float(nb)), skip = _mm512_set1_ps(skipValue);
    const __m512i ones = _mm512_set1_epi32(1);
    const __m512i strides = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                               _mm512_set1_epi32(int(stride)));
    int32_t* mine = slot;
    for (uint64_t g = 0; g < groups; ++g) {
        const uint64_t i = 16 * g;
        const __m512 v = _mm512_loadu_ps(pixels + i);
        const __m512 e = _mm512_mul_ps(_mm512_sub_ps(v, flo), fs);
        const __m512 d = _mm512_mul_ps(_mm512_add_ps(_mm512_abs_ps(e), constant), margin);
        const __m512 e0 = _mm512_sub_ps(e, d), e1 = _mm512_add_ps(e, d);
        const __mmask16 outside = _mm512_cmp_ps_mask(e1, minusOne, _CMP_NGT_UQ) | _mm512_cmp_ps_mask(e0, top, _CMP_NLT_UQ);
        const __mmask16 within = _mm512_cmp_ps_mask(e0, minusOne, _CMP_GT_OQ) & _mm512_cmp_ps_mask(e1, top, _CMP_LT_OQ);
        const __m512i t0 = _mm512_cvttps_epi32(e0), t1 = _mm512_cvttps_epi32(e1);
        const __mmask16 inside = within & _mm512_cmpeq_epi32_mask(t0, t1);
        const __mmask16 counted = inside & __mmask16(~_mm512_cmp_ps_mask(v, skip, _CMP_EQ_OQ));
        const __m512i place = _mm512_maskz_add_epi32(counted, t0, ones);
        const int unsure = ~int(outside | inside) & 0xffff;
        const __m512i first = _mm512_broadcastd_epi32(_mm512_castsi512_si128(place));
        if ((int(_mm512_cmpneq_epi32_mask(place, first)) | unsure) == 0) {
            part[uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(place)))] += 16;
            continue;
        }
        _mm512_store_si512(mine, _mm512_add_epi32(place, strides));
        if (unsure)
            for (int k = 0; k < 16; ++k)
                if ((unsure >> k) & 1)
                    mine[k] = dividedHistogramSlot(pixels[i + uint64_t(k)], size_t(k) * stride, lo, w, scale, nb, skipValue);
        mine += 16;
    }
    return uint64_t(mine - slot);
}
#pragma GCC diagnostic pop

inline uint64_t marginLanesAvx512(uint32_t* part, size_t stride, const float* pixels, uint64_t count, double lo, double w,
                           double scale, int64_t nb, float skipValue)
{
    return countInBlocks<16>(part, count, [&](int32_t* slot, uint64_t first, uint64_t groups) {
        return marginSlotsAvx512(slot, part, stride, pixels + first, groups, lo, w, scale, nb, skipValue);
    });
}


inline uint64_t fillFloatHistogramLanes(int* bins, const float* pixels, uint64_t count, double lo, double w, double scale,
                                 double limit, float skipValue)
{
#if defined(__SSE2__)
    // On 256-bit lanes in float arithmetic where the layout's numbers are ordinary floats.
    const int64_t places = int64_t(limit);
    const double s = scale / w;
    if (qvkernel::useAvx2() && std::isfinite(lo) && std::fabs(lo) <= 1e30 && std::isfinite(s) && std::fabs(s) >= 1e-30 &&
        std::fabs(s) <= 1e30 && limit >= 1.0 && limit <= 65536.0 && double(places) == limit &&
        count < (uint64_t(1) << 32) && count >= 64) {
        const size_t stride = size_t(places) + 1;
        const bool wide = qvkernel::useAvx512();
        const size_t lanes = wide ? 16 : 8;
        std::vector<uint32_t> part(lanes * stride, 0);
        const uint64_t done =
            wide ? marginLanesAvx512(part.data(), stride, pixels, count, lo, w, scale, places, skipValue)
                 : marginLanesAvx2(part.data(), stride, pixels, count, lo, w, scale, places, skipValue);
        for (size_t b = 0; b < size_t(places); ++b) {
            int64_t sum = bins[b];
            for (size_t k = 0; k < lanes; ++k)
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

} // namespace formerfloatuniform
