#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvDispatchEnd.h"

#include "platform/cpuset/qvCpuSet.h"

// TBB first: Qt's `emit` keyword macro would break its headers.
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

struct dispatch_queue_s {
    bool isMain;
};

namespace {

dispatch_queue_s gMainQueue{true};
dispatch_queue_s gGlobalQueue{false};

// Static initialisers run on the thread that starts the program.
const std::thread::id gStartThread = std::this_thread::get_id();

std::chrono::steady_clock::time_point toTimePoint(dispatch_time_t t)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(static_cast<std::int64_t>(t)));
}

dispatch_time_t nowTime()
{
    return static_cast<dispatch_time_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// ---- main queue ----------------------------------------------------------------------
class MainQueue {
public:
    void push(dispatch_block_t block)
    {
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back(std::move(block));
        }
        cv_.notify_all();
        // One queued call per block: the event loop then runs blocks one at a time between
        // other events, and a nested loop keeps them moving.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [this] { runOne(); }, Qt::QueuedConnection);
    }

    bool runOne()
    {
        dispatch_block_t block;
        {
            std::lock_guard lock(mutex_);
            if (blocks_.empty())
                return false;
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        block();
        return true;
    }

    std::size_t pending()
    {
        std::lock_guard lock(mutex_);
        return blocks_.size();
    }

    // Waits until a block is queued or the deadline passes (at most `slice`).
    void waitForBlock(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds slice)
    {
        std::unique_lock lock(mutex_);
        auto until = std::min(deadline, std::chrono::steady_clock::now() + slice);
        cv_.wait_until(lock, until, [this] { return !blocks_.empty(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<dispatch_block_t> blocks_;
};

MainQueue& mainQueue()
{
    static MainQueue* q = new MainQueue; // never destroyed: blocks may arrive during exit
    return *q;
}

// ---- global pool ---------------------------------------------------------------------
// At most qvGlobalPoolThreadLimit() workers run blocks at once; a block queued while they are
// all busy waits for the first one to finish. Starting a thread per block instead drove a
// process pinned to one core to thousands of threads that only took turns on it.
//
// Blocks may wait for one another (a consumer for its producer, a run for its group), as on
// the Mac. A worker that waits in one of dispatch's own waits (group, semaphore, a sync on the
// main queue) is parked: it leaves the running count, so a stand-in may take the queued block
// it waits for. The allowance covers blocks that sleep elsewhere (file and device I/O, a
// condition variable of their own), which the pool cannot see.
constexpr int kBlockingAllowance = 4;
// Stand-ins for parked workers, beyond the limit; blocks that wait in a longer chain than this
// wait for a parked worker to come back.
constexpr int kMaxStandIns = 64;
// The CPU set is read again after this many submissions, so a process pinned (or freed) while
// it runs moves its limit without a system call per block.
constexpr unsigned kLimitRefresh = 64;
// An idle worker leaves after this long without work (at once while the pool is being joined).
constexpr auto kIdleLinger = std::chrono::seconds(30);

thread_local bool tPoolWorker = false;

int poolLimitNow() { return qvUsableCpuCount() + kBlockingAllowance; }

class Pool {
public:
    void submit(dispatch_block_t block)
    {
        std::unique_lock lock(mutex_);
        blocks_.push_back(std::move(block));
        if (++submissions_ % kLimitRefresh == 0)
            limit_ = poolLimitNow();
        wakeOrGrow(lock);
    }

    // The calling worker is about to wait for other blocks: one more may run meanwhile.
    void park()
    {
        std::unique_lock lock(mutex_);
        --running_;
        ++parked_;
        wakeOrGrow(lock);
    }

    // Back from the wait, the worker runs on with its block even when that puts the pool over
    // its limit for a while; the surplus steps aside at its next block.
    void unpark()
    {
        std::lock_guard lock(mutex_);
        --parked_;
        ++running_;
    }

    int limit()
    {
        std::lock_guard lock(mutex_);
        limit_ = poolLimitNow();
        return limit_;
    }

    int threadCount()
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

    // Lets the idle workers leave as soon as nothing is queued, waits until every worker has
    // left (blocks still running or queued run to their end first) and joins them.
    bool joinAll()
    {
        if (tPoolWorker)
            return false;
        {
            std::lock_guard lock(mutex_);
            ++joiners_;
        }
        cv_.notify_all();
        auto allLeft = [this] { return threads_ == 0 && blocks_.empty(); };
        if (qvIsMainThread()) {
            // A running block may wait for the main thread (a sync on the main queue, a queued
            // call to a window): the main thread goes on serving it while it waits.
            qvRunMainQueueUntil([this, &allLeft] {
                std::lock_guard lock(mutex_);
                return allLeft();
            });
        } else {
            std::unique_lock lock(mutex_);
            left_.wait(lock, allLeft);
        }
        std::list<std::thread> ended;
        {
            std::lock_guard lock(mutex_);
            ended.splice(ended.end(), ended_);
            --joiners_;
        }
        for (std::thread& t : ended)
            t.join();
        return true;
    }

private:
    enum class Action { none, wake, start };

    // After a block was queued or a worker parked, with the lock held: wakes an idle worker or
    // starts one when a queued block has no worker headed for it and the limit allows, then
    // releases the lock.
    void wakeOrGrow(std::unique_lock<std::mutex>& lock)
    {
        const Action action = decide();
        lock.unlock();
        if (action == Action::wake)
            cv_.notify_one(); // the token is counted: no wake-up is lost outside the lock
        else if (action == Action::start)
            startThread();
    }

    // Gives an idle worker a wake-up token for the queued blocks that no woken or finishing
    // worker is headed for, or counts a new worker as running.
    Action decide()
    {
        const int headedFor = wakeups_ + finishing_.load(std::memory_order_relaxed);
        if (blocks_.size() <= std::size_t(headedFor) || running_ + wakeups_ >= limit_)
            return Action::none; // a running worker takes the block when it finishes its own
        if (idle_ > wakeups_) {
            ++wakeups_;
            return Action::wake;
        }
        // Decided rarely (idle workers are reused first), so read the CPU set afresh here:
        // a process pinned to fewer cores starts no thread beyond its new limit.
        limit_ = poolLimitNow();
        if (running_ + wakeups_ >= limit_ || threads_ >= limit_ + kMaxStandIns)
            return Action::none;
        ++threads_;
        ++running_;
        return Action::start;
    }

    void startThread()
    {
        std::list<std::thread> ended;
        {
            // Made under the lock: the worker's first step takes it, so its handle is in the
            // list before it could leave and move it to the ended ones.
            std::lock_guard lock(mutex_);
            ended.splice(ended.end(), ended_);
            auto self = workers_.emplace(workers_.end());
            try {
                *self = std::thread([this, self] {
                    tPoolWorker = true;
                    work(self);
                });
            } catch (const std::system_error&) {
                // Out of threads: the queued blocks wait for a worker already running (or for
                // the next submission to try again) rather than end the program.
                workers_.erase(self);
                --threads_;
                --running_;
            }
        }
        // Workers that left since: they are past their last step, so the joins are short.
        for (std::thread& t : ended)
            t.join();
    }

    void work(std::list<std::thread>::iterator self)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // A worker that has finished a block is headed for the next queued one from that
            // moment, before it has the lock again: a block queued meanwhile waits for it
            // rather than wake another worker.
            while (!blocks_.empty() && running_ <= limit_) {
                dispatch_block_t block = std::move(blocks_.front());
                blocks_.pop_front();
                lock.unlock();
                block();
                block = nullptr; // release captures outside the lock
                finishing_.fetch_add(1, std::memory_order_relaxed);
                lock.lock();
                finishing_.fetch_sub(1, std::memory_order_relaxed);
            }
            --running_;
            ++idle_;
            // Woken by a token, not by a queued block: each wake-up counted in wakeups_ brings
            // exactly one worker back, and a spurious wake-up none. A join lets the worker go
            // once it finds no token.
            cv_.wait_for(lock, kIdleLinger, [this] { return wakeups_ > 0 || joiners_ > 0; });
            --idle_;
            if (wakeups_ == 0) {
                // Its handle goes to the ended ones, joined by the next start or a join.
                --threads_;
                ended_.splice(ended_.end(), workers_, self);
                left_.notify_all();
                return;
            }
            --wakeups_;
            ++running_;
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable left_; // a worker left
    std::deque<dispatch_block_t> blocks_;
    std::list<std::thread> workers_; // alive
    std::list<std::thread> ended_;   // left, not joined yet
    int joiners_ = 0;                // joins waiting for the workers to leave
    int limit_ = poolLimitNow();
    unsigned submissions_ = 0;
    int threads_ = 0; // alive: running, parked or idle
    int running_ = 0; // running blocks (or between two), not parked
    int parked_ = 0;  // waiting inside a block in one of dispatch's waits
    int idle_ = 0;    // waiting for work, woken ones included until they take their token
    int wakeups_ = 0; // tokens given to idle workers and not yet taken
    std::atomic<int> finishing_{0}; // done with a block, waiting for the lock to look again
};

Pool& pool()
{
    static Pool* p = new Pool; // never destroyed: blocks may be queued during exit
    return *p;
}

// Parks the calling thread for the scope when it is one of the pool's workers.
class ParkedWorker {
public:
    ParkedWorker() : worker_(tPoolWorker)
    {
        if (worker_)
            pool().park();
    }
    ~ParkedWorker()
    {
        if (worker_)
            pool().unpark();
    }
    ParkedWorker(const ParkedWorker&) = delete;
    ParkedWorker& operator=(const ParkedWorker&) = delete;

private:
    bool worker_;
};

} // namespace

// ---- queues --------------------------------------------------------------------------
dispatch_queue_t dispatch_get_main_queue() { return &gMainQueue; }

dispatch_queue_t dispatch_get_global_queue(long, unsigned long) { return &gGlobalQueue; }

dispatch_time_t dispatch_time(dispatch_time_t when, std::int64_t delta)
{
    if (when == DISPATCH_TIME_FOREVER)
        return DISPATCH_TIME_FOREVER;
    dispatch_time_t base = when == DISPATCH_TIME_NOW ? nowTime() : when;
    if (delta < 0)
        return base > static_cast<dispatch_time_t>(-delta) ? base + delta : 1;
    dispatch_time_t t = base + static_cast<dispatch_time_t>(delta);
    return t < base ? DISPATCH_TIME_FOREVER - 1 : t;
}

int qvGlobalPoolThreadLimit() { return pool().limit(); }

int qvGlobalPoolThreadCount() { return pool().threadCount(); }

bool qvJoinDispatchThreads()
{
    if (!pool().joinAll())
        return false;
    // TBB's workers of dispatch_apply (and of the loops that use TBB directly) end with the
    // scheduler; a later loop starts them again.
    tbb::task_scheduler_handle handle{tbb::attach{}};
    return tbb::finalize(handle, std::nothrow);
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block)
{
    if (!block)
        return;
    if (!queue || !queue->isMain)
        pool().submit(std::move(block));
    else
        mainQueue().push(std::move(block));
}

void dispatch_sync(dispatch_queue_t queue, const dispatch_block_t& block)
{
    if (!block)
        return;
    if (!queue || !queue->isMain || qvIsMainThread()) {
        block();
        return;
    }
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    mainQueue().push([done, &block] {
        block();
        {
            std::lock_guard lock(done->m);
            done->done = true;
        }
        done->cv.notify_all();
    });
    // The main thread may itself be waiting for a block queued behind this worker.
    ParkedWorker parked;
    std::unique_lock lock(done->m);
    done->cv.wait(lock, [&] { return done->done; });
}

void dispatch_apply(std::size_t iterations, dispatch_queue_t queue, const std::function<void(std::size_t)>& block)
{
    if (iterations == 0 || !block)
        return;
    if ((queue && queue->isMain) || iterations == 1) {
        for (std::size_t i = 0; i < iterations; ++i)
            block(i);
        return;
    }
    tbb::parallel_for(std::size_t(0), iterations, [&block](std::size_t i) { block(i); });
}

// ---- groups --------------------------------------------------------------------------
struct dispatch_group_s {
    std::mutex m;
    std::condition_variable cv;
    long count = 0;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notify;
};

dispatch_group_t dispatch_group_create() { return std::make_shared<dispatch_group_s>(); }

void dispatch_group_enter(const dispatch_group_t& group)
{
    if (!group)
        return;
    std::lock_guard lock(group->m);
    ++group->count;
}

void dispatch_group_leave(const dispatch_group_t& group)
{
    if (!group)
        return;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> ready;
    {
        std::lock_guard lock(group->m);
        if (group->count <= 0)
            return; // unbalanced leave: ignore rather than let the count go negative
        if (--group->count > 0)
            return; // waiters wait for an empty group: waking them for every member costs a
                    // thread switch per block
        ready.swap(group->notify);
    }
    group->cv.notify_all();
    for (auto& [q, b] : ready)
        dispatch_async(q, std::move(b));
}

void dispatch_group_async(const dispatch_group_t& group, dispatch_queue_t queue, dispatch_block_t block)
{
    if (!group) {
        dispatch_async(queue, std::move(block));
        return;
    }
    dispatch_group_enter(group);
    dispatch_async(queue, [group, block = std::move(block)] {
        if (block)
            block();
        dispatch_group_leave(group);
    });
}

long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout)
{
    if (!group)
        return 0;
    auto ready = [&] { return group->count == 0; };
    {
        std::lock_guard lock(group->m);
        if (ready())
            return 0;
        if (timeout == DISPATCH_TIME_NOW)
            return 1;
    }
    // The members may still be queued behind the calling worker.
    ParkedWorker parked;
    std::unique_lock lock(group->m);
    if (timeout == DISPATCH_TIME_FOREVER) {
        group->cv.wait(lock, ready);
        return 0;
    }
    return group->cv.wait_until(lock, toTimePoint(timeout), ready) ? 0 : 1;
}

void dispatch_group_notify(const dispatch_group_t& group, dispatch_queue_t queue, dispatch_block_t block)
{
    if (!group || !block)
        return;
    {
        std::lock_guard lock(group->m);
        if (group->count > 0) {
            group->notify.emplace_back(queue, std::move(block));
            return;
        }
    }
    dispatch_async(queue, std::move(block));
}

// ---- semaphores ----------------------------------------------------------------------
struct dispatch_semaphore_s {
    std::mutex m;
    std::condition_variable cv;
    long value = 0;
    long waiters = 0;
};

dispatch_semaphore_t dispatch_semaphore_create(long value)
{
    if (value < 0)
        return nullptr;
    auto s = std::make_shared<dispatch_semaphore_s>();
    s->value = value;
    return s;
}

long dispatch_semaphore_wait(const dispatch_semaphore_t& sem, dispatch_time_t timeout)
{
    if (!sem)
        return 1;
    {
        std::lock_guard lock(sem->m);
        if (sem->value > 0) {
            --sem->value;
            return 0;
        }
        if (timeout == DISPATCH_TIME_NOW)
            return 1;
        // Counted from here, so "signal until no waiter remains" also reaches a waiter that
        // is still parking.
        ++sem->waiters;
    }
    // The signalling block may still be queued behind the calling worker.
    ParkedWorker parked;
    std::unique_lock lock(sem->m);
    auto ready = [&] { return sem->value > 0; };
    bool got;
    if (timeout == DISPATCH_TIME_FOREVER) {
        sem->cv.wait(lock, ready);
        got = true;
    } else {
        got = sem->cv.wait_until(lock, toTimePoint(timeout), ready);
    }
    --sem->waiters;
    if (!got)
        return 1;
    --sem->value;
    return 0;
}

long dispatch_semaphore_signal(const dispatch_semaphore_t& sem)
{
    if (!sem)
        return 0;
    long woke;
    {
        std::lock_guard lock(sem->m);
        ++sem->value;
        woke = sem->waiters > 0 ? 1 : 0;
    }
    if (woke)
        sem->cv.notify_one();
    return woke;
}

long dispatch_semaphore_waiters(const dispatch_semaphore_t& sem)
{
    if (!sem)
        return 0;
    std::lock_guard lock(sem->m);
    return sem->waiters;
}

// ---- main thread ---------------------------------------------------------------------
bool qvIsMainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == gStartThread;
}

void qvRunOnMainSync(const dispatch_block_t& block)
{
    dispatch_sync(dispatch_get_main_queue(), block);
}

void qvRunOnMainOrPost(dispatch_block_t block)
{
    if (!block)
        return;
    if (qvIsMainThread())
        block();
    else
        dispatch_async(dispatch_get_main_queue(), std::move(block));
}

std::size_t qvDrainMainQueue()
{
    if (!qvIsMainThread())
        return 0;
    std::size_t n = 0;
    while (mainQueue().runOne())
        ++n;
    return n;
}

bool qvRunMainQueueUntil(const std::function<bool()>& done, dispatch_time_t timeout)
{
    if (!qvIsMainThread())
        return done && done();
    auto deadline = timeout == DISPATCH_TIME_FOREVER ? std::chrono::steady_clock::time_point::max()
                                                     : toTimePoint(timeout == DISPATCH_TIME_NOW ? nowTime() : timeout);
    for (;;) {
        qvDrainMainQueue();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done && done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Wake as soon as a block is queued; the short slice also lets Qt timers and a done()
        // that turns true without queuing anything be noticed.
        mainQueue().waitForBlock(deadline, std::chrono::milliseconds(QCoreApplication::instance() ? 2 : 5));
    }
}

std::size_t qvMainQueuePending() { return mainQueue().pending(); }
