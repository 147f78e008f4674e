#pragma once
// Detected events put into a detector by hand, for the window tests.

#include "events/eventDetect.h"

#include <gtest/gtest.h>

namespace adfix {

// Appends a detected event with its peak at point `peak` to set `set`.
inline void addDetectedEvent(EventDetect& d, int set, int32_t peak)
{
    EventDetectSet& s = d.sets[set];
    const int64_t n = s.events.count();
    ASSERT_EQ(0, s.events.resize(n + 1));
    EventDetectUnit u;
    u.isDetected = 1;
    u.peakPos = peak;
    *s.events.elementAt(n) = u;
}

} // namespace adfix
