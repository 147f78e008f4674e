#pragma once
// AdDialogCorrelation: what an A/D window keeps of its correlation analysis for drawing. The
// sweep view draws, per channel, the bleach-correction fit A0 + A1·exp(k1·i) + A2·exp(k2·i)
// over the samples i of the displayed range, unless the analysis suppresses its curves. The
// correlation window itself (its settings, unit lists and browser) is not held here yet.

#include <array>
#include <cstdint>

// The bleach-correction fit of one channel, in raw counts over the sample index.
struct CorrelationBleachFit {
    bool valid = false;
    double a0 = 0, a1 = 0, k1 = 0, a2 = 0, k2 = 0;
    double valueAt(double i) const;
};

class AdDialogCorrelation {
public:
    static constexpr int kChannels = 8;
    bool suppressCurves = false;   // the sweep view draws no fit curves
    std::array<CorrelationBleachFit, kChannels> fits{};
    // Scanning fields of the analysis.
    bool scanning = false;
    int32_t lineCount = 0;
    int32_t lineOffset = 0;
    int32_t framesForCount = 0;
    double secondWindowOffsetMsec = 0;

    // The channel's fit when the curve is to be drawn: not suppressed, a channel that exists and
    // a valid fit; else null.
    const CorrelationBleachFit* shownFit(int channel) const;
};
