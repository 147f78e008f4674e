// The display window without a display: the router and the mouse tools' rows, the mouse
// read-out, the zoom levels, zooming about a point, to a band and by the wheel, fit, actual
// pixels, centering and limiting, panning, the track tool's jump, and the drawing pieces'
// arithmetic (tiles, display range, projected ROI).

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

int displayHandleObject;
GuiWindow const kDisplayHandle = &displayHandleObject;

struct HookRecord {
    GuiRect client{0, 0, 512, 512};
    int invalidated = 0;
    std::string status[9];
    std::vector<std::string> calls;
    int findDepthAnswer = -1;   // -1: the finder finds nothing
};
HookRecord* gHooks = nullptr;

void recordDisplayCall(std::vector<std::string>* calls, const char* what) { calls->push_back(what); }

struct DisplayFixture : ::testing::Test {
    HookRecord hooks;
    tagDisplayWindow record;
    _WorkspaceResource* ws = nullptr;
    NsDisplayTool savedTools[DISPLAY_TOOL_COUNT];

    void SetUp() override
    {
        gHooks = &hooks;
        // Once per run, as the tracer's start-up does.
        static const bool libraryStarted = !ns_error_is_failure(ns_library_init());
        ASSERT_TRUE(libraryStarted);
        for (int i = 0; i < DISPLAY_TOOL_COUNT; ++i)
            savedTools[i] = displayTool(i);
        displayState() = NsDisplayState{};
        NsDisplayHooks h;
        h.invalidate = [](GuiWindow) { ++gHooks->invalidated; };
        h.clientRect = [](GuiWindow, GuiRect* out) {
            *out = gHooks->client;
            return true;
        };
        h.statusField = [](const char* text, int field) { gHooks->status[field] = text; };
        h.findDepth = [](_WorkspaceResource*, int axis, int32_t a, int32_t b, int32_t* out) {
            gHooks->calls.push_back("find " + std::to_string(axis) + " " + std::to_string(a) + "," + std::to_string(b));
            if (gHooks->findDepthAnswer < 0)
                return false;
            *out = gHooks->findDepthAnswer;
            return true;
        };
        displaySetHooks(h);
        displayAcquire(&record, kDisplayHandle);
        ASSERT_EQ(displayWindowCreate(kDisplayHandle, DISPLAY_CONTROL_ID, 0, DISPLAY_VIEW_XY), kDisplayHandle);
        ws = workspaceCreate("display test");
        ASSERT_NE(ws, nullptr);
    }
    void TearDown() override
    {
        for (int i = 0; i < DISPLAY_TOOL_COUNT; ++i)
            displaySetTool(i, savedTools[i]);
        displayForget(&record);
        displaySetHooks({});
        workspaceFree(ws);
        gHooks = nullptr;
    }

    // A volume of w x h x d 8-bit voxels and its projections, shown in the record.
    void showVolume(uint64_t w, uint64_t h, uint64_t d)
    {
        ASSERT_FALSE(ns_error_is_failure(ns_image_allocate(workspaceVolume(ws), NS_PIXEL_LUM_U8, w, h, d, 1)));
        ASSERT_FALSE(ns_error_is_failure(workspaceAllocateProjections(ws)));
        for (uint32_t v = 0; v < 3; ++v) {
            workspaceSetViewZoom(ws, 0, v, 1.0f);
            workspaceSetViewScroll(ws, 0, v, 0, 0);
        }
        send(nsMsg::SetWorkspace, 0, uint64_t(uintptr_t(ws)));
    }
    int64_t send(int32_t message, uint64_t wParam, uint64_t lParam)
    {
        return displayWindowProc(kDisplayHandle, message, wParam, lParam);
    }
    void mouse(int32_t message, int x, int y) { send(message, 0, nsPackPosition(x, y)); }
    float zoom(uint32_t view = DISPLAY_VIEW_XY) const { return workspaceViewZoom(ws, 0, view); }
    WorkspaceScroll scroll(uint32_t view = DISPLAY_VIEW_XY) const { return workspaceViewScroll(ws, 0, view); }
    int64_t imageXUnder(int x) const { return displayImageCoord(x, zoom(), scroll().x); }
    int64_t imageYUnder(int y) const { return displayImageCoord(y, zoom(), scroll().y); }
};

} // namespace

TEST(DisplayZoomLevels, ThirtyFiveAscendingLevelsAndTheNextOnEitherSide)
{
    int n = 0;
    const float* levels = displayZoomLevels(&n);
    ASSERT_EQ(n, 35);
    for (int i = 1; i < n; ++i)
        EXPECT_LT(levels[i - 1], levels[i]);
    struct Case {
        float zoom;
        int inOk;
        float in;
        int outOk;
        float out;
    } const cases[] = {
        {1.0f, 1, 2.0f, 1, 2.0f / 3},
        {0.9f, 1, 1.0f, 1, 2.0f / 3},
        {2.0f / 3, 1, 1.0f, 1, 0.5f},
        {256.0f, 0, 0, 1, 128.0f},
        {300.0f, 0, 0, 1, 256.0f},
        {0.00078f, 1, 0.001f, 0, 0},
        {0.0005f, 1, 0.00078f, 0, 0},
    };
    for (const Case& c : cases) {
        float in = -1, out = -1;
        EXPECT_EQ(displayNextZoomIn(&in, c.zoom), c.inOk) << c.zoom;
        EXPECT_EQ(displayNextZoomOut(&out, c.zoom), c.outOk) << c.zoom;
        if (c.inOk) {
            EXPECT_FLOAT_EQ(in, c.in) << c.zoom;
        } else {
            EXPECT_EQ(in, -1) << "unchanged";
        }
        if (c.outOk) {
            EXPECT_FLOAT_EQ(out, c.out) << c.zoom;
        }
    }
    EXPECT_FLOAT_EQ(displayClampZoom(1000.0f), 256.0f);
    EXPECT_FLOAT_EQ(displayClampZoom(0.0f), 0.00078f);
    EXPECT_FLOAT_EQ(displayClampZoom(std::nanf("")), 1.0f);
}

TEST(DisplayPieces, TileSizesDisplayRangeAndAxesLetters)
{
    EXPECT_EQ(displayTileSize(600, 400, 1.0f), 1024u);
    EXPECT_EQ(displayTileSize(600, 400, 4.0f), 512u);
    EXPECT_EQ(displayTileSize(100000, 10, 1.0f), 2048u);   // never more than 2048 view pixels
    EXPECT_EQ(displayTileSize(100000, 10, 0.01f), 16384u); // nor 16384 image pixels
    EXPECT_EQ(displayTileSize(0, 0, 1.0f), 1u);

    const uint16_t in[] = {100, 1100, 2000, 65535, 0, 600};
    uint8_t out[6];
    displayRangeConvert(in, out, 6, 100, 1100);
    EXPECT_EQ(out[0], 0);     // dispMin
    EXPECT_EQ(out[1], 255);   // dispMax
    EXPECT_EQ(out[2], 255);   // above
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[4], 0);     // below
    EXPECT_EQ(out[5], 127);   // 500 * 255 / 1000, integer division
    displayRangeConvert(in, out, 6, 700, 700);
    for (uint8_t v : out)
        EXPECT_EQ(v, 0);

    const char* across = nullptr;
    const char* down = nullptr;
    displayAxesLetters(DISPLAY_VIEW_ZY, &across, &down);
    EXPECT_STREQ(across, "z");
    EXPECT_STREQ(down, "y");
    displayAxesLetters(DISPLAY_VIEW_XZ, &across, &down);
    EXPECT_STREQ(across, "x");
    EXPECT_STREQ(down, "z");
    displayAxesLetters(DISPLAY_VIEW_XY, &across, &down);
    EXPECT_STREQ(across, "x");
    EXPECT_STREQ(down, "y");
}

TEST_F(DisplayFixture, createWithoutAWindowSetsErrorEight)
{
    displayForget(&record);
    tagDisplayWindow orphan;
    displayAcquire(&orphan, nullptr);
    EXPECT_EQ(displayWindowCreate(nullptr, DISPLAY_CONTROL_ID, 0, 0), nullptr);
    EXPECT_EQ(displayState().errorCode, 8);
    displayForget(&orphan);
    displayAcquire(&record, kDisplayHandle);
    // A created record starts without a workspace and with line width 1.
    EXPECT_EQ(record.lineWidth, 1u);
    EXPECT_EQ(record.workspace, nullptr);
    EXPECT_EQ(record.controlId, DISPLAY_CONTROL_ID);
    // Another window has no record: its messages do nothing.
    int other;
    EXPECT_EQ(displayWindowProc(&other, nsMsg::SetLineWidth, 0, 7), 0);
    EXPECT_EQ(record.lineWidth, 1u);
}

TEST_F(DisplayFixture, mouseModeRunsLeaveAndEnterOnlyOnAChange)
{
    static std::vector<std::string> calls;
    calls.clear();
    NsDisplayTool seed;
    seed.enter = [](GuiWindow) { recordDisplayCall(&calls, "enter seed"); };
    seed.leave = [](GuiWindow) { recordDisplayCall(&calls, "leave seed"); };
    NsDisplayTool measure;
    measure.enter = [](GuiWindow) { recordDisplayCall(&calls, "enter measure"); };
    measure.leave = [](GuiWindow) { recordDisplayCall(&calls, "leave measure"); };
    displaySetTool(DISPLAY_TOOL_SEED, seed);
    displaySetTool(DISPLAY_TOOL_MEASURE, measure);
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_SEED);
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_SEED);   // already active: nothing
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_MEASURE);
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_SEED);
    send(nsMsg::SetMouseMode, 0, uint64_t(int64_t(-1)));
    EXPECT_EQ(calls, (std::vector<std::string>{"enter seed", "leave seed", "enter measure", "leave measure",
                                               "enter seed", "leave seed"}));
    EXPECT_EQ(displayState().mouseMode, DISPLAY_TOOL_NONE);
}

TEST_F(DisplayFixture, mouseMessagesNeedAWorkspaceAndGoToTheCurrentToolsRow)
{
    static std::vector<std::string> calls;
    calls.clear();
    NsDisplayTool t;
    t.move = [](GuiWindow, int32_t x, int32_t y, uint64_t) {
        recordDisplayCall(&calls, ("move " + std::to_string(x) + "," + std::to_string(y)).c_str());
    };
    t.down = [](GuiWindow, int32_t, int32_t, uint64_t) { recordDisplayCall(&calls, "down"); };
    t.up = [](GuiWindow, int32_t, int32_t, uint64_t) {
        recordDisplayCall(&calls, displayState().doubleClick ? "up after double" : "up");
    };
    t.doubleClick = [](GuiWindow, int32_t, int32_t, uint64_t) { recordDisplayCall(&calls, "double"); };
    t.context = [](GuiWindow, int32_t, int32_t, uint64_t) { recordDisplayCall(&calls, "context"); };
    displaySetTool(DISPLAY_TOOL_MEASURE, t);
    displaySetTool(DISPLAY_TOOL_TRACK, t);
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_MEASURE);

    // Before a workspace: nothing, not even the read-out.
    mouse(nsMsg::MouseMove, 5, 6);
    mouse(nsMsg::LeftButtonDown, 5, 6);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(record.mouse[0], 0);
    EXPECT_TRUE(hooks.status[0].empty());

    showVolume(64, 32, 8);
    mouse(nsMsg::MouseMove, -3, 7);   // negative coordinates come back sign-extended
    mouse(nsMsg::LeftButtonDown, 1, 1);
    mouse(nsMsg::LeftButtonDoubleClick, 1, 1);   // not the track tool: only the flag
    mouse(nsMsg::LeftButtonUp, 1, 1);
    mouse(nsMsg::LeftButtonUp, 1, 1);             // the flag went with the first up
    mouse(nsMsg::RightButtonDown, 1, 1);          // measure has no context handler row call
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_TRACK);
    mouse(nsMsg::LeftButtonDoubleClick, 2, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"move -3,7", "down", "up after double", "up", "double"}));
    EXPECT_EQ(record.mouse[0], -3);
    EXPECT_EQ(record.mouse[1], 7);
}

TEST_F(DisplayFixture, readoutGivesTheImagePixelAndMicrometresByView)
{
    showVolume(64, 32, 8);
    ASSERT_FALSE(ns_error_is_failure(workspaceSetVoxelSize(ws, 0.5f, 0.25f, 2.0f)));
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 2.0f);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 10, 3);
    mouse(nsMsg::MouseMove, 9, 5);
    EXPECT_EQ(hooks.status[0], "mouse{(x,y) = 14,5 : 7.0000,1.2500}");
    send(nsMsg::SetViewPlane, 0, DISPLAY_VIEW_ZY);
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_ZY, 1.0f);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_ZY, 0, 0);
    mouse(nsMsg::MouseMove, 3, 4);
    EXPECT_EQ(hooks.status[0], "mouse{(z,y) = 3,4 : 6.0000,1.0000}");
    send(nsMsg::SetViewPlane, 0, DISPLAY_VIEW_XZ);
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XZ, 1.0f);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XZ, 0, 0);
    mouse(nsMsg::MouseMove, 3, 4);
    EXPECT_EQ(hooks.status[0], "mouse{(x,z) = 3,4 : 1.5000,8.0000}");
}

TEST_F(DisplayFixture, zoomClickKeepsTheClickedPixelUnderTheMouseInAndOut)
{
    hooks.client = {0, 0, 100, 100};
    showVolume(1000, 1000, 4);
    displayState().centerAndLimit = 0;
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_ZOOM);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 200, 300);
    const int64_t px = imageXUnder(37), py = imageYUnder(61);
    mouse(nsMsg::LeftButtonDown, 37, 61);
    mouse(nsMsg::LeftButtonUp, 37, 61);
    EXPECT_FLOAT_EQ(zoom(), 2.0f);
    EXPECT_EQ(imageXUnder(37), px);
    EXPECT_EQ(imageYUnder(61), py);

    // Option held: zoom out, to 1 and then to 2/3.
    displayZoomOutCursor();
    EXPECT_EQ(displayState().zoomOut, 1);
    mouse(nsMsg::LeftButtonDown, 37, 61);
    mouse(nsMsg::LeftButtonUp, 37, 61);
    EXPECT_FLOAT_EQ(zoom(), 1.0f);
    mouse(nsMsg::LeftButtonDown, 37, 61);
    mouse(nsMsg::LeftButtonUp, 37, 61);
    EXPECT_FLOAT_EQ(zoom(), 2.0f / 3);
    EXPECT_EQ(imageXUnder(37), px);
    displayZoomInCursor();
    EXPECT_EQ(displayState().zoomOut, 0);

    // At the ends of the levels a click does nothing.
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 256.0f);
    mouse(nsMsg::LeftButtonDown, 37, 61);
    mouse(nsMsg::LeftButtonUp, 37, 61);
    EXPECT_FLOAT_EQ(zoom(), 256.0f);
}

TEST_F(DisplayFixture, aBandOfSixPixelsZoomsToItsRectangleASmallerOneIsAClick)
{
    hooks.client = {0, 0, 200, 100};
    showVolume(1000, 1000, 4);
    displayState().centerAndLimit = 0;
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_ZOOM);
    // The record's copies as the paint leaves them.
    record.zoom = 1.0f;
    record.scroll[0] = record.scroll[1] = 0;
    mouse(nsMsg::LeftButtonDown, 10, 10);
    EXPECT_EQ(displayState().buttonDown, 1);
    mouse(nsMsg::LeftButtonUp, 15, 40);   // 5 across: a click
    EXPECT_EQ(displayState().buttonDown, 0);
    EXPECT_FLOAT_EQ(zoom(), 2.0f);

    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 1.0f);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 0, 0);
    mouse(nsMsg::LeftButtonDown, 109, 59);
    mouse(nsMsg::LeftButtonUp, 10, 10);   // dragged up-left: normalized
    EXPECT_EQ(record.zoomRect.startX, 10);
    EXPECT_EQ(record.zoomRect.endY, 59);
    // 100 x 50 image pixels into 200 x 100: rx = ry = 2.
    EXPECT_FLOAT_EQ(zoom(), 2.0f);
    EXPECT_EQ(scroll().x, 10);
    EXPECT_EQ(scroll().y, 10);
}

TEST_F(DisplayFixture, wheelUpZoomsOutAndDownZoomsInAboutThePointer)
{
    hooks.client = {0, 0, 100, 100};
    showVolume(1000, 1000, 4);
    displayState().centerAndLimit = 0;
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 100, 100);
    const int64_t px = imageXUnder(20);
    displayWheelZoom(kDisplayHandle, nsMsg::Wheel, nsWheelWParam(1.0, 0), nsPackPosition(20, 30));
    EXPECT_FLOAT_EQ(zoom(), 2.0f / 3);
    EXPECT_EQ(imageXUnder(20), px);
    displayWheelZoom(kDisplayHandle, nsMsg::Wheel, nsWheelWParam(-1.0, 0), nsPackPosition(20, 30));
    displayWheelZoom(kDisplayHandle, nsMsg::Wheel, nsWheelWParam(-1.0, 0), nsPackPosition(20, 30));
    EXPECT_FLOAT_EQ(zoom(), 2.0f);
    EXPECT_GT(hooks.invalidated, 0);
}

TEST_F(DisplayFixture, fitOfAWideImageGivesAQuarterAndCentresItVertically)
{
    hooks.client = {0, 0, 512, 512};
    showVolume(2048, 1024, 2);
    displayState().centerAndLimit = 0;
    send(nsMsg::Fit, 0, 0);
    EXPECT_FLOAT_EQ(zoom(), 0.25f);
    // 256 view pixels of image in 512: 128 above it, that is 512 image pixels.
    EXPECT_EQ(scroll().x, 0);
    EXPECT_EQ(scroll().y, -512);
    // The switch was on only for the fit.
    EXPECT_EQ(displayState().centerAndLimit, 0);
    const int before = hooks.invalidated;
    send(nsMsg::Fit, 1, 0);   // no repaint
    EXPECT_EQ(hooks.invalidated, before);
}

TEST_F(DisplayFixture, panningIsFreeWithTheSwitchOffAndStopsAtTheEdgesWithItOn)
{
    hooks.client = {0, 0, 100, 100};
    showVolume(300, 300, 2);
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_TRACK);
    displayState().centerAndLimit = 0;
    mouse(nsMsg::LeftButtonDown, 50, 50);
    mouse(nsMsg::MouseMove, 90, 90);
    mouse(nsMsg::MouseMove, 500, 500);   // the image leaves the view entirely
    mouse(nsMsg::LeftButtonUp, 500, 500);
    EXPECT_EQ(scroll().x, -450);
    EXPECT_EQ(scroll().y, -450);
    EXPECT_EQ(record.dragging, 0);

    displayState().centerAndLimit = 1;
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 0, 0);
    mouse(nsMsg::LeftButtonDown, 50, 50);
    mouse(nsMsg::MouseMove, 80, 60);   // dragging right shows the left edge: stops at 0
    EXPECT_EQ(scroll().x, 0);
    EXPECT_EQ(scroll().y, 0);
    mouse(nsMsg::MouseMove, -400, -400);   // far to the other side: stops at 300 - 100
    EXPECT_EQ(scroll().x, 200);
    EXPECT_EQ(scroll().y, 200);
    mouse(nsMsg::LeftButtonUp, 0, 0);
}

TEST_F(DisplayFixture, actualPixelsKeepsTheCentrePixelAndCentresASmallImage)
{
    hooks.client = {0, 0, 100, 100};
    showVolume(1000, 1000, 2);
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 4.0f);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 400, 400);
    const int64_t cx = imageXUnder(50);
    displayActualPixels();
    EXPECT_FLOAT_EQ(zoom(), 1.0f);
    EXPECT_EQ(imageXUnder(50), cx);
}

TEST_F(DisplayFixture, doubleClickInTheTrackToolCentresAllThreeViews)
{
    hooks.client = {0, 0, 100, 80};
    showVolume(64, 48, 20);
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_TRACK);
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 2.0f);
    // Inside the image: the finder gives the depth.
    hooks.findDepthAnswer = 7;
    mouse(nsMsg::LeftButtonDoubleClick, 20, 30);   // image pixel (10, 15)
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"find 2 10,15"}));
    for (uint32_t v = 0; v < 3; ++v)
        EXPECT_FLOAT_EQ(zoom(v), 2.0f);
    // Centre (50, 40) at zoom 2 is 25, 20 image pixels from the corner.
    EXPECT_EQ(scroll(DISPLAY_VIEW_XY).x, 10 - 25);
    EXPECT_EQ(scroll(DISPLAY_VIEW_XY).y, 15 - 20);
    EXPECT_EQ(scroll(DISPLAY_VIEW_ZY).x, 7 - 25);
    EXPECT_EQ(scroll(DISPLAY_VIEW_XZ).y, 7 - 20);

    // Outside the image: the middle slice, the finder not asked.
    hooks.calls.clear();
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 0, 0);
    mouse(nsMsg::LeftButtonDoubleClick, 190, 30);   // x = 95 beyond 64
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_EQ(scroll(DISPLAY_VIEW_ZY).x, 10 - 25);   // z = 20 / 2
    // The finder finding nothing also centres on the middle.
    hooks.findDepthAnswer = -1;
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 0, 0);
    mouse(nsMsg::LeftButtonDoubleClick, 20, 30);
    EXPECT_EQ(scroll(DISPLAY_VIEW_XZ).y, 10 - 20);
}

TEST_F(DisplayFixture, aSingleVoxelRoiAtZoomFourIsFramedThreeByThreeFromItsCorner)
{
    showVolume(64, 48, 20);
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 4.0f);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 2, 1);
    const NsBox3s box{{5, 6, 3, 0}, {5, 6, 3, 0}};
    NsDragRect rect;
    displayProjectBox(&record, &box, &rect, false);
    displayExtendToVoxel(&record, &rect);
    EXPECT_EQ(rect.startX, (5 - 2) * 4);
    EXPECT_EQ(rect.startY, (6 - 1) * 4);
    EXPECT_EQ(rect.endX - rect.startX, 3);
    EXPECT_EQ(rect.endY - rect.startY, 3);
    // In the ZY view the box's z and y make the rectangle; grow adds one voxel.
    send(nsMsg::SetViewPlane, 0, DISPLAY_VIEW_ZY);
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_ZY, 1.0f);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_ZY, 0, 0);
    displayProjectBox(&record, &box, &rect, true);
    EXPECT_EQ(rect.startX, 3);
    EXPECT_EQ(rect.startY, 6);
    EXPECT_EQ(rect.endX, 4);
    EXPECT_EQ(rect.endY, 7);
}

TEST_F(DisplayFixture, messagesSetTheWorkspaceViewPlaneAndLineWidthAndRepaint)
{
    showVolume(8, 8, 2);
    EXPECT_EQ(record.workspace, ws);
    const int before = hooks.invalidated;
    send(nsMsg::SetLineWidth, 0, 3);
    send(nsMsg::SetViewPlane, 0, DISPLAY_VIEW_XZ);
    send(nsMsg::Repaint, 0, 0);
    EXPECT_EQ(record.lineWidth, 3u);
    EXPECT_EQ(record.view, uint32_t(DISPLAY_VIEW_XZ));
    EXPECT_EQ(hooks.invalidated, before + 3);
    EXPECT_EQ(displayState().needsRedraw, 1);
    // The process-wide pointers follow the current record.
    EXPECT_EQ(displayState().currentViewPlane, &record.view);
    EXPECT_EQ(*displayState().currentLineWidth, 3u);
    displayState().needsRedraw = 0;
    send(nsMsg::Size, 1, 0);
    EXPECT_EQ(displayState().needsRedraw, 0);
    send(nsMsg::Size, 2, 0);
    EXPECT_EQ(displayState().needsRedraw, 1);
}

// The levels a float does not hold exactly (1/3, 2/3, 1/6, 1/12, 0.05 just above, 0.01, 0.04,
// 0.005 just below) convert as their exact fractions do: view pixel v at zoom 1/n shows image
// pixels n * v to n * v + n - 1, and the view pixel of an image pixel is its share of the zoom.
TEST(DisplayCoordinates, theInexactLevelsConvertAsTheirFractions)
{
    struct Case {
        const char* what;
        float zoom;
        int64_t from, to;
    };
    const Case toImage[] = {
        {"1/3", 1.0f / 3, 1, 3},    {"1/3 far", 1.0f / 3, 700, 2100}, {"2/3", 2.0f / 3, 2, 3},
        {"2/3 odd", 2.0f / 3, 41, 61}, {"1/6", 1.0f / 6, 5, 30},     {"1/12", 1.0f / 12, 1, 12},
        {"0.05", 0.05f, 3, 60},     {"1/3 left of 0", 1.0f / 3, -4, -12},
    };
    for (const Case& k : toImage) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(displayImageCoord(k.from, k.zoom, 0), k.to);
        EXPECT_EQ(displayImageCoord(k.from, k.zoom, 100), k.to + 100);
    }
    const Case toView[] = {
        {"0.01", 0.01f, 3000, 30}, {"0.04", 0.04f, 100, 4}, {"0.005", 0.005f, 200, 1}, {"0.02", 0.02f, -250, -5},
    };
    for (const Case& k : toView) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(displayViewCoord(k.from, k.zoom, 0), k.to);
        EXPECT_EQ(displayViewCoord(k.from + 7, k.zoom, 7), k.to);
    }
}

// The read-out, a click of the zoom tool with Option, Actual Pixels and the track tool's jump at
// those levels: each takes the image pixel that view pixel really shows.
TEST_F(DisplayFixture, atZoomOneThirdTheToolsTakeThePixelTheViewShows)
{
    hooks.client = {0, 0, 100, 100};
    showVolume(1000, 1000, 4);
    displayState().centerAndLimit = 0;
    // View pixel (100, 7) at 1/3 shows image pixels 300..302 across, 21..23 down.
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 1.0f / 3);
    mouse(nsMsg::MouseMove, 100, 7);
    EXPECT_EQ(hooks.status[0].rfind("mouse{(x,y) = 300,21 :", 0), 0u) << hooks.status[0];

    // Option click at (40, 40) from zoom 1: 40 view pixels at 2/3 span 60 image pixels, so the
    // image pixel 40 stays under the pointer with the scroll at -20.
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 1.0f);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 0, 0);
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_ZOOM);
    displayZoomOutCursor();
    mouse(nsMsg::LeftButtonDown, 40, 40);
    mouse(nsMsg::LeftButtonUp, 40, 40);
    displayZoomInCursor();
    EXPECT_FLOAT_EQ(zoom(), 2.0f / 3);
    EXPECT_EQ(scroll().x, -20);
    EXPECT_EQ(scroll().y, -20);

    // Actual Pixels from 1/3 with the scroll at 400: the centre (50, 50) shows image pixel 550,
    // which at zoom 1 stays there with the scroll at 500.
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 1.0f / 3);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 400, 400);
    displayActualPixels();
    EXPECT_FLOAT_EQ(zoom(), 1.0f);
    EXPECT_EQ(scroll().x, 500);
    EXPECT_EQ(scroll().y, 500);

    // The jump at 1/3 to the top-left image pixel: the centre (50, 50) lies 150 image pixels on.
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 1.0f / 3);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 0, 0);
    hooks.findDepthAnswer = 2;
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_TRACK);
    mouse(nsMsg::LeftButtonDoubleClick, 0, 0);
    EXPECT_EQ(scroll(DISPLAY_VIEW_XY).x, -150);
    EXPECT_EQ(scroll(DISPLAY_VIEW_XY).y, -150);
    EXPECT_EQ(scroll(DISPLAY_VIEW_ZY).x, 2 - 150);
    EXPECT_EQ(scroll(DISPLAY_VIEW_XZ).y, 2 - 150);
}

// An empty view image has no size to fit: the zoom stays instead of becoming infinite.
TEST_F(DisplayFixture, fitOfAnEmptyImageKeepsTheZoom)
{
    send(nsMsg::SetWorkspace, 0, uint64_t(uintptr_t(ws)));
    workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, 3.0f);
    send(nsMsg::Fit, 0, 0);
    EXPECT_FLOAT_EQ(zoom(), 3.0f);
}

TEST_F(DisplayFixture, centreCentresBothWaysWhateverTheSwitchSays)
{
    hooks.client = {0, 0, 200, 100};
    showVolume(50, 20, 2);
    displayState().centerAndLimit = 0;
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 7, 9);
    displayCenter();
    // 50 x 20 pixels at zoom 1 in 200 x 100: 75 and 40 pixels before the image.
    EXPECT_EQ(scroll().x, -75);
    EXPECT_EQ(scroll().y, -40);
}

// The zoom tool's "Fit Image" is the main window's: the fitted image stands in the middle of the
// view even with "Center && Limit Image" off, and the switch stays off.
TEST_F(DisplayFixture, theZoomToolsFitImageCentresTheImageWithTheSwitchOff)
{
    hooks.client = {0, 0, 512, 512};
    showVolume(2048, 1024, 2);
    displayState().centerAndLimit = 0;
    send(nsMsg::SetMouseMode, 0, DISPLAY_TOOL_ZOOM);
    workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 700, 300);
    const int before = hooks.invalidated;
    displayZoomContext(kDisplayHandle, 40, 40, 76990);
    EXPECT_FLOAT_EQ(zoom(), 0.25f);
    // 512 x 256 view pixels of image in 512 x 512: 128 above it, that is 512 image pixels.
    EXPECT_EQ(scroll().x, 0);
    EXPECT_EQ(scroll().y, -512);
    EXPECT_EQ(displayState().centerAndLimit, 0);
    EXPECT_GT(hooks.invalidated, before);
}

// Resizing the volume centres the view on the volume of its new size, with "Center && Limit
// Image" off too: 60 x 40 pixels made 30 x 20 stand in the middle of a 100 x 100 view, not in
// its top-left corner where the old scroll would keep them.
TEST_F(DisplayFixture, resizingTheVolumeCentresItInTheView)
{
    hooks.client = {0, 0, 100, 100};
    showVolume(60, 40, 4);
    displayState().centerAndLimit = 0;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string config = (dir.path() + "/config").toStdString();
    std::ofstream(config) << "[resize]\nwidth=30\nheight=20\nlength=4\n";
    workspaceSetParameterFile(config.c_str());
    const uint32_t status = workspaceRunResize(nullptr, ws);
    workspaceStopProjections();
    workspaceSetParameterFile(nullptr);
    ASSERT_EQ(status, 0u);
    ASSERT_EQ(ns_image_width(workspaceVolume(ws)), 30u);
    EXPECT_FLOAT_EQ(zoom(), 1.0f);
    // 35 view pixels left of the image and 40 above it.
    EXPECT_EQ(scroll().x, -35);
    EXPECT_EQ(scroll().y, -40);
}

// The table of every 16-bit value through a range holds what the row conversion gives, for
// ordinary, empty, reversed, negative and out-of-range display ranges.
TEST(DisplayPieces, theRangeTableIsTheConversionOfEveryValue)
{
    std::vector<uint16_t> all(65536);
    for (size_t v = 0; v < all.size(); ++v)
        all[v] = uint16_t(v);
    const std::pair<int32_t, int32_t> ranges[] = {{0, 4095},     {100, 1100},    {700, 700},      {1100, 100},  {-50, 300},
                                                  {60000, 70000}, {-100000, -5}, {65535, 65536}, {0, 1},       {5, 6},
                                                  {-3, 65540},    {0, 65535},    {65535, 0},      {-7, -7},     {70000, 80000}};
    std::vector<uint8_t> expected(65536), table(65536);
    for (const auto& [lo, hi] : ranges) {
        displayRangeConvert(all.data(), expected.data(), all.size(), lo, hi);
        displayRangeTable(lo, hi, table.data());
        EXPECT_TRUE(table == expected) << "range " << lo << ".." << hi;
    }
}
