#include "devices/StageView.h"

#include "core/pref.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kStageViewGrab = 5.0;

struct StageRgb {
    double r, g, b;
};

StageRgb stageBorderColour(int order)
{
    switch (order) {
    case 0: return {0.0, 0.0, 0.0};
    case 1: return {39321.0 / 65535, 52428.0 / 65535, 1.0};
    default: return {0.0, 27520.0 / 65535, 27520.0 / 65535};
    }
}

StageViewStroke stageStroke(StageViewStroke::Kind kind, const rectT<double>& r, StageRgb c, double width)
{
    StageViewStroke s;
    s.kind = kind;
    s.r = r;
    s.red = c.r;
    s.green = c.g;
    s.blue = c.b;
    s.width = width;
    return s;
}

bool stageInside(const rectT<double>& r, vec2<double> p)
{
    return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

rectT<double> stageIntersection(const rectT<double>& a, const rectT<double>& b)
{
    const double x0 = std::max(a.minX(), b.minX()), x1 = std::min(a.maxX(), b.maxX());
    const double y0 = std::max(a.minY(), b.minY()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 < x0 || y1 < y0)
        return rectT<double>(0, 0, 0, 0);
    return rectT<double>(x0, y0, x1 - x0, y1 - y0);
}

QString stageViewKey(int depth) { return QStringLiteral("StageController_StageView_%1").arg(depth); }

// The grid lines over [from, to] at start + whole multiples of `spacing`.
void stageGridLines(std::vector<double>& out, double start, double spacing, double from, double to)
{
    const double k0 = std::floor((from - start) / spacing);
    for (double k = k0;; k += 1.0) {
        const double v = start + k * spacing;
        if (v > to || !std::isfinite(v))
            break;
        out.push_back(v);
    }
}

} // namespace

// ---- the zoom rectangle -------------------------------------------------------------------

StageViewTrackingRect::StageViewTrackingRect()
{
    lf = 1;
    tp = 1;
}

void StageViewTrackingRect::changed()
{
    const vec2<double> c(o.x + s.x / 2, o.y + s.y / 2);
    const double side = std::abs(s.x);
    s = vec2<double>(side, side);
    o = vec2<double>(c.x - side / 2, c.y - side / 2);
}

void StageViewTrackingRect::changeEnded()
{
    const vec2<double> c(o.x + s.x / 2, o.y + s.y / 2);
    const double side = std::abs(s.y);
    s = vec2<double>(side, side);
    o = vec2<double>(c.x - side / 2, c.y - side / 2);
}

// ---- the coordinate map -------------------------------------------------------------------

double StageAxisMap::toPoint(double mm) const
{
    return (mmLength == 0.0 ? 0.0 : (mm - mmStart) * ptLength / mmLength) + ptStart;
}

double StageAxisMap::toMM(double pt) const
{
    return (ptLength == 0.0 ? 0.0 : (pt - ptStart) * mmLength / ptLength) + mmStart;
}

double StageAxisMap::mmPerPoint() const { return ptLength == 0.0 ? 0.0 : mmLength / ptLength; }

double StageAxisMap::pointsPerMM() const { return mmLength == 0.0 ? 0.0 : ptLength / mmLength; }

vec2<int> StageViewHost::tileN()
{
    return {Pref(QStringLiteral("StageController_tiling_tileNx")).intValue(5),
            Pref(QStringLiteral("StageController_tiling_tileNy")).intValue(5)};
}

vec2<double> StageViewHost::tileSizeMM()
{
    return {Pref(QStringLiteral("StageController_tiling_tileSizeMMx")).floatValue(1.0f),
            Pref(QStringLiteral("StageController_tiling_tileSizeMMy")).floatValue(1.0f)};
}

vec2<double> StageViewHost::leftTopTilePosMM()
{
    return {Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMx")).floatValue(10.0f),
            Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMy")).floatValue(10.0f)};
}

// ---- the map ------------------------------------------------------------------------------

StageView::StageView(StageViewHost* host, rectT<double> b) : bounds(b), host_(host) {}

void StageView::initZoominViewFrame(int d)
{
    depth = d;
    zoominViewFrame.onlyApex = true;
    const vec2<double> c(bounds.o.x + bounds.s.x / 2, bounds.o.y + bounds.s.y / 2);
    const vec2<double> sz(bounds.s.x / 6, bounds.s.y / 6);
    const rectT<double> stored = Pref(stageViewKey(d)).getRect(rectT<double>(c.x - sz.x / 2, c.y - sz.y / 2, sz.x, sz.y));
    zoominViewFrame.o = stored.o;
    zoominViewFrame.s = stored.s;
    zoominViewFrame.changed();
    zoominViewFrame.changeEnded();
    if (zoominView)
        zoominView->initZoominViewFrame(d + 1);
}

rectT<double> StageView::frameMM() const
{
    if (zoomoutView) {
        const StageMap2 m = zoomoutView->mapMM();
        const rectT<double>& z = zoomoutView->zoominViewFrame;
        return rectT<double>(m.toMM(z.o), vec2<double>(z.s.x * m.x.mmPerPoint(), z.s.y * m.y.mmPerPoint()));
    }
    StageDevice* d = host_ ? host_->stageDevice() : nullptr;
    return d ? d->range() : rectT<double>(0, 0, 0, 0);
}

StageMap2 StageView::mapMM() const
{
    const vec2<double> F = host_ ? host_->fieldOfViewMM() : vec2<double>(0, 0);
    const rectT<double> f = frameMM();
    StageMap2 m;
    m.x.mmStart = f.minX() - F.x / 2;
    m.x.mmLength = f.maxX() - f.minX() + F.x;
    m.y.mmStart = f.minY() - F.y / 2;
    m.y.mmLength = f.maxY() - f.minY() + F.y;
    m.x.ptStart = bounds.o.x + 1;
    m.x.ptLength = std::abs(bounds.s.x - 2);
    m.y.ptStart = bounds.o.y + 1;
    m.y.ptLength = std::abs(bounds.s.y - 2);
    return m;
}

rectT<double> StageView::fovBox() const
{
    StageDevice* d = host_ ? host_->stageDevice() : nullptr;
    if (!d)
        return rectT<double>(0, 0, 0, 0);
    const vec2<double> F = host_->fieldOfViewMM();
    const vec2<double> P = d->position();
    const StageMap2 m = mapMM();
    return rectT<double>(m.toPoint(vec2<double>(P.x - F.x / 2, P.y - F.y / 2)),
                         vec2<double>(F.x * m.x.pointsPerMM(), F.y * m.y.pointsPerMM()));
}

int StageView::order() const
{
    if (!zoomoutView)
        return 0;
    return zoominView ? 1 : 2;
}

std::vector<StageViewStroke> StageView::draw(const rectT<double>& R) const
{
    std::vector<StageViewStroke> out;
    const int ord = order();
    out.push_back(stageStroke(StageViewStroke::Rect,
                              rectT<double>(bounds.o.x + 1, bounds.o.y + 1, bounds.s.x - 2, bounds.s.y - 2),
                              stageBorderColour(ord), 1.0));
    out.back().textColour = ord == 0;
    if (zoominView)
        out.push_back(stageStroke(StageViewStroke::Rect, zoominViewFrame, stageBorderColour(ord + 1), 1.0));
    const StageMap2 m = mapMM();
    if (host_ && host_->isTilingMode()) {
        const vec2<int> n = host_->tileN();
        const vec2<double> T = host_->tileSizeMM(), L = host_->leftTopTilePosMM();
        for (int i = 0; i < n.x; ++i)
            for (int j = 0; j < n.y; ++j)
                out.push_back(stageStroke(StageViewStroke::Rect,
                                          rectT<double>(m.toPoint(vec2<double>(L.x + i * T.x, L.y + j * T.y)),
                                                        vec2<double>(T.x * m.x.pointsPerMM(), T.y * m.y.pointsPerMM())),
                                          {0.6, 0.4, 0.2}, 1.0));
    }
    const rectT<double> fov = fovBox();
    if (!zoominView) {
        const rectT<double> cell = dragging >= 1 ? fovBox0 : fov;
        const double w = std::abs(cell.s.x), h = std::abs(cell.s.y);
        if (w >= 10.0) {
            std::vector<double> xs, ys;
            stageGridLines(xs, cell.minX(), w, R.minX(), R.maxX());
            // Rows closer than a point apart (a box of no height above all) would fill the map
            // with lines and never end: they are left out.
            if (h >= 1.0)
                stageGridLines(ys, cell.minY(), h, R.minY(), R.maxY());
            for (double x : xs)
                out.push_back(stageStroke(StageViewStroke::Line, rectT<double>(x, R.minY(), 0, R.maxY() - R.minY()),
                                          {0.2, 0.2, 0.2}, 0.5));
            for (double y : ys)
                out.push_back(stageStroke(StageViewStroke::Line, rectT<double>(R.minX(), y, R.maxX() - R.minX(), 0),
                                          {0.2, 0.2, 0.2}, 0.5));
        }
    }
    rectT<double> box(fov.minX(), fov.minY(), std::abs(fov.s.x), std::abs(fov.s.y));
    if (box.s.x <= 2.0) {
        box.o.x += box.s.x / 2 - 1.0;
        box.s.x = 2.0;
    }
    if (box.s.y <= 2.0) {
        box.o.y += box.s.y / 2 - 1.0;
        box.s.y = 2.0;
    }
    out.push_back(stageStroke(StageViewStroke::Rect, box, {40960.0 / 65535, 0.0, 40960.0 / 65535}, 2.0));
    if (dragging < 1) {
        if (host_ && host_->busy() && !host_->isTilingMode())
            for (const vec2<double>& loc : host_->locations()) {
                const vec2<double> c = m.toPoint(loc);
                out.push_back(stageStroke(StageViewStroke::Rect,
                                          rectT<double>(c.x - fov.s.x / 2, c.y - fov.s.y / 2, fov.s.x, fov.s.y),
                                          {0.0, 4096.0 / 65535, 32768.0 / 65535}, 1.0));
            }
    } else {
        const vec2<double> c0(fovBox0.o.x + fovBox0.s.x / 2, fovBox0.o.y + fovBox0.s.y / 2);
        out.push_back(stageStroke(StageViewStroke::Rect,
                                  rectT<double>(c0.x - fov.s.x / 2, c0.y - fov.s.y / 2, fov.s.x, fov.s.y),
                                  {2.0 / 3, 2.0 / 3, 2.0 / 3}, 1.0));
        // Where the stage is being sent: the box moved by the mouse travel.
        out.push_back(stageStroke(StageViewStroke::Rect,
                                  rectT<double>(fovBox0.o.x + (mouseNow_.x - mouse0.x),
                                                fovBox0.o.y + (mouseNow_.y - mouse0.y), fov.s.x, fov.s.y),
                                  {1.0, 0.0, 0.0}, 1.0));
    }
    return out;
}

bool StageView::testMouse(vec2<double> p) const
{
    const rectT<double> f = fovBox();
    return p.x >= f.minX() - kStageViewGrab && p.x <= f.maxX() + kStageViewGrab && p.y >= f.minY() - kStageViewGrab &&
           p.y <= f.maxY() + kStageViewGrab;
}

int StageView::cursorAt(vec2<double> p)
{
    if (!stageInside(bounds, p))
        return kCursorOutside;
    if (testMouse(p)) {
        cursor = kCursorMove;
    } else if (zoominView) {
        StageViewTrackingRect probe;
        probe.onlyApex = zoominViewFrame.onlyApex;
        probe.o = zoominViewFrame.o;
        probe.s = zoominViewFrame.s;
        const int h = probe.trackMouse(p, 0, kStageViewGrab);
        if (h == 1)
            cursor = kCursorOpenHand;
        else if (h == 3 || h == 2)
            cursor = ((probe.rt && probe.bm) || (probe.lf && probe.tp)) ? kCursorResizeNESW : kCursorResizeNWSE;
        else
            return kCursorUnchanged;
    } else {
        cursor = kCursorArrow;
    }
    return cursor;
}

void StageView::mouseDown(vec2<double> p)
{
    if (!stageInside(bounds, p))
        return;
    mouse0 = p;
    mouseNow_ = p;
    fovBox0 = fovBox();
    StageDevice* d = host_ ? host_->stageDevice() : nullptr;
    stage0 = d ? d->position() : vec2<double>(0, 0);
    if (dragging == 0) {
        dragging = testMouse(p) ? 1 : 0;
        if (dragging)
            return;
    }
    if (!zoominView)
        return;
    zoominViewFrame0 = stageIntersection(zoominViewFrame, bounds);
    zoominViewFrame.o = zoominViewFrame0.o;
    zoominViewFrame.s = zoominViewFrame0.s;
    zoominViewFrame.changed();
    zoominViewFrame.changeEnded();
    const int h = zoominViewFrame.trackMouse(p, 0, kStageViewGrab);
    dragging = -h;
    if (h == 1 && (zoominViewFrame0.s.x < kStageViewGrab || zoominViewFrame0.s.y < kStageViewGrab))
        dragging = -3;  // too small to hold: the drag resizes it
    else if (h == 1)
        cursor = kCursorClosedHand;
    if (h != 0)
        mouseDragged(p);
}

void StageView::mouseDragged(vec2<double> p)
{
    mouseNow_ = p;
    switch (dragging) {
    case 1:
        if (StageDevice* d = host_ ? host_->stageDevice() : nullptr) {
            const StageMap2 m = mapMM();
            d->goTo(vec2<double>(stage0.x + (p.x - mouse0.x) * m.x.mmPerPoint(),
                                 stage0.y + (p.y - mouse0.y) * m.y.mmPerPoint()),
                    true);
        }
        break;
    case -1:
        zoominViewFrame.o = vec2<double>(zoominViewFrame0.o.x + (p.x - mouse0.x), zoominViewFrame0.o.y + (p.y - mouse0.y));
        zoominViewFrame.s = zoominViewFrame0.s;
        zoominViewFrame.changed();
        zoominViewFrame.changeEnded();
        break;
    case -2:
    case -3: {
        vec2<double> aspect(1, 1);
        zoominViewFrame.dragEdges(p, aspect);
        break;
    }
    default: break;
    }
    if (host_)
        host_->updateStageViews();
}

void StageView::mouseUp(vec2<double> p)
{
    StageDevice* d = host_ ? host_->stageDevice() : nullptr;
    bool snapped = false;
    if (dragging == 0 && !zoominView && d) {
        const StageMap2 m = mapMM();
        const rectT<double> range = d->range();
        const vec2<double> a = m.toPoint(vec2<double>(range.minX(), range.minY()));
        const vec2<double> b = m.toPoint(vec2<double>(range.maxX(), range.maxY()));
        const rectT<double> travel = rectByXsYsT<double>(a, b);
        const rectT<double> B = fovBox();
        // A box of no size has no cells to snap to.
        if (stageInside(travel, p) && B.s.x != 0.0 && B.s.y != 0.0 && std::isfinite(B.s.x) && std::isfinite(B.s.y)) {
            const double k = std::floor((p.x - B.minX()) / B.s.x);
            const double mm = std::floor((p.y - B.minY()) / B.s.y);
            const vec2<double> target(B.o.x + std::trunc(k * B.s.x) + B.s.x / 2, B.o.y + std::trunc(mm * B.s.y) + B.s.y / 2);
            d->goTo(m.toMM(target), true);
            snapped = true;
        }
    }
    if (!snapped) {
        mouseDragged(p);
        dragging = 0;
    }
    if (host_)
        host_->updateStageViews();
    cursor = kCursorArrow;
    storeZoomRect();
}

void StageView::storeZoomRect() const
{
    Pref(stageViewKey(depth)).setValue(stringFromRect(zoominViewFrame));
}

QString StageView::sizeText() const
{
    const rectT<double> f = frameMM();
    char text[96];
    std::snprintf(text, sizeof text, "%.1f x %.1f", f.s.x, f.s.y);
    return QString::fromLatin1(text) + (zoomoutView ? QString() : QStringLiteral(" [mm]"));
}

void StageView::centerZoominView()
{
    const rectT<double> f = fovBox();
    zoominViewFrame.o = vec2<double>(f.o.x + f.s.x / 2 - zoominViewFrame.s.x / 2, f.o.y + f.s.y / 2 - zoominViewFrame.s.y / 2);
    zoominViewFrame.changed();
    zoominViewFrame.changeEnded();
    if (zoominView)
        zoominView->centerZoominView();
    if (host_)
        host_->updateStageViews();
}
