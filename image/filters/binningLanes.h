// 2 x 2 block sums of one frame of integer samples on vectors, written once and compiled twice
// by binning.cpp: as the namespace named by QV_BIN_LANES_NS for the SSE2 baseline and, with
// QV_BIN_LANES_AVX2 defined under an AVX2 target, on 256-bit lanes. No include guard, on
// purpose. Each sum is widened before it can overflow and saturated at the sample type's limits
// when narrowed, as the scalar form stores it.
#ifndef QV_BIN_LANES_NS
#define QV_BIN_LANES_NS binLanes // included on its own: the baseline lanes
#define QV_BIN_LANES_NS_OWN
#endif

#include <algorithm>
#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace QV_BIN_LANES_NS {

#ifdef QV_BIN_LANES_AVX2
using Reg = __m256i;
inline Reg load(const void* p) { return _mm256_loadu_si256(static_cast<const Reg*>(p)); }
inline void store(void* p, Reg v) { _mm256_storeu_si256(static_cast<Reg*>(p), v); }
inline Reg add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
inline Reg add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
inline Reg low8(Reg v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
inline Reg high8(Reg v) { return _mm256_srli_epi16(v, 8); }
inline Reg low8Signed(Reg v) { return _mm256_srai_epi16(_mm256_slli_epi16(v, 8), 8); }
inline Reg high8Signed(Reg v) { return _mm256_srai_epi16(v, 8); }
inline Reg low16(Reg v) { return _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)); }
inline Reg high16(Reg v) { return _mm256_srli_epi32(v, 16); }
inline Reg low16Signed(Reg v) { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); }
inline Reg high16Signed(Reg v) { return _mm256_srai_epi32(v, 16); }
// The packs work within 128-bit halves; the permutation puts the quarters back in order.
inline Reg inOrder(Reg v) { return _mm256_permute4x64_epi64(v, 0xD8); }
inline Reg narrowU8(Reg a, Reg b) { return inOrder(_mm256_packus_epi16(a, b)); }
inline Reg narrowI8(Reg a, Reg b) { return inOrder(_mm256_packs_epi16(a, b)); }
inline Reg narrowU16(Reg a, Reg b) { return inOrder(_mm256_packus_epi32(a, b)); }
inline Reg narrowI16(Reg a, Reg b) { return inOrder(_mm256_packs_epi32(a, b)); }
#else
using Reg = __m128i;
inline Reg load(const void* p) { return _mm_loadu_si128(static_cast<const Reg*>(p)); }
inline void store(void* p, Reg v) { _mm_storeu_si128(static_cast<Reg*>(p), v); }
inline Reg add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
inline Reg add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
inline Reg low8(Reg v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
inline Reg high8(Reg v) { return _mm_srli_epi16(v, 8); }
inline Reg low8Signed(Reg v) { return _mm_srai_epi16(_mm_slli_epi16(v, 8), 8); }
inline Reg high8Signed(Reg v) { return _mm_srai_epi16(v, 8); }
inline Reg low16(Reg v) { return _mm_and_si128(v, _mm_set1_epi32(0xFFFF)); }
inline Reg high16(Reg v) { return _mm_srli_epi32(v, 16); }
inline Reg low16Signed(Reg v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
inline Reg high16Signed(Reg v) { return _mm_srai_epi32(v, 16); }
inline Reg narrowU8(Reg a, Reg b) { return _mm_packus_epi16(a, b); }
inline Reg narrowI8(Reg a, Reg b) { return _mm_packs_epi16(a, b); }
// SSE2 packs 32-bit lanes with signed saturation only: the non-negative sums are moved down by
// 2^15 first and back up after, which saturates them at 0 and 65535.
inline Reg narrowU16(Reg a, Reg b)
{
    const Reg bias = _mm_set1_epi32(0x8000);
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)), _mm_set1_epi16(short(0x8000)));
}
inline Reg narrowI16(Reg a, Reg b) { return _mm_packs_epi32(a, b); }
#endif

inline constexpr std::int64_t kBytes = std::int64_t(sizeof(Reg));

// Sum of each sample pair of rows a and b (2 × kBytes bytes each) for one vector of outputs.
template <typename T>
inline Reg blockSums(const T* a, const T* b)
{
    const Reg a0 = load(a), a1 = load(a + kBytes / sizeof(T)), b0 = load(b), b1 = load(b + kBytes / sizeof(T));
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return narrowU8(add16(add16(low8(a0), high8(a0)), add16(low8(b0), high8(b0))),
                        add16(add16(low8(a1), high8(a1)), add16(low8(b1), high8(b1))));
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return narrowI8(add16(add16(low8Signed(a0), high8Signed(a0)), add16(low8Signed(b0), high8Signed(b0))),
                        add16(add16(low8Signed(a1), high8Signed(a1)), add16(low8Signed(b1), high8Signed(b1))));
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return narrowU16(add32(add32(low16(a0), high16(a0)), add32(low16(b0), high16(b0))),
                         add32(add32(low16(a1), high16(a1)), add32(low16(b1), high16(b1))));
    else
        return narrowI16(add32(add32(low16Signed(a0), high16Signed(a0)), add32(low16Signed(b0), high16Signed(b0))),
                         add32(add32(low16Signed(a1), high16Signed(a1)), add32(low16Signed(b1), high16Signed(b1))));
}

// out[X] = saturated a[2X] + a[2X + 1] + b[2X] + b[2X + 1] for X in [0, w), on whole vectors
// (the last moved back to end at w). Answers w, or 0 when the row is shorter than a vector.
template <typename T>
std::int64_t binRow2x2(const T* a, const T* b, T* out, std::int64_t w)
{
    constexpr std::int64_t lanes = kBytes / std::int64_t(sizeof(T));
    if (w < lanes)
        return 0;
    for (std::int64_t x = 0;; x = std::min(x + lanes, w - lanes)) {
        store(out + x, blockSums(a + 2 * x, b + 2 * x));
        if (x == w - lanes)
            return w;
    }
}

} // namespace QV_BIN_LANES_NS

#ifdef QV_BIN_LANES_NS_OWN
#undef QV_BIN_LANES_NS
#undef QV_BIN_LANES_NS_OWN
#endif
