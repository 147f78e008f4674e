#include "importer/layoutTextCollect.h"

#include "layout/FlattenData.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElement.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <new>
#include <vector>

namespace {

uint32_t readLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads n bytes in pieces of at most 16 MiB; 260 when the file ends first.
statusT readFully(QFile& file, uint8_t* into, size_t n)
{
    constexpr size_t kPiece = size_t(16) << 20;
    while (n > 0) {
        const size_t want = n < kPiece ? n : kPiece;
        const qint64 got = file.read(reinterpret_cast<char*>(into), qint64(want));
        if (got <= 0)
            return kErrFileIO;
        into += got;
        n -= size_t(got);
    }
    return 0;
}

statusT openStream(const QString& path, QFile& file)
{
    const QFileInfo info(path);
    if (!info.exists())
        return -43; // fnfErr
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return kErrAccessDenied;
    return 0;
}

} // namespace

statusT CollectTextForSpotlight(const QString& path, QString* sink)
{
    if (!sink)
        return kErrGeneral;
    QFile file(path);
    const statusT opened = openStream(path, file);
    if (opened != 0)
        return opened;
    uint8_t header[LayoutController::kHeaderSize];
    const statusT st = readFully(file, header, sizeof header);
    if (st != 0)
        return st;
    const uint32_t version = readLE32(header);
    if (version == 1)
        return kErrGeneral;
    if (version < 4)
        return 0; // versions 0, 2 and 3 hold no framed records
    const uint32_t count = readLE32(header + 44);
    const qint64 size = file.size();
    std::vector<uint8_t> record;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t lengthBytes[4];
        if (readFully(file, lengthBytes, 4) != 0)
            break;
        const uint32_t length = readLE32(lengthBytes);
        // The length is the file's word: it must hold the record's tag and payload length and
        // fit in what the file still holds, or nothing more of the file can be found.
        if (length < 8 || qint64(length) > size - file.pos())
            break;
        try {
            record.assign(length, 0);
        } catch (const std::bad_alloc&) {
            break;
        }
        if (readFully(file, record.data(), length) != 0)
            break;
        LayoutRecordCursor cursor(record.data() + 8, record.data() + length);
        DeflattenLayoutElement(cursor, nullptr, false, sink);
    }
    return 0;
}

bool isLayoutStream(const QString& path)
{
    QFile file(path);
    if (openStream(path, file) != 0)
        return false;
    uint8_t h[20];
    if (readFully(file, h, sizeof h) != 0)
        return false;
    const uint32_t version = readLE32(h);
    const float dpi = 72.0f;
    uint8_t dpiBytes[4];
    std::memcpy(dpiBytes, &dpi, 4);
    return version >= 1 && version <= uint32_t(LayoutController::kFileVersion) &&
           readLE32(h + 4) == uint32_t(LayoutController::kSheetWidth) &&
           readLE32(h + 8) == uint32_t(LayoutController::kSheetHeight) && std::memcmp(h + 12, dpiBytes, 4) == 0 &&
           std::memcmp(h + 16, dpiBytes, 4) == 0;
}
