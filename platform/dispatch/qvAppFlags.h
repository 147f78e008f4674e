#pragma once
// The program-wide quitting and launching flags. The application shell writes them on the main
// thread; any thread may read them without a lock (they are atomics so such reads are defined).
//
// quitting: false at start; set when the application terminates (right after the quit
//   broadcast) and again when the run loop returns; never cleared. From then on closing
//   notifications, main-window changes, idle steps and posted command records reach no window.
// launching: true from start until the application delegate has finished launching.
#include <atomic>

extern std::atomic<bool> gQuittingFlag;
extern std::atomic<bool> gLaunchingFlag;

inline bool isQuitting() { return gQuittingFlag.load(std::memory_order_relaxed); }
inline void setQuitting() { gQuittingFlag.store(true, std::memory_order_relaxed); }
inline bool isLaunching() { return gLaunchingFlag.load(std::memory_order_relaxed); }
inline void setLaunching(bool on) { gLaunchingFlag.store(on, std::memory_order_relaxed); }
