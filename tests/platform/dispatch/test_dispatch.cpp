#include "platform/cpuset/qvCpuSet.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvDispatchEnd.h"
#include "tests/support/pinnedToOneCpu.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

dispatch_time_t inSeconds(double s) { return dispatch_time(DISPATCH_TIME_NOW, std::int64_t(s * NSEC_PER_SEC)); }

// Every test leaves the main queue empty for the next.
struct DispatchTest : ::testing::Test {
    void TearDown() override { qvDrainMainQueue(); }
};

TEST_F(DispatchTest, TestRunsOnMainThread) { EXPECT_TRUE(qvIsMainThread()); }

TEST_F(DispatchTest, MainQueueKeepsEachProducersOrder)
{
    constexpr int producers = 4, perProducer = 200;
    std::vector<std::vector<int>> seen(producers);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([p, &seen] {
            for (int i = 0; i < perProducer; ++i)
                dispatch_async(dispatch_get_main_queue(), [p, i, &seen] {
                    EXPECT_TRUE(qvIsMainThread());
                    seen[p].push_back(i);
                });
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(qvMainQueuePending(), std::size_t(producers * perProducer));
    EXPECT_EQ(qvDrainMainQueue(), std::size_t(producers * perProducer));
    for (int p = 0; p < producers; ++p) {
        ASSERT_EQ(seen[p].size(), std::size_t(perProducer));
        EXPECT_TRUE(std::is_sorted(seen[p].begin(), seen[p].end()));
    }
}

TEST_F(DispatchTest, BlocksQueuedByABlockRunInTheSameDrainAfterTheOthers)
{
    std::vector<int> order;
    dispatch_async(dispatch_get_main_queue(), [&] {
        order.push_back(1);
        dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(3); });
    });
    dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(2); });
    EXPECT_EQ(qvDrainMainQueue(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DispatchTest, DrainOffTheMainThreadRunsNothing)
{
    bool ran = false;
    dispatch_async(dispatch_get_main_queue(), [&] { ran = true; });
    std::size_t n = 99;
    std::thread([&] { n = qvDrainMainQueue(); }).join();
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(ran);
    qvDrainMainQueue();
    EXPECT_TRUE(ran);
}

TEST_F(DispatchTest, SyncOnMainFromMainRunsAtOnce)
{
    bool later = false, now = false;
    dispatch_async(dispatch_get_main_queue(), [&] { later = true; });
    dispatch_sync(dispatch_get_main_queue(), [&] { now = true; });
    EXPECT_TRUE(now);
    EXPECT_FALSE(later);
}

TEST_F(DispatchTest, SyncFromWorkerWaitsForTheMainThread)
{
    std::atomic<bool> workerReturned{false};
    std::atomic<bool> blockRan{false};
    bool ranOnMain = false;
    std::thread worker([&] {
        dispatch_sync(dispatch_get_main_queue(), [&] {
            ranOnMain = qvIsMainThread();
            blockRan = true;
        });
        // The block's effects are visible once sync returns.
        EXPECT_TRUE(blockRan.load());
        workerReturned = true;
    });
    // The worker cannot return before the main thread has run its block.
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return workerReturned.load(); }, inSeconds(20)));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST_F(DispatchTest, SyncOnGlobalQueueRunsOnTheCaller)
{
    auto id = std::this_thread::get_id();
    std::thread::id ran;
    dispatch_sync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, id);
}

TEST_F(DispatchTest, RunOnMainOrPostRunsAtOnceOnMainAndQueuesElsewhere)
{
    int v = 0;
    qvRunOnMainOrPost([&] { v = 1; });
    EXPECT_EQ(v, 1);
    std::thread([&] { qvRunOnMainOrPost([&] { v = 2; }); }).join();
    EXPECT_EQ(v, 1);
    qvDrainMainQueue();
    EXPECT_EQ(v, 2);
}

TEST_F(DispatchTest, ApplyRunsEveryIterationOnceWithTheCallerTakingPart)
{
    constexpr std::size_t n = 10000;
    std::vector<std::atomic<int>> hits(n);
    std::mutex m;
    std::set<std::thread::id> threads;
    auto caller = std::this_thread::get_id();
    dispatch_apply(n, dispatch_get_global_queue(0, 0), [&](std::size_t i) {
        hits[i]++;
        std::lock_guard lock(m);
        threads.insert(std::this_thread::get_id());
    });
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(hits[i].load(), 1) << i;
    EXPECT_TRUE(threads.count(caller));
}

TEST_F(DispatchTest, NestedApplyCompletes)
{
    constexpr std::size_t outer = 16, inner = 200;
    std::vector<std::atomic<long>> sums(outer);
    dispatch_apply(outer, dispatch_get_global_queue(0, 0), [&](std::size_t i) {
        dispatch_apply(inner, dispatch_get_global_queue(0, 0), [&](std::size_t j) { sums[i] += long(j); });
    });
    for (std::size_t i = 0; i < outer; ++i)
        EXPECT_EQ(sums[i].load(), long(inner * (inner - 1) / 2));
}

TEST_F(DispatchTest, ApplyOnTheMainQueueRunsInOrderOnTheCaller)
{
    std::vector<std::size_t> order;
    dispatch_apply(5, dispatch_get_main_queue(), [&](std::size_t i) { order.push_back(i); });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    dispatch_apply(0, dispatch_get_global_queue(0, 0), [&](std::size_t) { ADD_FAILURE(); });
}

TEST_F(DispatchTest, ApplyInsideAGlobalBlock)
{
    auto done = dispatch_semaphore_create(0);
    std::atomic<long> sum{0};
    dispatch_async(dispatch_get_global_queue(0, 0), [&] {
        dispatch_apply(1000, dispatch_get_global_queue(0, 0), [&](std::size_t i) { sum += long(i); });
        dispatch_semaphore_signal(done);
    });
    ASSERT_EQ(dispatch_semaphore_wait(done, inSeconds(20)), 0);
    EXPECT_EQ(sum.load(), 999L * 1000 / 2);
}

// Blocks that wait on each other must not starve the pool: three times as many blocks as may
// run at once, all waiting for the last one to arrive.
void blocksWaitingForTheLastOneAllFinish()
{
    const int n = qvGlobalPoolThreadLimit() * 3;
    auto gate = dispatch_semaphore_create(0);
    auto group = dispatch_group_create();
    std::atomic<int> arrived{0};
    for (int i = 0; i < n; ++i)
        dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&, n] {
            if (++arrived == n) {
                for (int k = 0; k < n - 1; ++k)
                    dispatch_semaphore_signal(gate);
            } else {
                dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER);
            }
        });
    EXPECT_EQ(dispatch_group_wait(group, inSeconds(30)), 0);
    EXPECT_EQ(arrived.load(), n);
}

TEST_F(DispatchTest, GlobalPoolGrowsWhenBlocksWait) { blocksWaitingForTheLastOneAllFinish(); }

TEST_F(DispatchTest, GlobalPoolGrowsWhenBlocksWaitOnOneCpu)
{
    PinnedToOneCpu pin;
    ASSERT_TRUE(pin.pinned());
    blocksWaitingForTheLastOneAllFinish();
}

// ---- the CPU set and the pool's limit ----------------------------------------------------

TEST_F(DispatchTest, UsableCpuCountFollowsTheCpuSet)
{
    const int all = qvUsableCpuCount();
    EXPECT_GE(all, 1);
    EXPECT_EQ(all, cpusAllowedByProc());
    EXPECT_EQ(qvGlobalPoolThreadLimit(), all + 4);
    {
        PinnedToOneCpu pin;
        ASSERT_TRUE(pin.pinned());
        EXPECT_EQ(cpusAllowedByProc(), 1);
        EXPECT_EQ(qvUsableCpuCount(), 1);
        EXPECT_EQ(qvGlobalPoolThreadLimit(), 5);
        // A thread started while pinned inherits the one CPU, as workers started then do.
        int inThread = 0;
        std::thread([&] { inThread = qvUsableCpuCount(); }).join();
        EXPECT_EQ(inThread, 1);
    }
    EXPECT_EQ(qvUsableCpuCount(), all);
    EXPECT_EQ(qvGlobalPoolThreadLimit(), all + 4);
}

// Thousands of short blocks from several threads at once, on one CPU: the pool keeps to its
// limit (it used to start a thread for nearly every block a busy worker had not yet come back
// for) and runs every block exactly once.
TEST_F(DispatchTest, GlobalPoolKeepsToItsLimitOnOneCpu)
{
    // No thread but the pool's may come or go meanwhile: TBB's workers, started anew by a
    // parallel loop after an earlier test joined them, go on starting for a while after it.
    ASSERT_TRUE(qvJoinDispatchThreads());
    PinnedToOneCpu pin;
    ASSERT_TRUE(pin.pinned());
    const int limit = qvGlobalPoolThreadLimit();
    ASSERT_EQ(limit, 5);
    constexpr int submitters = 4, perSubmitter = 5000;
    std::vector<std::atomic<int>> runs(submitters * perSubmitter);
    auto group = dispatch_group_create();
    const int before = processThreadCount();
    ASSERT_GT(before, 0);
    std::atomic<int> doneSubmitters{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < submitters; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < perSubmitter; ++i)
                dispatch_group_async(group, dispatch_get_global_queue(0, 0),
                                     [&runs, k = t * perSubmitter + i] { runs[size_t(k)]++; });
            ++doneSubmitters;
        });
    // Sampled until every block has run; the workers of a runaway pool linger long after, so
    // the last samples would catch them too.
    int peak = 0;
    const dispatch_time_t deadline = inSeconds(60);
    for (;;) {
        peak = std::max(peak, processThreadCount());
        const bool submitted = doneSubmitters.load() == submitters;
        if (dispatch_group_wait(group, inSeconds(0.001)) == 0 && submitted)
            break;
        if (dispatch_time(DISPATCH_TIME_NOW, 0) > deadline)
            break;
    }
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(dispatch_group_wait(group, inSeconds(30)), 0);
    peak = std::max(peak, processThreadCount());
    // The workers alive before count towards the limit, so this bound is loose by them.
    EXPECT_LE(peak, before + submitters + limit);
    for (size_t k = 0; k < runs.size(); ++k)
        ASSERT_EQ(runs[k].load(), 1) << k;
}

// Each block queues the next into a group of its own and waits for it: a chain far deeper than
// the limit finishes, because a worker waiting in a group wait lets another run meanwhile.
TEST_F(DispatchTest, ChainOfGroupWaitsDeeperThanTheLimitFinishesOnOneCpu)
{
    PinnedToOneCpu pin;
    ASSERT_TRUE(pin.pinned());
    const int depth = qvGlobalPoolThreadLimit() * 4;
    std::atomic<int> deepest{0};
    std::function<void(int)> link = [&](int level) {
        deepest = std::max(deepest.load(), level);
        if (level == depth)
            return;
        auto inner = dispatch_group_create();
        dispatch_group_async(inner, dispatch_get_global_queue(0, 0), [&, level] { link(level + 1); });
        dispatch_group_wait(inner, DISPATCH_TIME_FOREVER);
    };
    auto outer = dispatch_group_create();
    dispatch_group_async(outer, dispatch_get_global_queue(0, 0), [&] { link(1); });
    EXPECT_EQ(dispatch_group_wait(outer, inSeconds(30)), 0);
    EXPECT_EQ(deepest.load(), depth);
}

// A worker waiting in a sync on the main queue leaves room for the block the main thread
// is waiting for.
TEST_F(DispatchTest, WorkersInSyncOnMainLeaveRoomForOthersOnOneCpu)
{
    PinnedToOneCpu pin;
    ASSERT_TRUE(pin.pinned());
    const int n = qvGlobalPoolThreadLimit() * 2;
    auto syncs = dispatch_group_create();
    std::atomic<int> synced{0};
    for (int i = 0; i < n; ++i)
        dispatch_group_async(syncs, dispatch_get_global_queue(0, 0),
                             [&] { dispatch_sync(dispatch_get_main_queue(), [&] { synced++; }); });
    // Every worker is (or will be) in its sync; the main thread waits for a later block before
    // it runs the main queue.
    auto later = dispatch_semaphore_create(0);
    dispatch_async(dispatch_get_global_queue(0, 0), [later] { dispatch_semaphore_signal(later); });
    EXPECT_EQ(dispatch_semaphore_wait(later, inSeconds(30)), 0);
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return synced.load() == n; }, inSeconds(30)));
    EXPECT_EQ(dispatch_group_wait(syncs, inSeconds(30)), 0);
}

// Blocks that sleep outside dispatch's own waits (a device read, a condition variable of
// their own) are not seen by the pool; on one CPU there is still room for the block that
// wakes them.
TEST_F(DispatchTest, BlocksSleepingOutsideDispatchLeaveRoomOnOneCpu)
{
    PinnedToOneCpu pin;
    ASSERT_TRUE(pin.pinned());
    const int sleepers = qvGlobalPoolThreadLimit() - 1;
    std::promise<void> wake;
    std::shared_future<void> woken = wake.get_future().share();
    auto group = dispatch_group_create();
    std::atomic<int> asleep{0};
    for (int i = 0; i < sleepers; ++i)
        dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&asleep, woken] {
            ++asleep;
            woken.wait();
        });
    std::atomic<bool> released{false};
    auto release = [&] {
        if (!released.exchange(true))
            wake.set_value();
    };
    std::atomic<bool> wakerRan{false};
    dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&] {
        // Runs only once every sleeper holds a worker of its own.
        while (asleep.load() < sleepers)
            std::this_thread::yield();
        wakerRan = true;
        release();
    });
    const long waited = dispatch_group_wait(group, inSeconds(30));
    release(); // lets the sleepers go before the test ends, should the waker never have run
    EXPECT_EQ(waited, 0);
    EXPECT_TRUE(wakerRan.load());
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
}

TEST_F(DispatchTest, GroupWaitAndTimeoutAndNotify)
{
    auto group = dispatch_group_create();
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0); // empty group

    auto hold = dispatch_semaphore_create(0);
    std::atomic<int> finished{0};
    for (int i = 0; i < 5; ++i)
        dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&] { finished++; });
    dispatch_group_async(group, dispatch_get_global_queue(0, 0), [&] {
        dispatch_semaphore_wait(hold, DISPATCH_TIME_FOREVER);
        finished++;
    });
    bool notified = false;
    int finishedAtNotify = -1;
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] {
        notified = true;
        finishedAtNotify = finished.load();
    });

    EXPECT_NE(dispatch_group_wait(group, inSeconds(0.05)), 0); // one member still held
    qvDrainMainQueue();
    EXPECT_FALSE(notified);

    dispatch_semaphore_signal(hold);
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_FOREVER), 0);
    EXPECT_EQ(finished.load(), 6);
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return notified; }, inSeconds(20)));
    EXPECT_EQ(finishedAtNotify, 6);

    // Notify on a group that is already empty runs at once (queued).
    bool again = false;
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] { again = true; });
    qvDrainMainQueue();
    EXPECT_TRUE(again);
}

TEST_F(DispatchTest, GroupEnterLeaveAndUnbalancedLeave)
{
    auto group = dispatch_group_create();
    dispatch_group_enter(group);
    dispatch_group_enter(group);
    dispatch_group_leave(group);
    EXPECT_NE(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
    dispatch_group_leave(group);
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
    dispatch_group_leave(group); // one leave too many must not make the group wait forever afterwards
    dispatch_group_enter(group);
    dispatch_group_leave(group);
    EXPECT_EQ(dispatch_group_wait(group, DISPATCH_TIME_NOW), 0);
}

TEST_F(DispatchTest, SemaphoreCountsAndTimesOut)
{
    EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
    auto s = dispatch_semaphore_create(2);
    EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
    EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
    EXPECT_NE(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
    EXPECT_NE(dispatch_semaphore_wait(s, inSeconds(0.02)), 0);
    EXPECT_EQ(dispatch_semaphore_waiters(s), 0); // a timed-out waiter is no longer counted
    EXPECT_EQ(dispatch_semaphore_signal(s), 0);   // nobody waiting
    EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_NOW), 0);
}

// "Signal until no waiter remains": the waiter count lets a stopper release every thread
// that is parked on the semaphore, however many there are.
TEST_F(DispatchTest, SemaphoreSignalUntilNoWaiterRemains)
{
    auto s = dispatch_semaphore_create(0);
    constexpr int n = 6;
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&] {
            EXPECT_EQ(dispatch_semaphore_wait(s, DISPATCH_TIME_FOREVER), 0);
            released++;
        });
    // Wait until all are parked (an event we can observe, not a sleep).
    while (dispatch_semaphore_waiters(s) < n)
        std::this_thread::yield();
    EXPECT_EQ(dispatch_semaphore_waiters(s), n);
    int signalCount = 0;
    while (dispatch_semaphore_waiters(s) > 0) {
        // A signal that finds waiters reports it; the woken thread leaves the count itself.
        long before = dispatch_semaphore_waiters(s);
        if (before == 0)
            break;
        dispatch_semaphore_signal(s);
        ++signalCount;
        while (dispatch_semaphore_waiters(s) == before && released.load() < n)
            std::this_thread::yield();
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(released.load(), n);
    EXPECT_EQ(signalCount, n);
}

TEST_F(DispatchTest, DispatchTimeArithmetic)
{
    dispatch_time_t a = dispatch_time(DISPATCH_TIME_NOW, 0);
    dispatch_time_t b = dispatch_time(a, NSEC_PER_SEC);
    EXPECT_EQ(b - a, dispatch_time_t(NSEC_PER_SEC));
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, 5), DISPATCH_TIME_FOREVER);
    EXPECT_LT(dispatch_time(a, -NSEC_PER_MSEC), a);
}

// With an application object, a running event loop runs main-queue blocks, in order, and a
// nested loop started by one block keeps the later blocks moving (as modal alerts need).
TEST_F(DispatchTest, EventLoopRunsMainQueueIncludingNestedLoops)
{
    int argc = 1;
    char name[] = "platform_dispatch_tests";
    char* argv[] = {name, nullptr};
    {
        QCoreApplication app(argc, argv);
        std::vector<int> order;
        QEventLoop outer;
        dispatch_async(dispatch_get_main_queue(), [&] {
            order.push_back(1);
            QEventLoop nested;
            dispatch_async(dispatch_get_main_queue(), [&] {
                order.push_back(3);
                nested.quit();
            });
            nested.exec();
            order.push_back(4);
        });
        dispatch_async(dispatch_get_main_queue(), [&] { order.push_back(2); });
        std::thread([&] {
            dispatch_sync(dispatch_get_main_queue(), [&] { order.push_back(5); });
            dispatch_async(dispatch_get_main_queue(), [&] { outer.quit(); });
        }).detach();
        QTimer::singleShot(20000, &outer, [&] { outer.exit(1); });
        EXPECT_EQ(outer.exec(), 0);
        // The worker's block (5) may land anywhere after 2; the others keep their order.
        EXPECT_NE(std::find(order.begin(), order.end(), 5), order.end());
        order.erase(std::remove(order.begin(), order.end(), 5), order.end());
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
        qvDrainMainQueue();
    }
    EXPECT_TRUE(qvIsMainThread());
}

// ---- the end of the pool --------------------------------------------------------------------

// A joined thread leaves the process's task list a moment after its join returned (the kernel
// releases it after waking the joiner); a thread still running stays there.
bool threadAlive(pid_t tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The join waits for blocks still running and for those still queued behind them, serves the
// main queue meanwhile (a block syncs with the main thread), and leaves no worker behind.
TEST_F(DispatchTest, JoinRunsEveryBlockToItsEndAndLeavesNoWorker)
{
    const int n = qvGlobalPoolThreadLimit() + 3; // some wait in the queue for a worker
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::set<pid_t> workers;
    std::atomic<int> finished{0};
    std::atomic<bool> syncedWithMain{false};
    for (int i = 0; i < n; ++i)
        dispatch_async(dispatch_get_global_queue(0, 0), [&, i] {
            {
                std::unique_lock lock(m);
                workers.insert(gettid());
                cv.wait(lock, [&] { return open; });
            }
            if (i == 0)
                dispatch_sync(dispatch_get_main_queue(), [&] { syncedWithMain = true; });
            // Still at work for a while after the join has begun.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++finished;
        });
    // Run by the main thread only once the join is under way.
    dispatch_async(dispatch_get_main_queue(), [&] {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    });
    EXPECT_TRUE(qvJoinDispatchThreads());
    EXPECT_EQ(finished.load(), n);
    EXPECT_TRUE(syncedWithMain.load());
    EXPECT_EQ(qvGlobalPoolThreadCount(), 0);
    ASSERT_FALSE(workers.empty());
    for (pid_t tid : workers)
        EXPECT_FALSE(threadAlive(tid)) << tid;
}

// The threads that ran a parallel loop's iterations end with the join, the caller's excepted;
// loops and blocks after it run on new ones.
TEST_F(DispatchTest, JoinEndsTheParallelLoopsThreadsAndThePoolStartsAgain)
{
    std::mutex m;
    std::set<pid_t> ran;
    dispatch_apply(20000, dispatch_get_global_queue(0, 0), [&](std::size_t) {
        std::lock_guard lock(m);
        ran.insert(gettid());
    });
    ASSERT_TRUE(qvJoinDispatchThreads());
    ran.erase(gettid());
    for (pid_t tid : ran)
        EXPECT_FALSE(threadAlive(tid)) << tid;

    std::atomic<long> sum{0};
    dispatch_apply(1000, dispatch_get_global_queue(0, 0), [&](std::size_t i) { sum += long(i); });
    EXPECT_EQ(sum.load(), 999L * 1000 / 2);
    auto done = dispatch_semaphore_create(0);
    dispatch_async(dispatch_get_global_queue(0, 0), [done] { dispatch_semaphore_signal(done); });
    EXPECT_EQ(dispatch_semaphore_wait(done, inSeconds(20)), 0);
    EXPECT_TRUE(qvJoinDispatchThreads());
    EXPECT_EQ(qvGlobalPoolThreadCount(), 0);
}

// A worker cannot wait for itself: its join answers false at once, and its block goes on.
TEST_F(DispatchTest, JoinFromAWorkerIsRefused)
{
    auto done = dispatch_semaphore_create(0);
    std::atomic<int> answer{-1};
    dispatch_async(dispatch_get_global_queue(0, 0), [&, done] {
        answer = qvJoinDispatchThreads() ? 1 : 0;
        dispatch_semaphore_signal(done);
    });
    ASSERT_EQ(dispatch_semaphore_wait(done, inSeconds(20)), 0);
    EXPECT_EQ(answer.load(), 0);
    EXPECT_TRUE(qvJoinDispatchThreads());
}

// Off the main thread the join waits for the blocks too (without serving the main queue). Its
// answer is not checked: TBB's workers stay while the main thread, which may have run parallel
// loops in an earlier test, is alive.
TEST_F(DispatchTest, JoinFromAnotherThreadWaitsForTheBlocks)
{
    std::atomic<int> finished{0};
    for (int i = 0; i < 4; ++i)
        dispatch_async(dispatch_get_global_queue(0, 0), [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ++finished;
        });
    std::thread([] { qvJoinDispatchThreads(); }).join();
    EXPECT_EQ(finished.load(), 4);
    EXPECT_EQ(qvGlobalPoolThreadCount(), 0);
}

} // namespace
