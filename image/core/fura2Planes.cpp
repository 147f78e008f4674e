#include "image/core/fura2Planes.h"

#include <initializer_list>

int64_t fura2ExtraPlaneCount(uint16_t flags)
{
    int64_t n = 0;
    for (uint16_t bit : {uint16_t(0x1), uint16_t(0x4), uint16_t(0x8), uint16_t(0x10)})
        if (flags & bit)
            ++n;
    return n;
}

int fura2PlaneKind(uint16_t flags, int64_t n)
{
    // Walked forward rather than recursively; from the fourth step on every plane is extra 3,
    // so a large index costs neither stack nor time.
    int kind = (flags & 0x1) ? 0 : (flags & 0x4) ? 4 : (flags & 0x8) ? 5 : (flags & 0x10) ? 6 : 1;
    for (int64_t i = 1; i <= n && i <= 4; ++i) {
        if (kind == 0)
            kind = (flags & 0x4) ? 4 : (flags & 0x8) ? 5 : 6;
        else if (kind == 4)
            kind = (flags & 0x8) ? 5 : 6;
        else
            kind = 6;
    }
    return kind;
}
