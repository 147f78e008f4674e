#include "devices/aodScan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "devices/AODcontrollerT.h"
#include "ui/QVControl.h"
#include "devices/SpeedyInterface.h"
#include "ui/windowT.h"

AODcontrollerT* gAODcontroller = nullptr;

int32_t aodOutputCode(double v)
{
    double scaled = std::trunc(v * 32768.0);
    // Values of the band (70 to 117) are far inside the 32-bit range; anything else is held
    // at its edge instead of overflowing.
    scaled = std::clamp(scaled, static_cast<double>(std::numeric_limits<int32_t>::min()),
                        static_cast<double>(std::numeric_limits<int32_t>::max()));
    if (std::isnan(scaled))
        scaled = 0;
    return static_cast<int32_t>(scaled) / 500;
}

double aodBandCentreFor(double v)
{
    return (v - 850.0) * -10.0 / 100.0 + 96.0;
}

namespace {
double halfBand(double c)
{
    return std::min(c - 70.0, 117.0 - c);
}
double holdInBand(double x)
{
    if (x > 117.0)
        return 117.0;
    if (x < 70.0)
        return 70.0;
    return x;
}
} // namespace

double aodBandLowerFor(double c)
{
    return holdInBand(c - halfBand(c));
}

double aodBandUpperFor(double c)
{
    return holdInBand(c + halfBand(c));
}

double aodBandCentre()
{
    double v = gAODcontroller ? gAODcontroller->getFloat(1600) : 0.0;
    return aodBandCentreFor(v);
}

double aodBandLower()
{
    return aodBandLowerFor(aodBandCentre());
}

double aodBandUpper()
{
    return aodBandUpperFor(aodBandCentre());
}

bool aodModeOneSelected(windowT* w)
{
    if (!w)
        return false;
    QWidget* m = w->viewWithTag(1402);
    return m && QVControl::isMatrix(m) && QVControl::selectedTag(m) == 1;
}

int32_t aodPixelCountFor(double lower, double upper, double pixelValue, bool modeOne)
{
    const double k = modeOne ? 0.13793428401297594 : 0.11034742721038078;
    const double n = (upper - lower) / (pixelValue + k);
    // A zero or negative pixel size that cancels k gives no finite count: no pixels.
    if (!std::isfinite(n))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(n), -2147483648.0, 2147483647.0));
}

int32_t aodPixelCount()
{
    double v = gAODcontroller ? gAODcontroller->getFloat(1332) : 0.0;
    return aodPixelCountFor(aodBandLower(), aodBandUpper(), v, aodModeOneSelected(gAODcontroller));
}

void aodFillAxisScanFrom(aodAxisScan& r, bool reversed, int32_t n, double lower, double upper, double offset)
{
    const double d = (upper - lower) / n;
    double o = offset;
    if (std::isnan(d) || std::isnan(o)) {
        // An empty band with no pixels has no band per pixel: no offset.
        o = 0.0;
    } else if (d > 0) {
        o = std::clamp(o, 0.0, d);
    } else {
        o = std::clamp(o, d, 0.0);
    }
    o = static_cast<double>(static_cast<float>(o));
    r.firstPixel = reversed ? n : 0;
    r.pixelSpan = reversed ? -n : n;
    r.firstCode = aodOutputCode(lower + o);
    r.codeSpan = aodOutputCode(upper + o) - r.firstCode;
    r.upperCode = aodOutputCode(upper);
    r.lowerCode = aodOutputCode(lower);
}

void aodFillAxisScan(aodAxisScan& r, bool reversed)
{
    const int32_t n = aodPixelCount();
    const double offset = r.offsetControl ? QVControl::floatValue(r.offsetControl) : 0.0;
    aodFillAxisScanFrom(r, reversed, n, aodBandLower(), aodBandUpper(), offset);
}

void aodClearLines()
{
    static const uint32_t lines[] = {1, 5, 9, 10, 11, 12, 13, 14, 15, 7, 4};
    for (uint32_t line : lines)
        speedySetDigitalLine(gSpeedyInterface.handle, line, 0);
}

void aodWriteLineCode(uint32_t code)
{
    static const uint32_t dataLines[9] = {15, 14, 13, 12, 11, 10, 9, 5, 7};
    speedySetDigitalLine(gSpeedyInterface.handle, 1, 1);
    for (int bit = 0; bit < 9; ++bit)
        speedySetDigitalLine(gSpeedyInterface.handle, dataLines[bit], (code >> bit) & 1u);
    speedySetDigitalLine(gSpeedyInterface.handle, 4, 1);
}

void AODcontrollerT::fillAxisScans()
{
    aodFillAxisScan(scanX, false);
    aodFillAxisScan(scanY, true);
}
