#include "CalcMeanRec.h"

#include "SeqImageOnDisk.h"

#include "qvDispatch.h"
#include "roiPixelMask.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int kRawSeries = 4;

template <class T>
float meanOf(const T* data, const listT<int>& pixels, bool cutoff, T threshold)
{
    double sum = 0;
    int64_t n = 0;
    const int* off = pixels.data();
    for (int64_t i = 0; i < pixels.count(); ++i) {
        const T v = data[off[i]];
        // Written as "not at least" so that a float that is not a number is left out too.
        if (cutoff && !(v >= threshold))
            continue;
        sum += double(v);
        ++n;
    }
    return n ? float(sum / double(n)) : 0.0f;
}

} // namespace

void CalcMeanRec::RoiT::locate(SeqImage* seq, int32_t roi, int64_t frame)
{
    valid = seq->locateRoiInFrame(roi, frame, &subregion, &pixelOffset, &rect, &rowLength, &sparsePoints, nullptr) == 0;
    if (!valid)
        return;
    SeqFrameGeometry g;
    if (seq->frameGeometry(&g))
        for (int32_t n = 0; n < subregion && size_t(n) < g.subregions.size(); ++n)
            pixelOffset += std::abs(g.subregions[size_t(n)].s.x) * std::abs(g.subregions[size_t(n)].s.y);
    subregionMask = nullptr;
}

statusT CalcMeanRec::resizeRoiList(int64_t n)
{
    roiList.setCount(0);
    roiList.setCount(std::max<int64_t>(0, n));
    return 0;
}

statusT CalcMeanRec::setup(SeqImage* s, int64_t f, TimeCourseSeries* series)
{
    seq = s;
    frame = f;
    curRoi = &oneRoi;
    if (!seq || !seq->frameGeometry(&geometry))
        return 256;
    for (int i = 0; i < SeqImage::kSeriesCount; ++i)
        plots[i] = series ? &series[i] : &seq->series[i];
    const uint16_t flags = seq->stored.frameLayoutFlags;
    const int extra = std::popcount(unsigned(flags & 0x1D)) + ((seq->stored.firstF2 && geometry.channels == 1) ? 1 : 0);
    firstDataFrame = extra;
    lastDataFrame = geometry.frameCount - 1 - ((seq->stored.lastF2 && geometry.channels == 1) ? 1 : 0);
    roiCount = int32_t(seq->roiList.count());
    bgIsLastRoi = roiCount >= 2 && (flags & 0x2);
    bool changing = false;
    for (int32_t i = 0; i < roiCount; ++i)
        if (seq->roiList.elementAt(i)->elements.count() > 1)
            changing = true;
    if (changing) {
        resizeRoiList(0);
        return 0;
    }
    resizeRoiList(roiCount);
    for (int32_t i = 0; i < roiCount; ++i)
        roiList.elementAt(i)->locate(seq, i, frame);
    if (roiCount > 0)
        curRoi = roiList.elementAt(0);
    return 0;
}

float CalcMeanRec::roiMean(const ChanT* chan, bool cutoff, bool masked)
{
    if (!curRoi || !curRoi->valid || !chan || !chan->data || roiIndex < 0 || roiIndex >= roiCount)
        return 0.0f;
    if (bgIsLastRoi && roiIndex == roiCount - 1)
        cutoff = false;
    Roi::Element* e = seq->roiList.elementAt(roiIndex)->elementAt(frame);
    if (!e || curRoi->subregion < 0 || size_t(curRoi->subregion) >= geometry.subregions.size())
        return 0.0f;
    const rectT<int>& s = geometry.subregions[size_t(curRoi->subregion)];
    const listT<int>* pixels =
        roiPixelMaskCached(e, seq->ovalRois, &geometry.binning, &s, masked ? curRoi->subregionMask : nullptr);
    if (!pixels || pixels->count() == 0)
        return 0.0f;
    // The offsets count inside the sub-region: start at its first pixel in the frame's data.
    const int64_t base = curRoi->pixelOffset - (int64_t(curRoi->rect.o.x) - s.minX()) -
                         (int64_t(curRoi->rect.o.y) - s.minY()) * curRoi->rowLength;
    const size_t size = SeqImageOnDisk::pixelTypeBytes(chan->pixelType);
    if (!size)
        return 0.0f;   // no mean of an unknown pixel type
    const auto* start = static_cast<const unsigned char*>(chan->data) + base * int64_t(size);
    const float t = chan->cutoff;
    switch (chan->pixelType) {
    case 1:
        return meanOf(reinterpret_cast<const uint8_t*>(start), *pixels, cutoff && t >= 0, uint8_t(int64_t(t)));
    case 2:
    case 4:
    case 5:
        return meanOf(reinterpret_cast<const uint16_t*>(start), *pixels, cutoff && t >= 0, uint16_t(int64_t(t)));
    case 3:
        return meanOf(reinterpret_cast<const int16_t*>(start), *pixels, cutoff, int16_t(int64_t(t)));
    case 6:
        return meanOf(reinterpret_cast<const float*>(start), *pixels, cutoff, t);
    case 7:
        return meanOf(reinterpret_cast<const int8_t*>(start), *pixels, cutoff, int8_t(int64_t(t)));
    default:
        return 0.0f;
    }
}

statusT CalcMeanRec::channelMeanAndBackground(ChanT* chan, int32_t c, float* mean, float* background)
{
    const float m = roiMean(chan, cutoffDimmPixel, seq->ignoreMaskedPixels);
    float bg = 0;
    if (seq->stored.fixedBackgroundOn) {
        bg = (c >= 0 && c < 2) ? float(seq->stored.backgroundValue[c]) : 0.0f;
    } else if (bgIsLastRoi) {
        // The passes measure the ROIs from the last to the first: the background ROI's
        // mean of this frame is already stored when the others need it.
        if (roiIndex == roiCount - 1)
            bg = m;
        else if (c >= 0 && c < kRawSeries && plots[c])
            bg = plots[c]->arrays[0].at(roiCount - 1, frame);
    }
    if (mean)
        *mean = m;
    if (background)
        *background = bg;
    return 0;
}

statusT CalcMeanRec::calcRawMeans()
{
    ChanT chans[kRawSeries];
    const int n = int(std::min<int64_t>(geometry.channels, kRawSeries));
    const int64_t z = std::min<int64_t>(geometry.zCount - 1, 0);
    for (int c = 0; c < n; ++c) {
        chans[c].data = seq->frameChannelData(frame, c, z);
        chans[c].pixelType = geometry.pixelType;
        chans[c].cutoff = float(seq->channelDisplayMin(c));
    }
    return calcRawMeans(chans, n);
}

statusT CalcMeanRec::calcRawMeans(ChanT* chans, int n)
{
    n = std::min(n, kRawSeries);
    for (int32_t r = roiCount - 1; r >= 0; --r) {
        roiIndex = r;
        if (roiList.count() > 0) {
            curRoi = roiList.elementAt(r);
        } else {
            oneRoi.locate(seq, r, frame);
            curRoi = &oneRoi;
        }
        for (int c = 0; c < n; ++c) {
            float mean = 0, bg = 0;
            channelMeanAndBackground(&chans[c], c, &mean, &bg);
            TimeCourseSeries* p = plots[c];
            if (!p || !p->arrays[0].present())
                continue;
            TimeCourseSeries::Values& v = p->arrays[0];
            if (r < v.width && frame >= 0 && frame < v.frames())
                v.values[size_t(frame * v.width + r)] = mean;
            TimeCourseSeries::Values& b = p->arrays[1];
            if (b.present() && r < b.width && frame >= 0 && frame < b.frames())
                b.values[size_t(frame * b.width + r)] = bg;
            if (markUpdated)
                p->updated = true;
        }
    }
    return 0;
}

void calcRawTimeCourses(SeqImage* seq)
{
    SeqFrameGeometry g;
    if (!seq || !seq->frameGeometry(&g))
        return;
    const int64_t frames = g.frameCount;
    const int64_t rois = seq->roiList.count();
    const int channels = int(std::min<int64_t>(g.channels, kRawSeries));
    for (int c = 0; c < SeqImage::kSeriesCount; ++c)
        seq->series[c].allocate(c < channels ? frames : 0, rois, true);
    if (frames < 1 || rois < 1)
        return;
    // A polygon's bounds are refreshed on first use: do it for every shape here, before the
    // frames are spread over threads that would all refresh them at once.
    for (int64_t r = 0; r < rois; ++r) {
        Roi* roi = seq->roiList.elementAt(r);
        for (int64_t k = 0; k < roi->elements.count(); ++k)
            roi->elements.elementAt(k)->bounds();
    }
    // Each frame writes only its own row; the ranges are taken after the pass, so they
    // are the extremes of all values whatever order the frames ran in.
    dispatch_apply(size_t(frames), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [seq](size_t f) {
        CalcMeanRec rec;
        rec.markUpdated = false;
        if (rec.setup(seq, int64_t(f)) == 0)
            rec.calcRawMeans();
    });
    for (int c = 0; c < channels; ++c) {
        TimeCourseSeries& s = seq->series[c];
        if (!s.arrays[0].present())
            continue;
        s.updated = true;
        s.rangeMin = std::numeric_limits<double>::infinity();
        s.rangeMax = -std::numeric_limits<double>::infinity();
        for (float v : s.arrays[0].values) {
            s.rangeMin = std::min(s.rangeMin, double(v));
            s.rangeMax = std::max(s.rangeMax, double(v));
        }
    }
}

void installTimeCourseComputation() { SeqImage::hooks().computeTimeCourses = calcRawTimeCourses; }
