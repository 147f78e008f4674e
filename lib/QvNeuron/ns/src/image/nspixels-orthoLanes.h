// The sum projection's row kernel on vectors, written once and compiled twice by
// nspixels-orthoproject.cpp: as the namespace named by NS_ORTHO_LANES_NS for the SSE2 baseline
// and, with NS_ORTHO_LANES_AVX2 defined under an AVX2 target, on 256-bit lanes. No include
// guard, on purpose.
//
// One row j of up to kOrthoGroup slices at once: each source row is added, in slice order, to
// the same XY row (so the XY row is read and written once for the group instead of once per
// slice, with the float additions in the order one slice at a time makes them), to the XZ row
// of its own slice, and to its slice's exact integer row sum. The samples (below 2^16) convert
// to float exactly, so the vector conversion and additions round as the scalar ones do.
#ifndef NS_ORTHO_LANES_NS
#define NS_ORTHO_LANES_NS orthoLanes // included on its own: the baseline lanes
#endif

#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace NS_ORTHO_LANES_NS {

#ifdef NS_ORTHO_LANES_AVX2
using F = __m256;
using I = __m256i;
constexpr uint64_t kStep = 8;
inline I widen(const uint16_t* p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline I widen(const uint8_t* p) { return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
inline F toFloat(I v) { return _mm256_cvtepi32_ps(v); }
inline F loadF(const float* p) { return _mm256_loadu_ps(p); }
inline void storeF(float* p, F v) { _mm256_storeu_ps(p, v); }
inline F addF(F a, F b) { return _mm256_add_ps(a, b); }
inline I add32(I a, I b) { return _mm256_add_epi32(a, b); }
inline I zero32() { return _mm256_setzero_si256(); }
inline uint64_t laneTotal(I v)
{
    alignas(32) uint32_t l[8];
    _mm256_store_si256(reinterpret_cast<I*>(l), v);
    uint64_t t = 0;
    for (uint32_t x : l)
        t += x;
    return t;
}
#else
using F = __m128;
using I = __m128i;
constexpr uint64_t kStep = 4;
inline I widen(const uint16_t* p)
{
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline I widen(const uint8_t* p)
{
    int32_t four;
    std::memcpy(&four, p, 4);
    const __m128i z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), z), z);
}
inline F toFloat(I v) { return _mm_cvtepi32_ps(v); }
inline F loadF(const float* p) { return _mm_loadu_ps(p); }
inline void storeF(float* p, F v) { _mm_storeu_ps(p, v); }
inline F addF(F a, F b) { return _mm_add_ps(a, b); }
inline I add32(I a, I b) { return _mm_add_epi32(a, b); }
inline I zero32() { return _mm_setzero_si128(); }
inline uint64_t laneTotal(I v)
{
    alignas(16) uint32_t l[4];
    _mm_store_si128(reinterpret_cast<I*>(l), v);
    return uint64_t(l[0]) + l[1] + l[2] + l[3];
}
#endif

// Steps between moves of the 32-bit lane sums into the 64-bit row sums: each lane gains at most
// 65535 a step, so 2^15 steps stay below 2^31.
constexpr uint64_t kFlushSteps = uint64_t(1) << 15;

template <typename S, unsigned K>
void sumRowsFixed(const S* const* src, float* xy, float* const* xz, uint64_t width, uint64_t* sums)
{
    I acc[K];
    for (unsigned m = 0; m < K; ++m) {
        acc[m] = zero32();
        sums[m] = 0;
    }
    uint64_t i = 0, steps = 0;
    for (; i + kStep <= width; i += kStep) {
        F t = loadF(xy + i);
        for (unsigned m = 0; m < K; ++m) {
            const I w = widen(src[m] + i);
            const F v = toFloat(w);
            t = addF(t, v);
            storeF(xz[m] + i, addF(loadF(xz[m] + i), v));
            acc[m] = add32(acc[m], w);
        }
        storeF(xy + i, t);
        if (++steps == kFlushSteps) {
            for (unsigned m = 0; m < K; ++m) {
                sums[m] += laneTotal(acc[m]);
                acc[m] = zero32();
            }
            steps = 0;
        }
    }
    for (unsigned m = 0; m < K; ++m)
        sums[m] += laneTotal(acc[m]);
    for (; i < width; ++i) {
        float t = xy[i];
        for (unsigned m = 0; m < K; ++m) {
            const float v = float(src[m][i]);
            t += v;
            xz[m][i] += v;
            sums[m] += src[m][i];
        }
        xy[i] = t;
    }
}

// k rows (1 to 8), each with its own XZ row (the rows never overlap each other nor the XY row).
template <typename S>
void sumRows(const S* const* src, unsigned k, float* xy, float* const* xz, uint64_t width, uint64_t* sums)
{
    switch (k) {
    case 1: sumRowsFixed<S, 1>(src, xy, xz, width, sums); break;
    case 2: sumRowsFixed<S, 2>(src, xy, xz, width, sums); break;
    case 3: sumRowsFixed<S, 3>(src, xy, xz, width, sums); break;
    case 4: sumRowsFixed<S, 4>(src, xy, xz, width, sums); break;
    case 5: sumRowsFixed<S, 5>(src, xy, xz, width, sums); break;
    case 6: sumRowsFixed<S, 6>(src, xy, xz, width, sums); break;
    case 7: sumRowsFixed<S, 7>(src, xy, xz, width, sums); break;
    default: sumRowsFixed<S, 8>(src, xy, xz, width, sums); break;
    }
}

} // namespace NS_ORTHO_LANES_NS
