// The index rule's arithmetic form on vectors, written once and compiled twice by
// renderKernels.cpp: as the namespace named by QV_INDEX_LANES_NS for the
// SSE2 baseline (16-byte registers) and, with QV_INDEX_LANES_AVX2 defined under an AVX2 target,
// on 32-byte registers. No include guard, on purpose. Both take the same 16-bit lane steps, so
// they give the same indices.
#include "image/core/indexArithmetic.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace QV_INDEX_LANES_NS {

#ifdef QV_INDEX_LANES_AVX2
using Reg = __m256i;
inline Reg load(const void* p) { return _mm256_loadu_si256(static_cast<const Reg*>(p)); }
inline void store(void* p, Reg v) { _mm256_storeu_si256(static_cast<Reg*>(p), v); }
inline Reg splat16(int v) { return _mm256_set1_epi16(short(v)); }
inline Reg splat8(int v) { return _mm256_set1_epi8(char(v)); }
inline Reg zero() { return _mm256_setzero_si256(); }
inline Reg subSat16(Reg a, Reg b) { return _mm256_subs_epu16(a, b); }
inline Reg shiftLeft16(Reg a, __m128i n) { return _mm256_sll_epi16(a, n); }
inline Reg shiftRight16(Reg a, __m128i n) { return _mm256_srl_epi16(a, n); }
inline Reg equal16(Reg a, Reg b) { return _mm256_cmpeq_epi16(a, b); }
inline Reg greater16(Reg a, Reg b) { return _mm256_cmpgt_epi16(a, b); }
inline Reg mulHigh16(Reg a, Reg b) { return _mm256_mulhi_epu16(a, b); }
inline Reg mulLow16(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
inline Reg add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
inline Reg sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
inline Reg min16(Reg a, Reg b) { return _mm256_min_epi16(a, b); }
inline Reg max16(Reg a, Reg b) { return _mm256_max_epi16(a, b); }
inline Reg minU8(Reg a, Reg b) { return _mm256_min_epu8(a, b); }
inline Reg maxU8(Reg a, Reg b) { return _mm256_max_epu8(a, b); }
inline Reg lowBytes(Reg v) { return _mm256_unpacklo_epi8(v, zero()); }
inline Reg highBytes(Reg v) { return _mm256_unpackhi_epi8(v, zero()); }
inline Reg both(Reg a, Reg b) { return _mm256_and_si256(a, b); }
inline Reg either(Reg a, Reg b) { return _mm256_or_si256(a, b); }
inline Reg butNot(Reg mask, Reg v) { return _mm256_andnot_si256(mask, v); }
inline Reg bitsXor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
// The packs work within 128-bit halves: bytes unpacked within halves pack back in place, 16-bit
// values of two registers are put back in order by a permutation.
inline Reg packBytes(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }
inline Reg packInOrder(Reg a, Reg b) { return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8); }
#else
using Reg = __m128i;
inline Reg load(const void* p) { return _mm_loadu_si128(static_cast<const Reg*>(p)); }
inline void store(void* p, Reg v) { _mm_storeu_si128(static_cast<Reg*>(p), v); }
inline Reg splat16(int v) { return _mm_set1_epi16(short(v)); }
inline Reg splat8(int v) { return _mm_set1_epi8(char(v)); }
inline Reg zero() { return _mm_setzero_si128(); }
inline Reg subSat16(Reg a, Reg b) { return _mm_subs_epu16(a, b); }
inline Reg shiftLeft16(Reg a, __m128i n) { return _mm_sll_epi16(a, n); }
inline Reg shiftRight16(Reg a, __m128i n) { return _mm_srl_epi16(a, n); }
inline Reg equal16(Reg a, Reg b) { return _mm_cmpeq_epi16(a, b); }
inline Reg greater16(Reg a, Reg b) { return _mm_cmpgt_epi16(a, b); }
inline Reg mulHigh16(Reg a, Reg b) { return _mm_mulhi_epu16(a, b); }
inline Reg mulLow16(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
inline Reg add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
inline Reg sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
inline Reg min16(Reg a, Reg b) { return _mm_min_epi16(a, b); }
inline Reg max16(Reg a, Reg b) { return _mm_max_epi16(a, b); }
inline Reg minU8(Reg a, Reg b) { return _mm_min_epu8(a, b); }
inline Reg maxU8(Reg a, Reg b) { return _mm_max_epu8(a, b); }
inline Reg lowBytes(Reg v) { return _mm_unpacklo_epi8(v, zero()); }
inline Reg highBytes(Reg v) { return _mm_unpackhi_epi8(v, zero()); }
inline Reg both(Reg a, Reg b) { return _mm_and_si128(a, b); }
inline Reg either(Reg a, Reg b) { return _mm_or_si128(a, b); }
inline Reg butNot(Reg mask, Reg v) { return _mm_andnot_si128(mask, v); }
inline Reg bitsXor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
inline Reg packBytes(Reg a, Reg b) { return _mm_packus_epi16(a, b); }
inline Reg packInOrder(Reg a, Reg b) { return _mm_packus_epi16(a, b); }
#endif

inline constexpr int64_t kBytes = int64_t(sizeof(Reg));

// The rule's numbers in every lane. Values enter as u = raw ^ bias (the bits of v - min(T)).
struct ArithmeticLanes {
    Reg lo, g, mLow, mHigh, sign, low8, flip, bias;
    __m128i pre, post;
    ArithmeticLanes(const IndexArithmetic& f, bool inverted, uint16_t biasBits)
        : lo(splat16(f.lo)), g(splat16(f.g)), mLow(splat16(f.mLow)), mHigh(splat16(f.mHigh)), sign(splat16(0x8000)),
          low8(splat16(0xFF)), flip(splat8(inverted ? 255 : 0)), bias(splat16(biasBits)),
          pre(_mm_cvtsi32_si128(f.pre)), post(_mm_cvtsi32_si128(f.post))
    {
    }
    // Indices of biased values, one per 16-bit lane (0..255).
    template <bool Single>
    Reg indices(Reg u) const
    {
        const Reg t = subSat16(u, lo);
        const Reg tp = shiftLeft16(t, pre);
        const Reg inside = equal16(subSat16(t, g), zero());
        if constexpr (Single) {
            const Reg q = shiftRight16(mulHigh16(tp, mLow), post);
            return either(both(q, low8), butNot(inside, low8));
        }
        const Reg a = mulHigh16(tp, mLow);
        const Reg b = mulLow16(tp, mHigh);
        const Reg c = mulHigh16(tp, mHigh);
        const Reg sum = add16(a, b);
        const Reg carry = greater16(bitsXor(b, sign), bitsXor(sum, sign));
        const Reg q = shiftRight16(sub16(c, carry), post);
        return either(both(q, low8), butNot(inside, low8));
    }
};

// The whole steps of a row (kBytes pixels each); returns the first pixel not done. With `fold`
// the values met are folded into mn and mx, compared as the lanes hold them (bytes unsigned,
// 16-bit lanes with the top bit flipped to signed order) and turned back into T at the end.
template <bool Single, class T>
int64_t rowSteps(const T* in, uint8_t* out, int64_t n, const IndexArithmetic& f, bool inverted, uint16_t biasBits,
                 bool fold, T& mn, T& mx)
{
    using U = std::make_unsigned_t<T>;
    const ArithmeticLanes k(f, inverted, biasBits);
    const U bits = U(biasBits);
    int64_t x = 0;
#ifdef QV_INDEX_LANES_AVX2
    if constexpr (sizeof(T) == 2 && std::is_unsigned_v<T>) {
        // Unsigned values enter the lanes as they are (no bias) and AVX2 compares them so: two
        // exclusive ors a register fewer, and none for the flip when the table is not inverted.
        (void)bits;
        Reg lmn = splat16(int(mn)), lmx = splat16(int(mx));
        constexpr int64_t step = kBytes;
        const auto steps = [&](auto flipped) {
            for (; x + step <= n; x += step) {
                // Asked for 2 KiB ahead: the processor's own prefetch alone leaves the loads waiting.
                _mm_prefetch(reinterpret_cast<const char*>(in + x + 1024), _MM_HINT_T0);
                const Reg u0 = load(in + x), u1 = load(in + x + step / 2);
                lmn = _mm256_min_epu16(lmn, _mm256_min_epu16(u0, u1));
                lmx = _mm256_max_epu16(lmx, _mm256_max_epu16(u0, u1));
                const Reg idx = packInOrder(k.template indices<Single>(u0), k.template indices<Single>(u1));
                if constexpr (decltype(flipped)::value)
                    store(out + x, bitsXor(idx, k.flip));
                else
                    store(out + x, idx);
            }
        };
        if (inverted)
            steps(std::true_type{});
        else
            steps(std::false_type{});
        if (fold && x > 0) {
            alignas(32) uint16_t a[kBytes / 2], b[kBytes / 2];
            store(a, lmn);
            store(b, lmx);
            for (int64_t i = 0; i < kBytes / 2; ++i) {
                mn = std::min(mn, T(a[i]));
                mx = std::max(mx, T(b[i]));
            }
        }
        return x;
    }
#endif
    if constexpr (sizeof(T) == 2) {
        const auto toLane = [&](T v) { return int(uint16_t(U(v) ^ bits ^ 0x8000)); };
        Reg lmn = splat16(toLane(mn)), lmx = splat16(toLane(mx));
        constexpr int64_t step = kBytes;
        for (; x + step <= n; x += step) {
            const Reg u0 = bitsXor(load(in + x), k.bias), u1 = bitsXor(load(in + x + step / 2), k.bias);
            const Reg s0 = bitsXor(u0, k.sign), s1 = bitsXor(u1, k.sign);
            lmn = min16(lmn, min16(s0, s1));
            lmx = max16(lmx, max16(s0, s1));
            store(out + x, bitsXor(packInOrder(k.template indices<Single>(u0), k.template indices<Single>(u1)), k.flip));
        }
        if (fold && x > 0) {
            alignas(32) int16_t a[kBytes / 2], b[kBytes / 2];
            store(a, lmn);
            store(b, lmx);
            for (int64_t i = 0; i < kBytes / 2; ++i) {
                mn = std::min(mn, T(U(uint16_t(a[i]) ^ 0x8000 ^ bits)));
                mx = std::max(mx, T(U(uint16_t(b[i]) ^ 0x8000 ^ bits)));
            }
        }
    } else {
        const auto toLane = [&](T v) { return int(uint8_t(U(v) ^ bits)); };
        Reg lmn = splat8(toLane(mn)), lmx = splat8(toLane(mx));
        for (; x + kBytes <= n; x += kBytes) {
            const Reg v = bitsXor(load(in + x), k.bias);
            lmn = minU8(lmn, v);
            lmx = maxU8(lmx, v);
            store(out + x, bitsXor(packBytes(k.template indices<Single>(lowBytes(v)), k.template indices<Single>(highBytes(v))), k.flip));
        }
        if (fold && x > 0) {
            alignas(32) uint8_t a[kBytes], b[kBytes];
            store(a, lmn);
            store(b, lmx);
            for (int64_t i = 0; i < kBytes; ++i) {
                mn = std::min(mn, T(U(a[i] ^ bits)));
                mx = std::max(mx, T(U(b[i] ^ bits)));
            }
        }
    }
    return x;
}

} // namespace QV_INDEX_LANES_NS
