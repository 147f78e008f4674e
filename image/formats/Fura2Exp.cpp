#include "image/formats/Fura2Exp.h"

int64_t Fura2Exp::extraFrameN(const Fura2Exp& layout)
{
    int64_t n = 0;
    static constexpr int kBits[] = {0, 2, 3, 4};
    for (int bit : kBits)
        n += layout.flag(bit) ? 1 : 0;
    if (layout.leadingF2 && layout.chanN == 1)
        ++n;
    return n;
}

int64_t Fura2Exp::dataFrameN(const Fura2Exp& layout, int64_t planes)
{
    int64_t n = planes;
    static constexpr int kBits[] = {0, 2, 3, 4};
    for (int bit : kBits)
        n -= layout.flag(bit) ? 1 : 0;
    if (layout.chanN == 1)
        n -= int64_t(layout.leadingF2) + int64_t(layout.trailingF2);
    return n > 0 ? n : 0;
}
