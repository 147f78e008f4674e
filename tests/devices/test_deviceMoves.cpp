// Device elements in motion: positions, clamped values, settle waits, stored moves and the
// last-value cue.
#include <gtest/gtest.h>

#include "devices/DeviceElement.h"
#include "devices/LastValueCue.h"
#include "core/keyValueCoding.h"
#include "core/pref.h"
#include "core/qvStatus.h"
#include "tests/devices/simHelpers.h"
#include "core/timerT.h"

#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <time.h>

namespace {

class MovesTestDrive : public DeviceElement {
public:
    MovesTestDrive() : DeviceElement(false) {}
    QString name() const override { return "shutter"; }
    int32_t lastPosition() const override { return 5; }
    float minValue() const override { return lo; }
    float maxValue() const override { return hi; }
    int64_t moveDevice(int32_t p, int32_t, float) override
    {
        ++moves;
        lastPos = p;
        if (settle > 0)
            startSettle(settle);
        return moveStatus;
    }
    int64_t setDeviceValue(float v, float) override
    {
        ++sets;
        lastValue = v;
        if (settle > 0)
            startSettle(settle);
        return valueStatus;
    }
    void settleFor(double s) { startSettle(s); }
    float lo = 0.0f, hi = 1.0f;
    double settle = 0.0;
    int moves = 0, sets = 0, lastPos = -100;
    float lastValue = -100.0f;
    int64_t moveStatus = 0, valueStatus = 0;
};

class DeviceMoves : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        UserDefaultsController::shared().setBackingFile(dir_.filePath("defaults.ini"));
        ASSERT_EQ(d.connect(), 0);
    }
    void TearDown() override { UserDefaultsController::shared().setBackingFile(QString()); }
    QTemporaryDir dir_;
    MovesTestDrive d;
};

} // namespace

TEST_F(DeviceMoves, PositionsMoveOnlyWhenTheyChange)
{
    EXPECT_EQ(d.position(), -1);
    EXPECT_EQ(d.moveTo(0, false, 0, 0.0f), 0);  // a new element drives its first move
    EXPECT_EQ(d.moves, 1);
    d.moveStatus = 256;
    EXPECT_EQ(d.moveTo(0, false, 0, 0.0f), 0);  // held already: the failing hook is not called
    EXPECT_EQ(d.moves, 1);
    EXPECT_EQ(d.moveTo(3, false, 0, 0.0f), 266);
    EXPECT_EQ(currentErrorText(), "Error in shutter.");
    EXPECT_EQ(d.position(), 0);
    d.moveStatus = 270;
    EXPECT_EQ(d.moveTo(3, false, 0, 0.0f), 270);
    EXPECT_EQ(d.position(), 0);

    d.moveStatus = 0;
    d.positionKey = "shutterPos";
    EXPECT_EQ(d.moveTo(4, false, 0, 0.0f), 0);
    EXPECT_EQ(UserDefault("shutterPos").value().toInt(), 4);

    d.savePositionNames();
    EXPECT_EQ(d.moveTo(2, false, 0, 0.0f), 256);
    EXPECT_EQ(d.position(), 4);
    EXPECT_EQ(d.moveToValue(0.5f, false, 0.0f), 256);
}

TEST_F(DeviceMoves, ValuesAreClampedToTheRangeEitherWayRound)
{
    struct Case { float lo, hi, asked, driven; } cases[] = {
        {0.0f, 1.0f, 1.5f, 1.0f}, {0.0f, 1.0f, -0.2f, 0.0f}, {1.0f, 0.0f, 1.5f, 1.0f},
        {1.0f, 0.0f, -0.2f, 0.0f}, {0.0f, 1.0f, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        MovesTestDrive e;
        ASSERT_EQ(e.connect(), 0);
        e.lo = c.lo;
        e.hi = c.hi;
        e.valueKey = "laserPower";
        EXPECT_EQ(e.moveToValue(c.asked, false, 0.0f), 0);
        EXPECT_EQ(e.value(), c.driven);
        if (c.driven != 0.0f) {
            EXPECT_EQ(e.lastValue, c.driven);
            EXPECT_FLOAT_EQ(UserDefault("laserPower").value().toFloat(), c.driven);
        } else {
            EXPECT_EQ(e.sets, 0);  // the clamped value is the one held
        }
    }
}

TEST_F(DeviceMoves, BaseRangeAndStepsStopAtTheBound)
{
    DeviceElement base(false);
    ASSERT_EQ(base.connect(), 0);
    EXPECT_EQ(base.moveToValue(3.0f, false, 0.0f), 0);  // range 0..0, value 0: nothing to drive
    EXPECT_EQ(base.moveBy(false, 1.0f, 0.0f), 0);

    d.lo = 0.0f;
    d.hi = 1.0f;
    ASSERT_EQ(d.moveToValue(0.95f, false, 0.0f), 0);
    EXPECT_EQ(d.moveBy(false, 0.1f, 0.0f), 0);
    EXPECT_EQ(d.value(), 1.0f);
    EXPECT_EQ(d.sets, 2);
    EXPECT_EQ(d.moveBy(false, 0.1f, 0.0f), 0);
    EXPECT_EQ(d.sets, 2);

    d.valueStatus = 263;
    EXPECT_EQ(d.moveToValue(0.5f, false, 0.0f), 263);
    EXPECT_EQ(d.value(), 1.0f);
}

TEST_F(DeviceMoves, SettleStateAndWaitLimit)
{
    bool busy = true;
    EXPECT_EQ(d.isSettling(&busy), 0);
    EXPECT_FALSE(busy);  // no settle time: never busy
    EXPECT_EQ(d.waitIdle(0.0f), 0);

    d.settleFor(0.05);
    EXPECT_EQ(d.isSettling(&busy), 0);
    EXPECT_TRUE(busy);
    EXPECT_EQ(d.waitIdle(0.0f), 268);
    sleepMsec(60);
    EXPECT_EQ(d.isSettling(&busy), 0);
    EXPECT_FALSE(busy);

    d.settleFor(0.04);
    const double t0 = secondsNow();
    EXPECT_EQ(d.waitIdle(2.0f), 0);
    EXPECT_GE(secondsNow() - t0, 0.03);
}

TEST_F(DeviceMoves, MoveThatNeverSettlesReportsTimeOut)
{
    d.settle = 100.0;
    d.moveWaitLimit = 0.05;
    EXPECT_EQ(d.moveTo(2, true, 0, 0.0f), 268);
    EXPECT_EQ(d.position(), 2);  // the device was driven; only the wait failed
    EXPECT_EQ(d.moveToValue(0.5f, true, 0.0f), 268);
    EXPECT_EQ(d.moveTo(3, false, 0, 0.0f), 0);

    d.settle = 0.02;
    EXPECT_EQ(d.moveTo(4, true, 0, 0.0f), 0);
}

TEST_F(DeviceMoves, WaitIdleSleepsWithoutHoldingTheLock)
{
    d.settleFor(0.3);
    std::atomic<double> cpu{1.0};
    std::atomic<int64_t> st{-1};
    std::thread waiter([&] {
        const double c0 = threadCpuSeconds();
        st = d.waitIdle(2.0f);
        cpu = threadCpuSeconds() - c0;
    });
    sleepMsec(50);
    // Another thread can drive the device while the waiter waits.
    const double t0 = secondsNow();
    {
        std::lock_guard<std::recursive_mutex> hold(d.lockObject());
        EXPECT_LT(secondsNow() - t0, 0.05);
    }
    waiter.join();
    EXPECT_EQ(st.load(), 0);
    EXPECT_LT(cpu.load(), 0.05);
}

TEST_F(DeviceMoves, BatchModeStoresMovesUntilFlushed)
{
    MovesTestDrive sub;
    sub.host = &d;
    sub.positionKey = "cubePos";
    d.subElements.push_back(&sub);
    ASSERT_EQ(sub.connect(), 0);
    d.batchMode = true;
    EXPECT_EQ(sub.moveTo(3, false, 7, 0.5f), 0);
    EXPECT_EQ(sub.moves, 0);
    EXPECT_EQ(sub.position(), -1);
    EXPECT_EQ(d.flushPendingMoves(), 0);
    EXPECT_EQ(sub.moves, 1);
    EXPECT_EQ(sub.lastPos, 3);
    EXPECT_EQ(UserDefault("cubePos").value().toInt(), 3);
    d.subElements.clear();
}

TEST(LastValueCueTest, ValuesCuedDuringAHandlerRunCollapseToTheNewest)
{
    LastValueCue<int> cue;
    std::mutex m;
    std::condition_variable cv;
    bool started = false, release = false;
    std::vector<int> handled;
    auto handler = [&](int v) {
        std::unique_lock<std::mutex> lk(m);
        handled.push_back(v);
        started = true;
        cv.notify_all();
        cv.wait_for(lk, std::chrono::seconds(5), [&] { return release || handled.size() > 1; });
    };
    cue.cue(1, handler);
    {
        std::unique_lock<std::mutex> lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return started; }));
    }
    cue.cue(2, handler);
    cue.cue(3, handler);
    cue.cue(4, handler);
    {
        std::lock_guard<std::mutex> lk(m);
        release = true;
        cv.notify_all();
    }
    const double t0 = secondsNow();
    while (cue.busy() && secondsNow() - t0 < 5.0)
        sleepMsec(1);
    std::lock_guard<std::mutex> lk(m);
    EXPECT_EQ(handled, (std::vector<int>{1, 4}));
}

TEST(LastValueCueTest, CueLosesNoWakeUp)
{
    // Values cued just as the worker ends must still be handled: the last value always arrives.
    for (int round = 0; round < 200; ++round) {
        LastValueCue<int> cue;
        std::atomic<int> last{-1};
        const int n = 50;
        for (int k = 0; k <= n; ++k) {
            cue.cue(k, [&](int v) { last = v; });
            if (k % 7 == 0)
                std::this_thread::yield();
        }
        const double t0 = secondsNow();
        while (last.load() != n && secondsNow() - t0 < 2.0)
            sleepMsec(0.2);
        ASSERT_EQ(last.load(), n) << "round " << round;
    }
}
