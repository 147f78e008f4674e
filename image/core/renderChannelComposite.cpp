#include "image/core/renderChannelComposite.h"

#include "image/core/ColorLut.h"
#include "image/core/ImageBase.h"
#include "image/core/renderKernels.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Display bounds as the float kernels take them: beyond the float range they stay at its ends
// instead of leaving the range (which the conversion does not define); NaN stays NaN.
float toFloat(double v)
{
    if (std::isnan(v))
        return float(v);
    return float(std::clamp(v, -double(FLT_MAX), double(FLT_MAX)));
}

template <class T>
void composite(const ImageBase* part, const ChannelComposite& c, uint8_t* out, const RenderArea& a)
{
    DispLutRecord* records[3] = {c.channelRecords[0], c.channelRecords[1], c.channelRecords[2]};
    const T *red = static_cast<const T*>(c.pixels), *green = static_cast<const T*>(c.green),
            *blue = static_cast<const T*>(c.blue);
    // A sparse image's planes hold its listed pixels only, not a raster of the area.
    if (part->isSparse())
        renderRgbCompositeSparse<T>(red, green, blue, out, a, records, part->sparsePixels);
    else
        renderRgbComposite<T>(red, green, blue, out, a, records);
}

template <class T>
void indices(ImageBase* part, const ChannelComposite& c, uint8_t* out, const RenderArea& a, double range[2])
{
    const DispLutRecord& r = *part->curDispRecord;
    const int32_t lo = saturatingTrunc<int32_t>(r.dispMin);
    const int32_t hi = saturatingTrunc<int32_t>(r.dispMax);
    const T* px = static_cast<const T*>(c.pixels);
    if (part->isSparse())
        renderIndexSparse<T>(range, part->dtype, px, out, a, lo, hi, r.inverted, part->sparsePixels);
    else
        renderIndexDense<T>(range, part->dtype, px, out, a, lo, hi, r.inverted, c.rawBytes, c.skipRows, c.skipCols);
}

template <class T>
void ratioIntensity(const ImageBase* part, const ChannelComposite& c, uint8_t* out, const RenderArea& a,
                    bool inverted, ColorLut& lut, float lo, float hi, double range[2])
{
    const float* ratio = static_cast<const float*>(c.pixels);
    const T* intensity = static_cast<const T*>(c.intensity);
    if (part->isSparse())
        renderRatioIntensitySparse<T>(range, ratio, intensity, out, a, inverted, c.intensityRange, lut, lo, hi,
                                      part->sparsePixels);
    else
        renderRatioIntensity<T>(range, ratio, intensity, out, a, inverted, c.skipRows, c.skipCols,
                                c.intensityRange, lut, lo, hi);
}

} // namespace

statusT prepareRenderOutput(ImageBase* part, heapT<unsigned char>* output, int64_t bpp)
{
    heapT<unsigned char>& out = output ? *output : part->dispBuffer;
    const int64_t W = std::abs(int64_t(part->imageRect.s.x)), H = std::abs(int64_t(part->imageRect.s.y));
    if (out.count() != W * H * bpp) {
        out.resize(0);
        if (W * H > 0 && out.setSize(W * H * bpp) != 0)
            return kErrNoMemory;
    }
    if (out.count() > 0)
        std::memset(out.data(), 0, size_t(out.count()));
    return kNoErr;
}

statusT renderChannelComposite(ImageBase* part, const ChannelComposite& c)
{
    if (!c.white && !c.pixels)
        return kErrGeneral;
    const bool ratioMode = c.pixelType == 6 && c.intensity;
    const int64_t bpp = (ratioMode || c.composite) ? 4 : 1;
    heapT<unsigned char>& out = c.output ? *c.output : part->dispBuffer;
    const int64_t W = std::abs(int64_t(part->imageRect.s.x)), H = std::abs(int64_t(part->imageRect.s.y));
    const int64_t rowBytes = W * bpp;
    if (c.prepare) {
        if (prepareRenderOutput(part, &out, bpp) != kNoErr)
            return kErrNoMemory;
    } else if (out.count() < W * H * bpp) {
        return kErrGeneral;  // a bitmap of another image: drawing would run past its end
    }

    const rectT<int> r = c.region ? *c.region : part->imageRect;
    const int64_t rx = int64_t(r.o.x) + std::min(r.s.x, 0), ry = int64_t(r.o.y) + std::min(r.s.y, 0);
    int64_t left = std::max<int64_t>(rx, 0), right = std::min<int64_t>(W, int64_t(r.o.x) + std::max(r.s.x, 0));
    int64_t top = std::max<int64_t>(ry, 0), bottom = std::min<int64_t>(H, int64_t(r.o.y) + std::max(r.s.y, 0));
    if (c.clip) {
        left = std::max<int64_t>(left, c.clip->minX());
        right = std::min<int64_t>(right, c.clip->maxX());
        top = std::max<int64_t>(top, c.clip->minY());
        bottom = std::min<int64_t>(bottom, c.clip->maxY());
    }
    if (right <= left || bottom <= top)
        return kNoErr;
    RenderArea a;
    a.col0 = left - rx;
    a.row0 = top - ry;
    a.width = right - left;
    a.height = bottom - top;
    a.inStride = std::abs(int64_t(r.s.x));
    a.outRowBytes = rowBytes;
    uint8_t* first = out.data() + top * rowBytes + left * bpp;

    if (c.pixelType != 0)
        part->setDtype(c.pixelType, false);

    if (c.white) {
        for (int64_t y = 0; y < a.height; ++y)
            std::memset(first + y * rowBytes, 255, size_t(a.width));
    } else if (c.composite) {
        switch (part->dtype) {
        case 1: composite<uint8_t>(part, c, first, a); break;
        case 2: case 4: case 5: composite<uint16_t>(part, c, first, a); break;
        case 3: composite<int16_t>(part, c, first, a); break;
        case 6: composite<float>(part, c, first, a); break;
        case 7: composite<int8_t>(part, c, first, a); break;
        default: break;
        }
        return kNoErr;
    } else {
        if (c.newMin && c.newMax) {
            vec2<double> range(*c.newMin, *c.newMax);
            part->setDispRange(range);
        } else if (c.newMin) {
            part->setDispMin(*c.newMin);
        } else if (c.newMax) {
            part->setDispMax(*c.newMax);
        }
        DispLutRecord& rec = *part->curDispRecord;
        if (!(rec.dispMin < rec.dispMax)) {
            rec.dispMax = rec.dispMin + 1.0;
            if (rec.lutMin > rec.dispMin)
                rec.lutMin = rec.dispMin;
            else if (rec.dispMax > rec.lutMax)
                rec.lutMax = rec.dispMax;
        }
        double range[2] = {0, 0};
        const float flo = toFloat(rec.dispMin), fhi = toFloat(rec.dispMax);
        switch (part->dtype) {
        case 1: indices<uint8_t>(part, c, first, a, range); break;
        case 2: case 4: case 5: indices<uint16_t>(part, c, first, a, range); break;
        case 3: indices<int16_t>(part, c, first, a, range); break;
        case 7: indices<int8_t>(part, c, first, a, range); break;
        case 6: {
            const float* px = static_cast<const float*>(c.pixels);
            if (ratioMode) {
                // Four bytes per pixel: a sparse image's listed pixels take their colours too,
                // never the one-byte indices of the plain float display.
                ColorLutRef lut = ColorLut::lutOfIndex(part->curLutID, part);
                if (!lut)
                    break;
                switch (c.intensityType) {
                case 1: ratioIntensity<uint8_t>(part, c, first, a, rec.inverted, *lut, flo, fhi, range); break;
                case 2: case 4: case 5: ratioIntensity<uint16_t>(part, c, first, a, rec.inverted, *lut, flo, fhi, range); break;
                case 3: ratioIntensity<int16_t>(part, c, first, a, rec.inverted, *lut, flo, fhi, range); break;
                case 6: ratioIntensity<float>(part, c, first, a, rec.inverted, *lut, flo, fhi, range); break;
                case 7: ratioIntensity<int8_t>(part, c, first, a, rec.inverted, *lut, flo, fhi, range); break;
                default: break;
                }
            } else if (part->isSparse()) {
                renderIndexSparseFloat(range, px, first, a, rec.inverted, part->sparsePixels, flo, fhi);
            } else {
                renderIndexDenseFloat(range, px, first, a, rec.inverted, c.skipRows, c.skipCols, flo, fhi);
            }
            break;
        }
        default: break;
        }
        rec.dataMin = range[0];
        rec.dataMax = range[1];
    }

    if (c.mask && bpp == 1) {
        // The bits number the pixels of the whole region row by row: a clipped area starts
        // inside it.
        for (int64_t y = 0; y < a.height; ++y) {
            uint8_t* row = first + y * rowBytes;
            int64_t bit = (a.row0 + y) * a.inStride + a.col0;
            for (int64_t x = 0; x < a.width; ++x, ++bit)
                if ((c.mask[bit >> 6] >> (bit & 63)) & 1u)
                    row[x] = 0;
        }
    }
    return kNoErr;
}
