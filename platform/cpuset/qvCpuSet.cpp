#include "platform/cpuset/qvCpuSet.h"

#include <sched.h>

#include <algorithm>
#include <thread>

int qvUsableCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    // The kernel refuses a mask shorter than its own (machines of more than 1,024 CPUs):
    // grow it until it fits.
    for (int cpus = 2 * CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* big = CPU_ALLOC(cpus);
        if (!big)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, big);
        const bool ok = sched_getaffinity(0, bytes, big) == 0;
        const int n = ok ? CPU_COUNT_S(bytes, big) : 0;
        CPU_FREE(big);
        if (ok)
            return std::max(1, n);
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}
