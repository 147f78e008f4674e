#include "events/eventEnsembleCompare.h"

int eventEnsembleCompareDoubles(const void* a, const void* b)
{
    const double x = *static_cast<const double*>(a);
    const double y = *static_cast<const double*>(b);
    if (y > x)
        return -1;
    if (x == y)
        return 0;
    return 1;
}
