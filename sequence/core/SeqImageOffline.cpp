#include "SeqImageOffline.h"

#include "SeqImageF0.h"

#include "PacketLocation.h"
#include "qvDispatch.h"
#include "saturatingCast.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

SeqImageOffline::SeqImageOffline(int pixelTypeArgument)
{
    if (pixelTypeArgument >= 1 && pixelTypeArgument <= 7)
        setDtype(pixelTypeArgument, true);
}

SeqImageOffline::~SeqImageOffline() { seqDropF0Image(*this); }

SeqImageOfflineHeaderInResource::~SeqImageOfflineHeaderInResource() = default;

std::function<statusT(SeqImageOnDisk*, const fileT&)>& SeqImageOffline::nativeRecordWriter()
{
    static std::function<statusT(SeqImageOnDisk*, const fileT&)> writer;
    return writer;
}

statusT SeqImageOffline::saveNativeRecord(const fileT& file)
{
    const auto& writer = nativeRecordWriter();
    return writer ? writer(this, file) : kErrGeneral;
}

statusT SeqImageOfflineHeaderInResource::saveNativeRecord(const fileT& file)
{
    const bool wasNative = isElopFormatFile_;
    isElopFormatFile_ = true;
    const statusT st = SeqImageOffline::saveNativeRecord(file);
    isElopFormatFile_ = wasNative;
    return st;
}

// ---- the external F0 image ----------------------------------------------------------------

namespace {

// How a command record names an image: the address of its image document part.
int64_t offlineImageWord(BioImage* image) { return int64_t(reinterpret_cast<intptr_t>(image)); }

// The F0 images the sequences own, by sequence (main thread).
std::map<const SeqImageOffline*, std::unique_ptr<SeqImage>>& offlineOwnedF0Images()
{
    static std::map<const SeqImageOffline*, std::unique_ptr<SeqImage>> owned;
    return owned;
}

// Makes `made` the sequence's F0 image; the one it replaces is deleted (the ratio display
// names the new one first).
void offlineKeepF0Image(SeqImageOffline& seq, std::unique_ptr<SeqImage> made)
{
    seq.f0Image = made.get();
    std::unique_ptr<SeqImage> old;
    auto& owned = offlineOwnedF0Images();
    if (made) {
        old = std::exchange(owned[&seq], std::move(made));
    } else if (auto it = owned.find(&seq); it != owned.end()) {
        old = std::move(it->second);
        owned.erase(it);
    }
    old.reset();
}

void offlineStorePixel(void* plane, int pixelType, int64_t index, double v)
{
    auto* p = static_cast<uint8_t*>(plane);
    switch (pixelType) {
    case 1: p[index] = saturatingTrunc<uint8_t>(v); break;
    case 7: p[index] = uint8_t(saturatingTrunc<int8_t>(v)); break;
    case 3: { const int16_t s = saturatingTrunc<int16_t>(v); std::memcpy(p + index * 2, &s, 2); break; }
    case 2:
    case 4:
    case 5: { const uint16_t s = saturatingTrunc<uint16_t>(v); std::memcpy(p + index * 2, &s, 2); break; }
    case 6: { const float f = float(v); std::memcpy(p + index * 4, &f, 4); break; }
    default: break;
    }
}

} // namespace

statusT seqPixelValueAtImagePos(SeqImageOnDisk& image, vec2<int> position, double* value, int64_t frame,
                                int64_t channel, int64_t z)
{
    // Rounded down, so that a position left of or above the image stays outside it.
    const auto binnedDown = [](int64_t v, int64_t bin) { return v >= 0 ? v / bin : -((-v + bin - 1) / bin); };
    const int64_t x = binnedDown(position.x, std::max(1, image.binning.x));
    const int64_t y = binnedDown(position.y, std::max(1, image.binning.y));
    for (int64_t k = 0; k < image.subregionCount(); ++k) {
        const rectT<int> r = image.subregionRect(k);
        const int64_t w = std::abs(int64_t(r.s.x)), h = std::abs(int64_t(r.s.y));
        if (x < r.o.x || y < r.o.y || x > r.o.x + w || y > r.o.y + h)
            continue;
        // The far edges belong to the rectangle but hold no pixel: refused there.
        return image.valueAtPos(value, int(x - r.o.x), int(y - r.o.y), int(k), frame, int(channel), z);
    }
    return kErrGeneral;
}

std::function<statusT(PacketLocation*, std::unique_ptr<SeqImage>*)>& seqF0PacketOpener()
{
    static std::function<statusT(PacketLocation*, std::unique_ptr<SeqImage>*)> opener;
    return opener;
}

SeqImage* seqOwnedF0Image(const SeqImageOffline& seq)
{
    const auto& owned = offlineOwnedF0Images();
    const auto it = owned.find(&seq);
    return it == owned.end() ? nullptr : it->second.get();
}

void seqDropF0Image(SeqImageOffline& seq) { offlineKeepF0Image(seq, nullptr); }

statusT seqSetF0Image(SeqImageOffline& seq, PacketLocation* location)
{
    const auto& open = seqF0PacketOpener();
    if (!open)
        return kErrGeneral;
    std::unique_ptr<SeqImage> made;
    if (const statusT st = open(location, &made); st != 0)
        return st;
    if (!made)
        return 0;
    if (!seq.isSameFormat(made.get()))
        if (const statusT st = seqConformF0Image(seq, &made); st != 0)
            return st;
    offlineKeepF0Image(seq, std::move(made));
    return 0;
}

statusT seqConformF0Image(SeqImageOffline& seq, std::unique_ptr<SeqImage>* place)
{
    auto* source = place ? dynamic_cast<SeqImageOnDisk*>(place->get()) : nullptr;
    if (!source || seq.isSparse())
        return kErrGeneral;
    auto conformed = std::make_unique<SeqImageOffline>(1);
    // This image's pixel type and sub-region layout, one frame.
    conformed->setDtype(seq.pixelType, true);
    conformed->resetImageArea(seq.fullRect, seq.fullRect, seq.binning);
    conformed->subRects = seq.subRects;
    conformed->stored.tileColumns = seq.stored.tileColumns;
    conformed->stored.tileRows = seq.stored.tileRows;
    conformed->stored.tileOverlapX = seq.stored.tileOverlapX;
    conformed->stored.tileOverlapY = seq.stored.tileOverlapY;
    conformed->setChanN(seq.chanN);
    conformed->setFrameCount(1);
    conformed->zCount = 1;
    if (const statusT st = conformed->clearData(); st != 0)
        return st;
    const int64_t frame = source->currentFrame, z = source->currentZslice();
    const int bx = std::max(1, seq.binning.x), by = std::max(1, seq.binning.y);
    for (int64_t c = 0; c < seq.chanN; ++c) {
        void* plane = conformed->rawDataPtr(0, c, 0);
        if (!plane)
            return kErrGeneral;
        int64_t index = 0;
        for (int64_t k = 0; k < seq.subregionCount(); ++k) {
            const rectT<int> r = seq.subregionRect(k);
            const int64_t w = std::abs(int64_t(r.s.x)), h = std::abs(int64_t(r.s.y));
            for (int64_t row = 0; row < h; ++row)
                for (int64_t col = 0; col < w; ++col, ++index) {
                    double v = 0;
                    const vec2<int> at(int((r.o.x + col) * bx), int((r.o.y + row) * by));
                    if (seqPixelValueAtImagePos(*source, at, &v, frame, c, z) != 0)
                        v = 0;
                    offlineStorePixel(plane, seq.pixelType, index, v);
                }
        }
    }
    conformed->setDataLoaded(true);
    conformed->setDispMode(0);
    conformed->computeDisplayRange();
    const QString title = QString::fromLatin1(source->dataID, int(strnlen(source->dataID, 10)));
    conformed->openWindow(1, title, nullptr, 1, -1, 0);
    conformed->redisplayFrame();
    *place = std::move(conformed);   // the opened image goes here
    return 0;
}

void seqRefreshAfterF0Change(SeqImageOffline& seq)
{
    if (!seq.windowOpen || !seq.dataLoaded)
        return;
    seq.sendToChildWindows(SeqImage::kFrameDataChangedCommand);
    seq.timeCoursesStale = true;
    if (seq.dispMode != 3)
        return;
    if (qvIsMainThread()) {
        seq.redisplayFrame();
        return;
    }
    std::weak_ptr<const void> alive = seq.lifeToken();
    SeqImageOffline* target = &seq;
    dispatch_async(dispatch_get_main_queue(), [alive, target] {
        if (!alive.expired())
            target->redisplayFrame();
    });
}

void seqF0ImageNotice(SeqImageOffline& seq, int64_t code, int64_t image)
{
    const int64_t f0 = offlineImageWord(seqOwnedF0Image(seq));
    switch (code) {
    case 31039:
        if (image == f0) {
            // The F0 image is going by itself: let go of it without deleting it again.
            auto& owned = offlineOwnedF0Images();
            if (auto it = owned.find(&seq); it != owned.end()) {
                (void)it->second.release();
                owned.erase(it);
            }
            seq.f0Image = nullptr;
            seqRefreshAfterF0Change(seq);
        }
        break;
    case 31040:
        if (f0 != 0 && image == f0)
            seqRefreshAfterF0Change(seq);
        break;
    case 31059:
        if (f0 != 0 && image == f0)
            seqRefreshAfterF0Change(seq);
        else if (image == offlineImageWord(&seq))
            seq.redrawView(nullptr);
        break;
    default:
        break;
    }
}
