#include "tracking/QDotTrackEdit.h"

#include "tracking/QDotBrowser.h"
#include "tracking/QDotDrawer.h"
#include "tracking/QDotTrack3D.h"

#include <algorithm>
#include <cmath>

spotT& qdotAppendSpot(QDotTrackerT& tracker)
{
    tracker.spots.emplace_back();
    return tracker.spots.back();
}

segmentT& qdotAppendSegment(spotT& spot)
{
    spot.segments.emplace_back();
    return spot.segments.back();
}

bool qdotInsidePath(const std::vector<std::array<double, 2>>& path, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    bool inside = false;
    const size_t n = path.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = path[i][0], yi = path[i][1], xj = path[j][0], yj = path[j][1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

namespace {

bool drawerInCharge(const QDotEditContext& ctx)
{
    return ctx.tracker && ctx.tracker->hasSynapseData && ctx.drawer.valid();
}

// The chunks a selection's chunk index counts in: the location runs when the trajectory has any.
std::vector<segmentT>& selectionChunks(spotT& s)
{
    return s.segments2.empty() ? s.segments : s.segments2;
}

// The trajectory's own chunk holding a point of frame f at (x, y), and that point.
CoordT* ownPoint(spotT& s, const CoordT& c, int32_t* chunk)
{
    for (size_t g = 0; g < s.segments.size(); ++g)
        for (CoordT& p : s.segments[g].points)
            if (p.frame == c.frame && p.x == c.x && p.y == c.y) {
                if (chunk)
                    *chunk = int32_t(g);
                return &p;
            }
    return nullptr;
}

// The trajectory's own chunk the selection names (a run is mapped to the chunk of its first
// point); -1 when none.
int32_t ownChunk(QDotTrackerT& t, int32_t spot, int32_t segment)
{
    if (spot < 0 || size_t(spot) >= t.spots.size() || segment < 0)
        return -1;
    spotT& s = t.spots[size_t(spot)];
    if (s.segments2.empty())
        return size_t(segment) < s.segments.size() ? segment : -1;
    if (size_t(segment) >= s.segments2.size() || s.segments2[size_t(segment)].points.empty())
        return -1;
    int32_t g = -1;
    ownPoint(s, s.segments2[size_t(segment)].points.front(), &g);
    return g;
}

vec2<double> clampedWhole(vec2<double> p)
{
    auto one = [](double v) {
        if (!std::isfinite(v))
            return 0.0;
        return std::clamp(std::trunc(v), -32768.0, 32767.0);
    };
    return vec2<double>(one(p.x), one(p.y));
}

int32_t hitIn(const QDotTrackerT& t, const std::vector<QDotBrowserRow>& rows, bool runs, double x, double y)
{
    for (const QDotBrowserRow& r : rows) {
        if (r.segmentOrdinal < 0 || r.spotOrdinal < 0 || size_t(r.spotOrdinal) >= t.spots.size())
            continue;
        const spotT& s = t.spots[size_t(r.spotOrdinal)];
        const std::vector<segmentT>& chunks = runs ? s.segments2 : s.segments;
        if (size_t(r.segmentOrdinal) >= chunks.size())
            continue;
        for (const CoordT& c : chunks[size_t(r.segmentOrdinal)].points)
            if (std::hypot(c.x - x, c.y - y) <= 3.0)
                return r.spotOrdinal;
    }
    return -1;
}

} // namespace

QDotEditSelection qdotEditSelection(QDotEditContext& ctx)
{
    if (drawerInCharge(ctx))
        return ctx.drawer;
    if (!ctx.tracker)
        return {};
    QDotTrackerT::View3DState& v = ctx.tracker->view3d;
    return {&v.currentSpot, &v.currentSegment, &v.currentPoint};
}

CoordT* qdotSelectedPoint(QDotEditContext& ctx)
{
    QDotEditSelection sel = qdotEditSelection(ctx);
    if (!sel.valid() || *sel.spot < 0 || size_t(*sel.spot) >= ctx.tracker->spots.size() || *sel.segment < 0 ||
        *sel.point < 0)
        return nullptr;
    spotT& s = ctx.tracker->spots[size_t(*sel.spot)];
    std::vector<segmentT>& chunks = selectionChunks(s);
    if (size_t(*sel.segment) >= chunks.size() || size_t(*sel.point) >= chunks[size_t(*sel.segment)].points.size())
        return nullptr;
    CoordT& c = chunks[size_t(*sel.segment)].points[size_t(*sel.point)];
    return s.segments2.empty() ? &c : ownPoint(s, c, nullptr);
}

int32_t qdotSpotAt(QDotEditContext& ctx, double x, double y, bool* fromDrawer)
{
    if (fromDrawer)
        *fromDrawer = false;
    if (!ctx.tracker)
        return -1;
    const QDotTrackerT& t = *ctx.tracker;
    if (ctx.drawer.valid()) {
        const int32_t s = hitIn(t, qdotDrawerRows(t), true, x, y);
        if (s >= 0) {
            if (fromDrawer)
                *fromDrawer = true;
            return s;
        }
    }
    return hitIn(t, qdot3DListedRows(t), false, x, y);
}

bool QDotTrackEditor::mouseDown(QDotEditContext& ctx, vec2<double> p, bool onMarker)
{
    active_ = true;
    down_ = last_ = p;
    lassoStarted_ = grabbed_ = false;
    if (const CoordT* c = qdotSelectedPoint(ctx))
        grabbed_ = onMarker && c->frame == ctx.frame;
    return true;
}

bool QDotTrackEditor::mouseDragged(QDotEditContext& ctx, vec2<double> p)
{
    if (!active_ || !ctx.tracker)
        return false;
    if (grabbed_) {
        if (CoordT* c = qdotSelectedPoint(ctx)) {
            const vec2<double> q = clampedWhole(p);
            c->x = q.x;
            c->y = q.y;
        }
    } else {
        std::vector<std::array<double, 2>>& lasso = ctx.tracker->lasso;
        if (!lassoStarted_) {
            lasso.clear();
            const vec2<double> q = clampedWhole(down_);
            lasso.push_back({q.x, q.y});
            lassoStarted_ = true;
        }
        const vec2<double> q = clampedWhole(p);
        lasso.push_back({q.x, q.y});
    }
    last_ = p;
    if (ctx.redisplay)
        ctx.redisplay();
    return true;
}

bool QDotTrackEditor::mouseUp(QDotEditContext& ctx)
{
    if (!active_)
        return false;
    active_ = false;
    QDotTrackerT* t = ctx.tracker;
    if (!t || grabbed_)
        return true;
    if (!lassoStarted_) {
        const vec2<double> q = clampedWhole(down_);
        bool fromDrawer = false;
        const int32_t s = qdotSpotAt(ctx, q.x, q.y, &fromDrawer);
        QDotTrackerT::View3DState& v = t->view3d;
        if (s >= 0) {
            // The refresh rebuilds the lists (which forgets their selection), so the selection
            // is set after it.
            t->spots[size_t(s)].expanded = 1;
            if (ctx.refresh)
                ctx.refresh();
            if (fromDrawer) {
                *ctx.drawer.spot = s;
                *ctx.drawer.segment = *ctx.drawer.point = -1;
            } else {
                v.currentSpot = s;
                v.currentSegment = v.currentPoint = -1;
            }
            if (ctx.selected)
                ctx.selected();
            if (ctx.redisplay)
                ctx.redisplay();
        } else {
            if (ctx.drawer.valid())
                *ctx.drawer.spot = *ctx.drawer.segment = *ctx.drawer.point = -1;
            v.currentSpot = v.currentSegment = v.currentPoint = -1;
            if (ctx.selected)
                ctx.selected();
            if (ctx.redisplay)
                ctx.redisplay();
        }
        return true;
    }
    // The lasso gathers the chunks of unverified trajectories with a point inside it, walking
    // the trajectories from the last, so that the ones a move removes are behind the walk. Its
    // outline stays drawn over the image, showing where the gathered chunks came from, until the
    // next lasso starts or the 3-D view's filters are set again.
    const std::vector<std::array<double, 2>> path = t->lasso;
    QDotBrowserT mover(t);
    int64_t collector = -1;
    for (int64_t s = int64_t(t->spots.size()) - 1; s >= 0; --s) {
        if (s == collector || t->spots[size_t(s)].verified)
            continue;
        for (size_t g = 0; s < int64_t(t->spots.size()) && g < t->spots[size_t(s)].segments.size();) {
            const segmentT& chunk = t->spots[size_t(s)].segments[g];
            const bool touched = std::any_of(chunk.points.begin(), chunk.points.end(),
                                             [&](const CoordT& c) { return qdotInsidePath(path, c.x, c.y); });
            if (!touched) {
                ++g;
                continue;
            }
            if (collector < 0) {
                qdotAppendSpot(*t);
                collector = int64_t(t->spots.size()) - 1;
            }
            const size_t before = t->spots.size();
            const bool last = t->spots[size_t(s)].segments.size() == 1;
            mover.moveSegments(collector, s, int64_t(g));
            if (t->spots.size() < before && s < collector)
                --collector;
            if (last)
                break;
        }
    }
    if (collector >= 0) {
        QDotTrackerT::View3DState& v = t->view3d;
        v.currentSpot = int32_t(collector);
        v.currentSegment = v.currentPoint = -1;
        v.singleSpot = true;
        v.showVerified = v.showUnverified = false;
        t->spots[size_t(collector)].verified = 1;
        if (ctx.refresh)
            ctx.refresh();
        v.currentSpot = int32_t(collector);
        if (ctx.selected)
            ctx.selected();
    }
    if (ctx.redisplay)
        ctx.redisplay();
    return true;
}

bool qdotAddPointAt(QDotEditContext& ctx, double x, double y, double width, double height)
{
    QDotTrackerT* t = ctx.tracker;
    if (!t || !std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x >= width || y >= height)
        return false;
    QDotEditSelection sel = qdotEditSelection(ctx);
    int32_t spot = *sel.spot, chunk = ownChunk(*t, *sel.spot, *sel.segment);
    if (chunk < 0) {
        qdotAppendSegment(qdotAppendSpot(*t));
        spot = int32_t(t->spots.size()) - 1;
        chunk = 0;
    }
    CoordT c;
    c.x = float(x);
    c.y = float(y);
    c.frame = ctx.frame;
    t->spots[size_t(spot)].segments[size_t(chunk)].points.push_back(c);
    // The refresh rebuilds the lists, so the selection is set after it.
    if (ctx.refresh)
        ctx.refresh();
    QDotEditSelection after = qdotEditSelection(ctx);
    if (after.valid() && t->spots[size_t(spot)].segments2.empty()) {
        *after.spot = spot;
        *after.segment = chunk;
        *after.point = -1;
    } else {
        QDotTrackerT::View3DState& v = t->view3d;
        v.currentSpot = spot;
        v.currentSegment = chunk;
        v.currentPoint = -1;
    }
    if (ctx.selected)
        ctx.selected();
    if (ctx.redisplay)
        ctx.redisplay();
    return true;
}
