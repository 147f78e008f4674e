#pragma once
// The mode-0 product sums of several lags over one tile of contiguous 16-bit samples, in SSE2,
// AVX2 and AVX-512 (correlationLagsSse2.cpp, correlationLagsAvx2.cpp, correlationLagsAvx512.cpp).
// The estimators pick one at run time; the sums are exact integers, so every path gives the
// same numbers as a plain loop.

#include <cstdint>

namespace qv::corr {

// The most lags one call takes.
constexpr int kLagsPerCall = 4;

// For k < nLags (at most kLagsPerCall): products[k] = Σ direct[j]·lead[j − lags[k]] and
// leadSums[k] = Σ lead[j − lags[k]] over j in [0, n) (not formed when leadSums is null). The products are summed in pairs in 32-bit
// lanes, flushed into 64-bit sums every `flushEvery` vectors, so the caller guarantees that no
// direct sample is −32768 and that flushEvery vectors of pairs cannot leave 32 bits
// (lagFlushInterval). n is at most kLagTileMax.
constexpr int64_t kLagTileMax = 1 << 16;
void lagProductSums16Sse2(const int16_t* direct, const int16_t* lead, int64_t n, const int64_t* lags, int nLags,
                          int64_t flushEvery, int64_t* products, int64_t* leadSums);
void lagProductSums16Avx2(const int16_t* direct, const int16_t* lead, int64_t n, const int64_t* lags, int nLags,
                          int64_t flushEvery, int64_t* products, int64_t* leadSums);
void lagProductSums16Avx512(const int16_t* direct, const int16_t* lead, int64_t n, const int64_t* lags, int nLags,
                            int64_t flushEvery, int64_t* products, int64_t* leadSums);

// The sum, smallest and largest of n samples.
void lagScan16Sse2(const int16_t* x, int64_t n, int64_t* sum, int32_t* lo, int32_t* hi);
void lagScan16Avx2(const int16_t* x, int64_t n, int64_t* sum, int32_t* lo, int32_t* hi);
void lagScan16Avx512(const int16_t* x, int64_t n, int64_t* sum, int32_t* lo, int32_t* hi);

// How many vectors of pair sums a 32-bit lane takes before it could overflow, when no direct
// sample's magnitude exceeds maxAbsDirect (and none is −32768): a pair is at most
// 2 · maxAbsDirect · 32768 in magnitude.
inline int64_t lagFlushInterval(int32_t maxAbsDirect)
{
    return maxAbsDirect <= 0 ? kLagTileMax : int64_t(32767 / maxAbsDirect);
}

} // namespace qv::corr

namespace qv::corr {

// The sliding-window sums of count records (at most kLagsPerCall; record k of lag L[k] and window
// w[k]) over n steps whose windows are all full, from exact running sums in doubles
// (direct[i] − direct[k] = the sum of the direct samples k .. i−1, lead the same for the lead
// channel, indexes from the tile's first step): at step i the window sums are
// cur = direct[i+1] − direct[i+1−w] and lag = lead[i+1−L] − lead[i+1−L−w]. products[4k + l] gets
// Σ cur·lag over the steps i = 4m + l (each product rounded, then added, in step order), the
// steps after the last group of four going to products[4k]; sumCur[k] and sumLagged[k] get Σ cur
// and Σ lag, exact while they stay below 2^53.
void windowSums16Sse2(const double* direct, const double* lead, int64_t n, const int64_t* w, const int64_t* L,
                      int count, double* products, double* sumCur, double* sumLagged);
void windowSums16Avx2(const double* direct, const double* lead, int64_t n, const int64_t* w, const int64_t* L,
                      int count, double* products, double* sumCur, double* sumLagged);

// The same window sums where every sample the windows read is at least 0, in whatever order the
// lanes suit: products[k] gets one sum, Σ cur·lag over all n steps. With no negative term, a
// computed sum below 2^53 means that every product and partial sum was an exact integer (a sum
// that reached 2^53 anywhere stays at 2^53 or above), so it is the exact sum, which the four
// ordered lanes above then also form; the caller takes the ordered lanes for a record whose sum
// is 2^53 or more.
void windowSumsNonNegative16Sse2(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                 const int64_t* L, int count, double* products, double* sumCur, double* sumLagged);
void windowSumsNonNegative16Avx2(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                 const int64_t* L, int count, double* products, double* sumCur, double* sumLagged);
void windowSumsNonNegative16Avx512(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                   const int64_t* L, int count, double* products, double* sumCur,
                                   double* sumLagged);


// The product sums alone of the non-negative window sums above (products[k], one sum of all n
// steps, in whatever order the lanes suit: exact while below 2^53, as there). The sums of the
// window sums themselves the caller forms from sums of the running sums.
void windowProductsNonNegative16Sse2(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                     const int64_t* L, int count, double* products);
void windowProductsNonNegative16Avx2(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                     const int64_t* L, int count, double* products);
void windowProductsNonNegative16Avx512(const double* direct, const double* lead, int64_t n, const int64_t* w,
                                       const int64_t* L, int count, double* products);

// The same product sums from running sums wrapping in 32 bits (direct[i] - direct[k], modulo
// 2^32, = the sum of the direct samples k .. i-1), each window sum cur, lag of the steps being
// at least 0 and below 2^31: products[k] gets the exact Σ cur·lag modulo 2^64, exact when the
// caller has bounded it (n · (w[k] · the largest sample)^2 below 2^63).
void windowProducts32Sse2(const uint32_t* direct, const uint32_t* lead, int64_t n, const int64_t* w, const int64_t* L,
                          int count, uint64_t* products);
void windowProducts32Avx2(const uint32_t* direct, const uint32_t* lead, int64_t n, const int64_t* w, const int64_t* L,
                          int count, uint64_t* products);

// The window products of the three units of a point at once, two channels a and b with running
// sums as above: for record k, products[3k] gets those of a's autocorrelation (a's windows at
// lag 0 and L[k]), products[3k + 1] those of b's, and products[3k + 2] those of the cross unit
// (b's windows at lag 0, a's at L[k]), each exact modulo 2^64 as there. A window of either
// channel is read once for every unit that uses it.
void windowProductsPair32Sse2(const uint32_t* a, const uint32_t* b, int64_t n, const int64_t* w, const int64_t* L,
                              int count, uint64_t* products);
void windowProductsPair32Avx2(const uint32_t* a, const uint32_t* b, int64_t n, const int64_t* w, const int64_t* L,
                              int count, uint64_t* products);

// The same three units' products from running sums wrapping in 16 bits (a[i] - a[k], modulo 2^16,
// = the sum of a's samples k .. i-1; b the same), as deviations from the tile's first step: with
// the windows cur(i) = d[i + 1] - d[i + 1 - w] and lag(i) = l[i + 1 - L] - l[i + 1 - L - w] of
// unit u (d, l = a, a for u = 0; b, b for 1; b, a for 2), products[3k + u] gets the exact
// Σ (cur(i) - cur(0)) (lag(i) - lag(0)) over the n steps of record k. The caller guarantees that
// every deviation lies within ±32767 and that flushEvery vectors of pairs of their products
// cannot leave 31 bits.
void windowDeviationProductsPair16Sse2(const uint16_t* a, const uint16_t* b, int64_t n, const int64_t* w,
                                       const int64_t* L, int count, int64_t flushEvery, int64_t* products);
void windowDeviationProductsPair16Avx2(const uint16_t* a, const uint16_t* b, int64_t n, const int64_t* w,
                                       const int64_t* L, int count, int64_t flushEvery, int64_t* products);

} // namespace qv::corr
