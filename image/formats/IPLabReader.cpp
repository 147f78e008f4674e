#include "image/formats/IPLabReader.h"
#include "core/byteOrder.h"

#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/forkIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int kHeaderSize = 2120;
// How much more than the file's pixel bytes a cut-short file may ask for: twice what is there,
// and never less than a small image's worth.
constexpr double kTruncatedGrowth = 2.0;
constexpr int64_t kTruncatedFloorBytes = int64_t(16) << 20;

IPLabFrameIntervalAsker& asker()
{
    static IPLabFrameIntervalAsker a;
    return a;
}

// The header is little-endian whatever machine wrote it.

// The minimum and maximum of one frame.
std::pair<double, double> frameMinMax(SeqImageOnDisk* image)
{
    const void* p = image->rawDataPtr(0, 0, 0);
    const int64_t n = image->pixelsPerFrame();
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    auto scan = [&](auto* px) {
        for (int64_t i = 0; i < n; ++i) {
            const double v = double(px[i]);
            if (std::isnan(v))
                continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    };
    if (p) {
        switch (image->pixelType) {
        case 1: scan(static_cast<const uint8_t*>(p)); break;
        case 3: scan(static_cast<const int16_t*>(p)); break;
        case 6: scan(static_cast<const float*>(p)); break;
        default: scan(static_cast<const uint16_t*>(p)); break;
        }
    }
    if (lo > hi)
        return {0.0, 0.0};
    return {lo, hi};
}

} // namespace

void setIPLabFrameIntervalAsker(IPLabFrameIntervalAsker a) { asker() = std::move(a); }
bool hasIPLabFrameIntervalAsker() { return bool(asker()); }

statusT readIPLab(SeqImageOnDisk* image, PacketLocation* request, bool show, ImageOwnColorTable* colorTable)
{
    if (!image || !request)
        return kErrGeneral;
    fileT file(request->file);
    if (const statusT st = file.open(); st != 0)
        return st;
    const FSIORefNum fork = file.refnum;
    struct CloseFork {
        FSIORefNum fork;
        ~CloseFork() { FSCloseFork(fork); }
    } closer{fork};

    uint8_t header[kHeaderSize];
    if (const statusT st = readForkPieces(fork, header, kHeaderSize); st != 0)
        return st;
    const int32_t width = int32_t(loadLe32(header + 6));
    const uint32_t height = loadLe32(header + 10);
    const int64_t frames = std::max<int64_t>(1, int16_t(loadLe16(header + 20)));
    const uint8_t code = header[5];
    if (height < 2 || header[4] != 0 || code == 2 || code == 4 || code == 5)
        return kErrGeneral;
    // Sizes no image can have are refused like any other header the reader does not take.
    if (width < 1 || height > uint32_t(std::numeric_limits<int32_t>::max()))
        return kErrGeneral;
    const int type = code == 1 ? 3 : code == 3 ? 6 : code == 6 ? 2 : 1;
    const int64_t element = int64_t(SeqImageOnDisk::bytesPerPixel(type));
    // The header's claim is bounded before anything is allocated for it.
    const double claimed = double(width) * double(height) * double(element) * double(frames);
    if (claimed > double(kIPLabMaxDataBytes))
        return kErrNoMemory;
    // A truncated file keeps its frame count (missing pixels read as 0), but a header that
    // claims far more than the file holds is no truncated image: it is refused as a short read.
    int64_t fileSize = 0;
    if (FSGetForkSize(fork, &fileSize) != noErr)
        return kErrFileIO;
    const double available = double(std::max<int64_t>(fileSize - kHeaderSize, 0));
    if (claimed > std::max(kTruncatedGrowth * available, double(kTruncatedFloorBytes)))
        return kErrFileIO;

    auto loader = [&](SeqImageOnDisk* img) -> statusT {
        void* data = img->rawDataPtr(0, 0, 0);
        const int64_t bytes = int64_t(img->planeBytes()) * frames;
        // A truncated file keeps the frames read so far: the read's status is not reported.
        if (data && bytes > 0 && FSSetForkPosition(fork, fsFromStart, kHeaderSize) == noErr)
            readForkPieces(fork, data, bytes);
        if (frames >= 2) {
            img->timeStamps.assign(size_t(frames), 0);
            for (int64_t i = 0; i < frames; ++i)
                img->timeStamps[size_t(i)] = uint32_t(i * int64_t(img->stored.durationUnit));
        }
        return 0;
    };
    if (const statusT st = image->setupNewImage(vec2<int>(1, 1), type, width, int(height), 1, frames, 1, loader, nullptr, 0);
        st != 0)
        return st;

    ImageOwnColorTable table;
    table.name = QStringLiteral("iplab");
    table.index = -1;
    for (int k = 0; k < 256; ++k) {
        const uint8_t* e = header + 72 + 8 * k;
        table.red[size_t(k)] = loadLe16(e + 2);
        table.green[size_t(k)] = loadLe16(e + 4);
        table.blue[size_t(k)] = loadLe16(e + 6);
    }
    if (colorTable)
        *colorTable = table;
    image->keepOwnColorTable(table.name, table.index, table.red.data(), table.green.data(), table.blue.data());
    image->selectLut(table.index, -1);
    if (!image->channelLut.empty())
        image->channelLut[0] = table.index;

    if (frames >= 2 && asker()) {
        int64_t interval = 0;
        if (asker()(&interval))
            image->setLapseInterval(interval);
    }

    auto [lo, hi] = frameMinMax(image);
    if (type == 6 && lo == hi)
        hi = lo + 1;
    image->curDispRecord->dispMin = lo;
    image->curDispRecord->dispMax = hi;
    image->stored.views[BioImage::kViewF1].dispMin = lo;
    image->stored.views[BioImage::kViewF1].dispMax = hi;

    image->formatCode = 3;
    image->isElopFormatFile_ = false;
    image->setFile(file);
    image->dataLoaded = true;
    image->setDataID(file.nameWOext().toUtf8().constData(), true);
    if (show) {
        const QString title = file.fileName();
        if (const statusT st = image->openWindow(1, title.isNull() ? QString("") : title, nullptr, 1, -1, 0); st != 0)
            return st;
        image->setNeedsRedisplay();
    }
    return 0;
}
