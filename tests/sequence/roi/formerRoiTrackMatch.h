#pragma once
// The ROI tracker's frames and template match as they were before the integer products moved
// to vector lanes, kept verbatim as the reference the new code must reproduce bit for bit.
#include "core/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace formerroi {

class RoiMatchFrames {
public:
    // `ref` and `tgt`: per channel the plane of the reference and of the target frame (null for
    // a channel left out), each `frame.s.x` pixels wide unless `rowLength` says more, of the
    // pixel type code (1 u8, 2/4/5 u16, 3 s16, 6 float, 7 s8). `frame` is the stored frame in
    // stored pixels; pixel (x, y) lies at ((x - o.x) + (y - o.y) × rowLength). False (nothing
    // to match) for another pixel type, no channel or an empty frame.
    bool set(int pixelType, const std::array<const void*, 4>& ref, const std::array<const void*, 4>& tgt,
             int64_t rowLength, const rectT<int>& frame);

    // The frames of the last successful set; a failed set leaves nothing to match.
    bool ready() const { return ready_; }
    const rectT<int>& frame() const { return frame_; }
    // Channel sums at (x, y), frame coordinates inside the frame.
    double refAt(int x, int y) const { return ref_[index(x, y)]; }
    double tgtAt(int x, int y) const { return tgt_[index(x, y)]; }
    // Row y of the sums, indexed from the frame's left edge.
    const double* refRow(int y) const { return ref_.data() + index(frame_.o.x, y); }
    const double* tgtRow(int y) const { return tgt_.data() + index(frame_.o.x, y); }
    // Sum of the target's values (squares) in row y over columns [x0, x1).
    double tgtRowSum(int y, int x0, int x1) const
    {
        const double* s = rowSum_.data() + size_t(y - frame_.o.y) * size_t(frame_.s.x + 1);
        return s[x1 - frame_.o.x] - s[x0 - frame_.o.x];
    }
    double tgtRowSum2(int y, int x0, int x1) const
    {
        const double* s = rowSum2_.data() + size_t(y - frame_.o.y) * size_t(frame_.s.x + 1);
        return s[x1 - frame_.o.x] - s[x0 - frame_.o.x];
    }

private:
    size_t index(int x, int y) const { return size_t(y - frame_.o.y) * size_t(frame_.s.x) + size_t(x - frame_.o.x); }
    rectT<int> frame_{0, 0, 0, 0};
    bool ready_ = false;
    std::vector<double> ref_, tgt_;
    // Per row frame.s.x + 1 running sums, the first 0.
    std::vector<double> rowSum_, rowSum2_;
};

struct RoiMatchResult {
    // False: no candidate gave a score (the template does not fit the search window, lies
    // outside the frame, is empty or constant): the ROI keeps its reference position.
    bool found = false;
    vec2<int> origin{0, 0};  // the template's new origin (stored pixels)
    double score = 0;
};

namespace former {

template <typename P>
void trackAddPlane(const void* data, int64_t rowLength, int w, int h, bool first, std::vector<double>& out)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = p + size_t(y) * size_t(rowLength) * sizeof(P);
        double* o = out.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            P v;
            std::memcpy(&v, row + size_t(x) * sizeof(P), sizeof(P));
            o[x] = first ? double(v) : o[x] + double(v);
        }
    }
}

inline bool trackAddChannel(int pixelType, const void* data, int64_t rowLength, int w, int h, bool first,
                     std::vector<double>& out)
{
    switch (pixelType) {
    case 1: trackAddPlane<uint8_t>(data, rowLength, w, h, first, out); return true;
    case 2:
    case 4:
    case 5: trackAddPlane<uint16_t>(data, rowLength, w, h, first, out); return true;
    case 3: trackAddPlane<int16_t>(data, rowLength, w, h, first, out); return true;
    case 6: trackAddPlane<float>(data, rowLength, w, h, first, out); return true;
    case 7: trackAddPlane<int8_t>(data, rowLength, w, h, first, out); return true;
    default: return false;
    }
}

struct TrackSpan {
    int row;    // template row (clipped template)
    int first;  // columns [first, end) of the clipped template
    int end;
};

} // namespace former
using namespace former;

inline bool RoiMatchFrames::set(int pixelType, const std::array<const void*, 4>& ref, const std::array<const void*, 4>& tgt,
                         int64_t rowLength, const rectT<int>& frame)
{
    frame_ = rectT<int>(frame.minX(), frame.minY(), std::abs(frame.s.x), std::abs(frame.s.y));
    const int w = frame_.s.x, h = frame_.s.y;
    ready_ = false;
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
        if (!trackAddChannel(pixelType, ref[c], rowLength, w, h, channels == 0, ref_) ||
            !trackAddChannel(pixelType, tgt[c], rowLength, w, h, channels == 0, tgt_))
            return false;
        ++channels;
    }
    if (channels == 0)
        return false;
    rowSum_.resize(size_t(w + 1) * size_t(h));
    rowSum2_.resize(size_t(w + 1) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const double* t = tgt_.data() + size_t(y) * size_t(w);
        double* s = rowSum_.data() + size_t(y) * size_t(w + 1);
        double* s2 = rowSum2_.data() + size_t(y) * size_t(w + 1);
        s[0] = s2[0] = 0.0;
        for (int x = 0; x < w; ++x) {
            s[x + 1] = s[x] + t[x];
            s2[x + 1] = s2[x] + t[x] * t[x];
        }
    }
    ready_ = true;
    return true;
}

inline void roiMatchRowSpan(int w, int h, int k, bool oval, int* first, int* end)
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

inline RoiMatchResult roiMatchTemplate(const RoiMatchFrames& frames, const rectT<int>& templ, bool oval, int searchWidth,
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
    // Per candidate row, the products of all candidates of the row are summed together: for
    // each template pixel one multiply-add along the row of candidates, a loop without a
    // reduction that the compiler runs in vector lanes.
    const size_t cols = size_t(nx);
    std::vector<double> sab(cols), sb(cols), sbb(cols);
    for (int y = wt; y + ch <= wb; ++y) {
        std::fill(sab.begin(), sab.end(), 0.0);
        std::fill(sb.begin(), sb.end(), 0.0);
        std::fill(sbb.begin(), sbb.end(), 0.0);
        for (const TrackSpan& s : spans) {
            const int ty = y + s.row;
            const double* a = frames.refRow(ct + s.row) + (cl - f.o.x);
            const double* b = frames.tgtRow(ty) + (wl - f.o.x);
            double* out = sab.data();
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
            for (int dx = 0; dx < nx; ++dx) {
                sb[size_t(dx)] += frames.tgtRowSum(ty, wl + dx + s.first, wl + dx + s.end);
                sbb[size_t(dx)] += frames.tgtRowSum2(ty, wl + dx + s.first, wl + dx + s.end);
            }
        }
        for (int dx = 0; dx < nx; ++dx) {
            const double cross = sab[size_t(dx)] - sa * sb[size_t(dx)] / n;
            double score;
            if (method == 0) {
                score = cross / n;
            } else {
                const double den = varA * (sbb[size_t(dx)] - sb[size_t(dx)] * sb[size_t(dx)] / n);
                // A flat target region has no correlation: it is not a candidate.
                if (!(den > 0))
                    continue;
                score = cross / std::sqrt(den);
            }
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

} // namespace formerroi
