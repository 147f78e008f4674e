// The bacteria matching row kernel on vectors, written once and compiled twice by
// BacteriaMatchKernel.cpp: as the namespace named by QV_BMATCH_LANES_NS for the SSE2 baseline
// and, with QV_BMATCH_LANES_AVX2 defined under an AVX2 target (without FMA: a fused multiply-add
// would round differently from the product and the sum), on 256-bit lanes. No include guard, on
// purpose.
#include "tracking/BacteriaMatchKernel.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>

namespace QV_BMATCH_LANES_NS {

#ifdef QV_BMATCH_LANES_AVX2
using Reg = __m256d;
constexpr int kLanes = 4;
inline Reg load(const double* p) { return _mm256_loadu_pd(p); }
inline void store(double* p, Reg v) { _mm256_storeu_pd(p, v); }
inline Reg splat(double v) { return _mm256_set1_pd(v); }
inline Reg add(Reg a, Reg b) { return _mm256_add_pd(a, b); }
inline Reg sub(Reg a, Reg b) { return _mm256_sub_pd(a, b); }
inline Reg mul(Reg a, Reg b) { return _mm256_mul_pd(a, b); }
inline Reg div(Reg a, Reg b) { return _mm256_div_pd(a, b); }
inline Reg root(Reg a) { return _mm256_sqrt_pd(a); }
inline Reg lessOrdered(Reg a, Reg b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline Reg both(Reg a, Reg b) { return _mm256_and_pd(a, b); }
inline Reg magnitude(Reg a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
inline Reg choose(Reg mask, Reg yes, Reg no) { return _mm256_blendv_pd(no, yes, mask); }
#else
using Reg = __m128d;
constexpr int kLanes = 2;
inline Reg load(const double* p) { return _mm_loadu_pd(p); }
inline void store(double* p, Reg v) { _mm_storeu_pd(p, v); }
inline Reg splat(double v) { return _mm_set1_pd(v); }
inline Reg add(Reg a, Reg b) { return _mm_add_pd(a, b); }
inline Reg sub(Reg a, Reg b) { return _mm_sub_pd(a, b); }
inline Reg mul(Reg a, Reg b) { return _mm_mul_pd(a, b); }
inline Reg div(Reg a, Reg b) { return _mm_div_pd(a, b); }
inline Reg root(Reg a) { return _mm_sqrt_pd(a); }
inline Reg lessOrdered(Reg a, Reg b) { return _mm_cmplt_pd(a, b); }
inline Reg both(Reg a, Reg b) { return _mm_and_pd(a, b); }
inline Reg magnitude(Reg a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
inline Reg choose(Reg mask, Reg yes, Reg no) { return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no)); }
#endif

// Eight registers of windows: enough independent sums to hide the latency of the additions.
constexpr int kRegs = 8;
constexpr int kGroup = kRegs * kLanes;
static_assert(kGroup <= kBacteriaMatchRowPad, "the frame rows are padded for one group");

inline void matchRow(const BacteriaMatchJob& j, int64_t y0, int64_t cols, double* out)
{
    const int64_t n = j.n, stride = j.stride;
    const Reg infinity = splat(__builtin_inf());
    const Reg count = splat(j.count);
    for (int64_t x0 = 0; x0 < cols; x0 += kGroup) {
        const double* win = j.frame + y0 * stride + x0;
        Reg si[kRegs], sii[kRegs], best[kRegs];
        for (int i = 0; i < kRegs; ++i) {
            si[i] = splat(0.0);
            sii[i] = splat(0.0);
            best[i] = splat(-1e22);
        }
        for (int64_t r = 0; r < n; ++r)
            for (int64_t x = j.spanFirst[r]; x < j.spanEnd[r]; ++x)
                for (int i = 0; i < kRegs; ++i) {
                    const Reg v = load(win + r * stride + x + i * kLanes);
                    si[i] = add(si[i], v);
                    sii[i] = add(sii[i], mul(v, v));
                }
        Reg siiCentred[kRegs];
        if (!j.crossCorrelation)
            for (int i = 0; i < kRegs; ++i)
                siiCentred[i] = sub(sii[i], div(mul(si[i], si[i]), count));
        for (int64_t t = 0; t < j.k; ++t) {
            const double* tp = j.templates[t];
            Reg sit[kRegs];
            for (int i = 0; i < kRegs; ++i)
                sit[i] = splat(0.0);
            for (int64_t r = 0; r < n; ++r) {
                const double* wr = win + r * stride;
                const double* tr = tp + r * n;
                for (int64_t x = j.spanFirst[r]; x < j.spanEnd[r]; ++x) {
                    const Reg tv = splat(tr[x]);
                    for (int i = 0; i < kRegs; ++i)
                        sit[i] = add(sit[i], mul(load(wr + x + i * kLanes), tv));
                }
            }
            const double stt = j.stt[t], st = j.st[t];
            for (int i = 0; i < kRegs; ++i) {
                Reg score;
                if (j.crossCorrelation) {
                    score = div(sit[i], root(mul(sii[i], splat(stt))));
                } else {
                    const double templCentred = stt - st * st / j.count;
                    score = div(sub(sit[i], div(mul(si[i], splat(st)), count)),
                                root(mul(siiCentred[i], splat(templCentred))));
                }
                // Not a number and infinities leave the best as it is, as in the one-window loop.
                const Reg take = both(lessOrdered(magnitude(score), infinity), lessOrdered(best[i], score));
                best[i] = choose(take, score, best[i]);
            }
        }
        alignas(32) double group[kGroup];
        for (int i = 0; i < kRegs; ++i)
            store(group + i * kLanes, best[i]);
        const int64_t m = std::min<int64_t>(kGroup, cols - x0);
        for (int64_t l = 0; l < m; ++l)
            out[x0 + l] = group[l];
    }
}

} // namespace QV_BMATCH_LANES_NS
