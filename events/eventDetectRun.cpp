#include "eventDetectRun.h"

#include "saturatingCast.h"

#include <algorithm>
#include <cmath>

EventDetectTrace::~EventDetectTrace() = default;

int64_t eventDetectMsecToPoints(double ms, double intervalMs)
{
    const double interval = intervalMs > 0 ? intervalMs : 1.0;
    return saturatingTrunc<int64_t>(ms / interval);
}

void eventDetectSetPrepare(EventDetectSet& set, double intervalMs)
{
    set.events = listT<EventDetectUnit>{0, 1000};
    set.inEvent = false;
    set.leastNecessaryPts = eventDetectMsecToPoints(set.leastNecessaryMsec, intervalMs);
    set.slopeDetectWidthPts = saturatingTrunc<int32_t>(double(eventDetectMsecToPoints(set.slopeDetectWidthMsec, intervalMs)));
    set.permissibleGapPts = std::max<int64_t>(0, eventDetectMsecToPoints(set.permissibleGapMsec, intervalMs));
    set.maxAmpDetectWidthPts = saturatingTrunc<int32_t>(double(eventDetectMsecToPoints(set.maxAmpDetectWidthMsec, intervalMs)));
}

void eventDetectPrepareRun(EventDetect& d, double intervalMs)
{
    for (EventDetectSet& s : d.sets)
        s.ownBaseline = heapT<float>();
    // Only the fixed baseline is computed here, and it needs no buffer.
    d.baseline.sharedBaseline = heapT<float>();
    d.baseline.baselineLimitPts = eventDetectMsecToPoints(d.baseline.baselineLimitMsec, intervalMs);
    d.baseline.excludedSegments.resize(0);
}

namespace {

// Appends a detected event starting at i; false (nothing recorded) when the list cannot grow.
bool eventRunAppend(EventDetectSet& set, int64_t i, float d, float noise)
{
    const int64_t n = set.events.count();
    if (set.events.resize(n + 1, false) != 0)
        return false;
    EventDetectUnit u;
    u.isDetected = 1;
    const int32_t at = saturatingTrunc<int32_t>(double(i));
    u.peakPos = u.startPos = u.endPos = at;
    u.peakAmp = d;
    u.areaSum = d;
    u.noiseAtDetect = noise;
    set.events.data()[n] = u;
    return true;
}

void eventRunDropLast(EventDetectSet& set) { set.events.resize(set.events.count() - 1, false); }

void eventRunPeakUpdate(EventDetectUnit& last, int64_t i, float d, bool upward)
{
    // Ties move the peak to the later point for upward events, keep the earlier for downward.
    if (upward ? d >= last.peakAmp : d < last.peakAmp) {
        last.peakPos = saturatingTrunc<int32_t>(double(i));
        last.peakAmp = d;
        last.legacyAmpInt = 0;
    }
    last.areaSum += d;
}

} // namespace

statusT eventDetectSetStep(EventDetectSet& set, int64_t i, float v, float b, float sigma)
{
    if (!set.usesw)
        return 0;
    const float d = v - b;
    const float thr = set.detectThresReal;
    const bool upward = thr >= 0;
    EventDetectUnit* last = set.events.count() > 0 ? set.events.data() + set.events.count() - 1 : nullptr;
    if (set.trigHysteresis) {
        const float g = set.permissibleGapMsec;   // the end level, as a factor of the noise
        if (!set.inEvent || !last) {
            if (upward ? d > sigma * thr : d <= sigma * thr)
                set.inEvent = eventRunAppend(set, i, d, 0.0f);
            return 0;
        }
        last->endPos = saturatingTrunc<int32_t>(double(i));
        if (upward ? d <= sigma * g : d > sigma * g) {
            if (i - last->startPos + 1 < set.leastNecessaryPts)
                eventRunDropLast(set);
            set.inEvent = false;
            return 0;
        }
        eventRunPeakUpdate(*last, i, d, upward);
        return 0;
    }
    const float level = set.trigNoise ? thr * sigma : thr;
    const bool above = upward ? d >= level : d < level;
    const int64_t gap = set.permissibleGapPts;
    if (!above) {
        if (last && i - last->endPos > gap && last->endPos - last->startPos < set.leastNecessaryPts)
            eventRunDropLast(set);
        return 0;
    }
    // Past the bridged gap (written so that a huge gap cannot overflow).
    if (!last || i - last->endPos - 1 > gap) {
        eventRunAppend(set, i, d, set.trigNoise ? sigma : 0.0f);
        return 0;
    }
    last->endPos = saturatingTrunc<int32_t>(double(i));
    eventRunPeakUpdate(*last, i, d, upward);
    return 0;
}

void eventDetectRemoveShortEvents(EventDetectSet& set)
{
    if (!set.usesw)
        return;
    EventDetectUnit* e = set.events.data();
    int64_t n = set.events.count();
    for (int64_t k = n - 1; k >= 0; --k) {
        if (int64_t(e[k].endPos) - e[k].startPos + 1 >= set.leastNecessaryPts)
            continue;
        std::copy(e + k + 1, e + n, e + k);
        --n;
    }
    set.events.resize(n, false);
}

float eventDetectRawNoiseLevel(const EventDetect& d, const EventDetectTrace& trace, int64_t first, int64_t last,
                               const double* limit)
{
    double s1 = 0, s2 = 0;
    int64_t m = 0;
    for (int64_t i = first; i <= last; ++i) {
        const double x = trace.valueAt(i);
        if (limit && !(std::fabs(x - d.baseline.fixedBaselineVal) < *limit))
            continue;
        s1 += x;
        s2 += x * x;
        ++m;
    }
    if (m == 0)
        return 0.0f;
    const double var = (s2 - s1 * s1 / double(m)) / double(m);
    return float(std::sqrt(std::max(var, 0.0)));
}

void EventDetect::clearDetections()
{
    for (EventDetectSet& s : sets) {
        s.events.resize(0, false);
        s.inEvent = false;
    }
    resultsValid = false;
}

statusT EventDetect::detectRange(const EventDetectTrace& trace, int64_t first, int64_t last)
{
    if (!trace.isDataReady())
        return kErrGeneral;
    const int64_t n = trace.dataLength();
    last = std::min(last, n - 1);
    first = std::max<int64_t>(first, 0);
    if (first > last)
        return 0;
    if (baseline.baselineMethod != 3)
        return kErrNotSupported;
    eventDetectPrepareRun(*this, trace.intervalMs());
    const float s1 = eventDetectRawNoiseLevel(*this, trace, first, last, nullptr);
    const double limit = 2.0 * double(s1);
    baseline.stdev = eventDetectRawNoiseLevel(*this, trace, first, last, &limit);
    const float b = float(baseline.fixedBaselineVal);
    for (int64_t i = first; i <= last; ++i) {
        const float v = float(trace.valueAt(i));
        for (EventDetectSet& s : sets)
            eventDetectSetStep(s, i, v, b, baseline.stdev);
    }
    // A straight baseline under each event is the fixed value itself, so a second pass would
    // find the same events (and would drop those of earlier parts of the sweep).
    resultsValid = true;
    modified = true;
    return 0;
}
