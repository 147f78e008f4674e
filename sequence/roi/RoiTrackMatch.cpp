#include "sequence/roi/RoiTrackMatch.h"
#include "image/filters/kernelSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#define QV_ROI_LANES_NS roiLanesSse2
#include "sequence/roi/roiMatchLanes.h"
#undef QV_ROI_LANES_NS

// clang ignores GCC's target pragmas; it takes the target as an attribute of every function
// of the region instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
#define QV_ROI_LANES_NS roiLanesAvx2
#define QV_ROI_LANES_AVX2
#include "sequence/roi/roiMatchLanes.h"
#undef QV_ROI_LANES_AVX2
#undef QV_ROI_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// GCC 12's AVX-512 conversions pass an undefined register as the source of their unused mask
// lanes, which it then warns of as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif
#define QV_ROI_LANES_NS roiLanesAvx512
#define QV_ROI_LANES_AVX512
#include "sequence/roi/roiMatchLanes.h"
#undef QV_ROI_LANES_AVX512
#undef QV_ROI_LANES_NS
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#pragma GCC diagnostic pop

namespace {

// Rows [y0, y1) of a plane into the channel sums.
template <typename P>
void trackAddPlane(const void* data, int64_t rowLength, int w, int y0, int y1, bool first, std::vector<double>& out)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (int y = y0; y < y1; ++y) {
        const unsigned char* row = p + size_t(y) * size_t(rowLength) * sizeof(P);
        double* o = out.data() + size_t(y) * size_t(w);
        if (first)
            for (int x = 0; x < w; ++x) {
                P v;
                std::memcpy(&v, row + size_t(x) * sizeof(P), sizeof(P));
                o[x] = double(v);
            }
        else
            for (int x = 0; x < w; ++x) {
                P v;
                std::memcpy(&v, row + size_t(x) * sizeof(P), sizeof(P));
                o[x] = o[x] + double(v);
            }
    }
}

bool trackAddChannel(int pixelType, const void* data, int64_t rowLength, int w, int y0, int y1, bool first,
                     std::vector<double>& out)
{
    switch (pixelType) {
    case 1: trackAddPlane<uint8_t>(data, rowLength, w, y0, y1, first, out); return true;
    case 2:
    case 4:
    case 5: trackAddPlane<uint16_t>(data, rowLength, w, y0, y1, first, out); return true;
    case 3: trackAddPlane<int16_t>(data, rowLength, w, y0, y1, first, out); return true;
    case 6: trackAddPlane<float>(data, rowLength, w, y0, y1, first, out); return true;
    case 7: trackAddPlane<int8_t>(data, rowLength, w, y0, y1, first, out); return true;
    default: return false;
    }
}

// The largest magnitude of an integer sample type; 0 for floats.
double trackIntegralLimit(int pixelType)
{
    switch (pixelType) {
    case 1: return 255;
    case 2:
    case 4:
    case 5: return 65535;
    case 3: return 32768;
    case 7: return 128;
    default: return 0;
    }
}

struct TrackSpan {
    int row;    // template row (clipped template)
    int first;  // columns [first, end) of the clipped template
    int end;
};

// Per candidate row, the products of all candidates of the row are summed together: for each
// template pixel one multiply-add along the row of candidates, a loop without a reduction that
// the compiler runs in vector lanes. Float samples take this path: the order of these sums is
// what their scores have always had.
void roiMatchFormerRowProducts(const RoiMatchFrames& frames, const std::vector<TrackSpan>& spans, int ct, int cl,
                               int wl, int y, int nx, double* out)
{
    const rectT<int>& f = frames.frame();
    std::fill(out, out + nx, 0.0);
    for (const TrackSpan& s : spans) {
        const int ty = y + s.row;
        const double* a = frames.refRow(ct + s.row) + (cl - f.o.x);
        const double* b = frames.tgtRow(ty) + (wl - f.o.x);
        // Four template pixels per pass over the candidates: a quarter of the stores.
        int k = s.first;
        for (; k + 4 <= s.end; k += 4) {
            const double a0 = a[k], a1 = a[k + 1], a2 = a[k + 2], a3 = a[k + 3];
            const double* bk = b + k;
            for (int dx = 0; dx < nx; ++dx)
                out[dx] += (a0 * bk[dx] + a1 * bk[dx + 1]) + (a2 * bk[dx + 2] + a3 * bk[dx + 3]);
        }
        for (; k < s.end; ++k) {
            const double av = a[k];
            const double* bk = b + k;
            for (int dx = 0; dx < nx; ++dx)
                out[dx] += av * bk[dx];
        }
    }
}

int roiMatchScores(const double* sab, const double* sb, const double* sbb, int count, double sa, double n, double varA,
                   bool covariance, double* out)
{
    if (qvkernel::useAvx512())
        return roiLanesAvx512::scores(sab, sb, sbb, count, sa, n, varA, covariance, out);
    if (qvkernel::useAvx2())
        return roiLanesAvx2::scores(sab, sb, sbb, count, sa, n, varA, covariance, out);
    return roiLanesSse2::scores(sab, sb, sbb, count, sa, n, varA, covariance, out);
}

void roiMatchCrossSums(const double* a, int ch, int cw, const double* b, int64_t bStride, int rows, int cols,
                       double* sums, int64_t sumStride)
{
    static const bool fused = __builtin_cpu_supports("fma");
    if (qvkernel::useAvx512())
        roiLanesAvx512::crossSums(a, ch, cw, b, bStride, rows, cols, sums, sumStride);
    else if (fused && qvkernel::useAvx2())
        roiLanesAvx2::crossSums(a, ch, cw, b, bStride, rows, cols, sums, sumStride);
    else
        roiLanesSse2::crossSums(a, ch, cw, b, bStride, rows, cols, sums, sumStride);
}

// The largest |v|: eight maxima side by side rather than one chain of comparisons.
double trackLargestMagnitude(const double* v, size_t n)
{
    double m[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            m[k] = std::max(m[k], std::abs(v[i + size_t(k)]));
    for (; i < n; ++i)
        m[0] = std::max(m[0], std::abs(v[i]));
    return *std::max_element(m, m + 8);
}

// The products of values that fit in 16 bits as 16-bit pairs, whose sums are the same exact
// integers: false (nothing done) for values that do not fit or whose sums of one template row
// could pass 2^31.
bool roiMatchPairSums(const std::vector<double>& a, int ch, int cw, const std::vector<double>& b, int64_t bStride,
                      int bRows, int rows, int cols, std::vector<double>& sums)
{
    const double maxA = trackLargestMagnitude(a.data(), a.size()), maxB = trackLargestMagnitude(b.data(), b.size());
    const int pairs = (cw + 1) / 2;
    const double rowBound = maxA * maxB * double(2 * pairs);
    if (maxA > 32767 || maxB > 32767 || !(rowBound < 2147483647.0))
        return false;
    const int band = rowBound > 0 ? int(std::min(2147483647.0 / rowBound, 1e6)) : 1000000;
    // The values as 16-bit integers, then each word two neighbours (the first in the low half).
    const int aRows = int(a.size() / size_t(cw));
    const int64_t aWidth = 2 * int64_t(pairs);
    std::vector<int16_t> a16(size_t(aRows) * size_t(aWidth), 0);
    for (int r = 0; r < aRows; ++r)
        for (int x = 0; x < cw; ++x)
            a16[size_t(r) * size_t(aWidth) + size_t(x)] = int16_t(a[size_t(r) * size_t(cw) + size_t(x)]);
    std::vector<int32_t> ap(size_t(aRows) * size_t(pairs));
    for (size_t k = 0; k < ap.size(); ++k)
        ap[k] = int32_t(uint32_t(uint16_t(a16[2 * k])) | (uint32_t(uint16_t(a16[2 * k + 1])) << 16));
    // Target pairs reach one column past the template's odd last column: zeros there.
    const int64_t pStride = cols + 2 * pairs;
    std::vector<int16_t> b16(size_t(pStride + 1), 0);
    std::vector<int32_t> bp(size_t(pStride) * size_t(bRows));
    const int64_t width = std::min(bStride, pStride + 1);
    for (int r = 0; r < bRows; ++r) {
        const double* row = b.data() + size_t(r) * size_t(bStride);
        for (int64_t j = 0; j < width; ++j)
            b16[size_t(j)] = int16_t(row[j]);
        int32_t* out = bp.data() + size_t(r) * size_t(pStride);
        for (int64_t j = 0; j < pStride; ++j)
            out[j] = int32_t(uint32_t(uint16_t(b16[size_t(j)])) | (uint32_t(uint16_t(b16[size_t(j) + 1])) << 16));
    }
    std::fill(sums.begin(), sums.end(), 0.0);
    static const bool bytes = __builtin_cpu_supports("avx512bw");
    if (bytes && qvkernel::useAvx512())
        roiLanesAvx512::pairCrossSums(ap.data(), ch, pairs, bp.data(), pStride, rows, cols, band, sums.data(), cols);
    else if (qvkernel::useAvx2())
        roiLanesAvx2::pairCrossSums(ap.data(), ch, pairs, bp.data(), pStride, rows, cols, band, sums.data(), cols);
    else
        roiLanesSse2::pairCrossSums(ap.data(), ch, pairs, bp.data(), pStride, rows, cols, band, sums.data(), cols);
    return true;
}

} // namespace

bool RoiMatchFrames::set(int pixelType, const std::array<const void*, 4>& ref, const std::array<const void*, 4>& tgt,
                         int64_t rowLength, const rectT<int>& frame)
{
    frame_ = rectT<int>(frame.minX(), frame.minY(), std::abs(frame.s.x), std::abs(frame.s.y));
    const int w = frame_.s.x, h = frame_.s.y;
    ready_ = false;
    integralBound_ = 0;
    if (w <= 0 || h <= 0)
        return false;
    if (rowLength < w)
        rowLength = w;
    const size_t n = size_t(w) * size_t(h);
    // Kept from step to step: every value is written below, so the storage is only resized.
    ref_.resize(n);
    tgt_.resize(n);
    int channels = 0;
    for (size_t c = 0; c < ref.size(); ++c) {
        if (!ref[c] || !tgt[c])
            continue;
        if (!trackAddChannel(pixelType, ref[c], rowLength, w, 0, h, channels == 0, ref_))
            return false;
        ++channels;
    }
    if (channels == 0)
        return false;
    rowSum_.resize(size_t(w + 1) * size_t(h));
    rowSum2_.resize(size_t(w + 1) * size_t(h));
    // The target a few rows at a time, its running sums taken while the rows are still in the
    // cache. Each running sum is a chain of additions: four rows side by side keep eight chains
    // going, each row's sums in the order of its own.
    constexpr int kChainRows = 4;
    for (int y = 0; y < h; y += kChainRows) {
        const int y1 = std::min(y + kChainRows, h);
        bool first = true;
        for (size_t c = 0; c < tgt.size(); ++c) {
            if (!ref[c] || !tgt[c])
                continue;
            trackAddChannel(pixelType, tgt[c], rowLength, w, y, y1, first, tgt_);
            first = false;
        }
        if (y1 - y == kChainRows) {
            const double* t[kChainRows];
            double *s[kChainRows], *s2[kChainRows];
            for (int i = 0; i < kChainRows; ++i) {
                t[i] = tgt_.data() + size_t(y + i) * size_t(w);
                s[i] = rowSum_.data() + size_t(y + i) * size_t(w + 1);
                s2[i] = rowSum2_.data() + size_t(y + i) * size_t(w + 1);
                s[i][0] = s2[i][0] = 0.0;
            }
            for (int x = 0; x < w; ++x)
                for (int i = 0; i < kChainRows; ++i) {
                    s[i][x + 1] = s[i][x] + t[i][x];
                    s2[i][x + 1] = s2[i][x] + t[i][x] * t[i][x];
                }
            continue;
        }
        for (int r = y; r < y1; ++r) {
            const double* t = tgt_.data() + size_t(r) * size_t(w);
            double* s = rowSum_.data() + size_t(r) * size_t(w + 1);
            double* s2 = rowSum2_.data() + size_t(r) * size_t(w + 1);
            s[0] = s2[0] = 0.0;
            for (int x = 0; x < w; ++x) {
                s[x + 1] = s[x] + t[x];
                s2[x + 1] = s2[x] + t[x] * t[x];
            }
        }
    }
    integralBound_ = trackIntegralLimit(pixelType) * channels;
    ready_ = true;
    return true;
}

void roiMatchRowSpan(int w, int h, int k, bool oval, int* first, int* end)
{
    *first = 0;
    *end = w;
    // A template one row high has no ellipse to speak of: the row is whole.
    if (!oval || h <= 1 || w <= 0)
        return;
    const double hm = double(h - 1), wm = double(w - 1);
    const double cx = wm / 2.0;
    const double dk = double(k) - hm / 2.0;
    const double d = std::sqrt(std::max(0.0, hm * hm - 4.0 * dk * dk)) * (wm / hm) * 0.5;
    *first = std::clamp(int(std::trunc(cx - d)), 0, w);
    *end = std::clamp(int(std::trunc(cx + d + 1.0)), *first, w);
}

RoiMatchResult roiMatchTemplate(const RoiMatchFrames& frames, const rectT<int>& templ, bool oval, int searchWidth,
                                int method)
{
    RoiMatchResult result;
    const rectT<int>& f = frames.frame();
    result.origin = vec2<int>(templ.minX(), templ.minY());
    if (!frames.ready())
        return result;
    const int w = std::abs(templ.s.x), h = std::abs(templ.s.y);
    const int left = templ.minX(), top = templ.minY();
    result.origin = vec2<int>(left, top);
    if (w <= 0 || h <= 0 || f.s.x <= 0 || f.s.y <= 0)
        return result;
    // The part of the template inside the frame is what can be read.
    const int cl = std::max(left, f.minX()), cr = std::min(left + w, f.maxX());
    const int ct = std::max(top, f.minY()), cb = std::min(top + h, f.maxY());
    if (cl >= cr || ct >= cb)
        return result;
    const int cw = cr - cl, ch = cb - ct;
    const int dx0 = cl - left, dy0 = ct - top;

    std::vector<TrackSpan> spans;
    spans.reserve(size_t(ch));
    double n = 0, sa = 0, saa = 0;
    for (int r = 0; r < ch; ++r) {
        int a = 0, b = 0;
        roiMatchRowSpan(w, h, r + dy0, oval, &a, &b);
        a = std::max(a - dx0, 0);
        b = std::min(b - dx0, cw);
        if (a >= b)
            continue;
        spans.push_back({r, a, b});
        for (int x = a; x < b; ++x) {
            const double v = frames.refAt(cl + x, ct + r);
            sa += v;
            saa += v * v;
        }
        n += b - a;
    }
    if (n <= 0)
        return result;
    // A template of one value has nothing to follow: every candidate would tie.
    const double varA = saa - sa * sa / n;
    if (!(varA > 1e-12 * std::max(1.0, saa)))
        return result;

    const int sw = std::max(searchWidth, 0);
    const int wl = std::max(cl - sw, f.minX()), wr = std::min(cr + sw, f.maxX());
    const int wt = std::max(ct - sw, f.minY()), wb = std::min(cb + sw, f.maxY());
    double best = -1e21;
    const int nx = wr - cw - wl + 1;
    if (nx <= 0)
        return result;
    const size_t cols = size_t(nx);
    std::vector<double> sab(cols), sb(cols), sbb(cols), scores(cols);
    // Integer samples: every product and partial sum below 2^53 is exact, so the products can be
    // summed in any order, in vector lanes with fused multiply-adds, for all candidates at once.
    const int ny = wb - ch - wt + 1;
    const double bound = frames.integralBound();
    const bool exact = frames.integral() && ny > 0 && bound * bound * n <= 9007199254740992.0;
    // The window's sums of values and squares, where the frame's running sums are exact too
    // (what the former row differences gave is then the exact sum), slide over the candidates
    // of a template whose every row is whole.
    const bool slide = exact && int(spans.size()) == ch &&
                       std::all_of(spans.begin(), spans.end(), [&](const TrackSpan& sp) { return sp.first == 0 && sp.end == cw; }) &&
                       bound * bound * (n + cw + f.s.x + 1) <= 9007199254740992.0;
    std::vector<double> hs, hss;  // per window row, the sums of cw values (squares) from each candidate column
    std::vector<double> exactSums;
    int64_t exactStride = 0;
    if (exact) {
        constexpr int kRowStep = 4, kColStep = 16;  // the widest lanes' step
        const int rowsP = (ny + kRowStep - 1) / kRowStep * kRowStep;
        const int colsP = (nx + kColStep - 1) / kColStep * kColStep;
        // The template with the pixels outside its spans as zeros (their products add exact
        // zeros) and rows of zeros around it; the search window with zeros past its edges.
        std::vector<double> a(size_t(ch + 2 * (kRowStep - 1)) * size_t(cw), 0.0);
        for (const TrackSpan& sp : spans) {
            const double* src = frames.refRow(ct + sp.row) + (cl - f.o.x);
            double* dst = a.data() + size_t(sp.row + kRowStep - 1) * size_t(cw);
            for (int x = sp.first; x < sp.end; ++x)
                dst[x] = src[x];
        }
        const int64_t bStride = colsP + cw - 1;
        const int bRows = rowsP + ch - 1;
        std::vector<double> b(size_t(bStride) * size_t(bRows), 0.0);
        const int winW = wr - wl;
        for (int r = 0; r < bRows && wt + r < wb; ++r) {
            const double* src = frames.tgtRow(wt + r) + (wl - f.o.x);
            std::copy(src, src + winW, b.data() + size_t(r) * size_t(bStride));
        }
        if (slide) {
            const int winH = wb - wt;
            hs.resize(size_t(winH) * cols);
            hss.resize(size_t(winH) * cols);
            for (int r = 0; r < winH; ++r) {
                const double* br = b.data() + size_t(r) * size_t(bStride);
                double* o = hs.data() + size_t(r) * cols;
                double* o2 = hss.data() + size_t(r) * cols;
                double s1 = 0, s2 = 0;
                for (int x = 0; x < cw; ++x) {
                    s1 += br[x];
                    s2 += br[x] * br[x];
                }
                o[0] = s1;
                o2[0] = s2;
                for (int dx = 1; dx < nx; ++dx) {
                    s1 += br[dx + cw - 1] - br[dx - 1];
                    s2 += br[dx + cw - 1] * br[dx + cw - 1] - br[dx - 1] * br[dx - 1];
                    o[dx] = s1;
                    o2[dx] = s2;
                }
            }
        }
        exactStride = colsP;
        exactSums.resize(size_t(rowsP) * size_t(colsP));
        if (!roiMatchPairSums(a, ch, cw, b, bStride, bRows, rowsP, colsP, exactSums))
            roiMatchCrossSums(a.data(), ch, cw, b.data(), bStride, rowsP, colsP, exactSums.data(), exactStride);
    }
    for (int y = wt; y + ch <= wb; ++y) {
        if (exact) {
            const double* row = exactSums.data() + size_t(y - wt) * size_t(exactStride);
            std::copy(row, row + nx, sab.begin());
        } else {
            roiMatchFormerRowProducts(frames, spans, ct, cl, wl, y, nx, sab.data());
        }
        if (slide) {
            // The whole template in every row: the window's sums slide down by a row.
            const double* add = hs.data() + size_t(y - wt + ch - 1) * cols;
            const double* add2 = hss.data() + size_t(y - wt + ch - 1) * cols;
            if (y == wt) {
                std::fill(sb.begin(), sb.end(), 0.0);
                std::fill(sbb.begin(), sbb.end(), 0.0);
                for (int r = 0; r + 1 < ch; ++r)
                    for (size_t dx = 0; dx < cols; ++dx) {
                        sb[dx] += hs[size_t(r) * cols + dx];
                        sbb[dx] += hss[size_t(r) * cols + dx];
                    }
            } else {
                const double* drop = hs.data() + size_t(y - 1 - wt) * cols;
                const double* drop2 = hss.data() + size_t(y - 1 - wt) * cols;
                for (size_t dx = 0; dx < cols; ++dx) {
                    sb[dx] -= drop[dx];
                    sbb[dx] -= drop2[dx];
                }
            }
            for (size_t dx = 0; dx < cols; ++dx) {
                sb[dx] += add[dx];
                sbb[dx] += add2[dx];
            }
        } else {
            std::fill(sb.begin(), sb.end(), 0.0);
            std::fill(sbb.begin(), sbb.end(), 0.0);
            for (const TrackSpan& s : spans) {
                const int ty = y + s.row;
                for (int dx = 0; dx < nx; ++dx) {
                    sb[size_t(dx)] += frames.tgtRowSum(ty, wl + dx + s.first, wl + dx + s.end);
                    sbb[size_t(dx)] += frames.tgtRowSum2(ty, wl + dx + s.first, wl + dx + s.end);
                }
            }
        }
        const int done = roiMatchScores(sab.data(), sb.data(), sbb.data(), nx, sa, n, varA, method == 0, scores.data());
        for (int dx = done; dx < nx; ++dx) {
            const double cross = sab[size_t(dx)] - sa * sb[size_t(dx)] / n;
            double score;
            if (method == 0) {
                score = cross / n;
            } else {
                const double den = varA * (sbb[size_t(dx)] - sb[size_t(dx)] * sb[size_t(dx)] / n);
                // A flat target region has no correlation: it is not a candidate.
                score = den > 0 ? cross / std::sqrt(den) : std::numeric_limits<double>::quiet_NaN();
            }
            scores[size_t(dx)] = score;
        }
        for (int dx = 0; dx < nx; ++dx) {
            const double score = scores[size_t(dx)];
            if (score > best) {
                best = score;
                result.found = true;
                result.score = score;
                result.origin = vec2<int>(wl + dx - dx0, y - dy0);
            }
        }
    }
    return result;
}
