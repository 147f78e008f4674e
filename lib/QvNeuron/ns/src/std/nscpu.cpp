#include "lib/QvNeuron/ns/src/std/nscpu.h"

#include <atomic>

namespace {
std::atomic<bool> g_nsBaselineOnly{false};
std::atomic<bool> g_nsAvx2Only{false};
} // namespace

bool ns_cpu_use_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !g_nsBaselineOnly.load(std::memory_order_relaxed);
}

bool ns_cpu_use_avx512bw()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has && ns_cpu_use_avx2() && !g_nsAvx2Only.load(std::memory_order_relaxed);
}

void ns_cpu_force_baseline(bool on) { g_nsBaselineOnly.store(on, std::memory_order_relaxed); }

void ns_cpu_force_avx2(bool on) { g_nsAvx2Only.store(on, std::memory_order_relaxed); }
