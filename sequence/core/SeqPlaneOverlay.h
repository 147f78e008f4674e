#pragma once
// The plane overlay of a sequence: a plane of pixel values z = a + b·x + c·y (x, y in binned
// pixels) over a region of the frame. Over the frame it is drawn as the region's outline and the
// line where the plane is 0; in the 3-D view as translucent polygons at the heights its values
// have there. The region's shape (the whole rectangle or one of its right-angled halves) is one
// choice for the whole program, kept with the sequence preferences.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <vector>

class SeqImageOnDisk;

// A linear map v -> dest0_ + (v - sorc0_) * destw_ / sorcw_, and dest0_ when sorcw_ is 0. The
// source value is converted after the subtraction (integer sources stay exact there).
template <typename S, typename D>
struct mapT {
    S sorc0_{};
    S sorcw_{};
    D dest0_{};
    D destw_{};
    D operator()(S v) const { return sorcw_ == S(0) ? dest0_ : dest0_ + D(v - sorc0_) * destw_ / D(sorcw_); }
};

struct SeqPlaneOverlay {
    bool show = false;
    double a = 0, b = 0, c = 0;
    // Binned pixels; a size may be negative (a region dragged to the left or upwards).
    rectT<int> region{0, 0, 0, 0};
    double valueAt(double x, double y) const { return a + b * x + c * y; }
};

// The region's shape: 0 the whole rectangle, 1-4 the triangle without its top-left, top-right,
// bottom-right or bottom-left corner. Preference record 2204 keeps it.
int32_t& seqPlaneRegionMode();

// What the frame drawing strokes, in unbinned pixels (the caller maps them to the view): the
// region's closed outline (its first point repeated last) and, when the plane crosses 0 over the
// source rectangle, the zero line. `source`: the binned frame part the panel shows. Nothing when
// the overlay is not shown.
struct PlaneOverlayOutline {
    std::vector<vec2<double>> outline;
    bool hasZeroLine = false;
    vec2<double> zeroLine[2]{vec2<double>(0, 0), vec2<double>(0, 0)};
};
PlaneOverlayOutline planeOverlayOutline(const SeqPlaneOverlay& overlay, int32_t mode, vec2<int> binning,
                                        const rectT<int>& source);

// The 3-D view's drawing calls, so that the overlay's geometry does not depend on the GL context.
class PlaneOverlay3DSink {
public:
    enum Primitive { kQuads, kTriangles };
    virtual ~PlaneOverlay3DSink() = default;
    // Components 0-65535 (65535 full).
    virtual void color(uint16_t r, uint16_t g, uint16_t b, uint16_t alpha) = 0;
    // Blending on with the factors source alpha and destination alpha; both faces filled.
    virtual void blendSourceAlphaDestinationAlpha() = 0;
    virtual void fillBothFaces() = 0;
    virtual void begin(Primitive p) = 0;
    virtual void vertex(float x, float y, float z) = 0;
    virtual void end() = 0;
};

// The frame part the 3-D plane spans, in binned pixels: a tiled layout's first tile at (0, 0),
// else the first sub-rectangle, else the whole frame.
rectT<int> planeOverlayFrameArea(const SeqImageOnDisk& image);

// Draws the overlay into the sink: nothing while it is not shown; else the region (a quadrilateral,
// or a triangle in modes 1-4) at the plane's heights, the plane over the frame area and the zero
// level over the same area. x and y map unbinned pixels to the scene, z maps pixel values to
// heights. Always 0; blending stays on and the last colour set (the caller restores its state).
statusT drawPlaneOverlay3D(const SeqPlaneOverlay& overlay, int32_t mode, vec2<int> binning,
                           const rectT<int>& frameArea, const mapT<int64_t, double>& xMap,
                           const mapT<int64_t, double>& yMap, const mapT<double, double>& zMap,
                           PlaneOverlay3DSink& sink);
