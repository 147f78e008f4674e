// The autofocus against a simulated focus drive and camera: the focus measures on synthetic
// frames, the narrowing search, the offset between the user's plane and the found focus,
// failures, and runs that must not overlap.
#include <gtest/gtest.h>

#include "devices/Autofocus.h"
#include "devices/AutofocusBox.h"
#include "core/pref.h"
#include "core/timerT.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

FocusFrame frameOf(int type, int w, int h, const void* p) { return FocusFrame{type, w, h, p}; }

// Direct sums over an area of doubles, written as the definitions read.
double nvOf(const std::vector<double>& v)
{
    double s = 0, s2 = 0;
    for (double x : v) {
        s += x;
        s2 += x * x;
    }
    return (s2 - s * s / double(v.size())) / s;
}

double acOf(const std::vector<std::vector<double>>& rows)
{
    double a = 0;
    for (const auto& r : rows)
        for (size_t x = 0; x + 2 < r.size(); ++x)
            a += r[x] * r[x + 1] - r[x] * r[x + 2];
    return a;
}

class FocusTestDrive : public FocusDrive {
public:
    FocusTestDrive() { connect(); }
    float minValue() const override { return -1000.0f; }
    float maxValue() const override { return 1000.0f; }
    int64_t setDeviceValue(float v, float) override
    {
        moves.push_back(v);
        return failAt >= 0 && int(moves.size()) == failAt ? 268 : 0;
    }
    std::vector<float> moves;
    int failAt = -1;
};

// A camera whose frame scores by where the focus is: a peak at `best`.
class Camera : public Autofocus::Camera {
public:
    statusT prepare() override { return prepareStatus; }
    statusT beginExposure() override
    {
        if (++inExposure > 1)
            overlapped = true;
        return 0;
    }
    statusT capture() override
    {
        ++frames;
        if (frames == failFrame)
            return 260;
        const double z = FocusDrive::shared()->value();
        if (!scoreTable.empty()) {
            pixels = {0, 0, uint16_t(scoreTable[size_t(frames - 1) % scoreTable.size()] + 10), 0};
        } else {
            const double contrast = 1000.0 / (1.0 + (z - best) * (z - best));
            pixels = {uint16_t(100), uint16_t(100 + contrast), uint16_t(100), uint16_t(100 + contrast)};
        }
        sleepMsec(1);
        return 0;
    }
    statusT endExposure() override
    {
        --inExposure;
        return 0;
    }
    void abortCapture() override
    {
        --inExposure;
        ++aborted;
    }
    FocusFrame frame() const override { return frameOf(2, 4, 1, pixels.data()); }
    statusT restFilter() override
    {
        ++filterRests;
        return 0;
    }
    std::vector<uint16_t> pixels{0, 0, 0, 0};
    std::vector<double> scoreTable;
    double best = 0.0;
    statusT prepareStatus = 0;
    int frames = 0;
    int failFrame = -1;
    int aborted = 0;
    int filterRests = 0;
    std::atomic<int> inExposure{0};
    std::atomic<bool> overlapped{false};
};

struct FocusRig {
    FocusTestDrive drive;
    Camera camera;
    Autofocus af;
    FocusRig()
    {
        FocusDrive::setShared(&drive);
        Pref(QStringLiteral("Autofocus_method")).setValue(2);
        af.camera = &camera;
        af.minimalRange = 0.4;
        af.startingRange = 10.0;
    }
    ~FocusRig() { FocusDrive::setShared(nullptr); }
};

} // namespace

TEST(FocusMeasure, NormalisedVarianceAndAutocorrelationOfKnownFrames)
{
    const uint8_t u8[] = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(focusMeasure(2, 1, frameOf(1, 4, 1, u8)), (30.0 - 25.0) / 10.0);
    EXPECT_DOUBLE_EQ(focusMeasure(3, 1, frameOf(1, 4, 1, u8)), (1 * 2 + 2 * 3) - (1 * 3 + 2 * 4));
    // Signed samples keep their sign: 0xFF counts as −1.
    const uint8_t s8[] = {0xFF, 3, 0xFE, 5};
    EXPECT_DOUBLE_EQ(focusMeasure(2, 1, frameOf(7, 4, 1, s8)), nvOf({-1, 3, -2, 5}));
    EXPECT_DOUBLE_EQ(focusMeasure(3, 1, frameOf(7, 4, 1, s8)), acOf({{-1, 3, -2, 5}}));
    const int16_t s16[] = {-300, 200, 100, 700, -5, 9};
    EXPECT_DOUBLE_EQ(focusMeasure(3, 1, frameOf(3, 3, 2, s16)), acOf({{-300, 200, 100}, {700, -5, 9}}));
    const float f[] = {0.5f, 1.5f, 2.5f};
    EXPECT_DOUBLE_EQ(focusMeasure(2, 1, frameOf(6, 3, 1, f)), nvOf({0.5, 1.5, 2.5}));
}

TEST(FocusMeasure, FlatFramesOddTypesAndTinyAreasScoreZero)
{
    const std::vector<uint16_t> flat(12 * 9, 700);
    for (int type : {2, 4, 5})
        for (int method : {2, 3})
            EXPECT_DOUBLE_EQ(focusMeasure(method, 1, frameOf(type, 12, 9, flat.data())), 0.0);
    const uint8_t u8[] = {1, 9, 1, 9};
    for (int type : {0, 8, 9, -1})
        EXPECT_EQ(focusMeasure(2, 1, frameOf(type, 4, 1, u8)), 0.0) << type;
    EXPECT_EQ(focusMeasure(4, 1, frameOf(1, 4, 1, u8)), 0.0);      // no such method
    EXPECT_EQ(focusMeasure(3, 1, frameOf(1, 2, 2, u8)), 0.0);      // narrower than 3 columns
    EXPECT_EQ(focusMeasure(2, 2, frameOf(1, 2, 2, u8)), 0.0);      // the central third is empty
    const uint8_t zeros[4] = {};
    EXPECT_EQ(focusMeasure(2, 1, frameOf(1, 4, 1, zeros)), 0.0);   // sums to 0: no contrast
}

TEST(FocusMeasure, CentralThirdIsTheAreaFromRowHColumnWThird)
{
    // 12 × 9: the 4 × 3 area from row 3, column 4; everything else is large noise that must not
    // count.
    std::vector<uint16_t> px(12 * 9);
    std::vector<std::vector<double>> rows;
    std::vector<double> all;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = y >= 3 && y < 6 && x >= 4 && x < 8;
            px[size_t(y * 12 + x)] = uint16_t(inside ? 10 + (x * 7 + y * 3) % 11 : 60000 - x * 100);
        }
    for (int y = 3; y < 6; ++y) {
        rows.emplace_back();
        for (int x = 4; x < 8; ++x) {
            rows.back().push_back(px[size_t(y * 12 + x)]);
            all.push_back(px[size_t(y * 12 + x)]);
        }
    }
    EXPECT_DOUBLE_EQ(focusMeasure(2, 2, frameOf(2, 12, 9, px.data())), nvOf(all));
    EXPECT_DOUBLE_EQ(focusMeasure(3, 2, frameOf(2, 12, 9, px.data())), acOf(rows));
    // A negative size (a flipped sub-region) measures as its absolute value.
    EXPECT_DOUBLE_EQ(focusMeasure(2, 2, frameOf(2, -12, 9, px.data())), nvOf(all));
}

TEST(Autofocus, SearchNarrowsInThreePassesAndEndsAtTheBestStep)
{
    FocusRig rig;
    rig.camera.best = 3.7;
    ASSERT_EQ(rig.af.init(), 0);
    ASSERT_EQ(rig.af.search(), 0);
    const auto& m = rig.drive.moves;
    ASSERT_EQ(m.size(), 19u);  // three passes of six, then the best point
    const double steps[] = {4.0, 1.0, 0.25};
    for (int pass = 0; pass < 3; ++pass)
        for (int i = 1; i < 6; ++i)
            EXPECT_NEAR(m[size_t(pass * 6 + i)] - m[size_t(pass * 6 + i - 1)], steps[pass], 1e-5);
    // Pass 1 scans −10 … 10 and picks 2 (the step nearest 3.7), pass 2 scans −0.5 … 4.5 and
    // picks 3.5, pass 3 scans 2.875 … 4.125 → 3.625.
    EXPECT_FLOAT_EQ(m[0], -10.0f);
    EXPECT_FLOAT_EQ(m[6], -0.5f);
    EXPECT_FLOAT_EQ(m[12], 2.875f);
    EXPECT_FLOAT_EQ(m.back(), 3.625f);
    EXPECT_EQ(rig.camera.frames, 19);
    EXPECT_EQ(rig.camera.filterRests, 1);
}

TEST(Autofocus, FirstMaximumWinsAndNoPositiveScorePicksTheLowestStep)
{
    struct Case {
        int method;
        std::vector<double> scores;
        float expected;
    };
    // Frames {0, 0, s + 10, 0} under the autocorrelation score 0 − 0 = 0 for every s; under the
    // normalised variance they score (s+10)·3/4: rising with s.
    const Case cases[] = {{2, {5, 9, 9, 3, 1, 0}, -6.0f}, {3, {5, 9, 9, 3, 1, 0}, -10.0f}};
    for (const Case& c : cases) {
        FocusRig rig;
        Pref(QStringLiteral("Autofocus_method")).setValue(c.method);
        rig.camera.scoreTable = c.scores;
        rig.af.minimalRange = 5.0;  // one pass
        ASSERT_EQ(rig.af.init(), 0);
        ASSERT_EQ(rig.af.search(), 0);
        ASSERT_EQ(rig.drive.moves.size(), 7u);
        EXPECT_FLOAT_EQ(rig.drive.moves.back(), c.expected) << c.method;
    }
}

TEST(Autofocus, RangeAtTheMinimumTakesOneFrameWhereTheFocusIs)
{
    FocusRig rig;
    rig.drive.moveToValue(2.5f, false, 0);
    rig.drive.moves.clear();
    rig.af.startingRange = rig.af.minimalRange;
    ASSERT_EQ(rig.af.init(), 0);
    EXPECT_EQ(rig.af.search(), 0);
    EXPECT_TRUE(rig.drive.moves.empty());  // already there: no drive traffic
    EXPECT_EQ(rig.camera.frames, 1);
}

TEST(Autofocus, MeasuringRunRecordsTheOffsetAndKeepingRunAppliesIt)
{
    FocusRig rig;
    rig.camera.best = 3.0;
    rig.af.minimalRange = 2.0;
    rig.af.startingRange = 5.0;  // one pass: steps of 2 from the centre − 5
    rig.af.run(false, true);
    EXPECT_FALSE(rig.af.recalibrate);
    EXPECT_NEAR(rig.af.offset, -3.0, 1e-5);
    EXPECT_NEAR(rig.drive.value(), 0.0, 1e-5);  // back at the user's plane

    // The specimen drifted: the focus is now best at 5.0, the user's plane at 1.0.
    rig.camera.best = 5.0;
    rig.drive.moveToValue(1.0f, false, 0);
    rig.drive.moves.clear();
    rig.af.run(false, true);
    EXPECT_NEAR(rig.drive.moves.front(), 4.0f, 1e-5);  // first to the expected focus
    EXPECT_NEAR(rig.drive.value(), 2.0f, 1e-5);         // then the found focus plus the offset
    EXPECT_NEAR(rig.af.offset, -3.0, 1e-5);
}

TEST(Autofocus, FailedFrameEndsTheRunAndAsksForRecalibration)
{
    FocusRig rig;
    rig.camera.failFrame = 3;
    std::atomic<statusT> ended{-1};
    rig.af.runEnded = [&](statusT st) { ended = st; };
    rig.af.run(true, true);
    qvRunMainQueueUntil([&] { return ended.load() != -1; }, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC));
    EXPECT_EQ(ended.load(), 260);
    EXPECT_TRUE(rig.af.recalibrate);
    EXPECT_EQ(rig.af.offset, 0.0);
    EXPECT_EQ(rig.drive.moves.size(), 3u);  // stopped where the failure happened
    EXPECT_EQ(rig.camera.aborted, 1);
    EXPECT_EQ(rig.camera.filterRests, 1);
    EXPECT_EQ(rig.camera.inExposure.load(), 0);
}

TEST(Autofocus, WithoutFocusDriveNothingRuns)
{
    Autofocus af;
    EXPECT_EQ(af.init(), 270);
    EXPECT_EQ(af.perform(true), 270);
    EXPECT_FALSE(af.initialised);
}

TEST(Autofocus, StoredZeroDriftMethodFallsBackWithoutTheUnit)
{
    FocusRig rig;
    Pref(QStringLiteral("Autofocus_method")).setValue(1);
    ASSERT_EQ(rig.af.init(), 0);
    EXPECT_EQ(rig.af.method, 2);
    qvDrainMainQueue();
    EXPECT_EQ(Pref(QStringLiteral("Autofocus_method")).value().toInt(), 2);
}

// A drive that has lost its position (it answers none) gives the focus no height to go to: a
// keeping run and a measuring run both end with 256 before any move reaches the drive, and the
// next run measures again.
TEST(Autofocus, FocusWithoutAPositionEndsTheRunBeforeAnyMove)
{
    struct LostDrive : FocusTestDrive {
        double rawPosition() override { return NAN; }
    };
    LostDrive drive;
    FocusDrive::setShared(&drive);
    Pref(QStringLiteral("Autofocus_method")).setValue(2);
    Camera camera;
    Autofocus af;
    af.camera = &camera;
    ASSERT_EQ(af.init(), 0);
    af.recalibrate = false;
    af.offset = -3.0;
    EXPECT_EQ(af.perform(false), 256);
    EXPECT_TRUE(drive.moves.empty());
    EXPECT_TRUE(af.recalibrate);
    EXPECT_EQ(af.perform(true), 256);
    EXPECT_TRUE(drive.moves.empty());
    EXPECT_EQ(camera.frames, 0);
    EXPECT_EQ(af.offset, 0.0);
    FocusDrive::setShared(nullptr);
    qvDrainMainQueue();
}

TEST(Autofocus, TwoRunsNeverDriveTheFocusAtOnce)
{
    FocusRig rig;
    rig.camera.best = 1.0;
    rig.af.run(true, false);
    rig.af.run(true, false);
    rig.af.run(true, true);
    qvRunMainQueueUntil([] { return false; }, dispatch_time(DISPATCH_TIME_NOW, 300 * NSEC_PER_MSEC));
    EXPECT_FALSE(rig.camera.overlapped.load());
    EXPECT_EQ(rig.camera.frames, 3 * 19);
}

TEST(Autofocus, ChoosingAnotherMethodAsksForANewCalibration)
{
    FocusRig rig;
    rig.camera.best = 3.0;
    rig.af.minimalRange = 2.0;
    rig.af.startingRange = 5.0;
    rig.af.run(false, true);
    ASSERT_FALSE(rig.af.recalibrate);
    ASSERT_NE(rig.af.offset, 0.0);
    EXPECT_FALSE(rig.af.selectMethod(2));  // the current method: nothing changes
    EXPECT_FALSE(rig.af.recalibrate);
    EXPECT_NE(rig.af.offset, 0.0);
    EXPECT_TRUE(rig.af.selectMethod(3));
    EXPECT_TRUE(rig.af.recalibrate);
    EXPECT_EQ(rig.af.offset, 0.0);
    qvDrainMainQueue();
    EXPECT_EQ(Pref(QStringLiteral("Autofocus_method")).value().toInt(), 3);
    EXPECT_EQ(Autofocus::statusText(0), "Autofocusing");
    EXPECT_EQ(Autofocus::statusText(270), "error: 270");
}

TEST(Autofocus, CameraThatCannotBePreparedEndsTheSearchWithTheFilterAtRest)
{
    FocusRig rig;
    rig.camera.prepareStatus = 263;
    ASSERT_EQ(rig.af.init(), 0);
    EXPECT_EQ(rig.af.search(), 263);
    EXPECT_TRUE(rig.drive.moves.empty());
    EXPECT_EQ(rig.camera.frames, 0);
    EXPECT_EQ(rig.camera.filterRests, 1);
}

// Redisplays and end reports that a run posted to the main queue ran after the autofocus (and
// its camera) had gone: the next test's drain of the main queue called into a freed camera.
TEST(Autofocus, PostedRedisplaysAndReportsOfAGoneAutofocusDoNothing)
{
    struct CountingCamera : Camera {
        void redisplay() override { ++redisplays; }
        int redisplays = 0;
    };
    CountingCamera camera;
    int reports = 0;
    {
        FocusTestDrive drive;
        FocusDrive::setShared(&drive);
        Pref(QStringLiteral("Autofocus_method")).setValue(2);
        Autofocus af;
        af.camera = &camera;
        af.minimalRange = 0.4;
        af.startingRange = 10.0;
        af.runEnded = [&](statusT) { ++reports; };
        af.run(true, true);
        FocusDrive::setShared(nullptr);
    }
    EXPECT_GT(camera.frames, 0);
    qvRunMainQueueUntil([] { return false; }, dispatch_time(DISPATCH_TIME_NOW, 50 * NSEC_PER_MSEC));
    EXPECT_EQ(camera.redisplays, 0);
    EXPECT_EQ(reports, 0);
}

// ---- The autofocus box and its configuration dialogs ----------------------------------------

namespace {

struct BoxPanel : AutofocusBox::Panel {
    uint32_t acquisitionState() const override { return state; }
    bool sequenceAutofocus() const override { return sequence; }
    void setSequenceAutofocus(bool on) override { sequence = on; }
    int32_t sequenceAutofocusInterval() const override { return interval; }
    void setSequenceAutofocusInterval(int32_t s) override { interval = s; }
    uint32_t state = 0;
    bool sequence = false;
    int32_t interval = 30;
};

// Stands for the dialogs: answers OK or Cancel after doing what a user would.
struct ScriptedShower : AutofocusBox::ConfigShower {
    statusT searchDialog(AutofocusBox::SearchSettings& s) override
    {
        seen = s;
        ++searchOpened;
        if (ok)
            s = typed;
        return ok ? 0 : 257;
    }
    statusT zeroDriftDialog(AutofocusBox& box) override
    {
        ++zeroDriftOpened;
        tableWhenOpened = AutofocusBox::zeroDriftTable();
        box.chooseObjective(choose);
        return ok ? 0 : 257;
    }
    bool ok = true;
    AutofocusBox::SearchSettings seen, typed;
    int64_t choose = 0;
    int searchOpened = 0, zeroDriftOpened = 0;
    int64_t tableWhenOpened = -1;
};

struct ShowerInstalled {
    explicit ShowerInstalled(AutofocusBox::ConfigShower* s) { AutofocusBox::setConfigShower(s); }
    ~ShowerInstalled() { AutofocusBox::setConfigShower(nullptr); }
};

} // namespace

TEST(AutofocusBox, ControlsFollowMethodOffsetCalibrationAndTheCamera)
{
    FocusRig rig;
    BoxPanel panel;
    AutofocusBox box(&rig.af, &panel);
    box.updateControls();
    const AutofocusBox::Controls& c = box.controls;
    // No zero-drift unit: the two image-based methods only, normalised variance chosen.
    ASSERT_EQ(c.methods.size(), 2u);
    EXPECT_EQ(c.methods[0].tag, 2);
    EXPECT_EQ(c.methods[0].title, "normalized variance (suitable to transmit optics)");
    EXPECT_EQ(c.methods[1].tag, 3);
    EXPECT_EQ(c.methods[1].title, "autocorelation (suitable to fluorescence)");
    EXPECT_EQ(c.selectedMethod, 2);
    EXPECT_EQ(c.configTooltip, "Conditions for software autofocus are selected.");
    EXPECT_TRUE(c.runEnabled);
    EXPECT_FALSE(c.keepEnabled);  // nothing calibrated yet
    EXPECT_FALSE(c.resetEnabled);
    EXPECT_EQ(c.interval, 30);

    struct Case {
        int64_t method;
        bool hasUnit, recalibrate;
        uint32_t state;
        double offset;
        bool run, keep, reset;
    };
    const Case cases[] = {
        {2, false, false, 0, -3.0, true, true, true},
        {2, false, false, 0x1, -3.0, false, false, true},   // the camera is busy
        {3, false, true, 0x8, 0.0, false, false, false},
        {1, true, false, 0x1, 2.0, true, true, true},       // the unit needs no frames
        {1, true, true, 0, 0.0, true, false, false},
    };
    for (const Case& k : cases) {
        rig.af.method = k.method;
        rig.af.hasZeroDriftUnit = k.hasUnit;
        rig.af.recalibrate = k.recalibrate;
        rig.af.offset = k.offset;
        panel.state = k.state;
        box.controls.status = QStringLiteral("Autofocusing");
        box.updateControls();
        EXPECT_EQ(c.runEnabled, k.run) << k.method << " " << k.state;
        EXPECT_EQ(c.keepEnabled, k.keep) << k.method << " " << k.state;
        EXPECT_EQ(c.resetEnabled, k.reset);
        EXPECT_EQ(c.methods.size(), k.hasUnit ? 3u : 2u);
        EXPECT_EQ(c.methods.front().title, k.hasUnit ? "ZDC" : "normalized variance (suitable to transmit optics)");
        EXPECT_EQ(c.selectedMethod, k.method);
        EXPECT_EQ(c.status.isEmpty(), k.recalibrate) << "a calibration to come clears the status";
    }
    EXPECT_EQ(c.configTooltip, "Glass-bottom surface searching range can be set by pressing the config button.");
}

TEST(AutofocusBox, WithoutFocusDriveTheBoxStaysAsItIsAndARunShowsError270)
{
    Autofocus af;
    BoxPanel panel;
    AutofocusBox box(&af, &panel);
    box.controls.status = QStringLiteral("old");
    box.updateControls();
    EXPECT_TRUE(box.controls.methods.empty());
    EXPECT_EQ(box.controls.status, "old");
    std::atomic<bool> ended{false};
    box.controlsChanged = [&] {
        if (!box.controls.busy && box.controls.statusRed)
            ended = true;
    };
    EXPECT_TRUE(box.handleControl(102));
    qvRunMainQueueUntil([&] { return ended.load(); }, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC));
    EXPECT_EQ(box.controls.status, "error: 270");
    EXPECT_TRUE(box.controls.statusRed);
    EXPECT_FALSE(box.controls.busy);
}

TEST(AutofocusBox, RunsShowSeekingThenTheirResultAndGreyTheBoxMeanwhile)
{
    FocusRig rig;
    BoxPanel panel;
    AutofocusBox box(&rig.af, &panel);
    rig.camera.best = 3.0;
    rig.af.minimalRange = 2.0;
    rig.af.startingRange = 5.0;
    box.updateControls();
    std::vector<std::pair<bool, QString>> shown;
    box.controlsChanged = [&] { shown.emplace_back(box.controls.busy, box.controls.status); };
    // 102 measures the offset and the run goes on without waiting.
    EXPECT_TRUE(box.handleControl(102));
    qvRunMainQueueUntil([&] { return !shown.empty() && !shown.back().first && shown.back().second == "Autofocusing"; },
                        dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC));
    ASSERT_GE(shown.size(), 3u);
    EXPECT_FALSE(shown[0].first) << "102 greys out at once";
    EXPECT_TRUE(shown[1].first);
    EXPECT_EQ(shown[1].second, "Seeking..");
    EXPECT_EQ(box.controls.status, "Autofocusing");
    EXPECT_FALSE(box.controls.statusRed);
    EXPECT_NEAR(rig.af.offset, -3.0, 1e-5);
    EXPECT_TRUE(box.controls.keepEnabled);
    EXPECT_TRUE(box.controls.resetEnabled);
    // 104 keeps the offset: first to the expected focus.
    rig.drive.moves.clear();
    shown.clear();
    EXPECT_TRUE(box.handleControl(104));
    qvRunMainQueueUntil([&] { return !shown.empty() && !shown.back().first && shown.back().second == "Autofocusing"; },
                        dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC));
    ASSERT_FALSE(rig.drive.moves.empty());
    EXPECT_NEAR(rig.drive.moves.front(), 3.0f, 1e-5);
    EXPECT_NEAR(rig.af.offset, -3.0, 1e-5);
    // 103 resets the offset and greys itself.
    EXPECT_TRUE(box.handleControl(103));
    EXPECT_EQ(rig.af.offset, 0.0);
    EXPECT_FALSE(box.controls.resetEnabled);
}

TEST(AutofocusBox, SwitchesIntervalMethodHelpAndUnhandledTags)
{
    FocusRig rig;
    BoxPanel panel;
    AutofocusBox box(&rig.af, &panel);
    QString help;
    box.openHelp = [&](const QString& page) { help = page; };
    box.updateControls();
    EXPECT_TRUE(box.handleControl(106, 1));
    EXPECT_EQ(rig.af.beforeFullFrame, 1);
    EXPECT_TRUE(box.handleControl(106, 0));
    EXPECT_EQ(rig.af.beforeFullFrame, 0);
    EXPECT_TRUE(box.handleControl(107, 1));
    EXPECT_TRUE(panel.sequence);
    EXPECT_TRUE(box.handleControl(108, 45));
    EXPECT_EQ(panel.interval, 45);
    EXPECT_TRUE(box.handleControl(108, NAN));
    EXPECT_EQ(panel.interval, 45) << "a field that is not a number changes nothing";
    EXPECT_TRUE(box.handleControl(111));
    EXPECT_EQ(help, "imaging.html#autofocus");
    for (int64_t tag : {100, 101, 109, 112, 199})
        EXPECT_FALSE(box.handleControl(tag)) << tag;
    // While the panel blocks the focus-control actions, clicks are taken and do nothing.
    panel.state = 0x100;
    EXPECT_TRUE(box.handleControl(106, 1));
    EXPECT_EQ(rig.af.beforeFullFrame, 0);
    EXPECT_TRUE(box.handleControl(108, 99));
    EXPECT_EQ(panel.interval, 45);
    panel.state = 0;
    // Choosing the current method keeps the offset; another one resets it and asks to calibrate.
    rig.af.offset = -2.0;
    rig.af.recalibrate = false;
    EXPECT_TRUE(box.handleControl(110, 2));
    EXPECT_EQ(rig.af.offset, -2.0);
    EXPECT_TRUE(box.handleControl(110, 3));
    EXPECT_EQ(rig.af.offset, 0.0);
    EXPECT_TRUE(rig.af.recalibrate);
    EXPECT_EQ(box.controls.selectedMethod, 3);
    EXPECT_FALSE(box.controls.keepEnabled);
    qvDrainMainQueue();
}

TEST(AutofocusBox, SearchSettingsDialogTakesPositiveRangesOnOkOnly)
{
    FocusRig rig;
    BoxPanel panel;
    AutofocusBox box(&rig.af, &panel);
    ScriptedShower shower;
    ShowerInstalled installed(&shower);
    rig.af.region = 1;
    rig.af.minimalRange = 0.4;
    rig.af.startingRange = 10.0;
    shower.typed = {2, 0.8, 25.0};
    shower.ok = false;
    EXPECT_EQ(box.handleControl(105) ? box.configDialog() : -1, 257);  // 105 opens it; so does the call
    EXPECT_EQ(shower.searchOpened, 2);
    EXPECT_EQ(shower.seen.region, 1);
    EXPECT_EQ(shower.seen.minimalRange, 0.4);
    EXPECT_EQ(shower.seen.startingRange, 10.0);
    EXPECT_EQ(rig.af.region, 1);
    EXPECT_EQ(rig.af.startingRange, 10.0);
    shower.ok = true;
    EXPECT_EQ(box.configDialog(), 0);
    EXPECT_EQ(rig.af.region, 2);
    EXPECT_EQ(rig.af.minimalRange, 0.8);
    EXPECT_EQ(rig.af.startingRange, 25.0);
    // A range of 0, below 0 or not a number would never end the narrowing: the old one stays.
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        shower.typed = {1, bad, bad};
        EXPECT_EQ(box.configDialog(), 0);
        EXPECT_EQ(rig.af.region, 1);
        EXPECT_EQ(rig.af.minimalRange, 0.8) << bad;
        EXPECT_EQ(rig.af.startingRange, 25.0) << bad;
        rig.af.region = 2;
    }
}

TEST(AutofocusBox, ZeroDriftDialogStoresTheObjectiveAndCancelPutsTheOldOneBack)
{
    FocusRig rig;
    BoxPanel panel;
    AutofocusBox box(&rig.af, &panel);
    ScriptedShower shower;
    ShowerInstalled installed(&shower);
    rig.af.initialised = true;
    rig.af.hasZeroDriftUnit = true;
    rig.af.method = 1;
    UserDefault(QStringLiteral("OlympusZDCAFTBL")).setValue(QVariant());
    Pref(QStringLiteral("Autofocus_ZDC_upwardSearchRangeUm")).setValue(QVariant());
    Pref(QStringLiteral("Autofocus_ZDC_downwardSearchRangeUm")).setValue(QVariant());
    shower.choose = 58;
    shower.ok = false;
    EXPECT_EQ(box.configDialog(), 257);
    EXPECT_EQ(shower.zeroDriftOpened, 1);
    EXPECT_EQ(shower.searchOpened, 0);
    EXPECT_EQ(shower.tableWhenOpened, 19);
    EXPECT_EQ(AutofocusBox::zeroDriftTable(), 19);
    // The search ranges got their defaults stored when the dialog opened.
    EXPECT_EQ(Pref(QStringLiteral("Autofocus_ZDC_upwardSearchRangeUm")).value().toInt(), 100);
    EXPECT_EQ(Pref(QStringLiteral("Autofocus_ZDC_downwardSearchRangeUm")).value().toInt(), 300);
    shower.ok = true;
    EXPECT_EQ(box.configDialog(), 0);
    EXPECT_EQ(AutofocusBox::zeroDriftTable(), 58);
    shower.choose = 30;
    shower.ok = false;
    EXPECT_EQ(box.configDialog(), 257);
    EXPECT_EQ(AutofocusBox::zeroDriftTable(), 58);
}

TEST(AutofocusBox, ObjectiveTableOfTheZeroDriftUnit)
{
    const auto& t = AutofocusBox::zeroDriftObjectives();
    ASSERT_EQ(t.size(), 43u);
    struct Row {
        size_t index;
        const char* title;
        int32_t table;
    };
    const Row rows[] = {{0, "LCPLFL 20X", 75},      {4, "PLAPO 100X O", 31},  {18, "UPLAPO 60X W/IR", 42},
                        {24, "PLAPO 60X OTIRFM", 70}, {29, "UPLSAPO 40X 2", 47}, {39, "UPLFLN 100X OI", 58},
                        {42, "LUCPLFLN 60X", 79}};
    for (const Row& r : rows) {
        EXPECT_STREQ(t[r.index].title, r.title);
        EXPECT_EQ(t[r.index].table, r.table) << r.title;
    }
}

namespace {

// A panel that keeps the autofocus settings of its stored record, as a camera panel does: its
// full-frame acquisition asks its own flag, its runs search with its own ranges and area.
struct StoringPanel : BoxPanel {
    void loadAutofocusSettings(Autofocus& af) const override
    {
        af.beforeFullFrame = beforeFullFrame ? 1 : 0;
        af.minimalRange = minimalRange;
        af.startingRange = startingRange;
        af.region = region;
    }
    void storeAutofocusSettings(const Autofocus& af) override
    {
        beforeFullFrame = af.beforeFullFrame != 0;
        minimalRange = af.minimalRange;
        startingRange = af.startingRange;
        region = af.region;
    }
    bool beforeFullFrame = true;
    double minimalRange = 2.0;
    double startingRange = 5.0;
    int32_t region = 2;
};

} // namespace

// The switch and the configuration act on the panel's own settings, and the box's runs search
// with them: a panel stored with the flag on and ranges 2 / 5 shows the switch on, the switch
// turns the panel's flag off, the dialog opens on the panel's values and its OK reaches the
// panel, and a run from the box first steps to the focus minus the panel's starting range.
TEST(AutofocusBox, SwitchConfigurationAndRunsUseThePanelsStoredSettings)
{
    FocusRig rig;
    StoringPanel panel;
    AutofocusBox box(&rig.af, &panel);
    ScriptedShower shower;
    ShowerInstalled installed(&shower);
    box.updateControls();
    EXPECT_TRUE(box.controls.beforeFullFrame) << "the switch shows the panel's stored flag";
    EXPECT_TRUE(box.handleControl(106, 0));
    EXPECT_FALSE(panel.beforeFullFrame) << "the panel's full frames no longer run the autofocus";
    EXPECT_TRUE(box.handleControl(106, 1));
    EXPECT_TRUE(panel.beforeFullFrame);

    shower.typed = {1, 0.8, 25.0};
    shower.ok = false;
    EXPECT_EQ(box.configDialog(), 257);
    EXPECT_EQ(shower.seen.region, 2);
    EXPECT_EQ(shower.seen.minimalRange, 2.0);
    EXPECT_EQ(shower.seen.startingRange, 5.0);
    EXPECT_EQ(panel.startingRange, 5.0) << "Cancel leaves the panel alone";
    shower.ok = true;
    EXPECT_EQ(box.configDialog(), 0);
    EXPECT_EQ(panel.region, 1);
    EXPECT_EQ(panel.minimalRange, 0.8);
    EXPECT_EQ(panel.startingRange, 25.0);

    // The panel's settings change behind the box (its record loaded again): a run from the box
    // takes them, not what the autofocus held.
    panel.minimalRange = 2.0;
    panel.startingRange = 5.0;
    rig.af.minimalRange = 0.4;
    rig.af.startingRange = 10.0;
    rig.camera.best = 3.0;
    bool ended = false;
    box.controlsChanged = [&] { ended = !box.controls.busy && box.controls.status == "Autofocusing"; };
    EXPECT_TRUE(box.handleControl(102));
    qvRunMainQueueUntil([&] { return ended; }, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC));
    ASSERT_TRUE(ended);
    ASSERT_FALSE(rig.drive.moves.empty());
    EXPECT_NEAR(rig.drive.moves.front(), -5.0f, 1e-5) << "the first step lies the panel's 5 µm below the focus";
    qvDrainMainQueue();
}
