#pragma once
// Work that runs on a worker thread while the main thread runs a modal session (every window's
// input blocked, painting and posted work going on). The cancel keys (Ctrl+period, Escape) are
// let through to the process-wide Command-period flag, which the work tests between its steps.

#include <cstdint>
#include <functional>

// Runs `work` on a global queue and returns its answer once it is done.
int64_t runWorkUnderModalLoopNS(const std::function<int64_t()>& work);
// Whether such work is under way: from its start until its answer is handed back, also while
// a quit that cancelled the session waits for the work to stop (no session runs then, but the
// work and its caller are not done).
bool modalWorkRunningNS();
