#include "sequence/measure/CalcMeanRec.h"

#include "sequence/core/SeqImageOnDisk.h"

#include "platform/dispatch/qvDispatch.h"
#include "sequence/roi/Roi.h"
#include "sequence/core/pixelValue.h"
#include "sequence/measure/roiPixelMask.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

constexpr int kRawSeries = 4;
static_assert(sizeof(CalcMeanRec::frameEntries) / sizeof(CalcMeanRec::frameEntries[0]) == kRawSeries);

// The sum of a run of integer pixels. Values of at most 16 bits are summed 32,768 at a time in
// 32 bits, which cannot overflow there (32,768 x 65,535 < 2^31) and takes more values per
// instruction than 64-bit sums do; the total is the same exact integer.
template <class T>
int64_t sumOfRun(const T* p, int64_t len)
{
    if constexpr (sizeof(T) <= 2) {
        constexpr int64_t kBlock = 32768;
        int64_t sum = 0;
        for (int64_t k0 = 0; k0 < len; k0 += kBlock) {
            const int64_t k1 = std::min(len, k0 + kBlock);
            int32_t s = 0;
            for (int64_t k = k0; k < k1; ++k)
                s += p[k];
            sum += s;
        }
        return sum;
    } else {
        int64_t s = 0;
        for (int64_t k = 0; k < len; ++k)
            s += p[k];
        return s;
    }
}

// Integer pixels: their sum is exact in 64 bits (and in a double, where the sum was kept before),
// so it is taken in any order, over the runs of consecutive offsets that the rows of a ROI give.
// `runEnds` (may be null) holds where each run of the list ends, as the ROI's pixel cache keeps
// them; without it (or when it does not end with the list) the runs are found here.
template <class T>
float meanOfIntegers(const T* data, const listT<int>& pixels, const std::vector<int32_t>* runEnds, bool cutoff,
                     T threshold)
{
    int64_t sum = 0, n = 0;
    const int* off = pixels.data();
    const int64_t count = pixels.count();
    if (runEnds && (runEnds->empty() || runEnds->back() != count))
        runEnds = nullptr;
    size_t run = 0;
    int64_t stride = 0, last = 0;
    for (int64_t i = 0; i < count;) {
        int64_t j;
        if (runEnds) {
            j = (*runEnds)[run++];
        } else {
            // A run is where off[j] - j stays that of its first pixel: eight offsets at a time,
            // then one by one to its end.
            const int64_t key = int64_t(off[i]) - i;
            j = i + 1;
            while (j + 8 <= count) {
                bool same = true;
                for (int64_t k = 0; k < 8; ++k)
                    same &= int64_t(off[j + k]) - (j + k) == key;
                if (!same)
                    break;
                j += 8;
            }
            while (j < count && int64_t(off[j]) - j == key)
                ++j;
        }
        const T* p = data + off[i];
        const int64_t len = j - i;
        // The rows of a ROI lie a frame row apart, each in lines of its own: asking for the rows
        // a few ahead keeps several of them on their way from memory at once.
        if (i > 0) {
            stride = off[i] - last;
            const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + uintptr_t(4 * stride) * sizeof(T);
            __builtin_prefetch(reinterpret_cast<const void*>(ahead));
            __builtin_prefetch(reinterpret_cast<const void*>(ahead + uintptr_t(len - 1) * sizeof(T)));
        }
        last = off[i];
        if (!cutoff) {
            sum += sumOfRun(p, len);
            n += len;
        } else {
            int64_t s = 0, m = 0;
            for (int64_t k = 0; k < len; ++k) {
                const bool in = p[k] >= threshold;
                s += in ? int64_t(p[k]) : 0;
                m += in;
            }
            sum += s;
            n += m;
        }
        i = j;
    }
    return n ? float(double(sum) / double(n)) : 0.0f;
}

template <class T>
float meanOf(const T* data, const listT<int>& pixels, const std::vector<int32_t>* runEnds, bool cutoff, T threshold)
{
    if constexpr (std::is_integral_v<T>)
        return meanOfIntegers(data, pixels, runEnds, cutoff, threshold);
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

// The display minimum as the cutoff of integer pixels of type T: truncated toward zero and kept
// by value, not cut to the element's width (which made 300 on an 8-bit image leave out only the
// values below 44, and 256 none at all). Answers false when the minimum lies above every value
// of the type, so that no pixel counts; a minimum at or below the type's lowest value (or not a
// number) leaves every pixel in, `on` then turned off.
template <class T>
bool integerCutoff(float t, bool* on, T* threshold)
{
    *threshold = std::numeric_limits<T>::lowest();
    if (!*on)
        return true;
    const double d = std::trunc(double(t));
    if (!(d > double(std::numeric_limits<T>::lowest()))) {
        *on = false;
        return true;
    }
    if (d > double(std::numeric_limits<T>::max()))
        return false;
    *threshold = static_cast<T>(d);
    return true;
}

// The display minimum of channel c (0 to 3) as the image shows it now: the channel's raw display
// record. The stored settings keep a copy of it that is brought up to date only when they are
// written, so a minimum just set in the side panel or on the LUT bar was not yet the cutoff.
double displayMinOfChannel(const SeqImage* seq, int c)
{
    if (const auto* disk = dynamic_cast<const SeqImageOnDisk*>(seq); disk && c >= 0 && c < 4)
        return disk->dispLut[c].dispMin;
    return seq->channelDisplayMin(c);
}

} // namespace

void CalcMeanRec::RoiT::locate(SeqImage* seq, int32_t roi, int64_t frame)
{
    valid = seq->locateRoiInFrame(roi, frame, &subregion, &pixelOffset, &rect, &rowLength, &sparsePoints, nullptr) == 0;
    if (!valid)
        return;
    SeqFrameGeometry g;
    const bool sparse = seq->frameGeometry(&g) && g.sparsePixels;
    if (!sparse)
        for (int32_t n = 0; n < subregion && size_t(n) < g.subregions.size(); ++n)
            pixelOffset += std::abs(g.subregions[size_t(n)].s.x) * std::abs(g.subregions[size_t(n)].s.y);
    // The mask's bits are least significant first within each word, so on this little-endian
    // layout they read byte by byte in the same order.
    const auto* disk = dynamic_cast<const SeqImageOnDisk*>(seq);
    subregionMask = sparse || !disk ? nullptr : reinterpret_cast<const unsigned char*>(disk->maskBitsOfRegion(subregion));
}

void CalcMeanRec::selectRoi(int32_t roi)
{
    roiIndex = roi;
    if (allLocated_) {
        curRoi = roi >= 0 && size_t(roi) < located->size() ? &(*located)[size_t(roi)].roi : nullptr;
    } else if (roiList.count() > 0) {
        curRoi = roiList.elementAt(roi);
    } else {
        oneRoi.locate(seq, roi, frame);
        curRoi = &oneRoi;
    }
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
    ratio = &seq->ratio;
    cutoffDimmPixel = ratio->cutoffDimmPixel;
    for (int i = 0; i < SeqImage::kSeriesCount; ++i)
        plots[i] = series ? &series[i] : &seq->series[i];
    const uint16_t flags = seq->stored.frameLayoutFlags;
    const int extra = std::popcount(unsigned(flags & 0x1D)) + ((seq->stored.firstF2 && geometry.channels == 1) ? 1 : 0);
    firstDataFrame = extra;
    lastDataFrame = geometry.frameCount - 1 - ((seq->stored.lastF2 && geometry.channels == 1) ? 1 : 0);
    // The F0 window lies in the data frames of the F0 image, which is the sequence itself.
    int64_t count = 1;
    ratio->f0FrameRange(firstDataFrame, lastDataFrame, &f0From, &count);
    f0To = f0From + count - 1;
    roiCount = int32_t(seq->roiList.count());
    bgIsLastRoi = roiCount >= 2 && (flags & 0x2);
    allLocated_ = false;
    bool changing = false;
    for (int32_t i = 0; i < roiCount; ++i)
        if (seq->roiList.elementAt(i)->elements.count() > 1)
            changing = true;
    if (changing) {
        resizeRoiList(0);
        return 0;
    }
    // Every ROI with the shape it was located for: the copies are read where they are. Making
    // fifty copies for every frame of both passes cost a fifth of a pass over a large stack.
    if (located && located->size() == size_t(roiCount) && roiCount > 0) {
        bool all = true;
        for (int32_t i = 0; i < roiCount && all; ++i) {
            const LocatedRoi& l = (*located)[size_t(i)];
            all = l.element && seq->roiList.elementAt(i)->elementAt(frame) == l.element;
        }
        if (all) {
            resizeRoiList(0);
            allLocated_ = true;
            selectRoi(0);
            return 0;
        }
    }
    resizeRoiList(roiCount);
    for (int32_t i = 0; i < roiCount; ++i) {
        if (located && size_t(i) < located->size()) {
            const LocatedRoi& l = (*located)[size_t(i)];
            if (l.element && seq->roiList.elementAt(i)->elementAt(frame) == l.element) {
                *roiList.elementAt(i) = l.roi;
                continue;
            }
        }
        roiList.elementAt(i)->locate(seq, i, frame);
    }
    if (roiCount > 0)
        curRoi = roiList.elementAt(0);
    return 0;
}

const listT<int>* CalcMeanRec::roiPixels(bool masked, int64_t* baseOut, const std::vector<int32_t>** runEnds)
{
    if (runEnds)
        *runEnds = nullptr;
    if (!curRoi || !curRoi->valid || roiIndex < 0 || roiIndex >= roiCount)
        return nullptr;
    const listT<int>* pixels = nullptr;
    int64_t base = 0;
    if (geometry.sparsePixels) {
        // The stored pixels inside the ROI's rectangle, numbered as the plane lists them;
        // numbers past the plane are not read.
        pixels = &curRoi->sparsePoints;
        const int* n = pixels->data();
        for (int64_t i = 0; i < pixels->count(); ++i)
            if (n[i] < 0 || n[i] >= geometry.pixelsPerFrame)
                return nullptr;
    } else {
        Roi::Element* e = seq->roiList.elementAt(roiIndex)->elementAt(frame);
        if (!e || curRoi->subregion < 0 || size_t(curRoi->subregion) >= geometry.subregions.size())
            return nullptr;
        const rectT<int>& s = geometry.subregions[size_t(curRoi->subregion)];
        pixels = roiPixelMaskCached(e, seq->ovalRois, &geometry.binning, &s, masked ? curRoi->subregionMask : nullptr,
                                    runEnds);
        // The offsets count inside the sub-region: start at its first pixel in the frame's data.
        base = curRoi->pixelOffset - (int64_t(curRoi->rect.o.x) - s.minX()) -
               (int64_t(curRoi->rect.o.y) - s.minY()) * curRoi->rowLength;
    }
    if (!pixels || pixels->count() == 0)
        return nullptr;
    *baseOut = base;
    return pixels;
}

double CalcMeanRec::roiLifetime(int32_t roi)
{
    const auto& lifetime = SeqImage::hooks().roiLifetime;
    auto* disk = dynamic_cast<SeqImageOnDisk*>(seq);
    if (!lifetime || !disk || roi < 0 || roi >= roiCount)
        return 0;
    selectRoi(roi);
    int64_t base = 0;
    const listT<int>* pixels = roiPixels(seq->ignoreMaskedPixels, &base);
    const size_t size = SeqImageOnDisk::pixelTypeBytes(geometry.pixelType);
    const int64_t z = std::max<int64_t>(0, std::min<int64_t>(geometry.zCount - 1, seq->currentZSlice()));
    const auto* first = static_cast<const unsigned char*>(disk->rawDataPtr(0, 0, 0));
    const auto* plane = static_cast<const unsigned char*>(disk->rawDataPtr(frame, 0, z));
    if (!pixels || !size || !first || !plane || plane < first)
        return 0;
    // The photons belong to the stored pixels: indexes from the first stored pixel, uncorrected.
    const int64_t start = int64_t(plane - first) / int64_t(size) + base;
    std::vector<int64_t> indexes(static_cast<size_t>(pixels->count()));
    for (int64_t i = 0; i < pixels->count(); ++i)
        indexes[size_t(i)] = start + pixels->data()[i];
    return lifetime(seq, indexes);
}

float CalcMeanRec::roiMean(const ChanT* chan, bool cutoff, bool masked)
{
    if (!curRoi || !curRoi->valid || !chan || !chan->data || roiIndex < 0 || roiIndex >= roiCount)
        return 0.0f;
    if (bgIsLastRoi && roiIndex == roiCount - 1)
        cutoff = false;
    int64_t base = 0;
    const std::vector<int32_t>* runs = nullptr;
    const listT<int>* pixels = roiPixels(masked, &base, &runs);
    if (!pixels)
        return 0.0f;
    const size_t size = SeqImageOnDisk::pixelTypeBytes(chan->pixelType);
    if (!size)
        return 0.0f;   // no mean of an unknown pixel type
    const auto* start = static_cast<const unsigned char*>(chan->data) + base * int64_t(size);
    const float t = chan->cutoff;
    auto integerMean = [&](auto* typed) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
        T threshold{};
        bool on = cutoff;
        if (!integerCutoff(t, &on, &threshold))
            return 0.0f;   // a minimum above every value the type holds: no pixel counts
        return meanOf(typed, *pixels, runs, on, threshold);
    };
    switch (chan->pixelType) {
    case 1: return integerMean(reinterpret_cast<const uint8_t*>(start));
    case 2:
    case 4:
    case 5: return integerMean(reinterpret_cast<const uint16_t*>(start));
    case 3: return integerMean(reinterpret_cast<const int16_t*>(start));
    case 6:
        return meanOf(reinterpret_cast<const float*>(start), *pixels, runs, cutoff, t);
    case 7: return integerMean(reinterpret_cast<const int8_t*>(start));
    default:
        return 0.0f;
    }
}

namespace {

// How many of the plan's lines are asked for ahead of the span being summed: the lines of the
// ROIs' rows lie a frame row or more apart, where the processor does not foresee them, and 64
// lines (4 KiB) keep enough of them on their way from memory to hide the wait.
constexpr size_t kLinesAhead = 64;

// Each span of the plan with its first pixel in `data`, in the plan's order, the lines ahead
// asked for on the way (when the plan's offsets were made for this element size).
template <class T, class SumSpan>
void walkSpans(const CalcMeanRec::SpanPlan& plan, const T* data, SumSpan sumSpan)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const size_t targets = plan.pixelBytes == sizeof(T) ? plan.ahead.size() : 0;
    const int64_t* ahead = plan.ahead.data();
    size_t reached = 0, asked = 0;
    for (const CalcMeanRec::SpanPlan::Span& s : plan.spans) {
        const int64_t end = (s.start + s.length) * int64_t(sizeof(T));
        while (reached < targets && ahead[reached] < end)
            ++reached;
        for (const size_t until = std::min(targets, reached + kLinesAhead); asked < until; ++asked)
            __builtin_prefetch(bytes + ahead[asked]);
        sumSpan(s, data + s.start);
    }
}

// The means of the plan's ROIs over integer pixels, as meanOfIntegers forms each: the same exact
// sums, only taken span by span down the plane. ROI `whole` (or none, -1) is measured without
// the cutoff.
template <class T>
void integerSpanMeans(const CalcMeanRec::SpanPlan& plan, const T* data, bool cutoff, float t, int32_t whole,
                      float* out)
{
    T threshold{};
    bool on = cutoff;
    const bool counts = integerCutoff(t, &on, &threshold);
    const size_t rois = size_t(plan.roiCount);
    std::vector<int64_t> sums(rois, 0), counted(rois, 0);
    walkSpans(plan, data, [&](const CalcMeanRec::SpanPlan::Span& s, const T* p) {
        const int64_t len = s.length;
        if (!on || s.roi == whole) {
            sums[size_t(s.roi)] += sumOfRun(p, len);
            counted[size_t(s.roi)] += len;
            return;
        }
        int64_t sum = 0, m = 0;
        for (int64_t k = 0; k < len; ++k) {
            const bool in = p[k] >= threshold;
            sum += in ? int64_t(p[k]) : 0;
            m += in;
        }
        sums[size_t(s.roi)] += sum;
        counted[size_t(s.roi)] += m;
    });
    for (size_t r = 0; r < rois; ++r) {
        // A minimum above every value of the type leaves no pixel in, but for the ROI measured whole.
        if (!counts && int32_t(r) != whole)
            continue;
        out[r] = counted[r] ? float(double(sums[r]) / double(counted[r])) : 0.0f;
    }
}

// The means of the plan's ROIs over float pixels: each ROI's pixels summed as doubles in the
// order of its own list, as meanOf sums them (the plan keeps each ROI's spans in that order).
void floatSpanMeans(const CalcMeanRec::SpanPlan& plan, const float* data, bool cutoff, float t, int32_t whole,
                    float* out)
{
    const size_t rois = size_t(plan.roiCount);
    std::vector<double> sums(rois, 0.0);
    std::vector<int64_t> counted(rois, 0);
    walkSpans(plan, data, [&](const CalcMeanRec::SpanPlan::Span& s, const float* p) {
        const bool cut = cutoff && s.roi != whole;
        double sum = sums[size_t(s.roi)];
        int64_t n = counted[size_t(s.roi)];
        for (int64_t k = 0; k < s.length; ++k) {
            const float v = p[k];
            // Written as "not at least" so that a float that is not a number is left out too.
            if (cut && !(v >= t))
                continue;
            sum += double(v);
            ++n;
        }
        sums[size_t(s.roi)] = sum;
        counted[size_t(s.roi)] = n;
    });
    for (size_t r = 0; r < rois; ++r)
        out[r] = counted[r] ? float(sums[r] / double(counted[r])) : 0.0f;
}

} // namespace

bool CalcMeanRec::planSpans(SeqImage* s, const std::vector<LocatedRoi>& located, SpanPlan* plan)
{
    *plan = SpanPlan();
    if (!s || located.empty() || located.size() != size_t(s->roiList.count()) || located.size() > INT32_MAX)
        return false;
    const bool masked = s->ignoreMaskedPixels;
    CalcMeanRec probe;
    probe.located = &located;
    bool ready = false;
    SpanPlan made;
    made.roiCount = int32_t(located.size());
    made.masked = masked;
    for (int32_t r = 0; r < made.roiCount; ++r) {
        const LocatedRoi& l = located[size_t(r)];
        if (!l.element)
            return false;
        // The probe takes ROI r's located copy in the first frame of its shape.
        const int64_t first = std::max<int64_t>(0, l.element->startFrame);
        if (!ready || probe.frame != first) {
            if (probe.setup(s, first) != 0 || probe.geometry.sparsePixels || probe.roiCount != made.roiCount)
                return false;
            ready = true;
        }
        probe.selectRoi(r);
        int64_t base = 0;
        const std::vector<int32_t>* runEnds = nullptr;
        const listT<int>* pixels = probe.roiPixels(masked, &base, &runEnds);
        if (!pixels)
            continue;   // nothing of the ROI to measure: its mean is 0, as roiMean gives it
        const int* off = pixels->data();
        const int64_t count = pixels->count();
        if (runEnds && (runEnds->empty() || runEnds->back() != count))
            runEnds = nullptr;
        size_t run = 0;
        int64_t end = std::numeric_limits<int64_t>::min();
        for (int64_t i = 0; i < count;) {
            int64_t j = i + 1;
            if (runEnds)
                j = (*runEnds)[run++];
            else
                while (j < count && int64_t(off[j]) == int64_t(off[i]) + (j - i))
                    ++j;
            const int64_t start = base + off[i];
            // Each ROI's spans must keep their list order once sorted by start (the float sums
            // depend on it): a list that goes back is left to the ROI-by-ROI walk.
            if (j <= i || j - i > INT32_MAX || start < end)
                return false;
            made.spans.push_back({start, int32_t(j - i), r});
            end = start + (j - i);
            i = j;
        }
    }
    std::stable_sort(made.spans.begin(), made.spans.end(),
                     [](const SpanPlan::Span& a, const SpanPlan::Span& b) { return a.start < b.start; });
    made.pixelBytes = SeqImageOnDisk::pixelTypeBytes(probe.geometry.pixelType);
    if (made.pixelBytes) {
        // Every line of every span: one offset each 64 bytes from its first byte, and its last byte,
        // whatever the plane's alignment.
        const auto size = int64_t(made.pixelBytes);
        for (const SpanPlan::Span& sp : made.spans) {
            const int64_t a = sp.start * size, b = (sp.start + sp.length) * size;
            for (int64_t x = a; x < b; x += 64)
                made.ahead.push_back(x);
            made.ahead.push_back(b - 1);
        }
        std::sort(made.ahead.begin(), made.ahead.end());
        made.ahead.erase(std::unique(made.ahead.begin(), made.ahead.end()), made.ahead.end());
    }
    *plan = std::move(made);
    return true;
}

void CalcMeanRec::spanPlanMeans(const ChanT* chan, float* out) const
{
    std::fill_n(out, std::max<int32_t>(0, roiCount), 0.0f);
    if (!spanPlan || !chan || !chan->data || spanPlan->roiCount != roiCount)
        return;
    const SpanPlan& plan = *spanPlan;
    // The background ROI is measured whole, as roiMean measures it.
    const int32_t whole = bgIsLastRoi ? roiCount - 1 : -1;
    const bool cutoff = cutoffDimmPixel;
    switch (chan->pixelType) {
    case 1: return integerSpanMeans(plan, static_cast<const uint8_t*>(chan->data), cutoff, chan->cutoff, whole, out);
    case 2:
    case 4:
    case 5: return integerSpanMeans(plan, static_cast<const uint16_t*>(chan->data), cutoff, chan->cutoff, whole, out);
    case 3: return integerSpanMeans(plan, static_cast<const int16_t*>(chan->data), cutoff, chan->cutoff, whole, out);
    case 6: return floatSpanMeans(plan, static_cast<const float*>(chan->data), cutoff, chan->cutoff, whole, out);
    case 7: return integerSpanMeans(plan, static_cast<const int8_t*>(chan->data), cutoff, chan->cutoff, whole, out);
    default: return;   // no mean of an unknown pixel type
    }
}

statusT CalcMeanRec::channelMeanAndBackground(ChanT* chan, int32_t c, float* mean, float* background)
{
    const float m = roiMean(chan, cutoffDimmPixel, seq->ignoreMaskedPixels);
    const float bg = backgroundOf(c, m);
    if (mean)
        *mean = m;
    if (background)
        *background = bg;
    return 0;
}

float CalcMeanRec::backgroundOf(int32_t c, float m)
{
    float bg = 0;
    if (seq->stored.fixedBackgroundOn) {
        // A single-channel image with F2 frames holds its second wavelength in them: those
        // frames take the second channel's background value.
        int32_t index = c;
        if (!inF0Mode() && geometry.channels == 1) {
            const int64_t f2First = std::popcount(unsigned(seq->stored.frameLayoutFlags & 0x1D));
            if (seq->stored.firstF2 && geometry.frameCount > f2First && frame == f2First)
                index = 1;
            if (seq->stored.lastF2 && frame == geometry.frameCount - 1)
                index = 1;
        }
        bg = (index >= 0 && index < 3) ? float(seq->fixedBackgroundValue(index)) : 0.0f;
    } else if (bgIsLastRoi) {
        // The passes measure the ROIs from the last to the first: the background ROI's
        // mean of this frame is already stored when the others need it.
        if (roiIndex == roiCount - 1)
            bg = m;
        else if (c >= 0 && c < kRawSeries && plots[c])
            bg = plots[c]->arrays[0].at(roiCount - 1, frame);
    } else if (darkFrameBackground()) {
        // The ROI's own mean in frame 0 (the dark frame), which the passes measure first.
        if (frame == 0)
            bg = m;
        else if (c >= 0 && c < kRawSeries && plots[c])
            bg = plots[c]->arrays[0].at(roiIndex, 0);
    }
    return bg;
}

statusT CalcMeanRec::calcRawMeans()
{
    ChanT chans[kRawSeries];
    const int n = int(std::min<int64_t>(geometry.channels, kRawSeries));
    // The slice shown, as the other ROI measurements take it.
    const int64_t z = std::max<int64_t>(0, std::min<int64_t>(geometry.zCount - 1, seq->currentZSlice()));
    for (int c = 0; c < n; ++c) {
        chans[c].data = seq->frameChannelData(frame, c, z, &frameEntries[c]);
        chans[c].pixelType = geometry.pixelType;
        chans[c].cutoff = float(displayMinOfChannel(seq, c));
    }
    return calcRawMeans(chans, n);
}

statusT CalcMeanRec::calcRawMeans(ChanT* chans, int n)
{
    n = std::min(n, kRawSeries);
    // The plan holds the runs of the ROIs as located once: it serves only a frame that took
    // every ROI from there, with the masked-pixel switch it was made with.
    const bool byPlan = spanPlan && allLocated_ && spanPlan->roiCount == roiCount &&
                        spanPlan->masked == seq->ignoreMaskedPixels && !geometry.sparsePixels;
    std::vector<float> planned;
    if (byPlan) {
        planned.resize(size_t(n) * size_t(roiCount));
        for (int c = 0; c < n; ++c)
            spanPlanMeans(&chans[c], planned.data() + size_t(c) * size_t(roiCount));
    }
    for (int32_t r = roiCount - 1; r >= 0; --r) {
        selectRoi(r);
        for (int c = 0; c < n; ++c) {
            float mean = 0, bg = 0;
            if (byPlan) {
                mean = planned[size_t(c) * size_t(roiCount) + size_t(r)];
                bg = backgroundOf(c, mean);
            } else {
                channelMeanAndBackground(&chans[c], c, &mean, &bg);
            }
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
            if (trackRanges) {
                // Frame 0's first ROI measured starts the range afresh.
                if (frame == 0 && r == roiCount - 1) {
                    p->rangeMin = p->rangeMax = mean;
                } else {
                    p->rangeMin = std::min(p->rangeMin, double(mean));
                    p->rangeMax = std::max(p->rangeMax, double(mean));
                }
            }
        }
    }
    return 0;
}

bool CalcMeanRec::darkFrameBackground() const
{
    return seq && seq->stored.backgroundSwitchB && !seq->backgroundFromLastRoi();
}

bool CalcMeanRec::inF0Mode() const
{
    if (!ratio)
        return false;
    const int32_t mode = ratio->ratioMode;
    if (mode >= 1 && mode <= 3)
        return true;
    const bool f2Frames = seq->stored.firstF2 || seq->stored.lastF2 != 0;
    return mode != 0 && !f2Frames && geometry.channels < 2;
}

bool CalcMeanRec::frameSkipped(int64_t t) const
{
    return frameTable_ && t >= 0 && t < frameTableEntries_ && frameTable_[size_t(t) * 8] != 0;
}

double CalcMeanRec::corrected(int c, int32_t r, int64_t t) const
{
    const TimeCourseSeries* p = plots[c];
    if (!p)
        return 0;
    return double(p->arrays[0].at(r, t)) - double(p->arrays[1].at(r, t));
}

void CalcMeanRec::zeroRow(int k, int64_t t)
{
    TimeCourseSeries* p = plots[k];
    if (!p || !p->arrays[0].present() || t < 0 || t >= p->arrays[0].frames())
        return;
    TimeCourseSeries::Values& v = p->arrays[0];
    std::fill_n(v.values.begin() + t * v.width, v.width, 0.0f);
}

void CalcMeanRec::storeDerived(int k, int64_t t, int32_t r, float v)
{
    TimeCourseSeries* p = plots[k];
    if (!p || !p->arrays[0].present())
        return;
    TimeCourseSeries::Values& a = p->arrays[0];
    if (r < 0 || r >= a.width || t < 0 || t >= a.frames())
        return;
    a.values[size_t(t * a.width + r)] = v;
    if (rangeRows)
        rangeRows[size_t(t) * SeqImage::kSeriesCount + size_t(k)] = 1;
    if (!trackRanges || frameSkipped(t))
        return;
    p->updated = true;
    // The first row stored under these rules, the first data frame's, starts the range afresh.
    const int64_t start = firstDataFrame;
    const int32_t firstMeasured = bgIsLastRoi ? roiCount - 2 : roiCount - 1;
    if (t == start && r == firstMeasured) {
        p->rangeMin = p->rangeMax = v;
    } else if (!(bgIsLastRoi && r == roiCount - 1)) {
        p->rangeMin = std::min(p->rangeMin, double(v));
        p->rangeMax = std::max(p->rangeMax, double(v));
    }
}

double CalcMeanRec::f2Value(int32_t r) const
{
    const int64_t frames = geometry.frameCount;
    const int64_t first = std::popcount(unsigned(seq->stored.frameLayoutFlags & 0x1D));
    const bool hasFirst = seq->stored.firstF2 && frames > first;
    const bool hasLast = seq->stored.lastF2 != 0 && frames > 0;
    if (hasFirst && hasLast) {
        const double a = corrected(0, r, first), b = corrected(0, r, frames - 1);
        const uint32_t* ta = seq->frameTimeStamp(first);
        const uint32_t* tb = seq->frameTimeStamp(frames - 1);
        const uint32_t* tf = seq->frameTimeStamp(frame);
        // Without time stamps, or with equal ones, there is nothing to interpolate in.
        if (!ta || !tb || !tf || *ta == *tb)
            return a;
        const double x = (double(*tf) - double(*ta)) / (double(*tb) - double(*ta));
        return a + (b - a) * x;
    }
    if (hasFirst)
        return corrected(0, r, first);
    if (hasLast)
        return corrected(0, r, frames - 1);
    return 0;
}

float CalcMeanRec::f0RelativeValue(int32_t c, int32_t roi)
{
    if (c < 0 || c > 3 || !ratio)
        return 0;
    double sum = 0;
    for (int64_t t = f0From; t <= f0To; ++t)
        sum += corrected(c, roi, t);
    const int64_t n = f0To + 1 - f0From;
    const double f0 = n > 0 ? sum / double(n) : 0.0;
    auto relative = [&](double f) -> float {
        if (c == 0)
            return float(ratio->value(f, f0));
        return f0 == 0 ? 0.0f : float(f / f0);
    };
    if (frame == f0To + 1 && firstDataFrame <= f0To)
        for (int64_t t = firstDataFrame; t <= f0To; ++t)
            storeDerived(4 + c, t, roi, relative(corrected(c, roi, t)));
    return relative(corrected(c, roi, frame));
}

statusT CalcMeanRec::calcRatios()
{
    if (!seq || !ratio)
        return 0;
    const TimeCourseSeries* raw1 = plots[0];
    if (!raw1 || !raw1->arrays[0].present() || frame < 0 || frame >= raw1->arrays[0].frames())
        return 0;
    constexpr int kRatio = 4, kRatioF3F4 = 8;
    if (frame < firstDataFrame || frame > lastDataFrame) {
        for (int k = kRatio; k <= kRatioF3F4; ++k)
            zeroRow(k, frame);
        return 0;
    }
    frameTable_ = seq->frameTable(frameTableMode, &frameTableEntries_);
    if (!frameTable_)
        frameTableEntries_ = 0;

    const bool f0Mode = inF0Mode();
    const int32_t mode = ratio->ratioMode;
    const int32_t f0mode = ratio->f0mode;
    const int64_t channels = geometry.channels;
    const bool f2Frames = seq->stored.firstF2 || seq->stored.lastF2 != 0;
    // F0 from another plane: the external F0 image's current frame, or this frame smoothed.
    const bool takesF0 = (f0Mode || (channels == 1 && !f2Frames)) && mode != 6;
    ChanT f0Source;
    heapT<float> smoothed;
    BioImage::DeformCorrectT::ImgBufT f0Entry;
    bool f0FromPlane = false;
    if (takesF0 && f0mode == 3) {
        auto* f0 = dynamic_cast<SeqImage*>(seq->f0Image);
        SeqFrameGeometry g0;
        if (f0 && f0->dataLoaded && seq->isSameFormat(f0) && f0->frameGeometry(&g0)) {
            const int64_t z = std::max<int64_t>(0, std::min<int64_t>(g0.zCount - 1, f0->currentZSlice()));
            f0Source.data = f0->frameChannelData(f0->currentFrame, 0, z, &f0Entry);
            f0Source.pixelType = g0.pixelType;
            f0Source.cutoff = float(displayMinOfChannel(seq, 0));
            f0FromPlane = f0Source.data != nullptr;
        }
    } else if (takesF0 && (f0mode == 4 || f0mode == 5)) {
        const int32_t n = ratio->f0Smooth.nxn;
        if (const statusT st = seq->smoothForDisplay(frame, 0, smoothed, vec2<int>(n, n),
                                                     f0mode == 5 ? ratio->f0Smooth.lowestN : 0);
            st != 0)
            return st;
        f0Source.data = smoothed.data();
        f0Source.pixelType = 6;
        f0Source.cutoff = float(displayMinOfChannel(seq, 0));
        f0FromPlane = true;
    }
    // The F0 of ROI r on that plane: its mean less its background.
    auto planeF0 = [&](int32_t r) {
        const int32_t keep = roiIndex;
        const RoiT* keptRoi = curRoi;
        auto meanOfRoi = [&](int32_t k) {
            selectRoi(k);
            return double(roiMean(&f0Source, false, false));
        };
        double f0 = meanOfRoi(r);
        if (seq->stored.fixedBackgroundOn)
            f0 -= seq->fixedBackgroundValue(0);
        else if (bgIsLastRoi)
            f0 -= meanOfRoi(roiCount - 1);
        else if (darkFrameBackground())
            f0 -= double(plots[0]->arrays[0].at(r, 0));
        roiIndex = keep;
        curRoi = keptRoi;
        return f0;
    };

    for (int32_t r = roiCount - 1; r >= 0; --r) {
        double v = 0;
        if (takesF0 && f0FromPlane) {
            v = ratio->value(corrected(0, r, frame), planeF0(r));
        } else if (mode == 6) {
            v = roiLifetime(r);
        } else if (!f0Mode && channels >= 2) {
            v = ratio->value(corrected(0, r, frame), corrected(1, r, frame));
        } else if (!f0Mode && channels == 1 && f2Frames) {
            v = ratio->value(corrected(0, r, frame), f2Value(r));
        } else if (f0mode == 1) {
            // The first data frame has no frame before it and is taken against itself, as the
            // ratio display takes it: no change, whatever the ratio shows (1 as F/F0, 0 as
            // dF/F0 or F - F0, 100 in percent), where a plain 1 read as a 100 % rise.
            const double f = corrected(0, r, frame);
            v = ratio->value(f, frame == firstDataFrame ? f : corrected(0, r, frame - 1));
        } else {
            v = frame <= f0To ? 0.0 : double(f0RelativeValue(0, r));
        }
        storeDerived(kRatio, frame, r, float(v));
    }

    // The channel series: channel index c into "ratioF2" .. "ratioF4".
    for (int c = 1; c <= 3; ++c) {
        const TimeCourseSeries* src = plots[c];
        const TimeCourseSeries* dst = plots[4 + c];
        if (!src || !dst || !src->arrays[0].present() || !dst->arrays[0].present())
            continue;
        if ((c == 2 && !ratio->calcF3ratio) || (c == 3 && !ratio->calcF4ratio))
            continue;
        // Ratio mode 0 shows the corrected channel itself, which needs no F0: the frames of the
        // F0 window hold their values as every other frame does. In the F0-relative modes those
        // rows wait for the first frame after the window, which fills them in.
        if (frame <= f0To && mode != 0) {
            zeroRow(4 + c, frame);
            continue;
        }
        for (int32_t r = roiCount - 1; r >= 0; --r) {
            const float v = mode == 0 ? float(corrected(c, r, frame)) : f0RelativeValue(c, r);
            storeDerived(4 + c, frame, r, v);
        }
    }

    // Channel 3 over channel 4, or the other way round.
    const int32_t f3f4 = ratio->calcF3F4;
    if (channels > 3 && (f3f4 == 1 || f3f4 == 2) && plots[2] && plots[3] && plots[kRatioF3F4] &&
        plots[2]->arrays[0].present() && plots[3]->arrays[0].present() && plots[kRatioF3F4]->arrays[0].present()) {
        for (int32_t r = roiCount - 1; r >= 0; --r) {
            const double f3 = corrected(2, r, frame), f4 = corrected(3, r, frame);
            const double num = f3f4 == 1 ? f3 : f4, den = f3f4 == 1 ? f4 : f3;
            storeDerived(kRatioF3F4, frame, r, den == 0 ? 0.0f : float(num / den));
        }
    }
    return 0;
}

void sizeTimeCourseSeries(SeqImage* seq)
{
    SeqFrameGeometry g;
    if (!seq || !seq->frameGeometry(&g))
        return;
    const int64_t frames = g.frameCount;
    const int64_t rois = seq->roiList.count();
    const int64_t channels = std::min<int64_t>(g.channels, kRawSeries);
    const BioImage::Ratio& rt = seq->ratio;
    const bool derived[5] = {channels >= 1, channels >= 2, channels >= 3 && rt.calcF3ratio,
                             channels >= 4 && rt.calcF4ratio, channels >= 4 && (rt.calcF3F4 == 1 || rt.calcF3F4 == 2)};
    for (int c = 0; c < SeqImage::kSeriesCount; ++c) {
        const bool wanted = c < kRawSeries ? c < channels : derived[c - kRawSeries];
        seq->series[c].allocate(wanted ? frames : 0, rois, c < kRawSeries);
    }
}

namespace {

// Each ROI of one shape located at the first frame of that shape: where a ROI lies depends on
// the frame only through the shape the ROI has there.
std::vector<CalcMeanRec::LocatedRoi> locateRoisOnce(SeqImage* seq, int64_t frames)
{
    std::vector<CalcMeanRec::LocatedRoi> out;
    const int64_t rois = seq->roiList.count();
    if (rois > INT32_MAX)
        return out;
    out.resize(size_t(rois));
    for (int64_t r = 0; r < rois; ++r) {
        Roi* roi = seq->roiList.elementAt(r);
        if (!roi || roi->elements.count() != 1)
            return {};
        Roi::Element* e = roi->elements.elementAt(0);
        const int64_t first = std::max<int64_t>(0, e->startFrame);
        if (first >= frames || roi->elementAt(first) != e)
            continue;
        out[size_t(r)].element = e;
        out[size_t(r)].roi.locate(seq, int32_t(r), first);
    }
    return out;
}

} // namespace

void calcRawTimeCourses(SeqImage* seq)
{
    SeqFrameGeometry g;
    if (!seq || !seq->frameGeometry(&g))
        return;
    const int64_t frames = g.frameCount;
    const int64_t rois = seq->roiList.count();
    const int channels = int(std::min<int64_t>(g.channels, kRawSeries));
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
    const std::vector<CalcMeanRec::LocatedRoi> located = locateRoisOnce(seq, frames);
    const std::vector<CalcMeanRec::LocatedRoi>* shared = located.empty() ? nullptr : &located;
    CalcMeanRec::SpanPlan plan;
    const CalcMeanRec::SpanPlan* planned = shared && CalcMeanRec::planSpans(seq, located, &plan) ? &plan : nullptr;
    auto measure = [seq, shared, planned](int64_t f) {
        CalcMeanRec rec;
        rec.located = shared;
        rec.spanPlan = planned;
        rec.markUpdated = false;
        if (rec.setup(seq, f) == 0)
            rec.calcRawMeans();
    };
    // The background-frame method reads frame 0's means: that frame is measured before the others.
    measure(0);
    dispatch_apply(size_t(frames - 1), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [&measure](size_t i) { measure(int64_t(i) + 1); });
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

statusT calcRatioTimeCourses(SeqImage* seq)
{
    CalcMeanRec probe;
    if (!seq || probe.setup(seq, 0) != 0)
        return 0;
    const TimeCourseSeries::Values& raw1 = probe.plots[0]->arrays[0];
    if (!raw1.present() || probe.roiCount < 1)
        return 0;
    const int64_t frames = raw1.frames();
    constexpr int kSeries = SeqImage::kSeriesCount;
    std::vector<uint8_t> rows(size_t(frames) * kSeries, 0);
    int64_t tableEntries = 0;
    const uint8_t* table = seq->frameTable(0, &tableEntries);   // selected once for all frames

    // The frame right after the F0 window fills the window's rows in: it runs only after
    // every frame up to the window's end has stored its own (zero) row.
    const int64_t split = std::clamp<int64_t>(probe.f0To + 1, 0, frames);
    uint8_t* marks = rows.data();
    // Each frame keeps its own status; the first failure in frame order is the answer.
    std::vector<statusT> statuses(size_t(frames), 0);
    statusT* frameStatus = statuses.data();
    const std::vector<CalcMeanRec::LocatedRoi> located = locateRoisOnce(seq, frames);
    const std::vector<CalcMeanRec::LocatedRoi>* shared = located.empty() ? nullptr : &located;
    auto run = [seq, marks, frameStatus, shared](int64_t from, int64_t to) {
        if (to <= from)
            return;
        dispatch_apply(size_t(to - from), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                       [seq, marks, frameStatus, from, shared](size_t i) {
                           CalcMeanRec rec;
                           rec.located = shared;
                           rec.markUpdated = false;
                           rec.rangeRows = marks;
                           rec.frameTableMode = 1;
                           if (rec.setup(seq, from + int64_t(i)) == 0)
                               frameStatus[size_t(from) + i] = rec.calcRatios();
                       });
    };
    run(0, split);
    run(split, frames);

    // The ranges: the extremes of the values stored under the range rules, leaving out
    // skipped frames and the background ROI; the first such value starts the range.
    const int64_t rois = probe.roiCount;
    const int64_t lastRoi = probe.bgIsLastRoi ? rois - 1 : rois;
    for (int k = kRawSeries; k < kSeries; ++k) {
        TimeCourseSeries* s = probe.plots[k];
        if (!s || !s->arrays[0].present())
            continue;
        const TimeCourseSeries::Values& v = s->arrays[0];
        bool any = false, stored = false;
        double lo = 0, hi = 0;
        for (int64_t t = 0; t < std::min(frames, v.frames()); ++t) {
            if (!rows[size_t(t) * kSeries + size_t(k)])
                continue;
            if (table && t < tableEntries && table[size_t(t) * 8] != 0)
                continue;
            stored = true;
            for (int64_t r = 0; r < std::min(lastRoi, v.width); ++r) {
                const double x = v.values[size_t(t * v.width + r)];
                if (std::isnan(x))
                    continue;
                if (!any) {
                    lo = hi = x;
                    any = true;
                }
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        s->rangeMin = lo;
        s->rangeMax = hi;
        if (stored)
            s->updated = true;
    }
    for (statusT st : statuses)
        if (st != 0)
            return st;
    return 0;
}

namespace {

// Stores v at line t of ROI r, the series' range taking it in (the first value of the call
// sets both ends).
void storeLineValue(TimeCourseSeries& s, int64_t t, int64_t r, float v, bool* first)
{
    TimeCourseSeries::Values& a = s.arrays[0];
    a.values[size_t(t * a.width + r)] = v;
    if (*first) {
        s.rangeMin = s.rangeMax = v;
        *first = false;
    } else {
        s.rangeMin = std::min(s.rangeMin, double(v));
        s.rangeMax = std::max(s.rangeMax, double(v));
    }
    s.updated = true;
}

} // namespace

statusT calcLineScanTimeCourses(SeqImage* seq, int64_t first, int64_t last)
{
    if (!seq || seq->ratio.f0mode != 2)
        return 256;
    SeqFrameGeometry g;
    if (!seq->frameGeometry(&g) || g.subregions.empty())
        return 256;
    const int64_t length = std::abs(int64_t(g.subregions[0].s.x));
    const int64_t lines = std::abs(int64_t(g.subregions[0].s.y));
    const int64_t rois = seq->roiList.count();
    // Lines the frame does not hold are not read.
    last = std::min(last, lines - 1);
    first = std::max<int64_t>(first, 0);
    if (length < 1 || rois < 1 || last < first)
        return 0;
    const int channels = int(std::min<int64_t>(g.channels, kRawSeries));
    for (int c = 0; c < channels; ++c) {
        TimeCourseSeries::Values& a = seq->series[c].arrays[0];
        if (!a.present() || a.width != rois || a.frames() != lines)
            if (const statusT st = seq->series[c].allocate(lines, rois, false); st != 0)
                return st;
    }
    // The horizontal extent of each ROI on a line, from its shape at frame 0.
    std::vector<std::pair<int64_t, int64_t>> extent(static_cast<size_t>(rois));
    for (int64_t r = 0; r < rois; ++r) {
        double x = -1000, w = 1;
        if (Roi* roi = seq->roiList.elementAt(r))
            if (Roi::Element* e = roi->elementAt(0)) {
                const rectT<double> b = e->bounds();
                x = b.o.x;
                w = b.s.x;
            }
        const double left = std::max(0.0, x + std::min(w, 0.0));
        const double right = std::min(double(length), x + std::max(w, 0.0));
        extent[size_t(r)] = {int64_t(left), right > left ? int64_t(right) : int64_t(left)};
    }
    const int64_t frame = std::clamp<int64_t>(seq->currentFrame, 0, std::max<int64_t>(0, g.frameCount - 1));
    for (int c = 0; c < channels; ++c) {
        const void* data = seq->frameChannelData(frame, c, 0, nullptr);
        if (!data)
            continue;
        TimeCourseSeries& s = seq->series[c];
        bool firstValue = true;
        for (int64_t r = 0; r < rois; ++r) {
            const auto [left, right] = extent[size_t(r)];
            for (int64_t t = first; t <= last; ++t) {
                float v = 0;
                if (right > left) {
                    float sum = 0;
                    for (int64_t x = left; x < right; ++x)
                        sum += float(storedPixelValue(data, g.pixelType, t * length + x));
                    v = sum / float(right - left);
                }
                storeLineValue(s, t, r, v, &firstValue);
            }
        }
    }
    // Channels 1 and 2 relative to their mean over the F0 lines.
    const BioImage::Ratio& rt = seq->ratio;
    const int64_t f0Start = std::clamp<int64_t>(rt.f0Line.from, 0, std::max<int64_t>(0, last - 1));
    const int64_t f0Count = last - f0Start < 1 ? 1 : std::clamp<int64_t>(rt.f0Line.averageN, 1, last - f0Start);
    const bool bgRoi = rois >= 2 && seq->backgroundFromLastRoi();
    for (int c = 0; c < std::min(channels, 2); ++c) {
        const TimeCourseSeries::Values& raw = seq->series[c].arrays[0];
        TimeCourseSeries& target = seq->series[kRawSeries + c];
        TimeCourseSeries::Values& ta = target.arrays[0];
        if (!ta.present() || ta.width != rois || ta.frames() != lines)
            if (const statusT st = target.allocate(lines, rois, false); st != 0)
                return st;
        const float bg = seq->stored.fixedBackgroundOn ? float(seq->fixedBackgroundValue(c)) : 0.0f;
        const auto rawAt = [&](int64_t t, int64_t r) { return raw.values[size_t(t * raw.width + r)]; };
        float f0Background = 0;
        bool firstValue = true;
        for (int64_t r = rois - 1; r >= 0; --r) {
            float sum = 0;
            for (int64_t t = f0Start; t < f0Start + f0Count && t < lines; ++t)
                sum += rawAt(t, r);
            const float f0 = sum / float(f0Count) - bg - f0Background;
            if (bgRoi && r == rois - 1) {
                f0Background = f0;
                for (int64_t t = first; t <= last; ++t)
                    ta.values[size_t(t * ta.width + r)] = 0.0f;
                continue;
            }
            for (int64_t t = first; t <= last; ++t) {
                const float f = rawAt(t, r) - bg - (bgRoi ? rawAt(t, rois - 1) : 0.0f);
                storeLineValue(target, t, r, f0 == 0.0f ? 0.0f : f / f0, &firstValue);
            }
        }
    }
    return 0;
}

statusT calcAllTimeCourses(SeqImage* seq)
{
    if (!seq)
        return 0;
    // A line scan's time points are the lines of its frame.
    statusT st = 0;
    if (seq->ratio.f0mode == 2) {
        SeqFrameGeometry g;
        if (seq->frameGeometry(&g) && !g.subregions.empty())
            st = calcLineScanTimeCourses(seq, 0, std::abs(int64_t(g.subregions[0].s.y)) - 1);
    } else {
        sizeTimeCourseSeries(seq);
        calcRawTimeCourses(seq);
        st = calcRatioTimeCourses(seq);
    }
    seq->timeCourseStatus = st;
    return st;
}

statusT updateTimeCoursesAtFrame(SeqImage* seq, int64_t frame)
{
    CalcMeanRec rec;
    rec.trackRanges = true;
    statusT status = rec.setup(seq, frame);
    if (status != 0)
        return status;
    status = rec.calcRawMeans();
    if (status == 0)
        status = rec.calcRatios();
    return status;
}

statusT roiValuesAtFrame(SeqImage* seq, int64_t frame, int32_t roi, float* mean1, float* mean2, float* background1,
                         float* background2)
{
    CalcMeanRec rec;
    if (const statusT st = rec.setup(seq, frame); st != 0)
        return st;
    if (roi < 0 || roi >= rec.roiCount)
        return kErrGeneral;
    rec.selectRoi(roi);
    const int64_t z = std::max<int64_t>(0, std::min<int64_t>(rec.geometry.zCount - 1, seq->currentZSlice()));
    float m[2] = {0, 0}, b[2] = {0, 0};
    for (int c = 0; c < std::min<int64_t>(rec.geometry.channels, 2); ++c) {
        CalcMeanRec::ChanT chan;
        chan.data = seq->frameChannelData(frame, c, z, &rec.frameEntries[c]);
        chan.pixelType = rec.geometry.pixelType;
        chan.cutoff = float(displayMinOfChannel(seq, c));
        if (const statusT st = rec.channelMeanAndBackground(&chan, c, &m[c], &b[c]); st != 0)
            return st;
    }
    if (mean1)
        *mean1 = m[0];
    if (mean2)
        *mean2 = m[1];
    if (background1)
        *background1 = b[0];
    if (background2)
        *background2 = b[1];
    return 0;
}

float roiMeanOfFrame(SeqImage* seq, int64_t frame, int32_t roi, int32_t channel, const void* data, int pixelType)
{
    CalcMeanRec rec;
    if (!seq || rec.setup(seq, frame) != 0 || roi < 0 || roi >= rec.roiCount)
        return 0.0f;
    BioImage::DeformCorrectT::ImgBufT entry;
    CalcMeanRec::ChanT chan;
    if (data) {
        chan.data = data;
        chan.pixelType = pixelType;
    } else {
        const int64_t z = std::max<int64_t>(0, std::min<int64_t>(rec.geometry.zCount - 1, seq->currentZSlice()));
        chan.data = seq->frameChannelData(frame, channel, z, &entry);
        chan.pixelType = rec.geometry.pixelType;
    }
    if (!chan.data || chan.pixelType < 1 || chan.pixelType > 7)
        return std::numeric_limits<float>::quiet_NaN();
    chan.cutoff = float(displayMinOfChannel(seq, channel));
    rec.selectRoi(roi);
    // The background ROI is measured whole, as the time courses measure it.
    return rec.roiMean(&chan, rec.cutoffDimmPixel, seq->ignoreMaskedPixels);
}

void installTimeCourseComputation()
{
    SeqImage::hooks().roiMeanOfFrameCore = roiMeanOfFrame;
    SeqImage::hooks().computeTimeCourses = [](SeqImage* seq) { calcAllTimeCourses(seq); };
    SeqImage::hooks().computeFrame = updateTimeCoursesAtFrame;
    SeqImage::hooks().computeLines = calcLineScanTimeCourses;
}
