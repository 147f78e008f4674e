#pragma once

#include <cstdint>

// The index rule as arithmetic on 16-bit lanes, for keys where it agrees with the table on every
// value (checked when the table is made). Values are taken as u = v - min(T) (unsigned order);
// t = max(u - lo', 0); inside the span (t <= g) the index is floor(((t << pre) * m) / 2^(32 + post)),
// the division by the span done as a multiply by its rounded-up reciprocal; above it 255. Where
// a 16-bit multiplier is exact (`single`: narrow spans, mostly of 8-bit frames) the index is
// floor(((t << pre) * mLow) / 2^(16 + post)), one multiply instead of three.
struct IndexArithmetic {
    bool usable = false, single = false;
    uint16_t lo = 0, g = 0, mLow = 0, mHigh = 0;
    int pre = 0, post = 0;
};
