// The autofocus against a simulated focus drive and camera: the focus measures on synthetic
// frames, the narrowing search, the offset between the user's plane and the found focus,
// failures, and runs that must not overlap.
#include <gtest/gtest.h>

#include "Autofocus.h"
#include "pref.h"
#include "timerT.h"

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
    EXPECT_FLOAT_EQ(m[0], -10.0f);
    // Pass 1 picks 4, pass 2 scans 1.5 … 6.5 and picks 3.5, pass 3 scans 2.875 … 4.125 → 3.625.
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
