#include "BioImageRatio.h"

#include "BioImage.h"

#include <algorithm>
#include <cmath>

BioImageRatio& BioImageRatio::operator=(const BioImageRatio& o)
{
    if (this == &o)
        return *this;
    BioImage* own = image;
    ratioMode = o.ratioMode;
    f0mode = o.f0mode;
    calcium = o.calcium;
    cutoffDimmPixel = o.cutoffDimmPixel;
    autoMask = o.autoMask;
    minusDisp = o.minusDisp;
    logOrPercent = o.logOrPercent;
    calcF3ratio = o.calcF3ratio;
    calcF4ratio = o.calcF4ratio;
    calcF3F4 = o.calcF3F4;
    f0Frame_ = o.f0Frame_;
    f0AverageFrameN_ = o.f0AverageFrameN_;
    f0Smooth = o.f0Smooth;
    f0Line = o.f0Line;
    fura = o.fura;
    fluo = o.fluo;
    furaptra = o.furaptra;
    image = own;
    return *this;
}

bool BioImageRatio::isTwoWavelength() const
{
    if (!image)
        return false;
    return image->channelCount() >= 2 || image->stored.firstF2 || image->stored.lastF2 != 0;
}

namespace {

bool usesF0(int32_t mode, bool twoWavelength)
{
    return (mode >= 1 && mode <= 3) || (mode >= 4 && !twoWavelength);
}

bool twoWavelengthDyeApplies(int32_t calcium, int32_t mode, bool twoWavelength)
{
    return calcium == 1 && twoWavelength && !(mode >= 1 && mode <= 3) && mode != 6;
}

bool singleWavelengthDyeApplies(int32_t calcium, int32_t mode, bool twoWavelength)
{
    return (calcium == 2 || calcium == 3) && mode != 6 && usesF0(mode, twoWavelength);
}

} // namespace

bool BioImageRatio::f0InUse() const { return usesF0(ratioMode, isTwoWavelength()); }

bool BioImageRatio::showsCalcium() const
{
    const bool two = isTwoWavelength();
    return twoWavelengthDyeApplies(calcium, ratioMode, two) || singleWavelengthDyeApplies(calcium, ratioMode, two);
}

double BioImageRatio::value(double f1, double f2) const
{
    // Only an exact zero counts as no divisor: a NaN divisor divides and yields NaN.
    double r;
    switch (ratioMode) {
    case 0:
        r = f1;
        break;
    case 5:
        r = f1 == 0 ? 0.0 : f2 / f1;
        break;
    case 3:
        r = f1 - f2;
        break;
    case 2:
        r = f2 == 0 ? 0.0 : (f1 - f2) / f2;
        break;
    default:
        r = f2 == 0 ? 0.0 : f1 / f2;
        break;
    }
    const bool two = isTwoWavelength();
    double x = r;
    if (twoWavelengthDyeApplies(calcium, ratioMode, two)) {
        const double d = fura.visc * fura.Rmax - r;
        x = d == 0 ? 0.0 : ((r - fura.visc * fura.Rmin) * (fura.Kd * fura.beta)) / d;
    } else if (singleWavelengthDyeApplies(calcium, ratioMode, two)) {
        const SingleWaveDye& dye = calcium == 2 ? fluo : furaptra;
        const double d = r - dye.FmaxFmin;
        x = d == 0 ? 0.0 : ((1.0 - r) / d) * dye.Kapp;
    }
    if (logOrPercent == 1) {
        if (x > 0)
            x = std::log10(x);
        else if (!std::isnan(x))
            x = 0.0;
    } else if (logOrPercent == 2) {
        x *= 100.0;
    }
    return minusDisp ? -x : x;
}

void BioImageRatio::f0FrameRange(int64_t lo, int64_t hi, int64_t* first, int64_t* count) const
{
    const int64_t f = std::clamp(f0Frame_, std::min(lo, hi), std::max(lo, hi));
    const int64_t n = hi + 1 - f;
    const int64_t c = std::clamp(f0AverageFrameN_, std::min<int64_t>(1, n), std::max<int64_t>(1, n));
    if (first)
        *first = f;
    if (count)
        *count = c;
}
