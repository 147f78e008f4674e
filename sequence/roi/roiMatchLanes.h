// The ROI tracker's template products on vectors, written once and compiled three times by
// RoiTrackMatch.cpp: as the namespace named by QV_ROI_LANES_NS for the SSE2 baseline, with
// QV_ROI_LANES_AVX2 defined under an AVX2 and FMA target on 256-bit lanes with fused
// multiply-adds, and with QV_ROI_LANES_AVX512 under an AVX-512 target on 512-bit lanes. Only
// used where every product and every partial sum is an integer below 2^53, so each sum is exact
// and its order (or a fused rounding) cannot change a bit. No include guard, on purpose.
#include <algorithm>
#include <cstdint>
#include <immintrin.h>

namespace QV_ROI_LANES_NS {

#if defined(QV_ROI_LANES_AVX512)
#define QV_DOUBLE_LANES_AVX512
#elif defined(QV_ROI_LANES_AVX2)
#define QV_DOUBLE_LANES_AVX2
#endif
#include "image/filters/doubleLanes.h"
#undef QV_DOUBLE_LANES_AVX512
#undef QV_DOUBLE_LANES_AVX2

#if defined(QV_ROI_LANES_AVX512)
inline Reg mulAdd(Reg a, Reg b, Reg c) { return _mm512_fmadd_pd(a, b, c); }
#elif defined(QV_ROI_LANES_AVX2)
inline Reg mulAdd(Reg a, Reg b, Reg c) { return _mm256_fmadd_pd(a, b, c); }
#else
inline Reg mulAdd(Reg a, Reg b, Reg c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
#endif

// Four candidate rows by two registers of candidates: each target row loaded is used by the
// four template rows that meet it.
constexpr int kRows = 4;
constexpr int kRegs = 2;
constexpr int kCols = kRegs * kLanes;

// sums[y × sumStride + x] = Σ_r Σ_k a[r][k] · b[y + r][x + k] for y < rows, x < cols (rows a
// multiple of kRows, cols of kCols). `a` holds `ch` template rows of `cw` values with kRows − 1 rows
// of zeros before and after; `b` holds rows + ch − 1 rows of cols + cw − 1 values.
inline void crossSums(const double* a, int ch, int cw, const double* b, int64_t bStride, int rows, int cols,
                      double* sums, int64_t sumStride)
{
    for (int y = 0; y < rows; y += kRows)
        for (int x = 0; x < cols; x += kCols) {
            Reg acc[kRows][kRegs];
            for (int i = 0; i < kRows; ++i)
                for (int v = 0; v < kRegs; ++v)
                    acc[i][v] = splat(0.0);
            for (int ty = y; ty < y + kRows - 1 + ch; ++ty) {
                const double* br = b + int64_t(ty) * bStride + x;
                // Template row ty − y − i meets this target row for candidate row y + i; rows
                // outside the template are the zero rows around it.
                const double* ar[kRows];
                for (int i = 0; i < kRows; ++i)
                    ar[i] = a + int64_t(ty - y - i + kRows - 1) * cw;
                for (int k = 0; k < cw; ++k) {
                    Reg bv[kRegs];
                    for (int v = 0; v < kRegs; ++v)
                        bv[v] = load(br + k + v * kLanes);
                    for (int i = 0; i < kRows; ++i) {
                        const Reg av = splat(ar[i][k]);
                        for (int v = 0; v < kRegs; ++v)
                            acc[i][v] = mulAdd(av, bv[v], acc[i][v]);
                    }
                }
            }
            for (int i = 0; i < kRows; ++i)
                for (int v = 0; v < kRegs; ++v)
                    store(sums + int64_t(y + i) * sumStride + x + v * kLanes, acc[i][v]);
        }
}

} // namespace QV_ROI_LANES_NS

namespace QV_ROI_LANES_NS {

#if defined(QV_ROI_LANES_AVX512)
using Mask = __mmask8;
inline Mask positive(Reg a) { return _mm512_cmp_pd_mask(a, _mm512_setzero_pd(), _CMP_GT_OQ); }
inline Reg orNotANumber(Mask mask, Reg v) { return _mm512_mask_mov_pd(splat(__builtin_nan("")), mask, v); }
#elif defined(QV_ROI_LANES_AVX2)
inline Reg positive(Reg a) { return _mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_GT_OQ); }
inline Reg orNotANumber(Reg mask, Reg v) { return _mm256_blendv_pd(splat(__builtin_nan("")), v, mask); }
#else
inline Reg positive(Reg a) { return _mm_cmpgt_pd(a, _mm_setzero_pd()); }
inline Reg orNotANumber(Reg mask, Reg v)
{
    return _mm_or_pd(_mm_and_pd(mask, v), _mm_andnot_pd(mask, splat(__builtin_nan(""))));
}
#endif

// The scores of a row of candidates from their sums, each in the steps of the one-candidate
// formula (a product feeds a division, never an addition, so nothing is fused); a candidate that
// is none (a flat target under the normalised correlation) scores not-a-number, which no
// comparison prefers. Returns the candidates done; the caller scores the rest.
inline int scores(const double* sab, const double* sb, const double* sbb, int count, double sa, double n,
                  double varA, bool covariance, double* out)
{
    const Reg vsa = splat(sa), vn = splat(n), vvar = splat(varA);
    int dx = 0;
    for (; dx + kLanes <= count; dx += kLanes) {
        const Reg b = load(sb + dx);
        const Reg cross = sub(load(sab + dx), div(mul(vsa, b), vn));
        if (covariance) {
            store(out + dx, div(cross, vn));
        } else {
            const Reg den = mul(vvar, sub(load(sbb + dx), div(mul(b, b), vn)));
            store(out + dx, orNotANumber(positive(den), div(cross, root(den))));
        }
    }
    return dx;
}

} // namespace QV_ROI_LANES_NS

namespace QV_ROI_LANES_NS {

// Products of 16-bit integers, two at a time (a multiply-add of pairs into 32-bit lanes), for
// values that fit: sixteen candidates a step on each path, the 32-bit sums added into the double
// sums before they could overflow.
#if defined(QV_ROI_LANES_AVX512)
using IR = __m512i;
constexpr int kIRegs = 1;
inline IR loadIR(const std::int32_t* p) { return _mm512_loadu_si512(p); }
inline IR splatIR(std::int32_t v) { return _mm512_set1_epi32(v); }
inline IR zeroIR() { return _mm512_setzero_si512(); }
inline IR pairMulAdd(IR acc, IR a, IR b) { return _mm512_add_epi32(acc, _mm512_madd_epi16(a, b)); }
inline void addToDoubles(double* p, IR v)
{
    const __m512d lo = _mm512_cvtepi32_pd(_mm512_castsi512_si256(v));
    const __m512d hi = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(v, 1));
    _mm512_storeu_pd(p, _mm512_add_pd(_mm512_loadu_pd(p), lo));
    _mm512_storeu_pd(p + 8, _mm512_add_pd(_mm512_loadu_pd(p + 8), hi));
}
#elif defined(QV_ROI_LANES_AVX2)
using IR = __m256i;
constexpr int kIRegs = 2;
inline IR loadIR(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const IR*>(p)); }
inline IR splatIR(std::int32_t v) { return _mm256_set1_epi32(v); }
inline IR zeroIR() { return _mm256_setzero_si256(); }
inline IR pairMulAdd(IR acc, IR a, IR b) { return _mm256_add_epi32(acc, _mm256_madd_epi16(a, b)); }
inline void addToDoubles(double* p, IR v)
{
    const __m256d lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(v));
    const __m256d hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1));
    _mm256_storeu_pd(p, _mm256_add_pd(_mm256_loadu_pd(p), lo));
    _mm256_storeu_pd(p + 4, _mm256_add_pd(_mm256_loadu_pd(p + 4), hi));
}
#else
using IR = __m128i;
constexpr int kIRegs = 2;
inline IR loadIR(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const IR*>(p)); }
inline IR splatIR(std::int32_t v) { return _mm_set1_epi32(v); }
inline IR zeroIR() { return _mm_setzero_si128(); }
inline IR pairMulAdd(IR acc, IR a, IR b) { return _mm_add_epi32(acc, _mm_madd_epi16(a, b)); }
inline void addToDoubles(double* p, IR v)
{
    _mm_storeu_pd(p, _mm_add_pd(_mm_loadu_pd(p), _mm_cvtepi32_pd(v)));
    _mm_storeu_pd(p + 2, _mm_add_pd(_mm_loadu_pd(p + 2), _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE))));
}
#endif
constexpr int kILanes = int(sizeof(IR) / sizeof(std::int32_t));
constexpr int kICols = kIRegs * kILanes;

// The same sums as crossSums from pairs: a[r][p] holds template values 2p and 2p + 1 of row r
// (16-bit halves of one word; ch rows of `pairs` words, with kRows − 1 rows of zeros before and
// after), b[r][j] target values j and j + 1 (rows + ch − 1 rows). `band` target rows at most
// go into the 32-bit sums before they are added into `sums`, which start at zero.
inline void pairCrossSums(const std::int32_t* a, int ch, int pairs, const std::int32_t* b, int64_t bStride, int rows,
                          int cols, int band, double* sums, int64_t sumStride)
{
    for (int y = 0; y < rows; y += kRows)
        for (int x = 0; x < cols; x += kICols) {
            const int end = y + kRows - 1 + ch;
            for (int t0 = y; t0 < end; t0 += band) {
                IR acc[kRows][kIRegs];
                for (int i = 0; i < kRows; ++i)
                    for (int v = 0; v < kIRegs; ++v)
                        acc[i][v] = zeroIR();
                const int t1 = std::min(end, t0 + band);
                for (int ty = t0; ty < t1; ++ty) {
                    const std::int32_t* br = b + int64_t(ty) * bStride + x;
                    const std::int32_t* ar[kRows];
                    for (int i = 0; i < kRows; ++i)
                        ar[i] = a + int64_t(ty - y - i + kRows - 1) * pairs;
                    for (int k = 0; k < pairs; ++k) {
                        IR bv[kIRegs];
                        for (int v = 0; v < kIRegs; ++v)
                            bv[v] = loadIR(br + 2 * k + v * kILanes);
                        for (int i = 0; i < kRows; ++i) {
                            const IR av = splatIR(ar[i][k]);
                            for (int v = 0; v < kIRegs; ++v)
                                acc[i][v] = pairMulAdd(acc[i][v], av, bv[v]);
                        }
                    }
                }
                for (int i = 0; i < kRows; ++i)
                    for (int v = 0; v < kIRegs; ++v)
                        addToDoubles(sums + int64_t(y + i) * sumStride + x + v * kILanes, acc[i][v]);
            }
        }
}

} // namespace QV_ROI_LANES_NS
