#include "events/eventDetectRun.h"

#include "events/eventDetectBaseline.h"
#include "events/eventDetectParams.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

EventDetectTrace::~EventDetectTrace() = default;

int64_t eventDetectMsecToPoints(double ms, double intervalMs)
{
    const double interval = intervalMs > 0 ? intervalMs : 1.0;
    // The settings are single-precision milliseconds and intervals are often worked out from
    // times (0.7f is 0.69999999; a span of 99999 points of 0.1 ms gives 0.10000000000000002):
    // truncated as it stands, 0.7 ms at 0.1 ms would be 6 points and 0.5 ms 4. A quotient
    // within a millionth below a whole number is that number.
    const double q = ms / interval;
    if (!std::isfinite(q))
        return saturatingTrunc<int64_t>(q);
    return saturatingTrunc<int64_t>(q + std::copysign(std::fabs(q) * 1e-6 + 1e-9, q));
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

void eventDetectPrepareRun(EventDetect& d, double intervalMs, int64_t pointCount)
{
    for (EventDetectSet& s : d.sets)
        s.ownBaseline = heapT<float>();
    EventDetectBaseline& b = d.baseline;
    if (b.baselineMethod != 3) {
        if (b.sharedBaseline.count() != pointCount)
            b.sharedBaseline = heapT<float>(pointCount, true);
        else if (pointCount > 0)
            std::fill(b.sharedBaseline.data(), b.sharedBaseline.data() + pointCount, 0.0f);
        // A window longer than the trace is the trace.
        b.baselineLimitPts = std::min<int64_t>(eventDetectMsecToPoints(b.baselineLimitMsec, intervalMs),
                                               std::max<int64_t>(0, pointCount));
    } else {
        // The fixed baseline needs no buffer.
        b.sharedBaseline = heapT<float>();
    }
    b.excludedSegments.resize(0);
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

// The shared baseline over first..last, estimated piecewise between the excluded segments;
// each segment takes the baseline next to it (the one after it when it starts the trace).
void eventRunEstimateAround(EventDetect& d, const EventDetectTrace& t, int64_t first, int64_t last)
{
    EventDetectBaseline& b = d.baseline;
    if (b.excludedSegments.count() == 0) {
        int64_t end = last;
        eventDetectEstimateBaseline(d, t, first, end);
        return;
    }
    const int64_t count = b.sharedBaseline.count();
    auto fill = [&](int64_t from, int64_t to, int64_t valueAt) {
        if (count == 0 || from < 0 || from >= count || valueAt < 0 || valueAt >= count)
            return;
        const int64_t n = std::min(count - from, to - from + 1);
        if (n > 0)
            std::fill(b.sharedBaseline.data() + from, b.sharedBaseline.data() + from + n, b.sharedBaseline.data()[valueAt]);
    };
    int64_t cur = first;
    bool pending = false;
    vec2<long> p{};
    const int64_t nseg = b.excludedSegments.count();
    for (int64_t k = 0; k < nseg; ++k) {
        const vec2<long> s = b.excludedSegments.data()[k];
        if (cur < s.x) {
            int64_t end = std::min<int64_t>(s.x - 1, last);
            eventDetectEstimateBaseline(d, t, cur, end);
        }
        if (pending) {
            fill(p.x, p.y, int64_t(p.y) + 1);
            pending = false;
        }
        if (s.x <= 0) {
            p = s;
            pending = true;
        } else {
            fill(s.x, s.y, int64_t(s.x) - 1);
        }
        cur = int64_t(s.y) + 1;
    }
    // What follows the last segment, down to a single last point (left out, its baseline stayed
    // 0 and the point stood as high above it as the trace).
    if (cur <= last) {
        int64_t end = last;
        eventDetectEstimateBaseline(d, t, cur, end);
    }
}

// The baseline part of a run over first..last: fresh buffers, the excluded segments, the shared
// baseline and, with measureNoise, the noise level. The event lists are left alone. With
// keepOutside a shared baseline of the right size keeps its values outside the range (earlier
// parts of a sweep).
void eventRunBaselineAndNoise(EventDetect& d, const EventDetectTrace& trace, int64_t first, int64_t last,
                              bool keepOutside = false, bool measureNoise = true)
{
    const heapT<float>& shared = d.baseline.sharedBaseline;
    if (keepOutside && d.baseline.baselineMethod != 3 && shared.count() == trace.pointCount()) {
        for (EventDetectSet& s : d.sets)
            s.ownBaseline = heapT<float>();
        d.baseline.baselineLimitPts = std::min<int64_t>(
            eventDetectMsecToPoints(d.baseline.baselineLimitMsec, trace.intervalMs()), trace.pointCount());
        d.baseline.excludedSegments.resize(0);
        const int64_t to = std::min(last, shared.count() - 1);
        if (first <= to)
            std::fill(d.baseline.sharedBaseline.data() + first, d.baseline.sharedBaseline.data() + to + 1, 0.0f);
    } else {
        eventDetectPrepareRun(d, trace.intervalMs(), trace.pointCount());
    }
    eventDetectFindExcludedSegments(d, trace, first, last);
    eventRunEstimateAround(d, trace, first, last);
    if (!measureNoise)
        return;

    EventDetectBaseline& b = d.baseline;
    const int32_t method = b.baselineMethod;
    if (method == 0 || method == 1 || method == 3) {
        // The spread of the values within twice the noise level of the baseline, clipped again
        // until it settles, and scaled by the spread that clipping at twice the sd leaves of
        // normal noise (0.8796). The spread of everything, clipped once, counted the events
        // themselves: twice the noise beside a few events, so that a threshold of some times
        // the noise level stood twice as high as asked.
        int64_t end = last;
        constexpr double kClippedSpread = 0.87962566103423978;
        double s = eventDetectNoiseLevel(d, trace, false, first, end, nullptr, nullptr, nullptr);
        for (int it = 0; it < 100 && s > 0; ++it) {
            const double limit = 2.0 * s;
            const double next = double(eventDetectNoiseLevel(d, trace, false, first, end, &limit, nullptr, nullptr)) /
                                kClippedSpread;
            // A baseline that lags its trace (a moving window on a steep ramp) may leave no value
            // near it once the limit is tight: the last spread that had values stands.
            if (!(next > 0))
                break;
            const bool settled = std::fabs(next - s) <= 1e-4 * s;
            s = next;
            if (settled)
                break;
        }
        b.stdev = float(s);
    } else if (method == 4 || method == 5) {
        int64_t end = last;
        const bool side = b.baselineWeight > 0.5;
        b.stdev = eventDetectNoiseLevel(d, trace, false, first, end, nullptr, &side, nullptr);
    }
    // Method 2 measured its noise level while estimating the baseline.
}

} // namespace

statusT eventDetectRebuildBaseline(EventDetect& d, const EventDetectTrace& trace)
{
    if (!trace.isDataReady() || trace.dataLength() <= 0)
        return kErrGeneral;
    // The noise level stays the one the events were found with (over the run's range, stored
    // with them): measured again over the whole trace, or left as the estimators of methods 2,
    // 4 and 5 leave it, a noise-scaled threshold line would be drawn, and stored again, at a
    // level the events were not found at.
    const float noise = d.baseline.stdev;
    eventRunBaselineAndNoise(d, trace, 0, trace.dataLength() - 1, false, false);
    d.baseline.stdev = noise;
    if (d.baseline.isStraitBaselineInEachEvent) {
        // The lines follow the events the detector holds.
        for (EventDetectSet& s : d.sets) {
            if (s.usesw)
                eventDetectStraightBaselines(s);
        }
        d.baseline.sharedBaseline = heapT<float>();
    }
    return 0;
}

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
        // Once the gap has passed, an event shorter than the least number of points is dropped:
        // by its number of points, as the short events are dropped at the end of a run, so an
        // event exactly as long as the least length is kept wherever it lies in the trace.
        if (last && i - last->endPos > gap && int64_t(last->endPos) - last->startPos + 1 < set.leastNecessaryPts)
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
    return eventDetectNoiseLevel(d, trace, true, first, last, limit, nullptr, nullptr);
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
    eventRunBaselineAndNoise(*this, trace, first, last, true);

    EventDetectBaseline& b = baseline;
    const int32_t method = b.baselineMethod;
    const int64_t from = first + ((method == 0 || method == 1) ? std::max<int64_t>(b.baselineLimitPts, 0) : 0);
    const float fixed = float(b.fixedBaselineVal);
    for (int64_t i = from; i <= last; ++i) {
        if (trace.isPointExcluded(i))
            continue;
        const float v = float(trace.valueAt(i));
        const float base = method == 3 ? fixed : (i < b.sharedBaseline.count() ? b.sharedBaseline.data()[i] : 0.0f);
        for (EventDetectSet& s : sets)
            eventDetectSetStep(s, i, v, base, b.stdev);
    }
    b.walkedParts.push_back({from, last, b.stdev});
    resultsValid = true;
    modified = true;
    return 0;
}

void eventDetectBeginParts(EventDetect& d) { d.baseline.walkedParts.clear(); }

void eventDetectStraightBaselines(EventDetectSet& set)
{
    set.ownBaseline = heapT<float>();
    const EventDetect* d = set.owner;
    if (!d)
        return;
    const heapT<float>& shared = d->baseline.sharedBaseline;
    const int64_t count = shared.count();
    if (count == 0)
        return;
    heapT<float> own(count, false);
    if (own.count() != count)
        return;
    std::copy(shared.data(), shared.data() + count, own.data());
    float* line = own.data();
    for (int64_t k = 0; k < set.events.count(); ++k) {
        const EventDetectUnit& u = set.events.data()[k];
        const int64_t s = u.startPos, e = u.endPos;
        if (e <= s || s < 0 || e >= count)
            continue;
        const double b0 = line[s], b1 = line[e];
        for (int64_t j = s + 1; j < e; ++j)
            line[j] = float(b0 + double(j - s) * (b1 - b0) / double(e - s));
    }
    set.ownBaseline = std::move(own);
}

statusT eventDetectWindowedAmplitude(EventDetectSet& set, const EventDetectTrace& trace)
{
    if (!set.usesw)
        return 0;
    const double interval = trace.intervalMs();
    const int64_t pre = eventDetectMsecToPoints(set.averagePreMsec, interval);
    const int64_t post = eventDetectMsecToPoints(set.averagePostMsec, interval);
    if (pre == 0 && post == 0)
        return 0;
    const EventDetect* d = set.owner;
    const bool fixed = d && d->baseline.baselineMethod == 3;
    if (!fixed && set.ownBaseline.count() == 0 && (!d || d->baseline.sharedBaseline.count() == 0))
        return kErrGeneral;
    const int64_t n = trace.isDataReady() ? trace.dataLength() : 0;
    auto residual = [&](int64_t j) { return trace.valueAt(j) - eventDetectBaselineAt(set, j); };
    const bool upward = set.detectThresReal >= 0;
    for (int64_t k = 0; k < set.events.count(); ++k) {
        EventDetectUnit& u = set.events.data()[k];
        const int64_t s = u.startPos, e = u.endPos;
        double sum = 0;
        int64_t m = 0;
        for (int64_t j = std::max<int64_t>(s - pre, 0); j <= std::min(s + post, n - 1); ++j) {
            sum += residual(j);
            ++m;
        }
        double best = m > 0 ? sum / double(m) : 0.0;
        const int64_t steps = std::min(e, n - 1) - std::max<int64_t>(s, 0);
        for (int64_t step = 0; step < steps; ++step) {
            const int64_t out = s - pre + step, in = s + post + 1 + step;
            if (out >= 0) {
                sum -= residual(out);
                --m;
            }
            if (in < n) {
                sum += residual(in);
                ++m;
            }
            if (m <= 0)
                continue;
            const double mean = sum / double(m);
            if (upward ? mean > best : mean < best)
                best = mean;
        }
        u.peakAmp = float(best);
        u.legacyAmpInt = 0;
    }
    return 0;
}

void eventDetectFinishRun(EventDetect& d, const EventDetectTrace& trace, bool finish)
{
    EventDetectBaseline& b = d.baseline;
    // Nothing walked (an empty range): the sets keep what they hold.
    if (b.walkedParts.empty())
        return;
    if (b.isStraitBaselineInEachEvent) {
        for (EventDetectSet& s : d.sets) {
            if (s.usesw)
                eventDetectStraightBaselines(s);
        }
        b.sharedBaseline = heapT<float>();
        for (EventDetectSet& s : d.sets) {
            if (s.usesw)
                eventDetectSetPrepare(s, trace.intervalMs());
        }
        const int64_t n = trace.isDataReady() ? trace.dataLength() : 0;
        for (const EventDetectBaseline::WalkedPart& part : b.walkedParts) {
            for (int64_t i = part.from; i <= std::min(part.last, n - 1); ++i) {
                if (trace.isPointExcluded(i))
                    continue;
                const float v = float(trace.valueAt(i));
                for (EventDetectSet& s : d.sets) {
                    if (s.usesw)
                        eventDetectSetStep(s, i, v, float(eventDetectBaselineAt(s, i)), part.stdev);
                }
            }
        }
    }
    if (finish) {
        for (EventDetectSet& s : d.sets) {
            eventDetectRemoveShortEvents(s);
            eventDetectWindowedAmplitude(s, trace);
        }
    }
    b.walkedParts.clear();
}

QString eventDetectSkippedWindowNote(const EventDetect& d, int64_t first, int64_t last)
{
    const int32_t method = d.baseline.baselineMethod;
    if (method != 0 && method != 1)
        return QString();
    first = std::max<int64_t>(first, 0);
    last = std::min(last, d.pointCount() - 1);
    // The window in points as the run took it (eventDetectPrepareRun), at most the range.
    const int64_t skipped = std::min(std::max<int64_t>(d.baseline.baselineLimitPts, 0), last - first + 1);
    if (skipped <= 0)
        return QString();
    const double ms = d.msOfPoint(first + skipped) - d.msOfPoint(first);
    const QString name = d.dataName().isEmpty() ? QStringLiteral("event detection") : d.dataName();
    return QStringLiteral("%1: events are not detected in the first %2 points (%3 %4) of the range, where the %5's "
                          "window fills\n")
        .arg(name)
        .arg(skipped)
        .arg(QString::number(ms, 'g', 6), d.settingTimeName())
        .arg(method == 1 ? QStringLiteral("moving average") : QStringLiteral("moving regression"));
}
