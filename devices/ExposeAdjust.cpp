#include "devices/ExposeAdjust.h"

#include "core/pref.h"

#include <cmath>

namespace {
double coefficient(const char* key) { return Pref(QString::fromLatin1(key)).floatValue(0.0f); }
} // namespace

double ExposeAdjust::alpha() { return coefficient("FocusControlExposeAdjustAlpha"); }
double ExposeAdjust::beta() { return coefficient("FocusControlExposeAdjustBeta"); }
double ExposeAdjust::lambda() { return coefficient("FocusControlExposeAdjustLambda"); }

void ExposeAdjust::setBeta(double b)
{
    Pref(QStringLiteral("FocusControlExposeAdjustBeta")).setValue(b);
    if (plotChanged)
        plotChanged();
}

void ExposeAdjust::setRange(double from, double to)
{
    Pref(QStringLiteral("FocusControlExposeAdjustFrom")).setValue(from);
    Pref(QStringLiteral("FocusControlExposeAdjustTo")).setValue(to);
    if (plotChanged)
        plotChanged();
}

statusT ExposeAdjust::calibrate(double level, float z, float z1, float z2)
{
    const double a = alpha(), l = lambda();
    if (l == 0.0 || !std::isfinite(l) || !std::isfinite(a) || !std::isfinite(level))
        return kErrGeneral;
    const double b = (level - a) / std::exp(double(z) / l);
    // β as it will be read back: the stored double comes back as a float.
    const double bf = double(float(b));
    const double from = a + bf * std::exp(double(z1) / l);
    const double to = a + bf * std::exp(double(z2) / l);
    if (!std::isfinite(b) || !std::isfinite(bf) || !std::isfinite(from) || !std::isfinite(to))
        return kErrGeneral;
    setBeta(b);
    setRange(a + beta() * std::exp(double(z1) / l), a + beta() * std::exp(double(z2) / l));
    return kNoErr;
}
