// The focus control against a simulated focus drive: relative heights, the focus series an
// acquisition takes, clamping to the drive's range, the power-curve fit and refit, the wheel
// adding up on a move under way, the idle read and the swallowed actions.
#include <gtest/gtest.h>

#include "devices/AutofocusBox.h"
#include "devices/FocusControl.h"
#include "core/pref.h"
#include "core/timerT.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class FcDrive : public FocusDrive {
public:
    explicit FcDrive(float lo = 0.0f, float hi = 300.0f) : lo_(lo), hi_(hi) {}
    // A queued move still on its way reaches this drive before it goes.
    ~FcDrive() override
    {
        release();
        while (valueCue.busy())
            sleepMsec(1);
    }
    float minValue() const override { return lo_; }
    float maxValue() const override { return hi_; }
    // Where the hardware stands when something other than the program moved it; else the value.
    double rawPosition() override
    {
        if (noPosition)
            return NAN;
        const double h = hardware.load();
        return std::isnan(h) ? double(value()) : h;
    }
    bool hasVariableExposure() const override { return variable; }
    bool readableWhileAcquiring() const override { return readable; }
    void idle() override { ++idles; }
    void panelAction1() override { ++actions1; }
    void panelAction2(int32_t a) override { lastAction2 = a; }
    int64_t setDeviceValue(float v, float) override
    {
        std::unique_lock<std::mutex> hold(m);
        ++entered;
        cv.notify_all();
        cv.wait(hold, [this] { return !gate; });
        moves.push_back(v);
        return 0;
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(m);
        gate = false;
        cv.notify_all();
    }
    bool waitEntered(int n)
    {
        std::unique_lock<std::mutex> hold(m);
        return cv.wait_for(hold, std::chrono::seconds(5), [&] { return entered >= n; });
    }
    std::vector<float> movesSeen()
    {
        std::lock_guard<std::mutex> hold(m);
        return moves;
    }

    std::atomic<double> hardware{NAN};
    std::atomic<bool> noPosition{false};
    bool variable = false;
    bool readable = false;
    int idles = 0;
    int actions1 = 0;
    int lastAction2 = -1;
    bool gate = false;
    std::mutex m;
    std::condition_variable cv;
    int entered = 0;
    std::vector<float> moves;

private:
    float lo_, hi_;
};

class FcPanel : public FocusControl::Panel {
public:
    uint32_t acquisitionState() const override { return state; }
    void toggleSetting() override { ++toggles; }
    void focusMoved() override { ++moved; }
    bool autofocusControl(int64_t tag) override
    {
        lastAutofocusTag = tag;
        return true;
    }
    void readFocus(FocusDrive& drive) override
    {
        ++reads;
        if (realRead)
            drive.readFocusPosition();
    }
    bool realRead = false;
    uint32_t state = 0;
    int toggles = 0;
    int moved = 0;
    int64_t lastAutofocusTag = 0;
    std::atomic<int> reads{0};
};

void clearPowerPrefs()
{
    for (const char* k : {"FocusControlExposeAdjustAlpha", "FocusControlExposeAdjustBeta", "FocusControlExposeAdjustLambda",
                          "FocusControlExposeAdjustFrom", "FocusControlExposeAdjustTo"})
        Pref(QString::fromLatin1(k)).setValue(QVariant());
}

QVariant prefOf(const char* k) { return Pref(QString::fromLatin1(k)).value(); }

struct FcRig {
    FcDrive drive;
    FcPanel panel;
    FocusControl fc{&panel};
    FcRig()
    {
        clearPowerPrefs();
        FocusDrive::setShared(&drive);
        drive.connect();
        fc.windowOpen = true;
    }
    ~FcRig()
    {
        drive.release();
        FocusDrive::setShared(nullptr);
    }
};

} // namespace

TEST(FocusControl, RelativeHeightsFollowOriginAndDirection)
{
    FcDrive d;
    d.origin = 100.0f;
    EXPECT_DOUBLE_EQ(d.relativeOf(150.0), 50.0);
    EXPECT_DOUBLE_EQ(d.driveValueOf(50.0), 150.0);
    d.inverted = true;
    EXPECT_DOUBLE_EQ(d.relativeOf(150.0), -50.0);
    EXPECT_DOUBLE_EQ(d.driveValueOf(-50.0), 150.0);
    EXPECT_TRUE(std::isnan(d.relativeOf(INFINITY)));
    EXPECT_TRUE(std::isnan(d.driveValueOf(NAN)));
}

TEST(FocusControl, SeriesStepCountsAndTheSmallestStep)
{
    struct Case {
        double start, end, step;
        int32_t slices;
        double interval;
    } cases[] = {
        {0, 10, 2.5, 4, 2.5},
        {0, 10, 20, 1, 0.0},
        {0, 10, 0, 10000, 0.001},   // a step of 0 is taken as 0.001
        {10, 0, 2.5, 4, 2.5},       // downwards
        {0, 10, 5, 2, 5.0},
        {0, 10, 7, 1, 0.0},         // one step gives no interval
    };
    for (const Case& c : cases) {
        FcRig rig;
        rig.fc.controls.start = c.start;
        rig.fc.controls.end = c.end;
        rig.fc.controls.step = c.step;
        rig.fc.controls.withSequence = true;
        const auto plan = rig.fc.prepareFocusSeries(FocusControl::SeriesImage::Sequence, 50000);
        SCOPED_TRACE(c.step);
        EXPECT_EQ(plan.slices, c.slices);
        EXPECT_EQ(plan.currentSlice, c.slices);
        EXPECT_DOUBLE_EQ(plan.zInterval, c.interval);
        EXPECT_DOUBLE_EQ(rig.drive.series.start, c.start);
        EXPECT_DOUBLE_EQ(rig.drive.series.end, c.end);
    }
}

TEST(FocusControl, SeriesOnlyForTheSwitchedImageWithTheWindowOpenAndTheDriveOnLine)
{
    FcRig rig;
    rig.fc.controls.start = 0;
    rig.fc.controls.end = 10;
    rig.fc.controls.step = 2.5;
    rig.fc.controls.withLiveImage = true;
    rig.fc.controls.variableExposure = true;
    rig.fc.controls.formula = QStringLiteral("z*2");
    using S = FocusControl::SeriesImage;
    EXPECT_EQ(rig.fc.prepareFocusSeries(S::LiveFullFrame, 0).slices, 4);
    EXPECT_TRUE(rig.drive.series.variableExposure);
    EXPECT_EQ(rig.drive.series.formula, QStringLiteral("z*2"));
    auto none = rig.fc.prepareFocusSeries(S::Sequence, 3);
    EXPECT_EQ(none.slices, 1);
    EXPECT_EQ(none.currentSlice, 1);
    EXPECT_EQ(none.zInterval, 0.0);
    EXPECT_EQ(rig.fc.prepareFocusSeries(S::Other, 0).slices, 1);
    rig.fc.windowOpen = false;
    EXPECT_EQ(rig.fc.prepareFocusSeries(S::LiveFullFrame, 0).slices, 1);
    rig.fc.windowOpen = true;
    rig.drive.savePositionNames();
    EXPECT_EQ(rig.fc.prepareFocusSeries(S::LiveFullFrame, 0).slices, 1);
    FocusDrive::setShared(nullptr);
    EXPECT_EQ(rig.fc.prepareFocusSeries(S::LiveFullFrame, 0).slices, 1);
}

TEST(FocusControl, TypedHeightsAreHeldInsideTheDriveRange)
{
    FcRig rig;  // relative range 0 to 300
    rig.fc.controls.start = 500;
    rig.fc.controls.end = 100;
    rig.fc.controls.step = 10;
    EXPECT_TRUE(rig.fc.action(5));
    EXPECT_EQ(rig.fc.controls.start, 300.0);
    EXPECT_EQ(rig.fc.controls.steps, 20.0);
    rig.fc.controls.withSequence = true;
    rig.fc.prepareFocusSeries(FocusControl::SeriesImage::Sequence, 0);
    EXPECT_EQ(rig.drive.series.start, 300.0);
    // Start and end from the current height, also held.
    rig.fc.controls.current = -40;
    EXPECT_TRUE(rig.fc.action(33));
    EXPECT_EQ(rig.fc.controls.end, 0.0);
    rig.fc.controls.current = 12.345;
    EXPECT_TRUE(rig.fc.action(32));
    EXPECT_EQ(rig.fc.controls.start, 12.3);
    const auto setup = rig.fc.slideSetup(3);
    ASSERT_TRUE(setup.has_value());
    EXPECT_EQ(setup->low, 0.0);
    EXPECT_EQ(setup->high, 300.0);
    EXPECT_EQ(setup->increment, 0.1);
}

TEST(FocusControl, BoundsThatAreNotNumbersHoldNothing)
{
    FcDrive d(NAN, 300.0f);
    FocusDrive::setShared(&d);
    d.connect();
    FocusControl fc(nullptr);
    fc.controls.start = -1e6;
    fc.controls.end = 400;
    fc.controls.step = 1;
    fc.action(5);
    fc.action(7);
    EXPECT_EQ(fc.controls.start, -1e6);
    EXPECT_EQ(fc.controls.end, 300.0);
    FocusDrive::setShared(nullptr);
}

TEST(FocusControl, FitPassesThroughBothLevels)
{
    FcRig rig;
    Pref(QStringLiteral("FocusControlExposeAdjustAlpha")).setValue(10.0);
    Pref(QStringLiteral("FocusControlExposeAdjustFrom")).setValue(30.0);
    Pref(QStringLiteral("FocusControlExposeAdjustTo")).setValue(10.0 + 20.0 * std::exp(1.0));
    rig.fc.controls.start = 0;
    rig.fc.controls.end = 100;
    EXPECT_EQ(rig.fc.fitExposeAdjust(), kNoErr);
    EXPECT_NEAR(ExposeAdjust::lambda(), 100.0, 1e-4);
    EXPECT_NEAR(ExposeAdjust::beta(), 20.0, 1e-5);
    // The curve drawn in the plot: analytic values at both ends and the middle.
    const auto curve = rig.fc.powerCurve(3);
    ASSERT_EQ(curve.size(), 3u);
    EXPECT_NEAR(curve[0], 30.0, 1e-4);
    EXPECT_NEAR(curve[1], 10.0 + 20.0 * std::exp(0.5), 1e-4);
    EXPECT_NEAR(curve[2], 10.0 + 20.0 * std::exp(1.0), 1e-4);
    EXPECT_EQ(rig.fc.powerCurve(1).size(), 1u);
    EXPECT_NEAR(rig.fc.powerCurve(1)[0], 30.0, 1e-4);
    EXPECT_TRUE(rig.fc.powerCurve(0).empty());
}

// Levels at or below α, equal levels or an empty range gave λ = 0 or an infinite λ or β, and
// the fit stored inf or NaN in the preferences where every later series would read it.
TEST(FocusControl, FitWithoutAFiniteCurveIsRefusedAndStoresNothing)
{
    struct Case {
        double alpha, p0, p1, z0, z1;
    } cases[] = {
        {10, 10, 40, 0, 100},   // start level equals α
        {10, 30, 5, 0, 100},    // end level below α
        {10, 30, 30, 0, 100},   // equal levels: λ infinite
        {10, 20, 40, 50, 50},   // empty range: λ = 0
        {10, 20, 40, 0, NAN},
    };
    for (const Case& c : cases) {
        FcRig rig;
        Pref(QStringLiteral("FocusControlExposeAdjustAlpha")).setValue(c.alpha);
        Pref(QStringLiteral("FocusControlExposeAdjustFrom")).setValue(c.p0);
        Pref(QStringLiteral("FocusControlExposeAdjustTo")).setValue(c.p1);
        Pref(QStringLiteral("FocusControlExposeAdjustLambda")).setValue(7.0);
        Pref(QStringLiteral("FocusControlExposeAdjustBeta")).setValue(3.0);
        rig.fc.controls.start = c.z0;
        rig.fc.controls.end = c.z1;
        SCOPED_TRACE(c.p1);
        EXPECT_EQ(rig.fc.fitExposeAdjust(), kErrGeneral);
        EXPECT_EQ(ExposeAdjust::lambda(), 7.0);
        EXPECT_EQ(ExposeAdjust::beta(), 3.0);
        // The field edit that runs the fit changes nothing either.
        EXPECT_TRUE(rig.fc.setPowerField(51, c.p0));
        EXPECT_EQ(ExposeAdjust::lambda(), 7.0);
    }
}

TEST(FocusControl, NewRangeKeepsTheLevelDifferenceAndLambdaZeroStoresNoLevels)
{
    FcRig rig;
    Pref(QStringLiteral("FocusControlExposeAdjustAlpha")).setValue(10.0);
    Pref(QStringLiteral("FocusControlExposeAdjustLambda")).setValue(100.0);
    Pref(QStringLiteral("FocusControlExposeAdjustFrom")).setValue(30.0);
    Pref(QStringLiteral("FocusControlExposeAdjustTo")).setValue(50.0);
    rig.fc.controls.start = 0;
    rig.fc.controls.end = 200;
    rig.fc.controls.step = 10;
    EXPECT_TRUE(rig.fc.action(7));
    const auto [from, to] = FocusControl::exposeAdjustLevels();
    EXPECT_NEAR(to - from, 20.0, 1e-3);
    const double beta = -20.0 / (1.0 - std::exp(2.0));
    EXPECT_NEAR(ExposeAdjust::beta(), beta, 1e-5);
    EXPECT_NEAR(from, 10.0 + float(beta), 1e-4);
    EXPECT_EQ(rig.fc.controls.steps, 20.0);

    // λ = 0: no β, no levels stored.
    Pref(QStringLiteral("FocusControlExposeAdjustLambda")).setValue(0.0);
    rig.fc.controls.end = 100;
    EXPECT_TRUE(rig.fc.action(7));
    EXPECT_TRUE(std::isfinite(prefOf("FocusControlExposeAdjustFrom").toDouble()));
    EXPECT_TRUE(std::isfinite(prefOf("FocusControlExposeAdjustTo").toDouble()));
    EXPECT_TRUE(std::isfinite(prefOf("FocusControlExposeAdjustBeta").toDouble()));
    EXPECT_TRUE(rig.fc.setPowerField(55, 0.0));
    EXPECT_NEAR(FocusControl::exposeAdjustLevels().second, to, 1e-4);
}

TEST(FocusControl, StepFieldsAndCounts)
{
    FcRig rig;
    rig.fc.controls.start = 0;
    rig.fc.controls.end = 10;
    rig.fc.controls.steps = 3;
    EXPECT_TRUE(rig.fc.action(9));
    EXPECT_EQ(rig.fc.controls.step, 3.3);
    rig.fc.controls.steps = 0;
    rig.fc.action(9);
    EXPECT_EQ(rig.fc.controls.step, 10.0);
    rig.fc.controls.step = 0.0005;
    EXPECT_TRUE(rig.fc.action(11));
    EXPECT_EQ(rig.fc.controls.step, 0.1);
    EXPECT_EQ(FocusControl::storedInterval(), 0.1);
    EXPECT_EQ(rig.fc.controls.steps, 100.0);
    rig.fc.controls.step = 2.5;
    rig.fc.action(11);
    EXPECT_EQ(FocusControl::storedInterval(), 2.5);
    EXPECT_EQ(rig.fc.controls.steps, 4.0);
}

// Regression: a step count that made the step finer than the step field shows (0.0 at one
// decimal) left a step of 0 behind, which the series took as 0.001 µm: 1000 steps over 10 µm
// became 10,000 slices, with the step field showing 0.1. The step is then 0.1, as a step typed
// that small is, and the count follows it, so the fields show what the series takes.
TEST(FocusControl, RegressionAStepCountFinerThanTheStepFieldTakesTheStepItShows)
{
    struct Case {
        double start, end, steps;
        double step, count;
        int32_t slices;
    } const cases[] = {
        {0, 10, 1000, 0.1, 100, 100},  // 0.01 µm
        {0, 10, 400, 0.1, 100, 100},   // 0.025 µm
        {5, 0, 200, 0.1, 50, 50},      // a range downwards
        {7, 7, 5, 0.1, 1, 1},          // an empty range has no step to divide
        {0, 10, 3, 3.3, 3, 3},         // a step the field shows stays
    };
    for (const Case& c : cases) {
        FcRig rig;
        rig.fc.controls.withLiveImage = true;
        rig.fc.controls.start = c.start;
        rig.fc.controls.end = c.end;
        rig.fc.controls.steps = c.steps;
        EXPECT_TRUE(rig.fc.action(9));
        EXPECT_EQ(rig.fc.controls.step, c.step) << c.steps << " steps over " << c.start << " to " << c.end;
        EXPECT_EQ(rig.fc.controls.steps, c.count) << c.steps << " steps over " << c.start << " to " << c.end;
        EXPECT_EQ(rig.fc.prepareFocusSeries(FocusControl::SeriesImage::LiveFullFrame, 0).slices, c.slices)
            << c.steps << " steps over " << c.start << " to " << c.end;
    }
}

TEST(FocusControl, ActionsRouteAndAreSwallowedDuringAcquisition)
{
    FcRig rig;
    rig.fc.controls.start = 0;
    rig.fc.controls.end = 10;
    rig.fc.controls.step = 20;
    rig.panel.state = 0x100;
    for (int64_t tag : {1, 3, 5, 9, 11, 34, 40, 50, 51, 150, 999})
        EXPECT_TRUE(rig.fc.action(tag));
    EXPECT_TRUE(rig.drive.isOnline());
    EXPECT_EQ(rig.drive.actions1, 0);
    EXPECT_EQ(rig.panel.toggles, 0);
    EXPECT_EQ(rig.fc.controls.step, 20.0);
    EXPECT_EQ(rig.panel.lastAutofocusTag, 0);

    rig.panel.state = 0;
    EXPECT_TRUE(rig.fc.action(34));
    EXPECT_TRUE(rig.fc.action(40));
    EXPECT_TRUE(rig.fc.action(50));
    EXPECT_TRUE(rig.fc.action(150));
    EXPECT_FALSE(rig.fc.action(999));
    EXPECT_EQ(rig.drive.actions1, 1);
    EXPECT_EQ(rig.drive.lastAction2, 0);
    EXPECT_EQ(rig.panel.toggles, 1);
    EXPECT_EQ(rig.panel.lastAutofocusTag, 150);
    EXPECT_TRUE(rig.fc.action(1));
    EXPECT_FALSE(rig.drive.isOnline());
    EXPECT_TRUE(rig.fc.action(1));
    EXPECT_TRUE(rig.drive.isOnline());

    FocusDrive::setShared(nullptr);
    EXPECT_FALSE(rig.fc.action(34));
    EXPECT_FALSE(rig.fc.slideSetup(3).has_value());
    rig.fc.wheel(5);
    EXPECT_EQ(rig.panel.moved, 0);
}

TEST(FocusControl, CurrentHeightMovesOnLineAndIsTakenOffLine)
{
    FcRig rig;
    rig.drive.origin = 100.0f;
    rig.drive.inverted = true;
    // On line: the move goes through the value cue to the drive value.
    rig.fc.controls.current = -50;
    EXPECT_TRUE(rig.fc.action(3));
    for (int i = 0; i < 500 && rig.drive.movesSeen().empty(); ++i)
        sleepMsec(2);
    ASSERT_EQ(rig.drive.movesSeen().size(), 1u);
    EXPECT_EQ(rig.drive.movesSeen()[0], 150.0f);
    EXPECT_EQ(rig.panel.moved, 1);
    for (int i = 0; i < 500 && rig.drive.valueCue.busy(); ++i)
        sleepMsec(2);
    // The height already held: nothing.
    EXPECT_TRUE(rig.fc.action(3));
    EXPECT_EQ(rig.panel.moved, 1);
    // Off line: the value is taken without a move.
    rig.drive.savePositionNames();
    rig.fc.controls.current = -20;
    rig.fc.action(3);
    EXPECT_EQ(rig.drive.value(), 120.0f);
    EXPECT_EQ(rig.drive.movesSeen().size(), 1u);
    EXPECT_EQ(rig.panel.moved, 2);
}

TEST(FocusControl, WheelClicksAddUpOnTheMoveUnderWay)
{
    FcRig rig;
    rig.drive.gate = true;
    rig.fc.wheel(10);  // base: the current height 0
    ASSERT_TRUE(rig.drive.waitEntered(1));
    EXPECT_EQ(FocusControl::lastWheelTarget(), 10.0);
    for (int i = 0; i < 3; ++i)
        rig.fc.wheel(1);
    EXPECT_EQ(FocusControl::lastWheelTarget(), 13.0);
    rig.drive.release();
    for (int i = 0; i < 500 && rig.drive.valueCue.busy(); ++i)
        sleepMsec(2);
    const auto moves = rig.drive.movesSeen();
    ASSERT_EQ(moves.size(), 2u);  // the burst collapsed into one further move
    EXPECT_EQ(moves[0], 10.0f);
    EXPECT_EQ(moves[1], 13.0f);
    EXPECT_EQ(rig.panel.moved, 4);
    // Idle again: the next click starts from the height reached.
    rig.fc.wheel(-1);
    for (int i = 0; i < 500 && rig.drive.valueCue.busy(); ++i)
        sleepMsec(2);
    EXPECT_EQ(rig.drive.movesSeen().back(), 12.0f);
    // Off line the wheel sets the value without a move.
    rig.drive.savePositionNames();
    rig.fc.wheel(5);
    EXPECT_EQ(rig.drive.value(), 17.0f);
    EXPECT_EQ(rig.drive.movesSeen().size(), 3u);
}

// Regression: the read published the height but left the drive's value where the last move had
// put it, so after the stand's hand switch had moved the focus the wheel went on from the old
// height, taking the focus back there.
TEST(FocusControl, TheWheelGoesOnFromThePositionRead)
{
    FcRig rig;
    rig.panel.realRead = true;
    rig.drive.origin = 10.0f;
    rig.drive.hardware = 52.5;  // the hand switch moved the focus to 42.5 µm above the origin
    rig.fc.idle();
    rig.fc.waitForReads();
    EXPECT_EQ(rig.panel.reads.load(), 1);
    EXPECT_EQ(rig.drive.value(), 52.5f);
    rig.fc.wheel(1);
    for (int i = 0; i < 500 && rig.drive.valueCue.busy(); ++i)
        sleepMsec(2);
    ASSERT_EQ(rig.drive.movesSeen().size(), 1u);
    EXPECT_EQ(rig.drive.movesSeen()[0], 53.5f);
    EXPECT_EQ(FocusControl::lastWheelTarget(), 43.5);
    // A read that gives no position keeps the value.
    rig.drive.noPosition = true;
    rig.fc.idle();
    rig.fc.waitForReads();
    EXPECT_EQ(rig.panel.reads.load(), 2);
    EXPECT_EQ(rig.drive.value(), 53.5f);
}

// Regression: control 3 showed 0 or the last height typed, never where the drive stood, so
// "From = current" and "To = current" put that number into the series.
TEST(FocusControl, TheShownHeightFollowsTheDriveAtEveryIdleTick)
{
    FcRig rig;
    rig.drive.origin = 100.0f;
    rig.drive.inverted = true;
    double shown = NAN;
    int changes = 0;
    rig.fc.currentChanged = [&] {
        shown = rig.fc.controls.current;
        ++changes;
    };
    struct Case {
        float driveValue;
        double height;
    } cases[] = {{70.0f, 30.0}, {100.0f, 0.0}, {112.5f, -12.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        rig.drive.setValueWithoutMove(c.driveValue);  // a move or a read put the drive there
        rig.fc.idle();
        rig.fc.waitForReads();
        EXPECT_EQ(rig.fc.controls.current, c.height);
        EXPECT_EQ(shown, c.height);
    }
    EXPECT_EQ(changes, 3);
    // The same height again tells nobody.
    rig.fc.idle();
    rig.fc.waitForReads();
    EXPECT_EQ(changes, 3);
    // The series' ends come from the height shown.
    rig.drive.setValueWithoutMove(58.0f);
    rig.fc.idle();
    rig.fc.waitForReads();
    EXPECT_TRUE(rig.fc.action(32));
    EXPECT_EQ(rig.fc.controls.start, 42.0);
    rig.drive.setValueWithoutMove(250.0f);
    rig.fc.idle();
    rig.fc.waitForReads();
    EXPECT_TRUE(rig.fc.action(33));
    EXPECT_EQ(rig.fc.controls.end, -150.0);
    // Off line nothing is read and nothing shown anew.
    rig.drive.savePositionNames();
    rig.drive.setValueWithoutMove(90.0f);
    rig.fc.idle();
    EXPECT_EQ(rig.fc.controls.current, -150.0);
    EXPECT_EQ(changes, 5);
}

TEST(FocusControl, IdleReadsOnlyWhenAllowedAndNeverWaitsForTheLock)
{
    struct Case {
        uint32_t state;
        bool readable;
        bool blocked;
        bool lockHeld;
        int reads;
    } cases[] = {
        {0, false, false, false, 1},
        {0x1, false, false, false, 0},
        {0x1 | 0x8, true, false, false, 1},
        {0x4 | 0x8, true, false, false, 1},
        {0x1, true, false, false, 0},      // bit 3 missing
        {0x8, true, false, false, 0},      // neither bit 0 nor bit 2
        {0, false, true, false, 0},        // idle read blocked
        {0, false, false, true, 0},        // a move holds the lock
    };
    for (const Case& c : cases) {
        FcRig rig;
        rig.panel.state = c.state;
        rig.drive.readable = c.readable;
        rig.drive.idleReadBlocked = c.blocked;
        {
            std::atomic<bool> locked{false}, done{false};
            std::thread holder;
            if (c.lockHeld)
                holder = std::thread([&] {
                    std::lock_guard<std::recursive_mutex> h(rig.drive.lockObject());
                    locked = true;
                    while (!done)
                        sleepMsec(1);
                });
            while (c.lockHeld && !locked)
                sleepMsec(1);
            rig.fc.idle();
            rig.fc.waitForReads();
            done = true;
            if (holder.joinable())
                holder.join();
        }
        SCOPED_TRACE(c.state);
        EXPECT_EQ(rig.panel.reads.load(), c.reads);
        EXPECT_EQ(rig.drive.idles, 1);
    }
    FcRig off;
    off.drive.savePositionNames();
    off.fc.idle();
    EXPECT_EQ(off.drive.idles, 0);
}

TEST(FocusControl, ControlsShowTheDriveState)
{
    FcRig rig;
    rig.drive.variable = true;
    int changes = 0;
    rig.fc.controlsChanged = [&] { ++changes; };
    rig.fc.updateControls();
    EXPECT_TRUE(rig.fc.controls.online);
    EXPECT_TRUE(rig.fc.controls.variableExposureEnabled);
    EXPECT_TRUE(rig.fc.controls.formulaShown);
    EXPECT_EQ(changes, 1);
    rig.fc.windowOpen = false;
    rig.drive.variable = false;
    rig.fc.updateControls();
    EXPECT_TRUE(rig.fc.controls.variableExposureEnabled);
    EXPECT_EQ(changes, 1);
}

// A refresh of the focus control reaches the autofocus box it shows, while its window is open:
// the box's buttons go grey when the camera turns busy and the image-based method would take
// frames from it.
TEST(FocusControl, RefreshReachesTheAutofocusBoxWhileTheWindowIsOpen)
{
    FcRig rig;
    Pref(QStringLiteral("Autofocus_method")).setValue(2);
    struct Camera : AutofocusBox::Panel {
        uint32_t acquisitionState() const override { return state; }
        uint32_t state = 0;
    } camera;
    Autofocus af;
    AutofocusBox box(&af, &camera);
    rig.fc.updateAutofocusBox = [&] { box.updateControls(); };
    rig.fc.updateControls();
    EXPECT_TRUE(box.controls.runEnabled);
    camera.state = 0x1;
    rig.fc.updateControls();
    EXPECT_FALSE(box.controls.runEnabled);
    EXPECT_FALSE(box.controls.keepEnabled);
    rig.fc.windowOpen = false;
    camera.state = 0;
    rig.fc.updateControls();
    EXPECT_FALSE(box.controls.runEnabled) << "a closed window refreshes nothing";
    rig.fc.updateAutofocusBox = nullptr;
}

TEST(FocusControl, CalibrationFromThePowerJustSetAtTheCurrentHeight)
{
    FcRig rig;
    Pref(QStringLiteral("FocusControlExposeAdjustAlpha")).setValue(10.0);
    Pref(QStringLiteral("FocusControlExposeAdjustLambda")).setValue(100.0);
    rig.fc.controls.current = 0;
    rig.fc.controls.start = 0;
    rig.fc.controls.end = 100;
    EXPECT_EQ(rig.fc.calibrateExposeAdjust(30.0), kNoErr);
    EXPECT_NEAR(ExposeAdjust::beta(), 20.0, 1e-6);
    const auto [from, to] = FocusControl::exposeAdjustLevels();
    EXPECT_NEAR(from, 30.0, 1e-4);
    EXPECT_NEAR(to, 10.0 + 20.0 * std::exp(1.0), 1e-4);
    Pref(QStringLiteral("FocusControlExposeAdjustLambda")).setValue(0.0);
    EXPECT_EQ(rig.fc.calibrateExposeAdjust(40.0), kErrGeneral);
    EXPECT_NEAR(ExposeAdjust::beta(), 20.0, 1e-6);
}

// The mirror rig's calibration reads the current height and the range from controls 3, 5 and 7:
// with α = 10, λ = 100, z = 0 and the level 30, β = 20 and the range levels 30 and 10 + 20 e;
// the power plot is told of β and of the range.
TEST(FocusControl, CalibrationReadsHeightAndRangeFromTheControls)
{
    FcRig rig;
    int told = 0;
    rig.fc.exposeAdjust.plotChanged = [&told] { ++told; };
    Pref(QStringLiteral("FocusControlExposeAdjustAlpha")).setValue(10.0);
    Pref(QStringLiteral("FocusControlExposeAdjustLambda")).setValue(100.0);
    rig.fc.controls.current = 0;
    rig.fc.controls.start = 0;
    rig.fc.controls.end = 100;
    EXPECT_EQ(rig.fc.currentZ(), 0.0f);
    EXPECT_EQ(rig.fc.rangeToZ(), 100.0f);
    ASSERT_EQ(rig.fc.calibrateExposeAdjust(30), 0);
    EXPECT_NEAR(FocusControl::exposeAdjustBeta(), 20.0, 1e-6);
    EXPECT_NEAR(FocusControl::exposeAdjustAlpha(), 10.0, 1e-6);
    EXPECT_NEAR(FocusControl::exposeAdjustLambda(), 100.0, 1e-6);
    EXPECT_NEAR(FocusControl::exposeAdjustLevels().first, 30.0, 1e-5);
    EXPECT_NEAR(FocusControl::exposeAdjustLevels().second, 10.0 + 20.0 * std::exp(1.0), 1e-3);
    EXPECT_EQ(told, 2);
    rig.fc.setExposeAdjustRange({1.5, 2.5});
    EXPECT_EQ(FocusControl::exposeAdjustLevels(), std::make_pair(1.5, 2.5));
    rig.fc.setExposeAdjustBeta(0.25);
    EXPECT_EQ(FocusControl::exposeAdjustBeta(), 0.25);
    EXPECT_EQ(told, 4);
}
