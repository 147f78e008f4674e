// Vector lanes for the 3 x 3 rank filters of integer samples, written once and compiled twice:
// as the namespace named by QV_MEDIAN_LANES_NS for the SSE2 baseline and, with
// QV_MEDIAN_LANES_AVX2 defined under an AVX2 target, for 256-bit lanes. No include guard, on
// purpose. Integer ranks are unique values, so any exchange network gives the same results as
// the scalar one.
#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace QV_MEDIAN_LANES_NS {

#ifdef QV_MEDIAN_LANES_AVX2
using Reg = __m256i;
inline Reg loadReg(const void* p) { return _mm256_loadu_si256(static_cast<const Reg*>(p)); }
inline void storeReg(void* p, Reg v) { _mm256_storeu_si256(static_cast<Reg*>(p), v); }
#else
using Reg = __m128i;
inline Reg loadReg(const void* p) { return _mm_loadu_si128(static_cast<const Reg*>(p)); }
inline void storeReg(void* p, Reg v) { _mm_storeu_si128(static_cast<Reg*>(p), v); }
#endif

// Minimum and maximum per sample type. SSE2 orders only unsigned 8-bit and signed 16-bit lanes:
// signed 8-bit samples are moved into the unsigned range on load (and back on store) by
// flipping the sign bit, and unsigned 16-bit minima come from the saturating difference.
template <typename T>
struct Lanes;

template <>
struct Lanes<std::uint8_t> {
#ifdef QV_MEDIAN_LANES_AVX2
    static Reg lo(Reg a, Reg b) { return _mm256_min_epu8(a, b); }
    static Reg hi(Reg a, Reg b) { return _mm256_max_epu8(a, b); }
#else
    static Reg lo(Reg a, Reg b) { return _mm_min_epu8(a, b); }
    static Reg hi(Reg a, Reg b) { return _mm_max_epu8(a, b); }
#endif
    static Reg load(const std::uint8_t* p) { return loadReg(p); }
    static void store(std::uint8_t* p, Reg v) { storeReg(p, v); }
    static void sort(Reg& a, Reg& b)
    {
        const Reg t = lo(a, b);
        b = hi(a, b);
        a = t;
    }
};

template <>
struct Lanes<std::int8_t> {
#ifdef QV_MEDIAN_LANES_AVX2
    static Reg lo(Reg a, Reg b) { return _mm256_min_epi8(a, b); }
    static Reg hi(Reg a, Reg b) { return _mm256_max_epi8(a, b); }
    static Reg load(const std::int8_t* p) { return loadReg(p); }
    static void store(std::int8_t* p, Reg v) { storeReg(p, v); }
#else
    static Reg lo(Reg a, Reg b) { return _mm_min_epu8(a, b); }
    static Reg hi(Reg a, Reg b) { return _mm_max_epu8(a, b); }
    static Reg load(const std::int8_t* p) { return _mm_xor_si128(loadReg(p), _mm_set1_epi8(char(0x80))); }
    static void store(std::int8_t* p, Reg v) { storeReg(p, _mm_xor_si128(v, _mm_set1_epi8(char(0x80)))); }
#endif
    static void sort(Reg& a, Reg& b)
    {
        const Reg t = lo(a, b);
        b = hi(a, b);
        a = t;
    }
};

template <>
struct Lanes<std::uint16_t> {
#ifdef QV_MEDIAN_LANES_AVX2
    static Reg lo(Reg a, Reg b) { return _mm256_min_epu16(a, b); }
    static Reg hi(Reg a, Reg b) { return _mm256_max_epu16(a, b); }
    static void sort(Reg& a, Reg& b)
    {
        const Reg t = lo(a, b);
        b = hi(a, b);
        a = t;
    }
#else
    static Reg lo(Reg a, Reg b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }
    static Reg hi(Reg a, Reg b) { return _mm_add_epi16(b, _mm_subs_epu16(a, b)); }
    static void sort(Reg& a, Reg& b)
    {
        const Reg d = _mm_subs_epu16(a, b);
        a = _mm_sub_epi16(a, d);
        b = _mm_add_epi16(b, d);
    }
#endif
    static Reg load(const std::uint16_t* p) { return loadReg(p); }
    static void store(std::uint16_t* p, Reg v) { storeReg(p, v); }
};

template <>
struct Lanes<std::int16_t> {
#ifdef QV_MEDIAN_LANES_AVX2
    static Reg lo(Reg a, Reg b) { return _mm256_min_epi16(a, b); }
    static Reg hi(Reg a, Reg b) { return _mm256_max_epi16(a, b); }
#else
    static Reg lo(Reg a, Reg b) { return _mm_min_epi16(a, b); }
    static Reg hi(Reg a, Reg b) { return _mm_max_epi16(a, b); }
#endif
    static Reg load(const std::int16_t* p) { return loadReg(p); }
    static void store(std::int16_t* p, Reg v) { storeReg(p, v); }
    static void sort(Reg& a, Reg& b)
    {
        const Reg t = lo(a, b);
        b = hi(a, b);
        a = t;
    }
};

template <typename T>
inline constexpr std::int64_t kLaneCount = std::int64_t(sizeof(Reg) / sizeof(T));

// Median of three lanes: max(min(a, b), min(max(a, b), c)).
template <typename L>
inline Reg median3(Reg a, Reg b, Reg c)
{
    return L::hi(L::lo(a, b), L::lo(L::hi(a, b), c));
}

// Median of the 3 x 3 windows centred on m[0] … m[L − 1] (rows a above, m, b below): each
// column sorted on its own, then the median of the largest minimum, the median of the medians
// and the smallest maximum.
template <typename T>
inline Reg median9At(const T* a, const T* m, const T* b)
{
    using L = Lanes<T>;
    Reg a0 = L::load(a - 1), m0 = L::load(m - 1), b0 = L::load(b - 1);
    Reg a1 = L::load(a), m1 = L::load(m), b1 = L::load(b);
    Reg a2 = L::load(a + 1), m2 = L::load(m + 1), b2 = L::load(b + 1);
    L::sort(a0, m0); L::sort(m0, b0); L::sort(a0, m0);
    L::sort(a1, m1); L::sort(m1, b1); L::sort(a1, m1);
    L::sort(a2, m2); L::sort(m2, b2); L::sort(a2, m2);
    const Reg lows = L::hi(L::hi(a0, a1), a2);
    const Reg highs = L::lo(L::lo(b0, b1), b2);
    return median3<L>(lows, median3<L>(m0, m1, m2), highs);
}

// kind 0: median, 1: minimum, 2: maximum.
template <int kind, typename L>
inline Reg pick(Reg a, Reg b)
{
    if constexpr (kind == 1)
        return L::lo(a, b);
    else
        return L::hi(a, b);
}

template <int kind, typename T>
inline Reg rankAt(const T* a, const T* m, const T* b)
{
    using L = Lanes<T>;
    if constexpr (kind == 0) {
        return median9At(a, m, b);
    } else {
        Reg r = pick<kind, L>(pick<kind, L>(L::load(a - 1), L::load(a)), pick<kind, L>(L::load(a + 1), L::load(m - 1)));
        r = pick<kind, L>(r, pick<kind, L>(pick<kind, L>(L::load(m), L::load(m + 1)),
                                           pick<kind, L>(L::load(b - 1), L::load(b))));
        return pick<kind, L>(r, L::load(b + 1));
    }
}

// Outputs out[0] … out[n − 1] of the windows centred on m[0] … m[n − 1], whose neighbours
// m[−1] … m[n] (and those of the rows above and below) exist. Answers how many were written:
// all of them, the last vector overlapping the one before, or none when n is below one vector.
template <int kind, typename T>
std::int64_t rankRow(const T* a, const T* m, const T* b, T* out, std::int64_t n)
{
    constexpr std::int64_t lanes = kLaneCount<T>;
    if (n < lanes)
        return 0;
    for (std::int64_t x = 0;; x += lanes) {
        if (x > n - lanes)
            x = n - lanes;
        Lanes<T>::store(out + x, rankAt<kind>(a + x, m + x, b + x));
        if (x == n - lanes)
            break;
    }
    return n;
}

} // namespace QV_MEDIAN_LANES_NS
