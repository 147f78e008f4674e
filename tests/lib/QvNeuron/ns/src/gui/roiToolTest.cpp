// The seed and ROI tools without a window: hit states around the box, resizing and moving it
// inside the view's image, its contextual commands, the seed kept inside it and its depth found
// on a phantom, and the read-outs.

#include "lib/QvNeuron/ns/src/gui/nstools-roi.h"

#include "tests/lib/QvNeuron/ns/src/gui/nsDisplayToolHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

PickView roiView(int32_t plane, float zoom = 1, int64_t w = 100, int64_t h = 80)
{
    PickView v;
    v.plane = plane;
    v.zoom = zoom;
    v.imageWidth = w;
    v.imageHeight = h;
    return v;
}

RoiToolState roiState()
{
    RoiToolState s;
    s.roi = {{20, 10, 5, 0}, {59, 49, 24, 0}};
    s.seed = {30, 30, 10, 0};
    s.currentSlice = 12;
    return s;
}

} // namespace

TEST(RoiTool, hitStatesAroundTheBox)
{
    RoiToolState s = roiState();
    const RoiViewRect r = roiViewRect(roiView(0, 2), s.roi, true);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right, 119);
    EXPECT_EQ(r.bottom, 99);
    struct Case {
        int32_t x, y;
        bool option;
        int32_t state;
    };
    const Case cases[] = {
        {36, 16, false, 0},   // 4 left of and above the top-left corner
        {124, 104, false, 1}, {118, 22, false, 2}, {42, 98, false, 3},  {41, 60, false, 4},
        {119, 60, false, 5},  {80, 24, false, 6},  {80, 96, false, 7},  {80, 60, false, 8},
        {10, 60, false, 9},   {41, 200, false, 9}, {80, 60, true, 10},
    };
    for (const Case& k : cases)
        EXPECT_EQ(roiHitTest(r, k.x, k.y, k.option), k.state) << k.x << "," << k.y;
    EXPECT_EQ(roiHitCursor(0), 32642);
    EXPECT_EQ(roiHitCursor(7), 32645);
    EXPECT_EQ(roiHitCursor(10), 32515);
    EXPECT_EQ(roiHitCursor(42), 32512);
}

// The hit frame reached one view pixel past the frame the display draws around the box, so the
// handles answered beyond the drawn corners.
TEST(RoiTool, RegressionTheHitFrameIsTheDrawnFrame)
{
    struct Case {
        float zoom;
        int64_t scroll;
        int16_t lo, hi;
        int32_t left, right;
    };
    const Case cases[] = {
        {4.0f, 0, 10, 10, 40, 43},   // one voxel at zoom 4: a 3 x 3 frame from its corner
        {1.0f, 0, 20, 59, 20, 59},   // at zoom 1 the frame ends on the high face's pixel
        {1.5f, 1, 2, 3, 1, 3},       // one voxel is 1 view pixel wide here: trunc(0) - trunc(-1.5)
        {0.5f, 0, 4, 4, 2, 2},       // a voxel narrower than a pixel adds nothing
    };
    for (const Case& k : cases) {
        PickView v = roiView(0, k.zoom);
        v.scrollX = v.scrollY = k.scroll;
        const NsBox3s box = {{k.lo, k.lo, 0, 0}, {k.hi, k.hi, 0, 0}};
        const RoiViewRect r = roiViewRect(v, box, true);
        EXPECT_EQ(r.left, k.left) << k.zoom;
        EXPECT_EQ(r.right, k.right) << k.zoom;
        EXPECT_EQ(r.top, k.left) << k.zoom;
        EXPECT_EQ(r.bottom, k.right) << k.zoom;
    }
}

TEST(RoiTool, resizingStopsAtTheOppositeFaceAndTheImage)
{
    const PickView view = roiView(0);
    RoiToolState s = roiState();
    // The left edge dragged past the right face: one voxel wide.
    roiResize(s, view, {90, 0, 0, 0}, 1);
    EXPECT_EQ(s.roi.c1.x, 59);
    EXPECT_EQ(s.roi.c2.x, 59);
    EXPECT_EQ(s.seed.x, 59);   // the seed stays inside
    // A new box drawn with Option from (10, 10) to (5, 30): all four faces from (5, 10)-(10, 30).
    s = roiState();
    roiResize(s, view, {5, 10, 10, 30}, 15);
    EXPECT_EQ(s.roi.c1.x, 5);
    EXPECT_EQ(s.roi.c2.x, 10);
    EXPECT_EQ(s.roi.c1.y, 10);
    EXPECT_EQ(s.roi.c2.y, 30);
    EXPECT_EQ(s.roi.c1.z, 5);   // z untouched in XY
    // Beyond the image: clamped into it.
    s = roiState();
    roiResize(s, view, {-30, -5, 400, 300}, 15);
    EXPECT_EQ(s.roi.c1.x, 0);
    EXPECT_EQ(s.roi.c2.x, 99);
    EXPECT_EQ(s.roi.c2.y, 79);
    // ZY: horizontal edges act on z; the slice follows into the box.
    s = roiState();
    roiResize(s, roiView(1, 1, 40, 80), {15, 0, 18, 0}, 5);
    EXPECT_EQ(s.roi.c1.z, 15);
    EXPECT_EQ(s.roi.c2.z, 18);
    EXPECT_EQ(s.currentSlice, 15);
    EXPECT_EQ(s.seed.z, 15);
}

TEST(RoiTool, movingKeepsTheBoxSizeInsideTheImage)
{
    RoiToolState s = roiState();
    roiMove(s, roiView(0), -50, 0);   // left beyond the image
    EXPECT_EQ(s.roi.c1.x, 0);
    EXPECT_EQ(s.roi.c2.x, 39);
    roiMove(s, roiView(0), 0, 100);   // down beyond it
    EXPECT_EQ(s.roi.c1.y, 40);
    EXPECT_EQ(s.roi.c2.y, 79);
    // XZ: the vertical move acts on z, the slice is pulled along.
    s = roiState();
    roiMove(s, roiView(2, 1, 100, 30), 0, 3);
    EXPECT_EQ(s.roi.c1.z, 8);
    EXPECT_EQ(s.roi.c2.z, 27);
    EXPECT_EQ(s.currentSlice, 12);
    roiMove(s, roiView(2, 1, 100, 30), 0, 10);
    EXPECT_EQ(s.roi.c2.z, 29);
    EXPECT_EQ(s.currentSlice, 12);
    EXPECT_EQ(s.seed.z, 10);
}

TEST(RoiTool, fullCommandsTakeTheirAxesOnly)
{
    RoiToolState s = roiState();
    EXPECT_TRUE(roiFullCommand(s, 72847, 100, 80, 30));
    EXPECT_EQ(s.roi.c1.z, 0);
    EXPECT_EQ(s.roi.c2.z, 29);
    EXPECT_EQ(s.roi.c1.x, 20);
    EXPECT_EQ(s.roi.c2.y, 49);
    EXPECT_TRUE(roiFullCommand(s, 72848, 100, 80, 30));
    EXPECT_EQ(s.roi.c2.x, 99);
    EXPECT_EQ(s.roi.c2.y, 79);
    EXPECT_FALSE(roiFullCommand(s, 72849, 100, 80, 30));
    EXPECT_EQ(roiReadout(s.roi), QStringLiteral("roi{(x,y,z) = 0,0,0 (w,h,l) = 100,80,30}"));
}

TEST(RoiTool, seedStaysInTheBoxAndFindsItsDepthOnAPhantom)
{
    ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
    RoiToolState s = roiState();
    seedMoveTo(s, roiView(0, 2), 4, 70);   // pixel (2, 35): left of the box
    EXPECT_EQ(s.seed.x, 20);
    EXPECT_EQ(s.seed.y, 35);
    EXPECT_EQ(s.seed.z, 10);
    seedMoveTo(s, roiView(1), 22, 40);   // ZY: z from the horizontal axis
    EXPECT_EQ(s.seed.z, 22);
    EXPECT_EQ(s.seed.y, 40);
    EXPECT_EQ(seedReadout(s.seed, {0.5f, 0.5f, 2}), QStringLiteral("seed{(x,y,z) = 20,40,22 : 10.0000,20.0000,44.0000}"));

    // A blob at z 17 under the seed: the XY release finds it; the slice viewer takes its slice.
    NsPhantomVolume blob(64, 64, 30, [](double x, double y, double z) {
        return 10 + 200 * std::exp(-((x - 30) * (x - 30) + (y - 40) * (y - 40) + (z - 17) * (z - 17)) / 4.5);
    });
    const NsImage& volume = blob.image;
    s = roiState();
    s.seed = {30, 40, 0, 0};
    ASSERT_EQ(seedFindDepth(s, 0, false, &volume, pickPlainRunner()), 0);
    EXPECT_EQ(s.seed.z, 17);
    ASSERT_EQ(seedFindDepth(s, 0, true, &volume, pickPlainRunner()), 0);
    EXPECT_EQ(s.seed.z, 12);
    // Refused: the seed keeps its depth.
    const PickJobRunner busy = [](const std::function<int32_t(NsProgress*)>&) { return kPickJobBusy; };
    EXPECT_EQ(seedFindDepth(s, 0, false, &volume, busy), kPickJobBusy);
    EXPECT_EQ(s.seed.z, 12);
}

// The seed tool in the display window: dragged to a blob and released, the seed lies at the
// blob's depth; a click that does not move it searches nothing.
// At zoom 1/3 view pixel (10, 13) shows image pixels 30..32 and 39..41: the seed goes to the
// first of them, not to the pixel drawn one view pixel up and left.
TEST(RoiTool, RegressionTheSeedAtZoomOneThirdIsThePixelDrawnUnderThePointer)
{
    RoiToolState s = roiState();
    seedMoveTo(s, roiView(0, 1.0f / 3), 10, 13);
    EXPECT_EQ(s.seed.x, 30);
    EXPECT_EQ(s.seed.y, 39);
}

TEST(RoiTool, seedToolInTheDisplayWindowFindsTheDepthOnRelease)
{
    static std::string readout;
    NsDisplayHooks h;
    h.statusField = [](const char* text, int field) {
        if (field == 5)
            readout = text;
    };
    NsDisplayToolHarness d(DISPLAY_TOOL_SEED, 64, 64, 30, 2.0f, h, installSeedTool);
    nsFillVolume(workspaceVolume(d.ws),
                 [](double x, double y, double z) { return 10 + nsBlob(x, y, z, 30, 40, 17, 200, 1.5); });
    d.mouse(nsMsg::LeftButtonDown, 10, 10);
    d.mouse(nsMsg::MouseMove, 40, 60);
    d.mouse(nsMsg::LeftButtonUp, 60, 80);   // pixel (30, 40)
    NsPoint3s seed;
    workspaceSeed(d.ws, &seed);
    EXPECT_EQ(seed.x, 30);
    EXPECT_EQ(seed.y, 40);
    EXPECT_EQ(seed.z, 17);
    EXPECT_EQ(readout.rfind("seed{(x,y,z) = 30,40,17", 0), 0u) << readout;
    // A click where the seed is: no search, the depth stays.
    workspaceSetSeed(d.ws, 30, 40, 3);
    d.mouse(nsMsg::LeftButtonDown, 60, 80);
    d.mouse(nsMsg::LeftButtonUp, 60, 80);
    workspaceSeed(d.ws, &seed);
    EXPECT_EQ(seed.z, 3);
}

// In the XY slice viewer the seed tool searched the depth as in the projection, so the seed left
// the slice shown for the brightest structure of the column.
TEST(RoiTool, RegressionTheSeedToolKeepsTheSeedInTheSliceShown)
{
    NsDisplayToolHarness d(DISPLAY_TOOL_SEED, 64, 64, 30, 2.0f, NsDisplayHooks{}, installSeedTool);
    nsFillVolume(workspaceVolume(d.ws),
                 [](double x, double y, double z) { return 10 + nsBlob(x, y, z, 30, 40, 17, 200, 1.5); });
    workspaceOptions().sliceViewer = true;
    workspaceOptions().currentSlice = 5;
    d.mouse(nsMsg::LeftButtonDown, 10, 10);
    d.mouse(nsMsg::MouseMove, 40, 60);
    d.mouse(nsMsg::LeftButtonUp, 60, 80);   // pixel (30, 40), over the blob at z 17
    workspaceOptions().sliceViewer = false;
    workspaceOptions().currentSlice = 0;
    NsPoint3s seed;
    workspaceSeed(d.ws, &seed);
    EXPECT_EQ(seed.x, 30);
    EXPECT_EQ(seed.y, 40);
    EXPECT_EQ(seed.z, 5);
}

// The ROI tool in the display window: the right edge dragged outwards, then the box moved from
// inside; a press outside the box does nothing.
TEST(RoiTool, roiToolInTheDisplayWindowResizesAndMovesTheBox)
{
    NsDisplayToolHarness d(DISPLAY_TOOL_ROI, 100, 80, 10, 1.0f, NsDisplayHooks{}, installRoiTool);
    *workspaceRoi(d.ws) = {{20, 10, 0, 0}, {59, 49, 9, 0}};
    d.mouse(nsMsg::MouseMove, 60, 30);   // on the right edge (the box's frame ends at 59)
    EXPECT_EQ(d.record.roiHit, 5u);
    d.drag(60, 30, 75, 30);
    EXPECT_EQ(workspaceRoi(d.ws)->c2.x, 75);
    EXPECT_EQ(workspaceRoi(d.ws)->c1.x, 20);
    // From inside, 5 pixels left and 3 down.
    d.mouse(nsMsg::MouseMove, 40, 30);
    EXPECT_EQ(d.record.roiHit, 8u);
    d.drag(40, 30, 35, 33);
    EXPECT_EQ(workspaceRoi(d.ws)->c1.x, 15);
    EXPECT_EQ(workspaceRoi(d.ws)->c2.x, 70);
    EXPECT_EQ(workspaceRoi(d.ws)->c1.y, 13);
    // Outside: nothing moves.
    d.mouse(nsMsg::MouseMove, 95, 75);
    EXPECT_EQ(d.record.roiHit, 9u);
    d.drag(95, 75, 5, 5);
    EXPECT_EQ(workspaceRoi(d.ws)->c1.x, 15);
}

// A new box drawn with Option beside the old one kept the old box's near face: the low face was
// held by the old high face instead of the new one (a drag with one move, as a fast one is).
TEST(RoiTool, RegressionANewBoxBesideTheOldOneTakesAllFourFacesFromTheDrag)
{
    struct Case {
        const char* what;
        NsBox3s before;
        int fromX, fromY, toX, toY;
        int16_t x1, y1, x2, y2;
    };
    const Case cases[] = {
        {"right of and below the old box", {{2, 3, 0, 0}, {8, 9, 9, 0}}, 40, 30, 60, 50, 40, 30, 60, 50},
        {"left of and above the old box", {{70, 60, 0, 0}, {90, 75, 9, 0}}, 30, 20, 10, 5, 10, 5, 30, 20},
        {"across the old box", {{20, 10, 0, 0}, {59, 49, 9, 0}}, 10, 10, 5, 30, 5, 10, 10, 30},
    };
    for (const Case& k : cases) {
        NsDisplayToolHarness d(DISPLAY_TOOL_ROI, 100, 80, 10, 1.0f, NsDisplayHooks{}, installRoiTool);
        *workspaceRoi(d.ws) = k.before;
        displayState().optionDown = 1;
        d.drag(k.fromX, k.fromY, k.toX, k.toY);
        displayState().optionDown = 0;
        EXPECT_EQ(d.record.roiHit, uint32_t(kRoiHitNewBox)) << k.what;
        const NsBox3s& b = *workspaceRoi(d.ws);
        EXPECT_EQ(b.c1.x, k.x1) << k.what;
        EXPECT_EQ(b.c1.y, k.y1) << k.what;
        EXPECT_EQ(b.c2.x, k.x2) << k.what;
        EXPECT_EQ(b.c2.y, k.y2) << k.what;
        EXPECT_EQ(b.c1.z, k.before.c1.z) << k.what;   // depth untouched in XY
        EXPECT_EQ(b.c2.z, k.before.c2.z) << k.what;
    }
}

// The ROI tool moved and resized a copy of the slice shown: the XY slice viewer and the slider
// stayed on a slice outside the box, and the next seed took that depth.
TEST(RoiTool, RegressionTheBoxEditedTakesTheSliceShownWithIt)
{
    struct Case {
        const char* what;
        uint32_t plane;
        NsBox3s box;
        uint64_t sliceBefore;
        int hoverX, hoverY, toX, toY;
        uint32_t hit;
        uint64_t sliceAfter;
    };
    const Case cases[] = {
        // ZY: the high z face (the right edge) dragged in below the slice lowers it to the face.
        {"z2 resized", DISPLAY_VIEW_ZY, {{0, 0, 0, 0}, {99, 79, 19, 0}}, 12, 19, 40, 6, 40, 5u, 6},
        // XZ: the box moved down by 4 slices past the slice raises it to the low face.
        {"moved in z", DISPLAY_VIEW_XZ, {{20, 0, 0, 0}, {59, 79, 15, 0}}, 2, 40, 8, 40, 12, 8u, 4},
        // A slice already in the box stays.
        {"inside", DISPLAY_VIEW_ZY, {{0, 0, 0, 0}, {99, 79, 19, 0}}, 3, 19, 40, 6, 40, 5u, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        NsDisplayToolHarness d(DISPLAY_TOOL_ROI, 100, 80, 20, 1.0f, NsDisplayHooks{}, installRoiTool);
        // Each slice of the volume has its own grey: the slice viewer's picture tells which it shows.
        nsFillVolume(workspaceVolume(d.ws), [](double, double, double z) { return 10 * z; });
        ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(workspaceSlice(d.ws), NS_PIXEL_LUM_U8, 100, 80, 1, 4)));
        ASSERT_FALSE(ns_error_is_failure(workspaceBuildSlice(d.ws, k.sliceBefore)));
        d.record.view = k.plane;
        workspaceSetViewZoom(d.ws, 0, k.plane, 1.0f);
        workspaceSetViewScroll(d.ws, 0, k.plane, 0, 0);
        *workspaceRoi(d.ws) = k.box;
        workspaceOptions().sliceViewer = true;
        workspaceOptions().currentSlice = k.sliceBefore;
        d.mouse(nsMsg::MouseMove, k.hoverX, k.hoverY);
        EXPECT_EQ(d.record.roiHit, k.hit);
        d.drag(k.hoverX, k.hoverY, k.toX, k.toY);
        const uint64_t slice = workspaceOptions().currentSlice.load();
        workspaceOptions().sliceViewer = false;
        workspaceOptions().currentSlice = 0;
        EXPECT_EQ(slice, k.sliceAfter);
        const NsBox3s* roi = workspaceRoi(d.ws);
        EXPECT_GE(int64_t(slice), roi->c1.z);
        EXPECT_LE(int64_t(slice), roi->c2.z);
        EXPECT_EQ(static_cast<const uint8_t*>(ns_image_pixels(workspaceSlice(d.ws)))[0], uint8_t(10 * k.sliceAfter));
    }
}
