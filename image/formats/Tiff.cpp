#include "image/formats/Tiff.h"

#include "core/checkedNumber.h"
#include "core/forkIO.h"
#include "platform/dispatch/qvDispatch.h"
#include "image/formats/tiffLzw.h"

#include <QFileInfo>

#include <algorithm>
#include "core/byteOrder.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>

namespace {


uint32_t byteSizeOf(uint32_t type, uint32_t count)
{
    const uint64_t n = type == 5 ? uint64_t(count) * 8 : type == 4 ? uint64_t(count) * 4 : type == 3 ? uint64_t(count) * 2 : count;
    return n > 0xffffffffu ? 0xffffffffu : uint32_t(n);
}

// A vector of n bytes, or none when memory is short.
bool allocate(std::vector<uint8_t>& v, size_t n)
{
    try {
        v.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

int byteWidth(int32_t bits) { return bits <= 0 ? 0 : (bits + 7) / 8; }

} // namespace

Tiff::~Tiff() { close(); }

uint16_t Tiff::swap16(uint16_t v) const { return littleEndian == kHostLittle ? v : uint16_t((v >> 8) | (v << 8)); }

uint32_t Tiff::swap32(uint32_t v) const
{
    return littleEndian == kHostLittle ? v
                                       : (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

void Tiff::setMemorySource(const void* base, int64_t size)
{
    memBase_ = static_cast<const uint8_t*>(base);
    memPos_ = 0;
    size_ = base ? std::max<int64_t>(size, 0) : 0;
}

void Tiff::close()
{
    if (file.refnum) {
        FSCloseFork(file.refnum);
        file.refnum = 0;
    }
    isOpen = false;
    ifds.clear();
    ifds.shrink_to_fit();
    stripOffsets.clear();
    stripByteCounts.clear();
    otherTags.clear();
}

statusT Tiff::setPosition(int64_t offset)
{
    if (offset < 0)
        return kErrFileIO;
    if (memBase_) {
        memPos_ = offset;
        return 0;
    }
    if (!file.refnum)
        return kErrGeneral;
    return FSSetForkPosition(file.refnum, fsFromStart, offset);
}

int64_t Tiff::position()
{
    if (memBase_)
        return memPos_;
    int64_t p = 0;
    if (!file.refnum || FSGetForkPosition(file.refnum, &p) != noErr)
        return -1;
    return p;
}

statusT Tiff::readBytes(int64_t count, void* dst)
{
    if (count <= 0)
        return 0;
    if (memBase_) {
        const int64_t left = std::max<int64_t>(size_ - memPos_, 0);
        const int64_t n = std::min(count, left);
        if (n > 0)
            std::memcpy(dst, memBase_ + memPos_, size_t(n));
        memPos_ += n;
        return n < count ? kErrFileIO : 0;
    }
    if (!file.refnum)
        return kErrGeneral;
    return readForkPieces(file.refnum, dst, count);
}

statusT Tiff::openFile(const fileT& f)
{
    close();
    file.set(f);
    if (memBase_)
        return readHeader();
    if (file.url.isEmpty() && !file.isFrefValid && !file.isParentRefAndFnameValid)
        return kErrGeneral;
    if (const statusT st = file.setupFSRef(); st != 0)
        return st;
    if (!file.isFrefValid)
        return fnfErr;
    FSIORefNum fork = 0;
    if (const OSStatus err = FSOpenFork(file.fref, ForkKind::data, fsRdPerm, &fork); err != noErr)
        return err;
    file.refnum = fork;
    int64_t size = -1;
    file.setupURL();
    if (file.url.isLocalFile())
        size = QFileInfo(file.url.toLocalFile()).size();
    if (size <= 0 && FSGetForkSize(fork, &size) != noErr)
        size = -1;
    size_ = size;
    return readHeader();
}

statusT Tiff::readHeader()
{
    isOpen = true;
    try {
        ifds.assign(size_t(kMaxIFD), TiffInfo{});
    } catch (const std::bad_alloc&) {
        close();
        return kErrNoMemory;
    }
    currentIFD = -1;
    highestIFD = -1;
    uint8_t h[8];
    statusT st = setPosition(0);
    // The mark first: a file too short for the rest of the header is still no TIFF when its
    // mark is wrong.
    if (st == 0)
        st = readBytes(2, h);
    if (st == 0) {
        if (h[0] == 'I' && h[1] == 'I')
            littleEndian = true;
        else if (h[0] == 'M' && h[1] == 'M')
            littleEndian = false;
        else
            st = kErrGeneral;
    }
    if (st == 0)
        st = readBytes(6, h + 2);
    if (st == 0) {
        uint16_t version;
        uint32_t first;
        std::memcpy(&version, h + 2, 2);
        std::memcpy(&first, h + 4, 4);
        // A BigTIFF header (version 43) holds 64-bit offsets and 20-byte entries; read as a
        // classic file it would turn into a wrong image, so it is refused here.
        if (swap16(version) == 43)
            st = kErrGeneral;
        ifds[0].ifdOffset = swap32(first);
    }
    if (st == 0) {
        currentIFD = 0;
        st = seekIFD(0);
    }
    if (st != 0) {
        if (file.refnum) {
            FSCloseFork(file.refnum);
            file.refnum = 0;
        }
        isOpen = false;
        ifds.clear();
    }
    return st;
}

statusT Tiff::readEntry(TiffTag* t)
{
    uint8_t e[12];
    if (const statusT st = readBytes(12, e); st != 0)
        return st;
    return parseEntry(e, t, true);
}

statusT Tiff::parseEntry(const uint8_t* e, TiffTag* t, bool keepPosition)
{
    uint16_t tag, type;
    uint32_t count, field;
    std::memcpy(&tag, e, 2);
    std::memcpy(&type, e + 2, 2);
    std::memcpy(&count, e + 4, 4);
    std::memcpy(&field, e + 8, 4);
    t->tag = swap16(tag);
    t->type = swap16(type);
    t->count = swap32(count);
    t->byteSize = byteSizeOf(t->type, t->count);
    t->field = swap32(field);
    t->bytes.clear();
    if (t->type == 3) {
        uint16_t v;
        std::memcpy(&v, e + 8, 2);
        t->value = swap16(v);
    } else {
        t->value = swap32(field);
    }
    if (t->byteSize > 4) {
        const uint32_t offset = swap32(field);
        const int64_t back = keepPosition ? position() : -1;
        // The values must lie inside the source: a damaged count is not allowed to allocate.
        if (size_ >= 0 && (int64_t(offset) > size_ || int64_t(t->byteSize) > size_ - int64_t(offset)))
            return kErrFileIO;
        try {
            t->bytes.assign(t->byteSize, 0);
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        statusT st = setPosition(offset);
        if (st == 0)
            st = readBytes(t->byteSize, t->bytes.data());
        if (st == 0 && keepPosition)
            st = setPosition(back);
        if (st != 0)
            return st;
        if (t->type == 3) {
            // The first of several 16-bit values is the value of a SHORT entry.
            uint16_t v;
            std::memcpy(&v, t->bytes.data(), 2);
            t->value = swap16(v);
        }
    } else if (t->count >= 2) {
        t->bytes.assign(e + 8, e + 12);
        if (t->type == 4) {
            uint32_t v;
            std::memcpy(&v, t->bytes.data(), 4);
            v = swap32(v);
            std::memcpy(t->bytes.data(), &v, 4);
        } else if (t->type == 3) {
            for (int k = 0; k < 2; ++k) {
                uint16_t v;
                std::memcpy(&v, t->bytes.data() + 2 * k, 2);
                v = swap16(v);
                std::memcpy(t->bytes.data() + 2 * k, &v, 2);
            }
        }
    }
    return 0;
}

uint32_t Tiff::tagValueAt(const TiffTag& t, uint32_t k) const
{
    if (k >= t.count)
        return 0;
    if (t.bytes.empty())
        return k == 0 ? t.value : 0;
    const bool fileOrder = t.byteSize > 4;
    const char* p = t.bytes.data();
    switch (t.type) {
    case 3: {
        if (size_t(k) * 2 + 2 > t.bytes.size())
            return 0;
        uint16_t v;
        std::memcpy(&v, p + size_t(k) * 2, 2);
        return fileOrder ? swap16(v) : v;
    }
    case 4: case 9: case 13: {
        if (size_t(k) * 4 + 4 > t.bytes.size())
            return 0;
        uint32_t v;
        std::memcpy(&v, p + size_t(k) * 4, 4);
        return fileOrder ? swap32(v) : v;
    }
    default:
        return k < t.bytes.size() ? uint8_t(p[k]) : 0;
    }
}

statusT Tiff::readText(const TiffTag& t, std::string* out)
{
    if (t.byteSize <= 4) {
        // The characters of the value field as they stand in the file.
        uint8_t raw[4];
        const uint32_t fileField = swap32(t.value);   // back to the order of the file
        std::memcpy(raw, &fileField, 4);
        out->assign(reinterpret_cast<const char*>(raw), std::min<uint32_t>(t.count, 4));
    } else {
        out->assign(t.bytes.data(), std::min<size_t>(t.count, t.bytes.size()));
    }
    return 0;
}

statusT Tiff::applyTag(TiffTag& t, int64_t n)
{
    TiffInfo& info = ifds[size_t(n)];
    auto appendStrips = [&](std::vector<int64_t>& list, bool offsets) {
        if (t.count == 1) {
            list.push_back(int64_t(t.value));
            if (offsets)
                info.firstStripOffset = t.value;
            return;
        }
        for (uint32_t k = 0; k < t.count; ++k)
            list.push_back(int64_t(tagValueAt(t, k)));
    };
    switch (t.tag) {
    case 256:
    case 257: {
        const int16_t v = int16_t(t.value);
        (t.tag == 256 ? info.width : info.height) = v;
        if (t.value == 0 || t.value > 32767)
            return errorMessage("image size is too large.");
        return 0;
    }
    case 258:
        if (t.count >= 3) {
            for (uint32_t k = 0; k < 3; ++k)
                bitsPerSample[k] = int32_t(tagValueAt(t, k));
            return 0;
        }
        bitsPerSample[0] = int32_t(t.value);
        if (t.value != 1 && t.value != 8 && t.value != 16 && t.value != 24 && t.value != 32)
            return kErrGeneral;
        return 0;
    case 259: compression = int32_t(t.value); return 0;
    case 262: info.blackIsZero = t.value == 1 ? 1 : 0; return 0;
    case 271: return readText(t, &make);
    case 272: return readText(t, &model);
    case 305: return readText(t, &software);
    case 273: appendStrips(stripOffsets, true); return 0;
    case 277:
        // The tag is a 16-bit value, and every sample of a pixel takes at least a bit of the
        // file: a larger count is damage, and would size a table per sample.
        if (t.value < 1 || t.value > 65535 || int64_t(t.value) > 8 * size_)
            return kErrGeneral;
        samplesPerPixel = int32_t(t.value);
        return 0;
    case 278: rowsPerStrip = int32_t(t.value); return 0;
    case 279: appendStrips(stripByteCounts, false); return 0;
    case 282:
        if (t.type == 5 && t.bytes.size() >= 8) {
            uint32_t num = 0, den = 0;
            std::memcpy(&num, t.bytes.data(), 4);
            std::memcpy(&den, t.bytes.data() + 4, 4);
            num = swap32(num);
            den = swap32(den);
            xResolution = den == 0 ? 0 : double(num) / double(den);
        }
        return 0;
    case 296: resolutionUnit = int32_t(t.value); return 0;
    case 283: case 43314: return 0;
    case 284: planarConfiguration = int32_t(t.value); return 0;
    case 306: ownTimes |= 1; return readText(t, &dateTimeText);
    case 317:
        horizontalPredictor = t.value == 2;
        floatingPointPredictor = t.value == 3;
        return 0;
    case 320:
        if (t.count == 768)
            colorMapOffset = int64_t(t.field);
        return 0;
    case 339:
        sampleFormat = int32_t(t.value);
        // Signed integers (2) are read as well: the program writes them for signed pixels.
        if (sampleFormat != 1 && sampleFormat != 2 && sampleFormat != 3)
            return errorMessage("sample format %d is not supported.", int(sampleFormat));
        return 0;
    case 36867: ownTimes |= 2; return readText(t, &exifDateTime);
    case 37521: ownTimes |= 4; return readText(t, &exifSubSecTime);
    default:
        if (t.tag == 322 || t.tag == 323 || t.tag == 324 || t.tag == 325)
            isTiled = true;
        if (t.count >= 1)
            otherTags.push_back(std::move(t));
        return 0;
    }
}

statusT Tiff::seekIFD(int64_t n)
{
    if (n >= kMaxIFD)
        return errorMessage("This file contains more than maximum limit of frames (%d).", int(kMaxIFD));
    if (n < 0 || !isOpen || ifds.empty() || n > highestIFD + 1)
        return kErrGeneral;
    TiffInfo& info = ifds[size_t(n)];
    if (info.ifdOffset == 0)
        return kErrGeneral;
    uint16_t rawCount = 0;
    statusT st = setPosition(info.ifdOffset);
    if (st == 0)
        st = readBytes(2, &rawCount);
    if (st != 0)
        return st;
    const int16_t count = int16_t(swap16(rawCount));

    info.width = info.height = 0;
    info.firstStripOffset = 0;
    bitsPerSample[0] = 8;
    bitsPerSample[1] = bitsPerSample[2] = 0;
    sampleFormat = samplesPerPixel = compression = 1;
    rowsPerStrip = -1;
    stripOffsets.clear();
    stripByteCounts.clear();
    colorMapOffset = 0;
    planarConfiguration = 1;
    horizontalPredictor = false;
    floatingPointPredictor = false;
    isTiled = false;
    xResolution = 0;
    resolutionUnit = 0;
    make.clear();
    model.clear();
    software.clear();
    otherTags.clear();
    ownTimes = 0;

    // The entries in one read when the file holds them all (a damaged count is read entry by
    // entry, as far as the file goes); a file of thousands of pages has its every header read
    // before the window opens.
    const int64_t entriesAt = int64_t(info.ifdOffset) + 2;
    const int64_t entriesEnd = entriesAt + 12 * int64_t(count);
    bool inOneRead = count > 0 && entriesEnd <= size_;
    if (inOneRead) {
        entries_.resize(size_t(12 * count));
        inOneRead = readBytes(12 * int64_t(count), entries_.data()) == 0;
        if (!inOneRead && (st = setPosition(entriesAt)) != 0)
            return st;
    }
    statusT loop = 0;
    for (int i = 0; i < count; ++i) {
        TiffTag t;
        if (st = inOneRead ? parseEntry(entries_.data() + 12 * i, &t, false) : readEntry(&t); st != 0) {
            loop = st;
            break;
        }
        if (t.tag == 0) {
            loop = kErrGeneral;
            break;
        }
        if (st = applyTag(t, n); st != 0) {
            loop = st;
            break;
        }
    }
    if (rowsPerStrip < 0)
        rowsPerStrip = info.height;
    if (info.firstStripOffset == 0 && !stripOffsets.empty())
        info.firstStripOffset = uint32_t(stripOffsets.front());
    if (stripOffsets.size() != stripByteCounts.size())
        return kErrGeneral;
    if (loop != 0)
        return loop;

    // The next IFD's offset.
    uint32_t next = 0;
    if (inOneRead)
        if (const statusT moved = setPosition(entriesEnd); moved != 0)
            return moved;
    const int64_t here = position();
    if (here != int64_t(info.firstStripOffset)) {
        uint32_t raw = 0;
        if (readBytes(4, &raw) == 0) {
            next = swap32(raw);
            if (int64_t(next) >= size_)
                next = 0;
        }
    }
    // A chain that points back to a directory already in the table would be walked until the
    // table is full, giving thousands of repeated pages: it ends here instead.
    if (next != 0)
        for (int64_t k = 0; k <= n; ++k)
            if (ifds[size_t(k)].ifdOffset == next) {
                next = 0;
                break;
            }
    if (n + 1 < kMaxIFD)
        ifds[size_t(n + 1)].ifdOffset = next;

    if (info.width == 0)
        return kErrGeneral;
    if (highestIFD < n)
        highestIFD = n;
    lastRead_ = n;
    return 0;
}

int Tiff::bytesPerSample() const
{
    const int64_t sum = bytesPerPixel();
    return int(samplesPerPixel > 0 ? sum / samplesPerPixel : sum);
}

int64_t Tiff::bytesPerPixel() const
{
    const int64_t spp = std::max(samplesPerPixel, 1);
    const int64_t first = byteWidth(bitsPerSample[0]);
    if (bitsPerSample[1] == 0 && bitsPerSample[2] == 0) {
        // One width for all samples; the old packed form "24 bits" with three samples is
        // three bytes a pixel, not three times three.
        if (bitsPerSample[0] == 24 && spp == 3)
            return 3;
        return first * spp;
    }
    // Three widths are kept. Every sample the pixel holds counts, with the first sample's
    // width for those beyond the third (an alpha channel): leaving them out would read every
    // pixel after the first shifted.
    int64_t sum = 0;
    for (int64_t k = 0; k < spp; ++k)
        sum += k < 3 ? byteWidth(bitsPerSample[k]) : first;
    return sum;
}

statusT Tiff::readStrips(int64_t n, void* p0, void* p1, void* p2, size_t planeCapacity)
{
    void* const planes[3] = {p0, p1, p2};
    return readSamplePlanes(n, planes, 3, planeCapacity);
}

statusT Tiff::readSamplePlanes(int64_t n, void* const* planeList, int planeCount, size_t planeCapacity)
{
    if (!planeList || planeCount < 1)
        return kErrGeneral;
    void* const p0 = planeList[0];
    if (n < 0 || n > highestIFD || n >= int64_t(ifds.size()))
        return kErrGeneral;
    // The members must describe IFD n: read it again when another IFD was read since.
    if (lastRead_ != n) {
        if (const statusT st = seekIFD(n); st != 0)
            return st;
    }
    const TiffInfo& info = ifds[size_t(n)];
    const int64_t w = info.width < 0 ? -int64_t(info.width) : info.width;
    const int64_t h = info.height < 0 ? -int64_t(info.height) : info.height;
    const int64_t bpp = bytesPerPixel();
    const int64_t imageBytes = bpp * w * h;

    switch (compression) {
    case 1: case 5: case 32773: break;
    case 2: return errorMessage("Unsupported TIFF format: compresstion (%s)", "CCITT modified Huffman RLE");
    case 3: return errorMessage("Unsupported TIFF format: compresstion (%s)", "CCITT Group 3 fax encoding");
    case 4: return errorMessage("Unsupported TIFF format: compresstion (%s)", "CCITT Group 4 fax encoding");
    case 6: return errorMessage("Unsupported TIFF format: compresstion (%s)", "JPEG");
    default: return errorMessage("Unsupported TIFF format: unknown compression (%d)", int(compression));
    }
    if (isTiled && stripOffsets.empty())
        return errorMessage("Unsupported TIFF format: %s", "tiled image data");
    if (floatingPointPredictor)
        return errorMessage("Unsupported TIFF format: %s", "floating-point predictor");

    // Pages of one sample a pixel, plain or LZW, go straight into the caller's plane when it
    // holds the whole page; the others are gathered in a buffer and spread over the planes.
    const bool direct = samplesPerPixel <= 1 && p0 && (compression == 1 || compression == 5) && imageBytes >= 0 &&
                        size_t(imageBytes) <= planeCapacity;
    std::vector<uint8_t> own;
    if (!direct && !allocate(own, size_t(std::max<int64_t>(imageBytes, 0))))
        return kErrNoMemory;
    uint8_t* const buf = direct ? static_cast<uint8_t*>(p0) : own.data();
    int64_t filled = 0;   // bytes of buf written from the start
    statusT st = 0;
    const bool planar = planarConfiguration == 2 && samplesPerPixel > 1;
    if (compression == 1) {
        int64_t at = 0;
        if (stripOffsets.empty()) {
            st = setPosition(info.firstStripOffset);
            if (st == 0)
                st = readBytes(imageBytes, buf);
            at = imageBytes;
        }
        for (size_t k = 0; k < stripOffsets.size() && st == 0 && at < imageBytes; ++k) {
            if (stripOffsets[k] <= 0 || stripByteCounts[k] <= 0)
                continue;
            const int64_t count = std::min(stripByteCounts[k], imageBytes - at);
            st = setPosition(stripOffsets[k]);
            if (st == 0)
                st = readBytes(count, buf + at);
            at += count;
        }
        filled = at;
    } else {
        // In a planar file every strip holds one sample of its rows, not the whole pixel.
        const int64_t stripRowBytes = (planar ? bytesPerSample() : bpp) * w;
        // Where each strip's coded bytes lie in the file (cut at its end) and in `in` when all are
        // read into one buffer, and where its pixels go (cut at the image's end).
        struct Strip {
            int64_t file, from, length;
            int64_t at, size;
        };
        std::vector<Strip> strips;
        int64_t at = 0, coded = 0;
        for (size_t k = 0; k < stripOffsets.size(); ++k) {
            if (stripOffsets[k] <= 0 || stripByteCounts[k] <= 0)
                continue;
            const int64_t available = size_ - stripOffsets[k];
            const int64_t inSize = std::min(stripByteCounts[k], std::max<int64_t>(available, 0));
            const int64_t outSize = std::min(stripRowBytes * std::max(rowsPerStrip, 0), imageBytes - at);
            if (outSize <= 0)
                break;
            strips.push_back(Strip{stripOffsets[k], coded, inSize, at, outSize});
            coded += inSize;
            at += outSize;
        }
        if (compression == 5 && strips.size() >= 2) {
            // The strips are read one after the other and decoded on every processor at once.
            std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[size_t(std::max<int64_t>(coded, 1))]);
            if (!in)
                return kErrNoMemory;
            for (size_t k = 0; k < strips.size() && st == 0; ++k) {
                st = setPosition(strips[k].file);
                if (st == 0)
                    st = readBytes(strips[k].length, in.get() + strips[k].from);
            }
            if (st == 0)
                dispatch_apply(strips.size(), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                               [&](size_t k) {
                                   const Strip& one = strips[k];
                                   tifflzw::decode(in.get() + one.from, size_t(one.length), buf + one.at,
                                                   size_t(one.size));
                               });
        } else {
            std::vector<uint8_t> in;
            for (size_t k = 0; k < strips.size() && st == 0; ++k) {
                const Strip& one = strips[k];
                if (!allocate(in, size_t(one.length)))
                    return kErrNoMemory;
                st = setPosition(one.file);
                if (st == 0)
                    st = readBytes(one.length, in.data());
                if (st == 0)
                    st = compression == 5 ? decodeLZW(in.data(), in.size(), buf + one.at, size_t(one.size))
                                          : decodePackBits(in.data(), in.size(), buf + one.at, size_t(one.size));
            }
        }
        filled = at;
    }
    // What no strip gave reads as 0, as in a fresh buffer.
    if (direct && st == 0 && filled < imageBytes)
        std::memset(buf + std::max<int64_t>(filled, 0), 0, size_t(imageBytes - std::max<int64_t>(filled, 0)));
    if (st != 0)
        return st;

    // Distribute the samples over the planes.
    const int bps = bytesPerSample();
    const int64_t pixels = w * h;
    std::vector<uint8_t*> planes(static_cast<size_t>(planeCount), nullptr);
    for (int c = 0; c < planeCount; ++c)
        planes[size_t(c)] = static_cast<uint8_t*>(planeList[c]);
    const int spp = samplesPerPixel;
    const size_t planeBytes = size_t(std::max(bps, 1)) * size_t(pixels);
    auto fits = [&](size_t bytes) { return bytes <= planeCapacity; };
    if (spp <= 1) {
        if (p0 && !direct)
            std::memcpy(p0, buf, std::min(size_t(imageBytes), planeCapacity));
    } else if (!planar) {
        const int64_t stride = bpp / std::max(bps, 1);   // samples per pixel as stored
        // Float and 32-bit samples are spread like the narrower ones: left out, their planes
        // would keep whatever they held while the read reports success.
        if (bps == 1 || bps == 2 || bps == 4) {
            for (int c = 0; c < 3 && c < spp && c < planeCount; ++c) {
                uint8_t* dst = planes[size_t(c)];
                if (!dst || !fits(size_t(pixels) * size_t(bps)))
                    continue;
                const uint8_t* src = buf + size_t(c) * size_t(bps);
                for (int64_t i = 0; i < pixels; ++i)
                    std::memcpy(dst + size_t(i) * size_t(bps), src + size_t(i * stride) * size_t(bps), size_t(bps));
            }
        }
    } else {
        for (int c = 0; c < spp && c < planeCount; ++c)
            if (planes[size_t(c)] && (size_t(c) + 1) * planeBytes <= own.size())
                std::memcpy(planes[size_t(c)], buf + size_t(c) * planeBytes, std::min(planeBytes, planeCapacity));
    }

    const size_t values = size_t(pixels);
    if (!littleEndian && (bps == 2 || bps == 4 || (spp <= 1 && (bpp == 2 || bpp == 4)))) {
        const int width = spp <= 1 ? int(bpp) : bps;
        for (int c = 0; c < planeCount; ++c) {
            uint8_t* p = planes[size_t(c)];
            if (!p || (c > 0 && c >= spp))
                continue;
            const size_t count = std::min(values, planeCapacity / size_t(width));
            for (size_t i = 0; i < count; ++i) {
                uint8_t* v = p + i * size_t(width);
                std::reverse(v, v + width);
            }
        }
    }

    if (horizontalPredictor && w > 1) {
        // The differences are taken on whole samples: 32-bit samples summed as 16-bit halves
        // would carry nothing from the low half into the high one.
        const int64_t sampleWidth = spp > 0 ? bpp / spp : bpp;
        const bool eight = sampleWidth == 1;
        const size_t elem = eight ? 1 : sampleWidth == 4 ? 4 : 2;
        for (int c = 0; c < planeCount; ++c) {
            uint8_t* p = planes[size_t(c)];
            if (!p || (c > 0 && c >= spp))
                continue;
            const int64_t rows = std::min<int64_t>(h, int64_t(planeCapacity / (elem * size_t(w))));
            for (int64_t y = 0; y < rows; ++y) {
                if (eight) {
                    uint8_t* row = p + y * w;
                    for (int64_t x = 1; x < w; ++x)
                        row[x] = uint8_t(row[x] + row[x - 1]);
                } else if (elem == 4) {
                    uint32_t* row = reinterpret_cast<uint32_t*>(p) + y * w;
                    for (int64_t x = 1; x < w; ++x)
                        row[x] = uint32_t(row[x] + row[x - 1]);
                } else {
                    uint16_t* row = reinterpret_cast<uint16_t*>(p) + y * w;
                    for (int64_t x = 1; x < w; ++x)
                        row[x] = uint16_t(row[x] + row[x - 1]);
                }
            }
        }
    }
    currentIFD = n;
    return 0;
}

statusT Tiff::decodePackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    size_t i = 0, o = 0;
    bool messaged = false;
    while (i < inSize && o < outSize) {
        const int8_t h = int8_t(in[i++]);
        if (h >= 0) {
            size_t run = size_t(h) + 1;
            if (run > outSize - o) {
                errorMessage("Discarding %d bytes to avoid buffer overrun", int(run - (outSize - o)));
                messaged = true;
                run = outSize - o;
            }
            if (inSize - i < size_t(h) + 1) {
                errorMessage("Terminating PackBitsDecode due to lack of data.");
                return kErrMessage;
            }
            std::memcpy(out + o, in + i, run);
            i += size_t(h) + 1;
            o += run;
        } else if (h != -128) {
            size_t run = size_t(1 - int(h));
            if (run > outSize - o) {
                errorMessage("Discarding %u bytes to avoid buffer overrun", unsigned(run - (outSize - o)));
                messaged = true;
                run = outSize - o;
            }
            if (i >= inSize) {
                errorMessage("Terminating PackBitsDecode due to lack of data.");
                return kErrMessage;
            }
            std::memset(out + o, in[i++], run);
            o += run;
        }
    }
    if (messaged)
        return kErrMessage;
    if (o < outSize)
        return errorMessage("Not enough data for scanline");
    return 0;
}

statusT Tiff::decodeLZW(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    tifflzw::decode(in, inSize, out, outSize);
    return 0;
}

double Tiff::dateTime(double* subSecond)
{
    if (subSecond)
        *subSecond = 0;
    auto clean = [](const std::string& s) { return std::string(s.c_str()); };
    std::string text = clean(dateTimeText);
    if (text.size() < 4)
        text = clean(exifDateTime);
    if (text.size() < 4)
        return 0;
    const char* p = text.c_str();
    // Year up to the first ':'.
    const char* colon = std::strchr(p, ':');
    if (!colon)
        return 0;
    const size_t yearLen = size_t(colon - p);
    int year = 0;
    const char* rest = colon + 1;
    if (yearLen == 2)
        year = 2000 + int(clampedInteger(std::string(p, 2).c_str(), 0, 99));
    else if (yearLen == 4)
        year = int(clampedInteger(std::string(p, 4).c_str(), 0, 9999));
    else if (yearLen > 4) {
        year = int(clampedInteger(std::string(p, 4).c_str(), 0, 9999));
        rest = p + 4;
    } else
        return 0;
    auto field = [&](char sep, size_t maxLen, int* out) -> bool {
        const char* end = std::strchr(rest, sep);
        if (!end)
            return false;
        std::string s(rest, size_t(end - rest));
        if (maxLen && s.size() > maxLen)
            s.resize(maxLen);
        *out = int(clampedInteger(s.c_str(), 0, 99));
        rest = end + 1;
        return true;
    };
    int month, day, hour, minute;
    if (!field(':', 2, &month) || !field(' ', 0, &day) || !field(':', 0, &hour) || !field(':', 0, &minute))
        return 0;
    int second;
    if (const char* dot = std::strchr(rest, '.')) {
        second = int(clampedInteger(std::string(rest, size_t(dot - rest)).c_str(), 0, 99));
        if (subSecond)
            *subSecond = int(clampedInteger(dot + 1, 0, std::numeric_limits<int>::max()));
    } else {
        second = int(clampedInteger(rest, 0, 99));
    }
    if (subSecond && !clean(exifSubSecTime).empty())
        *subSecond = int(clampedInteger(exifSubSecTime.c_str(), 0, std::numeric_limits<int>::max()));
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // The text is the wall clock of the moment, summer time or not (the writer prints the local
    // time): taken as standard time, a page dated in summer would read an hour late, and every
    // save and reopen would move it another hour.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return t == std::time_t(-1) ? 0 : double(t);
}

const TiffTag* Tiff::findOtherTag(uint32_t tag) const
{
    for (const TiffTag& t : otherTags)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

uint64_t Tiff::tagValue(uint16_t tag, uint64_t defaultValue) const
{
    if (!isOpen || lastRead_ < 0 || lastRead_ >= int64_t(ifds.size()))
        return defaultValue;
    const int64_t n = lastRead_;
    switch (tag) {
    case 256: return uint64_t(uint16_t(ifds[size_t(n)].width));
    case 257: return uint64_t(uint16_t(ifds[size_t(n)].height));
    case 258: return uint64_t(bitsPerSample[0]);
    case 259: return uint64_t(compression);
    case 277: return uint64_t(samplesPerPixel);
    case 278: return uint64_t(rowsPerStrip);
    case 284: return uint64_t(planarConfiguration);
    case 339: return uint64_t(sampleFormat);
    default: break;
    }
    const TiffTag* t = findOtherTag(tag);
    return t ? t->value : defaultValue;
}
