#include "tracking/QDotTrack3D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

bool qdot3DShows(const QDotTrackerT& tracker, int64_t s)
{
    if (s < 0 || size_t(s) >= tracker.spots.size())
        return false;
    const QDotTrackerT::View3DState& v = tracker.view3d;
    // The single mode lists only the current trajectory and counts every verified one as
    // shown; an unverified one still needs the "unverified" switch.
    if (v.singleSpot && s != v.currentSpot)
        return false;
    const bool showVerified = v.singleSpot || v.showVerified;
    return tracker.spots[size_t(s)].verified ? showVerified : v.showUnverified;
}

std::vector<QDotBrowserRow> qdot3DListedRows(const QDotTrackerT& tracker)
{
    QDotBrowserT all(const_cast<QDotTrackerT*>(&tracker));
    std::vector<QDotBrowserRow> rows;
    for (const QDotBrowserRow& r : all.rows())
        if (qdot3DShows(tracker, r.spotOrdinal))
            rows.push_back(r);
    return rows;
}

QDot3DOutline qdot3DOutline(QDotTrackerT& tracker, const std::vector<QDotBrowserRow>& rows)
{
    QDot3DOutline out;
    int64_t lastSpot = -1, spotItem = 0, chunkItem = 0;
    int32_t lastChunk = -1;
    bool skip = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QDotBrowserRow& r = rows[i];
        const int64_t id = int64_t(i) + 1;
        if (r.spotOrdinal < 0 || size_t(r.spotOrdinal) >= tracker.spots.size())
            continue;
        spotT& s = tracker.spots[size_t(r.spotOrdinal)];
        if (r.spotOrdinal != lastSpot) {
            lastSpot = r.spotOrdinal;
            lastChunk = -1;
            skip = !qdot3DShows(tracker, r.spotOrdinal);
            if (skip)
                continue;
            out.items.emplace_back(id, 0);
            spotItem = id;
            if (s.verified && s.overlap) {
                if (!out.message.isEmpty())
                    out.message += QLatin1Char(',');
                out.message += QString::number(r.spotOrdinal + 1);
                std::map<int64_t, int> seen;
                for (const segmentT& g : s.segments)
                    for (const CoordT& c : g.points)
                        ++seen[c.frame];
                for (segmentT& g : s.segments)
                    g.flag2 = std::any_of(g.points.begin(), g.points.end(),
                                          [&](const CoordT& c) { return seen[c.frame] >= 2; })
                                  ? 1
                                  : 0;
            }
            skip = !s.expanded;
            continue;
        }
        if (skip || r.segmentOrdinal < 0)
            continue;
        if (r.segmentOrdinal != lastChunk) {
            lastChunk = r.segmentOrdinal;
            out.items.emplace_back(id, spotItem);
            chunkItem = id;
            continue;
        }
        if (size_t(r.segmentOrdinal) < s.segments.size() && s.segments[size_t(r.segmentOrdinal)].flags)
            out.items.emplace_back(id, chunkItem);
    }
    if (!out.message.isEmpty())
        out.message.prepend(QStringLiteral("Z pos overlaps in "));
    return out;
}

namespace {

// The synaptic ratio of a row as a fraction; 0 when it has no points.
double synapticFraction(const spotT& s, const QDotBrowserRow& r)
{
    if (r.segmentOrdinal >= 0 && size_t(r.segmentOrdinal) < s.segments.size()) {
        const segmentT& g = s.segments[size_t(r.segmentOrdinal)];
        return g.points.empty() ? 0.0 : double(g.synapticCount) / double(g.points.size());
    }
    const double n = double(s.pointCount());
    return n < 1 ? 0.0 : double(s.synapticCount) / n;
}

} // namespace

bool qdot3DItemText(const QDotTrackerT& tracker, const QDotBrowserRow& row, int column, QString* text)
{
    if (row.spotOrdinal < 0 || size_t(row.spotOrdinal) >= tracker.spots.size())
        return false;
    const spotT& s = tracker.spots[size_t(row.spotOrdinal)];
    const bool garbage = row.spotOrdinal == tracker.garbageSpot;
    const segmentT* g = row.segmentOrdinal >= 0 && size_t(row.segmentOrdinal) < s.segments.size()
                            ? &s.segments[size_t(row.segmentOrdinal)]
                            : nullptr;
    text->clear();
    switch (column) {
    case 1002:
        if (row.pointIndex >= 0 && g && size_t(row.pointIndex) < g->points.size())
            *text = QString::number(g->points[size_t(row.pointIndex)].frame);
        else if (g)
            *text = g->points.empty() ? QString() : QString::number(row.segmentOrdinal + 1);
        else
            *text = garbage ? QStringLiteral("garbage") : QString::number(row.spotOrdinal + 1);
        return true;
    case 1005:
        if (!garbage)
            *text = QString::asprintf("%.5f", double(g ? g->D : s.D));
        return true;
    case 1006:
        if (tracker.hasSynapseData && !tracker.synapseMask.empty())
            *text = QString::asprintf("%.1f", synapticFraction(s, row) * 100.0);
        return true;
    default:
        return false;
    }
}

double qdot3DCompare(const QDotTrackerT& tracker, const QDotBrowserT& base, int64_t a, int64_t b, int column)
{
    const std::vector<QDotBrowserRow>& rows = base.rows();
    if (a < 1 || b < 1 || a > int64_t(rows.size()) || b > int64_t(rows.size()))
        return 0;
    const QDotBrowserRow& ra = rows[size_t(a - 1)];
    const QDotBrowserRow& rb = rows[size_t(b - 1)];
    if (ra.spotOrdinal == tracker.garbageSpot && rb.spotOrdinal != tracker.garbageSpot)
        return 1.0;
    if (rb.spotOrdinal == tracker.garbageSpot && ra.spotOrdinal != tracker.garbageSpot)
        return -1.0;
    if (column == 1006) {
        if (!tracker.hasSynapseData || tracker.synapseMask.empty())
            return double(ra.spotOrdinal) - double(rb.spotOrdinal);
        return synapticFraction(tracker.spots[size_t(ra.spotOrdinal)], ra) -
               synapticFraction(tracker.spots[size_t(rb.spotOrdinal)], rb);
    }
    return base.compareItems(a, b, column);
}

QDot3DScene QDot3DScene::of(int w, int h, int64_t frames)
{
    QDot3DScene sc;
    const view3d::SceneGeometry g = view3d::sceneGeometry(rectT<int>{0, 0, w, h}, vec2<int>(1, 1), 1.0);
    sc.x = g.x;
    sc.y = g.y;
    sc.frames = std::max<int64_t>(frames, 1);
    sc.voxels = int64_t(std::abs(w)) * std::abs(h) * sc.frames;
    return sc;
}

std::array<double, 3> QDot3DScene::position(const CoordT& c) const
{
    // Pixel centres, rounded with halves away from zero.
    return {x.at(std::round(c.x + 0.5)), y.at(std::round(c.y + 0.5)), depth(double(c.frame))};
}

double QDot3DScene::radius(bool picking) const
{
    const double px = x.count > 0 ? x.extent / double(x.count) : 0.0;
    return 1.5 * px * (picking ? 1.0 : 0.5);
}

std::vector<std::array<float, 3>> qdotBallStrip(double r, int sides)
{
    std::vector<std::array<float, 3>> v;
    if (sides < 3 || !(r > 0))
        return v;
    v.reserve(size_t(sides) * size_t(2 * (sides + 1)));
    const double step = 2 * M_PI / sides;
    for (int i = 0; i < sides; ++i) {
        const double a0 = i * step, a1 = (i + 1) * step;
        for (int j = 0; j <= sides; ++j) {
            const double t = j * M_PI / sides;
            const double rs = r * std::sin(t), z = r * std::cos(t);
            v.push_back({float(rs * std::cos(a0)), float(rs * std::sin(a0)), float(z)});
            v.push_back({float(rs * std::cos(a1)), float(rs * std::sin(a1)), float(z)});
        }
    }
    return v;
}

bool qdotInvert(const view3d::Mat4& m, view3d::Mat4* inverse)
{
    // Gauss-Jordan with partial pivoting on the column-major matrix.
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[size_t(c * 4 + r)];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        if (!(std::fabs(a[p][c]) > 1e-300))
            return false;
        if (p != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[p][k], a[c][k]);
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            (*inverse)[size_t(c * 4 + r)] = a[r][c + 4];
    return true;
}

std::pair<int32_t, int32_t> qdot3DPick(const QDotTrackerT& tracker, const QDot3DScene& scene,
                                       const view3d::Mat4& mvp, double mx, double my, double w, double h)
{
    view3d::Mat4 inv;
    if (!(w > 0) || !(h > 0) || !qdotInvert(mvp, &inv))
        return {-1, -1};
    const double nx = 2 * mx / w - 1, ny = 2 * my / h - 1;
    const std::array<double, 3> p0 = view3d::transformPoint(inv, nx, ny, -1);
    const std::array<double, 3> p1 = view3d::transformPoint(inv, nx, ny, 1);
    double d[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len > 0))
        return {-1, -1};
    for (double& k : d)
        k /= len;
    const double r = scene.radius(true);
    double best = std::numeric_limits<double>::infinity();
    std::pair<int32_t, int32_t> hit{-1, -1};
    for (size_t s = 0; s < tracker.spots.size(); ++s) {
        if (!qdot3DShows(tracker, int64_t(s)))
            continue;
        const std::vector<segmentT>& chunks = tracker.spots[s].segments;
        for (size_t g = 0; g < chunks.size(); ++g)
            for (const CoordT& c : chunks[g].points) {
                const std::array<double, 3> q = scene.position(c);
                const double o[3] = {p0[0] - q[0], p0[1] - q[1], p0[2] - q[2]};
                const double b = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
                const double cc = o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - r * r;
                const double disc = b * b - cc;
                if (disc < 0)
                    continue;
                const double t = -b - std::sqrt(disc);
                if (t >= 0 && t < best) {
                    best = t;
                    hit = {int32_t(s), int32_t(g)};
                }
            }
    }
    return hit;
}

bool qdot3DZoom(const QDotTrackerT& tracker, const QDot3DScene& scene, double delta, double micronsPerUnit,
                float eye[3], float lookAt[3])
{
    const QDotTrackerT::View3DState& v = tracker.view3d;
    if (v.currentSpot < 0 || size_t(v.currentSpot) >= tracker.spots.size() || !std::isfinite(delta))
        return false;
    const spotT& s = tracker.spots[size_t(v.currentSpot)];
    const segmentT* g = nullptr;
    if (v.currentSegment >= 0 && size_t(v.currentSegment) < s.segments.size())
        g = &s.segments[size_t(v.currentSegment)];
    else if (!s.segments.empty())
        g = &s.segments.front();
    if (!g || g->points.empty())
        return false;
    CoordT anchor = g->points.front();
    anchor.x = std::trunc(anchor.x);
    anchor.y = std::trunc(anchor.y);
    const std::array<double, 3> at = scene.position(anchor);
    const double mpu = micronsPerUnit > 0 && std::isfinite(micronsPerUnit) ? micronsPerUnit : 1.0;
    const double f = 1 + 0.1 * delta;
    for (int k = 0; k < 3; ++k) {
        const double p = at[size_t(k)] * mpu;
        eye[k] = float(p - (p - double(eye[k])) * f);
        lookAt[k] = float(p - (p - double(lookAt[k])) * f);
    }
    return true;
}
