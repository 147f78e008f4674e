#include "image/core/fillHistogram.h"

#include "image/filters/kernelSupport.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

// The partial-count slot of a pixel beside a bin edge, by the fill's own division: `first` is
// the lane's slot 0 (the pixels left out).
inline int32_t dividedHistogramSlot(float x, size_t first, double lo, double w, double scale, int64_t nb, float skipValue)
{
    const double kd = ((static_cast<double>(x) - lo) * scale) / w;
    const bool in = kd > -1.0 && kd < double(nb) && x != skipValue;
    return int32_t(first + (in ? size_t(static_cast<int64_t>(kd) + 1) : 0));
}

// The floats of one bin by the fill's own rule, for counting a group whose pixels all lie between
// two floats with two comparisons: the rule's quotient ((v - lo) x scale) / w only rises with v
// where scale and w are positive (each step rounds monotonically), so a bin's floats are a run.
// Its ends are found from the bin edges' guesses, stepped a float at a time until the rule itself
// changes on the other side; where that takes too long, the bin is not predicted (NaN ends match
// no pixel).
struct BinRun {
    float low = std::numeric_limits<float>::quiet_NaN(), high = std::numeric_limits<float>::quiet_NaN();
    uint32_t slot = 0;   // lane 0's slot of the predicted bin (0: none)
    uint64_t run = 0;    // pixels counted in it, not yet added to the slot
    bool expect = false; // the last group lay in one bin: the next is tried against the prediction
    struct Known {
        int64_t bin = -1;
        float low = 0, high = 0;
    } known[16];
    // Walks left in this call: where every few groups lie in a bin of their own (a smooth ramp),
    // walking for each would cost more than the comparisons save, so once they are spent on bins
    // that did not stay, the call predicts no more.
    int walks = 16;
    bool predict = false;
};

inline double ruleQuotient(float x, double lo, double w, double scale)
{
    return ((static_cast<double>(x) - lo) * scale) / w;
}

// The lowest and highest float of bin `b` (0-based) by the rule, false where not found.
bool binEnds(int64_t b, double lo, double w, double scale, float& low, float& high)
{
    constexpr int kSteps = 64;
    const float inf = std::numeric_limits<float>::infinity();
    const double bottom = b == 0 ? -1.0 : double(b), ceiling = double(b + 1);
    const auto lowOk = [&](float x) {
        const double kd = ruleQuotient(x, lo, w, scale);
        return b == 0 ? kd > bottom : kd >= bottom;
    };
    const auto highOk = [&](float x) { return ruleQuotient(x, lo, w, scale) < ceiling; };
    float f = float(lo + bottom * w / scale);
    if (!std::isfinite(f))
        return false;
    int k = 0;
    for (; k < kSteps && f > -inf && lowOk(std::nextafter(f, -inf)); ++k)
        f = std::nextafter(f, -inf);
    for (; k < kSteps && !lowOk(f); ++k)
        f = std::nextafter(f, inf);
    if (k == kSteps || !std::isfinite(f) || !lowOk(f) || (f > -inf && lowOk(std::nextafter(f, -inf))))
        return false;
    float g = float(lo + ceiling * w / scale);
    if (!std::isfinite(g))
        return false;
    k = 0;
    for (; k < kSteps && g < inf && highOk(std::nextafter(g, inf)); ++k)
        g = std::nextafter(g, inf);
    for (; k < kSteps && !highOk(g); ++k)
        g = std::nextafter(g, -inf);
    if (k == kSteps || !std::isfinite(g) || !highOk(g) || (g < inf && highOk(std::nextafter(g, inf))) || !(f <= g))
        return false;
    low = f;
    high = g;
    return true;
}

// Predicts the bin of lane 0's slot `slot` (the pixels of a group just found all in it).
void predictBin(BinRun& r, uint32_t* part, uint32_t slot, double lo, double w, double scale)
{
    part[r.slot] += uint32_t(r.run);
    r.run = 0;
    const int64_t b = int64_t(slot) - 1;
    BinRun::Known& k = r.known[size_t(b) & 15];
    if (k.bin != b) {
        if (r.walks == 0) {
            r.predict = false;
            r.low = r.high = std::numeric_limits<float>::quiet_NaN();
            return;
        }
        --r.walks;
        float low = std::numeric_limits<float>::quiet_NaN(), high = low;
        binEnds(b, lo, w, scale, low, high);
        k.bin = b;
        k.low = low;
        k.high = high;
    }
    r.slot = slot;
    r.low = k.low;
    r.high = k.high;
}

// Eight pixels a step in float arithmetic, with no division: e = (v - float(lo)) x float(scale / w)
// lies within 3 x 2^-24 |e| + 2^-24 |lo| |scale / w| (+ 2^-150 |scale / w| and a few units of the
// smallest float) of the fill's double quotient (each float step rounds by at most 2^-24 of its
// result; the double steps are 2^29 times finer). The margin below is eight times that: where e minus and plus the margin
// truncate alike inside the bins, or both lie on one side of them, the quotient does too; other
// pixels (beside a bin edge) take the rule itself. Eight partial counts, one per lane. The slots
// of up to `groups` groups of eight pixels are written to `slot`, except for groups whose pixels
// all take one slot of lane 0's counts (one bin, or all left out): those are counted into `part`
// at once, eight at a time, as flat areas, cut-off pixels and pixels outside the range give them,
// and those lying between the floats of `r`'s predicted bin into its run. Stops once `room`
// slots are written; returns the groups taken, and the slots written in `written`.
__attribute__((target("avx2"))) uint64_t marginSlotsAvx2(int32_t* slot, uint64_t room, uint64_t& written, uint32_t* part,
                                                        BinRun& r, size_t stride, const float* pixels,
                                                        uint64_t groups, double lo, double w, double scale, int64_t nb,
                                                        float skipValue)
{
    const double s = scale / w;
    const __m256 flo = _mm256_set1_ps(float(lo)), fs = _mm256_set1_ps(float(s));
    // float(lo) is off by 2^-24 |lo|, or by up to 2^-150 where lo is below the normal floats.
    const __m256 constant = _mm256_set1_ps(float(std::fabs(lo) * std::fabs(s) + std::fabs(s) * 0x1p-126) + 0x1p-60f);
    const __m256 margin = _mm256_set1_ps(0x1p-21f), absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 minusOne = _mm256_set1_ps(-1.0f), top = _mm256_set1_ps(float(nb)), skip = _mm256_set1_ps(skipValue);
    const __m256i ones = _mm256_set1_epi32(1);
    const __m256i strides = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int(stride)));
    __m256 runLow = _mm256_set1_ps(r.low), runHigh = _mm256_set1_ps(r.high);
    uint64_t run = r.run;   // in a register: the loop would otherwise wait on its own stores
    bool expect = r.expect;
    int32_t* mine = slot;
    const int32_t* const full = slot + room;
    uint64_t g = 0;
    for (; g < groups && mine != full; ++g) {
        if (expect) {
            // Two groups a step while both lie in the predicted bin.
            for (; g + 2 <= groups; g += 2) {
                const __m256 a = _mm256_loadu_ps(pixels + 8 * g), b = _mm256_loadu_ps(pixels + 8 * g + 8);
                const __m256 ta = _mm256_and_ps(
                    _mm256_and_ps(_mm256_cmp_ps(a, runLow, _CMP_GE_OQ), _mm256_cmp_ps(a, runHigh, _CMP_LE_OQ)),
                    _mm256_cmp_ps(a, skip, _CMP_NEQ_UQ));
                const __m256 tb = _mm256_and_ps(
                    _mm256_and_ps(_mm256_cmp_ps(b, runLow, _CMP_GE_OQ), _mm256_cmp_ps(b, runHigh, _CMP_LE_OQ)),
                    _mm256_cmp_ps(b, skip, _CMP_NEQ_UQ));
                if (_mm256_movemask_ps(_mm256_and_ps(ta, tb)) != 0xff)
                    break;
                run += 16;
            }
            if (g == groups)
                break;
        }
        const uint64_t i = 8 * g;
        const __m256 v = _mm256_loadu_ps(pixels + i);
        const __m256 isSkip = _mm256_cmp_ps(v, skip, _CMP_EQ_OQ);
        // All in the predicted bin's floats and none the skip value: the bin takes them all.
        // Tried only after a group of one bin, so that pixels spread over the bins pay nothing.
        if (expect) {
            const __m256 taken = _mm256_andnot_ps(
                isSkip, _mm256_and_ps(_mm256_cmp_ps(v, runLow, _CMP_GE_OQ), _mm256_cmp_ps(v, runHigh, _CMP_LE_OQ)));
            if (_mm256_movemask_ps(taken) == 0xff) {
                run += 8;
                continue;
            }
        }
        const __m256 e = _mm256_mul_ps(_mm256_sub_ps(v, flo), fs);
        const __m256 d = _mm256_mul_ps(_mm256_add_ps(_mm256_and_ps(e, absMask), constant), margin);
        const __m256 e0 = _mm256_sub_ps(e, d), e1 = _mm256_add_ps(e, d);
        // Outside on one side (NaN included): the quotient is outside too.
        const __m256 outside = _mm256_or_ps(_mm256_cmp_ps(e1, minusOne, _CMP_NGT_UQ), _mm256_cmp_ps(e0, top, _CMP_NLT_UQ));
        const __m256 within = _mm256_and_ps(_mm256_cmp_ps(e0, minusOne, _CMP_GT_OQ), _mm256_cmp_ps(e1, top, _CMP_LT_OQ));
        const __m256i t0 = _mm256_cvttps_epi32(e0), t1 = _mm256_cvttps_epi32(e1);
        const __m256 inside = _mm256_and_ps(within, _mm256_castsi256_ps(_mm256_cmpeq_epi32(t0, t1)));
        const __m256 counted = _mm256_andnot_ps(isSkip, inside);
        const __m256i place = _mm256_and_si256(_mm256_castps_si256(counted), _mm256_add_epi32(t0, ones));
        const int unsure = ~_mm256_movemask_ps(_mm256_or_ps(outside, inside)) & 0xff;
        const __m256i first = _mm256_broadcastd_epi32(_mm256_castsi256_si128(place));
        if (unsure == 0 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(place, first)) == -1) {
            const uint32_t one = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(place)));
            expect = r.predict && one != 0;
            if (expect && one != r.slot) {
                r.run = run;
                predictBin(r, part, one, lo, w, scale);
                run = 0;
                runLow = _mm256_set1_ps(r.low);
                runHigh = _mm256_set1_ps(r.high);
            }
            part[one] += 8;
            continue;
        }
        expect = false;
        _mm256_store_si256(reinterpret_cast<__m256i*>(mine), _mm256_add_epi32(place, strides));
        if (unsure)
            for (int k = 0; k < 8; ++k)
                if ((unsure >> k) & 1)
                    mine[k] = dividedHistogramSlot(pixels[i + uint64_t(k)], size_t(k) * stride, lo, w, scale, nb, skipValue);
        mine += 8;
    }
    r.run = run;
    r.expect = expect;
    written = uint64_t(mine - slot);
    return g;
}

// The slots of a block of pixels are written while those of the block before are counted: a load
// cannot take its slot from a vector store still in flight and waits for the store to reach the
// cache, which the counts' own stores, queued before it, would hold up. `Lanes` pixels a group,
// each group's slots by `slotsOf`.
// `slotsOf(ring, first pixel, groups left, room, written)` goes on until it has written `room`
// slots or met the end, and returns how many groups it took (those whose slots it did not write
// it counted itself), so that runs it counts at once are not cut into blocks.
template <uint64_t Lanes, class Slots>
uint64_t countInBlocks(uint32_t* part, uint64_t count, const Slots& slotsOf)
{
    constexpr uint64_t kBlock = 256 / Lanes;   // groups
    alignas(64) int32_t ring[2][kBlock * Lanes];
    uint64_t written[2] = {0, 0};
    const uint64_t groups = count / Lanes;
    uint64_t taken = 0;
    const auto fill = [&](int k) {
        taken += slotsOf(ring[k], Lanes * taken, groups - taken, kBlock * Lanes, written[k]);
    };
    fill(0);
    for (int k = 0;; k ^= 1) {
        const bool more = taken < groups;
        if (more)
            fill(k ^ 1);
        const int32_t* mine = ring[k];
        const uint64_t n = written[k];
        for (uint64_t i = 0; i < n; ++i)
            ++part[size_t(mine[i])];
        if (!more)
            break;
    }
    return Lanes * groups;
}

uint64_t marginLanesAvx2(uint32_t* part, size_t stride, const float* pixels, uint64_t count, double lo, double w,
                         double scale, int64_t nb, float skipValue)
{
    BinRun r;
    r.predict = scale > 0 && w > 0;
    const uint64_t done = countInBlocks<8>(part, count, [&](int32_t* slot, uint64_t first, uint64_t groups, uint64_t room,
                                                            uint64_t& written) {
        return marginSlotsAvx2(slot, room, written, part, r, stride, pixels + first, groups, lo, w, scale, nb,
                               skipValue);
    });
    part[r.slot] += uint32_t(r.run);
    return done;
}

// The same steps on sixteen lanes, with comparisons into bit masks: each lane's numbers, and so
// its bin, are those of the eight-lane form. Sixteen partial counts, one per lane. The slots of
// `groups` groups of sixteen pixels are written to `slot` (those beside a bin edge by the rule
// itself), a group whose pixels all take one slot of lane 0 counted into `part` at once, as in the
// eight-lane form, the predicted bin and the room as there too.
// GCC 12's AVX-512 conversions pass an undefined register as the source of their unused mask
// lanes, which it then warns of as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) uint64_t marginSlotsAvx512(int32_t* slot, uint64_t room, uint64_t& written,
                                                             uint32_t* part, BinRun& r, size_t stride,
                                                             const float* pixels, uint64_t groups, double lo, double w,
                                                             double scale, int64_t nb, float skipValue)
{
    const double s = scale / w;
    const __m512 flo = _mm512_set1_ps(float(lo)), fs = _mm512_set1_ps(float(s));
    const __m512 constant = _mm512_set1_ps(float(std::fabs(lo) * std::fabs(s) + std::fabs(s) * 0x1p-126) + 0x1p-60f);
    const __m512 margin = _mm512_set1_ps(0x1p-21f);
    const __m512 minusOne = _mm512_set1_ps(-1.0f), top = _mm512_set1_ps(float(nb)), skip = _mm512_set1_ps(skipValue);
    const __m512i ones = _mm512_set1_epi32(1);
    const __m512i strides = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                               _mm512_set1_epi32(int(stride)));
    __m512 runLow = _mm512_set1_ps(r.low), runHigh = _mm512_set1_ps(r.high);
    uint64_t run = r.run;   // in a register: the loop would otherwise wait on its own stores
    bool expect = r.expect;
    int32_t* mine = slot;
    const int32_t* const full = slot + room;
    uint64_t g = 0;
    for (; g < groups && mine != full; ++g) {
        if (expect) {
            // Two groups a step while both lie in the predicted bin.
            for (; g + 2 <= groups; g += 2) {
                const __m512 a = _mm512_loadu_ps(pixels + 16 * g), b = _mm512_loadu_ps(pixels + 16 * g + 16);
                __mmask16 t = _mm512_cmp_ps_mask(a, runLow, _CMP_GE_OQ);
                t = _mm512_mask_cmp_ps_mask(t, a, runHigh, _CMP_LE_OQ);
                t = _mm512_mask_cmp_ps_mask(t, a, skip, _CMP_NEQ_UQ);
                t = _mm512_mask_cmp_ps_mask(t, b, runLow, _CMP_GE_OQ);
                t = _mm512_mask_cmp_ps_mask(t, b, runHigh, _CMP_LE_OQ);
                t = _mm512_mask_cmp_ps_mask(t, b, skip, _CMP_NEQ_UQ);
                if (t != 0xffff)
                    break;
                run += 32;
            }
            if (g == groups)
                break;
        }
        const uint64_t i = 16 * g;
        const __m512 v = _mm512_loadu_ps(pixels + i);
        const __mmask16 isSkip = _mm512_cmp_ps_mask(v, skip, _CMP_EQ_OQ);
        if (expect &&
            (_mm512_cmp_ps_mask(v, runLow, _CMP_GE_OQ) & _mm512_cmp_ps_mask(v, runHigh, _CMP_LE_OQ) & __mmask16(~isSkip)) ==
                0xffff) {
            run += 16;
            continue;
        }
        const __m512 e = _mm512_mul_ps(_mm512_sub_ps(v, flo), fs);
        const __m512 d = _mm512_mul_ps(_mm512_add_ps(_mm512_abs_ps(e), constant), margin);
        const __m512 e0 = _mm512_sub_ps(e, d), e1 = _mm512_add_ps(e, d);
        const __mmask16 outside = _mm512_cmp_ps_mask(e1, minusOne, _CMP_NGT_UQ) | _mm512_cmp_ps_mask(e0, top, _CMP_NLT_UQ);
        const __mmask16 within = _mm512_cmp_ps_mask(e0, minusOne, _CMP_GT_OQ) & _mm512_cmp_ps_mask(e1, top, _CMP_LT_OQ);
        const __m512i t0 = _mm512_cvttps_epi32(e0), t1 = _mm512_cvttps_epi32(e1);
        const __mmask16 inside = within & _mm512_cmpeq_epi32_mask(t0, t1);
        const __mmask16 counted = inside & __mmask16(~isSkip);
        const __m512i place = _mm512_maskz_add_epi32(counted, t0, ones);
        const int unsure = ~int(outside | inside) & 0xffff;
        const __m512i first = _mm512_broadcastd_epi32(_mm512_castsi512_si128(place));
        if ((int(_mm512_cmpneq_epi32_mask(place, first)) | unsure) == 0) {
            const uint32_t one = uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(place)));
            expect = r.predict && one != 0;
            if (expect && one != r.slot) {
                r.run = run;
                predictBin(r, part, one, lo, w, scale);
                run = 0;
                runLow = _mm512_set1_ps(r.low);
                runHigh = _mm512_set1_ps(r.high);
            }
            part[one] += 16;
            continue;
        }
        expect = false;
        _mm512_store_si512(mine, _mm512_add_epi32(place, strides));
        if (unsure)
            for (int k = 0; k < 16; ++k)
                if ((unsure >> k) & 1)
                    mine[k] = dividedHistogramSlot(pixels[i + uint64_t(k)], size_t(k) * stride, lo, w, scale, nb, skipValue);
        mine += 16;
    }
    r.run = run;
    r.expect = expect;
    written = uint64_t(mine - slot);
    return g;
}
#pragma GCC diagnostic pop

uint64_t marginLanesAvx512(uint32_t* part, size_t stride, const float* pixels, uint64_t count, double lo, double w,
                           double scale, int64_t nb, float skipValue)
{
    BinRun r;
    r.predict = scale > 0 && w > 0;
    const uint64_t done = countInBlocks<16>(part, count, [&](int32_t* slot, uint64_t first, uint64_t groups, uint64_t room,
                                                             uint64_t& written) {
        return marginSlotsAvx512(slot, room, written, part, r, stride, pixels + first, groups, lo, w, scale, nb,
                                 skipValue);
    });
    part[r.slot] += uint32_t(r.run);
    return done;
}

} // namespace

uint64_t fillFloatHistogramLanes(int* bins, const float* pixels, uint64_t count, double lo, double w, double scale,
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
