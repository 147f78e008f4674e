#include "platform/resources/ResourceFork.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kHeaderAreaSize = 256;     // header plus the reserved system and application bytes
constexpr size_t kMapHeaderSize = 28;       // header copy, next-map handle, file ref, attributes, two offsets
constexpr size_t kTypeEntrySize = 8;
constexpr size_t kRefEntrySize = 12;

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = uint8_t(x >> 24); v[at + 1] = uint8_t(x >> 16); v[at + 2] = uint8_t(x >> 8); v[at + 3] = uint8_t(x);
}
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { v[at] = uint8_t(x >> 8); v[at + 1] = uint8_t(x); }

// True when [off, off + len) lies inside [0, size); written so that no sum can wrap.
bool within(size_t off, size_t len, size_t size) { return off <= size && len <= size - off; }

} // namespace

std::string fourCharText(uint32_t code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[i] = char((code >> (24 - 8 * i)) & 0xff);
    return s;
}

int ResourceFork::parse(const uint8_t* bytes, size_t size)
{
    clear();
    if (size == 0)
        return kResEofErr;
    if (!bytes || size < kHeaderSize)
        return kResMapReadErr;

    const size_t dataOff = be32(bytes), mapOff = be32(bytes + 4);
    const size_t dataLen = be32(bytes + 8), mapLen = be32(bytes + 12);
    if (!within(dataOff, dataLen, size) || !within(mapOff, mapLen, size) || mapLen < kMapHeaderSize + 2)
        return kResMapReadErr;

    const uint8_t* map = bytes + mapOff;
    const uint8_t* data = bytes + dataOff;
    const size_t typeListOff = be16(map + 24), nameListOff = be16(map + 26);
    if (!within(typeListOff, 2, mapLen) || nameListOff > mapLen)
        return kResMapReadErr;

    std::vector<ResourceEntry> entries;
    const uint8_t* typeList = map + typeListOff;
    const size_t typeListRoom = mapLen - typeListOff;
    // The count word holds the number of types minus one; 0xFFFF is an empty map.
    const size_t nTypes = size_t(uint16_t(be16(typeList) + 1));
    if (!within(2, nTypes * kTypeEntrySize, typeListRoom))
        return kResMapReadErr;

    try {
        for (size_t t = 0; t < nTypes; ++t) {
            const uint8_t* te = typeList + 2 + t * kTypeEntrySize;
            const uint32_t type = be32(te);
            const size_t nRefs = size_t(be16(te + 4)) + 1;
            const size_t refOff = be16(te + 6);
            if (!within(refOff, nRefs * kRefEntrySize, typeListRoom))
                return kResMapReadErr;
            for (size_t r = 0; r < nRefs; ++r) {
                const uint8_t* re = typeList + refOff + r * kRefEntrySize;
                ResourceEntry e;
                e.type = type;
                e.id = int16_t(be16(re));
                const uint16_t nameOff = be16(re + 2);
                e.attributes = re[4];
                const size_t resOff = be24(re + 5);
                if (nameOff != 0xFFFF) {
                    const size_t at = nameListOff + nameOff;
                    if (!within(at, 1, mapLen) || !within(at + 1, map[at], mapLen))
                        return kResMapReadErr;
                    e.hasName = true;
                    e.name.assign(reinterpret_cast<const char*>(map + at + 1), map[at]);
                }
                if (!within(resOff, 4, dataLen))
                    return kResMapReadErr;
                const size_t len = be32(data + resOff);
                if (!within(resOff + 4, len, dataLen))
                    return kResMapReadErr;
                e.data.assign(data + resOff + 4, data + resOff + 4 + len);
                entries.push_back(std::move(e));
            }
        }
    } catch (const std::bad_alloc&) {
        return kResMemFullErr;
    }
    entries_ = std::move(entries);
    fileAttributes_ = be16(map + 22);
    return 0;
}

int ResourceFork::serialize(std::vector<uint8_t>& out) const
{
    const std::vector<uint32_t> typeOrder = types();

    // Data area, in type-list order so that a read-back gives the same order.
    size_t dataLen = 0;
    for (const auto& e : entries_)
        dataLen += 4 + e.data.size();
    // Every resource must start within the map's 24-bit data offsets.
    if (!entries_.empty() && dataLen - (4 + entries_.back().data.size()) > 0xFFFFFF) {
        size_t at = 0;
        for (uint32_t t : typeOrder)
            for (const auto& e : entries_)
                if (e.type == t) {
                    if (at > 0xFFFFFF)
                        return kResTooLargeErr;
                    at += 4 + e.data.size();
                }
    }
    if (dataLen > 0xFFFFFFFFu)
        return kResTooLargeErr;

    size_t nameLen = 0;
    for (const auto& e : entries_)
        if (e.hasName)
            nameLen += 1 + std::min<size_t>(e.name.size(), 255);
    const size_t typeListLen = 2 + typeOrder.size() * kTypeEntrySize + entries_.size() * kRefEntrySize;
    const size_t mapLen = kMapHeaderSize + typeListLen + nameLen;
    if (kMapHeaderSize + typeListLen > 0xFFFF || nameLen > 0xFFFF || typeOrder.size() > 0x10000)
        return kResTooLargeErr;

    try {
        out.assign(kHeaderAreaSize + dataLen + mapLen, 0);
    } catch (const std::bad_alloc&) {
        return kResMemFullErr;
    }
    const size_t dataOff = kHeaderAreaSize, mapOff = kHeaderAreaSize + dataLen;
    put32(out, 0, uint32_t(dataOff));
    put32(out, 4, uint32_t(mapOff));
    put32(out, 8, uint32_t(dataLen));
    put32(out, 12, uint32_t(mapLen));
    // The map starts with a copy of the header, as the Resource Manager writes it.
    std::copy(out.begin(), out.begin() + kHeaderSize, out.begin() + mapOff);
    put16(out, mapOff + 22, fileAttributes_);
    put16(out, mapOff + 24, uint16_t(kMapHeaderSize));
    put16(out, mapOff + 26, uint16_t(kMapHeaderSize + typeListLen));

    const size_t typeList = mapOff + kMapHeaderSize;
    put16(out, typeList, uint16_t(typeOrder.size() - 1));   // 0xFFFF for an empty map
    size_t refAt = 2 + typeOrder.size() * kTypeEntrySize;   // offset from the type list
    size_t dataAt = 0, nameAt = 0;
    for (size_t t = 0; t < typeOrder.size(); ++t) {
        const size_t te = typeList + 2 + t * kTypeEntrySize;
        size_t n = 0;
        const size_t firstRef = refAt;
        for (const auto& e : entries_) {
            if (e.type != typeOrder[t])
                continue;
            const size_t re = typeList + refAt;
            put16(out, re, uint16_t(e.id));
            if (e.hasName) {
                const size_t len = std::min<size_t>(e.name.size(), 255);
                put16(out, re + 2, uint16_t(nameAt));
                const size_t at = mapOff + kMapHeaderSize + typeListLen + nameAt;
                out[at] = uint8_t(len);
                std::copy(e.name.begin(), e.name.begin() + len, out.begin() + at + 1);
                nameAt += 1 + len;
            } else {
                put16(out, re + 2, 0xFFFF);
            }
            // The changed bit only means something in memory; it is not stored.
            out[re + 4] = uint8_t(e.attributes & ~0x02);
            out[re + 5] = uint8_t(dataAt >> 16);
            out[re + 6] = uint8_t(dataAt >> 8);
            out[re + 7] = uint8_t(dataAt);
            put32(out, dataOff + dataAt, uint32_t(e.data.size()));
            std::copy(e.data.begin(), e.data.end(), out.begin() + dataOff + dataAt + 4);
            dataAt += 4 + e.data.size();
            refAt += kRefEntrySize;
            ++n;
        }
        put32(out, te, typeOrder[t]);
        put16(out, te + 4, uint16_t(n - 1));
        put16(out, te + 6, uint16_t(firstRef));
    }
    return 0;
}

const ResourceEntry* ResourceFork::get(uint32_t type, int16_t id) const
{
    for (const auto& e : entries_)
        if (e.type == type && e.id == id)
            return &e;
    return nullptr;
}

ResourceEntry* ResourceFork::get(uint32_t type, int16_t id)
{
    return const_cast<ResourceEntry*>(std::as_const(*this).get(type, id));
}

int ResourceFork::add(uint32_t type, int16_t id, const std::vector<uint8_t>& data, const std::string* name)
{
    if (get(type, id))
        return kResAddFailedErr;
    ResourceEntry e;
    e.type = type;
    e.id = id;
    e.data = data;
    if (name) {
        e.hasName = true;
        e.name = name->substr(0, 255);
    }
    entries_.push_back(std::move(e));
    return 0;
}

int ResourceFork::setData(uint32_t type, int16_t id, const std::vector<uint8_t>& data)
{
    ResourceEntry* e = get(type, id);
    if (!e)
        return kResNotFoundErr;
    e->data = data;
    e->attributes |= 0x02;   // resChanged
    return 0;
}

void ResourceFork::put(uint32_t type, int16_t id, const std::vector<uint8_t>& data)
{
    if (setData(type, id, data) != 0)
        add(type, id, data);
}

int ResourceFork::remove(uint32_t type, int16_t id)
{
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const ResourceEntry& e) { return e.type == type && e.id == id; });
    if (it == entries_.end())
        return kResRemoveFailedErr;
    entries_.erase(it);
    return 0;
}

int ResourceFork::removeAll(uint32_t type)
{
    const auto before = entries_.size();
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const ResourceEntry& e) { return e.type == type; }),
                   entries_.end());
    return int(before - entries_.size());
}

int ResourceFork::count(uint32_t type) const
{
    return int(std::count_if(entries_.begin(), entries_.end(), [&](const ResourceEntry& e) { return e.type == type; }));
}

std::vector<uint32_t> ResourceFork::types() const
{
    std::vector<uint32_t> out;
    for (const auto& e : entries_)
        if (std::find(out.begin(), out.end(), e.type) == out.end())
            out.push_back(e.type);
    return out;
}

std::vector<int16_t> ResourceFork::ids(uint32_t type) const
{
    std::vector<int16_t> out;
    for (const auto& e : entries_)
        if (e.type == type)
            out.push_back(e.id);
    return out;
}
