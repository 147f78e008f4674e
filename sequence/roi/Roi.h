#pragma once
// Roi: a region of interest as a list of shapes (elements), each valid from a
// start frame. This holds the container members and their set-up and take-down
// so far.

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
        listT<vec2<double>> outline;

        Element() = default;
        Element(const Element&) = default;
        Element& operator=(const Element&) = default;
        // Frees outline first, then the mask's lock, byte array and list.
        ~Element() {}
    };

    refsT<Element> elements{0, 100};

    Roi() = default;
    Roi(const Roi&) = default;
    Roi& operator=(const Roi&) = default;
    // Deletes the elements from the last to the first; nothing else.
    ~Roi() {}
};
