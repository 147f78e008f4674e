#include "image/core/LutBelt.h"

#include <algorithm>
#include <cmath>

statusT LutBelt::setDispMax(double v)
{
    dispRange_.y = v;
    return 0;
}

statusT LutBelt::setDispMin(double v)
{
    dispRange_.x = v;
    return 0;
}

rectT<double> LutBelt::beltFrame() const
{
    const double x = bounds.o.x + std::min(bounds.s.x, 0.0);
    const double y = bounds.o.y + std::min(bounds.s.y, 0.0) + 10.0;
    return rectT<double>(x, y, 15.0 + x, 256.0);
}

double LutBelt::beltMaxY() const
{
    const rectT<double> f = beltFrame();
    return f.maxY() - val2lut(dispRange().y);
}

double LutBelt::beltMinY() const
{
    const rectT<double> f = beltFrame();
    return f.maxY() - val2lut(dispRange().x);
}

double LutBelt::val2lut(double v) const
{
    const double w = lutRange.y - lutRange.x;
    const double l = w != 0 ? (v - lutRange.x) * 255.0 / w : 0.0;
    if (std::isnan(l))
        return 0.0;
    return std::clamp(l, 0.0, 255.0);
}

double LutBelt::lut2val(double l) const
{
    return std::trunc(l) * (lutRange.y - lutRange.x) / 255.0 + lutRange.x;
}

int LutBelt::rowColour(int i) const
{
    const vec2<double> d = dispRange();
    if (d.y - d.x == 0)
        return -1;
    const double k = (double(i) * (lutRange.y - lutRange.x) + (lutRange.x - d.x) * 256.0) / (d.y - d.x);
    int c = std::isnan(k) ? 0 : int(std::clamp(k, 0.0, 255.0));
    if (inverted())
        c = 255 - c;
    return c;
}

bool LutBelt::mousePosTest(vec2<double> p)
{
    isMax = isMin = isLutMax = isLutMin = false;
    const rectT<double> f = beltFrame();
    if (p.x < f.minX() || p.x > f.maxX() + 7.0)
        return false;
    const double a = std::abs(p.y - f.minY()), b = std::abs(p.y - beltMaxY());
    const double c = std::abs(p.y - f.maxY()), e = std::abs(p.y - beltMinY());
    if (b <= 6 && b <= e && b <= a && b <= c)
        isMax = true;
    else if (e <= 6 && e <= b && e <= a && e <= c)
        isMin = true;
    else if (a <= 6 && a <= b && a <= c && a <= e)
        isLutMax = true;
    else if (c <= 6 && c <= e && c <= a && c <= b)
        isLutMin = true;
    return isMax || isMin || isLutMax || isLutMin;
}

int LutBelt::cursorAt(vec2<double> p)
{
    if (!mousePosTest(p))
        return 0;
    return isMax || isMin ? 9075 : 9080;
}

bool LutBelt::mouseDown(vec2<double> p)
{
    if (!mousePosTest(p))
        return false;
    trackSw = true;
    initialLutVal = val2lut(isMax ? dispRange().y : dispRange().x);
    lutrange0 = lutRange;
    if (lutrange0.y - lutrange0.x == 0)
        lutrange0.y = lutrange0.x + 1.0;
    orgY = p.y;
    if (isLutMax)
        orgVal = dispRange().y;
    else if (isLutMin)
        orgVal = dispRange().x;
    return true;
}

void LutBelt::mouseDragged(vec2<double> p)
{
    vec2<double> r = lutRange;
    const rectT<double> f = beltFrame();
    if (isMax || isMin) {
        const double top = f.minY(), bottom = f.maxY();
        const double v = top == bottom ? lutrange0.x
                                       : lutrange0.x + (p.y - bottom) * (lutrange0.y - lutrange0.x) / (top - bottom);
        const statusT st = isMax ? setDispMax(v) : setDispMin(v);
        const vec2<double> d = dispRange();
        if (r.y != lutrange0.y && d.y < r.y)
            r.y = std::max(lutrange0.y, d.y);
        if (r.x != lutrange0.x && r.x < d.x)
            r.x = std::min(lutrange0.x, d.x);
        if (st != 0) {
            isMax = !isMax;
            isMin = !isMin;
        }
        if (changing)
            changing();
    } else {
        const double h = isLutMin ? 0.0 : std::abs(f.s.y);
        const double value = lut2val(h - p.y + orgY);
        if (isLutMax)
            r.y = std::max(dispRange().y, value);
        else
            r.x = std::min(value, dispRange().x);
    }
    lutRange = r;
}

void LutBelt::mouseUp()
{
    trackSw = false;
    if (mouseUpDone)
        mouseUpDone();
}
