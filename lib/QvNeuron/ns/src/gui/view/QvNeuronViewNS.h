#pragma once
// QvNeuronViewNS: the drawing view of a neuron-tracing display window. Its coordinates run from
// the top-left, y down.
//
// Once its controller shows a workspace (or has a main-window record), a paint takes the
// display control, sets needsRedraw, refreshes the display record's zoom and scroll copies and
// paints the view in its layers (displayWindowPaint: the image tiles, the model, the overlays,
// with the display window's own drawing pieces below). Before that it shows the window's picture (an 8-bit copy made when the window opened, so drawing never
// reads the image document) fitted into the view, with the model's edges over it.
//
// Model positions are micrometres; a position p lies on image pixel p / voxel size, pixel
// centres at half-pixel positions. The model is read under its lock; when a writer holds the
// lock the model is left out of that paint.
//
// The drawing pieces of the display (tiles, ROI frame, icons, axes, labels) are the display*
// functions below; they draw with the record's zoom and scroll copies unless stated.

#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsdragrect.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>

struct NsModel;
struct NsVoxelInfo;
struct tagDisplayWindow;
class QPainter;

class QvNeuronViewNS : public QWidget {
    Q_OBJECT
public:
    explicit QvNeuronViewNS(QWidget* parent = nullptr);

    bool isFlipped() const { return true; }

    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    // The model drawn over the picture (not owned; may be null).
    void setModel(NsModel* model);
    // Micrometres per image pixel in x and y; a value that is not positive counts as 1.
    void setVoxelSize(double x, double y);
    // The colour of the edges, packed red in the low byte, then green, blue, alpha.
    void setEdgeColor(uint32_t packed);
    uint32_t edgeColor() const { return edgeColor_; }
    void setLineWidth(double width);

    // Where a model position (micrometres) lands in the view, in view pixels from the top left:
    // through the workspace's projection, zoom and scroll while the view shows one (z counts in
    // the ZY and XZ projections), else in the picture scaled to fit.
    QPointF viewPointOfPosition(double x, double y, double z = 0) const;

    // The rubber band: a white dashed rectangle drawn over the contents until hidden.
    void showBand(const QRect& band);
    void hideBand();
    bool bandShown() const { return bandShown_; }
    QRect band() const { return band_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    double scale() const;
    QPointF offset() const;
    void paintPicture(QPainter& p);

    QImage picture_;
    NsModel* model_ = nullptr;
    double voxel_[2] = {1, 1};
    uint32_t edgeColor_;
    double lineWidth_ = 1;
    QRect band_;
    bool bandShown_ = false;
};

// ---- the drawing pieces of the display window ---------------------------------------------
// The part of the view's image under the view rectangle (left, top, right, bottom): the XY
// slice when the view is XY and the slice viewer is on, else the view's projection; 8-bit
// images straight, 12- and 16-bit ones through the controller's display range, float ones (the
// sum projections, stretched to 0..255) as 8-bit values; one-channel images through the
// workspace's palette. Tiles of displayTileSize, only those that meet the rectangle.
void displayDrawImage(tagDisplayWindow* record, QPainter& painter, const GuiRect& rect);
// The ROI frame (white, dash 1-1) with its corner and centre icons.
void displayDrawRoi(tagDisplayWindow* record, QPainter& painter);
// A segment between two points in micrometres, opaque blue, of the record's line width, with
// flat ends.
void displayDrawSegment(tagDisplayWindow* record, QPainter& painter, const NsVoxelInfo* voxelInfo, const NsPoint3f* a,
                        const NsPoint3f* b);
// Fills the band between two rectangles with the painter's brush.
void displayFillFrame(QPainter& painter, const GuiRect& outer, const GuiRect& inner);
// The axes icon with its letters ("x"/"z" across, "y"/"z" down by view).
void displayDrawAxes(tagDisplayWindow* record, QPainter& painter);
// A number at a point in micrometres, in black 12-point Helvetica.
void displayDrawNumber(QPainter& painter, const NsPoint3f* point, uint64_t number, tagDisplayWindow* record);
// The named picture of the resources (":/qvneuron/images/<name>"), else the program's own
// drawing of "ICON_CORNER", "ICON_TARGET" and "rightDownArrows.png"; null for other names.
QImage displayImageNamed(const char* name);
