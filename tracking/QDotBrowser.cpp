#include "tracking/QDotBrowser.h"

#include "core/byteOrder.h"
#include "tracking/QDotCircular.h"
#include "tracking/QDotMsd.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// The live browsers by key, so that a drop names its browser without an address.
std::mutex& registryLock()
{
    static std::mutex m;
    return m;
}
std::set<uint64_t>& registry()
{
    static std::set<uint64_t> keys;
    return keys;
}
uint64_t nextKey()
{
    static uint64_t k = 0;
    return ++k;
}

} // namespace

QDotBrowserT::QDotBrowserT(QDotTrackerT* tracker) : tracker_(tracker)
{
    std::lock_guard<std::mutex> hold(registryLock());
    key_ = nextKey();
    registry().insert(key_);
    refresh();
}

QDotBrowserT::~QDotBrowserT()
{
    std::lock_guard<std::mutex> hold(registryLock());
    registry().erase(key_);
}

void QDotBrowserT::refresh()
{
    currentSpot = currentSegment = currentPoint = -1;
    rows_.clear();
    if (!tracker_)
        return;
    for (size_t s = 0; s < tracker_->spots.size(); ++s) {
        const spotT& spot = tracker_->spots[s];
        rows_.push_back({int32_t(s), -1, -1, int32_t(spot.pointCount())});
        for (size_t g = 0; g < spot.segments.size(); ++g) {
            const int32_t n = int32_t(spot.segments[g].points.size());
            rows_.push_back({int32_t(s), int32_t(g), -1, n});
            for (int32_t p = 0; p < n; ++p)
                rows_.push_back({int32_t(s), int32_t(g), p, n});
        }
    }
}

bool QDotBrowserT::itemText(int64_t id, int column, QString* text) const
{
    if (id < 1 || id > int64_t(rows_.size()) || !tracker_)
        return false;
    const QDotBrowserRow& r = rows_[size_t(id - 1)];
    const spotT& s = tracker_->spots[size_t(r.spotOrdinal)];
    text->clear();
    switch (column) {
    case 1003:
        if (r.pointIndex >= 0) {
            *text = QString::number(s.segments[size_t(r.segmentOrdinal)].points[size_t(r.pointIndex)].frame + 1);
        } else if (r.segmentOrdinal >= 0) {
            const std::vector<CoordT>& p = s.segments[size_t(r.segmentOrdinal)].points;
            if (!p.empty())
                *text = QStringLiteral("%1-%2").arg(p.front().frame + 1).arg(p.back().frame + 1);
        } else {
            int64_t first = 0, last = 0;
            s.frameSpan(&first, &last);
            *text = QStringLiteral("%1-%2").arg(first + 1).arg(last + 1);
        }
        return true;
    case 1004:
        if (r.pointIndex < 0)
            *text = QString::number(r.pointCount);
        return true;
    case 1008:
    case 1009:
        if (r.pointIndex >= 0) {
            const CoordT& c = s.segments[size_t(r.segmentOrdinal)].points[size_t(r.pointIndex)];
            *text = QString::asprintf("%.2f", column == 1008 ? c.x : c.y);
        }
        return true;
    default:
        return false;
    }
}

double QDotBrowserT::compareItems(int64_t a, int64_t b, int column) const
{
    if (rows_.empty() || a < 1 || b < 1 || a > int64_t(rows_.size()) || b > int64_t(rows_.size()) || column < 1002 ||
        column > 1005)
        return 0;
    const QDotBrowserRow& ra = rows_[size_t(a - 1)];
    const QDotBrowserRow& rb = rows_[size_t(b - 1)];
    const spotT& sa = tracker_->spots[size_t(ra.spotOrdinal)];
    const spotT& sb = tracker_->spots[size_t(rb.spotOrdinal)];
    auto span = [](const QDotBrowserRow& r, const spotT& s) {
        if (r.segmentOrdinal >= 0) {
            const std::vector<CoordT>& p = s.segments[size_t(r.segmentOrdinal)].points;
            return p.empty() ? std::pair<double, double>(0, 0)
                             : std::pair<double, double>(double(p.front().frame), double(p.back().frame));
        }
        int64_t first = 0, last = 0;
        s.frameSpan(&first, &last);
        return std::pair<double, double>(double(first), double(last));
    };
    auto dOf = [](const QDotBrowserRow& r, const spotT& s) {
        return r.segmentOrdinal >= 0 ? double(s.segments[size_t(r.segmentOrdinal)].D) : double(s.D);
    };
    switch (column) {
    case 1002: return double(ra.spotOrdinal) - double(rb.spotOrdinal);
    case 1003: {
        const auto [a0, a1] = span(ra, sa);
        const auto [b0, b1] = span(rb, sb);
        return a0 != b0 ? a0 - b0 : a1 - b1;
    }
    case 1004: return double(ra.pointCount) - double(rb.pointCount);
    default: {
        const double da = dOf(ra, sa), db = dOf(rb, sb);
        if (std::isnan(da))
            return 1.0;
        if (std::isnan(db))
            return -1.0;
        return da - db;
    }
    }
}

bool QDotBrowserT::doMenuCommand(int code, const std::vector<int64_t>& ids)
{
    if (code < 1 || code > 3 || !tracker_)
        return false;
    if (code == 3) {
        if (discardItems(ids) != 0)
            return false;
        currentSpot = currentSegment = -1;
        return true;
    }
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        if (*it >= 1 && *it <= int64_t(rows_.size()))
            tracker_->spots[size_t(rows_[size_t(*it - 1)].spotOrdinal)].verified = code == 1 ? 1 : 0;
    refresh();
    return true;
}

void QDotBrowserT::removeSpot(int64_t index)
{
    std::vector<spotT>& spots = tracker_->spots;
    if (index == tracker_->garbageSpot)
        tracker_->garbageSpot = -1;
    else if (tracker_->garbageSpot > index)
        --tracker_->garbageSpot;
    if (index == currentSpot)
        currentSpot = currentSegment = -1;
    spots.erase(spots.begin() + index);
    // A discard under way names its trajectories by their positions before it began.
    if (positions_)
        for (int64_t& at : *positions_)
            at = at == index ? -1 : at > index ? at - 1 : at;
}

namespace {

// The chunk a moved one becomes in its new trajectory: its D, synaptic count and points; the rest
// (whether its row is open, the drawer's marks) starts afresh there.
segmentT movedChunk(const segmentT& g)
{
    segmentT n;
    n.D = g.D;
    n.synapticCount = g.synapticCount;
    n.points = g.points;
    return n;
}

} // namespace

void QDotBrowserT::moveSegments(int64_t to, int64_t from, int64_t segment)
{
    std::vector<spotT>& spots = tracker_->spots;
    if (segment >= 0) {
        if (to >= 0)
            spots[size_t(to)].segments.push_back(movedChunk(spots[size_t(from)].segments[size_t(segment)]));
        if (from == currentSpot && segment == currentSegment)
            currentSegment = -1;
        spots[size_t(from)].segments.erase(spots[size_t(from)].segments.begin() + segment);
        if (!spots[size_t(from)].segments.empty())
            return;
    } else if (to >= 0) {
        for (const segmentT& g : spots[size_t(from)].segments)
            spots[size_t(to)].segments.push_back(movedChunk(g));
    }
    removeSpot(from);
}

statusT QDotBrowserT::discardItems(const std::vector<int64_t>& ids, bool split)
{
    discardMoved = false;
    if (ids.empty() || !tracker_)
        return 256;
    std::vector<spotT>& spots = tracker_->spots;
    // The spans of the trajectories follow their chunks, and the rows the trajectories.
    auto finishDiscard = [&] {
        for (spotT& sp : spots) {
            int32_t first = 0, last = 0;
            bool any = false;
            for (const segmentT& seg : sp.segments)
                for (const CoordT& c : seg.points) {
                    first = any ? std::min(first, int32_t(c.frame)) : int32_t(c.frame);
                    last = any ? std::max(last, int32_t(c.frame)) : int32_t(c.frame);
                    any = true;
                }
            sp.firstFrame = first;
            sp.lastFrame = last;
        }
        refresh();
    };
    auto stop = [&] {
        if (discardMoved)
            finishDiscard();
        return statusT(256);
    };
    // The rows name trajectories and chunks by position before anything moves: each chunk once
    // (several point rows of one chunk move it once).
    std::vector<std::pair<int64_t, int64_t>> plan;   // (trajectory, chunk or -1)
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        if (*it >= 1 && *it <= int64_t(rows_.size()))
            plan.emplace_back(rows_[size_t(*it - 1)].spotOrdinal, rows_[size_t(*it - 1)].segmentOrdinal);
    std::sort(plan.begin(), plan.end());
    plan.erase(std::unique(plan.begin(), plan.end()), plan.end());
    // Largest positions first, as the rows come last to first: a trajectory's chunks before its
    // own row, so the earlier chunks keep their places while later ones go. Where each trajectory
    // now is follows the ones removed on the way (-1: gone, its rows are skipped).
    std::reverse(plan.begin(), plan.end());
    std::vector<int64_t> positions(spots.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = int64_t(i);
    positions_ = &positions;
    struct Forget {
        std::vector<int64_t>*& p;
        ~Forget() { p = nullptr; }
    } forget{positions_};
    for (const auto& [original, g] : plan) {
        if (original < 0 || original >= int64_t(positions.size()))
            continue;
        const int64_t s = positions[size_t(original)];
        if (s < 0 || s >= int64_t(spots.size()) || (g >= 0 && g >= int64_t(spots[size_t(s)].segments.size())))
            continue;
        // Shift is read for each row, whichever way the discard came (key, menu or drop).
        if (split || (shiftHeld && shiftHeld())) {
            if (g < 0)
                return stop();
            spots.emplace_back();
            moveSegments(int64_t(spots.size()) - 1, s, g);
            discardMoved = true;
            continue;
        }
        if (s != tracker_->garbageSpot) {
            if (tracker_->garbageSpot < 0) {
                spots.emplace_back();
                tracker_->garbageSpot = int64_t(spots.size()) - 1;
            }
            moveSegments(tracker_->garbageSpot, s, g);
            discardMoved = true;
            continue;
        }
        if (g >= 0)
            return stop();
        if (!confirmDiscardGarbage || !confirmDiscardGarbage())
            return stop();
        removeSpot(s);
        discardMoved = true;
    }
    finishDiscard();
    return 0;
}

QString QDotBrowserT::msdText(const std::vector<int64_t>& ids)
{
    QString text;
    if (!tracker_)
        return text;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (*it < 1 || *it > int64_t(rows_.size()))
            continue;
        const QDotBrowserRow& r = rows_[size_t(*it - 1)];
        const spotT& s = tracker_->spots[size_t(r.spotOrdinal)];
        std::vector<CoordT> pts;
        if (r.segmentOrdinal >= 0)
            pts = s.segments[size_t(r.segmentOrdinal)].points;
        else
            for (const segmentT& g : s.segments)
                pts.insert(pts.end(), g.points.begin(), g.points.end());
        text += qdotMsdBlock(tracker_->params, pts, r.segmentOrdinal >= 0, r.spotOrdinal);
    }
    return text;
}

QString qdotMsdBlock(QdotTrackerParamT& params, const std::vector<CoordT>& points, bool partOfSpot, int32_t spotOrdinal)
{
    const int64_t n = int64_t(points.size()), m = std::min<int64_t>(n, 30);
    calcMSD(params, points.data(), n, m, false);
    QString text = QStringLiteral("MSD of %1spot %2\n")
                       .arg(partOfSpot ? QStringLiteral("(part of) ") : QString())
                       .arg(spotOrdinal + 1);
    if (n > 0) {
        for (size_t k = 0; k < params.msdLagTimes.size() && int64_t(k) < std::max<int64_t>(m, 1); ++k)
            text += QString::asprintf("%f\t%f\n", double(params.msdLagTimes[k]), double(params.msdValues[k]));
    }
    return text;
}

QStringList QDotBrowserT::circularAnalysis(const std::vector<int64_t>& ids, const QString& imageBase,
                                           const QDotCircularInputs& inputs, statusT* igorStatus)
{
    QStringList log;
    if (igorStatus)
        *igorStatus = 0;
    if (!tracker_)
        return log;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (*it < 1 || *it > int64_t(rows_.size()))
            continue;
        const int32_t ordinal = rows_[size_t(*it - 1)].spotOrdinal;
        std::vector<CoordT> pts;
        for (const segmentT& g : tracker_->spots[size_t(ordinal)].segments)
            pts.insert(pts.end(), g.points.begin(), g.points.end());
        std::stable_sort(pts.begin(), pts.end(), [](const CoordT& a, const CoordT& b) { return a.frame < b.frame; });
        const QDotCircularResult r =
            qdotCircularAnalysis(pts, inputs, qdotCircularWaveBase(imageBase, ordinal));
        // Igor Pro gets the waves first; the Log line follows only when they were handed over, so
        // it never names a result that Igor Pro did not get. The next trajectory is still analysed.
        const statusT st = qdotCircularToIgor(r);
        if (st != 0) {
            if (igorStatus && *igorStatus == 0)
                *igorStatus = st;
            continue;
        }
        if (!r.logLine.isEmpty())
            log << r.logLine;
    }
    return log;
}

QByteArray QDotBrowserT::dragData(const std::vector<int64_t>& ids) const
{
    QByteArray b(16 + qsizetype(ids.size()) * 8, 0);
    storeField<uint64_t>(reinterpret_cast<uint8_t*>(b.data()), uint64_t(QCoreApplication::applicationPid()));
    storeField<uint64_t>(reinterpret_cast<uint8_t*>(b.data()) + 8, key_);
    for (size_t i = 0; i < ids.size(); ++i)
        storeField<uint64_t>(reinterpret_cast<uint8_t*>(b.data()) + 16 + 8 * i, uint64_t(ids[i]));
    return b;
}

bool QDotBrowserT::acceptDrop(const QByteArray& data, int64_t item)
{
    discardMoved = false;
    if (item != 0 || data.size() < 16)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    // Rows of another browser or process name other rows: only this browser's own are taken.
    if (loadField<uint64_t>(p, false) != uint64_t(QCoreApplication::applicationPid()) ||
        loadField<uint64_t>(p + 8, false) != key_)
        return false;
    {
        std::lock_guard<std::mutex> hold(registryLock());
        if (!registry().count(key_))
            return false;
    }
    std::vector<int64_t> ids;
    for (qsizetype at = 16; at + 8 <= data.size(); at += 8)
        ids.push_back(int64_t(loadField<uint64_t>(p + at, false)));
    return discardItems(ids) == 0;
}
