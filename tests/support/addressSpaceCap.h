#pragma once
// The address space a test lets the code under test map: an allocation beyond fails at once
// (the code answers its out-of-memory status) instead of taking gigabytes of the machine.

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>

namespace addressspace {

// Virtual memory the process has mapped now, from the kernel's account of it.
inline int64_t mappedBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long long pages = 0;
    if (f) {
        if (std::fscanf(f, "%lld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return int64_t(pages) * 4096;
}

// While it lives the process may map no more than it maps now plus `budget` (never more than
// the limit it had); the limit it had comes back when it goes.
class Cap {
public:
    explicit Cap(int64_t budget)
    {
        ok_ = getrlimit(RLIMIT_AS, &old_) == 0;
        rlimit cap = old_;
        cap.rlim_cur = rlim_t(mappedBytes() + budget);
        if (old_.rlim_cur != RLIM_INFINITY && old_.rlim_cur < cap.rlim_cur)
            cap.rlim_cur = old_.rlim_cur;
        ok_ = ok_ && setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~Cap()
    {
        if (ok_)
            setrlimit(RLIMIT_AS, &old_);
    }
    Cap(const Cap&) = delete;
    Cap& operator=(const Cap&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
};

} // namespace addressspace
