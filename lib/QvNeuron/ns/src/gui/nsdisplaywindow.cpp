#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"

#include "lib/QvNeuron/ns/src/gui/nskeys.h"

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

NsDisplayHooks& hooksSlot()
{
    static NsDisplayHooks hooks;
    return hooks;
}

// ---- the built-in tool rows ------------------------------------------------------------------

void cursorTool(GuiWindow window, const char* name) { displaySetCursor(window, name, true); }

void arrowLeave(GuiWindow window) { displaySetCursor(window, nullptr, true); }

void arrowLeaveEmptyingField5(GuiWindow window)
{
    arrowLeave(window);
    if (displayHooks().statusField)
        displayHooks().statusField("", 5);
}

void zoomDown(GuiWindow window, int32_t x, int32_t y, uint64_t);
void zoomMove(GuiWindow window, int32_t x, int32_t y, uint64_t) { displayDrawBand(window, x, y); }
void zoomUp(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    // A band cancelled by releasing Option: this button-up only ends the gesture.
    NsDisplayState& s = displayState();
    if (s.bandCancelled) {
        s.bandCancelled = 0;
        if (tagDisplayWindow* r = displayRecordForWindow(window)) {
            r->dragging = 0;
            r->captured = 0;
        }
        return;
    }
    displayZoomClick(window, x, y);
}
void zoomContext(GuiWindow window, int32_t x, int32_t y, uint64_t tag) { displayZoomContext(window, x, y, uint32_t(tag)); }
void trackDown(GuiWindow window, int32_t x, int32_t y, uint64_t);
void trackMove(GuiWindow window, int32_t x, int32_t y, uint64_t);
void trackUp(GuiWindow window, int32_t x, int32_t y, uint64_t);
void trackDoubleClick(GuiWindow window, int32_t x, int32_t y, uint64_t) { displayJumpTo(window, x, y); }

// The spine, neurite and ROI tools run their last contextual command again on a right click
// (nothing while none was chosen).
template <uint32_t NsDisplayState::*Last, int32_t Tool>
void repeatLastCommand(GuiWindow window, int32_t, int32_t, uint64_t)
{
    const uint32_t tag = displayState().*Last;
    tagDisplayWindow* r = displayRecordForWindow(window);
    const NsDisplayTool row = displayTool(Tool);
    if (tag != 0 && r && row.command)
        row.command(window, r->workspace, tag);
}

std::array<NsDisplayTool, DISPLAY_TOOL_COUNT> builtInTools()
{
    std::array<NsDisplayTool, DISPLAY_TOOL_COUNT> t{};
    t[DISPLAY_TOOL_ZOOM].move = zoomMove;
    t[DISPLAY_TOOL_ZOOM].down = zoomDown;
    t[DISPLAY_TOOL_ZOOM].up = zoomUp;
    t[DISPLAY_TOOL_ZOOM].context = zoomContext;
    t[DISPLAY_TOOL_ZOOM].enter = [](GuiWindow w) { cursorTool(w, "ZOOM_IN_TOOL_CURSOR"); };
    t[DISPLAY_TOOL_ZOOM].leave = arrowLeave;
    t[DISPLAY_TOOL_TRACK].move = trackMove;
    t[DISPLAY_TOOL_TRACK].down = trackDown;
    t[DISPLAY_TOOL_TRACK].up = trackUp;
    t[DISPLAY_TOOL_TRACK].doubleClick = trackDoubleClick;
    t[DISPLAY_TOOL_TRACK].enter = [](GuiWindow w) { cursorTool(w, "DRAG_TOOL_CURSOR"); };
    t[DISPLAY_TOOL_TRACK].leave = arrowLeave;
    t[DISPLAY_TOOL_SEED].enter = [](GuiWindow w) { cursorTool(w, "SEED_TOOL_CURSOR"); };
    t[DISPLAY_TOOL_SEED].leave = arrowLeaveEmptyingField5;
    t[DISPLAY_TOOL_MEASURE].enter = [](GuiWindow w) { cursorTool(w, "RAY_TOOL_CURSOR"); };
    t[DISPLAY_TOOL_MEASURE].leave = arrowLeave;
    t[DISPLAY_TOOL_SPINE].enter = [](GuiWindow w) { cursorTool(w, "SPINE_TOOL_CURSOR"); };
    t[DISPLAY_TOOL_SPINE].leave = arrowLeave;
    t[DISPLAY_TOOL_SPINE].context = repeatLastCommand<&NsDisplayState::lastSpineCommand, DISPLAY_TOOL_SPINE>;
    t[DISPLAY_TOOL_NEURITE].enter = [](GuiWindow w) { cursorTool(w, "NEURITE_TOOL_CURSOR"); };
    t[DISPLAY_TOOL_NEURITE].leave = arrowLeave;
    t[DISPLAY_TOOL_NEURITE].context = repeatLastCommand<&NsDisplayState::lastNeuriteCommand, DISPLAY_TOOL_NEURITE>;
    t[DISPLAY_TOOL_ROI].enter = arrowLeave;
    t[DISPLAY_TOOL_ROI].leave = arrowLeaveEmptyingField5;
    t[DISPLAY_TOOL_ROI].context = repeatLastCommand<&NsDisplayState::lastRoiCommand, DISPLAY_TOOL_ROI>;
    t[DISPLAY_TOOL_MAGNET].enter = [](GuiWindow w) { cursorTool(w, "MAGNET_TOOL_CURSOR"); };
    t[DISPLAY_TOOL_MAGNET].leave = arrowLeave;
    return t;
}

std::array<NsDisplayTool, DISPLAY_TOOL_COUNT>& toolTable()
{
    static std::array<NsDisplayTool, DISPLAY_TOOL_COUNT> tools = builtInTools();
    return tools;
}

// ---- coordinates -----------------------------------------------------------------------------

// Truncation toward zero of a value that may not fit: the view arithmetic of a zoom of 0.00078
// on a huge scroll stays inside the 64-bit range.
int64_t trunc64(double v)
{
    if (!(v == v))
        return 0;
    constexpr double lim = 9.0e18;
    return int64_t(std::trunc(std::clamp(v, -lim, lim)));
}

int32_t trunc32(double v)
{
    constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    if (!(v == v))
        return 0;
    return int32_t(std::trunc(std::clamp(v, lo, hi)));
}

int32_t clamp32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

struct ViewMapping {
    float zoom = 1;
    int64_t sx = 0, sy = 0;
};

ViewMapping workspaceMapping(const tagDisplayWindow* r)
{
    ViewMapping m;
    m.zoom = workspaceViewZoom(r->workspace, r->viewIndex, r->view);
    const WorkspaceScroll s = workspaceViewScroll(r->workspace, r->viewIndex, r->view);
    m.sx = s.x;
    m.sy = s.y;
    return m;
}

void setMapping(tagDisplayWindow* r, float zoom, int64_t sx, int64_t sy)
{
    workspaceSetViewZoom(r->workspace, r->viewIndex, r->view, zoom);
    workspaceSetViewScroll(r->workspace, r->viewIndex, r->view, sx, sy);
}

void setScroll(tagDisplayWindow* r, int64_t sx, int64_t sy)
{
    workspaceSetViewScroll(r->workspace, r->viewIndex, r->view, sx, sy);
}

// The width and height of the image of the record's view (0 without one).
void viewImageSize(tagDisplayWindow* r, uint64_t* w, uint64_t* h)
{
    *w = *h = 0;
    if (!r->workspace)
        return;
    WorkspaceImageLock lock(r->workspace);
    if (const NsImage* image = workspaceViewImage(r->workspace, r->view)) {
        *w = ns_image_width(image);
        *h = ns_image_height(image);
    }
}

bool clientRectOf(tagDisplayWindow* r, GuiRect* out)
{
    *out = GuiRect{0, 0, 0, 0};
    return hooksSlot().clientRect && hooksSlot().clientRect(r->window, out);
}

// Centre one axis of the image in the client area (the scroll becomes minus the image pixel now
// at the centred image rectangle's top-left corner).
void centreAxis(tagDisplayWindow* r, const NsDisplayRects& rects, bool horizontal)
{
    GuiRect inView = rects.imageInView;
    if (horizontal)
        guiCenterRectHorizontally(&inView, &rects.client);
    else
        guiCenterRectVertically(&inView, &rects.client);
    const ViewMapping m = workspaceMapping(r);
    const int64_t px = displayImageCoord(inView.left, m.zoom, m.sx);
    const int64_t py = displayImageCoord(inView.top, m.zoom, m.sy);
    if (horizontal)
        setScroll(r, m.sx - px, m.sy);
    else
        setScroll(r, m.sx, m.sy - py);
}

void limitAxis(tagDisplayWindow* r, const NsDisplayRects& rects, bool horizontal)
{
    const ViewMapping m = workspaceMapping(r);
    if (horizontal) {
        if (rects.visible.left < 0)
            setScroll(r, m.sx - rects.visible.left, m.sy);
        else if (rects.visible.right > rects.image.right)
            setScroll(r, m.sx - (int64_t(rects.visible.right) - rects.image.right), m.sy);
    } else {
        if (rects.visible.top < 0)
            setScroll(r, m.sx, m.sy - rects.visible.top);
        else if (rects.visible.bottom > rects.image.bottom)
            setScroll(r, m.sx, m.sy - (int64_t(rects.visible.bottom) - rects.image.bottom));
    }
}

// The click zoom about (x, y): the image pixel under the point stays under it.
void zoomAbout(tagDisplayWindow* r, int32_t x, int32_t y, float next)
{
    const ViewMapping m = workspaceMapping(r);
    const int64_t p0x = displayImageCoord(x, m.zoom, m.sx), p0y = displayImageCoord(y, m.zoom, m.sy);
    const int64_t p1x = displayImageCoord(x, next, m.sx), p1y = displayImageCoord(y, next, m.sy);
    setMapping(r, next, m.sx + p0x - p1x, m.sy + p0y - p1y);
    displayCenterAndLimit(r);
    displayRepaint(r);
}

// Image pixel (i, j) of a view as a 16-bit voxel coordinate.
int16_t cut16(int64_t v) { return int16_t(uint16_t(uint64_t(v) & 0xFFFF)); }

} // namespace

// ---- state, tools, hooks ------------------------------------------------------------------------

NsDisplayState& displayState()
{
    static NsDisplayState state;
    return state;
}

NsDisplayTool displayTool(int32_t tool)
{
    if (tool < 0 || tool >= DISPLAY_TOOL_COUNT)
        return {};
    return toolTable()[size_t(tool)];
}

void displaySetTool(int32_t tool, const NsDisplayTool& row)
{
    if (tool >= 0 && tool < DISPLAY_TOOL_COUNT)
        toolTable()[size_t(tool)] = row;
}

const char* displayToolTitle(int32_t tool)
{
    static const char* const titles[DISPLAY_TOOL_COUNT] = {"Zoom", "Track", "Seed", "Measure",
                                                           "Spine", "Neurite", "ROI", "Magnet"};
    return tool >= 0 && tool < DISPLAY_TOOL_COUNT ? titles[tool] : "";
}

void displaySetHooks(const NsDisplayHooks& hooks) { hooksSlot() = hooks; }

const NsDisplayHooks& displayHooks() { return hooksSlot(); }

// ---- the record and the router ------------------------------------------------------------------

void displayAcquire(tagDisplayWindow* record, GuiWindow window)
{
    NsDisplayState& s = displayState();
    record->window = window;
    s.windowTable = window;
    s.currentDisplay = record;
    s.currentViewPlane = &record->view;
    s.currentLineWidth = &record->lineWidth;
}

void displayForget(tagDisplayWindow* record)
{
    NsDisplayState& s = displayState();
    if (s.currentDisplay != record)
        return;
    s.currentDisplay = nullptr;
    s.windowTable = nullptr;
    s.currentViewPlane = nullptr;
    s.currentLineWidth = nullptr;
}

GuiWindow displayWindowCreate(GuiWindow window, uint32_t controlId, uint32_t viewIndex, uint32_t view)
{
    NsDisplayState& s = displayState();
    if (window && hooksSlot().acquire)
        hooksSlot().acquire(window);
    tagDisplayWindow* r = s.currentDisplay;
    if (!r || !r->window) {
        s.errorCode = 8;
        return nullptr;
    }
    r->controlId = controlId;
    r->viewIndex = viewIndex;
    r->view = view;
    r->captured = 0;
    r->workspace = nullptr;
    r->lineWidth = 1;
    s.windowTable = r->window;
    return r->window;
}

tagDisplayWindow* displayRecordForWindow(GuiWindow window)
{
    const NsDisplayState& s = displayState();
    if (!window || window != s.windowTable || !s.currentDisplay || s.currentDisplay->window != window)
        return nullptr;
    return s.currentDisplay;
}

void displayRepaint(tagDisplayWindow* record)
{
    displayState().needsRedraw = 1;
    if (record && hooksSlot().invalidate)
        hooksSlot().invalidate(record->window);
}

void displaySetCursor(GuiWindow window, const char* name, bool setNow)
{
    // No name: the arrow.
    const NsCursor cursor = name ? guiLoadCursor(nullptr, name) : guiLoadCursor(nullptr, int64_t(32512));
    guiSetWindowLong(window, kNsWindowLongCursor, cursor);
    if (setNow)
        guiSetWindowLong(window, kNsWindowLongCursor, cursor);
}

void displaySetMouseMode(GuiWindow window, int32_t tool)
{
    NsDisplayState& s = displayState();
    if (tool == s.mouseMode)
        return;
    if (s.mouseMode != DISPLAY_TOOL_NONE)
        if (const NsDisplayTool row = displayTool(s.mouseMode); row.leave)
            row.leave(window);
    s.mouseMode = tool;
    if (tool != DISPLAY_TOOL_NONE)
        if (const NsDisplayTool row = displayTool(tool); row.enter)
            row.enter(window);
}

void displayMouseReadout(tagDisplayWindow* r, int32_t x, int32_t y)
{
    r->mouse[0] = x;
    r->mouse[1] = y;
    if (!r->workspace)
        return;
    const ViewMapping m = workspaceMapping(r);
    const int64_t ix = displayImageCoord(x, m.zoom, m.sx);
    const int64_t iy = displayImageCoord(y, m.zoom, m.sy);
    const NsVoxelInfo* info = workspaceVoxelInfo(r->workspace);
    const float sx = info ? info->size.x : 1, sy = info ? info->size.y : 1, sz = info ? info->size.z : 1;
    const char* label = "(x,y)";
    double ux = double(ix) * sx, uy = double(iy) * sy;
    if (r->view == DISPLAY_VIEW_ZY) {
        label = "(z,y)";
        ux = double(ix) * sz;
    } else if (r->view == DISPLAY_VIEW_XZ) {
        label = "(x,z)";
        uy = double(iy) * sz;
    }
    char text[128];
    std::snprintf(text, sizeof text, "mouse{%s = %d,%d : %.4f,%.4f}", label, int(ix), int(iy), ux, uy);
    if (hooksSlot().statusField)
        hooksSlot().statusField(text, 0);
}

int64_t displayWindowProc(GuiWindow window, int32_t message, uint64_t wParam, uint64_t lParam)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    if (!r)
        return 0;
    NsDisplayState& s = displayState();
    const NsDisplayHooks& h = hooksSlot();
    switch (message) {
    case nsMsg::Size:
        if (wParam == 0 || wParam == 2)
            s.needsRedraw = 1;
        if (r->workspace)
            displayCenterAndLimit(r);
        return 0;
    // Typed characters reach the key handlers as the virtual keys they stand for.
    case nsMsg::KeyDown:
    case nsMsg::KeyUp: {
        int64_t (*handler)(uint64_t) = message == nsMsg::KeyDown ? h.keyDown : h.keyUp;
        const uint32_t key = nsKeyFromCharacter(wParam);
        return handler && key ? handler(key) : 0;
    }
    case nsMsg::SpecialKeyDown:
    case nsMsg::SpecialKeyUp: {
        // One call per key: a second call for a key the handler answered 0 would carry out its
        // command twice (a mode key would choose its mode and at once leave it again).
        int64_t (*handler)(uint64_t) = message == nsMsg::SpecialKeyDown ? h.keyDown : h.keyUp;
        return handler ? handler(wParam) : 0;
    }
    case nsMsg::MouseMove:
    case nsMsg::LeftButtonDown:
    case nsMsg::LeftButtonUp:
    case nsMsg::LeftButtonDoubleClick:
    case nsMsg::RightButtonDown: {
        if (message == nsMsg::LeftButtonDoubleClick)
            s.doubleClick = 1;
        if (!r->workspace) {
            if (message == nsMsg::LeftButtonUp)
                s.doubleClick = 0;
            return 0;
        }
        const int32_t x = nsPositionX(lParam), y = nsPositionY(lParam);
        if (message == nsMsg::MouseMove)
            displayMouseReadout(r, x, y);
        const NsDisplayTool row = displayTool(s.mouseMode);
        switch (message) {
        case nsMsg::MouseMove:
            if (row.move)
                row.move(window, x, y, wParam);
            break;
        case nsMsg::LeftButtonDown:
            if (row.down)
                row.down(window, x, y, wParam);
            break;
        case nsMsg::LeftButtonUp:
            if (row.up)
                row.up(window, x, y, wParam);
            s.doubleClick = 0;
            break;
        case nsMsg::LeftButtonDoubleClick:
            if (s.mouseMode == DISPLAY_TOOL_TRACK && row.doubleClick)
                row.doubleClick(window, x, y, wParam);
            break;
        case nsMsg::RightButtonDown:
            if ((s.mouseMode == DISPLAY_TOOL_ZOOM || s.mouseMode == DISPLAY_TOOL_SPINE ||
                 s.mouseMode == DISPLAY_TOOL_NEURITE || s.mouseMode == DISPLAY_TOOL_ROI) &&
                row.context)
                row.context(window, x, y, wParam);
            break;
        default: break;
        }
        return 0;
    }
    case nsMsg::SetWorkspace:
        r->workspace = reinterpret_cast<_WorkspaceResource*>(uintptr_t(lParam));
        displayRepaint(r);
        return 0;
    case nsMsg::Repaint: displayRepaint(r); return 0;
    case nsMsg::SetMouseMode: displaySetMouseMode(window, int32_t(int64_t(lParam))); return 0;
    case nsMsg::Fit: {
        const int32_t saved = s.centerAndLimit;
        s.centerAndLimit = 1;
        if (r->workspace)
            displayFit(r, wParam != 0);
        s.centerAndLimit = saved;
        return 0;
    }
    case nsMsg::SetViewPlane:
        r->view = uint32_t(lParam);
        if (r->workspace)
            displayCenterAndLimit(r);
        displayRepaint(r);
        return 0;
    case nsMsg::SetLineWidth:
        r->lineWidth = uint32_t(lParam);
        displayRepaint(r);
        return 0;
    default: return 0;
    }
}

// ---- navigation ----------------------------------------------------------------------------------

const float* displayZoomLevels(int* count)
{
    static const float levels[] = {0.00078f, 0.001f, 0.002f, 0.003f,  0.004f,  0.005f,    0.007f, 0.01f,     0.015f,
                                   0.02f,    0.03f,  0.04f,  0.05f,   0.0625f, 1.0f / 12, 0.125f, 1.0f / 6,  0.25f,
                                   1.0f / 3, 0.5f,   2.0f / 3, 1.0f,  2.0f,    3.0f,      4.0f,   5.0f,      6.0f,
                                   7.0f,     8.0f,   12.0f,  16.0f,   32.0f,   64.0f,     128.0f, 256.0f};
    if (count)
        *count = int(sizeof levels / sizeof levels[0]);
    return levels;
}

float displayClampZoom(float zoom)
{
    if (!(zoom == zoom))
        return 1.0f;
    return std::clamp(zoom, DISPLAY_MIN_ZOOM, DISPLAY_MAX_ZOOM);
}

int displayNextZoomIn(float* out, float zoom)
{
    if (!(zoom < DISPLAY_MAX_ZOOM))
        return 0;
    int n = 0;
    const float* levels = displayZoomLevels(&n);
    for (int i = 0; i < n; ++i)
        if (levels[i] > zoom) {
            *out = levels[i];
            return 1;
        }
    return 0;
}

int displayNextZoomOut(float* out, float zoom)
{
    if (!(zoom > DISPLAY_MIN_ZOOM))
        return 0;
    int n = 0;
    const float* levels = displayZoomLevels(&n);
    for (int i = n - 1; i >= 0; --i)
        if (levels[i] < zoom) {
            *out = levels[i];
            return 1;
        }
    return 0;
}

// Both conversions divide and multiply in single precision, as the zoom is held: at the levels
// that are not exact in a float (1/3, 2/3, 1/6 ...) the quotient in double precision falls just
// short of the whole number (3 / 0.33333334 is 8.9999998) and would name the image pixel left of
// the one drawn under the view pixel.
int64_t displayImageCoord(int64_t viewCoord, float zoom, int64_t scroll)
{
    return trunc64(double(float(viewCoord) / zoom)) + scroll;
}

int64_t displayViewCoord(int64_t imageCoord, float zoom, int64_t scroll)
{
    return trunc64(double(float(imageCoord - scroll) * zoom));
}

NsDisplayRects displayViewRects(tagDisplayWindow* r)
{
    NsDisplayRects out;
    clientRectOf(r, &out.client);
    if (!r->workspace)
        return out;
    const ViewMapping m = workspaceMapping(r);
    out.visible = {clamp32(displayImageCoord(out.client.left, m.zoom, m.sx)),
                   clamp32(displayImageCoord(out.client.top, m.zoom, m.sy)),
                   clamp32(displayImageCoord(out.client.right, m.zoom, m.sx)),
                   clamp32(displayImageCoord(out.client.bottom, m.zoom, m.sy))};
    uint64_t w = 0, h = 0;
    viewImageSize(r, &w, &h);
    out.image = {0, 0, clamp32(int64_t(std::min<uint64_t>(w, INT32_MAX))),
                 clamp32(int64_t(std::min<uint64_t>(h, INT32_MAX)))};
    out.imageInView = {clamp32(displayViewCoord(0, m.zoom, m.sx)), clamp32(displayViewCoord(0, m.zoom, m.sy)),
                       clamp32(displayViewCoord(out.image.right, m.zoom, m.sx)),
                       clamp32(displayViewCoord(out.image.bottom, m.zoom, m.sy))};
    return out;
}

void displayCenterAndLimit(tagDisplayWindow* r)
{
    if (!r || !r->workspace || !displayState().centerAndLimit)
        return;
    NsDisplayRects rects = displayViewRects(r);
    const auto width = [](const GuiRect& g) { return int64_t(g.right) - g.left; };
    const auto height = [](const GuiRect& g) { return int64_t(g.bottom) - g.top; };
    if (width(rects.imageInView) <= width(rects.client))
        centreAxis(r, rects, true);
    else
        limitAxis(r, rects, true);
    rects = displayViewRects(r);
    if (height(rects.imageInView) <= height(rects.client))
        centreAxis(r, rects, false);
    else
        limitAxis(r, rects, false);
}

void displayCenter()
{
    tagDisplayWindow* r = displayState().currentDisplay;
    if (!r || !r->workspace)
        return;
    const NsDisplayRects rects = displayViewRects(r);
    centreAxis(r, rects, true);
    // The vertical step uses the same rectangles: the horizontal move does not change them.
    centreAxis(r, rects, false);
}

void displayFit(tagDisplayWindow* r, bool noRepaint)
{
    if (!r || !r->workspace)
        return;
    const NsDisplayRects rects = displayViewRects(r);
    uint64_t w = 0, h = 0;
    viewImageSize(r, &w, &h);
    const float cw = float(uint32_t(rects.client.right - rects.client.left));
    const float ch = float(uint32_t(rects.client.bottom - rects.client.top));
    // An empty image has nothing to fit: the zoom stays.
    if (w == 0 || h == 0)
        return;
    const float zoom = displayClampZoom(std::min(cw / float(w), ch / float(h)));
    const WorkspaceScroll s = workspaceViewScroll(r->workspace, r->viewIndex, r->view);
    setMapping(r, zoom, s.x, s.y);
    displayCenterAndLimit(r);
    if (!noRepaint)
        displayRepaint(r);
}

void displayActualPixels()
{
    NsDisplayState& st = displayState();
    tagDisplayWindow* r = st.currentDisplay;
    if (!r || !r->workspace)
        return;
    const int32_t saved = st.centerAndLimit;
    st.centerAndLimit = 1;
    GuiRect client;
    clientRectOf(r, &client);
    const int64_t cx = client.right / 2, cy = client.bottom / 2;
    const ViewMapping m = workspaceMapping(r);
    setMapping(r, 1.0f, m.sx + displayImageCoord(cx, m.zoom, 0) - cx, m.sy + displayImageCoord(cy, m.zoom, 0) - cy);
    displayCenterAndLimit(r);
    displayRepaint(r);
    st.centerAndLimit = saved;
}

namespace {

void zoomDown(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    if (!r)
        return;
    NsDisplayState& s = displayState();
    ns_drag_rect_set_widest_bounds(&r->drag);
    guiSetCapture(window);
    r->captured = 1;
    if (!s.zoomOut) {
        ns_drag_rect_begin(&r->drag, x, y);
        ns_drag_rect_set_min_size(&r->drag, 6);
        s.buttonDown = 1;
    }
    r->dragging = 1;
}

void trackDown(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    if (!r)
        return;
    guiSetCapture(window);
    r->captured = 1;
    r->pressPoint[0] = x;
    r->pressPoint[1] = y;
    r->dragState = 0;
    r->dragging = 1;
}

void trackMove(GuiWindow window, int32_t x, int32_t y, uint64_t)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    if (!r || !r->dragging)
        return;
    const ViewMapping m = workspaceMapping(r);
    const int64_t p0x = displayImageCoord(r->pressPoint[0], m.zoom, m.sx);
    const int64_t p0y = displayImageCoord(r->pressPoint[1], m.zoom, m.sy);
    const int64_t p1x = displayImageCoord(x, m.zoom, m.sx), p1y = displayImageCoord(y, m.zoom, m.sy);
    setScroll(r, m.sx + p0x - p1x, m.sy + p0y - p1y);
    r->pressPoint[0] = x;
    r->pressPoint[1] = y;
    displayCenterAndLimit(r);
    displayRepaint(r);
}

void trackUp(GuiWindow window, int32_t, int32_t, uint64_t)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    if (!r)
        return;
    guiReleaseCapture();
    r->captured = 0;
    r->dragging = 0;
}

} // namespace

void displayZoomClick(GuiWindow window, int32_t x, int32_t y)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    if (!r || !r->workspace)
        return;
    if (displayEndBand(window, x, y, nullptr)) {
        displayZoomToRect(r);
        return;
    }
    const float zoom = workspaceViewZoom(r->workspace, r->viewIndex, r->view);
    float next = zoom;
    const int moved = displayState().zoomOut ? displayNextZoomOut(&next, zoom) : displayNextZoomIn(&next, zoom);
    if (!moved)
        return;
    zoomAbout(r, x, y, next);
}

int displayEndBand(GuiWindow window, int32_t x, int32_t y, NsAABBox3d* box)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    if (!r)
        return 0;
    NsDisplayState& s = displayState();
    if (!s.zoomOut) {
        s.buttonDown = 0;
        ns_drag_rect_end(&r->drag, x, y);
        if (hooksSlot().drawBand)
            hooksSlot().drawBand(window, 0, 0, 0, 0, false);
    }
    if (r->captured) {
        r->captured = 0;
        guiReleaseCapture();
    }
    r->dragging = 0;
    if (s.zoomOut || !ns_drag_rect_is_big_enough(&r->drag))
        return 0;
    ns_drag_rect_clamp(&r->drag);
    ns_drag_rect_normalize(&r->drag);
    if (!ns_drag_rect_is_big_enough(&r->drag))
        return 0;
    if (s.mouseMode == DISPLAY_TOOL_ZOOM) {
        r->zoomRect = r->drag;
        const float z = r->zoom > 0 ? r->zoom : 1.0f;
        r->zoomRect.startX = clamp32(displayImageCoord(r->drag.startX, z, r->scroll[0]));
        r->zoomRect.startY = clamp32(displayImageCoord(r->drag.startY, z, r->scroll[1]));
        r->zoomRect.endX = clamp32(displayImageCoord(r->drag.endX, z, r->scroll[0]));
        r->zoomRect.endY = clamp32(displayImageCoord(r->drag.endY, z, r->scroll[1]));
        ns_drag_rect_set_widest_bounds(&r->zoomRect);
        ns_drag_rect_clamp(&r->zoomRect);
        ns_drag_rect_normalize(&r->zoomRect);
    }
    if (box && r->workspace) {
        // The view's mapping as the tools pick with it, whether or not a paint has copied it yet.
        const ViewMapping m = workspaceMapping(r);
        const NsPoint2s a{cut16(r->drag.startX), cut16(r->drag.startY)};
        const NsPoint2s b{cut16(r->drag.endX), cut16(r->drag.endY)};
        const NsPoint2s corner{cut16(m.sx), cut16(m.sy)};
        ns_model_box_from_drag(&a, &b, workspaceVoxelInfo(r->workspace), int(r->view), &corner,
                               m.zoom > 0 ? m.zoom : 1.0f, box);
    }
    return 1;
}

void displayZoomToRect(tagDisplayWindow* r)
{
    if (!r || !r->workspace)
        return;
    const double w = ns_drag_rect_width(&r->zoomRect), h = ns_drag_rect_height(&r->zoomRect);
    GuiRect client;
    clientRectOf(r, &client);
    const double cw = double(client.right) - client.left, ch = double(client.bottom) - client.top;
    const double rx = cw / w, ry = ch / h;
    float zoom;
    int64_t sx, sy;
    if (ry > rx) {
        zoom = float(rx);
        sx = r->zoomRect.startX;
        sy = r->zoomRect.startY - trunc64((1 - rx / ry) * w);
    } else {
        zoom = float(ry);
        sx = r->zoomRect.startX - trunc64((1 - ry / rx) * h);
        sy = r->zoomRect.startY;
    }
    setMapping(r, displayClampZoom(zoom), sx, sy);
    displayCenterAndLimit(r);
    displayRepaint(r);
}

void displayDrawBand(GuiWindow window, int32_t x, int32_t y)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    const NsDisplayState& s = displayState();
    if (!r || s.zoomOut || !s.buttonDown || !r->dragging)
        return;
    if (hooksSlot().drawBand)
        hooksSlot().drawBand(window, r->drag.startX, r->drag.startY, x, y, true);
}

void displayBandDown(GuiWindow window, int32_t x, int32_t y)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    if (!r)
        return;
    NsDisplayState& s = displayState();
    s.buttonDown = 1;
    ns_drag_rect_set_widest_bounds(&r->drag);
    guiSetCapture(window);
    r->captured = 1;
    if (!s.zoomOut) {
        ns_drag_rect_begin(&r->drag, x, y);
        ns_drag_rect_set_min_size(&r->drag, 0);
    }
    r->dragging = 1;
}

void displayCancelBand()
{
    NsDisplayState& s = displayState();
    if (!s.buttonDown)
        return;
    s.buttonDown = 0;
    s.bandCancelled = 1;
    tagDisplayWindow* r = s.currentDisplay;
    if (!r)
        return;
    if (r->captured) {
        r->captured = 0;
        guiReleaseCapture();
    }
    r->dragging = 0;
    if (hooksSlot().drawBand)
        hooksSlot().drawBand(r->window, 0, 0, 0, 0, false);
    displayRepaint(r);
}

void displayZoomContext(GuiWindow window, int32_t x, int32_t y, uint32_t tag)
{
    NsDisplayState& s = displayState();
    if (s.zoomOut || tag < 76990 || tag > 76993)
        return;
    const NsDisplayHooks& h = hooksSlot();
    switch (tag) {
    case 76990:
        // The main window's "Fit Image": the fit message, which centres the fitted image whether
        // or not "Center && Limit Image" is on.
        if (h.fitDisplay)
            h.fitDisplay();
        else
            displayWindowProc(window, nsMsg::Fit, 0, 0);
        break;
    case 76991:
        if (h.actualPixels)
            h.actualPixels();
        else
            displayActualPixels();
        break;
    case 76992:
        s.zoomOut = 0;
        zoomDown(window, x, y, 0);
        displayZoomClick(window, x, y);
        break;
    case 76993:
        s.zoomOut = 1;
        zoomDown(window, x, y, 0);
        displayZoomClick(window, x, y);
        s.zoomOut = 0;
        break;
    default: break;
    }
}

int64_t displayWheelZoom(GuiWindow window, int32_t, uint64_t wParam, uint64_t lParam)
{
    tagDisplayWindow* r = displayState().currentDisplay;
    if (!r || !r->workspace)
        return 0;
    const bool out = (uint32_t(wParam) & 0x80000000u) != 0;
    const int32_t x = int32_t(lParam & 0xFFFF), y = int32_t((lParam >> 16) & 0xFFFF);
    const float zoom = workspaceViewZoom(r->workspace, r->viewIndex, r->view);
    float next = zoom;
    if (!(out ? displayNextZoomOut(&next, zoom) : displayNextZoomIn(&next, zoom)))
        return 0;
    const ViewMapping m = workspaceMapping(r);
    const int64_t p0x = displayImageCoord(x, m.zoom, m.sx), p0y = displayImageCoord(y, m.zoom, m.sy);
    const int64_t p1x = displayImageCoord(x, next, m.sx), p1y = displayImageCoord(y, next, m.sy);
    setMapping(r, next, m.sx + p0x - p1x, m.sy + p0y - p1y);
    displayCenterAndLimit(r);
    displayState().needsRedraw = 1;
    if (hooksSlot().invalidate)
        hooksSlot().invalidate(window ? window : r->window);
    return 0;
}

void displayZoomOutCursor()
{
    NsDisplayState& s = displayState();
    if (s.zoomOut)
        return;
    s.zoomOut = 1;
    displaySetCursor(s.windowTable, "ZOOM_OUT_TOOL_CURSOR", true);
}

void displayZoomInCursor()
{
    NsDisplayState& s = displayState();
    if (!s.zoomOut)
        return;
    s.zoomOut = 0;
    displaySetCursor(s.windowTable, "ZOOM_IN_TOOL_CURSOR", true);
}

void displayJumpTo(GuiWindow window, int32_t x, int32_t y)
{
    tagDisplayWindow* r = displayRecordForWindow(window);
    if (!r || !r->workspace)
        return;
    _WorkspaceResource* ws = r->workspace;
    GuiRect client;
    clientRectOf(r, &client);
    const int64_t cx = (int64_t(client.right) - client.left) / 2, cy = (int64_t(client.bottom) - client.top) / 2;
    const float z = workspaceViewZoom(ws, r->viewIndex, r->view);
    for (uint32_t v = 0; v < 3; ++v)
        workspaceSetViewZoom(ws, r->viewIndex, v, z);
    const WorkspaceScroll s = workspaceViewScroll(ws, r->viewIndex, r->view);
    const int64_t ix = cut16(displayImageCoord(x, z, s.x)), iy = cut16(displayImageCoord(y, z, s.y));
    const NsImage* volume = workspaceVolume(ws);
    const int64_t width = volume ? int64_t(ns_image_width(volume)) : 0;
    const int64_t height = volume ? int64_t(ns_image_height(volume)) : 0;
    const int64_t length = volume ? int64_t(ns_image_length(volume)) : 0;
    const NsDisplayHooks& h = hooksSlot();
    // The depth along the third axis; when the finder finds nothing (or lies outside the image)
    // the views centre on the middle of that axis.
    const auto depth = [&](int axis, int64_t a, int64_t b, int64_t middle) -> int64_t {
        int32_t found = 0;
        if (h.findDepth && h.findDepth(ws, axis, int32_t(a), int32_t(b), &found))
            return found;
        return middle;
    };
    int64_t px = 0, py = 0, pz = 0;
    switch (r->view) {
    case DISPLAY_VIEW_ZY:
        pz = ix;
        py = iy;
        px = (pz >= 0 && pz < length && py >= 0 && py < height) ? depth(0, pz, py, width / 2) : width / 2;
        break;
    case DISPLAY_VIEW_XZ:
        px = ix;
        pz = iy;
        py = (px >= 0 && px < width && pz >= 0 && pz < length) ? depth(1, px, pz, height / 2) : height / 2;
        break;
    default:
        px = ix;
        py = iy;
        pz = (px >= 0 && px < width && py >= 0 && py < height) ? depth(2, px, py, length / 2) : length / 2;
        break;
    }
    const auto offset = [&](int64_t c, int64_t half) { return c - displayImageCoord(half, z, 0); };
    workspaceSetViewScroll(ws, r->viewIndex, DISPLAY_VIEW_XY, offset(px, cx), offset(py, cy));
    workspaceSetViewScroll(ws, r->viewIndex, DISPLAY_VIEW_ZY, offset(pz, cx), offset(py, cy));
    workspaceSetViewScroll(ws, r->viewIndex, DISPLAY_VIEW_XZ, offset(px, cx), offset(pz, cy));
    displayRepaint(r);
}

// ---- tiles and overlays ----------------------------------------------------------------------------

uint64_t displayTileSize(uint64_t width, uint64_t height, float zoom)
{
    const uint64_t side = std::max<uint64_t>(std::max(width, height), 1);
    uint64_t p = 1;
    while (p < side && p < (uint64_t(1) << 62))
        p <<= 1;
    uint64_t s = std::min<uint64_t>(p, 16384);
    const double z = zoom > 0 && std::isfinite(zoom) ? double(zoom) : 1.0;
    while (s > 1 && (double(s) * z) * (double(s) * z) > 4194304.0)
        s >>= 1;
    return s;
}

void displayRangeConvert(const uint16_t* in, uint8_t* out, uint64_t count, int32_t lo, int32_t hi)
{
    if (hi == lo) {
        std::fill(out, out + count, uint8_t(0));
        return;
    }
    const int64_t range = int64_t(hi) - lo;
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t v = (int64_t(in[i]) - lo) * 255 / range;
        out[i] = uint8_t(std::clamp<int64_t>(v, 0, 255));
    }
}

void displayRangeTable(int32_t lo, int32_t hi, uint8_t out[65536])
{
    if (hi <= lo) {
        // An empty or reversed range: every value as displayRangeConvert gives it.
        for (uint32_t v = 0; v < 65536; ++v) {
            const uint16_t in = uint16_t(v);
            displayRangeConvert(&in, out + v, 1, lo, hi);
        }
        return;
    }
    // (v - lo) * 255 / range is at most 0 from v <= lo and at least 255 from v >= hi.
    const int64_t range = int64_t(hi) - lo;
    const int64_t first = std::clamp<int64_t>(int64_t(lo) + 1, 0, 65536), last = std::clamp<int64_t>(hi, 0, 65536);
    std::fill(out, out + first, uint8_t(0));
    for (int64_t v = first; v < last; ++v)
        out[v] = uint8_t(std::clamp<int64_t>((v - lo) * 255 / range, 0, 255));
    std::fill(out + std::max(first, last), out + 65536, uint8_t(255));
}

void displayPlaneCoords(uint32_t view, int64_t x, int64_t y, int64_t z, int64_t* i, int64_t* j)
{
    switch (view) {
    case DISPLAY_VIEW_ZY: *i = z; *j = y; break;
    case DISPLAY_VIEW_XZ: *i = x; *j = z; break;
    default: *i = x; *j = y; break;
    }
}

void displayAxesLetters(uint32_t view, const char** across, const char** down)
{
    *across = view == DISPLAY_VIEW_ZY ? "z" : "x";
    *down = view == DISPLAY_VIEW_XZ ? "z" : "y";
}

void displayProjectBox(tagDisplayWindow* r, const NsBox3s* box, NsDragRect* drag, bool grow)
{
    int64_t i1, j1, i2, j2;
    displayPlaneCoords(r->view, box->c1.x, box->c1.y, box->c1.z, &i1, &j1);
    displayPlaneCoords(r->view, box->c2.x, box->c2.y, box->c2.z, &i2, &j2);
    if (grow) {
        ++i2;
        ++j2;
    }
    const ViewMapping m = workspaceMapping(r);
    ns_drag_rect_begin(drag, clamp32(displayViewCoord(i1, m.zoom, m.sx)), clamp32(displayViewCoord(j1, m.zoom, m.sy)));
    ns_drag_rect_end(drag, clamp32(displayViewCoord(i2, m.zoom, m.sx)), clamp32(displayViewCoord(j2, m.zoom, m.sy)));
}

void displayExtendToVoxel(tagDisplayWindow* r, NsDragRect* rect)
{
    const ViewMapping m = workspaceMapping(r);
    const int64_t dx = displayViewCoord(1, m.zoom, m.sx) - displayViewCoord(0, m.zoom, m.sx);
    const int64_t dy = displayViewCoord(1, m.zoom, m.sy) - displayViewCoord(0, m.zoom, m.sy);
    rect->endX = clamp32(rect->endX + dx);
    rect->endY = clamp32(rect->endY + dy);
    if (rect->endX > rect->startX)
        rect->endX -= 1;
    if (rect->endY > rect->startY)
        rect->endY -= 1;
}

void displaySeedViewPoint(tagDisplayWindow* r, GuiPoint* out)
{
    NsPoint3s seed{};
    workspaceSeed(r->workspace, &seed);
    int64_t i, j;
    displayPlaneCoords(r->view, seed.x, seed.y, seed.z, &i, &j);
    const ViewMapping m = workspaceMapping(r);
    out->x = clamp32(displayViewCoord(i, m.zoom, m.sx));
    out->y = clamp32(displayViewCoord(j, m.zoom, m.sy));
}

void displayMicronsToView(const tagDisplayWindow* r, const NsVoxelInfo* info, const NsPoint3f* p, float half,
                          GuiPoint* out)
{
    const double vx = double(p->x) * (info ? info->one_over_size.x : 1.0f) + half;
    const double vy = double(p->y) * (info ? info->one_over_size.y : 1.0f) + half;
    const double vz = double(p->z) * (info ? info->one_over_size.z : 1.0f) + half;
    double i = vx, j = vy;
    if (r->view == DISPLAY_VIEW_ZY) {
        i = vz;
        j = vy;
    } else if (r->view == DISPLAY_VIEW_XZ) {
        i = vx;
        j = vz;
    }
    out->x = trunc32((i - double(r->scroll[0])) * double(r->zoom));
    out->y = trunc32((j - double(r->scroll[1])) * double(r->zoom));
}
