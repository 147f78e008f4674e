// Vector lanes for the rank filters of integer samples (3 x 3 median, minimum and maximum; the
// outlier step's 3 x 3 and 5 x 5 medians), written once and compiled twice:
// as the namespace named by QV_MEDIAN_LANES_NS for the SSE2 baseline and, with
// QV_MEDIAN_LANES_AVX2 defined under an AVX2 target, for 256-bit lanes. No include guard, on
// purpose. Integer ranks are unique values, so any exchange network gives the same results as
// the scalar one.
#ifndef QV_MEDIAN_LANES_NS
#define QV_MEDIAN_LANES_NS medianLanes // included on its own: the baseline lanes
#define QV_MEDIAN_LANES_NS_OWN
#endif

#include "image/filters/rankNetworks.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>
#include <utility>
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
    static Reg toUnsigned(Reg v) { return v; }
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
    static Reg toUnsigned(Reg v) { return _mm256_xor_si256(v, _mm256_set1_epi8(char(0x80))); }
#else
    static Reg lo(Reg a, Reg b) { return _mm_min_epu8(a, b); }
    static Reg hi(Reg a, Reg b) { return _mm_max_epu8(a, b); }
    static Reg load(const std::int8_t* p) { return _mm_xor_si128(loadReg(p), _mm_set1_epi8(char(0x80))); }
    static void store(std::int8_t* p, Reg v) { storeReg(p, _mm_xor_si128(v, _mm_set1_epi8(char(0x80)))); }
    static Reg toUnsigned(Reg v) { return v; } // already moved on load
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
    static Reg toUnsigned(Reg v) { return v; }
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
#ifdef QV_MEDIAN_LANES_AVX2
    static Reg toUnsigned(Reg v) { return _mm256_xor_si256(v, _mm256_set1_epi16(short(0x8000))); }
#else
    static Reg toUnsigned(Reg v) { return _mm_xor_si128(v, _mm_set1_epi16(short(0x8000))); }
#endif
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

// ---- outlier step ---------------------------------------------------------------------------

// Unsigned saturating difference, comparison with zero and lane selection, on lanes as wide as
// the sample type.
template <typename T>
inline Reg subtractSaturated(Reg a, Reg b)
{
#ifdef QV_MEDIAN_LANES_AVX2
    if constexpr (sizeof(T) == 1)
        return _mm256_subs_epu8(a, b);
    else
        return _mm256_subs_epu16(a, b);
#else
    if constexpr (sizeof(T) == 1)
        return _mm_subs_epu8(a, b);
    else
        return _mm_subs_epu16(a, b);
#endif
}

template <typename T>
inline Reg isZero(Reg a)
{
#ifdef QV_MEDIAN_LANES_AVX2
    if constexpr (sizeof(T) == 1)
        return _mm256_cmpeq_epi8(a, _mm256_setzero_si256());
    else
        return _mm256_cmpeq_epi16(a, _mm256_setzero_si256());
#else
    if constexpr (sizeof(T) == 1)
        return _mm_cmpeq_epi8(a, _mm_setzero_si128());
    else
        return _mm_cmpeq_epi16(a, _mm_setzero_si128());
#endif
}

template <typename T>
inline Reg broadcast(int v)
{
#ifdef QV_MEDIAN_LANES_AVX2
    if constexpr (sizeof(T) == 1)
        return _mm256_set1_epi8(char(v));
    else
        return _mm256_set1_epi16(short(v));
#else
    if constexpr (sizeof(T) == 1)
        return _mm_set1_epi8(char(v));
    else
        return _mm_set1_epi16(short(v));
#endif
}

// mask ? a : b, lane by lane (mask lanes all ones or all zeros).
inline Reg select(Reg mask, Reg a, Reg b)
{
#ifdef QV_MEDIAN_LANES_AVX2
    return _mm256_blendv_epi8(b, a, mask);
#else
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
#endif
}

// The comparison of a pixel p with its window median m: bright limits (t ≥ 1) replace p when
// p − m ≥ t, dark ones (t ≤ 0) when p − m < t, i.e. m − p > −t. Both differences are taken on
// the unsigned view of the samples, saturated at 0; `limit` holds t (bright) or −t (dark),
// which the caller keeps within the range of the view.
struct OutlierLimit {
    bool bright;
    int limit;
};

template <typename T>
inline Reg replaceOutliers(Reg p, Reg m, const OutlierLimit& lim, Reg limit)
{
    using L = Lanes<T>;
    const Reg pu = L::toUnsigned(p), mu = L::toUnsigned(m);
    if (lim.bright)
        return select(isZero<T>(subtractSaturated<T>(limit, subtractSaturated<T>(pu, mu))), m, p);
    return select(isZero<T>(subtractSaturated<T>(subtractSaturated<T>(mu, pu), limit)), p, m);
}

// The vectors covering [0, n) start at 0, lanes, … and the last one is moved back to end at n
// (outputs written twice get the same value); rows shorter than a vector are left to the caller.
template <typename T>
inline std::int64_t nextVector(std::int64_t x, std::int64_t n)
{
    return std::min(x + kLaneCount<T>, n - kLaneCount<T>);
}

// The three window rows a (above), m and b (below) sorted column by column into lo, mid and
// hi, all w columns; the radius-1 medians then take each column's sort from there instead of
// sorting it again for each of the three windows it belongs to.
template <typename T>
void sortColumns3(const T* a, const T* m, const T* b, T* lo, T* mid, T* hi, std::int64_t w)
{
    using L = Lanes<T>;
    std::int64_t done = 0;
    for (std::int64_t x = 0; w >= kLaneCount<T>; x = nextVector<T>(x, w)) {
        Reg u = L::load(a + x), v = L::load(m + x), z = L::load(b + x);
        L::sort(u, v);
        L::sort(v, z);
        L::sort(u, v);
        L::store(lo + x, u);
        L::store(mid + x, v);
        L::store(hi + x, z);
        if (x == w - kLaneCount<T>) {
            done = w;
            break;
        }
    }
    for (std::int64_t x = done; x < w; ++x) {
        T u = a[x], v = m[x], z = b[x];
        qvkernel::exchange(u, v);
        qvkernel::exchange(v, z);
        qvkernel::exchange(u, v);
        lo[x] = u;
        mid[x] = v;
        hi[x] = z;
    }
}

// Radius 1: outputs out[0] … out[n − 1] for the pixels centre[0] … centre[n − 1], from the
// column sorts lo, mid and hi whose column 0 is one column left of the first pixel.
template <typename T>
std::int64_t outlierRow3(const T* lo, const T* mid, const T* hi, const T* centre, T* out, std::int64_t n,
                         const OutlierLimit& lim)
{
    using L = Lanes<T>;
    const Reg limit = broadcast<T>(lim.limit);
    if (n < kLaneCount<T>)
        return 0;
    for (std::int64_t x = 0;; x = nextVector<T>(x, n)) {
        const Reg lows = L::hi(L::hi(L::load(lo + x), L::load(lo + x + 1)), L::load(lo + x + 2));
        const Reg highs = L::lo(L::lo(L::load(hi + x), L::load(hi + x + 1)), L::load(hi + x + 2));
        const Reg mids = median3<L>(L::load(mid + x), L::load(mid + x + 1), L::load(mid + x + 2));
        const Reg m = median3<L>(lows, mids, highs);
        L::store(out + x, replaceOutliers<T>(L::load(centre + x), m, lim, limit));
        if (x == n - kLaneCount<T>)
            return n;
    }
}

// The five window rows sorted column by column into ranks[0] (lowest) … ranks[4], all w columns.
template <typename T>
void sortColumns5(const T* const rows[5], T* const ranks[5], std::int64_t w)
{
    using L = Lanes<T>;
    std::int64_t done = 0;
    for (std::int64_t x = 0; w >= kLaneCount<T>; x = nextVector<T>(x, w)) {
        Reg v[5];
        for (int k = 0; k < 5; ++k)
            v[k] = L::load(rows[k] + x);
        for (const qvkernel::Exchange& e : qvkernel::kSortFive)
            L::sort(v[e.a], v[e.b]);
        for (int k = 0; k < 5; ++k)
            L::store(ranks[k] + x, v[k]);
        if (x == w - kLaneCount<T>) {
            done = w;
            break;
        }
    }
    for (std::int64_t x = done; x < w; ++x) {
        T v[5];
        for (int k = 0; k < 5; ++k)
            v[k] = rows[k][x];
        for (const qvkernel::Exchange& e : qvkernel::kSortFive)
            qvkernel::exchange(v[e.a], v[e.b]);
        for (int k = 0; k < 5; ++k)
            ranks[k][x] = v[k];
    }
}

template <typename L, std::uint8_t keep>
inline void networkStep(Reg& a, Reg& b)
{
    if constexpr (keep == qvkernel::kBoth)
        L::sort(a, b);
    else if constexpr (keep == qvkernel::kLow)
        a = L::lo(a, b);
    else
        b = L::hi(a, b);
}

template <typename L, std::size_t... I>
inline void medianNetwork(Reg* v, std::index_sequence<I...>)
{
    constexpr const qvkernel::Exchange* net = qvkernel::kMedianOfSortedColumns;
    (networkStep<L, net[I].keep>(v[net[I].a], v[net[I].b]), ...);
}

// Radius 2: outputs out[0] … out[n − 1] for centre[0] … centre[n − 1], from the column-sorted
// window rows ranks[k] whose column 0 is two columns left of the first pixel.
template <typename T>
std::int64_t outlierRow5(T* const ranks[5], const T* centre, T* out, std::int64_t n, const OutlierLimit& lim)
{
    using L = Lanes<T>;
    const Reg limit = broadcast<T>(lim.limit);
    constexpr std::size_t steps = sizeof(qvkernel::kMedianOfSortedColumns) / sizeof(qvkernel::Exchange);
    if (n < kLaneCount<T>)
        return 0;
    for (std::int64_t x = 0;; x = nextVector<T>(x, n)) {
        Reg v[25];
        for (int k = 0; k < 5; ++k)
            for (int d = 0; d < 5; ++d)
                v[5 * k + d] = L::load(ranks[k] + x + d);
        medianNetwork<L>(v, std::make_index_sequence<steps>());
        L::store(out + x, replaceOutliers<T>(L::load(centre + x), v[qvkernel::kMedianOf25Wire], lim, limit));
        if (x == n - kLaneCount<T>)
            return n;
    }
}

} // namespace QV_MEDIAN_LANES_NS

#ifdef QV_MEDIAN_LANES_NS_OWN
#undef QV_MEDIAN_LANES_NS
#undef QV_MEDIAN_LANES_NS_OWN
#endif
