#pragma once
// The record of the tracer's 3-D view and its message procedure, free of any window system: the
// view widget turns its events into the numbered messages of the tracer's bridge and paints with
// the matrices this record keeps (projection and viewport from the resize, the camera, and the
// matrices of the last frame, which picking uses). What the 3-D view needs of the tracer around
// it (workspace, display window, redraws, cursors, timers, message boxes, jobs) comes through one
// host object, installed at start-up.

#include "lib/QvNeuron/ns/src/gui/nsdragrect.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"

#include <cstdint>

struct _OpenGLWindow;
struct NsImage;
struct NsVoxelInfo;
struct NsSplats;
struct NsThreeDSample;

using OglCallback = void (*)(_OpenGLWindow* record, void* userData);

enum : int32_t {
    OGL_ROI_HIT_HANDLE = 8,
    OGL_ROI_HIT_NONE = 9,
    OGL_CURSOR_ARROW = 32512,
    OGL_CURSOR_CROSS = 32515,
    OGL_CURSOR_MOVE = 32646,
};

struct _OpenGLWindow {
    void* instance;
    void* parentWindow;
    void* window; // the 3-D window (its view widget); none until the window is made
    void* objectSlots[2];
    int32_t enabled, drawEnabled;
    int32_t x, y, width, height;
    const char* texts[4];
    int32_t commandId;
    int32_t colorBits, depthBits;
    float clearColor[4];
    float clearDepth;
    float fieldOfView, nearPlane, farPlane;
    int32_t orthographic;
    float ortho[6]; // left, right, top, bottom, near, far
    float spareFloats[3];
    int32_t previousMouse[2], mouse[2];
    uint32_t keyState;
    void* sparePointer;
    _Interactor camera;
    void* userData;
    OglCallback onCommand, onPreDraw, onDraw;
    OglCallback callbackSlots[2];
    OglCallback onInitGL, onTimer;
    OglCallback keyHandlers[256];
    uint32_t lists[3];
    int32_t creating, created;
    int32_t dragging, interacting, interacting2, wheelZoomed;
    uint32_t textures[3];
    uint32_t listBase;
    int32_t spare;
    int16_t pickVoxel[3];
    int32_t pickFound;
    NsRay3d ray;
    NsSegment3d segment;
    _NsDragRect band; // the Option band, in window pixels
    int32_t pressed, captured;
    int32_t roiCursors[11]; // cursor ids by ROI hit state
    int32_t roiHit, roiChanged;
    int32_t pressPoint[2], releasePoint[2];
    NsPoint3d point1, point2;
    int32_t roiHandle, roiAxis;
    int16_t* roiCoordinate;
    double roiPosition, roiMin, roiMax;
    int32_t roiMinVoxel, roiMaxVoxel;
    // Set by the resize: what the view loads before it draws.
    double projection[16];
    int32_t viewport[4];
    // Captured by the last frame after the camera was applied: picks unproject through these.
    double frameModelview[16], frameProjection[16];
    int32_t frameViewport[4];
};

// What the 3-D view asks of the tracer. Every operation has a harmless default, so the view works
// (and tests run) with a host that provides only part of it.
class NsThreeDHost {
public:
    virtual ~NsThreeDHost();
    // The workspace: the ROI (changed in place while a face is dragged), the volume, voxel sizes.
    virtual NsBox3s* roi() { return nullptr; }
    // The ROI of the projections the volume rendering was made from: where a pick may land.
    virtual const NsBox3s* projectedRoi() { return roi(); }
    virtual const NsImage* volume() { return nullptr; }
    virtual const NsVoxelInfo* voxelInfo() { return nullptr; }
    virtual uint32_t threeDFlag() { return 0; }
    virtual void setThreeDFlag(uint32_t) {}
    virtual void setSeed(const int16_t* /*voxel*/) {}
    // The application's keys (result returned by key messages): virtual keys, and typed
    // characters, which a host that tells them apart may translate first.
    virtual int64_t tracerKeyDown(uint32_t /*key*/) { return 0; }
    virtual int64_t tracerKeyUp(uint32_t /*key*/) { return 0; }
    virtual int64_t tracerCharacterDown(uint32_t character) { return tracerKeyDown(character); }
    virtual int64_t tracerCharacterUp(uint32_t character) { return tracerKeyUp(character); }
    // Display window and redraws.
    virtual int32_t displayViewPlane() { return 0; }
    virtual bool optionDown() { return false; }
    virtual bool bandCancelled() { return false; }
    virtual void setBandCancelled(bool) {}
    virtual void displayClampSliceToRoi() {}
    virtual void displayClampSeedToBox() {}
    virtual void displayRoiReadout() {}
    virtual void displaySeedReadout() {}
    virtual void displayRoiCommand(void* /*window*/) {}
    virtual void displaySpineCommand() {}
    virtual void displayNeuriteCommand(void* /*window*/) {}
    virtual void mainRedrawThreeD() {}
    virtual void mainRedrawDisplay() {}
    virtual void mainRedrawAll() {}
    // The window: repaint, cursors (system ids or named tool cursors), timers, message boxes.
    virtual void invalidate(void* /*window*/) {}
    virtual void setCursorId(void* /*window*/, int32_t /*id*/) {}
    virtual void setToolCursor(void* /*window*/, const char* /*name*/) {}
    virtual bool beginTimer(void* /*window*/, int32_t /*milliseconds*/, int32_t /*id*/) { return false; }
    virtual void killTimer(void* /*window*/) {}
    virtual int32_t messageBox(void* /*window*/, const char* /*text*/, const char* /*caption*/, int32_t /*type*/)
    {
        return 7;
    }
    // The 3-D point tools. The finder runs as a job (oglFindPointOnRay on the splats of the last
    // frame and the record's ray) and leaves pickVoxel and pickFound in the record; false when
    // the job could not run (another job holds the runner).
    virtual bool runFinderJob(_OpenGLWindow* /*record*/) { return false; }
    virtual const NsSplats* splats() { return nullptr; }
    // Samples the neurite at p (micrometres) with both ends at p and no steps; the error word.
    virtual uint32_t sample(const NsPoint3d& /*p*/, NsThreeDSample* /*out*/) { return 0; }
    virtual uint64_t samplerSize() { return 0; }
    // Toggles the selection of the tool's objects (3 samples, 4 spines, 5 vertices) whose spheres,
    // projected through the view, touch the rectangle (left, top, right, bottom).
    virtual uint32_t bandSelect(int32_t /*tool*/, const int32_t* /*rect*/, const NsProjector* /*view*/) { return 0; }
    virtual void createSpine(const NsPoint3d& /*centre*/, const NsPoint3d* /*base*/) {}
    virtual void tracerPathToModel() {}
    virtual void reexamineClumpAtSeed() {}
    virtual void mainShowMeasurement() {}
    virtual void setErrorCode(int32_t) {}
    virtual void log(const char* /*text*/) {}
};

// Process-wide state of the 3-D view.
struct NsThreeDState {
    _OpenGLWindow* current = nullptr; // the record whose controller last took control
    NsThreeDHost* host = nullptr;     // the current workspace's host; mouse input is ignored without
    int32_t threeDTool = -1;
    int32_t spinning = 0;
    int32_t spinSpeed = 1;
    int32_t threeDBand = 0;
};
NsThreeDState& oglState();
// The host the tools call; a do-nothing host when none is installed.
NsThreeDHost& oglHost();

// Record operations.
void oglWindowInit(_OpenGLWindow* record, void* instance, void* parentWindow);
int64_t oglWindowProc(_OpenGLWindow* record, uint32_t message, uint64_t wParam, int64_t lParam);
// Viewport (0, 0, width, max(height, 1)) and projection: the orthographic box or the perspective.
void oglWindowResize(_OpenGLWindow* record, int32_t width, int32_t height);
void oglWindowSetPerspective(_OpenGLWindow* record, float fieldOfView, float aspect, float nearPlane, float farPlane);
void oglWindowRedraw(_OpenGLWindow* record);
void oglSaveInteracting(int32_t* out);
void oglRestoreInteracting(int32_t value);

// The projections gluPerspective and glOrtho form (column-major).
void ns_matrix44d_perspective(double m[16], double fovyDegrees, double aspect, double zNear, double zFar);
void ns_matrix44d_ortho(double m[16], double left, double right, double bottom, double top, double zNear,
                        double zFar);

// Camera interaction: the track tool, its contextual command, the wheel and the spin.
enum : int32_t { OGL_MENU_ROTATE = 76790, OGL_MENU_ZOOM = 76791, OGL_MENU_TRANSLATE = 76792, OGL_MENU_ROLL = 76793 };
void oglTrackDown(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglTrackMove(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglTrackUp(void* window, int32_t x, int32_t y, uint32_t keyState);
void oglTrackCommand(void* window, int32_t x, int32_t y, uint32_t tag);
// The camera mode a contextual item sets, 0 for other tags.
int32_t oglCameraModeForTag(int32_t tag);
void oglWheelZoom(_OpenGLWindow* record, int32_t delta, int32_t x, int32_t y);
void oglWindowStartSpin(_OpenGLWindow* record, int32_t milliseconds);
void oglWindowStopSpin(_OpenGLWindow* record);
// One spin tick: the camera moves spinSpeed pixels to the left in its current mode.
void oglSpinTick(_OpenGLWindow* record);

// The ray and segment of window point (x, y) through the last frame's matrices, stored in the
// record; false (record unchanged) when there is no usable frame yet.
bool oglRecordRayFromPoint(_OpenGLWindow* record, int32_t x, int32_t y);
// The point under (x, y) at window depth 0.5, through the record's height and the last viewport.
bool oglUnprojectHalfDepth(const _OpenGLWindow* record, int32_t x, int32_t y, NsPoint3d* out);
