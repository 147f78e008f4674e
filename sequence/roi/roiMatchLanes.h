// The ROI tracker's template products on vectors, written once and compiled twice by
// RoiTrackMatch.cpp: as the namespace named by QV_ROI_LANES_NS for the SSE2 baseline and, with
// QV_ROI_LANES_AVX2 defined under an AVX2 and FMA target, on 256-bit lanes with fused
// multiply-adds. Only used where every product and every partial sum is an integer below 2^53,
// so each sum is exact and its order (or a fused rounding) cannot change a bit. No include
// guard, on purpose.
#include <cstdint>
#include <immintrin.h>

namespace QV_ROI_LANES_NS {

#ifdef QV_ROI_LANES_AVX2
using Reg = __m256d;
constexpr int kLanes = 4;
inline Reg load(const double* p) { return _mm256_loadu_pd(p); }
inline void store(double* p, Reg v) { _mm256_storeu_pd(p, v); }
inline Reg splat(double v) { return _mm256_set1_pd(v); }
inline Reg mulAdd(Reg a, Reg b, Reg c) { return _mm256_fmadd_pd(a, b, c); }
#else
using Reg = __m128d;
constexpr int kLanes = 2;
inline Reg load(const double* p) { return _mm_loadu_pd(p); }
inline void store(double* p, Reg v) { _mm_storeu_pd(p, v); }
inline Reg splat(double v) { return _mm_set1_pd(v); }
inline Reg mulAdd(Reg a, Reg b, Reg c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
#endif

// Four candidate rows by two registers of candidates: each target row loaded is used by the
// four template rows that meet it.
constexpr int kRows = 4;
constexpr int kRegs = 2;
constexpr int kCols = kRegs * kLanes;

// sums[y × sumStride + x] = Σ_r Σ_k a[r][k] · b[y + r][x + k] for y < rows, x < cols (both
// multiples of kRows and of 8). `a` holds `ch` template rows of `cw` values with kRows − 1 rows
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
