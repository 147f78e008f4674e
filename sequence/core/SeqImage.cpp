#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqRoiBlink.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "image/filters/correctionKernels.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int32_t kStatusGeneral = 256;
constexpr int32_t kStatusNoMemory = -108;
} // namespace

// ---- time-course series ------------------------------------------------------------

float TimeCourseSeries::Values::at(int64_t roi, int64_t frame) const
{
    if (!present() || roi < 0 || roi >= width || frame < 0 || frame >= frames())
        return 0.0f;
    return values[size_t(frame * width + roi)];
}

statusT TimeCourseSeries::allocate(int64_t frames, int64_t rois, bool withBackground)
{
    for (int i = 0; i < 2; ++i) {
        Values& v = arrays[i];
        const bool wanted = frames >= 1 && rois >= 1 && (i == 0 || withBackground);
        if (!wanted) {
            v = Values();
            continue;
        }
        try {
            v.values.assign(size_t(frames * rois), 0.0f);
        } catch (const std::bad_alloc&) {
            v = Values();
            return kStatusNoMemory;
        }
        v.kind = kValues;
        v.width = rois;
    }
    rangeMin = rangeMax = 0;
    updated = false;
    return 0;
}

// ---- the sequence ------------------------------------------------------------------

const char* SeqImage::seriesName(int index)
{
    static const char* const names[kSeriesCount] = {"raw1",    "raw2",    "raw3",    "raw4",     "ratio",
                                                     "ratioF2", "ratioF3", "ratioF4", "ratioF3F4"};
    return (index >= 0 && index < kSeriesCount) ? names[index] : "";
}

std::vector<RGBColor>& globalRoiColorTable()
{
    static std::vector<RGBColor> table = [] {
        std::vector<RGBColor> t = {{0xF000, 0x0000, 0x0000}, {0x0C63, 0x56B7, 0x7684}, {0x0800, 0x0800, 0xFFFF},
                                   {0xF000, 0xF000, 0x0000}, {0xFFFF, 0x9900, 0xFFFF}, {0x9800, 0x6000, 0x0000},
                                   {0x3300, 0xFFFF, 0xFFFF}, {0x9999, 0xCCCC, 0xFFFF}, {0x8000, 0x8000, 0xFFFF},
                                   {0x0000, 0x6B80, 0x6B80}, {0x9900, 0xD000, 0xFFFF}, {0xA000, 0x0000, 0xA000},
                                   {0x9200, 0x0000, 0x0000}, {0xEE00, 0x4900, 0x2880}, {0x5700, 0x0000, 0x0000},
                                   {0xBB00, 0xBB00, 0xBB00}};
        t.resize(20, RGBColor{0x6000, 0x6000, 0x6000});
        return t;
    }();
    return table;
}

SeqImage::SeqImage() : roiColors(globalRoiColorTable())
{
    // The first sequence image sets the ROI blink clock going.
    SeqRoiBlinkClock::shared().request();
}

SeqImage::~SeqImage()
{
    // The plots and their windows read the image: they go first, without tiling on the way.
    tiledPlots = false;
    analysisResults.particleTimeCourses.reset();
    releasePlots();
}

SeqImage::Hooks& SeqImage::hooks()
{
    static Hooks h;
    return h;
}

int SeqImage::selectFrame(int64_t frame, bool flag)
{
    const int status = BioImage::selectFrame(frame, flag);
    // The document classes are built without the window layer: the windows are
    // reached through the poster it installs (nothing is posted without one).
    const auto image = int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(this)));
    qvPostToWindows(kFrameChangedCommand, image, 0);
    if (isLineScanMode())
        qvPostToWindows(kFrameDataChangedCommand, image, 0);
    return status;
}

bool SeqImage::frameGeometry(SeqFrameGeometry* g) const
{
    if (frameSource && frameSource != this)
        return frameSource->frameGeometry(g);
    // The pixel layout lives with the file-backed sequence, which every sequence that
    // holds frames derives from.
    const auto* disk = dynamic_cast<const SeqImageOnDisk*>(this);
    if (!disk || !g)
        return false;
    g->frameCount = disk->frameCount;
    g->channels = disk->chanN;
    g->zCount = std::max<int64_t>(1, zCount);
    g->pixelType = disk->pixelType;
    g->binning = vec2<int>(std::max(1, disk->binning.x), std::max(1, disk->binning.y));
    g->subregions.clear();
    // The sub-regions as the planes hold them, tiles of a mosaic included. A grid larger than
    // any recorded mosaic (a damaged record) has no geometry to measure.
    const int64_t n = disk->subregionCount();
    if (disk->isSparse()) {
        g->subregions.emplace_back(0, 0, std::abs(disk->fullRect.s.x) / g->binning.x,
                                   std::abs(disk->fullRect.s.y) / g->binning.y);
    } else {
        if (n < 1 || n > 65536)
            return false;
        for (int64_t k = 0; k < n; ++k)
            g->subregions.push_back(disk->subregionRect(k));
    }
    g->pixelsPerFrame = disk->pixelsPerFrame();
    g->sparsePixels = disk->isSparse() ? &disk->sparsePixels : nullptr;
    return true;
}

const void* SeqImage::frameChannelData(int64_t frame, int64_t channel, int64_t z, DeformCorrectT::ImgBufT* entry)
{
    if (frameSource && frameSource != this)
        return frameSource->frameChannelData(frame, channel, z, entry);
    if (!dynamic_cast<SeqImageOnDisk*>(this))
        return nullptr;
    return frameData(frame, channel, 0, z, 0, true, entry);
}

// The stored display record of channel 0 (F1) .. 3 (F4); null for another channel.
static const DispLutRecord* seqChannelDisplayRecord(const BioImage& image, int channel)
{
    static const int views[4] = {BioImage::kViewF1, BioImage::kViewF2, BioImage::kViewF3, BioImage::kViewF4};
    return channel < 0 || channel > 3 ? nullptr : &image.stored.views[views[channel]];
}

double SeqImage::channelDisplayMin(int channel) const
{
    const DispLutRecord* r = seqChannelDisplayRecord(*this, channel);
    return r ? r->dispMin : 0;
}

double SeqImage::channelDisplayMax(int channel) const
{
    const DispLutRecord* r = seqChannelDisplayRecord(*this, channel);
    return r ? r->dispMax : 0;
}

int64_t SeqImage::channelCount() const
{
    if (frameSource && frameSource != this)
        return frameSource->channelCount();
    const auto* disk = dynamic_cast<const SeqImageOnDisk*>(this);
    return disk ? disk->chanN : BioImage::channelCount();
}

statusT SeqImage::updateRoiMeansAtFrame(int64_t frame, bool notify)
{
    statusT status = 0;
    const TimeCourseSeries::Values& raw1 = series[0].arrays[0];
    if (raw1.present() && frame >= 0 && frame < raw1.frames() && hooks().computeFrame)
        status = hooks().computeFrame(this, frame);
    if (notify)
        sendToChildWindows(kRoiValuesChangedCommand);
    return status;
}

statusT SeqImage::lineScanRoiMeans(int64_t first, int64_t last)
{
    if (first < 0 || last < first || !hooks().computeLines)
        return 0;
    return hooks().computeLines(this, first, last);
}

void SeqImage::showPlotWindows(bool show)
{
    if (hooks().showPlotWindows)
        hooks().showPlotWindows(this, show);
}

void SeqImage::sendToChildWindows(int64_t code, int64_t a, int64_t b, int64_t c, bool flag)
{
    if (hooks().sendToChildWindows)
        hooks().sendToChildWindows(this, code, a, b, c, flag);
}

statusT SeqImage::calcRoiTimeCourses()
{
    const auto started = std::chrono::steady_clock::now();
    lastCalcMs = 0;
    if (!dataLoaded)
        return kStatusGeneral;
    sendToChildWindows(kTimeCoursesRecomputingCommand, 0, 0, 0, true);
    timeCourseStatus = 0;
    if (hooks().computeTimeCourses)
        hooks().computeTimeCourses(this);
    timeCoursesComputed();
    lastCalcMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return timeCourseStatus;
}

void SeqImage::timeCoursesComputed()
{
    timeCoursesStale = false;
    if (notifyRoiValues || firstComputation) {
        sendToChildWindows(kRoiValuesChangedCommand);
        notifyRoiValues = false;
        firstComputation = false;
    }
    sendToChildWindows(kTimeCoursesRecomputedCommand);
}

bool SeqImage::roiShapesVary() const
{
    for (int64_t i = 0; i < roiList.count(); ++i)
        if (roiList.elementAt(i)->elements.count() > 1)
            return true;
    return false;
}

bool SeqImage::makeRoiShapesUniform()
{
    bool changed = false;
    for (int64_t i = 0; i < roiList.count(); ++i) {
        Roi* roi = roiList.elementAt(i);
        // The shapes are in the order of their first frames: the earliest stays.
        while (roi->elements.count() > 1) {
            roi->elements.deleteAt(roi->elements.count() - 1);
            changed = true;
        }
    }
    roiShapesVaryNoted_ = false;
    return changed;
}

statusT SeqImage::roisChanged()
{
    // The side panel's control for uniform ROI shapes follows the ROIs.
    if (const bool vary = roiShapesVary(); vary != roiShapesVaryNoted_) {
        roiShapesVaryNoted_ = vary;
        if (qvIsMainThread())
            refreshUtilPanel();
    }
    sendToChildWindows(kRoiListChangedCommand);
    if (roiList.count() == 0) {
        // Nothing to measure: the series of the ROIs just gone go with them.
        for (TimeCourseSeries& t : series)
            t.allocate(0, 0, false);
        return 0;
    }
    timeCoursesStale = true;
    notifyRoiValues = true;
    return calcRoiTimeCourses();
}

statusT SeqImage::copyParamsTo(SeqImage* other) const
{
    if (!other)
        return kStatusGeneral;
    if (other == this)
        return 0;
    refsT<Roi> copy(0, 100);
    for (int64_t i = 0; i < roiList.count(); ++i)
        if (!copy.add(*roiList.elementAt(i)))
            return kStatusNoMemory;
    other->roiList = std::move(copy);
    // The moved list keeps its objects: their elements still name their ROI.
    for (int64_t i = 0; i < other->roiList.count(); ++i) {
        Roi* r = other->roiList.elementAt(i);
        for (int64_t k = 0; k < r->elements.count(); ++k)
            r->elements.elementAt(k)->owner = r;
    }
    other->activeRoi = activeRoi;
    other->ovalRois = ovalRois;
    other->ignoreMaskedPixels = ignoreMaskedPixels;
    other->stored = stored;
    other->timeCoursesStale = true;
    return 0;
}

statusT SeqImage::copySettingsTo(SeqImage* other)
{
    if (!other)
        return 0;
    // The settings record, laid over the other image's own frames (its layout stays: the record
    // never re-lays frames that the other image already holds).
    uint8_t record[kParamRecordSize] = {};
    if (getParamRecord(record, true) == 0)
        other->setParamRecord(record, true, true);
    // The drift correction of every frame and slice; the other's table grows to hold it.
    other->deformCorrect.shifts = deformCorrect.shifts;
    other->deformCorrect.markStale();
    if (other == this)
        return 0;
    while (other->roiList.count() > 0)
        other->roiList.deleteAt(other->roiList.count() - 1);
    for (int64_t i = 0; i < roiList.count(); ++i) {
        Roi* added = other->roiList.add(*roiList.elementAt(i));
        if (!added)
            break;
        for (int64_t k = 0; k < added->elements.count(); ++k)
            added->elements.elementAt(k)->owner = added;
    }
    other->activeRoi = activeRoi < int32_t(other->roiList.count()) ? activeRoi : -1;
    other->timeCoursesStale = true;
    return 0;
}

void SeqImage::clipRoisToSubregions()
{
    SeqFrameGeometry g;
    if (!frameGeometry(&g))
        return;
    bool changed = false;
    for (int64_t r = roiList.count() - 1; r >= 0; --r) {
        const int32_t region = subregionOfRoi(int32_t(r), -1);
        if (region < 0) {
            roiList.deleteAt(r);
            changed = true;
            continue;
        }
        const rectT<int> q = seqImageRoiRectInt(this, int32_t(r), -1);
        const rectT<int>& sub = g.subregions[size_t(region)];
        const int l = std::max(q.minX(), sub.minX() * g.binning.x), t = std::max(q.minY(), sub.minY() * g.binning.y);
        const int rt = std::min(q.maxX(), sub.maxX() * g.binning.x), b = std::min(q.maxY(), sub.maxY() * g.binning.y);
        if (l == q.minX() && t == q.minY() && rt == q.maxX() && b == q.maxY())
            continue;
        // The part inside its sub-region, as a plain rectangle in the ROI's place.
        roiList.deleteAt(r);
        Roi* added = roiList.insert(Roi(rectT<double>(l, t, rt - l, b - t)), r - 1);
        if (added)
            for (int64_t k = 0; k < added->elements.count(); ++k)
                added->elements.elementAt(k)->owner = added;
        changed = true;
    }
    if (!changed)
        return;
    if (activeRoi >= int32_t(roiList.count()))
        activeRoi = -1;
    roisChanged();
    dataChanged();
}

int32_t SeqImage::subregionOfRoi(int32_t roi, int64_t frame)
{
    SeqFrameGeometry g;
    if (!frameGeometry(&g))
        return -1;
    const rectT<int> q = seqImageRoiRectInt(this, roi, frame);
    for (size_t n = 0; n < g.subregions.size(); ++n) {
        const rectT<int>& s = g.subregions[n];
        const int64_t l = int64_t(s.minX()) * g.binning.x, r = int64_t(s.maxX()) * g.binning.x;
        const int64_t t = int64_t(s.minY()) * g.binning.y, b = int64_t(s.maxY()) * g.binning.y;
        if (std::max<int64_t>(l, q.minX()) < std::min<int64_t>(r, q.maxX()) &&
            std::max<int64_t>(t, q.minY()) < std::min<int64_t>(b, q.maxY()))
            return int32_t(n);
    }
    return -1;
}

statusT SeqImage::locateRoiInFrame(int32_t roi, int64_t frame, int32_t* subregion, int32_t* firstPixelOffset,
                                   rectT<int>* rect, int32_t* rowLength, listT<int>* sparsePoints,
                                   const double* enlarge)
{
    SeqFrameGeometry g;
    const bool haveGeometry = frameGeometry(&g);
    const bool sparse = haveGeometry && g.sparsePixels;
    if (roi >= 0 && roi < roiList.count() && !sparse) {
        const int32_t n = subregionOfRoi(roi, frame);
        if (subregion)
            *subregion = n;
        if (n < 0 || !haveGeometry)
            return kStatusGeneral;
        const rectT<int>& r = g.subregions[size_t(n)];
        rectT<int> q = seqImageRoiRectInt(this, roi, frame);
        q = rectT<int>(q.o.x / g.binning.x, q.o.y / g.binning.y, q.s.x / g.binning.x, q.s.y / g.binning.y);
        if (enlarge) {
            q.o.x += int(((*enlarge) - 1.0) * q.s.x / 2.0);
            q.o.y += int(((*enlarge) - 1.0) * q.s.y / 2.0);
        }
        const int left = std::max(q.minX(), r.minX()), top = std::max(q.minY(), r.minY());
        const int right = std::min(q.maxX(), r.maxX()), bottom = std::min(q.maxY(), r.maxY());
        const rectT<int> clipped(std::min(left, right), std::min(top, bottom), std::abs(right - left),
                                 std::abs(bottom - top));
        const int32_t row = std::abs(r.s.x);
        if (rect)
            *rect = clipped;
        if (rowLength)
            *rowLength = row;
        if (firstPixelOffset)
            *firstPixelOffset = (clipped.o.x - r.minX()) + (clipped.o.y - r.minY()) * row;
        return 0;
    }
    const rectT<int> whole = haveGeometry ? g.subregions[0] : rectT<int>(0, 0, 0, 0);
    if (subregion)
        *subregion = 0;
    if (firstPixelOffset)
        *firstPixelOffset = 0;
    if (rect)
        *rect = whole;
    if (rowLength)
        *rowLength = std::abs(whole.s.x);
    if (sparsePoints && sparse) {
        // The stored pixels whose binned position lies in the ROI's binned rectangle, its
        // edges included (a ROI outside the list has none).
        sparsePoints->resize(0);
        if (roi >= 0 && roi < roiList.count()) {
            const rectT<int> q0 = seqImageRoiRectInt(this, roi, frame);
            const rectT<int> q(q0.o.x / g.binning.x, q0.o.y / g.binning.y, q0.s.x / g.binning.x,
                               q0.s.y / g.binning.y);
            const std::vector<uint16_t>& list = *g.sparsePixels;
            const int64_t n = std::min<int64_t>(g.pixelsPerFrame, int64_t(list.size() / 3));
            for (int64_t i = 0; i < n; ++i) {
                const int x = list[size_t(3 * i)], y = list[size_t(3 * i + 1)];
                if (x < q.minX() || x > q.maxX() || y < q.minY() || y > q.maxY())
                    continue;
                const int64_t k = sparsePoints->count();
                if (sparsePoints->resize(k + 1) != 0)
                    return kStatusNoMemory;
                sparsePoints->data()[k] = int(i);
            }
        }
    }
    return 0;
}

rectT<double> roiBoundsAtFrame(const Roi* roi, int64_t frame)
{
    Roi::Element* e = roi ? roi->elementAt(frame) : nullptr;
    if (!e)
        return rectT<double>(-1000, -1000, 1, 1);
    return e->bounds();
}

int seqAnalysisSlotOfDispMode(int dispMode)
{
    switch (dispMode) {
    case 0: case 1: return 0;
    case 2: return 1;
    case 7: return 2;
    case 12: return 3;
    case 3: return 4;
    default: return -1;
    }
}

std::vector<uint8_t> seqAnalysisParticleOverlay(const SeqAnalysisResults& results, int slot, int frameWidth,
                                                int frameHeight, int64_t* width, int64_t* height, vec2<int> frameOrigin)
{
    *width = *height = 0;
    if (slot < 0 || slot >= SeqAnalysisResults::kSlots || frameWidth < 1 || frameHeight < 1)
        return {};
    const std::vector<SeqAnalysisResults::ParticleMap>& maps = results.particleMaps[slot];
    // A slot the run did not analyse keeps empty maps only: it has no overlay, not an empty one.
    if (std::none_of(maps.begin(), maps.end(),
                     [](const SeqAnalysisResults::ParticleMap& m) { return m.width >= 1 && m.height >= 1; }))
        return {};
    std::vector<uint8_t> out(size_t(frameWidth) * size_t(frameHeight), 0);
    for (const SeqAnalysisResults::ParticleMap& m : maps) {
        if (m.width < 1 || m.height < 1 || m.bytes.size() < size_t(m.width) * size_t(m.height))
            continue;
        for (int y = 0; y < m.height; ++y) {
            const int64_t fy = int64_t(m.origin.y) - frameOrigin.y + y;
            if (fy < 0 || fy >= frameHeight)
                continue;
            for (int x = 0; x < m.width; ++x) {
                const int64_t fx = int64_t(m.origin.x) - frameOrigin.x + x;
                if (fx >= 0 && fx < frameWidth && m.bytes[size_t(y) * size_t(m.width) + size_t(x)] == 0)
                    out[size_t(fy) * size_t(frameWidth) + size_t(fx)] = 1;
            }
        }
    }
    *width = frameWidth;
    *height = frameHeight;
    return out;
}

std::vector<uint8_t> seqMaskParticleOverlay(const SeqImageOnDisk& image, int slot, int64_t* width, int64_t* height)
{
    *width = *height = 0;
    if (image.isSparse() || image.subregionCount() < 1)
        return {};
    const rectT<int> stored = image.subregionRect(0);
    return seqAnalysisParticleOverlay(image.analysisResults, slot, std::abs(stored.s.x), std::abs(stored.s.y), width,
                                      height, vec2<int>(stored.minX(), stored.minY()));
}

rectT<int> seqImageRoiRectInt(const SeqImage* seq, int32_t roi, int64_t frame)
{
    if (!seq)
        return rectT<int>(0, 0, 0, 0);
    return roiRectInt(seq->roiList, roi, frame, seq->currentFrame);
}

statusT roiSetAddRect(SeqImage* seq, const rectT<double>* rect, int32_t position)
{
    if (!seq || !rect)
        return kStatusGeneral;
    const int64_t n = seq->roiList.count();
    if (position < 0 || position > n)
        position = int32_t(n);
    Roi* added = seq->roiList.insert(Roi(*rect), int64_t(position) - 1 < -1 ? -1 : int64_t(position) - 1);
    if (!added)
        return kStatusNoMemory;
    // The copy's elements belong to the copy.
    for (int64_t k = 0; k < added->elements.count(); ++k)
        added->elements.elementAt(k)->owner = added;
    const statusT st = seq->roisChanged();
    if (st != 0) {
        seq->roiList.deleteAt(position);
        seq->roisChanged();
    }
    return st;
}

uint64_t SeqImage::backgroundRoiKey() const
{
    const int64_t last = roiList.count() - 1;
    if (last < 0)
        return 0;
    // FNV-1a over the values that decide which pixels the background mean takes.
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](const auto& v) {
        unsigned char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        for (unsigned char b : bytes)
            h = (h ^ b) * 1099511628211ULL;
    };
    mix(last);
    const Roi* roi = roiList.elementAt(last);
    for (int64_t k = 0; roi && k < roi->elements.count(); ++k) {
        const Roi::Element* e = roi->elements.elementAt(k);
        if (!e)
            continue;
        mix(e->kind);
        mix(e->startFrame);
        mix(e->rect.o.x), mix(e->rect.o.y), mix(e->rect.s.x), mix(e->rect.s.y);
        for (int64_t i = 0; i < e->outline.count(); ++i)
            mix(e->outline.elementAt(i)->x), mix(e->outline.elementAt(i)->y);
    }
    // 0 stands for no ROI.
    return h ? h : 1;
}

// Whichever sub-region the background is for, the ROI is measured in its own.
bool SeqImage::backgroundRoiMean(int64_t frame, int32_t channel, int64_t /*subregion*/, const void* data,
                                 int pixelType, double* mean)
{
    const int32_t last = int32_t(roiList.count()) - 1;
    if (last < 0 || !data || !mean)
        return false;
    // Every sub-region of the frame takes the same value.
    int32_t region = -1, first = 0, rowLength = 0;
    rectT<int> r;
    if (locateRoiInFrame(last, frame, &region, &first, &r, &rowLength) != 0 || region < 0)
        return false;
    // `data` starts the channel's plane: every sub-region's block, one after the other.
    if (hooks().roiMeanOfFrameCore) {
        *mean = double(hooks().roiMeanOfFrameCore(this, frame, last, channel, data, pixelType));
        return true;
    }
    const int64_t w = std::abs(r.s.x), h = std::abs(r.s.y);
    if (w < 1 || h < 1 || first < 0 || rowLength < w)
        return false;
    // Bounded by the sub-region's block: a ROI that reaches past it is not measured.
    const rectT<int> block = subregionRect(region);
    if (int64_t(first) + (h - 1) * rowLength + w > int64_t(std::abs(block.s.x)) * std::abs(block.s.y))
        return false;
    double sum = 0;
    const bool known = qvkernel::withSampleType(pixelType, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        // The ROI's offset counts within its own block.
        const T* p = reinterpret_cast<const T*>(static_cast<const unsigned char*>(data) + subregionByteOffset(region));
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                sum += double(p[first + y * rowLength + x]);
    });
    if (!known)
        return false;
    *mean = sum / double(w * h);
    return true;
}
