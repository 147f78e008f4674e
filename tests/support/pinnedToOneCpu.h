#pragma once
// Pins the calling thread to one CPU of its set for the life of the object, then gives the
// whole set back. Threads it starts meanwhile inherit the one CPU, as the threads of a process
// started with `taskset -c N` do.

#include <sched.h>

class PinnedToOneCpu {
public:
    PinnedToOneCpu();
    ~PinnedToOneCpu();
    PinnedToOneCpu(const PinnedToOneCpu&) = delete;
    PinnedToOneCpu& operator=(const PinnedToOneCpu&) = delete;

    /// False when the set could not be read or changed (the test should skip).
    bool pinned() const { return pinned_; }

private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

/// The CPUs the calling thread may run on, as the kernel lists them in /proc/thread-self/status
/// ("Cpus_allowed_list: 0-3,8"); -1 when it cannot be read.
int cpusAllowedByProc();
/// The process's thread count from /proc/self/status; -1 when it cannot be read.
int processThreadCount();
