#pragma once
// A display window without a window for the tests of the mouse tools: a display record for a
// handle, a workspace whose w x h x d 8-bit volume the test fills, its ROI the whole volume and
// view XY at the zoom given, and the tool chosen; the tool row and the display hooks as they were
// come back when it goes.

#include "tests/lib/QvNeuron/ns/src/gui/nsToolFixtures.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

struct NsDisplayToolHarness {
    int handleObject = 0;
    GuiWindow handle = &handleObject;
    int32_t tool;
    NsDisplayTool savedRow;
    NsDisplayHooks savedHooks;
    tagDisplayWindow record;
    _WorkspaceResource* ws = nullptr;

    NsDisplayToolHarness(int32_t chosen, uint64_t w, uint64_t h, uint64_t d, float zoom, const NsDisplayHooks& hooks,
                         void (*install)())
        : tool(chosen), savedRow(displayTool(chosen)), savedHooks(displayHooks())
    {
        EXPECT_FALSE(ns_error_is_failure(ns_library_init()));
        displayState() = NsDisplayState{};
        displaySetHooks(hooks);
        displayAcquire(&record, handle);
        EXPECT_EQ(displayWindowCreate(handle, DISPLAY_CONTROL_ID, 0, DISPLAY_VIEW_XY), handle);
        ws = workspaceCreate(nullptr);
        EXPECT_NE(ws, nullptr);
        EXPECT_FALSE(ns_error_is_failure(ns_image_allocate(workspaceVolume(ws), NS_PIXEL_LUM_U8, w, h, d, 1)));
        *workspaceRoi(ws) = {{0, 0, 0, 0}, {int16_t(w - 1), int16_t(h - 1), int16_t(d - 1), 0}};
        workspaceSetViewZoom(ws, 0, DISPLAY_VIEW_XY, zoom);
        workspaceSetViewScroll(ws, 0, DISPLAY_VIEW_XY, 0, 0);
        install();
        send(nsMsg::SetWorkspace, 0, uint64_t(uintptr_t(ws)));
        send(nsMsg::SetMouseMode, 0, uint64_t(chosen));
    }
    ~NsDisplayToolHarness()
    {
        displaySetTool(tool, savedRow);
        displayForget(&record);
        displaySetHooks(savedHooks);
        workspaceStopProjections();
        workspaceFree(ws);
    }
    NsDisplayToolHarness(const NsDisplayToolHarness&) = delete;
    NsDisplayToolHarness& operator=(const NsDisplayToolHarness&) = delete;
    int64_t send(int32_t message, uint64_t wParam, uint64_t lParam)
    {
        return displayWindowProc(handle, message, wParam, lParam);
    }
    void mouse(int32_t message, int x, int y) { send(message, 0, nsPackPosition(x, y)); }
    // Hover at the start, press there, move to the end and release there.
    void drag(int x0, int y0, int x1, int y1)
    {
        mouse(nsMsg::MouseMove, x0, y0);
        mouse(nsMsg::LeftButtonDown, x0, y0);
        mouse(nsMsg::MouseMove, x1, y1);
        mouse(nsMsg::LeftButtonUp, x1, y1);
    }
};
