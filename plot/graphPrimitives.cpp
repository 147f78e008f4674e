#include "plot/graphPrimitives.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace graph {

std::optional<Color> gGraphColorOverride;
std::optional<Color> gTextColorOverride;
std::optional<Color> gBackgroundColorOverride;

void Path::moveTo(double x, double y)
{
    elements_.push_back({Op::Move, x, y, 0, 0});
    cur_ = {x, y};
    subpathStart_ = cur_;
}

void Path::lineTo(double x, double y)
{
    elements_.push_back({Op::Line, x, y, 0, 0});
    cur_ = {x, y};
}

void Path::relativeLineTo(double dx, double dy) { lineTo(cur_.x + dx, cur_.y + dy); }

void Path::closePath()
{
    elements_.push_back({Op::Close, 0, 0, 0, 0});
    cur_ = subpathStart_;
}

void Path::appendRect(double x, double y, double w, double h)
{
    elements_.push_back({Op::Rect, x, y, w, h});
    cur_ = {x, y};
    subpathStart_ = cur_;
}

void Path::appendOval(double x, double y, double w, double h)
{
    elements_.push_back({Op::Oval, x, y, w, h});
    cur_ = {x + w, y + h / 2};
    subpathStart_ = cur_;
}

void Path::append(const Path& o)
{
    elements_.insert(elements_.end(), o.elements_.begin(), o.elements_.end());
    if (!o.elements_.empty()) {
        cur_ = o.cur_;
        subpathStart_ = o.subpathStart_;
    }
}

size_t Path::pointCount() const
{
    size_t n = 0;
    for (const auto& e : elements_)
        if (e.op == Op::Move || e.op == Op::Line)
            ++n;
    return n;
}

Canvas::~Canvas() = default;
PlacardT::~PlacardT() = default;
GraphHost::~GraphHost() = default;

namespace {
thread_local Canvas* tCurrent = nullptr;

std::mutex& measurerLock()
{
    static std::mutex m;
    return m;
}
TextMeasurer& measurerSlot()
{
    static TextMeasurer m;
    return m;
}
} // namespace

Canvas* currentCanvas() { return tCurrent; }

CanvasScope::CanvasScope(Canvas* c) : saved_(tCurrent) { tCurrent = c; }
CanvasScope::~CanvasScope() { tCurrent = saved_; }

bool drawingToScreen() { return tCurrent && tCurrent->drawsToScreen(); }

Color Canvas::screenTextColor() const { return Color::black(); }

Color Color::text() { return tCurrent ? tCurrent->screenTextColor() : Color::black(); }

Color defaultForeground()
{
    if (gGraphColorOverride)
        return *gGraphColorOverride;
    if (gTextColorOverride)
        return *gTextColorOverride;
    return drawingToScreen() ? Color::text() : Color::black();
}

void setTextMeasurer(TextMeasurer m)
{
    std::lock_guard<std::mutex> lock(measurerLock());
    measurerSlot() = std::move(m);
}

vec2<double> measureText(const QString& text, const TextAttributes& attrs)
{
    TextMeasurer m;
    {
        std::lock_guard<std::mutex> lock(measurerLock());
        m = measurerSlot();
    }
    if (m)
        return m(text, attrs);
    return {0.55 * attrs.pointSize * text.size(), 1.2 * attrs.pointSize};
}

rectT<double> standardRect(const rectT<double>& r)
{
    return makeRect(r.o.x + std::min(r.s.x, 0.0), r.o.y + std::min(r.s.y, 0.0), std::fabs(r.s.x), std::fabs(r.s.y));
}

rectT<double> unionRect(const rectT<double>& a0, const rectT<double>& b0)
{
    const bool aEmpty = a0.s.x == 0 || a0.s.y == 0;
    const bool bEmpty = b0.s.x == 0 || b0.s.y == 0;
    if (aEmpty && bEmpty)
        return makeRect(0, 0, 0, 0);
    if (aEmpty)
        return standardRect(b0);
    if (bEmpty)
        return standardRect(a0);
    const rectT<double> a = standardRect(a0), b = standardRect(b0);
    const double x0 = std::min(a.o.x, b.o.x), y0 = std::min(a.o.y, b.o.y);
    const double x1 = std::max(a.o.x + a.s.x, b.o.x + b.s.x), y1 = std::max(a.o.y + a.s.y, b.o.y + b.s.y);
    return makeRect(x0, y0, x1 - x0, y1 - y0);
}

bool pointInRect(const vec2<double>& p, const rectT<double>& r0)
{
    const rectT<double> r = standardRect(r0);
    return p.x >= r.o.x && p.x <= r.o.x + r.s.x && p.y >= r.o.y && p.y <= r.o.y + r.s.y;
}

} // namespace graph
