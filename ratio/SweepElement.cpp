#include "ratio/SweepElement.h"

#include "core/fileT.h"
#include "platform/archive/keyedArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariant>

#include <cstring>

namespace {

constexpr uint32_t kPklcTag = 0x706b6c63;   // 'pklc', stored as a uint32: bytes "clkp"
constexpr uint32_t kFilTTag = 0x66696c54;   // 'filT': bytes "Tlif"

void sweepPut32(QByteArray& b, uint32_t v)
{
    char c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = char((v >> (8 * i)) & 0xff);
    b.append(c, 4);
}

void sweepPut64(QByteArray& b, int64_t v)
{
    sweepPut32(b, uint32_t(uint64_t(v) & 0xffffffffu));
    sweepPut32(b, uint32_t(uint64_t(v) >> 32));
}

QByteArray sweepChunk(const SweepRef& r)
{
    QByteArray file;
    sweepPut32(file, 1);
    const QByteArray name = r.path.isEmpty() ? QByteArray() : keyedArchive(QVariant(QFileInfo(r.path).fileName()));
    sweepPut32(file, uint32_t(name.size()));
    file += name;
    // On this system bookmark data are the file's path in UTF-8 (what fileT::resolveBookmark
    // reads): without them a sweep kept in another folder than the record would be looked for
    // beside the record when it is read again.
    const QByteArray bookmark =
        r.path.isEmpty() ? QByteArray() : keyedArchive(QVariant(QFileInfo(r.path).absoluteFilePath().toUtf8()));
    sweepPut32(file, uint32_t(bookmark.size()));
    file += bookmark;
    QByteArray body;
    sweepPut32(body, 1);
    sweepPut32(body, kFilTTag);
    sweepPut32(body, uint32_t(file.size()));
    body += file;
    sweepPut64(body, r.position);
    const QByteArray id = r.dataId.left(10).toLatin1();
    sweepPut32(body, uint32_t(id.size() + 4));
    body += id;
    QByteArray chunk;
    sweepPut32(chunk, kPklcTag);
    sweepPut32(chunk, uint32_t(body.size()));
    return chunk + body;
}

// A bounded reader: every read checks the bytes left.
struct SweepReader {
    const uint8_t* p;
    size_t size, at = 0;
    bool u32(uint32_t* v)
    {
        if (size - at < 4)
            return false;
        *v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
        at += 4;
        return true;
    }
    bool i64(int64_t* v)
    {
        uint32_t lo = 0, hi = 0;
        if (!u32(&lo) || !u32(&hi))
            return false;
        *v = int64_t(uint64_t(lo) | uint64_t(hi) << 32);
        return true;
    }
    bool bytes(size_t n, QByteArray* out)
    {
        if (size - at < n)
            return false;
        *out = QByteArray(reinterpret_cast<const char*>(p + at), qsizetype(n));
        at += n;
        return true;
    }
};

// A file chunk: the archived name and the bookmark (the file's path in UTF-8 on this system).
bool sweepReadFile(SweepReader& r, const QString& documentPath, QString* path)
{
    uint32_t tag = 0, length = 0, version = 0, nameLength = 0, bookmarkLength = 0;
    if (!r.u32(&tag) || tag != kFilTTag || !r.u32(&length) || length > r.size - r.at)
        return false;
    SweepReader c{r.p + r.at, length};
    r.at += length;
    QByteArray name, bookmark;
    if (!c.u32(&version) || !c.u32(&nameLength) || !c.bytes(nameLength, &name) || !c.u32(&bookmarkLength) ||
        !c.bytes(bookmarkLength, &bookmark))
        return false;
    QString stored;
    QVariant v;
    if (!name.isEmpty() && keyedUnarchive(name, &v) && v.typeId() == QMetaType::QString)
        stored = v.toString();
    if (!bookmark.isEmpty() && keyedUnarchive(bookmark, &v)) {
        // The Mac's own bookmark data as well as a path: a sweep element written there names its
        // sweeps by bookmark, and the file its bookmark holds is the one the user chose.
        fileT document(QUrl::fromLocalFile(documentPath));
        fileT found;
        if (found.resolveBookmark(v.toByteArray(), documentPath.isEmpty() ? nullptr : &document) == 0) {
            found.setupURL();
            const QString p = found.url.isLocalFile() ? found.url.toLocalFile() : QString();
            if (!p.isEmpty()) {
                *path = p;
                return true;
            }
        }
    }
    // The name stands for a file in the document's folder (never appended to the document's own
    // path); only its last component is taken.
    const QString base = QFileInfo(stored).fileName();
    if (base.isEmpty())
        return false;
    *path = documentPath.isEmpty() ? base : QFileInfo(documentPath).absoluteDir().filePath(base);
    return true;
}

bool sweepReadChunk(SweepReader& r, const QString& documentPath, SweepRef* out)
{
    uint32_t tag = 0, length = 0, version = 0, nameField = 0;
    if (!r.u32(&tag) || tag != kPklcTag || !r.u32(&length) || length > r.size - r.at)
        return false;
    SweepReader c{r.p + r.at, length};
    r.at += length;
    SweepRef ref;
    if (!c.u32(&version))
        return false;
    // A location without a file is stored with an empty name: it reads as no file.
    const size_t fileStart = c.at;
    if (!sweepReadFile(c, documentPath, &ref.path)) {
        c.at = fileStart;
        uint32_t ftag = 0, flength = 0;
        if (!c.u32(&ftag) || ftag != kFilTTag || !c.u32(&flength) || flength > c.size - c.at)
            return false;
        c.at += flength;
        ref.path.clear();
    }
    QByteArray id;
    if (!c.i64(&ref.position) || !c.u32(&nameField) || nameField < 4 || !c.bytes(nameField - 4, &id))
        return false;
    ref.dataId = QString::fromLatin1(id).left(10);
    *out = ref;
    return true;
}

bool sweepReadList(SweepReader& r, const QString& documentPath, std::vector<SweepRef>* list)
{
    list->clear();
    uint32_t count = 0;
    // Each chunk takes at least 36 bytes: a count the element cannot hold is refused at once.
    if (!r.u32(&count) || count > (r.size - r.at) / 36)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SweepRef ref;
        if (!sweepReadChunk(r, documentPath, &ref))
            return false;
        list->push_back(ref);
    }
    return true;
}

} // namespace

QByteArray writeSweepElement(const SweepElement& e)
{
    QByteArray b;
    sweepPut32(b, 1);
    sweepPut32(b, uint32_t(e.dataAveraged.size()));
    for (const SweepRef& r : e.dataAveraged)
        b += sweepChunk(r);
    for (const SweepLocation* loc : {&e.baseline, &e.autofl}) {
        b += sweepChunk(loc->sweep);
        sweepPut32(b, uint32_t(loc->averaged.size()));
        for (const SweepRef& r : loc->averaged)
            b += sweepChunk(r);
    }
    sweepPut64(b, e.autoflImageFrame0);
    sweepPut64(b, e.autoflImageFrameN);
    b += sweepChunk(SweepRef{});
    return b;
}

statusT readSweepElement(const uint8_t* bytes, size_t size, const QString& documentPath, SweepElement* out)
{
    if (!bytes || !out)
        return 256;
    SweepReader r{bytes, size};
    // Read in place: a damaged chunk ends the reading and what was read before it stays (each
    // list emptied when its turn comes, every entry kept whole).
    SweepElement& e = *out;
    uint32_t version = 0;
    if (!r.u32(&version) || !sweepReadList(r, documentPath, &e.dataAveraged))
        return 256;
    for (SweepLocation* loc : {&e.baseline, &e.autofl}) {
        SweepRef sweep;
        if (!sweepReadChunk(r, documentPath, &sweep))
            return 256;
        loc->sweep = sweep;
        if (!sweepReadList(r, documentPath, &loc->averaged))
            return 256;
    }
    int64_t frame0 = 0, frameN = 0;
    if (!r.i64(&frame0) || !r.i64(&frameN))
        return 256;
    e.autoflImageFrame0 = frame0;
    e.autoflImageFrameN = frameN;
    // The chunk kept for later use: read when present (and then whole), its content dropped.
    uint32_t next = 0;
    SweepReader peek = r;
    if (peek.u32(&next) && next == kPklcTag) {
        SweepRef unused;
        if (!sweepReadChunk(r, documentPath, &unused))
            return 256;
    }
    return 0;
}

QString sweepLocationText(const SweepLocation& loc)
{
    if (loc.averaged.empty())
        return loc.sweep.dataId;
    QString s = QStringLiteral("averaging %1 sweeps: %2").arg(loc.averaged.size() + 1).arg(loc.sweep.dataId);
    for (const SweepRef& r : loc.averaged)
        s += QLatin1Char(' ') + r.dataId;
    return s;
}
