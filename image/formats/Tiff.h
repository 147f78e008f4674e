#pragma once
// Tiff: the program's reader of baseline TIFF files. It walks the chain of image file
// directories (IFDs), keeps the geometry of every IFD read in a table, interprets the tags the
// image readers need, keeps every other entry of the current IFD in `otherTags` for the
// format-specific readers, and decodes the strips of one IFD into up to three sample planes.
//
// Supported: byte orders "II" and "MM"; uncompressed, LZW (5) and PackBits (32773) strips; 1, 8,
// 16, 24 or 32 bits per sample; unsigned integer and IEEE floating-point samples; one or more
// samples per pixel, chunky or planar; the horizontal predictor; a 768-entry colour map; at most
// 3000 IFDs. BigTIFF and tiled images are refused.
//
// The reader reads from a file's data fork, or from a block of memory set with
// setMemorySource (then the file is not used). Every offset and count read from the source is
// checked against the source's length before anything is allocated or read.
//
// Status codes: 256 wrong byte-order mark, BigTIFF, zero tag number, an IFD beyond the next
// unread one or one that does not exist, unequal strip lists, zero width, a bad bit depth or
// sample count; 266 with a stored message (frame limit, image size, sample format, compression,
// tiles, PackBits data); 257 Command-period; 260 short read; -108 out of memory; file-system
// errors as they come.

#include "core/fileT.h"
#include "core/qvStatus.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The geometry of one IFD, as the table keeps it.
struct TiffInfo {
    int16_t width = 0;              // ImageWidth
    int16_t height = 0;             // ImageLength
    uint32_t firstStripOffset = 0;  // file offset of the first strip
    uint32_t ifdOffset = 0;         // file offset of this IFD; 0: no such IFD
    uint16_t blackIsZero = 0;       // 1 when PhotometricInterpretation is 1
};

// One IFD entry the reader does not interpret itself.
struct TiffTag {
    uint32_t tag = 0;
    uint32_t type = 0;
    uint32_t count = 0;
    // Type 3: the first 16-bit value; every other type: the 32-bit value field (an offset when
    // the values do not fit the entry). Host byte order.
    uint32_t value = 0;
    // The 32-bit value field itself in host order (the offset of values that do not fit).
    uint32_t field = 0;
    // count x 8 for type 5, x 4 for type 4, x 2 for type 3, x 1 for every other type.
    uint32_t byteSize = 0;
    // The value bytes: empty for a single value that fits the entry. Read through the offset
    // (byteSize above 4) they stay in file byte order; taken from the entry itself (byteSize at
    // most 4) SHORT and LONG values are in host byte order.
    std::vector<char> bytes;
};

class Tiff {
public:
    static constexpr int64_t kMaxIFD = 3000;

    Tiff() = default;
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;
    virtual ~Tiff();

    // ---- members of the current IFD (reset before each IFD is read) ----
    int32_t bitsPerSample[3] = {8, 0, 0};
    int32_t sampleFormat = 1;
    int32_t samplesPerPixel = 1;
    int32_t compression = 1;
    int32_t rowsPerStrip = -1;        // the image height when the IFD has none
    std::vector<int64_t> stripByteCounts;
    std::vector<int64_t> stripOffsets;
    int64_t colorMapOffset = 0;       // offset of a ColorMap of exactly 768 values; 0 none
    int32_t planarConfiguration = 1;
    bool horizontalPredictor = false;
    // Predictor 3 (floating-point byte planes): its pages cannot be decoded, and read without it
    // every value would be wrong.
    bool floatingPointPredictor = false;
    bool littleEndian = true;
    bool isOpen = false;
    std::string make, model, software;   // emptied before each IFD
    // Kept from earlier IFDs until an IFD with the tag replaces them.
    std::string dateTimeText, exifDateTime, exifSubSecTime;
    // Which of the three the current IFD holds itself (bits 0, 1, 2 in the order above); the
    // texts keep those of the last IFD that had them.
    int ownTimes = 0;
    std::vector<TiffTag> otherTags;   // in file order
    // Tiled images (TileWidth, TileOffsets) cannot be decoded: noted so that readStrips refuses
    // them instead of reading the file's header as pixels.
    bool isTiled = false;
    // XResolution: pixels per resolution unit; 0 when the IFD has none.
    double xResolution = 0;
    // ResolutionUnit: 1 none, 2 inch, 3 centimetre; 0 when the IFD does not name one.
    int32_t resolutionUnit = 0;

    fileT file;
    int64_t currentIFD = -1;   // the IFD whose strips were decoded last
    int64_t highestIFD = -1;   // highest IFD index read so far
    std::vector<TiffInfo> ifds;   // the IFD table; kMaxIFD entries while open

    // Reads from the block (not owned; it must outlive the reads) instead of a file. A null
    // base goes back to files.
    void setMemorySource(const void* base, int64_t size);
    bool hasMemorySource() const { return memBase_ != nullptr; }

    // Closes any open source, copies the reference, opens the data fork read-only (unless a
    // memory source is set) and reads the header and IFD 0. 256 for an empty reference.
    statusT openFile(const fileT& f);
    // Reads the header and IFD 0; a failure leaves the reader closed.
    statusT readHeader();
    // Reads IFD n (n at most highestIFD + 1) into the members, the table and otherTags.
    statusT seekIFD(int64_t n);
    // Decodes the strips of IFD n into the planes (p1, p2 may be null); each plane holds
    // `planeCapacity` bytes, and nothing is written past them.
    statusT readStrips(int64_t n, void* p0, void* p1, void* p2, size_t planeCapacity);
    // The same for `planeCount` planes: a page of separate sample planes fills one plane per
    // sample (chunky pages still spread at most three samples).
    statusT readSamplePlanes(int64_t n, void* const* planes, int planeCount, size_t planeCapacity);
    // The date of the DateTime (else DateTimeOriginal) text as local time in seconds since
    // 1970; 0 when there is none. `subSecond` (may be null): the digits after the seconds, or
    // SubSecTimeOriginal, as an integer.
    double dateTime(double* subSecond = nullptr);
    // Bytes of one sample: the byte widths of the samples summed, divided by samplesPerPixel.
    int bytesPerSample() const;
    // Bytes of one pixel of the current IFD (every sample).
    int64_t bytesPerPixel() const;

    // Reads from the source at its position. 0, 257, 260 or the file system's status.
    statusT readBytes(int64_t count, void* dst);
    statusT setPosition(int64_t offset);
    int64_t position();
    int64_t sourceSize() const { return size_; }

    // Closes the fork (a memory block is only forgotten) and frees the table.
    void close();

    // The first entry of otherTags with the tag, or null.
    const TiffTag* findOtherTag(uint32_t tag) const;
    // Value k of an entry (SHORT, LONG or BYTE) in host byte order; 0 beyond its values.
    uint32_t tagValueAt(const TiffTag& t, uint32_t k) const;

    // The first value of a tag of the current IFD (interpreted or not), or the default.
    uint64_t tagValue(uint16_t tag, uint64_t defaultValue) const;

    // Names the document opener uses.
    statusT open(const fileT& f) { return openFile(f); }
    int64_t lastReachedIFD() const { return highestIFD; }

    uint16_t swap16(uint16_t v) const;
    uint32_t swap32(uint32_t v) const;

private:
    statusT readEntry(TiffTag* t);
    // One 12-byte entry; values beyond the entry are read from the source, which is left where
    // the entry ended when `keepPosition`.
    statusT parseEntry(const uint8_t* e, TiffTag* t, bool keepPosition);
    statusT readText(const TiffTag& t, std::string* out);
    statusT applyTag(TiffTag& t, int64_t n);
    statusT decodeLZW(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);
    statusT decodePackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

    int64_t lastRead_ = -1;   // the IFD the members describe
    std::vector<uint8_t> entries_;  // the current IFD's entries as read
    const uint8_t* memBase_ = nullptr;
    int64_t memPos_ = 0;
    int64_t size_ = 0;
};
