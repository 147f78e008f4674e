#include "image/core/renderKernels.h"
#include "image/core/indexArithmetic.h"

#include "image/core/ColorLut.h"
#include "image/core/DispLutRecord.h"
#include "image/filters/kernelSupport.h"
#include "core/listT.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

// The index of every value of a pixel type for one display range (lo, hi, pixel type, inverted
// flag). Unsigned values index the table directly, signed ones from its middle, so 8- and
// 16-bit types share the layout.
struct IndexKey {
    int32_t lo = 0, hi = 0;
    int type = 0;
    bool inverted = false;
    bool operator==(const IndexKey&) const = default;
};

struct IndexTable {
    IndexKey key;
    IndexArithmetic arithmetic;
    uint8_t index[65536];
};

// Tables are filled once per key and never changed afterwards, so any number of renders on any
// threads read them at once. The lock guards only the short list of recent tables: a window
// takes its table when a render starts and keeps it (shared) until the render ends, so windows
// rendering at once with their own display ranges never wait for each other's pixels.
constexpr size_t kKeptTables = 16;

std::mutex& tableLock()
{
    static std::mutex m;
    return m;
}

std::vector<std::shared_ptr<const IndexTable>>& recentTables()
{
    static std::vector<std::shared_ptr<const IndexTable>> tables;
    return tables;
}

template <class T>
constexpr int32_t memoBase()
{
    return std::is_signed_v<T> ? 32768 : 0;
}

// The integer rule: 0 at or below lo (and for an empty span hi - lo + 1 = 0), 255 at or above
// hi, else 256 (v - lo) / (hi - lo + 1). 64-bit arithmetic: bounds may be anywhere in int32.
inline int integerIndex(int64_t v, int64_t lo, int64_t hi)
{
    if (v <= lo)
        return 0;
    const int64_t span = hi - lo + 1;
    if (span == 0)
        return 0;
    if (v >= hi)
        return 255;
    return int((256 * (v - lo)) / span);
}

// Fills the entries of T's value range. The division is carried incrementally, so a new key
// costs one pass without a division per value.
template <class T>
void fillTable(IndexTable& t)
{
    const int64_t vmin = std::numeric_limits<T>::min(), vmax = std::numeric_limits<T>::max();
    uint8_t* tab = t.index + memoBase<T>();
    const int64_t l = t.key.lo, h = t.key.hi, span = h - l + 1;
    const bool inverted = t.key.inverted;
    const uint8_t lowIndex = inverted ? 255 : 0, highIndex = inverted ? 0 : 255;
    // Values at or below lo, or an empty span.
    int64_t v = vmin;
    for (; v <= vmax && (v <= l || span == 0); ++v)
        tab[v] = lowIndex;
    if (v <= vmax && v < h) {
        int64_t num = 256 * (v - l);
        int64_t q = num / span, r = num % span;
        for (; v <= vmax && v < h; ++v) {
            tab[v] = uint8_t(inverted ? 255 - q : q);
            r += 256;
            while (r >= span) {
                r -= span;
                ++q;
            }
        }
    }
    for (; v <= vmax; ++v)
        tab[v] = highIndex;
}

// One lane of the vector form below, step by step in the same 16-bit wrapping arithmetic.
inline uint8_t arithmeticIndex(const IndexArithmetic& f, uint16_t u)
{
    const uint16_t t = u > f.lo ? uint16_t(u - f.lo) : uint16_t(0);
    const uint16_t tp = uint16_t(f.pre >= 16 ? 0 : uint32_t(t) << f.pre);
    if (f.single) {
        const uint16_t q = uint16_t(((uint32_t(tp) * f.mLow) >> 16) >> f.post);
        return t > f.g ? uint8_t(255) : uint8_t(q & 0xFF);
    }
    const uint16_t a = uint16_t((uint32_t(tp) * f.mLow) >> 16);
    const uint16_t b = uint16_t(uint32_t(tp) * f.mHigh);
    const uint16_t c = uint16_t((uint32_t(tp) * f.mHigh) >> 16);
    const uint16_t sum = uint16_t(a + b);
    const uint16_t w = uint16_t(c + (sum < b ? 1 : 0));
    const uint16_t q = f.post >= 16 ? uint16_t(0) : uint16_t(w >> f.post);
    return t > f.g ? uint8_t(255) : uint8_t(q & 0xFF);
}

// Picks the multiplier and shifts of the key and keeps them only when every value of T gives the
// table's index (before inversion, which flips all bits of the index).
template <class T>
void fitArithmetic(IndexTable& t)
{
    IndexArithmetic f;
    const int64_t bias = -int64_t(std::numeric_limits<T>::min());
    const int64_t lo = int64_t(t.key.lo) + bias, d = int64_t(t.key.hi) - int64_t(t.key.lo) + 1;
    if (lo < 0 || d < 2)
        return;
    f.lo = uint16_t(std::min<int64_t>(lo, 65535));
    f.g = uint16_t(std::min<int64_t>(d - 2, 65535));
    const uint8_t flip = t.key.inverted ? 255 : 0;
    const uint8_t* tab = t.index + memoBase<T>();
    const auto exact = [&]() {
        for (int64_t v = std::numeric_limits<T>::min(); v <= std::numeric_limits<T>::max(); ++v)
            if (uint8_t(arithmeticIndex(f, uint16_t(v + bias)) ^ flip) != tab[v])
                return false;
        return true;
    };
    // Inside a span of at most 256 values t <= 254: t << 8 fits the lane and is the whole
    // numerator.
    f.pre = d <= 256 ? 8 : 0;
    const uint64_t scale = d <= 256 ? 1 : 256;
    f.single = true;
    for (f.post = 0; f.post < 16; ++f.post) {
        const uint64_t m1 = ((scale << (16 + f.post)) + uint64_t(d) - 1) / uint64_t(d);
        if (m1 >= 65536)
            break;
        f.mLow = uint16_t(m1);
        if (exact()) {
            f.usable = true;
            t.arithmetic = f;
            return;
        }
    }
    f.single = false;
    f.pre = 0;
    int s = 32;
    uint64_t m = 0;
    if (d <= 256) {
        // Inside the span t <= 254: t << 8 fits the lane and is the whole numerator.
        f.pre = 8;
        m = ((uint64_t(1) << 32) + uint64_t(d) - 1) / uint64_t(d);
    } else {
        s = std::max(32, 16 + int(std::bit_width(uint64_t(d))));
        m = ((uint64_t(1) << (s + 8)) + uint64_t(d) - 1) / uint64_t(d);
    }
    if (m >= (uint64_t(1) << 32))
        return;
    f.post = s - 32;
    f.mLow = uint16_t(m & 0xFFFF);
    f.mHigh = uint16_t(m >> 16);
    if (!exact())
        return;
    f.usable = true;
    t.arithmetic = f;
}

// The table of the key, most recently used first; made (outside the lock) when missing. Null
// only when memory runs out.
template <class T>
std::shared_ptr<const IndexTable> indexTable(int32_t lo, int32_t hi, int type, bool inverted)
{
    // The element type is part of the key: each fills only its own value range.
    const IndexKey key{lo, hi, type * 16 + int(sizeof(T)) * 2 + (std::is_signed_v<T> ? 1 : 0), inverted};
    auto& tables = recentTables();
    {
        std::lock_guard<std::mutex> g(tableLock());
        for (size_t i = 0; i < tables.size(); ++i)
            if (tables[i]->key == key) {
                std::rotate(tables.begin(), tables.begin() + long(i), tables.begin() + long(i) + 1);
                return tables.front();
            }
    }
    auto fresh = std::shared_ptr<IndexTable>(new (std::nothrow) IndexTable);
    if (!fresh)
        return nullptr;
    fresh->key = key;
    fillTable<T>(*fresh);
    fitArithmetic<T>(*fresh);
    std::lock_guard<std::mutex> g(tableLock());
    tables.insert(tables.begin(), fresh);
    if (tables.size() > kKeptTables)
        tables.pop_back();
    return fresh;
}

template <class T>
const uint8_t* indexBase(const std::shared_ptr<const IndexTable>& t)
{
    return t ? t->index + memoBase<T>() : nullptr;
}

inline int floatIndex(float v, float lo, float hi, float s)
{
    if (!(v > lo))  // also NaN
        return 0;
    if (v >= hi)
        return 255;
    const float f = (v - lo) * s;
    return f < 255.0f ? int(f) : 255;  // rounding must not reach 256
}

// Branch-free form of floatIndex for whole rows (the compiler vectorises it): NaN and values at
// or below lo fall on the 0 side, values at or above hi land at 255 or above and are limited.
inline uint8_t floatIndexFast(float v, float lo, float s, uint8_t flip)
{
    float f = (v - lo) * s;
    f = f > 0.0f ? f : 0.0f;
    f = f < 255.0f ? f : 255.0f;
    return uint8_t(int(f)) ^ flip;
}

// out[x] = tab[in[x]] for a row. Eight pixels per step: the values are taken from two 8-byte
// loads and the eight indices stored as one 8-byte word, which saves a load and seven stores
// per step over the plain loop.
template <class T>
void lookupRow(const T* in, uint8_t* out, int64_t n, const uint8_t* tab)
{
    static_assert(std::endian::native == std::endian::little, "pixels are unpacked from words low byte first");
    int64_t x = 0;
    if constexpr (sizeof(T) == 2) {
        using U = uint16_t;
        for (; x + 8 <= n; x += 8) {
            uint64_t a, b;
            std::memcpy(&a, in + x, 8);
            std::memcpy(&b, in + x + 4, 8);
            auto v = [](uint64_t w, int k) { return T(U(w >> (16 * k))); };
            const uint64_t o = uint64_t(tab[v(a, 0)]) | uint64_t(tab[v(a, 1)]) << 8 | uint64_t(tab[v(a, 2)]) << 16 |
                               uint64_t(tab[v(a, 3)]) << 24 | uint64_t(tab[v(b, 0)]) << 32 |
                               uint64_t(tab[v(b, 1)]) << 40 | uint64_t(tab[v(b, 2)]) << 48 | uint64_t(tab[v(b, 3)]) << 56;
            std::memcpy(out + x, &o, 8);
        }
    } else {
        for (; x + 8 <= n; x += 8) {
            uint64_t a;
            std::memcpy(&a, in + x, 8);
            uint64_t o = 0;
            for (int k = 0; k < 8; ++k)
                o |= uint64_t(tab[T(uint8_t(a >> (8 * k)))]) << (8 * k);
            std::memcpy(out + x, &o, 8);
        }
    }
    for (; x < n; ++x)
        out[x] = tab[in[x]];
}

// Folds src[from..to) into the running smallest and largest values. Written as compares that
// the compiler turns into vector min/max; a NaN compares false and never enters.
template <class T>
void foldRange(const T* src, int64_t from, int64_t to, T& mn, T& mx)
{
    T a = mn, b = mx;
    for (int64_t x = from; x < to; ++x) {
        a = src[x] < a ? src[x] : a;
        b = src[x] > b ? src[x] : b;
    }
    mn = a;
    mx = b;
}

#if defined(__SSE2__)
} // namespace

#define QV_INDEX_LANES_NS indexLanesSse2
#include "image/core/indexLanes.h"
#undef QV_INDEX_LANES_NS

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define QV_INDEX_LANES_NS indexLanesAvx2
#define QV_INDEX_LANES_AVX2
#include "image/core/indexLanes.h"
#undef QV_INDEX_LANES_AVX2
#undef QV_INDEX_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

using indexLanesSse2::ArithmeticLanes;

// out[x] for a row by the arithmetic form: whole 32-byte steps on AVX2 where the processor has
// it, then 16-byte steps, the tail through the table; with `fold` the row's smallest and largest
// values are folded into mn and mx in the same pass.
// Whether the 8-bit rows take the 64-byte table look-up below: the processor needs AVX-512's
// byte permutes (VBMI), and the AVX-512 paths must not be held back.
bool useByteTableLanes()
{
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return has && qvkernel::useAvx512();
}

// The whole 64-pixel steps of an 8-bit row looked up in the table itself, which then sits in four
// registers: two byte permutes take the 128 entries of either half (bit 6 chooses the register)
// and bit 7 chooses the half. The table is the rule, so these are the indices every other form
// gives; the values are folded into lane minima and maxima as in rowSteps. Returns the first
// pixel not done. (GCC 12's AVX-512 conversions pass an undefined register as the source of their
// unused lanes, which it then warns of as uninitialised.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template <class T>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int64_t byteTableSteps(const T* in, uint8_t* out, int64_t n,
                                                                            const uint8_t* tab, bool fold, T& mn,
                                                                            T& mx)
{
    static_assert(sizeof(T) == 1);
    using U = std::make_unsigned_t<T>;
    // Signed values index the table from its middle: their bits with the sign flipped are the
    // entry's place from min(T).
    constexpr uint8_t bits = std::is_signed_v<T> ? 0x80 : 0;
    const uint8_t* first = tab + int(std::numeric_limits<T>::min());
    const __m512i t0 = _mm512_loadu_si512(first), t1 = _mm512_loadu_si512(first + 64);
    const __m512i t2 = _mm512_loadu_si512(first + 128), t3 = _mm512_loadu_si512(first + 192);
    const __m512i bias = _mm512_set1_epi8(char(bits));
    __m512i lmn = _mm512_set1_epi8(char(uint8_t(U(mn) ^ bits))), lmx = _mm512_set1_epi8(char(uint8_t(U(mx) ^ bits)));
    int64_t x = 0;
    for (; x + 64 <= n; x += 64) {
        const __m512i u = _mm512_xor_si512(_mm512_loadu_si512(in + x), bias);
        lmn = _mm512_min_epu8(lmn, u);
        lmx = _mm512_max_epu8(lmx, u);
        const __m512i low = _mm512_permutex2var_epi8(t0, u, t1), high = _mm512_permutex2var_epi8(t2, u, t3);
        _mm512_storeu_si512(out + x, _mm512_mask_blend_epi8(_mm512_movepi8_mask(u), low, high));
    }
    // The lanes are folded down to sixteen bytes first, and the row's extremes kept in registers
    // until the end (mn and mx could share memory with the lanes' copies).
    if (fold && x > 0) {
        alignas(16) uint8_t a[16], b[16];
        const __m256i halfMin = _mm256_min_epu8(_mm512_castsi512_si256(lmn), _mm512_extracti64x4_epi64(lmn, 1));
        const __m256i halfMax = _mm256_max_epu8(_mm512_castsi512_si256(lmx), _mm512_extracti64x4_epi64(lmx, 1));
        _mm_store_si128(reinterpret_cast<__m128i*>(a),
                        _mm_min_epu8(_mm256_castsi256_si128(halfMin), _mm256_extracti128_si256(halfMin, 1)));
        _mm_store_si128(reinterpret_cast<__m128i*>(b),
                        _mm_max_epu8(_mm256_castsi256_si128(halfMax), _mm256_extracti128_si256(halfMax, 1)));
        T lo = mn, hi = mx;
        for (int i = 0; i < 16; ++i) {
            lo = std::min(lo, T(U(a[i] ^ bits)));
            hi = std::max(hi, T(U(b[i] ^ bits)));
        }
        mn = lo;
        mx = hi;
    }
    return x;
}
#pragma GCC diagnostic pop

template <bool Single, class T>
void arithmeticRow(const T* in, uint8_t* out, int64_t n, const uint8_t* tab, const IndexArithmetic& f, bool inverted,
                   uint16_t biasBits, bool avx2, bool fold, T& mn, T& mx)
{
    int64_t x = 0;
    if constexpr (sizeof(T) == 1) {
        if (n >= 64 && useByteTableLanes())
            x = byteTableSteps(in, out, n, tab, fold, mn, mx);
    }
    if (avx2 && n - x >= indexLanesAvx2::kBytes)
        x += indexLanesAvx2::rowSteps<Single>(in + x, out + x, n - x, f, inverted, biasBits, fold, mn, mx);
    if (n - x >= indexLanesSse2::kBytes)
        x += indexLanesSse2::rowSteps<Single>(in + x, out + x, n - x, f, inverted, biasBits, fold, mn, mx);
    for (int64_t i = x; i < n; ++i)
        out[i] = tab[in[i]];
    if (fold)
        foldRange(in, x, n, mn, mx);
}

// One plane of a composite row by the arithmetic form, sixteen pixels at a time: the indices
// as bytes, the values folded into lane minima and maxima as in arithmeticRow.
template <class T>
struct ChannelLanes {
    using U = std::make_unsigned_t<T>;
    ArithmeticLanes k;
    bool single;
    U biasBits;
    __m128i lmn, lmx;
    ChannelLanes(const IndexArithmetic& f, uint16_t bias, T mn, T mx)
        : k(f, false, bias), single(f.single), biasBits(U(bias)), lmn(splat(mn)), lmx(splat(mx))
    {
    }
    __m128i splat(T v) const
    {
        if constexpr (sizeof(T) == 2)
            return _mm_set1_epi16(short(uint16_t(U(v) ^ biasBits ^ 0x8000)));
        else
            return _mm_set1_epi8(char(uint8_t(U(v) ^ biasBits)));
    }
    __m128i laneIndices(__m128i u) const
    {
        return single ? k.template indices<true>(u) : k.template indices<false>(u);
    }
    __m128i bytes(const T* in)
    {
        if constexpr (sizeof(T) == 2) {
            const __m128i u0 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), k.bias);
            const __m128i u1 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)), k.bias);
            const __m128i s0 = _mm_xor_si128(u0, k.sign), s1 = _mm_xor_si128(u1, k.sign);
            lmn = _mm_min_epi16(lmn, _mm_min_epi16(s0, s1));
            lmx = _mm_max_epi16(lmx, _mm_max_epi16(s0, s1));
            return _mm_packus_epi16(laneIndices(u0), laneIndices(u1));
        } else {
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), k.bias);
            lmn = _mm_min_epu8(lmn, v);
            lmx = _mm_max_epu8(lmx, v);
            const __m128i zero = _mm_setzero_si128();
            return _mm_packus_epi16(laneIndices(_mm_unpacklo_epi8(v, zero)), laneIndices(_mm_unpackhi_epi8(v, zero)));
        }
    }
    void finish(T& mn, T& mx) const
    {
        constexpr int n = 16 / int(sizeof(T));
        alignas(16) U a[n], b[n];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), lmn);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), lmx);
        const U back = sizeof(T) == 2 ? U(biasBits ^ 0x8000) : biasBits;
        for (int i = 0; i < n; ++i) {
            mn = std::min(mn, T(U(a[i] ^ back)));
            mx = std::max(mx, T(U(b[i] ^ back)));
        }
    }
};
#endif

// The bands' ranges joined into vmin and vmax.
template <class T>
void joinBands(int bands, const T* bmin, const T* bmax, T& vmin, T& vmax)
{
    for (int k = 0; k < bands; ++k) {
        vmin = std::min(vmin, bmin[k]);
        vmax = std::max(vmax, bmax[k]);
    }
}

// Lanes where a and b are equal as floats but not in their bits: only -0 against +0.
inline __m128i floatsEqualInValueOnly(__m128 a, __m128 b)
{
    return _mm_andnot_si128(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b)), _mm_castps_si128(_mm_cmpeq_ps(a, b)));
}

// The four-lane minima and maxima of the first x values of a row, as floatRow's own loop folds
// them in the pixels' order: the side-by-side chains' joined extremes lmn and lmx where no lanes
// of theirs were `mixed` (equal extremes of other bits), else the row folded again that way.
inline void takeJoinedExtremes(__m128i mixed, __m128 lmn, __m128 lmx, const float* in, int64_t x, __m128& mn,
                               __m128& mx)
{
    if (_mm_movemask_epi8(mixed) == 0) {
        mn = lmn;
        mx = lmx;
        return;
    }
    __m128 amn = mn, amx = mx;
    for (int64_t k = 0; k < x; k += 4) {
        const __m128 v = _mm_loadu_ps(in + k);
        amn = _mm_min_ps(v, amn);
        amx = _mm_max_ps(v, amx);
    }
    mn = amn;
    mx = amx;
}

// A float row by the fast index form, with the row's smallest and largest values folded into
// vmin and vmax (NaN left out). Eight pixels per step with vector instructions where available.
#if defined(__SSE2__)
// Sixteen pixels a step of floatRow's loop below: the indices on 512-bit lanes, the values
// folded into the four-lane minima and maxima as that loop folds them, a quarter at a time in the
// pixels' order (equal values of other bits, -0 and +0, then keep the one met first). The four
// quarters are folded side by side, one chain each instead of one chain through all four, and
// joined at the end; where they hold equal extremes of other bits, which of them came first is
// not known, and the row's values are folded again the former way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) int64_t floatStepsAvx512(const float* in, uint8_t* out, int64_t n, float lo,
                                                            float s, uint8_t flip, __m128& mn, __m128& mx)
{
    const __m512 vlo = _mm512_set1_ps(lo), vs = _mm512_set1_ps(s), zero = _mm512_setzero_ps(),
                 top = _mm512_set1_ps(255.0f);
    const __m128i vflip = _mm_set1_epi8(char(flip));
    __m512 wmn = _mm512_broadcast_f32x4(mn), wmx = _mm512_broadcast_f32x4(mx);
    int64_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m512 v = _mm512_loadu_ps(in + x);
        wmn = _mm512_min_ps(v, wmn);
        wmx = _mm512_max_ps(v, wmx);
        const __m512 f = _mm512_min_ps(_mm512_max_ps(_mm512_mul_ps(_mm512_sub_ps(v, vlo), vs), zero), top);
        const __m128i bytes = _mm_xor_si128(_mm512_cvtepi32_epi8(_mm512_cvttps_epi32(f)), vflip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), bytes);
    }
    const __m128 q0 = _mm512_castps512_ps128(wmn), q1 = _mm512_extractf32x4_ps(wmn, 1),
                 q2 = _mm512_extractf32x4_ps(wmn, 2), q3 = _mm512_extractf32x4_ps(wmn, 3);
    const __m128 r0 = _mm512_castps512_ps128(wmx), r1 = _mm512_extractf32x4_ps(wmx, 1),
                 r2 = _mm512_extractf32x4_ps(wmx, 2), r3 = _mm512_extractf32x4_ps(wmx, 3);
    const __m128 lmn = _mm_min_ps(q3, _mm_min_ps(q2, _mm_min_ps(q1, q0)));
    const __m128 lmx = _mm_max_ps(r3, _mm_max_ps(r2, _mm_max_ps(r1, r0)));
    const auto unlike = floatsEqualInValueOnly;
    const __m128i mixed =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(unlike(q0, lmn), unlike(q1, lmn)), _mm_or_si128(unlike(q2, lmn), unlike(q3, lmn))),
                     _mm_or_si128(_mm_or_si128(unlike(r0, lmx), unlike(r1, lmx)), _mm_or_si128(unlike(r2, lmx), unlike(r3, lmx))));
    takeJoinedExtremes(mixed, lmn, lmx, in, x, mn, mx);
    return x;
}
#pragma GCC diagnostic pop
#endif

// Eight pixels a step of the loop below on 256-bit lanes, its two halves folded in two chains
// side by side and joined as in floatStepsAvx512 (folded again the former way where the halves
// hold equal extremes of other bits).
__attribute__((target("avx2"))) int64_t floatStepsAvx2(const float* in, uint8_t* out, int64_t n, float lo, float s,
                                                      uint8_t flip, __m128& mn, __m128& mx)
{
    const __m256 vlo = _mm256_set1_ps(lo), vs = _mm256_set1_ps(s), zero = _mm256_setzero_ps(),
                 top = _mm256_set1_ps(255.0f);
    const __m128i vflip = _mm_set1_epi8(char(flip));
    __m256 wmn = _mm256_set_m128(mn, mn), wmx = _mm256_set_m128(mx, mx);
    int64_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256 v = _mm256_loadu_ps(in + x);
        wmn = _mm256_min_ps(v, wmn);
        wmx = _mm256_max_ps(v, wmx);
        const __m256i t = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_sub_ps(v, vlo), vs), zero), top));
        const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_xor_si128(_mm_packus_epi16(w, w), vflip));
    }
    const __m128 q0 = _mm256_castps256_ps128(wmn), q1 = _mm256_extractf128_ps(wmn, 1);
    const __m128 r0 = _mm256_castps256_ps128(wmx), r1 = _mm256_extractf128_ps(wmx, 1);
    const __m128 lmn = _mm_min_ps(q1, q0), lmx = _mm_max_ps(r1, r0);
    const __m128i mixed = _mm_or_si128(floatsEqualInValueOnly(q0, q1), floatsEqualInValueOnly(r0, r1));
    takeJoinedExtremes(mixed, lmn, lmx, in, x, mn, mx);
    return x;
}

void floatRow(const float* in, uint8_t* out, int64_t n, float lo, float s, uint8_t flip, float& vmin, float& vmax)
{
    int64_t x = 0;
#if defined(__SSE2__)
    const __m128 vlo = _mm_set1_ps(lo), vs = _mm_set1_ps(s), zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
    const __m128i vflip = _mm_set1_epi8(char(flip));
    __m128 mn = _mm_set1_ps(vmin), mx = _mm_set1_ps(vmax);
    if (n >= 16 && qvkernel::useAvx512())
        x = floatStepsAvx512(in, out, n, lo, s, flip, mn, mx);
    else if (n >= 8 && qvkernel::useAvx2())
        x = floatStepsAvx2(in, out, n, lo, s, flip, mn, mx);
    for (; x + 8 <= n; x += 8) {
        const __m128 a = _mm_loadu_ps(in + x), b = _mm_loadu_ps(in + x + 4);
        // min/max return their second operand when either is NaN: NaN pixels leave the
        // accumulators alone and map to 0.
        mn = _mm_min_ps(a, mn);
        mn = _mm_min_ps(b, mn);
        mx = _mm_max_ps(a, mx);
        mx = _mm_max_ps(b, mx);
        __m128 fa = _mm_max_ps(_mm_mul_ps(_mm_sub_ps(a, vlo), vs), zero);
        __m128 fb = _mm_max_ps(_mm_mul_ps(_mm_sub_ps(b, vlo), vs), zero);
        fa = _mm_min_ps(fa, top);
        fb = _mm_min_ps(fb, top);
        const __m128i w = _mm_packs_epi32(_mm_cvttps_epi32(fa), _mm_cvttps_epi32(fb));
        const __m128i bytes = _mm_xor_si128(_mm_packus_epi16(w, w), vflip);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), bytes);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, mn);
    for (float v : lanes)
        vmin = v < vmin ? v : vmin;
    _mm_storeu_ps(lanes, mx);
    for (float v : lanes)
        vmax = v > vmax ? v : vmax;
#endif
    for (int64_t k = x; k < n; ++k)
        out[k] = floatIndexFast(in[k], lo, s, flip);
    foldRange(in, x, n, vmin, vmax);
}

// Areas of a million pixels or more are drawn in bands of rows on the shared workers, the
// calling thread taking part; each band keeps its own data range, joined afterwards, and all
// bands read the render's one index table.
constexpr int kMaxBands = 16;

int bandCount(const RenderArea& a)
{
    if (a.width * a.height < (int64_t(1) << 20))
        return 1;
    return int(std::min<int64_t>(a.height, kMaxBands));
}

template <class Band>
void forBands(const RenderArea& a, int bands, const Band& band)
{
    if (bands <= 1) {
        band(0, int64_t(0), a.height);
        return;
    }
    dispatch_apply(size_t(bands), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t k) {
        band(int(k), a.height * int64_t(k) / bands, a.height * int64_t(k + 1) / bands);
    });
}

void setRange(double range[2], double lo, double hi)
{
    range[0] = lo;
    range[1] = hi;
}

} // namespace

template <class T>
void renderIndexDense(double range[2], int pixelType, const T* in, uint8_t* out, const RenderArea& a, int32_t lo,
                      int32_t hi, bool inverted, bool rawBytes, int64_t skipRows, int64_t skipCols)
{
    if (a.width <= 0 || a.height <= 0) {
        setRange(range, 0, 0);
        return;
    }
    if (rawBytes) {
        for (int64_t y = 0; y < a.height; ++y) {
            const T* src = in + (a.row0 + y) * a.inStride + a.col0;
            uint8_t* dst = out + y * a.outRowBytes;
            for (int64_t x = 0; x < a.width; ++x)
                dst[x] = uint8_t(src[x]);
        }
        setRange(range, 0, 255);
        return;
    }
    const auto table = indexTable<T>(lo, hi, pixelType, inverted);
    if (!table) {
        setRange(range, 0, 0);
        return;
    }
    const uint8_t* tab = indexBase<T>(table);
    T vmin = in[(a.row0 + a.height - 1) * a.inStride + a.col0 + a.width - 1];
    T vmax = vmin;
    const int64_t firstCol = std::max<int64_t>(skipCols, 0);
    const int bands = bandCount(a);
    T bmin[kMaxBands], bmax[kMaxBands];
    std::fill(bmin, bmin + kMaxBands, vmin);
    std::fill(bmax, bmax + kMaxBands, vmax);
#if defined(__SSE2__)
    const IndexArithmetic& arithmetic = table->arithmetic;
    // Signed values enter the lanes with the sign bit flipped: the same bits as v - min(T).
    const uint16_t biasBits = std::is_signed_v<T> ? uint16_t(sizeof(T) == 1 ? 0x8080 : 0x8000) : uint16_t(0);
    const bool avx2 = qvkernel::useAvx2();
#endif
    forBands(a, bands, [&](int k, int64_t y0, int64_t y1) {
        T mn = bmin[k], mx = bmax[k];
        for (int64_t y = y0; y < y1; ++y) {
            const T* src = in + (a.row0 + y) * a.inStride + a.col0;
#if defined(__SSE2__)
            if (arithmetic.usable) {
                const bool wholeRow = y >= skipRows && firstCol == 0;
                uint8_t* dst = out + y * a.outRowBytes;
                if (arithmetic.single)
                    arithmeticRow<true>(src, dst, a.width, tab, arithmetic, inverted, biasBits, avx2, wholeRow, mn, mx);
                else
                    arithmeticRow<false>(src, dst, a.width, tab, arithmetic, inverted, biasBits, avx2, wholeRow, mn, mx);
                if (y >= skipRows && !wholeRow)
                    foldRange(src, firstCol, a.width, mn, mx);
                continue;
            }
#endif
            lookupRow(src, out + y * a.outRowBytes, a.width, tab);
            if (y >= skipRows)
                foldRange(src, firstCol, a.width, mn, mx);
        }
        bmin[k] = mn;
        bmax[k] = mx;
    });
    joinBands(bands, bmin, bmax, vmin, vmax);
    setRange(range, double(vmin), double(vmax));
}

// A sparse image's drawing: the area (`pixelBytes` bytes a pixel) cleared, then draw(i, dst) for
// each listed point i that lies in it, `dst` its first byte in `out`. False, with nothing done,
// for an empty area. Inline, so that each kernel's loop is compiled as one.
template <class Draw>
inline bool drawListedPixels(uint8_t* out, const RenderArea& a, int pixelBytes, const SparsePixelList& sparse, Draw draw)
{
    if (a.width <= 0 || a.height <= 0)
        return false;
    for (int64_t y = 0; y < a.height; ++y)
        std::memset(out + y * a.outRowBytes, 0, size_t(pixelBytes) * size_t(a.width));
    const int64_t n = sparse.count();
    for (int64_t i = 0; i < n; ++i) {
        const vec3<unsigned short>& p = *sparse.elementAt(i);
        const int64_t x = int64_t(p.x) - a.col0, y = int64_t(p.y) - a.row0;
        if (x < 0 || x >= a.width || y < 0 || y >= a.height)
            continue;
        draw(i, out + y * a.outRowBytes + pixelBytes * x);
    }
    return true;
}

// The range of the values drawn, NaN left out; 0 to 0 without any.
template <class T>
struct ListedRange {
    bool any = false;
    T min = 0, max = 0;
    void add(T v)
    {
        if (v != v)  // NaN
            return;
        if (!any) {
            min = max = v;
            any = true;
        }
        min = std::min(min, v);
        max = std::max(max, v);
    }
};

template <class T, class IndexOf>
void renderSparse(double range[2], const T* values, uint8_t* out, const RenderArea& a, const SparsePixelList& sparse,
                  IndexOf indexOf)
{
    setRange(range, 0, 0);
    ListedRange<T> r;
    if (!drawListedPixels(out, a, 1, sparse, [&](int64_t i, uint8_t* dst) {
            const T v = values[i];
            *dst = indexOf(v);
            r.add(v);
        }))
        return;
    setRange(range, double(r.min), double(r.max));
}

template <class T>
void renderIndexSparse(double range[2], int pixelType, const T* values, uint8_t* out, const RenderArea& a,
                       int32_t lo, int32_t hi, bool inverted, const SparsePixelList& sparse)
{
    setRange(range, 0, 0);
    const auto table = indexTable<T>(lo, hi, pixelType, inverted);
    if (!table)
        return;
    const uint8_t* tab = indexBase<T>(table);
    renderSparse(range, values, out, a, sparse, [tab](T v) { return tab[v]; });
}

void renderIndexDenseFloat(double range[2], const float* in, uint8_t* out, const RenderArea& a, bool inverted,
                           int64_t skipRows, int64_t skipCols, float lo, float hi)
{
    setRange(range, 0, 0);
    if (a.width <= 0 || a.height <= 0)
        return;
    const float s = 256.0f / (hi - lo);
    const uint8_t flip = inverted ? 255 : 0;
    const uint8_t zeroIndex = uint8_t(floatIndex(0.0f, lo, hi, s)) ^ flip;
    // The fast row form agrees with the rule whenever s is a finite positive number; other
    // ranges (reversed, NaN or overflowing bounds) take the rule pixel by pixel.
    const bool fast = std::isfinite(s) && s > 0.0f && std::isfinite(lo) && std::isfinite(hi);
    const int64_t firstCol = std::clamp<int64_t>(skipCols, 0, a.width);
    float vmin = std::numeric_limits<float>::infinity(), vmax = -vmin;
    const int bands = bandCount(a);
    float bmin[kMaxBands], bmax[kMaxBands];
    std::fill(bmin, bmin + kMaxBands, vmin);
    std::fill(bmax, bmax + kMaxBands, vmax);
    forBands(a, bands, [&](int k, int64_t y0, int64_t y1) {
        float mn = bmin[k], mx = bmax[k];
        for (int64_t y = y0; y < y1; ++y) {
            const float* src = in + (a.row0 + y) * a.inStride + a.col0;
            uint8_t* dst = out + y * a.outRowBytes;
            if (y < skipRows) {
                std::memset(dst, zeroIndex, size_t(a.width));
                continue;
            }
            std::memset(dst, zeroIndex, size_t(firstCol));
            if (fast) {
                floatRow(src + firstCol, dst + firstCol, a.width - firstCol, lo, s, flip, mn, mx);
                continue;
            }
            for (int64_t x = firstCol; x < a.width; ++x)
                dst[x] = uint8_t(floatIndex(src[x], lo, hi, s)) ^ flip;
            foldRange(src, firstCol, a.width, mn, mx);
        }
        bmin[k] = mn;
        bmax[k] = mx;
    });
    joinBands(bands, bmin, bmax, vmin, vmax);
    if (vmin <= vmax)
        setRange(range, vmin, vmax);
}

void renderIndexSparseFloat(double range[2], const float* values, uint8_t* out, const RenderArea& a, bool inverted,
                            const SparsePixelList& sparse, float lo, float hi)
{
    const float s = 256.0f / (hi - lo);
    const uint8_t flip = inverted ? 255 : 0;
    renderSparse(range, values, out, a, sparse, [=](float v) { return uint8_t(floatIndex(v, lo, hi, s) ^ flip); });
}

namespace {

// A float channel of the composite: by its value over the display range, fractions included.
// In double: bounds far beyond a float's range stay apart.
uint8_t compositeFloatIndex(double v, double lo, double hi)
{
    if (!(v > lo))  // also a value or a lower bound that is no number
        return 0;
    if (v >= hi)
        return 255;
    const double f = (v - lo) * (256.0 / (hi - lo));
    return f < 255.0 ? uint8_t(f) : uint8_t(255);
}

} // namespace

template <class T>
void renderRgbComposite(const T* red, const T* green, const T* blue, uint8_t* out, const RenderArea& a,
                        DispLutRecord* records[3])
{
    if (a.width <= 0 || a.height <= 0)
        return;
    const T* planes[3] = {red, green, blue};
    int64_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        if (records[c]) {
            lo[c] = saturatingTrunc<int32_t>(records[c]->dispMin);
            hi[c] = saturatingTrunc<int32_t>(records[c]->dispMax);
        }
    }
    int64_t vmin[3] = {0, 0, 0}, vmax[3] = {0, 0, 0};
    if constexpr (std::is_floating_point_v<T>) {
        // Float planes are drawn by the float rule over the display range as it is: truncated to
        // whole numbers, values between 0 and 1 (as float colour pictures hold them) all drew
        // black. The range met keeps its fractions; values that are no number do not count.
        // In double: bounds far beyond a float's range stay apart.
        const auto index = compositeFloatIndex;
        double fmin[3] = {0, 0, 0}, fmax[3] = {0, 0, 0};
        bool any[3] = {false, false, false};
        for (int64_t y = 0; y < a.height; ++y) {
            uint8_t* dst = out + y * a.outRowBytes;
            for (int c = 0; c < 3; ++c) {
                const T* src = planes[c] ? planes[c] + (a.row0 + y) * a.inStride + a.col0 : nullptr;
                for (int64_t x = 0; x < a.width; ++x) {
                    if (!src || !records[c]) {
                        dst[4 * x + c] = 0;
                        continue;
                    }
                    const double v = double(src[x]);
                    dst[4 * x + c] = index(v, records[c]->dispMin, records[c]->dispMax);
                    if (v != v)
                        continue;
                    if (!any[c]) {
                        fmin[c] = fmax[c] = v;
                        any[c] = true;
                    }
                    fmin[c] = std::min(fmin[c], v);
                    fmax[c] = std::max(fmax[c], v);
                }
            }
            for (int64_t x = 0; x < a.width; ++x)
                dst[4 * x + 3] = 0;
        }
        for (int c = 0; c < 3; ++c)
            if (planes[c] && records[c]) {
                records[c]->dataMin = fmin[c];
                records[c]->dataMax = fmax[c];
            }
        return;
    } else {
        // A missing plane draws 0 through an all-zero table.
        static const T zeros[1] = {0};
        T first[3];
        for (int c = 0; c < 3; ++c)
            first[c] = planes[c] ? planes[c][a.row0 * a.inStride + a.col0] : T(0);
        std::shared_ptr<const IndexTable> tables[3];
        const uint8_t* tab[3];
        for (int c = 0; c < 3; ++c) {
            tables[c] = indexTable<T>(int32_t(planes[c] ? lo[c] : 0), int32_t(planes[c] ? hi[c] : -1), 0, false);
            if (!tables[c])
                return;
            tab[c] = indexBase<T>(tables[c]);
        }
#if defined(__SSE2__)
        const bool fast = tables[0]->arithmetic.usable && tables[1]->arithmetic.usable && tables[2]->arithmetic.usable;
        const uint16_t biasBits = std::is_signed_v<T> ? uint16_t(sizeof(T) == 1 ? 0x8080 : 0x8000) : uint16_t(0);
#endif
        const int bands = bandCount(a);
        T bmin[kMaxBands][3], bmax[kMaxBands][3];
        forBands(a, bands, [&](int k, int64_t y0, int64_t y1) {
            T mn[3] = {first[0], first[1], first[2]}, mx[3] = {first[0], first[1], first[2]};
            for (int64_t y = y0; y < y1; ++y) {
                const T* src[3];
                int64_t step[3];
                for (int c = 0; c < 3; ++c) {
                    src[c] = planes[c] ? planes[c] + (a.row0 + y) * a.inStride + a.col0 : zeros;
                    step[c] = planes[c] ? 1 : 0;
                }
                uint8_t* dst = out + y * a.outRowBytes;
#if defined(__SSE2__)
                if (step[0] && step[1] && step[2] && fast) {
                    ChannelLanes<T> r(tables[0]->arithmetic, biasBits, mn[0], mx[0]);
                    ChannelLanes<T> g(tables[1]->arithmetic, biasBits, mn[1], mx[1]);
                    ChannelLanes<T> b(tables[2]->arithmetic, biasBits, mn[2], mx[2]);
                    const __m128i zero = _mm_setzero_si128();
                    int64_t x = 0;
                    for (; x + 16 <= a.width; x += 16) {
                        const __m128i rb = r.bytes(src[0] + x), gb = g.bytes(src[1] + x), bb = b.bytes(src[2] + x);
                        const __m128i rgLow = _mm_unpacklo_epi8(rb, gb), rgHigh = _mm_unpackhi_epi8(rb, gb);
                        const __m128i b0Low = _mm_unpacklo_epi8(bb, zero), b0High = _mm_unpackhi_epi8(bb, zero);
                        __m128i* o = reinterpret_cast<__m128i*>(dst + 4 * x);
                        _mm_storeu_si128(o, _mm_unpacklo_epi16(rgLow, b0Low));
                        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rgLow, b0Low));
                        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rgHigh, b0High));
                        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rgHigh, b0High));
                    }
                    if (x > 0) {
                        r.finish(mn[0], mx[0]);
                        g.finish(mn[1], mx[1]);
                        b.finish(mn[2], mx[2]);
                    }
                    for (; x < a.width; ++x) {
                        const uint32_t px = uint32_t(tab[0][src[0][x]]) | uint32_t(tab[1][src[1][x]]) << 8 |
                                            uint32_t(tab[2][src[2][x]]) << 16;
                        std::memcpy(dst + 4 * x, &px, 4);
                        for (int c = 0; c < 3; ++c) {
                            mn[c] = std::min(mn[c], src[c][x]);
                            mx[c] = std::max(mx[c], src[c][x]);
                        }
                    }
                    continue;
                }
#endif
                if (step[0] && step[1] && step[2]) {
                    for (int64_t x = 0; x < a.width; ++x) {
                        const uint32_t px = uint32_t(tab[0][src[0][x]]) | uint32_t(tab[1][src[1][x]]) << 8 |
                                            uint32_t(tab[2][src[2][x]]) << 16;
                        std::memcpy(dst + 4 * x, &px, 4);
                    }
                } else {
                    for (int64_t x = 0; x < a.width; ++x) {
                        const uint32_t px = uint32_t(tab[0][src[0][x * step[0]]]) |
                                            uint32_t(tab[1][src[1][x * step[1]]]) << 8 |
                                            uint32_t(tab[2][src[2][x * step[2]]]) << 16;
                        std::memcpy(dst + 4 * x, &px, 4);
                    }
                }
                for (int c = 0; c < 3; ++c)
                    if (planes[c])
                        foldRange(src[c], 0, a.width, mn[c], mx[c]);
            }
            for (int c = 0; c < 3; ++c) {
                bmin[k][c] = mn[c];
                bmax[k][c] = mx[c];
            }
        });
        T mn[3] = {first[0], first[1], first[2]}, mx[3] = {first[0], first[1], first[2]};
        for (int k = 0; k < bands; ++k)
            for (int c = 0; c < 3; ++c) {
                mn[c] = std::min(mn[c], bmin[k][c]);
                mx[c] = std::max(mx[c], bmax[k][c]);
            }
        for (int c = 0; c < 3; ++c) {
            vmin[c] = mn[c];
            vmax[c] = mx[c];
        }
    }
    for (int c = 0; c < 3; ++c) {
        if (planes[c] && records[c]) {
            records[c]->dataMin = double(vmin[c]);
            records[c]->dataMax = double(vmax[c]);
        }
    }
}

template <class T>
void renderRgbCompositeSparse(const T* red, const T* green, const T* blue, uint8_t* out, const RenderArea& a,
                              DispLutRecord* records[3], const SparsePixelList& sparse)
{
    const T* planes[3] = {red, green, blue};
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    ListedRange<double> r[3];
    for (int c = 0; c < 3; ++c)
        if (records[c]) {
            if constexpr (std::is_floating_point_v<T>) {
                lo[c] = records[c]->dispMin;
                hi[c] = records[c]->dispMax;
            } else {
                lo[c] = saturatingTrunc<int32_t>(records[c]->dispMin);
                hi[c] = saturatingTrunc<int32_t>(records[c]->dispMax);
            }
        }
    if (!drawListedPixels(out, a, 4, sparse, [&](int64_t i, uint8_t* dst) {
            for (int c = 0; c < 3; ++c) {
                if (!planes[c] || !records[c])
                    continue;
                const double v = double(planes[c][i]);
                if constexpr (std::is_floating_point_v<T>)
                    dst[c] = compositeFloatIndex(v, lo[c], hi[c]);
                else
                    dst[c] = uint8_t(integerIndex(int64_t(v), int64_t(lo[c]), int64_t(hi[c])));
                r[c].add(v);
            }
        }))
        return;
    for (int c = 0; c < 3; ++c)
        if (planes[c] && records[c]) {
            records[c]->dataMin = r[c].min;
            records[c]->dataMax = r[c].max;
        }
}

namespace {

// One pixel of the ratio-intensity rule: the table colour of the ratio's index, scaled by the
// intensity's place in (i0, i1) limited to 0..1 (NaN 0), red first, then 0.
struct RatioIntensityColour {
    const ColorLut::Entry* colours = nullptr;  // 256 entries, or null for black
    float lo = 0, hi = 0, s = 0;
    double i0 = 0, i1 = 0;
    bool inverted = false;

    RatioIntensityColour(ColorLut& lut, bool inv, const double intensityRange[2], float l, float h)
        : lo(l), hi(h), s(256.0f / (h - l)), inverted(inv)
    {
        const heapT<ColorLut::Entry>& entries = lut.rgbs();
        colours = entries.count() >= 256 ? entries.data() : nullptr;
        i0 = intensityRange ? intensityRange[0] : 0.0;
        i1 = intensityRange ? intensityRange[1] : 0.0;
    }

    template <class T>
    void put(uint8_t* dst, float v, T intensity) const
    {
        int t = floatIndex(v, lo, hi, s);
        if (inverted)
            t = 255 - t;
        double k = (double(float(intensity)) - i0) / (i1 - i0);
        k = k > 0.0 ? (k < 1.0 ? k : 1.0) : 0.0;  // NaN gives 0
        const ColorLut::Entry e = colours ? colours[t] : ColorLut::Entry(0, 0, 0);
        dst[0] = uint8_t(int64_t(e.x * k) / 256);
        dst[1] = uint8_t(int64_t(e.y * k) / 256);
        dst[2] = uint8_t(int64_t(e.z * k) / 256);
        dst[3] = 0;
    }
};

} // namespace

template <class T>
void renderRatioIntensity(double range[2], const float* ratio, const T* intensity, uint8_t* out, const RenderArea& a,
                          bool inverted, int64_t skipRows, int64_t skipCols, const double intensityRange[2],
                          ColorLut& lut, float lo, float hi)
{
    setRange(range, 0, 0);
    if (a.width <= 0 || a.height <= 0)
        return;
    const RatioIntensityColour colour(lut, inverted, intensityRange, lo, hi);
    bool any = false;
    float vmin = 0, vmax = 0;
    for (int64_t y = 0; y < a.height; ++y) {
        const float* rsrc = ratio + (a.row0 + y) * a.inStride + a.col0;
        const T* isrc = intensity + (a.row0 + y) * a.inStride + a.col0;
        uint8_t* dst = out + y * a.outRowBytes;
        for (int64_t x = 0; x < a.width; ++x) {
            const bool counted = y >= skipRows && x >= skipCols;
            const float v = counted ? rsrc[x] : 0.0f;
            colour.put(dst + 4 * x, v, isrc[x]);
            if (!counted || std::isnan(v))
                continue;
            if (!any) {
                vmin = vmax = v;
                any = true;
            }
            vmin = std::min(vmin, v);
            vmax = std::max(vmax, v);
        }
    }
    setRange(range, vmin, vmax);
}

template <class T>
void renderRatioIntensitySparse(double range[2], const float* ratio, const T* intensity, uint8_t* out,
                                const RenderArea& a, bool inverted, const double intensityRange[2], ColorLut& lut,
                                float lo, float hi, const SparsePixelList& sparse)
{
    setRange(range, 0, 0);
    const RatioIntensityColour colour(lut, inverted, intensityRange, lo, hi);
    ListedRange<float> r;
    if (!drawListedPixels(out, a, 4, sparse, [&](int64_t i, uint8_t* dst) {
            const float v = ratio[i];
            colour.put(dst, v, intensity[i]);
            r.add(v);
        }))
        return;
    setRange(range, r.min, r.max);
}

namespace {

// Eight colours a step, stored as one 32-byte word (the single four-byte stores were what the
// expansion waited on). The eight indices come in one 64-bit load and the colours are looked up
// one by one into the lanes: on this processor a gather of eight took nearly twice as long as
// the eight loads.
__attribute__((target("avx2"))) int64_t expandAvx2(const uint8_t* in, uint32_t* out, int64_t n,
                                                   const uint32_t palette[256])
{
    const int* t = reinterpret_cast<const int*>(palette);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, in + i, sizeof w);
        // Little-endian: byte k of the word, index i + k, is bits 8k to 8k + 7.
        __m128i lo = _mm_cvtsi32_si128(t[w & 255]), hi = _mm_cvtsi32_si128(t[(w >> 32) & 255]);
        lo = _mm_insert_epi32(lo, t[(w >> 8) & 255], 1);
        hi = _mm_insert_epi32(hi, t[(w >> 40) & 255], 1);
        lo = _mm_insert_epi32(lo, t[(w >> 16) & 255], 2);
        hi = _mm_insert_epi32(hi, t[(w >> 48) & 255], 2);
        lo = _mm_insert_epi32(lo, t[(w >> 24) & 255], 3);
        hi = _mm_insert_epi32(hi, t[w >> 56], 3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_set_m128i(hi, lo));
    }
    return i;
}


} // namespace

void expandThroughPalette(const uint8_t* in, uint32_t* out, int64_t n, const uint32_t palette[256])
{
    int64_t i = 0;
    if (n >= 32 && qvkernel::useAvx2())
        i = expandAvx2(in, out, n, palette);
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128i four = _mm_set_epi32(int(palette[in[i + 3]]), int(palette[in[i + 2]]), int(palette[in[i + 1]]),
                                           int(palette[in[i]]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
    }
#endif
    for (; i < n; ++i)
        out[i] = palette[in[i]];
}

#define QV_INDEX_KERNELS(T)                                                                                       \
    template void renderIndexDense<T>(double*, int, const T*, uint8_t*, const RenderArea&, int32_t, int32_t, bool, \
                                      bool, int64_t, int64_t);                                                    \
    template void renderIndexSparse<T>(double*, int, const T*, uint8_t*, const RenderArea&, int32_t, int32_t,     \
                                       bool, const SparsePixelList&);
#define QV_COLOUR_KERNELS(T)                                                                                      \
    template void renderRgbComposite<T>(const T*, const T*, const T*, uint8_t*, const RenderArea&,                \
                                        DispLutRecord* [3]);                                                      \
    template void renderRgbCompositeSparse<T>(const T*, const T*, const T*, uint8_t*, const RenderArea&,          \
                                              DispLutRecord* [3], const SparsePixelList&);                        \
    template void renderRatioIntensity<T>(double*, const float*, const T*, uint8_t*, const RenderArea&, bool,     \
                                          int64_t, int64_t, const double*, ColorLut&, float, float);            \
    template void renderRatioIntensitySparse<T>(double*, const float*, const T*, uint8_t*, const RenderArea&,     \
                                                bool, const double*, ColorLut&, float, float, const SparsePixelList&);

QV_INDEX_KERNELS(uint8_t)
QV_INDEX_KERNELS(int8_t)
QV_INDEX_KERNELS(uint16_t)
QV_INDEX_KERNELS(int16_t)
QV_COLOUR_KERNELS(uint8_t)
QV_COLOUR_KERNELS(int8_t)
QV_COLOUR_KERNELS(uint16_t)
QV_COLOUR_KERNELS(int16_t)
QV_COLOUR_KERNELS(float)
