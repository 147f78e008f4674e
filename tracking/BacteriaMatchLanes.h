// The bacteria matching row kernel on vectors, written once and compiled three times by
// BacteriaMatchKernel.cpp: as the namespace named by QV_BMATCH_LANES_NS for the SSE2 baseline,
// with QV_BMATCH_LANES_AVX2 defined under an AVX2 target on 256-bit lanes, and with
// QV_BMATCH_LANES_AVX512 under an AVX-512 target on 512-bit lanes. Never a fused multiply-add:
// it would round differently from the product and the sum. No include guard, on purpose.
#include "tracking/BacteriaMatchKernel.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>

namespace QV_BMATCH_LANES_NS {

#if defined(QV_BMATCH_LANES_AVX512)
#define QV_DOUBLE_LANES_AVX512
#elif defined(QV_BMATCH_LANES_AVX2)
#define QV_DOUBLE_LANES_AVX2
#endif
#include "image/filters/doubleLanes.h"
#undef QV_DOUBLE_LANES_AVX512
#undef QV_DOUBLE_LANES_AVX2

// The score where it is finite and above the best, else the best.
#if defined(QV_BMATCH_LANES_AVX512)
inline Reg better(Reg score, Reg best)
{
    const __mmask8 finite = _mm512_cmp_pd_mask(_mm512_abs_pd(score), _mm512_set1_pd(__builtin_inf()), _CMP_LT_OQ);
    const __mmask8 above = _mm512_cmp_pd_mask(best, score, _CMP_LT_OQ);
    return _mm512_mask_mov_pd(best, __mmask8(finite & above), score);
}
#elif defined(QV_BMATCH_LANES_AVX2)
inline Reg better(Reg score, Reg best)
{
    const Reg finite = _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), score), _mm256_set1_pd(__builtin_inf()), _CMP_LT_OQ);
    const Reg above = _mm256_cmp_pd(best, score, _CMP_LT_OQ);
    return _mm256_blendv_pd(best, score, _mm256_and_pd(finite, above));
}
#else
inline Reg better(Reg score, Reg best)
{
    const Reg finite = _mm_cmplt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), score), _mm_set1_pd(__builtin_inf()));
    const Reg take = _mm_and_pd(finite, _mm_cmplt_pd(best, score));
    return _mm_or_pd(_mm_and_pd(take, score), _mm_andnot_pd(take, best));
}
#endif

// Eight registers of windows: enough independent sums to hide the latency of the additions.
constexpr int kRegs = 8;
constexpr int kGroup = kRegs * kLanes;
static_assert(kGroup <= kBacteriaMatchRowPad, "the frame rows are padded for one group");

// Templates summed in one pass over the windows: two share each load of the frame, whose loads
// (most of them across two cache lines) otherwise take longer than the products and sums. With
// 32 registers both templates' sums of all eight window registers stay in registers; with 16,
// four window registers at a time. Each template's sums keep their own order, so the results are
// those of one template a pass.
constexpr int kTemplatesAPass = 2;
#if defined(QV_BMATCH_LANES_AVX512)
constexpr int kRegsAPass = kRegs;
#else
constexpr int kRegsAPass = kRegs / 2;
#endif

// The sums of window times template for P templates from the t-th, each in the pixels' order.
template <int P>
inline void templateSums(const BacteriaMatchJob& j, const double* win, int64_t t, Reg (&sit)[kTemplatesAPass][kRegs])
{
    constexpr int R = P == 1 ? kRegs : kRegsAPass;
    const int64_t n = j.n, stride = j.stride;
    for (int i0 = 0; i0 < kRegs; i0 += R) {
        for (int p = 0; p < P; ++p)
            for (int i = i0; i < i0 + R; ++i)
                sit[p][i] = splat(0.0);
        for (int64_t r = 0; r < n; ++r) {
            const double* wr = win + r * stride;
            const double* tr[P];
            for (int p = 0; p < P; ++p)
                tr[p] = j.templates[t + p] + r * n;
            for (int64_t x = j.spanFirst[r]; x < j.spanEnd[r]; ++x) {
                Reg tv[P];
                for (int p = 0; p < P; ++p)
                    tv[p] = splat(tr[p][x]);
                for (int i = i0; i < i0 + R; ++i) {
                    Reg v = load(wr + x + i * kLanes);
                    // Held in a register: GCC would otherwise load it again for each template as a
                    // memory operand of the product.
#if !defined(__clang__)
                    if constexpr (P > 1)
                        __asm__("" : "+v"(v));
#endif
                    for (int p = 0; p < P; ++p)
                        sit[p][i] = add(sit[p][i], mul(v, tv[p]));
                }
            }
        }
    }
}

inline void matchRow(const BacteriaMatchJob& j, int64_t y0, int64_t cols, double* out)
{
    const int64_t n = j.n, stride = j.stride;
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
        for (int64_t t0 = 0; t0 < j.k; t0 += kTemplatesAPass) {
            Reg sit[kTemplatesAPass][kRegs];
            const int pass = int(std::min<int64_t>(kTemplatesAPass, j.k - t0));
            if (pass == kTemplatesAPass)
                templateSums<kTemplatesAPass>(j, win, t0, sit);
            else
                templateSums<1>(j, win, t0, sit);
            // The scores in the templates' order, as one a pass takes them.
            for (int p = 0; p < pass; ++p) {
                const int64_t t = t0 + p;
                const double stt = j.stt[t], st = j.st[t];
                for (int i = 0; i < kRegs; ++i) {
                    Reg score;
                    if (j.crossCorrelation) {
                        score = div(sit[p][i], root(mul(sii[i], splat(stt))));
                    } else {
                        const double templCentred = stt - st * st / j.count;
                        score = div(sub(sit[p][i], div(mul(si[i], splat(st)), count)),
                                    root(mul(siiCentred[i], splat(templCentred))));
                    }
                    // Not a number and infinities leave the best as it is, as in the one-window loop.
                    best[i] = better(score, best[i]);
                }
            }
        }
        alignas(64) double group[kGroup];
        for (int i = 0; i < kRegs; ++i)
            store(group + i * kLanes, best[i]);
        const int64_t m = std::min<int64_t>(kGroup, cols - x0);
        for (int64_t l = 0; l < m; ++l)
            out[x0 + l] = group[l];
    }
}

} // namespace QV_BMATCH_LANES_NS
