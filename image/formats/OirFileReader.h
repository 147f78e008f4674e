#pragma once
// Buffered reading of one open OIR file: the container walks the file in small steps (32-bit
// words, chunk headers, a byte-wise search for XML markers), which go through a window of the
// file instead of one fork call each. Positions are logical: the fork's own mark is not kept.

#include "platform/files/fileManager.h"
#include "core/qvStatus.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

struct OirFileReader {
    explicit OirFileReader(FSIORefNum forkNumber);

    FSIORefNum fork;
    int64_t size = 0;   // bytes of the file
    int64_t pos = 0;    // the logical position

    // Bytes from the position to the end (0 when beyond it).
    int64_t left() const { return pos < size ? size - pos : 0; }
    void seek(int64_t p) { pos = p; }
    void skip(int64_t n) { pos += n; }

    // Reads `n` bytes at the position and moves past them: 0; 260 when the file ends first (or
    // the position lies outside it); 257 Command-period; the file system's error.
    statusT read(void* out, int64_t n);
    // A little-endian 32-bit word.
    statusT u32(uint32_t* v);
    statusT i32(int32_t* v);
    // `n` bytes at `at` without moving the position.
    statusT readAt(int64_t at, int64_t n, QByteArray* out);
    // Reads on until `text` has been read; the position is then just after it. 260 (the
    // position at the end) when the file ends first.
    statusT seekToText(const QByteArray& text);

private:
    static constexpr int64_t kWindow = 1 << 16;
    std::vector<uint8_t> window_;
    int64_t windowStart_ = 0;
    int64_t windowLength_ = 0;
    // Makes the window start at `at` (as much of the file as fits).
    statusT fill(int64_t at);
};
