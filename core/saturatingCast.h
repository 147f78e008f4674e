#pragma once
// A double as an integer of type I: truncated toward zero and kept within I's range (the
// nearest end instead of wrapping); a value that is not a number gives 0.

#include <cmath>
#include <limits>

template <typename I>
I saturatingTrunc(double v)
{
    if (std::isnan(v))
        return 0;
    v = std::trunc(v);
    if (v <= static_cast<double>(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    if (v >= static_cast<double>(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}
