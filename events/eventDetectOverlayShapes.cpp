#include "events/eventDetectOverlayShapes.h"

#include "events/eventDetectInfo.h"
#include "events/eventDetectParams.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

namespace {

// The plot's mapping from points and values to pixels.
struct OverlayPlotMap {
    const EventDetect& d;
    double x0, w, y0, h, s, e, top, bottom;
    OverlayPlotMap(const EventDetect& det, const rectT<double>& r, vec2<double> range)
        : OverlayPlotMap(det, r, range, double(det.displayMax()), double(det.displayMin()))
    {
    }
    OverlayPlotMap(const EventDetect& det, const rectT<double>& r, vec2<double> range, double topValue,
                   double bottomValue)
        : d(det), x0(r.minX()), w(std::fabs(r.s.x)), y0(r.minY()), h(std::fabs(r.s.y)), s(range.x), e(range.y),
          top(topValue), bottom(bottomValue)
    {
    }
    double x(int64_t i) const { return e == s ? x0 : x0 + (d.msOfPoint(i) / 1000.0 - s) * w / (e - s); }
    double y(double v) const
    {
        const float span = float(bottom - top);
        return span == 0.0f ? y0 : y0 + (v - top) * h / double(span);
    }
    // The triangle's side: -1 (up the screen) when an upward event is drawn on an axis whose top
    // holds the larger values, so that the mark sits beyond the peak, away from the baseline.
    int dir(const EventDetectSet& set) const { return (set.detectThresReal > 0) == (bottom < top) ? -1 : 1; }
};

vec2<int64_t> overlayPoints(const EventDetect& d, vec2<double> sec, const vec2<int64_t>* given)
{
    return given ? *given : vec2<int64_t>(d.pointAtMs(sec.x * 1000.0), d.pointAtMs(sec.y * 1000.0));
}

void overlayExcludedSegments(const EventDetect& d, const OverlayPlotMap& m, EventOverlayShapes& out)
{
    const EventDetectBaseline& b = d.baseline;
    const heapT<float>& shared = b.sharedBaseline;
    if (!b.detectAbruptChange || b.excludedSegments.count() == 0 || shared.count() == 0)
        return;
    const int64_t n = std::min<int64_t>(d.pointCount(), shared.count());
    for (int64_t k = 0; k < b.excludedSegments.count(); ++k) {
        const vec2<long> seg = *b.excludedSegments.elementAt(k);
        const int64_t a = std::max<int64_t>(seg.x, 0), last = std::min<int64_t>(seg.y, n - 1);
        if (last < a)
            continue;
        std::vector<vec2<double>> outline;
        EventOverlayDecimator columns(outline);
        for (int64_t j = a; j <= last; ++j)
            columns.add({m.x(j), m.y(double(d.valueAt(j)))});
        columns.finish();
        const double yb = m.y(double(*shared.elementAt(last)));
        outline.push_back({m.x(last), yb});
        outline.push_back({m.x(a), yb});
        out.excluded.push_back(std::move(outline));
    }
}

// The bars of one set's event rate per bin of pulseCountWindowMsec.
void overlayRateBars(const EventDetect& d, const EventDetectSet& set, const OverlayPlotMap& m, int64_t i0, int64_t i1,
                     bool keepLastBinRate, EventOverlayShapes& out)
{
    const int32_t w = d.pulseCountWindowMsec;
    const int64_t n = d.pointCount();
    if (w <= 0 || set.events.count() == 0 || n < 1 || !(d.pulseCountDispScale != 0))
        return;
    const double spacing = n > 1 ? (d.msOfPoint(n - 1) - d.msOfPoint(0)) / double(n - 1) : 0.0;
    const double duration = d.msOfPoint(n - 1) + spacing;   // the trace's duration in ms
    const int64_t firstPeak = std::max(eventDetectPeakPoint(*set.events.elementAt(0)), i0);
    const int32_t t0 = saturatingTrunc<int32_t>(d.msOfPoint(firstPeak));
    int64_t b = int64_t(t0 / w) * w;
    const int64_t limit = (saturatingTrunc<int64_t>(std::min(d.msOfPoint(i1), duration) / w) + 1) * w;
    double rate = (1000.0 / w) / d.pulseCountDispScale;
    int64_t cursor = 0;
    const double yEdge = m.y0 + m.h;
    // One pixel between neighbouring bins, on the side of the later one (the left side on a
    // range that runs backwards).
    const double gap = m.e < m.s ? -1.0 : 1.0;
    while (b < limit) {
        const int64_t pS = d.pointsForMs(double(b)), pE = d.pointsForMs(double(b + w));
        int64_t k = 0;
        while (cursor < set.events.count()) {
            const int64_t p = eventDetectPeakPoint(*set.events.elementAt(cursor));
            if (p >= pE)
                break;
            if (p >= pS)
                ++k;
            ++cursor;
        }
        if (k > 0) {
            if (!keepLastBinRate && double(b + w) > duration && duration > double(b))
                rate = (1000.0 / (duration - double(b))) / d.pulseCountDispScale;
            out.rateBars.push_back({m.x(pS), m.x(pE) - gap, yEdge - double(k) * rate, yEdge, set.col, set.index});
        }
        b += w;
    }
}

} // namespace

EventOverlayShapes eventDetectOverlayShapes(const EventDetect& d, const rectT<double>& plotRect,
                                            vec2<double> visibleSec, bool keepLastBinRate, bool showThreshold,
                                            bool showBaseline, const vec2<int64_t>* visiblePoints)
{
    EventOverlayShapes out;
    const int64_t n = d.pointCount();
    if (!d.resultsValid || d.dispMode == 0 || n < 1)
        return out;
    const OverlayPlotMap m(d, plotRect, visibleSec);
    const vec2<int64_t> shown = overlayPoints(d, visibleSec, visiblePoints);
    // The points at the range's two edges; on a range that runs backwards (its start after its
    // end) the first is the later one, and the events shown lie between them all the same.
    const int64_t i0 = std::clamp<int64_t>(std::min(shown.x, shown.y), 0, n - 1);
    const int64_t i1 = std::clamp<int64_t>(std::max(shown.x, shown.y), 0, n - 1);

    overlayExcludedSegments(d, m, out);

    EventOverlayFrame f;
    f.x0 = plotRect.o.x;
    f.y0 = plotRect.o.y;
    f.width = plotRect.s.x;
    f.height = plotRect.s.y;
    f.t0 = visibleSec.x;
    f.t1 = visibleSec.y;
    f.top = m.top;
    f.bottom = m.bottom;
    f.pointCount = n;
    f.pointTimes = &d;
    f.firstPoint = i0;
    f.lastPoint = i1;
    out.lines = eventDetectOverlayLines(d, f, showThreshold, showBaseline);

    for (const EventDetectSet& set : d.sets) {
        if (!set.usesw || set.events.count() == 0)
            continue;
        const int dir = m.dir(set);
        if ((d.dispMode & 3) != 0) {
            for (int64_t k = 0; k < set.events.count(); ++k) {
                const EventDetectUnit& u = *set.events.elementAt(k);
                const int64_t s = eventDetectStartPoint(u), e = eventDetectEndPoint(u);
                if (s < i0 || s > i1 || e < i0 || e > i1)
                    continue;
                const bool selected = set.index == d.selectedSet && k == d.selectedEvent;
                if (d.dispMode & 1) {
                    const int64_t p = eventDetectPeakPoint(u);
                    const double v = eventDetectBaselineAt(set, p) + double(eventDetectPeakValue(u));
                    const double yp = m.y(v), ym = yp + 2.0 * dir, xp = m.x(p);
                    if (std::isfinite(ym) && std::isfinite(xp) && ym >= -100000 && ym <= 100000)
                        out.triangles.push_back({{xp, ym}, {xp - 3, ym + 5.0 * dir}, {xp + 3, ym + 5.0 * dir}, {xp, yp},
                                                 set.col, set.index, k, selected});
                }
                if (d.dispMode & 2)
                    out.spans.push_back({m.x(std::max(s, i0)), m.x(std::min(e, i1)), m.y0, set.col, set.index, selected});
            }
        }
        if (d.dispMode & 4)
            overlayRateBars(d, set, m, i0, i1, keepLastBinRate, out);
    }
    return out;
}

void eventDetectRebuildOverlayBaseline(EventDetect& d)
{
    if (eventDetectOverlayNeedsBaseline(d))
        d.rebuildBaseline();
}

namespace {

bool hitTestOn(const EventDetect& d, const OverlayPlotMap& m, vec2<int64_t> shown, vec2<double> mouse,
               int32_t* setOut, int32_t* eventOut)
{
    const int64_t i0 = shown.x, i1 = shown.y;
    const int64_t span = i1 - i0;
    const double W = m.w, H = m.h;
    const int64_t im = W == 0 ? i0 : i0 + saturatingTrunc<int64_t>((mouse.x - m.x0) * double(span) / W);
    // 4 pixels in points, whichever way the range runs: on a range running backwards (its first
    // point the later one) the points per pixel are negative, and so was the tolerance.
    const int64_t tolI = W == 0 ? 0 : saturatingTrunc<int64_t>(std::fabs(4.0 * double(span) / W));
    const float vm = H == 0 ? float(m.top) : float(m.top + (mouse.y - m.y0) * (m.bottom - m.top) / H);
    const float tolV = H == 0 ? 0.0f : float(std::fabs(7.0 * (m.bottom - m.top) / H));
    static const int kRows[6][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {5, 3}};   // row, half width
    for (const EventDetectSet& set : d.sets) {
        const int dir = m.dir(set);
        for (int64_t k = 0; k < set.events.count(); ++k) {
            const EventDetectUnit& u = *set.events.elementAt(k);
            const int64_t p = eventDetectPeakPoint(u);
            if (p < im - tolI || p > im + tolI)
                continue;
            const double v = eventDetectBaselineAt(set, p) + double(eventDetectPeakValue(u));
            if (!(v >= double(vm - tolV) && v <= double(vm + tolV)))
                continue;
            const int64_t ix = span == 0 ? saturatingTrunc<int64_t>(m.x0)
                                         : saturatingTrunc<int64_t>(m.x0 + double(p - i0) * W / double(span));
            const int64_t iy = m.bottom == m.top ? saturatingTrunc<int64_t>(m.y0)
                                                 : saturatingTrunc<int64_t>(m.y0 + (v - m.top) * H / (m.bottom - m.top));
            for (const auto& row : kRows)
                for (int c = -row[1]; c <= row[1]; ++c)
                    if (saturatingTrunc<int64_t>(mouse.x + c) == ix &&
                        saturatingTrunc<int64_t>(mouse.y - dir * row[0]) == iy) {
                        if (setOut)
                            *setOut = set.index;
                        if (eventOut)
                            *eventOut = saturatingTrunc<int32_t>(double(k));
                        return true;
                    }
        }
    }
    return false;
}

} // namespace

bool eventDetectHitTest(const EventDetect& d, const rectT<double>& plotRect, vec2<double> visibleSec,
                        vec2<double> mouse, int32_t* setOut, int32_t* eventOut,
                        const vec2<int64_t>* visiblePoints)
{
    if (!d.resultsValid || !d.hasData())
        return false;
    return hitTestOn(d, OverlayPlotMap(d, plotRect, visibleSec), overlayPoints(d, visibleSec, visiblePoints), mouse,
                     setOut, eventOut);
}

bool eventDetectHitTest(const EventDetect& d, const EventHitAxis& axis, const rectT<double>& plotRect,
                        vec2<int64_t> visiblePoints, vec2<double> mouse, int32_t* setOut, int32_t* eventOut)
{
    if (!d.resultsValid || axis.pointCount < 1)
        return false;
    // Only the points matter here: the time range is not read.
    const OverlayPlotMap m(d, plotRect, {0.0, 0.0}, axis.top, axis.bottom);
    return hitTestOn(d, m, visiblePoints, mouse, setOut, eventOut);
}

bool eventDetectPointAtMouse(const EventDetect& d, const rectT<double>& plotRect, vec2<double> visibleSec,
                             vec2<double> mouse, int64_t* pointOut, double* valueOut,
                             const vec2<int64_t>* visiblePoints)
{
    const int64_t n = d.pointCount();
    if (!d.hasData() || n < 1 || !std::isfinite(mouse.x) || !std::isfinite(mouse.y))
        return false;
    const OverlayPlotMap m(d, plotRect, visibleSec);
    const vec2<int64_t> shown = overlayPoints(d, visibleSec, visiblePoints);
    const int64_t span = shown.y - shown.x;
    const int64_t p = m.w == 0 ? shown.x : shown.x + saturatingTrunc<int64_t>((mouse.x - m.x0) * double(span) / m.w);
    if (p < 0 || p >= n)
        return false;
    *pointOut = p;
    *valueOut = m.h == 0 ? m.top : m.top + (mouse.y - m.y0) * (m.bottom - m.top) / m.h;
    return true;
}

namespace {

// Selects the hit event, when there is one, and shows it in the information window.
bool selectHit(EventDetect& d, bool hit, int32_t set, int32_t event)
{
    if (!hit)
        return false;
    d.selectedSet = set;
    d.selectedEvent = event;
    EventDetectInfoDialog::refresh();
    return true;
}

} // namespace

bool eventDetectSelectAtMouse(EventDetect& d, const rectT<double>& plotRect, vec2<double> visibleSec,
                              vec2<double> mouse, const vec2<int64_t>* visiblePoints)
{
    int32_t set = 0, event = 0;
    const bool hit = eventDetectHitTest(d, plotRect, visibleSec, mouse, &set, &event, visiblePoints);
    return selectHit(d, hit, set, event);
}

bool eventDetectSelectAtMouse(EventDetect& d, const EventHitAxis& axis, const rectT<double>& plotRect,
                              vec2<int64_t> visiblePoints, vec2<double> mouse)
{
    int32_t set = 0, event = 0;
    const bool hit = eventDetectHitTest(d, axis, plotRect, visiblePoints, mouse, &set, &event);
    return selectHit(d, hit, set, event);
}
