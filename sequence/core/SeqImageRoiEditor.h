#pragma once
// The ROI editing with the mouse of a sequence image: hover feedback (which ROI, vertex or edge is
// under the mouse, with its cursor), selection, drawing a rectangle (or placing one of a preset
// size with a click), drawing a polygon with Option+Shift clicks, moving a ROI, resizing a
// rectangle by a corner or edge and reshaping a polygon. Edits change the element in effect at
// the current frame and never add per-frame shapes.
//
// The editor needs no display: the window gives it the mouse in view coordinates with the
// modifier keys and the panel under the mouse, and it answers through the callbacks below
// (cursor, redraws, window notifications).

#include "sequence/core/SeqImage.h"
#include "core/geometry.h"
#include "core/qvStatus.h"
#include "core/trackingRectT.h"

#include <cstdint>
#include <functional>
#include <vector>

// Cursor identifiers of the editor.
enum RoiEditorCursor : int32_t {
    kRoiCursorArrow = 0,
    kRoiCursorBatsu = 8002,
    kRoiCursorOpenHand = 8003,
    kRoiCursorClosedHand = 8006,
    kRoiCursorScale = 9060,
    kRoiCursorPolygon = 9100,
    kRoiCursorMove = 18007,
    kRoiCursorUpDown = 27000,
    kRoiCursorResizeEW = 30002,
    kRoiCursorResizeNESW = 30005,
    kRoiCursorResizeNS = 30006,
    kRoiCursorResizeNWSE = 30008,
};

// One mouse position as the window sees it.
struct RoiEditorMouse {
    enum Modifier : unsigned { kShift = 1, kOption = 2, kCommand = 4, kControl = 8 };
    vec2<double> view{0, 0};   // view coordinates
    bool visible = true;       // inside the view's visible rectangle (edges included)
    int32_t panel = 0;         // the display panel under the mouse
    double panelHeight = 0;    // view height of one panel
    unsigned modifiers = 0;
    bool batsuKey = false;     // the key with virtual key code 122 is held
    bool mainWindow = true;    // the image's window is the main window
};

class SeqImageRoiEditor {
public:
    explicit SeqImageRoiEditor(SeqImage* owner);
    // The sequence whose ROIs it edits.
    SeqImage* owner() const { return owner_; }

    // ---- display and settings (the window keeps these current) ----
    double magnification = 100;  // m, percent
    double verticalPercent = 100;  // v, percent
    vec2<int> binning{1, 1};
    bool clickPlacement = false;   // "Click to place a ROI..." (the view takes the global choice)
    vec2<int> clickSize{5, 5};     // preset ROI of click placement, pixels
    bool cursorShapeFixed = false;  // "Mouse Cursor Shape NOT Change"

    // ---- callbacks ----
    std::function<void(int32_t id)> setCursor;
    // A view rectangle to redraw (already grown by 10 view units on each side); an empty
    // rectangle redraws the whole view.
    std::function<void(const rectT<double>& viewRect)> redraw;
    // Posts a command record with the image to every window (default: the installed poster).
    std::function<void(int64_t code)> postToWindows;
    // The image's time-course plot windows are to be shown.
    std::function<void()> showPlots;
    // Image data changed after an edit (recompute and redraw); default: the image's roisChanged.
    std::function<void()> dataChanged;
    // A click changed the selection of an image with lifetime data: the side panel's lifetime
    // view, which shows the selected ROI's photons, is to be drawn again.
    std::function<void()> redrawLifetimeView;

    // ---- state ----
    int32_t hitRoi = -1;
    bool pressed = false;
    vec2<double> point{0, 0};  // image coordinates at the last hit test, before the panel offset
    trackingRectT<double> track;
    rectT<double> pressRect{0, 0, 0, 0};
    int32_t mode = 0;  // 0 nothing changed, 1 moved or placed, 2 reshaped, drawn or resized
    double panelOffset = 0;
    int32_t hitPanel = 0;  // the display panel of the last hit test
    int32_t hitVertex = -1, hitEdge = -1;
    bool handleMode = false;
    vec2<double> firstVertex{0, 0};
    vec2<double> edgeStart{0, 0}, edgeEnd{0, 0};
    // The hit rectangle (or oval) at the hit test, normalised: a corner or edge dragged past the
    // opposite one keeps that one where it was at the press.
    rectT<double> hitBounds{0, 0, 0, 0};
    std::vector<vec2<double>> polygon;
    int32_t cursor = kRoiCursorArrow;  // the cursor the last hit test chose

    // View units per image pixel.
    vec2<double> scale() const;
    // The image point of a mouse position, panel offset taken off y.
    vec2<double> imagePoint(const RoiEditorMouse& m) const;

    void hitTest(const RoiEditorMouse& m, bool setCursorFlag, bool hover);
    void mouseMoved(const RoiEditorMouse& m);
    bool mouseDown(const RoiEditorMouse& m);
    bool mouseDragged(const RoiEditorMouse& m);
    void mouseUp(const RoiEditorMouse& m);

    // Adds a rectangle ROI (before the background ROI when the image keeps one) and makes it
    // active; 0 or the status of roiSetAddRect.
    statusT addRectRoi(const rectT<double>& r);

private:
    void reset();
    static bool optionShift(unsigned mods);
    double panelOffsetFor(const RoiEditorMouse& m) const;
    void redrawImageRect(const rectT<double>& imageRect);
    void post(int64_t code);
    void chooseCursor(int32_t id);
    // A rectangle's corner or edge dragged by the mouse at `m`, `d` since the hit test.
    void dragRectangleHandle(Roi::Element* e, const vec2<double>& m, const vec2<double>& d);
    void notifyDataChanged();
    SeqImage* owner_;
    RoiEditorMouse last_;
};
