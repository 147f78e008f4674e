#include "tracking/BacteriaTracker.h"
#include "tracking/BacteriaMatchKernel.h"

#include "image/core/ParticleAnalysis.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/cpuset/qvCpuSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

BacteriaTracker::trackRecord::trackRecord(const trackRecord& o)
    : value(o.value), pattern(o.pattern), patterns1(o.patterns1), patterns2(o.patterns2)
{
    points.assign(o.points);
}

int BacteriaTracker::trackRecord::copyFrom(const trackRecord& o)
{
    if (this == &o)
        return 0;
    value = o.value;
    pattern.w_ = o.pattern.w_;
    pattern.h_ = o.pattern.h_;
    int st = pattern.resize(o.pattern.count(), false);
    if (st != 0)
        return st;
    st = pattern.copyFrom(o.pattern);
    if (st != 0)
        return st;
    patterns1 = o.patterns1;
    patterns2 = o.patterns2;
    return points.assign(o.points);
}

int BacteriaTracker::compareByThirdValue(const void* a, const void* b)
{
    const double x = static_cast<const double*>(a)[2];
    const double y = static_cast<const double*>(b)[2];
    const double d = x - y;
    if (d < 0)
        return -1;
    if (d > 0)
        return 1;
    return 0;
}

std::function<void(int64_t)> BacteriaTracker::frameDisplayBlock(SeqImage* sequence)
{
    return [sequence](int64_t frame) {
        if (!sequence)
            return;
        qvRunOnMainSync([sequence, frame] { sequence->selectFrame(frame, true); });
    };
}

namespace {

constexpr double kBacteriaPi = 3.14159265358979323846;

// Appends v; a list that cannot grow is left as it is (the value is dropped).
template <class T>
bool bacteriaAppend(listT<T>& list, const T& v)
{
    const int64_t n = list.count();
    if (list.resize(n + 1) != 0)
        return false;
    *list.elementAt(n) = v;
    return true;
}

// A w x h matrix of zeros; false (the matrix empty) when memory runs out.
bool bacteriaZeroMatrix(matT<double>& m, int64_t w, int64_t h)
{
    if (m.setShape(w, h, false) != 0 || (w * h > 0 && !m.data()))
        return false;
    if (m.count() > 0)
        std::fill(m.data(), m.data() + m.count(), 0.0);
    return true;
}

int64_t bacteriaProcessorCount() { return qvUsableCpuCount(); }

} // namespace

// ---- rotation ----------------------------------------------------------------------------------

matT<double> BacteriaTracker::rotateMatrix(const matT<double>& m, double angle)
{
    if (angle == 0)
        return m;
    const int64_t w = m.w_, h = m.h_;
    matT<double> o;
    if (w < 1 || h < 1 || m.count() < w * h || !bacteriaZeroMatrix(o, w, h))
        return o;
    const double* src = m.data();
    // Border mean: first and last row, first and last column of the rows between.
    double border = 0;
    for (int64_t x = 0; x < w; ++x)
        border += src[x] + src[(h - 1) * w + x];
    for (int64_t y = 1; y < h - 1; ++y)
        border += src[y * w] + src[y * w + w - 1];
    const int64_t borderCount = 2 * (w + h) - 4;
    const double b = borderCount > 0 ? border / double(borderCount) : 0.0;

    const double cx = double(w) * 0.5, cy = double(h) * 0.5;
    const double s = std::sin(angle), c = std::cos(angle);
    double* out = o.data();
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const double v = src[y * w + x] - b;
            const double X = c * (double(x) - cx) - s * (double(y) - cy) + cx;
            const double Y = s * (double(x) - cx) + c * (double(y) - cy) + cy;
            const double fX = std::floor(X), fY = std::floor(Y);
            const double fx = X - fX, fy = Y - fY;
            const int64_t ix = int64_t(fX), iy = int64_t(fY);
            auto add = [&](int64_t tx, int64_t ty, double weight) {
                if (tx >= 0 && tx < w && ty >= 0 && ty < h)
                    out[ty * w + tx] += v * weight;
            };
            add(ix, iy, (1 - fx) * (1 - fy));
            add(ix + 1, iy, fx * (1 - fy));
            add(ix, iy + 1, (1 - fx) * fy);
            add(ix + 1, iy + 1, fx * fy);
        }
    }
    for (int64_t k = 0; k < w * h; ++k)
        out[k] += b;
    return o;
}

matT<double> BacteriaTracker::rotateMatrixSupersampled(const matT<double>& m, double angle)
{
    const int64_t w = m.w_, h = m.h_;
    matT<double> o;
    if (w < 1 || h < 1 || m.count() < w * h)
        return o;
    matT<double> u;
    if (!bacteriaZeroMatrix(u, 5 * w, 5 * h))
        return o;
    const int64_t uw = 5 * w;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const double v = m.data()[y * w + x];
            for (int64_t j = 0; j < 5; ++j)
                for (int64_t i = 0; i < 5; ++i)
                    u.data()[(5 * y + j) * uw + 5 * x + i] = v;
        }
    const matT<double> r = rotateMatrix(u, angle);
    if (r.count() < uw * 5 * h || !bacteriaZeroMatrix(o, w, h))
        return o;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            double sum = 0;
            for (int64_t j = 0; j < 5; ++j)
                for (int64_t i = 0; i < 5; ++i)
                    sum += r.data()[(5 * y + j) * uw + 5 * x + i];
            o.data()[y * w + x] = sum * 0.04;
        }
    return o;
}

double BacteriaTracker::radialRingContrast(const double* window, int64_t n, int64_t stride)
{
    if (!window || n < 1)
        return 0;
    const double c = double(n) * 0.5;
    std::vector<double> sum(size_t(n), 0.0);
    std::vector<int64_t> count(size_t(n), 0);
    for (int64_t y = 0; y < n; ++y)
        for (int64_t x = 0; x < n; ++x) {
            const double dx = double(x) - c, dy = double(y) - c;
            const int64_t k = int64_t(std::sqrt(dx * dx + dy * dy));
            if (k < n) {
                sum[size_t(k)] += window[y * stride + x];
                ++count[size_t(k)];
            }
        }
    double sm = 0, smm = 0;
    int64_t rings = 0;
    for (int64_t k = 0; k < n; ++k) {
        if (count[size_t(k)] < 3)
            continue;
        const double mean = sum[size_t(k)] / double(count[size_t(k)]);
        sm += mean;
        smm += mean * mean;
        ++rings;
    }
    if (rings == 0)
        return 0;
    return (smm - sm * sm / double(rings)) / double(rings);
}

// ---- the template set --------------------------------------------------------------------------

template <class T>
bool BacteriaTracker::Template::addTemplateFromRegion(const T* data, vec2<int64_t> regionSize, vec2<int64_t> corner,
                                                      int64_t stride)
{
    const int64_t n = size, w = regionSize.x, h = regionSize.y;
    if (!data || n < 1 || w < n || h < n)
        return false;
    matT<double> a;
    if (!bacteriaZeroMatrix(a, w, h))
        return false;
    for (int64_t y = 0; y < h; ++y) {
        const T* row = data + (corner.y + y) * stride + corner.x;
        for (int64_t x = 0; x < w; ++x)
            a.data()[y * w + x] = double(row[x]);
    }
    // The window most clearly centred on an object; the last window row and column are not tried.
    double best = -1e20;
    int64_t bx = 0, by = 0;
    for (int64_t y0 = 0; y0 <= h - n - 1; ++y0)
        for (int64_t x0 = 0; x0 <= w - n - 1; ++x0) {
            const double v = radialRingContrast(a.data() + y0 * w + x0, n, w);
            if (v > best) {
                best = v;
                bx = x0;
                by = y0;
            }
        }
    matT<double> b;
    if (!bacteriaZeroMatrix(b, n, n))
        return false;
    for (int64_t y = 0; y < n; ++y)
        std::memcpy(b.data() + y * n, a.data() + (by + y) * w + bx, size_t(n) * sizeof(double));

    // The orientation whose rows differ least in variance: the rod lies along the rows.
    double smallest = 1e21;
    double kept = -1;
    for (double angle = kBacteriaPi; angle >= 0; angle -= kBacteriaPi / 100) {
        const matT<double> r = rotateMatrixSupersampled(b, angle);
        if (r.count() < n * n)
            return false;
        double sr = 0, srr = 0;
        for (int64_t y = 0; y < n; ++y) {
            double sv = 0, svv = 0;
            for (int64_t x = 0; x < n; ++x) {
                const double v = r.data()[y * n + x];
                sv += v;
                svv += v * v;
            }
            const double var = (svv - sv * sv / double(n)) / double(n);
            sr += var;
            srr += var * var;
        }
        const double measure = (srr - sr * sr / double(n)) / double(n);
        if (measure < smallest) {
            smallest = measure;
            kept = angle;
        }
    }
    matT<double> oriented = rotateMatrixSupersampled(b, kept);
    if (oriented.count() < n * n)
        return false;
    auto* p = new matT<double>(std::move(oriented));
    return adjustedTemplates.adopt(p);
}

template bool BacteriaTracker::Template::addTemplateFromRegion<uint8_t>(const uint8_t*, vec2<int64_t>, vec2<int64_t>,
                                                                         int64_t);
template bool BacteriaTracker::Template::addTemplateFromRegion<uint16_t>(const uint16_t*, vec2<int64_t>,
                                                                          vec2<int64_t>, int64_t);
template bool BacteriaTracker::Template::addTemplateFromRegion<int16_t>(const int16_t*, vec2<int64_t>, vec2<int64_t>,
                                                                         int64_t);
template bool BacteriaTracker::Template::addTemplateFromRegion<float>(const float*, vec2<int64_t>, vec2<int64_t>,
                                                                       int64_t);
template bool BacteriaTracker::Template::addTemplateFromRegion<int8_t>(const int8_t*, vec2<int64_t>, vec2<int64_t>,
                                                                        int64_t);
template bool BacteriaTracker::Template::addTemplateFromRegion<double>(const double*, vec2<int64_t>, vec2<int64_t>,
                                                                        int64_t);

void BacteriaTracker::Template::makeAveragedTemplate()
{
    const int64_t n = std::max<int64_t>(size, 0);
    if (averagedTemplate.count() != n * n || averagedTemplate.w_ != n) {
        if (!bacteriaZeroMatrix(averagedTemplate, n, n))
            return;
    } else if (averagedTemplate.count() > 0) {
        std::fill(averagedTemplate.data(), averagedTemplate.data() + averagedTemplate.count(), 0.0);
    }
    const int64_t k = adjustedTemplates.count();
    if (k <= 0 || averagedTemplate.count() == 0)
        return;
    double* avg = averagedTemplate.data();
    for (int64_t t = 0; t < k; ++t) {
        const matT<double>* m = adjustedTemplates.elementAt(t);
        const int64_t c = std::min(averagedTemplate.count(), m->count());
        for (int64_t i = 0; i < c; ++i)
            avg[i] += m->data()[i];
    }
    const double inv = 1.0 / double(k);
    for (int64_t i = 0; i < averagedTemplate.count(); ++i)
        avg[i] *= inv;
}

statusT BacteriaTracker::Template::makeRotatedTemplateBattery(double stepDegrees)
{
    rotatedTemplateBattery.setCount(0);
    // A step that is not positive would never reach half a turn, and one far below any useful
    // angle would fill memory with rotations and never finish matching.
    if (!(stepDegrees >= kMinRotationStep) || !std::isfinite(stepDegrees))
        return 256;
    const double step = (stepDegrees / 180.0) * kBacteriaPi;
    for (double a = 0; a < kBacteriaPi; a += step) {
        matT<double> r = rotateMatrixSupersampled(averagedTemplate, a);
        if (averagedTemplate.count() > 0 && r.count() < averagedTemplate.count()) {
            rotatedTemplateBattery.setCount(0);
            return -108;
        }
        if (!rotatedTemplateBattery.adopt(new matT<double>(std::move(r)))) {
            rotatedTemplateBattery.setCount(0);
            return -108;
        }
    }
    const int64_t n = std::max<int64_t>(size, 0);
    if (ovalXranges.setSize(n) != 0)
        return -108;
    const double c = double(n - 1) * 0.5;
    for (int64_t r = 0; r < n; ++r) {
        const double t = double(n - 1) * double(n - 1) - 4.0 * (double(r) - c) * (double(r) - c);
        const double hw = t > 0 ? std::sqrt(t) * 0.5 : 0.0;
        ovalXranges.data()[r] = vec2<int>(int(c - hw), int(c + hw + 1));
    }
    return 0;
}

bool BacteriaTracker::Template::hasAveragedTemplate() const
{
    return size > 0 && averagedTemplate.count() == size * size && averagedTemplate.data() != nullptr;
}

bool BacteriaTracker::Template::batteryUsable() const
{
    const int64_t k = rotatedTemplateBattery.count();
    if (k == 0 || size < 1)
        return false;
    for (int64_t i = 0; i < k; ++i) {
        const matT<double>* m = rotatedTemplateBattery.elementAt(i);
        if (m->w_ != size || m->h_ != size || m->count() < size * size)
            return false;
    }
    return true;
}

namespace {

// The region of a ROI rectangle (frame pixels) that lies inside the frame.
struct BacteriaRegion {
    vec2<int64_t> corner, size;
};

BacteriaRegion bacteriaClippedRegion(const rectT<int>& r, vec2<int> bin, int64_t frameW, int64_t frameH)
{
    const int64_t x = r.o.x / bin.x, y = r.o.y / bin.y, w = r.s.x / bin.x, h = r.s.y / bin.y;
    int64_t x0 = x + std::min<int64_t>(w, 0), y0 = y + std::min<int64_t>(h, 0);
    int64_t x1 = x0 + std::abs(w), y1 = y0 + std::abs(h);
    // A ROI reaching past the frame edge is cut at the edge: the data end there.
    x0 = std::clamp<int64_t>(x0, 0, frameW);
    y0 = std::clamp<int64_t>(y0, 0, frameH);
    x1 = std::clamp<int64_t>(x1, 0, frameW);
    y1 = std::clamp<int64_t>(y1, 0, frameH);
    return {vec2<int64_t>(x0, y0), vec2<int64_t>(x1 - x0, y1 - y0)};
}

// Calls f with the frame's pixels typed by the image's pixel type; false (f not called) for
// other types.
template <class F>
bool bacteriaWithPixels(int pixelType, const void* data, F&& f)
{
    switch (pixelType) {
    case 1: f(static_cast<const uint8_t*>(data)); return true;
    case 2:
    case 4:
    case 5: f(static_cast<const uint16_t*>(data)); return true;
    case 3: f(static_cast<const int16_t*>(data)); return true;
    case 6: f(static_cast<const float*>(data)); return true;
    case 7: f(static_cast<const int8_t*>(data)); return true;
    default: return false;
    }
}

} // namespace

int64_t BacteriaTracker::Template::buildFromRois(SeqImageOnDisk* image, int64_t n)
{
    size = n;
    adjustedTemplates.setCount(0);
    if (image) {
        SeqFrameGeometry g;
        const int64_t frame = image->currentFrame;
        if (image->frameGeometry(&g) && !g.subregions.empty()) {
            const int64_t fw = std::abs(g.subregions[0].s.x), fh = std::abs(g.subregions[0].s.y);
            const vec2<int> bin(std::max(1, g.binning.x), std::max(1, g.binning.y));
            BioImage::DeformCorrectT::ImgBufT entry;
            const void* data = image->frameChannelData(frame, 0, image->currentZSlice(), &entry);
            const int64_t rois = image->roiList.count();
            for (int64_t i = 0; data && i < rois; ++i) {
                const BacteriaRegion r =
                    bacteriaClippedRegion(seqImageRoiRectInt(image, int32_t(i), frame), bin, fw, fh);
                bacteriaWithPixels(g.pixelType, data,
                                   [&](const auto* px) { addTemplateFromRegion(px, r.size, r.corner, fw); });
            }
        }
    }
    makeAveragedTemplate();
    return adjustedTemplates.count();
}

// ---- matching ----------------------------------------------------------------------------------

template <class T>
void BacteriaTracker::matchTemplates(const Template& templ, bool oval, int64_t method, const T* data,
                                     vec2<int64_t> regionSize, vec2<int64_t> corner, int64_t stride,
                                     matT<double>& map)
{
    const int64_t w = std::max<int64_t>(regionSize.x, 0), h = std::max<int64_t>(regionSize.y, 0);
    const int64_t n = templ.size;
    if (!bacteriaZeroMatrix(map, w, h) || !data || w * h == 0)
        return;
    matT<double> a;
    if (!bacteriaZeroMatrix(a, w, h))
        return;
    for (int64_t y = 0; y < h; ++y) {
        const T* row = data + (corner.y + y) * stride + corner.x;
        for (int64_t x = 0; x < w; ++x)
            a.data()[y * w + x] = double(row[x]);
    }
    if (!templ.batteryUsable())
        return;
    if (oval && templ.ovalXranges.count() < n)
        return;
    const int64_t rows = h - n;
    const int64_t cols = w - n;
    if (rows <= 0 || cols <= 0)
        return;

    // The pixel set of a window: every column of each row, or the inscribed circle's columns.
    std::vector<vec2<int64_t>> span(static_cast<size_t>(n));
    for (int64_t r = 0; r < n; ++r) {
        if (oval) {
            const vec2<int> e = templ.ovalXranges.data()[n - 1 - r];
            span[size_t(r)] = vec2<int64_t>(std::clamp<int64_t>(e.x, 0, n), std::clamp<int64_t>(e.y, 0, n));
        } else {
            span[size_t(r)] = vec2<int64_t>(0, n);
        }
    }
    // The templates' own sums do not depend on the window.
    const int64_t k = templ.rotatedTemplateBattery.count();
    std::vector<double> st(size_t(k), 0.0), stt(size_t(k), 0.0);
    double count = 0;
    for (int64_t r = 0; r < n; ++r)
        count += double(std::max<int64_t>(span[size_t(r)].y - span[size_t(r)].x, 0));
    for (int64_t t = 0; t < k; ++t) {
        const double* tp = templ.rotatedTemplateBattery.elementAt(t)->data();
        for (int64_t r = 0; r < n; ++r)
            for (int64_t x = span[size_t(r)].x; x < span[size_t(r)].y; ++x) {
                const double v = tp[r * n + x];
                st[size_t(t)] += v;
                stt[size_t(t)] += v * v;
            }
    }

    // The windows' sums run in vector lanes (tracking/BacteriaMatchKernel.h), which read a
    // group of windows past the last one: the frame is copied with rows padded for that.
    const int64_t padStride = w + kBacteriaMatchRowPad;
    std::vector<double> padded;
    std::vector<int64_t> first(static_cast<size_t>(n)), end(static_cast<size_t>(n));
    std::vector<const double*> templates(static_cast<size_t>(k));
    try {
        padded.assign(static_cast<size_t>(padStride * h), 0.0);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int64_t y = 0; y < h; ++y)
        std::copy(a.data() + y * w, a.data() + (y + 1) * w, padded.data() + y * padStride);
    for (int64_t r = 0; r < n; ++r) {
        first[size_t(r)] = span[size_t(r)].x;
        end[size_t(r)] = span[size_t(r)].y;
    }
    for (int64_t t = 0; t < k; ++t)
        templates[size_t(t)] = templ.rotatedTemplateBattery.elementAt(t)->data();
    BacteriaMatchJob job;
    job.frame = padded.data();
    job.stride = padStride;
    job.n = n;
    job.spanFirst = first.data();
    job.spanEnd = end.data();
    job.templates = templates.data();
    job.k = k;
    job.st = st.data();
    job.stt = stt.data();
    job.count = count;
    job.crossCorrelation = method == kCrossCorrelation;

    const int64_t p = bacteriaProcessorCount();
    const int64_t chunk = (rows + p - 1) / p;
    double* out = map.data();
    dispatch_apply(size_t(p), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t i) {
        const int64_t y0Begin = int64_t(i) * chunk, y0End = std::min<int64_t>(int64_t(i + 1) * chunk, rows);
        for (int64_t y0 = y0Begin; y0 < y0End; ++y0)
            bacteriaMatchRow(job, y0, cols, out + (y0 + n / 2) * w + n / 2);
    });
}

template void BacteriaTracker::matchTemplates<uint8_t>(const Template&, bool, int64_t, const uint8_t*, vec2<int64_t>,
                                                       vec2<int64_t>, int64_t, matT<double>&);
template void BacteriaTracker::matchTemplates<uint16_t>(const Template&, bool, int64_t, const uint16_t*,
                                                        vec2<int64_t>, vec2<int64_t>, int64_t, matT<double>&);
template void BacteriaTracker::matchTemplates<int16_t>(const Template&, bool, int64_t, const int16_t*, vec2<int64_t>,
                                                       vec2<int64_t>, int64_t, matT<double>&);
template void BacteriaTracker::matchTemplates<float>(const Template&, bool, int64_t, const float*, vec2<int64_t>,
                                                     vec2<int64_t>, int64_t, matT<double>&);
template void BacteriaTracker::matchTemplates<int8_t>(const Template&, bool, int64_t, const int8_t*, vec2<int64_t>,
                                                      vec2<int64_t>, int64_t, matT<double>&);
template void BacteriaTracker::matchTemplates<double>(const Template&, bool, int64_t, const double*, vec2<int64_t>,
                                                      vec2<int64_t>, int64_t, matT<double>&);

listT<vec2<double>> BacteriaTracker::detectParticles(const matT<double>& map, double threshold)
{
    listT<vec2<double>> out(0, 1000);
    const int64_t w = map.w_, h = map.h_;
    if (w < 1 || h < 1 || map.count() < w * h || w > INT32_MAX || h > INT32_MAX)
        return out;
    ParticleAnalysis pa;
    pa.width = int32_t(w);
    pa.height = int32_t(h);
    pa.depth = 1;
    pa.volume = cubeT<unsigned char>(vec3<int>(int(w), int(h), 1));
    if (pa.volume.count() < w * h)
        return out;
    unsigned char* mask = pa.volume.data();
    const double* m = map.data();
    for (int64_t i = 0; i < w * h; ++i)
        mask[i] = m[i] >= threshold ? 1 : 0;   // not a number gives 0
    if (pa.labelParticles(1, 2) != 0)
        return out;
    std::vector<ParticleAnalysis::Record> voxels;
    for (const ParticleAnalysis::Record& seed : pa.particles) {
        voxels.clear();
        uint32_t filled = 0;
        if (pa.floodFill(seed.x, seed.y, seed.z, &filled, 2, 3, &voxels) != 0 || voxels.empty())
            continue;
        double sx = 0, sy = 0;
        for (const ParticleAnalysis::Record& v : voxels) {
            sx += v.x;
            sy += v.y;
        }
        bacteriaAppend(out, vec2<double>(sx / double(voxels.size()), sy / double(voxels.size())));
    }
    return out;
}

listT<vec2<double>> BacteriaTracker::matchAndDetect(const Template& templ, SeqImageOnDisk* image, int64_t method,
                                                    int64_t frame, int64_t channel, matT<double>* map,
                                                    double threshold)
{
    matT<double> local;
    matT<double>& m = map ? *map : local;
    SeqFrameGeometry g;
    if (!image || !image->frameGeometry(&g) || g.subregions.empty() || frame < 0 || frame >= g.frameCount ||
        channel < 0 || channel >= g.channels) {
        m.setShape(0, 0);
        return listT<vec2<double>>(0, 1000);
    }
    const int64_t w = std::abs(g.subregions[0].s.x), h = std::abs(g.subregions[0].s.y);
    BioImage::DeformCorrectT::ImgBufT entry;
    const void* data = image->frameChannelData(frame, channel, image->currentZSlice(), &entry);
    const bool oval = image->ovalRois;
    // The matching gives the map its shape and zeros; without it the map is zeros all the same.
    const bool matched = data && bacteriaWithPixels(g.pixelType, data, [&](const auto* px) {
                             matchTemplates(templ, oval, method, px, vec2<int64_t>(w, h), vec2<int64_t>(0, 0), w, m);
                         });
    if (!matched) {
        // Nothing was scored, so nothing is found: detected on the zeros, a threshold of 0 or
        // less would make the whole frame one particle at its centre (and a run a track of it).
        bacteriaZeroMatrix(m, w, h);
        return listT<vec2<double>>(0, 1000);
    }
    return detectParticles(m, threshold);
}

// ---- linking -------------------------------------------------------------------------------------

void BacteriaTracker::sortPairsByDistance(Pair* rec, int64_t n)
{
    while (n >= 2) {
        int64_t first = 0, mid = (n - 1) / 2, last = n - 1;
        if (rec[first].distance2 > rec[mid].distance2)
            std::swap(rec[first], rec[mid]);
        if (rec[mid].distance2 > rec[last].distance2) {
            std::swap(rec[mid], rec[last]);
            if (rec[first].distance2 > rec[mid].distance2)
                std::swap(rec[first], rec[mid]);
        }
        const double pivot = rec[mid].distance2;
        int64_t i = first, j = last;
        for (;;) {
            while (rec[i].distance2 < pivot)
                ++i;
            while (pivot < rec[j].distance2)
                --j;
            if (j <= i)
                break;
            std::swap(rec[i], rec[j]);
            ++i;
            --j;
        }
        // The smaller side recursively, the larger one in this loop: the depth stays logarithmic.
        const int64_t left = j + 1, right = n - left;
        if (left < right) {
            sortPairsByDistance(rec, left);
            rec += left;
            n = right;
        } else {
            sortPairsByDistance(rec + left, right);
            n = left;
        }
    }
}

BacteriaTracker::Linker::Linker(double shiftLimit, int64_t chunkLimit)
    : s2_(shiftLimit * shiftLimit), chunkLimit_(chunkLimit)
{
}

void BacteriaTracker::Linker::startTrack(int64_t f, const vec2<double>& p)
{
    Particle* t = active.addNew();
    if (!t)
        return;
    t->startFrame = t->endFrame = f;
    if (!bacteriaAppend(t->locs, p))
        active.deleteAt(active.count() - 1);
}

void BacteriaTracker::Linker::processFrame(int64_t f, const listT<vec2<double>>& detections)
{
    const int64_t nd = detections.count();
    if (first_) {
        first_ = false;
        for (int64_t d = 0; d < nd; ++d)
            startTrack(f, *detections.elementAt(d));
    } else {
        locs_.resize(0);
        pairs_.resize(0);
        for (int64_t d = 0; d < nd; ++d) {
            const vec2<double> p = *detections.elementAt(d);
            candidates_.resize(0);
            bool taken = false;
            const int64_t na = active.count();
            for (int64_t k = 0; k < na; ++k) {
                Particle* t = active.elementAt(k);
                if (t->endFrame < f - 1)
                    break;
                double d2 = 1e20;
                if (t->endFrame == f - 1 && t->locs.count() > 0) {
                    const vec2<double> q = *t->locs.elementAt(t->locs.count() - 1);
                    d2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
                    if (d2 <= 4.0) {
                        if (bacteriaAppend(t->locs, p)) {
                            t->endFrame = f;
                            taken = true;
                        }
                        break;
                    }
                }
                if (d2 < s2_)
                    bacteriaAppend(candidates_, Pair{locs_.count(), k, d2});
            }
            if (taken)
                continue;
            if (!bacteriaAppend(locs_, Loc{p, true}))
                continue;
            for (int64_t c = 0; c < candidates_.count(); ++c)
                bacteriaAppend(pairs_, *candidates_.elementAt(c));
        }
        sortPairsByDistance(pairs_.data(), pairs_.count());
        for (int64_t q = 0; q < pairs_.count(); ++q) {
            const Pair& pr = *pairs_.elementAt(q);
            Loc* l = locs_.elementAt(pr.locIndex);
            Particle* t = active.elementAt(pr.trackIndex);
            if (!l || !t || !l->unlinked || t->endFrame != f - 1)
                continue;
            if (bacteriaAppend(t->locs, l->pos)) {
                t->endFrame = f;
                l->unlinked = false;
            }
        }
        for (int64_t q = 0; q < locs_.count(); ++q)
            if (locs_.elementAt(q)->unlinked)
                startTrack(f, locs_.elementAt(q)->pos);
    }
    // Tracks without a detection in this frame have ended.
    for (int64_t k = active.count() - 1; k >= 0; --k) {
        Particle* t = active.elementAt(k);
        if (t->endFrame >= f)
            continue;
        if (t->length() >= chunkLimit_)
            kept.add(*t);
        active.deleteAt(k);
    }
}

void BacteriaTracker::Linker::finish()
{
    for (int64_t k = 0; k < active.count(); ++k) {
        const Particle* t = active.elementAt(k);
        if (t->length() >= chunkLimit_)
            kept.add(*t);
    }
    active.setCount(0);
}

// ---- the run -------------------------------------------------------------------------------------

struct BacteriaTracker::RunState {
    Template templ;
    int64_t start = 0;
    int64_t count = 0;
    std::vector<char> marked;                       // per frame of the run
    std::vector<listT<vec2<double>>> detections;
    std::vector<dispatch_semaphore_t> semaphores;
    refsT<Particle> kept{0, 100};
    std::atomic<bool> cancel{false};
    std::atomic<bool> detectionDone{false};
    std::atomic<bool> linkingDone{false};
    // The newest frame to show and whether a show is queued on the main queue.
    std::atomic<int64_t> frameToShow{-1};
    std::atomic<bool> showQueued{false};
    bool finished() const { return detectionDone.load() && linkingDone.load() && !showQueued.load(); }
};

BacteriaTracker::~BacteriaTracker()
{
    stopRun();
    alive_->store(false);
}

void BacteriaTracker::stopRun()
{
    std::shared_ptr<RunState> run = run_;
    if (!run)
        return;
    run->cancel.store(true);
    qvRunMainQueueUntil([run] { return run->finished(); });
}

void BacteriaTracker::requestStop()
{
    if (run_)
        run_->cancel.store(true);
}

statusT BacteriaTracker::trackThroughFrames(SeqImageOnDisk* image, double stepDegrees, int64_t method,
                                            int64_t startFrame, double threshold, double shiftLimit,
                                            int64_t chunkLimit)
{
    if (run_ || !image || !templ.hasAveragedTemplate())
        return 256;
    const int64_t last = image->frameCount - 1;
    if (startFrame < 0 || startFrame > last)
        return 256;
    auto run = std::make_shared<RunState>();
    run->templ = templ;
    if (run->templ.makeRotatedTemplateBattery(stepDegrees) != 0 || !run->templ.batteryUsable())
        return 256;

    duringTracking = true;
    particles.setCount(0);
    run->start = startFrame;
    run->count = last - startFrame + 1;
    run->marked.assign(size_t(run->count), 0);
    int64_t entries = 0;
    if (const uint8_t* table = image->frameTable(0, &entries))
        for (int64_t i = 0; i < run->count; ++i) {
            const int64_t f = startFrame + i;
            if (f < entries && table[8 * f] != 0)
                run->marked[size_t(i)] = 1;
        }
    run->detections.resize(size_t(run->count));
    for (int64_t i = 0; i < run->count; ++i)
        run->semaphores.push_back(dispatch_semaphore_create(0));
    run_ = run;

    dispatch_queue_t global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    dispatch_async(global, [run, image, method, threshold] {
        dispatch_apply(size_t(run->count), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                       [&](size_t i) {
                           if (!run->cancel.load() && !run->marked[i])
                               run->detections[i] = matchAndDetect(run->templ, image, method,
                                                                   run->start + int64_t(i), 0, nullptr, threshold);
                           dispatch_semaphore_signal(run->semaphores[i]);
                       });
        run->detectionDone.store(true);
    });
    std::function<void(int64_t)> show = frameDisplayBlock(image);
    std::function<void(int64_t)> shown = onFrameShown;
    dispatch_async(global, [run, shiftLimit, chunkLimit, show, shown] {
        Linker linker(shiftLimit, chunkLimit);
        for (int64_t i = 0; i < run->count; ++i) {
            dispatch_semaphore_wait(run->semaphores[size_t(i)], DISPATCH_TIME_FOREVER);
            if (run->cancel.load() || run->marked[size_t(i)])
                continue;
            const int64_t f = run->start + i;
            linker.processFrame(f, run->detections[size_t(i)]);
            run->detections[size_t(i)] = listT<vec2<double>>(0, 1000);
            // Only the newest frame is shown: the display never holds the linking back.
            run->frameToShow.store(f);
            if (!run->showQueued.exchange(true))
                dispatch_async(dispatch_get_main_queue(), [run, show, shown] {
                    run->showQueued.store(false);
                    const int64_t frame = run->frameToShow.load();
                    // A stopped run no longer touches the image: it may be going away.
                    if (run->cancel.load())
                        return;
                    show(frame);
                    if (shown)
                        shown(frame);
                });
        }
        if (!run->cancel.load()) {
            linker.finish();
            run->kept = std::move(linker.kept);
        }
        run->linkingDone.store(true);
    });

    const std::shared_ptr<std::atomic<bool>> alive = alive_;
    qvRunMainQueueUntil([run] { return run->finished(); });
    // The engine went away while the events were handled (its destructor stopped the run).
    if (!alive->load())
        return 257;
    run_.reset();
    duringTracking = false;
    if (run->cancel.load())
        return 257;
    particles = std::move(run->kept);
    image->selectFrame(startFrame, true);
    if (onFrameShown)
        onFrameShown(startFrame);
    return 0;
}
