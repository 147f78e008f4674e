#pragma once
// BioImage: the image document. This holds what the container layer and the
// sequence, ROI and tracking classes rely on so far: the pixel type codes, the
// histogram objects and the per-type histogram fill, the frame deformation
// correction record, the second code list and frame selection.

#include <cstdint>
#include <memory>
#include <mutex>

#include "containers.h"

class BioImage {
public:
    // Pixel type codes.
    enum : int {
        kPixelU8 = 1,     // unsigned 8-bit
        kPixelU16 = 2,    // unsigned 16-bit
        kPixelS16 = 3,    // signed 16-bit
        kPixel12Bit = 4,  // 12-bit values in unsigned 16-bit words
        kPixel14Bit = 5,  // 14-bit values in unsigned 16-bit words
        kPixelFloat = 6,  // 32-bit float
        kPixelS8 = 7,     // signed 8-bit
    };

    // An intensity histogram: one signed 32-bit count per bin (the element
    // count is the number of bins) and the largest bin count.
    class histo256T : public heapT<int> {
    public:
        int32_t peak = 0;

        // 256 bins, all 0; no bins when the block cannot be had.
        histo256T() : heapT<int>(256, true) {}
        explicit histo256T(int64_t bins) : heapT<int>(bins, true) {}
        histo256T(const histo256T&) = default;
        histo256T& operator=(const histo256T&) = default;
        ~histo256T() override {}
    };

    // Frame deformation correction of an image.
    class DeformCorrectT {
    public:
        // Shift and rotation of one frame; filled by the deformation correction.
        struct ShiftRotate {
            double dx = 0;
            double dy = 0;
            double angle = 0;
        };
        // A working image buffer of the correction.
        class ImgBufT {
        public:
            heapT<float> pixels;
            virtual ~ImgBufT() {}
        };

        BioImage* owner;
        int64_t word0 = 0;
        int64_t word1 = 0;
        int64_t word2 = 0;
        matT<ShiftRotate> shifts;
        refsT<ImgBufT> buffers{0, 100};
        refsT<refsT<ImgBufT>> bufferSets{0, 100};
        // One lock per record, never shared. Declared last so that it is released
        // first; then the buffer sets (each last to first), the buffers (last to
        // first) and the shift matrix go, in reverse order of declaration.
        std::unique_ptr<std::mutex> lock;

        explicit DeformCorrectT(BioImage* image) : owner(image), lock(std::make_unique<std::mutex>()) {}
        DeformCorrectT(const DeformCorrectT&) = delete;
        DeformCorrectT& operator=(const DeformCorrectT&) = delete;
        ~DeformCorrectT() {}
    };

    BioImage();
    // A copy gets a correction record of its own (owned by the copy) and copies
    // of the code list and frame state.
    BioImage(const BioImage& o);
    BioImage& operator=(const BioImage&) = delete;
    virtual ~BioImage();

    int pixelType = kPixelU16;
    int64_t currentFrame = 0;
    // The second code list; starts as 9, 7, 8, 11, 10, 12, 111.
    listT<long> codeList2;
    DeformCorrectT deformCorrect;

    // Makes frame `frame` the current one. Returns a status (0).
    virtual int selectFrame(int64_t frame, bool flag);

    // Adds `count` pixels of type code `type` (1-7) to the histogram's bins and
    // recomputes its peak; `range` gives the values of the first and last bins.
    // No pixel is skipped by value. Any other code fills nothing.
    static void fillHistogramOfType(histo256T& histogram, int type, const void* pixels, uint64_t count,
                                    const double range[2]);
};
