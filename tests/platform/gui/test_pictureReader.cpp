// Pictures through the platform's image readers are bounded by what their header announces: a
// file of a few dozen bytes whose header claims a large picture is refused before it is decoded,
// while pictures their files can hold (cut short ones too, and compressed ones within the limit)
// still open.

#include "platform/gui/ImageNS.h"
#include "platform/gui/PictureReaderNS.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void put16(QByteArray& b, int at, uint16_t v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}

void put32(QByteArray& b, int at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + k] = char(uint8_t(v >> (8 * k)));
}

// A bitmap file with the Windows header of 40 bytes, a grey palette for 8 bits or fewer, and
// `pixelBytes` bytes of pixel data.
QByteArray bitmapFile(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const QByteArray& pixels)
{
    const int palette = bits <= 8 ? 4 << bits : 0;
    QByteArray b(54 + palette, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size() + pixels.size()));
    put32(b, 10, uint32_t(54 + palette));
    put32(b, 14, 40);
    put32(b, 18, uint32_t(width));
    put32(b, 22, uint32_t(height));
    put16(b, 26, 1);
    put16(b, 28, bits);
    put32(b, 30, compression);
    for (int i = 0; i < palette / 4; ++i)
        for (int c = 0; c < 3; ++c)
            b[54 + 4 * i + c] = char(i * 255 / ((1 << bits) - 1));
    return b + pixels;
}

// A bitmap whose header length is none of the Windows ones, which the reader takes for the OS/2
// header: 16-bit sizes and no compression.
QByteArray os2ReadBitmap(uint16_t width, uint16_t height, uint16_t bits, int headerSize, const QByteArray& pixels)
{
    QByteArray b(26, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, uint32_t(b.size() + pixels.size()));
    put32(b, 10, 26);
    put32(b, 14, uint32_t(headerSize));
    put16(b, 18, width);
    put16(b, 20, height);
    put16(b, 22, 1);
    put16(b, 24, bits);
    return b + pixels;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// What the window library's readers make of a file on their own.
QImage plainRead(const QString& path)
{
    QImageReader reader(path);
    return reader.read();
}

QString written(const QTemporaryDir& dir, const std::string& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

struct Announced {
    std::string name;  // also the file's name, whose suffix the reader tries first
    QByteArray bytes;
    QSize size;        // what the header announces
    // Whether the readers alone make the whole picture of these bytes; the PNM and XPM readers
    // allocate the whole picture before they find the rows missing, and then answer none.
    bool madeAlone = true;
};

} // namespace

TEST(PictureReader, headersAnnouncingFarMorePixelsThanTheirFileHoldsAreRefused)
{
    const std::vector<Announced> cases = {
        {"colour-1000x1000-in-60-bytes.bmp", bitmapFile(1000, 1000, 24, 0, QByteArray(6, '\x7f')), {1000, 1000}},
        {"top-down-grey-2000x1000.bmp", bitmapFile(2000, -1000, 8, 0, QByteArray(8, '\x10')), {2000, 1000}},
        {"bit-fields-1500x900.bmp", bitmapFile(1500, 900, 32, 3, QByteArray(12, '\0')), {1500, 900}},
        {"one-bit-5000x4000.bmp", bitmapFile(5000, 4000, 1, 0, QByteArray(16, '\xff')), {5000, 4000}},
        {"header-read-as-os2-1500x800.bmp", os2ReadBitmap(1500, 800, 24, 4, QByteArray(9, '\x20')), {1500, 800}},
        {"grey-2000x1500.pgm", QByteArray("P5 2000 1500 255\n") + QByteArray(10, '\x40'), {2000, 1500}, false},
        {"colour-1000x1000.ppm", QByteArray("P6 1000 1000 255\n") + QByteArray(10, '\x40'), {1000, 1000}, false},
        {"bits-8000x4000.pbm", QByteArray("P4 8000 4000\n") + QByteArray(10, '\x55'), {8000, 4000}, false},
        {"bits-4000x3000.xbm",
         QByteArray("#define a_width 4000\n#define a_height 3000\nstatic char a_bits[] = {\n0x00,0x01,0x02 };\n"),
         {4000, 3000}},
        {"colours-2000x1500.xpm",
         QByteArray("/* XPM */\nstatic char *a[] = {\n\"2000 1500 2 1\",\n\"a c #000000\",\n\"b c #ffffff\",\n\"abab\"\n};\n"),
         {2000, 1500}, false},
    };
    QTemporaryDir dir;
    for (const Announced& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = written(dir, c.name, c.bytes);
        if (c.madeAlone) {
            const QImage alone = plainRead(path);
            ASSERT_FALSE(alone.isNull());
            ASSERT_EQ(alone.size(), c.size);
        }
        EXPECT_FALSE(pictureSizeAcceptable(c.size, QFileInfo(QString::fromStdString(c.name)).suffix().toLatin1(),
                                           c.bytes, c.bytes.size()));
        EXPECT_TRUE(readPictureData(c.bytes).isNull());
        EXPECT_TRUE(readPictureFile(path).isNull());
        // The clipboard's pictures go through the same reader.
        EXPECT_TRUE(ImageNS::fromData(c.bytes).isNull());
    }
}

TEST(PictureReader, picturesTheirFilesCanHoldStillOpen)
{
    QImage colour(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            colour.setPixel(x, y, qRgb(x * 30, y * 50, 200));
    const QByteArray bmp = encoded(colour, "BMP");
    ASSERT_FALSE(bmp.isEmpty());
    // Cut short by two of its rows (stored bottom row first): the rows it holds are kept.
    const QByteArray cut = bmp.left(bmp.size() - 2 * 24);
    // Run-length encoded: two bytes end a bitmap of a million pixels, well within the limit.
    const QByteArray runs = bitmapFile(1000, 1000, 8, 1, QByteArray("\x00\x01", 2));
    const QByteArray pgm = QByteArray("P5 3 2 255\n") + QByteArray("\x01\x02\x03\x04\x05\x06", 6);
    QTemporaryDir dir;

    const QImage whole = readPictureFile(written(dir, "whole.bmp", bmp));
    ASSERT_EQ(whole.size(), QSize(7, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(whole.pixel(x, y), colour.pixel(x, y)) << x << "," << y;

    const QImage shortened = readPictureData(cut);
    ASSERT_EQ(shortened.size(), QSize(7, 5));
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(shortened.pixel(x, 4), colour.pixel(x, 4));

    const QImage compressed = readPictureFile(written(dir, "runs.bmp", runs));
    EXPECT_EQ(compressed.size(), QSize(1000, 1000));

    const QImage grey = readPictureData(pgm);
    ASSERT_EQ(grey.size(), QSize(3, 2));
    EXPECT_EQ(qGray(grey.pixel(2, 1)), 6);
}

TEST(PictureReader, picturesBeyondThePixelLimitAreRefusedWhateverTheirFormat)
{
    // A PNG header of 8192 x 4097 pixels (its check sum made again), one row beyond the limit:
    // a few bytes of compressed data can fill it.
    QImage tiny(4, 4, QImage::Format_RGB32);
    tiny.fill(qRgb(9, 9, 9));
    QByteArray png = encoded(tiny, "PNG");
    ASSERT_EQ(png.mid(12, 4), QByteArray("IHDR"));
    auto putBig = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            png[at + k] = char(uint8_t(v >> (24 - 8 * k)));
    };
    putBig(16, 8192);
    putBig(20, 4097);
    uint32_t crc = 0xffffffffu;
    for (int i = 12; i < 29; ++i) {
        crc ^= uint8_t(png[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    putBig(29, crc ^ 0xffffffffu);
    EXPECT_TRUE(readPictureData(png).isNull());

    EXPECT_TRUE(pictureSizeAcceptable(QSize(8192, 4096), "png", png, png.size()));
    EXPECT_FALSE(pictureSizeAcceptable(QSize(8192, 4097), "png", png, png.size()));
    EXPECT_FALSE(pictureSizeAcceptable(QSize(4097, -8192), "png", png, png.size()));
    EXPECT_FALSE(pictureSizeAcceptable(QSize(0, 10), "png", png, png.size()));
    // A reader that tells no size before decoding is checked on the decoded picture.
    EXPECT_TRUE(pictureSizeAcceptable(QSize(), "png", png, png.size()));
}

TEST(PictureReader, theLargestAcceptedPictureDecodesInItsWidestForm)
{
    // 8192 x 4096 is the largest picture the size check lets through (above). In 16-bit RGBA, the
    // widest form a PNG decodes to, it takes 8 bytes a pixel: the decoder's own allocation limit
    // must still let it through, or a picture we accept would come back empty.
    QImage widest(8192, 4096, QImage::Format_RGBA64);
    widest.fill(QColor(0x12, 0x34, 0x56));
    const QByteArray png = encoded(widest, "PNG");
    ASSERT_FALSE(png.isEmpty());
    const QImage back = readPictureData(png);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), widest.size());
    EXPECT_EQ(back.pixelColor(8191, 4095), QColor(0x12, 0x34, 0x56));
}
