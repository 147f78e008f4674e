#include "platform/dispatch/qvDispatch.h"

// TBB first: Qt's `emit` keyword macro would break its headers.
#include <tbb/parallel_for.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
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
// Grows a thread whenever a block arrives and no thread is idle, so blocks that wait for one
// another (a producer and its consumer) cannot starve the pool. Idle threads leave after a
// while; the pool itself lives until the process ends.
class Pool {
public:
    void submit(dispatch_block_t block)
    {
        std::unique_lock lock(mutex_);
        blocks_.push_back(std::move(block));
        if (idle_ > 0 && idle_ > wakeups_) {
            ++wakeups_;
            cv_.notify_one();
            return;
        }
        ++threads_;
        lock.unlock();
        std::thread([this] { work(); }).detach();
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!blocks_.empty()) {
                dispatch_block_t block = std::move(blocks_.front());
                blocks_.pop_front();
                lock.unlock();
                block();
                block = nullptr; // release captures outside the lock
                lock.lock();
            }
            ++idle_;
            bool woke = cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !blocks_.empty(); });
            --idle_;
            if (wakeups_ > 0)
                --wakeups_;
            if (!woke) {
                --threads_;
                return;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<dispatch_block_t> blocks_;
    int threads_ = 0;
    int idle_ = 0;
    int wakeups_ = 0; // idle threads already notified but not yet running
};

Pool& pool()
{
    static Pool* p = new Pool; // never destroyed: detached threads use it until exit
    return *p;
}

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
        if (--group->count == 0)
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
    std::unique_lock lock(group->m);
    auto ready = [&] { return group->count == 0; };
    if (timeout == DISPATCH_TIME_FOREVER) {
        group->cv.wait(lock, ready);
        return 0;
    }
    if (timeout == DISPATCH_TIME_NOW)
        return ready() ? 0 : 1;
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
    std::unique_lock lock(sem->m);
    if (sem->value > 0) {
        --sem->value;
        return 0;
    }
    if (timeout == DISPATCH_TIME_NOW)
        return 1;
    ++sem->waiters;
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
