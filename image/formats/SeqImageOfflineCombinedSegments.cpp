#include "image/formats/SeqImageOfflineCombinedSegments.h"

#include "image/formats/NativeImageFile.h"
#include "analysis/FlimImage.h"
#include "core/fileT.h"
#include "core/saturatingCast.h"

#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

QString localPathOf(const fileT& file)
{
    fileT f(file);
    f.setupURL();
    const QString path = f.url.toLocalFile();
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

QString pathOf(const PacketLocation& loc) { return localPathOf(loc.file); }

// A reader of the packets of one location's file into a work image.
struct SegmentWalk {
    SeqImageOffline work{1};
    NativeImagePacket packet{&work};

    statusT first(const PacketLocation& loc)
    {
        packet.setFile(loc.file);
        packet.fpos = loc.fpos;
        return packet.readPacket(1, 0, false, nullptr);
    }
    statusT next()
    {
        uint8_t header[ElOp::kHeaderReadSize];
        std::memcpy(header, packet.currentHeader, sizeof header);
        return packet.readPacket(1, 1, false, header);
    }
};

// The frames of a segment by kind. Leading extra frames come in the order dark, background,
// extra 1, extra 2 (frame-layout bits 0, 2, 3, 4); a one-channel segment may store an F2 frame
// after them and another as its last frame.
int64_t segmentExtraFrames(const SeqImageOnDisk& s) { return s.leadingExtraFrames(); }

bool segmentHasFirstF2(const SeqImageOnDisk& s)
{
    return s.chanN <= 1 && s.stored.firstF2 && s.frameCount > segmentExtraFrames(s);
}

bool segmentHasLastF2(const SeqImageOnDisk& s) { return s.chanN <= 1 && s.stored.lastF2 != 0 && s.frameCount >= 1; }

int64_t segmentRegularFrames(const SeqImageOnDisk& s)
{
    int64_t n = s.frameCount - segmentExtraFrames(s);
    if (s.chanN <= 1) {
        if (s.stored.firstF2)
            --n;
        if (s.stored.lastF2 != 0)
            --n;
    }
    return n;
}

int64_t segmentFirstRegularFrame(const SeqImageOnDisk& s)
{
    return segmentExtraFrames(s) + (s.chanN <= 1 && s.stored.firstF2 ? 1 : 0);
}

// Index of the leading extra frame of frame-layout bit `bit` (2 background, 3 extra 1, 4 extra 2).
int64_t segmentExtraFrameIndex(const SeqImageOnDisk& s, int bit)
{
    return std::popcount(unsigned(s.stored.frameLayoutFlags & 0x1D & ((1u << bit) - 1)));
}

bool segmentHasExtraFrame(const SeqImageOnDisk& s, int bit) { return (s.stored.frameLayoutFlags >> bit) & 1; }

// The stored F2 frame of a one-channel segment: its first F2 frame, else its last frame.
int64_t segmentF2Frame(const SeqImageOnDisk& s)
{
    return segmentHasFirstF2(s) ? segmentExtraFrames(s) : s.frameCount - 1;
}

// The lifetime data of the stack: every segment's photon records one after the other, and for
// every stored value of the stack the record and first photon of the value it was copied from.
struct LifetimeMerge {
    bool on = true;   // every segment so far had photon data
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint16_t> map;
    std::vector<uint32_t> table;
    double binWidthNs = 0;

    // A segment without photons leaves the stack without lifetime data.
    const FlimImage* photonsOf(const SeqImageOnDisk& seg)
    {
        const auto* flim = dynamic_cast<const FlimImage*>(seg.flim.get());
        if (!flim || flim->photonBlocks().empty())
            on = false;
        return on ? flim : nullptr;
    }
    // The segment's records join the stack's; their first record's number in the stack.
    size_t addRecords(const FlimImage& flim)
    {
        const size_t first = blocks.size();
        if (first + flim.photonBlocks().size() > 0xFFFF) {
            on = false;   // more records than the map can number
            return 0;
        }
        blocks.insert(blocks.end(), flim.photonBlocks().begin(), flim.photonBlocks().end());
        if (binWidthNs <= 0)
            binWidthNs = flim.binWidthNs();
        return first;
    }
    // `n` stored values copied from `from` (the segment's stored value index) to `to` (the stack's).
    void mapValues(const FlimImage& flim, size_t firstRecord, int64_t from, int64_t to, int64_t n)
    {
        const std::vector<uint32_t>& st = flim.startTable();
        const std::vector<uint16_t>& sm = flim.blockMap();
        if (!on || from < 0 || to < 0 || n < 0 || size_t(from + n) > st.size() || (!sm.empty() && size_t(from + n) > sm.size()) ||
            size_t(to + n) > table.size()) {
            on = false;
            return;
        }
        for (int64_t i = 0; i < n; ++i) {
            table[size_t(to + i)] = st[size_t(from + i)];
            map[size_t(to + i)] = uint16_t(firstRecord + (sm.empty() ? 1 : sm[size_t(from + i)]));
        }
    }
};

}  // namespace

SeqImageOfflineCombinedSegments::SeqImageOfflineCombinedSegments() : SeqImageOffline(1) {}

SeqImageOfflineCombinedSegments::~SeqImageOfflineCombinedSegments()
{
    // Settings changed on the stack go back where a closed image's go: into the first segment's
    // packet (the stack has none of its own there).
    const bool changed = saveBackHeaderNeeded || headerNeedsSaving ||
                         (firstSegment && std::memcmp(comment, firstSegment->comment, sizeof comment) != 0);
    if (changed && inFirstSegmentsFile())
        saveSettingsIntoFirstSegment();
}

bool SeqImageOfflineCombinedSegments::inFirstSegmentsFile() const
{
    if (!firstSegment)
        return false;
    const QString mine = localPathOf(file), theirs = localPathOf(firstSegment->file);
    return !mine.isEmpty() && mine == theirs;
}

statusT SeqImageOfflineCombinedSegments::saveSettingsIntoFirstSegment()
{
    if (!inFirstSegmentsFile())
        return kErrGeneral;
    // The stack's settings through its parameter record; the first segment keeps its own frame
    // layout, geometry and frame count (the stack's differ).
    uint8_t record[kParamRecordSize];
    if (const statusT st = getParamRecord(record, true); st != 0)
        return st;
    if (const statusT st = firstSegment->setParamRecord(record, true, true); st != 0)
        return st;
    firstSegment->setMagnification(double(magnification), false);
    std::memcpy(firstSegment->comment, comment, sizeof comment);
    firstSegment->headerNeedsSaving = true;
    const statusT st = firstSegment->saveBackHeader();
    if (st == 0 && !firstSegment->headerNeedsSaving)
        saveBackHeaderNeeded = headerNeedsSaving = false;
    return st;
}

bool SeqImageOfflineCombinedSegments::isHeaderWritable() const
{
    return inFirstSegmentsFile() ? firstSegment->isHeaderWritable() : SeqImageOffline::isHeaderWritable();
}

bool SeqImageOfflineCombinedSegments::isReadFromFile() const
{
    return inFirstSegmentsFile() ? firstSegment->dataLoaded : fromFile;
}

int SeqImageOfflineCombinedSegments::compareSegmentTimes(const PacketLocation& a, const PacketLocation& b)
{
    ElOp ra, rb;
    ra.setFile(a.file);
    ra.fpos = a.fpos;
    rb.setFile(b.file);
    rb.fpos = b.fpos;
    if (ra.readPacket(1, 0, false, nullptr) != 0 || rb.readPacket(1, 0, false, nullptr) != 0)
        return 0;
    return ra.exp_time >= rb.exp_time ? 1 : -1;
}

statusT SeqImageOfflineCombinedSegments::initFromFirstSegment(SeqImageOnDisk& segment, const PacketLocation& where)
{
    (void)segment;
    firstSegment = std::make_unique<SeqImageOffline>(1);
    // Opened as the program opens one packet (not shown), so that the first segment keeps the
    // record that writes its header back.
    PacketLocation request(where);
    if (const statusT st = openImageDataFile(firstSegment.get(), &request, false); st != 0)
        return st;
    // The combined image takes the first segment's file, header record and settings.
    uint8_t record[kParamRecordSize];
    firstSegment->getParamRecord(record, true);
    if (const statusT st = setParamRecord(record, false, true); st != 0)
        return st;
    // A sparse first segment gives the stack its listed pixels: every frame holds those only.
    if (firstSegment->isSparse()) {
        stored.sparsePixN = firstSegment->stored.sparsePixN;
        stored.sparseParam = firstSegment->stored.sparseParam;
        sparsePixels = firstSegment->sparsePixels;
    }
    setFile(firstSegment->file);
    recordTimeSec = firstSegment->recordTimeSec;
    std::memcpy(dataID, firstSegment->dataID, sizeof dataID);
    std::memcpy(comment, firstSegment->comment, sizeof comment);
    const SeqImageOnDisk& seg = *firstSegment;
    framesPerSegment = segmentRegularFrames(seg);
    takesF1F2 = takesBackground = takesExtra1 = takesExtra2 = false;
    int channels = 1;
    if (framesPerSegment >= 1) {
        channels = seg.chanN >= 2 ? 2 : 1;
    } else if (segmentHasFirstF2(seg)) {
        takesF1F2 = true;
    } else {
        // A stored last F2 frame fills both channels; else one kind of extra frame.
        takesF1F2 = segmentHasLastF2(seg);
        if (takesF1F2)
            channels = 2;
        else if (segmentHasExtraFrame(seg, 2))
            takesBackground = true;
        else if (segmentHasExtraFrame(seg, 3))
            takesExtra1 = true;
        else if (segmentHasExtraFrame(seg, 4))
            takesExtra2 = true;
    }
    setChanN(channels);
    segmentFrameBytes = int64_t(firstSegment->planeBytes());
    stored.firstF2 = false;
    stored.lastF2 = 0;
    // The stack holds no leading frame of any kind (a segment's dark, background and extra frames
    // are not taken), so none of their flags (bits 0, 2, 3, 4) stays: kept, a dark flag made the
    // stack's first data frame its dark frame. The other bits are settings (bit 1: the last ROI
    // is the background) and stay as the first segment has them.
    stored.frameLayoutFlags &= uint16_t(~0x1Du);
    if (framesPerSegment >= 1 || takesF1F2 || takesBackground || takesExtra1 || takesExtra2)
        return 0;
    return errorMessageText(QStringLiteral("Not a valid image data (\"%1\")").arg(firstSegment->dataIDString()));
}

bool SeqImageOfflineCombinedSegments::acceptsSegment(SeqImageOnDisk& segment) const
{
    // Equal plane sizes are not enough: a segment must also hold every channel the stack takes
    // from it, or a one-channel segment would be read as the second channel of a two-channel one.
    if (int64_t(segment.planeBytes()) != segmentFrameBytes)
        return false;
    if (framesPerSegment >= 1)
        return segmentRegularFrames(segment) >= 1 && segment.chanN >= chanN;
    if (takesF1F2)
        return segmentHasFirstF2(segment) || segmentHasLastF2(segment);
    return segmentHasExtraFrame(segment, takesBackground ? 2 : takesExtra1 ? 3 : 4);
}

int64_t SeqImageOfflineCombinedSegments::sourceFrame(SeqImageOnDisk& segment) const
{
    if (framesPerSegment >= 1)
        return segmentFirstRegularFrame(segment);
    if (takesF1F2)
        return segmentF2Frame(segment);
    return segmentExtraFrameIndex(segment, takesBackground ? 2 : takesExtra1 ? 3 : 4);
}

int64_t SeqImageOfflineCombinedSegments::framesTaken(SeqImageOnDisk& segment) const
{
    return framesPerSegment >= 1 ? segmentRegularFrames(segment) : 1;
}

statusT SeqImageOfflineCombinedSegments::combineSegments(std::vector<PacketLocation>& locations,
                                                         std::unique_ptr<SeqImageOfflineCombinedSegments>* out)
{
    // Each header is read once and gives a key; locations whose header cannot be read go last in
    // their given order. (Comparing pairs that answer "equal" for an unreadable header is no
    // ordering at all, and the sort's result was then undefined.)
    struct SortKey {
        bool readable;
        int64_t time;
        size_t index;
    };
    std::vector<SortKey> keys;
    for (size_t i = 0; i < locations.size(); ++i) {
        ElOp header;
        header.setFile(locations[i].file);
        header.fpos = locations[i].fpos;
        const bool readable = header.readPacket(1, 0, false, nullptr) == 0;
        keys.push_back(SortKey{readable, readable ? int64_t(header.exp_time) : 0, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        if (a.readable != b.readable)
            return a.readable;
        return a.time < b.time;
    });
    std::vector<PacketLocation> sorted;
    sorted.reserve(locations.size());
    for (const SortKey& k : keys)
        sorted.push_back(locations[k.index]);
    locations = std::move(sorted);
    bool wholeFiles = false;
    if (locations.size() >= 2)
        wholeFiles = pathOf(locations[0]) != pathOf(locations[1]);
    else if (locations.size() == 1)
        wholeFiles = locations[0].fpos == 0 && locations[0].dataID[0] == 0;

    auto image = std::make_unique<SeqImageOfflineCombinedSegments>();
    // Counting pass: unreadable locations are skipped.
    int64_t total = 0;
    for (const PacketLocation& loc : locations) {
        SegmentWalk walk;
        for (statusT st = walk.first(loc); st == 0; st = walk.next()) {
            if (total == 0) {
                PacketLocation here(loc);
                here.fpos = walk.packet.fpos;
                if (const statusT init = image->initFromFirstSegment(walk.work, here); init != 0)
                    return init;
                total = std::max<int64_t>(1, image->framesPerSegment);
            } else if (image->acceptsSegment(walk.work)) {
                total += image->framesTaken(walk.work);
            }
            if (!wholeFiles)
                break;
        }
    }
    if (total == 0)
        return errorMessageText(QStringLiteral("No valid (F1 or F1/F2) frames in the selected file(s)."));
    image->setFrameCount(total);
    image->zCount = 1;
    if (const statusT st = image->clearData(); st != 0)
        return st;
    image->timeStamps.assign(size_t(total), 0);

    // Copying pass.
    LifetimeMerge lifetime;
    const int64_t valueBytes = int64_t(std::max<size_t>(1, SeqImageOnDisk::bytesPerPixel(image->pixelType)));
    const int64_t stackValues = int64_t(image->data.count()) / valueBytes;
    // Milliseconds per stamp as the stack reads its stamps back: camera type 18 stamps its
    // frames in milliseconds although its time unit is 0.1 ms.
    const double unitMs = image->stored.cameraType == 18 ? 1.0 : image->timeUnitMs;
    int64_t k = 0;
    for (const PacketLocation& loc : locations) {
        if (k >= total)
            break;
        if (pathOf(loc).isEmpty())
            return kErrGeneral;
        SegmentWalk walk;
        statusT st = walk.first(loc);
        for (; st == 0 && k < total; st = walk.next()) {
            SeqImageOnDisk& seg = walk.work;
            if (k == 0 || image->acceptsSegment(seg)) {
                const int64_t at = walk.packet.fpos;
                if (const statusT rd = walk.packet.readFromFile(1, 0, false); rd != 0)
                    return rd;
                walk.packet.fpos = at;
                const bool sequenceMode = image->framesPerSegment >= 1;
                const int64_t from = image->sourceFrame(seg), count = image->framesTaken(seg);
                const FlimImage* photons = lifetime.photonsOf(seg);
                size_t firstRecord = 0;
                if (photons) {
                    if (lifetime.table.empty()) {
                        lifetime.table.assign(size_t(stackValues), 0);
                        lifetime.map.assign(size_t(stackValues), 1);
                    }
                    firstRecord = lifetime.addRecords(*photons);
                }
                for (int64_t i = 0; i < count && k < total; ++i, ++k) {
                    const int64_t f = from + i;
                    if (f < 0 || f >= seg.frameCount)
                        break;
                    // The frame's own time on the stack's axis. The stack adds its time offset (the
                    // first segment's) to every stamp when it reads it, so the stamp leaves it out:
                    // kept in, the offset counted twice.
                    const double ms = seg.frameTimeSec(f) +
                                      (double(seg.recordTimeSec) - double(image->recordTimeSec)) * 1000.0 -
                                      image->timeOffsetMs;
                    // The nearest whole tick: the division lands just below the whole number for
                    // many stamps (43 ticks of 0.1 ms make 42.99...), which cut off lost a tick.
                    // Segments recorded long after the first would wrap the stored time: the stamp
                    // stops at the largest one instead.
                    image->timeStamps[size_t(k)] = unitMs > 0 ? saturatingTrunc<uint32_t>(std::round(ms / unitMs)) : 0;
                    for (int64_t c = 0; c < image->chanN; ++c) {
                        // The second channel of a single-frame stack is the segment's stored F2 frame.
                        const int64_t sf = sequenceMode || c == 0 ? f : segmentF2Frame(seg);
                        const int64_t sc = sequenceMode ? c : 0;
                        if (sc >= seg.chanN)
                            continue;
                        const void* src = seg.rawDataPtr(sf, sc, 0);
                        void* dst = image->channelData(k, c, 0, false);
                        if (src && dst)
                            std::memcpy(dst, src, size_t(image->segmentFrameBytes));
                        const auto* from8 = static_cast<const uint8_t*>(src);
                        const bool inMemory = src && from8 >= seg.data.data() &&
                                              from8 + image->segmentFrameBytes <= seg.data.data() + seg.data.count();
                        if (photons && !inMemory)
                            lifetime.on = false;   // a plane read from the file has no place in the tables
                        if (photons && inMemory && dst)
                            lifetime.mapValues(*photons, firstRecord,
                                               (static_cast<const uint8_t*>(src) - seg.data.data()) / valueBytes,
                                               (static_cast<uint8_t*>(dst) - image->data.data()) / valueBytes,
                                               image->segmentFrameBytes / valueBytes);
                    }
                }
            }
            if (!wholeFiles)
                break;
        }
        // The end of a file's packets ends its location; a packet that cannot be read (or a file
        // that cannot be opened) while frames are still to be filled fails the stack, which would
        // otherwise open with fewer frames than were counted and no word of the missing ones.
        if (st != 0 && st != kErrBeep && k < total)
            return st;
    }
    // One lifetime data object of all segments' photons, kept as a section so that a save of
    // the stack writes it; a segment without photons leaves the stack without any.
    image->flim.reset();
    image->lifetimeSection.clear();
    if (lifetime.on && !lifetime.blocks.empty()) {
        auto flim = std::make_shared<FlimImage>();
        flim->setPhotons(std::move(lifetime.blocks), std::move(lifetime.map), std::move(lifetime.table), 1);
        flim->setStartTableDerivable(false);
        if (lifetime.binWidthNs > 0)
            flim->setBinWidthNs(lifetime.binWidthNs);
        if (lifetimeSectionOf(*flim, &image->lifetimeSection) != 0)
            image->lifetimeSection.clear();
        image->flim = std::move(flim);
    }
    image->setDataLoaded(true);
    const QString title = image->dataIDString().left(11);
    if (const statusT st = image->openWindow(1, title, nullptr, 1, -1, 0); st != 0)
        return st;
    // The stack's ROI measurements and plots follow its frames.
    image->roisChanged();
    image->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
    if (out)
        *out = std::move(image);
    return 0;
}

statusT SeqImageOfflineCombinedSegments::openCombinedSegments(const std::vector<std::unique_ptr<PacketLocation>>& requests,
                                                              std::unique_ptr<SeqImageOfflineCombinedSegments>* out)
{
    std::vector<PacketLocation> locations;
    for (const auto& r : requests)
        if (r)
            locations.push_back(*r);
    return combineSegments(locations, out);
}
