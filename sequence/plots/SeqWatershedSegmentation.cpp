#include "sequence/plots/SeqWatershedSegmentation.h"

#include "sequence/plots/SeqHistogramPanel.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/displayModes.h"
#include "sequence/roi/Watershed.h"
#include "plot/graphAxis.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
template <class T>
rectT<T> wsegNormalized(const rectT<T>& r)
{
    return rectT<T>(r.minX(), r.minY(), r.maxX() - r.minX(), r.maxY() - r.minY());
}

// Floods the 4-connected region of `target` from the seed to `mark`, collecting its pixels in
// flood order. Regions are disjoint and bounded by line pixels, so parallel floods of different
// regions touch different bytes.
void wsegFlood(std::vector<uint8_t>& mask, int64_t w, int64_t h, int64_t sx, int64_t sy, uint8_t target, uint8_t mark,
               std::vector<int64_t>& out)
{
    out.clear();
    const int64_t seed = sy * w + sx;
    if (sx < 0 || sy < 0 || sx >= w || sy >= h || mask[size_t(seed)] != target)
        return;
    mask[size_t(seed)] = mark;
    out.push_back(seed);
    for (size_t head = 0; head < out.size(); ++head) {
        const int64_t i = out[head], x = i % w, y = i / w;
        const int64_t nb[4] = {x > 0 ? i - 1 : -1, x < w - 1 ? i + 1 : -1, y > 0 ? i - w : -1, y < h - 1 ? i + w : -1};
        for (int64_t n : nb)
            if (n >= 0 && mask[size_t(n)] == target) {
                mask[size_t(n)] = mark;
                out.push_back(n);
            }
    }
}
} // namespace

statusT seqWatershedParticles(WatershedParticleRequest& request)
{
    WatershedSegmentationResultRoi* result = request.result;
    if (!result)
        return kErrGeneral;
    result->particles.clear();
    ParticleSet set;
    try {
        set.particles.reserve(100000);
    } catch (const std::bad_alloc&) {
        // Grows as needed.
    }
    if (const int st = Watershed<float>::segment(request.plane, set, &result->lines))
        return st;
    const int64_t w = request.plane.w_, h = request.plane.h_;
    const float* values = request.plane.data();
    std::mutex lock;
    statusT status = 0;
    dispatch_apply(set.particles.size(), dispatch_get_global_queue(0, 0), [&](size_t r) {
        const ParticleRecord& rec = set.particles[r];
        std::vector<int64_t> pixels;
        try {
            pixels.reserve(1000);
            wsegFlood(set.mask, w, h, rec.x, rec.y, 2, 0, pixels);
        } catch (const std::bad_alloc&) {
            std::lock_guard<std::mutex> g(lock);
            status = kErrNoMemory;
            return;
        }
        // A value that is not a number never reaches the minimum.
        int64_t kept = 0;
        for (int64_t i : pixels)
            if (double(values[i]) >= request.minIntensity)
                ++kept;
        if (kept < request.minPixN || kept == 0)
            return;
        auto p = std::make_unique<WatershedSegmentationResultRoi::Particle>();
        p->pixels.reserve(size_t(kept));
        double sum = 0, minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (int64_t i : pixels) {
            const double v = values[i];
            if (!(v >= request.minIntensity))
                continue;
            const int32_t x = int32_t(i % w), y = int32_t(i / w);
            if (p->pixels.empty()) {
                minX = maxX = x;
                minY = maxY = y;
                p->minValue = p->maxValue = v;
            } else {
                minX = std::min<double>(minX, x);
                maxX = std::max<double>(maxX, x);
                minY = std::min<double>(minY, y);
                maxY = std::max<double>(maxY, y);
                p->minValue = std::min(p->minValue, v);
                p->maxValue = std::max(p->maxValue, v);
            }
            p->pixels.push_back({x, y, v});
            sum += v;
        }
        p->mean = sum / double(p->pixels.size());
        p->minX = saturatingTrunc<int32_t>(minX);
        p->maxX = saturatingTrunc<int32_t>(maxX);
        p->minY = saturatingTrunc<int32_t>(minY);
        p->maxY = saturatingTrunc<int32_t>(maxY);
        std::lock_guard<std::mutex> g(lock);
        result->particles.push_back(std::move(p));
    });
    return status;
}

QString seqWatershedPrefPrefix(int32_t which)
{
    return which != 0 ? QStringLiteral("Watershed_histoSize_") : QStringLiteral("Watershed_histoIntensity_");
}

SeqWatershedSegmentation::SeqWatershedSegmentation(SeqImage* seq) : img(seq) {}

SeqWatershedSegmentation::ShownPlane SeqWatershedSegmentation::shownPlane(int32_t channel) const
{
    ShownPlane out;
    out.plane = std::max(channel, 0);
    const auto* disk = dynamic_cast<const SeqImageOnDisk*>(img);
    if (!disk || disk->isSparse()) {
        if (img) {
            out.displayMin = img->channelDisplayMin(out.plane);
            out.displayMax = img->channelDisplayMax(out.plane);
        }
        return out;
    }
    const int mode = disk->dispMode;
    const int64_t channels = std::max<int64_t>(disk->chanN, 1);
    // The Mask display draws its mask over the channels' counts, and the RGB display each
    // channel's counts in its colour: what is segmented there is the channel's stored plane.
    const bool everyChannel = mode == dispModes::kRaw || mode == dispModes::kMerge || mode == dispModes::kRGB ||
                              mode == dispModes::kMask;
    const int64_t planes = everyChannel ? channels : std::max(dispModes::planeCount(mode, channels, disk->ratio), 1);
    out.mode = mode == dispModes::kMask ? int(dispModes::kRaw) : mode;
    out.plane = int32_t(std::clamp<int64_t>(channel, 0, planes - 1));
    // The record the display draws with now (what the side panel shows and edits); the stored
    // parameter record follows it only when the file's parameters are written.
    if (const DispLutRecord* r = disk->curDispRecord) {
        out.displayMin = r->dispMin;
        out.displayMax = r->dispMax;
    }
    return out;
}

void SeqWatershedSegmentation::loadSettings(int32_t channel)
{
    minPixN = Pref(QStringLiteral("Watershed_minPixN")).intValue(5);
    minIntensity = img ? shownPlane(channel).displayMin : 0.0;
    cutAboveDisplayRange = Pref(QStringLiteral("Watershed_cutAboveDisplayRange")).getBool(false);
    showBoundary = Pref(QStringLiteral("Watershed_showBoundary")).getBool(false);
    markAlpha = Pref(QStringLiteral("Watershed_markColorTransparency")).floatValue(0.3f);
    // The colour as its three 16-bit components; red when missing or not three numbers.
    const QVariantList c = Pref(QStringLiteral("Watershed_markColor"))
                               .valueWithDefault(QVariantList{65535, 0, 0})
                               .toList();
    if (c.size() == 3)
        markColour = RGBColor{uint16_t(std::clamp(c[0].toInt(), 0, 65535)), uint16_t(std::clamp(c[1].toInt(), 0, 65535)),
                              uint16_t(std::clamp(c[2].toInt(), 0, 65535))};
}

void SeqWatershedSegmentation::storeSettings() const
{
    Pref(QStringLiteral("Watershed_minIntensity")).setValue(double(float(minIntensity)));
    Pref(QStringLiteral("Watershed_minPixN")).setValue(qlonglong(minPixN));
    Pref(QStringLiteral("Watershed_cutAboveDisplayRange")).setValue(cutAboveDisplayRange);
}

void SeqWatershedSegmentation::storeDisplaySettings() const
{
    Pref(QStringLiteral("Watershed_markColor"))
        .setValue(QVariantList{int(markColour.red), int(markColour.green), int(markColour.blue)});
    Pref(QStringLiteral("Watershed_markColorTransparency")).setValue(double(float(markAlpha)));
    Pref(QStringLiteral("Watershed_showBoundary")).setValue(showBoundary);
}

void SeqWatershedSegmentation::analyze(int32_t channel)
{
    if (!img)
        return;
    SeqFrameGeometry g;
    const bool geometry = img->frameGeometry(&g) && !g.subregions.empty();
    if (img->roiList.count() == 0 && geometry) {
        const rectT<int>& s = g.subregions[0];
        const rectT<double> r(double(s.minX()) * g.binning.x, double(s.minY()) * g.binning.y,
                              double(std::abs(s.s.x)) * g.binning.x, double(std::abs(s.s.y)) * g.binning.y);
        roiSetAddRect(img, &r, -1);
    }
    const int64_t n = img->roiList.count();
    result.resize(size_t(n));
    for (auto& r : result)
        if (!r)
            r = std::make_unique<WatershedSegmentationResultRoi>();
    scatter.resize(std::min<size_t>(scatter.size(), size_t(n)));
    const ShownPlane shown = shownPlane(channel);
    const double displayMax = shown.displayMax;
    const vec2<int> bin = geometry ? g.binning : vec2<int>(1, 1);
    const auto* disk = dynamic_cast<const SeqImageOnDisk*>(img);
    const bool isSparse = disk && disk->isSparse();
    bool first = true;
    for (int64_t i = 0; i < n; ++i) {
        // The ROI's rectangle in frame pixels; the pixel walk answers offsets in its sub-region.
        const rectT<int> r = wsegNormalized(seqImageRoiRectInt(img, int32_t(i), -1));
        const int32_t sub = geometry ? img->subregionOfRoi(int32_t(i), img->currentFrame) : -1;
        // A sparse image has no pixel grid to segment: its ROIs collect nothing.
        if (isSparse || sub < 0 || size_t(sub) >= g.subregions.size())
            continue;
        const rectT<int> area = wsegNormalized(g.subregions[size_t(sub)]);
        // The rectangle in binned pixels: from its origin's pixel to the pixel holding its far edge.
        const int64_t bx = std::max(bin.x, 1), by = std::max(bin.y, 1);
        const int64_t ox = r.o.x / bx, oy = r.o.y / by;
        const int64_t w = std::max<int64_t>((int64_t(r.o.x) + r.s.x + bx - 1) / bx - ox, 1);
        const int64_t h = std::max<int64_t>((int64_t(r.o.y) + r.s.y + by - 1) / by - oy, 1);
        WatershedParticleRequest request;
        request.result = result[size_t(i)].get();
        request.minPixN = minPixN;
        request.minIntensity = float(minIntensity);
        request.cutAboveDisplayRange = cutAboveDisplayRange;
        if (w <= 0 || h <= 0 || request.plane.setShape(w, h, true) != 0)
            continue;
        const int64_t collected = seqImageForEachRoiPixel(
            img, int32_t(i),
            [&](int64_t index, double v) {
                const int64_t x = area.o.x + index % std::max(area.s.x, 1) - ox;
                const int64_t y = area.o.y + index / std::max(area.s.x, 1) - oy;
                if (x < 0 || y < 0 || x >= w || y >= h)
                    return;
                if (cutAboveDisplayRange && v > displayMax)
                    v = displayMax;
                request.plane.data()[y * w + x] = float(v);
            },
            -1, shown.plane, shown.mode);
        if (collected <= 0)
            continue;
        seqWatershedParticles(request);
        if (first) {
            scatter.clear();
            first = false;
        }
        Series s;
        s.roi = i;
        for (const auto& p : request.result->particles) {
            s.x.push_back(p->mean);
            s.y.push_back(double(p->pixels.size()));
        }
        scatter.push_back(std::move(s));
    }
}

void SeqWatershedSegmentation::fillHistogram(graph::Histogram& h, int32_t which)
{
    for (auto& r : result)
        r->measure = which;
    h.reset(int64_t(result.size()), false);
    for (size_t s = 0; s < result.size(); ++s)
        for (const auto& p : result[s]->particles)
            h.addValue(int64_t(s), which == 0 ? p->mean : double(p->pixels.size()));
    h.updatePlot();
}

bool SeqWatershedSegmentation::fillParticleHistogram(graph::Histogram& h, const WatershedSegmentationResultRoi::Particle& p)
{
    const int64_t n = std::max<int64_t>(h.binCount, 1);
    const double width = (p.maxValue - p.minValue) / double(n);
    // One value throughout: no range to bin over; the plot shows no bins.
    if (!(width > 0) || !std::isfinite(width)) {
        h.reset(1, false);
        h.updatePlot();
        return false;
    }
    h.binWidth = width;
    if (h.xAxis)
        h.xAxis->setRange(p.minValue, p.minValue + width * double(n));
    h.reset(1, false);
    for (const auto& px : p.pixels)
        h.addValue(0, px.value);
    h.updatePlot();
    return true;
}

int32_t SeqWatershedSegmentation::particleAt(int32_t roi, int32_t x, int32_t y) const
{
    if (roi < 0 || size_t(roi) >= result.size())
        return -1;
    const auto& ps = result[size_t(roi)]->particles;
    for (size_t j = 0; j < ps.size(); ++j)
        for (const auto& px : ps[j]->pixels)
            if (px.x == x && px.y == y)
                return int32_t(j);
    return -1;
}

vec2<int> SeqWatershedSegmentation::hoverPixel(double mx, double my, double m, double r, vec2<int> o)
{
    if (m == 0 || r == 0)
        return vec2<int>(-1, -1);
    return vec2<int>(saturatingTrunc<int>(mx * 100.0 / m - o.x), saturatingTrunc<int>(my * 10000.0 / (m * r) - o.y));
}

bool SeqWatershedSegmentation::setHover(int32_t roi, int32_t particle)
{
    if (roi == roiOfMouse && particle == particleOfMouse)
        return false;
    roiOfMouse = roi;
    particleOfMouse = particle;
    return true;
}

rectT<double> SeqWatershedSegmentation::highlightRect(int32_t roi, int32_t particle, vec2<int> o, double m,
                                                      double r) const
{
    if (roi < 0 || size_t(roi) >= result.size() || particle < 0
        || size_t(particle) >= result[size_t(roi)]->particles.size())
        return rectT<double>(0, 0, 0, 0);
    const auto& p = *result[size_t(roi)]->particles[size_t(particle)];
    SeqFrameGeometry g;
    const int b = img && img->frameGeometry(&g) ? std::max(g.binning.x, g.binning.y) : 1;
    return rectT<double>(double(o.x + p.minX - b) * m / 100, double(o.y + p.minY - b) * m * r / 10000,
                         double(p.maxX - p.minX + 2 * b) * m / 100, double(p.maxY - p.minY + 2 * b) * m * r / 10000);
}

std::vector<SeqWatershedSegmentation::OverlayRect> SeqWatershedSegmentation::overlay(vec2<double> offset) const
{
    std::vector<OverlayRect> out;
    if (!img || result.empty() || int64_t(result.size()) != img->roiList.count())
        return out;
    SeqFrameGeometry g;
    const vec2<int> gb = img->frameGeometry(&g) ? g.binning : vec2<int>(1, 1);
    const vec2<int> b(std::max(gb.x, 1), std::max(gb.y, 1));
    for (size_t i = 0; i < result.size(); ++i) {
        const rectT<int> r = wsegNormalized(seqImageRoiRectInt(img, int32_t(i), -1));
        // The pass counts the particles' pixels from the binned pixel holding the ROI's origin:
        // they are drawn from that pixel's corner, on the pixels they are.
        const double ox = double(r.o.x / b.x * b.x) + offset.x, oy = double(r.o.y / b.y * b.y) + offset.y;
        const auto& ps = result[i]->particles;
        for (size_t j = 0; j < ps.size(); ++j) {
            const int kind = int32_t(i) == roiOfMouse && int32_t(j) == particleOfMouse ? 1 : 0;
            for (const auto& px : ps[j]->pixels)
                out.push_back({rectT<double>(px.x * b.x + ox, px.y * b.y + oy, b.x, b.y), kind});
        }
        if (showBoundary) {
            const matT<unsigned char>& l = result[i]->lines;
            for (int64_t y = 0; y < l.h_; ++y)
                for (int64_t x = 0; x < l.w_; ++x)
                    if (l.data()[y * l.w_ + x])
                        out.push_back({rectT<double>(double(x * b.x) + ox, double(y * b.y) + oy, b.x, b.y), 2});
        }
    }
    return out;
}

vec2<double> SeqWatershedSegmentation::mapPoint(vec2<double> p, rectT<double> s, rectT<double> d)
{
    s = wsegNormalized(s);
    d = wsegNormalized(d);
    const double x = s.s.x == 0 ? 0 : (p.x - s.o.x) * d.s.x / s.s.x + d.o.x;
    const double y = s.s.y == 0 ? 0 : (p.y - s.o.y) * d.s.y / s.s.y + d.o.y;
    return vec2<double>(x, y);
}

RGBColor SeqWatershedSegmentation::seriesColour(int64_t roi) const
{
    if (img && roi >= 0 && size_t(roi) < img->roiColors.size())
        return img->roiColors[size_t(roi)];
    return RGBColor{61440, 0, 0};
}
