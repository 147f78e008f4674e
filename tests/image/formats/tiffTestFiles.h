#pragma once
// Small TIFF files built byte by byte for the reader tests: any byte order, any entries, strips
// written before their directory, and an LZW encoder for compressed strips.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tifftest {

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 3;                 // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 7 UNDEFINED
    std::vector<uint32_t> values;      // numbers (BYTE, SHORT, LONG)
    std::string bytes;                 // ASCII and UNDEFINED payloads (written as they are)
    int64_t countOverride = -1;        // a count that differs from the values given
};

inline Entry shortTag(uint16_t tag, std::vector<uint32_t> v) { return Entry{tag, 3, std::move(v), {}, -1}; }
inline Entry longTag(uint16_t tag, std::vector<uint32_t> v) { return Entry{tag, 4, std::move(v), {}, -1}; }
inline Entry textTag(uint16_t tag, const std::string& s) { return Entry{tag, 2, {}, s + std::string(1, '\0'), -1}; }
inline Entry bytesTag(uint16_t tag, const std::string& s, uint16_t type = 7) { return Entry{tag, type, {}, s, -1}; }

struct Page {
    std::vector<Entry> entries;               // besides the strip tags
    std::vector<std::string> strips;          // StripOffsets/StripByteCounts made from these
    bool stripTags = true;                    // false: no strip tags are written
    uint16_t stripOffsetType = 4;             // 3 or 4
};

class Writer {
public:
    explicit Writer(bool bigEndian) : be_(bigEndian) {}

    void u16(std::string& s, uint32_t v) const
    {
        if (be_) {
            s.push_back(char(v >> 8));
            s.push_back(char(v));
        } else {
            s.push_back(char(v));
            s.push_back(char(v >> 8));
        }
    }
    void u32(std::string& s, uint32_t v) const
    {
        if (be_) {
            for (int k = 3; k >= 0; --k)
                s.push_back(char(v >> (8 * k)));
        } else {
            for (int k = 0; k < 4; ++k)
                s.push_back(char(v >> (8 * k)));
        }
    }
    std::string payload(const Entry& e) const
    {
        std::string p;
        if (e.type == 3)
            for (uint32_t v : e.values)
                u16(p, v);
        else if (e.type == 4)
            for (uint32_t v : e.values)
                u32(p, v);
        else if (e.type == 1 && e.bytes.empty())
            for (uint32_t v : e.values)
                p.push_back(char(v));
        else
            p = e.bytes;
        return p;
    }
    static uint32_t count(const Entry& e)
    {
        if (e.countOverride >= 0)
            return uint32_t(e.countOverride);
        if (e.type == 2 || e.type == 7 || (e.type == 1 && !e.bytes.empty()))
            return uint32_t(e.bytes.size());
        return uint32_t(e.values.size());
    }

    QByteArray build(const std::vector<Page>& pages, uint16_t version = 42) const
    {
        std::string f = be_ ? "MM" : "II";
        u16(f, version);
        const size_t firstPointer = f.size();
        u32(f, 0);
        size_t pointerAt = firstPointer;
        for (const Page& pg : pages) {
            std::vector<Entry> entries = pg.entries;
            if (pg.stripTags && !pg.strips.empty()) {
                Entry off{273, pg.stripOffsetType, {}, {}, -1};
                Entry cnt{279, 4, {}, {}, -1};
                for (const std::string& s : pg.strips) {
                    off.values.push_back(uint32_t(f.size()));
                    cnt.values.push_back(uint32_t(s.size()));
                    f += s;
                }
                entries.push_back(off);
                entries.push_back(cnt);
            } else {
                for (const std::string& s : pg.strips)
                    f += s;
            }
            std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
            // Values that do not fit their entry go before the directory.
            std::vector<uint32_t> field(entries.size(), 0);
            std::vector<std::string> inPlace(entries.size());
            for (size_t i = 0; i < entries.size(); ++i) {
                std::string p = payload(entries[i]);
                if (p.size() > 4) {
                    if (f.size() % 2)
                        f.push_back('\0');
                    field[i] = uint32_t(f.size());
                    f += p;
                } else {
                    p.resize(4, '\0');
                    inPlace[i] = p;
                }
            }
            if (f.size() % 2)
                f.push_back('\0');
            const uint32_t ifd = uint32_t(f.size());
            std::string ptr;
            u32(ptr, ifd);
            f.replace(pointerAt, 4, ptr);
            u16(f, uint32_t(entries.size()));
            for (size_t i = 0; i < entries.size(); ++i) {
                u16(f, entries[i].tag);
                u16(f, entries[i].type);
                u32(f, count(entries[i]));
                if (inPlace[i].empty())
                    u32(f, field[i]);
                else
                    f += inPlace[i];
            }
            pointerAt = f.size();
            u32(f, 0);
        }
        return QByteArray(f.data(), qsizetype(f.size()));
    }

private:
    bool be_;
};

// Writes the bytes to a file in the folder; the path.
inline QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

// A MetaMorph stack of 2 x 2 16-bit planes (plane k holds 100 k + i) in one block from the first
// strip, with one plane record per (creation day, creation time) pair appended to the file.
inline QByteArray stkFile(bool be, const std::vector<std::array<uint32_t, 2>>& times)
{
    Writer wr(be);
    std::string planes;
    for (size_t k = 0; k < times.size(); ++k)
        for (int i = 0; i < 4; ++i) {
            std::string v;
            wr.u16(v, uint32_t(100 * k + size_t(i)));
            planes += v;
        }
    Page p;
    p.entries = {shortTag(256, {2}), shortTag(257, {2}), shortTag(258, {16})};
    // The records: numerator, denominator, creation date, time, modification date, time.
    std::string records;
    for (auto& t : times)
        for (uint32_t v : {1u, 1u, t[0], t[1], t[0], t[1]})
            wr.u32(records, v);
    // The whole block is one strip from the first strip offset, so the planes are contiguous.
    Page q = p;
    q.strips = {planes};
    q.entries.push_back(Entry{33629, 5, {}, std::string(), int64_t(times.size())});
    QByteArray b2 = wr.build({q});
    // Point tag 33629 at records appended to the file.
    const uint32_t recordsAt = uint32_t(b2.size());
    b2.append(records.data(), qsizetype(records.size()));
    // Find the 33629 entry and write the offset into its value field.
    const qsizetype ifd = qsizetype(uint8_t(b2[be ? 7 : 4])) | qsizetype(uint8_t(b2[be ? 6 : 5])) << 8
                          | qsizetype(uint8_t(b2[be ? 5 : 6])) << 16 | qsizetype(uint8_t(b2[be ? 4 : 7])) << 24;
    const int n = be ? (uint8_t(b2[ifd]) << 8 | uint8_t(b2[ifd + 1])) : (uint8_t(b2[ifd]) | uint8_t(b2[ifd + 1]) << 8);
    for (int e = 0; e < n; ++e) {
        const qsizetype at = ifd + 2 + 12 * e;
        const int tag = be ? (uint8_t(b2[at]) << 8 | uint8_t(b2[at + 1])) : (uint8_t(b2[at]) | uint8_t(b2[at + 1]) << 8);
        if (tag == 33629) {
            std::string v;
            wr.u32(v, recordsAt);
            b2.replace(at + 8, 4, QByteArray(v.data(), 4));
        }
    }
    return b2;
}

// TIFF LZW (most significant bit first, code width growing one code early). The table is
// cleared when full, or wherever `clearAfter` says (entries made since the last Clear) when it
// is given: a decoder may not count on one encoder's habit.
// `clearsInARow`: Clear codes written each time the table is cleared (some encoders write two).
inline std::string lzwEncode(const std::string& in, const std::function<uint32_t()>& clearAfter = {},
                             int clearsInARow = 1)
{
    std::string out;
    uint64_t acc = 0;
    int bits = 0;
    int width = 9;
    auto put = [&](uint32_t code) {
        acc = (acc << width) | code;
        bits += width;
        while (bits >= 8) {
            out.push_back(char((acc >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    };
    std::map<std::string, uint32_t> dict;
    uint32_t next = 258, limit = 0;
    auto reset = [&] {
        dict.clear();
        for (int k = 0; k < 256; ++k)
            dict[std::string(1, char(k))] = uint32_t(k);
        next = 258;
        width = 9;
        limit = clearAfter ? std::min<uint32_t>(4094, 258 + clearAfter()) : 4094;
    };
    reset();
    for (int k = 0; k < clearsInARow; ++k)
        put(256);
    std::string w;
    for (char c : in) {
        std::string wc = w + c;
        if (dict.count(wc)) {
            w = wc;
            continue;
        }
        put(dict[w]);
        dict[wc] = next++;
        // The encoder widens its codes one entry later than the decoder reads them widened.
        if (next == 512)
            width = 10;
        else if (next == 1024)
            width = 11;
        else if (next == 2048)
            width = 12;
        if (next >= limit) {
            put(256);
            reset();
            for (int k = 1; k < clearsInARow; ++k)
                put(256);
        }
        w = std::string(1, c);
    }
    if (!w.empty())
        put(dict[w]);
    put(257);
    if (bits > 0)
        out.push_back(char((acc << (8 - bits)) & 0xff));
    return out;
}

} // namespace tifftest
