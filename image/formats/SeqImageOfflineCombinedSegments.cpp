#include "image/formats/SeqImageOfflineCombinedSegments.h"

#include "image/formats/NativeImageFile.h"
#include "core/fileT.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cstring>

namespace {

QString pathOf(const PacketLocation& loc)
{
    fileT f(loc.file);
    f.setupURL();
    return f.url.toLocalFile();
}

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

}  // namespace

SeqImageOfflineCombinedSegments::SeqImageOfflineCombinedSegments() : SeqImageOffline(1) {}

SeqImageOfflineCombinedSegments::~SeqImageOfflineCombinedSegments() = default;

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
    NativeImagePacket first(firstSegment.get());
    first.setFile(where.file);
    first.fpos = where.fpos;
    if (const statusT st = first.readFromFile(1, 0, false); st != 0)
        return st;
    // The combined image takes the first segment's file, header record and settings.
    uint8_t record[kParamRecordSize];
    firstSegment->getParamRecord(record, true);
    if (const statusT st = setParamRecord(record, false, true); st != 0)
        return st;
    setFile(first.datafile);
    recordTimeSec = firstSegment->recordTimeSec;
    std::memcpy(dataID, firstSegment->dataID, sizeof dataID);
    std::memcpy(comment, firstSegment->comment, sizeof comment);
    framesPerSegment = firstSegment->frameCount;
    setChanN(firstSegment->chanN >= 2 ? 2 : 1);
    segmentFrameBytes = int64_t(firstSegment->planeBytes());
    stored.firstF2 = false;
    stored.lastF2 = 0;
    // Of the extra-frame flags only the dark flag (bit 0) remains.
    stored.frameLayoutFlags &= 0x1;
    if (framesPerSegment >= 1)
        return 0;
    return errorMessageText(QStringLiteral("Not a valid image data (\"%1\")").arg(firstSegment->dataIDString()));
}

bool SeqImageOfflineCombinedSegments::acceptsSegment(SeqImageOnDisk& segment) const
{
    // Equal plane sizes are not enough: a segment must also hold every channel the stack takes
    // from it, or a one-channel segment would be read as the second channel of a two-channel one.
    return int64_t(segment.planeBytes()) == segmentFrameBytes && segment.frameCount >= 1 && segment.chanN >= chanN;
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
                total += walk.work.frameCount;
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
    int64_t k = 0;
    for (const PacketLocation& loc : locations) {
        if (k >= total)
            break;
        if (pathOf(loc).isEmpty())
            return kErrGeneral;
        SegmentWalk walk;
        for (statusT st = walk.first(loc); st == 0 && k < total; st = walk.next()) {
            SeqImageOnDisk& seg = walk.work;
            if (k == 0 || image->acceptsSegment(seg)) {
                const int64_t at = walk.packet.fpos;
                if (const statusT rd = walk.packet.readFromFile(1, 0, false); rd != 0)
                    return rd;
                walk.packet.fpos = at;
                for (int64_t f = 0; f < seg.frameCount && k < total; ++f, ++k) {
                    const double ms = seg.frameTimeSec(f) +
                                      (double(seg.recordTimeSec) - double(image->recordTimeSec)) * 1000.0;
                    // Segments recorded long after the first would wrap the stored time: the stamp
                    // stops at the largest one instead.
                    image->timeStamps[size_t(k)] = saturatingTrunc<uint32_t>(ms / image->timeUnitMs);
                    for (int64_t c = 0; c < std::min<int64_t>(image->chanN, seg.chanN); ++c) {
                        const void* src = seg.rawDataPtr(f, c, 0);
                        void* dst = image->channelData(k, c, 0, false);
                        if (src && dst)
                            std::memcpy(dst, src, size_t(image->segmentFrameBytes));
                    }
                }
            }
            if (!wholeFiles)
                break;
        }
    }
    image->setDataLoaded(true);
    const QString title = image->dataIDString().left(11);
    if (const statusT st = image->openWindow(1, title, nullptr, 1, -1, 0); st != 0)
        return st;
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
