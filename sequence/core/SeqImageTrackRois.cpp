#include "sequence/core/SeqImageTrackRois.h"

#include "sequence/roi/RoiTrackMatch.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const char* const kTrackChannelKeys[4] = {"SeqImageTrackRois_chan1", "SeqImageTrackRois_chan2",
                                          "SeqImageTrackRois_chan3", "SeqImageTrackRois_chan4"};

// What the worker knows of one ROI: which object it is and its rectangle at the latest frame
// that can serve as reference; for a polygon also its vertices there, which move with the
// rectangle (a rectangle alone would leave the polygon nothing to draw or measure).
struct TrackedRoi {
    uint64_t serial = 0;
    rectT<int> rect{0, 0, 0, 0};
    std::vector<vec2<double>> outline;
};

// One frame's results, handed to the main thread.
struct TrackStepResult {
    int64_t frame = 0;
    std::vector<TrackedRoi> rois;
};

bool trackFrameMarked(const uint8_t* table, int64_t entries, int64_t frame)
{
    return table && frame >= 0 && frame < entries && table[size_t(frame) * 8] != 0;
}

void trackApplyStep(SeqImage* seq, const TrackStepResult& step)
{
    for (const TrackedRoi& r : step.rois) {
        for (int64_t i = 0; i < seq->roiList.count(); ++i) {
            if (seq->roiList.elementAt(i)->serial == r.serial) {
                const std::vector<vec2<double>>* outline = r.outline.empty() ? nullptr : &r.outline;
                seqImageSetTrackedRect(seq, int32_t(i), r.rect, step.frame, true, outline);
                break;
            }
        }
    }
}

} // namespace

TrackRoisSettings loadTrackRoisSettings()
{
    TrackRoisSettings s;
    s.fromFirstFrame = Pref(QStringLiteral("SeqImageTrackRois_fromFirstFrame")).getBool(true);
    for (int c = 0; c < 4; ++c)
        s.channel[c] = Pref(QString::fromLatin1(kTrackChannelKeys[c])).getBool(c == 0);
    s.searchWidth = Pref(QStringLiteral("SeqImageTrackRois_searchWidth")).intValue(20);
    s.method = Pref(QStringLiteral("SeqImageTrackRois_method")).intValue(0);
    return s;
}

void storeTrackRoisSettings(const TrackRoisSettings& s)
{
    Pref(QStringLiteral("SeqImageTrackRois_fromFirstFrame")).setValue(s.fromFirstFrame);
    for (int c = 0; c < 4; ++c)
        Pref(QString::fromLatin1(kTrackChannelKeys[c])).setValue(s.channel[c]);
    Pref(QStringLiteral("SeqImageTrackRois_searchWidth")).setValue(qlonglong(s.searchWidth));
    Pref(QStringLiteral("SeqImageTrackRois_method")).setValue(qlonglong(s.method));
}

uint32_t trackRoisChannelMask(const TrackRoisSettings& s, int64_t channelCount)
{
    uint32_t mask = 0;
    const int64_t n = std::min<int64_t>(std::max<int64_t>(channelCount, 0), 4);
    for (int64_t c = 0; c < n; ++c)
        if (s.channel[c])
            mask |= 1u << c;
    return mask == 0 ? 1u : mask;
}

statusT seqImageSetTrackedRect(SeqImage* seq, int32_t roi, const rectT<int>& rect, int64_t t, bool fromHere,
                               const std::vector<vec2<double>>* outline)
{
    if (!seq || roi < 0 || roi >= seq->roiList.count())
        return kErrGeneral;
    SeqFrameGeometry g;
    const int64_t frames = seq->frameGeometry(&g) ? g.frameCount : t + 1;
    Roi* target = seq->roiList.elementAt(roi);
    Roi::Element e;
    e.startFrame = t;
    e.rect = rectT<double>(rect.o.x, rect.o.y, rect.s.x, rect.s.y);
    e.rectDirty = false;
    if (target->isPolygon && outline && !outline->empty()) {
        if (e.outline.resize(int64_t(outline->size())) != 0)
            return kErrNoMemory;
        std::copy(outline->begin(), outline->end(), e.outline.data());
        e.rectDirty = true;
    }
    return target->setShapeFrom(e, !fromHere, frames) ? 0 : kErrNoMemory;
}

statusT seqImageTrackRois(SeqImage* seq, int64_t start, uint32_t mask, int32_t searchWidth, int32_t method,
                          const std::function<void(int64_t frame)>& showFrame)
{
    SeqFrameGeometry g;
    if (!seq || !seq->frameGeometry(&g) || start < 0 || start >= g.frameCount)
        return kErrGeneral;
    if (mask == 0)
        mask = 1;
    int64_t entries = 0;
    const uint8_t* table = seq->frameTable(0, &entries);
    const vec2<int> bin(std::max(g.binning.x, 1), std::max(g.binning.y, 1));
    const rectT<int> frameRect = g.subregions.empty() ? rectT<int>(0, 0, 0, 0) : g.subregions[0];
    const int64_t rowLength = std::abs(frameRect.s.x);
    const bool oval = seq->ovalRois;
    const int64_t z = seq->currentZSlice();

    // The ROIs as the worker starts: the background ROI is never tracked. Each starts from its
    // rectangle at the latest unmarked frame up to the start.
    int64_t r0 = start;
    while (r0 >= 0 && trackFrameMarked(table, entries, r0))
        --r0;
    int64_t n = seq->roiList.count();
    if (seq->backgroundFromLastRoi() && n > 0)
        --n;
    auto rois = std::make_shared<std::vector<TrackedRoi>>();
    for (int64_t j = 0; j < n; ++j) {
        Roi* roi = seq->roiList.elementAt(j);
        TrackedRoi tracked{roi->serial, seqImageRoiRectInt(seq, int32_t(j), std::max<int64_t>(r0, 0)), {}};
        if (roi->isPolygon)
            if (const Roi::Element* e = roi->elementAt(std::max<int64_t>(r0, 0)))
                tracked.outline.assign(e->outline.data(), e->outline.data() + e->outline.count());
        rois->push_back(std::move(tracked));
    }

    auto done = std::make_shared<std::atomic<bool>>(false);
    auto newest = std::make_shared<std::atomic<int64_t>>(-1);
    // The user goes on meanwhile: the sequence may go (its window closed) or read other frames,
    // which stops the run at the next frame (the frame gate) and waits for it.
    const std::weak_ptr<int> alive = seq->deformCorrect.liveness;
    auto applyStep = [seq, showFrame, newest, alive](const TrackStepResult& step) {
        if (alive.expired())
            return;
        trackApplyStep(seq, step);
        // Only the newest frame is shown: the display never queues behind the matching.
        if (showFrame && newest->load() == step.frame)
            showFrame(step.frame);
    };
    seq->frameWork.hold();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [=]() {
        int64_t ref = r0;
        RoiMatchFrames frames;
        // Two sets of corrected planes: a step's target is usually the next step's reference, so
        // its planes are kept and only the new target is read (and corrected).
        BioImage::DeformCorrectT::ImgBufT bufs[2][4];
        std::array<const void*, 4> planes[2]{};
        int64_t held = -1;
        int heldSlot = 0;
        auto readPlanes = [&](int64_t frame, int slot) {
            for (int c = 0; c < 4; ++c) {
                planes[slot][size_t(c)] = nullptr;
                if ((mask & (1u << c)) && c < std::max<int64_t>(g.channels, 1))
                    planes[slot][size_t(c)] = seq->frameChannelData(frame, c, z, &bufs[slot][c]);
            }
        };
        for (int64_t f = start; f + 1 < g.frameCount; ++f) {
            if (seq->frameWork.stopRequested())
                break;
            const int64_t t = f + 1;
            if (!trackFrameMarked(table, entries, f) && f >= 0)
                ref = f;
            if (trackFrameMarked(table, entries, t) || ref < 0 || rois->empty())
                continue;
            const int refSlot = ref == held ? heldSlot : 0;
            if (ref != held)
                readPlanes(ref, refSlot);
            const int tgtSlot = 1 - refSlot;
            readPlanes(t, tgtSlot);
            held = t;
            heldSlot = tgtSlot;
            std::array<const void*, 4> refData = planes[refSlot], tgtData = planes[tgtSlot];
            for (size_t c = 0; c < 4; ++c)
                if (!refData[c] || !tgtData[c])
                    refData[c] = tgtData[c] = nullptr;
            const bool ready = frames.set(g.pixelType, refData, tgtData, rowLength, frameRect);
            TrackStepResult step;
            step.frame = t;
            step.rois = *rois;
            dispatch_apply(rois->size(), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                           [&](size_t j) {
                               const rectT<int>& r = (*rois)[j].rect;
                               const int w = std::abs(r.s.x), h = std::abs(r.s.y);
                               rectT<int> templ(r.minX() / bin.x, r.minY() / bin.y, w / bin.x, h / bin.y);
                               RoiMatchResult m;
                               if (ready)
                                   m = roiMatchTemplate(frames, templ, oval, searchWidth, method);
                               // A ROI that cannot be matched keeps its place at this frame.
                               step.rois[j].rect = m.found ? rectT<int>(m.origin.x * bin.x, m.origin.y * bin.y, w, h)
                                                           : rectT<int>(r.minX(), r.minY(), w, h);
                               const rectT<int>& found = step.rois[j].rect;
                               const double mx = found.o.x - r.minX(), my = found.o.y - r.minY();
                               for (vec2<double>& v : step.rois[j].outline)
                                   v = vec2<double>(v.x + mx, v.y + my);
                           });
            *rois = step.rois;
            newest->store(t);
            dispatch_async(dispatch_get_main_queue(), [applyStep, step]() { applyStep(step); });
        }
        seq->frameWork.release();
        dispatch_async(dispatch_get_main_queue(), [done]() { done->store(true); });
    });
    qvRunMainQueueUntil([done]() { return done->load(); });
    if (alive.expired())
        return 0;
    // The moved ROIs are new data: the particle results and the overlay switch go, the header
    // is to be saved, every window hears of it and the watershed window analyses again. That
    // only marks the time courses stale for the plot windows; they are computed here, after it,
    // so that a plot's next drawing finds them fresh.
    seq->dataChanged();
    seq->roisChanged();
    if (showFrame)
        showFrame(start);
    return 0;
}
