#include "platform/gui/PictureReaderNS.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// How many first bytes of a file the size check reads: every header field it needs.
constexpr qint64 kHeadBytes = 64;
// A truncated file still opens with what it holds; only a header announcing far more pixel data
// than the file has (twice, beyond a small allowance) is refused.
constexpr int64_t kFileSlackBytes = 64 * 1024;

uint32_t le32(const QByteArray& b, int at)
{
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = v << 8 | uint8_t(b[at + k]);
    return v;
}

uint16_t le16(const QByteArray& b, int at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// The bytes of w x h pixels stored without compression, each row padded to `rowAlign` bytes.
int64_t leastBytes(int64_t w, int64_t h, int64_t bitsPerPixel, int64_t rowAlign)
{
    const int64_t rowBytes = (w * bitsPerPixel + 8 * rowAlign - 1) / (8 * rowAlign) * rowAlign;
    return rowBytes * h;
}

// The bytes a picture of `size` needs at the least in its file when its format stores the pixels
// without compression; -1 when it compresses them (or its header does not say), so that only the
// pixel limit holds.
int64_t uncompressedBytes(const QSize& size, const QByteArray& format, const QByteArray& head)
{
    const int64_t w = size.width(), h = size.height();
    if (format == "bmp" || format == "dib") {
        // The file header (14 bytes), then the bitmap header. The reader takes a header of any
        // length but the Windows ones' for the OS/2 one (16-bit sizes, no compression field),
        // and so does this check; the Windows ones keep the compression after the bit count.
        const int at = head.startsWith("BM") ? 14 : 0;
        if (head.size() < at + 12)
            return -1;
        const uint32_t headerSize = le32(head, at);
        if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 64 && headerSize != 108 &&
            headerSize != 124)
            return leastBytes(w, h, std::max<uint16_t>(1, le16(head, at + 10)), 4);
        if (head.size() < at + 20)
            return -1;
        const uint32_t compression = le32(head, at + 16);
        // Plain rows, or rows whose channels are bit fields; run-length and embedded JPEG/PNG
        // pictures compress.
        if (compression != 0 && compression != 3 && compression != 6)
            return -1;
        return leastBytes(w, h, std::max<uint16_t>(1, le16(head, at + 14)), 4);
    }
    if (format == "pbm" || format == "pgm" || format == "ppm") {
        // The plain (text) forms take at least one character a sample.
        const char kind = head.size() > 1 ? head[1] : 0;
        switch (kind) {
        case '1':
        case '2':
        case '5': return leastBytes(w, h, 8, 1);
        case '3':
        case '6': return leastBytes(w, h, 24, 1);
        case '4': return leastBytes(w, h, 1, 1);
        default: return -1;
        }
    }
    // Hexadecimal bytes of eight pixels each ("0x0," at the least), and at least one character
    // a pixel.
    if (format == "xbm")
        return leastBytes(w, h, 1, 1) * 4;
    if (format == "xpm")
        return leastBytes(w, h, 8, 1);
    if (format == "wbmp")
        return leastBytes(w, h, 1, 1);
    if (format == "tga") {
        // Image types 1-3 are stored plainly, 9-11 run-length encoded.
        if (head.size() < 18)
            return -1;
        const uint8_t type = uint8_t(head[2]);
        if (type < 1 || type > 3)
            return -1;
        return leastBytes(w, h, std::max<uint8_t>(1, uint8_t(head[16])), 1);
    }
    return -1;
}

} // namespace

void installPictureReaderLimits() { QImageReader::setAllocationLimit(kPictureAllocationLimitMiB); }

bool pictureSizeAcceptable(const QSize& size, const QByteArray& format, const QByteArray& head, int64_t fileBytes)
{
    if (size == QSize())
        return true;
    // A bitmap stored top row first announces a negative height, which its reader decodes as
    // the same number of rows.
    const QSize rows(std::abs(size.width()), std::abs(size.height()));
    if (rows.isEmpty() || int64_t(rows.width()) * rows.height() > kMaxPicturePixels)
        return false;
    const int64_t needs = uncompressedBytes(rows, format.toLower(), head);
    return needs < 0 || needs <= 2 * fileBytes + kFileSlackBytes;
}

QImage readPictureBounded(QImageReader& reader, const QByteArray& head, int64_t fileBytes)
{
    static std::once_flag limits;
    std::call_once(limits, installPictureReaderLimits);
    if (!pictureSizeAcceptable(reader.size(), reader.format(), head, fileBytes))
        return {};
    QImage picture = reader.read();
    // A reader that told no size before decoding is held to the same limit afterwards.
    if (picture.isNull() || int64_t(picture.width()) * picture.height() > kMaxPicturePixels)
        return {};
    return picture;
}

QImage readPictureFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.peek(kHeadBytes);
    // The reader takes the file's suffix as its first guess, as one made on the path does.
    QImageReader reader(&file);
    return readPictureBounded(reader, head, file.size());
}

QImage readPictureData(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    return readPictureBounded(reader, bytes.left(kHeadBytes), bytes.size());
}
