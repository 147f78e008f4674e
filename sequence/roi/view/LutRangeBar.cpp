#include "LutRangeBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

LutRangeBarDelegate::~LutRangeBarDelegate() = default;

namespace {

// Room at both ends for the limit markers.
constexpr double kLutBarInset = 4.0;

std::vector<uint32_t> lutGreyRamp()
{
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i)
        t[i] = (i << 16) | (i << 8) | i;
    return t;
}

bool lutFinitePair(const vec2<double>& r) { return std::isfinite(r.x) && std::isfinite(r.y); }

} // namespace

LutRangeBar::LutRangeBar(QWidget* parent) : QWidget(parent), table_(lutGreyRamp())
{
    setMinimumSize(60, 14);
    setMouseTracking(false);
}

void LutRangeBar::setDispRange(const vec2<double>& r)
{
    if (!lutFinitePair(r))
        return;
    disp_ = vec2<double>(std::min(r.x, r.y), std::max(r.x, r.y));
    update();
}

void LutRangeBar::setDispMin(double v)
{
    if (!std::isfinite(v))
        return;
    disp_.x = v;
    disp_.y = std::max(disp_.y, v);
    update();
}

void LutRangeBar::setDispMax(double v)
{
    if (!std::isfinite(v))
        return;
    disp_.y = v;
    disp_.x = std::min(disp_.x, v);
    update();
}

void LutRangeBar::setLutRange(const vec2<double>& r)
{
    if (!lutFinitePair(r))
        return;
    lut_ = vec2<double>(std::min(r.x, r.y), std::max(r.x, r.y));
    update();
}

void LutRangeBar::widenLutRangeToDispRange()
{
    lut_.x = std::min(lut_.x, disp_.x);
    lut_.y = std::max(lut_.y, disp_.y);
    update();
}

void LutRangeBar::setClut(const ColorLutRef& lut)
{
    lut_ref_ = lut;
    table_ = lutGreyRamp();
    if (lut && lut->rgbs().count() >= 256)
        for (int i = 0; i < 256; ++i) {
            const ColorLut::Entry e = lut->rgbU16(i);
            table_[size_t(i)] = (uint32_t(e.x >> 8) << 16) | (uint32_t(e.y >> 8) << 8) | uint32_t(e.z >> 8);
        }
    update();
}

double LutRangeBar::valueAtX(double x) const
{
    const double w = std::max(1.0, width() - 2 * kLutBarInset);
    return lut_.x + (x - kLutBarInset) / w * (lut_.y - lut_.x);
}

double LutRangeBar::xOfValue(double v) const
{
    const double w = std::max(1.0, width() - 2 * kLutBarInset);
    const double span = lut_.y - lut_.x;
    return kLutBarInset + (span == 0 ? 0.0 : (v - lut_.x) / span * w);
}

void LutRangeBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int h = height();
    const double lo = xOfValue(disp_.x), hi = xOfValue(disp_.y);
    for (int x = 0; x < width(); ++x) {
        int index = 0;
        if (x >= hi)
            index = 255;
        else if (x > lo)
            index = std::clamp(int((x - lo) / (hi - lo) * 256.0), 0, 255);
        p.setPen(QColor::fromRgb(QRgb(0xff000000u | table_[size_t(index)])));
        p.drawLine(x, 0, x, h - 1);
    }
    // The markers: a dark and a light line at each shown limit.
    for (double x : {lo, hi}) {
        p.setPen(Qt::black);
        p.drawLine(QPointF(x, 0), QPointF(x, h));
        p.setPen(Qt::white);
        p.drawLine(QPointF(x + 1, 0), QPointF(x + 1, h));
    }
}

void LutRangeBar::mousePressEvent(QMouseEvent* e)
{
    const double x = e->position().x();
    dragging_ = std::fabs(x - xOfValue(disp_.x)) <= std::fabs(x - xOfValue(disp_.y)) ? 0 : 1;
    mouseMoveEvent(e);
}

void LutRangeBar::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_ < 0)
        return;
    const double v = std::clamp(valueAtX(e->position().x()), lut_.x, lut_.y);
    if (dragging_ == 0)
        disp_.x = std::min(v, disp_.y);
    else
        disp_.y = std::max(v, disp_.x);
    update();
    if (delegate_)
        delegate_->lutRangeBarChanging(this);
}

void LutRangeBar::mouseReleaseEvent(QMouseEvent*) { dragging_ = -1; }
