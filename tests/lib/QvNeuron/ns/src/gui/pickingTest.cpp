// Point picking and depth finding on phantoms of known depth: a blob whose centre lies at a known
// z (or x, or y) is found at that depth from a click in each view; an ambiguous profile takes the
// last sample's depth or the brightest structure; a refused search answers busy.

#include "lib/QvNeuron/ns/src/gui/nspickdepth.h"

#include "tests/lib/QvNeuron/ns/src/gui/nsToolFixtures.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct PickingTest : NsPrintingTest {};

} // namespace

TEST_F(PickingTest, clicksBecomeVoxelsOfTheirViewAndMicrometres)
{
    struct Case {
        const char* what;
        int32_t plane;
        float zoom;
        int64_t sx, sy;
        int32_t x, y;
        bool clamp;
        NsPoint3s voxel;
    };
    const Case cases[] = {
        {"XY at zoom 2, scrolled", 0, 2, 5, 3, 9, 4, true, {9, 5, 0, 0}},
        {"left of the image, clamped", 0, 1, 0, 0, -3, 7, true, {0, 7, 0, 0}},
        {"left of the image, not clamped", 0, 1, 0, 0, -3, 7, false, {-3, 7, 0, 0}},
        {"beyond the image, clamped", 0, 0.5f, 0, 0, 500, 500, true, {39, 29, 0, 0}},
        {"ZY: the horizontal axis is z", 1, 1, 0, 0, 6, 4, true, {0, 4, 6, 0}},
        {"XZ: the vertical axis is z", 2, 4, 1, 0, 9, 13, true, {3, 0, 3, 0}},
        // Each view pixel covers three image pixels: (5, 3) is the first of (15..17, 9..11).
        {"XY at zoom 1/3", 0, 1.0f / 3, 0, 0, 5, 3, true, {15, 9, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PickView view;
        view.plane = k.plane;
        view.zoom = k.zoom;
        view.scrollX = k.sx;
        view.scrollY = k.sy;
        view.imageWidth = 40;
        view.imageHeight = 30;
        view.voxelSize = {0.5f, 0.25f, 2.0f};
        NsPoint3s v;
        float micro[4];
        displayPickPoint(view, k.x, k.y, &v, micro, k.clamp);
        EXPECT_EQ(v.x, k.voxel.x);
        EXPECT_EQ(v.y, k.voxel.y);
        EXPECT_EQ(v.z, k.voxel.z);
        EXPECT_FLOAT_EQ(micro[0], k.voxel.x * 0.5f);
        EXPECT_FLOAT_EQ(micro[1], k.voxel.y * 0.25f);
        EXPECT_FLOAT_EQ(micro[2], k.voxel.z * 2.0f);
    }
}

// One blob per view direction: the depth found is the blob's centre along the missing axis.
TEST_F(PickingTest, depthsOfBothEndsAreTheBlobCentres)
{
    // The first end, seen in XY at (8, 9), has depth z 21; the second, at (30, 25), z 6.
    NsPhantomVolume ph(40, 36, 32, [](double x, double y, double z) {
        return 10 + nsBlob(x, y, z, 8, 9, 21, 200, 1.5) + nsBlob(x, y, z, 30, 25, 6, 200, 1.5);
    });
    const NsBox3s roi = ph.whole();
    const NsVector3f size{1, 1, 1};
    struct Case {
        const char* what;
        int32_t plane;
        NsPoint3s v1, v2;
        NsPoint3s want1, want2;
        int32_t stepsA, stepsB;
    };
    const Case cases[] = {
        {"XY searches z", 0, {8, 9, 0, 0}, {30, 25, 0, 0}, {8, 9, 21, 0}, {30, 25, 6, 0}, 22, 16},
        {"ZY searches x", 1, {0, 9, 21, 0}, {0, 25, 6, 0}, {8, 9, 21, 0}, {30, 25, 6, 0}, 15, 16},
        {"XZ searches y", 2, {8, 0, 21, 0}, {30, 0, 6, 0}, {8, 9, 21, 0}, {30, 25, 6, 0}, 22, 15},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        NsPoint3s v1 = k.v1, v2 = k.v2;
        int32_t a = -1, b = -1;
        ASSERT_EQ(displayFindDepths(k.plane, &ph.image, &roi, size, nullptr, &v1, &v2, true, &a, &b, pickPlainRunner()), 0);
        EXPECT_EQ(v1.x, k.want1.x);
        EXPECT_EQ(v1.y, k.want1.y);
        EXPECT_EQ(v1.z, k.want1.z);
        EXPECT_EQ(v2.x, k.want2.x);
        EXPECT_EQ(v2.y, k.want2.y);
        EXPECT_EQ(v2.z, k.want2.z);
        EXPECT_EQ(a, k.stepsA);
        EXPECT_EQ(b, k.stepsB);
    }
    EXPECT_EQ(printed.find("may not be accurate"), std::string::npos);
    // In XY without `both` the release end is left alone.
    NsPoint3s v1{8, 9, 0, 0}, v2{30, 25, 0, 0};
    ASSERT_EQ(displayFindDepths(0, &ph.image, &roi, size, nullptr, &v1, &v2, false, nullptr, nullptr, pickPlainRunner()), 0);
    EXPECT_EQ(v1.z, 21);
    EXPECT_EQ(v2.z, 0);
}

TEST_F(PickingTest, twoPeaksTakeTheLastSampleOrTheBrightest)
{
    // The brightest structure at z 8, a second one in the same column at z 30.
    NsPhantomVolume ph(20, 20, 40, [](double x, double y, double z) {
        return 10 + nsBlob(x, y, z, 10, 10, 8, 220, 1.5) + nsBlob(x, y, z, 10, 10, 30, 180, 1.5);
    });
    const NsBox3s roi = ph.whole();
    NsPoint3s v1{10, 10, 0, 0}, v2{10, 10, 0, 0};
    ASSERT_EQ(displayFindDepths(0, &ph.image, &roi, {1, 1, 0.5f}, nullptr, &v1, &v2, false, nullptr, nullptr,
                                pickPlainRunner()),
              0);
    EXPECT_EQ(v1.z, 8);
    EXPECT_NE(printed.find("The seed location may not be accurate!"), std::string::npos);
    // With a sample: its position (micrometres, z size 0.5) in voxels, rounded.
    const NsPoint3f sample{5, 5, 14.8f};
    v1 = {10, 10, 0, 0};
    ASSERT_EQ(displayFindDepths(0, &ph.image, &roi, {1, 1, 0.5f}, &sample, &v1, &v2, false, nullptr, nullptr,
                                pickPlainRunner()),
              0);
    EXPECT_EQ(v1.z, 30);
    // A search limited to the ROI sees one structure only.
    const NsBox3s upper{{0, 0, 20, 0}, {19, 19, 39, 0}};
    v1 = {10, 10, 0, 0};
    ASSERT_EQ(displayFindDepths(0, &ph.image, &upper, {1, 1, 1}, nullptr, &v1, &v2, false, nullptr, nullptr,
                                pickPlainRunner()),
              0);
    EXPECT_EQ(v1.z, 30);
}

// Regression: a refused job answered 0, and the tools went on with depth 0 as if it was found.
TEST_F(PickingTest, refusedSearchAnswersBusyAndChangesNoEnd)
{
    NsPhantomVolume ph(16, 16, 16, [](double x, double y, double z) { return 10 + nsBlob(x, y, z, 5, 5, 11, 200, 1.5); });
    const NsBox3s roi = ph.whole();
    int ran = 0;
    const PickJobRunner busy = [&](const std::function<int32_t(NsProgress*)>&) {
        ++ran;
        return kPickJobBusy;
    };
    NsPoint3s v1{5, 5, 3, 0}, v2{5, 5, 4, 0};
    EXPECT_EQ(displayFindDepths(0, &ph.image, &roi, {1, 1, 1}, nullptr, &v1, &v2, true, nullptr, nullptr, busy),
              kPickJobBusy);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(v1.z, 3);
    EXPECT_EQ(v2.z, 4);
    // The plain runner refuses a job while one of its own runs.
    const PickJobRunner plain = pickPlainRunner();
    int32_t inner = 0;
    plain([&](NsProgress*) {
        inner = plain([](NsProgress*) { return 0; });
        return 0;
    });
    EXPECT_EQ(inner, kPickJobBusy);
}

TEST_F(PickingTest, cancelledJobsFindNothingAndTitleTheSheet)
{
    NsPhantomVolume ph(8, 8, 8, [](double x, double y, double z) { return 10 + nsBlob(x, y, z, 3, 3, 5, 200, 1); });
    const NsBox3s roi = ph.whole();
    struct Sheet {
        bool cancel = false;
        std::string title;
    } sheet;
    NsProgress progress{};
    progress.user_data = &sheet;
    progress.cancelled = [](void* u) { return static_cast<Sheet*>(u)->cancel; };
    progress.set_title = [](void* u, const char* t) { static_cast<Sheet*>(u)->title = t; };
    PickFinderArgs args;
    args.a = 3;
    args.b = 3;
    args.image = &ph.image;
    args.box = &roi;
    args.axis = 2;
    EXPECT_EQ(displaySeedFinderJob(args, &progress), 0);
    EXPECT_TRUE(args.found);
    EXPECT_EQ(args.result, 5);
    EXPECT_EQ(sheet.title, "Finding seed...");
    sheet.cancel = true;
    args.found = false;
    EXPECT_EQ(displaySeedFinderJob(args, &progress), 0);
    EXPECT_FALSE(args.found);
    EXPECT_EQ(displayCandidateFinderJob(args, &progress), 0);
    EXPECT_TRUE(args.candidates.empty());
}

// The display window's depth finder searches the workspace's volume within the region its
// projections were made of: a ROI edited since (here cut to the slices 0 to 9, above the blob)
// and not yet visualized does not hide the blob the projections show.
TEST_F(PickingTest, displayDepthFinderSearchesTheWorkspaceVolume)
{
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    ASSERT_NE(ws, nullptr);
    NsImage* volume = workspaceVolume(ws);
    ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(volume, NS_PIXEL_LUM_U8, 24, 20, 30, 1)));
    nsFillVolume(volume, [](double x, double y, double z) { return 10 + nsBlob(x, y, z, 12, 9, 19, 200, 1.5); });
    *workspaceProjectedRoi(ws) = {{0, 0, 0, 0}, {23, 19, 29, 0}};
    *workspaceRoi(ws) = {{0, 0, 0, 0}, {23, 19, 9, 0}};
    int32_t found = -1;
    ASSERT_TRUE(pickWorkspaceDepth(ws, 2, 12, 9, &found));
    EXPECT_EQ(found, 19);
    ASSERT_TRUE(pickWorkspaceDepth(ws, 0, 19, 9, &found));   // along x through (z, y)
    EXPECT_EQ(found, 12);
    EXPECT_FALSE(pickWorkspaceDepth(ws, 3, 0, 0, &found));
    installPickDepthFinder();
    EXPECT_EQ(displayHooks().findDepth, &pickWorkspaceDepth);
    NsDisplayHooks none = displayHooks();
    none.findDepth = nullptr;
    displaySetHooks(none);
    workspaceStopProjections();
    workspaceFree(ws);
}
