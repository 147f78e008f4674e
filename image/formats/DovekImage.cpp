#include "image/formats/DovekImage.h"

#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/byteOrder.h"
#include "core/checkedNumber.h"
#include "core/fileT.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr size_t kDovekTextBytes = 100, kDovekFramesAt = 160;
constexpr int kDovekFormatCode = 6, kDovekDerivedFormatCode = 7;

} // namespace

statusT readDovekHeaderRecord(DovekHeaderRecord* record, const uint8_t* bytes, size_t size)
{
    *record = DovekHeaderRecord();
    if (!bytes || size < kDovekTextBytes + 1)
        return kErrGeneral;
    const QByteArray text(reinterpret_cast<const char*>(bytes), int(kDovekTextBytes));
    const QList<QByteArray> parts = text.split('*');
    int first = 0;
    if (!text.startsWith('*')) {
        const QByteArray title = parts.value(0).left(100);
        std::memcpy(record->title, title.constData(), size_t(qstrnlen(title.constData(), size_t(title.size()))));
        first = 1;
    } else {
        first = 1;   // the empty part before the first "*"
    }
    int32_t numbers[4] = {0, 0, 0, 0};
    int count = 0;
    for (int i = first; i < parts.size(); ++i) {
        const QByteArray part = parts[i];
        // Only the text before the first NUL counts; an empty part is no number.
        const QByteArray bare = part.left(int(qstrnlen(part.constData(), size_t(part.size())))).trimmed();
        if (bare.isEmpty())
            continue;
        if (count == 4)
            return errorMessageText(QStringLiteral("token in comment too much!"));
        numbers[count++] = int32_t(clampedInteger(bare.constData(), INT32_MIN, INT32_MAX));
    }
    record->sweeps = std::max(1, numbers[0]);
    record->sweepInterval = numbers[1];
    record->frameInterval = std::max(1, numbers[2]);
    record->shutterInterval = numbers[3];
    if (size < kDovekFramesAt + 1)
        return kErrGeneral;
    record->littleEndian = bytes[99] == 0x40;
    const bool swap = record->littleEndian != kHostLittle;
    auto u16 = [&](size_t at) { return int32_t(loadField<uint16_t>(bytes + at, swap)); };
    record->field104 = loadField<int16_t>(bytes + 104, swap);
    record->x0 = u16(116);
    record->y0 = u16(118);
    record->width = u16(120);
    const int32_t rows = u16(122);
    record->binX = u16(124);
    record->binY = u16(126);
    const int32_t perFrame = u16(138);
    if (record->littleEndian) {
        const int16_t code = loadField<int16_t>(bytes + 140, swap);
        record->pixelType = (code == 1 || code == 5 || code == 10) ? code : 2;
    }
    if (perFrame != 0 && rows % perFrame == 0 && rows != perFrame) {
        record->frames = rows / perFrame;
        record->rowsPerFrame = perFrame;
    } else {
        record->frames = 1;
        record->rowsPerFrame = rows;
    }
    // The interval numbers are whatever the text header holds: worked out in 64 bits, a shutter
    // interval near the int32 limit cannot wrap the window.
    const int64_t c = record->frameInterval, d = record->shutterInterval, f = record->frames;
    if (d != 0) {
        record->shutterFrames = int32_t(d / c);
        int64_t window = std::max(d / c + 1, (d + 150) / c);
        if (c * f >= 501 && window >= f / 4)
            window = f / 4;
        record->baselineWindow = int32_t(std::clamp<int64_t>(window, std::numeric_limits<int32_t>::min(),
                                                             std::numeric_limits<int32_t>::max()));
    } else {
        record->baselineWindow = 2;
    }
    return 0;
}

statusT readDovekLabFile(SeqImageOnDisk* image, PacketLocation* request, bool derived, bool show)
{
    if (!image || !request)
        return kErrGeneral;
    fileT file(request->file);
    file.setupURL();
    const QString path = file.url.toLocalFile();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return kErrFileIO;
    // The headers first, then the frames checked against the file's size before anything is
    // allocated for them.
    const QByteArray head = in.read(qint64(kDovekFramesAt + 1));
    DovekHeaderRecord rec;
    if (const statusT st = readDovekHeaderRecord(&rec, reinterpret_cast<const uint8_t*>(head.constData()),
                                                 size_t(head.size()));
        st != 0)
        return st;
    // A total row count of 0 is a multiple of any rows-per-frame count and gives no frame at all:
    // an empty image like one without rows, refused before the size check below (which zero
    // frames would pass whatever the rows per frame claim).
    const int64_t rows = int64_t(rec.rowsPerFrame) - 1;
    if (rec.width < 1 || rows < 1 || rec.frames < 1)
        return kErrGeneral;
    const int64_t rowBytes = 2 * int64_t(rec.width);
    const int64_t frameBytes = rowBytes * (rows + 1);
    if (int64_t(kDovekFramesAt) + frameBytes * rec.frames > in.size())
        return kErrFileIO;
    const int bx = std::max(1, rec.binX), by = std::max(1, rec.binY);
    const bool swap = rec.littleEndian != kHostLittle;
    statusT readStatus = 0;
    const statusT st = image->setupNewImage(
        vec2<int>(bx, by), BioImage::kPixelU16, rec.width, int(rows), 1, rec.frames, 1,
        [&](SeqImageOnDisk* img) -> statusT {
            for (int64_t f = 0; f < rec.frames; ++f) {
                auto* plane = static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0));
                if (!plane || !in.seek(qint64(kDovekFramesAt + frameBytes * f + rowBytes)))
                    return readStatus = kErrFileIO;
                const qint64 want = qint64(rowBytes * rows);
                if (in.read(reinterpret_cast<char*>(plane), want) != want)
                    return readStatus = kErrFileIO;
                for (int64_t i = 0; i < rec.width * rows; ++i) {
                    uint16_t v = plane[i];
                    if (swap)
                        v = swap16(v);
                    // Multi-sweep recordings hold signed values: the offset turns them into the
                    // unsigned range (a stored -32000 becomes 0).
                    if (!derived && rec.sweeps >= 2)
                        v = uint16_t(v + 32000u);
                    plane[i] = v;
                }
            }
            return 0;
        },
        nullptr, 0);
    if (st != 0)
        return readStatus != 0 ? readStatus : st;
    const int x0 = rec.x0 / bx * bx, y0 = rec.y0 / by * by;
    const rectT<int> area(x0, y0 + by, rec.width * bx, int(rows) * by);
    image->resetImageArea(area, area, vec2<int>(bx, by));
    image->selectLut(8000, 0);
    image->timeStamps.resize(size_t(rec.frames));
    for (int64_t i = 0; i < rec.frames; ++i)
        image->timeStamps[size_t(i)] = uint32_t(int64_t(rec.frameInterval) * i);
    image->computeFirstFrameDisplayRange();
    image->setFile(request->file);
    image->setDataLoaded(true);
    image->setDataID(QFileInfo(path).completeBaseName().toUtf8().constData(), false);
    const QDateTime born = QFileInfo(path).birthTime().isValid() ? QFileInfo(path).birthTime()
                                                                  : QFileInfo(path).lastModified();
    // Whole seconds and the part of a second (in 65535ths), which the clock-time links read.
    const qint64 bornMs = std::max<qint64>(0, born.toMSecsSinceEpoch());
    image->recordTimeSec = uint32_t(std::min<qint64>(bornMs / 1000, std::numeric_limits<uint32_t>::max()));
    image->recordTimeFraction = uint16_t(double(bornMs % 1000) / 1000.0 * 65535.0);
    image->setComment(QByteArray(rec.title, int(qstrnlen(rec.title, 127))).constData());
    image->formatCode = uint32_t(derived ? kDovekDerivedFormatCode : kDovekFormatCode);
    if (!derived)
        image->setLapseInterval(std::max<int64_t>(1, int64_t(rec.frameInterval / (image->timeUnitMs > 0 ? image->timeUnitMs : 1.0))));
    image->setMagnification(double(bx) * 100.0, false);
    if (show)
        return image->openWindow(1, QFileInfo(path).fileName(), nullptr, 1, -1, 0);
    return 0;
}

QString dovekInfoLine(const DovekHeaderRecord& r, QChar separator)
{
    return QStringLiteral("%1%2 sweep%3 (interval %4 sec)%1shutter interval %5 [ms]")
        .arg(separator)
        .arg(r.sweeps)
        .arg(r.sweeps == 1 ? "" : "s")
        .arg(r.sweepInterval)
        .arg(r.shutterInterval);
}
