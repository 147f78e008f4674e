#include "ephys/windows/AdDisplayMath.h"

#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

namespace addisp {

namespace {

// Powers of ten by repeated multiplication would drift; pow is exact for the small integer
// exponents used here.
double p10(int e) { return std::pow(10.0, e); }

// |v| (positive, finite) as m x 10^e with m in 1 .. 10.
double mantissa(double a, int* e)
{
    *e = int(std::floor(std::log10(a)));
    double m = a / p10(*e);
    if (m >= 10) {
        m /= 10;
        ++*e;
    } else if (m < 1) {
        m *= 10;
        --*e;
    }
    return m;
}

} // namespace

double wholeCountsOf(double v)
{
    // A quotient such as 0.57 / 0.01 comes out as 56.99999999999999 in binary arithmetic:
    // truncated as it stands it would lose the count the user typed.
    const double r = std::round(v);
    if (std::isfinite(v) && std::fabs(v - r) <= 1e-9 * std::max(1.0, std::fabs(r)))
        return r;
    return std::trunc(v);
}

int32_t clampGain(double g)
{
    const int64_t v = saturatingTrunc<int64_t>(wholeCountsOf(g));
    return int32_t(std::clamp<int64_t>(v, 1, 65535));
}

int32_t gainFromPerDivision(double valuePerDiv, double scale)
{
    return clampGain(valuePerDiv * 10.0 / scale);
}

int16_t countOfValue(double value, double scale, double scale0)
{
    return saturatingTrunc<int16_t>(wholeCountsOf(value / scale + scale0));
}

double roundSignificant3(double v)
{
    if (v == 0 || !std::isfinite(v))
        return std::isfinite(v) ? 0.0 : v;
    int e = 0;
    const double m = mantissa(std::fabs(v), &e);
    // A tiny allowance keeps values like 12.35 (stored as 12.3499999...) rounding up as written.
    const double digits = std::floor(m * 100 + 0.5 + 1e-9);
    const double r = digits * p10(e - 2);
    return v < 0 ? -r : r;
}

bool roundSignificant1(double v, int* digit, int* exponent)
{
    const double a = std::fabs(v);
    if (!(a > 0) || !std::isfinite(a))
        return false;
    int e = 0;
    const double m = mantissa(a, &e);
    int d = int(std::floor(m + 0.5 + 1e-9));
    if (d >= 10) {
        d = 1;
        ++e;
    }
    *digit = std::max(d, 1);
    *exponent = e;
    return true;
}

int spanDecimals(double span)
{
    const double a = std::fabs(span);
    if (!(a > 1e-15) || !std::isfinite(a))
        return 3;
    return std::max(0, int(std::trunc(3.0 - std::log10(a))));
}

QString limitText(double physical) { return QString::asprintf("%.6g", roundSignificant3(physical)); }

QString valuePerDivText(double gain, double scale)
{
    const double v = roundSignificant3(gain * scale / 10.0);
    return QString::asprintf(v > 10 ? "%.1f/div" : "%.3f/div", v);
}

QString timePerDivText(double span, bool* msec)
{
    const bool ms = span < 10.0;
    if (msec)
        *msec = ms;
    const float v = float(ms ? span * 100.0 : span * 0.1);
    return QString::asprintf("%.*f", v < 0.1f ? 4 : 2, double(v));
}

QString timePerDivUnit(double span) { return QString::asprintf("%s/div", span < 10.0 ? "msec" : "sec"); }

QString displayTimeText(double seconds) { return QString::asprintf("%.*f", seconds < 0.1 ? 4 : 3, seconds); }

double gainSliderValue(double gain, double scale)
{
    const double s = std::fabs(scale);
    const double lo = std::log10(s), hi = std::log10(65535.0 * s);
    const double den = hi - lo;
    // Without a usable scale the place is taken as the end of the scale (P = 100).
    if (!(s > 0) || !std::isfinite(den) || den == 0)
        return 0.0;
    return 100.0 - (std::log10(gain * s) - lo) * 100.0 / den;
}

int32_t steppedGain(int32_t gain, double scale, int code)
{
    int steps = 0;
    switch (code) {
    case 20: steps = -1; break;
    case 21: steps = 1; break;
    case 22: steps = -4; break;
    case 23: steps = 4; break;
    default: return 0;
    }
    int d = 0, e = 0;
    if (!roundSignificant1(double(gain) * scale, &d, &e) || scale == 0)
        return 0;
    for (; steps > 0; --steps) {
        if (d == 1)
            d = 2;
        else if (d <= 4)
            d = 5;
        else {
            d = 1;
            ++e;
        }
    }
    for (; steps < 0; ++steps) {
        if (d == 1) {
            d = 5;
            --e;
        } else if (d == 2)
            d = 1;
        else if (d <= 5)
            d = 2;
        else
            d = 5;
    }
    return clampGain(d * p10(e) / std::fabs(scale));
}

int32_t gainFromPercent(double scale, double percent)
{
    const double s = std::fabs(scale);
    if (!(s > 0) || !std::isfinite(s))
        return 1;
    const double lo = std::log10(s);
    const double l = lo + (std::log10(65535.0 * s) - lo) * percent / 100.0;
    const double v = std::pow(10.0, l);
    const int f = int(std::floor(l));
    const double m = v / p10(f);
    double value;
    if (m >= 8)
        value = p10(f + 1);
    else if (m >= 4)
        value = 5 * p10(f);
    else if (m > 1)
        value = 2 * p10(f);
    else
        value = p10(f);
    // Rounding: 2 / 0.01 must give 200, not 199.
    return clampGain(value / s + 1e-9);
}

int32_t centredOffset(int32_t oldGain, int32_t oldOffset, int32_t newGain)
{
    return int32_t(int64_t(oldGain >> 1) + oldOffset - int64_t(newGain >> 1));
}

int64_t steppedOffset(int32_t gain, int32_t offset, double scale, int code)
{
    int d = 0, e = 0;
    int64_t step = 1;
    if (scale != 0 && roundSignificant1(double(gain) * scale / 10.0, &d, &e))
        step = std::max<int64_t>(1, saturatingTrunc<int64_t>(d * p10(e) / std::fabs(scale) + 1e-9));
    const int64_t o = int64_t(std::floor(double(offset) / double(step))) * step;
    switch (code) {
    case 20: return o - step;
    case 21: return o + step;
    case 22: return o - 5 * step;
    case 23: return o + 5 * step;
    default: return offset;
    }
}

std::pair<double, double> panZoomRange(double start, double stop, double pressX, double pressY, double x, double y,
                                       double left, double width)
{
    const double span = stop - start;
    const double t0 = width != 0 ? start + (pressX - left) * span / width : start;
    double d = (pressY - y) / 20.0;
    if (d > 0.8)
        d = 0.8 + (d - 0.8) / 10.0;
    if (d > 0.9)
        d = 0.9 + (d - 0.9) / 10.0;
    d = std::min(d, 0.95);
    const double s = span * (1.0 - d);
    const double f = width != 0 ? (x - left) / width : 0.0;
    return {t0 - f * s, t0 + (1.0 - f) * s};
}

int32_t dragGain(int32_t gain0, double dy)
{
    double g = gain0;
    if (dy > 0)
        g = std::trunc(20.0 * gain0 / (dy + 20.0));
    else if (dy < 0)
        g = std::trunc((20.0 - dy) * gain0 / 20.0);
    return clampGain(g);
}

double readoutValue(double low, double high, double bottom, double height, double mouseY)
{
    if (height == 0)
        return low;
    return low + (bottom - mouseY) * (high - low) / height;
}

int32_t wheelOffset(int32_t offset, double delta, double height, int32_t low, int32_t high)
{
    if (height == 0)
        return offset;
    const double n = double(std::max(high - low, 0)) + 1.0;
    return saturatingTrunc<int32_t>(offset + (4.0 * delta / height) * n);
}

bool timeBar(double t0, double t1, double start, double stop, double left, double width, double* x, double* length)
{
    if (t1 < start || t0 > stop)
        return false;
    const double span = stop - start;
    const double k = span != 0 ? width / span : 0.0;
    *x = left + (t0 - start) * k;
    *length = (t1 - t0) * k;
    return true;
}

std::vector<QRectF> spreadLabels(const std::vector<QRectF>& wanted, const QRectF& area)
{
    std::vector<QRectF> placed;
    placed.reserve(wanted.size());
    const auto covered = [&placed](const QRectF& r) -> const QRectF* {
        for (const QRectF& p : placed)
            if (r.intersects(p))
                return &p;
        return nullptr;
    };
    // Each step moves past one placed label for good, so a direction ends within as many steps.
    const auto slide = [&](QRectF r, int direction) {
        for (size_t i = 0; i <= placed.size(); ++i) {
            const QRectF* p = covered(r);
            if (!p)
                return r;
            if (direction > 0)
                r.moveTop(p->bottom());
            else if (direction < 0)
                r.moveBottom(p->top());
            else
                r.moveLeft(p->right() + 4);
        }
        return r;
    };
    for (const QRectF& w : wanted) {
        QRectF r = slide(w, 1);
        if (r.bottom() > area.bottom() || covered(r)) {
            r = slide(w, -1);
            if (r.top() < area.top() || covered(r))
                r = slide(w, 0);
        }
        placed.push_back(r);
    }
    return placed;
}

} // namespace addisp
