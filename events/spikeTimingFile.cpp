#include "events/spikeTimingFile.h"
#include "core/saveFileCommit.h"

#include <QSaveFile>
#include <QtEndian>

#include <cstring>

namespace {

constexpr uint32_t kFileTag = 100;
constexpr uint32_t kSumTag = 101;
constexpr uint32_t kUnitTag = 102;

// ---- writing ----

void putU32(taggedBlockT& block, uint32_t v)
{
    unsigned char b[4];
    qToLittleEndian(v, b);
    appendToTaggedBlock(block, 4, b);
}

void putF64(taggedBlockT& block, double v)
{
    unsigned char b[8];
    qToLittleEndian(v, b);
    appendToTaggedBlock(block, 8, b);
}

void putString(taggedBlockT& block, const cstring& s)
{
    const int64_t n = int64_t(std::strlen(s.text()));
    putU32(block, uint32_t(n + 4));
    appendToTaggedBlock(block, n, s.text());
}

template <class T>
void putArray(taggedBlockT& block, const arrayT<T>& a)
{
    const int64_t n = a.count();
    putU32(block, uint32_t(n * int64_t(sizeof(T))));
    for (int64_t i = 0; i < n; ++i) {
        unsigned char b[sizeof(T)];
        qToLittleEndian(*a.elementAt(i), b);
        appendToTaggedBlock(block, int64_t(sizeof(T)), b);
    }
}

// ---- reading ----

bool getU32(SpikeFileCursor& c, uint32_t* v)
{
    if (c.end - c.p < 4)
        return false;
    *v = qFromLittleEndian<uint32_t>(c.p);
    c.p += 4;
    return true;
}

bool getF64(SpikeFileCursor& c, double* v)
{
    if (c.end - c.p < 8)
        return false;
    *v = qFromLittleEndian<double>(c.p);
    c.p += 8;
    return true;
}

// A string field into `out` (emptied). 0, 256 past the end or for a length below 4, or the
// append's status (the bytes are consumed either way).
statusT getString(SpikeFileCursor& c, cstring& out)
{
    out.clear();
    const unsigned char* at = c.p;
    uint32_t len = 0;
    if (!getU32(c, &len) || len < 4 || uint64_t(c.end - at) < len) {
        c.p = at;
        return kErrGeneral;
    }
    c.p = at + len;
    if (len == 4)
        return 0;
    return out.appendStr(at + 4, int64_t(len) - 4);
}

// An array field into `out`: elements = byte length / element size. 0; 256 past the end;
// -108 when the array cannot be sized (its bytes are skipped and it stays empty).
template <class T>
statusT getArray(SpikeFileCursor& c, mutableArrayT<T>& out)
{
    uint32_t len = 0;
    const unsigned char* at = c.p;
    if (!getU32(c, &len) || uint64_t(c.end - c.p) < len) {
        c.p = at;
        return kErrGeneral;
    }
    const int64_t n = int64_t(len / sizeof(T));
    const unsigned char* src = c.p;
    c.p += len;
    if (out.resize(n) != 0) {
        out.resize(0);
        return kErrNoMemory;
    }
    T* dst = out.data();
    for (int64_t i = 0; i < n; ++i)
        dst[i] = qFromLittleEndian<T>(src + i * int64_t(sizeof(T)));
    return 0;
}

} // namespace

void writeUnitRecord(const SpikeTimingUnit& u, taggedBlockT& block)
{
    putU32(block, kUnitTag);
    putF64(block, 3.0);
    if (u.countedPairs >= 0) {
        // Counted, not kept, by the computation: the file holds them all the same.
        listT<float> collected(0, 1000);
        u.collectIntervals(collected);
        putArray(block, collected);
    } else {
        putArray(block, u.intervals);
    }
    putString(block, u.label);
    putF64(block, u.duration);
    putU32(block, u.single ? 1 : 0);
    putString(block, u.name1);
    putString(block, u.name2);
    putString(block, u.name3);
    putArray(block, u.timesA);
    putArray(block, u.timesB);
    putU32(block, u.continuous ? 1 : 0);
    putF64(block, u.sampleInterval);
    putArray(block, u.traceA);
    putArray(block, u.traceB);
    putF64(block, u.meanA);
    putF64(block, u.meanB);
    putF64(block, u.sdA);
    putF64(block, u.sdB);
}

void writeSpikeFile(const SpikeTimingSumListT& sums, taggedBlockT& block)
{
    putU32(block, kFileTag);
    putF64(block, 1.0);
    putU32(block, uint32_t(int32_t(sums.count())));
    for (auto* s = sums.head; s; s = s->next) {
        putU32(block, kSumTag);
        putF64(block, 1.0);
        writeUnitRecord(s->item, block);
        putU32(block, uint32_t(int32_t(s->item.children.count())));
        for (auto* c = s->item.children.head; c; c = c->next)
            writeUnitRecord(c->item, block);
    }
}

QByteArray spikeFileBytes(const SpikeTimingSumListT& sums)
{
    taggedBlockT block;
    if (startTaggedBlock(block, kFileTag, 1024) != 0)
        return QByteArray();
    writeSpikeFile(sums, block);
    const int64_t used = 8 + int64_t(uint32_t(taggedBlockLength(block)));
    QByteArray out(reinterpret_cast<const char*>(block.data()), qsizetype(used));
    // The block keeps its header in the machine's order; the file is little-endian.
    qToLittleEndian(kFileTag, out.data());
    qToLittleEndian(uint32_t(used - 8), out.data() + 4);
    return out;
}

statusT writeSpikeFileToPath(const SpikeTimingSumListT& sums, const QString& path)
{
    const QByteArray bytes = spikeFileBytes(sums);
    if (bytes.isEmpty())
        return kErrGeneral;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return kErrGeneral;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return kErrGeneral;
    }
    return commitSaveFile(f) ? 0 : kErrGeneral;
}

statusT readUnitRecord(SpikeTimingUnit& u, SpikeFileCursor& c)
{
    u.timesA.resize(0);
    u.timesB.resize(0);
    u.clearIntervals();
    u.label.clear();
    u.name1.clear();
    u.name2.clear();
    u.name3.clear();
    u.traceA.resize(0);
    u.traceB.resize(0);
    uint32_t tag = 0;
    double version = 0;
    if (!getU32(c, &tag) || tag != kUnitTag)
        return kErrGeneral;
    if (!getF64(c, &version))
        return kErrGeneral;
    statusT result = 0;
    statusT st = getArray(c, u.intervals);
    if (st == kErrGeneral)
        return st;
    result = st;
    st = getString(c, u.label);
    if (st == kErrGeneral)
        return st;
    if (result == 0)
        result = st;
    if (version >= 2.0) {
        uint32_t flag = 0;
        if (!getF64(c, &u.duration) || !getU32(c, &flag))
            return kErrGeneral;
        u.single = flag != 0;
        for (cstring* s : {&u.name1, &u.name2, &u.name3})
            if (getString(c, *s) == kErrGeneral)
                return kErrGeneral;
        if (getArray(c, u.timesA) == kErrGeneral || getArray(c, u.timesB) == kErrGeneral)
            return kErrGeneral;
    }
    if (version >= 3.0) {
        uint32_t flag = 0;
        if (!getU32(c, &flag) || !getF64(c, &u.sampleInterval))
            return kErrGeneral;
        u.continuous = flag != 0;
        if (getArray(c, u.traceA) == kErrGeneral || getArray(c, u.traceB) == kErrGeneral)
            return kErrGeneral;
        if (!getF64(c, &u.meanA) || !getF64(c, &u.meanB) || !getF64(c, &u.sdA) || !getF64(c, &u.sdB))
            return kErrGeneral;
    }
    u.dirty = 1;
    return result;
}

statusT readSumRecord(SpikeTimingSum& sum, SpikeFileCursor& c)
{
    uint32_t tag = 0;
    double version = 0;
    if (!getU32(c, &tag) || tag != kSumTag)
        return kErrGeneral;
    if (!getF64(c, &version))
        return kErrGeneral;
    statusT st = readUnitRecord(sum, c);
    uint32_t raw = 0;
    if (st == 0 && !getU32(c, &raw))
        st = kErrGeneral;
    const int32_t count = int32_t(raw);
    if (st != 0 || count < 1)
        return st;
    for (int32_t i = 0; i < count; ++i) {
        // Every unit record takes at least its tag and version: a count beyond what the bytes
        // can hold is damage, not a reason to make millions of empty units.
        if (c.end - c.p < 12)
            return kErrGeneral;
        SpikeTimingUnit* u = sum.children.addNew();
        if (!u)
            return -108;
        st = readUnitRecord(*u, c);
        if (st != 0)
            return st;
    }
    return 0;
}

statusT readFileRecord(SpikeTimingSumListT& sums, SpikeFileCursor& c)
{
    uint32_t tag = 0;
    double version = 0;
    uint32_t raw = 0;
    if (!getU32(c, &tag) || tag != kFileTag)
        return kErrGeneral;
    if (!getF64(c, &version) || !getU32(c, &raw))
        return kErrGeneral;
    const int32_t count = int32_t(raw);
    for (int32_t i = 0; i < count; ++i) {
        if (c.end - c.p < 12)
            return kErrGeneral;
        SpikeTimingSum* s = sums.addNew();
        if (!s)
            return -108;
        const statusT st = readSumRecord(*s, c);
        if (st != 0)
            return st;
    }
    return 0;
}

statusT readSpikeFileBytes(SpikeTimingSumListT& sums, const unsigned char* bytes, int64_t n)
{
    if (!bytes || n < 4 || qFromLittleEndian<uint32_t>(bytes) != kFileTag)
        return kErrGeneral;
    if (n < 8)
        return kErrGeneral;
    SpikeFileCursor c{bytes + 8, bytes + n};
    return readFileRecord(sums, c);
}
