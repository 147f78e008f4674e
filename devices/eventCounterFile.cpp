#include "devices/eventCounterFile.h"

#include "core/fileT.h"
#include "core/forkIO.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

// The fields before the edges, as stored.
struct Header {
    float version;
    int32_t startSec;
    uint16_t startFraction;
    float speedWindowSec;
    float rangeStart;
    float rangeEnd;
    int64_t edgeCount;
};

template <class T>
T take(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void put(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

Header parseHeader(const unsigned char* p)
{
    Header h;
    h.version = take<float>(p + 0);
    h.startSec = take<int32_t>(p + 4);
    h.startFraction = take<uint16_t>(p + 8);
    h.speedWindowSec = take<float>(p + 10);
    h.rangeStart = take<float>(p + 14);
    h.rangeEnd = take<float>(p + 18);
    h.edgeCount = take<int64_t>(p + 22);
    return h;
}

// A count that does not fit in the bytes after the header is a damaged (short) file; a negative
// one cannot be anything else either.
bool edgeCountFits(int64_t count, int64_t bytesAfterHeader)
{
    return count >= 0 && count <= bytesAfterHeader / int64_t(sizeof(double));
}

void fillFromHeader(const Header& h, EventCounterRecording* rec)
{
    rec->version = h.version;
    rec->startSec = h.startSec;
    rec->startFraction = h.startFraction;
    rec->speedWindowSec = double(h.speedWindowSec);
    rec->disprangeSec = {double(h.rangeStart), double(h.rangeEnd)};
}

} // namespace

statusT parseEventCounter(const void* bytes, int64_t size, EventCounterRecording* out)
{
    if (!out || (!bytes && size > 0))
        return kErrGeneral;
    if (size < EventCounterRecording::kHeaderSize)
        return kErrFileIO;
    const auto* p = static_cast<const unsigned char*>(bytes);
    const Header h = parseHeader(p);
    if (!edgeCountFits(h.edgeCount, size - EventCounterRecording::kHeaderSize))
        return kErrFileIO;
    EventCounterRecording rec;
    if (rec.eventsSec.resize(h.edgeCount) != 0)
        return kErrNoMemory;
    if (h.edgeCount > 0)
        std::memcpy(rec.eventsSec.data(), p + EventCounterRecording::kHeaderSize, size_t(h.edgeCount) * sizeof(double));
    fillFromHeader(h, &rec);
    *out = std::move(rec);
    return 0;
}

statusT readEventCounterFile(fileT& file, EventCounterRecording* out)
{
    if (!out)
        return kErrGeneral;
    statusT st = file.open();
    if (st != 0)
        return st;
    EventCounterRecording rec;
    unsigned char head[EventCounterRecording::kHeaderSize];
    int64_t forkSize = 0;
    st = FSGetForkSize(file.refnum, &forkSize);
    if (st == 0)
        st = readForkPieces(file.refnum, head, EventCounterRecording::kHeaderSize);
    Header h{};
    if (st == 0) {
        h = parseHeader(head);
        // Bound the count by the file before taking memory for it: a damaged count must not
        // ask for gigabytes.
        if (!edgeCountFits(h.edgeCount, forkSize - EventCounterRecording::kHeaderSize))
            st = kErrFileIO;
    }
    if (st == 0 && rec.eventsSec.resize(h.edgeCount) != 0)
        st = kErrNoMemory;
    if (st == 0 && h.edgeCount > 0)
        st = readForkPieces(file.refnum, rec.eventsSec.data(), h.edgeCount * int64_t(sizeof(double)));
    file.close();
    if (st != 0)
        return st;
    fillFromHeader(h, &rec);
    *out = std::move(rec);
    return 0;
}

QByteArray encodeEventCounter(const EventCounterRecording& rec, const vec2<double>& shownRange)
{
    const int64_t n = rec.eventsSec.count();
    QByteArray bytes(qsizetype(EventCounterRecording::kHeaderSize + n * int64_t(sizeof(double))), '\0');
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    put<float>(p + 0, 1.0f);
    put<int32_t>(p + 4, rec.startSec);
    put<uint16_t>(p + 8, rec.startFraction);
    put<float>(p + 10, float(rec.speedWindowSec));
    put<float>(p + 14, float(shownRange.x));
    put<float>(p + 18, float(shownRange.y));
    put<int64_t>(p + 22, n);
    if (n > 0)
        std::memcpy(p + EventCounterRecording::kHeaderSize, rec.eventsSec.data(), size_t(n) * sizeof(double));
    return bytes;
}

statusT writeEventCounterFile(fileT& file, const EventCounterRecording& rec, const vec2<double>& shownRange)
{
    file.setupURL();
    if (file.url.isEmpty() || !file.url.isLocalFile())
        return kErrGeneral;
    const std::filesystem::path target = QFile::encodeName(file.url.toLocalFile()).toStdString();
    std::filesystem::path temp = target;
    temp += ".saving";
    const QByteArray bytes = encodeEventCounter(rec, shownRange);

    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return kErrGeneral;
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    const bool flushed = std::fflush(f) == 0;
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!written || !flushed || !closed) {
        std::filesystem::remove(temp, ec);
        return kErrDiskFull;
    }
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return kErrGeneral;
    }
    fileT saved(file.url);
    saved.create(EventCounterRecording::kFileCode, EventCounterRecording::kFileCode);
    return 0;
}
