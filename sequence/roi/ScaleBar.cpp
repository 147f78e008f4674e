#include "sequence/roi/ScaleBar.h"

#include "core/pref.h"
#include "core/saturatingCast.h"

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
                         vec2<double>& a, vec2<double>& b, const ScaleBarLineScan* lineScan)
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
    // A line scan's columns are samples along the scan line: the bar covers the samples of its
    // length. It stays where the bar of the plain length was placed.
    double length = P;
    if (lineScan) {
        const double n = std::trunc(lineScan->scanLineLength);
        length = n > 0 ? double(float(bar.length / bar.pixelSize)) * std::abs(lineScan->samplesPerLine) / n * s.x : 0.0;
    }
    a = vec2<double>(x0, y);
    b = vec2<double>(x0 + length, y);
    return 0;
}

bool scaleBarHitTest(const ScaleBarRec& bar, vec2<double> s, const rectT<double>& R, vec2<double> ofs, vec2<double> q,
                     const ScaleBarLineScan* lineScan)
{
    vec2<double> a(0, 0), b(0, 0);
    if (scaleBarGeometry(bar, s, R, ofs, a, b, lineScan) != 0)
        return false;
    return distanceToSegment(q, a, b) < 6.0;
}

double scaleBarTimeBarMs(double lineMs, double rectHeightPts, double pointsPerRow)
{
    const double span = std::abs(rectHeightPts) / pointsPerRow * lineMs * 0.2;
    // No rows shown, no line time or a scale of no extent: no time bar (log10 would give -inf
    // or NaN).
    if (!(span > 0) || !std::isfinite(span))
        return 0.0;
    return std::pow(10.0, std::floor(std::log10(span)));
}

bool scaleBarTimeBarLine(const ScaleBarRec& bar, vec2<double> a, vec2<double> b, double timeBarMs, double lineMs,
                         double pointsPerRow, vec2<double>& from, vec2<double>& to)
{
    const double rows = lineMs > 0 ? timeBarMs / lineMs : 0.0;
    const double length = rows * pointsPerRow;
    if (!(length > 0) || !std::isfinite(length))
        return false;
    from = bar.left ? a : b;
    // The window's y axis points down.
    to = vec2<double>(from.x, bar.top ? from.y + length : from.y - length);
    return true;
}

QString scaleBarLabel(const ScaleBarRec& bar)
{
    const int decimals = bar.length >= 1 ? 0 : bar.length >= 0.1f ? 1 : 2;
    return QString::number(double(bar.length), 'f', decimals) + QString::fromUtf8(" µm");
}

QString scaleBarLabel(const ScaleBarRec& bar, double timeBarMs)
{
    // The time bar is a power of ten: from 1 ms up a whole number, below it the decimals that
    // power needs, so that a fast scan's 0.1 ms bar is not labelled 0 ms.
    if (timeBarMs > 0 && timeBarMs < 1 && std::isfinite(timeBarMs)) {
        const int decimals = int(std::clamp(std::lround(-std::log10(timeBarMs)), 1L, 9L));
        return scaleBarLabel(bar) + QStringLiteral(", ") + QString::number(timeBarMs, 'f', decimals) +
               QStringLiteral(" ms");
    }
    return scaleBarLabel(bar) + QString::asprintf(", %lld ms", (long long)saturatingTrunc<int64_t>(timeBarMs));
}

vec2<double> scaleBarOffset()
{
    return vec2<double>(Pref("BioImageScaleOfsX").intValue(0), Pref("BioImageScaleOfsY").intValue(0));
}

void setScaleBarOffset(vec2<double> ofs)
{
    Pref("BioImageScaleOfsX").setValue(QVariant(saturatingTrunc<int32_t>(std::round(ofs.x))));
    Pref("BioImageScaleOfsY").setValue(QVariant(saturatingTrunc<int32_t>(std::round(ofs.y))));
}
