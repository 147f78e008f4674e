#pragma once
// Tiff: the TIFF reader object. It opens a file's data fork read-only, reads the header
// (classic TIFF or BigTIFF, either byte order), walks the chain of image file directories
// (IFDs) and answers the tags of the directory it is on. Every offset and count read from
// the file is checked against the file's length; a damaged chain ends where it breaks.

#include "fileT.h"
#include "qvStatus.h"

#include <cstdint>
#include <string>
#include <vector>

class Tiff {
public:
    Tiff() = default;
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;
    ~Tiff();

    // Opens the data fork read-only and reads the header. 0; the file system's status; 256 when
    // the file is no TIFF.
    statusT open(const fileT& file);
    void close();
    bool isOpen() const { return fork_ != 0; }

    // Moves to IFD `index` (0 the first). 0, or 256 when the chain has no such directory.
    statusT seekIFD(int64_t index);
    int64_t currentIFD() const { return current_; }
    int64_t lastReachedIFD() const { return int64_t(offsets_.size()) - 1; }

    // The date-time (tag 306, "YYYY:MM:DD HH:MM:SS") of the current directory as seconds since
    // 1970; 0 when it has none or it does not read as a date. `subSecond` (may be null)
    // receives the fraction of the second from tag 37520 (0 when absent).
    double dateTime(double* subSecond = nullptr);

    // A tag of the current directory: its first value as a number (SHORT, LONG, LONG8, BYTE),
    // or the default when absent.
    bool hasTag(uint16_t tag);
    uint64_t tagValue(uint16_t tag, uint64_t defaultValue);
    std::string tagText(uint16_t tag);

    bool bigEndian() const { return bigEndian_; }
    bool bigTiff() const { return bigTiff_; }

private:
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint64_t count;
        uint64_t valueOrOffset;   // the value field's raw bytes as read (byte order applied)
        uint8_t raw[8];
    };
    bool readAt(uint64_t pos, void* dst, uint64_t n);
    uint16_t u16(const uint8_t* p) const;
    uint32_t u32(const uint8_t* p) const;
    uint64_t u64(const uint8_t* p) const;
    bool loadEntries();
    const Entry* find(uint16_t tag);
    bool nextOffsetOf(uint64_t ifd, uint64_t* next);

    FSIORefNum fork_ = 0;
    int64_t size_ = 0;
    bool bigEndian_ = false, bigTiff_ = false;
    std::vector<uint64_t> offsets_;   // IFD offsets reached so far
    bool chainEnded_ = false;
    int64_t current_ = -1;
    std::vector<Entry> entries_;      // of the current IFD
};
