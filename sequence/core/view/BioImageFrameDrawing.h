#pragma once
// Drawing one panel of an image: the rendered display bitmap of a file-backed sequence (its
// colours expanded once per render) is painted from a rectangle of the frame into a rectangle of
// the view, with a composite code (blend mode) and an optional transform, and a view is cut into
// panels, one per displayed plane.
//
// Painting happens on a canvas image (premultiplied ARGB) so that the blend modes the painter
// lacks can read the backdrop; the painter passed must paint on that canvas.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class QColor;
class QImage;
class BioImage;
class QPainter;
class SeqImageOnDisk;
struct ScaleBarRec;
struct ScaleBarLineScan;

namespace bioImageDrawing {

// Linear map of a rectangle from the coordinates of one rectangle to another; a zero divisor
// contributes 0. The result has its origin at the smaller corner and a non-negative size.
rectT<double> mapRect(const rectT<double>& r, const rectT<double>& from, const rectT<double>& to);

// The marker that sequence overlays put on a pixel (the comment's pixel marks, the stored pixels
// of a sparse image): a plus sign on the pixel at `pixel` + `offset` (coordinates of `source`)
// mapped into `destination`, its bars as thick as the smaller side d of the pixel's cell there
// and 5 d long (2 d beyond the cell on each side); with `fontSize` above 0 the number ("%d") in
// italic Helvetica of that size, in the colour, with its top-left at the cell's far corner.
void drawNumberedMarker(QPainter& painter, vec2<double> pixel, const rectT<double>& source,
                        const rectT<double>& destination, vec2<double> offset, const QColor& colour, int number,
                        double fontSize);

// Draws rectangle `bitmapRect` of the display bitmap (binned pixels) into `destination` with the
// composite code, transformed by {shiftX, shiftY, scaleX, scaleY, rotationDeg} unless null or the
// identity. A rectangle reaching past the bitmap draws its part inside the bitmap into the
// matching part of the destination. 256 when the bitmap is not ready, a rectangle is empty or
// the bitmap holds none of it.
statusT drawDisplayBitmap(SeqImageOnDisk* image, QPainter& painter, QImage* canvas, const rectT<int>& bitmapRect,
                          const rectT<double>& destination, int64_t compositeCode, const double* transform);

// The image mask over a drawn part: `bitmapRect` (display-bitmap pixels of the plane's band) was
// drawn into `destination`; every set bit of each sub-region's plane becomes an opaque pixel of
// the mask colour there. Nothing for a mask that does not fit the layout (it is dropped).
void drawMaskPictures(SeqImageOnDisk* image, QPainter& painter, const rectT<int>& bitmapRect,
                      const rectT<double>& destination);
// The same for any image with a raster of sub-regions (its planes laid on the sub-region
// rectangles of `bitmapRect`'s coordinates).
void drawImageMask(BioImage& image, QPainter& painter, const rectT<int>& bitmapRect, const rectT<double>& destination);

// The image's scale bar as its stored parameters describe it, with the image's pixel size.
ScaleBarRec scaleBarOf(SeqImageOnDisk* image);

// What the scale bar of a line-scan image needs (false for other images): the frame's width
// in samples, the scan line's length and the line time.
bool scaleBarLineScanOf(SeqImageOnDisk* image, ScaleBarLineScan* out);

// The scale bar over a panel: `zoom` in view units per unbinned pixel, `destination` the panel's
// drawn part; the user's drag offsets (image pixels) are scaled by the zoom. Nothing for a
// hidden bar. With `lineScan` the bar spans the samples of its length and the time bar (rows
// of `pointsPerRow` view units) stands at its end.
void drawScaleBar(QPainter& painter, const ScaleBarRec& bar, vec2<double> zoom, const rectT<double>& destination,
                  const ScaleBarLineScan* lineScan = nullptr, double pointsPerRow = 1.0);

// The current frame's time in a corner of `destination`, 5 units in, when the image has a stamp.
void drawTimeStamp(SeqImageOnDisk* image, QPainter& painter, const rectT<double>& destination);

// The marks an image's 3-D view puts on the image (red lines), given the panel's source as the
// frame is drawn (unbinned sensor pixels of the stacked planes: x, y, width, height) and the
// destination. The start-up's 3-D glue installs them; unset: none.
using FrameMarks3D = std::function<void(SeqImageOnDisk* image, QPainter& painter, const rectT<double>& source,
                                        const rectT<double>& destination)>;
FrameMarks3D& frameMarks3D();

// One panel of the current frame: `source` in sensor pixels of the stacked planes, `destination`
// in view units. Renders first when the bitmap is stale (its status is returned at once). In
// Merge every visible channel is drawn over the first with the image's overlay blend tag. The
// scale bar, the time stamp, the 3-D view's marks, the detected line segments and the image's
// own outlines (SeqImageOnDisk::frameOutlines, red) follow, in that order, whatever the drawing
// of the bitmap answered; the outlines' status is the answer when the bitmap's is 0.
statusT drawFrame(SeqImageOnDisk* image, QPainter& painter, QImage* canvas, int panel, const rectT<int>& source,
                  const rectT<double>& destination, int64_t compositeCode, const double* transform);

// The view's geometry: zoom in view units per binned pixel, the panel count and height, and the
// scroll offset shared by every panel.
struct PanelGeometry {
    double zoomX = 1, zoomY = 1;
    int panels = 1;
    double panelHeight = 0;      // view units; every panel the same
    double scrollX = 0, scrollY = 0;
    // The viewport's width: every panel is drawn as far as it is visible (so that what sits in
    // its corners stays in place), clipped to the exposed part. 0: only the exposed part.
    double viewportWidth = 0;
};
PanelGeometry panelGeometry(SeqImageOnDisk* image, double viewportHeight, double scrollX, double scrollY);

// The image's trackers' results over every panel that meets `dirty`, each panel clipped as its
// frame is: drawn after everything else the sequence draws over its frames (ROIs included).
void drawTrackerPanels(SeqImageOnDisk* image, QPainter& painter, const rectT<double>& dirty, const PanelGeometry& g);
// The traced models of the image's open tracer windows over every panel that meets `dirty`, in
// window order, drawn after the trackers' results.
void drawTracerOverlayPanels(SeqImageOnDisk* image, QPainter& painter, const rectT<double>& dirty,
                             const PanelGeometry& g);

// Draws every panel that meets `dirty` (viewport coordinates). Returns the first failing status.
statusT drawPanels(SeqImageOnDisk* image, QPainter& painter, QImage* canvas, const rectT<double>& dirty,
                   const PanelGeometry& g);

// The part of panel `i` to draw for an exposed rectangle: its source and destination as
// drawPanels hands them to drawFrame, and the right edge of what it may paint. False: nothing.
bool panelRects(SeqImageOnDisk* image, const PanelGeometry& g, int i, const rectT<double>& exposed, rectT<int>& src,
                rectT<double>& dst, double& visibleRight);

// True when a viewport position lies on the scale bar as the panel under it draws it.
bool scaleBarHit(SeqImageOnDisk* image, const PanelGeometry& g, vec2<double> viewPos);

// A viewport position as a binned pixel position: positions in any panel fold into the first.
vec2<double> viewPosToPixel(const PanelGeometry& g, vec2<double> viewPos);

// The panel under a viewport position (above the first panel: the first, below the last: the
// last) and, when `inPanel` is given, the position relative to that panel's top.
int viewPosToPanel(const PanelGeometry& g, vec2<double> viewPos, vec2<double>* inPanel = nullptr);

} // namespace bioImageDrawing
