#include "tests/app/model/openerTestFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {
void le16(QByteArray& b, int at, uint16_t v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}
void le32(QByteArray& b, int at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}
void be16(QByteArray& b, uint16_t v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xff));
}
} // namespace

QByteArray tinyTiff(const std::vector<TinyTiffPage>& pages)
{
    QByteArray out("II*\0\0\0\0\0", 8);
    int prevNextField = 4;   // where the offset of the next IFD goes
    for (const auto& p : pages) {
        // strip data first, then the date text, then the IFD
        const int bytes = p.width * p.height * (p.bitsPerSample / 8);
        const int stripAt = int(out.size());
        out.append(QByteArray(bytes, '\0'));
        int dateAt = 0;
        if (p.dateTime) {
            dateAt = int(out.size());
            out.append(p.dateTime, 20);   // 19 characters and the NUL
        }
        if (out.size() % 2)
            out.append('\0');
        struct E { uint16_t tag, type; uint32_t count, value; };
        std::vector<E> e{{256, 3, 1, uint32_t(p.width)}, {257, 3, 1, uint32_t(p.height)},
                         {258, 3, 1, uint32_t(p.bitsPerSample)}, {259, 3, 1, 1}, {262, 3, 1, 1},
                         {273, 4, 1, uint32_t(stripAt)}, {277, 3, 1, 1}, {278, 3, 1, uint32_t(p.height)},
                         {279, 4, 1, uint32_t(bytes)}};
        if (p.dateTime)
            e.push_back({306, 2, 20, uint32_t(dateAt)});
        if (p.fluoviewTag)
            e.push_back({34361, 4, 1, 0});
        const int ifdAt = int(out.size());
        le32(out, prevNextField, uint32_t(ifdAt));
        out.append(QByteArray(2 + int(e.size()) * 12 + 4, '\0'));
        le16(out, ifdAt, uint16_t(e.size()));
        for (size_t i = 0; i < e.size(); ++i) {
            const int at = ifdAt + 2 + int(i) * 12;
            le16(out, at, e[i].tag);
            le16(out, at + 2, e[i].type);
            le32(out, at + 4, e[i].count);
            if (e[i].type == 3)
                le16(out, at + 8, uint16_t(e[i].value));
            else
                le32(out, at + 8, e[i].value);
        }
        prevNextField = ifdAt + 2 + int(e.size()) * 12;
    }
    return out;
}

QByteArray aliasRecordFor(const QString& absolutePath)
{
    QByteArray a(150, '\0');
    const QByteArray name = QFileInfo(absolutePath).fileName().toLatin1();
    a[6] = 0;
    a[7] = 2;   // version 2
    a[50] = char(name.size());
    std::memcpy(a.data() + 51, name.constData(), size_t(name.size()));
    a[130] = char(0xff);   // made without a base
    a[131] = char(0xff);
    a[132] = char(0xff);
    a[133] = char(0xff);
    const QByteArray posix = absolutePath.toUtf8();
    be16(a, 18);
    be16(a, uint16_t(posix.size()));
    a.append(posix);
    if (posix.size() % 2)
        a.append('\0');
    be16(a, 0xffff);
    be16(a, 0);
    a[4] = char((a.size() >> 8) & 0xff);
    a[5] = char(a.size() & 0xff);
    return a;
}

QByteArray parameterRecord(uint32_t id, const QByteArray& payload)
{
    QByteArray r(8, '\0');
    const uint32_t n = uint32_t(payload.size());
    std::memcpy(r.data(), &n, 4);
    std::memcpy(r.data() + 4, &id, 4);
    return r + payload;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(bytes) == bytes.size();
}
