#include "ratio/SweepLoad.h"

#include "ephys/data/PacketLocation.h"
#include "image/core/cameraSettingsText.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/pixelValue.h"

#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// The first region on the sensor, in binned pixels: a frame without listed sub-rectangles lies
// where its boundary lies, so that two frames of one size from other places on the chip differ.
rectT<int> sweepSensorRegion(const SeqImageOnDisk& image)
{
    rectT<int> r = image.subregionRect(0);
    if (image.isSparse() || image.isTiledLayout() || image.usesSubRectList())
        return r;
    const int bx = std::max(1, image.binning.x), by = std::max(1, image.binning.y);
    r.o = vec2<int>(image.fullRect.o.x / bx, image.fullRect.o.y / by);
    return r;
}

} // namespace

int compareImageGeometry(SeqImageOnDisk* a, SeqImageOnDisk* b)
{
    if (!a || !b)
        return kGeomMissing;
    int r = 0;
    if (!(a->binning == b->binning))
        r |= kGeomBinning;
    if (a->chanN != b->chanN)
        r |= kGeomChannels;
    // The frame's duration (its lines times the line time: the time unit times the exposure
    // count), not the gap between the first two time stamps: sweeps of one protocol are stamped
    // a millisecond apart here and there and must still combine.
    const double da = a->timeUnitMs * double(a->stored.durationUnit);
    const double db = b->timeUnitMs * double(b->stored.durationUnit);
    // F2 frames before and after the data are frames of a one-channel image only: a flag left on
    // in a record of more channels lays out no frame, and two such records still combine.
    const auto firstF2 = [](const SeqImageOnDisk* im) { return im->chanN == 1 && im->stored.firstF2; };
    const auto lastF2 = [](const SeqImageOnDisk* im) { return im->chanN == 1 && im->stored.lastF2 != 0; };
    if (a->frameCount != b->frameCount || da != db || a->leadingExtraFrames() != b->leadingExtraFrames() ||
        firstF2(a) != firstF2(b) || lastF2(a) != lastF2(b) ||
        (a->stored.frameLayoutFlags & 1) != (b->stored.frameLayoutFlags & 1))
        r |= kGeomTiming;
    if (!sweepSensorRegion(*a).sameAs(sweepSensorRegion(*b)) || a->pixelsPerFrame() != b->pixelsPerFrame())
        r |= kGeomRegion;
    return r;
}

statusT accumulateSweepPlanes(SeqImageOnDisk& image, SweepPlanes* planes, bool add)
{
    const int64_t frames = image.frameCount, chans = image.chanN, pixels = image.pixelsPerFrame();
    if (add && (planes->frames != frames || planes->chans != chans || planes->pixels != pixels))
        return 256;
    if (!add) {
        try {
            planes->v.assign(size_t(frames * chans * pixels), 0.0f);
        } catch (const std::bad_alloc&) {
            planes->v.clear();
            return -108;
        }
        planes->frames = frames;
        planes->chans = chans;
        planes->pixels = pixels;
    }
    const int type = image.pixelType;
    // The dark frame (frame 0, flagged as such) comes off every plane when the sweep subtracts
    // it: its background-frame switch on, neither fixed values nor the last ROI in its place.
    // The dark frame itself becomes 0, so that a display subtracting it takes nothing more off.
    const auto& st = image.stored;
    const bool dark =
        st.backgroundSwitchB && (st.frameLayoutFlags & 1u) && !st.fixedBackgroundOn && !(st.frameLayoutFlags & 2u);
    for (int64_t f = 0; f < frames; ++f)
        for (int64_t c = 0; c < chans; ++c) {
            const void* from = image.rawDataPtr(f, c, 0);
            if (!from)
                continue;
            const void* darkPlane = dark ? image.rawDataPtr(0, c, 0) : nullptr;
            float* to = planes->plane(f, c);
            for (int64_t i = 0; i < pixels; ++i) {
                const double v = storedPixelValue(from, type, i) - (darkPlane ? storedPixelValue(darkPlane, type, i) : 0.0);
                to[i] = float(add ? double(to[i]) + v : v);
            }
        }
    return 0;
}

void clearCameraEdges(SeqImageOnDisk& image, SweepPlanes* planes)
{
    const int rows = eev37PxlOffset(image.stored.cameraType, image.stored.cameraBytes);
    const int64_t w = std::abs(int64_t(image.subregionRect(0).s.x));
    if (rows <= 0 || w <= 0 || planes->pixels <= 0)
        return;
    const int64_t h = planes->pixels / w;
    for (int64_t f = 0; f < planes->frames; ++f)
        for (int64_t c = 0; c < planes->chans; ++c) {
            float* p = planes->plane(f, c);
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x)
                    if (y < rows || x == 0)
                        p[y * w + x] = 0.0f;
        }
}

statusT openSweepRecord(SweepRef* ref, std::unique_ptr<SeqImageOffline>* image)
{
    if (ref->path.isEmpty())
        return 256;
    auto reader = std::make_unique<SeqImageOffline>(1);
    PacketLocation at(QUrl::fromLocalFile(ref->path), ref->position);
    if (const statusT st = reader->open(&at, false); st != 0)
        return st;
    if (!reader->dataLoaded)
        return 256;
    ref->dataId = reader->dataIDString().left(10);
    *image = std::move(reader);
    return 0;
}

statusT readSweepHeader(SweepRef* ref, SeqImageOnDisk* image)
{
    if (!image || ref->path.isEmpty())
        return 256;
    // With what its parameter file sets, as the record opens for the calculation.
    NativeImagePacket packet(image);
    packet.setFile(fileT(QUrl::fromLocalFile(ref->path)));
    packet.fpos = ref->position;
    packet.header_overwritable = false;
    if (const statusT st = packet.readPacket(1, 0, false, nullptr); st != 0)
        return st;
    ref->dataId = image->dataIDString().left(10);
    return 0;
}

bool sweepHeaderReadable(const SweepRef& ref)
{
    if (ref.path.isEmpty())
        return false;
    SeqImageOnDisk scratch;
    NativeImagePacket packet(&scratch);
    // Only the record's header: its parameter file is no part of the question.
    packet.noExternalPrefFiles = true;
    packet.setFile(fileT(QUrl::fromLocalFile(ref.path)));
    packet.fpos = ref.position;
    packet.header_overwritable = false;
    return packet.readPacket(1, 0, false, nullptr) == 0;
}

int64_t addAveragedSweeps(std::vector<SweepRef>* list, SeqImageOnDisk& like, SweepPlanes* sum)
{
    int64_t added = 0;
    for (size_t k = list->size(); k-- > 0;) {
        // A sweep whose file is missing for now or whose header does not read ends the averaging
        // and leaves the list as the user made it: the sweeps come back once the file does.
        if (!sweepHeaderReadable((*list)[k]))
            break;
        std::unique_ptr<SeqImageOffline> reader;
        if (openSweepRecord(&(*list)[k], &reader) != 0 || compareImageGeometry(&like, reader.get()) != 0 ||
            accumulateSweepPlanes(*reader, sum, true) != 0) {
            list->clear();
            break;
        }
        ++added;
    }
    return added;
}

statusT loadSweepInto(SweepLocation* loc, SweepPlanes* out, std::unique_ptr<SeqImageOffline>* image)
{
    std::unique_ptr<SeqImageOffline> first;
    if (const statusT st = openSweepRecord(&loc->sweep, &first); st != 0) {
        loc->clear();
        return st;
    }
    if (const statusT st = accumulateSweepPlanes(*first, out, false); st != 0)
        return st;
    const int64_t k = 1 + addAveragedSweeps(&loc->averaged, *first, out);
    if (k > 1) {
        const float inv = 1.0f / float(k);
        for (float& v : out->v)
            v *= inv;
    }
    clearCameraEdges(*first, out);
    *image = std::move(first);
    return 0;
}
