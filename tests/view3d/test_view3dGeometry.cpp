// Placement of the region and its planes, the camera matrices, drag steps and the 8-bit planes.

#include "image/core/displayModes.h"
#include "view3d/BioImage3D.h"
#include "sequence/core/SeqImageOffline.h"
#include "view3d/view3dGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace view3d;

TEST(View3DGeometry, RegionSpansPointEightUnitsOnItsLongerSide)
{
    struct Case {
        rectT<int> region;
        vec2<int> bin;
        double pixelSize;
        double w, h, mpu;
    };
    const Case cases[] = {
        {{0, 0, 512, 512}, {1, 1}, 0, 0.8, 0.8, 512 / 0.8},   // uncalibrated: a pixel is one micrometre
        {{0, 0, 1000, 250}, {1, 1}, 0.5, 0.8, 0.2, 0.5 * 1000 / 0.8},
        {{10, 10, -250, 1000}, {1, 1}, 2, 0.2, 0.8, 2 * 1000 / 0.8},
        {{0, 0, 100, 200}, {4, 1}, 1, 0.8, 0.4, 400 / 0.8},   // binning scales each axis
    };
    for (const Case& c : cases) {
        const SceneGeometry g = sceneGeometry(c.region, c.bin, c.pixelSize);
        EXPECT_NEAR(g.width, c.w, 1e-12);
        EXPECT_NEAR(g.height, c.h, 1e-12);
        EXPECT_NEAR(g.micronsPerUnit, c.mpu, 1e-9);
        // x centred; the first row at the top, rows running down.
        EXPECT_NEAR(g.x.at(double(g.x.first)), -c.w / 2, 1e-12);
        EXPECT_NEAR(g.x.at(double(g.x.first + g.x.count)), c.w / 2, 1e-12);
        EXPECT_NEAR(g.y.at(double(g.y.first + g.y.count)) - g.y.at(double(g.y.first)), -c.h, 1e-12);
        EXPECT_NEAR(g.zScale, g.s, 1e-15);
    }
    // A negative width starts the mapping at its smaller edge.
    const SceneGeometry g = sceneGeometry({10, 10, -250, 1000}, {1, 1}, 0);
    EXPECT_EQ(g.x.first, -240);
    EXPECT_EQ(g.x.count, 250);
    // An empty region has no scale and does not divide by zero.
    const SceneGeometry e = sceneGeometry({0, 0, 0, 0}, {1, 1}, 1);
    EXPECT_EQ(e.zScale, 0);
    EXPECT_EQ(e.micronsPerUnit, 1.0);
}

TEST(View3DGeometry, PlaneRangeIsClampedAndPlanned)
{
    int64_t f = 5, l = 2;
    clampPlaneRange(&f, &l, 3);
    EXPECT_EQ(f, 2);
    EXPECT_EQ(l, 2);
    f = -3, l = 1;
    clampPlaneRange(&f, &l, 3);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(l, 1);

    // Slices 2 .. 5 of a 10-slice stack: four planes at k = -2, -1, 0, 1.
    const StackPlan p = planStack(2, 5, 1);
    EXPECT_EQ(p.source, StackPlan::Slices);
    ASSERT_EQ(p.count(), 4);
    const double spacing = 2, zScale = 0.01;
    const double want[] = {0.04, 0.02, 0, -0.02};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(p.depth(i, spacing, zScale), want[i], 1e-15) << i;

    const StackPlan frames = planStack(1, 1, 6);
    EXPECT_EQ(frames.source, StackPlan::Frames);
    EXPECT_EQ(frames.count(), 6);
    const StackPlan single = planStack(0, 0, 1);
    EXPECT_EQ(single.source, StackPlan::Single);
    EXPECT_EQ(single.count(), 1);
    EXPECT_EQ(single.depth(0, 1, 1), 0);
}

TEST(View3DGeometry, CameraMatricesAgreeWithTheirDefinitions)
{
    const double eye[3] = {1, 2, 3}, center[3] = {1, 2, 0}, up[3] = {0, 1, 0};
    const Mat4 v = lookAt(eye, center, up);
    auto e = transformPoint(v, 1, 2, 3);
    EXPECT_NEAR(e[0], 0, 1e-12);
    EXPECT_NEAR(e[1], 0, 1e-12);
    EXPECT_NEAR(e[2], 0, 1e-12);
    auto c = transformPoint(v, 1, 2, 0);
    EXPECT_NEAR(c[2], -3, 1e-12);   // straight ahead, three units away

    // Near and far planes map to depth -1 and 1; a point at 60 degrees' half-height to y = 1.
    const Mat4 p = perspective(60, 1.0, 0.01, 50);
    EXPECT_NEAR(transformPoint(p, 0, 0, -0.01)[2], -1, 1e-9);
    EXPECT_NEAR(transformPoint(p, 0, 0, -50)[2], 1, 1e-9);
    EXPECT_NEAR(transformPoint(p, 0, std::tan(M_PI / 6) * 2, -2)[1], 1, 1e-12);

    const auto r = transformPoint(rotation(90, 0, 1, 0), 1, 0, 0);
    EXPECT_NEAR(r[0], 0, 1e-12);
    EXPECT_NEAR(r[2], -1, 1e-12);

    // The scene divides the eye by the micrometres per unit.
    const float eyeUm[3] = {0, 0, 250}, at[3] = {0, 0, 0};
    const Mat4 m = sceneModelView(eyeUm, at, 125, 0, 0);
    EXPECT_NEAR(transformPoint(m, 0, 0, 0)[2], -2, 1e-6);
}

TEST(View3DGeometry, DragRotatesHalfADegreePerPointAndZoomsTheEye)
{
    View3DCamera cam;
    dragStep(&cam, 1, {100, 100}, {110, 104}, false);   // 10 right, 4 up
    EXPECT_DOUBLE_EQ(cam.rotationY, -25);
    EXPECT_DOUBLE_EQ(cam.rotationX, -32);
    EXPECT_EQ(cam.eye[2], 2.0f);

    cam.eye[2] = 1000;
    dragStep(&cam, 250, {0, 0}, {0, 100}, true);
    EXPECT_FLOAT_EQ(cam.eye[2], 750);
    EXPECT_DOUBLE_EQ(cam.rotationY, -25);
}

namespace {

// A 16-bit image of `w` x `h`, `z` slices and `frames` frames; pixel value 100 * plane + x,
// where plane is the z slice (the frame for a single-slice image).
void makeStack(SeqImageOffline& img, int w, int h, int64_t z, int64_t frames)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, w, h, 1, frames, z,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < frames; ++f)
                                        for (int64_t k = 0; k < z; ++k) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, k));
                                            for (int y = 0; y < h; ++y)
                                                for (int x = 0; x < w; ++x)
                                                    p[y * w + x] = uint16_t(100 * (z > 1 ? k : f) + x);
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
}

} // namespace

TEST(View3DGeometry, PlaneBytesSampleTheTopLeftOfEachStepCell)
{
    SeqImageOffline img;
    makeStack(img, 100, 100, 1, 1);
    img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 255;
    PlaneBytes pb;
    const int32_t step3[2] = {3, 3};
    ASSERT_EQ(planeBytes(&img, 0, 0, 0, {0, 0, 100, 100}, step3, &pb), 0);
    EXPECT_EQ(pb.width, 33);
    EXPECT_EQ(pb.height, 33);
    EXPECT_EQ(pb.bytes[1], 3);
    EXPECT_EQ(pb.bytes[33 + 32], 96);

    // The display range scales the values and clips them.
    img.curDispRecord->dispMin = 50, img.curDispRecord->dispMax = 60;
    const int32_t step1[2] = {1, 1};
    ASSERT_EQ(planeBytes(&img, 0, 0, 0, {40, 0, 30, 1}, step1, &pb), 0);
    EXPECT_EQ(pb.bytes[0], 0);      // 40, below the minimum
    EXPECT_EQ(pb.bytes[15], 127);   // 55
    EXPECT_EQ(pb.bytes[29], 255);   // 69, above the maximum

    struct Bad {
        const char* what;
        rectT<int> region;
        int32_t sx, sy;
        int64_t frame;
    };
    for (const Bad& b : {Bad{"step 0", {0, 0, 10, 10}, 0, 1, 0}, Bad{"negative step", {0, 0, 10, 10}, 1, -1, 0},
                         Bad{"outside", {200, 0, 10, 10}, 1, 1, 0}, Bad{"no such frame", {0, 0, 10, 10}, 1, 1, 5},
                         Bad{"cell larger than region", {0, 0, 2, 2}, 3, 3, 0}}) {
        const int32_t st[2] = {b.sx, b.sy};
        EXPECT_EQ(planeBytes(&img, b.frame, 0, 0, b.region, st, &pb), 256) << b.what;
    }
    // A region reaching past the image is cut to it; a negative size counts from the other side.
    ASSERT_EQ(planeBytes(&img, 0, 0, 0, {90, 95, 20, -10}, step1, &pb), 0);
    EXPECT_EQ(pb.width, 10);
    EXPECT_EQ(pb.height, 10);
}

TEST(View3DGeometry, StackTakesTheWholeImageAndOnePlanePerSlice)
{
    SeqImageOffline img;
    makeStack(img, 8, 4, 5, 1);
    img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 510;
    BioImage3D view(&img);
    view.firstPlane = 1, view.lastPlane = 9;
    PlaneStack stack;
    ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
    EXPECT_TRUE(view.region.sameAs(rectT<int>(0, 0, 8, 4)));
    EXPECT_EQ(view.lastPlane, 4);   // clamped and stored back
    ASSERT_EQ(stack.planes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(stack.planes[i].bytes[0], uint8_t((100 * (i + 1)) / 2)) << i;
        EXPECT_EQ(stack.planes[i].width, 8);
    }
    EXPECT_GT(stack.planes[0].depth, stack.planes[3].depth);
    EXPECT_NEAR(stack.planes[0].depth - stack.planes[1].depth, stack.geometry.zScale * view.planeSpacing, 1e-15);

    // A single slice with several frames stacks the frames.
    SeqImageOffline movie;
    makeStack(movie, 4, 4, 1, 3);
    movie.curDispRecord->dispMin = 0, movie.curDispRecord->dispMax = 255;
    BioImage3D mv(&movie);
    ASSERT_EQ(buildPlaneStack(&mv, &stack), 0);
    ASSERT_EQ(stack.planes.size(), 3u);
    EXPECT_EQ(stack.planes[2].bytes[1], 201);

    BioImage3D none(nullptr);
    EXPECT_EQ(buildPlaneStack(&none, &stack), 256);
}

TEST(View3DGeometry, AStoredRegionPastTheImageIsCutToIt)
{
    SeqImageOffline img;
    makeStack(img, 8, 4, 2, 1);
    img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 510;
    struct Case {
        rectT<int> stored, applied;
    } cases[] = {{{6, 2, 100, 100}, {6, 2, 2, 2}},
                 {{-5, -5, 7, 6}, {0, 0, 2, 1}},
                 {{50, 50, 3, 3}, {0, 0, 8, 4}},
                 {{8, 3, -4, -2}, {4, 1, 4, 2}}};
    for (const Case& c : cases) {
        BioImage3D view(&img);
        view.region = c.stored;
        view.region.changed();
        PlaneStack stack;
        ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
        EXPECT_TRUE(view.region.sameAs(c.applied)) << view.region.o.x << "," << view.region.o.y << " "
                                                   << view.region.s.x << "x" << view.region.s.y;
        ASSERT_FALSE(stack.planes.empty());
        EXPECT_EQ(stack.planes[0].width, c.applied.s.x);
        EXPECT_EQ(stack.planes[0].height, c.applied.s.y);
    }
}

// Asked to, a stack of frames takes only the frames the image's time-course plot shows.
TEST(View3DGeometry, AFrameStackCanTakeThePlotsFrameRange)
{
    struct RangePlot : SeqImagePlotEntry {
        using SeqImagePlotEntry::SeqImagePlotEntry;
        bool hasData() const override { return true; }
        int64_t firstFrameAtOrAfter(float t) const override { return int64_t(std::ceil(t)); }
        int64_t lastFrameAtOrBefore(float t) const override { return int64_t(std::floor(t)); }
    };
    const auto saved = SeqImage::hooks().makePlot;
    SeqImage::hooks().makePlot = [](SeqImage*, int32_t kind) { return std::make_unique<RangePlot>(kind); };
    SeqImageOffline movie;
    makeStack(movie, 4, 4, 1, 6);
    movie.curDispRecord->dispMin = 0, movie.curDispRecord->dispMax = 65535;
    movie.plotTimeRange[0] = 1.5;
    movie.plotTimeRange[1] = 4.0;
    BioImage3D view(&movie);
    PlaneStack stack;
    ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
    EXPECT_EQ(stack.planes.size(), 6u) << "every frame unless asked";
    view.useImageFrameRange = true;
    ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
    EXPECT_EQ(stack.plan.first, 2);
    EXPECT_EQ(stack.plan.last, 4);
    EXPECT_EQ(stack.planes.size(), 3u);
    SeqImage::hooks().makePlot = saved;
}

namespace {
// The factory eye (100, 100, 100) um over a 32-pixel region, rotated by the constructor's -30
// degrees about both axes: every corner lies inside the view volume.
void expectDefaultCameraSeesCorners(double pixelSizeUm)
{
    View3DCamera cam;
    Record r = factoryDefaultRecord();
    cam.read(r.data(), false);
    cam.rotationY = cam.rotationX = -30;
    const SceneGeometry g = sceneGeometry({0, 0, 32, 32}, {1, 1}, pixelSizeUm);
    const Mat4 m = multiply(perspective(60, 1, 0.01, 50), sceneModelView(cam.eye, cam.lookAt, g.micronsPerUnit, -30, -30));
    for (double x : {g.x.origin, g.x.origin + g.x.extent})
        for (double y : {g.y.origin, g.y.origin + g.y.extent}) {
            const auto p = transformPoint(m, x, y, 0);
            EXPECT_LT(std::abs(p[0]), 1) << pixelSizeUm << ": " << x << " " << y;
            EXPECT_LT(std::abs(p[1]), 1) << pixelSizeUm << ": " << x << " " << y;
            EXPECT_LT(std::abs(p[2]), 1) << pixelSizeUm << ": " << x << " " << y;
        }
}
} // namespace

TEST(View3DGeometry, DefaultCameraSeesTheWholePlane) { expectDefaultCameraSeesCorners(1.0); }

// An image without a pixel size took the camera's micrometres as GL units: the default eye stood
// 173 units away, beyond the far plane at 50, and the view stayed empty.
TEST(View3DGeometry, UncalibratedImageIsNotPlacedBeyondTheFarPlane)
{
    for (double px : {0.0, -1.0, std::nan("")})
        expectDefaultCameraSeesCorners(px);
    EXPECT_NEAR(sceneGeometry({0, 0, 32, 32}, {1, 1}, 0).micronsPerUnit, sceneGeometry({0, 0, 32, 32}, {1, 1}, 1).micronsPerUnit,
                1e-12);
}

TEST(View3DGeometry, PanelNumbersTakeTheirMagnitudesFormat)
{
    const std::pair<double, const char*> cases[] = {
        {-250, "-250.000"}, {0, "0.000"}, {0.0999, "0.100"}, {0.1, "0.10"}, {0.999, "1.00"},
        {1, "1.0"}, {9.94, "9.9"}, {10, "10"}, {1234.6, "1235"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(magnitudeText(v).toStdString(), text) << v;
    // Rotations modulo 180, keeping their sign.
    EXPECT_EQ(rotationText(-30).toStdString(), "-30.00");
    EXPECT_EQ(rotationText(190).toStdString(), "10.00");
    EXPECT_EQ(rotationText(-370.5).toStdString(), "-10.50");
}

// The slide rules of the panel's fields, by tag, for a view of 200 µm a scene unit and a 16-bit
// image: decade steps for the eye and look-at point within 16 units, linear 0.21 degree for the
// rotations, a tenth of the value's decade for the thresholds of channels 1 and 2 within the pixel
// type's range; each shown in the magnitude format of the value it starts from.
// The stack (and stacked images) show their planes as the window renders them: channel 0 of a two-channel z-stack
// through channel 0's own display range even while the side panel has channel 1's colour table
// (and range) in force, which the planes read straight from the data were scaled by (4000 of
// 0 … 40000: 25 where the window shows 255). The image is left on its slice with its updates on.
TEST(View3DGeometry, StackPlanesAreTheChannelAsItsWindowShowsIt)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 16, 16, 2, 1, 5,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t z = 0; z < 5; ++z)
                                        for (int64_t c = 0; c < 2; ++c) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, z));
                                            for (int y = 4; y < 12; ++y)
                                                for (int x = 4; x < 12; ++x)
                                                    p[y * 16 + x] = uint16_t(c == 0 ? 4000 : 40000);
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.dispLut[0].dispMin = 0, img.dispLut[0].dispMax = 4000;
    img.dispLut[1].dispMin = 0, img.dispLut[1].dispMax = 40000;
    img.setLutChannel(1);
    ASSERT_EQ(img.curDispRecord, &img.dispLut[1]);
    img.currentZ = 3;
    BioImage3D view(&img);
    view.viewMode = 2;
    view.firstPlane = 0, view.lastPlane = 4;
    PlaneStack stack;
    ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
    ASSERT_EQ(stack.planes.size(), 5u);
    for (const PlaneBytes& p : stack.planes) {
        ASSERT_EQ(p.width, 16);
        ASSERT_EQ(p.height, 16);   // channel 0's band only
        EXPECT_EQ(p.bytes[size_t(8 * 16 + 8)], 255);
        EXPECT_EQ(p.bytes[0], 0);
    }
    // Read straight from the data, through the range in force.
    PlaneBytes direct;
    ASSERT_EQ(planeBytes(&img, 0, 0, 2, view.region, view.step, &direct), 0);
    EXPECT_EQ(direct.bytes[size_t(8 * 16 + 8)], 25);
    EXPECT_EQ(img.currentZ, 3);
    EXPECT_FALSE(img.updateSuppressed);
    EXPECT_EQ(img.curDispRecord, &img.dispLut[1]);

    // Stacked images (mode 1) show the image's own plane the same way.
    view.viewMode = 1;
    ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
    ASSERT_EQ(stack.planes.size(), 1u);
    EXPECT_EQ(stack.planes[0].bytes[size_t(8 * 16 + 8)], 255);
    EXPECT_EQ(img.currentZ, 3);
}

// A stack of frames (mode 2) takes the data frames only: after the leading dark frame, before a
// single-channel recording's closing F2 frame; two frames left but one of data stack as one plane.
TEST(View3DGeometry, StackOfFramesLeavesOutTheExtraFrames)
{
    struct Case {
        int64_t frames;
        uint16_t layout;   // frame-layout flags: 1 a leading dark frame
        int lastF2;
        size_t planes;
        uint8_t front;   // display value of the first plane's first pixel: 100 x its frame
    };
    const Case cases[] = {
        {5, 0, 0, 5, 0},
        {5, 1, 0, 4, 100},
        {5, 1, 1, 3, 100},
        {5, 0, 1, 4, 0},
        {2, 1, 0, 1, 0},   // one data frame: the shown plane alone
    };
    for (const Case& c : cases) {
        SeqImageOffline img;
        makeStack(img, 4, 4, 1, c.frames);
        img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 255;
        img.stored.frameLayoutFlags = c.layout;
        img.stored.lastF2 = c.lastF2;
        BioImage3D view(&img);
        view.viewMode = 2;
        PlaneStack stack;
        ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
        ASSERT_EQ(stack.planes.size(), c.planes) << c.frames << " " << c.layout << " " << c.lastF2;
        EXPECT_EQ(stack.planes[0].bytes[0], c.front) << c.layout << " " << c.lastF2;
    }
}

// The time stack of the surface modes (3, and 4 on one slice) shows the frames its analysis
// takes: the data frames, without the leading dark frame and the closing F2 frame.
TEST(View3DGeometry, SurfaceModesStackTheDataFrames)
{
    struct Case {
        int mode;
        uint16_t layout;
        int lastF2;
        int64_t first, last;
    };
    const Case cases[] = {
        {3, 0, 0, 0, 4},
        {3, 1, 1, 1, 3},
        {4, 1, 0, 1, 4},
        {4, 0, 1, 0, 3},
    };
    for (const Case& c : cases) {
        SeqImageOffline img;
        makeStack(img, 4, 4, 1, 5);
        img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 255;
        img.stored.frameLayoutFlags = c.layout;
        img.stored.lastF2 = c.lastF2;
        BioImage3D view(&img);
        view.viewMode = c.mode;
        PlaneStack stack;
        ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
        EXPECT_EQ(stack.plan.source, StackPlan::Frames) << c.mode;
        EXPECT_EQ(stack.plan.first, c.first) << c.mode << " " << c.layout << " " << c.lastF2;
        EXPECT_EQ(stack.plan.last, c.last) << c.mode << " " << c.layout << " " << c.lastF2;
        EXPECT_EQ(int64_t(stack.planes.size()), c.last - c.first + 1);
    }
}

TEST(View3DGeometry, PanelFieldsSlideByTheirTagsRules)
{
    struct Case {
        int tag;
        double current;
        bool linear;
        float step;
        double lo, hi;
        int32_t kind;
        const char* format;
    };
    const Case cases[] = {
        {5, 100, false, 0, -3200, 3200, 10, "%.0f"},
        {6, -2, false, 0, -3200, 3200, 10, "%.3f"},
        {7, 0.5, false, 0, -3200, 3200, 10, "%.2f"},
        {12, 0, false, 0, -3200, 3200, 10, "%.3f"},
        {13, 5, false, 0, -3200, 3200, 10, "%.1f"},
        {14, 10, false, 0, -3200, 3200, 10, "%.0f"},
        {21, 173, false, 0, 0.001, 3200, 10, "%.0f"},
        {17, -30, true, 0.21f, -180, 180, 0, "%.3f"},
        {18, 10, true, 0.21f, -180, 180, 0, "%.0f"},
        {200, 5000, true, 100, 0, 65535, 0, "%.0f"},
        {200, 999, true, 10, 0, 65535, 0, "%.0f"},
        {201, 1000, true, 100, 0, 65535, 0, "%.0f"},
        {201, 0.5, true, 0.01f, 0, 65535, 0, "%.2f"},
        {200, -250, true, 10, 0, 65535, 0, "%.3f"},   // the decade of its magnitude
        {200, 0, true, 1, 0, 65535, 0, "%.3f"},       // no decade: steps of 1, else it never moves
    };
    for (const Case& c : cases) {
        PanelSlideRule r;
        ASSERT_TRUE(panelSlideRule(c.tag, c.current, 200, BioImage::kPixelU16, &r)) << c.tag;
        EXPECT_EQ(r.linear, c.linear) << c.tag << " " << c.current;
        EXPECT_EQ(r.autoStep, !c.linear) << c.tag;
        EXPECT_FLOAT_EQ(r.step, c.step) << c.tag << " " << c.current;
        EXPECT_DOUBLE_EQ(r.minValue, c.lo) << c.tag;
        EXPECT_DOUBLE_EQ(r.maxValue, c.hi) << c.tag;
        EXPECT_EQ(r.autoStepKind, c.kind) << c.tag;
        EXPECT_STREQ(r.format, c.format) << c.tag << " " << c.current;
    }
    // The third threshold and every other control keep the rules they have.
    for (int tag : {207, 22, 23, 202, 8, 0}) {
        PanelSlideRule r;
        r.step = 7;
        EXPECT_FALSE(panelSlideRule(tag, 5, 200, BioImage::kPixelU16, &r)) << tag;
        EXPECT_EQ(r.step, 7.0f) << tag;
    }
    // The thresholds' limits by pixel type: a float image's threshold keeps the field's wide
    // limits (its type's 0 … 10 would pull a threshold of 500 down to 10 at the first step).
    struct Limits {
        int type;
        double lo, hi;
    };
    const Limits limits[] = {
        {BioImage::kPixelU8, 0, 255},
        {BioImage::kPixelS16, -32768, 32767},
        {BioImage::kPixelFloat, -134217727, 134217727},
        {99, -134217727, 134217727},   // no type the program knows
    };
    for (const Limits& l : limits) {
        PanelSlideRule r;
        ASSERT_TRUE(panelSlideRule(201, 500, 1, l.type, &r));
        EXPECT_DOUBLE_EQ(r.minValue, l.lo) << l.type;
        EXPECT_DOUBLE_EQ(r.maxValue, l.hi) << l.type;
        EXPECT_FLOAT_EQ(r.step, 10) << l.type;
    }
}

TEST(View3DGeometry, EyeDistanceKeepsTheDirectionAndAnEyeAtTheOriginStays)
{
    View3DCamera cam;
    cam.eye[0] = 3, cam.eye[1] = 0, cam.eye[2] = 4;
    EXPECT_DOUBLE_EQ(eyeDistance(cam), 5);
    setEyeDistance(&cam, 10);
    EXPECT_FLOAT_EQ(cam.eye[0], 6);
    EXPECT_FLOAT_EQ(cam.eye[1], 0);
    EXPECT_FLOAT_EQ(cam.eye[2], 8);
    View3DCamera origin;
    origin.eye[0] = origin.eye[1] = origin.eye[2] = 0;
    setEyeDistance(&origin, 10);
    EXPECT_EQ(eyeDistance(origin), 0);
    EXPECT_FALSE(std::isnan(origin.eye[0]));
}

TEST(View3DGeometry, HeightCellsAreTheIntegerMeansOfTheirSteps)
{
    PlaneBytes px;
    px.width = 5, px.height = 3, px.depth = -0.25;
    px.bytes = {1, 2, 3, 4, 9,   //
                5, 6, 7, 9, 9,   //
                9, 9, 9, 9, 9};
    struct Case {
        int32_t step[2];
        int w, h;
        std::vector<uint8_t> cells;
    };
    const Case cases[] = {
        {{1, 1}, 5, 3, px.bytes},
        {{2, 2}, 2, 1, {3, 5}},   // (1+2+5+6)/4 = 3.5 and (3+4+7+9)/4 = 5.75, truncated
        {{5, 1}, 1, 3, {3, 7, 9}},
    };
    for (const Case& k : cases) {
        PlaneBytes out;
        ASSERT_EQ(heightCells(px, k.step, &out), 0) << k.step[0];
        EXPECT_EQ(out.width, k.w);
        EXPECT_EQ(out.height, k.h);
        EXPECT_EQ(out.bytes, k.cells) << k.step[0] << " x " << k.step[1];
        EXPECT_EQ(out.depth, -0.25);
    }
    PlaneBytes out;
    const int32_t zero[2] = {0, 1}, tooWide[2] = {6, 1};
    EXPECT_EQ(heightCells(px, zero, &out), 256);
    EXPECT_EQ(heightCells(px, tooWide, &out), 256);
    // A 100 x 100 plane in steps of 3 is 33 x 33 cells.
    PlaneBytes big;
    big.width = big.height = 100;
    big.bytes.assign(100 * 100, 7);
    const int32_t three[2] = {3, 3};
    ASSERT_EQ(heightCells(big, three, &out), 0);
    EXPECT_EQ(out.width, 33);
    EXPECT_EQ(out.height, 33);
}

TEST(View3DGeometry, HeightSurfacesStackTheChannelsDownwardsAndLiftByTheHeightScale)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 8, 4, 2, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0))[0] = 255;
                                    static_cast<uint8_t*>(im->rawDataPtr(0, 1, 0))[9] = 255;
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 255;
    BioImage3D view(&img);
    view.heightScale = 4;
    SceneGeometry g;
    std::vector<HeightSurface> hs;
    ASSERT_EQ(buildHeightSurfaces(&view, &g, &hs), 0);
    EXPECT_TRUE(view.region.sameAs(rectT<int>(0, 0, 8, 4)));
    ASSERT_EQ(hs.size(), 2u);
    EXPECT_EQ(hs[0].cells.width, 8);
    EXPECT_EQ(hs[0].cells.height, 4);
    // Full scale lifts by heightScale / 4 GL units; the corner of channel 0 at the region's top left.
    const auto top = hs[0].vertex(0, 0);
    EXPECT_NEAR(top[0], g.x.origin, 1e-12);
    EXPECT_NEAR(top[1], g.y.origin, 1e-12);
    EXPECT_NEAR(top[2], 1.0, 1e-12);
    EXPECT_NEAR(hs[0].vertex(1, 0)[2], 0.0, 1e-12);
    // Channel 1 lies one region height lower; its bright pixel is (1, 1).
    EXPECT_NEAR(hs[1].vertex(0, 0)[1], g.y.origin - g.height, 1e-12);
    EXPECT_NEAR(hs[1].vertex(1, 1)[2], 1.0, 1e-12);
    EXPECT_NEAR(hs[1].vertex(1, 1)[0] - hs[1].vertex(0, 1)[0], g.width / 8, 1e-12);

    // Steps of 2: 4 x 2 cells of mean values.
    view.step[0] = view.step[1] = 2;
    ASSERT_EQ(buildHeightSurfaces(&view, &g, &hs), 0);
    EXPECT_EQ(hs[0].cells.width, 4);
    EXPECT_EQ(hs[0].cells.bytes[0], 63);   // 255 / 4
}

// Each channel's height surface stands at its display values as the window shows them, through
// that channel's own display range, whichever channel's range the side panel is on or the display
// mode puts in force: full scale in its own range lifts every channel to the top, half scale half
// way.
TEST(View3DGeometry, HeightSurfaceOfEachChannelTakesItsOwnDisplayRange)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 16, 16, 2, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t c = 0; c < 2; ++c) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                                        for (int y = 4; y < 12; ++y)
                                            for (int x = 4; x < 12; ++x)
                                                p[y * 16 + x] = uint16_t(c == 0 ? 4000 : 40000);
                                        // Half way up its channel's range.
                                        for (int y = 1; y < 3; ++y)
                                            for (int x = 1; x < 3; ++x)
                                                p[y * 16 + x] = uint16_t(c == 0 ? 2000 : 20000);
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.dispLut[0].dispMin = 0, img.dispLut[0].dispMax = 4000;
    img.dispLut[1].dispMin = 0, img.dispLut[1].dispMax = 40000;
    // The ratio's record spans ratios, not pixel values.
    img.dispLut[5].dispMin = 0, img.dispLut[5].dispMax = 2;
    // Raw shows both channels, each in its band; F1, F2 and Ratio show one band, whose record is
    // then in force, so each channel's own data are scaled by its own record.
    struct Case {
        int mode, lutChannel;
        const DispLutRecord* inForce;
    };
    const Case cases[] = {{dispModes::kRaw, 0, &img.dispLut[0]},
                          {dispModes::kRaw, 1, &img.dispLut[1]},
                          {dispModes::kF1, 0, &img.dispLut[0]},
                          {dispModes::kF2, 0, &img.dispLut[1]},
                          {dispModes::kRatio, 0, &img.dispLut[5]}};
    for (const Case& k : cases) {
        ASSERT_EQ(img.setDispMode(k.mode), 0) << k.mode;
        img.setLutChannel(k.lutChannel);
        ASSERT_EQ(img.curDispRecord, k.inForce) << k.mode;
        BioImage3D view(&img);
        view.viewMode = 0;
        SceneGeometry g;
        std::vector<HeightSurface> hs;
        ASSERT_EQ(buildHeightSurfaces(&view, &g, &hs), 0) << k.mode;
        ASSERT_EQ(hs.size(), 2u);
        for (const HeightSurface& s : hs) {
            const std::string what = "mode " + std::to_string(k.mode) + ", panel on " + std::to_string(k.lutChannel) +
                                     ", channel " + std::to_string(s.channel);
            ASSERT_EQ(s.cells.width, 16) << what;
            ASSERT_EQ(s.cells.height, 16) << what;
            EXPECT_GE(s.cells.bytes[size_t(8 * 16 + 8)], 254) << what;
            EXPECT_NEAR(s.cells.bytes[size_t(2 * 16 + 2)], 127.5, 1) << what;
            EXPECT_EQ(s.cells.bytes[0], 0) << what;
        }
        EXPECT_EQ(img.curDispRecord, k.inForce) << k.mode;
    }
}

// The height surface of a camera sub-region's image stands at the pixels stored there.
TEST(View3DGeometry, HeightSurfaceOfACameraSubRegionIsItsOwnPixels)
{
    constexpr int w = 20, h = 12;
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 64, 48, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.resetImageArea(rectT<int>(0, 0, 64, 48), rectT<int>(16, 8, w, h), vec2<int>(1, 1));
    ASSERT_EQ(img.clearData(), 0);
    auto* p = static_cast<uint16_t*>(img.rawDataPtr(0, 0, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[y * w + x] = uint16_t(x + 10 * y);
    img.setDataLoaded(true);
    img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 255;

    BioImage3D view(&img);
    view.viewMode = 0;
    SceneGeometry g;
    std::vector<HeightSurface> hs;
    ASSERT_EQ(buildHeightSurfaces(&view, &g, &hs), 0);
    EXPECT_TRUE(view.region.sameAs(rectT<int>(16, 8, w, h)));
    ASSERT_EQ(hs.size(), 1u);
    ASSERT_EQ(hs[0].cells.width, w);
    ASSERT_EQ(hs[0].cells.height, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wrong += hs[0].cells.bytes[size_t(y * w + x)] != uint8_t(x + 10 * y);
    EXPECT_EQ(wrong, 0);
}

// The rendered overlay goes in 64-pixel tiles, the right and bottom ones holding only what is
// left of the picture.
TEST(View3DGeometry, RenderedOverlayIsCutIntoTilesThatEndWithThePicture)
{
    const struct {
        int w, h;
        std::vector<std::vector<int>> tiles;   // x, y, columns, rows
    } cases[] = {
        {100, 70, {{0, 0, 64, 64}, {64, 0, 36, 64}, {0, 64, 64, 6}, {64, 64, 36, 6}}},
        {64, 64, {{0, 0, 64, 64}}},
        {65, 1, {{0, 0, 64, 1}, {64, 0, 1, 1}}},
        {8, 6, {{0, 0, 8, 6}}},
        {0, 10, {}},
        {10, -1, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<int>> got;
        for (const OverlayTile& t : overlayTiles(c.w, c.h))
            got.push_back({t.x, t.y, t.columns, t.rows});
        EXPECT_EQ(got, c.tiles) << c.w << " x " << c.h;
    }
}

// Only the time stack and the z reconstruction of a single z slice show the rendered frame.
TEST(View3DGeometry, OnlyTimeStacksAndReconstructionsOfOneSliceShowTheRenderedFrame)
{
    const struct {
        uint32_t mode;
        int64_t first, last, zCount;
        bool shows;
    } cases[] = {
        {3, 0, 0, 1, true},   {4, 0, 0, 1, true},  {3, 0, 4, 1, true},   // clamped to the one slice
        {3, 0, 4, 5, false},  {4, 2, 2, 5, true},  {2, 0, 0, 1, false},
        {0, 0, 0, 1, false},  {1, 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        BioImage3D view(nullptr);
        view.viewMode = c.mode;
        view.firstPlane = c.first, view.lastPlane = c.last;
        EXPECT_EQ(showsRenderedOverlay(view, c.zCount), c.shows) << c.mode << " " << c.first << " " << c.last << " "
                                                                 << c.zCount;
        EXPECT_EQ(view.firstPlane, c.first) << "the view's own range stays";
    }
}

// The point cloud: one faint grey point per sample, each shifted from its sample's corner by the
// same fraction of the x and y pitches (and of the x pitch along z), never past 0.45 of a pitch.
TEST(View3DGeometry, PointCloudHasOneFaintGreyPointPerSampleJitteredWithinItsCell)
{
    SeqImageOffline img;
    makeStack(img, 100, 100, 1, 1);
    img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 255;
    PlaneBytes pb;
    const int32_t step3[2] = {3, 3};
    ASSERT_EQ(planeBytes(&img, 0, 0, 0, {0, 0, 100, 100}, step3, &pb), 0);
    pb.depth = -0.25;
    PointCloud cloud;
    uint32_t seed = 1;
    const double x0 = -0.4, w = 0.8, y0 = 0.4, h = -0.8;
    appendPointCloud(pb, x0, w, y0, h, &seed, &cloud);
    ASSERT_EQ(cloud.size(), 33u * 33u);   // steps (3, 3) on 100 x 100: a 33 x 33 grid
    ASSERT_EQ(cloud.xyz.size(), 3 * cloud.size());
    const double px = w / 33, py = h / 33;
    double sum = 0, lo = 1, hi = -1;
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 33; ++c) {
            const size_t i = size_t(r) * 33 + size_t(c);
            EXPECT_FLOAT_EQ(cloud.grey[i], float(pb.bytes[i] * 0.0003)) << c << "," << r;
            const double jx = (cloud.xyz[3 * i] - (x0 + c * px)) / (0.9 * px);
            const double jy = (cloud.xyz[3 * i + 1] - (y0 + r * py)) / (0.9 * py);
            const double jz = (cloud.xyz[3 * i + 2] - pb.depth) / (0.9 * px);
            ASSERT_NEAR(jx, jy, 1e-4) << "one draw for x, y and z";
            ASSERT_NEAR(jx, jz, 1e-4);
            ASSERT_GE(jx, -0.5 - 1e-4);
            ASSERT_LT(jx, 0.5 + 1e-4);
            sum += jx, lo = std::min(lo, jx), hi = std::max(hi, jx);
        }
    // Spread over the whole range, centred (1,089 uniform draws: the mean's sd is about 0.009).
    EXPECT_NEAR(sum / 1089, 0.0, 0.04);
    EXPECT_LT(lo, -0.45);
    EXPECT_GT(hi, 0.45);
    EXPECT_FLOAT_EQ(cloud.grey[33 * 33 - 1], float(96 * 0.0003));   // the byte 96 of the last sample

    // The same seed draws the same cloud; the source goes on from plane to plane.
    PointCloud again;
    uint32_t seed2 = 1;
    appendPointCloud(pb, x0, w, y0, h, &seed2, &again);
    EXPECT_EQ(again.xyz, cloud.xyz);
    EXPECT_EQ(seed2, seed);
    appendPointCloud(pb, x0, w, y0, h, &seed2, &again);
    EXPECT_EQ(again.size(), 2 * cloud.size());
    EXPECT_NE(std::vector<float>(again.xyz.begin() + long(cloud.xyz.size()), again.xyz.end()), cloud.xyz);
}

// The jitter's source is the minimal standard generator (as the standard library's minstd_rand).
TEST(View3DGeometry, PointJitterFollowsTheMinimalStandardGenerator)
{
    std::minstd_rand reference(7);
    uint32_t seed = 7;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t r = uint32_t(reference());
        ASSERT_DOUBLE_EQ(pointJitter(&seed), (double(r % 65535u) - 32768.0) / 65535.0) << i;
        ASSERT_EQ(seed, r);
    }
    uint32_t zero = 0;   // an unseeded source still draws
    pointJitter(&zero);
    EXPECT_NE(zero, 0u);
}

// The surfaces' materials in their order, the Merge display's channel materials, the channel a
// display mode shows, the side-by-side shifts and the event-mark depths.
TEST(View3DGeometry, SurfaceMaterialsLayoutAndEventMarkDepths)
{
    const char* order[30] = {"emerald", "jade", "pearl", "ruby", "turquoise", "brass", "bronze", "chrome",
                             "copper", "gold", "silver", "obsidian", "black plastic", "cyan plastic",
                             "green plastic", "red plastic", "white plastic", "yellow plastic", "black rubber",
                             "cyan rubber", "green rubber", "red rubber", "white rubber", "yellow rubber",
                             "yellow rubber", "yellow rubber", "yellow rubber", "yellow rubber", "yellow rubber",
                             "yellow rubber"};
    for (int k = 0; k < 30; ++k) {
        EXPECT_STREQ(surfaceMaterial(k).name, order[k]) << k;
        EXPECT_STREQ(surfaceMaterial(k + 30).name, order[k]) << k + 30;
    }
    EXPECT_FLOAT_EQ(surfaceMaterial(0).diffuse[1], 0.61424f);
    EXPECT_FLOAT_EQ(surfaceMaterial(5).shininess, 27.897436f);
    EXPECT_FLOAT_EQ(surfaceMaterial(11).specular[2], 0.346435f);
    const char* merge[5] = {"emerald", "ruby", "cyan rubber", "obsidian", "pearl"};
    for (int c = 0; c < 5; ++c)
        EXPECT_STREQ(mergeChannelMaterial(c).name, merge[c]);

    struct ModeCase {
        int mode, channel;
    };
    for (const ModeCase m : {ModeCase{0, -1}, {1, 0}, {2, 1}, {3, 0}, {5, -1}, {7, 2}, {8, -1}, {12, 3}})
        EXPECT_EQ(surfaceChannelOfMode(m.mode), m.channel) << m.mode;

    // Two channels: centred at -0.35 and +0.35 of the largest size; one channel: no shift.
    EXPECT_DOUBLE_EQ(sideBySideShift(0, 2, 0.8), -0.35 * 0.8);
    EXPECT_DOUBLE_EQ(sideBySideShift(1, 2, 0.8), 0.35 * 0.8);
    EXPECT_DOUBLE_EQ(sideBySideShift(1, 3, 0.9), 0.0);
    EXPECT_DOUBLE_EQ(sideBySideShift(0, 1, 0.8), 0.0);

    // A mark at the first frame's time lies in the front plane, one frame later one step back.
    const auto d = eventMarkDepths({1.0, 1.1, 1.25}, 1.0, 1.1, 0.3, 0.05);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_DOUBLE_EQ(d[0], 0.3);
    EXPECT_NEAR(d[1], 0.25, 1e-12);
    EXPECT_NEAR(d[2], 0.175, 1e-12);
    EXPECT_EQ(eventMarkDepths({5.0}, 1.0, 1.0, 0.3, 0.05), std::vector<double>{0.3});
    EXPECT_TRUE(eventMarkDepths({}, 0, 1, 0, 1).empty());
}

// The channels laid side by side were spaced by the depth between the first and the last plane,
// one step short of the block's depth (a single plane had no depth at all), so a deep stack's
// channels stood closer together than the block they show.
TEST(View3DGeometry, SideBySideSpacingCountsTheDepthOfEveryPlane)
{
    struct Case {
        double x, y;
        int64_t planes;
        double step, largest;
    };
    const Case cases[] = {
        {0.8, 0.5, 5, 0.3, 1.5},    // five planes 0.3 apart: 1.5 deep, not 1.2
        {0.8, 0.5, 1, 0.3, 0.8},    // one plane: the x extent is the largest
        {-0.8, 0.5, 2, -0.5, 1.0},  // extents and steps of either sign
        {0.8, -0.9, 0, 0.3, 0.9},   // no plane: only the extents count
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(sideBySideLargestSize(c.x, c.y, c.planes, c.step), c.largest) << c.planes;
        // Two channels then stand at -0.35 and +0.35 of that size.
        EXPECT_DOUBLE_EQ(sideBySideShift(1, 2, sideBySideLargestSize(c.x, c.y, c.planes, c.step)), 0.35 * c.largest);
    }
}

// A stack recorded from a camera sub-region stores frames of the sub-region, narrower than the
// sensor frame the image also records. Its planes were read at the sensor frame's row length,
// so the view showed the rows sheared (and read past the plane): they are read at their own.
TEST(View3DGeometry, APlaneOfACameraSubRegionIsReadAtItsOwnRowLength)
{
    constexpr int w = 20, h = 12;
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 64, 48, 1, 1, 2, nullptr, nullptr, 0), 0);
    img.resetImageArea(rectT<int>(0, 0, 64, 48), rectT<int>(16, 8, w, h), vec2<int>(1, 1));
    ASSERT_EQ(img.clearData(), 0);
    ASSERT_EQ(img.planeBytes(), size_t(w * h) * sizeof(uint16_t));
    for (int64_t z = 0; z < 2; ++z) {
        auto* p = static_cast<uint16_t*>(img.rawDataPtr(0, 0, z));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[y * w + x] = uint16_t(x + 10 * y + 100 * z);
    }
    img.setDataLoaded(true);
    img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 255;

    BioImage3D view(&img);
    view.firstPlane = 0, view.lastPlane = 1;
    PlaneStack stack;
    ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
    // The region lies where the sub-region does on the sensor, as the image's ROIs do.
    EXPECT_TRUE(view.region.sameAs(rectT<int>(16, 8, w, h)));
    ASSERT_EQ(stack.planes.size(), 2u);
    for (size_t z = 0; z < 2; ++z) {
        const PlaneBytes& pl = stack.planes[z];
        ASSERT_EQ(pl.width, w);
        ASSERT_EQ(pl.height, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                wrong += pl.bytes[size_t(y * w + x)] != uint8_t(x + 10 * y + 100 * int(z));
        EXPECT_EQ(wrong, 0) << "slice " << z;
    }
    // A region of the sensor inside the sub-region reads the pixels stored there.
    PlaneBytes part;
    const int32_t one[2] = {1, 1};
    ASSERT_EQ(planeBytes(&img, 0, 0, 1, rectT<int>(20, 10, 4, 2), one, &part), 0);
    ASSERT_EQ(part.width, 4);
    ASSERT_EQ(part.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(part.bytes[size_t(y * 4 + x)], uint8_t((20 + x - 16) + 10 * (10 + y - 8) + 100)) << x << "," << y;
}

// Where the planes of a stack stand: plane k (from -floor(n / 2)) at k x -spacing x the z scale,
// so an even count has one more plane in front of 0 than behind it; stacked images stand one
// spacing further back each, counting those closed meanwhile, which leave a gap.
TEST(View3DGeometry, StackPlanesStandAtWholeSpacingsFromTheMiddle)
{
    struct Case {
        int64_t slices, first, last, shown;
        std::vector<int> k;   // the place of each plane, front to back
    };
    const Case cases[] = {
        {10, 2, 5, 7, {-2, -1, 0, 1}},
        {10, 0, 4, 0, {-2, -1, 0, 1, 2}},
        // Both ends clamped to the last slice, stored back: one slice of one frame, read from no
        // file, stands as the one plane.
        {3, 5, 2, 1, {0}},
        {3, -4, 2, 1, {-1, 0, 1}},
    };
    for (const Case& c : cases) {
        SeqImageOffline img;
        makeStack(img, 6, 4, c.slices, 1);
        img.curDispRecord->dispMin = 0, img.curDispRecord->dispMax = 1000;
        img.currentZ = c.shown;
        BioImage3D view(&img);
        view.viewMode = 2;
        view.planeSpacing = 2.5f;
        view.firstPlane = c.first, view.lastPlane = c.last;
        PlaneStack stack;
        ASSERT_EQ(buildPlaneStack(&view, &stack), 0) << c.first;
        // 6 pixels span 0.8 units: 0.8 / 6 a pixel along z.
        const double zScale = 0.8 / 6;
        ASSERT_EQ(stack.planes.size(), c.k.size()) << c.first;
        for (size_t i = 0; i < c.k.size(); ++i)
            EXPECT_NEAR(stack.planes[i].depth, c.k[i] * -2.5 * zScale, 1e-12) << c.first << " plane " << i;
        EXPECT_EQ(img.currentZ, c.shown) << c.first;
        EXPECT_EQ(view.firstPlane, std::clamp<int64_t>(c.first, 0, c.slices - 1)) << c.first;
        EXPECT_EQ(view.lastPlane, std::clamp<int64_t>(c.last, 0, c.slices - 1)) << c.first;
    }

    // Stacked images: the second of three is closed before the view is drawn.
    SeqImageOffline own, behind[3];
    makeStack(own, 6, 4, 1, 1);
    BioImage3D view(&own);
    view.viewMode = 1;
    view.planeSpacing = 2;
    for (SeqImageOffline& b : behind) {
        makeStack(b, 6, 4, 1, 1);
        view.otherStacks.push_back({&b, b.lifeToken()});
    }
    view.otherStacks[1].alive.reset();
    PlaneStack stack;
    ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
    ASSERT_EQ(stack.planes.size(), 3u);
    const double zScale = 0.8 / 6;
    EXPECT_EQ(stack.planes[0].depth, 0.0);
    EXPECT_NEAR(stack.planes[1].depth, 1 * -2 * zScale, 1e-12);
    EXPECT_NEAR(stack.planes[2].depth, 3 * -2 * zScale, 1e-12);
}

namespace {
// The packets of a file of two, one frame each, as its reader steps through them.
struct TwoOneFramePackets : BioImagePacketSource {
    int64_t at = 0;
    int64_t packetIndex() override { return at; }
    int64_t packetCount() override { return 2; }
    statusT goToPacket(int64_t index, bool) override
    {
        at = index;
        return 0;
    }
    statusT stepPacket(bool forward, bool) override
    {
        if (forward ? at >= 1 : at <= 0)
            return 270;
        at += forward ? 1 : -1;
        return 0;
    }
};
} // namespace

// A stack of one slice and one frame: the packets of its file when it can step through them (two,
// the first one spacing in front of 0), else the one plane it holds, also for a copy made in the
// program of one packet of such a file.
TEST(View3DGeometry, AOnePlaneStackTakesItsFilesPacketsOrItsOwnPlane)
{
    SeqImageOffline read;
    makeStack(read, 6, 4, 1, 1);
    read.curDispRecord->dispMin = 0, read.curDispRecord->dispMax = 255;
    read.packetSource = std::make_unique<TwoOneFramePackets>();
    BioImage3D view(&read);
    view.viewMode = 2;
    PlaneStack stack;
    ASSERT_EQ(buildPlaneStack(&view, &stack), 0);
    EXPECT_EQ(stack.plan.source, StackPlan::Packets);
    ASSERT_EQ(stack.planes.size(), 2u);
    EXPECT_NEAR(stack.planes[0].depth, 1 * view.planeSpacing * 0.8 / 6, 1e-12);
    EXPECT_EQ(stack.planes[1].depth, 0.0);
    EXPECT_EQ(read.packetIndex(), 0);

    SeqImageOffline copy(1);
    ASSERT_EQ(copy.copyParamsFrom(read), 0);
    ASSERT_EQ(copy.packetCount(), 2);
    ASSERT_NE(copy.goToPacket(0, false), 0);   // the copy reads no file
    BioImage3D copied(&copy);
    copied.viewMode = 2;
    ASSERT_EQ(buildPlaneStack(&copied, &stack), 0);
    EXPECT_EQ(stack.plan.source, StackPlan::Single);
    ASSERT_EQ(stack.planes.size(), 1u);
    EXPECT_EQ(stack.planes[0].depth, 0.0);
    EXPECT_EQ(stack.planes[0].bytes[3], 3);   // pixel 100 * 0 + x through 0 … 255
}

namespace {
// A file of two packets whose first can no longer be read (the file changed under the program).
struct UnreachableFirstPacket : TwoOneFramePackets {
    statusT goToPacket(int64_t index, bool show) override
    {
        return index == 0 ? statusT(kErrFileIO) : TwoOneFramePackets::goToPacket(index, show);
    }
};
} // namespace

// A stack of packets whose first packet cannot be reached gives the failure, with no planes, so
// the view says so instead of opening on an empty scene; the image stays on its packet.
TEST(View3DGeometry, AStackWhoseFirstPacketCannotBeReadFails)
{
    SeqImageOffline read;
    makeStack(read, 6, 4, 1, 1);
    auto source = std::make_unique<UnreachableFirstPacket>();
    source->at = 1;
    read.packetSource = std::move(source);
    BioImage3D view(&read);
    view.viewMode = 2;
    PlaneStack stack;
    EXPECT_EQ(buildPlaneStack(&view, &stack), kErrFileIO);
    EXPECT_TRUE(stack.planes.empty());
    EXPECT_EQ(read.packetIndex(), 1);
    EXPECT_FALSE(read.updateSuppressed);
}
