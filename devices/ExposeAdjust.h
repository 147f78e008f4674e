#pragma once
// The exposure level that follows the focus depth: level(z) = α + β · exp(z / λ), with the three
// coefficients in the preferences ("FocusControlExposeAdjustAlpha", "...Beta", "...Lambda") and
// the levels at the two ends of the focus range ("FocusControlExposeAdjustFrom", "...To").
// Calibration fits β so that the curve passes through the level set at the current height.
//
// A coefficient set that gives no finite curve (λ = 0, or a level or β that is not a finite
// number) is refused with 256 and nothing is stored: an infinite or NaN preference would follow
// every later focus series.

#include "core/qvStatus.h"

#include <functional>

class ExposeAdjust {
public:
    // Read anew on every call; a missing coefficient is stored as 0.0.
    static double alpha();
    static double beta();
    static double lambda();
    // Stores β as a double, then tells the power plot.
    void setBeta(double beta);
    // Stores the range levels as doubles, then tells the power plot.
    void setRange(double from, double to);
    // Fits β to the level at height z and stores the levels at z1 and z2: 0, or 256 (nothing
    // stored) when the curve is not finite.
    statusT calibrate(double level, float z, float z1, float z2);

    // The power plot drops its cached data and redraws.
    std::function<void()> plotChanged;
};
