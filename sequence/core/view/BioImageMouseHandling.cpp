#include "sequence/core/view/BioImageMouseHandling.h"

#include "sequence/core/view/BioImageView.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

BioImageMouseHandling::BioImageMouseHandling(BioImageView* view)
{
    setView(view);
    if (!view || !view->image() || !view->isVisible())
        return;
    // The visible part of the first panel, in unbinned pixels.
    const bioImageDrawing::PanelGeometry g = view->geometry();
    double x = g.scrollX, y = g.scrollY, w = view->viewport()->width(), h = g.panelHeight;
    // The viewport can be larger than the image (a window is kept wide enough for its menu bar):
    // the visible part of the panel ends at the image's right and bottom edges.
    const rectT<int>& F = view->image()->fullRect;
    const double planeW = double(std::abs(F.s.x) / std::max(1, view->image()->binning.x)) * g.zoomX;
    const double planeH = double(std::abs(F.s.y) / std::max(1, view->image()->binning.y)) * g.zoomY;
    w = std::min(w, std::max(0.0, planeW - g.scrollX));
    h = std::min(h, std::max(0.0, planeH - g.scrollY));
    if (std::min(std::abs(w), std::abs(h)) >= 80) {
        x += 30;
        y += 30;
        w -= 60;
        h -= 60;
    }
    const vec2<double> k(g.zoomX / binning().x, g.zoomY / binning().y);
    nonbinPos_ = vec2<vec2<double>>(vec2<double>((x + std::min(w, 0.0)) / k.x, (y + std::min(h, 0.0)) / k.y),
                                    vec2<double>((x + std::max(w, 0.0)) / k.x, (y + std::max(h, 0.0)) / k.y));
}

BioImageMouseHandling::~BioImageMouseHandling() { setView(nullptr); }

void BioImageMouseHandling::setView(BioImageView* view)
{
    if (view_) {
        auto& list = view_->mouseHandlingObjects;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        view_->viewport()->update();
    }
    view_ = view;
    if (view_) {
        view_->mouseHandlingObjects.insert(view_->mouseHandlingObjects.begin(), this);
        view_->viewport()->update();
    }
}

SeqImageOnDisk* BioImageMouseHandling::image() const { return view_ ? view_->image() : nullptr; }

vec2<double> BioImageMouseHandling::binning() const
{
    SeqImageOnDisk* img = image();
    return img ? vec2<double>(std::max(1, img->binning.x), std::max(1, img->binning.y)) : vec2<double>(1, 1);
}

vec2<double> BioImageMouseHandling::scale() const
{
    if (!view_ || !view_->image())
        return vec2<double>(1, 1);
    const bioImageDrawing::PanelGeometry g = view_->geometry();
    return vec2<double>(g.zoomX, g.zoomY);
}

vec2<vec2<double>> BioImageMouseHandling::binnedPos() const
{
    const vec2<double> b = binning();
    return vec2<vec2<double>>(vec2<double>(nonbinPos_.x.x / b.x, nonbinPos_.x.y / b.y),
                              vec2<double>(nonbinPos_.y.x / b.x, nonbinPos_.y.y / b.y));
}

void BioImageMouseHandling::setBinnedPos(const vec2<vec2<double>>& p)
{
    const vec2<double> b = binning();
    nonbinPos_ = vec2<vec2<double>>(vec2<double>(p.x.x * b.x, p.x.y * b.y), vec2<double>(p.y.x * b.x, p.y.y * b.y));
}

vec2<vec2<double>> BioImageMouseHandling::scrPos() const
{
    const vec2<vec2<double>> p = binnedPos();
    const vec2<double> s = scale();
    return vec2<vec2<double>>(vec2<double>(p.x.x * s.x, p.x.y * s.y), vec2<double>(p.y.x * s.x, p.y.y * s.y));
}

int BioImageMouseHandling::testMouse(vec2<double>) { return 0; }

void BioImageMouseHandling::drawInImage(QPainter& painter, vec2<double> offset)
{
    if (delegate)
        delegate->mouseHandlingDrawInImage(this, painter, offset);
}

bool BioImageMouseHandling::mouseMovedInImage(vec2<double> binned)
{
    const int r = testMouse(binned);
    // Over a knob the move cursor, over the line the open hand.
    if (view_ && (r == 1 || r == 2))
        view_->setToolCursor(9000);
    else if (view_ && r == 3)
        view_->setToolCursor(8003);
    return r >= 1 && r <= 3;
}

bool BioImageMouseHandling::mouseDownInImage(vec2<double> binned)
{
    mouseStatus = testMouse(binned);
    if (mouseStatus == 0)
        return false;
    posOnMouseDown_ = nonbinPos_;
    if (view_)
        view_->setToolCursor(8006);
    return true;
}

bool BioImageMouseHandling::clipToFrame(vec2<double>& a, vec2<double>& b, double W, double H)
{
    auto inside = [&](const vec2<double>& p) { return p.x >= 0 && p.x <= W && p.y >= 0 && p.y <= H; };
    const bool ia = inside(a), ib = inside(b);
    if (ia && ib)
        return true;
    // The line through the truncated first point along the truncated direction.
    const vec2<double> p(std::trunc(a.x), std::trunc(a.y));
    const vec2<double> d(std::trunc(b.x - a.x), std::trunc(b.y - a.y));
    if (d.x == 0 && d.y == 0)
        return false;
    std::vector<double> ts;   // parameters of the meeting points with the border
    auto add = [&](double t) {
        const vec2<double> q(p.x + t * d.x, p.y + t * d.y);
        const double eps = 1e-9;
        if (q.x >= -eps && q.x <= W + eps && q.y >= -eps && q.y <= H + eps)
            ts.push_back(t);
    };
    if (d.x != 0) {
        add((0 - p.x) / d.x);
        add((W - p.x) / d.x);
    }
    if (d.y != 0) {
        add((0 - p.y) / d.y);
        add((H - p.y) / d.y);
    }
    if (ts.empty())
        return false;
    const auto [lo, hi] = std::minmax_element(ts.begin(), ts.end());
    const double t0 = *lo, t1 = *hi;
    auto at = [&](double t) {
        return vec2<double>(std::clamp(p.x + t * d.x, 0.0, W), std::clamp(p.y + t * d.y, 0.0, H));
    };
    if (ia) {
        b = at(t1);
        return true;
    }
    if (ib) {
        a = at(t0);
        return true;
    }
    // Both outside: the segment must pass through the frame between its ends.
    if (t1 < 0 || t0 > 1)
        return false;
    a = at(t0);
    b = at(t1);
    return true;
}

bool BioImageMouseHandling::mouseDraggedInImage(vec2<double> travel)
{
    const vec2<double> bin = binning();
    const vec2<double> d(travel.x * bin.x, travel.y * bin.y);
    vec2<double> a = nonbinPos_.x, b = nonbinPos_.y;
    switch (mouseStatus) {
    case 1: a = vec2<double>(posOnMouseDown_.x.x + d.x, posOnMouseDown_.x.y + d.y); break;
    case 2: b = vec2<double>(posOnMouseDown_.y.x + d.x, posOnMouseDown_.y.y + d.y); break;
    case 3:
        a = vec2<double>(posOnMouseDown_.x.x + d.x, posOnMouseDown_.x.y + d.y);
        b = vec2<double>(posOnMouseDown_.y.x + d.x, posOnMouseDown_.y.y + d.y);
        break;
    default: return false;
    }
    SeqImageOnDisk* img = image();
    const double W = img ? std::abs(img->fullRect.s.x) : 0, H = img ? std::abs(img->fullRect.s.y) : 0;
    if (clipToFrame(a, b, W, H))
        nonbinPos_ = vec2<vec2<double>>(a, b);
    if (delegate)
        delegate->mouseHandlingMouseDragged(this);
    if (view_)
        view_->viewport()->update();
    return true;
}

bool BioImageMouseHandling::mouseUpInImage()
{
    if (mouseStatus == 0)
        return false;
    if (view_)
        view_->setToolCursor(0);
    mouseStatus = 0;
    return true;
}

BioImageMouseHandlingLineKnob::BioImageMouseHandlingLineKnob(BioImageView* view, const QColor& color)
    : BioImageMouseHandling(view), knobColor(color)
{
}

double BioImageMouseHandlingLineKnob::strokeWidth() const
{
    const vec2<double> s = scale();
    return lineWidth * std::sqrt(s.x * s.x + s.y * s.y);
}

int BioImageMouseHandlingLineKnob::testMouse(vec2<double> binned)
{
    if (delegate && !delegate->mouseHandlingAvail(this))
        return 0;
    const vec2<double> s = scale();
    const vec2<double> p(binned.x * s.x, binned.y * s.y);
    const vec2<vec2<double>> ab = scrPos();
    const vec2<double> a = ab.x, b = ab.y;
    if (std::hypot(p.x - a.x, p.y - a.y) <= 5)
        return 1;
    if (std::hypot(p.x - b.x, p.y - b.y) <= 5)
        return 2;
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)) <= 5 ? 3 : 0;
}

void BioImageMouseHandlingLineKnob::drawInImage(QPainter& painter, vec2<double> offset)
{
    if (delegate && !delegate->mouseHandlingAvail(this))
        return;
    BioImageMouseHandling::drawInImage(painter, offset);
    const vec2<vec2<double>> ab = scrPos();
    const QPointF a(ab.x.x + offset.x, ab.x.y + offset.y), b(ab.y.x + offset.x, ab.y.y + offset.y);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    if (showCircles) {
        painter.setPen(QPen(knobColor, 1.0));
        painter.drawEllipse(a, 5.0, 5.0);
        painter.drawEllipse(b, 2.5, 2.5);
    }
    painter.setPen(QPen(knobColor, strokeWidth()));
    painter.drawLine(a, b);
    painter.restore();
}
