#include "ephys/windows/AdMetaIndexFile.h"

#include "core/fileT.h"
#include "core/forkIO.h"
#include "core/arrayT.h"
#include "core/byteOrder.h"

#include <QFileInfo>
#include <QUrl>

#include <cstring>

namespace {

class Cursor {
public:
    Cursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool swapped = false;

    statusT u32(uint32_t* v)
    {
        if (n_ - at_ < 4)
            return kErrFileIO;
        uint32_t x;
        std::memcpy(&x, p_ + at_, 4);
        at_ += 4;
        *v = swapped ? swap32(x) : x;
        return 0;
    }
    statusT i32(int32_t* v)
    {
        uint32_t x = 0;
        statusT s = u32(&x);
        *v = int32_t(x);
        return s;
    }
    statusT bytes(size_t count, std::string* out)
    {
        if (n_ - at_ < count)
            return kErrFileIO;   // a length that runs past the end is never allocated
        out->assign(reinterpret_cast<const char*>(p_ + at_), count);
        at_ += count;
        return 0;
    }
    statusT skip(size_t count)
    {
        if (n_ - at_ < count)
            return kErrFileIO;
        at_ += count;
        return 0;
    }
    statusT name(std::string* out)
    {
        uint32_t len = 0;
        if (statusT s = u32(&len))
            return s;
        return bytes(len, out);
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

bool versionAccepted(float v) { return v >= 1.0f && v <= 1.2f + 1e-6f; }

void putBytes(std::vector<uint8_t>& b, const void* bytes, size_t n)
{
    const size_t at = b.size();
    b.resize(at + n);
    if (n)
        std::memcpy(b.data() + at, bytes, n);
}

void put32(std::vector<uint8_t>& b, uint32_t v) { putBytes(b, &v, 4); }

void putName(std::vector<uint8_t>& b, const std::string& name)
{
    // The stored name ends at its first NUL, as the text it was made from did.
    const size_t len = std::strlen(name.c_str());
    put32(b, uint32_t(len));
    putBytes(b, name.data(), len);
}

} // namespace

bool AdMetaIndex::isTrivial() const
{
    for (const Overlay& o : overlays) {
        if (o.groups.size() > 1)
            return false;
        if (!o.groups.empty() && o.groups.front().positions.size() > 1)
            return false;
    }
    return true;
}

statusT parseAdMetaIndex(const uint8_t* bytes, size_t size, AdMetaIndex* out)
{
    *out = AdMetaIndex();
    Cursor c(bytes, size);
    uint32_t raw = 0;
    if (statusT s = c.u32(&raw))
        return s;
    float v;
    std::memcpy(&v, &raw, 4);
    if (!versionAccepted(v)) {
        const uint32_t r = swap32(raw);
        std::memcpy(&v, &r, 4);
        if (!versionAccepted(v))
            return kErrGeneral;
        c.swapped = true;
        out->byteSwapped = true;
    }
    out->version = v;
    if (statusT s = c.name(&out->dataFileName))
        return s;
    if (v >= 1.1f - 1e-6f) {
        int32_t f[8];
        for (int32_t& x : f)
            if (statusT s = c.i32(&x))
                return s;
        if (statusT s = c.skip(AdMetaIndex::kSettingsSize - 32))
            return s;
        out->hasSettings = true;
        out->windowX = f[0];
        out->windowY = f[1];
        out->windowWidth = f[2];
        out->windowHeight = f[3];
        out->columnWidths[0] = f[5];
        out->columnWidths[1] = f[6];
        out->columnWidths[2] = f[7];
    }
    const bool names = v >= 1.2f - 1e-6f;
    uint32_t overlayCount = 0;
    if (statusT s = c.u32(&overlayCount))
        return s;
    for (uint32_t i = 0; i < overlayCount; ++i) {
        out->overlays.emplace_back();
        AdMetaIndex::Overlay& o = out->overlays.back();
        uint32_t groupCount = 0, open = 0;
        if (statusT s = c.u32(&groupCount))
            return s;
        if (statusT s = c.u32(&open))
            return s;
        o.rowOpen = open != 0;
        if (names)
            if (statusT s = c.name(&o.name))
                return s;
        for (uint32_t j = 0; j < groupCount; ++j) {
            o.groups.emplace_back();
            AdMetaIndex::Group& g = o.groups.back();
            uint32_t recordCount = 0, flags = 0;
            if (statusT s = c.u32(&recordCount))
                return s;
            if (statusT s = c.u32(&flags))
                return s;
            g.rowOpen = (flags & 1u) != 0;
            g.sweepBySweep = (flags & 2u) != 0;
            if (names)
                if (statusT s = c.name(&g.name))
                    return s;
            for (uint32_t k = 0; k < recordCount; ++k) {
                uint32_t pos = 0;
                if (statusT s = c.u32(&pos))
                    return s;
                g.positions.push_back(pos);
            }
        }
    }
    return 0;
}

std::vector<uint8_t> encodeAdMetaIndex(const AdMetaIndex& index)
{
    std::vector<uint8_t> b;
    const float version = 1.2f;
    uint32_t raw;
    std::memcpy(&raw, &version, 4);
    put32(b, raw);
    put32(b, uint32_t(index.dataFileName.size()));
    putBytes(b, index.dataFileName.data(), index.dataFileName.size());
    const int32_t head[8] = {index.windowX, index.windowY, index.windowWidth, index.windowHeight, 100,
                             index.columnWidths[0], index.columnWidths[1], index.columnWidths[2]};
    for (int32_t x : head)
        put32(b, uint32_t(x));
    b.insert(b.end(), AdMetaIndex::kSettingsSize - 32, uint8_t(0));
    put32(b, uint32_t(index.overlays.size()));
    for (const AdMetaIndex::Overlay& o : index.overlays) {
        put32(b, uint32_t(o.groups.size()));
        put32(b, o.rowOpen ? 1u : 0u);
        putName(b, o.name);
        for (const AdMetaIndex::Group& g : o.groups) {
            put32(b, uint32_t(g.positions.size()));
            put32(b, (g.rowOpen ? 1u : 0u) + (g.sweepBySweep ? 2u : 0u));
            putName(b, g.name);
            for (uint32_t p : g.positions)
                put32(b, p);
        }
    }
    return b;
}

statusT readAdMetaIndexFile(fileT& file, AdMetaIndex* out)
{
    *out = AdMetaIndex();
    if (file.url.isEmpty() && !file.isFrefValid && !file.isParentRefAndFnameValid)
        return kErrGeneral;
    if (!file.isExist())
        return kErrGeneral;
    heapT<unsigned char> buf;
    if (statusT s = file.readEntireFile(&buf))
        return s;
    return parseAdMetaIndex(buf.data(), size_t(buf.count()), out);
}

statusT writeAdMetaIndexFile(fileT& file, const AdMetaIndex& index)
{
    if (statusT s = file.create(AdMetaIndex::kCreator, AdMetaIndex::kFileType))
        return s;
    if (statusT s = file.openDataFork())
        return s;
    const std::vector<uint8_t> bytes = encodeAdMetaIndex(index);
    file.write(int64_t(bytes.size()), bytes.data());
    file.close();
    return 0;
}

fileT adMetaIndexFileFor(fileT& dataFile)
{
    dataFile.setupURL();
    const QString path = dataFile.url.toLocalFile();
    if (path.isEmpty())
        return fileT();
    return fileT(QUrl::fromLocalFile(path + QStringLiteral(".meta")));
}

std::string adMetaDataFileName(const std::string& stored)
{
    const size_t slash = stored.find_last_of('/');
    std::string name = slash == std::string::npos ? stored : stored.substr(slash + 1);
    if (name == "." || name == "..")
        name.clear();
    return name;
}

int64_t adMetaPacketPosition(uint32_t stored, const std::vector<int64_t>& packets)
{
    for (int64_t p : packets)
        if (uint32_t(uint64_t(p) & 0xffffffffu) == stored)
            return p;
    return int64_t(stored);
}
