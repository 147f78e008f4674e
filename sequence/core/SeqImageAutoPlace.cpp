#include "sequence/core/SeqImageAutoPlace.h"

#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "sequence/roi/Watershed.h"
#include "core/pref.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

SeqAutoPlaceRoiWatershed::SeqAutoPlaceRoiWatershed(SeqImage* seq) : seq_(seq)
{
    // The settings exist before the dialog shows them.
    Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_minPixN")).intValue(20);
    Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_sd")).floatValue(2.0f);
    if (!seq_)
        return;
    channels_ = std::max<int64_t>(seq_->channelCount(), 1);
    for (int64_t i = 0; i < seq_->roiList.count(); ++i)
        saved_.add(*seq_->roiList.elementAt(i));
    const int64_t stored = Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_chan")).intValue(0);
    setChannel(std::clamp<int64_t>(stored, 0, channels_ - 1));
}

SeqAutoPlaceRoiWatershed::~SeqAutoPlaceRoiWatershed()
{
    Pref(QStringLiteral("SeqImageAutoPlaceRoiWatershed_chan")).setValue(qlonglong(channel_));
}

bool SeqAutoPlaceRoiWatershed::channelChoiceShown() const { return channels_ >= 2; }

int64_t SeqAutoPlaceRoiWatershed::setChannel(int64_t c)
{
    channel_ = std::clamp<int64_t>(c, 0, channels_ - 1);
    plane_ = matT<float>();
    SeqFrameGeometry g;
    if (!seq_ || !seq_->frameGeometry(&g) || g.subregions.empty())
        return 0;
    const rectT<int>& r = g.subregions[0];
    const void* data = seq_->frameChannelData(seq_->currentFrame, channel_, 0);
    if (data)
        planeAsFloat(g.pixelType, data, std::abs(r.s.x), std::abs(r.s.y), plane_);
    return int64_t(std::trunc(seq_->channelDisplayMin(int(std::min<int64_t>(channel_, 3)))));
}

double SeqAutoPlaceRoiWatershed::thresholdFromStatistics(double f) const
{
    const int64_t n = plane_.count();
    if (n == 0)
        return 0;
    double s = 0, s2 = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double v = plane_.data()[i];
        s += v;
        s2 += v * v;
    }
    const double m = s / double(n);
    const double sd = std::sqrt(std::max(0.0, (s2 - s * s / double(n)) / double(n)));
    return m - f * sd;
}

int64_t SeqAutoPlaceRoiWatershed::place(int32_t w, int32_t h, double threshold, int64_t minPixels)
{
    if (!seq_)
        return 0;
    while (seq_->roiList.count() > 0)
        seq_->roiList.deleteAt(seq_->roiList.count() - 1);
    w = std::max(w, 1);
    h = std::max(h, 1);
    seqRoiGlobals().clickSize = vec2<int>(w, h);
    SeqFrameGeometry g;
    if (!seq_->frameGeometry(&g) || g.subregions.empty() || plane_.count() == 0)
        return 0;
    ParticleSet particles;
    matT<uint8_t> lines;
    if (Watershed<float>::segment(plane_, particles, &lines) != 0)
        return 0;
    const int64_t W = plane_.w_, H = plane_.h_;
    const rectT<int>& area = g.subregions[0];
    const vec2<int> bin = g.binning;
    SeqImageRoiEditor editor(seq_);
    std::vector<std::pair<int32_t, int32_t>> stack;
    for (const ParticleRecord& p : particles.particles) {
        if (p.count < minPixels)
            continue;
        // The particle's pixels: a flood from its seed through the basin pixels (0) of the line
        // mask, marked 2, on a stack that grows as needed. Of equal brightest values the first in
        // raster order wins, so a saturated peak centres its ROI on the same pixel whatever the
        // order of the flood.
        int64_t best = -1;
        float bestValue = 0;
        uint8_t* const line = lines.data();
        const float* const value = plane_.data();
        if (line[p.y * W + p.x] != 0)
            continue;
        line[p.y * W + p.x] = 2;
        // Each pixel's column and row ride on the stack: no division per pixel.
        stack.assign(1, {p.x, p.y});
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            const int64_t i = int64_t(y) * W + x;
            const float v = value[i];
            if (best < 0 || v > bestValue || (v == bestValue && i < best)) {
                best = i;
                bestValue = v;
            }
            if (x > 0 && line[i - 1] == 0) {
                line[i - 1] = 2;
                stack.push_back({x - 1, y});
            }
            if (x + 1 < W && line[i + 1] == 0) {
                line[i + 1] = 2;
                stack.push_back({x + 1, y});
            }
            if (y > 0 && line[i - W] == 0) {
                line[i - W] = 2;
                stack.push_back({x, y - 1});
            }
            if (y + 1 < H && line[i + W] == 0) {
                line[i + W] = 2;
                stack.push_back({x, y + 1});
            }
        }
        if (best < 0)
            continue;
        const int64_t bx = best % W, by = best / W;
        const uint64_t* maskBits = seq_->mask.bitPlane(0);
        if (maskBits && seq_->mask.bit(0, by * std::abs(int64_t(area.s.x)) + bx))
            continue;
        if (!(double(bestValue) > threshold))
            continue;
        const int64_t ox = area.minX(), oy = area.minY();
        const double x = double(bx + ox) * bin.x, y = double(by + oy) * bin.y;
        const int64_t rw = int64_t(w) * bin.x, rh = int64_t(h) * bin.y;
        editor.addRectRoi(rectT<double>(x - double(rw / 2), y - double(rh / 2), double(rw), double(rh)));
    }
    return seq_->roiList.count();
}

void SeqAutoPlaceRoiWatershed::accept()
{
    if (!seq_)
        return;
    seq_->notifyRoiValues = true;
    // The image's data changed with its ROIs: the last Analyze run's lines, segments and particles
    // belong to the ROIs just replaced and leave the image (the data-changed step takes them off),
    // before the time courses of the new ROIs are computed.
    seq_->dataChanged();
    seq_->roisChanged();
    seq_->saveBackHeaderNeeded = true;
}

void SeqAutoPlaceRoiWatershed::cancel()
{
    if (!seq_)
        return;
    while (seq_->roiList.count() > 0)
        seq_->roiList.deleteAt(seq_->roiList.count() - 1);
    for (int64_t i = 0; i < saved_.count(); ++i)
        seq_->roiList.add(*saved_.elementAt(i));
}
