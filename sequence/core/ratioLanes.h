// The ratio of a plane on vectors, written once and compiled three times by ratioPlane.cpp: as
// the namespace named by QV_RATIO_LANES_NS for the SSE2 baseline (four lanes), with
// QV_RATIO_LANES_AVX2 defined under an AVX2 target on eight lanes, and with QV_RATIO_LANES_AVX512
// under an AVX-512 target on sixteen. No include guard, on purpose.
// Each lane takes the steps of ratioPixelValue as IEEE operations on the same operands (a
// quotient taken where it is then masked away raises nothing: no trap is enabled), so all give
// its bits.
#include "sequence/core/ratioPlane.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <type_traits>

namespace QV_RATIO_LANES_NS {

#if defined(QV_RATIO_LANES_AVX512)
// Sixteen lanes with the AVX-512 foundation alone: comparisons answer bit masks, widened back
// into lane masks, and the bitwise steps go through the integer forms.
using Reg = __m512;
constexpr int kLanes = 16;
inline __m512i asInt(Reg a) { return _mm512_castps_si512(a); }
inline Reg asFloat(__m512i a) { return _mm512_castsi512_ps(a); }
inline Reg laneMask(__mmask16 m) { return asFloat(_mm512_maskz_mov_epi32(m, _mm512_set1_epi32(-1))); }
inline Reg splat(float v) { return _mm512_set1_ps(v); }
inline Reg zeros() { return _mm512_setzero_ps(); }
inline Reg sub(Reg a, Reg b) { return _mm512_sub_ps(a, b); }
inline Reg mul(Reg a, Reg b) { return _mm512_mul_ps(a, b); }
inline Reg div(Reg a, Reg b) { return _mm512_div_ps(a, b); }
inline Reg both(Reg a, Reg b) { return asFloat(_mm512_and_si512(asInt(a), asInt(b))); }
inline Reg butNot(Reg mask, Reg v) { return asFloat(_mm512_andnot_si512(asInt(mask), asInt(v))); }
inline Reg either(Reg a, Reg b) { return asFloat(_mm512_or_si512(asInt(a), asInt(b))); }
inline Reg flip(Reg a, Reg b) { return asFloat(_mm512_xor_si512(asInt(a), asInt(b))); }
inline Reg notEqual(Reg a, Reg b) { return laneMask(_mm512_cmp_ps_mask(a, b, _CMP_NEQ_UQ)); }
inline Reg atLeast(Reg a, Reg b) { return laneMask(_mm512_cmp_ps_mask(a, b, _CMP_GE_OQ)); }
inline int bits(Reg m) { return int(_mm512_test_epi32_mask(asInt(m), asInt(m))); }
inline void store(float* p, Reg v) { _mm512_storeu_ps(p, v); }
template <class T>
inline Reg load(const T* p)
{
    if constexpr (std::is_same_v<T, float>) {
        return _mm512_loadu_ps(p);
    } else if constexpr (sizeof(T) == 2) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return _mm512_cvtepi32_ps(std::is_signed_v<T> ? _mm512_cvtepi16_epi32(w) : _mm512_cvtepu16_epi32(w));
    } else {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm512_cvtepi32_ps(std::is_signed_v<T> ? _mm512_cvtepi8_epi32(b) : _mm512_cvtepu8_epi32(b));
    }
}
#elif defined(QV_RATIO_LANES_AVX2)
using Reg = __m256;
constexpr int kLanes = 8;
inline Reg splat(float v) { return _mm256_set1_ps(v); }
inline Reg zeros() { return _mm256_setzero_ps(); }
inline Reg sub(Reg a, Reg b) { return _mm256_sub_ps(a, b); }
inline Reg mul(Reg a, Reg b) { return _mm256_mul_ps(a, b); }
inline Reg div(Reg a, Reg b) { return _mm256_div_ps(a, b); }
inline Reg both(Reg a, Reg b) { return _mm256_and_ps(a, b); }
inline Reg butNot(Reg mask, Reg v) { return _mm256_andnot_ps(mask, v); }
inline Reg either(Reg a, Reg b) { return _mm256_or_ps(a, b); }
inline Reg flip(Reg a, Reg b) { return _mm256_xor_ps(a, b); }
inline Reg notEqual(Reg a, Reg b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
inline Reg atLeast(Reg a, Reg b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
inline int bits(Reg m) { return _mm256_movemask_ps(m); }
inline void store(float* p, Reg v) { _mm256_storeu_ps(p, v); }
template <class T>
inline Reg load(const T* p)
{
    if constexpr (std::is_same_v<T, float>) {
        return _mm256_loadu_ps(p);
    } else if constexpr (sizeof(T) == 2) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm256_cvtepi32_ps(std::is_signed_v<T> ? _mm256_cvtepi16_epi32(w) : _mm256_cvtepu16_epi32(w));
    } else {
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm256_cvtepi32_ps(std::is_signed_v<T> ? _mm256_cvtepi8_epi32(b) : _mm256_cvtepu8_epi32(b));
    }
}
#else
using Reg = __m128;
constexpr int kLanes = 4;
inline Reg splat(float v) { return _mm_set1_ps(v); }
inline Reg zeros() { return _mm_setzero_ps(); }
inline Reg sub(Reg a, Reg b) { return _mm_sub_ps(a, b); }
inline Reg mul(Reg a, Reg b) { return _mm_mul_ps(a, b); }
inline Reg div(Reg a, Reg b) { return _mm_div_ps(a, b); }
inline Reg both(Reg a, Reg b) { return _mm_and_ps(a, b); }
inline Reg butNot(Reg mask, Reg v) { return _mm_andnot_ps(mask, v); }
inline Reg either(Reg a, Reg b) { return _mm_or_ps(a, b); }
inline Reg flip(Reg a, Reg b) { return _mm_xor_ps(a, b); }
inline Reg notEqual(Reg a, Reg b) { return _mm_cmpneq_ps(a, b); }
inline Reg atLeast(Reg a, Reg b) { return _mm_cmpge_ps(a, b); }
inline int bits(Reg m) { return _mm_movemask_ps(m); }
inline void store(float* p, Reg v) { _mm_storeu_ps(p, v); }
template <class T>
inline Reg load(const T* p)
{
    if constexpr (std::is_same_v<T, float>) {
        return _mm_loadu_ps(p);
    } else if constexpr (sizeof(T) == 2) {
        const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i d = std::is_signed_v<T> ? _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16)
                                              : _mm_unpacklo_epi16(w, _mm_setzero_si128());
        return _mm_cvtepi32_ps(d);
    } else {
        int32_t four;
        std::memcpy(&four, p, 4);
        const __m128i b = _mm_cvtsi32_si128(four);
        __m128i d;
        if constexpr (std::is_signed_v<T>) {
            const __m128i w = _mm_unpacklo_epi8(b, b);
            d = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 24);
        } else {
            const __m128i z = _mm_setzero_si128();
            d = _mm_unpacklo_epi16(_mm_unpacklo_epi8(b, z), z);
        }
        return _mm_cvtepi32_ps(d);
    }
}
#endif

// kLanes pixels of a plane of a pixel type (the backgrounds' planes).
inline Reg typedLoad(int type, const void* plane, int64_t i)
{
    switch (type) {
    case 1: return load(static_cast<const uint8_t*>(plane) + i);
    case 7: return load(static_cast<const int8_t*>(plane) + i);
    case 3: return load(static_cast<const int16_t*>(plane) + i);
    case 6: return load(static_cast<const float*>(plane) + i);
    default: return load(static_cast<const uint16_t*>(plane) + i);
    }
}

// The pixels of whole steps; returns the first pixel not done. *mark as ratioPlaneValues sets it.
template <class TU, class TD>
int64_t ratioLanes(const RatioPixelRule& rule, const RatioPlaneInputs& in, int64_t n, float* out, float* mark)
{
    const TU* U = static_cast<const TU*>(in.numerator);
    const TD* D = static_cast<const TD*>(in.denominator);
    const Reg zero = zeros(), sign = splat(-0.0f), hundred = splat(100.0f);
    const Reg bnValue = splat(in.numeratorBackgroundValue), bdValue = splat(in.denominatorBackgroundValue);
    const Reg o = splat(rule.o), m = splat(rule.m), c = splat(rule.c), t = splat(rule.t);
    const Reg a = splat(rule.a), K = splat(rule.K), b = splat(rule.b);
    const bool divide = rule.ratioMode != 0 && rule.ratioMode != 3;
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const Reg F1 = load(U + i);
        const Reg bd = in.denominatorBackground ? typedLoad(in.backgroundType, in.denominatorBackground, i) : bdValue;
        const Reg bn = in.numeratorBackground ? typedLoad(in.backgroundType, in.numeratorBackground, i) : bnValue;
        const Reg F2 = sub(load(D + i), bd);
        Reg v = sub(F1, bn);
        Reg autoMarked = zero;
        if (rule.ratioMode == 3) {
            v = sub(v, F2);
        } else if (divide) {
            const Reg q = sub(both(notEqual(F2, zero), div(v, F2)), o);
            if (rule.autoMask) {
                autoMarked = atLeast(t, F2);
                v = either(both(autoMarked, m), butNot(autoMarked, q));
            } else {
                v = q;
            }
        }
        if (rule.calcium) {
            const Reg d = sub(b, v);
            v = both(notEqual(d, zero), div(mul(sub(v, a), K), d));
        } else {
            if (rule.negate)
                v = flip(v, sign);
            if (rule.percent)
                v = mul(hundred, v);
        }
        if (rule.cutoffDim) {
            const Reg cut = atLeast(c, F1);
            v = butNot(cut, v);
            autoMarked = butNot(cut, autoMarked);
            if (mark) {
                const int cutBits = bits(cut), autoBits = bits(autoMarked);
                if (cutBits | autoBits)
                    *mark = cutBits > autoBits ? 0.0f : rule.m;  // the last marked lane decides
            }
        } else if (mark && bits(autoMarked)) {
            *mark = rule.m;
        }
        store(out + i, v);
    }
    return i;
}

template <class TU>
int64_t ratioLanesFor(const RatioPixelRule& rule, const RatioPlaneInputs& in, int64_t n, float* out, float* mark)
{
    switch (in.denominatorType) {
    case 1: return ratioLanes<TU, uint8_t>(rule, in, n, out, mark);
    case 7: return ratioLanes<TU, int8_t>(rule, in, n, out, mark);
    case 3: return ratioLanes<TU, int16_t>(rule, in, n, out, mark);
    case 6: return ratioLanes<TU, float>(rule, in, n, out, mark);
    default: return ratioLanes<TU, uint16_t>(rule, in, n, out, mark);
    }
}

inline int64_t ratioLanesOfTypes(const RatioPixelRule& rule, const RatioPlaneInputs& in, int64_t n, float* out,
                                 float* mark)
{
    switch (in.numeratorType) {
    case 1: return ratioLanesFor<uint8_t>(rule, in, n, out, mark);
    case 7: return ratioLanesFor<int8_t>(rule, in, n, out, mark);
    case 3: return ratioLanesFor<int16_t>(rule, in, n, out, mark);
    case 6: return ratioLanesFor<float>(rule, in, n, out, mark);
    default: return ratioLanesFor<uint16_t>(rule, in, n, out, mark);
    }
}

} // namespace QV_RATIO_LANES_NS
