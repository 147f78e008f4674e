#pragma once
// The leading extra planes of a frame layout, as its plane-flag word marks them: bit 0 a dark
// plane, bits 2, 3 and 4 the extra planes 1 to 3 (other bits are no planes).

#include <cstdint>

// The number of leading extra planes (0 to 4).
int64_t fura2ExtraPlaneCount(uint16_t flags);
// The kind of leading extra plane n: the set flags in the order dark (0), extra 1 (4), extra 2
// (5), extra 3 (6); 1 for plane 0 when no flag is set.
int fura2PlaneKind(uint16_t flags, int64_t n);
