#include "lib/QvNeuron/ns/src/std/nscpu.h"

#include <atomic>

namespace {
std::atomic<bool> g_nsBaselineOnly{false};
} // namespace

bool ns_cpu_use_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !g_nsBaselineOnly.load(std::memory_order_relaxed);
}

void ns_cpu_force_baseline(bool on) { g_nsBaselineOnly.store(on, std::memory_order_relaxed); }
