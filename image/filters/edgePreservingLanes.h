// The inner pixels of the edge-preserving smoothing of integer samples, written once and
// compiled three times by edgePreserving.cpp: as the namespace named by QV_EDGE_LANES_NS for
// the SSE2 baseline, with QV_EDGE_LANES_AVX2 defined under an AVX2 target, and with
// QV_EDGE_LANES_AVX512 under an AVX-512 target. No include guard, on purpose.
//
// Every window's spread Σ (v − m)² equals Q − 2·m·s + 7·m² (Q the sum of squares, s the sum,
// m the truncated mean), which is exact in double precision while |v| stays below 2^20, and in
// 32-bit lanes where the values around a row span a narrow range (kNarrowRange); the sums of
// the nine windows come from pair and triple sums of each row, shared by neighbouring windows
// and pixels. Means and the comparisons between windows are the float operations of
// the scalar form, in the same order, so the results are the same.
#ifndef QV_EDGE_LANES_NS
#define QV_EDGE_LANES_NS edgeLanes // included on its own: the baseline lanes
#define QV_EDGE_LANES_NS_OWN
#endif

#include <algorithm>
#include <cstdint>
#include <immintrin.h>
#include <initializer_list>
#include <limits>

namespace QV_EDGE_LANES_NS {

// The widest strip of values a row holds; the caller keeps its strips within it. A fixed size puts
// every array of the five rows at a fixed distance from its row's start, so a step of the window
// loops addresses them all from five row pointers and the column.
inline constexpr std::int64_t kRowCapacity = 160;

// Values (samples summed over the frames) spanning at most this range R keep every window's
// spread below 2^31, so that it is exact in 32-bit lanes, the squares and products wrapping
// modulo 2^32 on the way. With μ the true mean of the n ≤ 9 values, Σ (v − m)² is
// Σ (v − μ)² + n (μ − m)²; the first is at most n R² / 4, and the float mean m lies within
// 1/8 + 1 of μ (|μ| ≤ 2^20, float's relative error twice 2^-24, then the truncation), so the
// spread stays below 9 × 30000² / 4 + 12 < 2^31.
inline constexpr std::int64_t kNarrowRange = 30000;

// One row of the values with its horizontal pair sums (columns x, x + 1) and triple sums
// (x − 1 … x + 1), of the values and of their squares: the squares modulo 2^32 for rows of a
// narrow range and in double precision otherwise, each formed the first time a row needs it (a
// row too wide on its own forms its double squares when it is filled).
struct EdgeRow {
    alignas(64) std::int32_t v[kRowCapacity];
    std::int32_t pair[kRowCapacity], triple[kRowCapacity];
    std::int32_t square[kRowCapacity], squarePair[kRowCapacity], squareTriple[kRowCapacity];
    alignas(64) double wideSquare[kRowCapacity];
    double wideSquarePair[kRowCapacity], wideSquareTriple[kRowCapacity];
    std::int64_t width = 0;
    std::int32_t lo = 0, hi = 0; // the extremes of v
    bool narrowReady = false, wideReady = false;
};

// A group of pixels at a time (16 with AVX-512, 8 with AVX2, 4 on the baseline): sums in 32-bit
// lanes, means in float lanes, spreads in 32-bit lanes or, for wider ranges, in double lanes
// (two registers).
#if defined(QV_EDGE_LANES_AVX512)
inline constexpr std::int64_t kGroup = 16;
using IV = __m512i;
using FV = __m512;
struct DV {
    __m512d lo, hi;
};
// Comparisons give masks here, of the float lanes and of the two halves of the double lanes.
using FM = __mmask16;
struct DM {
    __mmask8 lo, hi;
};
inline IV loadI(const std::int32_t* p) { return _mm512_loadu_si512(p); }
inline void storeI(std::int32_t* p, IV v) { _mm512_storeu_si512(p, v); }
inline IV addI(IV a, IV b) { return _mm512_add_epi32(a, b); }
inline IV subI(IV a, IV b) { return _mm512_sub_epi32(a, b); }
inline IV times8(IV a) { return _mm512_slli_epi32(a, 3); }
inline FV broadcastF(float f) { return _mm512_set1_ps(f); }
inline IV truncatedProduct(IV s, FV k) { return _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(s), k)); }
inline FM lessF(FV a, FV b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
inline FV mulF(FV a, FV b) { return _mm512_mul_ps(a, b); }
inline IV pickI(FM mask, IV a, IV b) { return _mm512_mask_mov_epi32(b, mask, a); }
inline DV loadD(const double* p) { return {_mm512_loadu_pd(p), _mm512_loadu_pd(p + 8)}; }
inline DV operator+(DV a, DV b) { return {_mm512_add_pd(a.lo, b.lo), _mm512_add_pd(a.hi, b.hi)}; }
inline DV operator*(DV a, DV b) { return {_mm512_mul_pd(a.lo, b.lo), _mm512_mul_pd(a.hi, b.hi)}; }
inline DV toD(IV i)
{
    return {_mm512_cvtepi32_pd(_mm512_castsi512_si256(i)), _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(i, 1))};
}
inline FV toF(DV a)
{
    const __m256 lo = _mm512_cvtpd_ps(a.lo), hi = _mm512_cvtpd_ps(a.hi);
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_zextpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1));
}
inline DM lessD(DV a, DV b)
{
    return {_mm512_cmp_pd_mask(a.lo, b.lo, _CMP_LT_OQ), _mm512_cmp_pd_mask(a.hi, b.hi, _CMP_LT_OQ)};
}
inline DV minD(DV a, DV b) { return {_mm512_min_pd(a.lo, b.lo), _mm512_min_pd(a.hi, b.hi)}; }
inline DV pickD(DM mask, DV a, DV b) { return {_mm512_mask_mov_pd(b.lo, mask.lo, a.lo), _mm512_mask_mov_pd(b.hi, mask.hi, a.hi)}; }
inline IV toI(DV a)
{
    return _mm512_inserti64x4(_mm512_zextsi256_si512(_mm512_cvttpd_epi32(a.lo)), _mm512_cvttpd_epi32(a.hi), 1);
}
inline IV mulloI(IV a, IV b) { return _mm512_mullo_epi32(a, b); }
inline IV minI(IV a, IV b) { return _mm512_min_epi32(a, b); }
inline FM lessI(IV a, IV b) { return _mm512_cmplt_epi32_mask(a, b); }
inline FV toF(IV a) { return _mm512_cvtepi32_ps(a); }
#elif defined(QV_EDGE_LANES_AVX2)
inline constexpr std::int64_t kGroup = 8;
using IV = __m256i;
using FV = __m256;
struct DV {
    __m256d lo, hi;
};
inline IV loadI(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const IV*>(p)); }
inline void storeI(std::int32_t* p, IV v) { _mm256_storeu_si256(reinterpret_cast<IV*>(p), v); }
inline IV addI(IV a, IV b) { return _mm256_add_epi32(a, b); }
inline IV subI(IV a, IV b) { return _mm256_sub_epi32(a, b); }
inline IV times8(IV a) { return _mm256_slli_epi32(a, 3); }
inline FV broadcastF(float f) { return _mm256_set1_ps(f); }
inline IV truncatedProduct(IV s, FV k) { return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(s), k)); }
inline IV lessF(FV a, FV b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
inline FV mulF(FV a, FV b) { return _mm256_mul_ps(a, b); }
inline IV pickI(IV mask, IV a, IV b) { return _mm256_blendv_epi8(b, a, mask); }
inline DV loadD(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
inline DV operator+(DV a, DV b) { return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)}; }
inline DV operator*(DV a, DV b) { return {_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)}; }
inline DV toD(IV i)
{
    return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(i)), _mm256_cvtepi32_pd(_mm256_extracti128_si256(i, 1))};
}
inline FV toF(DV a) { return _mm256_set_m128(_mm256_cvtpd_ps(a.hi), _mm256_cvtpd_ps(a.lo)); }
inline DV lessD(DV a, DV b) { return {_mm256_cmp_pd(a.lo, b.lo, _CMP_LT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_LT_OQ)}; }
inline DV minD(DV a, DV b) { return {_mm256_min_pd(a.lo, b.lo), _mm256_min_pd(a.hi, b.hi)}; }
inline DV pickD(DV mask, DV a, DV b)
{
    return {_mm256_blendv_pd(b.lo, a.lo, mask.lo), _mm256_blendv_pd(b.hi, a.hi, mask.hi)};
}
inline IV toI(DV a) { return _mm256_set_m128i(_mm256_cvttpd_epi32(a.hi), _mm256_cvttpd_epi32(a.lo)); }
inline IV mulloI(IV a, IV b) { return _mm256_mullo_epi32(a, b); }
inline IV minI(IV a, IV b) { return _mm256_min_epi32(a, b); }
inline IV lessI(IV a, IV b) { return _mm256_cmpgt_epi32(b, a); }
inline FV toF(IV a) { return _mm256_cvtepi32_ps(a); }
#else
inline constexpr std::int64_t kGroup = 4;
using IV = __m128i;
using FV = __m128;
struct DV {
    __m128d lo, hi;
};
inline IV loadI(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const IV*>(p)); }
inline void storeI(std::int32_t* p, IV v) { _mm_storeu_si128(reinterpret_cast<IV*>(p), v); }
inline IV addI(IV a, IV b) { return _mm_add_epi32(a, b); }
inline IV subI(IV a, IV b) { return _mm_sub_epi32(a, b); }
inline IV times8(IV a) { return _mm_slli_epi32(a, 3); }
inline FV broadcastF(float f) { return _mm_set1_ps(f); }
inline IV truncatedProduct(IV s, FV k) { return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(s), k)); }
inline IV lessF(FV a, FV b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
inline FV mulF(FV a, FV b) { return _mm_mul_ps(a, b); }
inline IV pickI(IV mask, IV a, IV b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
inline DV loadD(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
inline DV operator+(DV a, DV b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline DV operator*(DV a, DV b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline DV toD(IV i) { return {_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_shuffle_epi32(i, 0xEE))}; }
inline FV toF(DV a) { return _mm_movelh_ps(_mm_cvtpd_ps(a.lo), _mm_cvtpd_ps(a.hi)); }
inline DV lessD(DV a, DV b) { return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)}; }
inline DV minD(DV a, DV b) { return {_mm_min_pd(a.lo, b.lo), _mm_min_pd(a.hi, b.hi)}; }
inline DV pickD(DV mask, DV a, DV b)
{
    return {_mm_or_pd(_mm_and_pd(mask.lo, a.lo), _mm_andnot_pd(mask.lo, b.lo)),
            _mm_or_pd(_mm_and_pd(mask.hi, a.hi), _mm_andnot_pd(mask.hi, b.hi))};
}
inline IV toI(DV a) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a.lo), _mm_cvttpd_epi32(a.hi)); }
// SSE2 has no 32-bit low product nor minimum: the low halves of the even and odd 64-bit products,
// and a comparison and choice.
inline IV mulloI(IV a, IV b)
{
    const IV even = _mm_mul_epu32(a, b), odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}
inline IV lessI(IV a, IV b) { return _mm_cmplt_epi32(a, b); }
inline IV minI(IV a, IV b) { return pickI(lessI(a, b), a, b); }
inline FV toF(IV a) { return _mm_cvtepi32_ps(a); }
#endif

template <typename T>
void fillEdgeRow(EdgeRow& r, const T* src, std::int64_t count, std::int64_t frameBytes, std::int64_t rowOffset,
                 std::int64_t w)
{
    std::int32_t* __restrict v = r.v;
    auto frameRow = [&](std::int64_t f) {
        return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(src) + f * frameBytes) + rowOffset;
    };
    // The extremes of the values are taken in the loop that writes them: read back at once, the
    // values would wait on their own stores.
    std::int32_t lo = std::numeric_limits<std::int32_t>::max(), hi = std::numeric_limits<std::int32_t>::lowest();
    {
        const T* __restrict s = frameRow(0);
        if (count == 1) {
            for (std::int64_t x = 0; x < w; ++x) {
                const std::int32_t t = std::int32_t(s[x]);
                v[x] = t;
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
        } else {
            for (std::int64_t x = 0; x < w; ++x)
                v[x] = std::int32_t(s[x]);
        }
    }
    for (std::int64_t f = 1; f + 1 < count; ++f) {
        const T* __restrict s = frameRow(f);
        for (std::int64_t x = 0; x < w; ++x)
            v[x] += std::int32_t(s[x]);
    }
    if (count > 1) {
        const T* __restrict s = frameRow(count - 1);
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int32_t t = v[x] + std::int32_t(s[x]);
            v[x] = t;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    std::int32_t* __restrict pair = r.pair;
    std::int32_t* __restrict triple = r.triple;
    r.width = w;
    r.lo = lo;
    r.hi = hi;
    r.narrowReady = r.wideReady = false;
    pair[0] = v[0] + v[1];
    if (std::int64_t(hi) - lo <= kNarrowRange) {
        for (std::int64_t x = 1; x + 1 < w; ++x) {
            pair[x] = v[x] + v[x + 1];
            triple[x] = v[x - 1] + pair[x];
        }
        return;
    }
    // A row too wide for the 32-bit spreads on its own: every window reading it takes the double
    // lanes, so their squares are summed here, in the same pass.
    double* __restrict sq = r.wideSquare;
    double* __restrict sqPair = r.wideSquarePair;
    double* __restrict sqTriple = r.wideSquareTriple;
    for (std::int64_t x = 0; x < w; ++x)
        sq[x] = double(v[x]) * double(v[x]);
    sqPair[0] = sq[0] + sq[1];
    for (std::int64_t x = 1; x + 1 < w; ++x) {
        pair[x] = v[x] + v[x + 1];
        triple[x] = v[x - 1] + pair[x];
        sqPair[x] = sq[x] + sq[x + 1];
        sqTriple[x] = sq[x - 1] + sqPair[x];
    }
    r.wideReady = true;
}

// A row's squares and their sums of two and three neighbours, in T (32-bit lanes that may wrap,
// or double). Exact integers in both forms, so the order of the additions does not matter.
template <class T>
inline void squareSums(const std::int32_t* __restrict v, std::int64_t w, T* __restrict sq, T* __restrict sqPair,
                       T* __restrict sqTriple)
{
    for (std::int64_t x = 0; x < w; ++x)
        sq[x] = T(v[x]) * T(v[x]);
    sqPair[0] = sq[0] + sq[1];
    for (std::int64_t x = 1; x + 1 < w; ++x) {
        sqPair[x] = sq[x] + sq[x + 1];
        sqTriple[x] = sq[x - 1] + sqPair[x];
    }
}

inline void narrowSquares(EdgeRow& r)
{
    if (r.narrowReady)
        return;
    squareSums(r.v, r.width, reinterpret_cast<std::uint32_t*>(r.square), reinterpret_cast<std::uint32_t*>(r.squarePair),
               reinterpret_cast<std::uint32_t*>(r.squareTriple));
    r.narrowReady = true;
}

inline void wideSquares(EdgeRow& r)
{
    if (r.wideReady)
        return;
    squareSums(r.v, r.width, r.wideSquare, r.wideSquarePair, r.wideSquareTriple);
    r.wideReady = true;
}

inline IV add3(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c)
{
    return addI(addI(loadI(a), loadI(b)), loadI(c));
}
inline DV add3(const double* a, const double* b, const double* c) { return loadD(a) + loadD(b) + loadD(c); }

// Spread q + m·(n·m − 2·s) of a window of n (7 or 9) values; mean is m in double lanes.
inline DV windowSpread(IV s, DV q, IV m, DV mean, int n)
{
    const IV nm = n == 7 ? subI(times8(m), m) : addI(times8(m), m);
    return q + mean * toD(subI(nm, addI(s, s)));
}

// A later leaning window replaces the best so far when its spread is strictly smaller. The
// best mean is kept in double lanes, where the spread needed it anyway, which spares turning
// each 64-bit choice into a 32-bit one.
inline void judge(IV s, DV q, FV seventh, DV& bestMean, DV& bestSpread)
{
    const IV m = truncatedProduct(s, seventh);
    const DV mean = toD(m);
    const DV d = windowSpread(s, q, m, mean, 7);
    const auto better = lessD(d, bestSpread);
    // Equal spreads are equal integers, so the minimum is the spread the strict choice keeps.
    bestSpread = minD(d, bestSpread);
    bestMean = pickD(better, mean, bestMean);
}

// The same spread and choice in 32-bit lanes, for values of a narrow range: the spread's true
// value lies in [0, 2^31), so its value modulo 2^32 is it.
inline IV narrowSpread(IV s, IV q, IV m, int n)
{
    const IV nm = n == 7 ? subI(times8(m), m) : addI(times8(m), m);
    return addI(q, mulloI(m, subI(nm, addI(s, s))));
}

inline void narrowJudge(IV s, IV q, FV seventh, IV& bestMean, IV& bestSpread)
{
    const IV m = truncatedProduct(s, seventh);
    const IV d = narrowSpread(s, q, m, 7);
    bestMean = pickI(lessI(d, bestSpread), m, bestMean);
    bestSpread = minI(d, bestSpread);
}

// The chosen means (window sums' means, before the division by the frame count) of the inner
// pixels 2 … w − 3, in whole groups, the last one moved back to end at the last inner pixel (the
// caller gives rows of at least one group of inner pixels).
inline void narrowMeans(const EdgeRow& a, const EdgeRow& b, const EdgeRow& c, const EdgeRow& d, const EdgeRow& e,
                        std::int32_t* meanRow, std::int64_t w, float seventh, float ninth, float sevenNinths)
{
    const FV k7 = broadcastF(seventh), k9 = broadcastF(ninth), k79 = broadcastF(sevenNinths);
    const std::int64_t first = 2, last = w - 3;
    for (std::int64_t x = first;; x = std::min(x + kGroup, last + 1 - kGroup)) {
        // The eight leaning windows, in the order they are judged (a tie keeps the earlier).
        const IV s0 = add3(a.pair + x - 2, b.triple + x - 1, c.pair + x - 1);
        IV bestMean = truncatedProduct(s0, k7);
        IV bestSpread =
            narrowSpread(s0, add3(a.squarePair + x - 2, b.squareTriple + x - 1, c.squarePair + x - 1), bestMean, 7);
        narrowJudge(add3(a.triple + x, b.triple + x, c.v + x), add3(a.squareTriple + x, b.squareTriple + x, c.square + x),
                    k7, bestMean, bestSpread);
        narrowJudge(add3(a.pair + x + 1, b.triple + x + 1, c.pair + x),
                    add3(a.squarePair + x + 1, b.squareTriple + x + 1, c.squarePair + x), k7, bestMean, bestSpread);
        narrowJudge(add3(b.pair + x - 2, c.triple + x - 1, d.pair + x - 2),
                    add3(b.squarePair + x - 2, c.squareTriple + x - 1, d.squarePair + x - 2), k7, bestMean, bestSpread);
        narrowJudge(add3(b.pair + x + 1, c.triple + x + 1, d.pair + x + 1),
                    add3(b.squarePair + x + 1, c.squareTriple + x + 1, d.squarePair + x + 1), k7, bestMean, bestSpread);
        narrowJudge(add3(c.pair + x - 1, d.triple + x - 1, e.pair + x - 2),
                    add3(c.squarePair + x - 1, d.squareTriple + x - 1, e.squarePair + x - 2), k7, bestMean, bestSpread);
        narrowJudge(add3(c.v + x, d.triple + x, e.triple + x), add3(c.square + x, d.squareTriple + x, e.squareTriple + x),
                    k7, bestMean, bestSpread);
        narrowJudge(add3(c.pair + x, d.triple + x + 1, e.pair + x + 1),
                    add3(c.squarePair + x, d.squareTriple + x + 1, e.squarePair + x + 1), k7, bestMean, bestSpread);
        const IV s9 = add3(b.triple + x, c.triple + x, d.triple + x);
        const IV m9 = truncatedProduct(s9, k9);
        const IV d9 = narrowSpread(s9, add3(b.squareTriple + x, c.squareTriple + x, d.squareTriple + x), m9, 9);
        storeI(meanRow + x, pickI(lessF(mulF(toF(d9), k79), toF(bestSpread)), m9, bestMean));
        if (x == last + 1 - kGroup)
            break;
    }
}

// The same in double lanes, for values of a wider range.
inline void wideMeans(const EdgeRow& ra, const EdgeRow& rb, const EdgeRow& rc, const EdgeRow& rd, const EdgeRow& re,
                      std::int32_t* meanRow, std::int64_t w, float seventh, float ninth, float sevenNinths)
{
    const std::int32_t *aP = ra.pair, *aT = ra.triple;
    const std::int32_t *bP = rb.pair, *bT = rb.triple;
    const std::int32_t *cV = rc.v, *cP = rc.pair, *cT = rc.triple;
    const std::int32_t *dP = rd.pair, *dT = rd.triple;
    const std::int32_t *eP = re.pair, *eT = re.triple;
    const double *aQP = ra.wideSquarePair, *aQT = ra.wideSquareTriple;
    const double *bQP = rb.wideSquarePair, *bQT = rb.wideSquareTriple;
    const double *cQ = rc.wideSquare, *cQP = rc.wideSquarePair, *cQT = rc.wideSquareTriple;
    const double *dQP = rd.wideSquarePair, *dQT = rd.wideSquareTriple;
    const double *eQP = re.wideSquarePair, *eQT = re.wideSquareTriple;
    const FV k7 = broadcastF(seventh), k9 = broadcastF(ninth), k79 = broadcastF(sevenNinths);
    const std::int64_t first = 2, last = w - 3;
    for (std::int64_t x = first;; x = std::min(x + kGroup, last + 1 - kGroup)) {
        // Each window's sums are formed only when it is judged, which keeps registers free.
        const IV s0 = add3(aP + x - 2, bT + x - 1, cP + x - 1);
        const IV m0 = truncatedProduct(s0, k7);
        DV bestMean = toD(m0);
        DV bestSpread = windowSpread(s0, add3(aQP + x - 2, bQT + x - 1, cQP + x - 1), m0, bestMean, 7);
        judge(add3(aT + x, bT + x, cV + x), add3(aQT + x, bQT + x, cQ + x), k7, bestMean, bestSpread);
        judge(add3(aP + x + 1, bT + x + 1, cP + x), add3(aQP + x + 1, bQT + x + 1, cQP + x), k7, bestMean, bestSpread);
        judge(add3(bP + x - 2, cT + x - 1, dP + x - 2), add3(bQP + x - 2, cQT + x - 1, dQP + x - 2), k7, bestMean,
              bestSpread);
        judge(add3(bP + x + 1, cT + x + 1, dP + x + 1), add3(bQP + x + 1, cQT + x + 1, dQP + x + 1), k7, bestMean,
              bestSpread);
        judge(add3(cP + x - 1, dT + x - 1, eP + x - 2), add3(cQP + x - 1, dQT + x - 1, eQP + x - 2), k7, bestMean,
              bestSpread);
        judge(add3(cV + x, dT + x, eT + x), add3(cQ + x, dQT + x, eQT + x), k7, bestMean, bestSpread);
        judge(add3(cP + x, dT + x + 1, eP + x + 1), add3(cQP + x, dQT + x + 1, eQP + x + 1), k7, bestMean, bestSpread);
        const IV s9 = add3(bT + x, cT + x, dT + x);
        const IV m9 = truncatedProduct(s9, k9);
        const DV d9 = windowSpread(s9, add3(bQT + x, cQT + x, dQT + x), m9, toD(m9), 9);
        storeI(meanRow + x, pickI(lessF(mulF(toF(d9), k79), toF(bestSpread)), m9, toI(bestMean)));
        if (x == last + 1 - kGroup)
            break;
    }
}

// One output row from the five rows around it (a … e, top to bottom): in 32-bit lanes where the
// five rows' values span a narrow range, in double lanes otherwise (both exact, so the choice
// changes no result).
template <typename T>
void edgeRow(EdgeRow& ra, EdgeRow& rb, EdgeRow& rc, EdgeRow& rd, EdgeRow& re, std::int64_t count, T* out,
             std::int32_t* meanRow, std::int64_t w, float seventh, float ninth, float sevenNinths)
{
    const std::int64_t spanLo = std::min({ra.lo, rb.lo, rc.lo, rd.lo, re.lo});
    const std::int64_t spanHi = std::max({ra.hi, rb.hi, rc.hi, rd.hi, re.hi});
    if (spanHi - spanLo <= kNarrowRange) {
        for (EdgeRow* r : {&ra, &rb, &rc, &rd, &re})
            narrowSquares(*r);
        narrowMeans(ra, rb, rc, rd, re, meanRow, w, seventh, ninth, sevenNinths);
    } else {
        for (EdgeRow* r : {&ra, &rb, &rc, &rd, &re})
            wideSquares(*r);
        wideMeans(ra, rb, rc, rd, re, meanRow, w, seventh, ninth, sevenNinths);
    }
    const std::int64_t first = 2, last = w - 3;
    std::int32_t* __restrict means = meanRow;
    T* __restrict o = out;
    constexpr std::int32_t lo = std::numeric_limits<T>::lowest(), hi = std::numeric_limits<T>::max();
    const double frames = double(count);
    if (count > 1)
        for (std::int64_t x = first; x <= last; ++x)
            means[x] = std::int32_t(double(means[x]) / frames);
    for (std::int64_t x = first; x <= last; ++x)
        o[x] = T(std::min(hi, std::max(lo, means[x])));
}

} // namespace QV_EDGE_LANES_NS

#ifdef QV_EDGE_LANES_NS_OWN
#undef QV_EDGE_LANES_NS
#undef QV_EDGE_LANES_NS_OWN
#endif
