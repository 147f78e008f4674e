#include "tracking/frameToMatrix.h"

#include "image/core/BioImage.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <cstring>

namespace {

template <class T>
void convertPixels(const void* from, float* to, int64_t n)
{
    const T* p = static_cast<const T*>(from);
    for (int64_t i = 0; i < n; ++i)
        to[i] = float(p[i]);
}

} // namespace

statusT frameToMatrix(SeqImageOnDisk& image, matT<float>& matrix, int64_t frame, int64_t channel, int64_t plane,
                      int /*flags*/)
{
    matrix.setShape(0, 0);
    if (frame < 0 || frame >= image.frameCount || channel < 0 || channel >= image.chanN || plane < 0 ||
        image.subregionCount() < 1)
        return 256;
    const rectT<int> r = image.subregionRect(0);
    const int64_t w = r.s.x < 0 ? -int64_t(r.s.x) : r.s.x, h = r.s.y < 0 ? -int64_t(r.s.y) : r.s.y;
    if (w <= 0 || h <= 0)
        return 256;
    const void* src = image.regionData(frame, channel, plane, 0);
    if (!src)
        return 256;
    if (matrix.setShape(w, h) != 0)
        return -108;
    float* out = matrix.data();
    const int64_t n = w * h;
    switch (image.pixelType) {
    case BioImage::kPixelU8: convertPixels<uint8_t>(src, out, n); break;
    case BioImage::kPixelS8: convertPixels<int8_t>(src, out, n); break;
    case BioImage::kPixelU16:
    case BioImage::kPixel12Bit:
    case BioImage::kPixel14Bit: convertPixels<uint16_t>(src, out, n); break;
    case BioImage::kPixelS16: convertPixels<int16_t>(src, out, n); break;
    case BioImage::kPixelFloat: std::memcpy(out, src, size_t(n) * sizeof(float)); break;
    default: matrix.setShape(0, 0); return 256;
    }
    return 0;
}
