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

// The element of an axis of length n that a circular shift by n / 2 (rounded down) brings to
// position i: the shift a point at n / 2 of a transform's cube gives its result, and the order
// that puts the zero frequency of a spectrum at n / 2. For an even n it exchanges the halves;
// for an odd one the halves differ by an element, so exchanging them would not do.
inline int64_t halfShiftedIndex(int64_t i, int64_t n)
{
    return (i + n - n / 2) % n;
}
