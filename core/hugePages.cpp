#include "core/hugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

bool adviseHugePages(void* block, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (!block || bytes < 2 * kHuge)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    if (start > UINTPTR_MAX - bytes)
        return false;
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
    if (end <= first)
        return false;
    return madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
#else
    (void)block;
    (void)bytes;
    return false;
#endif
}
