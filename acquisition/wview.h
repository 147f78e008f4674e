#pragma once
// Rectangle helpers of the W-View geometry.

#include "core/geometry.h"

// The intersection of a and b (their spans, whatever the signs of the sizes) into `out` (may be
// null; its change hook runs), the empty rectangle at 0, 0 when they do not meet. True when the
// intersection has a non-zero width or height.
bool intersectIntRect(const rectT<int>& a, const rectT<int>& b, rectT<int>* out);
