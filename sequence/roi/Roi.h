#pragma once
// Roi: a region of interest as a list of shapes (elements), each valid from a
// start frame. This holds the container members, their set-up and take-down, the
// element in effect at a frame and an element's bounds.
//
// Coordinates are unbinned image pixels as doubles, x to the right, y downwards.
// The element's mask record is the pixel cache of the measurements: the key (oval
// switch in maskFlag, binning in a and b, the sub-region rectangle in bounds, a copy
// of the exclusion mask in byteArray) and the cached pixel offsets in intList.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/containers.h"
#include "core/geometry.h"

class Roi {
public:
    // One shape tested against a point: the outline point hit (-1 none), the outline edge hit
    // (edge k joins point k and k+1, the last joins back to point 0; -1 none), whether the point
    // lies inside, and |width| × |height| of the bounds (the smaller of nested ROIs wins).
    struct TestResult {
        int32_t vertex = -1;
        int32_t edge = -1;
        bool inside = false;
        double size = 0.0;
    };

    class Element {
    public:
        // The pixel mask of a shape.
        struct Mask {
            bool maskFlag = false;
            int32_t a = 0;
            int32_t b = 0;
            rectT<int> bounds;
            listT<int> intList{0, 1000};
            // Where each run of consecutive offsets in intList ends (the index past its last
            // offset), built and cleared with intList: the measurements sum run by run.
            std::vector<int32_t> runEnds;
            heapT<unsigned char> byteArray;
            // One lock per mask, never shared between copies.
            std::unique_ptr<std::mutex> lock = std::make_unique<std::mutex>();

            Mask() = default;
            // Copies flag, values and bounds; intList takes the source's count,
            // step and capacity with its stored elements; runEnds and byteArray the
            // source's elements. The copy gets a lock of its own. Storage that cannot be
            // had leaves that list or array without elements.
            Mask(const Mask& o);
            Mask& operator=(const Mask& o);
            // Members go in reverse order: lock, byteArray, runEnds, intList.
            ~Mask() {}
        };

        int32_t kind = 0;       // shape kind
        int64_t startFrame = 0; // first frame the shape is valid for
        Mask mask;
        // The polygon's vertices in order (closed: the last joins the first).
        listT<vec2<double>> outline;
        Roi* owner = nullptr;   // the ROI holding this element (set by the ROI)
        // The rectangle of a non-polygon shape (its size may be negative); for a
        // polygon the bounding box of the vertices, recomputed while rectDirty.
        rectT<double> rect;
        bool rectDirty = true;

        Element() = default;
        Element(const Element&) = default;
        Element& operator=(const Element&) = default;
        // Frees outline first, then the mask's lock, byte array and list.
        ~Element() {}

        // The element's rectangle; for a polygon ROI the bounding box of the
        // vertices, refreshed first when they changed.
        rectT<double> bounds();
        // Empties the cached pixel offsets (after any change of the shape).
        void shapeChanged();
        // Empties the pixel caches only (the bounds stay valid).
        void clearCaches();

        // The outline points, which become the element's vertex list for a non-polygon shape:
        // the 4 corners; with handles the 8 corners and edge midpoints, or for an oval 16 points
        // at equal arc lengths from the top. A polygon's vertices unchanged.
        const listT<vec2<double>>& outlinePoints(bool oval, bool handles);
        // Vertex i of a polygon (the bounds' minimum corner when out of range), or corner i of
        // a rectangle in outline order.
        vec2<double> vertexAt(int64_t i);
        TestResult hitTest(bool oval, const vec2<double>& point, bool handles, double tolerance);
        // A polygon vertex, or a rectangle corner with the opposite corner fixed.
        void moveVertexTo(int64_t i, const vec2<double>& point);
    };

    refsT<Element> elements{0, 100};
    // The shape is the elements' vertex lists (else their rectangles).
    bool isPolygon = false;
    // Names this ROI object for the run of the program: work that outlives a step of the main
    // thread finds its ROI again by it, or learns that it has gone. Copies get their own.
    const uint64_t serial = nextSerial();

    Roi() = default;
    // A rectangle ROI: one element, in effect from frame 0, whose rectangle is r.
    explicit Roi(const rectT<double>& r);
    // A polygon ROI: one element from `startFrame` holding a copy of the points.
    Roi(const listT<vec2<double>>& points, int64_t startFrame);
    // Copies hold copies of the elements, which then belong to the copy.
    Roi(const Roi& o);
    Roi& operator=(const Roi& o);
    // Deletes the elements from the last to the first; nothing else.
    ~Roi() {}

    // The element in effect at `frame`: the last one whose start frame is not
    // above it (elements are kept in ascending start-frame order; among equal
    // start frames the later one wins). Null when the first starts later or
    // there is none.
    Element* elementAt(int64_t frame) const;
    // Appends an element (a copy, owned by this ROI); null when it cannot be held.
    Element* addElement(const Element& e);

    // A copy of the outline of the element in effect at the frame; empty when there is none.
    std::vector<vec2<double>> polygonAt(bool oval, int64_t frame, bool handles) const;
    // Moves the element in effect at the frame.
    void moveBy(const vec2<double>& d, int64_t frame);
    // Inserts points into the vertex list of the element in effect at the frame, after `after`
    // (below -1: at the end).
    void insertVertices(const std::vector<vec2<double>>& points, int64_t after, int64_t frame);
    // Removes vertex i of the polygon element in effect at the frame.
    void removeVertex(int64_t i, int64_t frame);
    // Turns every element into a polygon (its outline with handles) or into its bounding
    // rectangle.
    void setPolygon(bool oval, bool toPolygon);
    // Gives the ROI the shape from the element's start frame s on: only for frame s (the frames
    // after keep their shape) with `singleFrame`, else up to the last frame (later shapes go).
    // The element at s, if any, is replaced. The placed element, or null when it cannot be held.
    Element* setShapeFrom(const Element& e, bool singleFrame, int64_t frameCount);

private:
    void adoptElements();
    static uint64_t nextSerial();
};

// Whether the point lies inside the closed outline (even-odd rule); an empty outline is outside.
bool insideOutline(const vec2<double>* points, int64_t n, const vec2<double>& point);

// The integer rectangle of ROI `index` at `frame` (negative: `currentFrame`): (0, 0, 0, 0) for
// an index outside the list, (-1000, -1000, 1, 1) when the ROI has no shape at that frame, else
// the bounds with origin and size truncated toward zero (kept within the integer range).
rectT<int> roiRectInt(const refsT<Roi>& rois, int32_t index, int64_t frame, int64_t currentFrame);

// 16 points on the ellipse inscribed in the rectangle, dividing its perimeter into equal arcs
// from the top (angle -π/2) on.
std::vector<vec2<double>> ellipseOutline(const rectT<double>& r);
