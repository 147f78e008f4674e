#include "tracking/frameToMatrix.h"

#include "image/core/BioImage.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

template <class In, class Out>
void convertPixels(const void* from, Out* to, int64_t n)
{
    const In* p = static_cast<const In*>(from);
    for (int64_t i = 0; i < n; ++i)
        to[i] = Out(p[i]);
}

// Float pixels as integers, truncated toward zero: an integer cast of NaN or of a value beyond
// the range is undefined, so NaN is 0 (off) and the rest is clamped.
void floatsToInts(const void* from, int* to, int64_t n)
{
    const float* p = static_cast<const float*>(from);
    constexpr double lo = double(std::numeric_limits<int>::min()), hi = double(std::numeric_limits<int>::max());
    for (int64_t i = 0; i < n; ++i)
        to[i] = std::isnan(p[i]) ? 0 : int(std::clamp(std::trunc(double(p[i])), lo, hi));
}

template <class Out>
statusT framePlaneAs(SeqImageOnDisk& image, matT<Out>& matrix, int64_t frame, int64_t channel, int64_t plane)
{
    matrix.setShape(0, 0);
    if (frame < 0 || frame >= image.frameCount || channel < 0 || channel >= image.chanN || plane < 0 ||
        image.subregionCount() < 1)
        return 256;
    const rectT<int> r = image.subregionRect(0);
    const int64_t w = std::abs(int64_t(r.s.x)), h = std::abs(int64_t(r.s.y));
    if (w <= 0 || h <= 0)
        return 256;
    const void* src = image.regionData(frame, channel, plane, 0);
    if (!src)
        return 256;
    if (matrix.setShape(w, h) != 0)
        return -108;
    Out* out = matrix.data();
    const int64_t n = w * h;
    switch (image.pixelType) {
    case BioImage::kPixelU8: convertPixels<uint8_t>(src, out, n); break;
    case BioImage::kPixelS8: convertPixels<int8_t>(src, out, n); break;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit: convertPixels<uint16_t>(src, out, n); break;
    case BioImage::kPixelS16: convertPixels<int16_t>(src, out, n); break;
    case BioImage::kPixelFloat:
        if constexpr (std::is_same_v<Out, float>)
            convertPixels<float>(src, out, n);
        else
            floatsToInts(src, out, n);
        break;
    default: matrix.setShape(0, 0); return 256;
    }
    return 0;
}

} // namespace

statusT frameToMatrix(SeqImageOnDisk& image, matT<float>& matrix, int64_t frame, int64_t channel, int64_t plane,
                      int /*flags*/)
{
    return framePlaneAs(image, matrix, frame, channel, plane);
}

statusT frameToIntMatrix(SeqImageOnDisk& image, matT<int>& matrix, int64_t frame, int64_t channel, int64_t z)
{
    return framePlaneAs(image, matrix, frame, channel, z);
}
