// The inner pixels of the edge-preserving smoothing of integer samples, written once and
// compiled twice by edgePreserving.cpp: as the namespace named by QV_EDGE_LANES_NS for the SSE2
// baseline and, with QV_EDGE_LANES_AVX2 defined, under an AVX2 target. No include guard, on
// purpose.
//
// Every window's spread Σ (v − m)² equals Q − 2·m·s + 7·m² (Q the sum of squares, s the sum,
// m the truncated mean), which is exact in double precision while |v| stays below 2^20; the
// sums of the nine windows come from pair and triple sums of each row, shared by neighbouring
// windows and pixels. Means and the comparisons between windows are the float operations of
// the scalar form, in the same order, so the results are the same.
#include <algorithm>
#include <cstdint>
#include <immintrin.h>
#include <limits>
#include <vector>

namespace QV_EDGE_LANES_NS {

// One row of the values (samples summed over the frames) with its horizontal pair sums
// (columns x, x + 1) and triple sums (x − 1 … x + 1), of the values and of their squares.
struct EdgeRow {
    std::vector<std::int32_t> v, pair, triple;
    std::vector<double> square, squarePair, squareTriple;
    explicit EdgeRow(std::size_t w) : v(w), pair(w), triple(w), square(w), squarePair(w), squareTriple(w) {}
};

template <typename T>
void fillEdgeRow(EdgeRow& r, const T* src, std::int64_t count, std::int64_t frameBytes, std::int64_t rowOffset,
                 std::int64_t w)
{
    std::int32_t* __restrict v = r.v.data();
    std::fill(v, v + w, 0);
    for (std::int64_t f = 0; f < count; ++f) {
        const T* __restrict s =
            reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(src) + f * frameBytes) + rowOffset;
        for (std::int64_t x = 0; x < w; ++x)
            v[x] += std::int32_t(s[x]);
    }
    std::int32_t* __restrict pair = r.pair.data();
    std::int32_t* __restrict triple = r.triple.data();
    double* __restrict sq = r.square.data();
    double* __restrict sqPair = r.squarePair.data();
    double* __restrict sqTriple = r.squareTriple.data();
    for (std::int64_t x = 0; x < w; ++x)
        sq[x] = double(v[x]) * double(v[x]);
    for (std::int64_t x = 0; x + 1 < w; ++x) {
        pair[x] = v[x] + v[x + 1];
        sqPair[x] = sq[x] + sq[x + 1];
    }
    for (std::int64_t x = 1; x + 1 < w; ++x) {
        triple[x] = v[x - 1] + v[x] + v[x + 1];
        sqTriple[x] = sq[x - 1] + sq[x] + sq[x + 1];
    }
}

// Four pixels at a time: sums in 32-bit lanes, means in float lanes, spreads in double lanes
// (one 256-bit register with AVX2, two 128-bit ones on the baseline).
#ifdef QV_EDGE_LANES_AVX2
struct D4 {
    __m256d v;
};
inline D4 loadD4(const double* p) { return {_mm256_loadu_pd(p)}; }
inline D4 operator+(D4 a, D4 b) { return {_mm256_add_pd(a.v, b.v)}; }
inline D4 operator*(D4 a, D4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline D4 toD4(__m128i i) { return {_mm256_cvtepi32_pd(i)}; }
inline __m128 toF4(D4 a) { return _mm256_cvtpd_ps(a.v); }
inline __m128i toI4(D4 a) { return _mm256_cvttpd_epi32(a.v); }
inline D4 lessMask(D4 a, D4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline D4 pick(D4 mask, D4 a, D4 b) { return {_mm256_blendv_pd(b.v, a.v, mask.v)}; }
#else
struct D4 {
    __m128d lo, hi;
};
inline D4 loadD4(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
inline D4 operator+(D4 a, D4 b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline D4 operator*(D4 a, D4 b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline D4 toD4(__m128i i) { return {_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_shuffle_epi32(i, 0xEE))}; }
inline __m128 toF4(D4 a) { return _mm_movelh_ps(_mm_cvtpd_ps(a.lo), _mm_cvtpd_ps(a.hi)); }
inline __m128i toI4(D4 a) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(a.lo), _mm_cvttpd_epi32(a.hi)); }
inline D4 lessMask(D4 a, D4 b) { return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)}; }
inline D4 pick(D4 mask, D4 a, D4 b)
{
    return {_mm_or_pd(_mm_and_pd(mask.lo, a.lo), _mm_andnot_pd(mask.lo, b.lo)),
            _mm_or_pd(_mm_and_pd(mask.hi, a.hi), _mm_andnot_pd(mask.hi, b.hi))};
}
#endif

inline __m128i loadI4(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i add3(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c)
{
    return _mm_add_epi32(_mm_add_epi32(loadI4(a), loadI4(b)), loadI4(c));
}
inline D4 add3(const double* a, const double* b, const double* c) { return loadD4(a) + loadD4(b) + loadD4(c); }

// Truncated mean of a window as the scalar form takes it (float(sum) × factor, truncated).
inline __m128i windowMean(__m128i s, __m128 factor) { return _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(s), factor)); }
// Spread q + m·(n·m − 2·s) of a window of n values.
inline D4 windowSpread(__m128i s, D4 q, __m128i m, int n)
{
    const __m128i nm = n == 7 ? _mm_sub_epi32(_mm_slli_epi32(m, 3), m) : _mm_add_epi32(_mm_slli_epi32(m, 3), m);
    return q + toD4(m) * toD4(_mm_sub_epi32(nm, _mm_add_epi32(s, s)));
}

// Output row of the inner pixels x = 2 … w − 3 from the five rows around it (a two above … e two
// below), divided by the frame count and kept within T's range; meanRow holds w ≥ 8 values.
template <typename T>
void edgeRow(const EdgeRow& ra, const EdgeRow& rb, const EdgeRow& rc, const EdgeRow& rd, const EdgeRow& re,
             std::int64_t count, T* out, std::int32_t* meanRow, std::int64_t w, float seventh, float ninth,
             float sevenNinths)
{
    const std::int32_t *aP = ra.pair.data(), *aT = ra.triple.data();
    const std::int32_t *bP = rb.pair.data(), *bT = rb.triple.data();
    const std::int32_t *cV = rc.v.data(), *cP = rc.pair.data(), *cT = rc.triple.data();
    const std::int32_t *dP = rd.pair.data(), *dT = rd.triple.data();
    const std::int32_t *eP = re.pair.data(), *eT = re.triple.data();
    const double *aQP = ra.squarePair.data(), *aQT = ra.squareTriple.data();
    const double *bQP = rb.squarePair.data(), *bQT = rb.squareTriple.data();
    const double *cQ = rc.square.data(), *cQP = rc.squarePair.data(), *cQT = rc.squareTriple.data();
    const double *dQP = rd.squarePair.data(), *dQT = rd.squareTriple.data();
    const double *eQP = re.squarePair.data(), *eQT = re.squareTriple.data();
    const __m128 k7 = _mm_set1_ps(seventh), k9 = _mm_set1_ps(ninth), k79 = _mm_set1_ps(sevenNinths);
    const std::int64_t first = 2, last = w - 3;
    // Whole groups of four, the last one moved back to end at the last inner pixel (the caller
    // gives rows of at least four inner pixels).
    for (std::int64_t x = first;; x = std::min(x + 4, last - 3)) {
        // The eight leaning windows, in the order they are judged (a tie keeps the earlier).
        __m128i bestMean = windowMean(add3(aP + x - 2, bT + x - 1, cP + x - 1), k7);
        D4 bestSpread = windowSpread(add3(aP + x - 2, bT + x - 1, cP + x - 1), add3(aQP + x - 2, bQT + x - 1, cQP + x - 1),
                                     bestMean, 7);
        D4 bestMeanD = toD4(bestMean);
        const __m128i sums[7] = {add3(aT + x, bT + x, cV + x),         add3(aP + x + 1, bT + x + 1, cP + x),
                                 add3(bP + x - 2, cT + x - 1, dP + x - 2), add3(bP + x + 1, cT + x + 1, dP + x + 1),
                                 add3(cP + x - 1, dT + x - 1, eP + x - 2), add3(cV + x, dT + x, eT + x),
                                 add3(cP + x, dT + x + 1, eP + x + 1)};
        const D4 squares[7] = {add3(aQT + x, bQT + x, cQ + x),           add3(aQP + x + 1, bQT + x + 1, cQP + x),
                               add3(bQP + x - 2, cQT + x - 1, dQP + x - 2), add3(bQP + x + 1, cQT + x + 1, dQP + x + 1),
                               add3(cQP + x - 1, dQT + x - 1, eQP + x - 2), add3(cQ + x, dQT + x, eQT + x),
                               add3(cQP + x, dQT + x + 1, eQP + x + 1)};
        for (int k = 0; k < 7; ++k) {
            const __m128i m = windowMean(sums[k], k7);
            const D4 d = windowSpread(sums[k], squares[k], m, 7);
            const D4 better = lessMask(d, bestSpread);
            bestSpread = pick(better, d, bestSpread);
            bestMeanD = pick(better, toD4(m), bestMeanD);
        }
        bestMean = toI4(bestMeanD);
        const __m128i s9 = add3(bT + x, cT + x, dT + x);
        const __m128i m9 = windowMean(s9, k9);
        const D4 d9 = windowSpread(s9, add3(bQT + x, cQT + x, dQT + x), m9, 9);
        const __m128i square = _mm_castps_si128(_mm_cmplt_ps(_mm_mul_ps(toF4(d9), k79), toF4(bestSpread)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(meanRow + x),
                         _mm_or_si128(_mm_and_si128(square, m9), _mm_andnot_si128(square, bestMean)));
        if (x == last - 3)
            break;
    }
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
