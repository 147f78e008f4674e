#include "Tiff.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// Types and their sizes in bytes (TIFF 6 and BigTIFF).
size_t typeSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
    }
}
} // namespace

Tiff::~Tiff() { close(); }

void Tiff::close()
{
    if (fork_) {
        FSCloseFork(fork_);
        fork_ = 0;
    }
    offsets_.clear();
    entries_.clear();
    chainEnded_ = false;
    current_ = -1;
}

uint16_t Tiff::u16(const uint8_t* p) const
{
    return bigEndian_ ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}
uint32_t Tiff::u32(const uint8_t* p) const
{
    return bigEndian_ ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                      : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Tiff::u64(const uint8_t* p) const
{
    return bigEndian_ ? (uint64_t(u32(p)) << 32) | u32(p + 4) : uint64_t(u32(p)) | (uint64_t(u32(p + 4)) << 32);
}

bool Tiff::readAt(uint64_t pos, void* dst, uint64_t n)
{
    if (!fork_ || pos > uint64_t(size_) || n > uint64_t(size_) - pos)
        return false;
    uint64_t actual = 0;
    return FSReadFork(fork_, fsFromStart, int64_t(pos), n, dst, &actual) == noErr && actual == n;
}

statusT Tiff::open(const fileT& file)
{
    close();
    fileT f(file);
    if (const statusT st = f.setupFSRef(); st != 0)
        return st;
    if (!f.isFrefValid)
        return fnfErr;
    if (const OSStatus err = FSOpenFork(f.fref, ForkKind::data, fsRdPerm, &fork_); err != noErr) {
        fork_ = 0;
        return err;
    }
    FSGetForkSize(fork_, &size_);
    uint8_t h[16];
    if (!readAt(0, h, 8) || !(h[0] == h[1] && (h[0] == 'I' || h[0] == 'M'))) {
        close();
        return kErrGeneral;
    }
    bigEndian_ = h[0] == 'M';
    const uint16_t magic = u16(h + 2);
    uint64_t first = 0;
    if (magic == 42) {
        bigTiff_ = false;
        first = u32(h + 4);
    } else if (magic == 43 && readAt(0, h, 16) && u16(h + 4) == 8) {
        bigTiff_ = true;
        first = u64(h + 8);
    } else {
        close();
        return kErrGeneral;
    }
    if (first < 8 || first >= uint64_t(size_)) {
        close();
        return kErrGeneral;
    }
    offsets_.push_back(first);
    return 0;
}

bool Tiff::nextOffsetOf(uint64_t ifd, uint64_t* next)
{
    uint8_t b[8];
    uint64_t n = 0;
    if (bigTiff_) {
        if (!readAt(ifd, b, 8))
            return false;
        n = u64(b);
        if (n > uint64_t(size_) / 20)
            return false;
        if (!readAt(ifd + 8 + n * 20, b, 8))
            return false;
        *next = u64(b);
    } else {
        if (!readAt(ifd, b, 2))
            return false;
        n = u16(b);
        if (!readAt(ifd + 2 + n * 12, b, 4))
            return false;
        *next = u32(b);
    }
    return true;
}

statusT Tiff::seekIFD(int64_t index)
{
    if (!fork_ || index < 0)
        return kErrGeneral;
    while (int64_t(offsets_.size()) <= index && !chainEnded_) {
        uint64_t next = 0, afterNext = 0;
        // A chain that ends, points outside the file or back to a directory already met, or
        // reaches a directory whose table does not fit in the file, ends here.
        if (!nextOffsetOf(offsets_.back(), &next) || next == 0 || next < 8 || next >= uint64_t(size_)
            || std::find(offsets_.begin(), offsets_.end(), next) != offsets_.end() || !nextOffsetOf(next, &afterNext)) {
            chainEnded_ = true;
            break;
        }
        offsets_.push_back(next);
    }
    if (index >= int64_t(offsets_.size()))
        return kErrGeneral;
    current_ = index;
    if (!loadEntries()) {
        current_ = -1;
        return kErrGeneral;
    }
    return 0;
}

bool Tiff::loadEntries()
{
    entries_.clear();
    const uint64_t ifd = offsets_[size_t(current_)];
    uint8_t b[20];
    const size_t entrySize = bigTiff_ ? 20 : 12;
    uint64_t n = 0;
    if (bigTiff_) {
        if (!readAt(ifd, b, 8))
            return false;
        n = u64(b);
    } else {
        if (!readAt(ifd, b, 2))
            return false;
        n = u16(b);
    }
    const uint64_t start = ifd + (bigTiff_ ? 8 : 2);
    if (n > (uint64_t(size_) - std::min<uint64_t>(start, uint64_t(size_))) / entrySize)
        return false;
    std::vector<uint8_t> all(size_t(n * entrySize));
    if (n && !readAt(start, all.data(), all.size()))
        return false;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* e = all.data() + i * entrySize;
        Entry x{};
        x.tag = u16(e);
        x.type = u16(e + 2);
        x.count = bigTiff_ ? u64(e + 4) : u32(e + 4);
        const uint8_t* v = e + (bigTiff_ ? 12 : 8);
        std::memcpy(x.raw, v, bigTiff_ ? 8 : 4);
        x.valueOrOffset = bigTiff_ ? u64(v) : u32(v);
        entries_.push_back(x);
    }
    return true;
}

const Tiff::Entry* Tiff::find(uint16_t tag)
{
    if (current_ < 0 && seekIFD(0) != 0)
        return nullptr;
    for (const auto& e : entries_)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

bool Tiff::hasTag(uint16_t tag) { return find(tag) != nullptr; }

uint64_t Tiff::tagValue(uint16_t tag, uint64_t def)
{
    const Entry* e = find(tag);
    if (!e || e->count < 1)
        return def;
    const size_t size = typeSize(e->type);
    if (size == 0)
        return def;
    // The first value: in the entry when all values fit there, else at the offset.
    uint8_t v[8];
    const size_t inPlace = bigTiff_ ? 8 : 4;
    if (e->count <= inPlace / size)
        std::memcpy(v, e->raw, size);
    else if (!readAt(e->valueOrOffset, v, size))
        return def;
    switch (e->type) {
    case 1: case 7: return v[0];
    case 3: return u16(v);
    case 4: case 13: return u32(v);
    case 16: case 18: return u64(v);
    default: return def;
    }
}

std::string Tiff::tagText(uint16_t tag)
{
    const Entry* e = find(tag);
    if (!e || e->type != 2 || e->count == 0 || e->count > 65536)
        return {};
    std::string s(size_t(e->count), '\0');
    const size_t inPlace = bigTiff_ ? 8 : 4;
    if (e->count <= inPlace)
        std::memcpy(s.data(), e->raw, size_t(e->count));
    else if (!readAt(e->valueOrOffset, s.data(), e->count))
        return {};
    s.resize(strnlen(s.c_str(), s.size()));
    return s;
}

double Tiff::dateTime(double* subSecond)
{
    if (subSecond) {
        *subSecond = 0;
        const std::string sub = tagText(37520);
        if (!sub.empty())
            *subSecond = std::atof(("0." + sub).c_str());
    }
    const std::string t = tagText(306);
    int Y, M, D, h, m, s;
    if (std::sscanf(t.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &Y, &M, &D, &h, &m, &s) != 6)
        return 0;
    const QDateTime dt(QDate(Y, M, D), QTime(h, m, s), Qt::LocalTime);
    if (!dt.isValid())
        return 0;
    return double(dt.toSecsSinceEpoch());
}
