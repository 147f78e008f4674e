#include "image/filters/kernelSupport.h"

#include <atomic>

namespace {
std::atomic<bool> gBaselineOnly{false};
std::atomic<bool> gAvx2Only{false};
} // namespace

bool qvkernel::useAvx2()
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 && !gBaselineOnly.load(std::memory_order_relaxed);
}

void qvkernel::forceBaselineLanes(bool on) { gBaselineOnly.store(on, std::memory_order_relaxed); }

bool qvkernel::useAvx512()
{
    static const bool hasAvx512 = __builtin_cpu_supports("avx512f");
    return hasAvx512 && useAvx2() && !gAvx2Only.load(std::memory_order_relaxed);
}

void qvkernel::forceAvx2Lanes(bool on) { gAvx2Only.store(on, std::memory_order_relaxed); }
