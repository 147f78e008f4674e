#pragma once
// A filter setting of an A/D channel in one call, for the filter tests.

#include "ephys/data/AdFilter.h"

#include <cstdint>

inline FilterRecord filterOf(uint32_t mode, int32_t k, double p0 = 0, double p1 = 0, double p2 = 0)
{
    FilterRecord f;
    f.mode = mode;
    f.k = k;
    f.param[0] = p0;
    f.param[1] = p1;
    f.param[2] = p2;
    return f;
}
