#include "core/fftwPlannerLock.h"

std::mutex& fftwPlannerLock()
{
    static std::mutex m;
    return m;
}
