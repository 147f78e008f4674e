#pragma once
// Waits on the calling thread until another thread sets `flag`, at most `ms` milliseconds
// (a failure shows as a failed check, not as a hang). Whether the flag was set.

#include <atomic>
#include <chrono>
#include <thread>

inline bool waitForFlag(const std::atomic<bool>& flag, int ms = 10000)
{
    for (int i = 0; i < ms && !flag.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load();
}
