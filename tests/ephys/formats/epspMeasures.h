#pragma once
// A record whose measures give a known EPSP offset, worked by hand: measure 0 (maximum) on a
// channel scaled 0.5 with zero 10 has its base at 0.5 x (110 - 10) = 50 and its peak at point 40,
// 4 ms at 0.1 ms per point; measure 2's single exponential 2 + 30 exp(-0.25 t) lies at
// 2 + 30 exp(-1) there. The offset is 48 - 30/e = 36.96.

#include "ephys/data/AdPeak.h"

#include <cmath>

inline constexpr double kEpspMeasuresTMs = 4.0;
inline double epspMeasuresOffset() { return 50.0 - (2.0 + 30.0 * std::exp(-0.25 * kEpspMeasuresTMs)); }

// Sets the record up so (channel `channel` of channelCount); false when the record refuses the
// channel count.
inline bool setUpEpspMeasures(AdPeak& rec, int channelCount, int channel)
{
    if (rec.setChannelNum(channelCount) != 0)
        return false;
    rec.interval_unit = 5;   // board 0 steps 0.02 ms
    rec.channels[channel].scale = 0.5;
    rec.channels[channel].scale0 = 10;
    AdPeak::Peak& m0 = *rec.peak(0);
    m0.peak_mode = AdPeak::kPeakMax;
    m0.peakchan = channel;
    m0.base = 110;
    m0.peak_time_u = 40;
    AdPeak::Peak& m2 = *rec.peak(2);
    m2.peak_mode = AdPeak::kTau;
    m2.fitType = 0;
    m2.k[0] = 2;
    m2.k[1] = 30;
    m2.k[2] = 0.25;
    return true;
}
