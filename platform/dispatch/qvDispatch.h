#pragma once
// Dispatch queues, groups and semaphores in the shape the program's code expects of
// Grand Central Dispatch.
//
// * The main queue is a FIFO of blocks run on the main thread. When a QCoreApplication
//   exists, every block queued there also posts one queued call to the application object,
//   so a running event loop (including nested modal loops) runs the blocks in order.
//   Without a running event loop (tests, command-line tools) the main thread drains the
//   queue itself with qvDrainMainQueue() or qvRunMainQueueUntil().
// * The global queues share one pool of threads: at most qvGlobalPoolThreadLimit() run
//   blocks at once, and a block queued while they are all busy waits for one to finish.
//   Blocks may wait on each other, as on the Mac: a worker waiting in a group wait, a
//   semaphore wait or a sync on the main queue makes room for another (up to 64 more).
//   The priority argument is accepted and ignored.
// * dispatch_apply runs its iterations on TBB's workers and the calling thread together;
//   applies may nest.
//
// Deadlock rule, as on the Mac: the main thread must not wait (group wait, semaphore wait)
// for a worker that is itself waiting in dispatch_sync on the main queue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

using dispatch_block_t = std::function<void()>;

struct dispatch_queue_s;
/// Queues live for the whole run and are never freed.
using dispatch_queue_t = dispatch_queue_s*;

/// Nanoseconds on the steady clock; 0 means now, ~0 means never.
using dispatch_time_t = std::uint64_t;
inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~dispatch_time_t(0);
inline constexpr std::int64_t NSEC_PER_SEC = 1000000000;
inline constexpr std::int64_t NSEC_PER_MSEC = 1000000;
inline constexpr std::int64_t NSEC_PER_USEC = 1000;

inline constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
inline constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768;

/// The serial queue of the main thread.
dispatch_queue_t dispatch_get_main_queue();
/// A concurrent queue on the shared pool; every priority answers the same pool.
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags);

/// A time `delta` nanoseconds after `when` (DISPATCH_TIME_NOW: the present).
dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t delta);

/// The most workers of the global queues that run blocks at once: the CPUs the process may
/// run on (qvUsableCpuCount) plus 4 for blocks that sleep in I/O; read afresh on each call.
int qvGlobalPoolThreadLimit();

/// Queues the block and returns at once.
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
/// Runs the block and returns when it has finished. On the main queue from the main thread
/// the block runs at once; from another thread the caller blocks until the main thread has
/// run it. On a global queue the block runs on the calling thread.
void dispatch_sync(dispatch_queue_t queue, const dispatch_block_t& block);
/// Runs block(0) … block(iterations − 1) in parallel and returns when all have finished.
/// The calling thread takes part; nested applies are fine. On the main queue the
/// iterations run one after the other on the calling thread.
void dispatch_apply(std::size_t iterations, dispatch_queue_t queue,
                    const std::function<void(std::size_t)>& block);

// ---- groups -------------------------------------------------------------------------
struct dispatch_group_s;
using dispatch_group_t = std::shared_ptr<dispatch_group_s>;

dispatch_group_t dispatch_group_create();
void dispatch_group_enter(const dispatch_group_t& group);
void dispatch_group_leave(const dispatch_group_t& group);
/// Queues the block on `queue` as a member of the group.
void dispatch_group_async(const dispatch_group_t& group, dispatch_queue_t queue, dispatch_block_t block);
/// Waits until every member has left; 0 when they have, non-zero when the timeout passed.
long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout);
/// Queues `block` on `queue` once the group is empty (at once when it already is).
void dispatch_group_notify(const dispatch_group_t& group, dispatch_queue_t queue, dispatch_block_t block);

// ---- semaphores ---------------------------------------------------------------------
struct dispatch_semaphore_s;
using dispatch_semaphore_t = std::shared_ptr<dispatch_semaphore_s>;

/// Null when `value` is negative.
dispatch_semaphore_t dispatch_semaphore_create(long value);
/// Takes one unit, waiting up to `timeout`; 0 on success, non-zero when the timeout passed.
long dispatch_semaphore_wait(const dispatch_semaphore_t& sem, dispatch_time_t timeout);
/// Gives one unit back; non-zero when a waiting thread was woken by it.
long dispatch_semaphore_signal(const dispatch_semaphore_t& sem);
/// Number of threads waiting in dispatch_semaphore_wait right now (for "signal until no
/// waiter remains").
long dispatch_semaphore_waiters(const dispatch_semaphore_t& sem);

// ---- the main thread ----------------------------------------------------------------
/// True on the main thread (the QCoreApplication's thread, or the thread that started the
/// program when there is no application object).
bool qvIsMainThread();
/// Runs `block` now when on the main thread, else synchronously on the main queue.
void qvRunOnMainSync(const dispatch_block_t& block);
/// Runs `block` now when on the main thread, else queues it on the main queue.
void qvRunOnMainOrPost(dispatch_block_t block);
/// Runs the main-queue blocks queued so far (and those they queue) on the calling thread,
/// which must be the main thread. Answers how many ran. A no-op off the main thread.
std::size_t qvDrainMainQueue();
/// Main thread: runs main-queue blocks (and the Qt events of the thread, when there is an
/// application object) until `done()` answers true or `timeout` passes; answers done().
bool qvRunMainQueueUntil(const std::function<bool()>& done, dispatch_time_t timeout = DISPATCH_TIME_FOREVER);
/// Number of blocks waiting on the main queue.
std::size_t qvMainQueuePending();
