#include "core/fftwPlannerLock.h"

#include "platform/cpuset/qvCpuSet.h"

#include <fftw3.h>

#include <atomic>

std::mutex& fftwPlannerLock()
{
    static std::mutex m;
    return m;
}

namespace {

std::atomic<bool> gFftwThreads{false};

} // namespace

void fftwPlanThreadsLocked(int threads)
{
    // Planned for more threads than cores, a transform spends most of its real time with its
    // threads waiting for each other's turn.
    if (gFftwThreads.load(std::memory_order_acquire))
        fftwf_plan_with_nthreads(threads > 0 ? threads : qvUsableCpuCount());
}

void ensureFftwThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard<std::mutex> lock(fftwPlannerLock());
        if (fftwf_init_threads()) {
            gFftwThreads.store(true, std::memory_order_release);
            fftwPlanThreadsLocked(0);
        }
    });
}
