#include "sequence/core/LengthMeasure.h"

#include "core/pref.h"

#include <algorithm>
#include <cmath>

namespace {

QString lengthUnit(float pixelSizeUm) { return pixelSizeUm > 0 ? QStringLiteral("µm") : QStringLiteral("pix"); }

bool lengthSummed() { return Pref(QStringLiteral("BioImage_positionLengthMeasure_length")).getBool(true); }

} // namespace

QString LengthMeasure::addPoint(vec2<double> viewPoint, vec2<double> pixel, float pixelSizeUm)
{
    viewPoints.push_back(viewPoint);
    const int32_t format = Pref(QStringLiteral("BioImage_positionLengthMeasure_format")).intValue(3);
    const QString unit = lengthUnit(pixelSizeUm);
    if (pixelSizeUm > 0)
        pixel = vec2<double>(pixel.x * double(pixelSizeUm), pixel.y * double(pixelSizeUm));
    positions.push_back(pixel);
    const size_t n = positions.size();
    const QString separator = format == 1 || format == 2 ? QStringLiteral("\t") : QStringLiteral("\n");
    QString text = n < 2 ? QStringLiteral("\n") : separator;
    text += format == 1 ? QString::asprintf("(%.1f, %.1f) ", pixel.x, pixel.y)
                        : QString::asprintf("%.1f\t%.1f\t", pixel.x, pixel.y);
    text += unit;
    if (n >= 2 && lengthSummed()) {
        const vec2<double> a = positions[n - 2];
        totalLength += std::hypot(pixel.x - a.x, pixel.y - a.y);
    }
    if (n >= 3 && Pref(QStringLiteral("BioImage_positionLengthMeasure_showAngle")).getBool(false)) {
        const vec2<double> q = positions[n - 2], r = positions[n - 3];
        const double a1 = std::atan2(pixel.y - q.y, pixel.x - q.x), a0 = std::atan2(r.y - q.y, r.x - q.x);
        double d = std::fabs(a0 - a1);
        if (d > M_PI)
            d = 2 * M_PI - d;
        text += QString::asprintf("\n%.1f", d * 180.0 / M_PI) + QStringLiteral("°");
    }
    return text;
}

QString LengthMeasure::labelText(vec2<double> mouseView, vec2<double> viewScale, vec2<int> binning,
                                 float pixelSizeUm) const
{
    if (viewPoints.empty())
        return QString();
    const vec2<double> anchor = viewPoints.back();
    // A zero scale (an empty view) measures nothing rather than dividing by it.
    auto pixels = [](double viewDistance, double scale, int bin) {
        return scale > 0 ? viewDistance / scale * double(std::max(1, bin)) : 0.0;
    };
    const double d = std::hypot(pixels(mouseView.x - anchor.x, viewScale.x, binning.x),
                                pixels(mouseView.y - anchor.y, viewScale.y, binning.y));
    if (pixelSizeUm > 0)
        return QString::asprintf("%.1f ", d * double(pixelSizeUm)) + QStringLiteral("µm");
    return QString::asprintf("%.1f pix", d);
}

QString LengthMeasure::finish(float pixelSizeUm)
{
    QString text;
    if (lengthSummed() && viewPoints.size() >= 2)
        text = QString::asprintf("\ntotal length: %.1f ", totalLength) + lengthUnit(pixelSizeUm) + QStringLiteral("\n");
    viewPoints = {};
    positions = {};
    totalLength = 0;
    return text;
}
