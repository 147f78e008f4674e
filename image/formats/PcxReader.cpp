#include "image/formats/PcxReader.h"

#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/files/fileManager.h"
#include "core/fileT.h"
#include "core/forkIO.h"

#include <cstring>

statusT expandPcxRuns(const uint8_t* in, size_t inSize, std::vector<uint8_t>& out)
{
    const size_t want = out.size();
    size_t i = 0, o = 0;
    while (o < want) {
        if (i >= inSize)
            return kErrGeneral;
        const uint8_t b = in[i];
        if ((b & 0xC0) != 0xC0) {
            out[o++] = b;
            ++i;
            continue;
        }
        if (i + 1 >= inSize)
            return kErrGeneral;
        const size_t count = b & 0x3F;
        const uint8_t v = in[i + 1];
        i += 2;
        for (size_t k = 0; k < count && o < want; ++k)
            out[o++] = v;
    }
    return 0;
}

statusT readPCX(SeqImageOnDisk* image, PacketLocation* request)
{
    if (!image || !request)
        return kErrGeneral;
    fileT f(request->file);
    const QString name = f.fileName();
    if (!name.endsWith(QLatin1String(".pcx"), Qt::CaseInsensitive))
        return kErrGeneral;
    if (f.open() != 0)
        return kErrGeneral;
    struct Closer {
        fileT& f;
        ~Closer() { f.close(); }
    } closer{f};
    uint8_t h[128];
    int64_t got = 0;
    if (readForkPieces(f.refnum, h, 128, &got) != 0 || got != 128)
        return 0;   // a header cut short loads nothing
    if (h[3] != 8)
        return errorMessageText(QStringLiteral("PCX format file does not contain 8 bit image!"));
    auto u16 = [&](int at) { return int(h[at] | (h[at + 1] << 8)); };
    const int xmin = u16(4), ymin = u16(6), xmax = u16(8), ymax = u16(10);
    const int planes = h[65], bytesPerLine = u16(66);
    const int width = xmax - xmin + 1, height = ymax - ymin + 1;
    if (width < 1 || height < 1)
        return kErrGeneral;
    // Padded lines and several planes are not one 8-bit frame.
    const int64_t coded = int64_t(bytesPerLine) * planes * height;
    if (coded != int64_t(width) * height)
        return kErrGeneral;
    // Each pair of data bytes makes at most 63 pixels: sides the data cannot fill are truncated
    // data, refused before the image is made, so that a few bytes cannot ask gigabytes.
    int64_t size = 0;
    if (FSGetForkSize(f.refnum, &size) != noErr || size < 128)
        return kErrGeneral;
    const int64_t dataBytes = size - 128;
    if (coded > dataBytes / 2 * 63 + dataBytes % 2)
        return kErrGeneral;
    image->setDtype(1, true);
    image->selectLut(8000, 0);
    image->resetImageArea(rectT<int>(xmin, ymin, width, height), rectT<int>(xmin, ymin, width, height),
                          vec2<int>(1, 1));
    image->setChanN(1);
    image->setFrameCount(1);
    image->zCount = 1;
    if (const statusT st = image->clearData(); st != 0)
        return st;
    std::vector<uint8_t> in(static_cast<size_t>(dataBytes));
    if (!in.empty() && readForkPieces(f.refnum, in.data(), int64_t(in.size())) != 0)
        return kErrGeneral;
    std::vector<uint8_t> pixels(static_cast<size_t>(coded));
    if (const statusT st = expandPcxRuns(in.data(), in.size(), pixels); st != 0)
        return st;
    auto* dst = static_cast<uint8_t*>(image->rawDataPtr(0, 0, 0));
    if (!dst)
        return kErrGeneral;
    std::memcpy(dst, pixels.data(), pixels.size());
    // The file first: giving the image another file clears its loaded flag.
    image->setFile(request->file);
    image->setDataLoaded(true);
    image->formatCode = 8;
    image->isElopFormatFile_ = false;
    image->setDataID(f.nameWOext().toUtf8().constData(), false);
    image->computeFirstFrameDisplayRange();
    const statusT st = image->openWindow(1, name, nullptr, 1, -1, 0);
    if (st == 0)
        image->redrawView(nullptr);
    return st;
}
