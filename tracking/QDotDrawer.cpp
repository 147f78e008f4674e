#include "tracking/QDotDrawer.h"

#include "tracking/QDotMsd.h"

#include <algorithm>
#include <cmath>
#include <utility>

std::vector<QDotBrowserRow> qdotDrawerRows(const QDotTrackerT& tracker)
{
    std::vector<QDotBrowserRow> rows;
    rows.reserve(200);
    for (size_t s = 0; s < tracker.spots.size(); ++s) {
        const spotT& spot = tracker.spots[s];
        if (!spot.expanded)
            continue;
        // The trajectory's row is the one the 3-D list gives it: all its points, also those that
        // lie in no run (outside the frames, a short excursion at the end, or no synapse map).
        rows.push_back({int32_t(s), -1, -1, int32_t(spot.pointCount())});
        for (size_t k = 0; k < spot.segments2.size(); ++k) {
            const int32_t n = int32_t(spot.segments2[k].points.size());
            rows.push_back({int32_t(s), int32_t(k), -1, n});
            for (int32_t p = 0; p < n; ++p)
                rows.push_back({int32_t(s), int32_t(k), p, n});
        }
    }
    return rows;
}

const spotT* qdotDrawerSpot(const QDotTrackerT& tracker, const QDotBrowserRow& row)
{
    if (row.spotOrdinal < 0 || size_t(row.spotOrdinal) >= tracker.spots.size())
        return nullptr;
    return &tracker.spots[size_t(row.spotOrdinal)];
}

const segmentT* qdotDrawerRun(const QDotTrackerT& tracker, const QDotBrowserRow& row)
{
    const spotT* spot = qdotDrawerSpot(tracker, row);
    if (!spot || row.segmentOrdinal < 0 || size_t(row.segmentOrdinal) >= spot->segments2.size())
        return nullptr;
    return &spot->segments2[size_t(row.segmentOrdinal)];
}

namespace {

const CoordT* drawerPoint(const segmentT* run, const QDotBrowserRow& row)
{
    if (!run || row.pointIndex < 0 || size_t(row.pointIndex) >= run->points.size())
        return nullptr;
    return &run->points[size_t(row.pointIndex)];
}

QString locationText(int32_t code)
{
    switch (code) {
    case 1: return QStringLiteral("ex");
    case 2: return QStringLiteral("pr");
    case 4: return QStringLiteral("sn");
    default: return QStringLiteral("nd");
    }
}

} // namespace

bool qdotDrawerCellText(const QDotTrackerT& tracker, const QDotBrowserRow& row, int column, QString* text)
{
    const spotT* spot = qdotDrawerSpot(tracker, row);
    if (!spot) {
        *text = QString();
        return column >= 1002 && column <= 1009;
    }
    const segmentT* run = qdotDrawerRun(tracker, row);
    const CoordT* point = drawerPoint(run, row);
    const bool spotRow = row.segmentOrdinal < 0;
    switch (column) {
    case 1002:
        if (spotRow)
            *text = QString::number(row.spotOrdinal + 1);
        else if (point)
            *text = QString::number(point->frame);
        else
            *text = run && !run->points.empty() ? QString::number(row.segmentOrdinal + 1) : QString();
        return true;
    case 1003:
        if (point)
            *text = QString::number(point->frame + 1);
        else if (spotRow) {
            int64_t first = 0, last = 0;
            spot->frameSpan(&first, &last);
            *text = QStringLiteral("%1-%2").arg(first + 1).arg(last + 1);
        } else {
            *text = run && !run->points.empty()
                        ? QStringLiteral("%1-%2").arg(run->points.front().frame + 1).arg(run->points.back().frame + 1)
                        : QString();
        }
        return true;
    case 1004:
        *text = point ? QString() : QString::number(row.pointCount);
        return true;
    case 1005:
        *text = QString::asprintf("%.5f", double(spotRow ? spot->D : run ? run->D : 0.0f));
        return true;
    case 1006:
        *text = spotRow ? QStringLiteral(" ") : locationText(run ? run->location : 0);
        return true;
    case 1007:
        if (spotRow || !run || run->points.empty())
            *text = QString();
        else if (run->confinementRatio > 0)
            *text = QString::asprintf("%.5f, %.5f", double(run->L), double(run->Dmac));
        else
            *text = QStringLiteral("-");
        return true;
    case 1008:
    case 1009:
        *text = point ? QString::asprintf("%.2f", column == 1008 ? point->x : point->y) : QString();
        return true;
    default:
        return false;
    }
}

double qdotDrawerCompare(const QDotTrackerT& tracker, const QDotBrowserRow& a, const QDotBrowserRow& b, int column)
{
    const spotT* sa = qdotDrawerSpot(tracker, a);
    const spotT* sb = qdotDrawerSpot(tracker, b);
    if (!sa || !sb)
        return 0;
    switch (column) {
    case 1003: {
        // By the first frame, then by the last: a run's own points, a trajectory's whole span.
        auto span = [&](const QDotBrowserRow& r, const spotT& s) {
            int64_t first = 0, last = 0;
            if (r.segmentOrdinal < 0) {
                s.frameSpan(&first, &last);
            } else if (const segmentT* run = qdotDrawerRun(tracker, r); run && !run->points.empty()) {
                first = run->points.front().frame;
                last = run->points.back().frame;
            }
            return std::pair<double, double>(double(first), double(last));
        };
        const auto [a0, a1] = span(a, *sa);
        const auto [b0, b1] = span(b, *sb);
        return a0 != b0 ? a0 - b0 : a1 - b1;
    }
    case 1004:
        return double(a.pointCount) - double(b.pointCount);
    case 1005: {
        auto dOf = [&](const QDotBrowserRow& r, const spotT& s) {
            if (r.segmentOrdinal < 0)
                return double(s.D);
            const segmentT* run = qdotDrawerRun(tracker, r);
            return run ? double(run->D) : 0.0;
        };
        const double da = dOf(a, *sa), db = dOf(b, *sb);
        // A D not known sorts after every known one.
        if (std::isnan(da))
            return std::isnan(db) ? 0.0 : 1.0;
        if (std::isnan(db))
            return -1.0;
        return da - db;
    }
    case 1002:
    case 1006:
        // Location orders by trajectory, as the number does.
        return double(a.spotOrdinal) - double(b.spotOrdinal);
    default:
        // The colour, the confinement and the positions give no order: the rows keep theirs.
        return 0;
    }
}

QString qdotDrawerMsdText(QDotTrackerT& tracker, const std::vector<QDotBrowserRow>& rows)
{
    QString text;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const spotT* spot = qdotDrawerSpot(tracker, *it);
        if (!spot)
            continue;
        if (it->segmentOrdinal < 0) {
            text += qdotMsdBlock(tracker.params, spot->allPoints, false, it->spotOrdinal);
        } else if (const segmentT* run = qdotDrawerRun(tracker, *it)) {
            text += qdotMsdBlock(tracker.params, run->points, true, it->spotOrdinal);
        }
    }
    return text;
}

std::pair<double, double> qdotDrawerTopLeft(double x, double y, double w, double h)
{
    return {x + std::max(w, 0.0) + 1, y + std::max(h, 0.0)};
}

float qdotMsdDragScale(double y, double y0, double s0)
{
    return float(std::max(0.01, ((y - y0) * 0.1 + 1) * s0));
}

QDotMsdTicks qdotMsdTicks(float scale)
{
    QDotMsdTicks t;
    if (!(scale > 0) || !std::isfinite(scale))
        return t;
    const double s = scale;
    const double p = std::pow(10.0, std::floor(std::log10(s)));
    const double step = p >= s ? p / 5 : 5 * p > s ? p / 2 : 2 * p;
    if (step > s)
        return t;
    t.decimals = step < 1 ? int(std::ceil(-std::log10(step))) : 0;
    // Accumulated in single precision and held to the full scale itself: a sum that rounds up
    // past it (0.002 five times against 0.01) gives no tick at the top.
    const float stepF = float(step);
    for (float v = stepF; v <= scale; v += stepF)
        t.values.push_back(v);
    return t;
}

int qdotMsdLagX(int i, int X0, int W, int L)
{
    return L - 1 == 0 ? X0 : X0 + (i * W) / (L - 1);
}

int qdotMsdValueY(float v, int B, int hNeg, float scale)
{
    if (scale == 0)
        return B;
    const float y = v * float(hNeg) / scale;
    if (!std::isfinite(y))
        return B;
    return B + int(std::clamp(y, -1e6f, 1e6f));
}

std::vector<double> qdotInstantD(QdotTrackerParamT& params, const std::vector<CoordT>& points, int window)
{
    const int64_t n = int64_t(points.size());
    std::vector<double> d(size_t(std::max<int64_t>(n, 0)));
    for (int64_t i = 0; i < n; ++i) {
        const int64_t w = std::min<int64_t>(std::max(window, 0), n - i);
        d[size_t(i)] = w > 0 ? double(diffusionOf(params, points.data() + i, w)) : std::nan("");
    }
    return d;
}
