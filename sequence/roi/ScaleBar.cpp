#include "ScaleBar.h"

#include "pref.h"

#include <QVariant>

#include <algorithm>
#include <cmath>

void scaleBarFromParam(ScaleBarRec& bar, const uint8_t p[6], float storedLength)
{
    bar.length = storedLength > 0 ? storedLength : 100.0f;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
        return;
    bar.show = (p[0] & 0x80) != 0;
    bar.fontSize = p[0] & 0x7f;
    for (int c = 0; c < 3; ++c)
        bar.colour[c] = uint16_t(p[1 + c] * 256);
    bar.lineWidth = p[4] & 0x1f;
    bar.left = (p[4] & 0x40) != 0;
    bar.top = (p[4] & 0x80) != 0;
    bar.showLabel = (p[5] & 0x10) != 0;
}

void scaleBarToParam(const ScaleBarRec& bar, uint8_t p[6])
{
    p[0] = uint8_t((bar.show ? 0x80 : 0) | (bar.fontSize & 0x7f));
    for (int c = 0; c < 3; ++c)
        p[1 + c] = uint8_t(bar.colour[c] >> 8);
    p[4] = uint8_t((bar.lineWidth & 0x1f) | (bar.left ? 0x40 : 0) | (bar.top ? 0x80 : 0));
    p[5] = bar.showLabel ? 0x10 : 0;
}

statusT scaleBarGeometry(const ScaleBarRec& bar, vec2<double> s, const rectT<double>& R, vec2<double> ofs,
                         vec2<double>& a, vec2<double>& b)
{
    // NaN sizes are refused with the others.
    if (!bar.show || !(bar.length > 0) || !(bar.pixelSize > 0))
        return kErrGeneral;
    const double L = R.o.x + std::min(R.s.x, 0.0), Rt = R.o.x + std::max(R.s.x, 0.0);
    const double T = R.o.y + std::min(R.s.y, 0.0), B = R.o.y + std::max(R.s.y, 0.0);
    const double P = double(float(bar.length / bar.pixelSize)) * s.x;
    const int fs = bar.fontSize;
    double x0 = bar.left ? L + 10 : Rt - std::max(fs / 4, 10) - P;
    double y = bar.top ? T + 10 : B - std::max(fs + fs / 4, 10) - bar.lineWidth;
    x0 += ofs.x;
    y += ofs.y;
    a = vec2<double>(x0, y);
    b = vec2<double>(x0 + P, y);
    return 0;
}

bool scaleBarHitTest(const ScaleBarRec& bar, vec2<double> s, const rectT<double>& R, vec2<double> ofs, vec2<double> q)
{
    vec2<double> a(0, 0), b(0, 0);
    if (scaleBarGeometry(bar, s, R, ofs, a, b) != 0)
        return false;
    return distanceToSegment(q, a, b) < 6.0;
}

QString scaleBarLabel(const ScaleBarRec& bar)
{
    const int decimals = bar.length >= 1 ? 0 : bar.length >= 0.1f ? 1 : 2;
    return QString::number(double(bar.length), 'f', decimals) + QString::fromUtf8(" µm");
}

vec2<double> scaleBarOffset()
{
    return vec2<double>(Pref("BioImageScaleOfsX").doubleValue(0), Pref("BioImageScaleOfsY").doubleValue(0));
}

void setScaleBarOffset(vec2<double> ofs)
{
    Pref("BioImageScaleOfsX").setValue(QVariant(ofs.x));
    Pref("BioImageScaleOfsY").setValue(QVariant(ofs.y));
}
