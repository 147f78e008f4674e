#include "sequence/core/DerivedImages.h"

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/BioImageParam.h"
#include "core/saturatingCast.h"
#include "image/core/zCompress.h"
#include "core/fileT.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// An empty image of the source's settings with the given geometry, its data allocated.
statusT derivedImageLike(SeqImageOnDisk* src, int width, int height, int64_t channels,
                         std::unique_ptr<SeqImageOnDisk>& out)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    const statusT st = img->setupNewImage(src->binning, src->pixelType, width, height, channels, src->frameCount,
                                          src->zCount, nullptr, nullptr, 0);
    if (st != 0)
        return st;
    uint8_t record[BioImage::kParamRecordSize] = {};
    if (src->getParamRecord(record, true) == 0)
        img->setParamRecord(record, true, true);
    img->timeStamps = src->timeStamps;
    img->pixelSizeUm = src->pixelSizeUm;
    img->scaleLength = src->scaleLength;
    img->timeUnitMs = src->timeUnitMs;
    out = std::move(img);
    return 0;
}

template <class T>
void derivedComplement(void* p, int64_t n)
{
    T* v = static_cast<T*>(p);
    for (int64_t i = 0; i < n; ++i)
        v[i] = T(~v[i]);
}

template <class T>
void derivedCrossMask(const void* mask, const void* kept, void* out, int64_t n, double threshold)
{
    const T* m = static_cast<const T*>(mask);
    const T* k = static_cast<const T*>(kept);
    T* o = static_cast<T*>(out);
    // The threshold is a whole number for every type; compared wide so one outside the type's
    // range keeps everything or nothing instead of wrapping.
    const double t = std::trunc(threshold);
    for (int64_t i = 0; i < n; ++i)
        o[i] = double(m[i]) >= t ? k[i] : T(0);
}

} // namespace

statusT makeReversedImage(SeqImageOnDisk* src, std::unique_ptr<SeqImageOnDisk>& out)
{
    out.reset();
    if (!src || src->pixelType == BioImage::kPixelFloat)
        return 0;
    // A whole copy (settings, frames, file), then every stored value complemented.
    std::unique_ptr<SeqImageOnDisk> img = std::make_unique<SeqImageOffline>(1);
    if (const statusT st = img->copyParamsFrom(*src); st != 0)
        return st;
    const int type = img->pixelType;
    const int64_t bytes = img->data.count();
    double full = 0;   // the complement constant of the second range
    switch (type) {
    case BioImage::kPixelU8: derivedComplement<uint8_t>(img->data.data(), bytes); full = 255; break;
    case BioImage::kPixelS8: derivedComplement<int8_t>(img->data.data(), bytes); full = -1; break;
    case BioImage::kPixelS16: derivedComplement<int16_t>(img->data.data(), bytes / 2); full = -1; break;
    default: derivedComplement<uint16_t>(img->data.data(), bytes / 2); full = 65535; break;
    }
    // The display ranges: the complement of each limit, in the type's width.
    auto complement = [&](double v) {
        const int64_t i = saturatingTrunc<int64_t>(v);
        if (full < 0)
            return double(-1 - i);
        return double(int64_t(full) - i);
    };
    for (DispLutRecord& r : img->dispLut) {
        const double lo = r.dispMin, hi = r.dispMax;
        r.dispMin = complement(hi);
        r.dispMax = complement(lo);
        const double llo = r.lutMin, lhi = r.lutMax;
        r.lutMin = full - lhi;
        r.lutMax = full - llo;
    }
    img->applyDispModeLut();
    img->setDataLoaded(true);
    out = std::move(img);
    return 0;
}

statusT makeF1F2Image(SeqImageOnDisk* src, std::unique_ptr<SeqImageOnDisk>& out)
{
    out.reset();
    if (!src || src->chanN != 1)
        return 0;
    const rectT<int> R = src->subregionRect(0);
    const int64_t width = std::abs(int64_t(R.s.x)), height = std::abs(int64_t(R.s.y)), half = width / 2;
    if (half < 1 || height < 1)
        return kErrGeneral;
    std::unique_ptr<SeqImageOnDisk> img;
    if (const statusT st = derivedImageLike(src, int(half), int(height), 2, img); st != 0)
        return st;
    const size_t px = SeqImageOnDisk::bytesPerPixel(src->pixelType);
    for (int64_t f = 0; f < src->frameCount; ++f)
        for (int64_t z = 0; z < src->zCount; ++z) {
            const auto* in = static_cast<const uint8_t*>(src->regionData(f, 0, z, 0));
            auto* f1 = static_cast<uint8_t*>(img->rawDataPtr(f, 0, z));
            auto* f2 = static_cast<uint8_t*>(img->rawDataPtr(f, 1, z));
            if (!in || !f1 || !f2)
                return kErrGeneral;
            for (int64_t y = 0; y < height; ++y) {
                std::memcpy(f1 + y * half * px, in + y * width * px, size_t(half) * px);
                std::memcpy(f2 + y * half * px, in + (y * width + half) * px, size_t(half) * px);
            }
        }
    img->setDataLoaded(true);
    out = std::move(img);
    return 0;
}

statusT makeCrossMaskImage(SeqImageOnDisk* src, double threshold, bool maskIsF2, std::unique_ptr<SeqImageOnDisk>& out)
{
    out.reset();
    if (!src || src->chanN < 2)
        return kErrGeneral;
    const rectT<int> R = src->subregionRect(0);
    const int64_t n = std::abs(int64_t(R.s.x)) * std::abs(int64_t(R.s.y));
    std::unique_ptr<SeqImageOnDisk> img;
    if (const statusT st = derivedImageLike(src, std::abs(R.s.x), std::abs(R.s.y), 1, img); st != 0)
        return st;
    const int maskCh = maskIsF2 ? 1 : 0, keptCh = maskIsF2 ? 0 : 1;
    const size_t bytes = size_t(n) * SeqImageOnDisk::bytesPerPixel(src->pixelType);
    std::vector<uint8_t> maskPlane(bytes);
    for (int64_t f = 0; f < src->frameCount; ++f)
        for (int64_t z = 0; z < src->zCount; ++z) {
            // The corrected planes come from one cache: the mask plane is copied before the
            // kept plane is asked for.
            const void* m = src->frameData(f, maskCh, 0, z, 0, false, nullptr);
            if (!m)
                return kErrGeneral;
            std::memcpy(maskPlane.data(), m, bytes);
            const void* k = src->frameData(f, keptCh, 0, z, 0, false, nullptr);
            void* o = img->rawDataPtr(f, 0, z);
            if (!k || !o)
                return kErrGeneral;
            switch (src->pixelType) {
            case BioImage::kPixelU8: derivedCrossMask<uint8_t>(maskPlane.data(), k, o, n, threshold); break;
            case BioImage::kPixelS8: derivedCrossMask<int8_t>(maskPlane.data(), k, o, n, threshold); break;
            case BioImage::kPixelS16: derivedCrossMask<int16_t>(maskPlane.data(), k, o, n, threshold); break;
            case BioImage::kPixelFloat: derivedCrossMask<float>(maskPlane.data(), k, o, n, threshold); break;
            default: derivedCrossMask<uint16_t>(maskPlane.data(), k, o, n, threshold); break;
            }
        }
    img->setDataLoaded(true);
    out = std::move(img);
    return 0;
}

statusT makeZCompressedImage(SeqImageOnDisk* src, std::unique_ptr<SeqImageOnDisk>& out)
{
    out.reset();
    if (!src || src->isSparse() || !src->dataLoaded || src->frameCount < 1)
        return kErrGeneral;
    const int64_t frame = std::clamp<int64_t>(src->currentFrame, 0, src->frameCount - 1);
    const int64_t Z = std::max<int64_t>(1, src->zCount);
    const rectT<int> F = src->fullRect;
    const vec2<int> bin = src->binning;
    // One frame of one slice in the source's layout, every sub-region (or tile) in its place.
    auto img = std::make_unique<SeqImageOffline>(1);
    if (const statusT st = img->setupNewImage(bin, src->pixelType, std::max(1, std::abs(F.s.x) / std::max(1, bin.x)),
                                              std::max(1, std::abs(F.s.y) / std::max(1, bin.y)), src->chanN, 1, 1,
                                              nullptr, nullptr, 0);
        st != 0)
        return st;
    uint8_t record[BioImage::kParamRecordSize] = {};
    if (src->getParamRecord(record, true) == 0)
        img->setParamRecord(record, true, true);
    // The projection is an ordinary frame whatever the source's frame was.
    img->stored.frameLayoutFlags &= ~0x1D;
    img->stored.firstF2 = false;
    img->stored.lastF2 = 0;
    img->pixelSizeUm = src->pixelSizeUm;
    img->scaleLength = src->scaleLength;
    img->timeUnitMs = src->timeUnitMs;
    img->timeStamps.clear();
    if (frame < int64_t(src->timeStamps.size()))
        img->timeStamps.push_back(src->timeStamps[size_t(frame)]);
    img->setDataID(src->dataIDString().left(10).toUtf8().constData(), false);
    img->resetImageArea(src->fullRect, src->subRects.empty() ? src->fullRect : src->subRects.front(), src->binning);
    img->subRects = src->subRects;
    // A mosaic stays a mosaic of the same tiles, each projected in its place.
    img->stored.tiled = src->stored.tiled;
    img->stored.tileColumns = src->stored.tileColumns;
    img->stored.tileRows = src->stored.tileRows;
    img->stored.tileOverlapX = src->stored.tileOverlapX;
    img->stored.tileOverlapY = src->stored.tileOverlapY;
    img->zCount = 1;
    img->currentZ = 0;
    if (const statusT st = img->clearData(); st != 0)
        return st;
    const int64_t bpp = int64_t(SeqImageOnDisk::bytesPerPixel(src->pixelType));
    const int64_t regions = src->subregionCount();
    if (regions < 1 || img->subregionCount() != regions)
        return kErrGeneral;
    // Each sub-region is projected into its own place in the plane: a sub-region that does not
    // fit the result's plane is a layout the projection cannot hold.
    int64_t largest = 0;
    for (int64_t k = 0; k < regions; ++k) {
        const int64_t n = src->subregionPixels(k), off = img->subregionByteOffset(k);
        if (n <= 0 || off < 0 || n > (int64_t(img->planeBytes()) - off) / bpp)
            return kErrGeneral;
        largest = std::max(largest, n);
    }
    // Each slice as the display shows it (shift and rotation corrected), folded into the
    // maximum so far: one corrected sub-region is read at a time.
    std::vector<unsigned char> work(static_cast<size_t>(largest * bpp));
    for (int64_t c = src->chanN - 1; c >= 0; --c) {
        auto* plane = static_cast<unsigned char*>(img->rawDataPtr(0, c, 0));
        if (!plane)
            return kErrGeneral;
        for (int64_t k = 0; k < regions; ++k) {
            const int64_t N = src->subregionPixels(k), bytes = N * bpp;
            unsigned char* dest = plane + img->subregionByteOffset(k);
            for (int64_t z = 0; z < Z; ++z) {
                const void* slice = src->frameData(frame, c, k, z, 0, false, nullptr);
                if (!slice)
                    return kErrGeneral;
                if (z == 0) {
                    std::memcpy(dest, slice, size_t(bytes));
                    continue;
                }
                std::memcpy(work.data(), dest, size_t(bytes));
                const void* pair[2] = {work.data(), slice};
                if (const statusT st = zCompressMax(src->pixelType, pair, 2, N, dest); st != 0)
                    return st;
            }
        }
    }
    img->setDataLoaded(true);
    out = std::move(img);
    return 0;
}

QString zCompressedImageTitle(SeqImageOnDisk* src)
{
    fileT f(src->file);
    f.setupURL();
    QString name = f.url.isLocalFile() ? QFileInfo(f.url.toLocalFile()).completeBaseName() : QString();
    if (name.isEmpty())
        name = src->dataIDString().left(10);
    return name + QStringLiteral(" zcompress");
}
