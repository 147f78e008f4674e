#include "acquisition/backgroundCorrection.h"

#include "image/core/BioImage.h"
#include "core/saturatingCast.h"
#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__x86_64__)
// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace {

// v x m / g for 16-bit values and a factor of at most 16 bits, sixteen pixels at a time, over
// the first multiple of sixteen of `n` pixels; returns how many it did. The quotient is first
// estimated in single precision, held at 65536 (the product and the division each round by at
// most 2^-24, so below 65537 the estimate is within 0.01 of the true quotient and its truncation
// at most one off), then made exact by the integer products: v x m is below 2^32, and so is q x g.
// Their difference, the rest, lies within -g .. 2g - 1 when the estimate is at most one off, so it
// reads correctly as a signed 32-bit value: one step down when it is negative, one up when it
// reaches g. Where the estimate was held (the true quotient 65536 or more, or a zero background,
// whose +inf or 0/0 the minimum turns into 65536, as the minimum takes its second operand when
// either is not a number) the rest may read as anything, but every step then leaves 65535 to
// 65537, which the saturating pack writes as the largest value, 65535.
inline __m256i bgcFlatU16Avx2Lanes(__m256i vi, __m256i gi, __m256i mi, __m256 mf)
{
    const __m256i prod = _mm256_mullo_epi32(vi, mi);
    const __m256 est = _mm256_min_ps(_mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(vi), mf), _mm256_cvtepi32_ps(gi)),
                                     _mm256_set1_ps(65536.0f));
    const __m256i q = _mm256_cvttps_epi32(est);
    const __m256i rest = _mm256_sub_epi32(prod, _mm256_mullo_epi32(q, gi));
    // -1 where the rest is negative; the comparison's mask is -1 where the rest reaches g.
    const __m256i down = _mm256_srai_epi32(rest, 31);
    const __m256i up = _mm256_cmpgt_epi32(rest, _mm256_sub_epi32(gi, _mm256_set1_epi32(1)));
    return _mm256_sub_epi32(_mm256_add_epi32(q, down), up);
}

// The estimate alone, where v x m is below 2^24: the product is then exact in single precision,
// and the one rounding of the division (by at most 2^-24 of the quotient, less than 1/g) cannot
// carry a quotient that is not an integer across the next one, so its truncation is already the
// integer quotient. A zero background and quotients of 65536 or more are held as above.
inline __m256i bgcFlatU16Avx2Estimate(__m256i vi, __m256i gi, __m256 mf)
{
    const __m256 est = _mm256_min_ps(_mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(vi), mf), _mm256_cvtepi32_ps(gi)),
                                     _mm256_set1_ps(65536.0f));
    return _mm256_cvttps_epi32(est);
}

int64_t bgcFlatU16Avx2(const uint8_t* g, uint8_t* v, int64_t n, uint32_t m)
{
    const __m256i mi = _mm256_set1_epi32(int(m));
    const __m256 mf = _mm256_set1_ps(float(m));
    // The largest value whose product with the factor stays below 2^24.
    const uint32_t exactUpTo = std::min<uint32_t>(((1u << 24) - 1) / std::max<uint32_t>(m, 1), 65535u);
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(uint16_t(exactUpTo)));
    int64_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const auto* vp = reinterpret_cast<const __m128i*>(v + 2 * j);
        const auto* gp = reinterpret_cast<const __m128i*>(g + 2 * j);
        // Sixteen values at most the limit (none left over after the saturating subtraction)
        // need no correction.
        const __m256i over = _mm256_subs_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(vp)), limit);
        __m256i q0, q1;
        if (_mm256_testz_si256(over, over)) {
            q0 = bgcFlatU16Avx2Estimate(_mm256_cvtepu16_epi32(_mm_loadu_si128(vp)),
                                        _mm256_cvtepu16_epi32(_mm_loadu_si128(gp)), mf);
            q1 = bgcFlatU16Avx2Estimate(_mm256_cvtepu16_epi32(_mm_loadu_si128(vp + 1)),
                                        _mm256_cvtepu16_epi32(_mm_loadu_si128(gp + 1)), mf);
        } else {
            q0 = bgcFlatU16Avx2Lanes(_mm256_cvtepu16_epi32(_mm_loadu_si128(vp)),
                                     _mm256_cvtepu16_epi32(_mm_loadu_si128(gp)), mi, mf);
            q1 = bgcFlatU16Avx2Lanes(_mm256_cvtepu16_epi32(_mm_loadu_si128(vp + 1)),
                                     _mm256_cvtepu16_epi32(_mm_loadu_si128(gp + 1)), mi, mf);
        }
        // The pack saturates to 0 .. 65535 and works within 128-bit lanes: the quarters come
        // back in order 0, 2, 1, 3.
        const __m256i out = _mm256_permute4x64_epi64(_mm256_packus_epi32(q0, q1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + 2 * j), out);
    }
    return j;
}

}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The same quotient sixteen pixels to a register on processors with AVX-512, whose division
// takes twice the lanes in the time of one AVX2 division: the correction is the same, its
// comparisons giving masks, and the conversion to 16 bits saturates as the pack above does (every
// quotient is at least 0 here, and the held ones lie within 65535 .. 65537).
// GCC 12's AVX-512 conversions pass an undefined register as the source of their unused mask
// lanes, which it then warns of as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f")
#endif
namespace {

inline __m512i bgcFlatU16Avx512Estimate(__m512i vi, __m512i gi, __m512 mf)
{
    const __m512 est = _mm512_min_ps(_mm512_div_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(vi), mf), _mm512_cvtepi32_ps(gi)),
                                     _mm512_set1_ps(65536.0f));
    return _mm512_cvttps_epi32(est);
}

inline __m512i bgcFlatU16Avx512Lanes(__m512i vi, __m512i gi, __m512i mi, __m512 mf)
{
    const __m512i q = bgcFlatU16Avx512Estimate(vi, gi, mf);
    const __m512i rest = _mm512_sub_epi32(_mm512_mullo_epi32(vi, mi), _mm512_mullo_epi32(q, gi));
    const __m512i down = _mm512_srai_epi32(rest, 31);
    const __mmask16 up = _mm512_cmpgt_epi32_mask(rest, _mm512_sub_epi32(gi, _mm512_set1_epi32(1)));
    const __m512i stepped = _mm512_add_epi32(q, down);
    return _mm512_mask_add_epi32(stepped, up, stepped, _mm512_set1_epi32(1));
}

int64_t bgcFlatU16Avx512(const uint8_t* g, uint8_t* v, int64_t n, uint32_t m)
{
    const __m512i mi = _mm512_set1_epi32(int(m));
    const __m512 mf = _mm512_set1_ps(float(m));
    const uint32_t exactUpTo = std::min<uint32_t>(((1u << 24) - 1) / std::max<uint32_t>(m, 1), 65535u);
    const __m512i limit = _mm512_set1_epi32(int(exactUpTo));
    int64_t j = 0;
    for (; j + 32 <= n; j += 32) {
        const auto* vp = reinterpret_cast<const __m256i*>(v + 2 * j);
        const auto* gp = reinterpret_cast<const __m256i*>(g + 2 * j);
        const __m512i v0 = _mm512_cvtepu16_epi32(_mm256_loadu_si256(vp));
        const __m512i v1 = _mm512_cvtepu16_epi32(_mm256_loadu_si256(vp + 1));
        const __m512i g0 = _mm512_cvtepu16_epi32(_mm256_loadu_si256(gp));
        const __m512i g1 = _mm512_cvtepu16_epi32(_mm256_loadu_si256(gp + 1));
        __m512i q0, q1;
        // Thirty-two values at most the limit need no correction.
        if ((_mm512_cmpgt_epu32_mask(v0, limit) | _mm512_cmpgt_epu32_mask(v1, limit)) == 0) {
            q0 = bgcFlatU16Avx512Estimate(v0, g0, mf);
            q1 = bgcFlatU16Avx512Estimate(v1, g1, mf);
        } else {
            q0 = bgcFlatU16Avx512Lanes(v0, g0, mi, mf);
            q1 = bgcFlatU16Avx512Lanes(v1, g1, mi, mf);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + 2 * j), _mm512_cvtusepi32_epi16(q0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + 2 * j) + 1, _mm512_cvtusepi32_epi16(q1));
    }
    return j;
}

}  // namespace
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#pragma GCC diagnostic pop
#endif

namespace {

// Values are moved through memcpy: regions start at any value of a plane.
template <class T>
T bgcLoad(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void bgcStore(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// The rows and the run of columns of a region that have a background pixel, and where they are.
struct BgcSpan {
    int64_t top = 0, left = 0, rows = 0, cols = 0;
    int64_t firstCol = 0, endCol = 0;   // columns of every row that lie inside the background
};

BgcSpan bgcSpanOf(const rectT<int>& region, const BackgroundPlane& bg)
{
    BgcSpan s;
    s.top = int64_t(region.o.y) + std::min(region.s.y, 0);
    s.left = int64_t(region.o.x) + std::min(region.s.x, 0);
    s.rows = region.s.y < 0 ? -int64_t(region.s.y) : region.s.y;
    s.cols = region.s.x < 0 ? -int64_t(region.s.x) : region.s.x;
    s.firstCol = std::clamp<int64_t>(-s.left, 0, s.cols);
    s.endCol = std::clamp<int64_t>(bg.width - s.left, s.firstCol, s.cols);
    return s;
}

template <class T>
void bgcScale(const BackgroundPlane& bg, const BgcSpan& s, uint8_t* dst, float ratio, bool same)
{
    const auto* src = static_cast<const uint8_t*>(bg.data);
    for (int64_t i = 0; i < s.rows; ++i) {
        const int64_t row = s.top + i;
        if (row < 0 || row >= bg.height)
            continue;
        const uint8_t* in = src + (row * bg.width + s.left) * int64_t(sizeof(T));
        uint8_t* out = dst + i * s.cols * int64_t(sizeof(T));
        if (same) {
            std::memcpy(out + s.firstCol * sizeof(T), in + s.firstCol * sizeof(T),
                        size_t(s.endCol - s.firstCol) * sizeof(T));
            continue;
        }
        for (int64_t j = s.firstCol; j < s.endCol; ++j) {
            const float v = float(bgcLoad<T>(in + j * sizeof(T))) * ratio;
            if constexpr (std::is_floating_point_v<T>)
                bgcStore<T>(out + j * sizeof(T), v);
            else
                bgcStore<T>(out + j * sizeof(T), saturatingTrunc<T>(double(v)));
        }
    }
}

// Widens `r` by the corrected values of one row of a region, those where the background is not 0.
template <class T>
void bgcRowRange(const uint8_t* v, const uint8_t* g, int64_t from, int64_t to, FlatFieldRange& r)
{
    for (int64_t j = from; j < to; ++j) {
        if (bgcLoad<T>(g + j * sizeof(T)) == T(0))
            continue;
        const double q = double(bgcLoad<T>(v + j * sizeof(T)));
        if (!r.any) {
            r.any = true;
            r.minimum = r.maximum = q;
        } else {
            r.minimum = std::min(r.minimum, q);
            r.maximum = std::max(r.maximum, q);
        }
    }
}

template <class T>
void bgcFlatInt(uint8_t* img, const BackgroundPlane& bg, const BgcSpan& s, double mean, FlatFieldRange* range)
{
    // The factor is the mean as the take kept it, in single precision, truncated to an integer.
    const int64_t mi = saturatingTrunc<int32_t>(double(float(mean)));
    constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    const bool unsignedFast = std::is_unsigned_v<T> && mi >= 0 && mi <= 65535;
    const uint32_t m32 = unsignedFast ? uint32_t(mi) : 0;
    const auto* src = static_cast<const uint8_t*>(bg.data);
    FlatFieldRange r;
    for (int64_t i = 0; i < s.rows; ++i) {
        const int64_t row = s.top + i;
        if (row < 0 || row >= bg.height)
            continue;
        const uint8_t* g = src + (row * bg.width + s.left) * int64_t(sizeof(T));
        uint8_t* v = img + i * s.cols * int64_t(sizeof(T));
        if (unsignedFast) {
            // Unsigned values and a factor of at most 16 bits: the product fits in 32 bits, and
            // 32-bit division is the cheaper one.
            const auto one = [&](int64_t j) {
                const uint32_t gv = uint32_t(bgcLoad<T>(g + j * sizeof(T)));
                const uint32_t q = gv == 0 ? uint32_t(hi)
                                           : std::min<uint32_t>(uint32_t(bgcLoad<T>(v + j * sizeof(T))) * m32 / gv,
                                                                uint32_t(hi));
                bgcStore<T>(v + j * sizeof(T), T(q));
            };
            int64_t j = s.firstCol;
#if defined(__x86_64__)
            if constexpr (std::is_same_v<T, uint16_t>)
                if (qvkernel::useAvx2()) {
                    // Up to the first pixel whose value starts a 32-byte block, so that no wide
                    // store straddles two cache lines.
                    for (; j < s.endCol && (reinterpret_cast<uintptr_t>(v + j * 2) & 31) != 0; ++j)
                        one(j);
                    if (qvkernel::useAvx512())
                        j += bgcFlatU16Avx512(g + j * 2, v + j * 2, s.endCol - j, m32);
                    j += bgcFlatU16Avx2(g + j * 2, v + j * 2, s.endCol - j, m32);
                }
#endif
            for (; j < s.endCol; ++j)
                one(j);
            if (range)
                bgcRowRange<T>(v, g, s.firstCol, s.endCol, r);
            continue;
        }
        for (int64_t j = s.firstCol; j < s.endCol; ++j) {
            const int64_t gv = bgcLoad<T>(g + j * sizeof(T));
            int64_t q = hi;
            if (gv != 0)
                // v x Mi fits in 64 bits for every type; a quotient outside the type (a negative
                // value or background of a signed type) is held at the nearer end, never wrapped.
                q = std::clamp<int64_t>(int64_t(bgcLoad<T>(v + j * sizeof(T))) * mi / gv, lo, hi);
            bgcStore<T>(v + j * sizeof(T), T(q));
        }
        if (range)
            bgcRowRange<T>(v, g, s.firstCol, s.endCol, r);
    }
    if (range)
        *range = r;
}

void bgcFlatFloat(uint8_t* img, const BackgroundPlane& bg, const BgcSpan& s, double mean, FlatFieldRange* range)
{
    constexpr float kTop = 2147483648.0f;
    const float m = float(mean);
    const auto* src = static_cast<const uint8_t*>(bg.data);
    FlatFieldRange r;
    for (int64_t i = 0; i < s.rows; ++i) {
        const int64_t row = s.top + i;
        if (row < 0 || row >= bg.height)
            continue;
        const uint8_t* g = src + (row * bg.width + s.left) * 4;
        uint8_t* v = img + i * s.cols * 4;
        for (int64_t j = s.firstCol; j < s.endCol; ++j) {
            const float gv = bgcLoad<float>(g + j * 4);
            if (gv == 0.0f) {
                bgcStore<float>(v + j * 4, kTop);
                continue;
            }
            const float q = std::min(bgcLoad<float>(v + j * 4) * m / gv, kTop);
            bgcStore<float>(v + j * 4, q);
            if (!r.any) {
                r.any = true;
                r.minimum = r.maximum = q;
            } else {
                r.minimum = std::min(r.minimum, double(q));
                r.maximum = std::max(r.maximum, double(q));
            }
        }
    }
    if (range)
        *range = r;
}

template <class T>
double bgcSum(const uint8_t* p, int64_t count)
{
    double sum = 0;
    for (int64_t i = 0; i < count; ++i)
        sum += double(bgcLoad<T>(p + i * int64_t(sizeof(T))));
    return sum;
}

}  // namespace

void scaleBackgroundRegion(int pixelType, const BackgroundPlane& bg, const rectT<int>& region, void* dst, float ratio,
                           bool sameExposure)
{
    if (!bg.data || !dst || bg.width <= 0 || bg.height <= 0)
        return;
    const BgcSpan s = bgcSpanOf(region, bg);
    if (s.rows == 0 || s.cols == 0)
        return;
    auto* out = static_cast<uint8_t*>(dst);
    switch (pixelType) {
    case BioImage::kPixelU8: bgcScale<uint8_t>(bg, s, out, ratio, sameExposure); break;
    case BioImage::kPixelS8: bgcScale<int8_t>(bg, s, out, ratio, sameExposure); break;
    case BioImage::kPixelS16: bgcScale<int16_t>(bg, s, out, ratio, sameExposure); break;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit: bgcScale<uint16_t>(bg, s, out, ratio, sameExposure); break;
    case BioImage::kPixelFloat: bgcScale<float>(bg, s, out, ratio, sameExposure); break;
    default: break;
    }
}

void flatFieldRegion(int pixelType, void* image, const BackgroundPlane& bg, const rectT<int>& region, double mean,
                     FlatFieldRange* range)
{
    if (range)
        *range = FlatFieldRange{};
    if (!bg.data || !image || bg.width <= 0 || bg.height <= 0)
        return;
    const BgcSpan s = bgcSpanOf(region, bg);
    if (s.rows == 0 || s.cols == 0)
        return;
    auto* img = static_cast<uint8_t*>(image);
    switch (pixelType) {
    case BioImage::kPixelU8: bgcFlatInt<uint8_t>(img, bg, s, mean, range); break;
    case BioImage::kPixelS8: bgcFlatInt<int8_t>(img, bg, s, mean, range); break;
    case BioImage::kPixelS16: bgcFlatInt<int16_t>(img, bg, s, mean, range); break;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit: bgcFlatInt<uint16_t>(img, bg, s, mean, range); break;
    case BioImage::kPixelFloat: bgcFlatFloat(img, bg, s, mean, range); break;
    default: break;
    }
}

bool planeMean(int pixelType, const void* data, int64_t count, double* mean)
{
    const auto* p = static_cast<const uint8_t*>(data);
    double sum = 0;
    switch (pixelType) {
    case BioImage::kPixelU8: sum = bgcSum<uint8_t>(p, count); break;
    case BioImage::kPixelS8: sum = bgcSum<int8_t>(p, count); break;
    case BioImage::kPixelS16: sum = bgcSum<int16_t>(p, count); break;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit: sum = bgcSum<uint16_t>(p, count); break;
    case BioImage::kPixelFloat: sum = bgcSum<float>(p, count); break;
    default: return false;
    }
    *mean = count > 0 ? sum / double(count) : 0.0;
    return true;
}
