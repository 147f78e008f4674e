#include "ExternalPrefFile.h"

#include <QFile>

#include <cstring>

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
    std::vector<Param> out;
    size_t at = 0;
    while (at < size) {
        if (size - at < 8)
            return kErrGeneral;
        uint32_t length = 0, id = 0;
        std::memcpy(&length, bytes + at, 4);
        std::memcpy(&id, bytes + at + 4, 4);
        at += 8;
        if (length > size - at)
            return kErrGeneral;   // a record that runs past the end: nothing is kept
        Param p;
        p.id = int16_t(id & 0xffff);
        p.blocks.push_back(Block{std::vector<uint8_t>(bytes + at, bytes + at + length), 0});
        out.push_back(std::move(p));
        at += length;
    }
    params = std::move(out);
    return 0;
}
