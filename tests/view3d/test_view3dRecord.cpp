// The 3-D view record: defaults, round trips in both byte orders, refused records and the
// preference record that holds the process-wide default.

#include "view3d/BioImage3D.h"
#include "view3d/view3dPrefRecord.h"
#include "core/byteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using namespace view3d;

namespace {

// Keeps the process-wide default record as it was before each test.
class View3DRecordTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = sharedDefaultRecord(); }
    void TearDown() override
    {
        sharedDefaultRecord() = saved_;
        StackSurfaceAnalysisParam::shared() = StackSurfaceAnalysisParam();
    }
    Record saved_;
};

// A view with every base field away from its default.
void setOdd(BioImage3D& v)
{
    v.step[0] = 3;
    v.step[1] = 2;
    v.surfaceColor[0] = 5000, v.surfaceColor[1] = 6000, v.surfaceColor[2] = 7000;
    v.backgroundColor[0] = 1, v.backgroundColor[1] = 2, v.backgroundColor[2] = 65535;
    v.singleColor = v.reservedFlag1 = v.reservedFlag2 = v.scaleBars = true;
    v.surfaceAlpha = 0.25f;
    v.wireframe = v.regionFromRoi = v.regionFromVisible = v.fitPlane = true;
    v.limitParticles = false;
    v.maxParticles = 77;
    v.minParticlePixels = -3;
    v.useImageFrameRange = true;
    v.thresholds[0] = 12.5, v.thresholds[1] = 300, v.thresholds[2] = 4;
    v.heightScale = 7.5f;
    v.region = rectT<int>(4, -5, -60, 70);
    v.firstPlane = 3, v.lastPlane = 9;
    v.viewMode = 2;
    v.planeSpacing = 2.5f;
    v.savedFrame = rectT<double>(300, 120, 640, 480);
}

void expectSameSettings(const BioImage3D& a, const BioImage3D& b)
{
    EXPECT_EQ(a.step[0], b.step[0]);
    EXPECT_EQ(a.step[1], b.step[1]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.surfaceColor[i], b.surfaceColor[i]);
        EXPECT_EQ(a.backgroundColor[i], b.backgroundColor[i]);
        EXPECT_EQ(a.thresholds[i], b.thresholds[i]);
    }
    EXPECT_EQ(a.singleColor, b.singleColor);
    EXPECT_EQ(a.reservedFlag1, b.reservedFlag1);
    EXPECT_EQ(a.reservedFlag2, b.reservedFlag2);
    EXPECT_EQ(a.scaleBars, b.scaleBars);
    EXPECT_EQ(a.surfaceAlpha, b.surfaceAlpha);
    EXPECT_EQ(a.wireframe, b.wireframe);
    EXPECT_EQ(a.regionFromRoi, b.regionFromRoi);
    EXPECT_EQ(a.regionFromVisible, b.regionFromVisible);
    EXPECT_EQ(a.fitPlane, b.fitPlane);
    EXPECT_EQ(a.limitParticles, b.limitParticles);
    EXPECT_EQ(a.maxParticles, b.maxParticles);
    EXPECT_EQ(a.minParticlePixels, b.minParticlePixels);
    EXPECT_EQ(a.useImageFrameRange, b.useImageFrameRange);
    EXPECT_EQ(a.heightScale, b.heightScale);
    EXPECT_TRUE(a.region.sameAs(b.region));
    EXPECT_EQ(a.firstPlane, b.firstPlane);
    EXPECT_EQ(a.lastPlane, b.lastPlane);
    EXPECT_EQ(a.viewMode, b.viewMode);
    EXPECT_EQ(a.planeSpacing, b.planeSpacing);
    EXPECT_TRUE(a.savedFrame.sameAs(b.savedFrame));
}

} // namespace

TEST_F(View3DRecordTest, FactoryRecordAndConstructionDefaults)
{
    const Record r = factoryDefaultRecord();
    EXPECT_EQ(readI16(r.data(), 0, false), 1);
    EXPECT_EQ(readU16(r.data(), 6, false), 0xC000);
    EXPECT_EQ(readF32(r.data(), 26, false), 3.0f);
    EXPECT_EQ(readI32(r.data(), 42, false), 20);
    EXPECT_EQ(readI32(r.data(), 46, false), 10);
    EXPECT_EQ(readF32(r.data(), 68, false), 100.0f);
    EXPECT_EQ(readI32(r.data(), 110, false), 100);
    EXPECT_EQ(readF32(r.data(), 116, false), 1.0f);
    for (size_t i = 120; i < kRecordSize; ++i)
        ASSERT_EQ(r[i], 0) << i;

    BioImage3D v(nullptr);
    EXPECT_EQ(v.step[0], 1);
    EXPECT_EQ(v.surfaceColor[1], 0xC000);
    EXPECT_EQ(v.heightScale, 3.0f);
    EXPECT_EQ(v.planeSpacing, 1.0f);
    EXPECT_TRUE(v.limitParticles);
    EXPECT_EQ(v.maxParticles, 20);
    EXPECT_EQ(v.viewFlags, 0u);
    EXPECT_EQ(v.micronsPerUnit, 1.0);
    // The default record's window (20, 20)-(120, 120) replaces the constructor's frame.
    EXPECT_TRUE(v.savedFrame.sameAs(rectT<double>(20, 20, 100, 100)));
    for (double t : v.thresholds)
        EXPECT_TRUE(std::isnan(t));
    EXPECT_EQ(v.redisplay(false), 270);
}

TEST_F(View3DRecordTest, FillThenApplyReproducesEveryFieldInBothByteOrders)
{
    BioImage3D a(nullptr);
    setOdd(a);
    Record r{};
    a.fillRecord(r.data());

    BioImage3D b(nullptr);
    Record copy = r;
    EXPECT_EQ(b.applyRecord(copy.data(), true), 0);
    expectSameSettings(a, b);
    EXPECT_EQ(copy, r);   // a valid record is not touched

    Record swapped = r;
    swapRecordFields(swapped.data());
    ASSERT_NE(swapped, r);
    BioImage3D c(nullptr);
    EXPECT_EQ(c.applyRecord(swapped.data(), false), 0);
    expectSameSettings(a, c);
}

TEST_F(View3DRecordTest, FillLeavesTheOpenGLPartAndZeroesTheTail)
{
    BioImage3D v(nullptr);
    Record r;
    r.fill(0xAB);
    v.fillRecord(r.data());
    for (size_t i = 60; i < 92; ++i)
        ASSERT_EQ(r[i], 0xAB) << i;
    for (size_t i = 94; i < 116; ++i)
        ASSERT_EQ(r[i], 0xAB) << i;
    for (size_t i = 156; i < kRecordSize; ++i)
        ASSERT_EQ(r[i], 0) << i;
    EXPECT_EQ(readI16(r.data(), 52, false), 20);    // top
    EXPECT_EQ(readI16(r.data(), 58, false), 120);   // right
}

TEST_F(View3DRecordTest, InvalidRecordBecomesTheFactoryRecordAndChangesNothing)
{
    struct Case {
        const char* what;
        int16_t stepX, stepY;
        float height, spacing;
    };
    const Case cases[] = {
        {"step x 0", 0, 1, 3, 1},       {"step y -2", 1, -2, 3, 1},        {"height 0.1", 1, 1, 0.1f, 1},
        {"spacing 0", 1, 1, 3, 0},      {"spacing NaN", 1, 1, 3, NAN},     {"height NaN", 1, 1, NAN, 1},
    };
    for (const Case& c : cases) {
        BioImage3D v(nullptr);
        setOdd(v);
        Record r{};
        v.fillRecord(r.data());
        writeI16(r.data(), 0, c.stepX);
        writeI16(r.data(), 2, c.stepY);
        writeF32(r.data(), 26, c.height);
        writeF32(r.data(), 30, c.spacing);
        writeI32(r.data(), 42, 999);

        BioImage3D target(nullptr);
        setOdd(target);
        target.maxParticles = 5;
        EXPECT_EQ(target.applyRecord(r.data(), true), 0) << c.what;
        EXPECT_EQ(r, factoryDefaultRecord()) << c.what;
        EXPECT_EQ(target.maxParticles, 5) << c.what;
        EXPECT_EQ(target.step[0], 3) << c.what;
    }
}

TEST_F(View3DRecordTest, ConditionalFields)
{
    BioImage3D base(nullptr);
    Record r{};
    base.fillRecord(r.data());

    struct ColourCase {
        uint16_t rgb[3];
        bool applied;
    };
    for (const ColourCase& c : {ColourCase{{1000, 1000, 1000}, false}, ColourCase{{1001, 0, 0}, true},
                                ColourCase{{0, 0, 1001}, true}}) {
        Record rr = r;
        for (int i = 0; i < 3; ++i)
            std::memcpy(rr.data() + 4 + 2 * i, &c.rgb[i], 2);
        BioImage3D v(nullptr);
        v.applyRecord(rr.data(), true);
        EXPECT_EQ(v.surfaceColor[0], c.applied ? c.rgb[0] : 0) << c.rgb[0];
        EXPECT_EQ(v.surfaceColor[2], c.applied ? c.rgb[2] : 0xC000) << c.rgb[0];
    }

    // A window only 10 high leaves the saved frame.
    {
        Record rr = r;
        writeI16(rr.data(), 52, 20), writeI16(rr.data(), 54, 20), writeI16(rr.data(), 56, 30), writeI16(rr.data(), 58, 300);
        BioImage3D v(nullptr);
        v.savedFrame = rectT<double>(1, 2, 300, 400);
        v.applyRecord(rr.data(), true);
        EXPECT_TRUE(v.savedFrame.sameAs(rectT<double>(1, 2, 300, 400)));
        // Edges in either order give the same frame.
        writeI16(rr.data(), 52, 220), writeI16(rr.data(), 56, 20);
        v.applyRecord(rr.data(), true);
        EXPECT_TRUE(v.savedFrame.sameAs(rectT<double>(20, 20, 280, 200)));
    }

    // Threshold 1 at 0 keeps all three thresholds, whatever the others hold.
    {
        Record rr = r;
        writeF32(rr.data(), 120, 0), writeF32(rr.data(), 124, 50), writeF32(rr.data(), 152, 60);
        BioImage3D v(nullptr);
        v.thresholds[0] = 1, v.thresholds[1] = 2, v.thresholds[2] = 3;
        v.applyRecord(rr.data(), true);
        EXPECT_EQ(v.thresholds[0], 1);
        EXPECT_EQ(v.thresholds[1], 2);
        EXPECT_EQ(v.thresholds[2], 3);
        writeF32(rr.data(), 120, 10);
        v.applyRecord(rr.data(), true);
        EXPECT_EQ(v.thresholds[0], 10);
        EXPECT_EQ(v.thresholds[1], 50);
        EXPECT_EQ(v.thresholds[2], 60);
    }

    // Surface alpha 0 or less reads as opaque; the first plane is sign-extended.
    {
        Record rr = r;
        writeF32(rr.data(), 116, -1);
        writeI32(rr.data(), 144, -4);
        BioImage3D v(nullptr);
        v.surfaceAlpha = 0.5f;
        v.applyRecord(rr.data(), true);
        EXPECT_EQ(v.surfaceAlpha, 1.0f);
        EXPECT_EQ(v.firstPlane, -4);
    }
}

TEST_F(View3DRecordTest, CameraAndAnalysisPartsRoundTripInBothOrders)
{
    View3DCamera cam;
    cam.eye[0] = 1.5f, cam.eye[1] = -2, cam.eye[2] = 300;
    cam.lookAt[0] = 4, cam.lookAt[1] = 5, cam.lookAt[2] = -6;
    cam.rotationY = 12.25, cam.rotationX = -190;
    StackSurfaceAnalysisParam p;
    p.reportTable = p.showRawStack = p.showSdStack = true;
    p.simpleMethod = false;
    p.backgroundMode = 2;
    p.sdFactor = 2.5f;
    p.timeWindowFrames = 31;
    Record r = factoryDefaultRecord();
    cam.write(r.data());
    p.write(r.data());

    for (bool native : {true, false}) {
        Record rr = r;
        if (!native)
            swapRecordFields(rr.data());
        View3DCamera c2;
        c2.read(rr.data(), !native);
        StackSurfaceAnalysisParam p2;
        p2.read(rr.data(), !native);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c2.eye[i], cam.eye[i]);
            EXPECT_EQ(c2.lookAt[i], cam.lookAt[i]);
        }
        EXPECT_EQ(c2.rotationY, 12.25);
        EXPECT_EQ(c2.rotationX, -190);
        EXPECT_TRUE(p2.reportTable && p2.showRawStack && p2.showSdStack);
        EXPECT_FALSE(p2.simpleMethod || p2.showResultStack || p2.timeWindowLineRegression);
        EXPECT_EQ(p2.backgroundMode, 2);
        EXPECT_EQ(p2.sdFactor, 2.5f);
        EXPECT_EQ(p2.timeWindowFrames, 31);
    }
}

TEST_F(View3DRecordTest, AnalysisSettingsStartWithReportAndSimpleMethodOnAndThreeSds)
{
    const StackSurfaceAnalysisParam p;
    EXPECT_TRUE(p.reportTable);
    EXPECT_TRUE(p.simpleMethod);
    EXPECT_EQ(p.backgroundMode, 0);
    EXPECT_FALSE(p.timeWindowLineRegression);
    EXPECT_EQ(p.timeWindowFrames, 0);
    EXPECT_EQ(p.sdFactor, 3.0f);
    EXPECT_FALSE(p.showResultStack || p.showRawStack || p.showSdStack);
}

TEST_F(View3DRecordTest, DamagedAnalysisFieldsOfAStoredRecordReadAsSafeValues)
{
    struct Case {
        int16_t mode;
        float sd;
        int32_t frames;
        int16_t wantMode;
        float wantSd;
        int32_t wantFrames;
    } cases[] = {{7, NAN, -5, 0, 3.0f, 0},
                 {-1, INFINITY, INT32_MIN, 0, 3.0f, 0},
                 {1, 0.5f, 12, 1, 0.5f, 12}};
    for (const Case& c : cases) {
        Record r = factoryDefaultRecord();
        writeI16(r.data(), 98, c.mode);
        writeF32(r.data(), 100, c.sd);
        writeI32(r.data(), 110, c.frames);
        StackSurfaceAnalysisParam p;
        p.read(r.data(), false);
        EXPECT_EQ(p.backgroundMode, c.wantMode);
        EXPECT_EQ(p.sdFactor, c.wantSd);
        EXPECT_EQ(p.timeWindowFrames, c.wantFrames);
    }
}

TEST_F(View3DRecordTest, PreferenceRecordHoldsTheProcessWideDefault)
{
    std::vector<uint8_t> block;
    EXPECT_TRUE(fillPrefRecord(block));
    ASSERT_EQ(block.size(), kRecordSize);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), factoryDefaultRecord().begin()));

    // A stored record becomes the default that new views start from.
    BioImage3D odd(nullptr);
    setOdd(odd);
    Record r = factoryDefaultRecord();
    odd.fillRecord(r.data());
    EXPECT_TRUE(takePrefRecord(std::vector<uint8_t>(r.begin(), r.end())));
    BioImage3D fresh(nullptr);
    EXPECT_EQ(fresh.step[0], 3);
    EXPECT_EQ(fresh.viewMode, 2u);
    EXPECT_TRUE(std::isnan(fresh.thresholds[0]));   // the constructor's NaN thresholds win
    fillPrefRecord(block);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), r.begin()));

    // A shorter record of an older version is refused; the default stays.
    EXPECT_FALSE(takePrefRecord(std::vector<uint8_t>(200, 0)));
    EXPECT_FALSE(takePrefRecord({}));
    EXPECT_EQ(sharedDefaultRecord(), r);

    // A stored default that is not valid starts views from the factory record.
    Record bad = r;
    writeI16(bad.data(), 0, 0);
    EXPECT_TRUE(takePrefRecord(std::vector<uint8_t>(bad.begin(), bad.end())));
    BioImage3D fromBad(nullptr);
    EXPECT_EQ(fromBad.step[0], 1);
    EXPECT_EQ(fromBad.viewMode, 0u);
}

// Fault: a stored default that is not valid (a damaged preference record) left a new view with its
// bare members (black outlines, no particle limit, a frame of 850 x 650) instead of the factory
// settings; each damaged field on its own.
TEST_F(View3DRecordTest, ADamagedStoredDefaultGivesNewViewsTheWholeFactoryRecord)
{
    struct Damage {
        const char* what;
        size_t at;
        bool asFloat;
        float value;
    };
    const Damage damages[] = {
        {"step x 0", 0, false, 0},
        {"step y -1", 2, false, -1},
        {"height scale 0.1", 26, true, 0.1f},
        {"plane spacing 0", 30, true, 0},
        {"plane spacing NaN", 30, true, std::nanf("")},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Record bad = factoryDefaultRecord();
        writeI16(bad.data(), 20, 1);                  // wireframe, to see that nothing of it is taken
        storeField<uint16_t>(bad.data() + 4, 2000);   // a surface colour of its own
        if (d.asFloat)
            writeF32(bad.data(), d.at, d.value);
        else
            writeI16(bad.data(), d.at, int16_t(d.value));
        ASSERT_TRUE(takePrefRecord(std::vector<uint8_t>(bad.begin(), bad.end())));
        BioImage3D v(nullptr);
        EXPECT_EQ(v.surfaceColor[0], 0);
        EXPECT_EQ(v.surfaceColor[1], 0xC000);
        EXPECT_EQ(v.surfaceColor[2], 0xC000);
        EXPECT_FALSE(v.wireframe);
        EXPECT_TRUE(v.limitParticles);
        EXPECT_EQ(v.maxParticles, 20);
        EXPECT_EQ(v.minParticlePixels, 10);
        EXPECT_EQ(v.heightScale, 3.0f);
        EXPECT_EQ(v.planeSpacing, 1.0f);
        EXPECT_EQ(v.step[0], 1);
        EXPECT_EQ(v.step[1], 1);
        EXPECT_EQ(v.surfaceAlpha, 1.0f);
        EXPECT_TRUE(v.savedFrame.sameAs(rectT<double>(20, 20, 100, 100)));
        EXPECT_TRUE(std::isnan(v.thresholds[0]));
    }
}

// Fault: a stored record's infinite spacing or height scale passed the checks (the planes went
// to infinity), an opacity above 1 was taken, and a camera value that is not a number blanked the
// view.
TEST_F(View3DRecordTest, NonFiniteOrOutOfRangeStoredValuesAreNotApplied)
{
    for (size_t at : {size_t(26), size_t(30)}) {
        BioImage3D v(nullptr);
        v.step[0] = 4;
        Record r = factoryDefaultRecord();
        writeI16(r.data(), 0, 2);
        writeF32(r.data(), at, INFINITY);
        ASSERT_EQ(v.applyRecord(r.data(), true), 0);
        EXPECT_EQ(v.step[0], 4) << at;                       // nothing applied
        EXPECT_EQ(readI16(r.data(), 0, false), 1) << at;     // the buffer holds the default record
    }
    const std::pair<float, float> alphas[] = {{7.0f, 1.0f}, {NAN, 1.0f}, {0.5f, 0.5f}, {-1.0f, 1.0f}};
    for (const auto& [stored, taken] : alphas) {
        BioImage3D v(nullptr);
        Record r = factoryDefaultRecord();
        writeF32(r.data(), 116, stored);
        ASSERT_EQ(v.applyRecord(r.data(), true), 0);
        EXPECT_EQ(v.surfaceAlpha, taken) << stored;
    }
    View3DCamera cam;
    cam.eye[0] = 5;
    cam.rotationY = 12;
    Record r = factoryDefaultRecord();
    writeF32(r.data(), 60, NAN);
    writeF32(r.data(), 64, 7.0f);
    writeF32(r.data(), 84, -INFINITY);
    cam.read(r.data(), false);
    EXPECT_EQ(cam.eye[0], 5.0f);
    EXPECT_EQ(cam.eye[1], 7.0f);
    EXPECT_EQ(cam.rotationY, 12.0);
}
