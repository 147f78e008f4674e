// The TIFF reader and documents on files written by other programs (samples folder), with the
// decoded pixels compared to what tifffile reads from the same pages.

#include "image/formats/BioImageTiff.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/Tiff.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <vector>

namespace {

QString tiffSample(const char* name) { return QString(QV_SAMPLES_DIR) + "/" + name; }

fileT sampleFile(const char* name) { return fileT(QUrl::fromLocalFile(tiffSample(name))); }

// tifffile's reading of one page: the shape and dtype, and the samples as separate planes of
// little-endian values (plane after plane).
struct Reference {
    QString shape, dtype;
    QByteArray planes;
};

bool haveTifffile()
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", "import tifffile"});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Reference tifffileReference(const QString& path, int page)
{
    static const char* script = R"(
import sys, base64, numpy, tifffile
# Debian's tifffile has no LZW codec of its own (that comes with imagecodecs): a plain one.
def lzw_decode(data, out=None, **kw):
    data = bytes(data); res = bytearray(); table = [bytes([i]) for i in range(256)] + [b'', b'']
    width = 9; pos = 0; prev = None; nbits = len(data) * 8
    while pos + width <= nbits:
        code = 0
        for _ in range(width):
            code = (code << 1) | ((data[pos >> 3] >> (7 - (pos & 7))) & 1); pos += 1
        if code == 257: break
        if code == 256:
            table = table[:258]; width = 9; prev = None; continue
        if prev is None:
            entry = table[code]
        elif code < len(table):
            entry = table[code]; table.append(prev + entry[:1])
        else:
            entry = prev + prev[:1]; table.append(entry)
        res += entry; prev = entry
        if len(table) >= 511 and width == 9: width = 10
        if len(table) >= 1023 and width == 10: width = 11
        if len(table) >= 2047 and width == 11: width = 12
    return bytes(res)
if not hasattr(tifffile.tifffile.imagecodecs, 'lzw_decode'):
    tifffile.tifffile.imagecodecs.lzw_decode = lzw_decode
with tifffile.TiffFile(sys.argv[1]) as t:
    pg = t.pages[int(sys.argv[2])]
    a = pg.asarray()
    shape = 'x'.join(str(s) for s in a.shape)
    if pg.samplesperpixel > 1 and pg.planarconfig == 1:
        a = numpy.moveaxis(a, -1, 0)
    a = numpy.ascontiguousarray(a).astype(a.dtype.newbyteorder('<'))
    print(shape, str(a.dtype).lstrip('<>|='), base64.b64encode(a.tobytes()).decode())
)";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, path, QString::number(page)});
    Reference r;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return r;
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(' ');
    if (parts.size() == 3) {
        r.shape = parts[0];
        r.dtype = parts[1];
        r.planes = QByteArray::fromBase64(parts[2].toLatin1());
    }
    return r;
}

int64_t pageCount(Tiff& t)
{
    while (t.seekIFD(t.highestIFD + 1) == 0) {
    }
    return t.highestIFD + 1;
}

} // namespace

TEST(TiffSamples, pageCountsAndSizes)
{
    struct Case {
        const char* file;
        int64_t pages;
        int width, height, samples, bits;
        bool littleEndian;
    } cases[] = {
        {"tiff/ijtiff_2ch_ij_hyperstack.tif", 10, 6, 15, 1, 8, false},
        {"tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif", 72, 32, 32, 1, 8, false},
        {"tiff/ijtiff_Rlogo-banana-red_ij_slices.tif", 2, 200, 155, 1, 8, false},
        {"tiff/ijtiff_Rlogo-grey_float32_deflate.tif", 1, 100, 76, 1, 32, true},
        {"tiff/pillow_10ct_32bit_128.tiff", 1, 128, 128, 1, 32, true},
        {"tiff/pillow_16bit.MM.cropped.tif", 1, 64, 64, 1, 16, false},
        {"tiff/pillow_16bit.cropped.tif", 1, 64, 64, 1, 16, true},
        {"tiff/pillow_hopper_lzw.tif", 1, 128, 128, 3, 8, true},
        {"tiff/pillow_multipage.tiff", 3, 10, 10, 1, 1, true},
        {"tiff/pillow_tiff_strip_planar_16bit_RGB.tiff", 1, 100, 40, 3, 16, true},
        {"tiff/pillow_tiff_tiled_planar_16bit_RGB.tiff", 1, 100, 40, 3, 16, true},
        {"lsm/jimpipeline_test.lsm", 2, 512, 512, 1, 16, true},
    };
    for (const Case& c : cases) {
        Tiff t;
        ASSERT_EQ(t.openFile(sampleFile(c.file)), 0) << c.file;
        EXPECT_EQ(t.ifds[0].width, c.width) << c.file;
        EXPECT_EQ(t.ifds[0].height, c.height) << c.file;
        EXPECT_EQ(t.samplesPerPixel, c.samples) << c.file;
        EXPECT_EQ(t.bitsPerSample[0], c.bits) << c.file;
        EXPECT_EQ(t.littleEndian, c.littleEndian) << c.file;
        EXPECT_EQ(pageCount(t), c.pages) << c.file;
        EXPECT_EQ(pageCount(t), c.pages) << c.file << " asked twice";
    }
    // One page gives a count of one, also when asked again.
    Tiff one;
    ASSERT_EQ(one.openFile(sampleFile("tiff/pillow_16bit.cropped.tif")), 0);
    EXPECT_NE(one.seekIFD(1), 0);
    EXPECT_EQ(one.highestIFD, 0);
}

TEST(TiffSamples, filesTheReaderRefusesAtTheHeaderOrFirstDirectory)
{
    struct Case {
        const char* file;
        statusT expected;
        const char* message;
    } cases[] = {
        {"tiff/pillow_hopper_bigtiff.tif", kErrGeneral, nullptr},
        {"tiff/pillow_12bit.cropped.tif", kErrGeneral, nullptr},
        {"pcx/pillow_pil184.pcx", kErrGeneral, nullptr},
    };
    for (const Case& c : cases) {
        Tiff t;
        errorMessageText("");
        EXPECT_EQ(t.openFile(sampleFile(c.file)), c.expected) << c.file;
        EXPECT_FALSE(t.isOpen) << c.file;
        if (c.message) {
            EXPECT_EQ(currentErrorText(), c.message) << c.file;
        }
    }
}

TEST(TiffSamples, decodedPlanesMatchTifffile)
{
    if (!haveTifffile())
        GTEST_SKIP() << "python3-tifffile is not installed; the pixel cross-check needs it";
    struct Case {
        const char* file;
        int page;
        const char* dtype;
        int bytesPerSample;
    } cases[] = {
        {"tiff/ijtiff_2ch_ij_hyperstack.tif", 0, "uint8", 1},
        {"tiff/ijtiff_2ch_ij_hyperstack.tif", 9, "uint8", 1},
        {"tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif", 71, "uint8", 1},
        {"tiff/ijtiff_Rlogo-banana-red_ij_slices.tif", 1, "uint8", 1},
        {"tiff/pillow_10ct_32bit_128.tiff", 0, "float32", 4},
        {"tiff/pillow_16bit.MM.cropped.tif", 0, "uint16", 2},
        {"tiff/pillow_16bit.cropped.tif", 0, "uint16", 2},
        {"tiff/pillow_16bit.s.tif", 0, "int16", 2},
        {"tiff/pillow_8bit.s.tif", 0, "int8", 1},
        {"tiff/pillow_hopper_lzw.tif", 0, "uint8", 1},
        {"tiff/pillow_tiff_strip_planar_16bit_RGB.tiff", 0, "uint16", 2},
        {"lsm/jimpipeline_test.lsm", 0, "uint16", 2},
        {"lsm/jimpipeline_test.lsm", 1, "uint8", 1},
    };
    for (const Case& c : cases) {
        const Reference ref = tifffileReference(tiffSample(c.file), c.page);
        ASSERT_EQ(ref.dtype, c.dtype) << c.file;
        Tiff t;
        ASSERT_EQ(t.openFile(sampleFile(c.file)), 0) << c.file;
        for (int k = 1; k <= c.page; ++k)
            ASSERT_EQ(t.seekIFD(k), 0) << c.file << " page " << k;
        ASSERT_EQ(t.seekIFD(c.page), 0);
        const int w = t.ifds[size_t(c.page)].width, h = t.ifds[size_t(c.page)].height;
        const int planes = std::min(t.samplesPerPixel, 3);
        const size_t planeBytes = size_t(w) * size_t(h) * size_t(c.bytesPerSample);
        ASSERT_EQ(size_t(ref.planes.size()), planeBytes * size_t(planes)) << c.file << " " << ref.shape.toStdString();
        std::vector<std::vector<uint8_t>> out(3, std::vector<uint8_t>(planeBytes, 0xcd));
        ASSERT_EQ(t.readStrips(c.page, out[0].data(), planes > 1 ? out[1].data() : nullptr,
                               planes > 2 ? out[2].data() : nullptr, planeBytes),
                  0)
            << c.file;
        for (int p = 0; p < planes; ++p)
            EXPECT_EQ(std::memcmp(out[size_t(p)].data(), ref.planes.constData() + size_t(p) * planeBytes, planeBytes), 0)
                << c.file << " page " << c.page << " plane " << p;
    }
}

TEST(TiffSamples, compressionsAndLayoutsTheReaderCannotDecode)
{
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"tiff/ijtiff_Rlogo-grey_float32_deflate.tif", "Unsupported TIFF format: unknown compression (8)"},
        {"tiff/pillow_tiff_tiled_planar_16bit_RGB.tiff", "Unsupported TIFF format: tiled image data"},
    };
    for (const Case& c : cases) {
        Tiff t;
        ASSERT_EQ(t.openFile(sampleFile(c.file)), 0) << c.file;
        std::vector<uint8_t> p(size_t(t.ifds[0].width) * size_t(t.ifds[0].height) * 4);
        EXPECT_EQ(t.readStrips(0, p.data(), p.data(), p.data(), p.size()), kErrMessage) << c.file;
        EXPECT_EQ(currentErrorText(), c.message) << c.file;
    }
}

TEST(TiffSamples, truncatedCopiesNeverCrash)
{
    QFile f(tiffSample("tiff/pillow_hopper_lzw.tif"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    std::vector<uint8_t> r(128 * 128), g(128 * 128), b(128 * 128);
    for (qsizetype len : {qsizetype(0), qsizetype(9), qsizetype(100), whole.size() / 2, whole.size() - 1}) {
        const QByteArray part = whole.left(len);
        Tiff t;
        t.setMemorySource(part.constData(), part.size());
        if (t.openFile(fileT()) != 0)
            continue;
        t.readStrips(0, r.data(), g.data(), b.data(), r.size());
    }
}

namespace {

// tifffile's ColorMap of one page: 768 values, red, green and blue entries 0 to 255 in turn;
// empty when the page has none or tifffile is missing.
std::vector<int> tifffileColorMap(const QString& path, int page)
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c",
                                 "import sys, tifffile\n"
                                 "with tifffile.TiffFile(sys.argv[1]) as t:\n"
                                 "    c = t.pages[int(sys.argv[2])].colormap\n"
                                 "    print(' '.join(str(int(v)) for v in c.reshape(-1)) if c is not None else '')\n",
                                 path, QString::number(page)});
    std::vector<int> values;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return values;
    for (const QString& v : QString::fromUtf8(p.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts))
        values.push_back(v.toInt());
    return values;
}

} // namespace

// ImageJ keeps one colour table per channel in its own metadata (tags 50838/50839), which is not
// read; the TIFF ColorMap it writes on every page (the last channel's table) is what the image
// gets, entry for entry as tifffile reads it.
TEST(TiffSamples, imageJHyperstackGetsTheColorMapOfItsPages)
{
    if (!haveTifffile())
        GTEST_SKIP() << "python3-tifffile is not installed; the colour map cross-check needs it";
    const QString path = tiffSample("tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif");
    const std::vector<int> ref = tifffileColorMap(path, 0);
    ASSERT_EQ(ref.size(), 768u);
    EXPECT_EQ(tifffileColorMap(path, 71), ref);   // the same map on every page
    BioImageTiff img;
    PacketLocation r;
    r.file = sampleFile("tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif");
    ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
    ASSERT_EQ(img.ownColorTables.size(), 1u);
    EXPECT_EQ(img.selectedLut, -1);
    const ImageOwnColorTable& lut = img.ownColorTables[0];
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(lut.red[size_t(k)], ref[size_t(k)]) << k;
        EXPECT_EQ(lut.green[size_t(k)], ref[size_t(256 + k)]) << k;
        EXPECT_EQ(lut.blue[size_t(k)], ref[size_t(512 + k)]) << k;
    }
    EXPECT_EQ(lut.red[255], 65280);   // magenta: the sixth channel's table
    EXPECT_EQ(lut.green[255], 0);
    EXPECT_EQ(lut.blue[255], 65280);
}

// Files tifffile writes (plain strips of every sample type, chunky and planar colour, both byte
// orders, several pages and strip heights), decoded page by page and compared to tifffile's own
// reading of them.
TEST(TiffSamples, filesTifffileWritesMatchItsReading)
{
    if (!haveTifffile())
        GTEST_SKIP() << "python3-tifffile is not installed; the pixel cross-check needs it";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        const char* dtype;
        int bytesPerSample;
        int samples;          // 1 grey, 3 colour
        const char* planar;   // "contig" or "separate"
        char byteOrder;       // '<' or '>'
        int pages;
        int rowsPerStrip;
    } cases[] = {
        {"u8", "uint8", 1, 1, "contig", '<', 3, 5},
        {"u16be", "uint16", 2, 1, "contig", '>', 2, 7},
        {"i16", "int16", 2, 1, "contig", '<', 1, 64},
        {"f32be", "float32", 4, 1, "contig", '>', 2, 3},
        {"rgb8", "uint8", 1, 3, "contig", '<', 2, 4},
        {"rgb16be", "uint16", 2, 3, "contig", '>', 1, 6},
        {"rgbf32", "float32", 4, 3, "contig", '<', 2, 5},
        {"rgbf32be", "float32", 4, 3, "contig", '>', 1, 9},
        {"rgbf32planar", "float32", 4, 3, "separate", '>', 1, 4},
    };
    const int w = 37, h = 23;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString(c.name) + ".tif");
        const QString script = QString(R"(
import sys, numpy, tifffile
rng = numpy.random.default_rng(12)
# Planar colour is given to tifffile as samples before rows, chunky colour as samples last.
shape = (%1, %4, %2, %3) if '%7' == 'separate' else (%1, %2, %3) + ((%4,) if %4 > 1 else ())
a = rng.random(shape) * 5000 - 1000
a = rng.integers(0, 256, shape, dtype='uint8') if '%5' == 'uint8' else (numpy.abs(a) if '%5' == 'uint16' else a).astype('%5')
tifffile.imwrite(sys.argv[1], a, byteorder='%6', planarconfig='%7' if %4 > 1 else None,
                 rowsperstrip=%8, photometric='rgb' if %4 > 1 else 'minisblack', metadata=None)
)")
                                   .arg(c.pages)
                                   .arg(h)
                                   .arg(w)
                                   .arg(c.samples)
                                   .arg(c.dtype)
                                   .arg(QChar(c.byteOrder))
                                   .arg(c.planar)
                                   .arg(c.rowsPerStrip);
        QProcess p;
        p.start("/usr/bin/python3", {"-c", script, path});
        ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << c.name << p.readAllStandardError().toStdString();
        Tiff t;
        ASSERT_EQ(t.openFile(fileT(QUrl::fromLocalFile(path))), 0) << c.name;
        EXPECT_EQ(pageCount(t), c.pages) << c.name;
        const size_t planeBytes = size_t(w) * size_t(h) * size_t(c.bytesPerSample);
        for (int page = 0; page < c.pages; ++page) {
            const Reference ref = tifffileReference(path, page);
            ASSERT_EQ(ref.dtype, c.dtype) << c.name;
            ASSERT_EQ(size_t(ref.planes.size()), planeBytes * size_t(c.samples)) << c.name;
            ASSERT_EQ(t.seekIFD(page), 0) << c.name;
            std::vector<std::vector<uint8_t>> out(3, std::vector<uint8_t>(planeBytes, 0xcd));
            ASSERT_EQ(t.readStrips(page, out[0].data(), c.samples > 1 ? out[1].data() : nullptr,
                                   c.samples > 2 ? out[2].data() : nullptr, planeBytes),
                      0)
                << c.name;
            for (int s = 0; s < c.samples; ++s)
                EXPECT_EQ(std::memcmp(out[size_t(s)].data(), ref.planes.constData() + size_t(s) * planeBytes, planeBytes), 0)
                    << c.name << " page " << page << " sample " << s;
        }
    }
}
