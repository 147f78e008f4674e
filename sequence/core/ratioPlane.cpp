#include "sequence/core/ratioPlane.h"

#include "image/filters/kernelSupport.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

// Pixel i of a plane of a pixel type as float (every integer type converts exactly).
float planeValue(int type, const void* plane, int64_t i)
{
    switch (type) {
    case 1: return float(static_cast<const uint8_t*>(plane)[i]);
    case 7: return float(static_cast<const int8_t*>(plane)[i]);
    case 3: return float(static_cast<const int16_t*>(plane)[i]);
    case 6: return static_cast<const float*>(plane)[i];
    default: return float(static_cast<const uint16_t*>(plane)[i]);
    }
}

#if defined(__SSE2__)
// Four pixels of a plane as floats.
template <class T>
__m128 lanesOf(const T* p)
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

__m128 typedLanes(int type, const void* plane, int64_t i)
{
    switch (type) {
    case 1: return lanesOf(static_cast<const uint8_t*>(plane) + i);
    case 7: return lanesOf(static_cast<const int8_t*>(plane) + i);
    case 3: return lanesOf(static_cast<const int16_t*>(plane) + i);
    case 6: return lanesOf(static_cast<const float*>(plane) + i);
    default: return lanesOf(static_cast<const uint16_t*>(plane) + i);
    }
}

// Four pixels at a time by the steps of ratioPixelValue, each an IEEE operation on the same
// operands (a quotient taken where it is then masked away raises nothing: no trap is enabled).
// Returns the first pixel not done.
template <class TU, class TD>
int64_t ratioLanes(const RatioPixelRule& rule, const RatioPlaneInputs& in, int64_t n, float* out, float* mark)
{
    const TU* U = static_cast<const TU*>(in.numerator);
    const TD* D = static_cast<const TD*>(in.denominator);
    const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
    const __m128 bnValue = _mm_set1_ps(in.numeratorBackgroundValue), bdValue = _mm_set1_ps(in.denominatorBackgroundValue);
    const __m128 o = _mm_set1_ps(rule.o), m = _mm_set1_ps(rule.m), c = _mm_set1_ps(rule.c), t = _mm_set1_ps(rule.t);
    const __m128 a = _mm_set1_ps(rule.a), K = _mm_set1_ps(rule.K), b = _mm_set1_ps(rule.b), hundred = _mm_set1_ps(100.0f);
    const bool divide = rule.ratioMode != 0 && rule.ratioMode != 3;
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 F1 = lanesOf(U + i);
        const __m128 bd = in.denominatorBackground ? typedLanes(in.backgroundType, in.denominatorBackground, i) : bdValue;
        const __m128 bn = in.numeratorBackground ? typedLanes(in.backgroundType, in.numeratorBackground, i) : bnValue;
        const __m128 F2 = _mm_sub_ps(lanesOf(D + i), bd);
        __m128 v = _mm_sub_ps(F1, bn);
        __m128 autoMarked = zero;
        if (rule.ratioMode == 3) {
            v = _mm_sub_ps(v, F2);
        } else if (divide) {
            const __m128 q = _mm_sub_ps(_mm_and_ps(_mm_cmpneq_ps(F2, zero), _mm_div_ps(v, F2)), o);
            if (rule.autoMask) {
                autoMarked = _mm_cmpge_ps(t, F2);
                v = _mm_or_ps(_mm_and_ps(autoMarked, m), _mm_andnot_ps(autoMarked, q));
            } else {
                v = q;
            }
        }
        if (rule.calcium) {
            const __m128 d = _mm_sub_ps(b, v);
            v = _mm_and_ps(_mm_cmpneq_ps(d, zero), _mm_div_ps(_mm_mul_ps(_mm_sub_ps(v, a), K), d));
        } else {
            if (rule.negate)
                v = _mm_xor_ps(v, sign);
            if (rule.percent)
                v = _mm_mul_ps(hundred, v);
        }
        if (rule.cutoffDim) {
            const __m128 cut = _mm_cmpge_ps(c, F1);
            v = _mm_andnot_ps(cut, v);
            autoMarked = _mm_andnot_ps(cut, autoMarked);
            if (mark) {
                const int cutBits = _mm_movemask_ps(cut), autoBits = _mm_movemask_ps(autoMarked);
                if (cutBits | autoBits)
                    *mark = cutBits > autoBits ? 0.0f : rule.m;  // the last marked lane decides
            }
        } else if (mark && _mm_movemask_ps(autoMarked)) {
            *mark = rule.m;
        }
        _mm_storeu_ps(out + i, v);
    }
    return i;
}

// The same steps on eight lanes.
template <class T>
__attribute__((target("avx2"))) __m256 lanesOf8(const T* p)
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

__attribute__((target("avx2"))) __m256 typedLanes8(int type, const void* plane, int64_t i)
{
    switch (type) {
    case 1: return lanesOf8(static_cast<const uint8_t*>(plane) + i);
    case 7: return lanesOf8(static_cast<const int8_t*>(plane) + i);
    case 3: return lanesOf8(static_cast<const int16_t*>(plane) + i);
    case 6: return lanesOf8(static_cast<const float*>(plane) + i);
    default: return lanesOf8(static_cast<const uint16_t*>(plane) + i);
    }
}

template <class TU, class TD>
__attribute__((target("avx2"))) int64_t ratioLanesAvx2(const RatioPixelRule& rule, const RatioPlaneInputs& in,
                                                       int64_t n, float* out, float* mark)
{
    const TU* U = static_cast<const TU*>(in.numerator);
    const TD* D = static_cast<const TD*>(in.denominator);
    const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps(-0.0f);
    const __m256 bnValue = _mm256_set1_ps(in.numeratorBackgroundValue);
    const __m256 bdValue = _mm256_set1_ps(in.denominatorBackgroundValue);
    const __m256 o = _mm256_set1_ps(rule.o), m = _mm256_set1_ps(rule.m), c = _mm256_set1_ps(rule.c);
    const __m256 t = _mm256_set1_ps(rule.t), a = _mm256_set1_ps(rule.a), K = _mm256_set1_ps(rule.K);
    const __m256 b = _mm256_set1_ps(rule.b), hundred = _mm256_set1_ps(100.0f);
    const bool divide = rule.ratioMode != 0 && rule.ratioMode != 3;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 F1 = lanesOf8(U + i);
        const __m256 bd =
            in.denominatorBackground ? typedLanes8(in.backgroundType, in.denominatorBackground, i) : bdValue;
        const __m256 bn = in.numeratorBackground ? typedLanes8(in.backgroundType, in.numeratorBackground, i) : bnValue;
        const __m256 F2 = _mm256_sub_ps(lanesOf8(D + i), bd);
        __m256 v = _mm256_sub_ps(F1, bn);
        __m256 autoMarked = zero;
        if (rule.ratioMode == 3) {
            v = _mm256_sub_ps(v, F2);
        } else if (divide) {
            const __m256 q =
                _mm256_sub_ps(_mm256_and_ps(_mm256_cmp_ps(F2, zero, _CMP_NEQ_UQ), _mm256_div_ps(v, F2)), o);
            if (rule.autoMask) {
                autoMarked = _mm256_cmp_ps(t, F2, _CMP_GE_OQ);
                v = _mm256_blendv_ps(q, m, autoMarked);
            } else {
                v = q;
            }
        }
        if (rule.calcium) {
            const __m256 d = _mm256_sub_ps(b, v);
            v = _mm256_and_ps(_mm256_cmp_ps(d, zero, _CMP_NEQ_UQ), _mm256_div_ps(_mm256_mul_ps(_mm256_sub_ps(v, a), K), d));
        } else {
            if (rule.negate)
                v = _mm256_xor_ps(v, sign);
            if (rule.percent)
                v = _mm256_mul_ps(hundred, v);
        }
        if (rule.cutoffDim) {
            const __m256 cut = _mm256_cmp_ps(c, F1, _CMP_GE_OQ);
            v = _mm256_andnot_ps(cut, v);
            autoMarked = _mm256_andnot_ps(cut, autoMarked);
            if (mark) {
                const int cutBits = _mm256_movemask_ps(cut), autoBits = _mm256_movemask_ps(autoMarked);
                if (cutBits | autoBits)
                    *mark = cutBits > autoBits ? 0.0f : rule.m;  // the last marked lane decides
            }
        } else if (mark && _mm256_movemask_ps(autoMarked)) {
            *mark = rule.m;
        }
        _mm256_storeu_ps(out + i, v);
    }
    return i;
}

template <class TU, class TD>
int64_t ratioLanesOf(const RatioPixelRule& rule, const RatioPlaneInputs& in, int64_t n, float* out, float* mark)
{
    return qvkernel::useAvx2() ? ratioLanesAvx2<TU, TD>(rule, in, n, out, mark) : ratioLanes<TU, TD>(rule, in, n, out, mark);
}

template <class TU>
int64_t ratioLanesFor(const RatioPixelRule& rule, const RatioPlaneInputs& in, int64_t n, float* out, float* mark)
{
    switch (in.denominatorType) {
    case 1: return ratioLanesOf<TU, uint8_t>(rule, in, n, out, mark);
    case 7: return ratioLanesOf<TU, int8_t>(rule, in, n, out, mark);
    case 3: return ratioLanesOf<TU, int16_t>(rule, in, n, out, mark);
    case 6: return ratioLanesOf<TU, float>(rule, in, n, out, mark);
    default: return ratioLanesOf<TU, uint16_t>(rule, in, n, out, mark);
    }
}
#endif

} // namespace

float ratioPixelValue(const RatioPixelRule& rule, float F1, float F2, float numeratorBackground, bool& marked,
                      float* mark)
{
    float v;
    if (rule.cutoffDim && rule.c >= F1) {
        marked = true;
        if (mark)
            *mark = 0;
        return 0.0f;
    }
    v = F1 - numeratorBackground;
    if (rule.ratioMode == 0) {
    } else if (rule.ratioMode == 3) {
        v = v - F2;
    } else if (rule.autoMask && rule.t >= F2) {
        marked = true;
        if (mark)
            *mark = rule.m;
        v = rule.m;
    } else {
        v = (F2 != 0 ? v / F2 : 0.0f) - rule.o;
    }
    if (rule.calcium) {
        const float d = rule.b - v;
        v = d != 0 ? (v - rule.a) * rule.K / d : 0.0f;
    } else {
        if (rule.negate)
            v = -v;
        if (rule.percent)
            v = 100.0f * v;
    }
    if (rule.logv)
        v = v > 0 ? std::log10(v) : 0.0f;
    return v;
}

void ratioPlaneValues(const RatioPixelRule& rule, const RatioPlaneInputs& in, int64_t n, float* out, float* mark)
{
    int64_t i = 0;
#if defined(__SSE2__)
    // The logarithm has no lane form that gives the same bits: such planes go pixel by pixel.
    if (!rule.logv) {
        switch (in.numeratorType) {
        case 1: i = ratioLanesFor<uint8_t>(rule, in, n, out, mark); break;
        case 7: i = ratioLanesFor<int8_t>(rule, in, n, out, mark); break;
        case 3: i = ratioLanesFor<int16_t>(rule, in, n, out, mark); break;
        case 6: i = ratioLanesFor<float>(rule, in, n, out, mark); break;
        default: i = ratioLanesFor<uint16_t>(rule, in, n, out, mark); break;
        }
    }
#endif
    bool marked = false;
    for (; i < n; ++i) {
        const float F1 = planeValue(in.numeratorType, in.numerator, i);
        const float bd = in.denominatorBackground ? planeValue(in.backgroundType, in.denominatorBackground, i)
                                                  : in.denominatorBackgroundValue;
        const float bn = in.numeratorBackground ? planeValue(in.backgroundType, in.numeratorBackground, i)
                                                : in.numeratorBackgroundValue;
        const float F2 = planeValue(in.denominatorType, in.denominator, i) - bd;
        out[i] = ratioPixelValue(rule, F1, F2, bn, marked, mark);
    }
}
