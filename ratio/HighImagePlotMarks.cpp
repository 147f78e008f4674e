#include "ratio/HighImagePlotMarks.h"

#include "core/sprintfNS.h"
#include "ratio/DovekSet.h"
#include "ratio/HighImage.h"
#include "ratio/HighImageBaseline.h"

#include <algorithm>
#include <cmath>
#include <utility>

void highImageReferenceRanges(const HighImageSettings& s, int64_t first, int64_t last, HighImageFrameRange* head,
                              HighImageFrameRange* tail)
{
    const int64_t hs = first + s.base1stLastSqOmitHead;
    const int64_t he = std::max(hs, std::min<int64_t>(int64_t(s.base1stLastSqFr0) - 1, last));
    const int64_t te = last - s.base1stLastSqOmitTail;
    const int64_t ts = std::max(first, std::min<int64_t>(int64_t(s.base1stLastSqFr1) + 1, te));
    if (head)
        *head = {hs, he};
    if (tail)
        *tail = {ts, te};
}

void highImageBandColor(bool dark, double* red, double* green, double* blue)
{
    const double k = dark ? 0.6 : 1.0;
    *red = 52224.0 / 65535.0 * k;
    *green = 65535.0 / 65535.0 * k;
    *blue = 26112.0 / 65535.0 * k;
}

namespace {

// Milliseconds a frame lasts: its lines times the line time, that is the time unit times the
// exposure count; 0 when the image keeps none.
double highFrameDurationMs(const HighImage& im)
{
    const double d = im.timeUnitMs * double(im.stored.durationUnit);
    return d > 0 ? d : 0.0;
}

constexpr RGBColor kRangeGreen{52224, 65535, 26112};

}  // namespace

int32_t ratioPlotColumn(double t, const HighImagePlotArea& area)
{
    const double t0 = 1000.0 * area.s0, t1 = 1000.0 * area.s1;
    const double left = area.rect.o.x + std::min(area.rect.s.x, 0.0);
    const double w = std::floor(std::abs(area.rect.s.x));
    if (t1 == t0 || !(w > 0))
        return int32_t(left);
    return int32_t(std::clamp(left + (t - t0) * w / (t1 - t0), -1e9, 1e9));
}

std::vector<RatioTimeBand> highImageBands(HighImage& im)
{
    std::vector<RatioTimeBand> out;
    const HighImageSettings& s = im.settings;
    if (s.baselineMode < 1 || s.baselineMode > 3)
        return out;
    const auto [first, last] = highDataFrames(im);
    HighImageFrameRange head, tail;
    highImageReferenceRanges(s, first, last, &head, &tail);
    const double d = highFrameDurationMs(im);
    for (const auto& [use, r] : {std::pair{s.useHeadRange, head}, std::pair{s.useTailRange, tail}})
        if (use)
            out.push_back({im.frameTimeSec(r.first), im.frameTimeSec(r.last) + d, kRangeGreen, 3});
    return out;
}

std::vector<RatioTimeBand> dovekBands(DovekImage& im)
{
    std::vector<RatioTimeBand> out;
    const DovekSettings& s = im.settings;
    out.push_back({im.frameTimeSec(s.f0First), im.frameTimeSec(int64_t(s.f0First) + s.f0Count), {47872, 47872, 47872}, 4});
    if (s.useF0Range2)
        out.push_back({im.frameTimeSec(s.f0Range2First), im.frameTimeSec(int64_t(s.f0Range2First) + s.f0Range2Count),
                       {39321, 52428, 65535}, 3});
    if (s.baselineMode == 2 || s.baselineMode == 3) {
        const double interval = double(im.raw.header.frameIntervalMs);
        out.push_back({im.frameTimeSec(im.raw.header.firstFrame), im.frameTimeSec(int64_t(s.base1stLastSqFr0) - 1) + interval,
                       kRangeGreen, 3});
        out.push_back({im.frameTimeSec(int64_t(s.base1stLastSqFr1) + 1), im.frameTimeSec(im.frameCount - 1) + interval,
                       kRangeGreen, 3});
    }
    return out;
}

QStringList ratioBandIgorCommands(const std::vector<RatioTimeBand>& bands, double unitFactor)
{
    QStringList out;
    if (bands.empty())
        return out;
    out << QStringLiteral("SetDrawLayer UserBack");
    for (const RatioTimeBand& b : bands) {
        const QString colour = sprintfNS("%u,%u,%u", unsigned(b.color.red), unsigned(b.color.green), unsigned(b.color.blue));
        out << sprintfNS("SetDrawEnv xcoord=bottom,ycoord=prel,fillfgc=(%@),linethick=0,fillpat=%d", colour, b.fillPattern);
        out << sprintfNS("drawRect %.3g,1,%.3g,0", b.t0 * unitFactor * 0.001, b.t1 * unitFactor * 0.001);
    }
    out << QStringLiteral("SetDrawLayer UserFront");
    return out;
}

HighImagePlotMarks highImagePlotMarks(HighImage& im, int rawChannel, const HighImagePlotArea& area, bool dark,
                                      const std::vector<rectT<int>>& rois, const std::vector<RGBColor>& colors)
{
    HighImagePlotMarks out;
    const HighImageSettings& s = im.settings;
    const int mode = s.baselineMode;
    if (mode < 1 || mode > 6)
        return out;
    highImageBandColor(dark, &out.red, &out.green, &out.blue);
    for (const RatioTimeBand& b : highImageBands(im))
        out.bands.push_back({ratioPlotColumn(b.t0, area), ratioPlotColumn(b.t1, area)});
    // Milliseconds along the axis, pixel columns from the rectangle's left edge.
    const double t0 = 1000.0 * area.s0, t1 = 1000.0 * area.s1;
    const double left = area.rect.o.x + std::min(area.rect.s.x, 0.0);
    const double w = std::floor(std::abs(area.rect.s.x));
    if (!s.keepBaselineFit)
        return out;
    if (rawChannel != 0 && rawChannel != 1) {
        out.noCorrectionNote = s.fitOnly;
        return out;
    }
    const PixelFitChannel& fit = im.baselineFit[rawChannel];
    const rectT<int> region = im.subregionRect(0);
    const int64_t rx = std::min<int64_t>(region.o.x, int64_t(region.o.x) + region.s.x);
    const int64_t ry = std::min<int64_t>(region.o.y, int64_t(region.o.y) + region.s.y);
    const int64_t rw = std::abs(int64_t(region.s.x)), rh = std::abs(int64_t(region.s.y));
    const size_t n = s.eachPixel ? size_t(rw * rh) : 1;
    const int model = (mode - 1) % 3 + 4;
    if (fit.valid.size() != n || fit.a.size() != n || fit.b.size() != n || (model != 4 && fit.c.size() != n))
        return out;
    if (!(w > 0) || rois.empty())
        return out;
    // Each ROI's fitted pixels, clipped to the region, once for every column.
    std::vector<std::vector<size_t>> pixels(rois.size());
    for (size_t k = 0; k < rois.size(); ++k) {
        const rectT<int>& r = rois[k];
        const int64_t x0 = std::max<int64_t>(rx, std::min<int64_t>(r.o.x, int64_t(r.o.x) + r.s.x));
        const int64_t y0 = std::max<int64_t>(ry, std::min<int64_t>(r.o.y, int64_t(r.o.y) + r.s.y));
        const int64_t x1 = std::min<int64_t>(rx + rw, std::max<int64_t>(r.o.x, int64_t(r.o.x) + r.s.x));
        const int64_t y1 = std::min<int64_t>(ry + rh, std::max<int64_t>(r.o.y, int64_t(r.o.y) + r.s.y));
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) {
                const size_t i = n == 1 ? 0 : size_t((y - ry) * rw + (x - rx));
                if (fit.valid[i])
                    pixels[k].push_back(i);
            }
    }
    const int64_t columns = int64_t(w);
    for (int64_t dx = 0; dx < columns; dx += 2) {
        // The fits run over the frame times in seconds, whatever the mode.
        const double t = (t0 + double(dx) * (t1 - t0) / w) * 0.001;
        for (size_t k = 0; k < rois.size(); ++k) {
            double sum = 0;
            for (size_t i : pixels[k])
                sum += baselineModelValue(model, fit.a[i], fit.b[i], model == 4 ? 0.0 : double(fit.c[i]), t);
            const double value = pixels[k].empty() ? 0.0 : sum / double(pixels[k].size());
            const RGBColor c = k < colors.size() ? colors[k] : RGBColor{};
            out.dots.push_back({int32_t(left) + int32_t(dx), value, c});
        }
    }
    return out;
}

