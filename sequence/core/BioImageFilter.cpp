#include "sequence/core/BioImageFilter.h"

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/dispParamsCopy.h"
#include "image/filters/correctionKernels.h"
#include "image/core/displayModes.h"
#include "image/filters/filterKernels.h"
#include "image/core/formulaT.h"
#include "image/core/functionFilter.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace {

struct FilterKindText {
    const char* comment;
    const char* title;
};
constexpr FilterKindText kFilterKindTexts[18] = {
    {"smooth filtered", "smooth"},
    {"binning filter [%1 x %2]", "binning [%1x%2]"},
    {"more smooth filtered", "more smooth"},
    {"sharpen filtered", "sharpen"},
    {"more sharpen filtered", "more sharpen"},
    {"shadow (west) filtered", "shadow west"},
    {"shadow (northwest) filtered", "shadow northwest"},
    {"shadow (north) filtered", "shadow north"},
    {"median filtered", "median"},
    {"minimum filtered", "minimum"},
    {"maximum filtered", "maximum"},
    {"functin filter [%3]", "function filter"},
    {"smooth %1x%2 filtered", "smooth%1x%2"},
    {"edge preserving smoothing", "edge preserve smooth"},
    {"wavelet", "wavelet"},
    {"Sobel edge detection", "sobel"},
    {"Laplacian edge detection", "laplacian"},
    {"Canny edge detection", "canny"},
};

QString filterKindText(const BioImageFilterParam& p, bool comment)
{
    if (p.kind < 0 || p.kind > 17)
        return QString("");
    QString t = QString::fromLatin1(comment ? kFilterKindTexts[p.kind].comment : kFilterKindTexts[p.kind].title);
    if (p.kind == 1 || p.kind == 12)
        t = t.arg(p.sizeX).arg(p.sizeY);
    else if (p.kind == 11)
        t.replace("%3", QString::fromUtf8(p.formula, int(strnlen(p.formula, sizeof p.formula))));
    return t;
}

int filterCvDepth(int type)
{
    switch (type) {
    case 1: return CV_8U;
    case 3: return CV_16S;
    case 6: return CV_32F;
    case 7: return CV_8S;
    default: return CV_16U;
    }
}

// One compiled function-filter formula ("vxy"); the parse status when it does not compile.
int filterParseFormula(formulaT& f, const char* text)
{
    std::memset(f.vars, 0, sizeof f.vars);
    std::memcpy(f.vars, "vxy", 3);
    f.cursor = text;
    f.count = 0;
    return f.parse();
}

// The status of the run: the first failure wins.
void filterFail(FilterRunContext& run, int64_t status)
{
    std::atomic_ref<int64_t> s(run.status);
    int64_t expected = 0;
    s.compare_exchange_strong(expected, status);
}

// The edge detectors, OpenCV writing into the destination buffer without reallocating it.
void filterEdges(FilterRunContext& run, const void* src, int srcType, void* dst, int dstType)
{
    const int kind = run.param->kind;
    const cv::Mat in(run.height, run.width, filterCvDepth(srcType), const_cast<void*>(src));
    cv::Mat out(run.height, run.width, filterCvDepth(dstType), dst);
    try {
        const FilterEdgeSettings& e = run.edges;
        if (kind == 15) {
            cv::Sobel(in, out, out.depth(), e.sobelDx, e.sobelDy, e.sobelKsize, 1.0, 0.0, cv::BORDER_REFLECT_101);
        } else if (kind == 16) {
            cv::Laplacian(in, out, out.depth(), e.laplacianAperture, 1.0, 0.0, cv::BORDER_REFLECT_101);
        } else if (dstType == 1) {
            cv::Canny(in, out, e.cannyMin, e.cannyMax, e.cannyAperture, false);
        } else {
            // A ratio run keeps a float result: the 8-bit edge map is computed aside and stored
            // as 0 and 255 in it, never written as bytes into the float frame.
            cv::Mat edges;
            cv::Canny(in, edges, e.cannyMin, e.cannyMax, e.cannyAperture, false);
            edges.convertTo(out, out.depth());
        }
        if (out.data != dst) // a size or type OpenCV would not write in place
            filterFail(run, kErrGeneral);
    } catch (const cv::Exception&) {
        filterFail(run, kErrGeneral);
    }
}

} // namespace

FilterEdgeSettings filterEdgeSettingsFromPrefs()
{
    FilterEdgeSettings e;
    e.sobelDx = Pref("BioImageDigitalFilterSobelDx").intValue(e.sobelDx);
    e.sobelDy = Pref("BioImageDigitalFilterSobelDy").intValue(e.sobelDy);
    e.sobelKsize = Pref("BioImageDigitalFilterSobelKsize").intValue(e.sobelKsize);
    e.laplacianAperture = Pref("BioImageDigitalFilterLaplacianApertureSize").intValue(e.laplacianAperture);
    e.cannyMin = Pref("BioImageDigitalFilterCannyMinThres").doubleValue(int32_t(e.cannyMin));
    e.cannyMax = Pref("BioImageDigitalFilterCannyMaxThres").doubleValue(int32_t(e.cannyMax));
    e.cannyAperture = Pref("BioImageDigitalFilterCannyApertureSize").intValue(e.cannyAperture);
    return e;
}

BioImageFilterParam& bioImageFilterSettings()
{
    static BioImageFilterParam settings;
    return settings;
}

QString filterKindComment(const BioImageFilterParam& p) { return filterKindText(p, true); }
QString filterKindTitle(const BioImageFilterParam& p) { return filterKindText(p, false); }

bool filterKindWeights(int32_t kind, int32_t weights[9], uint32_t* divisor)
{
    static constexpr int32_t table[8][9] = {
        {1, 1, 1, 1, 4, 1, 1, 1, 1}, {}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {-1, -1, -1, -1, 12, -1, -1, -1, -1},
        {-1, -1, -1, -1, 9, -1, -1, -1, -1}, {1, 0, -1, 2, 1, -2, 1, 0, -1}, {2, 1, 0, 1, 1, -1, 0, -1, -2},
        {1, 2, 1, 0, 1, 0, -1, -2, -1}};
    static constexpr uint32_t divisors[8] = {12, 0, 9, 4, 1, 1, 1, 1};
    if (kind < 0 || kind > 7 || kind == 1)
        return false;
    std::copy(table[kind], table[kind] + 9, weights);
    *divisor = divisors[kind];
    return true;
}

void applyFilter(FilterRunContext& run, int64_t frameIndex, int64_t channel)
{
    const BioImageFilterParam& p = *run.param;
    if (p.kind < 0 || p.kind > 17)
        return;
    SeqImageOnDisk* src = run.source;
    const int64_t f = run.startFrame + frameIndex;
    const int64_t pixels = int64_t(run.width) * run.height;
    const int type = run.workingType;
    const int elem = qvkernel::elementBytesOf(type);
    void* dst = run.result->channelData(frameIndex, channel, 0, false);
    if (!dst)
        return filterFail(run, kErrGeneral);
    const bool naming = frameIndex == 0 && channel == 0;

    formulaT formula;
    if (p.kind == 11) {
        if (const int st = filterParseFormula(formula, p.formula); st != 0)
            return filterFail(run, st);
    }
    if (naming) {
        run.comment = filterKindComment(p);
        run.title += filterKindTitle(p);
    }
    if (elem == 0)
        return; // a working type outside 1-7: the result stays cleared

    // The temporal window: at most averageFrames frames from f, fetched one by one through
    // corrected frame access (a corrected plane is a copy of that frame alone, so the frames
    // after it are not at a fixed distance from it) and laid out one after another.
    const int64_t n = std::max<int64_t>(1, std::min<int64_t>(p.averageFrames, src->frameCount - f));
    const int64_t frameBytes = pixels * elem;
    std::unique_ptr<unsigned char[]> window;
    const void* first = nullptr;
    if (p.kind == 17) {
        if (!run.eightBitCopy)
            return filterFail(run, kErrNoMemory);
        // The slice the source shows, as for every other kind: the copy's own current slice is
        // its first whatever the source shows.
        const int64_t z = std::clamp<int64_t>(src->currentZslice(), 0, std::max<int64_t>(0, run.eightBitCopy->zCount - 1));
        first = run.eightBitCopy->channelData(f, channel, z, false);
    } else if (run.isRatio) {
        if ((frameIndex + n) * run.ratioFramePixels > int64_t(run.ratioFrames.size()))
            return filterFail(run, kErrGeneral);
        first = run.ratioFrames.data() + frameIndex * run.ratioFramePixels;
    } else {
        window.reset(new (std::nothrow) unsigned char[size_t(n * frameBytes)]);
        if (!window)
            return filterFail(run, kErrNoMemory);
        BioImage::DeformCorrectT::ImgBufT entry;
        const int64_t z = std::max<int64_t>(0, std::min(src->zCount - 1, src->currentZslice()));
        for (int64_t k = 0; k < n; ++k) {
            const void* plane = src->frameData(f + k, channel, 0, z, 0, false, &entry);
            if (!plane)
                return filterFail(run, kErrGeneral);
            std::memcpy(window.get() + k * frameBytes, plane, size_t(frameBytes));
        }
        first = window.get();
    }
    if (!first)
        return filterFail(run, kErrGeneral);
    const int64_t fb = run.isRatio && p.kind != 17 ? run.ratioFramePixels * int64_t(sizeof(float)) : frameBytes;

    if (p.kind >= 15) {
        filterEdges(run, first, p.kind == 17 ? 1 : type, dst, type);
        return;
    }
    const KernelExtent size{run.width, run.height};
    qvkernel::withSampleType(type, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        const T* s = static_cast<const T*>(first);
        T* d = static_cast<T*>(dst);
        int32_t weights[9];
        uint32_t divisor = 1;
        if (filterKindWeights(p.kind, weights, &divisor)) {
            convolve3x3Frames<T>(s, n, fb, d, size, run.width, weights, divisor);
            return;
        }
        switch (p.kind) {
        case 1: {
            const rectT<int> r = run.result->subregionRect(0);
            const int32_t rw = std::abs(r.s.x), rh = std::abs(r.s.y);
            binSum<T>(s, n, fb, d, {p.sizeX, p.sizeY}, {rw, rh}, run.width, rw);
            break;
        }
        case 8: case 9: case 10:
            medianMinMaxFilter<T>(s, n, fb, d, size, run.width, p.kind == 8, p.kind == 9);
            break;
        case 11: {
            const rectT<int> r = src->subregionRect(0);
            functionFilter<T>(s, n, fb, d, size, run.width, std::min(r.o.x, r.o.x + r.s.x),
                              std::min(r.o.y, r.o.y + r.s.y), &formula);
            break;
        }
        case 12:
            boxMean<T>(s, n, fb, d, size, run.width, {p.sizeX, p.sizeY});
            break;
        case 13:
            edgePreservingSmooth<T>(s, n, fb, d, size, run.width);
            break;
        case 14:
            waveletFilter<T>(s, n, fb, d, size, run.width);
            break;
        default:
            break;
        }
    });
}

namespace {

// The source's first sub-region in unbinned pixels (the whole frame when it has none).
rectT<int> filterUnbinnedRegion(const SeqImageOnDisk* s) { return s->subRects.empty() ? s->fullRect : s->subRects[0]; }

// Frame range of a copy: a negative frame is the current one; first within the usable frames,
// last from first to the last usable frame (a trailing extra F2 frame counted as usable when
// `withTrailingFrame`).
void copyFrameRange(const SeqImageOnDisk* s, int64_t& first, int64_t& last, bool withTrailingFrame = false)
{
    int64_t lastUsable = s->frameCount - 1;
    if (s->stored.lastF2 != 0 && s->chanN == 1 && !withTrailingFrame)
        --lastUsable;
    lastUsable = std::max<int64_t>(0, lastUsable);
    if (first < 0)
        first = s->currentFrame;
    first = std::clamp<int64_t>(first, 0, lastUsable);
    if (last < 0)
        last = s->currentFrame;
    last = std::clamp<int64_t>(last, first, lastUsable);
}

// The source's data ID as text (at most 11 characters).
QString filterDataId(const SeqImageOnDisk* s) { return QString::fromUtf8(s->dataID, int(strnlen(s->dataID, sizeof s->dataID))); }

// Identity of a copy: the source's data ID (first 10 characters, made from the record time when
// empty) and its record time in whole seconds.
void copyIdentity(SeqImageOnDisk* copy, const SeqImageOnDisk* s)
{
    copy->recordTimeSec = s->recordTimeSec;
    copy->recordTimeFraction = 0;
    char id[11] = {};
    std::memcpy(id, s->dataID, 10);
    copy->setDataID(id, true);
}

rectT<double> filterWindowRect(const SeqImageOnDisk* s, double dx, double dy, double grow)
{
    rectT<double> r = s->windowRect;
    r.o.x += dx - grow;
    r.o.y += dy - grow;
    r.s.x += 2 * grow;
    r.s.y += 2 * grow;
    return r;
}

} // namespace

int64_t runFilterOnFrames(SeqImageOnDisk* source, const BioImageFilterParam& param, SeqImageOnDisk** resultOut,
                          SeqImageOnDisk* existing)
{
    if (!source)
        return kErrGeneral;
    FilterRunContext run;
    if (param.kind >= 15 && param.kind <= 17)
        run.edges = filterEdgeSettingsFromPrefs();
    run.isRatio = dispModes::isRatio(source->dispMode, true);
    run.workingType = run.isRatio ? BioImage::kPixelFloat : param.kind == 17 ? BioImage::kPixelU8 : source->pixelType;
    const int64_t frames = std::max<int64_t>(1, source->frameCount);
    std::unique_ptr<SeqImageOffline> eightBit;
    if (param.kind == 17) {
        // Every frame the run may choose, a trailing F2 frame too: the other kinds filter it.
        eightBit.reset(make8bitImage(source, 0, frames - 1, true));
        if (!eightBit)
            return kErrNoMemory; // Canny never runs without its 8-bit input
    }
    const int64_t remembered = source->currentFrame;
    std::unique_ptr<SeqImageOffline> fresh;
    SeqImageOnDisk* result = existing;
    if (!result) {
        fresh = std::make_unique<SeqImageOffline>();
        result = fresh.get();
    }
    result->setDtype(run.workingType, !existing);
    vec2<int> bin = source->binning;
    if (param.kind == 1) {
        bin.x *= std::max(1, param.sizeX);
        bin.y *= std::max(1, param.sizeY);
    }
    result->resetImageArea(source->fullRect, filterUnbinnedRegion(source), bin);
    // A line scan filters into a line scan; any other scan mode becomes 0.
    result->ratio.f0mode = source->isLineScanMode() ? 2 : 0;

    int64_t n = 1;
    const int64_t cur = source->currentFrame;
    if (param.frameMode == 1)
        n = frames - cur < 2 ? 1 : std::min<int64_t>(std::max(param.frameCount, 1), frames - cur);
    else if (param.frameMode == 2) {
        source->setFrame(0, false);
        n = frames;
    }
    const int64_t start = source->currentFrame;

    int64_t status = 0;
    auto finishRun = [&](int64_t st) -> int64_t {
        if (st != 0 && fresh)
            fresh.reset();
        else if (resultOut)
            *resultOut = fresh ? fresh.release() : result;
        else
            (void)fresh.release(); // a new result belongs to the window it was opened in
        if (existing && resultOut)
            *resultOut = existing;
        if (source->currentFrame != remembered)
            source->setFrame(remembered, false);
        return st;
    };

    result->setFrameCount(n);
    if (!run.isRatio)
        result->setChanN(source->chanN);
    result->zCount = 1;
    if (const statusT st = result->clearData(); st != 0)
        return finishRun(st);
    if (result->data.data())
        std::memset(result->data.data(), 0, size_t(result->data.count()));
    result->timeStamps.assign(size_t(n), 0);
    run.title = QString("%1 filter ").arg(filterDataId(source));

    const rectT<int> region = source->subregionRect(0);
    run.width = std::abs(region.s.x);
    run.height = std::abs(region.s.y);
    if (run.isRatio) {
        const int64_t last = std::min(frames - 1, start + n + std::max(1, param.averageFrames) - 2);
        run.ratioFramePixels = int64_t(run.width) * run.height;
        const int64_t count = std::max<int64_t>(1, last - start + 1);
        if (count * run.ratioFramePixels > (int64_t(1) << 33))
            return finishRun(kErrNoMemory);
        try {
            run.ratioFrames.resize(size_t(count * run.ratioFramePixels));
        } catch (const std::bad_alloc&) {
            return finishRun(kErrNoMemory);
        }
        heapT<float> values;
        for (int64_t k = 0; k < count; ++k) {
            const void* data = nullptr;
            int type = 0;
            if (const statusT st = source->copyDispModeFrame(source->dispMode, start + k, 0, 0, &data, values, &type); st != 0)
                return finishRun(st);
            if (!data || type != BioImage::kPixelFloat || values.count() < run.ratioFramePixels)
                return finishRun(kErrGeneral);
            std::memcpy(run.ratioFrames.data() + k * run.ratioFramePixels, data, size_t(run.ratioFramePixels) * sizeof(float));
        }
    }

    run.source = source;
    run.startFrame = start;
    run.result = result;
    run.param = &param;
    run.eightBitCopy = eightBit.get();
    const int64_t channels = result->chanN;
    dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    dispatch_apply(size_t(n), queue, [&](size_t i) {
        if (const uint32_t* t = source->frameTimeStamp(start + int64_t(i)))
            result->timeStamps[i] = *t;
        dispatch_apply(size_t(channels), queue, [&](size_t c) { applyFilter(run, int64_t(i), int64_t(c)); });
    });
    status = run.status;
    if (status != 0)
        return finishRun(status);

    if (source->lacksTimeStamps())
        result->timeStamps.clear();
    result->setDataLoaded(true);
    result->stored.smoothing = source->stored.smoothing;
    result->stored.durationUnit = source->stored.durationUnit;
    result->stored.intervalUnit = source->stored.intervalUnit;
    copyIdentity(result, source);
    result->pixelSizeUm = source->pixelSizeUm;
    // Through the window: a preview already open zooms with the source (zoomed while the
    // dialog is open).
    result->setMagnification(source->magnification, true);
    result->setDispMode(run.isRatio ? 0 : source->dispMode);
    if (fresh) {
        copyDispParamsTo(*source, *result);
        // The sequence's check-marked "ROI is Oval" switch goes with its ROIs, so that the copy
        // measures them as the source does.
        result->ovalRois = source->ovalRois;
        if (source->roiList.count() > 0) {
            result->roiList = source->roiList;
            result->roisChanged();
            result->showPlotWindows(true);
            result->timeCoursesStale = true;
            result->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
        }
    }
    if (param.kind >= 15 && param.kind <= 17) {
        // The edge map's range, taken once every frame is written (not while other frames of
        // the run are still being filtered) and after the source's display settings.
        vec2<double> range = result->frameMinMax(0, 0, 0, false);
        result->curDispRecord->dataMin = range.x;
        result->curDispRecord->dataMax = range.y;
        result->setDispRange(range);
    }
    if (fresh) {
        const rectT<double> place = filterWindowRect(source, 60, 60, 0);
        status = result->openWindow(1, run.title, &place, 1, -1, 0);
    }
    result->setNeedsRedisplay();
    if (status == 0) {
        QString comment = run.comment;
        if (param.averageFrames >= 2)
            comment += QString("; temporal average %1 frames").arg(param.averageFrames);
        result->setComment(comment.toUtf8().left(127).constData());
    }
    return finishRun(status);
}

SeqImageOffline* make8bitImage(SeqImageOnDisk* source, int64_t first, int64_t last, bool withTrailingFrame)
{
    if (!source)
        return nullptr;
    auto copy = std::make_unique<SeqImageOffline>();
    uint8_t record[BioImage::kParamRecordSize] = {};
    source->getParamRecord(record, true);
    copy->setParamRecord(record, false, true);
    copy->setDtype(BioImage::kPixelU8, true);
    // The copy holds whole planes of the source, every sub-region where the source has it: the
    // record carries at most seven sub-rectangles, so the source's own list is taken.
    copy->fullRect = source->fullRect;
    copy->binning = source->binning;
    copy->subRects = source->subRects;
    copy->setChanN(source->chanN);
    copy->zCount = source->zCount;
    copyFrameRange(source, first, last, withTrailingFrame);
    copy->setFrameCount(last - first + 1);
    if (copy->clearData() != 0 || !copy->data.data())
        return nullptr;
    copy->timeStamps.assign(size_t(last - first + 1), 0);
    const int64_t n = source->imageTotalPixelCount();
    const int type = source->pixelType;
    BioImage::DeformCorrectT::ImgBufT entry;
    for (int64_t f = first; f <= last; ++f) {
        if (const uint32_t* t = source->frameTimeStamp(f))
            copy->timeStamps[size_t(f - first)] = *t;
        for (int64_t z = 0; z < source->zCount; ++z)
            for (int64_t c = 0; c < source->chanN; ++c) {
                auto* out = static_cast<uint8_t*>(copy->channelData(f - first, c, z, false));
                const DispLutRecord& rec = source->dispLut[std::min<int64_t>(c, 4)];
                const double lo = rec.dispMin, range = rec.dispMax - lo;
                const void* in = source->frameData(f, c, 0, z, 0, false, &entry);
                if (!out || int64_t(copy->pixelsPerFrame()) < n)
                    continue;
                if (range == 0 || !in) {
                    std::memset(out, 0, size_t(n));
                    continue;
                }
                qvkernel::withSampleType(type, [&](auto* tag) {
                    using T = std::remove_pointer_t<decltype(tag)>;
                    const T* v = static_cast<const T*>(in);
                    for (int64_t i = 0; i < n; ++i)
                        out[i] = saturatingTrunc<uint8_t>((double(v[i]) - lo) * 255.0 / range);
                });
            }
    }
    for (DispLutRecord& r : copy->dispLut) {
        r.dispMin = r.lutMin = 0;
        r.dispMax = r.lutMax = 255;
    }
    // A source without frame times gives none: the lapse interval keeps the frames apart.
    if (source->lacksTimeStamps())
        copy->timeStamps.clear();
    copy->setDataLoaded(true);
    copyIdentity(copy.get(), source);
    const QString title = QString("%1 8bit %2").arg(filterDataId(source)).arg(first + 1);
    const rectT<double> place = filterWindowRect(source, 0, 0, 30);
    copy->openWindow(1, title, &place, 1, -1, 0);
    copy->setNeedsRedisplay();
    return copy.release();
}

statusT makeFloatImage(SeqImageOnDisk* source, int64_t first, int64_t last, SeqImageOffline** copyOut)
{
    if (!source)
        return kErrGeneral;
    auto copy = std::make_unique<SeqImageOfflineHeaderInResource>();
    copy->setDtype(BioImage::kPixelFloat, true);
    copy->resetImageArea(source->fullRect, filterUnbinnedRegion(source), source->binning);
    copyFrameRange(source, first, last);
    copy->setFrameCount(last - first + 1);
    copy->setChanN(std::min<int64_t>(source->channelCountForMode(first, -1), 2));
    if (const statusT st = copy->clearData(); st != 0)
        return st;
    if (!copy->data.data())
        return kErrNoMemory;
    copy->timeStamps.assign(size_t(last - first + 1), 0);
    const int64_t pixels = copy->pixelsPerFrame();
    heapT<float> values;
    for (int64_t f = first; f <= last; ++f) {
        if (const uint32_t* t = source->frameTimeStamp(f))
            copy->timeStamps[size_t(f - first)] = *t;
        const int64_t panels = std::min<int64_t>(source->channelCountForMode(f, -1), copy->chanN);
        for (int64_t p = 0; p < panels; ++p) {
            if (const statusT st = source->renderDisplayBuffer(dispModes::kRatio, f, 0, int(p), values, nullptr, nullptr);
                st != 0)
                return st;
            auto* out = static_cast<float*>(copy->channelData(f - first, p, 0, false));
            if (!out || values.count() < pixels)
                return kErrGeneral;
            std::memcpy(out, values.data(), size_t(pixels) * sizeof(float));
        }
    }
    if (source->lacksTimeStamps())
        copy->timeStamps.clear();
    copy->setDataLoaded(true);
    copyIdentity(copy.get(), source);
    copy->magnification = source->magnification;
    copyDispParamsTo(*source, *copy);
    copy->ratio.autoMask = false;
    const QString title = QString("%1 float %2").arg(filterDataId(source)).arg(first + 1);
    const rectT<double> place = filterWindowRect(source, 0, 0, 30);
    if (const statusT st = copy->openWindow(1, title, &place, 1, -1, 0); st != 0)
        return st;
    copy->setNeedsRedisplay();
    SeqImageOffline* made = copy.release();
    if (copyOut)
        *copyOut = made;
    else
        made->handToItsWindow();   // nobody asked for it back: a document of its own window
    return 0;
}
