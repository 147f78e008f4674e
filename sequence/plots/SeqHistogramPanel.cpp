#include "sequence/plots/SeqHistogramPanel.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/pixelValue.h"
#include "core/pref.h"
#include "image/core/displayModes.h"
#include "sequence/measure/roiPixelMask.h"

#include <algorithm>
#include <cmath>

namespace {

bool histKnownType(int t) { return t >= 1 && t <= 7; }

} // namespace

int64_t seqImageForEachRoiPixel(SeqImage* seq, int32_t roi, const std::function<void(int64_t, double)>& fn,
                                int64_t frame, int32_t channel, int dispMode)
{
    SeqFrameGeometry g;
    if (!seq || !seq->frameGeometry(&g) || g.subregions.empty() || !histKnownType(g.pixelType))
        return 0;
    if (frame < 0)
        frame = seq->currentFrame;
    const int64_t z = seq->currentZSlice();
    const bool valid = roi >= 0 && roi < seq->roiList.count();
    int64_t visited = 0;
    const auto* disk = dynamic_cast<const SeqImageOnDisk*>(seq);
    if (disk && disk->isSparse()) {
        const int64_t points = std::min<int64_t>(int64_t(disk->sparsePixels.size() / 3), g.pixelsPerFrame);
        auto walk = [&](int64_t f, const rectT<int>* keep) {
            const auto* data = static_cast<const unsigned char*>(seq->frameChannelData(f, channel, z));
            if (!data)
                return;
            for (int64_t i = 0; i < points; ++i) {
                const int x = disk->sparsePixels[size_t(3 * i)], y = disk->sparsePixels[size_t(3 * i + 1)];
                if (keep && (x < keep->minX() || x > keep->maxX() || y < keep->minY() || y > keep->maxY()))
                    continue;
                fn(i, storedPixelValue(data, g.pixelType, i));
                ++visited;
            }
        };
        if (valid) {
            const rectT<int> r = seqImageRoiRectInt(seq, roi, frame);
            const rectT<int> keep(r.o.x / g.binning.x, r.o.y / g.binning.y, r.s.x / g.binning.x, r.s.y / g.binning.y);
            walk(frame, &keep);
        } else {
            for (int64_t f = 0; f < g.frameCount; ++f)
                walk(f, nullptr);
        }
        return visited;
    }
    int64_t sub = 0;
    if (valid) {
        sub = seq->subregionOfRoi(roi, frame);
        if (sub < 0)
            return 0;
    }
    const rectT<int>& rect = g.subregions[size_t(sub)];
    const int64_t pixels = int64_t(std::abs(rect.s.x)) * std::abs(rect.s.y);
    const unsigned char* block = nullptr;
    heapT<float> shown;
    int pixelType = g.pixelType;
    auto* onDisk = dynamic_cast<SeqImageOnDisk*>(seq);
    if (dispMode >= 0 && onDisk) {
        // The sub-region as the display mode shows it in the panel.
        const void* p = nullptr;
        // The RGB display shows each channel's stored plane in its panel, as the raw display
        // does; the display-mode copy has no RGB case and would leave every panel empty.
        const int fetchMode = dispMode == dispModes::kRGB ? dispModes::kRaw : dispMode;
        if (onDisk->copyDispModeFrame(fetchMode, frame, int(sub), channel, &p, shown, &pixelType) != 0 || !p ||
            !histKnownType(pixelType))
            return 0;
        block = static_cast<const unsigned char*>(p);
    } else {
        const auto* data = static_cast<const unsigned char*>(seq->frameChannelData(frame, channel, z));
        if (!data)
            return 0;
        // The sub-regions lie one after another in the frame's data.
        int64_t base = 0;
        for (int64_t k = 0; k < sub; ++k)
            base += int64_t(std::abs(g.subregions[size_t(k)].s.x)) * std::abs(g.subregions[size_t(k)].s.y);
        const int size = g.pixelType == 1 || g.pixelType == 7 ? 1 : g.pixelType == 6 ? 4 : 2;
        block = data + base * size;
    }
    if (!valid) {
        for (int64_t i = 0; i < pixels; ++i)
            fn(i, storedPixelValue(block, pixelType, i));
        return pixels;
    }
    Roi::Element* e = seq->roiList.elementAt(roi)->elementAt(frame);
    if (!e)
        return 0;
    const listT<int>* list = roiPixelMaskCached(e, seq->ovalRois, &g.binning, &rect, nullptr);
    if (!list)
        return 0;
    for (int64_t k = 0; k < list->count(); ++k) {
        const int64_t i = list->data()[k];
        if (i < 0 || i >= pixels)
            continue;
        fn(i, storedPixelValue(block, pixelType, i));
        ++visited;
    }
    return visited;
}

int64_t seqHistogramDataSets(int64_t roiCount, bool entireImage)
{
    if (entireImage)
        return 1;
    return roiCount >= 2 ? roiCount : 1;
}

bool seqHistogramIntegerBins(bool ratioDisplay, int pixelType) { return !ratioDisplay && pixelType != 6; }

bool seqHistogramLoadPanel(SeqImage* seq, graph::Histogram& h, int32_t panel, int64_t panelCount, bool entireImage,
                           bool ratioDisplay)
{
    if (!seq || panel < 0 || panel >= panelCount)
        return false;
    SeqFrameGeometry g;
    const int pixelType = seq->frameGeometry(&g) ? g.pixelType : seq->pixelType;
    // The values are those the display mode shows in the panel (the ratio modes give floats).
    auto* disk = dynamic_cast<SeqImageOnDisk*>(seq);
    const int mode = disk && !disk->isSparse() ? disk->dispMode : -1;
    const int64_t rois = seq->roiList.count();
    const int64_t sets = seqHistogramDataSets(rois, entireImage);
    h.reset(sets, seqHistogramIntegerBins(ratioDisplay, pixelType));
    for (int64_t d = 0; d < sets; ++d) {
        const int32_t roi = entireImage || rois == 0 ? -1 : int32_t(d);
        seqImageForEachRoiPixel(seq, roi, [&](int64_t, double v) { h.addValue(d, v); }, -1, panel, mode);
    }
    h.updatePlot();
    Pref(QStringLiteral("SeqImageHistogram_winN")).setValue(qlonglong(h.binCount));
    return true;
}

std::vector<graph::Color> seqHistogramColors(const SeqImage* seq, bool entireImage)
{
    std::vector<graph::Color> out;
    if (!seq || entireImage)
        return out;
    const int64_t rois = seq->roiList.count();
    for (int64_t k = 0; k < rois; ++k) {
        const RGBColor c = size_t(k) < seq->roiColors.size() ? seq->roiColors[size_t(k)] : RGBColor{61440, 0, 0};
        out.push_back(graph::Color::rgb16(c.red, c.green, c.blue));
    }
    return out;
}

SeqHistogramLut seqHistogramLutOf(SeqImage* seq, int32_t panel)
{
    SeqHistogramLut out;
    auto* disk = dynamic_cast<SeqImageOnDisk*>(seq);
    if (!disk) {
        // An image without display records: its stored view of the channel.
        if (seq) {
            const int c = std::clamp(panel, 0, 3);
            out.lo = seq->channelDisplayMin(c);
            out.hi = seq->channelDisplayMax(c);
        }
        return out;
    }
    const int kept = disk->lutChannel;
    disk->setLutChannel(panel);
    if (const DispLutRecord* r = disk->curDispRecord) {
        out.lo = r->dispMin;
        out.hi = r->dispMax;
        out.inverted = r->inverted;
    }
    out.lutId = disk->curLutID != 0 ? disk->curLutID : 8000;
    disk->setLutChannel(kept);
    return out;
}

std::vector<SeqHistogramLutStep> seqHistogramLutSteps(double lo, double hi, double start, double length,
                                                      double pixelStart, double pixelLength, bool inverted)
{
    std::vector<SeqHistogramLutStep> out;
    const auto pos = [&](double v) { return length == 0 ? pixelStart : pixelStart + (v - start) * pixelLength / length; };
    const double left = std::min(pixelStart, pixelStart + pixelLength);
    const double right = std::max(pixelStart, pixelStart + pixelLength);
    const double p0 = pos(lo), p1 = pos(hi);
    if (!std::isfinite(p0) || !std::isfinite(p1))
        return out;
    for (int k = 0; k < 256; ++k) {
        double x0 = p0 + double(k) * (p1 - p0) / 255.0;
        double x1 = p0 + double(k + 1) * (p1 - p0) / 255.0 + 1;
        if (k == 0)
            x0 = left;
        if (k == 255)
            x1 = std::max(x1, right);
        if (x0 >= right)
            break;
        // A step that begins before the axis is drawn from the axis's left end, so that the
        // strip has no gap when the axis starts inside the range.
        if (x1 <= left)
            continue;
        x0 = std::max(x0, left);
        x1 = std::min(x1, right);
        if (x1 <= x0)
            continue;
        out.push_back({x0, x1, inverted ? 255 - k : k});
    }
    return out;
}
