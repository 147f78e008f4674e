#include "ExternalPrefFile.h"

#include "byteOrder.h"

#include <QFile>

#include <cstring>

namespace {

uint32_t le32(const uint8_t* b)
{
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

} // namespace

statusT ExternalPrefFile::read(const QUrl& url)
{
    params.clear();
    QFile f(url.toLocalFile());
    if (!f.open(QIODevice::ReadOnly))
        return kErrGeneral;
    const QByteArray all = f.readAll();
    return parse(reinterpret_cast<const uint8_t*>(all.constData()), size_t(all.size()));
}

statusT ExternalPrefFile::parse(const uint8_t* bytes, size_t size)
{
    params.clear();
    size_t at = 0;
    while (size - at >= 8) {
        uint32_t length = le32(bytes + at), tag = le32(bytes + at + 4);
        bool le = true;
        if ((tag & 0xffffu) == 0) {
            length = swap32(length);
            tag = swap32(tag);
            le = false;
        }
        at += 8;
        const size_t take = length > size - at ? size - at : size_t(length);
        Param p;
        p.tag = tag;
        p.id = int16_t(tag & 0xffff);
        p.littleEndian = le;
        p.blocks.push_back(Block{std::vector<uint8_t>(bytes + at, bytes + at + take), 0});
        params.push_back(std::move(p));
        at += take;
    }
    return 0;
}
