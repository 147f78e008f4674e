#pragma once
// The end of the dispatch threads, for the program's quit and for tools that must leave no
// thread of theirs behind (a leak check at exit suspends every thread still alive).

/// Waits until every block queued on the global queues has run and every running one has
/// returned, then joins the pool's workers and TBB's worker threads. On the main thread the
/// main queue and the thread's events go on meanwhile, since blocks may wait for them. Blocks
/// queued afterwards start workers again. False, without waiting, on a worker of the pool (it
/// cannot wait for itself); false also when TBB's workers could not be joined because another
/// thread that ran parallel loops (the main thread, for a join from elsewhere) is still alive.
bool qvJoinDispatchThreads();

/// The pool's workers alive now: running, waiting inside a block, or idle.
int qvGlobalPoolThreadCount();
