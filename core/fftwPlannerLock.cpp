#include "core/fftwPlannerLock.h"

// TBB first: Qt's `emit` keyword macro would break its headers.
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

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

// A threaded transform's jobs run on TBB's workers, which the program's quit joins, instead of
// threads of FFTW's own that would live on, asleep, until the process ends. The jobs are
// isolated: a thread waiting for them takes no unrelated task of an outer loop meanwhile, which
// could want the planner lock this thread may hold while it measures a plan.
void runFftwJobs(void* (*work)(char*), char* jobdata, size_t elsize, int njobs, void*)
{
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(0, njobs, [&](int i) { work(jobdata + elsize * size_t(i)); });
    });
}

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
            fftwf_threads_set_callback(runFftwJobs, nullptr);
            gFftwThreads.store(true, std::memory_order_release);
            fftwPlanThreadsLocked(0);
        }
    });
}
