// The stage model against a simulated stage: clamping into the travel range, offsets that add up
// on the target being approached, key and pointing-board steps, the tiling order and tile gap,
// tile copies, and the file names of the location loop.
#include <gtest/gtest.h>

#include "devices/StageDevice.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/timerT.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class SimStage : public StageDevice {
public:
    explicit SimStage(rectT<double> r = rectT<double>(0, 0, 100, 50), bool relative = false)
        : range_(r), relative_(relative)
    {
    }
    bool movesRelatively() override { return relative_; }
    void moveAbsolute(vec2<double> p) override
    {
        sleepMsec(moveMs);
        std::lock_guard<std::mutex> hold(lock);
        pos = p;
        absolute.push_back(p);
    }
    void moveRelative(vec2<double> d) override
    {
        std::lock_guard<std::mutex> hold(lock);
        pos = pos + d;
        relative.push_back(d);
    }
    rectT<double> range() override { return range_; }
    vec2<double> position() override
    {
        std::lock_guard<std::mutex> hold(lock);
        return pos;
    }
    bool isMoving() override { return !relative_ && !(position() == lastTarget()) && !stuck ? true : stuck.load(); }
    std::mutex lock;
    vec2<double> pos;
    std::vector<vec2<double>> absolute, relative;
    double moveMs = 0;
    std::atomic<bool> stuck{false};

private:
    rectT<double> range_;
    bool relative_;
};

constexpr uint64_t kShift = 1ull << 17, kControl = 1ull << 18, kOption = 1ull << 19;

} // namespace

TEST(StageDevice, TargetsAreClampedPerAxisWhateverTheSignOfTheRange)
{
    struct Case {
        rectT<double> range;
        vec2<double> target, expected;
    };
    const Case cases[] = {
        {{0, 0, 100, 50}, {120, -5}, {100, 0}},
        {{0, 0, 100, 50}, {30, 20}, {30, 20}},
        {{100, 50, -100, -50}, {-1, 60}, {0, 50}},   // negative size: spans 0 … 100, 0 … 50
        {{10, 10, 5, -20}, {20, -20}, {15, -10}},
    };
    for (const Case& c : cases) {
        SimStage s(c.range);
        EXPECT_EQ(s.goTo(c.target, false), 0);
        EXPECT_EQ(s.position(), c.expected) << c.target.x << "," << c.target.y;
    }
    // A relative device receives the offset, unclamped.
    SimStage r(rectT<double>(0, 0, 1, 1), true);
    r.pos = {0.5, 0.5};
    EXPECT_EQ(r.goTo({30, -4}, false), 0);
    // This stage reports no motion: its offset arrives through the cue's worker.
    for (int k = 0; k < 500 && r.position() == vec2<double>(0.5, 0.5); ++k)
        sleepMsec(2);
    std::lock_guard<std::mutex> hold(r.lock);
    ASSERT_EQ(r.relative.size(), 1u);
    EXPECT_EQ(r.relative[0], vec2<double>(29.5, -4.5));
}

TEST(StageDevice, QuickOffsetsAddUpOnTheTargetBeingApproached)
{
    SimStage s;
    s.moveMs = 150;
    s.goTo({10, 10}, true);
    sleepMsec(20);  // the move is under way: the stage is still at (0, 0)
    for (int k = 0; k < 3; ++k)
        s.goBy({1, 0}, true);
    EXPECT_EQ(s.waitStill(), 0);
    EXPECT_EQ(s.position(), vec2<double>(13, 10));
    // Only the newest target counts: at most one more device call after the running one.
    EXPECT_LE(s.absolute.size(), 2u);
}

TEST(StageDevice, StageThatNeverStopsEndsTheWaitWithATimeOut)
{
    SimStage s;
    s.stuck = true;
    s.moveWaitLimit = 0.2;
    const double t0 = secondsNow();
    EXPECT_EQ(s.goTo({1, 1}, false), 268);
    EXPECT_LT(secondsNow() - t0, 1.0);
    s.stuck = false;
}

TEST(StageDevice, KeysMoveByTheStepOfTheHeldKeys)
{
    Pref(QStringLiteral("StageControllerStepSettingUm")).setValue(QVariant());
    struct Case {
        char16_t key;
        uint64_t flags;
        vec2<double> moved;
    };
    const Case cases[] = {
        {0xF703, 0, {0.001, 0}},
        {0xF700, kShift | kOption, {0, 0.006}},
        {0xF702, kShift | kOption | kControl, {-0.015, 0}},
        {0xF701, 0, {0, -0.001}},
    };
    for (const Case& c : cases) {
        SimStage s;
        s.pos = {5, 5};
        StageManualMoves moves(&s);
        EXPECT_TRUE(moves.keyDown(c.key, c.flags));
        s.waitStill();
        EXPECT_NEAR(s.position().x - 5, c.moved.x, 1e-9);
        EXPECT_NEAR(s.position().y - 5, c.moved.y, 1e-9);
    }
    SimStage s;
    StageManualMoves moves(&s);
    EXPECT_FALSE(moves.keyDown(u'a', 0));
    // A stored array shorter than the held keys: step 0.
    Pref(QStringLiteral("StageControllerStepSettingUm")).setValue(QVariantList{1.0, 2.0});
    EXPECT_EQ(keyNfactor(2), 0.0);
    EXPECT_EQ(keyNfactor(-1), 0.0);
    EXPECT_DOUBLE_EQ(keyNfactor(1), 0.002);
    Pref(QStringLiteral("StageControllerStepSettingUm")).setValue(QVariant());
}

TEST(StageDevice, PointingBoardEventsMoveOnlyWithMotionAndMergeWhileBusy)
{
    Pref(QStringLiteral("StageControllerStepSettingUm")).setValue(QVariant());
    SimStage s;
    s.pos = {5, 5};
    StageManualMoves moves(&s);
    std::vector<int> levels;
    moves.levelChanged = [&](int l) { levels.push_back(l); };

    ArduinoMouseEvent still{};
    moves.arduinoMouseEvent(still);
    qvDrainMainQueue();
    EXPECT_TRUE(levels.empty());  // nothing changed: nothing happens

    ArduinoMouseEvent press{};
    press.buttonsPressed.x = 1;
    moves.arduinoMouseEvent(press);
    qvDrainMainQueue();
    EXPECT_EQ(levels, std::vector<int>{1});  // indicators follow, the stage stays
    EXPECT_EQ(s.position(), vec2<double>(5, 5));

    // Three events from another thread before the main thread runs: the first one's motion moves
    // (with the button held: step 1, 2.5 µm), the two that came meanwhile wait in the buffer.
    std::thread t([&] {
        for (int k = 0; k < 3; ++k) {
            ArduinoMouseEvent m = press;
            m.motion = {2, 1};
            moves.arduinoMouseEvent(m);
        }
    });
    t.join();
    qvDrainMainQueue();
    s.waitStill();
    EXPECT_NEAR(s.position().x, 5 + 2 * 0.0025, 1e-9);
    EXPECT_NEAR(s.position().y, 5 - 1 * 0.0025, 1e-9);  // the board's y points down
    ArduinoMouseEvent m = press;
    m.motion = {0, 0};
    m.buttonsPressed.y = 1;  // a button change flushes the waiting motion: 4 counts at step 2
    moves.arduinoMouseEvent(m);
    qvDrainMainQueue();
    EXPECT_EQ(moves.keyLevel(), 2);
}

TEST(StageTiling, SerpentineOrderAndTileIndices)
{
    const auto tiles = tilingOrder({3, 2}, {0.5, 0.4}, {10, 20});
    const std::vector<vec2<double>> targets{{10, 20}, {10.5, 20}, {11, 20}, {11, 20.4}, {10.5, 20.4}, {10, 20.4}};
    const std::vector<int> indices{0, 1, 2, 5, 4, 3};
    ASSERT_EQ(tiles.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_NEAR(tiles[k].target.x, targets[k].x, 1e-12);
        EXPECT_NEAR(tiles[k].target.y, targets[k].y, 1e-12);
        EXPECT_EQ(tiles[k].index, indices[k]);
    }
    EXPECT_EQ(tilingOrder({1, 1}, {1, 1}, {3, 4}).size(), 1u);
    EXPECT_TRUE(tilingOrder({0, 5}, {1, 1}, {0, 0}).empty());
    EXPECT_EQ(tileGap({512, 512}, 1.3, {0.6, 0.6}), (vec2<int32_t>(50, 50)));
    EXPECT_EQ(tileGap({512, 256}, 0.0, {0.7625, 0.1}), (vec2<int32_t>(-250, 156)));  // pixel size 1 µm; apart
}

TEST(StageTiling, AbortWhileMovingEndsBeforeTheTileIsTaken)
{
    SimStage s;
    s.moveMs = 30;
    std::atomic<bool> abort{false};
    std::vector<int> taken;
    TilingHooks hooks;
    hooks.cameraBusy = [] { return false; };
    hooks.takeFrame = [&](int32_t t) {
        taken.push_back(t);
        if (taken.size() == 2)
            abort = true;  // stands for the user's abort during the next move
        return statusT(0);
    };
    runTiling(s, tilingOrder({3, 2}, {1, 1}, {0, 0}), hooks, abort);
    EXPECT_EQ(taken, (std::vector<int>{0, 1}));
}

// A stage that never reports the end of its move: the mosaic takes no frame where the stage may
// still travel and ends with 268, keeping the tiles taken before.
TEST(StageTiling, StageThatNeverComesToRestStopsTheMosaic)
{
    SimStage s;
    s.moveWaitLimit = 0.05;
    std::atomic<bool> abort{false};
    std::vector<int> taken;
    TilingHooks hooks;
    hooks.takeFrame = [&](int32_t t) {
        taken.push_back(t);
        if (taken.size() == 2)
            s.stuck = true;  // the stage stops answering on the way to the third tile
        return statusT(0);
    };
    EXPECT_EQ(runTiling(s, tilingOrder({3, 2}, {1, 1}, {0, 0}), hooks, abort), 268);
    EXPECT_EQ(taken, (std::vector<int>{0, 1}));
    s.stuck = false;
    taken.clear();
    EXPECT_EQ(runTiling(s, tilingOrder({2, 1}, {1, 1}, {0, 0}), hooks, abort), 0);
    EXPECT_EQ(taken, (std::vector<int>{0, 1}));
}

TEST(StageTiling, FrameOfAnotherSizeIsNotCopiedIntoTheTile)
{
    std::vector<uint8_t> tile(16, 0xEE), frame(24, 7);
    EXPECT_EQ(copyTile(tile.data(), 16, frame.data(), 24), 270);
    EXPECT_EQ(tile, std::vector<uint8_t>(16, 0xEE));
    EXPECT_EQ(copyTile(tile.data(), 16, frame.data(), 16), 0);
    EXPECT_EQ(tile, std::vector<uint8_t>(16, 7));
}

TEST(StageLocationLoop, FileNamesFollowPositionAndFocus)
{
    const std::vector<StageLocation> one{{"", 12.5, -3.25, 40.7}};
    EXPECT_EQ(locationFileNames("cell", one, false)[0], "cell12.50_-3.25.dtf");
    EXPECT_EQ(locationFileNames("cell", one, true)[0], "cell12.50_-3.25_40.dtf");
    // A height that is not a number has no suffix rather than a made-up one.
    const std::vector<StageLocation> nan{{"", 1, 2, NAN}};
    EXPECT_EQ(locationFileNames("c", nan, true)[0], "c1.00_2.00.dtf");
    // Locations that round to the same hundredth of a millimetre never share a file.
    const std::vector<StageLocation> close{{"", 1.001, 2, 5}, {"", 1.004, 2, 5}, {"", 7, 8, 5}};
    const auto names = locationFileNames("c", close, true);
    EXPECT_EQ(names[0], "c1.00_2.00_5.dtf");
    EXPECT_EQ(names[1], "c1.00_2.00-1_5.dtf");
    EXPECT_EQ(names[2], "c7.00_8.00_5.dtf");
    EXPECT_EQ(locationTitle(12.54, -3.25, 40.7, true), "(12.5, -3.2 mm), 41 µm");
    EXPECT_EQ(locationTitle(12.54, -3.25, 0, false), "12.5, -3.2 mm");
}

TEST(StageLocationLoop, PassesVisitEveryLocationAndStopAfterTheCurrentPass)
{
    SimStage s;
    const std::vector<StageLocation> locs{{"", 12.5, -3.25, 40.7}, {"", 1, 2, NAN}, {"", 3, 4, 5}};
    std::atomic<bool> running{true};
    std::vector<QString> saved;
    std::vector<double> focus;
    std::vector<int> passes;
    LocationLoopHooks h;
    h.passCount = [] { return 10; };
    h.intervalSeconds = [] { return 0.0; };
    h.passStarted = [&](int p) { passes.push_back(p); };
    h.focusOnline = [] { return true; };
    h.moveFocus = [&](double z) { focus.push_back(z); };
    int visits = 0;
    h.panelsIdle = [&] { return ++visits != 2; };  // the panel is busy at the second location once
    h.acquire = [] { return statusT(0); };
    h.save = [&](const QString& name, int) {
        saved.push_back(name);
        if (saved.size() == 4)
            running = false;  // stopped during pass 2: its remaining locations are still visited
    };
    runLocationLoop(s, locs, "cell", h, running);
    EXPECT_EQ(passes, (std::vector<int>{0, 1}));
    EXPECT_EQ(saved, (std::vector<QString>{"cell12.50_-3.25_40.dtf", "cell3.00_4.00_5.dtf", "cell12.50_-3.25_40.dtf",
                                           "cell1.00_2.00.dtf", "cell3.00_4.00_5.dtf"}));
    // A location without a finite height leaves the focus alone.
    EXPECT_EQ(focus.size(), 4u);
    EXPECT_EQ(s.position(), vec2<double>(3, 4));
}

// A location where the stage never reports the end of its move is neither acquired nor saved; a
// Log line names it and the loop goes on with the next location and the next pass.
TEST(StageLocationLoop, StageThatNeverComesToRestSkipsTheLocationAndLogsIt)
{
    class StuckStage : public SimStage {
    public:
        bool isMoving() override { return lastTarget() == vec2<double>(1, 2) || SimStage::isMoving(); }
    } s;
    s.moveWaitLimit = 0.05;
    const std::vector<StageLocation> locs{{"", 12.5, -3.25, 0}, {"", 1, 2, 0}, {"", 3, 4, 0}};
    std::atomic<bool> running{true};
    std::vector<QString> saved, logged;
    int frames = 0;
    LocationLoopHooks h;
    h.passCount = [] { return 2; };
    h.intervalSeconds = [] { return 0.0; };
    h.acquire = [&] {
        ++frames;
        return statusT(0);
    };
    h.save = [&](const QString& name, int) { saved.push_back(name); };
    h.log = [&](const QString& line) { logged.push_back(line); };
    runLocationLoop(s, locs, "cell", h, running);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(saved, (std::vector<QString>{"cell12.50_-3.25.dtf", "cell3.00_4.00.dtf", "cell12.50_-3.25.dtf",
                                           "cell3.00_4.00.dtf"}));
    const QString line = QStringLiteral("The stage did not come to rest at location 2 (1.0, 2.0 mm); no image was taken there.\n");
    EXPECT_EQ(logged, (std::vector<QString>{line, line}));
}

TEST(StageLocationLoop, IntervalIsCountedFromThePassStartAndStopEndsTheWait)
{
    SimStage s;
    std::atomic<bool> running{true};
    LocationLoopHooks h;
    h.passCount = [] { return 3; };
    h.intervalSeconds = [] { return 0.2; };
    std::vector<double> starts;
    h.passStarted = [&](int) { starts.push_back(secondsNow()); };
    runLocationLoop(s, {{"", 1, 1, 0}}, "b", h, running);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_GE(starts[1] - starts[0], 0.19);
    EXPECT_GE(starts[2] - starts[1], 0.19);
    // A long interval does not hold a stopped loop.
    h.intervalSeconds = [] { return 60.0; };
    std::thread stopper([&] {
        sleepMsec(100);
        running = false;
    });
    const double t0 = secondsNow();
    runLocationLoop(s, {{"", 1, 1, 0}}, "b", h, running);
    stopper.join();
    EXPECT_LT(secondsNow() - t0, 2.0);
}

TEST(StageDevice, PositionWatchActsOnlyOnChange)
{
    SimStage s;
    StagePositionWatch watch;
    int told = 0;
    watch.changed = [&](const bool*) { ++told; };
    EXPECT_FALSE(watch.poll(s));  // still at (0, 0)
    s.pos = {1.5, -2};
    EXPECT_TRUE(watch.poll(s));
    EXPECT_FALSE(watch.poll(s));
    EXPECT_EQ(told, 1);
    qvDrainMainQueue();
    EXPECT_EQ(UserDefault(QStringLiteral("StageController_X_mm")).value().toDouble(), 1.5);
    EXPECT_EQ(UserDefault(QStringLiteral("StageController_Y_mm")).value().toDouble(), -2.0);
}
