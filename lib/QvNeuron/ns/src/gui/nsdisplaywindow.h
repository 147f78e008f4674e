#pragma once
// The tracer's 2-D display window without a display: its record (tagDisplayWindow), the message
// router (displayWindowProc) that hands mouse messages to the current mouse tool, the mouse
// tools' handler rows, the mouse read-out, the view navigation (zoom levels, zooming about a
// point or to a dragged rectangle, the wheel, fit, actual pixels, centering and limiting,
// panning and the track tool's jump) and the pieces the drawing uses (tile sizes, the display
// range conversion, projecting boxes and points into view pixels).
//
// Coordinates: a view pixel (x, y), origin top-left, shows the image pixel
// (trunc(x / zoom) + scrollX, trunc(y / zoom) + scrollY); truncation is toward zero. The zoom
// and scroll pair of each view plane live in the workspace.
//
// What lies on the window side or in other parts of the tracer (repainting, the client
// rectangle, the status bar, the rubber band on screen, the depth finder, fit and actual-pixels
// commands, the key handlers) is reached through NsDisplayHooks; the display controller installs
// the window side. Everything runs on the main thread; the process-wide display state is
// unguarded.

#include "lib/QvNeuron/ns/src/gui/nsdragrect.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-transform.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"

#include <cstdint>

struct _WorkspaceResource;
struct NsImage;
struct NsVoxelInfo;

// View planes and mouse tools.
enum : uint32_t { DISPLAY_VIEW_XY = 0, DISPLAY_VIEW_ZY = 1, DISPLAY_VIEW_XZ = 2 };
enum : int32_t {
    DISPLAY_TOOL_NONE = -1,
    DISPLAY_TOOL_ZOOM = 0,
    DISPLAY_TOOL_TRACK = 1,
    DISPLAY_TOOL_SEED = 2,
    DISPLAY_TOOL_MEASURE = 3,
    DISPLAY_TOOL_SPINE = 4,
    DISPLAY_TOOL_NEURITE = 5,
    DISPLAY_TOOL_ROI = 6,
    DISPLAY_TOOL_MAGNET = 7,
    DISPLAY_TOOL_COUNT = 8,
};
constexpr uint32_t DISPLAY_CONTROL_ID = 10000;
constexpr int32_t DISPLAY_ROI_CURSORS = 11;

struct tagDisplayWindow {
    GuiWindow window = nullptr;
    NsDragRect drag{};       // rubber band of the current gesture, view pixels
    NsDragRect zoomRect{};   // the last zoom rectangle, image pixels
    uint32_t controlId = 0;
    uint32_t viewIndex = 0;  // first index of the workspace's per-view tables; always 0
    uint32_t view = 0;       // 0 XY, 1 ZY, 2 XZ
    _WorkspaceResource* workspace = nullptr;   // none: every mouse message is ignored
    int32_t dragging = 0;
    int32_t moving = 0;      // the magnet tool moves the selection; read by the drawing
    int32_t captured = 0;
    int64_t pressPoint[2]{};
    float zoom = 0;          // copies of the view's zoom and scroll, refreshed at each paint
    int64_t scroll[2]{};
    int32_t visible[4]{};    // image rectangle in view at the last paint (left, top, right, bottom)
    uint32_t lineWidth = 0;
    int64_t seedBefore[3]{};
    uint32_t dragState = 0;  // 0 plain gesture, 1 moving the selection
    NsModelTransform vertexTransform;
    NsSpinesTransform spineTransform;
    int32_t moveCenter[2]{};
    int32_t moveRadius = 0;
    int32_t mouse[2]{};      // last mouse position (read-out)
    float point1[4]{}, point2[4]{};
    int16_t voxel1[3]{}, voxel2[3]{};
    int64_t roiPress[2]{}, roiPressImage[2]{}, roiCurrent[2]{}, roiCurrentImage[2]{};
    NsCursor roiCursors[DISPLAY_ROI_CURSORS]{};
    uint32_t roiHit = 0;
    void* finderArgs = nullptr;   // the seed finder's record of the picking code (not owned)
    uint32_t threeDFlagSaved = 0;
    int32_t roiChanged = 0;
};

// Process-wide display state.
struct NsDisplayState {
    tagDisplayWindow* currentDisplay = nullptr;
    GuiWindow windowTable = nullptr;   // the current display window
    int32_t mouseMode = DISPLAY_TOOL_NONE;
    int32_t zoomOut = 0;
    int32_t buttonDown = 0;
    int32_t doubleClick = 0;
    int32_t bandCancelled = 0;
    int32_t centerAndLimit = 1;
    uint32_t lastRoiCommand = 0, lastSpineCommand = 0, lastNeuriteCommand = 0;
    int32_t optionDown = 0;
    int32_t needsRedraw = 0;
    int32_t errorCode = 0;   // set to 8 by displayWindowCreate without a window
    // The current record's view plane and line width, for the 3-D view and the image opening;
    // null until a display window has taken control.
    uint32_t* currentViewPlane = nullptr;
    uint32_t* currentLineWidth = nullptr;
};
NsDisplayState& displayState();

// A mouse tool: its handlers get (window, x, y, wParam). Each member may be null. `command`
// carries out a contextual command (tag) of the spine, neurite and ROI tools.
struct NsDisplayTool {
    void (*move)(GuiWindow window, int32_t x, int32_t y, uint64_t wParam) = nullptr;
    void (*down)(GuiWindow window, int32_t x, int32_t y, uint64_t wParam) = nullptr;
    void (*up)(GuiWindow window, int32_t x, int32_t y, uint64_t wParam) = nullptr;
    void (*doubleClick)(GuiWindow window, int32_t x, int32_t y, uint64_t wParam) = nullptr;
    void (*context)(GuiWindow window, int32_t x, int32_t y, uint64_t wParam) = nullptr;
    void (*leave)(GuiWindow window) = nullptr;
    void (*enter)(GuiWindow window) = nullptr;
    void (*command)(GuiWindow window, _WorkspaceResource* ws, uint32_t tag) = nullptr;
};
// The row of a tool 0..7 (a copy; tools outside the range have an empty row). The zoom and
// track tools are built in; the others set their cursor on entry and the arrow on leaving until
// their parts install full rows.
NsDisplayTool displayTool(int32_t tool);
void displaySetTool(int32_t tool, const NsDisplayTool& row);
// The title of a tool's menu item ("Zoom" ... "Magnet"), empty for none.
const char* displayToolTitle(int32_t tool);

// The window side and the other parts of the tracer; each member may be null.
struct NsDisplayHooks {
    // The window's controller takes the display control (acquireControlInDisplay).
    void (*acquire)(GuiWindow window) = nullptr;
    // Invalidate the whole window (repaint).
    void (*invalidate)(GuiWindow window) = nullptr;
    // The view's client rectangle (left, top, right, bottom); false when there is none.
    bool (*clientRect)(GuiWindow window, GuiRect* out) = nullptr;
    // One of the nine status texts of the current tracer window.
    void (*statusField)(const char* text, int field) = nullptr;
    // Show the rubber band from (sx, sy) to (x, y) in the mouse view now; `show` false removes it.
    void (*drawBand)(GuiWindow window, int32_t sx, int32_t sy, int32_t x, int32_t y, bool show) = nullptr;
    // The depth finder of the picking code along `axis` (0 x, 1 y, 2 z) through the two other
    // coordinates; false when it finds nothing.
    bool (*findDepth)(_WorkspaceResource* ws, int axis, int32_t a, int32_t b, int32_t* out) = nullptr;
    // "Fit Image" of the main tracer window and the command layer's "Actual Pixels".
    void (*fitDisplay)() = nullptr;
    void (*actualPixels)() = nullptr;
    // The tracer's key handlers (virtual key or character) -> result.
    int64_t (*keyDown)(uint64_t key) = nullptr;
    int64_t (*keyUp)(uint64_t key) = nullptr;
};
void displaySetHooks(const NsDisplayHooks& hooks);
const NsDisplayHooks& displayHooks();

// ---- the record and the router ------------------------------------------------------------
// The window's controller takes the display control first (acquire, given by the caller). With
// a current record that has a window: stores the ids and view, captured := 0, workspace := none,
// lineWidth := 1 and the window becomes windowTable; answers the window. Without one: the global
// error code becomes 8 and the answer is null.
GuiWindow displayWindowCreate(GuiWindow window, uint32_t controlId, uint32_t viewIndex, uint32_t view);
// Makes the record current for its window (what the controller's acquireControlInDisplay does).
void displayAcquire(tagDisplayWindow* record, GuiWindow window);
// The record forgets being current when it goes.
void displayForget(tagDisplayWindow* record);
int64_t displayWindowProc(GuiWindow window, int32_t message, uint64_t wParam, uint64_t lParam);
tagDisplayWindow* displayRecordForWindow(GuiWindow window);
void displayMouseReadout(tagDisplayWindow* record, int32_t x, int32_t y);
void displaySetCursor(GuiWindow window, const char* name, bool setNow);
// needsRedraw and invalidate the whole window.
void displayRepaint(tagDisplayWindow* record);
// Runs the leave and enter handlers as message 1027 does.
void displaySetMouseMode(GuiWindow window, int32_t tool);

// ---- navigation ----------------------------------------------------------------------------
constexpr float DISPLAY_MIN_ZOOM = 0.00078f;
constexpr float DISPLAY_MAX_ZOOM = 256.0f;
// The 35 levels, ascending.
const float* displayZoomLevels(int* count);
float displayClampZoom(float zoom);
int displayNextZoomIn(float* out, float zoom);
int displayNextZoomOut(float* out, float zoom);

struct NsDisplayRects {
    GuiRect client{}, visible{}, image{}, imageInView{};
};
// Image pixel under a view pixel and the reverse, with a zoom and scroll.
int64_t displayImageCoord(int64_t viewCoord, float zoom, int64_t scroll);
int64_t displayViewCoord(int64_t imageCoord, float zoom, int64_t scroll);
NsDisplayRects displayViewRects(tagDisplayWindow* record);
void displayCenterAndLimit(tagDisplayWindow* record);
void displayCenter();
void displayFit(tagDisplayWindow* record, bool noRepaint);
void displayActualPixels();
void displayZoomClick(GuiWindow window, int32_t x, int32_t y);
void displayZoomToRect(tagDisplayWindow* record);
// box: the 3-D box under the band (may be null).
int displayEndBand(GuiWindow window, int32_t x, int32_t y, NsAABBox3d* box);
void displayDrawBand(GuiWindow window, int32_t x, int32_t y);
// The Option band of the measure, spine and neurite tools: begins at (x, y) with no minimum
// size (unless the zoom tool zooms out), the mouse captured.
void displayBandDown(GuiWindow window, int32_t x, int32_t y);
// The Option key went up during a band: the band is abandoned (off screen, the gesture ended)
// and the next button-up only clears bandCancelled. Nothing without a band.
void displayCancelBand();
void displayZoomContext(GuiWindow window, int32_t x, int32_t y, uint32_t tag);
int64_t displayWheelZoom(GuiWindow window, int32_t message, uint64_t wParam, uint64_t lParam);
void displayZoomOutCursor();
void displayZoomInCursor();
void displayJumpTo(GuiWindow window, int32_t x, int32_t y);

// ---- tiles and overlays (the pieces of the drawing) ----------------------------------------
// The side of the square tiles an image of w x h pixels is drawn in at a zoom.
uint64_t displayTileSize(uint64_t width, uint64_t height, float zoom);
// One row of 16-bit pixels through the display range into bytes: (v - lo) * 255 / (hi - lo),
// integer division, clamped to 0..255; all 0 when hi = lo.
void displayRangeConvert(const uint16_t* in, uint8_t* out, uint64_t count, int32_t lo, int32_t hi);
// What displayRangeConvert makes of every 16-bit value, out[v] for v = 0..65535: the values at
// or below the range's bottom and at or above its top are 0 and 255 without a division each.
void displayRangeTable(int32_t lo, int32_t hi, uint8_t out[65536]);
// The two in-plane coordinates of a 3-D voxel point in a view: XY (x, y), ZY (z, y), XZ (x, z).
void displayPlaneCoords(uint32_t view, int64_t x, int64_t y, int64_t z, int64_t* i, int64_t* j);
// The letters of the axes icon: across ("x", or "z" in the ZY view) and down ("y", or "z" in
// the XZ view).
void displayAxesLetters(uint32_t view, const char** across, const char** down);
// The box's corners as view pixels in `drag` (grow: the second corner one voxel further).
void displayProjectBox(tagDisplayWindow* record, const NsBox3s* box, NsDragRect* drag, bool grow);
// Widens a projected rectangle to cover its last voxel.
void displayExtendToVoxel(tagDisplayWindow* record, NsDragRect* rect);
// The seed voxel as a view point.
void displaySeedViewPoint(tagDisplayWindow* record, GuiPoint* out);
// A point in micrometres as a view point of the record's zoom and scroll copies: converted to
// voxels, `half` added to each voxel coordinate, projected, truncated.
void displayMicronsToView(const tagDisplayWindow* record, const NsVoxelInfo* info, const NsPoint3f* p, float half,
                          GuiPoint* out);
