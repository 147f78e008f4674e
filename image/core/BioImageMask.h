#pragma once
// The mask of an image: one bit plane per sub-region of the image's pixel layout, a set bit
// marking a masked pixel. Pixel (x, y) of a sub-region, counted from its top-left corner, is bit
// y x |width| + x: byte i / 8, bit i mod 8, least significant bit first. A plane holds
// pixels / 8 + 4 bytes; its storage is rounded up to whole 64-bit words, so drawing may read it
// word by word without running past it. Every operation works on the owner's current layout.

#include "core/arrayT.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <functional>
#include <vector>

class BioImage;
class fileT;

class BioImageMask {
public:
    explicit BioImageMask(BioImage* image) : owner(image) {}
    BioImageMask(const BioImageMask&) = delete;
    BioImageMask& operator=(const BioImageMask&) = delete;
    // A copy of the planes (for the editor's undo), owned by `image`.
    void copyPlanesFrom(const BioImageMask& other);

    BioImage* owner;
    int32_t mode = 0;                 // 0 idle, 1 pen stroke, 2 box drag
    bool eraser = false;              // the eraser preference captured at mouse-down
    vec2<double> lastMouse{0, 0};
    int32_t lastPenSubregion = -1;
    rectT<double> box{0, 0, 0, 0};
    rectT<double> boxSubregionRect{0, 0, 0, 0};
    int32_t boxSubregion = 0;

    // The mask colour: three 16-bit components, for the whole program, not saved.
    static uint16_t colour[3];
    // Whether Shift is held now; the window layer installs a reader (false without one).
    static std::function<bool()>& shiftKeyHeld();

    // ---- preferences of the mask editor (a missing key gets its default stored) ----
    // Painting clears bits instead of setting them.
    static bool eraserModePref();
    // 1: pen strokes; any other value: box drags.
    static int32_t boxOrPenPref();
    // Side of the pencil square in image pixels (default 1).
    static int32_t pencilSize();
    // The channel the threshold operation reads (default 0).
    static int32_t thresholdChannelPref();
    static void setThresholdChannelPref(int32_t channel);
    // Reads the width and size keys of the ROI-edge band and of erode/dilate with their
    // defaults, so that they exist before an edit starts.
    static void readEditPreferences();
    // The ROI-edge band width and the erode/dilate box size in binned pixels per axis: pixels
    // as stored, or micrometres over the pixel size (1 when it is not positive) and binning.
    static vec2<double> roiEdgeWidthPixels(double pixelSizeUm, vec2<int> bin);
    static vec2<double> erodeSizePixels(double pixelSizeUm, vec2<int> bin);
    // A length in micrometres as binned pixels per axis.
    static vec2<double> micronsToPixels(double lengthUm, double pixelSizeUm, vec2<int> bin);

    // ---- planes ----
    int64_t planeCount() const { return int64_t(planes_.size()); }
    // Pixels of sub-region r: |width| x |height|; a sparse image has its sparse count in
    // sub-region 0 and none elsewhere.
    int64_t pixelCount(int64_t r) const;
    // Bytes a plane of sub-region r holds: pixels / 8 + 4.
    int64_t expectedBytes(int64_t r) const { return pixelCount(r) / 8 + 4; }
    int64_t planeBytes(int64_t r) const;
    // The bits of sub-region r; null when there is no plane for it or the plane does not fit the
    // sub-region (a layout changed since).
    const uint64_t* bitPlane(int64_t r) const;
    uint8_t* planeData(int64_t r);
    bool bit(int64_t r, int64_t i) const;
    // One plane per sub-region, each of its expected size: planes that fit keep their bits, new
    // bytes are zero. 0, or -108 (the planes made so far stay).
    statusT allocatePlanes();
    // The planes fit the layout; otherwise they are all deleted.
    bool isValid();
    // Every plane zeroed (the planes stay).
    void clear();
    // Deletes every plane.
    void removePlanes();

    // ---- editing ----
    // One byte per pixel (non-zero: masked) packed into the plane of sub-region r, which must
    // have its size. A sparse image takes sub-region 0 only.
    void setPlaneFromBytes(const uint8_t* bytes, int64_t r);
    // A square of `size` pixels centred on pixel (x, y) of the image, clipped to sub-region r
    // (whose rectangle `rect` gives), set, or cleared when Shift is held XOR `erase`.
    void paintSquare(int32_t x, int32_t y, int32_t size, const rectT<int>& rect, int64_t r, bool erase);
    // A finished box drag: the box's corner as an image pixel position, its size in view units,
    // the view scale (zoom and aspect percent, binning) and the sub-region it started in.
    void paintBox(vec2<double> cornerPixel, vec2<double> boxSize, double zoom, double aspect, vec2<int> bin,
                  const rectT<double>& subregionRect, int64_t r);
    // One pen segment from the previous pixel position to the current one: the gap between
    // them is filled when both lie in the same sub-region, then the current point is painted.
    // Answers the sub-region painted, or -1 when the current point lies in none.
    int64_t paintStroke(vec2<int> previous, vec2<int> current, int32_t pencil);
    // Bit = pixel <= threshold, for every pixel of every sub-region of (frame, channel, z).
    // Integer pixels compare with the threshold truncated toward zero; float pixels with the
    // threshold as float (NaN never masked). 0, or the allocation's status.
    statusT makeByThreshold(int64_t frame, int32_t channel, int64_t z, double threshold);
    // Grows (dilate) or shrinks the masked set by a box of sx x sy pixels (offsets
    // trunc(-0.499 s) to trunc(0.5 s)), clipped to each sub-region.
    void erodeOrDilate(bool dilate, double sx, double sy);
    // A particle overlay (one byte per pixel, non-zero: particle) of width x height: every
    // background pixel is masked in plane 0, other bits unchanged.
    statusT maskOutsideParticles(const uint8_t* overlay, int64_t width, int64_t height);
    // Plane 0 becomes exactly the largest 4-connected background area of the overlay. 0; 256
    // for no overlay or no background; -108 without memory (the planes unchanged).
    statusT maskLargestBackground(const uint8_t* overlay, int64_t width, int64_t height);
    // Plane 0 masks everything but bands of wx x wy pixels along the given outlines (polygons in
    // binned pixels) on a frame of width x height.
    statusT maskByRoiEdges(const std::vector<std::vector<vec2<double>>>& outlines, int64_t width, int64_t height,
                           double wx, double wy);

    // ---- stored form: entry 22 of the external parameters ----
    static constexpr uint32_t kParamEntryId = 22;
    // Length, id, version 1, plane count, then per plane its byte size and bytes, as native
    // 32-bit words.
    void paramEntryBytes(std::vector<uint8_t>& out) const;
    statusT writeParamEntry(fileT& file);
    // The entry after its length and id words. A newer version is skipped (0); a missing word or
    // a plane running past the data gives 256. Planes that do not fit the layout are dropped.
    // `sameOrder` false: the entry's words come from a machine of the other byte order.
    statusT readParamEntry(const uint8_t* data, int64_t length, bool sameOrder = true);

private:
    struct Plane {
        heapT<uint64_t> words;
        int64_t bytes = 0;
    };
    std::vector<Plane> planes_;
    statusT sizePlane(Plane& p, int64_t bytes);
};
