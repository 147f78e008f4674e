// The TIFF export: files written from image documents read back with the program's own TIFF
// reader and with tifffile, the conversions through the display range, the file layout, and
// failures that must leave the target as it was.

#include "image/formats/BioImageTiffWriter.h"
#include "image/formats/BioImageTiff.h"
#include "tests/image/formats/exportTestImages.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/formats/Tiff.h"
#include "tests/support/pythonPeer.h"
#include "tests/support/timeZone.h"
#include "sequence/core/Tomography.h"
#include "core/openSources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/resource.h>

using namespace BioImageTiffWriter;

namespace {

uint16_t le16(const QByteArray& b, int64_t at)
{
    return uint16_t(uint8_t(b.at(qsizetype(at))) | uint8_t(b.at(qsizetype(at + 1))) << 8);
}
uint32_t le32(const QByteArray& b, int64_t at) { return uint32_t(le16(b, at)) | uint32_t(le16(b, at + 2)) << 16; }

// The entries of every IFD of a little-endian file: tag -> (type, count, value field).
struct WrittenEntry {
    uint16_t tag, type;
    uint32_t count, field;
};
std::vector<std::vector<WrittenEntry>> walkIfds(const QByteArray& b, std::vector<uint32_t>* offsets = nullptr)
{
    std::vector<std::vector<WrittenEntry>> ifds;
    uint32_t at = le32(b, 4);
    while (at != 0 && at + 2 <= uint32_t(b.size()) && ifds.size() < 100) {
        if (offsets)
            offsets->push_back(at);
        const uint16_t n = le16(b, at);
        std::vector<WrittenEntry> es;
        for (int k = 0; k < n; ++k) {
            const int64_t e = at + 2 + 12 * k;
            es.push_back({le16(b, e), le16(b, e + 2), le32(b, e + 4), le32(b, e + 8)});
        }
        ifds.push_back(es);
        at = le32(b, at + 2 + 12 * n);
    }
    return ifds;
}
const WrittenEntry* findEntry(const std::vector<WrittenEntry>& es, uint16_t tag)
{
    for (const WrittenEntry& e : es)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// One page as tifffile reads it: dtype text, shape text and the samples as little-endian bytes.
struct PeerPage {
    std::string dtype, shape;
    QByteArray samples;
};
bool tifffileReadsPages(const QString& path, std::vector<PeerPage>* pages)
{
    static const std::string script = R"(
import sys, base64, numpy, tifffile
with tifffile.TiffFile(sys.argv[1]) as t:
    for p in t.pages:
        a = p.asarray()
        le = numpy.ascontiguousarray(a).astype(a.dtype.newbyteorder("<"))
        print(a.dtype.str.lstrip("<>|="), "x".join(str(s) for s in a.shape), base64.b64encode(le.tobytes()).decode())
)";
    std::string out;
    if (!runPython("- '" + path.toStdString() + "'", script, &out))
        return false;
    for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 3)
            pages->push_back({f[0].toStdString(), f[1].toStdString(), QByteArray::fromBase64(f[2])});
    }
    return true;
}

// Interleaves three planes of `sampleBytes` bytes per sample.
QByteArray interleave(const QByteArray planes[3], int sampleBytes)
{
    QByteArray out;
    const int n = int(planes[0].size()) / sampleBytes;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            out.append(planes[c].constData() + i * sampleBytes, sampleBytes);
    return out;
}

// What each pixel type turns into under a conversion whose result is plain (no display range).
QByteArray plainConversion(SeqImageOffline& img, int f, int c, int type)
{
    const QByteArray raw = storedPlane(img, f, c);
    const int n = int(raw.size() / SeqImageOnDisk::bytesPerPixel(img.pixelType));
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        double v;
        switch (img.pixelType) {
        case 1: v = uint8_t(raw[i]); break;
        case 7: v = int8_t(raw[i]); break;
        default: v = le16(raw, 2 * i); break;
        }
        if (type == tiffGray16) {
            const uint16_t o = uint16_t(img.pixelType == 7 ? v + 128 : v);
            out.append(reinterpret_cast<const char*>(&o), 2);
        } else {
            const float o = float(v);
            out.append(reinterpret_cast<const char*>(&o), 4);
        }
    }
    return out;
}

// Every page of a file as float32 values, as tifffile reads them.
std::vector<std::vector<float>> tifffileFloatPages(const QString& file)
{
    std::vector<PeerPage> pages;
    std::vector<std::vector<float>> out;
    if (!tifffileReadsPages(file, &pages))
        return out;
    for (const PeerPage& p : pages) {
        std::vector<float> v;
        const int n = int(p.samples.size());
        for (int i = 0; p.dtype == "f4" && i + 4 <= n; i += 4) {
            float x;
            std::memcpy(&x, p.samples.constData() + i, 4);
            v.push_back(x);
        }
        for (int i = 0; p.dtype == "u1" && i < n; ++i)
            v.push_back(float(uint8_t(p.samples[i])));
        for (int i = 0; p.dtype == "u2" && i + 2 <= n; i += 2)
            v.push_back(float(le16(p.samples, i)));
        out.push_back(v);
    }
    return out;
}

// A two-channel 16-bit image shown in the Ratio display as F1/F2.
std::unique_ptr<SeqImageOffline> ratioDisplayImage(int frames)
{
    auto img = makeExportTestImage(2, 6, 4, 2, frames);
    if (!img)
        return img;
    img->ratio.ratioMode = 4;
    if (img->setDispMode(3) != 0)
        return nullptr;
    return img;
}

class TiffWriter : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) { return dir.filePath(name); }
    bool leftovers()
    {
        for (const QString& n : QDir(dir.path()).entryList(QDir::Files))
            if (n.contains(".tif."))
                return true;
        return false;
    }
};

} // namespace

// Every written page reads back with the expected samples, sample layout and tags in both the
// program's reader and tifffile.
TEST_F(TiffWriter, pagesReadBackIdenticallyInBothReaders)
{
    struct Case {
        const char* name;
        int pixelType, channels, type;
        bool rgbFromChannels;
        int bits, photometric, samples;
        const char* peerType;   // tifffile's dtype
    } cases[] = {
        {"u16 as stored", 2, 1, tiffAsStored, false, 16, 1, 1, "u2"},
        {"u8 as stored", 1, 1, tiffAsStored, false, 8, 1, 1, "u1"},
        {"float as stored", 6, 1, tiffAsStored, false, 32, 1, 1, "f4"},
        {"s16 as stored", 3, 1, tiffAsStored, false, 16, 1, 1, "i2"},
        {"s8 as stored", 7, 1, tiffAsStored, false, 8, 1, 1, "i1"},
        {"s16 as 16-bit", 3, 1, tiffGray16, false, 16, 1, 1, "i2"},
        {"s16 RGB", 3, 3, tiffRGB16, true, 16, 2, 3, "i2"},
        {"float as float", 6, 1, tiffFloat32, false, 32, 1, 1, "f4"},
        {"u16 as 16-bit", 2, 1, tiffGray16, false, 16, 1, 1, "u2"},
        {"u8 as 16-bit", 1, 1, tiffGray16, false, 16, 1, 1, "u2"},
        {"s8 as 16-bit", 7, 1, tiffGray16, false, 16, 1, 1, "u2"},
        {"u16 as float", 2, 1, tiffFloat32, false, 32, 1, 1, "f4"},
        {"u8 as float", 1, 1, tiffFloat32, false, 32, 1, 1, "f4"},
        {"u8 RGB", 1, 3, tiffRGB8, true, 8, 2, 3, "u1"},
        {"u16 RGB", 2, 3, tiffRGB16, true, 16, 2, 3, "u2"},
    };
    const int w = 7, h = 5, frames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = makeExportTestImage(c.pixelType, w, h, c.channels, frames);
        ASSERT_TRUE(img);
        const QString file = path("page.tif");
        ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), c.type, 0, 100, 0, 0x5156524e, c.rgbFromChannels, false), 0);

        // Expected samples of each frame, interleaved for RGB.
        std::vector<QByteArray> expected;
        std::vector<std::array<QByteArray, 3>> expectedPlanes;
        for (int f = 0; f < frames; ++f) {
            std::array<QByteArray, 3> planes;
            if (c.samples == 3) {
                for (int k = 0; k < 3; ++k)
                    planes[k] = storedPlane(*img, f, k);
                expected.push_back(interleave(planes.data(), c.bits / 8));
            } else {
                const bool plain = c.type == tiffAsStored || c.bits == 8 * int(SeqImageOnDisk::bytesPerPixel(c.pixelType));
                planes[0] = plain ? storedPlane(*img, f, 0) : plainConversion(*img, f, 0, c.type);
                expected.push_back(planes[0]);
            }
            expectedPlanes.push_back(planes);
        }

        const QByteArray bytes = readAll(file);
        const auto ifds = walkIfds(bytes);
        ASSERT_EQ(ifds.size(), size_t(frames));
        for (const auto& es : ifds) {
            EXPECT_EQ(findEntry(es, 262)->field & 0xffff, uint32_t(c.photometric));
            EXPECT_EQ(findEntry(es, 277)->field & 0xffff, uint32_t(c.samples));
            const WrittenEntry* bits = findEntry(es, 258);
            EXPECT_EQ(bits->count, uint32_t(c.samples));
            if (c.samples == 1) {
                EXPECT_EQ(bits->field & 0xffff, uint32_t(c.bits));
            } else {
                for (int k = 0; k < 3; ++k)   // the triple is stored outside the entry
                    EXPECT_EQ(le16(bytes, bits->field + 2 * k), c.bits);
            }
            // SampleFormat for every sample that is no unsigned integer: 2 signed, 3 float.
            const uint32_t format = c.peerType[0] == 'f' ? 3 : c.peerType[0] == 'i' ? 2 : 0;
            const WrittenEntry* sampleFormat = findEntry(es, 339);
            ASSERT_EQ(sampleFormat != nullptr, format != 0);
            if (sampleFormat) {
                EXPECT_EQ(sampleFormat->count, uint32_t(c.samples));
                for (int k = 0; k < c.samples; ++k)
                    EXPECT_EQ(c.samples == 1 ? sampleFormat->field & 0xffff : le16(bytes, sampleFormat->field + 2 * k),
                              format);
            }
            EXPECT_EQ(findEntry(es, 278), nullptr);
        }

        Tiff reader;
        ASSERT_EQ(reader.openFile(fileAt(file)), 0);
        for (int f = 0; f < frames; ++f) {
            if (f > 0) {
                ASSERT_EQ(reader.seekIFD(f), 0);
            }
            const size_t cap = size_t(w * h * (c.bits / 8));
            std::vector<char> p[3] = {std::vector<char>(cap), std::vector<char>(cap), std::vector<char>(cap)};
            ASSERT_EQ(reader.readStrips(f, p[0].data(), c.samples == 3 ? p[1].data() : nullptr,
                                        c.samples == 3 ? p[2].data() : nullptr, cap),
                      0);
            for (int k = 0; k < c.samples; ++k)
                EXPECT_EQ(QByteArray(p[k].data(), qsizetype(cap)), expectedPlanes[f][k]) << "frame " << f;
        }
        reader.close();

        std::vector<PeerPage> pages;
        ASSERT_TRUE(tifffileReadsPages(file, &pages)) << "python3-tifffile is needed";
        ASSERT_EQ(pages.size(), size_t(frames));
        for (int f = 0; f < frames; ++f) {
            EXPECT_EQ(pages[f].dtype, c.peerType);
            EXPECT_EQ(pages[f].shape, c.samples == 3 ? "5x7x3" : "5x7");
            EXPECT_EQ(pages[f].samples, expected[f]) << "frame " << f;
        }
        EXPECT_FALSE(leftovers());
    }
}

// 8-bit grey through the display range, in integer arithmetic for 16-bit data and in double
// precision for floats; an inverted colour table runs the output from 255 down.
TEST_F(TiffWriter, eightBitThroughDisplayRange)
{
    struct Case {
        int pixelType;
        bool inverted;
        double lo, hi;
        std::vector<double> in;
        std::vector<int> out;
    } cases[] = {
        {2, false, 100, 200, {100, 150, 250, 0}, {0, 127, 255, 0}},
        {2, true, 100, 200, {100, 150, 250, 0}, {255, 128, 0, 255}},
        {3, false, -100, 100, {-100, 0, 100, -32768}, {0, 127, 255, 0}},
        {6, false, 0.5, 1.5, {0.5, 1.0, 1.5, 7.0}, {0, 127, 255, 255}},
        {2, false, 100, 100, {99, 100, 101, 102}, {0, 0, 255, 255}},   // equal ends: hi = lo + 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.pixelType << " inverted " << c.inverted << " lo " << c.lo);
        auto img = makeExportTestImage(c.pixelType, 4, 1, 1, 1);
        ASSERT_TRUE(img);
        for (int i = 0; i < 4; ++i) {
            void* p = img->rawDataPtr(0, 0, 0);
            if (c.pixelType == 6)
                static_cast<float*>(p)[i] = float(c.in[i]);
            else if (c.pixelType == 3)
                static_cast<int16_t*>(p)[i] = int16_t(c.in[i]);
            else
                static_cast<uint16_t*>(p)[i] = uint16_t(c.in[i]);
        }
        img->curDispRecord->dispMin = c.lo;
        img->curDispRecord->dispMax = c.hi;
        img->curDispRecord->inverted = c.inverted;
        const QString file = path("range.tif");
        ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffGray8, 0, 0, 0, 0, false, false), 0);
        const QByteArray b = readAll(file);
        const auto ifds = walkIfds(b);
        const WrittenEntry* strip = findEntry(ifds[0], 273);
        ASSERT_TRUE(strip);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(uint8_t(b[strip->field + i]), c.out[i]) << "pixel " << i;
    }
}

// A display inverted by the user (its range set with the ends crossed) is exported inverted, in
// the first file and in the further channels' files, which take the display range in use; the
// export leaves the image's frame layout as it was (its last frame is no F2 reference plane).
TEST_F(TiffWriter, displayInvertedAfterOpeningIsExportedInverted)
{
    auto img = makeExportTestImage(2, 3, 1, 2, 1);
    ASSERT_TRUE(img);
    const uint16_t values[3] = {100, 150, 250};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            static_cast<uint16_t*>(img->rawDataPtr(0, c, 0))[i] = values[i];
    img->stored.lastF2 = 0;
    vec2<double> crossed(200, 100);
    img->setDispRange(crossed);
    ASSERT_TRUE(img->curDispRecord->inverted);
    const QString file = path("inv.tif");
    const std::vector<QUrl> urls = saveAsTiffFiles(img.get(), fileAt(file), tiffGray8, 0, 0, 0, 0, false, false);
    ASSERT_EQ(urls.size(), 2u);
    for (const QUrl& url : urls) {
        SCOPED_TRACE(url.toLocalFile().toStdString());
        std::vector<PeerPage> pages;
        ASSERT_TRUE(tifffileReadsPages(url.toLocalFile(), &pages));
        ASSERT_EQ(pages.size(), 1u);
        // 255 + (v - 100) x (0 - 255) / 100, clamped.
        EXPECT_EQ(pages[0].dtype, "u1");
        EXPECT_EQ(pages[0].samples, QByteArray("\xff\x80\x00", 3));
    }
    EXPECT_EQ(img->stored.lastF2, 0);
}

// The layout: header chain from offset 4, date texts of 20 bytes outside the entry, the
// sub-second text inside it, a pad byte after odd strips, and ascending tags.
TEST_F(TiffWriter, layoutDatesAndPadding)
{
    auto img = makeExportTestImage(1, 101, 1, 1, 2);
    ASSERT_TRUE(img);
    img->lapseInterval = 1250;   // frame 1 at 1.25 s
    const QString file = path("odd.tif");
    ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffAsStored, 0, 1, 0, 0, false, false), 0);
    const QByteArray b = readAll(file);
    EXPECT_EQ(b.left(4), QByteArray("II*\0", 4));
    std::vector<uint32_t> offsets;
    const auto ifds = walkIfds(b, &offsets);
    ASSERT_EQ(ifds.size(), 2u);
    for (int f = 0; f < 2; ++f) {
        const auto& es = ifds[f];
        EXPECT_EQ(offsets[f] % 2, 0u);
        EXPECT_EQ(findEntry(es, 279)->field, 101u);
        EXPECT_EQ(b[findEntry(es, 273)->field + 101], '\0');
        for (size_t k = 1; k < es.size(); ++k)
            EXPECT_LT(es[k - 1].tag, es[k].tag);
        const WrittenEntry* dt = findEntry(es, 306);
        const WrittenEntry* dto = findEntry(es, 36867);
        const WrittenEntry* sub = findEntry(es, 37521);
        ASSERT_TRUE(dt && dto && sub);
        EXPECT_EQ(dt->count, 20u);
        EXPECT_EQ(dto->count, 20u);
        EXPECT_NE(dt->field, dto->field);
        EXPECT_EQ(b.mid(dt->field, 20), b.mid(dto->field, 20));
        EXPECT_EQ(sub->count, 4u);
        const uint32_t expectSub = f == 0 ? 0x00303030u : 0x00303532u;   // "000", "250"
        EXPECT_EQ(sub->field, expectSub);
        // the date text is the local time of record time + frame time
        std::time_t t = std::time_t(1700000000 + (f == 0 ? 0 : 1));
        std::tm tm{};
        localtime_r(&t, &tm);
        char text[20];
        std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tm);
        EXPECT_EQ(b.mid(dt->field, 20), QByteArray(text, 20));
    }
}

// A two-channel image becomes cell.tif and cell_F2.tif, each holding its own channel.
TEST_F(TiffWriter, furtherChannelsGoToFilesOfTheirOwn)
{
    auto img = makeExportTestImage(2, 6, 4, 2, 2);
    ASSERT_TRUE(img);
    const QString file = path("cell.tif");
    const std::vector<QUrl> urls = saveAsTiffFiles(img.get(), fileAt(file), tiffAsStored, 0, 1, 0, 0, false, false);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].toLocalFile(), file);
    EXPECT_EQ(urls[1].toLocalFile(), path("cell_F2.tif"));
    for (int c = 0; c < 2; ++c) {
        std::vector<PeerPage> pages;
        ASSERT_TRUE(tifffileReadsPages(urls[c].toLocalFile(), &pages));
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[1].samples, storedPlane(*img, 1, c));
    }

    // The RGB display of three 8-bit channels gives one RGB file.
    auto rgb = makeExportTestImage(1, 6, 4, 3, 1);
    ASSERT_TRUE(rgb);
    rgb->dispMode = 8;
    const std::vector<QUrl> one = saveAsTiffFiles(rgb.get(), fileAt(path("rgb.tif")), tiffAsStored, 0, 0, 0, 0, true, false);
    ASSERT_EQ(one.size(), 1u);
    const auto ifds = walkIfds(readAll(path("rgb.tif")));
    ASSERT_EQ(ifds.size(), 1u);
    EXPECT_EQ(findEntry(ifds[0], 277)->field & 0xffff, 3u);
    EXPECT_FALSE(QFile::exists(path("rgb_F2.tif")));
}

// The colour-map page: photometric 3 and a 768-value map that tifffile takes as the palette.
TEST_F(TiffWriter, paletteImageCarriesColorMap)
{
    auto img = makeExportTestImage(1, 5, 3, 1, 1);
    ASSERT_TRUE(img);
    img->curDispRecord->dispMin = 0;
    img->curDispRecord->dispMax = 255;
    const QString file = path("lut.tif");
    ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffGray8Lut, 0, 0, 0, 0, false, false), 0);
    const auto ifds = walkIfds(readAll(file));
    ASSERT_EQ(ifds.size(), 1u);
    EXPECT_EQ(findEntry(ifds[0], 262)->field & 0xffff, 3u);
    EXPECT_EQ(findEntry(ifds[0], 320)->count, 768u);
    std::string out;
    ASSERT_TRUE(runPython("- '" + file.toStdString() + "'",
                          "import sys, tifffile\nwith tifffile.TiffFile(sys.argv[1]) as t:\n"
                          "    m = t.pages[0].colormap\n    print(m.shape, int(m[0][200]), int(m[2][255]))\n",
                          &out));
    EXPECT_EQ(out, "(3, 256) 51400 65535\n");
}

// The ColorMap is the channel's own colour table at 16 bits, or the ramp the display draws; an
// inverted display inverts the values only (the map used to be reversed as well, which undid
// the inversion in every reader).
TEST_F(TiffWriter, colorMapIsTheChannelsTable)
{
    // 16-bit data, written as 8-bit through the display range 0-255.
    auto img = makeExportTestImage(2, 4, 1, 1, 1);
    ASSERT_TRUE(img);
    img->curDispRecord->dispMin = 0;
    img->curDispRecord->dispMax = 255;
    uint16_t red[256], green[256], blue[256];
    for (int i = 0; i < 256; ++i) {
        red[i] = uint16_t(i * 3 + 1);
        green[i] = uint16_t(65535 - i);
        blue[i] = uint16_t(i * 100);
    }
    img->keepOwnColorTable("own", 9001, red, green, blue);
    img->dispLut[0].lutID = 9001;
    static_cast<uint16_t*>(img->rawDataPtr(0, 0, 0))[0] = 10;
    const QString file = path("own.tif");
    std::string out;
    const char* script = "import sys, tifffile\nwith tifffile.TiffFile(sys.argv[1]) as t:\n"
                         "    m = t.pages[0].colormap\n    a = t.pages[0].asarray()\n"
                         "    print(int(m[0][10]), int(m[1][10]), int(m[2][255]), int(a[0, 0]))\n";
    ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffGray8Lut, 0, 0, 0, 0, false, false), 0);
    ASSERT_TRUE(runPython("- '" + file.toStdString() + "'", script, &out));
    EXPECT_EQ(out, "31 65525 25500 10\n");

    out.clear();
    img->curDispRecord->inverted = true;
    ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffGray8Lut, 0, 0, 0, 0, false, false), 0);
    ASSERT_TRUE(runPython("- '" + file.toStdString() + "'", script, &out));
    EXPECT_EQ(out, "31 65525 25500 245\n");

    // Without the table's entries, the ramp of a channel's colour: red for 8007.
    out.clear();
    img->curDispRecord->inverted = false;
    img->dispLut[0].lutID = 8007;
    ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffGray8Lut, 0, 0, 0, 0, false, false), 0);
    ASSERT_TRUE(runPython("- '" + file.toStdString() + "'", script, &out));
    EXPECT_EQ(out, "2570 0 0 10\n");
}

// Failures return their status and leave the old file in place, with no temporary file left.
TEST_F(TiffWriter, failedExportKeepsTheOldFile)
{
    const QString file = path("keep.tif");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    auto img = makeExportTestImage(2, 64, 64, 1, 40);
    ASSERT_TRUE(img);
    EXPECT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), 7, 0, 39, 0, 0, false, false), 270);
    // A ratio display of a frame that has no ratio alone (the background frame in front).
    auto ratio = ratioDisplayImage(3);
    ASSERT_TRUE(ratio);
    ratio->stored.frameLayoutFlags = 4;
    EXPECT_EQ(saveAsTiff(ratio.get(), 0, true, fileAt(file), tiffGray16, 0, 0, 0, 0, false, false), 256);
    EXPECT_EQ(readAll(file), QByteArray("old contents"));

    // A file-size limit makes the writes fail part way through: a short write, not success.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const statusT st = saveAsTiff(img.get(), 0, false, fileAt(file), tiffAsStored, 0, 39, 0, 0, false, false);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(st, 263);
    EXPECT_EQ(readAll(file), QByteArray("old contents"));
    EXPECT_FALSE(leftovers());
    EXPECT_EQ(img->currentFrame, 0);

    // With a file that cannot be created the channel list stays empty.
    EXPECT_TRUE(saveAsTiffFiles(img.get(), fileAt(path("no/such/folder/x.tif")), 0, 0, 0, 0, 0, false, false).empty());
}

// With further packets asked for, every frame of the current packet and of the packets after it
// is written; the image is left on the packet and frame it showed before.
TEST_F(TiffWriter, furtherPacketsAreAppendedAsPages)
{
    const QString native = path("two.dts");
    auto a = makeExportTestImage(2, 6, 4, 1, 2);
    auto b = makeExportTestImage(2, 6, 4, 1, 3);
    ASSERT_TRUE(a && b);
    static_cast<uint16_t*>(b->rawDataPtr(0, 0, 0))[0] = 4242;
    ASSERT_EQ(appendNativeImagePacket(a.get(), fileAt(native)), 0);
    ASSERT_EQ(appendNativeImagePacket(b.get(), fileAt(native)), 0);
    SeqImageOffline im(1);
    PacketLocation loc(QUrl::fromLocalFile(native), 0);
    ASSERT_EQ(openImageDataFile(&im, &loc, false), 0);
    im.selectFrame(1, false);

    const QString file = path("packets.tif");
    ASSERT_EQ(saveAsTiff(&im, 0, false, fileAt(file), tiffAsStored, 1, 1, 1, 0, false, false), 0);
    std::vector<PeerPage> pages;
    ASSERT_TRUE(tifffileReadsPages(file, &pages));
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[0].samples, storedPlane(*a, 0, 0));
    EXPECT_EQ(pages[2].samples, storedPlane(*b, 0, 0));
    EXPECT_EQ(pages[4].samples, storedPlane(*b, 2, 0));
    EXPECT_EQ(im.packetIndex(), 0);
    EXPECT_EQ(im.currentFrame, 1);
    EXPECT_EQ(im.frameCount, 2);
}

// Signed and float pixels written as they are stored say so (SampleFormat): tifffile reads their
// values with their sign, and the program's own reader opens them as the pixel type they had.
TEST_F(TiffWriter, signedAndFloatPixelsAsStoredKeepTheirSampleFormat)
{
    struct Case {
        int pixelType;
        const char* peerType;
    } cases[] = {{BioImage::kPixelS16, "i2"}, {BioImage::kPixelS8, "i1"}, {BioImage::kPixelFloat, "f4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peerType);
        auto img = makeExportTestImage(c.pixelType, 6, 4, 1, 2);
        ASSERT_TRUE(img);
        const QString file = path("signed.tif");
        ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffAsStored, 0, 1, 0, 0, false, false), 0);
        std::vector<PeerPage> pages;
        ASSERT_TRUE(tifffileReadsPages(file, &pages)) << "python3-tifffile is needed";
        ASSERT_EQ(pages.size(), 2u);
        for (int f = 0; f < 2; ++f) {
            EXPECT_EQ(pages[f].dtype, c.peerType);
            EXPECT_EQ(pages[f].samples, storedPlane(*img, f, 0)) << "frame " << f;
        }
        // The first value of each test image is negative: a reader taking it for unsigned wraps it.
        if (c.pixelType == BioImage::kPixelS16) {
            EXPECT_LT(*static_cast<const int16_t*>(img->rawDataPtr(0, 0, 0)), 0);
        }

        BioImageTiff back;
        PacketLocation r;
        r.file = fileAt(file);
        ASSERT_EQ(back.open(&r, nullptr, false, 0), 0);
        EXPECT_EQ(back.pixelType, c.pixelType);
        const size_t bytes = size_t(storedPlane(*img, 0, 0).size());
        ASSERT_NE(back.rawDataPtr(0, 0, 0), nullptr);
        EXPECT_EQ(QByteArray(static_cast<const char*>(back.rawDataPtr(0, 0, 0)), qsizetype(bytes)), storedPlane(*img, 0, 0));
    }
}

// The date and the milliseconds of each page are the frame time rounded to the millisecond:
// frames 1.2 s apart read 0.000, 1.200, 2.400 ... (a truncated fraction gave 1.199 and 2.399),
// and 999.6 ms is the next second.
TEST_F(TiffWriter, subSecondTimeIsRoundedNotTruncated)
{
    const QByteArray savedTz = qgetenv("TZ");
    qputenv("TZ", "UTC");
    tzset();
    struct Case {
        int64_t interval;
        double unitMs;
        std::vector<std::string> expected;   // "seconds.milliseconds" after the record time
    } cases[] = {
        {1200, 1.0, {"20.000", "21.200", "22.400", "23.600", "24.800", "26.000"}},
        {1000, 0.9996, {"20.000", "21.000", "21.999", "22.999", "23.998", "24.998"}},
    };
    for (const Case& c : cases) {
        auto img = makeExportTestImage(1, 3, 2, 1, 6);
        ASSERT_TRUE(img);
        img->lapseInterval = c.interval;
        img->timeUnitMs = c.unitMs;
        const QString file = path("times.tif");
        ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffAsStored, 0, 5, 0, 0, false, false), 0);
        static const std::string script = R"(
import sys, tifffile
with tifffile.TiffFile(sys.argv[1]) as t:
    for p in t.pages:
        print(p.tags[306].value, p.tags[36867].value, p.tags[37521].value)
)";
        std::string out;
        ASSERT_TRUE(runPython("- '" + file.toStdString() + "'", script, &out)) << "python3-tifffile is needed";
        std::vector<std::string> read;
        for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 5)
                continue;
            // 1700000000 is 2023:11:14 22:13:20 UTC.
            EXPECT_EQ(f[0], "2023:11:14");
            EXPECT_EQ(f[1].left(6), "22:13:");
            EXPECT_EQ(f[0] + f[1], f[2] + f[3]) << "DateTime and DateTimeOriginal agree";
            read.push_back((f[1].mid(6) + "." + f[4]).toStdString());
        }
        EXPECT_EQ(read, c.expected) << "interval " << c.interval << " x " << c.unitMs << " ms";
    }
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    tzset();
}

// Saved and opened again where clocks go forward in summer, a frame recorded at 10:00 UTC on
// 1 July keeps its time: the page reads 12:00, Berlin's wall clock then, and the reader takes it
// back to 10:00 UTC. (The reader took the date as standard time, 11:00 UTC, and each save and
// reopen moved a summer recording an hour later.)
TEST_F(TiffWriter, regressionASummerRecordTimeSurvivesASaveAndReopen)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    auto img = makeExportTestImage(1, 3, 2, 1, 1);
    ASSERT_TRUE(img);
    const std::time_t recorded = utcSeconds(2021, 7, 1, 10, 0, 0);
    img->recordTimeSec = uint32_t(recorded);
    const QString file = path("summer.tif");
    ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffAsStored, 0, 1, 0, 0, false, false), 0);
    std::string out;
    ASSERT_TRUE(runPython("- '" + file.toStdString() + "'",
                          "import sys, tifffile\nprint(tifffile.TiffFile(sys.argv[1]).pages[0].tags[306].value)\n", &out))
        << "python3-tifffile is needed";
    EXPECT_EQ(QByteArray::fromStdString(out).trimmed(), "2021:07:01 12:00:00");
    BioImageTiff back;
    PacketLocation r;
    r.file = fileAt(file);
    ASSERT_EQ(back.open(&r, nullptr, false, 0), 0);
    EXPECT_EQ(back.recordTimeSec, uint32_t(recorded));
}

// A z-stack is written whole: a page for every z slice of every frame, the frame's slices in
// order before the next frame's, in every channel's file and in RGB; only the slice shown when
// that is asked for. (Every frame used to be written as its first slice alone.)
TEST_F(TiffWriter, everyZSliceOfEveryFrameIsAPage)
{
    constexpr int W = 5, H = 3, C = 3, F = 2, Z = 4;
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, W, H, C, F, Z, nullptr, nullptr, 0), 0);
    for (int f = 0; f < F; ++f)
        for (int c = 0; c < C; ++c)
            for (int z = 0; z < Z; ++z) {
                auto* p = static_cast<uint16_t*>(img->rawDataPtr(f, c, z));
                ASSERT_NE(p, nullptr);
                for (int i = 0; i < W * H; ++i)
                    p[i] = uint16_t(1000 * f + 100 * c + 10 * z + i);
            }
    img->currentZ = 2;
    auto plane = [&](int f, int c, int z) {
        return QByteArray(static_cast<const char*>(img->rawDataPtr(f, c, z)), W * H * 2);
    };
    const struct Case {
        const char* name;
        int type;
        bool rgb;
        Slices slices;
    } cases[] = {{"grey.tif", tiffGray16, false, Slices::all},
                 {"rgb.tif", tiffRGB16, true, Slices::all},
                 {"shown.tif", tiffGray16, false, Slices::shown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QUrl> urls = saveAsTiffFiles(img.get(), fileAt(path(c.name)), c.type, 0, F - 1, 0, 0, c.rgb,
                                                       false, c.slices);
        ASSERT_EQ(urls.size(), c.rgb ? 1u : size_t(C));
        for (size_t k = 0; k < urls.size(); ++k) {
            std::vector<PeerPage> pages;
            ASSERT_TRUE(tifffileReadsPages(urls[k].toLocalFile(), &pages)) << "python3-tifffile is needed";
            const int perFrame = c.slices == Slices::all ? Z : 1;
            ASSERT_EQ(pages.size(), size_t(F * perFrame));
            for (int f = 0; f < F; ++f)
                for (int s = 0; s < perFrame; ++s) {
                    const int z = c.slices == Slices::all ? s : 2;
                    const PeerPage& page = pages[size_t(f * perFrame + s)];
                    EXPECT_EQ(page.dtype, "u2");
                    if (c.rgb) {
                        const QByteArray planes[3] = {plane(f, 0, z), plane(f, 1, z), plane(f, 2, z)};
                        EXPECT_EQ(page.samples, interleave(planes, 2)) << "frame " << f << " z " << z;
                    } else {
                        EXPECT_EQ(page.samples, plane(f, int(k), z)) << "frame " << f << " z " << z;
                    }
                }
        }
    }
    EXPECT_EQ(img->currentZ, 2);
    EXPECT_FALSE(leftovers());
}


// A script's TIFF of a multi-channel image once held channel 1 alone: every channel of every
// frame goes into the one file, in ImageJ's order, and tifffile reads them apart by the ImageJ
// description, each plane the stored one.
TEST_F(TiffWriter, everyChannelGoesIntoTheOneFileAsAnImageJHyperstack)
{
    auto img = makeExportTestImage(2, 6, 4, 2, 3);
    ASSERT_TRUE(img);
    img->selectFrame(1, false);
    const QString file = path("all.tif");
    ASSERT_EQ(saveAsTiffEveryChannel(img.get(), fileAt(file), tiffAsStored, 0, 2, 0), 0);
    EXPECT_EQ(img->currentFrame, 1);
    std::string out;
    ASSERT_TRUE(runPythonScript(R"(
import sys, base64, tifffile
with tifffile.TiffFile(sys.argv[1]) as t:
    m = t.imagej_metadata or {}
    a = t.series[0].asarray()
    print(m.get('channels'), m.get('frames'), m.get('images'), t.series[0].axes, 'x'.join(map(str, a.shape)))
    for f in range(a.shape[0]):
        for c in range(a.shape[1]):
            print(base64.b64encode(a[f, c].astype('<u2').tobytes()).decode())
)", "", file.toStdString(), &out)) << "python3-tifffile is needed";
    const QStringList lines = QString::fromStdString(out).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 7) << out;
    EXPECT_EQ(lines[0], QStringLiteral("2 3 6 TCYX 3x2x4x6"));
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(QByteArray::fromBase64(lines[1 + f * 2 + c].toLatin1()), storedPlane(*img, f, c)) << f << " " << c;

    // RGB pages take channels 1 to 3: three channels give one RGB page a frame; two are refused.
    auto rgb = makeExportTestImage(1, 6, 4, 3, 2);
    ASSERT_TRUE(rgb);
    ASSERT_EQ(saveAsTiffEveryChannel(rgb.get(), fileAt(path("rgb.tif")), tiffRGB8, 0, 1, 0), 0);
    const auto ifds = walkIfds(readAll(path("rgb.tif")));
    ASSERT_EQ(ifds.size(), 2u);
    EXPECT_EQ(findEntry(ifds[0], 277)->field & 0xffff, 3u);
    EXPECT_EQ(saveAsTiffEveryChannel(img.get(), fileAt(path("two.tif")), tiffRGB16, 0, 2, 0), 270);
    EXPECT_FALSE(QFile::exists(path("two.tif")));
}

// No TIFF export replaces the file a window was read from: the writer refuses it (266, with the
// file named) and the file keeps its bytes.
TEST_F(TiffWriter, theFileAWindowWasReadFromIsNeverReplaced)
{
    const QString source = path("cells.tif");
    writeTextFile(source, "the original");
    OpenSourceT window([source] { return QStringList{source}; });
    auto img = makeExportTestImage(2, 6, 4, 2, 2);
    ASSERT_TRUE(img);
    EXPECT_TRUE(saveAsTiffFiles(img.get(), fileAt(source), tiffAsStored, 0, 1, 0, 0, false, false).empty());
    EXPECT_EQ(saveAsTiffEveryChannel(img.get(), fileAt(source), tiffAsStored, 0, 1, 0), kErrMessage);
    EXPECT_TRUE(currentErrorText().contains(QStringLiteral("\"cells.tif\"")));
    EXPECT_EQ(readAll(source), QByteArray("the original"));
    EXPECT_FALSE(leftovers());
}

// A colour TIFF of the display as drawn was refused (270, "needs the window layer") though the
// image draws itself: each page is now the drawn picture, 8-bit as drawn and 16-bit as c x 257,
// equal to the display's own rendering of that frame, as tifffile reads it.
TEST_F(TiffWriter, colourTiffOfTheDrawnDisplayHoldsTheDrawnPixels)
{
    auto img = makeExportTestImage(1, 6, 4, 3, 2);
    ASSERT_TRUE(img);
    img->dispMode = 8;
    const struct {
        int type;
        const char* name;
        int scale;
    } cases[] = {{tiffRGB8, "drawn8.tif", 1}, {tiffRGB16, "drawn16.tif", 257}};
    for (const auto& c : cases) {
        const QString file = path(c.name);
        ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), c.type, 0, 1, 0, 0, false, false), 0) << c.name;
        std::vector<PeerPage> pages;
        ASSERT_TRUE(tifffileReadsPages(file, &pages)) << "python3-tifffile is needed";
        ASSERT_EQ(pages.size(), 2u);
        for (int f = 0; f < 2; ++f) {
            ASSERT_EQ(img->renderFrame(f, nullptr), 0);
            ASSERT_EQ(img->dispRgb32.count(), 24);
            QByteArray want;
            bool coloured = false;
            for (int i = 0; i < 24; ++i)
                for (int k = 0; k < 3; ++k) {
                    const uint16_t v = uint16_t(((img->dispRgb32.data()[i] >> (16 - 8 * k)) & 0xff) * c.scale);
                    coloured = coloured || v != 0;
                    if (c.scale == 1)
                        want.append(char(v));
                    else
                        want.append(reinterpret_cast<const char*>(&v), 2);
                }
            EXPECT_TRUE(coloured);
            EXPECT_EQ(pages[size_t(f)].samples, want) << c.name << " frame " << f;
            EXPECT_EQ(pages[size_t(f)].shape, "4x6x3") << c.name;
        }
    }
}

// An image shown in a ratio display was exported as its raw channels (a file per channel): every
// road now writes the ratio frames, one file, each pixel F1/F2 of the stored channels, as floats
// or through the ratio display's range into 8 bits.
TEST_F(TiffWriter, aRatioDisplayIsExportedAsItsRatioFrames)
{
    const int frames = 3, n = 24;
    auto img = ratioDisplayImage(frames);
    ASSERT_TRUE(img);
    auto ratioAt = [&](int f, int i) {
        return double(le16(storedPlane(*img, f, 0), 2 * i)) / double(le16(storedPlane(*img, f, 1), 2 * i));
    };
    img->curDispRecord->dispMin = 0.5;
    img->curDispRecord->dispMax = 1.5;
    const struct Case {
        const char* name;
        int type;
        double tolerance;
    } cases[] = {{"ratio32.tif", tiffFloat32, 1e-6}, {"ratio8.tif", tiffGray8, 1.001}};   // 8 bits: truncated
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QUrl> urls = saveAsTiffFiles(img.get(), fileAt(path(c.name)), c.type, 0, frames - 1, 0, 0,
                                                       false, true);
        ASSERT_EQ(urls.size(), 1u) << "the channels' files are not written";
        const auto pages = tifffileFloatPages(urls[0].toLocalFile());
        ASSERT_EQ(pages.size(), size_t(frames)) << "python3-tifffile is needed";
        for (int f = 0; f < frames; ++f) {
            ASSERT_EQ(pages[size_t(f)].size(), size_t(n));
            for (int i = 0; i < n; ++i) {
                const double r = ratioAt(f, i);
                const double want = c.type == tiffFloat32 ? r : std::clamp((r - 0.5) * 255.0, 0.0, 255.0);
                EXPECT_NEAR(pages[size_t(f)][size_t(i)], want, c.tolerance * (c.type == tiffFloat32 ? r : 1.0))
                    << "frame " << f << " pixel " << i;
            }
        }
    }
    EXPECT_FALSE(QFile::exists(path("ratio32_F2.tif")));

    // A script's export and Open in ImageJ take the same ratio pages.
    ASSERT_EQ(saveAsTiffEveryChannel(img.get(), fileAt(path("script.tif")), tiffFloat32, 0, frames - 1, 0), 0);
    const auto scripted = tifffileFloatPages(path("script.tif"));
    ASSERT_EQ(scripted.size(), size_t(frames));
    EXPECT_NEAR(scripted[2][5], ratioAt(2, 5), 1e-6);
}

// A one-channel record with stored F2 frames shown in the Ratio display as F1/F2: frame 0 and/or
// frame 4 hold the second wavelength, 100 + i and 300 + i at pixel i; every other frame holds
// 400 + 7 i + 30 f. With both F2 frames a frame divides by the straight line between them at its
// place (f / 4 of the way), with one by that frame itself.
std::unique_ptr<SeqImageOffline> f2RatioImage(bool firstF2, bool lastF2)
{
    auto img = makeExportTestImage(2, 6, 4, 1, 5);
    if (!img)
        return img;
    for (int f = 0; f < 5; ++f) {
        auto* p = static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0));
        for (int i = 0; i < 24; ++i)
            p[i] = uint16_t((f == 0 && firstF2) ? 100 + i : (f == 4 && lastF2) ? 300 + i : 400 + 7 * i + 30 * f);
    }
    img->stored.firstF2 = firstF2;
    img->stored.lastF2 = lastF2 ? 1 : 0;
    img->ratio.ratioMode = 5;
    if (img->setDispMode(3) != 0)
        return nullptr;
    return img;
}

// The export of every frame of such a record in the Ratio display stopped at its first F2 frame,
// which the display has no ratio for, and wrote no file: each road now writes a page for each
// data frame, F1 over F2 as worked out from the stored values, and none for the F2 frames.
TEST_F(TiffWriter, aRatioDisplayWritesItsDataFramesAndNoPageForItsF2Frames)
{
    const struct Case {
        const char* name;
        bool firstF2, lastF2;
        int firstData, lastData;
    } cases[] = {{"first.tif", true, false, 1, 4}, {"last.tif", false, true, 0, 3}, {"both.tif", true, true, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = f2RatioImage(c.firstF2, c.lastF2);
        ASSERT_TRUE(img);
        auto want = [&](int f, int i) {
            const double f2 = c.firstF2 && c.lastF2 ? 100.0 + i + 200.0 * f / 4.0 : c.firstF2 ? 100.0 + i : 300.0 + i;
            return (400.0 + 7 * i + 30 * f) / f2;
        };
        img->selectFrame(2, false);
        const std::vector<QUrl> urls = saveAsTiffFiles(img.get(), fileAt(path(c.name)), tiffFloat32, 0, 4, 0, 0, false, true);
        ASSERT_EQ(urls.size(), 1u) << "the export stopped at an F2 frame";
        EXPECT_EQ(img->currentFrame, 2);
        const QString script = path((std::string("script-") + c.name).c_str());
        ASSERT_EQ(saveAsTiffEveryChannel(img.get(), fileAt(script), tiffFloat32, 0, 4, 0), 0);
        for (const QString& file : {urls[0].toLocalFile(), script}) {
            SCOPED_TRACE(file.toStdString());
            const auto pages = tifffileFloatPages(file);
            ASSERT_EQ(pages.size(), size_t(c.lastData - c.firstData + 1)) << "python3-tifffile is needed";
            for (int f = c.firstData; f <= c.lastData; ++f) {
                const std::vector<float>& page = pages[size_t(f - c.firstData)];
                ASSERT_EQ(page.size(), 24u);
                for (int i = 0; i < 24; ++i)
                    EXPECT_NEAR(page[size_t(i)], want(f, i), 1e-5 * want(f, i)) << "frame " << f << " pixel " << i;
            }
        }
    }

    // A range of an F2 frame alone has no ratio frame to write: refused, and the old file kept.
    auto img = f2RatioImage(true, true);
    ASSERT_TRUE(img);
    const QString file = path("f2only.tif");
    writeTextFile(file, "old contents");
    EXPECT_EQ(saveAsTiff(img.get(), 0, true, fileAt(file), tiffFloat32, 4, 4, 0, 0, false, true), 256);
    EXPECT_EQ(saveAsTiffEveryChannel(img.get(), fileAt(file), tiffFloat32, 0, 0, 0), 256);
    EXPECT_EQ(readAll(file), QByteArray("old contents"));
    EXPECT_FALSE(leftovers());

    // The channel display of the same record writes every stored frame, F2 frames included.
    ASSERT_EQ(img->setDispMode(0), 0);
    ASSERT_EQ(saveAsTiffFiles(img.get(), fileAt(path("raw.tif")), tiffFloat32, 0, 4, 0, 0, false, true).size(), 1u);
    EXPECT_EQ(tifffileFloatPages(path("raw.tif")).size(), 5u);
}

// The corrected-frames switch was ignored: the corrections were always applied and frames the
// display averages were never averaged. Off, each page is the stored data; on, the corrected
// planes (here the maximum of two z slices) and the mean of the frames the display averages.
TEST_F(TiffWriter, theCorrectedFramesSwitchChoosesStoredOrCorrectedAndCombinedFrames)
{
    constexpr int W = 4, H = 2, F = 3, Z = 2, N = W * H;
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, W, H, 1, F, Z, nullptr, nullptr, 0), 0);
    auto value = [](int f, int z, int i) { return double((i * 7 + f * 3 + z * 11) % 17 * 100); };
    for (int f = 0; f < F; ++f)
        for (int z = 0; z < Z; ++z)
            for (int i = 0; i < N; ++i)
                static_cast<uint16_t*>(img->rawDataPtr(f, 0, z))[i] = uint16_t(value(f, z, i));
    const struct Case {
        const char* name;
        bool corrected, zMax;
        int averaged;
        std::function<double(int f, int z, int i)> expect;
    } cases[] = {
        {"stored under a z batch", false, true, 1, value},
        {"z batch maximum", true, true, 1,
         [&](int f, int z, int i) { return z + 1 < Z ? std::max(value(f, z, i), value(f, z + 1, i)) : value(f, z, i); }},
        {"stored under display averaging", false, false, 2, value},
        {"display averaging", true, false, 2,
         [&](int f, int z, int i) { return f + 1 < F ? (value(f, z, i) + value(f + 1, z, i)) / 2 : value(f, z, i); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        img->correction.zBatchMax = c.zMax;
        img->correction.zBatchN = c.zMax ? 2 : 1;
        img->stored.averageDispN = c.averaged;
        const QString file = path("corrected.tif");
        ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffFloat32, 0, F - 1, 0, 0, false, c.corrected), 0);
        const auto pages = tifffileFloatPages(file);
        ASSERT_EQ(pages.size(), size_t(F * Z)) << "python3-tifffile is needed";
        for (int f = 0; f < F; ++f)
            for (int z = 0; z < Z; ++z)
                for (int i = 0; i < N; ++i)
                    EXPECT_FLOAT_EQ(pages[size_t(f * Z + z)][size_t(i)], float(c.expect(f, z, i)))
                        << "frame " << f << " z " << z << " pixel " << i;
    }
    img->correction.zBatchN = 1;
    img->stored.averageDispN = 1;
}

// A z-stack's pages were a plain run of slices after slices, which ImageJ, tifffile and the
// program's own reader took for that many frames: the first page now names the slices and
// frames as ImageJ does, and all three read the stack back as it is.
TEST_F(TiffWriter, aZStackReadsBackAsSlicesOfFrames)
{
    constexpr int W = 5, H = 3, F = 3, Z = 4;
    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, W, H, 1, F, Z, nullptr, nullptr, 0), 0);
    for (int f = 0; f < F; ++f)
        for (int z = 0; z < Z; ++z)
            for (int i = 0; i < W * H; ++i)
                static_cast<uint16_t*>(img->rawDataPtr(f, 0, z))[i] = uint16_t(1000 * f + 10 * z + i);
    const QString file = path("stack.tif");
    ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(file), tiffAsStored, 0, F - 1, 0, 0, false, false), 0);
    std::string out;
    ASSERT_TRUE(runPythonScript(R"(
import sys, tifffile
with tifffile.TiffFile(sys.argv[1]) as t:
    m = t.imagej_metadata or {}
    a = t.series[0].asarray()
    print(m.get('slices'), m.get('frames'), m.get('images'), t.series[0].axes, 'x'.join(map(str, a.shape)), int(a[2, 1, 0, 3]))
)", "", file.toStdString(), &out)) << "python3-tifffile is needed";
    EXPECT_EQ(out, "4 3 12 TZYX 3x4x3x5 2013\n");

    BioImageTiffMultiFrame back;
    const double asOffered = 0;
    ASSERT_EQ(back.openFrames(fileAt(file), nullptr, false, &asOffered, nullptr, nullptr), 0);
    EXPECT_EQ(back.zCount, Z);
    EXPECT_EQ(back.frameCount, F);
    ASSERT_NE(back.rawDataPtr(2, 0, 1), nullptr);
    EXPECT_EQ(static_cast<const uint16_t*>(back.rawDataPtr(2, 0, 1))[3], 2013);

    // One slice per frame (the slice shown) carries no description: the pages are the frames.
    img->currentZ = 1;
    ASSERT_EQ(saveAsTiff(img.get(), 0, false, fileAt(path("shown.tif")), tiffAsStored, 0, F - 1, 0, 0, false, false,
                         Slices::shown),
              0);
    const auto ifds = walkIfds(readAll(path("shown.tif")));
    ASSERT_EQ(ifds.size(), size_t(F));
    EXPECT_EQ(findEntry(ifds[0], 270), nullptr);
}

// Regression: a frame read out as one sub-region smaller than the frame (a camera's sub-array)
// was kept in planes of the whole frame's size: the data file held frame-sized planes (so a file
// whose planes hold the sub-array alone was read with its planes cut at the wrong places) while
// the TIFF pages took the sub-array's size. Planes now hold the sub-array's pixels in every road.
TEST_F(TiffWriter, regressionACameraSubArrayIsStoredReadAndExportedAtItsOwnSize)
{
    const bool compressed = BioImage::compressOnSaveSetting;
    BioImage::compressOnSaveSetting = false;
    struct Restore {
        bool v;
        ~Restore() { BioImage::compressOnSaveSetting = v; }
    } restore{compressed};
    // 8 x 6 frames of 8-bit pixels, two channels, two frames, read out from (2, 1) over 4 x 3.
    const int frames = 2, channels = 2;
    auto make = [&](bool subArray) {
        auto img = std::make_unique<SeqImageOffline>(1);
        EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 8, 6, channels, frames, 1, nullptr, nullptr, 0), 0);
        if (subArray) {
            img->subRects.assign(1, rectT<int>(2, 1, 4, 3));
            EXPECT_EQ(img->clearData(), 0);
            img->setDataLoaded(true);
        }
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c) {
                auto* p = static_cast<uint8_t*>(img->rawDataPtr(f, c, 0));
                for (int64_t i = 0; p && i < img->pixelsPerFrame(); ++i)
                    p[i] = uint8_t(f * 50 + c * 20 + i);
            }
        img->recordTimeSec = 1700000000;
        return img;
    };
    auto sub = make(true);
    auto whole = make(false);
    ASSERT_EQ(sub->planeBytes(), 12u);

    // The data file: each plane holds the sub-array's 12 pixels, 36 fewer than a whole frame's.
    ASSERT_EQ(appendNativeImagePacket(sub.get(), fileAt(path("sub.dts"))), 0);
    ASSERT_EQ(appendNativeImagePacket(whole.get(), fileAt(path("whole.dts"))), 0);
    EXPECT_EQ(readAll(path("whole.dts")).size() - readAll(path("sub.dts")).size(), (48 - 12) * channels * frames);
    SeqImageOffline back(1);
    PacketLocation at(QUrl::fromLocalFile(path("sub.dts")), 0);
    ASSERT_EQ(openImageDataFile(&back, &at, false), 0);
    EXPECT_EQ(back.pixelsPerFrame(), 12);
    const rectT<int> r = back.subregionRect(0);
    EXPECT_EQ(std::vector<int>({r.o.x, r.o.y, r.s.x, r.s.y}), std::vector<int>({2, 1, 4, 3}));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(storedPlane(back, f, c), storedPlane(*sub, f, c)) << f << " " << c;

    // The TIFF pages are 4 x 3 and hold each frame's sub-array.
    const QString file = path("sub.tif");
    ASSERT_EQ(saveAsTiff(sub.get(), 0, false, fileAt(file), tiffAsStored, 0, 100, 0, 0x5156524e, false, false), 0);
    std::vector<PeerPage> pages;
    ASSERT_TRUE(tifffileReadsPages(file, &pages)) << "python3-tifffile is needed";
    ASSERT_EQ(pages.size(), size_t(frames));
    for (int f = 0; f < frames; ++f) {
        EXPECT_EQ(pages[size_t(f)].shape, "3x4");
        EXPECT_EQ(pages[size_t(f)].samples, storedPlane(*sub, f, 0)) << f;
    }
}
