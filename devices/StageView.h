#pragma once
// The stage map of the stage controller window: the travel range, the camera's field of view at
// the stage position, a grid of field-sized cells, the tiles of a mosaic and the stored
// locations while the location loop runs. Dragging the field-of-view box moves the stage, a
// click moves the field of view to the grid cell under the mouse. Maps chain: a map may hold a
// square zoom rectangle that selects what the next, more magnified map shows.
//
// Map geometry is in view points with y growing upwards; stage geometry in millimetres. The map
// itself needs no display: it answers what to draw (`draw`) and takes the mouse in its own
// points; the widget in `view/` paints and forwards the events.

#include "devices/StageDevice.h"
#include "core/geometry.h"
#include "core/trackingRectT.h"

#include <QString>

#include <cstdint>
#include <vector>

// The zoom rectangle: always a square around its centre (side |width| after a horizontal
// change, |height| after a vertical one).
class StageViewTrackingRect : public trackingRectT<double> {
public:
    StageViewTrackingRect();
    void changed() override;
    void changeEnded() override;
};

// One axis of the map: millimetre start and length, point start and length.
struct StageAxisMap {
    double mmStart = 0.0, mmLength = 0.0, ptStart = 0.0, ptLength = 0.0;
    double toPoint(double mm) const;
    double toMM(double pt) const;
    // Millimetres per point (0 when the point length is 0) and the reverse.
    double mmPerPoint() const;
    double pointsPerMM() const;
};

struct StageMap2 {
    StageAxisMap x, y;
    vec2<double> toPoint(vec2<double> mm) const { return {x.toPoint(mm.x), y.toPoint(mm.y)}; }
    vec2<double> toMM(vec2<double> pt) const { return {x.toMM(pt.x), y.toMM(pt.y)}; }
};

// What the map asks of the stage controller window.
class StageViewHost {
public:
    virtual ~StageViewHost() = default;
    virtual StageDevice* stageDevice() = 0;
    // The camera's field of view in mm.
    virtual vec2<double> fieldOfViewMM() = 0;
    virtual bool isTilingMode() { return false; }
    // The location loop or the tiling runs.
    virtual bool busy() { return false; }
    // The mosaic: "StageController_tiling_tileNx"/"…y" (5), "…tileSizeMMx"/"…y" (1.0),
    // "…leftTopTilePosMMx"/"…y" (10.0).
    virtual vec2<int> tileN();
    virtual vec2<double> tileSizeMM();
    virtual vec2<double> leftTopTilePosMM();
    // The stored locations (mm).
    virtual std::vector<vec2<double>> locations() { return {}; }
    // Every map of the chain is redrawn.
    virtual void updateStageViews() {}
};

// One stroked shape: a rectangle, or a line from `r.o` to `r.o + r.s`.
struct StageViewStroke {
    enum Kind { Rect, Line } kind = Rect;
    rectT<double> r;
    double red = 0, green = 0, blue = 0;
    double width = 1.0;
    // Drawn in the desktop's text colour rather than red, green, blue (the top-level map's
    // border), so it stands out in a dark theme as in a light one.
    bool textColour = false;
};

class StageView {
public:
    // Cursors the map sets.
    static constexpr int kCursorArrow = 0;
    static constexpr int kCursorMove = 18007;
    static constexpr int kCursorOpenHand = 8003;
    static constexpr int kCursorClosedHand = 8006;
    static constexpr int kCursorResizeNESW = 30005;
    static constexpr int kCursorResizeNWSE = 30008;
    // cursorAt: outside this map / inside with the cursor left as it is.
    static constexpr int kCursorOutside = -1;
    static constexpr int kCursorUnchanged = -2;

    StageView(StageViewHost* host, rectT<double> bounds);

    // Reads this map's zoom rectangle from "StageController_StageView_<depth>" (a sixth of the
    // bounds around their centre when missing, written back), squares it, then the next map's.
    void initZoominViewFrame(int depth);

    rectT<double> frameMM() const;
    StageMap2 mapMM() const;
    rectT<double> fovBox() const;
    // 0 for the top-level map, 1 for a map with a zoom-in map, else 2.
    int order() const;
    // What to stroke, in drawing order, for the dirty rectangle `dirty`.
    std::vector<StageViewStroke> draw(const rectT<double>& dirty) const;
    bool testMouse(vec2<double> p) const;
    // The cursor for the mouse at p (this map's points).
    int cursorAt(vec2<double> p);
    void mouseDown(vec2<double> p);
    void mouseDragged(vec2<double> p);
    void mouseUp(vec2<double> p);
    // The size field: "%.1f x %.1f" of frameMM, " [mm]" after it on the top-level map.
    QString sizeText() const;
    // Moves the zoom rectangle (keeping its size) to the centre of the field-of-view box, and
    // the next map's likewise.
    void centerZoominView();

    rectT<double> bounds;
    int depth = 0;
    StageViewTrackingRect zoominViewFrame;
    int dragging = 0;
    StageView* zoomoutView = nullptr;
    StageView* zoominView = nullptr;
    // The cursor the last mouse action set.
    int cursor = kCursorArrow;

    // State at the mouse-down.
    vec2<double> mouse0;
    vec2<double> stage0;
    rectT<double> fovBox0;
    rectT<double> zoominViewFrame0;

private:
    void storeZoomRect() const;
    StageViewHost* host_;
    vec2<double> mouseNow_;
};
