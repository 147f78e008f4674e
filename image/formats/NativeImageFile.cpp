#include "image/formats/NativeImageFile.h"

#include "image/formats/ByteBlockHuffman.h"
#include "analysis/FlimImage.h"
#include "image/formats/ImageParamFile.h"
#include "platform/files/tempBeside.h"

#include "image/formats/IPLabReader.h"

#include "sequence/core/ImageOptionMenu.h"

#include "sequence/core/BioImageParam.h"
#include "ephys/data/MyFSRead.h"
#include "ephys/data/NewFormatCodec.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/PcxReader.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/SeqImageQvNeuron.h"
#include "image/formats/TimSeries.h"
#include "platform/files/fileManager.h"
#include "core/fileT.h"
#include "core/forkIO.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/cpuset/qvCpuSet.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include "core/byteOrder.h"
#include "core/saturatingCast.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <thread>

namespace {

constexpr char kMarker[10] = {'n', 'e', 'w', 'f', 'o', 'r', 'm', 'a', 't', 0};
constexpr uint32_t code4(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kTypeImage = code4("qvBI");
constexpr uint32_t kCreator = code4("qvRn");
constexpr uint32_t kUnknownParamCode = code4("????");
constexpr uint32_t kNativeTypeIPLab = code4("IPLI");

// A packet's stored parameter record is in the machine's order when the packet's byte order is.
bool recordIsNative(bool packetLittleEndian) { return packetLittleEndian == kHostLittle; }

// The byte of the eight per-image switches in the stored sequence settings.
constexpr size_t kSeqSwitchesByte = 347;

statusT readExact(FSIORefNum fork, int64_t n, void* buf) { return MyFSRead(fork, n, buf, true, nullptr, 0); }

void swap16(void* p, int64_t bytes)
{
    auto* b = static_cast<uint8_t*>(p);
    for (int64_t i = 0; i + 1 < bytes; i += 2)
        std::swap(b[i], b[i + 1]);
}
void swap32(void* p, int64_t bytes)
{
    auto* b = static_cast<uint8_t*>(p);
    for (int64_t i = 0; i + 3 < bytes; i += 4) {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
}
// A frame read as stored (its z slices of `planes` planes each, one after the other) spread in
// place to the image's layout of `channels` planes per z slice; the planes it does not store are
// zeroed. Nothing to do when every channel is stored.
void spreadStoredSlices(uint8_t* frame, int64_t planes, int64_t channels, int64_t zSlices, int64_t planeBytes)
{
    if (planes >= channels)
        return;
    for (int64_t z = zSlices - 1; z >= 1; --z) {
        std::memmove(frame + z * channels * planeBytes, frame + z * planes * planeBytes, size_t(planes * planeBytes));
        std::memset(frame + (z * channels + planes) * planeBytes, 0, size_t((channels - planes) * planeBytes));
    }
    std::memset(frame + planes * planeBytes, 0, size_t((channels - planes) * planeBytes));
}

// Exchanges the two 16-bit halves of every 32-bit value.
void exchangeHalves(void* p, int64_t bytes)
{
    auto* w = static_cast<uint16_t*>(p);
    for (int64_t i = 0; i + 1 < bytes / 2; i += 2)
        std::swap(w[i], w[i + 1]);
}


uint32_t fileTypeOf(fileT& file)
{
    if (file.setupFSRef() != 0 || !file.isFrefValid)
        return 0;
    FileInfo info;
    return FSGetFinderInfo(&file.fref, &info, nullptr, nullptr) == 0 ? info.fileType : 0;
}

// The time stamp of frame i that gives back, when read, the time the sequence shows: its stored
// stamp, or, while a lapse interval set gives the times, the interval's time in the units the
// reader takes (time units; milliseconds for camera type 18). 0 for a frame without a stamp, and
// for every frame of an image whose frames have no times (neither stamps nor an interval set):
// stamps all alike read back as frames without times, where the interval's stand-in would have
// stored a made-up time base.
uint32_t shownTimeStamp(SeqImageOnDisk* image, int64_t i)
{
    if (!image->hasFrameTimes())
        return 0;
    if (!image->isLineScanImage() && (image->lapseIntervalSet || image->lacksTimeStamps())) {
        const double unitMs = image->stored.cameraType == 18 ? 1.0 : image->timeUnitMs;
        const double ticks = unitMs > 0 ? (image->frameTimeSec(i) - image->timeOffsetMs) / unitMs
                                        : double(i) * double(image->lapseInterval);
        return saturatingTrunc<uint32_t>(std::round(ticks));
    }
    const uint32_t* t = image->frameTimeStamp(i);
    return t ? *t : 0;
}

// Time stamps of every frame, little-endian.
std::vector<uint8_t> timeStampBytes(SeqImageOnDisk* image)
{
    std::vector<uint8_t> out(size_t(image->frameCount) * 4, 0);
    for (int64_t i = 0; i < image->frameCount; ++i)
        ElOp::storeU32(out.data() + 4 * i, shownTimeStamp(image, i), true);
    return out;
}

// A failed write of the writer: disk full stays 263, anything else is 260.
statusT writerStatus(statusT st)
{
    if (st == 0 || st == kErrDiskFull || st == kErrMessage)
        return st;
    if (st == dskFulErr)
        return kErrDiskFull;
    return kErrFileIO;
}

}  // namespace

int stringEndsWithEither(const QString& text, const char* suffix1, const char* suffix2)
{
    if (suffix1 && text.endsWith(QLatin1String(suffix1), Qt::CaseInsensitive))
        return 1;
    if (suffix2 && text.endsWith(QLatin1String(suffix2), Qt::CaseInsensitive))
        return 2;
    return 0;
}

// ---- the packet record ------------------------------------------------------------------------

NativeImagePacket::NativeImagePacket(SeqImageOnDisk* img) : ElOp(nullptr, kImageMode), image(img)
{
    dataversion[0] = kRecordVersion;
    dataversion[1] = 0;
    headersize = kHeaderReadSize;
}

NativeImagePacket::~NativeImagePacket()
{
    // The record base would write its header back while the image may already be gone; a
    // pending save-back is the image window's to do while the image still stands.
    saveBackHeaderNeeded_ = false;
    // A block load still running writes into the image's frames and uses this record.
    NativeImagePacket::releaseData();
}

char* NativeImagePacket::commentField() { return image ? image->comment : ElOp::commentField(); }

statusT NativeImagePacket::saveBackHeader(bool inDestructor)
{
    if (!imageWindowSettings().saveBackParams) {
        if (inDestructor)
            wasSavedBackInDestructor = true;
        return 0;
    }
    const bool commentChanged = image && std::memcmp(commentAsOpened_, image->comment, sizeof commentAsOpened_) != 0;
    // The tracing of the image's tracer windows is part of its settings: the modified test
    // brings their records up to date and tells whether any of them changed.
    auto* tracing = dynamic_cast<SeqImageQvNeuron*>(image);
    const bool tracingChanged = tracing && tracing->tracerStateChanged();
    // Settings kept beside the packet count too (a frame ticked out in the record browser): with
    // nothing else changed they were never written back, and were lost at the close.
    if (image && (image->saveBackHeaderNeeded || image->headerNeedsSaving || image->paramsChanged || commentChanged ||
                  tracingChanged))
        saveBackHeaderNeeded_ = true;
    const statusT st = ElOp::saveBackHeader(inDestructor);
    // Written (or nothing was to be written): the image's changes are in the file now.
    if (image && !saveBackHeaderNeeded_) {
        image->saveBackHeaderNeeded = image->headerNeedsSaving = image->paramsChanged = false;
        if (commentChanged)
            noteCommentWritten();
    }
    return st;
}

void NativeImagePacket::noteCommentOpened()
{
    if (image)
        std::memcpy(commentAsOpened_, image->comment, sizeof commentAsOpened_);
}

void NativeImagePacket::noteCommentWritten()
{
    std::memcpy(comment, image->comment, sizeof comment);
    comment[sizeof comment - 1] = 0;
    noteCommentOpened();
    // The record browser lists the packet with the comment its header now holds.
    if (SeglistRec* e = findSeglistRecByPosition(fpos)) {
        e->comment.clear();
        e->comment.appendStr(comment, int64_t(strnlen(comment, sizeof comment)));
    }
}

int64_t NativeImagePacket::dataSize(fileT*) const
{
    return 4 * image->frameCount + 6 * sparseCount() + int64_t(image->data.count()) +
           int64_t(image->lifetimeSection.size());
}

namespace {

// Whether a packet of `packet` bytes (0: not known) can hold `bytes` bytes of pixels, of which
// `singleValue` lie in blocks that code one value alone. Such a block is its code tree of one
// leaf (17 bits) whatever the number of values; every other block spends at least one bit on
// each 16-bit value, so the rest takes no more than 16 bytes of pixels per stored byte.
bool pixelsFitPacket(long double bytes, int64_t packet, long double singleValue = 0)
{
    return bytes <= 9.0e18L && (packet <= 0 || bytes - singleValue <= (long double)packet * 16 + 1024);
}

} // namespace

int64_t NativeImagePacket::storedPlanes(int64_t f) const
{
    const int64_t C = std::max<int64_t>(image->chanN, 1);
    if (f >= image->frameCount)
        return 1;
    const bool dark = (image->stored.frameLayoutFlags & 1) != 0;
    return f < image->leadingExtraFrames() && !(dark && f == 0) ? 1 : C;
}

int64_t NativeImagePacket::storedFrameBytes(int64_t f) const
{
    if (uniformFrames_)
        return image->frameByteSize(f);
    return storedPlanes(f) * int64_t(image->planeBytes()) * image->zCount;
}

int64_t NativeImagePacket::storedFrameOffset(int64_t f) const
{
    if (f < 1)
        return 0;
    if (uniformFrames_)
        return f * image->frameByteSize(0);
    // The leading extra frames first, then the regular frames of every channel.
    const int64_t E = std::min<int64_t>(image->leadingExtraFrames(), f);
    int64_t offset = 0;
    for (int64_t k = 0; k < E; ++k)
        offset += storedFrameBytes(k);
    return offset + (f - E) * image->frameByteSize(0);
}

namespace {

// The bytes one frame of the image claims. Counted in floating point: a damaged header's counts
// can overflow any integer product. A frame counts at least one byte: frames of no pixels (a
// count of 0 channels or planes) would otherwise let the frame count alone, for which time stamps
// are made, be anything.
long double claimedFrameBytesOf(const SeqImageOnDisk& im)
{
    const long double frame = (long double)im.planeBytes() * (long double)im.chanN * (long double)im.zCount;
    return std::max(frame, 1.0L);
}

long double claimedPixelBytesOf(const SeqImageOnDisk& im)
{
    return claimedFrameBytesOf(im) * (long double)im.frameCount;
}

// Reads `n` bytes from `at` bytes into the packet; false unless all of them are there.
using PacketBytesReader = std::function<bool(int64_t at, void* out, int64_t n)>;

// The claimed pixel bytes of the frames whose stored blocks each code one value alone (a code
// tree that is a single leaf, told by the block's first bit), for the packet whose data block
// starts `dataAt` bytes in and which holds `held` bytes. A frame partly so coded counts the share
// of its blocks that are. Such frames are the ones a packet may hold beyond 16 bytes of pixels a
// stored byte. 0 for a plain data block, or one whose tables do not lie within the packet.
long double singleValuePixelBytes(const SeqImageOnDisk& im, const PacketBytesReader& read, int64_t dataAt, int64_t held,
                                  bool little)
{
    uint8_t head[14];
    if (dataAt <= 0 || !read(dataAt, head, 14) || std::memcmp(head, kMarker, 10) != 0)
        return 0;
    const uint32_t m = ElOp::loadU32(head + 10, little) & 0xff;
    const long double F = (long double)im.frameCount, C = (long double)im.chanN, Z = (long double)im.zCount;
    const long double sparse = im.isSparse() ? (long double)im.stored.sparsePixN : 0;
    const long double frame = claimedFrameBytesOf(im);
    // A block of one value: at least its 17 bits, the first of them 0 (words in packet order).
    auto oneValue = [&](int64_t at, int64_t length) {
        uint8_t w[2];
        return length >= 4 && at + length <= held && read(at, w, 2) && ((little ? w[1] : w[0]) & 0x80) == 0;
    };
    if (m == 2) {
        const long double lengthAt = (long double)dataAt + 14 + 4 + 6 * sparse;
        uint8_t w[4];
        if (lengthAt + 4 > (long double)held || !read(int64_t(lengthAt), w, 4))
            return 0;
        return oneValue(int64_t(lengthAt) + 4, ElOp::loadU32(w, little)) ? frame * F : 0;
    }
    if (m != 1 && m != 4)
        return 0;
    const int64_t entrySize = m == 4 ? 8 : 4;
    const long double blocksPerFrame = m == 4 ? C * Z : 1;
    const long double tableAt = (long double)dataAt + 14 + 4 * F + 6 * sparse;
    const long double tableBytes = (blocksPerFrame * F + 1) * (long double)entrySize;
    if (im.frameCount < 1 || blocksPerFrame < 1 || tableAt + tableBytes > (long double)held)
        return 0;
    std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
    if (!read(int64_t(tableAt), table.data(), int64_t(table.size())))
        return 0;
    auto entry = [&](int64_t i) {
        return m == 4 ? int64_t(std::min<uint64_t>(ElOp::loadU64(table.data() + 8 * i, little), uint64_t(held)))
                      : int64_t(ElOp::loadU32(table.data() + 4 * i, little));
    };
    const int64_t perFrame = int64_t(blocksPerFrame);
    long double bytes = 0;
    for (int64_t f = 0; f < im.frameCount; ++f) {
        int64_t stored = 0, single = 0;
        for (int64_t k = f * perFrame; k < (f + 1) * perFrame; ++k) {
            const int64_t at = entry(k), length = entry(k + 1) - at;
            if (length == 0)
                continue;   // a plane the frame does not store
            ++stored;
            single += oneValue(at, length) ? 1 : 0;
        }
        if (stored > 0)
            bytes += frame * (long double)single / (long double)stored;
    }
    return bytes;
}

// The bytes of the packet at `loc` whose header is `b`: the size the header claims, but no more
// than the file holds from the packet on (0 when neither is known).
int64_t packetBytesInFile(const PacketLocation& loc, const uint8_t* b)
{
    int64_t held = int64_t(std::min<uint64_t>(ElOp::claimedPacketSize(b), INT64_MAX));
    fileT f(loc.file);
    f.setupURL();
    if (f.url.isLocalFile()) {
        const QFileInfo info(f.url.toLocalFile());
        if (info.exists() && info.size() >= loc.fpos)
            held = std::min<int64_t>(held, info.size() - loc.fpos);
    }
    return held;
}

// Whether the packet at `loc` whose header is `b` can hold the pixels `im` (its settings) claims.
bool packetCanHoldClaim(const SeqImageOnDisk& im, const PacketLocation& loc, const uint8_t* b)
{
    const int64_t held = std::max<int64_t>(packetBytesInFile(loc, b), 1);
    if (pixelsFitPacket(claimedPixelBytesOf(im), held))
        return true;
    fileT f(loc.file);
    f.setupURL();
    QFile file(f.url.isLocalFile() ? f.url.toLocalFile() : QString());
    const int64_t headerBytes = int16_t(ElOp::loadU16(b + 4, true));
    if (ElOp::isOldFormatHeader(b) || !file.open(QIODevice::ReadOnly))
        return false;
    const long double single = singleValuePixelBytes(
        im,
        [&](int64_t at, void* out, int64_t n) {
            return file.seek(loc.fpos + at) && file.read(static_cast<char*>(out), n) == n;
        },
        headerBytes, held, (b[6] & 0x80) == 0);
    return pixelsFitPacket(claimedPixelBytesOf(im), held, single);
}

} // namespace

long double NativeImagePacket::claimedPixelBytes() const
{
    return claimedPixelBytesOf(*image);
}

statusT NativeImagePacket::checkDataFitsPacket()
{
    // The size the header claims may be far beyond the file: the packet's real length decides.
    const int64_t held = std::max<int64_t>(packetBytesHeld(), 1);
    singleValueBytes_ = 0;
    if (pixelsFitPacket(claimedPixelBytes(), held))
        return 0;
    // More pixels than blocks of several values can hold: the frames coded as one value each
    // make up the rest, or the header claims more than the packet holds.
    const FSIORefNum fork = loadFile.refnum;
    const int64_t packetStart = fpos;
    singleValueBytes_ = singleValuePixelBytes(
        *image,
        [fork, packetStart](int64_t at, void* out, int64_t n) {
            uint64_t got = 0;
            const OSStatus e = FSReadFork(fork, fsFromStart, packetStart + at, uint64_t(n), out, &got);
            return (e == noErr || e == eofErr) && int64_t(got) == n;
        },
        headersize, held, isIntel);
    return pixelsFitPacket(claimedPixelBytes(), held, singleValueBytes_) ? 0 : kErrFileIO;
}

statusT NativeImagePacket::clearData()
{
    // The pixels the header asks for, bounded by what the packet can hold.
    if (!pixelsFitPacket(claimedPixelBytes(), int64_t(std::min<uint64_t>(packetSizeInFile_, INT64_MAX)),
                         singleValueBytes_))
        return kErrFileIO;
    const int64_t frame = image->currentFrame;
    image->readOnDiskForShortMemory = false;
    statusT st = 0;
    if (SeqImageOnDisk::keepOnDiskOption && image->onDiskModeSavesFrames()) {
        st = image->prepareOnDiskBuffer();
    } else {
        st = image->clearData();
        // The frames do not fit in memory: they stay in the file and come in one at a time.
        if (st == kErrNoMemory && image->onDiskModeSavesFrames()) {
            st = image->prepareOnDiskBuffer();
            image->readOnDiskForShortMemory = st == 0;
        }
    }
    image->currentFrame = std::clamp<int64_t>(frame, 0, image->frameCount - 1);
    if (st == 0)
        databuf_valid = true;
    return st;
}

void NativeImagePacket::setDataLoaded(bool loaded)
{
    ElOp::setDataLoaded(loaded);
    image->setDataLoaded(loaded);
}

void NativeImagePacket::putHeader(ElOpHeader* h)
{
    ElOp::putHeader(h);
    auto* b = reinterpret_cast<uint8_t*>(h);
    b[offsetof(ElOpHeader, comment) + kCommentSize - 1] = 0;   // terminated whatever the image holds
    image->getParamRecord(b + kCommonHeaderSize, recordIsNative(isIntel));
}

statusT NativeImagePacket::getHeader(const ElOpHeader* h)
{
    const statusT st = ElOp::getHeader(h);
    if (st != 0)
        return st;
    std::memcpy(currentHeader, h, kHeaderReadSize);
    singleValueBytes_ = 0;   // measured anew for this packet's blocks
    if (headersize < kHeaderReadSize)
        return kErrFileIO;
    const auto* b = reinterpret_cast<const uint8_t*>(h);
    if (image->setParamRecord(b + kCommonHeaderSize, false, recordIsNative(isIntel)) != 0)
        return kErrFileIO;
    // The record's identity goes to the image.
    image->recordTimeSec = uint32_t(exp_time);
    image->setDataID(data_id, false);
    // Byte for byte, so that an unchanged comment compares equal to the header's.
    std::memcpy(image->comment, comment, sizeof image->comment);
    noteCommentOpened();
    return 0;
}

uint32_t NativeImagePacket::chooseLayout() const
{
    const bool lifetime = !image->lifetimeSection.empty();
    uint32_t layout = 0;
    if (image->compressOnSave()) {
        if (image->isSparse() && image->pixelsPerFrame() <= 100 && stampsFollowDuration())
            layout = 2;
        else if (image->frameByteSize(0) >= 500)
            layout = image->zCount >= 2 ? 4 : 1;
        // The codec codes 16-bit words: a block of an odd number of bytes would lose its last
        // pixel, so such an 8-bit image is written plain.
        if (layout != 0 && codesOddBlock(layout))
            layout = 0;
    }
    // The plain layout has no layout word to tell of a lifetime section: such an image is
    // written in blocks instead, so that the section is not lost.
    if (layout == 0 && lifetime)
        layout = image->zCount >= 2 ? 4 : 1;
    return layout | (lifetime ? kLifetimeBit : 0);
}

bool NativeImagePacket::codesOddBlock(uint32_t layout) const
{
    const int64_t plane = int64_t(image->planeBytes());
    if (layout == 2)
        return (image->frameCount * image->frameByteSize(0)) % 2 != 0;
    if (layout == 4)
        return plane % 2 != 0;
    // Frame blocks: only the leading frames can store another number of planes than the rest.
    if ((plane * image->zCount) % 2 == 0)
        return false;
    const int64_t differing = std::min<int64_t>(image->frameCount, int64_t(image->leadingExtraFrames()) + 1);
    for (int64_t f = 0; f < differing; ++f)
        if (storedPlanes(f) % 2 != 0)
            return true;
    return false;
}

bool NativeImagePacket::stampsFollowDuration() const
{
    // The single block keeps only the first time stamp; the others are rebuilt from the
    // duration unit, which must therefore give every stored stamp back exactly.
    const uint32_t t0 = shownTimeStamp(image, 0);
    const uint32_t step = uint32_t(image->stored.durationUnit);
    for (int64_t i = 1; i < image->frameCount; ++i)
        if (shownTimeStamp(image, i) != uint32_t(t0 + uint64_t(i) * step))
            return false;
    return true;
}

bool NativeImagePacket::isStoredLayoutCurrent() const
{
    return isElopFormatFile_ && isHeaderWritable() && (storedLayout & 0xffff) == (chooseLayout() & 0xffff);
}

int64_t NativeImagePacket::codingJobLimit()
{
    return std::clamp<int64_t>(qvUsableCpuCount(), 1, 16);
}

int64_t NativeImagePacket::sparseCount() const { return image->isSparse() ? int64_t(image->stored.sparsePixN) : 0; }

namespace {

// The S sparse-pixel entries (three uint16 each), little-endian; missing entries are 0.
std::vector<uint8_t> sparseEntryBytes(SeqImageOnDisk* image, int64_t count)
{
    std::vector<uint8_t> out(size_t(count) * 6, 0);
    const int64_t have = std::min<int64_t>(count * 3, int64_t(image->sparsePixels.size()));
    for (int64_t i = 0; i < have; ++i)
        ElOp::storeU16(out.data() + 2 * i, image->sparsePixels[size_t(i)], true);
    return out;
}

} // namespace

namespace {

// Codec states handed to coding and decoding jobs: made when a job finds none free, so no more
// exist than jobs ran at once, and each job has one of its own.
struct NativeCodecPool {
    std::mutex lock;
    std::vector<std::unique_ptr<NewFormatCodec>> free;

    std::unique_ptr<NewFormatCodec> take()
    {
        {
            std::lock_guard<std::mutex> l(lock);
            if (!free.empty()) {
                std::unique_ptr<NewFormatCodec> c = std::move(free.back());
                free.pop_back();
                return c;
            }
        }
        try {
            return std::make_unique<NewFormatCodec>();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void giveBack(std::unique_ptr<NewFormatCodec> c)
    {
        if (!c)
            return;
        std::lock_guard<std::mutex> l(lock);
        free.push_back(std::move(c));
    }
};

} // namespace

statusT NativeImagePacket::save_databuf(fileT* f)
{
    const uint32_t word = chooseLayout();
    const uint32_t layout = word & 0xff;
    storedLayout = word;
    uniformFrames_ = false;
    const int64_t F = image->frameCount, Z = image->zCount, C = image->chanN;
    const std::vector<uint8_t> stamps = timeStampBytes(image);
    const std::vector<uint8_t> sparse = sparseEntryBytes(image, sparseCount());
    const int64_t packetStart = fpos;
    const int64_t plane = int64_t(image->planeBytes());
    statusT st = 0;
    // The pixels of (frame, channel, z): from the copy given for the save, else through the
    // image, which may read planes of foreign files only when they are asked for.
    auto planeSource = [&](int64_t frame, int64_t c, int64_t z) -> const uint8_t* {
        if (pixelsToWrite) {
            const int64_t at = ((frame * Z + z) * C + c) * plane;
            return at + plane <= int64_t(pixelsToWrite->count()) ? pixelsToWrite->data() + at : nullptr;
        }
        return static_cast<const uint8_t*>(image->rawDataPtr(frame, c, z));
    };
    // Frames the image holds only one at a time (read on demand into one slot) must be taken
    // one after the other on this thread.
    const bool framesOnDemand =
        !pixelsToWrite && int64_t(image->data.count()) < F * Z * C * plane;
    // Pixels are written in the machine's order: the packet is little-endian.
    if (layout == 0) {
        if ((st = f->write(int64_t(stamps.size()), stamps.data())) != 0 ||
            (st = f->write(int64_t(sparse.size()), sparse.data())) != 0)
            return writerStatus(st);
        // The stored planes of one z slice of a frame lie together.
        std::vector<uint8_t> swapped;
        for (int64_t fr = 0; fr < F; ++fr)
            for (int64_t z = 0; z < Z; ++z) {
                const uint8_t* src = planeSource(fr, 0, z);
                const int64_t bytes = storedPlanes(fr) * plane;
                if (!src)
                    return kErrFileIO;
                if constexpr (!kHostLittle) {
                    swapped.assign(src, src + bytes);
                    if (image->pixelType == 6)
                        swap32(swapped.data(), int64_t(swapped.size()));
                    else if (SeqImageOnDisk::bytesPerPixel(image->pixelType) == 2)
                        swap16(swapped.data(), int64_t(swapped.size()));
                    src = swapped.data();
                }
                if ((st = f->write(bytes, src)) != 0)
                    return writerStatus(st);
            }
        return 0;   // an image with a lifetime section is never written plain
    }
    uint8_t w4[4];
    ElOp::storeU32(w4, word, true);
    if ((st = f->write(10, kMarker)) != 0 || (st = f->write(4, w4)) != 0)
        return writerStatus(st);
    if (layout == 2) {
        // The time stamp of frame 0, the sparse entries, then one block of every frame.
        NewFormatCodec codec;
        if (!codec.isValid())
            return kErrNoMemory;
        std::vector<uint16_t> words;
        auto encode = [&](const void* src, int64_t bytes) -> statusT {
            words.clear();
            words.reserve(size_t(std::max<int64_t>(bytes / 2, 1000)));
            if (!src || encodeNewFormatBlock(&codec, static_cast<const int16_t*>(src), bytes, &words) != 0) {
                errorMessageText(QStringLiteral("Error during data compression."));
                return kErrFileIO;
            }
            if constexpr (!kHostLittle)
                swap16(words.data(), int64_t(words.size()) * 2);
            return 0;
        };
        if ((st = f->write(4, stamps.data())) != 0 || (st = f->write(int64_t(sparse.size()), sparse.data())) != 0)
            return writerStatus(st);
        // Frames held one at a time are gathered first: the one block codes every frame.
        heapT<unsigned char> gathered;
        if (framesOnDemand) {
            const int64_t frameBytes = image->frameByteSize(0);
            if (gathered.resize(F * frameBytes, false) != 0)
                return kErrNoMemory;
            for (int64_t fr = 0; fr < F; ++fr) {
                const uint8_t* src = planeSource(fr, 0, 0);
                if (!src)
                    return kErrFileIO;
                std::memcpy(gathered.data() + fr * frameBytes, src, size_t(frameBytes));
            }
        }
        // The one block codes the whole buffer at once: frames still arriving are waited for.
        if (!pixelsToWrite && !framesOnDemand)
            image->waitForAllFrames();
        const heapT<unsigned char>& all = pixelsToWrite ? *pixelsToWrite : framesOnDemand ? gathered : image->data;
        const int64_t bytes = std::min<int64_t>(F * image->frameByteSize(0), int64_t(all.count()));
        if ((st = encode(all.data(), bytes)) != 0)
            return st;
        uint8_t len[4];
        ElOp::storeU32(len, uint32_t(words.size() * 2), true);
        if ((st = f->write(4, len)) != 0 || (st = f->write(int64_t(words.size()) * 2, words.data())) != 0)
            return writerStatus(st);
        return writerStatus(writeLifetimeSection(f));
    }
    if ((st = f->write(int64_t(stamps.size()), stamps.data())) != 0 ||
        (st = f->write(int64_t(sparse.size()), sparse.data())) != 0)
        return writerStatus(st);
    int64_t tablePos = 0;
    if (OSStatus e = FSGetForkPosition(f->refnum, &tablePos); e != noErr)
        return writerStatus(e);
    const int64_t blocks = layout == 1 ? F : F * Z * C;
    const int64_t entrySize = layout == 1 ? 4 : 8;
    std::vector<uint8_t> table(size_t((blocks + 1) * entrySize), 0);
    if ((st = f->write(int64_t(table.size()), table.data())) != 0)
        return writerStatus(st);
    frameOffsets.assign(layout == 1 ? size_t(F + 1) : 0, 0);
    planeOffsets.assign(layout == 4 ? size_t(blocks + 1) : 0, 0);
    auto blockSource = [&](int64_t i, int64_t* bytes) -> const int16_t* {
        if (layout == 1) {
            // One z slice (the layout's rule): the stored planes lead the frame.
            *bytes = storedFrameBytes(i);
            return reinterpret_cast<const int16_t*>(planeSource(i, 0, 0));
        }
        const int64_t frame = i / (Z * C), z = (i / C) % Z, c = i % C;
        // A channel the frame does not store has an empty block.
        *bytes = c < storedPlanes(frame) ? plane : 0;
        return reinterpret_cast<const int16_t*>(planeSource(frame, c, z));
    };
    // Blocks are coded in parallel, a batch of at most codingJobLimit() at a time: each job
    // needs a codec state of its own (some MiB), so their number is bounded, not one per block.
    // The coded blocks are written in table order after each batch.
    const int64_t jobs = std::min<int64_t>(framesOnDemand ? 1 : codingJobLimit(), blocks);
    struct CodedBlock {
        std::vector<uint16_t> words;
        statusT status = 0;
        dispatch_semaphore_t done;
    };
    std::vector<CodedBlock> coded(static_cast<size_t>(blocks));
    NativeCodecPool pool;
    dispatch_group_t group = dispatch_group_create();
    dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    std::atomic<bool> stopCoding{false};
    auto codeBlock = [&](int64_t i) {
        CodedBlock& b = coded[size_t(i)];
        if (stopCoding) {
            b.status = kErrCancel;
        } else {
            std::unique_ptr<NewFormatCodec> codec = pool.take();
            int64_t bytes = 0;
            const int16_t* src = blockSource(i, &bytes);
            // 8-bit blocks of an odd size (kept coded for a lifetime section) can start at an odd
            // address: the codec reads words, so such a block is coded from an aligned copy.
            std::vector<int16_t> aligned;
            bool copied = true;
            if (src && bytes > 0 && reinterpret_cast<uintptr_t>(src) % alignof(int16_t) != 0) {
                try {
                    aligned.resize(size_t((bytes + 1) / 2));
                    std::memcpy(aligned.data(), src, size_t(bytes));
                    src = aligned.data();
                } catch (const std::bad_alloc&) {
                    copied = false;
                }
            }
            if (bytes == 0)
                b.status = 0;
            else if (!codec || !codec->isValid() || !copied)
                b.status = kErrNoMemory;
            else
                b.status = src ? encodeNewFormatBlock(codec.get(), src, bytes, &b.words) : kErrGeneral;
            pool.giveBack(std::move(codec));
        }
        dispatch_semaphore_signal(b.done);
    };
    // The blocks are coded by at most `jobs` jobs at once, while this thread writes them in table
    // order as they come; a block is handed out for coding only when the one `jobs` before it has
    // been written, so the coded blocks waiting and the codec states made stay bounded. Frames
    // the image gives one at a time are coded here, one after the other.
    int64_t handedOut = 0;
    auto writeBlocks = [&]() -> statusT {
        for (int64_t i = 0; i < blocks; ++i) {
            for (; handedOut < blocks && handedOut < i + jobs; ++handedOut) {
                coded[size_t(handedOut)].done = dispatch_semaphore_create(0);
                if (jobs == 1)
                    codeBlock(handedOut);
                else
                    dispatch_group_async(group, queue, [&codeBlock, k = handedOut] { codeBlock(k); });
            }
            CodedBlock& b = coded[size_t(i)];
            dispatch_semaphore_wait(b.done, DISPATCH_TIME_FOREVER);
            if (b.status == kErrNoMemory)
                return kErrNoMemory;
            if (b.status != 0) {
                errorMessageText(QStringLiteral("Error during data compression."));
                return kErrFileIO;
            }
            int64_t at = 0;
            if (OSStatus e = FSGetForkPosition(f->refnum, &at); e != noErr)
                return writerStatus(e);
            // Frame-block offsets are 32-bit: a packet that outgrows them cannot be written so.
            if (layout == 1 && at - packetStart > int64_t(UINT32_MAX))
                return kErrFileIO;
            if (layout == 1)
                frameOffsets[size_t(i)] = uint32_t(at - packetStart);
            else
                planeOffsets[size_t(i)] = uint64_t(at - packetStart);
            if constexpr (!kHostLittle)
                swap16(b.words.data(), int64_t(b.words.size()) * 2);
            if (statusT ws = f->write(int64_t(b.words.size()) * 2, b.words.data()); ws != 0)
                return writerStatus(ws);
            std::vector<uint16_t>().swap(b.words);
        }
        return 0;
    };
    st = writeBlocks();
    // Blocks handed out but no longer wanted end at once; none may outlive this call.
    stopCoding = true;
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
    if (st != 0)
        return st;
    int64_t end = 0;
    if (OSStatus e = FSGetForkPosition(f->refnum, &end); e != noErr)
        return writerStatus(e);
    if (layout == 1 && end - packetStart > int64_t(UINT32_MAX))
        return kErrFileIO;
    for (int64_t i = 0; i <= blocks; ++i) {
        if (layout == 1) {
            if (i == blocks)
                frameOffsets[size_t(i)] = uint32_t(end - packetStart);
            ElOp::storeU32(table.data() + 4 * i, frameOffsets[size_t(i)], true);
        } else {
            if (i == blocks)
                planeOffsets[size_t(i)] = uint64_t(end - packetStart);
            ElOp::storeU64(table.data() + 8 * i, planeOffsets[size_t(i)], true);
        }
    }
    if (OSStatus e = FSSetForkPosition(f->refnum, fsFromStart, tablePos); e != noErr)
        return writerStatus(e);
    if ((st = f->write(int64_t(table.size()), table.data())) != 0)
        return writerStatus(st);
    if (OSStatus e = FSSetForkPosition(f->refnum, fsFromStart, end); e != noErr)
        return writerStatus(e);
    return writerStatus(writeLifetimeSection(f));
}

statusT NativeImagePacket::writeLifetimeSection(fileT* f)
{
    const std::vector<uint8_t>& section = image->lifetimeSection;
    return section.empty() ? 0 : f->write(int64_t(section.size()), section.data());
}

statusT NativeImagePacket::readLifetimeSection(fileT* f)
{
    // The section as stored: its length field, then that many bytes, all within the packet.
    image->lifetimeSection.clear();
    const FSIORefNum fork = f->refnum;
    uint8_t len[4];
    if (statusT st = readExact(fork, 4, len); st != 0)
        return st;
    const int64_t n = ElOp::loadU32(len, true);
    int64_t at = 0, size = 0;
    if (OSStatus e = FSGetForkPosition(fork, &at); e != noErr)
        return e;
    if (OSStatus e = FSGetForkSize(fork, &size); e != noErr)
        return e;
    // The packet's end as its header tells it, never past the bytes the file really holds.
    const int64_t end = packetSizeInFile_ > 0 ? std::min(size, fpos + int64_t(packetSizeInFile_) - 4) : size;
    if (n < 12 || at + n > end)
        return kErrFileIO;
    std::vector<uint8_t> section;
    try {
        section.resize(size_t(4 + n));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    std::memcpy(section.data(), len, 4);
    if (statusT st = readExact(fork, n, section.data() + 4); st != 0)
        return st;
    if (ElOp::loadU32(section.data() + 4, true) != 0x00010000)
        return kErrGeneral;
    image->lifetimeSection = std::move(section);
    return 0;
}

namespace {

// One coded block read from the file, held until a worker has decoded it.
struct CodedWords {
    std::unique_ptr<uint16_t[]> words;
};

// The whole pages of a block its writer is about to fill, taken in one call: cheaper than a fault
// for every page as the writer first touches it, on whatever thread writes.
void populatePages(uint8_t* block, int64_t bytes)
{
    const uintptr_t page = 4096;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + uintptr_t(std::max<int64_t>(bytes, 0))) & ~(page - 1);
    if (block && to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// Fresh pixel memory is zeroed by the system at its first touch, one page fault after another on
// the thread that touches it; a large plain read would spend most of its time so. The pages are
// touched first on every processor, and the read then only copies.
void touchPagesInParallel(uint8_t* block, int64_t bytes)
{
    constexpr int64_t kPiece = int64_t(16) << 20;
    if (!block || bytes < 4 * kPiece)
        return;
    const int64_t pieces = (bytes + kPiece - 1) / kPiece;
    dispatch_apply(size_t(pieces), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t i) {
        uint8_t* p = block + int64_t(i) * kPiece;
        // Whole pages only: the piece's first and last pages may be shared with a neighbour.
        populatePages(p, std::min(kPiece, bytes - int64_t(i) * kPiece));
    });
}

} // namespace

// ---- the lifetime section and the image's lifetime data ----------------------------------------

namespace {

constexpr uint32_t kLifetimeVersion = 0x00010000;

// The lifetime data the image owns, made when missing; the photons of an earlier packet go.
std::shared_ptr<FlimImage> resetLifetimeData(SeqImageOnDisk* image)
{
    auto flim = std::dynamic_pointer_cast<FlimImage>(image->flim);
    if (!flim)
        flim = std::make_shared<FlimImage>();
    flim->setPhotons({}, {}, {}, 1);
    flim->setStartTableDerivable(false);
    // The scanner record read with the image's header gives the histograms' time per bin.
    flim->setBinWidthNs(image->flimBinWidth());
    image->flim = flim;
    return flim;
}

} // namespace

statusT applyLifetimeSection(SeqImageOnDisk* image)
{
    const std::vector<uint8_t>& sec = image->lifetimeSection;
    std::shared_ptr<FlimImage> flim = resetLifetimeData(image);
    const int32_t type = image->pixelType;
    const int64_t values = int64_t(image->data.count()) / int64_t(std::max<size_t>(1, SeqImageOnDisk::bytesPerPixel(type)));
    size_t at = 0;
    auto u32 = [&](uint32_t* v) {
        if (sec.size() - at < 4)
            return false;
        *v = ElOp::loadU32(sec.data() + at, true);
        at += 4;
        return true;
    };
    // The coded length of the part that starts here, when its bytes lie within the section.
    // Sizes are checked against it before anything is allocated for them.
    auto peekLength = [&](uint32_t* length) {
        if (sec.size() - at < 4)
            return false;
        *length = ElOp::loadU32(sec.data() + at, true);
        return *length <= sec.size() - at - 4;
    };
    // Whether `length` coded bytes can hold `bytes` bytes: a code spends at least one bit on
    // every byte, unless its tree is a single value (its first bit 0), which any length holds.
    auto codeCanHold = [&](uint32_t length, uint64_t bytes) {
        if (bytes <= 8 * uint64_t(length))
            return true;
        return length >= 2 && (sec[at + 4] & 0x80) == 0;
    };
    // One coded part: its length, then its bytes, decoded into `out` (bytes known beforehand).
    auto decodePart = [&](size_t bytes, uint8_t* out) -> statusT {
        uint32_t length = 0;
        if (!peekLength(&length))
            return kErrFileIO;
        at += 4;
        const statusT st = decodeByteBlock(sec.data() + at, length, bytes, out);
        at += length;
        return st == 0 ? 0 : kErrFileIO;
    };
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint32_t> table;
    std::vector<uint16_t> map;
    uint32_t sectionLength = 0, version = 0, scale = 0, records = 0;
    statusT st = 0;
    if (!u32(&sectionLength) || !u32(&version))
        st = kErrFileIO;
    else if (version != kLifetimeVersion)
        st = kErrGeneral;
    else if (!u32(&scale) || !u32(&records))
        st = kErrFileIO;
    try {
        for (uint32_t k = 0; st == 0 && k < records; ++k) {
            uint32_t size = 0, length = 0;
            if (!u32(&size) || !peekLength(&length)) {
                st = kErrFileIO;
                break;
            }
            // A code spends at least one bit on every byte unless the record is one value
            // throughout (kept to a few kilobytes, as no photon record is): a record claiming
            // more than its coded bytes, which lie within the section, can hold is damaged, and
            // is not allocated.
            if (uint64_t(size) > 8 * uint64_t(length) + 4096) {
                st = kErrFileIO;
                break;
            }
            blocks.emplace_back(size_t(size));
            st = decodePart(size, blocks.back().data());
        }
        bool rebuild = st != 0;
        bool keepMap = false;
        uint32_t m = 0;
        if (st == 0 && !u32(&m))
            st = kErrFileIO;
        if (st == 0 && m > 0) {
            // One entry a stored pixel: a table far longer belongs to no image of this size, and
            // one its coded bytes cannot hold is damaged.
            uint32_t length = 0;
            if (int64_t(m) > 2 * values + 16 || !peekLength(&length) || !codeCanHold(length, 4 * uint64_t(m))) {
                st = kErrFileIO;
            } else {
                std::vector<uint8_t> raw(size_t(m) * 4);
                st = decodePart(raw.size(), raw.data());
                table.resize(m);
                for (uint32_t i = 0; i < m; ++i)
                    table[i] = ElOp::loadU32(raw.data() + 4 * size_t(i), true);
            }
        } else if (st == 0) {
            rebuild = true;
        }
        uint32_t flag = 0;
        if (st == 0 && !u32(&flag))
            st = kErrFileIO;
        if (st == 0 && flag == 1) {
            const size_t entries = rebuild ? size_t(std::max<int64_t>(values, 0)) : table.size();
            uint32_t length = 0;
            if (!peekLength(&length) || !codeCanHold(length, 2 * uint64_t(entries))) {
                st = kErrFileIO;
            } else {
                std::vector<uint8_t> raw(entries * 2);
                st = decodePart(raw.size(), raw.data());
                if (st == 0) {
                    map.resize(entries);
                    for (size_t i = 0; i < entries; ++i)
                        map[i] = ElOp::loadU16(raw.data() + 2 * i, true);
                    keepMap = true;
                }
            }
        } else if (st == 0 && flag >= 2) {
            rebuild = true;
        }
        if (!keepMap)
            map.clear();
        flim->setPhotons(std::move(blocks), std::move(map), std::move(table), 1);
        flim->setStartTableDerivable(st == 0 && records == 1 && m == 0);
        if (rebuild)
            flim->rebuildStartTable(image->data.data(), values, type);
    } catch (const std::bad_alloc&) {
        resetLifetimeData(image);
        return kErrNoMemory;
    }
    return st;
}

statusT lifetimeSectionOf(const FlimImage& flim, std::vector<uint8_t>* out)
{
    out->clear();
    const std::vector<std::vector<uint8_t>>& blocks = flim.photonBlocks();
    const std::vector<uint32_t>& table = flim.startTable();
    const bool derivable = blocks.size() == 1 && flim.startTableDerivable();
    std::vector<uint8_t> s;
    auto u32 = [&](uint32_t v) {
        uint8_t b[4];
        ElOp::storeU32(b, v, true);
        s.insert(s.end(), b, b + 4);
    };
    // A coded part: its coded length, then the coded bytes.
    auto part = [&](const uint8_t* data, size_t bytes) -> statusT {
        const size_t at = s.size();
        u32(0);
        std::vector<uint8_t> coded;
        coded.reserve(std::max<size_t>(bytes, 1000));
        if (const statusT st = encodeByteBlock(data, bytes, nullptr, &coded); st != 0)
            return st;
        s.insert(s.end(), coded.begin(), coded.end());
        ElOp::storeU32(s.data() + at, uint32_t(coded.size()), true);
        return 0;
    };
    try {
        u32(0);
        u32(kLifetimeVersion);
        const float one = 1.0f;
        u32(std::bit_cast<uint32_t>(one));
        u32(uint32_t(blocks.size()));
        for (const std::vector<uint8_t>& b : blocks) {
            u32(uint32_t(b.size()));
            if (const statusT st = part(b.data(), b.size()); st != 0)
                return st;
        }
        u32(derivable ? 0u : uint32_t(table.size()));
        if (!derivable && !table.empty()) {
            std::vector<uint8_t> raw(table.size() * 4);
            for (size_t i = 0; i < table.size(); ++i)
                ElOp::storeU32(raw.data() + 4 * i, table[i], true);
            if (const statusT st = part(raw.data(), raw.size()); st != 0)
                return st;
        }
        // Two records or more: each pixel's record number, one for every table entry.
        u32(blocks.size() >= 2 ? 1u : 0u);
        if (blocks.size() >= 2) {
            const std::vector<uint16_t>& map = flim.blockMap();
            std::vector<uint8_t> raw(table.size() * 2, 0);
            for (size_t i = 0; i < table.size() && i < map.size(); ++i)
                ElOp::storeU16(raw.data() + 2 * i, map[i], true);
            if (const statusT st = part(raw.data(), raw.size()); st != 0)
                return st;
        }
        ElOp::storeU32(s.data(), uint32_t(s.size() - 4), true);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    *out = std::move(s);
    return 0;
}

statusT NativeImagePacket::readDataTables(fileT* f)
{
    const FSIORefNum fork = f->refnum;
    const bool little = isIntel;
    const int64_t F = image->frameCount, Z = image->zCount, C = image->chanN;
    int64_t D = 0;
    if (OSStatus e = FSGetForkPosition(fork, &D); e != noErr)
        return e;
    int64_t fileSize = 0;
    if (OSStatus e = FSGetForkSize(fork, &fileSize); e != noErr)
        return e;
    // Stamps all alike over two frames or more (written by a program that had no frame times, or
    // by this one for frames without times) are no frame times: the frames are counted.
    auto dropStampsWithoutTimes = [&] {
        const std::vector<uint32_t>& t = image->timeStamps;
        if (t.size() >= 2 && std::all_of(t.begin(), t.end(), [&](uint32_t v) { return v == t.front(); }))
            image->timeStamps.clear();
    };
    auto readStamps = [&]() -> statusT {
        if (4 * F > fileSize)
            return kErrFileIO;
        std::vector<uint8_t> b(size_t(4 * F));
        if (statusT st = readExact(fork, int64_t(b.size()), b.data()); st != 0)
            return st;
        image->timeStamps.assign(size_t(F), 0);
        for (int64_t i = 0; i < F; ++i)
            image->timeStamps[size_t(i)] = loadU32(b.data() + 4 * i, little);
        dropStampsWithoutTimes();
        return 0;
    };
    // The sparse-pixel entries that follow the time stamps.
    auto readSparse = [&]() -> statusT {
        const int64_t S = sparseCount();
        image->sparsePixels.clear();
        if (S == 0)
            return 0;
        if (6 * S > fileSize)
            return kErrFileIO;
        std::vector<uint8_t> b(size_t(6 * S));
        if (statusT st = readExact(fork, int64_t(b.size()), b.data()); st != 0)
            return st;
        image->sparsePixels.resize(size_t(3 * S));
        for (int64_t i = 0; i < 3 * S; ++i)
            image->sparsePixels[size_t(i)] = loadU16(b.data() + 2 * i, little);
        return 0;
    };
    uint8_t head[10];
    const statusT hs = readExact(fork, 10, head);
    if (hs == 0 && std::memcmp(head, kMarker, 10) == 0) {
        uint8_t w[4];
        if (statusT st = readExact(fork, 4, w); st != 0)
            return st;
        storedLayout = loadU32(w, little);
        const uint32_t m = storedLayout & 0xff;
        if (m == 2) {
            if (statusT st = readExact(fork, 4, w); st != 0)
                return st;
            uniformFrames_ = true;   // the one block codes the image's own layout
            const uint32_t t0 = loadU32(w, little);
            image->timeStamps.assign(size_t(F), 0);
            for (int64_t i = 0; i < F; ++i)
                image->timeStamps[size_t(i)] = uint32_t(t0 + uint64_t(i) * uint32_t(image->stored.durationUnit));
            dropStampsWithoutTimes();
            return readSparse();
        }
        if (m != 1 && m != 4)
            return kErrNotSupported;
        uniformFrames_ = false;
        if (statusT st = readStamps(); st != 0)
            return st;
        if (statusT st = readSparse(); st != 0)
            return st;
        const int64_t entries = m == 4 ? C * Z * F + 1 : F + 1;
        const int64_t entrySize = m == 4 ? 8 : 4;
        if (entries * entrySize > fileSize)
            return kErrFileIO;
        std::vector<uint8_t> t;
        try {
            t.resize(size_t(entries * entrySize));
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        if (statusT st = readExact(fork, int64_t(t.size()), t.data()); st != 0)
            return st;
        frameOffsets.clear();
        planeOffsets.clear();
        for (int64_t i = 0; i < entries; ++i) {
            if (m == 4)
                planeOffsets.push_back(loadU64(t.data() + 8 * i, little));
            else
                frameOffsets.push_back(loadU32(t.data() + 4 * i, little));
        }
        return 0;
    }
    if (hs != 0 && hs != kErrFileIO)
        return hs;
    storedLayout = 0;
    if (OSStatus e = FSSetForkPosition(fork, fsFromStart, D); e != noErr)
        return e;
    if (statusT st = readStamps(); st != 0)
        return st;
    if (statusT st = readSparse(); st != 0)
        return st;
    // Earlier saves stored every frame with all channels: a packet that holds that many pixel
    // bytes is such a packet (the other holds fewer whenever a frame keeps one plane).
    uniformFrames_ = false;
    if (storedFrameOffset(F) < F * image->frameByteSize(0)) {
        int64_t pixelsAt = 0;
        if (OSStatus e = FSGetForkPosition(fork, &pixelsAt); e != noErr)
            return e;
        int64_t end = fileSize;
        if (packetSizeInFile_ > 0) {
            end = fpos + int64_t(packetSizeInFile_) - 4;
            const uint8_t switches = image->stored.seqParam[kSeqSwitchesByte];
            if ((switches & 0x01) && !(switches & 0x02))
                end -= 160 * F;   // the per-frame ROI rectangles before the length field
        }
        uniformFrames_ = end - pixelsAt >= F * image->frameByteSize(0);
    }
    return 0;
}

void NativeImagePacket::afterDecode(void* out, int64_t bytes, bool coded, bool clampAboveRange)
{
    const int type = image->pixelType;
    if (bigEndian() && kHostLittle && type == 6) {
        // Coded words were already put in the machine's order: the two halves of each float
        // come high first in a big-endian packet.
        if (coded)
            exchangeHalves(out, bytes);
        else
            swap32(out, bytes);
    } else if (bigEndian() && !coded && SeqImageOnDisk::bytesPerPixel(type) == 2) {
        swap16(out, bytes);
    } else if (bigEndian() && coded && kHostLittle && SeqImageOnDisk::bytesPerPixel(type) == 1) {
        // The decoded words are the packet's 16-bit words in the machine's order; 8-bit pixels
        // lie in them in the packet's (big-endian) order, so each pair is put back.
        swap16(out, bytes);
    }
    // 12- and 14-bit images cannot hold values of 64513 or more: such values decoded from a
    // frame's or plane's block are read as 0. Full 16-bit images keep every value (a saturated
    // 65535 stays 65535), and so does the one block of a sparse-pixel image.
    if (coded && clampAboveRange && (type == 4 || type == 5)) {
        auto* v = static_cast<uint16_t*>(out);
        for (int64_t i = 0; i < bytes / 2; ++i)
            if (v[i] >= 64513)
                v[i] = 0;
    }
}

statusT NativeImagePacket::readCodedBlock(FSIORefNum fork, int64_t length, std::vector<uint16_t>* coded)
{
    if (length < 0)
        return kErrFileIO;
    // The block's length comes from the packet: one past the end of the file is a short read,
    // found before anything is allocated.
    int64_t at = 0, fileSize = 0;
    if (FSGetForkPosition(fork, &at) != noErr || FSGetForkSize(fork, &fileSize) != noErr || length > fileSize - at)
        return kErrFileIO;
    try {
        coded->assign(size_t((length + 1) / 2), 0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    return readExact(fork, length, coded->data());
}

statusT NativeImagePacket::decodeBlock(FSIORefNum fork, int64_t length, void* out, int64_t outBytes)
{
    std::vector<uint16_t> coded;
    if (statusT st = readCodedBlock(fork, length, &coded); st != 0)
        return st;
    return decodeWords(threadDecodingState(), coded.data(), length, out, outBytes);
}

statusT NativeImagePacket::decodeWords(NewFormatCodec& codec, uint16_t* coded, int64_t length, void* out,
                                       int64_t outBytes, bool clampAboveRange)
{
    if (!codec.isValid())
        return kErrNoMemory;
    if (bigEndian() == kHostLittle)
        swap16(coded, length);
    // The codec writes words: a block of an 8-bit image whose frames or planes have an odd size
    // can start at an odd address, and is decoded into an aligned copy first.
    statusT st = 0;
    if (reinterpret_cast<uintptr_t>(out) % alignof(int16_t) != 0) {
        std::vector<int16_t> aligned;
        try {
            aligned.resize(size_t((outBytes + 1) / 2));
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        st = decodeNewFormatBlock(&codec, coded, length, outBytes, aligned.data());
        if (st == 0)
            std::memcpy(out, aligned.data(), size_t(outBytes / 2 * 2));
    } else {
        st = decodeNewFormatBlock(&codec, coded, length, outBytes, static_cast<int16_t*>(out));
    }
    if (st == 0)
        afterDecode(out, outBytes, true, clampAboveRange);
    return st;
}

statusT NativeImagePacket::releaseData()
{
    {
        std::unique_lock<std::mutex> lock(loadLock_);
        stopLoad_ = true;
        loadEnded_.wait(lock, [this] { return !loading_; });
        joinEndedLoaderLocked();
    }
    closeOnDiskFile();
    return 0;
}

void NativeImagePacket::closeOnDiskFile()
{
    // Only the record that reads on demand lets the image's reader go (other records of the
    // image, made for a save or a parameter file, leave it); no request reads from the fork
    // once the reader is gone (both under the slot's lock).
    if (onDiskFile_.refnum == 0)
        return;
    image->setOnDiskFrameReader(nullptr);
    onDiskFile_.close();
}

statusT NativeImagePacket::loadOnDiskFrames(fileT* f)
{
    closeOnDiskFile();
    onDiskFile_ = *f;
    if (const statusT st = onDiskFile_.open(); st != 0) {
        onDiskFile_.refnum = 0;
        return st;
    }
    const int64_t L = image->onDiskLeadingFrames();
    const int64_t bytes = image->frameByteSize(0);
    uint8_t* buffer = image->data.data();
    // The leading frames and the first regular frame, then the first frame after them into the
    // slot, and the trailing frame behind it.
    statusT st = 0;
    for (int64_t frame = 0; frame <= L + 1 && st == 0; ++frame)
        st = readFrameFromFile(&onDiskFile_, frame, buffer + frame * bytes);
    if (st == 0 && image->hasTrailingFrame())
        st = readFrameFromFile(&onDiskFile_, image->frameCount - 1, buffer + (L + 2) * bytes);
    if (st != 0) {
        onDiskFile_.close();
        return st;
    }
    image->onDemandSlot.fetch(L + 1, [] { return true; });
    image->leadingFramesLoaded = true;
    image->setOnDiskFrameReader([this](int64_t frame, void* destination) {
        return readFrameFromFile(&onDiskFile_, frame, destination) == 0;
    });
    return 0;
}

namespace {

// The bookkeeping of one block load shared with its decoding jobs.
struct NativeBlockLoadState {
    std::mutex lock;                    // the arrival bookkeeping below
    std::vector<int64_t> pendingBlocks; // per frame: blocks not yet decoded
    std::vector<uint8_t> frameFailed;   // per frame: a block that was not read or did not decode
    std::vector<uint8_t> frameArrived;
    NativeCodecPool codecs;
    std::atomic<statusT> memoryStatus{0};
};

} // namespace

statusT NativeImagePacket::planBlocks(uint32_t m, std::vector<PlannedBlock>* plan)
{
    const int64_t F = image->frameCount, Z = image->zCount, C = image->chanN;
    const bool planes = m == 4;
    const int64_t blocksPerFrame = planes ? Z * C : 1;
    auto entry = [&](int64_t i) -> int64_t {
        return planes ? int64_t(planeOffsets[size_t(i)]) : int64_t(frameOffsets[size_t(i)]);
    };
    plan->clear();
    for (int64_t f = 0; f < F; ++f)
        for (int64_t k = f * blocksPerFrame; k < (f + 1) * blocksPerFrame; ++k) {
            const int64_t length = entry(k + 1) - entry(k);
            const int64_t z = planes ? (k / C) % Z : 0, c = planes ? k % C : 0;
            // A plane the frame does not store: an empty block, or one that earlier saves coded
            // anyway, which is passed over (no destination) to keep the reads in table order.
            if (planes && length == 0)
                continue;
            if (planes && c >= storedPlanes(f)) {
                plan->push_back({f, length, nullptr, 0, 0});
                continue;
            }
            // The image's own address (no wait for arrivals: the load that fills it is this one).
            plan->push_back({f, length, static_cast<uint8_t*>(image->SeqImageOnDisk::rawDataPtr(f, c, z)),
                             planes ? int64_t(image->planeBytes()) : storedFrameBytes(f),
                             planes ? C : storedPlanes(f)});
        }
    return 0;
}

statusT NativeImagePacket::loadBlocks(FSIORefNum fork, const std::vector<PlannedBlock>& plan)
{
    const int64_t F = image->frameCount;
    NativeBlockLoadState state;
    state.pendingBlocks.assign(size_t(F), 1);   // 1: the frame is still being read
    state.frameFailed.assign(size_t(F), 0);
    state.frameArrived.assign(size_t(F), 0);
    for (const PlannedBlock& b : plan)
        if (b.out)
            ++state.pendingBlocks[size_t(b.frame)];

    // A frame arrives once all its blocks decoded; the count then covers every leading frame
    // that arrived. A frame with a block that failed never arrives, so the count stays below it.
    auto blockDone = [&](int64_t f, bool ok) {
        std::lock_guard<std::mutex> l(state.lock);
        if (!ok)
            state.frameFailed[size_t(f)] = 1;
        if (--state.pendingBlocks[size_t(f)] != 0 || state.frameFailed[size_t(f)])
            return;
        state.frameArrived[size_t(f)] = 1;
        int64_t count = loadedFrameCount.load();
        while (count < F && state.frameArrived[size_t(count)])
            ++count;
        loadedFrameCount.store(count);
        image->frameArrival.set(count);
        if (onFrameArrived)
            onFrameArrived(f, count);
    };

    // One block's words decoded into its destination, its frame told.
    auto decodeInto = [&](NewFormatCodec& codec, uint16_t* words, const PlannedBlock& b) {
        populatePages(b.out, b.bytes);
        const statusT ds = decodeWords(codec, words, b.length, b.out, b.bytes);
        if (ds == 0)
            spreadStoredSlices(b.out, b.planes, image->chanN, image->zCount, int64_t(image->planeBytes()));
        if (ds == kErrNoMemory)
            state.memoryStatus = kErrNoMemory;
        blockDone(b.frame, ds == 0);
    };

    // Blocks are read in table order from the one fork (they lie back to back); the decoding
    // runs on the worker threads. The limiter bounds the blocks read but not yet decoded, and
    // with them the memory held and the codec states made.
    const int64_t jobs = codingJobLimit();
    // One processor: each block is decoded here as soon as it is read, into the destination
    // from one buffer of words kept for the whole load; handing it to a worker would only add
    // two thread switches and an allocation a block.
    const bool here = jobs == 1;
    std::vector<uint16_t> hereWords;
    dispatch_semaphore_t limiter = dispatch_semaphore_create(long(jobs));
    dispatch_group_t group = dispatch_group_create();
    dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    int64_t fileSize = 0;
    FSGetForkSize(fork, &fileSize);
    statusT st = 0;
    size_t next = 0;
    for (int64_t f = 0; f < F && st == 0; ++f) {
        for (; next < plan.size() && plan[next].frame == f; ++next) {
            const PlannedBlock& b = plan[next];
            if (stopLoad_) {
                st = kErrCancel;
                break;
            }
            if ((!b.out && b.bytes != 0) || b.length < 0 || b.length > fileSize) {
                st = kErrFileIO;
                break;
            }
            if (!b.out) {
                // Passed over: the next block starts after it.
                int64_t at = 0;
                if (OSStatus e = FSGetForkPosition(fork, &at); e != noErr ||
                    (e = FSSetForkPosition(fork, fsFromStart, at + b.length)) != noErr) {
                    st = e;
                    break;
                }
                continue;
            }
            // The words are left as they come, for the read fills them; only the pad byte of an
            // odd length is set, so that the last word reads as it always has.
            const size_t words = size_t((b.length + 1) / 2);
            if (here) {
                try {
                    if (hereWords.size() < std::max<size_t>(words, 1))
                        hereWords.resize(std::max<size_t>(words, 1));
                } catch (const std::bad_alloc&) {
                    st = kErrNoMemory;
                    break;
                }
                if (words > 0)
                    hereWords[words - 1] = 0;
                if ((st = readExact(fork, b.length, hereWords.data())) != 0)
                    break;
                decodeInto(threadDecodingState(), hereWords.data(), b);
                continue;
            }
            dispatch_semaphore_wait(limiter, DISPATCH_TIME_FOREVER);
            auto coded = std::make_shared<CodedWords>();
            coded->words.reset(new (std::nothrow) uint16_t[std::max<size_t>(words, 1)]);
            if (!coded->words)
                st = kErrNoMemory;
            else if (words > 0)
                coded->words[words - 1] = 0;
            if (st == 0)
                st = readExact(fork, b.length, coded->words.get());
            if (st != 0) {
                dispatch_semaphore_signal(limiter);
                break;
            }
            dispatch_group_async(group, queue, [&state, &decodeInto, &blockDone, limiter, coded, b] {
                std::unique_ptr<NewFormatCodec> codec = state.codecs.take();
                const bool decoded = codec != nullptr;
                if (decoded)
                    decodeInto(*codec, coded->words.get(), b);
                else
                    state.memoryStatus = kErrNoMemory;
                state.codecs.giveBack(std::move(codec));
                coded->words.reset();
                dispatch_semaphore_signal(limiter);
                if (!decoded)
                    blockDone(b.frame, false);
            });
        }
        // The frame's own reading is done: it arrives with its last decoded block (a frame
        // whose reading broke off counts as failed).
        blockDone(f, st == 0);
    }
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
    if (st == 0 && stopLoad_ && loadedFrameCount.load() < F)
        st = kErrCancel;
    if (st == 0)
        st = state.memoryStatus.load();
    return st;
}

statusT NativeImagePacket::waitForLoad()
{
    std::unique_lock<std::mutex> lock(loadLock_);
    loadEnded_.wait(lock, [this] { return !loading_; });
    joinEndedLoaderLocked();
    return loadStatus_;
}

void NativeImagePacket::joinEndedLoaderLocked()
{
    // Past its end the loader no longer takes the lock: the join only waits for its return.
    if (loader_.joinable() && loader_.get_id() != std::this_thread::get_id())
        loader_.join();
}

namespace {

// Older packets keep moving ROIs as 20 rectangles a frame (top, left, bottom, right: int16 in
// the packet's order) in the last 160 x F bytes before the packet's length field. A ROI gets a
// new shape at each frame where its stored rectangle differs from the shape in effect there.
// 0, 260 when the record does not lie inside the packet, or the read's status.
statusT readPerFrameRoiRects(SeqImageOnDisk* image, FSIORefNum fork, int64_t packetStart, int64_t packetBytes,
                             int32_t headerBytes, bool packetLittleEndian)
{
    constexpr int64_t kFrameBytes = 160, kRects = 20;
    const int64_t F = image->frameCount;
    if (F < 1 || packetBytes <= 0 || F > (packetBytes - headerBytes - 4) / kFrameBytes)
        return kErrFileIO;
    if (OSStatus e = FSSetForkPosition(fork, fsFromStart, packetStart + packetBytes - kFrameBytes * F - 4); e != noErr)
        return e;
    const int64_t n = image->roiList.count();
    uint8_t frame[kFrameBytes];
    for (int64_t i = 0; i < F; ++i) {
        if (statusT st = readExact(fork, kFrameBytes, frame); st != 0)
            return st;
        for (int64_t j = 0; j < std::min(n, kRects); ++j) {
            auto value = [&](int k) {
                const uint8_t* b = frame + 8 * j + 2 * k;
                return int16_t(packetLittleEndian ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]));
            };
            const int top = value(0), left = value(1), bottom = value(2), right = value(3);
            const rectT<int> stored(std::min(left, right), std::min(top, bottom), std::abs(right - left),
                                    std::abs(bottom - top));
            Roi* roi = image->roiList.elementAt(j);
            if (!roi)
                continue;
            rectT<int> current(-1000, -1000, 1, 1);
            if (Roi::Element* e = roi->elementAt(i)) {
                const rectT<double> b = e->bounds();
                current = rectT<int>(int(b.o.x), int(b.o.y), int(b.s.x), int(b.s.y));
            }
            if (current.o.x == stored.o.x && current.o.y == stored.o.y && current.s.x == stored.s.x &&
                current.s.y == stored.s.y)
                continue;
            Roi::Element shape;
            shape.startFrame = i;
            shape.rect = rectT<double>(stored.o.x, stored.o.y, stored.s.x, stored.s.y);
            shape.rectDirty = false;
            // After the last shape that starts at or before the frame: the shapes stay ordered.
            int64_t after = -1;
            for (int64_t k = 0; k < roi->elements.count(); ++k)
                if (roi->elements.elementAt(k)->startFrame <= i)
                    after = k;
            if (Roi::Element* placed = roi->elements.insert(shape, after))
                placed->owner = roi;
        }
    }
    return 0;
}

} // namespace

statusT NativeImagePacket::load_databuf(fileT* f)
{
    const FSIORefNum fork = f->refnum;
    const int64_t F = image->frameCount;
    int64_t total = int64_t(image->data.count());
    loadedFrameCount = 0;
    framesArriving_ = false;
    int64_t D = 0;
    if (OSStatus e = FSGetForkPosition(fork, &D); e != noErr)
        return e;
    if (statusT st = readDataTables(f); st != 0)
        return st;
    const uint32_t m = storedLayout & 0xff;
    const int64_t packetStart = fpos;
    const int64_t packetEnd = packetStart + int64_t(packetSizeInFile_);
    // A single block cannot be read a frame at a time, and the lifetime data are made from the
    // whole data: such packets are loaded whole.
    if (image->isOnDisk && (m == 2 || (storedLayout & kLifetimeBit))) {
        if (statusT st = image->clearData(); st != 0)
            return st;
        total = int64_t(image->data.count());
    }
    if (image->isOnDisk) {
        if (m != 0 && m != 1 && m != 4)
            return kErrNotSupported;
        if (statusT st = loadOnDiskFrames(f); st != 0)
            return st;
        loadedFrameCount = F;
        // The caller's fork goes on behind the pixels (the lifetime section, the ROI record).
        const int64_t end = m == 0   ? D + 4 * F + 6 * sparseCount() + storedFrameOffset(F)
                            : m == 1 ? packetStart + int64_t(frameOffsets.back())
                                     : packetStart + int64_t(planeOffsets.back());
        if (OSStatus e = FSSetForkPosition(fork, fsFromStart, end); e != noErr)
            return e;
    } else if (m == 0) {
        if (OSStatus e = FSSetForkPosition(fork, fsFromStart, D + 4 * F + 6 * sparseCount()); e != noErr)
            return e;
        touchPagesInParallel(image->data.data(), total);
        if (storedFrameOffset(F) == F * image->frameByteSize(0)) {
            if (statusT st = readExact(fork, total, image->data.data()); st != 0)
                return st;
        } else {
            // Frames of one plane are shorter in the packet than in the image.
            for (int64_t fr = 0; fr < F; ++fr) {
                auto* at = static_cast<uint8_t*>(image->storedDataPtr(fr, 0, 0));
                if (!at)
                    return kErrFileIO;
                if (statusT st = readExact(fork, storedFrameBytes(fr), at); st != 0)
                    return st;
                spreadStoredSlices(at, storedPlanes(fr), image->chanN, image->zCount, int64_t(image->planeBytes()));
            }
        }
        if (bigEndian() == kHostLittle)
            afterDecode(image->data.data(), total, false);
    } else if (m == 2) {
        uint8_t w[4];
        if (statusT st = readExact(fork, 4, w); st != 0)
            return st;
        const int64_t L = loadU32(w, isIntel);
        if (L >= 1) {
            if (packetSizeInFile_ > 0 && L > int64_t(packetSizeInFile_))
                return kErrFileIO;
            const int64_t bytes = std::min<int64_t>(F * image->frameByteSize(0), total);
            // A block cut short by the file's end is a short read (260), one that cannot be had
            // in memory -108; only a block read whole that does not decode is corrupted.
            std::vector<uint16_t> coded;
            if (statusT st = readCodedBlock(fork, L, &coded); st != 0)
                return st;
            const statusT ds = decodeWords(threadDecodingState(), coded.data(), L, image->data.data(), bytes, false);
            if (ds == kErrNoMemory)
                return ds;
            if (ds != 0)
                return errorMessageText(QStringLiteral("File is corrupted!"));
        }
    } else if (m == 1 || m == 4) {
        // Every table entry must lie inside the packet and follow the one before it.
        const int64_t entries = m == 1 ? int64_t(frameOffsets.size()) : int64_t(planeOffsets.size());
        auto entry = [&](int64_t i) -> int64_t {
            return m == 1 ? int64_t(frameOffsets[size_t(i)]) : int64_t(planeOffsets[size_t(i)]);
        };
        int64_t fileSize = 0;
        FSGetForkSize(fork, &fileSize);
        const int64_t limit = packetSizeInFile_ > 0 ? packetEnd : fileSize;
        bool tableOk = entries >= 1;
        for (int64_t i = 0; i < entries && tableOk; ++i)
            tableOk = packetStart + entry(i) <= limit && (i == 0 || entry(i) >= entry(i - 1));
        if (!tableOk)
            return kErrFileIO;
        std::vector<PlannedBlock> plan;
        if (statusT st = planBlocks(m, &plan); st != 0)
            return st;
        {
            // A load of the record still running ends first: two would write the same frames.
            std::unique_lock<std::mutex> lock(loadLock_);
            loadEnded_.wait(lock, [this] { return !loading_; });
            joinEndedLoaderLocked();
            loading_ = true;
            stopLoad_ = false;
            loadStatus_ = 0;
        }
        // The load's end: readers of frames not in yet go on with what there is.
        auto ended = [this](statusT st) {
            image->frameArrival.set(std::numeric_limits<int64_t>::max());
            {
                std::lock_guard<std::mutex> lock(loadLock_);
                loadStatus_ = st;
                loading_ = false;
                loadEnded_.notify_all();
            }
        };
        // The lifetime data are made from the first frame's pixels: such a packet loads whole.
        if (loadInBackground && !(storedLayout & kLifetimeBit) && F > 0) {
            framesArriving_ = true;
            image->frameArrival.set(0);
            // The loader reads the blocks from a fork of its own, so that this one goes on with
            // what follows them; it keeps the plan until it has ended.
            std::lock_guard<std::mutex> lock(loadLock_);
            loader_ = std::thread([this, own = fileT(*f), first = packetStart + entry(0), plan = std::move(plan),
                                   ended]() mutable {
                statusT st = own.open();
                if (st == 0)
                    if (OSStatus e = FSSetForkPosition(own.refnum, fsFromStart, first); e != noErr)
                        st = e;
                if (st == 0)
                    st = loadBlocks(own.refnum, plan);
                own.close();
                ended(st);
            });
        } else {
            statusT st = 0;
            if (F > 0)
                if (OSStatus e = FSSetForkPosition(fork, fsFromStart, packetStart + entry(0)); e != noErr)
                    st = e;
            if (st == 0)
                st = loadBlocks(fork, plan);
            ended(st);
            // A block that cannot be read or decoded ends the loaded frames before its frame; the
            // load itself goes on to the end of the blocks, where the lifetime section follows.
            if (st == kErrCancel || st == kErrNoMemory)
                return st;
        }
        if (OSStatus e = FSSetForkPosition(fork, fsFromStart, packetStart + entry(entries - 1)); e != noErr)
            return e;
    } else {
        return kErrNotSupported;
    }
    if ((m == 0 || m == 2) && !image->isOnDisk)
        loadedFrameCount = F;
    // New pixels: the corrected planes of a native record are computed again from them (the
    // correction itself came with the header); a record whose header lives elsewhere keeps its
    // corrected planes.
    const auto* offline = dynamic_cast<const SeqImageOffline*>(image);
    if (!offline || offline->recomputesCorrectionAfterLoad())
        image->deformCorrect.markStale();
    image->lifetimeSection.clear();
    if (storedLayout & kLifetimeBit) {
        if (statusT st = readLifetimeSection(f); st != 0) {
            resetLifetimeData(image);
            return st;
        }
        if (statusT st = applyLifetimeSection(image); st != 0)
            return st;
    } else {
        // The lifetime data of an earlier packet are not this packet's.
        image->flim.reset();
    }
    // Switch bit 0: per-frame ROI rectangles follow the data block; bit 1: the ROI shapes are
    // uniform, and the record is not read.
    const uint8_t switches = image->stored.seqParam[kSeqSwitchesByte];
    if ((switches & 0x01) && !(switches & 0x02))
        return readPerFrameRoiRects(image, fork, packetStart, int64_t(packetSizeInFile_), headersize, isIntel);
    return 0;
}

statusT NativeImagePacket::readFrameFromFile(fileT* f, int64_t frame, void* destination)
{
    const FSIORefNum fork = f->refnum;
    const int64_t F = image->frameCount, Z = image->zCount, C = image->chanN;
    if (frame < 0 || frame >= F || !destination)
        return kErrGeneral;
    const uint32_t m = storedLayout & 0xff;
    const int64_t bytes = image->frameByteSize(frame);
    const int64_t stored = storedFrameBytes(frame), planes = storedPlanes(frame);
    if (m == 0) {
        const int64_t at = fpos + headersize + 4 * F + 6 * sparseCount() + storedFrameOffset(frame);
        if (OSStatus e = FSSetForkPosition(fork, fsFromStart, at); e != noErr)
            return e;
        if (statusT st = readExact(fork, stored, destination); st != 0)
            return st;
        if (!uniformFrames_)
            spreadStoredSlices(static_cast<uint8_t*>(destination), planes, C, Z, int64_t(image->planeBytes()));
        if (bigEndian() == kHostLittle)
            afterDecode(destination, bytes, false);
        return 0;
    }
    if (m == 1) {
        if (size_t(frame + 1) >= frameOffsets.size())
            return kErrFileIO;
        if (OSStatus e = FSSetForkPosition(fork, fsFromStart, fpos + frameOffsets[size_t(frame)]); e != noErr)
            return e;
        const statusT st = decodeBlock(fork, int64_t(frameOffsets[size_t(frame) + 1]) - frameOffsets[size_t(frame)],
                                       destination, stored);
        if (st == 0)
            spreadStoredSlices(static_cast<uint8_t*>(destination), planes, C, Z, int64_t(image->planeBytes()));
        return st;
    }
    if (m == 4) {
        auto* out = static_cast<uint8_t*>(destination);
        const int64_t plane = int64_t(image->planeBytes());
        for (int64_t z = 0; z < Z; ++z)
            for (int64_t c = 0; c < C; ++c) {
                const size_t k = size_t((frame * Z + z) * C + c);
                if (k + 1 >= planeOffsets.size())
                    return kErrFileIO;
                if (OSStatus e = FSSetForkPosition(fork, fsFromStart, fpos + int64_t(planeOffsets[k])); e != noErr)
                    return e;
                const int64_t length = int64_t(planeOffsets[k + 1] - planeOffsets[k]);
                // A plane the frame does not store reads as 0, as the whole packet's read leaves it.
                if (c >= planes)
                    std::memset(out, 0, size_t(plane));
                const statusT st = length == 0 || c >= planes ? 0 : decodeBlock(fork, length, out, plane);
                if (st != 0)
                    return st;
                out += plane;
            }
        return 0;
    }
    return kErrNotSupported;
}

statusT NativeImagePacket::makeSeglistRec(SeglistRec* rec, const PacketLocation& loc, const ElOpHeader* header)
{
    ElOp::makeSeglistRec(rec, loc, header);
    // The packet's own settings, read into a scratch image; the image itself when they cannot be.
    SeqImageOnDisk scratch;
    SeqImageOnDisk* described = image;
    const auto* b = reinterpret_cast<const uint8_t*>(header);
    if (rec->packetSize != 0 &&
        scratch.setParamRecord(b + kCommonHeaderSize, false, recordIsNative((b[6] & 0x80) == 0)) == 0)
        described = &scratch;
    const int64_t F = described->frameCount;
    // A damaged header may claim any frame count: the summary stays within a sane size, and
    // a packet's own settings count no more frames than its bytes in the file can hold (a few
    // kilobytes claiming millions of frames would each get a summary of a hundred megabytes).
    if (F < 1 || F > (int64_t(1) << 24))
        return 0;
    if (described == &scratch && !packetCanHoldClaim(scratch, loc, b))
        return 0;
    if (rec->extra.resize(56 + 8 * F, true) != 0)
        return 0;
    uint8_t* x = rec->extra.data();
    std::memset(x, 0, size_t(56 + 8 * F));
    const int64_t pixels =
        described->stored.tiled ? int64_t(described->subRects.size()) : described->pixelsPerFrame();
    const int64_t values[4] = {F, described->chanN, pixels, described->zCount};
    std::memcpy(x, values, sizeof values);
    double duration = described->frameTimeSec(F - 1) * 0.001;
    if (!(duration > 0))
        duration = double(described->lapseInterval) * described->timeUnitMs * double(F) * 0.001;
    std::memcpy(x + 32, &duration, 8);
    std::memcpy(x + 43, rec->dataID.text(), std::min<size_t>(10, strlen(rec->dataID.text())));
    const float unknown = -1.0f;
    for (int64_t i = 0; i < F; ++i)
        std::memcpy(x + 56 + 8 * i + 4, &unknown, 4);
    // The summary of a packet listed already (made again when its header is written back) keeps
    // what the old one held per frame when it counts the same frames: the frames the user left
    // out and the frame times, with the marks that say they were applied. Made from the header
    // alone, the frames left out were forgotten, and the parameter file written next dropped
    // them from the file as well.
    const SeglistRec* before = findSeglistRecByPosition(loc.fpos);
    if (before && before != rec && before->extra.count() > 56) {
        int64_t had = 0;
        std::memcpy(&had, before->extra.data(), sizeof had);
        if (had == F && before->extra.count() >= 56 + 8 * F) {
            std::memcpy(x + 56, before->extra.data() + 56, size_t(8 * F));
            x[41] = before->extra.data()[41];
            x[42] = before->extra.data()[42];
        }
    }
    return 0;
}

// ---- writing a packet ---------------------------------------------------------------------------

namespace {

// A packet written for the image carries the event marks of the image's data record: the marks
// read with the packet shown, and any the user added or moved since.
void takeRecordEventMarks(SeqImageOnDisk* image, NativeImagePacket* rec)
{
    const ElOp* record = image && image->packetSource ? image->packetSource->packetRecord() : nullptr;
    if (!record || record == rec)
        return;
    rec->eventMarks.clear();
    for (int64_t i = 0; i < record->eventMarks.count(); ++i)
        rec->eventMarks.append(*record->eventMarks.at(i));
}

// Puts `comment` (128 bytes, the last made NUL) into the header of the packet at `packetAt`.
statusT writeHeaderComment(const QString& path, int64_t packetAt, const char* comment)
{
    char field[ElOp::kCommentSize];
    std::memcpy(field, comment, sizeof field);
    field[sizeof field - 1] = 0;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(packetAt + qint64(offsetof(ElOpHeader, comment))))
        return kErrFileIO;
    if (f.write(field, qint64(sizeof field)) != qint64(sizeof field))
        return f.error() == QFileDevice::ResourceError ? kErrDiskFull : kErrFileIO;
    return f.flush() ? 0 : kErrFileIO;
}

} // namespace

statusT appendNativeImagePacket(SeqImageOnDisk* image, const fileT& file, const heapT<unsigned char>* pixels)
{
    fileT target(file);
    target.setupURL();
    const QString path = target.url.isLocalFile() ? target.url.toLocalFile() : QString();
    if (path.isEmpty())
        return kErrGeneral;
    // The packet goes onto a copy beside the file, which replaces the file only once the whole
    // packet is in: a save that fails (a full disk, a write error) leaves the file as it was.
    // Lifetime data the image holds are written as they are now.
    if (const auto* flim = dynamic_cast<const FlimImage*>(image->flim.get()); flim && !flim->photonBlocks().empty()) {
        std::vector<uint8_t> section;
        if (const statusT st = lifetimeSectionOf(*flim, &section); st != 0)
            return st;
        image->lifetimeSection = std::move(section);
    }
    const std::string finalPath = path.toStdString();
    std::string tmp;
    const int fd = openTempBeside(finalPath, &tmp);
    if (fd < 0)
        return errno == ENOSPC ? kErrDiskFull : kErrFileIO;
    statusT st = 0;
    if (const int in = ::open(finalPath.c_str(), O_RDONLY); in >= 0) {
        std::vector<char> buf(size_t(1) << 20);
        for (;;) {
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n < 0) {
                st = kErrFileIO;
                break;
            }
            if (n == 0)
                break;
            if (::write(fd, buf.data(), size_t(n)) != n) {
                st = errno == ENOSPC || errno == EFBIG ? kErrDiskFull : kErrFileIO;
                break;
            }
        }
        ::close(in);
    }
    if (::close(fd) != 0 && st == 0)
        st = kErrFileIO;
    if (st == 0) {
        NativeImagePacket rec(image);
        rec.setFile(fileT(QUrl::fromLocalFile(QString::fromStdString(tmp))));
        // The parameter file belongs to the file the copy becomes, not to the copy.
        rec.namingDataFile = target;
        rec.exp_time = int32_t(image->recordTimeSec);
        std::memcpy(rec.data_id, image->dataID, sizeof rec.data_id);
        rec.databuf_valid = true;
        rec.pixelsToWrite = pixels;
        takeRecordEventMarks(image, &rec);
        st = rec.saveToFile(2);
    }
    if (st == 0 && std::rename(tmp.c_str(), finalPath.c_str()) != 0)
        st = kErrFileIO;
    if (st != 0) {
        std::remove(tmp.c_str());
        return st;
    }
    fileT written(QUrl::fromLocalFile(path));
    written.create(kCreator, kTypeImage);
    return 0;
}

namespace {

// The data ID of a packet appended to the existing file `path`: the one after the ID of the
// file's last packet, so that the file's IDs stay distinct and in order; counted on from the
// file's name (its first 10 characters) when it holds no packet to count on from.
void nextDataIdOfFile(const QString& path, char (&id)[ElOp::kDataIDLength + 1])
{
    ElOp counter;
    counter.setFile(fileT(QUrl::fromLocalFile(path)));
    QByteArray last = counter.fileDataID().toLatin1();
    if (last.isEmpty())
        last = QFileInfo(path).fileName().toUtf8();
    std::memset(counter.data_id, 0, sizeof counter.data_id);
    std::memcpy(counter.data_id, last.constData(), std::min<size_t>(size_t(last.size()), ElOp::kDataIDLength));
    counter.nextDataID();
    std::memcpy(id, counter.data_id, sizeof id);
    id[ElOp::kDataIDLength] = 0;
}

// The image's data ID while a packet with another ID is written from it; its own afterwards, as
// the window stays with its own packet.
class DataIdForSave {
public:
    DataIdForSave(BioImage& image, const char* id) : image_(image)
    {
        std::memcpy(own_, image.dataID, sizeof own_);
        std::memset(image.dataID, 0, sizeof image.dataID);
        std::strncpy(image.dataID, id, ElOp::kDataIDLength);
    }
    ~DataIdForSave() { std::memcpy(image_.dataID, own_, sizeof own_); }
    DataIdForSave(const DataIdForSave&) = delete;
    DataIdForSave& operator=(const DataIdForSave&) = delete;

private:
    BioImage& image_;
    char own_[sizeof BioImage::dataID];
};

} // namespace

statusT saveImageIntoDataFile(SeqImageOffline* image, const fileT& target, bool swapChannels)
{
    if (!image)
        return kErrGeneral;
    fileT own(image->file), to(target);
    own.setupURL();
    to.setupURL();
    // Appending to the file the image came from would put a packet behind the one whose header
    // the window writes back (or, for a foreign file, into a file of another format). A copy of
    // another image names that image's file and never writes into it.
    if ((image->isHeaderWritable() || image->copiedFromFile) && !own.url.isEmpty() && own.url.isLocalFile() && to.url.isLocalFile() &&
        QFileInfo(own.url.toLocalFile()).absoluteFilePath() == QFileInfo(to.url.toLocalFile()).absoluteFilePath())
        return errorMessageText(QStringLiteral("Append a data packet to the same file is not possible."));
    // A packet added to an existing file takes that file's next data ID.
    std::optional<DataIdForSave> savedId;
    if (to.url.isLocalFile() && QFileInfo::exists(to.url.toLocalFile())) {
        char id[ElOp::kDataIDLength + 1] = {};
        nextDataIdOfFile(to.url.toLocalFile(), id);
        savedId.emplace(*image, id);
    }
    const int64_t C = image->chanN;
    if (!swapChannels || C < 4)
        return image->saveNativeRecord(target);
    // The exchanged channels go into a copy: the image's data stay as the window shows them.
    // They are those a save writes (the stored frames of computed ones), matching the header.
    return image->withSavedFrames([&]() -> statusT {
        const int64_t F = image->frameCount, Z = image->zCount, plane = int64_t(image->planeBytes());
        heapT<unsigned char> swapped;
        int64_t bytes = 0;
        if (__builtin_mul_overflow(F * Z, C * plane, &bytes) || swapped.resize(bytes, false) != 0)
            return kErrNoMemory;
        for (int64_t fr = 0; fr < F; ++fr)
            for (int64_t z = 0; z < Z; ++z)
                for (int64_t c = 0; c < C; ++c) {
                    const int64_t to4 = c < 4 ? (c + 2) % 4 : c;   // 0 <-> 2, 1 <-> 3
                    const auto* src = static_cast<const uint8_t*>(image->rawDataPtr(fr, c, z));
                    uint8_t* dst = swapped.data() + ((fr * Z + z) * C + to4) * plane;
                    if (src)
                        std::memcpy(dst, src, size_t(plane));
                    else
                        std::memset(dst, 0, size_t(plane));
                }
        return appendNativeImagePacket(image, target, &swapped);
    });
}

statusT copyNativePacketInto(SeqImageOnDisk* image, const fileT& target, bool* copied)
{
    *copied = false;
    ElOp* record = image && image->packetSource ? image->packetSource->packetRecord() : nullptr;
    auto* packet = dynamic_cast<NativeImagePacket*>(record);
    if (!packet || packet->image != image || packet->fpos < 0 || !packet->isStoredLayoutCurrent())
        return 0;
    fileT own(packet->datafile), to(target);
    own.setupURL();
    to.setupURL();
    if (!own.url.isLocalFile() || !to.url.isLocalFile() ||
        QFileInfo(own.url.toLocalFile()).absoluteFilePath() == QFileInfo(to.url.toLocalFile()).absoluteFilePath())
        return 0;
    // The header on disk may hold another comment than the image (the write-back is off, or it
    // failed): the copy then gets the image's, as a save would write it.
    packet->saveBackHeader(false);
    const bool commentDiffers = std::memcmp(packet->comment, image->comment, sizeof packet->comment) != 0;
    if (commentDiffers && packet->is_old_version)
        return 0;
    const QString toPath = to.url.toLocalFile();
    const int64_t copyAt = QFileInfo::exists(toPath) ? QFileInfo(toPath).size() : 0;
    *copied = true;
    if (const statusT st = packet->appendSegmentsFromFiles(&to, kCreator, kTypeImage); st != 0)
        return st;
    if (commentDiffers)
        if (const statusT st = writeHeaderComment(toPath, copyAt, image->comment); st != 0)
            return st;
    // The settings the header cannot hold (ROIs, mask, comment blocks …) follow the copy, named
    // after the target as a saved packet's are.
    NativeImagePacket rec(image);
    rec.setFile(to);
    rec.isElopFormatFile_ = true;
    std::memcpy(rec.data_id, image->dataID, sizeof rec.data_id);
    takeRecordEventMarks(image, &rec);
    if (!rec.hasExternalParams())
        return 0;
    fileT pf;
    if (rec.externalPrefFileName(&pf, true) != 0)
        return 0;
    return rec.writeExternalPrefFile(&pf, kUnknownParamCode, kUnknownParamCode);
}

// ---- the document of a native file: packets and the carrying over of settings ------------------

namespace {

class NativeImageDocument : public BioImagePacketSource {
public:
    explicit NativeImageDocument(SeqImageOnDisk* img) : image(img), packet(img)
    {
        packet.onFrameArrived = [this](int64_t, int64_t loaded) { frameArrived(loaded); };
    }
    ~NativeImageDocument() override
    {
        // The load's arrival notices use this document: it ends first.
        packet.releaseData();
    }

    SeqImageOnDisk* image;
    NativeImagePacket packet;
    bool rereadFlag = false;
    // Whether the packet being read is shown (asked to be, or the image has its window).
    bool readShown = false;
    uint8_t keptRecord[bip::kSize] = {};
    BioImage::DispLutRec keptViews[BioImage::kViewCount];
    bool keptFixedBackground = false;
    bool keptBackgroundFrame = false;
    // The "ignore masked pixels" switch travels with the background, ratio and [Ca] settings.
    bool keptIgnoreMasked = false;
    BioImageMask keptMask{nullptr};
    vec2<int> keptBinning{1, 1};
    std::vector<rectT<int>> keptRegions;
    // The ROIs (and their colours) of the packet shown before, when kept.
    bool roisKept = false, roiColorsKept = false;
    refsT<Roi> keptRois{0, 100};
    int32_t keptActiveRoi = -1;
    std::vector<RGBColor> keptRoiColors;
    // The window's refreshes while frames arrive: one when the first is in, then at most every
    // 2 seconds and once at the end. Notices posted to the main thread find the image only while
    // this token lives.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    bool firstShown = false;
    // The frame that was current when the load began: frame 0 is shown first, this one once it
    // is in (-1: none wanted).
    int64_t wantedFrame = -1;
    std::chrono::steady_clock::time_point lastNotice;
    // Runs on the thread that completed a frame, under the load's bookkeeping lock.
    void frameArrived(int64_t loaded)
    {
        if (!packet.loadInBackground || loaded < 1)
            return;
        const auto now = std::chrono::steady_clock::now();
        const bool first = !firstShown;
        const int64_t wanted = wantedFrame >= 0 && wantedFrame < loaded ? wantedFrame : -1;
        if (!first && wanted < 0 && loaded < image->frameCount && now - lastNotice < std::chrono::seconds(2))
            return;
        if (wanted >= 0)
            wantedFrame = -1;
        firstShown = true;
        lastNotice = now;
        std::weak_ptr<int> token = alive;
        SeqImageOnDisk* img = image;
        dispatch_async(dispatch_get_main_queue(), [token, img, wanted] {
            if (token.expired())
                return;
            img->timeCoursesStale = true;
            img->sendToChildWindows(SeqImageOnDisk::kFrameDataChangedMessage);
            if (wanted >= 0 && wanted < img->frameCount)
                img->setFrame(wanted, true);
            img->redisplayFrame();
        });
    }

    int64_t packetIndex() override
    {
        ensureSeglist();
        for (int64_t i = 0; i < packet.seglist_.count(); ++i)
            if (packet.seglist_.elementAt(i)->location.fpos == packet.fpos)
                return i;
        return 0;
    }
    int64_t packetCount() override
    {
        ensureSeglist();
        return std::max<int64_t>(1, packet.seglist_.count());
    }
    statusT goToPacket(int64_t index, bool show) override
    {
        ensureSeglist();
        if (index < 0 || index >= packet.seglist_.count())
            return kErrBeep;
        // As with the packet chooser: the shown packet's header goes back while the position is
        // its own, and the read of the new one writes nothing over it.
        packet.saveBackHeader(false);
        const int64_t old = packet.fpos;
        packet.fpos = packet.seglist_.elementAt(index)->location.fpos;
        packet.header_overwritable = false;
        const statusT st = openPacket(1, 0, show, true);
        if (st != 0 && packet.fpos < 0)
            packet.fpos = old;
        return st;
    }
    statusT stepPacket(bool forward, bool show) override
    {
        // A step past the first or last packet changes nothing: the packet shown keeps its data
        // and what was changed on it and not saved (its display mode and ranges among them),
        // which a read of it back from the file would lose.
        if (const statusT st = packet.probeStep(forward ? 1 : -1); st != 0)
            return st;
        return openPacket(1, forward ? 1 : -1, show, true);
    }
    bool listsPackets() const override { return true; }
    statusT packetList(std::vector<BioImagePacketRow>* rows, int64_t* currentRow) override
    {
        rows->clear();
        *currentRow = -1;
        listT<ElOp::ElopPacketInfo> list(0, 1000);
        if (const statusT st = packet.listPackets(&list, nullptr); st != 0)
            return st;
        rows->reserve(size_t(list.count()));
        for (int64_t i = 0; i < list.count(); ++i) {
            const ElOp::ElopPacketInfo* info = list.elementAt(i);
            // The text is NUL-terminated within its 128 bytes.
            rows->push_back({info->position, QString::fromUtf8(info->text, qsizetype(strnlen(info->text, sizeof info->text)))});
        }
        for (int64_t i = int64_t(rows->size()) - 1; i >= 0; --i)
            if ((*rows)[size_t(i)].position == packet.fpos) {
                *currentRow = i;
                break;
            }
        return 0;
    }
    statusT openPacketAt(int64_t position, bool show) override
    {
        if (position < 0)
            return kErrGeneral;
        // The packet shown keeps what was changed on it: its header goes back into the file
        // (when the settings ask for it) while the position is still its own.
        packet.saveBackHeader(false);
        const int64_t old = packet.fpos;
        packet.fpos = position;
        // The note that the shown packet's header came from the file goes; reading the chosen
        // packet sets it again.
        packet.header_overwritable = false;
        const statusT st = openPacket(1, 0, show, true);
        if (st != 0 && packet.fpos < 0)
            packet.fpos = old;
        return st;
    }

    int64_t packetPosition() override { return packet.fpos; }

    statusT saveBackHeader() override { return packet.saveBackHeader(false); }

    ElOp* packetRecord() override
    {
        ensureSeglist();
        return &packet;
    }

    const uint8_t* frameTable(int64_t* entries) override
    {
        *entries = 0;
        ensureSeglist();
        ElOp::SeglistRec* e = packet.findSeglistRecByPosition(packet.fpos);
        if (!e || e->extra.count() <= 56)
            return nullptr;
        int64_t frames;
        std::memcpy(&frames, e->extra.data(), sizeof frames);
        *entries = std::clamp<int64_t>(frames, 0, (e->extra.count() - 56) / 8);
        return e->extra.data() + 56;
    }

    void ensureSeglist()
    {
        if (!packet.isSeglistComplete)
            packet.makeSeglist();
    }

    // The summary of the packet just read takes its frame times (ms), once: the record browser
    // shows them.
    void fillSummaryFrameTimes()
    {
        ensureSeglist();
        ElOp::SeglistRec* e = packet.findSeglistRecByPosition(packet.fpos);
        if (!e)
            return;
        int64_t frames = 0;
        if (e->extra.count() > 56)
            std::memcpy(&frames, e->extra.data(), sizeof frames);
        const int64_t F = image->frameCount;
        if (frames != F || F < 1 || e->extra.count() < 56 + 8 * F || e->extra.data()[42] != 0)
            return;
        for (int64_t f = 0; f < F; ++f) {
            const float ms = float(image->frameTimeSec(f));
            std::memcpy(e->extra.data() + 56 + 8 * f + 4, &ms, sizeof ms);
        }
        e->extra.data()[42] = 1;
    }

    // The packet's own parameter file (its mask): a packet without one keeps no mask of the
    // packet shown before, unless the kept settings bring it back.
    void readPacketParams()
    {
        image->mask.removePlanes();
        // The drift correction of the packet read: its own table or none, not the table of the
        // packet shown before, and no corrected planes of the old pixels. (A record whose header
        // lives elsewhere keeps its correction.)
        const auto* offline = dynamic_cast<const SeqImageOffline*>(image);
        if (!offline || offline->recomputesCorrectionAfterLoad())
            image->deformCorrect.reset();
        image->loadExternalPrefFile(-1);   // a packet without parameter file is normal
        packet.noteCommentOpened();
    }

    // Before a packet is read: the settings to keep are taken (takeKeptSettings), then every plot and
    // its child windows hear that another packet is coming (31045), so that what they computed
    // from this packet's data goes.
    void keepSettings()
    {
        // The colour-table editing starts again at channel 0 with every packet read.
        image->setLutChannel(0);
        takeKeptSettings();
        image->sendToChildWindows(SeqImage::kPacketAboutToBeReadCommand, 0, 0, 0, true);
    }

    // The plots' time range after a packet is read: one that would show at most one of the new
    // packet's frames (empty or reversed, starting after its second-last frame or ending before
    // its second) becomes the whole recording. Frames without times are not a time series: their
    // plots count frames, and the range, in frame numbers, is not to be measured in seconds.
    void repairPlotTimeRange()
    {
        const int64_t F = image->frameCount;
        if (F <= 2 || !image->hasFrameTimes())
            return;
        const double from = image->plotTimeRange[0], to = image->plotTimeRange[1];
        const auto seconds = [this](int64_t frame) { return image->frameTimeSec(frame) * 0.001; };
        if (!(to > from) || from > seconds(F - 2) || to < seconds(1)) {
            image->plotTimeRange[0] = seconds(0);
            image->plotTimeRange[1] = seconds(F - 1);
        }
    }

    void takeKeptSettings()
    {
        const BioImage::KeepParamSwitches& k = BioImage::keepParams;
        if (!k.master || !rereadFlag)
            return;
        image->getParamRecord(keptRecord, true);
        if (k.displayRange || k.all)
            std::copy(std::begin(image->stored.views), std::end(image->stored.views), keptViews);
        keptMask.removePlanes();
        keptRegions.clear();
        if (k.mask || k.all) {
            keptMask.copyPlanesFrom(image->mask);
            keptBinning = image->binning;
            for (int64_t r = 0; r < image->subregionCount(); ++r)
                keptRegions.push_back(image->subregionRect(r));
        }
        // Each packet's settings bring its own ROIs and colours; the kept ones replace them.
        roisKept = k.rois || k.all;
        roiColorsKept = seqRoiGlobals().keepRoiColour || k.all;
        keptRois.setCount(0);
        if (roisKept) {
            for (int64_t i = 0; i < image->roiList.count(); ++i)
                if (!keptRois.add(*image->roiList.elementAt(i)))
                    break;
            keptActiveRoi = image->activeRoi;
        }
        if (roiColorsKept)
            keptRoiColors = image->roiColors;
        if (k.background || k.all) {
            keptFixedBackground = image->stored.fixedBackgroundOn;
            keptBackgroundFrame = (image->stored.frameLayoutFlags & 0x2) != 0;
        }
        if (k.background && !k.all)
            keptIgnoreMasked = image->ignoreMaskedPixels;
    }

    void applyStoredSettings()
    {
        const BioImage::KeepParamSwitches& k = BioImage::keepParams;
        if (k.master && rereadFlag) {
            if (k.all) {
                // The packet just read keeps its own link to an A/D record.
                char linked[11];
                std::memcpy(linked, image->stored.linkedAdDataId, sizeof linked);
                image->setParamRecord(keptRecord, false, true);
                std::memcpy(image->stored.linkedAdDataId, linked, sizeof linked);
            }
            if (k.displayRange || k.all) {
                image->readParamRecord(keptRecord, true);
                image->readDispParamFromHeader(keptRecord, true);
                std::copy(std::begin(keptViews), std::end(keptViews), image->stored.views);
                image->curDispRecord->dispMin = keptViews[BioImage::kViewF1].dispMin;
                image->curDispRecord->dispMax = keptViews[BioImage::kViewF1].dispMax;
            }
            if (k.windowPosition && !k.all) {
                BioImageParamView r(keptRecord, BioImageParamView::littleEndianFor(true));
                const int top = r.s16(bip::initialPos), left = r.s16(bip::initialPos + 2),
                          bottom = r.s16(bip::initialPos + 4), right = r.s16(bip::initialPos + 6);
                image->windowRect = rectT<double>(std::min(left, right), std::min(top, bottom),
                                                  std::abs(right - left), std::abs(bottom - top));
                image->stored.userRectOfsV = r.s16(bip::userRectOfs);
                image->stored.userRectOfsH = r.s16(bip::userRectOfs + 2);
            }
            // The kept mask only where it covers the same sensor pixels in the new packet: the
            // same regions at the same binning (a mask is a bit per pixel, whatever its type).
            if ((k.mask || k.all) && keptMask.planeCount() > 0 && image->binning == keptBinning &&
                image->subregionCount() == int64_t(keptRegions.size())) {
                bool same = true;
                for (int64_t r = 0; r < image->subregionCount() && same; ++r)
                    same = image->subregionRect(r).o == keptRegions[size_t(r)].o && image->subregionRect(r).s == keptRegions[size_t(r)].s;
                if (same) {
                    image->mask.copyPlanesFrom(keptMask);
                    image->mask.isValid();
                }
            }
            if (k.background || k.all) {
                image->ratio.setFromHeader(keptRecord, true);
                image->readBackgroundParam(keptRecord, true);
                image->stored.fixedBackgroundOn = keptFixedBackground;
                // The fixed background and the background frame exclude each other.
                const bool frame = keptBackgroundFrame && !keptFixedBackground;
                image->stored.frameLayoutFlags =
                    uint16_t((image->stored.frameLayoutFlags & ~0x2) | (frame ? 0x2 : 0));
            }
            if (k.background && !k.all)
                image->ignoreMaskedPixels = keptIgnoreMasked;
        }
        if (k.master && rereadFlag && roisKept) {
            image->roiList.setCount(0);
            for (int64_t i = 0; i < keptRois.count(); ++i) {
                Roi* added = image->roiList.add(*keptRois.elementAt(i));
                if (!added)
                    break;
                for (int64_t e = 0; e < added->elements.count(); ++e)
                    added->elements.elementAt(e)->owner = added;
            }
            image->activeRoi = keptActiveRoi < int32_t(image->roiList.count()) ? keptActiveRoi : -1;
            image->timeCoursesStale = true;
        }
        if (k.master && rereadFlag && roiColorsKept && !keptRoiColors.empty())
            image->roiColors = keptRoiColors;
        if (image->currentFrame >= image->frameCount)
            image->currentFrame = 0;
        // The sweep recorded with the packet comes up beside it (not for a packet read into an
        // image without a window, such as a walk over a file's packets).
        if (readShown && image->stored.linkedAdDataId[0] != 0 && nativeImageLinkedAdOpener())
            nativeImageLinkedAdOpener()(image);
    }

    statusT showWindow(bool show)
    {
        statusT st = 0;
        if (show || image->windowOpen)
            st = image->openWindow(1, packet.datafile.fileName(), nullptr, 1, -1, 0);
        if (st == 0)
            image->redrawView(nullptr);
        if (image->currentFrame >= image->frameCount)
            image->currentFrame = 0;
        return st;
    }

    statusT openPacket(int where, int64_t step, bool show, bool reread)
    {
        rereadFlag = reread;
        readShown = show || image->windowOpen;
        // A packet shown in a window loads its blocks in the background, frame by frame.
        packet.loadInBackground = show || image->windowOpen;
        firstShown = false;
        const int64_t wanted = packet.loadInBackground && image->currentFrame > 0 ? image->currentFrame : -1;
        wantedFrame = wanted;
        image->dropRenderedDisplay();
        keepSettings();
        const int64_t old = packet.fpos;
        statusT st = packet.readFromFile(where, step, false);
        // While the frames arrive the window shows frame 0 first; the frame that was current
        // follows once it is in (a frame beyond the new packet's is not wanted).
        if (st == 0 && wanted > 0 && packet.framesArriving() && wanted < image->frameCount)
            image->currentFrame = 0;
        if (st != 0) {
            if (reread && old >= 0) {
                // The window goes on showing valid data: the packet shown before is read again.
                packet.fpos = old;
                packet.header_overwritable = false;
                packet.readFromFile(1, 0, false);
            }
            return st;
        }
        image->fromFile = true;
        image->setFile(packet.datafile);
        readPacketParams();
        repairPlotTimeRange();
        applyStoredSettings();
        fillSummaryFrameTimes();
        // A ratio display that takes F0 from an external image asks for one (a file-backed
        // sequence offers its panel); what the user does there does not stop the read.
        const BioImage::Ratio& q = image->ratio;
        const auto* f0 = dynamic_cast<const SeqImageOnDisk*>(image->f0Image);
        if (q.f0mode == 3 && ((q.ratioMode >= 1 && q.ratioMode <= 3) ||
                              (q.ratioMode != 0 && f0 && f0->leadingExtraFrames() == 0 && f0->chanN == 1)))
            (void)image->chooseF0Image();
        image->sendToChildWindows(SeqImage::kPacketSettingsAppliedCommand);
        const BioImage::KeepParamSwitches& k = BioImage::keepParams;
        if (reread && k.master && (k.all || k.displayRange || k.windowPosition || k.mask))
            packet.saveBackHeaderNeeded_ = true;
        return showWindow(show);
    }
};

}  // namespace

statusT openImageDataFile(BioImage* image, PacketLocation* request, bool show)
{
    if (!image || !request)
        return kErrGeneral;
    fileT file(request->file);
    image->setFile(file);
    const uint32_t type = fileTypeOf(file);
    const QString name = file.fileName();
    const bool native = type == kTypeImage || stringEndsWithEither(name, ".dtf", ".dts") != 0;
    auto* seq = dynamic_cast<SeqImageOnDisk*>(image);
    if (!native) {
        if (!seq)
            return kErrNotSupported;
        if (type == kNativeTypeIPLab)
            return readIPLab(seq, request, show);
        if (!seq)
            return kErrNotSupported;
        if (stringEndsWithEither(name, ".tim", nullptr))
            return readTimSeries(seq, request);
        if (stringEndsWithEither(name, ".pcx", nullptr))
            return readPCX(seq, request);
        return kErrNotSupported;
    }
    if (!seq)
        return kErrNotSupported;
    image->formatCode = 0;
    image->isElopFormatFile_ = true;
    auto doc = std::make_unique<NativeImageDocument>(seq);
    NativeImageDocument* d = doc.get();
    d->packet.setFile(file);
    d->packet.fpos = request->fpos;
    d->packet.header_overwritable = false;
    // The window shown by the read (and the side panel it brings up) asks the image for its
    // packets: the source is in place before it shows. A failed read gives the previous back.
    std::unique_ptr<BioImagePacketSource> previous = std::move(image->packetSource);
    image->packetSource = std::move(doc);
    statusT st;
    if (show) {
        st = d->openPacket(1, 0, show, false);
        if (st != 0 && request->fpos == 0) {
            d->packet.fpos = 0;
            st = d->openPacket(2, 0, show, false);
        }
    } else {
        st = d->packet.readFromFile(1, 0, false);
        if (st == 0) {
            image->fromFile = true;
            d->readPacketParams();
            d->fillSummaryFrameTimes();
            if (seq->currentFrame >= seq->frameCount)
                seq->currentFrame = 0;
        }
    }
    if (st != 0)
        image->packetSource = std::move(previous);
    return st;
}

std::function<void(SeqImageOnDisk* image)>& nativeImageLinkedAdOpener()
{
    static std::function<void(SeqImageOnDisk*)> opener;
    return opener;
}

void installImageFileReaders()
{
    BioImage::fileReaders().openDataFile = openImageDataFile;
    installImageParamFiles();
    SeqImageOffline::nativeRecordWriter() = [](SeqImageOnDisk* image, const fileT& file) {
        return appendNativeImagePacket(image, file);
    };
}

// ---- segment texts ------------------------------------------------------------------------------

NativeImageSegmentReader::NativeImageSegmentReader()
    : image_(std::make_unique<SeqImageOnDisk>()), packet_(std::make_unique<NativeImagePacket>(image_.get()))
{
}

NativeImageSegmentReader::~NativeImageSegmentReader() = default;

void NativeImageSegmentReader::setFile(const fileT& file) { packet_->setFile(file); }

statusT NativeImageSegmentReader::readPacket(bool next)
{
    if (!next)
        return packet_->readPacket(0, 0, false, nullptr);
    // The step over the current packet reads its size from the header kept with it.
    uint8_t header[ElOp::kHeaderReadSize];
    std::memcpy(header, packet_->currentHeader, sizeof header);
    return packet_->readPacket(1, 1, false, header);
}

statusT NativeImageSegmentReader::informationText(cstring* text)
{
    return image_->doMenuCommand(30060, int64_t(reinterpret_cast<intptr_t>(text)), 0, nullptr);
}
