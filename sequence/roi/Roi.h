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

#include "containers.h"
#include "geometry.h"

class Roi {
public:
    class Element {
    public:
        // The pixel mask of a shape.
        struct Mask {
            bool maskFlag = false;
            int32_t a = 0;
            int32_t b = 0;
            rectT<int> bounds;
            listT<int> intList{0, 1000};
            heapT<unsigned char> byteArray;
            // One lock per mask, never shared between copies.
            std::unique_ptr<std::mutex> lock = std::make_unique<std::mutex>();

            Mask() = default;
            // Copies flag, values and bounds; intList takes the source's count,
            // step and capacity with its stored elements; byteArray the source's
            // elements. The copy gets a lock of its own. Storage that cannot be
            // had leaves that list or array without elements.
            Mask(const Mask& o);
            Mask& operator=(const Mask& o);
            // Members go in reverse order: lock, byteArray, intList.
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
    };

    refsT<Element> elements{0, 100};
    // The shape is the elements' vertex lists (else their rectangles).
    bool isPolygon = false;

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

private:
    void adoptElements();
};
