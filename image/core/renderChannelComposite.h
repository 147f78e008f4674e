#pragma once
// The channel compositor: the pixels of one frame region into the display bitmap of an image
// window part, as colour-table indices of one channel, as an RGB composite of three channels,
// as a float ratio coloured by the window's table with the brightness of an intensity plane
// (ratio-intensity), or as a white fill. It keeps the window's display record in order and
// stores the data range met while drawing.

#include "core/qvStatus.h"

#include <cstdint>

class ImageBase;
struct DispLutRecord;
template <class T> class heapT;
template <class T> class rectT;

struct ChannelComposite {
    bool prepare = false;                   // size the output to the image and clear it first
    heapT<unsigned char>* output = nullptr;  // null: the window part's display bitmap
    const rectT<int>* region = nullptr;     // null: the window part's image rectangle
    const rectT<int>* clip = nullptr;       // when given, nothing is drawn outside it
    const void* pixels = nullptr;           // the plane (red plane of the composite, ratio plane)
    const double* newMin = nullptr;         // new display bounds, when given
    const double* newMax = nullptr;
    int pixelType = 0;                      // not 0: the window part's pixel type is set first
    int64_t skipRows = 0;                   // leading rows / columns left out of the data range
    int64_t skipCols = 0;
    const uint64_t* mask = nullptr;         // bit i blanks pixel i of the region (row by row)
    bool white = false;                     // fill the drawn area with 255 instead of rendering
    bool rawBytes = false;                  // integer pixels: draw their low byte
    bool composite = false;                 // RGB composite of pixels, green and blue
    const void* green = nullptr;
    const void* blue = nullptr;
    DispLutRecord* channelRecords[3] = {nullptr, nullptr, nullptr};
    const void* intensity = nullptr;        // with pixel type 6: ratio-intensity
    const double* intensityRange = nullptr; // intensities drawn at zero and at full brightness
    int intensityType = 0;
};

// Returns 0; 256 when there is nothing to render (no pixels and no white fill) or when an output
// that is not prepared is smaller than the image; -108 when the output cannot be allocated (it
// is then empty). An empty drawn area returns 0 once the output is prepared.
statusT renderChannelComposite(ImageBase* part, const ChannelComposite& c);

// Sizes `output` (null: the window part's bitmap) to the image at `bytesPerPixel` and clears it,
// as the first compositor call of a render does. 0, or -108 (the output is then empty).
statusT prepareRenderOutput(ImageBase* part, heapT<unsigned char>* output, int64_t bytesPerPixel);
