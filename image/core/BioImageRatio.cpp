#include "image/core/BioImageRatio.h"

#include "image/core/BioImage.h"
#include "core/byteOrder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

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
    std::copy(std::begin(o.scanLine), std::end(o.scanLine), std::begin(scanLine));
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

QString BioImageRatio::kindText() const
{
    if (showsCalcium())
        return QStringLiteral("ratio:[Ca]");
    switch (ratioMode) {
    case 0: return QStringLiteral("ratio:no divide");
    case 1: return QStringLiteral("ratio:F/Fbase");
    case 2: return QString::fromUtf8("ratio:\u0394F/F");
    case 3: return QStringLiteral("(ratio):F-Fbase");
    case 4: return QStringLiteral("ratio:F1/F2");
    case 5: return QStringLiteral("ratio:F2/F1");
    default: return QStringLiteral("ratio:-");
    }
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
        // The calibration is of F / F0 (F0 the calcium-free fluorescence), whichever ratio is
        // shown: dF/F0, F - F0 or F0 / F converted as they stand gave no [Ca] at all.
        const SingleWaveDye& dye = calcium == 2 ? fluo : furaptra;
        const double R = f2 == 0 ? 0.0 : f1 / f2;
        const double d = R - dye.FmaxFmin;
        x = d == 0 ? 0.0 : ((1.0 - R) / d) * dye.Kapp;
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

void BioImageRatio::dataFrameWindow(int64_t* lo, int64_t* hi) const
{
    int64_t l = 0, h = 0;
    if (image) {
        const BioImage::StoredSettings& st = image->stored;
        const bool oneChannel = image->channelCount() == 1;
        // Dark, background, extra-1 and extra-2 frames lead the data, and so does the F2 frame
        // of a one-channel image that stores it first.
        l = std::popcount(unsigned(st.frameLayoutFlags & 0x1D)) + (st.firstF2 && oneChannel ? 1 : 0);
        h = image->storedFrameCount() - 1 - (st.lastF2 != 0 && oneChannel ? 1 : 0);
    }
    if (lo)
        *lo = l;
    if (hi)
        *hi = h;
}

bool BioImageRatio::usesExternalF0() const
{
    return f0mode == 3 && image && image->f0Image && f0InUse();
}

// ---- the old fixed image-parameter record ----

namespace {

// Field offsets within the record.
constexpr size_t kAutoMaskThres2 = 112;      // three float32, channels 2-4
constexpr size_t kCaOption = 622;            // uint16 bit set
constexpr size_t kCaUnion = 624;             // 20-byte union of floats or 16-bit pairs
constexpr size_t kCaUnionSize = 20;
constexpr size_t kAutoMaskThresMinus10 = 762;
constexpr size_t kCaparam2 = 766;            // uint16 bit set
constexpr size_t kFbaseFr = 810;             // int32
constexpr size_t kFbaseAvFrN = 814;          // int16

// Option bits.
constexpr uint16_t kOptFura = 0x0001, kOptMode4 = 0x0002, kOptMode1 = 0x0004, kOptMode3 = 0x0008,
                   kOptDf = 0x0020, kOptMinus = 0x0040, kOptPercent = 0x0080, kOptCutoff = 0x0100,
                   kOptLog = 0x0200, kOptFluo = 0x1000, kOptFuraptra = 0x2000, kOptAutoMask = 0x4000,
                   kOptF3Ratio = 0x8000;
constexpr uint16_t kF0Mask = 0x0C10, kF0Line = 0x0810, kF0Prev = 0x0400, kF0External = 0x0010,
                   kF0Smooth = 0x0800, kF0SmoothLowest = 0x0410;
// caparam2 bits.
constexpr uint16_t kC2F3F4 = 0x0001, kC2F4Ratio = 0x0002, kC2F4F3 = 0x0004, kC2Mode6 = 0x0008, kC2Mode0 = 0x0010;

// A record not in host order is stored big-endian.
bool storedSwapped(bool native) { return !native && std::endian::native == std::endian::little; }

// The union is swapped by the option word rather than by what it holds: as 16-bit units while
// any F0 line or smoothing bit is set, else as 32-bit units. A dye calibration stored together
// with those F0 sources therefore travels in 16-bit units; files depend on it, so it is kept.
void swapUnion(uint8_t* u, uint16_t option)
{
    if (std::endian::native != std::endian::little)
        return;
    const size_t unit = (option & kF0Line) ? 2 : 4;
    for (size_t i = 0; i < kCaUnionSize; i += unit)
        std::reverse(u + i, u + i + unit);
}

template <typename T>
T unionAt(const uint8_t* u, size_t index)
{
    T v;
    std::memcpy(&v, u + index * sizeof(T), sizeof v);
    return v;
}

template <typename T>
void setUnionAt(uint8_t* u, size_t index, T v)
{
    std::memcpy(u + index * sizeof(T), &v, sizeof v);
}

// A stored calibration value; a NaN one leaves the current value.
void takeFloat(double& field, float stored)
{
    if (!std::isnan(stored))
        field = stored;
}

template <typename T>
T saturate(int64_t v)
{
    return T(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

} // namespace

statusT BioImageRatio::setFromHeader(const uint8_t* header, bool native)
{
    const bool swap = storedSwapped(native);
    if (!header)
        return kErrGeneral;
    // 1. reset (the line band and the back pointer stay)
    ratioMode = 0;
    f0mode = 0;
    calcium = 0;
    cutoffDimmPixel = autoMask = minusDisp = calcF3ratio = calcF4ratio = false;
    logOrPercent = 0;
    calcF3F4 = 0;
    f0Frame_ = 0;
    f0AverageFrameN_ = 1;
    f0Smooth = Ut_{};
    fura = Ut1_{};
    fluo = kFluoInitial;
    furaptra = kFuraptraInitial;

    // 2. option, union and caparam2 in host order
    const uint16_t option = loadField<uint16_t>(header + kCaOption, swap);
    const uint16_t c2 = loadField<uint16_t>(header + kCaparam2, swap);
    uint8_t u[kCaUnionSize];
    std::memcpy(u, header + kCaUnion, sizeof u);
    if (!native)
        swapUnion(u, option);

    // 3. channel-3/4 ratios
    calcF3F4 = (c2 & kC2F3F4) ? 1 : (c2 & kC2F4F3) ? 2 : 0;
    calcF4ratio = (c2 & kC2F4Ratio) != 0;

    // 4. ratio mode, first match
    if (c2 & kC2Mode0)
        ratioMode = 0;
    else if (option & kOptMode3)
        ratioMode = 3;
    else if (option & kOptMode1)
        ratioMode = (option & kOptDf) ? 2 : 1;
    else if (option & kOptMode4)
        ratioMode = 4;
    else if (c2 & kC2Mode6)
        ratioMode = 6;
    else
        ratioMode = 5;

    // 5. F0 source
    if ((option & kF0Line) == kF0Line) {
        f0mode = 2;
        f0Line.from = unionAt<uint16_t>(u, 0);
        f0Line.averageN = unionAt<uint16_t>(u, 1);
    } else {
        switch (option & kF0Mask) {
        case kF0Prev:
            f0mode = 1;
            break;
        case kF0External:
            f0mode = 3;
            break;
        case kF0Smooth:
        case kF0SmoothLowest:
            f0mode = (option & kF0Mask) == kF0Smooth ? 4 : 5;
            f0Smooth.nxn = unionAt<uint16_t>(u, 0);
            f0Smooth.lowestN = unionAt<int16_t>(u, 1);
            break;
        default:
            f0mode = 0;
            break;
        }
    }

    // 6. dye calibration
    switch (option & (kOptFura | kOptFluo | kOptFuraptra)) {
    case kOptFura:
        calcium = 1;
        takeFloat(fura.Kd, unionAt<float>(u, 0));
        takeFloat(fura.Rmin, unionAt<float>(u, 1));
        takeFloat(fura.Rmax, unionAt<float>(u, 2));
        takeFloat(fura.beta, unionAt<float>(u, 3));
        takeFloat(fura.visc, unionAt<float>(u, 4));
        break;
    case kOptFluo:
    case kOptFuraptra: {
        calcium = (option & kOptFluo) ? 2 : 3;
        SingleWaveDye& dye = calcium == 2 ? fluo : furaptra;
        takeFloat(dye.Kapp, unionAt<float>(u, 0));
        takeFloat(dye.FmaxFmin, unionAt<float>(u, 1));
        break;
    }
    default:
        calcium = 0;
        break;
    }

    // 7. flags and presentation
    cutoffDimmPixel = (option & kOptCutoff) != 0;
    autoMask = (option & kOptAutoMask) != 0;
    minusDisp = (option & kOptMinus) != 0;
    logOrPercent = (option & kOptLog) ? 1 : (option & kOptPercent) ? 2 : 0;
    calcF3ratio = (option & kOptF3Ratio) != 0;

    // 8. F0 frame window, unclamped here
    f0Frame_ = loadField<int32_t>(header + kFbaseFr, swap);
    f0AverageFrameN_ = loadField<int16_t>(header + kFbaseAvFrN, swap);

    // 9. the image's auto-mask thresholds of channels 1-4
    if (image) {
        const float t1 = loadField<float>(header + kAutoMaskThresMinus10, swap);
        if (!std::isnan(t1))
            image->autoMaskThres[0] = float(double(t1) + 10.0);
        for (size_t k = 0; k < 3; ++k) {
            const float t = loadField<float>(header + kAutoMaskThres2 + 4 * k, swap);
            if (!std::isnan(t))
                image->autoMaskThres[k + 1] = t;
        }
    }
    return 0;
}

statusT BioImageRatio::storeToHeader(uint8_t* header, bool native) const
{
    const bool swap = storedSwapped(native);
    if (!header)
        return kErrGeneral;
    // 1. option and union cleared; channel-3/4 ratios
    uint16_t option = 0;
    uint8_t u[kCaUnionSize] = {};
    uint16_t c2 = 0;
    if (calcF3F4 == 1)
        c2 |= kC2F3F4;
    if (calcF4ratio)
        c2 |= kC2F4Ratio;
    if (calcF3F4 == 2)
        c2 |= kC2F4F3;

    // 2. ratio mode (5 and unknown modes write no bit)
    switch (ratioMode) {
    case 0: c2 |= kC2Mode0; break;
    case 1: option |= kOptMode1; break;
    case 2: option |= kOptMode1 | kOptDf; break;
    case 3: option |= kOptMode3; break;
    case 4: option |= kOptMode4; break;
    case 6: c2 |= kC2Mode6; break;
    default: break;
    }

    // 3. F0 source; the 16-bit pairs saturate rather than wrap
    switch (f0mode) {
    case 1:
        option |= kF0Prev;
        break;
    case 2:
        option |= kF0Line;
        setUnionAt<uint16_t>(u, 0, saturate<uint16_t>(f0Line.from));
        setUnionAt<uint16_t>(u, 1, saturate<uint16_t>(f0Line.averageN));
        break;
    case 3:
        option |= kF0External;
        break;
    case 4:
    case 5:
        option |= f0mode == 4 ? kF0Smooth : kF0SmoothLowest;
        setUnionAt<uint16_t>(u, 0, saturate<uint16_t>(f0Smooth.nxn));
        setUnionAt<int16_t>(u, 1, saturate<int16_t>(f0Smooth.lowestN));
        break;
    default:
        break;
    }

    // 4. dye calibration: it takes the union over any F0 source values
    if (calcium == 3 || calcium == 2) {
        option |= calcium == 3 ? kOptFuraptra : kOptFluo;
        const SingleWaveDye& dye = calcium == 3 ? furaptra : fluo;
        std::memset(u, 0, sizeof u);
        setUnionAt<float>(u, 0, float(dye.Kapp));
        setUnionAt<float>(u, 1, float(dye.FmaxFmin));
    } else if (calcium == 1) {
        option |= kOptFura;
        std::memset(u, 0, sizeof u);
        const double v[5] = {fura.Kd, fura.Rmin, fura.Rmax, fura.beta, fura.visc};
        for (size_t k = 0; k < 5; ++k)
            setUnionAt<float>(u, k, float(v[k]));
    }

    // 5. flags and presentation
    if (minusDisp)
        option |= kOptMinus;
    if (logOrPercent == 1)
        option |= kOptLog;
    else if (logOrPercent == 2)
        option |= kOptPercent;
    if (cutoffDimmPixel)
        option |= kOptCutoff;
    if (autoMask)
        option |= kOptAutoMask;
    if (calcF3ratio)
        option |= kOptF3Ratio;

    // 6. into the record's byte order
    if (!native)
        swapUnion(u, option);
    storeField<uint16_t>(header + kCaOption, option, swap);
    std::memcpy(header + kCaUnion, u, sizeof u);
    storeField<uint16_t>(header + kCaparam2, c2, swap);

    // 7. the F0 frame window clamped to the data frames; a count beyond 16 bits saturates
    int64_t lo = 0, hi = 0, first = 0, count = 1;
    dataFrameWindow(&lo, &hi);
    f0FrameRange(lo, hi, &first, &count);
    storeField<int32_t>(header + kFbaseFr, saturate<int32_t>(first), swap);
    storeField<int16_t>(header + kFbaseAvFrN, saturate<int16_t>(count), swap);

    // 8. the image's auto-mask thresholds of channels 1-4
    const float t[4] = {image ? image->autoMaskThres[0] : 10.0f, image ? image->autoMaskThres[1] : 10.0f,
                        image ? image->autoMaskThres[2] : 10.0f, image ? image->autoMaskThres[3] : 10.0f};
    storeField<float>(header + kAutoMaskThresMinus10, float(double(t[0]) - 10.0), swap);
    for (size_t k = 0; k < 3; ++k)
        storeField<float>(header + kAutoMaskThres2 + 4 * k, t[k + 1], swap);
    return 0;
}
