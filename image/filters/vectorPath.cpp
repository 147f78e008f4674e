#include "image/filters/kernelSupport.h"

#include <atomic>

namespace {
std::atomic<bool> gBaselineOnly{false};
} // namespace

bool qvkernel::useAvx2()
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 && !gBaselineOnly.load(std::memory_order_relaxed);
}

void qvkernel::forceBaselineLanes(bool on) { gBaselineOnly.store(on, std::memory_order_relaxed); }
