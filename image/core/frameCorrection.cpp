// Corrected frame access: requests, the correction state and the corrected-frame pipeline.
#include "image/core/frameCorrection.h"

#include "image/core/ImageBase.h"
#include "image/filters/correctionKernels.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"
#include "core/saturatingCast.h"

#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using DC = BioImage::DeformCorrectT;

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
// More slots than any caller keeps side by side: a larger index is a caller's mistake, not a
// reason to make a million cache entries.
constexpr int64_t kMaxSlot = 4096;

bool several(const BioImage& im) { return im.storedFrameCount() > 1 || im.zCount >= 2; }

int64_t zSlices(const BioImage& im) { return std::max<int64_t>(1, im.zCount); }

bool globalShiftSet(const DC& d) { return d.dx != 0 || d.dy != 0 || d.angle != 0; }

int64_t absExtent(int v) { return std::abs(int64_t(v)); }

// Byte offset and byte size of sub-region k inside a plane of `planeBytes`; false when the
// region does not lie wholly inside the plane (its layout disagrees with the stored data).
bool regionInPlane(const BioImage& im, int64_t k, int64_t planeBytes, int64_t* offset, rectT<int>* rect)
{
    *rect = im.subregionRect(k);
    *offset = im.subregionByteOffset(k);
    int64_t bytes = 0, end = 0;
    if (__builtin_mul_overflow(absExtent(rect->s.x) * absExtent(rect->s.y),
                               int64_t(qvkernel::elementBytesOf(im.pixelType)), &bytes) ||
        __builtin_add_overflow(*offset, bytes, &end))
        return false;
    return *offset >= 0 && end <= planeBytes;
}

// Empties every plane buffer of an entry (the storage freed).
void emptyPlanes(DC::ImgBufT& e)
{
    for (int64_t i = 0; i < e.planes.count(); ++i)
        if (heapT<unsigned char>* b = e.planes.elementAt(i))
            b->resize(0);
}

// Gives a plane buffer exactly `bytes` bytes (not cleared); false when they cannot be had.
bool sizePlane(heapT<unsigned char>& b, int64_t bytes)
{
    if (b.count() == bytes && (bytes == 0 || b.data()))
        return true;
    b.resize(0);
    return bytes > 0 && b.resize(bytes, false) == 0 && b.data() != nullptr;
}

void reportUnmixFailure(DC& d)
{
    if (d.unmixFailureReported)
        return;
    d.unmixFailureReported = true;
    errorMessage("The crosstalk coefficients cannot be inverted; the channels are shown without crosstalk correction.");
    qWarning("crosstalk correction skipped: the coefficient matrix is singular");
}

} // namespace

// ---- the image's hooks ----------------------------------------------------------------------

void* BioImage::rawDataPtr(int64_t, int64_t, int64_t) { return nullptr; }

FlimPhotonSource::~FlimPhotonSource() = default;

bool BioImage::backgroundRoiMean(int64_t, int32_t, int64_t, const void*, int, double*) { return false; }
uint64_t BioImage::backgroundRoiKey() const { return 0; }

rectT<int> BioImage::subregionRect(int64_t) const { return rectT<int>(0, 0, 0, 0); }

vec2<double> BioImage::viewCentreInImage()
{
    const rectT<int> r = subregionRect(0);
    return vec2<double>(r.o.x + 0.5 * r.s.x, r.o.y + 0.5 * r.s.y);
}

// ---- requests -------------------------------------------------------------------------------

bool DC::Param::sameKey(const Param& r) const
{
    if (owner != r.owner || frame != r.frame || channel != r.channel)
        return false;
    if (!(dx == r.dx) || !(dy == r.dy) || !(angle == r.angle))
        return false;
    if (filterMode != r.filterMode || mirror != r.mirror || zAverageN != r.zAverageN || zMaxN != r.zMaxN ||
        planeBytes != r.planeBytes || lineAverageN != r.lineAverageN)
        return false;
    if (!(bleachTau == r.bleachTau) || !(bleachOffset == r.bleachOffset) || !(depthLength == r.depthLength) ||
        !(depthOffset == r.depthOffset))
        return false;
    if (flimGateLow != r.flimGateLow || flimGateHigh != r.flimGateHigh || outlierRadius != r.outlierRadius ||
        !(outlierThreshold == r.outlierThreshold) || unmix != r.unmix || withoutBackground != r.withoutBackground ||
        backgroundRoiKey != r.backgroundRoiKey)
        return false;
    const int64_t n = unmixMatrix.count();
    if (n == 0 && r.unmixMatrix.count() == 0)
        return true;
    if (n != r.unmixMatrix.count() || !unmixMatrix.data())
        return false;
    for (int64_t i = 0; i < n; ++i)
        if (!(unmixMatrix.data()[i] == r.unmixMatrix.data()[i]))
            return false;
    return true;
}

bool needsCorrection(const DC::Param& r, int64_t z)
{
    const BioImage* im = r.owner;
    if (!im)
        return false;
    const DC& d = im->deformCorrect;
    if (!several(*im)) {
        if (d.dx != 0 || d.dy != 0 || d.angle != 0)
            return true;
    } else if (d.hasTable()) {
        return true;
    }
    // The request's own shift: the gap correction of the second channel moves it also where the
    // image has no drift correction (it would otherwise show only beside another correction).
    if (r.dx != 0 || r.dy != 0 || r.angle != 0)
        return true;
    if (r.filterMode != 0 || r.outlierRadius > 0 || r.mirror)
        return true;
    if (im->storedFrameCount() >= 2 && r.bleachTau != 0)
        return true;
    if (r.lineAverageN > 1)
        return true;
    if (im->zCount >= 2 && r.depthLength != 0)
        return true;
    if (std::min(std::max(r.zAverageN, r.zMaxN), zSlices(*im) - z) >= 2)
        return true;
    return r.unmix != 0;
}

void DC::setupParam(Param& r, BioImage* im, int64_t frame, int64_t z, int64_t channel, int64_t filterMode)
{
    r.owner = im;
    r.frame = frame;
    r.channel = channel;
    const DC& d = im->deformCorrect;
    ShiftRotate s;
    if (several(*im)) {
        // A plane outside the table (frames added since it was built) is not shifted.
        if (d.hasTable() && frame >= 0 && z >= 0 && frame < d.shifts.w_ && z < d.shifts.h_ &&
            d.shifts.count() >= d.shifts.w_ * d.shifts.h_)
            s = *d.shifts.at(frame, z);
    } else {
        s = {d.dx, d.dy, d.angle};
    }
    r.dx = s.dx;
    r.dy = s.dy;
    r.angle = s.angle;
    if (channel == 1) {
        r.dx += im->stored.gapCorrectX;
        r.dy += im->stored.gapCorrectY;
    }
    r.filterMode = filterMode;
    r.mirror = im->stored.mirrorImage ? 1 : 0;
    const int64_t n = std::max<int64_t>(1, im->correction.zBatchN);
    r.zAverageN = im->correction.zBatchMax ? 1 : n;
    r.zMaxN = im->correction.zBatchMax ? n : 1;
    // A layout too large to address has no plane to correct (0: served as stored).
    if (__builtin_mul_overflow(im->imageTotalPixelCount(), int64_t(qvkernel::elementBytesOf(im->pixelType)),
                               &r.planeBytes))
        r.planeBytes = 0;
    // In line-scan mode the averaging count averages lines; otherwise it averages whole frames
    // for display, elsewhere.
    r.lineAverageN = im->isLineScanMode() ? std::max(1, im->stored.averageDispN) : 1;
    r.bleachTau = im->correction.bleachTau;
    r.bleachOffset = im->correction.bleachOffset;
    const bool perChannel = channel >= 0 && channel < 3;
    r.depthLength = perChannel ? im->correction.depthLength[channel] : 0.0f;
    r.depthOffset = perChannel ? im->correction.depthOffset[channel] : 0.0f;
    r.flimGateLow = r.flimGateHigh = 0;
    r.outlierRadius = perChannel ? im->stored.outlierPix[channel] : 0;
    r.outlierThreshold = perChannel ? im->stored.outlierThres[channel] : 0.0f;
    r.unmix = im->correction.unmix ? 1 : 0;
    constexpr int64_t kCoefficients = int64_t(sizeof im->stored.crosstalk / sizeof im->stored.crosstalk[0]);
    if (r.unmixMatrix.resize(kCoefficients, false) == 0 && r.unmixMatrix.data())
        for (int64_t i = 0; i < kCoefficients; ++i)
            r.unmixMatrix.data()[i] = im->stored.crosstalk[i];
    // The unmixing subtracts the background ROI's mean: a ROI moved, reshaped, added or removed
    // makes the planes corrected with the old mean stale.
    r.backgroundRoiKey = r.unmix && im->backgroundFromLastRoi() ? im->backgroundRoiKey() : 0;
}

// ---- the correction state -------------------------------------------------------------------

DC::ImgBufT* DC::appendParam(refsT<ImgBufT>& list) { return list.addNew(); }

statusT DC::resizeParams(refsT<ImgBufT>& list, int64_t n)
{
    n = std::max<int64_t>(0, n);
    while (list.count() > n)
        list.deleteAt(list.count() - 1);
    while (list.count() < n)
        if (!appendParam(list))
            return kErrGeneral;
    return 0;
}

void DC::clear()
{
    shifts.resize(0);
    clearCaches();
}

void DC::clearCaches()
{
    buffers.setCount(0);
    std::lock_guard<std::mutex> g(*lock);
    bufferSets.setCount(0);
    backgroundFrameSets.setCount(0);
}

statusT DC::reset()
{
    clear();
    if (!owner || !several(*owner))
        return 0;
    return owner->loadExternalPrefFile(int(kParamEntryId));
}

void DC::update()
{
    if (!owner || !several(*owner)) {
        clear();
        return;
    }
    const int64_t columns = owner->storedFrameCount(), rows = zSlices(*owner);
    if (shifts.setShape(columns, rows, true) != 0) {
        shifts.resize(0);
        return;
    }
    if (shifts.data())
        std::fill(shifts.data(), shifts.data() + shifts.count(), ShiftRotate{});
}

void DC::markStale()
{
    for (int64_t i = 0; i < buffers.count(); ++i)
        if (ImgBufT* e = buffers.elementAt(i))
            e->stale = 1;
}

std::function<bool()>& DC::scratchRefused()
{
    static std::function<bool()> probe;
    return probe;
}

std::function<unsigned()>& DC::modifierKeys()
{
    static std::function<unsigned()> reader;
    return reader;
}

namespace {

unsigned heldModifiers()
{
    const auto& f = DC::modifierKeys();
    return f ? f() : 0u;
}

// Table entry of (frame, z), null outside the table.
DC::ShiftRotate* tableEntry(DC& d, int64_t frame, int64_t z)
{
    if (!d.hasTable() || frame < 0 || z < 0 || frame >= d.shifts.w_ || z >= d.shifts.h_ ||
        d.shifts.count() < d.shifts.w_ * d.shifts.h_)
        return nullptr;
    return d.shifts.at(frame, z);
}

int64_t currentZ(const BioImage& im) { return std::clamp<int64_t>(im.currentZSlice(), 0, zSlices(im) - 1); }

} // namespace

DC::ShiftRotate DC::currentRecord() const
{
    if (owner && several(*owner))
        if (const ShiftRotate* e = tableEntry(const_cast<DC&>(*this), owner->currentFrame, currentZ(*owner)))
            return *e;
    return {dx, dy, angle};
}

void DC::setCurrentRecord(const ShiftRotate& r)
{
    if (owner && several(*owner))
        if (ShiftRotate* e = tableEntry(*this, owner->currentFrame, currentZ(*owner))) {
            *e = r;
            return;
        }
    dx = r.dx;
    dy = r.dy;
    angle = r.angle;
}

void DC::rotateAboutViewCentre(double a, double snapFactor)
{
    if (!owner)
        return;
    if (!hasTable())
        update();
    double t = std::fmod(a, kTwoPi);
    if (a < 0 || std::isnan(a))
        t += kTwoPi;
    if (!std::isfinite(t))
        t = 0;  // a rotation that is not a number turns nothing
    const vec2<double> c = owner->viewCentreInImage();
    const double tol = snapFactor * M_PI / 90.0;
    if (t <= tol || t >= kTwoPi - tol)
        t = 0;
    else if (t >= M_PI / 2 - tol && t <= M_PI / 2 + tol)
        t = M_PI / 2;
    else if (t >= M_PI - tol && t <= M_PI + tol)
        t = M_PI;
    else if (t >= 3 * M_PI / 2 - tol && t <= 3 * M_PI / 2 + tol)
        t = 3 * M_PI / 2;
    auto rot = [](double th, vec2<double> p) {
        return vec2<double>(p.x * std::cos(th) + p.y * std::sin(th), -p.x * std::sin(th) + p.y * std::cos(th));
    };
    ShiftRotate rec = currentRecord();
    const vec2<double> before = rot(rec.angle, c), after = rot(t, c);
    rec.dx -= before.x - after.x;
    rec.dy -= before.y - after.y;
    rec.angle = std::fmod(t, kTwoPi);
    if (rec.angle < 0)
        rec.angle += kTwoPi;
    setCurrentRecord(rec);
    if (!(heldModifiers() & kControl) && several(*owner) && hasTable())
        for (int64_t z = 0; z < shifts.h_; ++z)
            if (ShiftRotate* e = tableEntry(*this, owner->currentFrame, z))
                *e = rec;
}

void DC::propagateAndRefresh()
{
    if (!owner)
        return;
    const ShiftRotate src = currentRecord();
    const unsigned keys = heldModifiers();
    if (several(*owner) && hasTable() && !((keys & kCommand) && (keys & kOption))) {
        // Slice by slice: an edit with Control held changed one z slice of the frame, and the
        // other frames take that slice's entry while their other slices keep the frame's own.
        const int64_t from = (keys & kCommand) ? owner->currentFrame + 1 : 0;
        std::vector<ShiftRotate> slices(size_t(std::max<int64_t>(shifts.h_, 0)), src);
        for (int64_t z = 0; z < shifts.h_; ++z)
            if (const ShiftRotate* e = tableEntry(*this, owner->currentFrame, z))
                slices[size_t(z)] = *e;
        for (int64_t f = std::max<int64_t>(0, from); f < shifts.w_; ++f)
            for (int64_t z = 0; z < shifts.h_; ++z)
                if (ShiftRotate* e = tableEntry(*this, f, z))
                    *e = slices[size_t(z)];
    }
    // The slot entries and the display belong to the main thread: from another thread the whole
    // refresh is queued there, and dropped when the image is gone by then.
    BioImage* im = owner;
    auto refresh = [im] {
        im->deformCorrect.markStale();
        im->correctionChanged();
    };
    if (qvIsMainThread()) {
        refresh();
        return;
    }
    std::weak_ptr<int> alive = liveness;
    dispatch_async(dispatch_get_main_queue(), [alive, refresh] {
        if (alive.lock())
            refresh();
    });
}

void DC::setRotation(bool redraw, double a)
{
    rotateAboutViewCentre(a, 1.0);
    propagateAndRefresh();
    if (redraw && owner && qvIsMainThread())
        owner->redisplayFrame();
}

// ---- the pipeline ---------------------------------------------------------------------------

namespace {

struct Pipeline {
    DC& d;
    DC::ImgBufT& e;
    const DC::Param& r;
    BioImage& im;
    int64_t z;
    const unsigned char* p;      // the stored plane
    heapT<unsigned char>* w = nullptr;
    heapT<unsigned char> scratch;
    bool written = false;

    Pipeline(DC& state, DC::ImgBufT& entry, const DC::Param& request, BioImage& image, int64_t slice,
             const unsigned char* stored)
        : d(state), e(entry), r(request), im(image), z(slice), p(stored)
    {
    }

    // The source of the next step: the stored plane first, then a copy of the working plane.
    const unsigned char* source()
    {
        if (!written)
            return p;
        const auto& refused = DC::scratchRefused();
        if ((refused && refused()) || !sizePlane(scratch, r.planeBytes))
            return nullptr;
        std::memcpy(scratch.data(), w->data(), size_t(r.planeBytes));
        return scratch.data();
    }

    // The channel results cache of this request's kind.
    refsT<refsT<DC::ImgBufT>>& results() { return r.withoutBackground ? d.backgroundFrameSets : d.bufferSets; }

    bool frameFilterAndCrosstalk(int64_t k);
    bool zBatch(int64_t k);
    bool perRegionSteps();
};

// Filters (and with crosstalk correction unmixes) planes z … z + k − 1 of the request's frame
// into the channel results cache and copies plane z of the request's channel into w. False
// when that plane could not be made.
bool Pipeline::frameFilterAndCrosstalk(int64_t k)
{
    const int64_t channels = im.channelCount();
    const bool crosstalk = im.isSequenceImage() && r.unmix && channels >= 2;
    const bool batch = crosstalk || (zSlices(im) >= 2 && r.filterMode != 0);
    if (!batch) {
        {
            std::lock_guard<std::mutex> g(*d.lock);
            results().setCount(0);
        }
        if (r.filterMode == 0)
            return true;
        const unsigned char* s = source();
        if (!s)
            return false;
        // A mode or pixel type the filter does not know leaves the plane as it came.
        for (int64_t k2 = 0; k2 < im.subregionCount(); ++k2) {
            int64_t off = 0;
            rectT<int> rect;
            if (!regionInPlane(im, k2, r.planeBytes, &off, &rect))
                continue;
            if (!qvkernel::frameFilterRegion(im.pixelType, r.filterMode, s + off, w->data() + off, rect))
                std::memcpy(w->data() + off, s + off,
                            size_t(absExtent(rect.s.x) * absExtent(rect.s.y) * qvkernel::elementBytesOf(im.pixelType)));
        }
        written = true;
        return true;
    }
    const int64_t frames = im.storedFrameCount();
    if (r.frame < 0 || r.frame >= frames || r.channel < 0 || r.channel >= channels)
        return false;
    const int64_t unmixed = crosstalk ? std::min<int64_t>(channels, 3) : 0;
    const int32_t unmixChannels[3] = {0, 1, unmixed == 3 ? 2 : -1};
    const int type = im.pixelType;
    const CorrectionBackgroundSettings bgSettings =
        r.withoutBackground ? CorrectionBackgroundSettings() : correctionBackgroundSettings(im);
    // A background frame is read whole (sub-region 0 starts the plane) while no lock is held:
    // reading it runs this pipeline for its own frame (into the background frames' results),
    // which takes the lock itself.
    struct FrameBackgrounds {
        std::unique_ptr<CorrectedFrameBuf[]> bufs;
        int64_t n = 0;
        ~FrameBackgrounds()
        {
            for (int64_t i = 0; i < n; ++i)
                releaseCorrectedFrameBuf(bufs[size_t(i)]);
        }
    } frameBackgrounds;
    if (crosstalk && bgSettings.frameOn) {
        frameBackgrounds.n = std::max<int64_t>(1, k);
        frameBackgrounds.bufs = std::make_unique<CorrectedFrameBuf[]>(size_t(frameBackgrounds.n));
        const void* none[3] = {nullptr, nullptr, nullptr};
        for (int64_t i = 0; i < frameBackgrounds.n; ++i)
            prepareCorrectedFrameBuf(frameBackgrounds.bufs[size_t(i)], &im, bgSettings, r.frame, z + i, 0,
                                     unmixChannels, none, type);
    }
    {
        std::lock_guard<std::mutex> g(*d.lock);
        if (results().setCount(frames) != 0)
            return false;
        refsT<DC::ImgBufT>* list = results().elementAt(r.frame);
        if (!list || DC::resizeParams(*list, channels) != 0)
            return false;
        for (int64_t c = 0; c < channels; ++c) {
            if (!crosstalk && c != r.channel)
                continue;
            DC::Param t;
            t.owner = r.owner;
            t.frame = r.frame;
            t.channel = c;
            t.filterMode = r.filterMode;
            t.unmix = r.unmix;
            t.unmixMatrix = r.unmixMatrix;
            t.withoutBackground = r.withoutBackground;
            t.backgroundRoiKey = r.backgroundRoiKey;
            DC::ImgBufT* x = list->elementAt(c);
            if (!x->key.sameKey(t)) {
                x->key = t;
                x->planes.setCount(0);
            }
            x->planes.setCount(zSlices(im));
        }
    }
    const int64_t planeBytes = r.planeBytes;
    // One iteration per z slice; each holds the correction lock for its work, as the cache is
    // shared with every other reader of the image.
    qvkernel::parallelFor(std::max<int64_t>(1, k), [&](int64_t i) {
        const int64_t zz = z + i;
        std::lock_guard<std::mutex> g(*d.lock);
        refsT<DC::ImgBufT>* list = results().elementAt(r.frame);
        if (!list)
            return;
        auto planeOf = [&](int64_t c) -> heapT<unsigned char>* {
            DC::ImgBufT* x = list->elementAt(c);
            return x ? x->planes.elementAt(zz) : nullptr;
        };
        if (!crosstalk) {
            heapT<unsigned char>* out = planeOf(r.channel);
            if (!out || out->data())
                return;
            const auto* raw = static_cast<const unsigned char*>(im.rawDataPtr(r.frame, r.channel, zz));
            if (!raw || !sizePlane(*out, planeBytes))
                return;
            for (int64_t q = 0; q < im.subregionCount(); ++q) {
                int64_t off = 0;
                rectT<int> rect;
                if (!regionInPlane(im, q, planeBytes, &off, &rect))
                    continue;
                if (!qvkernel::frameFilterRegion(type, r.filterMode, raw + off, out->data() + off, rect))
                    std::memcpy(out->data() + off, raw + off,
                                size_t(absExtent(rect.s.x) * absExtent(rect.s.y) * qvkernel::elementBytesOf(type)));
            }
            return;
        }
        bool allThere = true;
        for (int64_t c = 0; c < unmixed; ++c) {
            heapT<unsigned char>* out = planeOf(c);
            allThere = allThere && out && out->data();
        }
        if (allThere)
            return;
        const unsigned char* in[3] = {nullptr, nullptr, nullptr};
        unsigned char* out[3] = {nullptr, nullptr, nullptr};
        heapT<unsigned char> filtered[3];
        for (int64_t c = 0; c < unmixed; ++c) {
            in[c] = static_cast<const unsigned char*>(im.rawDataPtr(r.frame, c, zz));
            heapT<unsigned char>* o = planeOf(c);
            if (!in[c] || !o || !sizePlane(*o, planeBytes)) {
                // Without every channel nothing is unmixed; planes already sized are emptied so
                // that no reader takes them for results.
                for (int64_t c2 = 0; c2 < unmixed; ++c2)
                    if (heapT<unsigned char>* o2 = planeOf(c2))
                        o2->resize(0);
                return;
            }
            out[c] = o->data();
            if (r.filterMode != 0 && sizePlane(filtered[c], planeBytes)) {
                for (int64_t q = 0; q < im.subregionCount(); ++q) {
                    int64_t off = 0;
                    rectT<int> rect;
                    if (!regionInPlane(im, q, planeBytes, &off, &rect))
                        continue;
                    if (!qvkernel::frameFilterRegion(type, r.filterMode, in[c] + off, filtered[c].data() + off, rect))
                        std::memcpy(filtered[c].data() + off, in[c] + off,
                                    size_t(absExtent(rect.s.x) * absExtent(rect.s.y) * qvkernel::elementBytesOf(type)));
                }
                in[c] = filtered[c].data();
            }
        }
        double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (r.unmixMatrix.count() >= 9 && r.unmixMatrix.data())
            std::copy(r.unmixMatrix.data(), r.unmixMatrix.data() + 9, m);
        const int eb = qvkernel::elementBytesOf(type);
        for (int64_t q = 0; q < im.subregionCount(); ++q) {
            int64_t off = 0;
            rectT<int> rect;
            if (!regionInPlane(im, q, planeBytes, &off, &rect) || eb == 0)
                continue;
            const int64_t pixels = absExtent(rect.s.x) * absExtent(rect.s.y);
            // The region's backgrounds: a background plane read above starts at the plane's
            // start, one prepared here at the region's. (The ROI mean takes the planes' starts.)
            CorrectedFrameBuf buf;
            const CorrectedFrameBuf* from = &buf;
            int64_t planeOffset = 0;
            if (frameBackgrounds.n > 0) {
                from = &frameBackgrounds.bufs[size_t(i)];
                planeOffset = off;
            } else {
                const void* data[3] = {in[0], in[1], in[2]};
                prepareCorrectedFrameBuf(buf, &im, bgSettings, r.frame, zz, q, unmixChannels, data, type);
            }
            qvkernel::ChannelBackground bg[3];
            for (int c = 0; c < 3; ++c) {
                bg[c].plane = from->block[c].background
                                  ? static_cast<const unsigned char*>(from->block[c].background) + planeOffset
                                  : nullptr;
                bg[c].value = from->block[c].backgroundValue;
            }
            const bool done = qvkernel::withSampleType(type, [&](auto* tag) {
                using T = std::remove_pointer_t<decltype(tag)>;
                const T* ti[3] = {reinterpret_cast<const T*>(in[0]), reinterpret_cast<const T*>(in[1]),
                                  reinterpret_cast<const T*>(in[2])};
                T* to[3] = {reinterpret_cast<T*>(out[0]), reinterpret_cast<T*>(out[1]), reinterpret_cast<T*>(out[2])};
                if (!qvkernel::crosstalkUnmix<T>(ti, to, int(unmixed), off / eb, bg, pixels, m)) {
                    // A singular matrix unmixes nothing: each channel passes as it came.
                    for (int64_t c = 0; c < unmixed; ++c)
                        std::memcpy(out[c] + off, in[c] + off, size_t(pixels * eb));
                    reportUnmixFailure(d);
                }
            });
            if (!done)
                for (int64_t c = 0; c < unmixed; ++c)
                    std::memcpy(out[c] + off, in[c] + off, size_t(pixels * eb));
            releaseCorrectedFrameBuf(buf);
        }
    });
    std::lock_guard<std::mutex> g(*d.lock);
    refsT<DC::ImgBufT>* list = results().elementAt(r.frame);
    DC::ImgBufT* x = list ? list->elementAt(r.channel) : nullptr;
    heapT<unsigned char>* b = x ? x->planes.elementAt(z) : nullptr;
    // A cache plane that could not be made is never handed out: the caller gets the stored one.
    if (!b || !b->data() || b->count() != r.planeBytes)
        return false;
    std::memcpy(w->data(), b->data(), size_t(r.planeBytes));
    written = true;
    return true;
}

// Combines planes z … z + k − 1 into w, with their depth gains and drift shifts.
bool Pipeline::zBatch(int64_t k)
{
    std::lock_guard<std::mutex> g(*d.lock);
    std::vector<float> gains;
    if (r.depthLength != 0)
        for (int64_t i = 0; i < k; ++i)
            gains.push_back(std::exp(float(z + i) / r.depthLength));
    std::vector<const void*> planes(size_t(k), nullptr);
    refsT<DC::ImgBufT>* list = results().count() > 0 ? results().elementAt(r.frame) : nullptr;
    for (int64_t i = 0; i < k; ++i) {
        if (results().count() > 0) {
            DC::ImgBufT* x = list ? list->elementAt(r.channel) : nullptr;
            heapT<unsigned char>* b = x ? x->planes.elementAt(z + i) : nullptr;
            planes[size_t(i)] = b && b->count() == r.planeBytes ? b->data() : nullptr;
        } else {
            planes[size_t(i)] = im.rawDataPtr(r.frame, r.channel, z + i);
        }
        if (!planes[size_t(i)])
            return false;
    }
    std::vector<int32_t> shifts;
    const bool sev = several(im);
    if ((sev && d.hasTable()) || (!sev && globalShiftSet(d))) {
        const int64_t width = absExtent(im.subregionRect(0).s.x);
        bool any = false;
        for (int64_t i = 0; i < k; ++i) {
            DC::ShiftRotate rec;
            if (!d.hasTable() || !sev)
                rec = {d.dx, d.dy, d.angle};
            else if (const DC::ShiftRotate* t = tableEntry(d, r.frame, z + i))
                rec = *t;
            else
                rec = {r.dx, r.dy, r.angle};  // outside the table: not shifted
            const int64_t sy = saturatingTrunc<int32_t>(rec.dy - r.dy), sx = saturatingTrunc<int32_t>(rec.dx - r.dx);
            const int32_t s = saturatingTrunc<int32_t>(double(sy) * double(width) + double(sx));
            shifts.push_back(s);
            any = any || s != 0;
        }
        if (!any)
            shifts.clear();
    }
    const int64_t pixels = im.imageTotalPixelCount();
    const bool average = r.zAverageN >= 2;
    const bool ok = qvkernel::withSampleType(im.pixelType, [&](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        std::vector<const T*> tp(planes.size());
        for (size_t i = 0; i < planes.size(); ++i)
            tp[i] = static_cast<const T*>(planes[i]);
        T* dest = reinterpret_cast<T*>(w->data());
        const float* gp = gains.empty() ? nullptr : gains.data();
        const int32_t* sp = shifts.empty() ? nullptr : shifts.data();
        if (average)
            qvkernel::averagePlanes<T>(tp.data(), dest, pixels, k, gp, sp, r.depthOffset);
        else
            qvkernel::maxOfPlanes<T>(tp.data(), dest, pixels, k, gp, sp, r.depthOffset);
    });
    if (!ok)
        return false;
    written = true;
    return true;
}

// Mirror, shift and rotation, outlier replacement and line averaging, sub-region by sub-region.
bool Pipeline::perRegionSteps()
{
    const int type = im.pixelType;
    const int64_t regions = im.subregionCount();
    auto eachRegion = [&](auto&& step) -> bool {
        const unsigned char* s = source();
        if (!s)
            return false;
        // A region the step leaves alone keeps the source's pixels.
        if (written)
            std::memcpy(w->data(), s, size_t(r.planeBytes));
        else
            std::memcpy(w->data(), p, size_t(r.planeBytes));
        for (int64_t k = 0; k < regions; ++k) {
            int64_t off = 0;
            rectT<int> rect;
            if (regionInPlane(im, k, r.planeBytes, &off, &rect) && rect.s.x != 0 && rect.s.y != 0)
                step(s + off, w->data() + off, rect);
        }
        written = true;
        return true;
    };
    if (r.mirror && !eachRegion([&](const unsigned char* s, unsigned char* o, const rectT<int>& rect) {
            qvkernel::mirrorRows(type, s, o, rect);
        }))
        return false;
    const bool sev = several(im);
    if ((sev && d.hasTable()) || (!sev && globalShiftSet(d)) || r.dx != 0 || r.dy != 0 || r.angle != 0) {
        // Every sub-region turns about the frame's origin, the point the rotation about the view
        // centre is reckoned from (rotateAboutViewCentre): the sub-regions of a frame turn as one,
        // each the part of the frame it shows. (Turned about a point of its own, a sub-region away
        // from the origin was moved off the view centre by the turn.)
        if (!eachRegion([&](const unsigned char* s, unsigned char* o, const rectT<int>& rect) {
                qvkernel::shiftRotate(type, s, o, rect, vec2<double>(0, 0), vec2<double>(r.dx, r.dy), r.angle);
            }))
            return false;
    }
    if (r.outlierRadius > 0 &&
        !eachRegion([&](const unsigned char* s, unsigned char* o, const rectT<int>& rect) {
            qvkernel::outlierMedian(type, s, o, rect, r.outlierRadius, double(r.outlierThreshold));
        }))
        return false;
    if (r.lineAverageN >= 2 &&
        !eachRegion([&](const unsigned char* s, unsigned char* o, const rectT<int>& rect) {
            qvkernel::averageLines(type, s, o, rect, r.lineAverageN);
        }))
        return false;
    return true;
}

} // namespace

// Photon-counting images with lifetime data show, while the lifetime range is narrowed, only
// the photons inside it: every stored frame is gated once into buffer 0 of the entry, reused
// until the gate changes. Without lifetime data, with the whole range, or when the copy cannot
// be had, the stored plane serves.
static const void* flimGated(DC::ImgBufT& e, BioImage& im, const unsigned char* p)
{
    qvkernel::PhotonData photons;
    int32_t low = 0, high = 4095;
    if (im.flim)
        im.flim->gate(&low, &high);
    if (!im.flim || (low <= 0 && high >= 4095) || !im.flim->photonData(&photons)) {
        // The key's bounds are reset, so the copy gated for an earlier range goes as well: kept,
        // it would pass for the copy of a gate 0 … 0.
        e.key.flimGateLow = e.key.flimGateHigh = 0;
        emptyPlanes(e);
        return p;
    }
    const auto* start = static_cast<const unsigned char*>(im.rawDataPtr(0, 0, 0));
    const int eb = qvkernel::elementBytesOf(im.pixelType);
    int64_t n = 0, bytes = 0;
    if (!start || eb == 0 ||
        __builtin_mul_overflow(im.storedFrameCount(), std::max<int64_t>(1, im.channelCount()), &n) ||
        __builtin_mul_overflow(n, std::max<int64_t>(1, im.zCount), &n) ||
        __builtin_mul_overflow(n, im.imageTotalPixelCount(), &n) || __builtin_mul_overflow(n, int64_t(eb), &bytes) ||
        p < start || p - start >= bytes)
        return p;
    heapT<unsigned char>* copy = e.planes.count() >= 1 ? e.planes.elementAt(0) : nullptr;
    const bool cached = copy && copy->data() && copy->count() == bytes && e.key.flimGateLow == low &&
                        e.key.flimGateHigh == high && e.key.owner == &im;
    if (!cached) {
        e.key.owner = &im;
        if (e.planes.setCount(1) != 0 || !(copy = e.planes.elementAt(0)) || !sizePlane(*copy, bytes)) {
            e.key.flimGateLow = e.key.flimGateHigh = 0;
            return p; // no gated copy: the stored counts, never an unfilled buffer
        }
        photons.gateLow = low;
        photons.gateHigh = high;
        qvkernel::withSampleType(im.pixelType, [&](auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            qvkernel::flimGateFrame<T>(reinterpret_cast<const T*>(start), reinterpret_cast<T*>(copy->data()), photons, n);
        });
        e.key.flimGateLow = low;
        e.key.flimGateHigh = high;
        im.flim->gateApplied();
    }
    return copy->data() + (p - start);
}

const void* DC::correctFrame(ImgBufT& e, const Param& r, int64_t z)
{
    BioImage* im = r.owner;
    if (!im)
        return nullptr;
    const auto* p = static_cast<const unsigned char*>(im->rawDataPtr(r.frame, r.channel, z));
    if (!p)
        return nullptr;
    // A plane in a slot that other readers reuse is read from the entry's own copy.
    if (r.planeBytes > 0 && im->copyPlaneFromSharedSlot(r.frame, r.channel, z, e.heldPlane, r.planeBytes))
        p = e.heldPlane.data();
    if (im->stored.sparsePixN > 0)
        return flimGated(e, *im, p);
    if (!e.stale && z < e.planes.count() && e.key.sameKey(r)) {
        const heapT<unsigned char>* b = e.planes.elementAt(z);
        if (b && b->data() && b->count() == r.planeBytes)
            return b->data();
    }
    if (!needsCorrection(r, z))
        return p;
    if (!e.key.sameKey(r))
        emptyPlanes(e);
    e.key = r;
    e.stale = 0;
    // From here on a call that ends early leaves the entry stale: its key already names the
    // request while its plane holds a partial result.
    auto storedPlane = [&]() -> const void* {
        e.stale = 1;
        return p;
    };
    const int64_t zN = zSlices(*im);
    if (r.planeBytes <= 0 || e.planes.setCount(zN) != 0 || z >= e.planes.count())
        return storedPlane();
    Pipeline pl{*this, e, r, *im, z, p};
    pl.w = e.planes.elementAt(z);
    if (!pl.w || !sizePlane(*pl.w, r.planeBytes))
        return storedPlane();
    const int64_t k = std::min(std::max(r.zAverageN, r.zMaxN), zN - z);
    if (k >= 2)
        for (int64_t i = 0; i < k; ++i)
            im->rawDataPtr(r.frame, r.channel, z + i);
    if (!pl.frameFilterAndCrosstalk(k))
        return storedPlane();
    if (k >= 2) {
        if (!pl.zBatch(k))
            return storedPlane();
    } else {
        double gain = 0, offset = 0;
        bool single = false;
        if (z > 0 && r.depthLength != 0) {
            gain = std::exp(double(z) / double(r.depthLength));
            offset = r.depthOffset;
            single = true;
        } else if (r.bleachTau != 0 && im->storedFrameCount() >= 1) {
            gain = std::exp(double(r.frame) / double(r.bleachTau));
            offset = r.bleachOffset;
            single = true;
        }
        if (single) {
            const unsigned char* s = pl.source();
            if (!s)
                return storedPlane();
            qvkernel::gainAboveOffset(im->pixelType, s, pl.w->data(), im->imageTotalPixelCount(), gain, offset,
                                      ImageBaseDtype::minValue(im->pixelType), ImageBaseDtype::maxValue(im->pixelType));
            pl.written = true;
        }
    }
    if (!pl.perRegionSteps())
        return storedPlane();
    // Nothing written (depth attenuation of slice 0, crosstalk without channels to unmix): the
    // plane buffer holds nothing worth serving again.
    if (!pl.written)
        return storedPlane();
    return pl.w->data();
}

// ---- access -----------------------------------------------------------------------------------

const void* BioImage::frameData(int64_t frame, int64_t channel, int64_t subregion, int64_t z, int64_t slot,
                                bool skipFilter, DeformCorrectT::ImgBufT* entry)
{
    if (subregion < 0 || subregion >= subregionCount())
        return nullptr;
    if (z < 0)
        z = currentZ(*this);
    if (!entry) {
        if (slot < 0 || slot > kMaxSlot)
            return nullptr;
        while (deformCorrect.buffers.count() <= slot)
            if (!DeformCorrectT::appendParam(deformCorrect.buffers))
                break;
        entry = deformCorrect.buffers.elementAt(slot);
        if (!entry)
            return nullptr;
    }
    DeformCorrectT::Param r;
    DeformCorrectT::setupParam(r, this, frame, z, channel, skipFilter ? 0 : correction.filterMode);
    const auto* p = static_cast<const unsigned char*>(deformCorrect.correctFrame(*entry, r, z));
    if (!p)
        return nullptr;
    // A layout whose sub-regions lie beyond the plane points nowhere.
    const int64_t off = subregionByteOffset(subregion);
    if (off < 0 || off > r.planeBytes)
        return nullptr;
    return p + off;
}

int64_t BioImage::subregionByteOffset(int64_t k) const
{
    if (k <= 0)
        return 0;
    k = std::min(k, subregionCount());
    int64_t sum = 0;
    if (stored.sparsePixN > 0) {
        sum = int64_t(stored.sparsePixN);
    } else {
        for (int64_t i = k - 1; i >= 0; --i) {
            const rectT<int> r = subregionRect(i);
            if (__builtin_add_overflow(sum, absExtent(r.s.x) * absExtent(r.s.y), &sum))
                return INT64_MAX;   // beyond any plane: callers' bounds checks refuse it
        }
    }
    int64_t bytes = 0;
    return __builtin_mul_overflow(sum, int64_t(qvkernel::elementBytesOf(pixelType)), &bytes) ? INT64_MAX : bytes;
}

int64_t BioImage::zSliceByteSize(int64_t f) const
{
    if (f < 0)
        f = currentFrame;
    // The leading extra frames (dark, background, extra 1 and 2) hold one plane each, except the
    // dark frame, which holds every channel; so do the regular frames. A frame past the last
    // holds one.
    const int64_t leading = std::popcount(unsigned(stored.frameLayoutFlags & 0x1D));
    const bool dark = (stored.frameLayoutFlags & 1) != 0;
    const bool onePlane = f >= storedFrameCount() || (f < leading && !(dark && f == 0));
    const int64_t planes = onePlane ? 1 : std::max<int64_t>(1, channelCount());
    int64_t bytes = 0;
    if (__builtin_mul_overflow(imageTotalPixelCount(), planes, &bytes) ||
        __builtin_mul_overflow(bytes, int64_t(qvkernel::elementBytesOf(pixelType)), &bytes))
        return INT64_MAX;
    return bytes;
}

statusT BioImage::averageFrames(int32_t subregion, int64_t first, int64_t count, heapT<float>& out, int32_t channel)
{
    const int64_t frames = storedFrameCount();
    if (frames < 1 || !rawDataPtr(0, 0, 0))
        return kErrGeneral;
    if (subregion < 0 || subregion >= subregionCount() || channel < 0 || channel >= channelCount())
        return kErrGeneral;
    const int64_t lo = std::clamp<int64_t>(first, 0, frames - 1);
    // The last frame counts from the first one as clipped.
    int64_t end = 0;
    if (__builtin_add_overflow(lo, count, &end))
        end = count > 0 ? INT64_MAX : INT64_MIN;
    const int64_t hi = std::clamp<int64_t>(end == INT64_MIN ? end : end - 1, 0, frames - 1);
    if (lo > hi)
        return kErrGeneral;
    const rectT<int> rect = subregionRect(subregion);
    const int64_t pixels = absExtent(rect.s.x) * absExtent(rect.s.y);
    const int eb = qvkernel::elementBytesOf(pixelType);
    int64_t regionEnd = 0, planeEnd = 0;
    if (__builtin_mul_overflow(pixels, int64_t(eb), &regionEnd) ||
        __builtin_add_overflow(regionEnd, subregionByteOffset(subregion), &regionEnd) ||
        __builtin_mul_overflow(imageTotalPixelCount(), int64_t(eb), &planeEnd) || regionEnd > planeEnd)
        return kErrGeneral;
    int64_t marks = 0;
    const uint8_t* table = frameTable(0, &marks);
    auto excluded = [&](int64_t f) { return table && f < marks && table[f * 8] != 0; };
    int64_t included = 0;
    for (int64_t f = lo; f <= hi; ++f)
        included += excluded(f) ? 0 : 1;
    if (out.count() != pixels) {
        out.resize(0);
        if (pixels > 0 && (out.resize(pixels, false) != 0 || !out.data()))
            return kErrNoMemory;
    }
    if (pixels == 0)
        return 0;
    // Every frame excluded: nothing contributes, and the mean reads as 0 everywhere.
    float* o = out.data();
    std::fill(o, o + pixels, 0.0f);
    if (included == 0)
        return 0;
    const float wgt = float(1.0 / double(included));
    const int64_t z = currentZ(*this);
    for (int64_t f = lo; f <= hi; ++f) {
        if (excluded(f))
            continue;
        const void* src = frameData(f, channel, subregion, z, channel, false, nullptr);
        if (!src)
            continue;
        qvkernel::withSampleType(pixelType, [&](auto* tag) {
            using T = std::remove_pointer_t<decltype(tag)>;
            const T* s = static_cast<const T*>(src);
            for (int64_t i = 0; i < pixels; ++i)
                o[i] += float(s[i]) * wgt;
        });
    }
    return 0;
}

// ---- background records -------------------------------------------------------------------------

CorrectionBackgroundSettings correctionBackgroundSettings(const BioImage& im)
{
    CorrectionBackgroundSettings s;
    s.roiOn = im.backgroundFromLastRoi();
    s.fixedOn = im.stored.fixedBackgroundOn;
    for (int c = 0; c < 3; ++c)
        s.fixedValue[c] = im.fixedBackgroundValue(c);
    // The background frame (switch B) serves only while neither the ROI nor the fixed values do:
    // the dark frame when the image has one, else its first ordinary frame.
    s.frameOn = im.stored.backgroundSwitchB && !s.roiOn && !s.fixedOn;
    int64_t first = 0;
    im.ratio.dataFrameWindow(&first, nullptr);
    s.backgroundFrame = (im.stored.frameLayoutFlags & 0x1) ? 0 : first;
    return s;
}

// Plane (frame, channel, z) of sub-region `subregion` corrected as frameData corrects it, into
// `entry`, but read as a background frame: its own crosstalk correction subtracts nothing, so
// that reading it never asks for the background frame again.
static const void* backgroundFramePlane(BioImage& im, int64_t frame, int64_t channel, int64_t subregion, int64_t z,
                                        DC::ImgBufT& entry)
{
    if (subregion < 0 || subregion >= im.subregionCount())
        return nullptr;
    DC::Param r;
    DC::setupParam(r, &im, frame, z, channel, im.correction.filterMode);
    r.withoutBackground = 1;
    const auto* p = static_cast<const unsigned char*>(im.deformCorrect.correctFrame(entry, r, z));
    const int64_t off = im.subregionByteOffset(subregion);
    if (!p || off < 0 || off > r.planeBytes)
        return nullptr;
    return p + off;
}

void prepareCorrectedFrameBuf(CorrectedFrameBuf& buf, BioImage* image, const CorrectionBackgroundSettings& settings,
                              int64_t frame, int64_t z, int64_t subregion, const int32_t channels[3],
                              const void* const data[3], int pixelType)
{
    const int64_t n = image ? image->channelCount() : 0;
    for (int b = 0; b < 3; ++b) {
        CorrectedFrameBuf::Block& k = buf.block[b];
        k.channel = channels[b];
        k.data = data[b];
        k.pixelType = pixelType;
        k.background = nullptr;
        k.backgroundValue = 0;
    }
    auto valid = [&](int b) { return buf.block[b].channel >= 0 && buf.block[b].channel < n; };
    if (settings.roiOn && image) {
        // The ROI background applies only while the image has a ROI; without one the next
        // source decides.
        bool measured = false;
        for (int b = 0; b < 3; ++b) {
            double mean = 0;
            if (valid(b) && image->backgroundRoiMean(frame, buf.block[b].channel, subregion, buf.block[b].data,
                                                     buf.block[b].pixelType, &mean)) {
                buf.block[b].backgroundValue = double(float(mean));
                measured = true;
            }
        }
        if (measured)
            return;
    }
    // The image keeps fixed values for its first three channels (the background dialog's three
    // fields); a further channel has none to subtract, as its time courses subtract none.
    auto fixedValue = [&](int64_t c) { return c >= 0 && c < 3 ? settings.fixedValue[c] : 0.0; };
    if (settings.fixedOn) {
        for (int b = 0; b < 3; ++b)
            if (valid(b))
                buf.block[b].backgroundValue = fixedValue(buf.block[b].channel);
        // An empty second block takes the partner channel's value, the one a ratio divides by:
        // the other channel of a two-wavelength image, the first one's own of a one-channel
        // image without F2 frames. Without a first channel there is no partner.
        if (!valid(1) && valid(0) && image) {
            const int32_t p = buf.block[0].channel, other = p == 0 ? 1 : p;
            const bool f2Frames = image->stored.firstF2 || image->stored.lastF2 != 0;
            const bool secondAsked = buf.block[1].channel >= 0;
            const int32_t m = image->ratio.ratioMode;
            // Ratio mode 0 and the ratios of two wavelengths take the other channel (the image
            // is its own reference image, and from here on it has F2 frames or channels to spare).
            int32_t q = other;
            if (!f2Frames && n == 1)
                q = p;
            else if (m >= 1 && m <= 3)
                q = secondAsked ? other : p;
            buf.block[1].backgroundValue = fixedValue(q);
        }
        return;
    }
    if (settings.frameOn && image) {
        // The dark frame holds its planes in channel 0; an ordinary frame gives each channel its own.
        int64_t lo = 0, hi = -1;
        image->ratio.dataFrameWindow(&lo, &hi);
        const int64_t g = settings.backgroundFrame;
        const bool ordinary = g >= lo && g <= hi;
        for (int b = 0; b < 3; ++b)
            if (valid(b))
                buf.block[b].background =
                    backgroundFramePlane(*image, g, ordinary ? buf.block[b].channel : 0, subregion, z, buf.block[b].entry);
        for (int b = 1; b < 3; ++b)
            if (valid(0) && !valid(b))
                buf.block[b].background = buf.block[0].background;
    }
}

void releaseCorrectedFrameBuf(CorrectedFrameBuf& buf)
{
    for (int b = 2; b >= 0; --b) {
        buf.block[b].entry.planes.setCount(0);
        buf.block[b].entry.key.unmixMatrix.resize(0);
        buf.block[b].background = nullptr;
    }
}
