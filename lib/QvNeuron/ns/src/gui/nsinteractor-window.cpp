#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"

#include "lib/QvNeuron/ns/src/gui/nspointtools3d.h"
#include "lib/QvNeuron/ns/src/gui/nsroihandles.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

NsThreeDHost::~NsThreeDHost() = default;

NsThreeDState& oglState()
{
    static NsThreeDState state;
    return state;
}

NsThreeDHost& oglHost()
{
    static NsThreeDHost idle;
    NsThreeDHost* h = oglState().host;
    return h ? *h : idle;
}

namespace {

using ToolHandler = void (*)(void* window, int32_t x, int32_t y, uint32_t keyState);

struct ToolRow {
    ToolHandler move, down, up, context;
    const char* cursor; // named cursor on entry; none for the ROI tool, which sets its own
};

void nothing(void*, int32_t, int32_t, uint32_t) {}
void windowRoiMove(void* w, int32_t x, int32_t y, uint32_t) { oglRoiMove(w, x, y); }
void roiDown(void* w, int32_t x, int32_t y, uint32_t) { oglRoiDown(w, x, y); }
void roiUp(void*, int32_t, int32_t, uint32_t) { oglRoiUp(); }
void roiContext(void* w, int32_t, int32_t, uint32_t) { oglHost().displayRoiCommand(w); }
void spineContext(void*, int32_t, int32_t, uint32_t) { oglHost().displaySpineCommand(); }
void neuriteContext(void* w, int32_t, int32_t, uint32_t) { oglHost().displayNeuriteCommand(w); }

const ToolRow kTools[8] = {
    {nullptr, nullptr, nullptr, nullptr, "ZOOM_IN_TOOL_CURSOR"},
    {oglTrackMove, oglTrackDown, oglTrackUp, oglTrackCommand, "DRAG_TOOL_CURSOR"},
    {nothing, nothing, oglSeedUp, nullptr, "SEED_TOOL_CURSOR"},
    {oglMeasureMove, oglBandDown, oglMeasureUp, nullptr, "RAY_TOOL_CURSOR"},
    {oglSpineMove, oglSpineDown, oglSpineUp, spineContext, "SPINE_TOOL_CURSOR"},
    {oglNeuriteMove, oglBandDown, oglNeuriteUp, neuriteContext, "NEURITE_TOOL_CURSOR"},
    {windowRoiMove, roiDown, roiUp, roiContext, nullptr},
    {nullptr, nullptr, nullptr, nullptr, "MAGNET_TOOL_CURSOR"},
};

void enterTool(int32_t tool, void* window)
{
    if (tool < 0 || tool > 7)
        return;
    if (tool == 6)
        oglRoiEnter(window);
    else
        oglHost().setToolCursor(window, kTools[tool].cursor);
}

void leaveTool(int32_t tool, void* window)
{
    if (tool >= 0 && tool <= 7)
        oglHost().setCursorId(window, OGL_CURSOR_ARROW);
}

// Positions travel as (y << 16) | x, both halves signed.
int32_t lowSigned(int64_t l) { return int16_t(uint16_t(uint64_t(l) & 0xFFFF)); }
int32_t highSigned(int64_t l) { return int16_t(uint16_t((uint64_t(l) >> 16) & 0xFFFF)); }

void takePosition(_OpenGLWindow* r, int32_t x, int32_t y, uint64_t wParam)
{
    r->previousMouse[0] = r->mouse[0];
    r->previousMouse[1] = r->mouse[1];
    r->mouse[0] = x;
    r->mouse[1] = y;
    r->keyState = uint32_t(wParam);
}

} // namespace

void oglWindowInit(_OpenGLWindow* r, void* instance, void* parentWindow)
{
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->instance = instance;
    r->parentWindow = parentWindow;
    r->enabled = 1;
    r->drawEnabled = 1;
    r->x = r->y = -1;
    r->width = r->height = 600;
    r->colorBits = 32;
    r->depthBits = 16;
    r->clearColor[3] = 1.0f;
    r->clearDepth = 1.0f;
    r->fieldOfView = 45.0f;
    r->nearPlane = 1.0f;
    r->farPlane = 1024.0f;
    const float box[6] = {-1, 1, 1, -1, -1, 1};
    std::copy(box, box + 6, r->ortho);
    r->previousMouse[0] = r->previousMouse[1] = -1;
    r->mouse[0] = r->mouse[1] = -1;
    ns_gl_camera_init(&r->camera);
    r->roiHit = OGL_ROI_HIT_NONE;
    for (int k = 0; k < 16; ++k)
        r->projection[k] = (k % 5 == 0) ? 1.0 : 0.0;
}

void ns_matrix44d_perspective(double m[16], double fovy, double aspect, double zNear, double zFar)
{
    std::fill(m, m + 16, 0.0);
    const double f = 1.0 / std::tan(fovy * M_PI / 360.0);
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1.0;
    m[14] = 2.0 * zFar * zNear / (zNear - zFar);
}

void ns_matrix44d_ortho(double m[16], double l, double r, double b, double t, double n, double f)
{
    std::fill(m, m + 16, 0.0);
    m[0] = 2.0 / (r - l);
    m[5] = 2.0 / (t - b);
    m[10] = -2.0 / (f - n);
    m[12] = -(r + l) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
    m[15] = 1.0;
}

void oglWindowResize(_OpenGLWindow* r, int32_t width, int32_t height)
{
    const int32_t h = height == 0 ? 1 : height;
    r->viewport[0] = r->viewport[1] = 0;
    r->viewport[2] = width;
    r->viewport[3] = h;
    if (r->orthographic)
        ns_matrix44d_ortho(r->projection, r->ortho[0], r->ortho[1], r->ortho[3], r->ortho[2], r->ortho[4], r->ortho[5]);
    else
        ns_matrix44d_perspective(r->projection, r->fieldOfView, double(width) / double(h), r->nearPlane, r->farPlane);
    r->width = width;
    r->height = h;
    ns_gl_camera_set_size(&r->camera, width, h);
}

void oglWindowSetPerspective(_OpenGLWindow* r, float fieldOfView, float aspect, float nearPlane, float farPlane)
{
    r->fieldOfView = fieldOfView;
    r->nearPlane = nearPlane;
    r->farPlane = farPlane;
    ns_matrix44d_perspective(r->projection, fieldOfView, aspect, nearPlane, farPlane);
}

void oglWindowRedraw(_OpenGLWindow* r) { oglHost().invalidate(r->window); }

void oglSaveInteracting(int32_t* out)
{
    if (_OpenGLWindow* r = oglState().current) {
        *out = r->interacting;
        r->interacting = 1;
    } else {
        *out = 0;
    }
}

void oglRestoreInteracting(int32_t value)
{
    if (_OpenGLWindow* r = oglState().current)
        r->interacting = value;
}

int64_t oglWindowProc(_OpenGLWindow* r, uint32_t message, uint64_t wParam, int64_t lParam)
{
    NsThreeDState& st = oglState();
    NsThreeDHost& host = oglHost();
    const int32_t x = lowSigned(lParam), y = highSigned(lParam);
    const int32_t tool = st.threeDTool;
    const bool toolActs = tool != -1 && tool != 0 && tool != 7;
    switch (message) {
    case 5:
        oglWindowResize(r, int32_t(uint64_t(lParam) & 0xFFFF), int32_t((uint64_t(lParam) >> 16) & 0xFFFF));
        return 0;
    case 256:
        if (wParam <= 255 && r->keyHandlers[wParam])
            r->keyHandlers[wParam](r, r->userData);
        return host.tracerCharacterDown(uint32_t(wParam));
    case 257:
        return host.tracerCharacterUp(uint32_t(wParam));
    case 260:
        if (host.tracerKeyDown(uint32_t(wParam)) == 0 && wParam <= 255 && r->keyHandlers[wParam])
            r->keyHandlers[wParam](r, r->userData);
        return 0;
    case 261:
        host.tracerKeyUp(uint32_t(wParam));
        return 0;
    case 273:
        if (wParam <= 65535) {
            r->commandId = int32_t(wParam);
            if (r->onCommand)
                r->onCommand(r, r->userData);
        }
        return 0;
    case 275:
        if (r->onTimer)
            r->onTimer(r, r->userData);
        return 0;
    case 512:
    case 513:
    case 514:
        if (!st.host)
            return 0;
        takePosition(r, x, y, wParam);
        if (toolActs) {
            const ToolRow& row = kTools[tool];
            const ToolHandler h = message == 512 ? row.move : message == 513 ? row.down : row.up;
            if (h)
                h(r->window, x, y, uint32_t(wParam));
        }
        return 0;
    case 516:
        if (!st.host)
            return 0;
        takePosition(r, x, y, wParam);
        if (toolActs && tool != 2 && tool != 3 && kTools[tool].context)
            kTools[tool].context(r->window, x, y, uint32_t(wParam));
        return 0;
    case 517:
        if (st.host)
            takePosition(r, x, y, wParam);
        return 0;
    case 522:
        if (!st.host || r->pressed || r->interacting)
            return 0;
        r->wheelZoomed = 1;
        oglWheelZoom(r, int16_t(uint16_t((wParam >> 16) & 0xFFFF)), x, y);
        return 0;
    case 1027:
        if (int32_t(lParam) != st.threeDTool) {
            if (st.threeDTool != -1)
                leaveTool(st.threeDTool, r->window);
            st.threeDTool = int32_t(lParam);
            if (st.threeDTool != -1)
                enterTool(st.threeDTool, r->window);
        }
        return 0;
    case 1035:
        oglWindowStartSpin(r, 1);
        return 0;
    case 1036:
        oglWindowStopSpin(r);
        return 0;
    default:
        return 0;
    }
}

// Camera interaction. Pointer y is negated for the camera, whose y points up.

void oglTrackDown(void* window, int32_t x, int32_t y, uint32_t)
{
    _OpenGLWindow* r = oglState().current;
    if (!r)
        return;
    r->dragging = 1;
    r->interacting = 0;
    ns_gl_camera_begin(&r->camera, window, x, -y);
}

void oglTrackMove(void*, int32_t x, int32_t y, uint32_t)
{
    _OpenGLWindow* r = oglState().current;
    if (!r)
        return;
    if (r->dragging)
        r->interacting = 1;
    if (ns_gl_camera_motion(&r->camera, x, -y) == 1)
        oglWindowRedraw(r);
}

void oglTrackUp(void*, int32_t, int32_t, uint32_t)
{
    _OpenGLWindow* r = oglState().current;
    if (!r)
        return;
    r->dragging = 0;
    r->interacting = 0;
    ns_gl_camera_end(&r->camera);
    oglWindowRedraw(r);
}

int32_t oglCameraModeForTag(int32_t tag)
{
    switch (tag) {
    case OGL_MENU_ROTATE: return NS_GL_CAMERA_ROTATE;
    case OGL_MENU_ZOOM: return NS_GL_CAMERA_ZOOM;
    case OGL_MENU_TRANSLATE: return NS_GL_CAMERA_TRANSLATE;
    case OGL_MENU_ROLL: return NS_GL_CAMERA_ROLL;
    default: return 0;
    }
}

void oglTrackCommand(void*, int32_t, int32_t, uint32_t tag)
{
    _OpenGLWindow* r = oglState().current;
    const int32_t mode = oglCameraModeForTag(int32_t(tag));
    if (r && mode)
        ns_gl_camera_set_mode(&r->camera, mode);
}

void oglWheelZoom(_OpenGLWindow* r, int32_t delta, int32_t x, int32_t y)
{
    ns_gl_camera_begin(&r->camera, r->window, x, -y);
    ns_gl_camera_set_mode(&r->camera, NS_GL_CAMERA_ZOOM);
    int32_t step = r->height / 8;
    // The step grows with the distance zoomed so far, in units of the z voxel size.
    if (const NsVoxelInfo* info = oglHost().voxelInfo()) {
        const double s = info->size.z;
        if (s > 0.0 && std::isfinite(s)) {
            const double far = std::trunc(double(r->camera.tz) / s * 0.15);
            if (far > double(step) && far < 1e9)
                step = int32_t(far);
        }
    }
    if (ns_gl_camera_motion(&r->camera, x, -y + (delta < 0 ? step : -step)) == 1)
        oglWindowRedraw(r);
    ns_gl_camera_end(&r->camera);
}

void oglWindowStartSpin(_OpenGLWindow* r, int32_t milliseconds)
{
    NsThreeDState& st = oglState();
    if (st.spinning) {
        st.spinSpeed = std::min(2 * st.spinSpeed, 1024);
        return;
    }
    st.spinning = 1;
    if (r->window)
        oglHost().beginTimer(r->window, milliseconds, 101);
}

void oglWindowStopSpin(_OpenGLWindow* r)
{
    NsThreeDState& st = oglState();
    if (!st.spinning)
        return;
    if (r && r->window)
        oglHost().killTimer(r->window);
    st.spinning = 0;
    st.spinSpeed = 1;
}

void oglSpinTick(_OpenGLWindow* r)
{
    _Interactor& c = r->camera;
    const int32_t x = c.lastX, y = c.lastY;
    if (c.active) {
        // A drag is under way: turn without disturbing where it stands.
        ns_gl_camera_motion(&c, x - oglState().spinSpeed, y);
        c.lastX = x;
        c.lastY = y;
    } else {
        ns_gl_camera_begin(&c, nullptr, x, y);
        ns_gl_camera_motion(&c, x - oglState().spinSpeed, y);
        ns_gl_camera_end(&c);
    }
    oglWindowRedraw(r);
}

bool oglRecordRayFromPoint(_OpenGLWindow* r, int32_t x, int32_t y)
{
    return mainRaySegmentFromWindowPoint(x, y, r->frameModelview, r->frameProjection, r->frameViewport, &r->ray,
                                         &r->segment);
}

bool oglUnprojectHalfDepth(const _OpenGLWindow* r, int32_t x, int32_t y, NsPoint3d* out)
{
    return ns_unproject(double(x), double(r->height - 1 - y), 0.5, r->frameModelview, r->frameProjection,
                        r->frameViewport, out);
}
