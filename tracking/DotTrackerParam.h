#pragma once
// The parameter record of the 3-D dot tracker: the tracker's plain settings
// go in front (added with the tracker), then four working lists (growth step
// 1000 each). The
// lists are freed from the last to the first (reverse order of declaration),
// also when building the tracker is abandoned after the record was made.

#include <cstdint>

#include "core/listT.h"

struct DotTrackerParam {
    listT<float> values1{0, 1000};
    listT<float> values2{0, 1000};
    listT<int> indexes{0, 1000};
    listT<float> values3{0, 1000};
};
