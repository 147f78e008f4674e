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

// A group of windows is kRegs registers, and kTemplatesAPass templates are summed in one pass
// over it: each frame vector is loaded once and multiplied by every template of the pass, and
// the whole block of sums (kRegs x kTemplatesAPass registers) stays in registers over the window.
// The products and sums are the bound, so the shape is the one that keeps the floating-point
// ports busiest: with 16 registers on 256-bit lanes three windows by three templates (nine sums,
// three template values, the window and a product; four by two, eight sums, kept the ports busy
// only three quarters of the time), with 32 on 512-bit lanes four by six (24 sums). The SSE2
// form keeps four by two, where three by three ran slower. A row's columns are unrolled four
// times on the AVX paths. Each template's sums keep their own order, so the results are those of
// one template a pass.
#if defined(QV_BMATCH_LANES_AVX512)
constexpr int kRegs = 4;
constexpr int kTemplatesAPass = 6;
#define QV_BMATCH_UNROLL _Pragma("GCC unroll 4")
#elif defined(QV_BMATCH_LANES_AVX2)
constexpr int kRegs = 3;
constexpr int kTemplatesAPass = 3;
#define QV_BMATCH_UNROLL _Pragma("GCC unroll 4")
#else
constexpr int kRegs = 4;
constexpr int kTemplatesAPass = 2;
#define QV_BMATCH_UNROLL
#endif
constexpr int kGroup = kRegs * kLanes;
static_assert(kGroup <= kBacteriaMatchRowPad, "the frame rows are padded for one group");

// The sums of window times template for R window registers from win and P templates from the
// t-th, each in the pixels' order.
template <int R, int P>
inline void templateSums(const BacteriaMatchJob& j, const double* win, int64_t t, Reg (&sit)[P][R])
{
    const int64_t n = j.n, stride = j.stride;
    for (int p = 0; p < P; ++p)
        for (int i = 0; i < R; ++i)
            sit[p][i] = splat(0.0);
    for (int64_t r = 0; r < n; ++r) {
        const double* wr = win + r * stride;
        const double* tr[P];
        for (int p = 0; p < P; ++p)
            tr[p] = j.templates[t + p] + r * n;
        const int64_t end = j.spanEnd[r];
        QV_BMATCH_UNROLL
        for (int64_t x = j.spanFirst[r]; x < end; ++x) {
            Reg tv[P];
            for (int p = 0; p < P; ++p)
                tv[p] = splat(tr[p][x]);
            for (int i = 0; i < R; ++i) {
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

// The sums of the battery's last `pass` templates from the t-th, fewer than a whole pass.
template <int R, int P>
inline void lastSums(const BacteriaMatchJob& j, const double* win, int64_t t, int pass,
                     Reg (&sit)[kTemplatesAPass][R])
{
    if constexpr (P > 1) {
        if (pass < P)
            return lastSums<R, P - 1>(j, win, t, pass, sit);
    }
    Reg some[P][R];
    templateSums<R, P>(j, win, t, some);
    for (int p = 0; p < P; ++p)
        for (int i = 0; i < R; ++i)
            sit[p][i] = some[p][i];
}

// The best scores over the battery of the R window registers from win.
template <int R>
inline void matchGroup(const BacteriaMatchJob& j, const double* win, Reg (&best)[R])
{
    const int64_t n = j.n, stride = j.stride;
    const Reg count = splat(j.count);
    Reg si[R], sii[R];
    for (int i = 0; i < R; ++i) {
        si[i] = splat(0.0);
        sii[i] = splat(0.0);
        best[i] = splat(-1e22);
    }
    for (int64_t r = 0; r < n; ++r)
        for (int64_t x = j.spanFirst[r]; x < j.spanEnd[r]; ++x)
            for (int i = 0; i < R; ++i) {
                const Reg v = load(win + r * stride + x + i * kLanes);
                si[i] = add(si[i], v);
                sii[i] = add(sii[i], mul(v, v));
            }
    Reg siiCentred[R]; // only the correlation coefficient reads it
    for (int i = 0; i < R; ++i)
        siiCentred[i] = j.crossCorrelation ? sii[i] : sub(sii[i], div(mul(si[i], si[i]), count));
    for (int64_t t0 = 0; t0 < j.k; t0 += kTemplatesAPass) {
        Reg sit[kTemplatesAPass][R];
        const int pass = int(std::min<int64_t>(kTemplatesAPass, j.k - t0));
        if (pass == kTemplatesAPass)
            templateSums<R, kTemplatesAPass>(j, win, t0, sit);
        else
            lastSums<R, kTemplatesAPass - 1>(j, win, t0, pass, sit);
        // The scores in the templates' order, as one a pass takes them.
        for (int p = 0; p < pass; ++p) {
            const int64_t t = t0 + p;
            const double stt = j.stt[t], st = j.st[t];
            for (int i = 0; i < R; ++i) {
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
}

// The m windows from x0 on (at most a group), in R registers.
template <int R>
inline void matchWindows(const BacteriaMatchJob& j, int64_t y0, int64_t x0, int64_t m, double* out)
{
    Reg best[R];
    matchGroup<R>(j, j.frame + y0 * j.stride + x0, best);
    alignas(64) double group[kGroup];
    for (int i = 0; i < R; ++i)
        store(group + i * kLanes, best[i]);
    for (int64_t l = 0; l < m; ++l)
        out[x0 + l] = group[l];
}

// The last windows of a row, fewer than a group, in only the registers they need (a whole
// group would sum windows that are dropped).
template <int R>
inline void matchLastWindows(const BacteriaMatchJob& j, int64_t y0, int64_t x0, int64_t m, double* out)
{
    if constexpr (R > 1) {
        if ((m + kLanes - 1) / kLanes < R)
            return matchLastWindows<R - 1>(j, y0, x0, m, out);
    }
    matchWindows<R>(j, y0, x0, m, out);
}

inline void matchRow(const BacteriaMatchJob& j, int64_t y0, int64_t cols, double* out)
{
    int64_t x0 = 0;
    for (; x0 + kGroup <= cols; x0 += kGroup)
        matchWindows<kRegs>(j, y0, x0, kGroup, out);
    if (x0 < cols)
        matchLastWindows<kRegs>(j, y0, x0, cols - x0, out);
}

#undef QV_BMATCH_UNROLL

} // namespace QV_BMATCH_LANES_NS
