#include "tests/core/unreadablePage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

char* unreadablePage()
{
    static char* const page = [] {
        void* p = ::mmap(nullptr, static_cast<size_t>(::sysconf(_SC_PAGESIZE)), PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            std::abort();
        return static_cast<char*>(p);
    }();
    return page;
}
