#include "sequence/measure/SeqImageParticles3D.h"

#include "sequence/core/SeqImageOffline.h"
#include "image/core/ParticleAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The threshold as the stored elements compare with it: truncated, then inside the type.
template <class T>
T particles3DThreshold(double t)
{
    if constexpr (std::is_floating_point_v<T>) {
        return T(t);
    } else {
        if (std::isnan(t))
            return T(0);
        return T(std::clamp(std::trunc(t), double(std::numeric_limits<T>::lowest()),
                            double(std::numeric_limits<T>::max())));
    }
}

// A whole-number threshold above the type's top value: no pixel of the type reaches it.
template <class T>
bool particles3DThresholdOutOfReach(double t)
{
    if constexpr (std::is_floating_point_v<T>)
        return false;
    else
        return std::trunc(t) > double(std::numeric_limits<T>::max());
}

// One layer of the mask: 1 where the pixel is at or above the threshold.
template <class T>
void particles3DLayer(const void* data, int64_t first, int64_t rowLength, int w, int h, double threshold,
                      unsigned char* layer)
{
    // Held inside the type, such a threshold would become the top value and count the pixels
    // there (256 on 8-bit pixels counted every 255).
    if (particles3DThresholdOutOfReach<T>(threshold))
        return;
    const auto* p = static_cast<const T*>(data);
    const T t = particles3DThreshold<T>(threshold);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            layer[int64_t(y) * w + x] = p[first + int64_t(y) * rowLength + x] >= t ? 1 : 0;
}

} // namespace

Particles3DSettings& particles3DSettings()
{
    static Particles3DSettings s;
    return s;
}

void particles3DFirstUse(const SeqImage* seq, Particles3DSettings* s)
{
    if (!seq || !s || s->thresholdSteps != -1)
        return;
    const double lo = seq->channelDisplayMin(0), hi = seq->channelDisplayMax(0);
    s->lowThreshold = lo;
    s->highThreshold = (lo + hi) / 2;
    s->thresholdSteps = 20;
}

void particles3DLimit(Particles3DSettings* s)
{
    s->thresholdSteps = std::max(s->thresholdSteps, 1);
    s->minParticleVoxels = std::max(s->minParticleVoxels, 1);
    s->sizeBinWidth = std::max(s->sizeBinWidth, 1);
    s->sizeHistogramMax = std::max(s->sizeHistogramMax, s->sizeBinWidth);
}

int32_t particles3DBins(const Particles3DSettings& s)
{
    const int64_t w = std::max(s.sizeBinWidth, 1);
    const int64_t top = std::max<int64_t>(s.sizeHistogramMax, w);
    return int32_t((top + w - 1) / w);
}

int64_t particles3DDepth(const SeqImage* seq)
{
    if (!seq)
        return 0;
    if (seq->zCount >= 2)
        return seq->zCount;
    int64_t lo = 0, hi = 0;
    seq->ratio.dataFrameWindow(&lo, &hi);
    return std::max<int64_t>(0, hi - lo + 1);
}

statusT seqImageParticles3D(SeqImage* seq, const Particles3DSettings& settings, Particles3DResult* out)
{
    SeqFrameGeometry g;
    if (!seq || !out || !seq->frameGeometry(&g))
        return kErrGeneral;
    if (g.sparsePixels)
        return kErrNotSupported;
    const int64_t rois = seq->roiList.count();
    if (rois < 1)
        return errorMessageText(QStringLiteral("No ROI is specified."));
    Particles3DSettings s = settings;
    particles3DLimit(&s);
    out->steps = s.thresholdSteps;
    out->bins = particles3DBins(s);
    try {
        out->histogram.assign(size_t(out->steps) * size_t(out->bins), 0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    const bool zStack = seq->zCount >= 2;
    int64_t lo = 0, hi = 0;
    seq->ratio.dataFrameWindow(&lo, &hi);
    const int64_t depth = particles3DDepth(seq);
    const int64_t currentZ = std::max<int64_t>(0, std::min<int64_t>(g.zCount - 1, seq->currentZSlice()));

    QString& r = out->report;
    r = QStringLiteral("3D particle analysis (particle number report) %1\nthres")
            .arg(QString::fromLatin1(seq->dataID, int(strnlen(seq->dataID, 11))));
    if (rois >= 2)
        for (int64_t k = 0; k < rois; ++k)
            r += QStringLiteral("\tRoi(%1)").arg(k + 1);
    r += QLatin1Char('\n');
    statusT& stopped = out->stopped;
    stopped = 0;
    for (int32_t i = 0; i < s.thresholdSteps && stopped == 0; ++i) {
        const float threshold =
            float(s.lowThreshold + double(i) * (s.highThreshold - s.lowThreshold) / double(s.thresholdSteps));
        r += QString::asprintf("%.3f", double(threshold));
        for (int32_t k = 0; k < rois && stopped == 0; ++k) {
            int32_t sub = -1, first = 0, rowLength = 0;
            rectT<int> rect;
            if (const statusT st = seq->locateRoiInFrame(k, seq->currentFrame, &sub, &first, &rect, &rowLength);
                st != 0 || sub < 0 || size_t(sub) >= g.subregions.size()) {
                stopped = st != 0 ? st : kErrGeneral;
                break;
            }
            // The rectangle lies in its sub-region's block, after the earlier blocks of the plane.
            int64_t start = first;
            for (int32_t b = 0; b < sub; ++b)
                start += std::abs(int64_t(g.subregions[size_t(b)].s.x)) * std::abs(int64_t(g.subregions[size_t(b)].s.y));
            const int w = std::abs(rect.s.x), h = std::abs(rect.s.y);
            if (w > 0 && h > 0 && (start < 0 || start + int64_t(h - 1) * rowLength + w > g.pixelsPerFrame)) {
                stopped = kErrGeneral;
                break;
            }
            ParticleAnalysis pa;
            pa.width = w;
            pa.height = h;
            pa.depth = int32_t(depth);
            pa.volume = cubeT<unsigned char>(vec3<int>(w, h, int(depth)));
            if (int64_t(w) * h * depth > 0 && !pa.volume.data()) {
                stopped = kErrNoMemory;
                break;
            }
            for (int64_t l = depth - 1; l >= 0; --l) {
                unsigned char* layer = pa.volume.data() + l * int64_t(w) * h;
                std::fill(layer, layer + int64_t(w) * h, 0);
                BioImage::DeformCorrectT::ImgBufT entry;
                const void* data = zStack ? seq->frameChannelData(0, 0, l, &entry)
                                          : seq->frameChannelData(lo + l, 0, currentZ, &entry);
                if (!data || w < 1 || h < 1)
                    continue;
                switch (g.pixelType) {
                case 1: particles3DLayer<uint8_t>(data, start, rowLength, w, h, threshold, layer); break;
                case 2: case 4: case 5: particles3DLayer<uint16_t>(data, start, rowLength, w, h, threshold, layer); break;
                case 3: particles3DLayer<int16_t>(data, start, rowLength, w, h, threshold, layer); break;
                case 6: particles3DLayer<float>(data, start, rowLength, w, h, threshold, layer); break;
                case 7: particles3DLayer<int8_t>(data, start, rowLength, w, h, threshold, layer); break;
                default: break;
                }
            }
            if (const statusT st = pa.labelParticles(1, 2); st != 0) {
                stopped = st;
                break;
            }
            int32_t counted = 0;
            for (const ParticleAnalysis::Record& p : pa.particles) {
                const int32_t bin = std::min(p.count / s.sizeBinWidth, out->bins - 1);
                ++out->histogram[size_t(i) * size_t(out->bins) + size_t(std::max(bin, 0))];
                counted += p.count >= s.minParticleVoxels;
            }
            r += QStringLiteral("\t%1").arg(counted);
        }
        r += QLatin1Char('\n');
    }
    // The counts above are all there is: the reader of the Log must not take a cut-off table for
    // the whole analysis.
    if (stopped != 0)
        r += QStringLiteral("incomplete: the counting stopped (error %1); later thresholds and ROIs were not counted\n")
                 .arg(stopped);
    return 0;
}

statusT particles3DHistogramImage(const Particles3DResult& r, std::unique_ptr<SeqImageOnDisk>* made)
{
    if (!made || r.bins < 1 || r.steps < 1 || r.histogram.size() != size_t(r.bins) * size_t(r.steps))
        return kErrGeneral;
    auto image = std::make_unique<SeqImageOffline>(6);
    const std::vector<int32_t>& h = r.histogram;
    const statusT st = image->setupNewImage(vec2<int>(1, 1), 6, r.bins, r.steps, 1, 1, 1,
                                            [&h](SeqImageOnDisk* im) -> statusT {
                                                auto* p = static_cast<float*>(im->rawDataPtr(0, 0, 0));
                                                if (!p)
                                                    return kErrNoMemory;
                                                for (size_t k = 0; k < h.size(); ++k)
                                                    p[k] = float(h[k]);
                                                return 0;
                                            },
                                            nullptr, 0);
    if (st != 0)
        return st;
    image->selectLut(8025, 0);
    // A few bins by a few steps: each cell shown as a 5-point square, so the window opens at
    // five points per bin and per threshold.
    image->setMagnification(500, false);
    *made = std::move(image);
    return 0;
}
