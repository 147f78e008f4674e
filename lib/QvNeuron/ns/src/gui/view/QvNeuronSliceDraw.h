#pragma once
// Painting one slice or projection view of the display window, layer by layer: the image, the
// shading outside the region of interest, the model through the slice views' render state, and
// the overlays of the display options and mouse tools (Sholl circles, the XY slice marker, the
// seed marker, the ROI, the tool segment, the move indicator, spine numbers, edge labels and the
// projection axes).
//
// The display window hands over the fields of its record the paint reads (QvNeuronSliceView);
// the drawings that belong to the display window's tiles and overlays (the tiles, the outside
// shading, the ROI, the tool segment, edge labels, axes, the slice slider) come through
// QvNeuronSliceOverlays, which the display window installs; without a tiles hook the view's
// image is drawn whole through the workspace palette.

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsrender.h"

#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

// Mouse modes of the display window.
enum : int32_t {
    QV_NEURON_MODE_SEED = 2,
    QV_NEURON_MODE_RAY = 3,
    QV_NEURON_MODE_SPINE = 4,
    QV_NEURON_MODE_NEURITE = 5,
    QV_NEURON_MODE_ROI = 6,
};

struct QvNeuronSliceView {
    _WorkspaceResource* workspace = nullptr;
    uint32_t windowIndex = 0;
    int32_t projection = 0;   // 0 XY, 1 ZY, 2 XZ
    QRect client;             // the view's client rectangle, in pixels
    // Copies made by the paint.
    float zoom = 1;
    WorkspaceScroll scroll;
    QRect visible;   // the visible image rectangle, in voxels
    uint64_t lineWidth = 1;
    int32_t mouseMode = -1;
    bool mouseDown = false;
    bool toolDragging = false;
    int32_t bandSelection = 0;
    NsPoint3f toolPoints[2] = {};   // micrometres
    bool moving = false;
    QPoint moveCenter;
    int32_t moveRadius = 0;
    bool toScreen = true;   // false while the view is exported
    bool redraw = false;
    QString status[4];   // the status bar's fields
};

// Program-wide display options the paint reads.
struct QvNeuronSliceOptions {
    bool shollSpheres = false;
    bool seedAlwaysVisible = false;
    bool roiAlwaysVisible = false;
    bool spineIds = false;
    bool edgeOrderNumbers = false;
    bool edgeSectionNumbers = false;
    bool projectionAxes = true;
    bool exportBackground = false;   // an export sets a background colour
    uint32_t exportBackgroundColour = 0;
};
QvNeuronSliceOptions* qvNeuronSliceOptions();

struct QvNeuronSliceOverlays {
    void (*drawTiles)(QvNeuronSliceView* view, QPainter* painter) = nullptr;
    void (*drawOutsideRoi)(QvNeuronSliceView* view, QPainter* painter, const QRect& image, const QRect& roi) = nullptr;
    void (*drawRoi)(QvNeuronSliceView* view, QPainter* painter) = nullptr;
    void (*drawToolSegment)(QvNeuronSliceView* view, QPainter* painter) = nullptr;
    // One edge label at a midpoint in micrometres.
    void (*drawEdgeLabel)(QvNeuronSliceView* view, QPainter* painter, const NsVector4f* midpoint, uint64_t label) = nullptr;
    void (*drawAxes)(QvNeuronSliceView* view, QPainter* painter) = nullptr;
    void (*setupSliceSlider)(QvNeuronSliceView* view) = nullptr;
};
void qvNeuronSetSliceOverlays(const QvNeuronSliceOverlays* overlays);

// Paints the view (clears the redraw flag; does nothing more when it was clear).
void displayWindowPaint(QvNeuronSliceView* view, QPainter* painter);
// Fills the slice views' render state from the view and its workspace and draws the model.
void displayWindowRenderModel(QvNeuronSliceView* view, QPainter* painter);
NsRenderState* qvNeuronSliceRenderState();

// The pixel of voxel coordinates (h, v) in the view: trunc((v - scroll) * zoom).
QPoint qvNeuronSlicePixel(const QvNeuronSliceView* view, double h, double v);
