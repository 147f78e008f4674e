// The tracer's job runner: one job at a time on the caller's thread, busy answers for refused jobs,
// cancellation from another thread, and the progress adapters that feed the window's sheet.
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the window controller was asked, in order.
struct JobHookLog {
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<bool> cancelButton{false};
    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
};

JobHookLog* gJobLog = nullptr;

void installLoggingHooks(JobHookLog* log)
{
    gJobLog = log;
    GuiJobHooks h;
    h.showProgress = [](GuiWindow) { gJobLog->add("show"); };
    h.hideProgress = [](GuiWindow) { gJobLog->add("hide"); };
    h.updateProgress = [](GuiWindow, float p) { gJobLog->add("update " + std::to_string(int(p))); };
    h.setProgressTitle = [](GuiWindow, const char* t) { gJobLog->add(std::string("title ") + t); };
    h.wasProgressCancelled = [](GuiWindow) { return gJobLog->cancelButton.load(); };
    h.setStatusField = [](const char* text, int field) { gJobLog->add("status " + std::to_string(field) + " '" + text + "'"); };
    guiSetJobHooks(&h);
}

class JobRunnerTest : public ::testing::Test {
protected:
    void SetUp() override { installLoggingHooks(&log_); }
    void TearDown() override
    {
        guiSetJobHooks(nullptr);
        gJobLog = nullptr;
    }
    JobHookLog log_;
};

// A job that follows the job pattern: current record, arguments, progress record, exit code.
void reportingJob(GuiProgressJob* record)
{
    void* a1 = nullptr;
    void* a2 = nullptr;
    NsProgress progress;
    guiJobBegin(record, &a1, &a2, &progress);
    ns_progress_set_title(&progress, "Building Octree...");
    ns_progress_update(&progress, 50.0f);
    *static_cast<int*>(a2) = *static_cast<int*>(a1) * 2;
    guiProgressJobExit(record, 3);
}

TEST_F(JobRunnerTest, RunsTheJobOnTheCallersThreadAndReportsThroughTheHook)
{
    int in = 21, out = 0;
    uint32_t status = 99;
    const uint32_t result = guiRunProgressJob(reinterpret_cast<GuiWindow>(0x10), 0, reportingJob, &in, &out, &status);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(out, 42);
    EXPECT_FALSE(guiProgressJobIsRunning());
    EXPECT_EQ(guiCurrentJob(), nullptr);
    const std::vector<std::string> expected = {"show", "title Building Octree...", "update 50", "hide", "status 0 ''"};
    EXPECT_EQ(log_.events, expected);
}

struct NestedProbe {
    uint32_t innerResult = 0;
    uint32_t innerStatus = 1234;
    bool innerRan = false;
    void* argumentSeen = nullptr;
};

void innerJob(GuiProgressJob* record)
{
    static_cast<NestedProbe*>(record->argument1)->innerRan = true;
}

void outerJob(GuiProgressJob* record)
{
    guiSetCurrentJob(record);
    auto* probe = static_cast<NestedProbe*>(record->argument1);
    probe->innerResult = guiRunProgressJob(nullptr, 0, innerJob, probe, nullptr, &probe->innerStatus);
    probe->argumentSeen = record->argument1;
    guiProgressJobExit(record, 0);
}

// A refused job used to answer 0, which callers took for success (a depth of 0, a stale pick, a
// tool waiting for a result forever).
TEST_F(JobRunnerTest, RefusedJobAnswersBusyAndLeavesTheRunningRecordAlone)
{
    NestedProbe probe;
    uint32_t status = 7;
    EXPECT_EQ(guiRunProgressJob(nullptr, 0, outerJob, &probe, nullptr, &status), 0u);
    EXPECT_EQ(probe.innerResult, GUI_JOB_BUSY);
    EXPECT_NE(probe.innerResult, 0u);
    EXPECT_FALSE(probe.innerRan);
    EXPECT_EQ(probe.innerStatus, 1234u);   // untouched
    EXPECT_EQ(probe.argumentSeen, &probe);
    EXPECT_EQ(status, 0u);
}

struct RaceGate {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> ran{0};
};

void gatedJob(GuiProgressJob* record)
{
    auto* gate = static_cast<RaceGate*>(record->argument1);
    gate->ran++;
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->cv.wait(lock, [&] { return gate->release; });
    guiProgressJobExit(record, 5);
}

TEST_F(JobRunnerTest, TwoThreadsStartingJobsGetOneJobAndOneBusy)
{
    RaceGate gate;
    uint32_t first = 0;
    std::thread worker([&] { first = guiRunProgressJob(nullptr, 0, gatedJob, &gate, nullptr, nullptr); });
    while (!guiProgressJobIsRunning())
        std::this_thread::yield();
    EXPECT_EQ(guiRunProgressJob(nullptr, 0, gatedJob, &gate, nullptr, nullptr), GUI_JOB_BUSY);
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.release = true;
    }
    gate.cv.notify_all();
    worker.join();
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(gate.ran.load(), 1);
}

// A job that runs until its progress record answers cancelled, like the library's long passes.
void cancellableJob(GuiProgressJob* record)
{
    NsProgress progress;
    guiJobBegin(record, nullptr, nullptr, &progress);
    auto* started = static_cast<std::atomic<bool>*>(record->argument1);
    started->store(true);
    while (!ns_progress_cancelled(&progress))
        std::this_thread::yield();
    guiProgressJobExit(record, 0);
}

TEST_F(JobRunnerTest, CancelFromAnotherThreadEndsTheJobAndSetsTheStatus)
{
    std::atomic<bool> started{false};
    uint32_t status = 0, result = 1;
    std::thread worker([&] { result = guiRunProgressJob(nullptr, 0, cancellableJob, &started, nullptr, &status); });
    while (!started.load())
        std::this_thread::yield();
    guiProgressJobRequestCancel();
    worker.join();
    EXPECT_EQ(result, 0u);
    EXPECT_NE(status, 0u);
    // The next job starts uncancelled.
    int in = 1, out = 0;
    status = 5;
    guiRunProgressJob(nullptr, 0, reportingJob, &in, &out, &status);
    EXPECT_EQ(status, 0u);
}

TEST_F(JobRunnerTest, TheSheetsCancelButtonIsReadThroughTheHook)
{
    std::atomic<bool> started{false};
    uint32_t status = 0;
    std::thread worker([&] { guiRunProgressJob(nullptr, 0, cancellableJob, &started, nullptr, &status); });
    while (!started.load())
        std::this_thread::yield();
    log_.cancelButton = true;
    worker.join();
    EXPECT_NE(status, 0u);
}

void failingJob(GuiProgressJob* record)
{
    guiSetCurrentJob(record);
    guiProgressJobExit(record, 1);
}

TEST_F(JobRunnerTest, StatusFieldIsEmptiedAfterAFailedJobToo)
{
    EXPECT_EQ(guiRunProgressJob(nullptr, 0, failingJob, nullptr, nullptr, nullptr), 1u);
    ASSERT_FALSE(log_.events.empty());
    EXPECT_EQ(log_.events.back(), "status 0 ''");
}

TEST(JobAdapters, TitleAndKeepStoresTheTextAndWithoutAJobNothingIsCancelled)
{
    EXPECT_FALSE(guiCurrentJobCancelled());
    const char* slot = nullptr;
    guiCurrentJobSetTitleAndKeep(&slot, "Creating Origins...");
    EXPECT_STREQ(slot, "Creating Origins...");
}

TEST(JobGeometry, CentringAndPoints)
{
    struct Case {
        GuiRect r, within, horizontal, vertical;
    };
    const Case cases[] = {
        {{0, 0, 10, 4}, {0, 0, 25, 25}, {7, 0, 17, 4}, {0, 10, 10, 14}},
        {{5, 5, 15, 9}, {100, 40, 200, 60}, {145, 5, 155, 9}, {5, 48, 15, 52}},
        {{0, 0, 11, 3}, {-20, -10, 0, 0}, {-15, 0, -4, 3}, {0, -6, 11, -3}},
    };
    for (const Case& c : cases) {
        GuiRect h = c.r, v = c.r;
        guiCenterRectHorizontally(&h, &c.within);
        guiCenterRectVertically(&v, &c.within);
        EXPECT_EQ(h.left, c.horizontal.left);
        EXPECT_EQ(h.right, c.horizontal.right);
        EXPECT_EQ(h.top, c.horizontal.top);
        EXPECT_EQ(v.top, c.vertical.top);
        EXPECT_EQ(v.bottom, c.vertical.bottom);
        EXPECT_EQ(v.left, c.vertical.left);
    }
    GuiPoint a, b, s;
    guiPointAdd(guiMakePoint(&a, 3, -4), guiMakePoint(&b, 10, 20), &s);
    EXPECT_EQ(s.x, 13);
    EXPECT_EQ(s.y, 16);
    guiPointSubtract(&a, &b, &s);
    EXPECT_EQ(s.x, -7);
    EXPECT_EQ(s.y, -24);
    uintptr_t t[3];
    EXPECT_EQ(guiMakeTriple(t, 1, 2, 3), t);
    EXPECT_EQ(t[2], 3u);
}

TEST(JobGeometry, AfterLastChar)
{
    const char* path = "/data/stacks/cell7.tif";
    EXPECT_STREQ(guiAfterLastChar(path, '/'), "cell7.tif");
    const char* plain = "cell7.tif";
    EXPECT_EQ(guiAfterLastChar(plain, '/'), plain);
    EXPECT_STREQ(guiAfterLastChar("dir/", '/'), "");
}

}   // namespace
