// The box mean of integer samples on 32-bit sums, written once and compiled twice by
// boxMean.cpp: as namespace boxLanesSse2 for the SSE2 baseline and, under an AVX2 target, as
// boxLanesAvx2 (QV_BOX_LANES_AVX2 defined). No include guard, on purpose.
//
// Per output row the column sums (over the window's rows and all frames) slide by one row, a
// prefix sum of them is taken, and each window sum is the difference of two prefix sums: the
// cost per pixel does not depend on the window size. Prefix sums wrap modulo 2^32; their
// differences are exact because every window sum fits 32 bits (the caller checks).
#ifndef QV_BOX_LANES_NS
#define QV_BOX_LANES_NS boxLanes // included on its own: the baseline lanes
#define QV_BOX_LANES_NS_OWN
#endif

#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace QV_BOX_LANES_NS {

// p[0] = 0, p[i + 1] = c[0] + … + c[i], modulo 2^32.
inline void prefixSums(const std::int32_t* c, std::uint32_t* p, std::int64_t n)
{
    p[0] = 0;
    std::int64_t x = 0;
#ifdef QV_BOX_LANES_AVX2
    __m256i carry = _mm256_setzero_si256();
    const __m256i last = _mm256_set1_epi32(7);
    for (; x + 8 <= n; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + x));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
        // The low half's total carried into the high half.
        const __m256i lowTotal = _mm256_shuffle_epi32(v, 0xFF);
        v = _mm256_add_epi32(v, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
        v = _mm256_add_epi32(v, carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x + 1), v);
        carry = _mm256_permutevar8x32_epi32(v, last);
    }
    std::uint32_t s = std::uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(carry)));
#else
    __m128i carry = _mm_setzero_si128();
    for (; x + 4 <= n; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
        v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi32(v, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x + 1), v);
        carry = _mm_shuffle_epi32(v, 0xFF);
    }
    std::uint32_t s = std::uint32_t(_mm_cvtsi128_si32(carry));
#endif
    for (; x < n; ++x) {
        s += std::uint32_t(c[x]);
        p[x + 1] = s;
    }
}

template <typename T>
inline void addRow(std::int32_t* col, const T* row, std::int64_t w)
{
    for (std::int64_t x = 0; x < w; ++x)
        col[x] += std::int32_t(row[x]);
}

template <typename T>
inline void subtractRow(std::int32_t* col, const T* row, std::int64_t w)
{
    for (std::int64_t x = 0; x < w; ++x)
        col[x] -= std::int32_t(row[x]);
}

template <typename T>
inline void replaceRow(std::int32_t* col, const T* in, const T* out, std::int64_t w)
{
    for (std::int64_t x = 0; x < w; ++x)
        col[x] += std::int32_t(in[x]) - std::int32_t(out[x]);
}

// Window sum a over n pixels, truncated toward zero. The double quotient lies within far less
// than 1/(2n) of a/n (|a| < 2^31), and a/n is at least 1/n from the next integer away from
// zero, so adding half of 1/n (signed like a) before truncating never crosses an integer and
// never falls short of a multiple: the result is the exact integer quotient.
template <bool isSigned>
inline std::int32_t quotient(std::int32_t a, double inv, double half)
{
    const double d = double(a);
    if constexpr (isSigned)
        return std::int32_t(d * inv + (a < 0 ? -half : half));
    else
        return std::int32_t(d * inv + half);
}

// The mean of the window sum a over n pixels as dst holds it: truncated toward zero in the
// sample type, or the quotient itself in a float (a float F0 keeps the fraction of its mean).
template <typename Out>
inline Out meanOf(std::int32_t a, std::int64_t n)
{
    if constexpr (std::is_floating_point_v<Out>)
        return Out(double(a) / double(n));
    else
        return Out(qvkernel::truncDiv(a, n));
}

// Rows of the mean into dst (Out: T or float); col holds w entries, pre w + 1.
template <typename T, typename Out>
void boxMeanRows(const T* src, std::int64_t count, std::int64_t frameBytes, Out* dst, std::int64_t w,
                 std::int64_t h, std::int64_t stride, std::int64_t kx, std::int64_t ky, std::int32_t* col,
                 std::uint32_t* pre)
{
    constexpr bool isSigned = std::is_signed_v<T>;
    const std::int64_t lx = kx / 2, rx = kx - lx - 1, ly = ky / 2, ry = ky - ly - 1;
    auto rowOf = [&](std::int64_t f, std::int64_t r) {
        return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(src) + f * frameBytes) + r * stride;
    };
    std::fill(col, col + w, 0);
    std::int64_t prevR0 = 0, prevR1 = -1;
    // Inner columns, where the window lies wholly inside the row.
    const std::int64_t x0 = std::min(lx, w), x1 = std::max(x0, w - rx);
    for (std::int64_t y = 0; y < h; ++y) {
        const std::int64_t r0 = std::max<std::int64_t>(0, y - ly), r1 = std::min(h - 1, y + ry);
        for (; prevR1 < r1; ++prevR1) {
            const bool leaves = prevR0 < r0;
            for (std::int64_t f = 0; f < count; ++f) {
                if (leaves)
                    replaceRow(col, rowOf(f, prevR1 + 1), rowOf(f, prevR0), w);
                else
                    addRow(col, rowOf(f, prevR1 + 1), w);
            }
            if (leaves)
                ++prevR0;
        }
        for (; prevR0 < r0; ++prevR0)
            for (std::int64_t f = 0; f < count; ++f)
                subtractRow(col, rowOf(f, prevR0), w);
        prefixSums(col, pre, w);

        const std::int64_t perColumn = (r1 - r0 + 1) * count;
        Out* out = dst + y * stride;
        for (std::int64_t x = 0; x < x0; ++x) {
            const std::int64_t b = std::min(w, x + rx + 1), a = std::max<std::int64_t>(0, x - lx);
            out[x] = meanOf<Out>(std::int32_t(pre[b] - pre[a]), (b - a) * perColumn);
        }
        const std::uint32_t* hi = pre + rx + 1 + x0;
        const std::uint32_t* lo = pre + (x0 - lx);
        if constexpr (std::is_floating_point_v<Out>) {
            const double n = double(kx * perColumn);
            for (std::int64_t i = 0, m = x1 - x0; i < m; ++i)
                out[x0 + i] = Out(double(std::int32_t(hi[i] - lo[i])) / n);
        } else {
            const double inv = 1.0 / double(kx * perColumn), half = 0.5 * inv;
            for (std::int64_t i = 0, m = x1 - x0; i < m; ++i)
                out[x0 + i] = Out(quotient<isSigned>(std::int32_t(hi[i] - lo[i]), inv, half));
        }
        for (std::int64_t x = x1; x < w; ++x) {
            const std::int64_t b = std::min(w, x + rx + 1), a = std::max<std::int64_t>(0, x - lx);
            out[x] = meanOf<Out>(std::int32_t(pre[b] - pre[a]), (b - a) * perColumn);
        }
    }
}

} // namespace QV_BOX_LANES_NS

#ifdef QV_BOX_LANES_NS_OWN
#undef QV_BOX_LANES_NS
#undef QV_BOX_LANES_NS_OWN
#endif
