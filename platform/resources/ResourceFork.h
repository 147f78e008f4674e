#pragma once
// Reader and writer of the classic resource-map format (the bytes of a resource fork):
// a 16-byte header, the data area (each resource a 4-byte length and its bytes), and the
// map (a copy of the header, the type list with one reference list per type, the name list).
// All numbers are big-endian, as the format has always been, whatever the machine.
//
// The reader trusts nothing it reads: every offset and count is checked against the
// buffer before it is used, and a damaged fork gives mapReadErr (-199) with nothing kept.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Status codes of the classic Resource Manager, kept with their numbers.
enum : int {
    kResEofErr = -39,          // empty fork: there is no map to read
    kResMemFullErr = -108,
    kResNotFoundErr = -192,    // resNotFound
    kResAddFailedErr = -194,   // addResFailed: a resource of that type and id is already there
    kResRemoveFailedErr = -196,// rmvResFailed
    kResMapReadErr = -199,     // mapReadErr: the map or the data area is damaged
    kResTooLargeErr = -41      // mFulErr: the data area would pass the 24-bit offsets of the map
};

// Four-character code from text, 'qvPr' → 0x71765072.
constexpr uint32_t fourCharCode(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8)
        | uint32_t(uint8_t(s[3]));
}
std::string fourCharText(uint32_t code);

struct ResourceEntry {
    uint32_t type = 0;
    int16_t id = 0;
    bool hasName = false;          // a reference without a name stores -1 as its name offset
    std::string name;              // at most 255 bytes (a Pascal string)
    uint8_t attributes = 0;        // resource attributes byte (resChanged etc.), kept as read
    std::vector<uint8_t> data;
};

class ResourceFork {
public:
    ResourceFork() = default;

    // Parses the bytes of a fork. 0, kResEofErr for an empty fork, kResMapReadErr when the
    // header, the map or a reference points outside the bytes or disagrees with itself.
    // On failure this object is left empty.
    int parse(const uint8_t* bytes, size_t size);
    int parse(const std::vector<uint8_t>& bytes) { return parse(bytes.data(), bytes.size()); }

    // Writes the fork: header, 240 reserved bytes, data area, map. 0, or kResTooLargeErr when
    // the data area would not fit the map's 24-bit offsets, or the map the 16-bit ones.
    int serialize(std::vector<uint8_t>& out) const;

    // The file attributes word of the map (mapReadOnly and friends), kept as read.
    uint16_t fileAttributes() const { return fileAttributes_; }
    void setFileAttributes(uint16_t a) { fileAttributes_ = a; }

    const ResourceEntry* get(uint32_t type, int16_t id) const;
    ResourceEntry* get(uint32_t type, int16_t id);

    // Adds a resource; kResAddFailedErr when one of that type and id exists already.
    int add(uint32_t type, int16_t id, const std::vector<uint8_t>& data, const std::string* name = nullptr);
    // Replaces the bytes of an existing resource (kResNotFoundErr when there is none).
    int setData(uint32_t type, int16_t id, const std::vector<uint8_t>& data);
    // Adds or replaces.
    void put(uint32_t type, int16_t id, const std::vector<uint8_t>& data);
    int remove(uint32_t type, int16_t id);
    // Removes every resource of the type; the number removed.
    int removeAll(uint32_t type);

    int count(uint32_t type) const;
    std::vector<uint32_t> types() const;             // in the order of the type list
    std::vector<int16_t> ids(uint32_t type) const;   // in the order of the reference list
    const std::vector<ResourceEntry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); fileAttributes_ = 0; }

private:
    std::vector<ResourceEntry> entries_;   // grouped by type in first-seen order when written
    uint16_t fileAttributes_ = 0;
};
