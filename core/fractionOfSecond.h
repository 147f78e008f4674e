#pragma once
// Record times keep the fraction of their second in 1/65535 s.

#include <algorithm>
#include <cmath>
#include <cstdint>

// The milliseconds of such a fraction, as a time prints them in three digits: 65535 itself is a
// whole second, which as 1000 would read as a tenth past the second shown, so it stays that
// second's last millisecond.
inline int fractionMilliseconds(uint16_t fraction)
{
    return std::min(999, int(std::trunc(double(fraction) / 65535.0 * 1000.0)));
}
