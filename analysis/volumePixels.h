#pragma once
// Pieces the FFT filter and the deconvolutions share when moving stored planes into float
// volumes and back out of FFT order.

#include "image/core/BioImage.h"

#include <cstdint>

namespace volumePixels {

template <class T>
void readAsFloat(const T* p, int64_t n, float minus, float* out)
{
    for (int64_t i = 0; i < n; ++i)
        out[i] = float(p[i]) - minus;
}

} // namespace volumePixels

// n stored pixels from element `offset` of a plane, as floats less `minus`; other pixel types
// leave `out` as it was.
inline void storedPixelsAsFloat(int pixelType, const void* plane, int64_t offset, int64_t n, float* out,
                                float minus = 0)
{
    using volumePixels::readAsFloat;
    switch (pixelType) {
    case BioImage::kPixelU8: readAsFloat(static_cast<const uint8_t*>(plane) + offset, n, minus, out); break;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit: readAsFloat(static_cast<const uint16_t*>(plane) + offset, n, minus, out); break;
    case BioImage::kPixelS16: readAsFloat(static_cast<const int16_t*>(plane) + offset, n, minus, out); break;
    case BioImage::kPixelFloat: readAsFloat(static_cast<const float*>(plane) + offset, n, minus, out); break;
    case BioImage::kPixelS8: readAsFloat(static_cast<const int8_t*>(plane) + offset, n, minus, out); break;
    default: break;
    }
}

// Index i of an axis of length n after its halves were exchanged: the halves of n / 2 swap, the
// last element of an odd length stays.
inline int64_t halvesSwappedIndex(int64_t i, int64_t n)
{
    const int64_t h = n / 2;
    return i < h ? i + h : i < 2 * h ? i - h : i;
}
