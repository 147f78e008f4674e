// The frame assembly of a configured image: parameters from the key element's image, the
// sub-rectangles from the ROI key elements, the counts from the layout, then every plane copied
// from its source image (converted when the pixel types differ).
#include "sequence/core/ConfiguredImage.h"
#include "core/saturatingCast.h"

#include "sequence/core/BioImageParam.h"
#include "ephys/data/PacketLocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kMaxSubrects = 7;   // what the stored parameter record holds

// The sequence part of a parameter record as a new sequence has it: no time-course ROIs and
// no plot settings.
void setSeqParamDefaults(uint8_t* record) { std::memset(record + bip::seqparam, 0, 348); }

// The rectangle a ROI key image gives sub-rectangle `k` (binned pixels): tile k of a tiled
// layout, entry k of a sub-rectangle list, else (k = 0) the whole frame where it lies on the
// sensor, so that a frame that does not start at (0, 0) is not taken for one that does. False
// when the image has no such sub-region.
bool roiRegionOf(const SeqImageOnDisk* img, int64_t k, rectT<int>* out)
{
    if (img->isTiledLayout() || (!img->isSparse() && img->usesSubRectList())) {
        if (k < 0 || k >= img->subregionCount())
            return false;
        *out = img->subregionRect(k);
        return true;
    }
    if (k != 0)
        return false;
    const int bx = std::max(1, img->binning.x), by = std::max(1, img->binning.y);
    *out = rectT<int>(img->fullRect.o.x / bx, img->fullRect.o.y / by, int(std::abs(int64_t(img->fullRect.s.x)) / bx),
                      int(std::abs(int64_t(img->fullRect.s.y)) / by));
    return true;
}

bool isEmptyRect(const rectT<double>& r) { return !(r.s.x > 0) || !(r.s.y > 0); }

// Sub-region `k` of a plane as the image stores it (a tile, a listed rectangle, the whole frame,
// or a sparse image's listed pixels): its start, its size in binned pixels (0 x 0 for sparse
// pixels) and its pixel count; null when the plane is missing or the region does not lie wholly
// inside it.
struct PlaneRegion {
    uint8_t* data = nullptr;
    int64_t w = 0, h = 0, pixels = 0;
};

PlaneRegion planeRegion(SeqImageOnDisk* img, int64_t frame, int64_t channel, int64_t z, int64_t k)
{
    PlaneRegion out;
    if (k < 0 || k >= img->subregionCount())
        return out;
    auto* plane = static_cast<uint8_t*>(img->channelData(frame, channel, z, false));
    const int64_t offset = img->subregionByteOffset(k);
    const int64_t pixels = img->subregionPixels(k);
    const int64_t bytes = pixels * int64_t(SeqImageOnDisk::pixelTypeBytes(img->pixelType));
    if (!plane || offset < 0 || bytes < 0 || offset > int64_t(img->planeBytes()) - bytes)
        return out;
    const rectT<int> r = img->subregionRect(k);
    out.data = plane + offset;
    out.w = std::abs(int64_t(r.s.x));
    out.h = std::abs(int64_t(r.s.y));
    out.pixels = pixels;
    return out;
}

// Reads a source through the image readers (a native file); 0 when read.
statusT readNative(ConfiguredImageElement* e, std::unique_ptr<SeqImageOnDisk>* out)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    PacketLocation loc;
    e->setURLandFpos(img.get(), &loc);
    if (loc.file.url.isEmpty())
        return kErrGeneral;
    const statusT st = img->openDataFile(&loc, false);
    if (st == 0)
        *out = std::move(img);
    return st;
}

// The same through the document opener, at packet position 0.
statusT readThroughOpener(const QUrl& url, std::unique_ptr<SeqImageOnDisk>* out)
{
    auto& hook = ConfiguredImage::hooks().openWithOpener;
    if (!hook)
        return kErrNotSupported;
    if (url.isEmpty())
        return kErrGeneral;
    std::unique_ptr<SeqImageOnDisk> img;
    const statusT st = hook(url, 0, &img);
    if (st != 0)
        return st;
    if (!img)
        return kErrGeneral;
    *out = std::move(img);
    return 0;
}

// A source value in the destination type: integers saturate at the type's ends instead of
// wrapping (a 16-bit 300 is an 8-bit 255, not 44); floats truncate toward zero, NaN gives 0.
template <class D>
D held(double v)
{
    if constexpr (std::is_floating_point_v<D>)
        return D(v);
    else
        return saturatingTrunc<D>(v);
}

template <class D, class S>
void convertRun(D* dst, const void* src, int64_t count)
{
    const auto* s = static_cast<const S*>(src);
    for (int64_t i = 0; i < count; ++i)
        dst[i] = held<D>(double(s[i]));
}

template <class D>
void convertTo(D* dst, const void* src, int sourceType, int64_t count)
{
    switch (sourceType) {
    case 1: convertRun<D, uint8_t>(dst, src, count); break;
    case 7: convertRun<D, int8_t>(dst, src, count); break;
    case 3: convertRun<D, int16_t>(dst, src, count); break;
    case 2:
    case 4:
    case 5: convertRun<D, uint16_t>(dst, src, count); break;
    case 6: convertRun<D, float>(dst, src, count); break;
    default: break;
    }
}

} // namespace

size_t configuredImageBytesPerPixel(int pixelType) { return SeqImageOnDisk::pixelTypeBytes(pixelType); }

void configuredImageConvertPixels(void* destination, int destinationType, const void* source, int sourceType,
                                  int64_t count)
{
    switch (destinationType) {
    case 1: convertTo(static_cast<uint8_t*>(destination), source, sourceType, count); break;
    case 7: convertTo(static_cast<int8_t*>(destination), source, sourceType, count); break;
    case 3: convertTo(static_cast<int16_t*>(destination), source, sourceType, count); break;
    case 2:
    case 4:
    case 5: convertTo(static_cast<uint16_t*>(destination), source, sourceType, count); break;
    case 6: convertTo(static_cast<float*>(destination), source, sourceType, count); break;
    default: break;
    }
}

statusT ConfiguredImage::readFromFile(int whence, const uint8_t* header, bool flag)
{
    // Step 1: the key image.
    if (whence != 0 || header || flag)
        return kErrGeneral;
    ConfiguredImageElement* key = controller->keyElement();
    if (!key)
        return kErrGeneral;
    std::unique_ptr<SeqImageOnDisk> keyImage;
    const statusT headerStatus = readNative(key, &keyImage);
    uint8_t keyRecord[bip::kSize] = {};
    uint8_t savedRecord[bip::kSize] = {};
    setSeqParamDefaults(keyRecord);
    setSeqParamDefaults(savedRecord);
    if (paramsApplied)
        getParamRecord(savedRecord, true);

    // Step 2: parameters.
    if (headerStatus == 0) {
        keyImage->getParamRecord(keyRecord, true);
        setSeqParamDefaults(keyRecord);   // no ROIs or plot settings come from the key image
    } else {
        if (const statusT st = readThroughOpener(key->url, &keyImage); st != 0)
            return st;
        keyImage->getParamRecord(keyRecord, true);
    }
    if (const statusT st = setParamRecord(keyRecord, false, true); st != 0)
        return st;
    if (paramsApplied)
        setParamRecord(savedRecord, false, true);
    paramsApplied = true;

    // Step 3: sub-rectangles, each from its ROI key element's image.
    std::vector<rectT<int>> rects;
    rectT<double> united(0, 0, 0, 0);
    for (int32_t s = 0; s < controller->n[2]; ++s) {
        rectT<int> r(0, 0, 0, 0);
        if (ConfiguredImageElement* roiKey = controller->roiKeyElement(s)) {
            std::unique_ptr<SeqImageOnDisk> own;
            SeqImageOnDisk* img = keyImage.get();
            if (roiKey != key) {
                readNative(roiKey, &own);
                img = own.get();
            }
            if (img && !roiRegionOf(img, roiKey->bitem.subrect, &r))
                r = rectT<int>(0, 0, 0, 0);
        }
        rects.push_back(r);
        // United as rectangles are: an empty one (a sub-rectangle without its ROI key) adds no
        // point of its own, unless every one is empty.
        const rectT<double> rd(r.o.x, r.o.y, r.s.x, r.s.y);
        if (s == 0 || isEmptyRect(united)) {
            if (s == 0 || !isEmptyRect(rd))
                united = rd;
        } else if (!isEmptyRect(rd)) {
            const double x0 = std::min(united.o.x, rd.o.x), y0 = std::min(united.o.y, rd.o.y);
            const double x1 = std::max(united.o.x + united.s.x, rd.o.x + rd.s.x);
            const double y1 = std::max(united.o.y + united.s.y, rd.o.y + rd.s.y);
            united = rectT<double>(x0, y0, x1 - x0, y1 - y0);
        }
    }
    const int bx = std::max(1, binning.x), by = std::max(1, binning.y);
    const rectT<double> scaled(united.o.x * bx, united.o.y * by, united.s.x * bx, united.s.y * by);
    const double fx0 = fullRect.o.x, fy0 = fullRect.o.y;
    const double fx1 = fullRect.o.x + std::abs(fullRect.s.x), fy1 = fullRect.o.y + std::abs(fullRect.s.y);
    auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    if (!(within(scaled.o.x, fx0, fx1) && within(scaled.o.x + scaled.s.x, fx0, fx1) && within(scaled.o.y, fy0, fy1) &&
          within(scaled.o.y + scaled.s.y, fy0, fy1)))
        fullRect = rectT<int>(int(scaled.o.x), int(scaled.o.y), int(scaled.s.x), int(scaled.s.y));
    // Each rectangle in unbinned pixels, clipped to the frame; the list holds at most seven.
    subRects.clear();
    for (const rectT<int>& r : rects) {
        if (subRects.size() >= kMaxSubrects)
            break;
        int x0 = r.o.x * bx, y0 = r.o.y * by, x1 = (r.o.x + r.s.x) * bx, y1 = (r.o.y + r.s.y) * by;
        x0 = std::clamp(x0, fullRect.o.x, fullRect.o.x + std::abs(fullRect.s.x));
        x1 = std::clamp(x1, fullRect.o.x, fullRect.o.x + std::abs(fullRect.s.x));
        y0 = std::clamp(y0, fullRect.o.y, fullRect.o.y + std::abs(fullRect.s.y));
        y1 = std::clamp(y1, fullRect.o.y, fullRect.o.y + std::abs(fullRect.s.y));
        subRects.emplace_back(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }

    // Step 4: counts and intervals.
    setFrameCount(controller->n[0]);
    setChanN(controller->n[1]);
    zCount = std::max<int64_t>(1, controller->n[3]);
    currentZ = std::clamp<int64_t>(currentZ, 0, zCount - 1);
    double ticks = std::trunc(double(float(controller->frameIntervalMsec)) / (timeUnitMs > 0 ? timeUnitMs : 1.0));
    if (std::isnan(ticks))
        ticks = 1;
    setLapseInterval(int64_t(std::clamp(ticks, 1.0, 9.0e18)));
    stored.zIntervalUm = float(controller->zIntervalUm);
    if (const statusT st = clearData(); st != 0)
        return st;

    // Step 5: the planes. A source is kept while the next plane reads the same record. Each side
    // is cut into sub-regions as it stores them: the tiles of a tiled layout, the listed
    // rectangles, the whole frame, or a sparse image's listed pixels.
    const size_t dbpp = configuredImageBytesPerPixel(pixelType);
    // Planes are looked up below the layout's sub-rectangle count only.
    const int64_t destRegionN = std::min<int64_t>(subregionCount(), std::max<int32_t>(0, controller->n[2]));
    std::unique_ptr<SeqImageOnDisk> source;
    QUrl sourceURL;
    int64_t sourceFpos = -1;
    // The key image was read whole from its packet: it serves as the first source instead of
    // being read a second time.
    if (headerStatus == 0 && keyImage && !key->url.isEmpty()) {
        source = std::move(keyImage);
        sourceURL = key->url;
        sourceFpos = key->fpos;
    }
    for (int64_t f = 0; f < frameCount; ++f)
        for (int64_t c = 0; c < chanN; ++c)
            for (int64_t s = 0; s < destRegionN; ++s)
                for (int64_t z = 0; z < zCount; ++z) {
                    const PlaneRegion d = planeRegion(this, f, c, z, s);
                    ConfiguredImageElement* e = controller->element(int32_t(f), int32_t(c), int32_t(s), int32_t(z));
                    if (!d.data || !e || dbpp == 0)
                        continue;
                    if (!source || e->url != sourceURL || e->fpos != sourceFpos || e->url.isEmpty()) {
                        source.reset();
                        sourceURL = QUrl();
                        if (readNative(e, &source) != 0 && readThroughOpener(e->url, &source) != 0)
                            continue;
                        sourceURL = e->url;
                        sourceFpos = e->fpos;
                    }
                    const BioImageElement& b = e->bitem;
                    const PlaneRegion sr = planeRegion(source.get(), b.fr, b.chan, b.z, b.subrect);
                    const size_t sbpp = configuredImageBytesPerPixel(source->pixelType);
                    if (!sr.data || sbpp == 0)
                        continue;
                    const int64_t wd = d.w, hd = d.h, ws = sr.w, hs = sr.h;
                    uint8_t* dst = d.data;
                    const uint8_t* src = sr.data;
                    const int64_t dRow = int64_t(dbpp) * wd, sRow = int64_t(sbpp) * ws;
                    const int64_t rows = std::min(hd, hs);
                    if (source->pixelType == pixelType) {
                        if (wd == ws && hd == hs) {
                            // A sparse image's plane is its listed pixels, one region of them.
                            const int64_t n = isSparse() ? std::min(d.pixels, sr.pixels) : wd * hd;
                            std::memcpy(dst, src, size_t(n) * dbpp);
                        } else {
                            const size_t n = size_t(std::min(dRow, sRow));
                            for (int64_t y = 0; y < rows; ++y)
                                std::memcpy(dst + y * dRow, src + y * sRow, n);
                        }
                    } else {
                        const int64_t n = std::min(wd, ws);
                        for (int64_t y = 0; y < rows; ++y)
                            configuredImageConvertPixels(dst + y * dRow, pixelType, src + y * sRow, source->pixelType,
                                                         n);
                    }
                }
    setDataLoaded(true);
    return 0;
}
