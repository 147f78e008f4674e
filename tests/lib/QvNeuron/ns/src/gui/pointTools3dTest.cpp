// The 3-D point tools: seed, measure, spine and neurite clicks through the finder, the Option
// band, and the finder itself on splats.

#include "lib/QvNeuron/ns/src/gui/nspointtools3d.h"
#include "lib/QvNeuron/ns/src/image/nssplats.h"
#include "tests/lib/QvNeuron/ns/src/gui/threeDHostFake.h"

#include <gtest/gtest.h>

namespace {

struct PointToolScene {
    FakeThreeDHost host{64, 64, 32, 0.5f, 0.5f, 1.0f};
    ThreeDScene scene{&host, 400, 300, {16, 16, 16}, 100};
    explicit PointToolScene(int32_t tool)
    {
        host.box.c1 = {4, 4, 2, 0};
        host.box.c2 = {50, 50, 20, 0};
        oglWindowProc(&scene.record, 1027, 0, tool);
    }
    void click(int32_t x, int32_t y)
    {
        oglWindowProc(&scene.record, 513, 1, oglPos(x, y));
        oglWindowProc(&scene.record, 514, 0, oglPos(x, y));
    }
    void find(bool found, int16_t x = 0, int16_t y = 0, int16_t z = 0) { host.finds.push_back({found, {x, y, z}}); }
};

} // namespace

TEST(SeedTool3d, AClickOnTheRenderingSetsTheSeedInsideTheRoiOnly)
{
    PointToolScene t(2);
    t.find(false);
    t.click(200, 150);
    EXPECT_EQ(t.host.finderRuns, 1);
    EXPECT_EQ(t.host.seeds, 0);
    ASSERT_EQ(t.host.rays.size(), 1u);
    // The ray of the centre pixel runs down the view axis through the scene's centre.
    EXPECT_NEAR(t.host.rays[0].D.z, -1.0, 1e-4);
    EXPECT_NEAR(t.host.rays[0].O.x, 16.0, 0.05);

    t.find(true, 60, 10, 10); // outside the ROI's x range
    t.click(200, 150);
    EXPECT_EQ(t.host.seeds, 0);

    t.find(true, 30, 12, 20); // on the ROI's z maximum: inside
    t.click(200, 150);
    EXPECT_EQ(t.host.seeds, 1);
    EXPECT_EQ(t.host.seed.x, 30);
    EXPECT_EQ(t.host.seed.z, 20);
    EXPECT_EQ(t.host.seedReadouts, 1);
    EXPECT_EQ(t.host.redrawsAll, 1);
}

// The fault: a finder job refused because another job ran left pickFound and pickVoxel as the
// last pick had them, and the tools acted on that old point.
TEST(SeedTool3d, RefusedFinderJobReusesNoEarlierPick)
{
    PointToolScene t(2);
    t.find(true, 30, 12, 10);
    t.click(200, 150);
    ASSERT_EQ(t.host.seeds, 1);
    t.host.busy = true;
    t.click(100, 100);
    EXPECT_EQ(t.host.seeds, 1);
    EXPECT_EQ(t.scene.record.pickFound, 0);
}

TEST(SpineTool3d, TheReleaseEndDecidesTheBase)
{
    PointToolScene t(4);
    // Release on nothing: the spine is made without a base.
    t.find(true, 20, 20, 10);
    t.find(false);
    oglWindowProc(&t.scene.record, 513, 1, oglPos(150, 100));
    EXPECT_EQ(t.scene.record.pressed, 1);
    EXPECT_EQ(t.scene.record.interacting, 1);
    oglWindowProc(&t.scene.record, 512, 1, oglPos(170, 110));
    EXPECT_GT(t.host.invalidations, 0);
    // The gesture's line runs between points unprojected half way into the depth range.
    EXPECT_NE(t.scene.record.point1.x, t.scene.record.point2.x);
    oglWindowProc(&t.scene.record, 514, 0, oglPos(170, 110));
    ASSERT_EQ(t.host.spineCentres.size(), 1u);
    EXPECT_FALSE(t.host.spineBases[0]);
    EXPECT_DOUBLE_EQ(t.host.spineCentres[0].x, 10.0);
    EXPECT_DOUBLE_EQ(t.host.spineCentres[0].z, 10.0);
    EXPECT_EQ(t.host.logText, "\n");
    EXPECT_EQ(t.scene.record.pressed, 0);
    EXPECT_EQ(t.scene.record.interacting, 0);

    // Release outside the ROI: nothing is made.
    t.find(true, 20, 20, 10);
    t.find(true, 20, 20, 25);
    t.click(150, 100);
    EXPECT_EQ(t.host.spineCentres.size(), 1u);

    // Both ends found inside: the base is given.
    t.find(true, 20, 20, 10);
    t.find(true, 22, 20, 10);
    t.click(150, 100);
    ASSERT_EQ(t.host.spineCentres.size(), 2u);
    EXPECT_TRUE(t.host.spineBases[1]);
    // The press end was searched first, at the press point.
    EXPECT_EQ(t.host.finderRuns, 6);
}

TEST(NeuriteTool3d, ExistingSamplesAskFirstAndNoSamplesNothing)
{
    PointToolScene t(5);
    t.find(true, 20, 20, 10);
    t.click(200, 150);
    EXPECT_TRUE(t.host.questions.empty());
    ASSERT_EQ(t.host.samples.size(), 1u);
    EXPECT_DOUBLE_EQ(t.host.samples[0].y, 10.0);
    EXPECT_EQ(t.host.conversions, 1);

    t.host.answer = 7;
    t.find(true, 21, 20, 10);
    t.click(200, 150);
    ASSERT_EQ(t.host.questions.size(), 1u);
    EXPECT_EQ(t.host.questions[0], "Existing measurements may not be connected properly. Proceed?|QvNeuron|36");
    EXPECT_EQ(t.host.samples.size(), 1u);
    EXPECT_EQ(t.host.conversions, 1);

    t.host.answer = 6;
    t.host.sampleFails = true;
    t.find(true, 21, 20, 10);
    t.click(200, 150);
    EXPECT_EQ(t.host.logText, "not enough memory to complete sample\n");
    EXPECT_EQ(t.host.conversions, 1);
}

TEST(MeasureTool3d, ASampleIsLoggedWithItsMeasures)
{
    PointToolScene t(3);
    t.find(true, 20, 20, 10);
    t.click(200, 150);
    EXPECT_EQ(t.host.logText, "volume       = 3.000000\nsurface_area = 4.000000\nthreshold    = 5.000000\n"
                              "radius       = 1.500000\nlength       = 2.000000\n");
    EXPECT_EQ(t.host.measurements, 1);
    EXPECT_EQ(t.host.redrawsAll, 1);
    // A click in empty space samples nothing.
    t.click(3, 3);
    EXPECT_EQ(t.host.samples.size(), 1u);
}

TEST(OptionBand3d, TheReleasePointEndsTheBandWhateverItsEarlierCorner)
{
    PointToolScene t(4);
    t.host.option = true;
    t.scene.record.band.endX = 500; // an earlier band's end corner
    oglWindowProc(&t.scene.record, 513, 1, oglPos(10, 10));
    EXPECT_EQ(oglState().threeDBand, 1);
    EXPECT_EQ(t.scene.record.pressed, 1);
    oglWindowProc(&t.scene.record, 512, 1, oglPos(80, 5));
    oglWindowProc(&t.scene.record, 514, 0, oglPos(60, 40));
    ASSERT_EQ(t.host.bands.size(), 1u);
    const FakeThreeDHost::Band& b = t.host.bands[0];
    EXPECT_EQ(b.tool, OGL_TOOL_SPINE);
    EXPECT_EQ(b.l, 10);
    EXPECT_EQ(b.t, 10);
    EXPECT_EQ(b.r, 60);
    EXPECT_EQ(b.b, 40);
    EXPECT_EQ(oglState().threeDBand, 0);
    EXPECT_EQ(t.host.finderRuns, 0);
    // Releasing Option after a completed band cancels nothing: the next click acts.
    oglCancelBand();
    EXPECT_FALSE(t.host.cancelled);
    t.host.option = false;
    t.find(true, 20, 20, 10);
    t.find(true, 20, 21, 10);
    t.click(100, 100);
    EXPECT_EQ(t.host.spineCentres.size(), 1u);
}

// The fault: the band's projected spheres were sized by the record's near plane (1 um) and not by
// the near plane of the projection the frame was drawn with, so with the view drawn from a near
// plane a quarter micrometre deep every sphere met the band at a quarter of its drawn size.
TEST(OptionBand3d, TheBandMeetsSpheresAtTheSizeTheyAreDrawn)
{
    PointToolScene t(5);
    _OpenGLWindow& r = t.scene.record;
    ns_matrix44d_perspective(r.frameProjection, 45.0, 400.0 / 300.0, 0.25, 8000.0);
    t.host.option = true;
    oglWindowProc(&r, 513, 1, oglPos(100, 100));
    oglWindowProc(&r, 514, 0, oglPos(200, 200));
    ASSERT_EQ(t.host.bands.size(), 1u);
    const int32_t rect[4] = {100, 100, 200, 200};
    // Spheres 100 um in front of the eye (the scene's centre plane), drawn 15 pixels in radius:
    // a pixel there is 2 x 100 x tan(22.5 degrees) / 300 um wide.
    const double umPerPixel = 2.0 * 100.0 * std::tan(22.5 * M_PI / 180.0) / 300.0;
    int32_t cx, cy;
    ASSERT_TRUE(t.scene.pixelOf({16, 16, 16}, &cx, &cy));
    struct Case {
        int32_t pixelsRightOfTheBand;
        bool touches;
    } cases[] = {{10, true}, {13, true}, {18, false}, {25, false}};
    for (const Case& k : cases) {
        const double dx = double(200 + k.pixelsRightOfTheBand - cx) * umPerPixel;
        const NsSphered s = {{16.0 + dx, 16.0, 16.0}, 15.0 * umPerPixel};
        EXPECT_EQ(ns_projector_sphere_intersects_rect(&s, rect, &t.host.lastView), k.touches)
            << k.pixelsRightOfTheBand << " pixels right of the band";
    }
}

TEST(OptionBand3d, ReleasingOptionAbandonsTheBandAndTheNextClickOnlyClearsTheCancel)
{
    struct Case {
        int32_t tool;
    } cases[] = {{3}, {4}, {5}};
    for (const Case& k : cases) {
        PointToolScene t(k.tool);
        t.host.option = true;
        oglWindowProc(&t.scene.record, 513, 1, oglPos(10, 10));
        oglWindowProc(&t.scene.record, 512, 1, oglPos(50, 50));
        // The application's key-up of Option.
        t.host.option = false;
        oglCancelBand();
        EXPECT_TRUE(t.host.cancelled);
        EXPECT_EQ(oglState().threeDBand, 0);
        EXPECT_EQ(t.scene.record.pressed, 0);
        oglWindowProc(&t.scene.record, 514, 0, oglPos(50, 50));
        EXPECT_TRUE(t.host.bands.empty()) << k.tool;
        EXPECT_EQ(t.host.finderRuns, 0) << k.tool;
        EXPECT_FALSE(t.host.cancelled);
        // The click after that acts again.
        t.find(true, 20, 20, 10);
        t.find(true, 20, 20, 10);
        t.click(100, 100);
        EXPECT_GT(t.host.finderRuns, 0) << k.tool;
    }
}

TEST(PointFinder3d, TheSplatNearestTheEyeAlongTheRayWins)
{
    NsVoxelInfo info;
    const NsVector3f size = {0.5f, 0.5f, 2.0f};
    ns_voxel_info_construct(&info, &size);
    NsSplat splats[3] = {};
    splats[0].x = 10, splats[0].y = 10, splats[0].z = 3;
    splats[1].x = 10, splats[1].y = 10, splats[1].z = 8; // nearer an eye above the stack
    splats[2].x = 30, splats[2].y = 30, splats[2].z = 9;
    NsSplats set;
    ns_splats_construct(&set);
    set.sorted[0] = splats;
    set.count = 3;
    NsProgress progress;
    ns_progress_construct(&progress, nullptr, nullptr, nullptr, nullptr, nullptr);
    const NsRay3d down = {{5.0, 5.0, 100.0}, {0, 0, -1}};
    int16_t v[3] = {-1, -1, -1};
    int32_t found = 7;
    EXPECT_EQ(oglFindPointOnRay(&set, &info, 40, 40, 10, &down, v, &found, &progress), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 10);
    EXPECT_EQ(v[2], 8);
    // A ray that meets nothing, and a splat beyond the image, find nothing.
    const NsRay3d away = {{100.0, 100.0, 100.0}, {0, 0, 1}};
    EXPECT_EQ(oglFindPointOnRay(&set, &info, 40, 40, 10, &away, v, &found, &progress), 0u);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(oglFindPointOnRay(&set, &info, 40, 40, 8, &down, v, &found, &progress), 0u);
    EXPECT_EQ(found, 0);
    set.sorted[0] = nullptr;
    set.count = 0;
    ns_splats_destruct(&set);
}
