// Fast animation: the frame walk, the planned intervals, the rate buttons, and the pacing loop
// with a main thread played by the test.

#include "sequence/core/FastAnimation.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <gtest/gtest.h>

#include <ctime>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The test's main thread: blocks posted by the loop run when pumped.
struct MainQueue {
    std::mutex lock;
    std::deque<std::function<void()>> blocks;
    void post(std::function<void()> b)
    {
        std::lock_guard<std::mutex> g(lock);
        blocks.push_back(std::move(b));
    }
    // Runs posted blocks until `done` holds or the time is up; false on time-out.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::function<void()> b;
            {
                std::lock_guard<std::mutex> g(lock);
                if (!blocks.empty()) {
                    b = std::move(blocks.front());
                    blocks.pop_front();
                }
            }
            if (b)
                b();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

} // namespace

TEST(FastAnimation, TheFrameWalkWrapsAndSkipsExcludedFrames)
{
    struct Case {
        int64_t current, count;
        std::set<int64_t> excluded;
        int64_t next;
    };
    const Case cases[] = {
        {0, 5, {}, 1},
        {4, 5, {}, 0},
        {1, 5, {2, 3}, 4},
        {3, 5, {4, 0}, 1},
        {2, 5, {0, 1, 3, 4}, 2},   // every other frame excluded: stays
        {0, 1, {}, 0},
        {9, 5, {}, 0},             // a current frame beyond the range starts from the last
    };
    for (const Case& c : cases)
        EXPECT_EQ(fastAnimationNextFrame(c.current, c.count, [&](int64_t f) { return c.excluded.count(f) > 0; }),
                  c.next)
            << c.current << " of " << c.count;
}

TEST(FastAnimation, PlannedIntervalsFollowTheRateOrTheRecordedTimes)
{
    auto times = [](int64_t f) { return 0.25 * double(f * f); };   // 0, 0.25, 1, 2.25 s
    struct Case {
        float rate;
        int64_t current, next;
        double ms;
    };
    const Case cases[] = {
        {50, 0, 1, 20.0}, {0, 0, 1, 0.0}, {-1, 1, 2, 750.0}, {-1, 2, 3, 1250.0}, {-1, 3, 0, 40.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(fastAnimationPlannedMs(c.rate, c.current, c.next, times, 40.0), c.ms) << c.rate << c.current;
}

// Fault: the recorded timing took the image's frame times, which are kept in milliseconds, for
// seconds: frames 100 ms apart were shown 100 s apart.
TEST(FastAnimation, RecordedTimingOfAnImageWaitsItsFrameTimesInMilliseconds)
{
    SeqImageOnDisk stamped;
    ASSERT_EQ(stamped.setupNewImage(vec2<int>(1, 1), 1, 4, 3, 1, 3, 1, nullptr, nullptr, 0), 0);
    // Stamps in tenths of a millisecond: frames at 0, 100 and 350 ms.
    stamped.timeUnitMs = 0.1;
    stamped.timeOffsetMs = 0.0;
    stamped.timeStamps = {0, 1000, 3500};
    EXPECT_DOUBLE_EQ(fastAnimationPlannedMsOf(&stamped, -1.0f, 0, 1), 100.0);
    EXPECT_DOUBLE_EQ(fastAnimationPlannedMsOf(&stamped, -1.0f, 1, 2), 250.0);
    EXPECT_DOUBLE_EQ(fastAnimationPlannedMsOf(&stamped, 20.0f, 1, 2), 50.0) << "a rate keeps its own pace";

    // Frames 1.5 s apart by a frame interval: the wrap waits one interval, 1500 ticks of 1 ms.
    SeqImageOnDisk lapse;
    ASSERT_EQ(lapse.setupNewImage(vec2<int>(1, 1), 1, 4, 3, 1, 4, 1, nullptr, nullptr, 0), 0);
    lapse.timeUnitMs = 1.0;
    lapse.timeOffsetMs = 0.0;
    lapse.setLapseInterval(1500);
    EXPECT_DOUBLE_EQ(fastAnimationPlannedMsOf(&lapse, -1.0f, 1, 2), 1500.0);
    EXPECT_DOUBLE_EQ(fastAnimationPlannedMsOf(&lapse, -1.0f, 3, 0), 1500.0);
}

TEST(FastAnimation, SlowerAndFasterButtonsAndTheRateText)
{
    struct Case {
        float rate;
        double achieved;
        float slower, faster;
    };
    const Case cases[] = {
        {10, 7, 5, 20}, {600, 550, 300, 0}, {0, 80, 40, 0}, {-1, 30, 15, 60},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(fastAnimationSlower(c.rate, c.achieved), c.slower) << c.rate;
        EXPECT_FLOAT_EQ(fastAnimationFaster(c.rate, c.achieved), c.faster) << c.rate;
    }
    EXPECT_EQ(fastAnimationRateText(0), QStringLiteral("--"));
    EXPECT_EQ(fastAnimationRateText(-1), QStringLiteral("--"));
    EXPECT_EQ(fastAnimationRateText(0.05f), QStringLiteral("0.0500"));
    EXPECT_EQ(fastAnimationRateText(12.34f), QStringLiteral("12.3"));
}

TEST(FastAnimation, AViewThatNeverDrawsSlowsTheLoopInsteadOfHangingIt)
{
    MainQueue main;
    std::atomic<int> frames{0};
    std::atomic<bool> ended{false};
    {
        FastAnimationLoop loop;
        loop.postToMain = [&](std::function<void()> b) { main.post(std::move(b)); };
        loop.step = [&] {
            ++frames;
            return 0.0;
        };
        loop.drawLimit = std::chrono::milliseconds(20);
        // The window is never painted: the wait always runs into its limit.
        loop.waitFrameDrawn = [](std::chrono::milliseconds limit) {
            std::this_thread::sleep_for(limit);
            return false;
        };
        loop.ended = [&] { ended = true; };
        loop.start();
        EXPECT_TRUE(main.pumpUntil([&] { return frames >= 3; }));
        EXPECT_GE(loop.measuredMs(), 15.0);
        loop.stop();
        EXPECT_TRUE(main.pumpUntil([&] { return ended.load(); }));
        EXPECT_FALSE(loop.running());
    }
}

TEST(FastAnimation, TheLoopSleepsToThePlannedTimeAndARateChangeOrStopWakesIt)
{
    MainQueue main;
    std::atomic<int> frames{0};
    std::atomic<double> planned{30.0};
    FastAnimationLoop loop;
    loop.postToMain = [&](std::function<void()> b) { main.post(std::move(b)); };
    loop.step = [&] {
        ++frames;
        return planned.load();
    };
    loop.waitFrameDrawn = [](std::chrono::milliseconds) { return true; };
    loop.start();
    ASSERT_TRUE(main.pumpUntil([&] { return frames >= 3; }));
    const double measured = loop.measuredMs();
    EXPECT_GE(measured, 29.0) << "a step lasts its planned interval";
    EXPECT_LT(measured, 1000.0);

    // An hour between frames: a rate change ends the wait at once. The deadlines below are a
    // minute, far short of the hour and long enough for a busy machine.
    planned = 3.6e6;
    const int started = frames;
    ASSERT_TRUE(main.pumpUntil([&] { return frames > started; }, std::chrono::seconds(60)));
    const int before = frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(frames.load(), before) << "the loop waits";
    planned = 0.0;
    loop.rateChanged();
    EXPECT_TRUE(main.pumpUntil([&] { return frames > before; }, std::chrono::seconds(60)));

    // Stopped during a long wait, the loop ends without waiting it out.
    planned = 3.6e6;
    const int now = frames;
    ASSERT_TRUE(main.pumpUntil([&] { return frames > now; }, std::chrono::seconds(60)));
    loop.stop();
    EXPECT_TRUE(main.pumpUntil([&] { return !loop.running(); }, std::chrono::seconds(60)));
}

TEST(FastAnimation, DestroyingTheLoopWhileAStepWaitsForTheMainThreadDoesNotDeadlock)
{
    MainQueue main;
    auto loop = std::make_unique<FastAnimationLoop>();
    loop->postToMain = [&](std::function<void()> b) { main.post(std::move(b)); };
    loop->step = [] { return 0.0; };
    loop->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    loop.reset();   // the step posted is never run by this "main thread" before the join
    main.pumpUntil([] { return true; });
    std::lock_guard<std::mutex> g(main.lock);
    for (auto& b : main.blocks)
        b();   // blocks left over run harmlessly after the loop has gone
}

namespace {
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
} // namespace

// Regression: the loop spun a core between frames. Waiting for the next frame's time costs
// (next to) no processor time: here 300 ms of waiting, measured while nothing else runs.
TEST(FastAnimation, WaitingForTheNextFrameUsesNoProcessorTime)
{
    MainQueue main;
    std::atomic<int> frames{0};
    FastAnimationLoop loop;
    loop.postToMain = [&](std::function<void()> b) { main.post(std::move(b)); };
    // An hour to the next frame: the second frame cannot come within the test, however long a
    // busy machine holds it up.
    loop.step = [&] {
        ++frames;
        return 3.6e6;
    };
    loop.waitFrameDrawn = [](std::chrono::milliseconds) { return true; };
    loop.start();
    ASSERT_TRUE(main.pumpUntil([&] { return frames >= 1; }));
    const double before = processCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double used = processCpuMs() - before;
    EXPECT_LT(used, 60.0) << "processor time while the loop waits 300 ms for its next frame";
    EXPECT_EQ(frames.load(), 1);
    loop.stop();
    EXPECT_TRUE(main.pumpUntil([&] { return !loop.running(); }, std::chrono::seconds(60)));
}
