#pragma once
// The record index file of an A/D packet data file: the data file's name followed by ".meta"
// (creator 'qvRn', type 'admt'). It stores how the record browser arranges the file's records:
// overlays, each an ordered list of groups, each an ordered list of records named by their
// packet positions (low 32 bits).
//
// Layout, version 1.2 (32-bit fields in the byte order of the machine that wrote it; this
// program writes little-endian): float version (1.0 .. 1.2), uint32 name length + UTF-8 data
// file name, a 160-byte settings block (version >= 1.1), uint32 overlay count, the overlays.
// Overlay: uint32 group count, uint32 row open, name (version >= 1.2: uint32 length + bytes),
// the groups. Group: uint32 record count, uint32 flags (bit 0 row open, bit 1 sweep by sweep),
// name (>= 1.2), then the packet positions (uint32 each).
//
// The parser fills its result as it goes: on a failure what was read before it stays, so a
// caller can keep the records that were already named.

#include "core/qvStatus.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class fileT;

struct AdMetaIndex {
    struct Group {
        bool rowOpen = false;
        bool sweepBySweep = false;
        std::string name;
        std::vector<uint32_t> positions;
    };
    struct Overlay {
        bool rowOpen = false;
        std::string name;
        std::vector<Group> groups;
    };

    static constexpr uint32_t kCreator = 0x7176526E;   // 'qvRn'
    static constexpr uint32_t kFileType = 0x61646d74;  // 'admt'
    static constexpr size_t kSettingsSize = 160;

    float version = 1.2f;
    bool byteSwapped = false;     // the file was written in the other byte order
    std::string dataFileName;     // last path component of the data file, UTF-8
    bool hasSettings = false;     // version >= 1.1
    // The settings block: the window frame from the window's own stored header, the constant
    // 100, and the widths of the browser columns "1000", "1001", "1002" (-1 when unknown).
    int32_t windowX = 0, windowY = 0, windowWidth = 0, windowHeight = 0;
    int32_t columnWidths[3] = {-1, -1, -1};
    std::vector<Overlay> overlays;

    // True when the tree holds nothing that a scan of the data file would not rebuild: no
    // overlay, or every overlay with at most one group holding at most one record.
    bool isTrivial() const;
};

// Parses an index file held in memory. 0; 256 when the version is outside 1.0 .. 1.2 in both
// byte orders; 260 when the data ends inside a field.
statusT parseAdMetaIndex(const uint8_t* bytes, size_t size, AdMetaIndex* out);

// The bytes of an index file (version 1.2, this machine's byte order). Names are written as
// their length and bytes, an empty name as a single 0 length.
std::vector<uint8_t> encodeAdMetaIndex(const AdMetaIndex& index);

// Reads the file: 256 when the reference names no existing file, 257 when Command-period was
// pressed, 260 on a short read, else the parser's status.
statusT readAdMetaIndexFile(fileT& file, AdMetaIndex* out);
// Writes the file (created with 'qvRn'/'admt' when missing, truncated otherwise). The status
// of creating or opening it; write errors after opening are not reported.
statusT writeAdMetaIndexFile(fileT& file, const AdMetaIndex& index);

// The data file name stored in an index file, reduced to a name inside the index file's folder:
// whatever precedes the last "/" is dropped, and "", "." and ".." give "" (no usable name).
std::string adMetaDataFileName(const std::string& stored);

// The packet a stored position names: positions keep only their low 32 bits, so in a data file
// larger than 4 GiB the packet is the first of `packets` (full positions in file order) with
// those low bits; the stored value itself when none has them.
int64_t adMetaPacketPosition(uint32_t stored, const std::vector<int64_t>& packets);

// The index file of a data file: the same folder, the whole name followed by ".meta".
fileT adMetaIndexFileFor(fileT& dataFile);
