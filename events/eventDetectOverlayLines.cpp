#include "events/eventDetectOverlayLines.h"

#include "core/pref.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct OverlayMapping {
    double x0, w, y0, h, s, e, top, bottom, interval;
    const EventDetect* times;
    double x(double i) const
    {
        const double t = times ? times->msOfPoint(int64_t(i)) / 1000.0 : i * interval;
        return e == s ? x0 : x0 + (t - s) * w / (e - s);
    }
    double y(double v) const
    {
        const float span = float(bottom - top);
        return span == 0.0f ? y0 : y0 + (v - top) * h / double(span);
    }
};

bool overlayBoolPref(const char* key)
{
    return Pref(QString::fromLatin1(key)).getBool(false);
}

} // namespace

void EventOverlayDecimator::add(vec2<double> p)
{
    if (!column_.empty() && std::floor(p.x) != columnX_)
        finish();
    if (column_.empty())
        columnX_ = std::floor(p.x);
    column_.push_back(p);
}

void EventOverlayDecimator::finish()
{
    if (column_.size() <= 4) {
        out_.insert(out_.end(), column_.begin(), column_.end());
    } else {
        size_t lo = 0, hi = 0;
        for (size_t k = 1; k < column_.size(); ++k) {
            if (column_[k].y < column_[lo].y)
                lo = k;
            if (column_[k].y > column_[hi].y)
                hi = k;
        }
        std::array<size_t, 4> keep = {0, lo, hi, column_.size() - 1};
        std::sort(keep.begin(), keep.end());
        const auto kept = std::unique(keep.begin(), keep.end());
        for (auto k = keep.begin(); k != kept; ++k)
            out_.push_back(column_[*k]);
    }
    column_.clear();
}

bool eventDetectShowBaselinePref() { return overlayBoolPref("DialogEventDetect_showBaseline"); }
bool eventDetectShowThresPref() { return overlayBoolPref("DialogEventDetect_showThres"); }

bool eventDetectOverlayNeedsBaseline(const EventDetect& d)
{
    if (!d.resultsValid || d.dispMode == 0 || d.baseline.baselineMethod == 3)
        return false;
    for (const EventDetectSet& set : d.sets)
        if (set.usesw && set.ownBaseline.count() == 0 && d.baseline.sharedBaseline.count() == 0)
            return true;
    return false;
}

std::vector<EventOverlayLine> eventDetectOverlayLines(const EventDetect& d, const EventOverlayFrame& f,
                                                      bool showThreshold, bool showBaseline)
{
    std::vector<EventOverlayLine> out;
    if (!d.resultsValid || d.dispMode == 0)
        return out;
    const OverlayMapping m{f.x0 + std::min(f.width, 0.0), std::fabs(f.width), f.y0 + std::min(f.height, 0.0),
                           std::fabs(f.height), f.t0, f.t1, f.top, f.bottom, f.interval, f.pointTimes};
    const int64_t last = std::max<int64_t>(f.pointCount - 1, 0);
    auto pointOf = [&](double t) {
        const double p = f.interval > 0 ? std::trunc(t / f.interval) : 1.0;
        return std::isfinite(p) ? std::clamp<int64_t>(int64_t(std::clamp(p, -1e18, 1e18)), 0, last) : int64_t(0);
    };
    const int64_t i0 = f.pointTimes ? std::clamp<int64_t>(f.firstPoint, 0, last) : pointOf(f.t0);
    const int64_t i1 = f.pointTimes ? std::clamp<int64_t>(f.lastPoint, 0, last) : pointOf(f.t1);
    const bool sharedOrFixed = d.baseline.baselineMethod == 3 || d.baseline.sharedBaseline.count() > 0;
    int baselinesDrawn = 0;
    for (const EventDetectSet& set : d.sets) {
        if (!set.usesw)
            continue;
        for (int pass = 0; pass < 2; ++pass) {
            const bool threshold = pass == 0;
            if (!threshold && !showBaseline)
                continue;
            if (baselinesDrawn > 0 && sharedOrFixed)
                continue;
            if (threshold ? showThreshold : true) {
                EventOverlayLine line;
                line.threshold = threshold;
                line.set = set.index;
                line.colour = threshold ? set.col : RGBColor{0x6000, 0x6000, 0x6000};
                double offset = 0;
                if (threshold) {
                    offset = set.detectThresReal;
                    if (set.trigHysteresis || set.trigNoise)
                        offset *= d.baseline.stdev;
                }
                if (d.baseline.baselineMethod == 3) {
                    const double y = m.y(d.baseline.fixedBaselineVal + offset);
                    line.points = {{m.x0, y}, {m.x0 + 2, y}};
                } else {
                    const heapT<float>& buffer = set.ownBaseline.count() > 0 ? set.ownBaseline : d.baseline.sharedBaseline;
                    const int64_t end = std::min(i1, buffer.count() - 1);
                    line.dashed = true;
                    EventOverlayDecimator columns(line.points);
                    for (int64_t j = i0; j <= end; ++j)
                        columns.add(vec2<double>(m.x(double(j)), m.y(double(buffer.data()[j]) + offset)));
                    columns.finish();
                }
                if (line.points.size() >= 2)
                    out.push_back(std::move(line));
            }
            if (!threshold)
                ++baselinesDrawn;
        }
    }
    return out;
}
