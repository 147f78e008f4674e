#include "sequence/core/SeqImageOnDisk.h"

#include "image/core/magnificationSteps.h"

#include "sequence/core/PictureBitmap.h"
#include "image/core/displayModes.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

bool SeqImageOnDisk::keepOnDiskOption = false;

SeqImageOnDisk::SeqImageOnDisk()
{
    fullRect = rectT<int>(0, 0, 0, 0);
    for (DispLutRecord& r : dispLut)
        resetRecordToType(r, dtype);
    curDispRecord = &dispLut[0];
}

SeqImageOnDisk::~SeqImageOnDisk()
{
    // A computation still reading the frames on another thread ends first.
    frameWork.waitUntilIdle();
    // The trackers read the frames and draw over them: they go first.
    closeTrackers();
    trackerMessage = nullptr;
    // A packet still loading in the background writes into the frames: it ends before they go.
    packetSource.reset();
    detachOverlay(&overlayLink);
    detachRecord(&seqLink);
}

size_t SeqImageOnDisk::pixelTypeBytes(int type) { return size_t(ImageBaseDtype::elementBytes(type)); }

size_t SeqImageOnDisk::bytesPerPixel(int type)
{
    const size_t n = pixelTypeBytes(type);
    return n ? n : 2;
}

int64_t SeqImageOnDisk::pixelsPerFrame() const
{
    if (isSparse())
        return int64_t(stored.sparsePixN);
    // A plane holds its sub-regions one after another. Sizes come from stored records: the sum
    // is kept below what a byte count of any pixel type can hold, so a damaged layout asks for
    // an allocation that fails instead of one that wraps into a small buffer.
    constexpr int64_t kCap = std::numeric_limits<int64_t>::max() / 8;
    const int64_t n = subregionCount();
    if (isTiledLayout()) {
        const rectT<int> t = subregionRect(0);
        int64_t sum = 0;
        if (__builtin_mul_overflow(n, int64_t(t.s.x) * int64_t(t.s.y), &sum) || sum > kCap)
            return kCap;
        return sum;
    }
    int64_t sum = 0;
    for (int64_t k = 0; k < n; ++k) {
        const rectT<int> r = subregionRect(k);
        sum += std::abs(int64_t(r.s.x)) * std::abs(int64_t(r.s.y));
        if (sum > kCap)
            return kCap;
    }
    return sum;
}

bool SeqImageOnDisk::isTiledLayout() const
{
    return stored.tiled && (stored.tileColumns != 0 || stored.tileRows != 0) && !subRects.empty() && !isSparse();
}

TileLayout SeqImageOnDisk::tileLayout() const
{
    TileLayout t;
    if (!isTiledLayout())
        return t;
    const rectT<int> first = subregionRect(0);
    t.nx = std::max(0, stored.tileColumns);
    t.ny = std::max(0, stored.tileRows);
    t.w = first.s.x;
    t.h = first.s.y;
    t.gapX = stored.tileOverlapX;
    t.gapY = stored.tileOverlapY;
    t.binX = std::max(1, binning.x);
    t.binY = std::max(1, binning.y);
    return t;
}

void SeqImageOnDisk::fitFrameToTiles()
{
    const TileLayout t = tileLayout();
    if (t.nx <= 0 || t.ny <= 0 || int64_t(t.nx) * t.ny > kMaxRenderedTiles)
        return;
    // Tiles step by their size less the overlap (binned pixels), as subregionRect places them;
    // the mosaic ends with the last tile's far edge. Overlaps wider than a tile leave one tile;
    // wide gaps between tiles stop at 32,767 sensor pixels a side, the largest frame the stored
    // record holds.
    auto extent = [](int64_t count, int64_t size, int64_t step, int64_t bin) {
        const int64_t binned = std::max(size, (count - 1) * step + size);
        return int(std::clamp<int64_t>(binned * bin, 0, INT16_MAX));
    };
    fullRect = rectT<int>(0, 0, extent(t.nx, t.w, int64_t(t.w) - t.gapX / t.binX, t.binX),
                          extent(t.ny, t.h, int64_t(t.h) - t.gapY / t.binY, t.binY));
}

int64_t SeqImageOnDisk::subregionCount() const
{
    if (isTiledLayout())
        // A grid with a count of 0 or below has no tiles (and nothing to divide a tile index by).
        return stored.tileColumns > 0 && stored.tileRows > 0 ? int64_t(stored.tileColumns) * stored.tileRows : 0;
    if (!isSparse() && usesSubRectList())
        return int64_t(subRects.size());
    return 1;
}

bool SeqImageOnDisk::usesSubRectList() const
{
    if (subRects.size() >= 2)
        return true;
    if (subRects.empty())
        return false;
    // Compared in binned pixels: a frame that is no multiple of the binning keeps its odd pixels,
    // its one rectangle loses them when the binning changes.
    const int64_t bx = std::max(1, binning.x), by = std::max(1, binning.y);
    const rectT<int>& r = subRects.front();
    return std::abs(int64_t(r.s.x)) / bx != std::abs(int64_t(fullRect.s.x)) / bx ||
           std::abs(int64_t(r.s.y)) / by != std::abs(int64_t(fullRect.s.y)) / by;
}

int64_t SeqImageOnDisk::subregionPixels(int64_t k) const
{
    if (k < 0 || k >= subregionCount())
        return 0;
    if (isSparse())
        return int64_t(stored.sparsePixN);
    const rectT<int> r = subregionRect(k);
    return std::abs(int64_t(r.s.x)) * std::abs(int64_t(r.s.y));
}

const void* SeqImageOnDisk::regionData(int64_t frame, int64_t channel, int64_t z, int64_t region)
{
    const auto* plane = static_cast<const uint8_t*>(rawDataPtr(frame, channel, z));
    if (!plane || region < 0 || region >= subregionCount())
        return nullptr;
    const int64_t offset = subregionByteOffset(region);
    const int64_t bytes = subregionPixels(region) * int64_t(bytesPerPixel(pixelType));
    if (offset < 0 || offset > int64_t(planeBytes()) - bytes)
        return nullptr;
    return plane + offset;
}

const void* SeqImageOnDisk::shownData(int64_t frame, int64_t channel, int64_t z, int64_t region, int64_t slot)
{
    if (region < 0 || region >= subregionCount())
        return nullptr;
    const auto* p = static_cast<const uint8_t*>(frameData(frame, channel, region, z, slot, false, nullptr));
    if (!p)
        return nullptr;
    // The sub-region lies wholly inside its plane, as the stored reads require.
    const int64_t offset = subregionByteOffset(region);
    const int64_t bytes = subregionPixels(region) * int64_t(bytesPerPixel(pixelType));
    if (offset < 0 || offset > int64_t(planeBytes()) - bytes)
        return nullptr;
    return p;
}

size_t SeqImageOnDisk::planeBytes() const { return size_t(pixelsPerFrame()) * bytesPerPixel(pixelType); }

void SeqImageOnDisk::FrameArrival::set(int64_t count)
{
    {
        std::lock_guard<std::mutex> l(lock);
        ready.store(count, std::memory_order_release);
    }
    arrived.notify_all();
}

void SeqImageOnDisk::FrameArrival::waitFor(int64_t frame)
{
    if (frame < ready.load(std::memory_order_acquire))
        return;
    if (onWait)
        onWait(frame);
    std::unique_lock<std::mutex> l(lock);
    arrived.wait(l, [&] { return frame < ready.load(std::memory_order_acquire); });
}

bool SeqImageOnDisk::OnDemandSlot::fetch(int64_t wanted, const std::function<bool()>& read)
{
    std::lock_guard<std::mutex> l(lock);
    if (frame == wanted)
        return true;
    frame = -1;
    if (!read())
        return false;
    frame = wanted;
    return true;
}

void SeqImageOnDisk::OnDemandSlot::reset()
{
    std::lock_guard<std::mutex> l(lock);
    frame = -1;
}

int64_t SeqImageOnDisk::OnDemandSlot::held()
{
    std::lock_guard<std::mutex> l(lock);
    return frame;
}

int64_t SeqImageOnDisk::onDiskLeadingFrames() const { return leadingExtraFrames() + (stored.firstF2 ? 1 : 0); }

statusT SeqImageOnDisk::prepareOnDiskBuffer()
{
    const int64_t held = onDiskLeadingFrames() + 2 + (hasTrailingFrame() ? 1 : 0);
    int64_t bytes = 0;
    if (__builtin_mul_overflow(frameByteSize(0), held, &bytes) || bytes < 0)
        return kErrNoMemory;
    frameWork.waitUntilIdle();
    data.resize(0, false);
    if (bytes > 0 && data.resize(bytes, true) != 0)
        return kErrNoMemory;
    currentFrame = std::clamp<int64_t>(currentFrame, 0, frameCount - 1);
    setOnDiskFrameReader(nullptr);
    onDemandSlot.reset();
    leadingFramesLoaded = false;
    isOnDisk = true;
    return 0;
}

void SeqImageOnDisk::setOnDiskFrameReader(std::function<bool(int64_t frame, void* destination)> reader)
{
    std::lock_guard<std::mutex> l(onDemandSlot.lock);
    onDiskFrameReader_ = std::move(reader);
}

void SeqImageOnDisk::endOnDiskMode()
{
    setOnDiskFrameReader(nullptr);
    onDemandSlot.reset();
    isOnDisk = false;
    leadingFramesLoaded = false;
}

void* SeqImageOnDisk::rawDataPtr(int64_t frame, int64_t channel, int64_t z)
{
    if (frame >= 0)
        frameArrival.waitFor(frame);
    return storedDataPtr(frame, channel, z);
}

void SeqImageOnDisk::setPixelAspectRatio(double ratio)
{
    if (!(ratio > 0) || !std::isfinite(ratio))
        return;
    pixelAspectRatio = ratio;
    // The window draws a binned pixel yRatio percent as high as it is wide; a ratio beyond what
    // the percentage holds keeps the scale there is.
    const double percent = std::round(ratio * 100.0);
    if (percent >= 1 && percent <= 32767)
        stored.yRatio = int16_t(percent);
}

bool SeqImageOnDisk::copyPlaneFromSharedSlot(int64_t frame, int64_t channel, int64_t z,
                                             heapT<unsigned char>& destination, int64_t bytes)
{
    if (!isOnDisk || !data.data() || frame < 0 || channel < 0 || z < 0 || frame >= frameCount || channel >= chanN ||
        z >= zCount || bytes <= 0)
        return false;
    const int64_t L = onDiskLeadingFrames();
    if (frame <= L || (hasTrailingFrame() && frame == frameCount - 1))
        return false;
    const int64_t frameBytes = frameByteSize(frame);
    const int64_t inFrame = (z * chanN + channel) * int64_t(planeBytes());
    if (inFrame + bytes > frameBytes || (L + 2) * frameBytes > int64_t(data.count()))
        return false;
    if (destination.resize(bytes, false) != 0 || !destination.data())
        return false;
    std::lock_guard<std::mutex> l(onDemandSlot.lock);
    uint8_t* slot = data.data() + (L + 1) * frameBytes;
    // As storedDataPtr reads it: a frame that could not be read shows what the slot has; once the
    // file is closed the first regular frame stands for the others.
    const uint8_t* from = slot;
    if (!onDiskFrameReader_) {
        from = data.data() + L * frameBytes;
    } else if (onDemandSlot.frame != frame) {
        onDemandSlot.frame = -1;
        if (onDiskFrameReader_(frame, slot))
            onDemandSlot.frame = frame;
    }
    std::memcpy(destination.data(), from + inFrame, size_t(bytes));
    return true;
}

void* SeqImageOnDisk::storedDataPtr(int64_t frame, int64_t channel, int64_t z)
{
    if (isOnDisk) {
        if (!data.data() || frame < 0 || channel < 0 || z < 0 || frame >= frameCount || channel >= chanN || z >= zCount)
            return nullptr;
        const int64_t L = onDiskLeadingFrames();
        const int64_t bytes = frameByteSize(frame);
        int64_t at = frame;   // the frame's place in the buffer
        if (frame > L) {
            if (hasTrailingFrame() && frame == frameCount - 1) {
                at = L + 2;
            } else {
                uint8_t* slot = data.data() + (L + 1) * bytes;
                bool closed = false;
                // A frame that could not be read is not reported; the slot shows what it has.
                onDemandSlot.fetch(frame, [&] {
                    closed = !onDiskFrameReader_;
                    return !closed && onDiskFrameReader_(frame, slot);
                });
                // The file closed: the first regular frame stands for the others.
                at = closed ? L : L + 1;
            }
        }
        const int64_t offset = at * bytes + (z * chanN + channel) * int64_t(planeBytes());
        if (offset + int64_t(planeBytes()) > int64_t(data.count()))
            return nullptr;
        return data.data() + offset;
    }
    if (!data.data() || frame < 0 || channel < 0 || z < 0 || frame >= frameCount || channel >= chanN || z >= zCount)
        return nullptr;
    // The counts come from stored records: the plane index is checked against the planes the
    // buffer holds before it is turned into a byte offset, so no product can wrap.
    const size_t plane = planeBytes();
    if (plane == 0)
        return nullptr;
    const int64_t planesHeld = int64_t(size_t(data.count()) / plane);
    int64_t index = 0;
    if (__builtin_mul_overflow(frame, zCount, &index) || __builtin_add_overflow(index, z, &index) ||
        __builtin_mul_overflow(index, chanN, &index) || __builtin_add_overflow(index, channel, &index) ||
        index >= planesHeld)
        return nullptr;
    return data.data() + size_t(index) * plane;
}

rectT<int> SeqImageOnDisk::subregionRect(int64_t k) const
{
    if (k < 0 || k >= subregionCount() || isSparse())
        return rectT<int>(0, 0, 0, 0);
    const int bx = std::max(1, binning.x), by = std::max(1, binning.y);
    // Sub-rectangles are kept in sensor pixels; a sub-region is addressed in binned pixels.
    auto binned = [&](const rectT<int>& r) {
        return rectT<int>(r.o.x / bx, r.o.y / by, int(std::abs(int64_t(r.s.x)) / bx), int(std::abs(int64_t(r.s.y)) / by));
    };
    if (isTiledLayout()) {
        const rectT<int> first = binned(subRects[0]);
        const int64_t nx = std::max(1, stored.tileColumns);
        const int64_t column = k % nx, row = k / nx;
        const int64_t x = column * (int64_t(first.s.x) - stored.tileOverlapX / bx);
        const int64_t y = row * (int64_t(first.s.y) - stored.tileOverlapY / by);
        return rectT<int>(int(std::clamp<int64_t>(x, INT_MIN, INT_MAX)), int(std::clamp<int64_t>(y, INT_MIN, INT_MAX)),
                          first.s.x, first.s.y);
    }
    if (usesSubRectList())
        return binned(subRects[size_t(k)]);
    return rectT<int>(0, 0, int(std::abs(int64_t(fullRect.s.x)) / bx), int(std::abs(int64_t(fullRect.s.y)) / by));
}

void* SeqImageOnDisk::channelData(int64_t frame, int64_t channel, int64_t z, bool)
{
    return rawDataPtr(frame, channel, z);
}

bool SeqImageOnDisk::infoLayout(InfoLayout* layout)
{
    if (!layout)
        return false;
    BioImage::infoLayout(layout);
    layout->frameCount = frameCount;
    layout->channelCount = chanN;
    layout->dispMode = dispMode;
    layout->binning = binning;
    layout->frameRect = fullRect;
    layout->subRects = subRects;
    for (int c = 0; c < 3; ++c)
        layout->raw[c] = dispLut[c];
    layout->inForce = *curDispRecord;
    return true;
}

void SeqImageOnDisk::redrawView(const rectT<double>* r) { redrawImageView(r); }

void SeqImageOnDisk::setNeedsRedisplay() { redrawView(nullptr); }

int SeqImageOnDisk::setMagnification(double percent, bool redraw)
{
    // Within the window's steps (a typed number or a stored record may lie beyond them); a
    // magnification of 0 or less, or none at all, changes nothing.
    if (!std::isfinite(percent) || percent <= 0)
        return int(magnification);
    const int effect =
        int(std::clamp(std::trunc(percent), double(kMagnificationSteps[0]), double(kMagnificationSteps[19])));
    if (redraw && effect != magnification && displayHooks().magnificationChanged)
        displayHooks().magnificationChanged(this, effect);
    magnification = effect;
    redrawView(nullptr);
    return effect;
}

statusT SeqImageOnDisk::openWindow(int mode, const QString& title, const rectT<double>* place, int, int, int)
{
    if (place)
        askedWindowPlace = *place;
    // The title first; the window is shown (or refreshed) by the sequence's show step, which
    // brings the ROI time courses and their plots along.
    if (!title.isNull())
        windowTitle = title;
    return setFrame(int64_t(mode));
}

void SeqImageOnDisk::setDtype(int type, bool reset)
{
    ImageBase::setDtype(type, reset);
    if (windowTypeOnly_)
        return;
    pixelType = type;
    // A reset gives every raw channel the type's ranges, not only the record in force.
    if (reset)
        for (int c = 0; c < 5; ++c)
            resetRecordToType(dispLut[c], type);
}

void SeqImageOnDisk::setChanN(int64_t n)
{
    const int64_t old = chanN;
    chanN = std::max<int64_t>(1, n);
    channelLut.resize(size_t(chanN), 8000);
    if (chanN == old)
        return;
    if (dispMode >= 2 && dispMode <= 18 && chanN < dispModes::channelsNeeded(dispMode, true))
        setDispMode(0);
    lutChannel = int(std::min<int64_t>(lutChannel, chanN - 1));
    applyDispModeLut();
}

void SeqImageOnDisk::setFrameCount(int64_t n)
{
    frameCount = std::max<int64_t>(1, n);
    currentFrame = std::clamp<int64_t>(currentFrame, 0, frameCount - 1);
}

void SeqImageOnDisk::selectLut(int table, int)
{
    // Tables the colour-table subsystem does not know fall back to 8000 there; here every
    // number is kept as chosen (a reader's own table has a number of its own).
    selectedLut = table;
    curDispRecord->lutID = table;
}

void SeqImageOnDisk::resetImageArea(const rectT<int>& full, const rectT<int>& sub, vec2<int> bin)
{
    fullRect = full;
    binning = vec2<int>(std::max(1, bin.x), std::max(1, bin.y));
    subRects.assign(1, sub);
}

void SeqImageOnDisk::setBinning(vec2<int> bin)
{
    const vec2<int> next(std::max(1, bin.x), std::max(1, bin.y));
    const vec2<int> old(std::max(1, binning.x), std::max(1, binning.y));
    if (next == old)
        return;
    // The rectangles are kept in sensor pixels: each goes to its binned value, is rescaled there
    // and comes back at the new binning.
    const auto rescale = [](int sensor, int from, int to) { return int(int64_t(sensor / from) * from / to) * to; };
    for (rectT<int>& r : subRects)
        r = rectT<int>(rescale(r.o.x, old.x, next.x), rescale(r.o.y, old.y, next.y), rescale(r.s.x, old.x, next.x),
                       rescale(r.s.y, old.y, next.y));
    binning = next;
    fitFrameToTiles();
}

statusT SeqImageOnDisk::clearData()
{
    // The frames are about to be replaced: a computation reading them stops first.
    frameWork.waitUntilIdle();
    endOnDiskMode();
    currentFrame = 0;
    paramUndoList.clear();
    paramUndoPos = 0;
    smoothCache.empty();
    // Channel, frame and slice counts come from stored records: a size that does not fit is
    // refused as out of memory instead of wrapping into a small buffer.
    int64_t bytes = 0;
    if (chanN < 0 || frameCount < 0 || zCount < 0 || __builtin_mul_overflow(int64_t(planeBytes()), chanN, &bytes) ||
        __builtin_mul_overflow(bytes, frameCount, &bytes) || __builtin_mul_overflow(bytes, zCount, &bytes)) {
        data.resize(0, false);
        return kErrNoMemory;
    }
    if (bytes <= 0) {
        data.resize(0, false);
        return 0;
    }
    // No huge-page advice: the system's answer to it is a synchronous compaction for the whole
    // frame buffer, which on a machine in use made the open slower (1.0-1.5 s against 0.9-1.1 s
    // for a 500 MB coded file) rather than faster.
    if (data.resize(bytes, true) != 0)
        return kErrNoMemory;
    return 0;
}

namespace {

// The packet a copy was made from, by its index (and the frame table of that packet): the copy
// reads no packet of the file and writes nothing back into it.
class CopiedPacketIndex : public BioImagePacketSource {
public:
    CopiedPacketIndex(int64_t index, int64_t count, const uint8_t* table, int64_t entries)
        : index_(index), count_(std::max<int64_t>(count, index + 1))
    {
        if (table && entries > 0)
            table_.assign(table, table + 8 * entries);
    }
    int64_t packetIndex() override { return index_; }
    int64_t packetCount() override { return count_; }
    statusT goToPacket(int64_t, bool) override { return kErrNotSupported; }
    statusT stepPacket(bool, bool) override { return kErrNotSupported; }
    const uint8_t* frameTable(int64_t* entries) override
    {
        *entries = int64_t(table_.size() / 8);
        return table_.empty() ? nullptr : table_.data();
    }

private:
    int64_t index_, count_;
    std::vector<uint8_t> table_;
};

} // namespace

statusT SeqImageOnDisk::copyParamsFrom(BioImage& from)
{
    auto* other = dynamic_cast<SeqImageOnDisk*>(&from);
    if (!other || other == this || !other->dataLoaded)
        return kErrGeneral;
    // A load still bringing frames in is waited for; frames left on disk are not in the buffer.
    other->waitForAllFrames();
    if (other->isOnDisk || !other->data.data())
        return kErrGeneral;
    uint8_t record[kParamRecordSize] = {};
    if (const statusT st = other->getParamRecord(record, true); st != 0)
        return st;
    // The sparse-pixel table decides the plane size the record's layout gives.
    sparsePixels = other->sparsePixels;
    if (const statusT st = setParamRecord(record, false, true); st != 0)
        return st;
    int64_t bytes = 0;
    if (chanN < 0 || frameCount < 0 || zCount < 0 || __builtin_mul_overflow(int64_t(planeBytes()), chanN, &bytes) ||
        __builtin_mul_overflow(bytes, frameCount, &bytes) || __builtin_mul_overflow(bytes, zCount, &bytes) ||
        bytes != other->data.count())
        return kErrGeneral;
    if (const statusT st = clearData(); st != 0)
        return st;
    if (data.count() != other->data.count())
        return kErrGeneral;
    std::memcpy(data.data(), other->data.data(), size_t(data.count()));
    // What the packet header holds beside the parameter record, and what the record keeps at
    // reduced precision (display ranges past the third channel).
    std::memcpy(dataID, other->dataID, sizeof dataID);
    recordTimeSec = other->recordTimeSec;
    recordTimeFraction = other->recordTimeFraction;
    std::memcpy(comment, other->comment, sizeof comment);
    formatCode = other->formatCode;
    isElopFormatFile_ = other->isElopFormatFile_;
    timeStamps = other->timeStamps;
    timeUnitMs = other->timeUnitMs;
    lapseInterval = other->lapseInterval;
    lapseIntervalSet = other->lapseIntervalSet;
    timeOffsetMs = other->timeOffsetMs;
    pixelSizeUm = other->pixelSizeUm;
    scaleLength = other->scaleLength;
    cameraUnitMs = other->cameraUnitMs;
    pixelAspectRatio = other->pixelAspectRatio;
    lifetimeSection = other->lifetimeSection;
    channelLut = other->channelLut;
    selectedLut = other->selectedLut;
    std::copy(std::begin(other->dispLut), std::end(other->dispLut), std::begin(dispLut));
    applyDispModeLut();
    // The file is named, not opened: no packet source of the file, so nothing of the copy is
    // ever written back into the packet it came from.
    setFile(other->file);
    int64_t entries = 0;
    const uint8_t* table = other->frameTable(1, &entries);
    packetSource = std::make_unique<CopiedPacketIndex>(other->packetIndex(), other->packetCount(), table, entries);
    fromFile = false;
    copiedFromFile = true;
    setDataLoaded(true);
    paramsChanged = false;
    saveBackHeaderNeeded = headerNeedsSaving = false;
    return 0;
}

void SeqImageOnDisk::setDataLoaded(bool loaded)
{
    dataLoaded = loaded;
    if (loaded && windowOpen)
        redrawView(nullptr);
}

void SeqImageOnDisk::computeFirstFrameDisplayRange()
{
    const int64_t n = std::min<int64_t>(int64_t(data.count()), int64_t(planeBytes()) * chanN * zCount) /
                      int64_t(bytesPerPixel(pixelType));
    computeDisplayRangeOf(n);
}

void SeqImageOnDisk::computeDisplayRange() { computeDisplayRangeOf(int64_t(data.count()) / int64_t(bytesPerPixel(pixelType))); }

void SeqImageOnDisk::computeDisplayRangeOf(int64_t n)
{
    if (n <= 0)
        return;
    // The scan runs over the buffer at once: frames it reaches that are still arriving from the
    // file are waited for.
    const int64_t frameValues = frameByteSize(0) / int64_t(bytesPerPixel(pixelType));
    if (frameValues > 0)
        frameArrival.waitFor((n - 1) / frameValues);
    else
        waitForAllFrames();
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    auto scan = [&](auto* p) {
        for (int64_t i = 0; i < n; ++i) {
            const double v = double(p[i]);
            if (std::isnan(v))
                continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    switch (pixelType) {
    case 1: scan(reinterpret_cast<const uint8_t*>(data.data())); break;
    case 7: scan(reinterpret_cast<const int8_t*>(data.data())); break;
    case 3: scan(reinterpret_cast<const int16_t*>(data.data())); break;
    case 6: scan(reinterpret_cast<const float*>(data.data())); break;
    default: scan(reinterpret_cast<const uint16_t*>(data.data())); break;
    }
    if (lo <= hi) {
        // The range of the data is every raw channel's display range.
        for (int c = 0; c < 5; ++c) {
            dispLut[c].dispMin = lo;
            dispLut[c].dispMax = hi;
            dispLut[c].lutMin = std::min(dispLut[c].lutMin, lo);
            dispLut[c].lutMax = std::max(dispLut[c].lutMax, hi);
        }
    }
}

statusT SeqImageOnDisk::setupNewImage(vec2<int> bin, int type, int width, int height, int64_t channels, int64_t frames,
                                      int64_t zSlices, const std::function<statusT(SeqImageOnDisk*)>& fill,
                                      const QString* title, int)
{
    if (width < 1 || height < 1 || int64_t(width) * std::max(1, bin.x) > std::numeric_limits<int>::max() ||
        int64_t(height) * std::max(1, bin.y) > std::numeric_limits<int>::max())
        return kErrGeneral;
    setDtype(type, true);
    resetImageArea(rectT<int>(0, 0, width * std::max(1, bin.x), height * std::max(1, bin.y)),
                   rectT<int>(0, 0, width * std::max(1, bin.x), height * std::max(1, bin.y)), bin);
    setChanN(channels);
    setFrameCount(frames);
    zCount = std::max<int64_t>(1, zSlices);
    windowRect.s = vec2<double>(width, height);
    if (const statusT st = clearData(); st != 0)
        return st;
    if (fill)
        if (const statusT st = fill(this); st != 0)
            return st;
    computeDisplayRange();
    setDataLoaded(true);
    if (title)
        return openWindow(1, *title, nullptr, 1, -1, 0);
    return 0;
}

statusT SeqImageOnDisk::importPicture(const std::vector<uint8_t>& rgba, int width, int height, bool gray, bool show)
{
    if (width < 1 || height < 1 || rgba.size() < size_t(width) * size_t(height) * 4)
        return kErrGeneral;
    PictureBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerSample = 8;
    if (gray) {
        bitmap.samplesPerPixel = 1;
        bitmap.bytesPerRow = width;
        bitmap.data.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < bitmap.data.size(); ++i)
            bitmap.data[i] = rgba[i * 4];
    } else {
        bitmap.samplesPerPixel = 4;
        bitmap.bytesPerRow = int64_t(width) * 4;
        bitmap.data = rgba;
    }
    return importBitmap(bitmap, show);
}

namespace {

// Sample i of a row of the bitmap as a double (integers as they are, floats as stored).
double pictureSampleAt(const uint8_t* row, int sampleBytes, bool isFloat, int64_t i)
{
    switch (sampleBytes) {
    case 1: return row[i];
    case 2: {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        return v;
    }
    default: {
        if (isFloat) {
            float f;
            std::memcpy(&f, row + 4 * i, 4);
            return f;
        }
        uint32_t v;
        std::memcpy(&v, row + 4 * i, 4);
        return v;
    }
    }
}

} // namespace

statusT SeqImageOnDisk::importBitmap(const PictureBitmap& b, bool show)
{
    if (!b.consistent())
        return kErrGeneral;
    int type = 6;
    switch (b.bitsPerSample) {
    case 8: type = 1; break;
    case 12: type = 4; break;
    case 14: type = 5; break;
    case 16: type = 2; break;
    default: break;
    }
    const int sb = b.sampleBytes();
    const int elem = int(pixelTypeBytes(type));
    // Samples copied as they are when the stored width matches; other depths become floats.
    const bool asIs = sb == elem && !(type == 6 && !b.floatSamples);
    // Grey with alpha keeps its grey sample: one channel.
    const int64_t channels = b.samplesPerPixel <= 2 ? 1 : 3;
    const int spp = b.samplesPerPixel;
    const int offset = spp == 4 && b.alphaFirst ? 1 : 0;
    const int64_t planeBytes = b.bytesPerRow * b.height;
    auto fill = [&](SeqImageOnDisk* img) -> statusT {
        for (int64_t c = 0; c < channels; ++c) {
            auto* dst = static_cast<uint8_t*>(img->rawDataPtr(0, c, 0));
            if (!dst)
                return kErrGeneral;
            for (int y = 0; y < b.height; ++y) {
                const uint8_t* row = b.data.data() + (b.planar ? c * planeBytes : 0) + y * b.bytesPerRow;
                uint8_t* out = dst + int64_t(y) * b.width * elem;
                // Sample index of pixel 0 of this channel in the row, and the step between pixels.
                const int64_t first = b.planar ? 0 : offset + c;
                const int64_t step = b.planar ? 1 : spp;
                if (asIs && step == 1) {
                    std::memcpy(out, row, size_t(b.width) * size_t(elem));
                } else if (asIs) {
                    for (int64_t x = 0; x < b.width; ++x)
                        std::memcpy(out + x * elem, row + (first + x * step) * sb, size_t(elem));
                } else {
                    for (int64_t x = 0; x < b.width; ++x) {
                        const float v = float(pictureSampleAt(row, sb, b.floatSamples, first + x * step));
                        std::memcpy(out + x * 4, &v, 4);
                    }
                }
            }
        }
        return 0;
    };
    const QString title = QStringLiteral("nsimage");
    const statusT st = setupNewImage(vec2<int>(1, 1), type, b.width, b.height, channels, 1, 1, fill, nullptr, 0);
    if (st != 0)
        return st;
    // An 8-bit picture shows its colours as they are: the full range, not the range met.
    if (type == 1)
        for (int c = 0; c < 5; ++c)
            resetRecordToType(dispLut[c], 1);
    // A colour picture's channels are its red, green and blue, also in the modes that show
    // channels on their own or overlaid.
    if (channels >= 3) {
        static constexpr int16_t kChannelTables[3] = {8007, 8005, 8008};
        channelLut.resize(std::max<size_t>(channelLut.size(), 3), 8000);
        for (int c = 0; c < 3; ++c) {
            dispLut[c].lutID = kChannelTables[c];
            channelLut[size_t(c)] = kChannelTables[c];
        }
    }
    setDispMode(channels >= 3 ? 8 : 0);
    return show ? openWindow(1, title, nullptr, 1, -1, 0) : 0;
}

std::function<statusT(SeqImageOnDisk*, int)>& SeqImageOnDisk::externalParamLoader()
{
    static std::function<statusT(SeqImageOnDisk*, int)> loader;
    return loader;
}
