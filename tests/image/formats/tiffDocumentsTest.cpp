// The TIFF image documents: single files page by page, multi-page sequences, numbered series,
// STK plane records, acquisition records, colour maps and FluoView files.

#include "image/formats/BioImageTiff.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "ephys/data/PacketLocation.h"
#include "image/formats/Tiff.h"
#include "tests/support/damagedInputs.h"
#include "tests/image/formats/fluoviewTestFiles.h"
#include "tests/image/formats/tiffTestFiles.h"
#include "tests/support/pythonPeer.h"
#include "tests/support/timeZone.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tifftest;

namespace {

QString documentSample(const char* name) { return QString(QV_SAMPLES_DIR) + "/" + name; }

PacketLocation documentRequestFor(const QString& path)
{
    PacketLocation r;
    r.file = fileT(QUrl::fromLocalFile(path));
    return r;
}

Page grey8(int w, int h, const std::string& pixels, std::vector<Entry> more = {})
{
    Page p;
    p.entries = {shortTag(256, {uint32_t(w)}), shortTag(257, {uint32_t(h)}), shortTag(258, {8}), shortTag(262, {1})};
    for (Entry& e : more)
        p.entries.push_back(e);
    p.strips = {pixels};
    return p;
}

std::string filled(size_t n, char v) { return std::string(n, v); }

// The planes of page `page` as the reader decodes them (one plane of `bytes`).
std::vector<uint8_t> decodedPlane(const QString& path, int page, size_t bytes)
{
    Tiff t;
    std::vector<uint8_t> out(bytes);
    if (t.openFile(fileT(QUrl::fromLocalFile(path))) != 0)
        return {};
    for (int k = 1; k <= page; ++k)
        t.seekIFD(k);
    t.seekIFD(page);
    t.readStrips(page, out.data(), nullptr, nullptr, bytes);
    return out;
}

struct TempFolder {
    QTemporaryDir dir;
    QString write(const QString& name, const QByteArray& bytes) { return writeFile(dir.path(), name, bytes); }
};

} // namespace

TEST(TiffDocuments, singleSixteenBitFile)
{
    const QString path = documentSample("tiff/pillow_16bit.cropped.tif");
    BioImageTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
    EXPECT_EQ(img.formatCode, 2u);
    EXPECT_FALSE(img.isElopFormatFile_);
    EXPECT_EQ(img.pixelType, BioImage::kPixelU16);
    EXPECT_EQ(img.chanN, 1);
    EXPECT_EQ(img.frameCount, 1);
    EXPECT_EQ(img.pixelsPerFrame(), 64 * 64);
    EXPECT_TRUE(img.dataLoaded);
    EXPECT_EQ(img.selectedLut, 8000);
    EXPECT_EQ(img.formatName().left(11), "TIFF format");
    EXPECT_EQ(img.dataIDString(), "pillow_16b");
    const std::vector<uint8_t> expected = decodedPlane(path, 0, 64 * 64 * 2);
    ASSERT_EQ(std::memcmp(img.rawDataPtr(0, 0, 0), expected.data(), expected.size()), 0);
    // The display range is that of the frame.
    const auto* v = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, 0));
    EXPECT_EQ(img.curDispRecord->dispMin, *std::min_element(v, v + 64 * 64));
    EXPECT_EQ(img.curDispRecord->dispMax, *std::max_element(v, v + 64 * 64));
    EXPECT_EQ(img.packetCount(), 1);
    EXPECT_EQ(img.packetCount(), 1);
    EXPECT_EQ(img.windowRect.s.x, 64);
}

TEST(TiffDocuments, bothByteOrdersGiveTheSamePixels)
{
    BioImageTiff le, be;
    PacketLocation a = documentRequestFor(documentSample("tiff/pillow_16bit.cropped.tif"));
    PacketLocation b = documentRequestFor(documentSample("tiff/pillow_16bit.MM.cropped.tif"));
    ASSERT_EQ(le.open(&a, nullptr, false, 0), 0);
    ASSERT_EQ(be.open(&b, nullptr, false, 0), 0);
    EXPECT_EQ(std::memcmp(le.rawDataPtr(0, 0, 0), be.rawDataPtr(0, 0, 0), 64 * 64 * 2), 0);
}

TEST(TiffDocuments, rgbFileOpensInRgbModeWithChannelTables)
{
    BioImageTiff img;
    PacketLocation r = documentRequestFor(documentSample("tiff/pillow_hopper_lzw.tif"));
    ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
    EXPECT_EQ(img.pixelType, BioImage::kPixelU8);
    EXPECT_EQ(img.chanN, 3);
    EXPECT_EQ(img.dispMode, 8);
    EXPECT_EQ(img.channelLut, (std::vector<int>{8007, 8005, 8008}));
    EXPECT_EQ(img.selectedLut, 8007);
    const auto* red = static_cast<const uint8_t*>(img.rawDataPtr(0, 0, 0));
    const auto* green = static_cast<const uint8_t*>(img.rawDataPtr(0, 1, 0));
    const auto* blue = static_cast<const uint8_t*>(img.rawDataPtr(0, 2, 0));
    // The first two pixels as Pillow and tifffile read them.
    EXPECT_EQ(red[0], 20);
    EXPECT_EQ(green[0], 21);
    EXPECT_EQ(blue[0], 67);
    EXPECT_EQ(red[1], 17);
    EXPECT_EQ(green[1], 18);
    EXPECT_EQ(blue[1], 62);
    EXPECT_EQ(img.formatName(), "TIFF format");
}

TEST(TiffDocuments, floatFileKeepsItsValues)
{
    BioImageTiff img;
    PacketLocation r = documentRequestFor(documentSample("tiff/pillow_10ct_32bit_128.tiff"));
    ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
    EXPECT_EQ(img.pixelType, BioImage::kPixelFloat);
    const std::vector<uint8_t> expected = decodedPlane(documentSample("tiff/pillow_10ct_32bit_128.tiff"), 0, 128 * 128 * 4);
    EXPECT_EQ(std::memcmp(img.rawDataPtr(0, 0, 0), expected.data(), expected.size()), 0);
}

// A float image (heights in micrometres) opens showing its values: the display range is the
// smallest and largest value of the data, not a type's full range.
TEST(TiffDocuments, floatFileOpensInTheRangeOfItsValues)
{
    const float heights[6] = {0.5f, 1.25f, 3.3f, 2.0f, 0.75f, 1.0f};
    std::string bytes(reinterpret_cast<const char*>(heights), sizeof heights);
    Page p;
    p.entries = {shortTag(256, {3}), shortTag(257, {2}), shortTag(258, {32}), shortTag(262, {1}), shortTag(339, {3})};
    p.strips = {bytes};
    TempFolder tmp;
    const QString path = tmp.write("heights.tif", Writer(false).build({p}));
    BioImageTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
    ASSERT_EQ(img.pixelType, BioImage::kPixelFloat);
    EXPECT_DOUBLE_EQ(img.curDispRecord->dispMin, double(0.5f));
    EXPECT_DOUBLE_EQ(img.curDispRecord->dispMax, double(3.3f));
}

// The colour-table bar of a TIFF opened without parameter file spans the values of its first
// frame, as its display range does: a single image, and a multi-page file read as a time lapse
// and as a z-stack (pixels 'a' ... 'f', 97 to 102; the first frame holds 'a', 'b' or the stack).
TEST(TiffDocuments, theColourTableBarSpansTheFirstFramesValues)
{
    TempFolder tmp;
    const QString one = tmp.write("one.tif", Writer(false).build({grey8(3, 1, "dbe")}));
    const QString pages = tmp.write("pages.tif", Writer(false).build({grey8(2, 1, "ba"), grey8(2, 1, "fc")}));
    const double interval = 0.5, z = 0.5;
    struct Case {
        const char* name;
        QString path;
        int kind;   // 0 single image, 1 time lapse, 2 z-stack
        double lo, hi;
    } cases[] = {{"single", one, 0, 98, 101}, {"time lapse", pages, 1, 97, 98}, {"z-stack", pages, 2, 97, 98}};
    for (const Case& c : cases) {
        std::unique_ptr<TiffImageDocument> img;
        if (c.kind == 0) {
            auto single = std::make_unique<BioImageTiff>();
            PacketLocation r = documentRequestFor(c.path);
            ASSERT_EQ(single->open(&r, nullptr, false, 0), 0) << c.name;
            img = std::move(single);
        } else {
            auto multi = std::make_unique<BioImageTiffMultiFrame>();
            ASSERT_EQ(multi->openFrames(fileT{QUrl::fromLocalFile(c.path)}, nullptr, false, c.kind == 1 ? &interval : nullptr,
                                        c.kind == 2 ? &z : nullptr, nullptr),
                      0)
                << c.name;
            img = std::move(multi);
        }
        const DispLutRecord& rec = *img->curDispRecord;
        EXPECT_DOUBLE_EQ(rec.dispMin, c.lo) << c.name;
        EXPECT_DOUBLE_EQ(rec.dispMax, c.hi) << c.name;
        EXPECT_DOUBLE_EQ(rec.lutMin, c.lo) << c.name;
        EXPECT_DOUBLE_EQ(rec.lutMax, c.hi) << c.name;
    }
}

TEST(TiffDocuments, pixelTypesTheDocumentsRefuse)
{
    TempFolder tmp;
    struct Case {
        const char* name;
        Page page;
        const char* message;
    } cases[] = {
        {"24 bits one sample", [] {
             Page p = grey8(2, 1, filled(6, 1));
             p.entries[2] = shortTag(258, {24});
             return p;
         }(), "Unsupported TIFF format: 24 byts pixel data"},
        {"32-bit integers", [] {
             Page p = grey8(2, 1, filled(8, 1));
             p.entries[2] = shortTag(258, {32});
             return p;
         }(), "Unsupported TIFF format: 32 byts pixel data"},
    };
    for (const Case& c : cases) {
        const QString path = tmp.write(QString(c.name) + ".tif", Writer(false).build({c.page}));
        BioImageTiff img;
        PacketLocation r = documentRequestFor(path);
        EXPECT_EQ(img.open(&r, nullptr, false, 0), kErrMessage) << c.name;
        EXPECT_EQ(currentErrorText(), c.message) << c.name;
        EXPECT_FALSE(img.windowOpen);
    }
    // Samples of other programs: 1-bit pages and 64-bit floats.
    struct SampleCase {
        const char* file;
        const char* message;
    } samples[] = {{"tiff/pillow_multipage.tiff", "Unsupported TIFF format: 1 byts pixel data"},
                   {"tiff/imageio_multipage_rgb_float64.tif", "Unsupported TIFF format: 64 byts pixel data"}};
    for (const SampleCase& c : samples) {
        BioImageTiff img;
        PacketLocation r = documentRequestFor(documentSample(c.file));
        EXPECT_EQ(img.open(&r, nullptr, false, 0), kErrMessage) << c.file;
        EXPECT_EQ(currentErrorText(), c.message) << c.file;
    }
}

TEST(TiffDocuments, damagedFilesGiveTheirStatus)
{
    QFile f(documentSample("tiff/pillow_hopper_lzw.tif"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    TempFolder tmp;
    struct Case {
        qsizetype length;
        statusT expected;
    } cases[] = {{0, kErrFileIO}, {7, kErrFileIO}};
    for (const Case& c : cases) {
        const QString path = tmp.write(QString("cut%1.tif").arg(c.length), whole.left(c.length));
        BioImageTiff img;
        PacketLocation r = documentRequestFor(path);
        EXPECT_EQ(img.open(&r, nullptr, false, 0), c.expected) << c.length;
    }
    // Cut inside the pixel data: the header reads, the strips are short.
    const QString path = tmp.write("half.tif", whole.left(whole.size() / 2));
    BioImageTiff img;
    PacketLocation r = documentRequestFor(path);
    EXPECT_NE(img.open(&r, nullptr, false, 0), 0);
    // Not a TIFF at all.
    BioImageTiff pcx;
    PacketLocation p = documentRequestFor(documentSample("pcx/pillow_pil184.pcx"));
    EXPECT_EQ(pcx.open(&p, nullptr, false, 0), kErrGeneral);
}

TEST(TiffDocuments, pagesAreBrowsedOneByOne)
{
    const QString path = documentSample("tiff/ijtiff_2ch_ij_hyperstack.tif");
    BioImageTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
    EXPECT_EQ(img.packetCount(), 10);
    EXPECT_EQ(img.packetCount(), 10);
    EXPECT_EQ(img.packetIndex(), 0);
    ASSERT_EQ(img.goToPacket(9, false), 0);
    EXPECT_EQ(img.packetIndex(), 9);
    EXPECT_EQ(std::memcmp(img.rawDataPtr(0, 0, 0), decodedPlane(path, 9, 90).data(), 90), 0);
    ASSERT_EQ(img.stepPacket(false, false), 0);
    EXPECT_EQ(img.packetIndex(), 8);
    EXPECT_EQ(std::memcmp(img.rawDataPtr(0, 0, 0), decodedPlane(path, 8, 90).data(), 90), 0);
    EXPECT_NE(img.goToPacket(10, false), 0);
    EXPECT_NE(img.goToPacket(-1, false), 0);
}

TEST(TiffDocuments, paletteFileGetsItsColourMap)
{
    BioImageTiff img;
    PacketLocation r = documentRequestFor(documentSample("tiff/ijtiff_Rlogo-banana-red_ij_slices.tif"));
    ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
    ASSERT_EQ(img.ownColorTables.size(), 1u);
    EXPECT_EQ(img.ownColorTables[0].name, "tiff lut");
    EXPECT_EQ(img.ownColorTables[0].index, -1);
    EXPECT_EQ(img.selectedLut, -1);
    // As tifffile reads the map: red of entries 255 and 100, all of entry 0.
    EXPECT_EQ(img.ownColorTables[0].red[255], 65280);
    EXPECT_EQ(img.ownColorTables[0].red[100], 25600);
    EXPECT_EQ(img.ownColorTables[0].red[0], 0);
    EXPECT_EQ(img.ownColorTables[0].green[255], 0);
    EXPECT_EQ(img.ownColorTables[0].blue[255], 0);
    BioImageTiff grey;
    PacketLocation g = documentRequestFor(documentSample("tiff/pillow_16bit.cropped.tif"));
    ASSERT_EQ(grey.open(&g, nullptr, false, 0), 0);
    EXPECT_EQ(grey.loadColorMap(), kErrNotSupported);
}

TEST(TiffDocuments, stkPlaneRecordsGiveFramesAndTimes)
{
    TempFolder tmp;
    for (bool be : {false, true}) {
        const uint32_t day = 2459278;   // 4 March 2021
        const QByteArray b2 = stkFile(be, {{day, 3600000}, {day, 3600500}, {day + 1, 1000}});
        const QString path = tmp.write(be ? "be.stk" : "le.stk", b2);
        BioImageTiff img;
        PacketLocation r = documentRequestFor(path);
        ASSERT_EQ(img.open(&r, nullptr, false, 0), 0) << be;
        EXPECT_EQ(img.frameCount, 3) << be;
        for (int k = 0; k < 3; ++k) {
            const auto* v = static_cast<const uint16_t*>(img.rawDataPtr(k, 0, 0));
            EXPECT_EQ(v[0], 100 * k) << be;
            EXPECT_EQ(v[3], 100 * k + 3) << be;
        }
        ASSERT_NE(img.frameTimeStamp(2), nullptr);
        EXPECT_EQ(*img.frameTimeStamp(0), 0u);
        EXPECT_EQ(*img.frameTimeStamp(1), 500u);
        EXPECT_EQ(*img.frameTimeStamp(2), 86400000u + 1000u - 3600000u);
        std::tm tm{};
        tm.tm_year = 121;
        tm.tm_mon = 2;
        tm.tm_mday = 4;
        tm.tm_hour = 1;
        EXPECT_EQ(img.recordTimeSec, uint32_t(std::mktime(&tm))) << be;
        // Probe mode reads only the first plane.
        BioImageTiff probe;
        PacketLocation pr = documentRequestFor(path);
        ASSERT_EQ(probe.open(&pr, nullptr, false, 1), 0);
        EXPECT_EQ(static_cast<const uint16_t*>(probe.rawDataPtr(0, 0, 0))[1], 1);
        EXPECT_EQ(static_cast<const uint16_t*>(probe.rawDataPtr(2, 0, 0))[1], 0);
    }
}

// A plane whose record dates it before the first plane (a clock set back, a damaged record)
// starts with the first rather than wrapping round to a time 49 days later.
TEST(TiffDocuments, RegressionAnStkPlaneDatedBeforeTheFirstIsKeptAtItsStart)
{
    TempFolder tmp;
    const uint32_t day = 2459278;
    const QString path = tmp.write(
        "earlier.stk", stkFile(false, {{day, 3600000}, {day, 3599000}, {day - 1, 3600000}, {day, 3602000}}));
    BioImageTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
    ASSERT_EQ(img.frameCount, 4);
    ASSERT_NE(img.frameTimeStamp(3), nullptr);
    EXPECT_EQ(*img.frameTimeStamp(1), 0u);
    EXPECT_EQ(*img.frameTimeStamp(2), 0u);
    EXPECT_EQ(*img.frameTimeStamp(3), 2000u);
}

// A plane recorded at noon on a summer day shows noon where clocks are put forward in summer:
// the record's wall-clock time was taken as standard time, an hour early, and so shown at 13:00.
TEST(TiffDocuments, RegressionAnStkRecordTimeInSummerTimeIsItsWallClockTime)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    TempFolder tmp;
    const uint32_t summerDay = 2459397;   // 1 July 2021
    const QString path =
        tmp.write("summer.stk", stkFile(false, {{summerDay, 12 * 3600000}, {summerDay, 12 * 3600000 + 500}}));
    BioImageTiff img;
    PacketLocation r = documentRequestFor(path);
    const statusT st = img.open(&r, nullptr, false, 0);
    const std::time_t when = std::time_t(img.recordTimeSec);
    std::tm local{};
    localtime_r(&when, &local);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(local.tm_year, 121);
    EXPECT_EQ(local.tm_mon, 6);
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(local.tm_hour, 12);
    EXPECT_EQ(local.tm_min, 0);
}

TEST(TiffDocuments, stkPlaneCountBeyondTheFileIsRefusedBeforeAllocating)
{
    TempFolder tmp;
    Page p = grey8(4, 4, filled(16, 7), {Entry{33629, 5, {}, std::string(), 100000000}});
    const QString path = tmp.write("huge.stk", Writer(false).build({p}));
    BioImageTiff img;
    PacketLocation r = documentRequestFor(path);
    EXPECT_EQ(img.open(&r, nullptr, false, 0), kErrFileIO);
}

TEST(TiffDocuments, acquisitionRecordDescribesTheFile)
{
    auto record = [](size_t size, bool bit5) {
        std::string v(size, '\0');
        auto f32 = [&](size_t at, float x) { std::memcpy(&v[at], &x, 4); };
        auto u16 = [&](size_t at, uint16_t x) { v[at] = char(x & 0xff); v[at + 1] = char(x >> 8); };
        if (size < 416)
            return v;
        u16(4, bit5 ? 32 : 0);
        v[27] = 2;
        f32(32, 0.5f);
        f32(36, 0.25f);
        f32(40, 1.5f);
        for (int k = 0; k < 2; ++k) {
            const size_t c = 64 + 64 * size_t(k);
            v[c] = char(k == 0 ? 4 : 8);
            v[c + 1] = 3;
            v[c + 2] = 2;
            u16(c + 14, 4);
            u16(c + 16, 100);
            u16(c + 18, 50);
            u16(c + 32, 2);
            f32(c + 48, 40.0f);
            f32(c + 52, 1.3f);
        }
        const uint32_t t = 3600;
        std::memcpy(&v[320], &t, 4);
        f32(330, 2.25f);
        return v;
    };
    TempFolder tmp;
    struct Case {
        const char* name;
        size_t size;
        bool bit5;
        const char* text;
        float pixelSize;
        double interval;
    } cases[] = {
        {"415 bytes", 415, false, "TIFF format", 0.0f, 0},   // no record: not calibrated
        {"without bit 5", 416, false,
         "TIFF format scantime 2.25sec chan[1]: convFluor pinhole=3 emitFilt=2 averageN=4 contrast=100 brightness=50 "
         "zoom=2 obj=40X(NA1.30) chan[2]: LSMtrans pinhole=3 emitFilt=2 averageN=4 contrast=100 brightness=50 zoom=2 "
         "obj=40X(NA1.30)",
         0.5f, 0},
        {"with bit 5", 416, true, nullptr, 0.25f, 1.5},
    };
    for (const Case& c : cases) {
        const QString path = tmp.write(QString(c.name) + ".tif",
                                       Writer(false).build({grey8(2, 1, "ab", {bytesTag(34412, record(c.size, c.bit5), 1)})}));
        BioImageTiffMultifile img;   // any TIFF document reads the header the same way
        ASSERT_EQ(img.tiff.openFile(fileT(QUrl::fromLocalFile(path))), 0);
        double interval = -1;
        ASSERT_EQ(img.readHeader(&interval), 0) << c.name;
        if (c.text) {
            EXPECT_EQ(img.formatName(), c.text) << c.name;
        }
        EXPECT_FLOAT_EQ(img.pixelSizeUm, c.pixelSize) << c.name;
        EXPECT_DOUBLE_EQ(interval, c.interval) << c.name;
        if (c.size >= 416) {
            std::tm tm{};
            tm.tm_year = 70;
            tm.tm_mday = 1;
            EXPECT_EQ(img.recordTimeSec, uint32_t(std::mktime(&tm) + 3600)) << c.name;
        }
    }
}

// The scanner's acquisition record calibrates the image: a resolution tag beside it (often the
// 72 dots per inch that writers put in every file) does not replace the record's pixel size.
TEST(TiffDocuments, RegressionTheAcquisitionRecordsPixelSizeStandsOverTheResolutionTag)
{
    std::string record(416, '\0');
    const float recorded = 0.25f;
    std::memcpy(&record[32], &recorded, 4);   // flag bit 5 clear: the first pixel-size field
    std::string seventyTwo(8, '\0');
    const uint32_t rational[2] = {72, 1};
    std::memcpy(&seventyTwo[0], rational, 8);   // the writer is little-endian, as this host
    const Entry resolution{282, 5, {}, seventyTwo, 1};
    const Entry inch = shortTag(296, {2});
    struct Case {
        const char* name;
        bool withRecord;
        bool stack;
        float pixelSize;
    } const cases[] = {
        {"single image with the record", true, false, 0.25f},
        {"two-page time lapse with the record", true, true, 0.25f},
        {"single image without the record", false, false, float(25400.0 / 72.0)},
        {"two-page time lapse without the record", false, true, float(25400.0 / 72.0)},
    };
    TempFolder tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> tags = {resolution, inch};
        if (c.withRecord)
            tags.push_back(bytesTag(34412, record, 1));
        std::vector<Page> pages = {grey8(2, 1, "ab", tags)};
        if (c.stack)
            pages.push_back(grey8(2, 1, "cd", tags));
        const QString path = tmp.write(QString::fromLatin1(c.name) + ".tif", Writer(false).build(pages));
        if (c.stack) {
            BioImageTiffMultiFrame img;
            const double interval = 1;
            ASSERT_EQ(img.openFrames(fileT(QUrl::fromLocalFile(path)), nullptr, false, &interval, nullptr, nullptr), 0);
            EXPECT_EQ(img.frameCount, 2);
            EXPECT_FLOAT_EQ(img.pixelSizeUm, c.pixelSize);
        } else {
            BioImageTiff img;
            PacketLocation r = documentRequestFor(path);
            ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
            EXPECT_FLOAT_EQ(img.pixelSizeUm, c.pixelSize);
        }
    }
}

TEST(TiffDocuments, lsmInformationBlockIsNotTakenForAnAcquisitionRecord)
{
    BioImageTiff img;
    PacketLocation r = documentRequestFor(documentSample("lsm/jimpipeline_test.lsm"));
    ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
    EXPECT_EQ(img.formatName(), "TIFF format");
    EXPECT_FLOAT_EQ(img.pixelSizeUm, 0.0f);   // not calibrated by the file
    EXPECT_EQ(img.pixelType, BioImage::kPixelU16);
    EXPECT_EQ(img.pixelsPerFrame(), 512 * 512);
    EXPECT_EQ(img.packetCount(), 2);   // the image and its thumbnail
}

TEST(TiffDocuments, makeModelAndSoftwareInTheFormatText)
{
    TempFolder tmp;
    struct Case {
        const char* make;
        const char* model;
        const char* software;
        const char* text;
    } cases[] = {{"Acme", "Cam", "Grab", "TIFF format (Acme;Cam;Grab)"},
                 {"", "Cam", "Grab", "TIFF format (Cam;Grab)"},
                 {"", "", "Grab", "TIFF format (Grab)"},
                 {"Acme", "", "", "TIFF format (Acme)"},
                 {"", "", "", "TIFF format"}};
    for (const Case& c : cases) {
        std::vector<Entry> tags;
        if (*c.make)
            tags.push_back(textTag(271, c.make));
        if (*c.model)
            tags.push_back(textTag(272, c.model));
        if (*c.software)
            tags.push_back(textTag(305, c.software));
        const QString path = tmp.write(QString(c.text).replace(' ', '_') + ".tif", Writer(false).build({grey8(2, 1, "ab", tags)}));
        BioImageTiff img;
        PacketLocation r = documentRequestFor(path);
        ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
        EXPECT_EQ(img.formatName(), c.text);
    }
}

// ---- multi-page files as one sequence ----

TEST(TiffDocuments, multiPageFileAsTimeLapseAndAsZStack)
{
    // Pages with no description: the choice orders them.
    TempFolder tmp;
    const QString path = tmp.write("plain.tif", Writer(false).build({grey8(2, 1, "ab"), grey8(2, 1, "cd"), grey8(2, 1, "ef")}));
    const fileT f{QUrl::fromLocalFile(path)};
    {
        BioImageTiffMultiFrame img;
        const double interval = 0.5;
        ASSERT_EQ(img.openFrames(f, nullptr, false, &interval, nullptr, nullptr), 0);
        EXPECT_EQ(img.formatCode, 14u);
        EXPECT_EQ(img.frameCount, 3);
        EXPECT_EQ(img.zCount, 1);
        EXPECT_EQ(img.chanN, 1);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(img.frameTimeStamp(i), nullptr);
            EXPECT_EQ(*img.frameTimeStamp(i), uint32_t(500 * i));
            EXPECT_EQ(static_cast<const uint8_t*>(img.rawDataPtr(i, 0, 0))[1], uint8_t('b' + 2 * i)) << i;
        }
    }
    {
        BioImageTiffMultiFrame img;
        const double z = 0.5;
        ASSERT_EQ(img.openFrames(f, nullptr, false, nullptr, &z, nullptr), 0);
        EXPECT_EQ(img.frameCount, 1);
        EXPECT_EQ(img.zCount, 3);
        EXPECT_DOUBLE_EQ(img.zIntervalUm, 0.5);
        // The image's own spacing, which its sections and information text read.
        EXPECT_FLOAT_EQ(img.stored.zIntervalUm, 0.5f);
        EXPECT_EQ(static_cast<const uint8_t*>(img.rawDataPtr(0, 0, 2))[0], uint8_t('e'));
    }
}

// An ImageJ hyperstack (images=10 channels=2 frames=5) is read as its description places the
// pages, channel fastest, whichever kind the user chose: 5 frames of two channels.
TEST(TiffDocuments, hyperstackPagesGoToTheirFramesAndChannels)
{
    const QString path = documentSample("tiff/ijtiff_2ch_ij_hyperstack.tif");
    const fileT f{QUrl::fromLocalFile(path)};
    for (const bool timeLapse : {true, false}) {
        BioImageTiffMultiFrame img;
        const double value = 0.5;
        ASSERT_EQ(img.openFrames(f, nullptr, false, timeLapse ? &value : nullptr, timeLapse ? nullptr : &value, nullptr), 0);
        EXPECT_EQ(img.frameCount, 5) << timeLapse;
        EXPECT_EQ(img.chanN, 2) << timeLapse;
        EXPECT_EQ(img.zCount, 1) << timeLapse;
        for (int t = 0; t < 5; ++t)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(std::memcmp(img.rawDataPtr(t, c, 0), decodedPlane(path, 2 * t + c, 90).data(), 90), 0)
                    << t << " " << c;
        if (timeLapse) {
            EXPECT_EQ(*img.frameTimeStamp(4), 2000u);
        }
        // The second channel shows its own values from the start.
        const auto* v = static_cast<const uint8_t*>(img.rawDataPtr(0, 1, 0));
        const auto [lo, hi] = std::minmax_element(v, v + 90);
        EXPECT_DOUBLE_EQ(img.dispLut[1].dispMin, double(*lo));
        EXPECT_DOUBLE_EQ(img.dispLut[1].dispMax, double(*hi));
    }
}

// A hyperstack written as ImageJ describes it: 2 channels, 2 slices and 3 frames, the frame
// interval in milliseconds, the spacing and the pixel size in nanometres.
TEST(TiffDocuments, hyperstackDescriptionGivesIntervalSpacingAndPixelSize)
{
    const std::string description =
        "ImageJ=1.52p\nimages=12\nchannels=2\nslices=2\nframes=3\nhyperstack=true\nfinterval=40\ntunit=ms\n"
        "spacing=500\nunit=nm\n";
    std::string resolution;   // XResolution 1/100: a pixel every 100 nm
    for (uint32_t v : {1u, 100u})
        for (int k = 0; k < 4; ++k)
            resolution.push_back(char(v >> (8 * k)));
    std::vector<Page> pages;
    for (int p = 0; p < 12; ++p) {
        std::vector<Entry> more;
        if (p == 0) {
            more.push_back(textTag(270, description));
            more.push_back(Entry{282, 5, {}, resolution, 1});
        }
        pages.push_back(grey8(2, 1, std::string(2, char(p)), more));
    }
    TempFolder tmp;
    const QString path = tmp.write("hyper.tif", Writer(false).build(pages));
    BioImageTiffMultiFrame img;
    const double none = 0;
    ASSERT_EQ(img.openFrames(fileT(QUrl::fromLocalFile(path)), nullptr, false, &none, nullptr, nullptr), 0);
    EXPECT_EQ(img.frameCount, 3);
    EXPECT_EQ(img.zCount, 2);
    EXPECT_EQ(img.chanN, 2);
    for (int t = 0; t < 3; ++t)
        for (int z = 0; z < 2; ++z)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(static_cast<const uint8_t*>(img.rawDataPtr(t, c, z))[0], (t * 2 + z) * 2 + c) << t << z << c;
    EXPECT_DOUBLE_EQ(img.frameTimeSec(2) - img.frameTimeSec(0), 80.0);
    EXPECT_DOUBLE_EQ(img.zIntervalUm, 0.5);
    EXPECT_FLOAT_EQ(img.pixelSizeUm, 0.1f);
}

// Where the user leaves the interval at 0, the one the description gives stands: the frame
// interval of a time lapse, the spacing of a z-stack.
TEST(TiffDocuments, theDescriptionsIntervalsStandWhereNoneIsGiven)
{
    struct Case {
        const char* description;
        bool timeLapse;
        double frameMs, zUm;
    };
    const Case cases[] = {
        {"ImageJ=1.52p\nimages=3\nframes=3\nfinterval=0.25\n", true, 250, 0},
        {"ImageJ=1.52p\nimages=3\nslices=3\nspacing=0.4\nunit=micron\n", false, 0, 0.4},
    };
    TempFolder tmp;
    int k = 0;
    for (const Case& c : cases) {
        std::vector<Page> pages;
        for (int p = 0; p < 3; ++p)
            pages.push_back(grey8(2, 1, std::string(2, char(p)), p == 0 ? std::vector<Entry>{textTag(270, c.description)}
                                                                        : std::vector<Entry>{}));
        const QString path = tmp.write(QString("described%1.tif").arg(k++), Writer(false).build(pages));
        BioImageTiffMultiFrame img;
        const double none = 0;
        ASSERT_EQ(img.openFrames(fileT(QUrl::fromLocalFile(path)), nullptr, false, c.timeLapse ? &none : nullptr,
                                 c.timeLapse ? nullptr : &none, nullptr),
                  0)
            << c.description;
        if (c.timeLapse) {
            EXPECT_EQ(img.frameCount, 3) << c.description;
            EXPECT_DOUBLE_EQ(img.frameTimeSec(2) - img.frameTimeSec(1), c.frameMs) << c.description;
        } else {
            EXPECT_EQ(img.zCount, 3) << c.description;
            EXPECT_DOUBLE_EQ(img.zIntervalUm, c.zUm) << c.description;
            EXPECT_FLOAT_EQ(img.stored.zIntervalUm, c.zUm > 0 ? float(c.zUm) : -1.0f) << c.description;
        }
    }
}

// Frames with no recorded date and no interval (the read options' 0) still stand apart in time:
// the image keeps no time stamps and its lapse interval, one time unit at least, spaces them.
TEST(TiffDocuments, framesWithoutTimesOrIntervalStandApart)
{
    TempFolder tmp;
    const QString page = tmp.write("lapse.tif", Writer(false).build({grey8(2, 1, "ab"), grey8(2, 1, "cd"), grey8(2, 1, "ef")}));
    for (int k = 1; k <= 3; ++k)
        tmp.write(QString("cell_%1.tif").arg(k), Writer(false).build({grey8(2, 1, "ab")}));
    BioImageTiffMultiFrame frames;
    const double zero = 0;
    ASSERT_EQ(frames.openFrames(fileT(QUrl::fromLocalFile(page)), nullptr, false, &zero, nullptr, nullptr), 0);
    BioImageTiffMultifile series;
    ASSERT_EQ(series.openSeries(fileT(QUrl::fromLocalFile(tmp.dir.filePath("cell_2.tif"))), true, false, nullptr, false, 0,
                                -1.0, 0),
              0);
    for (SeqImageOnDisk* img : {static_cast<SeqImageOnDisk*>(&frames), static_cast<SeqImageOnDisk*>(&series)}) {
        ASSERT_EQ(img->frameCount, 3);
        EXPECT_TRUE(img->lacksTimeStamps());
        for (int k = 1; k < 3; ++k)
            EXPECT_GT(img->frameTimeSec(k), img->frameTimeSec(k - 1)) << k;
    }
}

TEST(TiffDocuments, multiPageTimesFromDatesAndASecondFilesChannel)
{
    TempFolder tmp;
    const QString a = tmp.write("a.tif", Writer(false).build({grey8(2, 1, "ab", {textTag(306, "2020:01:02 03:04:05.100")}),
                                                               grey8(2, 1, "cd", {textTag(306, "2020:01:02 03:04:07.600")})}));
    const QString b = tmp.write("b.tif", Writer(true).build({grey8(2, 1, "AB"), grey8(2, 1, "CD")}));
    BioImageTiffMultiFrame img;
    const double interval = 9;
    const QUrl second = QUrl::fromLocalFile(b);
    ASSERT_EQ(img.openFrames(fileT(QUrl::fromLocalFile(a)), nullptr, false, &interval, nullptr, &second), 0);
    EXPECT_EQ(img.chanN, 2);
    EXPECT_EQ(img.frameCount, 2);
    EXPECT_EQ(*img.frameTimeStamp(0), 0u);
    EXPECT_EQ(*img.frameTimeStamp(1), 2500u);
    EXPECT_EQ(std::memcmp(img.rawDataPtr(1, 0, 0), "cd", 2), 0);
    EXPECT_EQ(std::memcmp(img.rawDataPtr(1, 1, 0), "CD", 2), 0);
    EXPECT_EQ(std::memcmp(img.rawDataPtr(0, 1, 0), "AB", 2), 0);
}

// A page without a time of its own has the time of the page before it; pages that all hold
// their times, and a file opened as one time lapse of thousands of such pages, each their own.
TEST(TiffDocuments, multiPageTimesOfPagesWithAndWithoutTheirOwn)
{
    TempFolder tmp;
    const QString some = tmp.write("some.tif", Writer(false).build({grey8(2, 1, "ab", {textTag(306, "2020:01:02 03:04:05.100")}),
                                                                     grey8(2, 1, "cd"),
                                                                     grey8(2, 1, "ef", {textTag(306, "2020:01:02 03:04:07.600")})}));
    std::vector<Page> many;
    for (int k = 0; k < 1500; ++k)
        many.push_back(grey8(2, 1, "gh", {textTag(306, QStringLiteral("2020:01:02 03:%1:%2.%3")
                                                              .arg(4 + k / 600, 2, 10, QChar('0'))
                                                              .arg((k / 10) % 60, 2, 10, QChar('0'))
                                                              .arg((k % 10) * 100, 3, 10, QChar('0'))
                                                              .toStdString())}));
    const QString all = tmp.write("all.tif", Writer(false).build(many));
    const double interval = 9;
    BioImageTiffMultiFrame a;
    ASSERT_EQ(a.openFrames(fileT(QUrl::fromLocalFile(some)), nullptr, false, &interval, nullptr, nullptr), 0);
    ASSERT_EQ(a.frameCount, 3);
    EXPECT_EQ(*a.frameTimeStamp(0), 0u);
    EXPECT_EQ(*a.frameTimeStamp(1), 0u);
    EXPECT_EQ(*a.frameTimeStamp(2), 2500u);
    BioImageTiffMultiFrame b;
    ASSERT_EQ(b.openFrames(fileT(QUrl::fromLocalFile(all)), nullptr, false, &interval, nullptr, nullptr), 0);
    b.waitForAllFrames();
    ASSERT_EQ(b.frameCount, 1500);
    for (int k = 0; k < 1500; ++k)
        ASSERT_EQ(*b.frameTimeStamp(k), uint32_t(100 * k)) << k;
    EXPECT_EQ(std::memcmp(b.rawDataPtr(1499, 0, 0), "gh", 2), 0);
}

// A first page without a time of its own does not take the time of the file's last page, which
// would put every later frame before it; a page dated before the first frame starts with it.
TEST(TiffDocuments, RegressionAFirstPageWithoutATimeKeepsTheLaterFramesAfterIt)
{
    TempFolder tmp;
    const QString late = tmp.write("late.tif", Writer(false).build({grey8(2, 1, "ab"),
                                                                     grey8(2, 1, "cd", {textTag(306, "2020:01:02 03:04:05.100")}),
                                                                     grey8(2, 1, "ef", {textTag(306, "2020:01:02 03:04:07.600")})}));
    const QString back = tmp.write("back.tif", Writer(false).build({grey8(2, 1, "ab", {textTag(306, "2020:01:02 03:04:05.100")}),
                                                                     grey8(2, 1, "cd", {textTag(306, "2020:01:02 03:04:04.100")})}));
    const double interval = 9;
    BioImageTiffMultiFrame a;
    ASSERT_EQ(a.openFrames(fileT(QUrl::fromLocalFile(late)), nullptr, false, &interval, nullptr, nullptr), 0);
    ASSERT_EQ(a.frameCount, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(*a.frameTimeStamp(k), uint32_t(9000 * k)) << k;
    BioImageTiffMultiFrame b;
    ASSERT_EQ(b.openFrames(fileT(QUrl::fromLocalFile(back)), nullptr, false, &interval, nullptr, nullptr), 0);
    ASSERT_EQ(b.frameCount, 2);
    EXPECT_EQ(*b.frameTimeStamp(0), 0u);
    EXPECT_EQ(*b.frameTimeStamp(1), 0u);
}

TEST(TiffDocuments, multiPageFileWithPagesOfAnotherSizeStops)
{
    TempFolder tmp;
    const QString a = tmp.write("mixed.tif", Writer(false).build({grey8(2, 1, "ab"), grey8(4, 1, "abcd")}));
    BioImageTiffMultiFrame img;
    const double interval = 1;
    EXPECT_EQ(img.openFrames(fileT(QUrl::fromLocalFile(a)), nullptr, false, &interval, nullptr, nullptr), kErrMessage);
    EXPECT_EQ(currentErrorText(), "Image format does not match among image files.");
}

namespace {

// A 16-bit page whose pixel j of frame i holds (i · 131 + j) mod 65536, the truth the frames
// are checked against.
std::string stackPixels(int frame, int pixels)
{
    std::string out(size_t(pixels) * 2, '\0');
    for (int j = 0; j < pixels; ++j) {
        const uint16_t v = uint16_t(frame * 131 + j);
        out[size_t(j) * 2] = char(v & 0xFF);
        out[size_t(j) * 2 + 1] = char(v >> 8);
    }
    return out;
}

QByteArray stackFile(int frames, int w, int h)
{
    std::vector<Page> pages;
    for (int i = 0; i < frames; ++i) {
        Page p;
        p.entries = {shortTag(256, {uint32_t(w)}), shortTag(257, {uint32_t(h)}), shortTag(258, {16}),
                     shortTag(262, {1})};
        p.strips = {stackPixels(i, w * h)};
        pages.push_back(p);
    }
    return Writer(false).build(pages);
}

// Holds the loading thread before one frame until released.
struct HeldLoad {
    std::mutex lock;
    std::condition_variable changed;
    int64_t holdAt = -1;
    bool reached = false, released = false;
    explicit HeldLoad(int64_t frame) : holdAt(frame)
    {
        BioImageTiffMultiFrame::frameReadHook() = [this](int64_t f) {
            if (f != holdAt)
                return;
            std::unique_lock<std::mutex> l(lock);
            reached = true;
            changed.notify_all();
            changed.wait(l, [this] { return released; });
        };
    }
    ~HeldLoad()
    {
        release();
        BioImageTiffMultiFrame::frameReadHook() = nullptr;
    }
    bool waitReached()
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(60), [this] { return reached; });
    }
    void release()
    {
        std::lock_guard<std::mutex> l(lock);
        released = true;
        changed.notify_all();
    }
};

} // namespace

// A time lapse of plain pages is there once its first frame is: the others come in behind it,
// and a reader of one not in yet waits for it and then gets the file's pixels.
TEST(TiffDocuments, multiPageTimeLapseOpensOnItsFirstFrameAndReadsTheRestBehindIt)
{
    TempFolder tmp;
    const int frames = 200, w = 24, h = 10;
    const QString path = tmp.write("stack.tif", stackFile(frames, w, h));
    HeldLoad held(5);
    BioImageTiffMultiFrame img;
    const double interval = 0.1;
    ASSERT_EQ(img.openFrames(fileT(QUrl::fromLocalFile(path)), nullptr, false, &interval, nullptr, nullptr), 0);
    ASSERT_TRUE(held.waitReached());
    // Returned with the load held before frame 5: frame 0 is in, the display range comes from it.
    EXPECT_TRUE(img.loadingFrames());
    EXPECT_EQ(img.frameCount, frames);
    EXPECT_EQ(std::memcmp(img.storedDataPtr(0, 0, 0), stackPixels(0, w * h).data(), size_t(w * h * 2)), 0);
    EXPECT_EQ(*img.frameTimeStamp(150), 15000u);
    const void* late = nullptr;
    std::thread reader([&] { late = img.rawDataPtr(150, 0, 0); });
    held.release();
    reader.join();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(std::memcmp(late, stackPixels(150, w * h).data(), size_t(w * h * 2)), 0);
    img.waitForAllFrames();
    EXPECT_FALSE(img.loadingFrames());
    EXPECT_EQ(img.frameLoadStatus(), 0);
    for (int i = 0; i < frames; ++i)
        ASSERT_EQ(std::memcmp(img.rawDataPtr(i, 0, 0), stackPixels(i, w * h).data(), size_t(w * h * 2)), 0) << i;
}

// The frames behind the first come in at a lower priority than the thread that opened the file
// (which goes on to make the window), however the load is started.
TEST(TiffDocuments, multiPageLoadYieldsToTheThreadThatOpenedIt)
{
    TempFolder tmp;
    const QString path = tmp.write("stack.tif", stackFile(30, 8, 4));
    std::atomic<int> loaderNice{-100};
    BioImageTiffMultiFrame::frameReadHook() = [&](int64_t) {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
        if (errno == 0)
            loaderNice = nice;
    };
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    ASSERT_EQ(errno, 0);
    {
        BioImageTiffMultiFrame img;
        const double interval = 1;
        ASSERT_EQ(img.openFrames(fileT(QUrl::fromLocalFile(path)), nullptr, false, &interval, nullptr, nullptr), 0);
        img.waitForAllFrames();
        EXPECT_EQ(img.frameLoadStatus(), 0);
    }
    BioImageTiffMultiFrame::frameReadHook() = nullptr;
    // A thread already at the lowest priority stays there.
    EXPECT_EQ(loaderNice.load(), std::min(own + 5, 19));
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), own);
}

// Closing the document, or opening another file into it, while its frames still come in stops
// the load first: nothing is written into frames that are gone.
TEST(TiffDocuments, multiPageLoadStopsWhenItsFramesAreReplacedOrClosed)
{
    TempFolder tmp;
    const QString path = tmp.write("stack.tif", stackFile(120, 16, 8));
    const QString other = tmp.write("other.tif", stackFile(3, 40, 4));
    const double interval = 1;
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "another file opened");
        auto img = std::make_unique<BioImageTiffMultiFrame>();
        {
            HeldLoad held(40);
            ASSERT_EQ(img->openFrames(fileT(QUrl::fromLocalFile(path)), nullptr, false, &interval, nullptr, nullptr), 0);
            ASSERT_TRUE(held.waitReached());
            // The stop waits for the held frame: let it go from another thread once the stop began.
            std::thread letGo([&] { held.release(); });
            if (close)
                img.reset();
            else
                ASSERT_EQ(img->openFrames(fileT(QUrl::fromLocalFile(other)), nullptr, false, &interval, nullptr, nullptr),
                          0);
            letGo.join();
            // The other file's loader asks the hook too: it is let go while the hook still stands.
            if (!close)
                img->waitForAllFrames();
        }
        if (!close) {
            EXPECT_EQ(img->frameCount, 3);
            EXPECT_EQ(img->frameLoadStatus(), 0);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(std::memcmp(img->rawDataPtr(i, 0, 0), stackPixels(i, 160).data(), 320), 0) << i;
        }
    }
}

// Pages that cannot be read by plain reads (a strip past the end of a cut file, compressed
// pages) are read before the open returns, as before: a cut file is refused at once instead of
// opening with frames missing.
TEST(TiffDocuments, multiPageStacksThatCannotBeReadPlainlyAreReadWhole)
{
    TempFolder tmp;
    const double interval = 1;
    {
        // The last page's strip lies past the end of the file.
        std::vector<Page> pages;
        for (int i = 0; i < 30; ++i) {
            Page p;
            p.entries = {shortTag(256, {16}), shortTag(257, {8}), shortTag(258, {16}), shortTag(262, {1})};
            p.strips = {stackPixels(i, 128)};
            if (i == 29) {
                p.stripTags = false;
                p.strips.clear();
                p.entries.push_back(longTag(273, {0x7FFFFF00u}));
                p.entries.push_back(longTag(279, {256}));
            }
            pages.push_back(p);
        }
        const QString cut = tmp.write("cut.tif", Writer(false).build(pages));
        BioImageTiffMultiFrame img;
        EXPECT_NE(img.openFrames(fileT(QUrl::fromLocalFile(cut)), nullptr, false, &interval, nullptr, nullptr), 0);
        EXPECT_FALSE(img.loadingFrames());
    }
    {
        // PackBits pages (each run a literal of up to 128 bytes).
        std::vector<Page> pages;
        for (int i = 0; i < 4; ++i) {
            const std::string raw = stackPixels(i, 128);
            std::string coded;
            for (size_t k = 0; k < raw.size(); k += 128) {
                const size_t n = std::min<size_t>(128, raw.size() - k);
                coded += char(n - 1);
                coded += raw.substr(k, n);
            }
            Page p;
            p.entries = {shortTag(256, {16}), shortTag(257, {8}), shortTag(258, {16}), shortTag(259, {32773}),
                         shortTag(262, {1})};
            p.strips = {coded};
            pages.push_back(p);
        }
        const QString packed = tmp.write("packed.tif", Writer(false).build(pages));
        BioImageTiffMultiFrame img;
        ASSERT_EQ(img.openFrames(fileT(QUrl::fromLocalFile(packed)), nullptr, false, &interval, nullptr, nullptr), 0);
        EXPECT_FALSE(img.loadingFrames());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(std::memcmp(img.storedDataPtr(i, 0, 0), stackPixels(i, 128).data(), 256), 0) << i;
    }
}

// ---- numbered series ----

TEST(TiffDocuments, numberedSeriesRangeStopsAtTheGap)
{
    TempFolder tmp;
    for (int k : {7, 8, 9, 11, 12})
        tmp.write(QString("cell%1.tif").arg(k, 3, 10, QChar('0')), Writer(false).build({grey8(1, 1, std::string(1, char(k)))}));
    struct Case {
        int chosen;
        int64_t first, last;
    } cases[] = {{8, 7, 9}, {11, 11, 12}, {7, 7, 9}};
    for (const Case& c : cases) {
        int64_t first = 0, last = 0;
        int digits = 0;
        QString text;
        const fileT f(QUrl::fromLocalFile(tmp.dir.filePath(QString("cell%1.tif").arg(c.chosen, 3, 10, QChar('0')))));
        ASSERT_EQ(numberedSeriesRange(f, &first, &last, &digits, &text), 0);
        EXPECT_EQ(first, c.first) << c.chosen;
        EXPECT_EQ(last, c.last) << c.chosen;
        EXPECT_EQ(digits, 3);
        EXPECT_EQ(text, "cell");
    }
    int64_t first, last;
    int digits;
    QString text;
    EXPECT_EQ(numberedSeriesRange(fileT(QUrl::fromLocalFile(tmp.dir.filePath("cell.tif"))), &first, &last, &digits, &text),
              kErrGeneral);
}

TEST(TiffDocuments, numberedSeriesAsTimeLapseAndZStack)
{
    TempFolder tmp;
    // Five files of three IFDs each: value 10 * file + IFD.
    for (int k = 1; k <= 5; ++k) {
        std::vector<Page> pages;
        for (int z = 0; z < 3; ++z)
            pages.push_back(grey8(2, 2, filled(4, char(10 * k + z))));
        tmp.write(QString("run_%1.tif").arg(k, 4, 10, QChar('0')), Writer(false).build(pages));
    }
    const fileT chosen(QUrl::fromLocalFile(tmp.dir.filePath("run_0003.tif")));
    {
        BioImageTiffMultifile img;
        ASSERT_EQ(img.openSeries(chosen, true, false, nullptr, false, 0.25, -1.0, 0), 0);
        EXPECT_EQ(img.formatCode, 10u);
        EXPECT_EQ(img.frameCount, 5);
        EXPECT_EQ(img.zCount, 3);
        for (int k = 0; k < 5; ++k)
            for (int z = 0; z < 3; ++z)
                EXPECT_EQ(static_cast<const uint8_t*>(img.rawDataPtr(k, 0, z))[3], 10 * (k + 1) + z) << k << " " << z;
        EXPECT_EQ(*img.frameTimeStamp(4), 1000u);   // no dates: k x interval
        EXPECT_EQ(img.dataIDString(), "run_");
        EXPECT_TRUE(img.dataLoaded);
    }
    {
        BioImageTiffMultifile img;
        ASSERT_EQ(img.openSeries(chosen, false, false, nullptr, false, 0, 0.65, 0.5), 0);
        EXPECT_EQ(img.frameCount, 1);
        EXPECT_EQ(img.zCount, 5);
        EXPECT_DOUBLE_EQ(img.zIntervalUm, 0.5);
        EXPECT_FLOAT_EQ(img.pixelSizeUm, 0.65f);
        EXPECT_EQ(static_cast<const uint8_t*>(img.rawDataPtr(0, 0, 4))[0], 50);
    }
}

TEST(TiffDocuments, numberedSeriesSplitAndMismatch)
{
    TempFolder tmp;
    std::string px;
    for (int i = 0; i < 8; ++i)
        px.push_back(char(i));
    for (int k = 1; k <= 2; ++k)
        tmp.write(QString("s%1.tif").arg(k), Writer(false).build({grey8(2, 4, px)}));
    {
        BioImageTiffMultifile img;
        ASSERT_EQ(img.openSeries(fileT(QUrl::fromLocalFile(tmp.dir.filePath("s1.tif"))), true, true, nullptr, false, 1, -1, 0), 0);
        EXPECT_EQ(img.chanN, 2);
        EXPECT_EQ(img.pixelsPerFrame(), 4);
        EXPECT_EQ(std::memcmp(img.rawDataPtr(1, 0, 0), px.data(), 4), 0);
        EXPECT_EQ(std::memcmp(img.rawDataPtr(1, 1, 0), px.data() + 4, 4), 0);
    }
    tmp.write("odd1.tif", Writer(false).build({grey8(2, 3, px.substr(0, 6))}));
    tmp.write("odd2.tif", Writer(false).build({grey8(2, 3, px.substr(0, 6))}));
    {
        BioImageTiffMultifile img;
        EXPECT_EQ(img.openSeries(fileT(QUrl::fromLocalFile(tmp.dir.filePath("odd1.tif"))), true, true, nullptr, false, 1, -1, 0),
                  kErrMessage);
        EXPECT_EQ(currentErrorText(), "Though 'split 2' option is checked, vertical pixel number is not even.");
    }
    tmp.write("m1.tif", Writer(false).build({grey8(2, 2, px.substr(0, 4))}));
    tmp.write("m2.tif", Writer(false).build({grey8(2, 1, px.substr(0, 2))}));
    {
        BioImageTiffMultifile img;
        EXPECT_EQ(img.openSeries(fileT(QUrl::fromLocalFile(tmp.dir.filePath("m1.tif"))), true, false, nullptr, false, 1, -1, 0),
                  kErrMessage);
        EXPECT_EQ(currentErrorText(), "Image format does not match among image files.");
    }
}

TEST(TiffDocuments, numberedSeriesTimesFromDates)
{
    TempFolder tmp;
    tmp.write("d1.tif", Writer(false).build({grey8(1, 1, "a", {textTag(306, "2020:01:02 03:04:05.200")})}));
    tmp.write("d2.tif", Writer(false).build({grey8(1, 1, "b", {textTag(306, "2020:01:02 03:04:06.700")})}));
    BioImageTiffMultifile img;
    ASSERT_EQ(img.openSeries(fileT(QUrl::fromLocalFile(tmp.dir.filePath("d2.tif"))), true, false, nullptr, false, 5, -1, 0), 0);
    EXPECT_EQ(img.frameCount, 2);
    EXPECT_EQ(*img.frameTimeStamp(0), 0u);
    EXPECT_EQ(*img.frameTimeStamp(1), 1500u);
}

// Regression: a file of a series dated before the first, or not dated at all, got a time wrapped
// round to about 49 days after the first frame; it gets the first frame's time, as the pages of a
// multi-page file do.
TEST(TiffDocuments, numberedSeriesFileDatedBeforeTheFirstKeepsItsStart)
{
    TempFolder tmp;
    tmp.write("back1.tif", Writer(false).build({grey8(1, 1, "a", {textTag(306, "2020:01:02 03:04:06.000")})}));
    tmp.write("back2.tif", Writer(false).build({grey8(1, 1, "b", {textTag(306, "2020:01:02 03:04:05.200")})}));
    tmp.write("back3.tif", Writer(false).build({grey8(1, 1, "c")}));
    tmp.write("back4.tif", Writer(false).build({grey8(1, 1, "d", {textTag(306, "2020:01:02 03:04:08.500")})}));
    BioImageTiffMultifile img;
    ASSERT_EQ(img.openSeries(fileT(QUrl::fromLocalFile(tmp.dir.filePath("back1.tif"))), true, false, nullptr, false, 5, -1, 0),
              0);
    ASSERT_EQ(img.frameCount, 4);
    const uint32_t expected[] = {0, 0, 0, 2500};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(*img.frameTimeStamp(k), expected[k]) << k;
}

TEST(TiffDocuments, conditionFileGivesPixelSizeAndStep)
{
    TempFolder tmp;
    for (int k = 1; k <= 3; ++k)
        tmp.write(QString("z%1.tif").arg(k), Writer(false).build({grey8(2, 2, filled(4, char(k)))}));
    const fileT chosen(QUrl::fromLocalFile(tmp.dir.filePath("z2.tif")));
    BioImageTiffMultifile none;
    EXPECT_EQ(none.openWithConditionFile(chosen, nullptr, false), kErrGeneral);
    tmp.write("exp-condition.txt", "Objective 60x\nPixel Size 650 nm\r\nStep Size 0.5 um\n");
    BioImageTiffMultifile img;
    ASSERT_EQ(img.openWithConditionFile(chosen, nullptr, false), 0);
    EXPECT_EQ(img.zCount, 3);
    EXPECT_FLOAT_EQ(img.pixelSizeUm, 0.65f);
    EXPECT_DOUBLE_EQ(img.zIntervalUm, 0.5);
    EXPECT_EQ(img.descriptionText, "Objective 60x Pixel Size 650 nm Step Size 0.5 um ");
}

// Regression: a size named again with a word that is no number after it ("--", "unknown") set the
// number to 0, so the series opened uncalibrated; such a word leaves the number as it was, and
// a later number still replaces an earlier one.
TEST(TiffDocuments, conditionFileWordThatIsNoNumberKeepsTheNumberBefore)
{
    TempFolder tmp;
    for (int k = 1; k <= 2; ++k)
        tmp.write(QString("cz%1.tif").arg(k), Writer(false).build({grey8(2, 2, filled(4, char(k)))}));
    const fileT chosen(QUrl::fromLocalFile(tmp.dir.filePath("cz1.tif")));
    struct Case {
        const char* text;
        float pixelSizeUm;
        double zIntervalUm;
    } cases[] = {
        {"Pixel Size 650 nm\nStep Size 0.5 um\nPixel Size unknown\nStep Size --\n", 0.65f, 0.5},
        {"Pixel Size n/a\nStep Size 2\n", 0.0f, 2.0},
        {"Step Size 0.25\nStep Size 0.75\nPixel Size 400\nPixel Size 500\n", 0.5f, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tmp.write("cz-condition.txt", c.text);
        BioImageTiffMultifile img;
        ASSERT_EQ(img.openWithConditionFile(chosen, nullptr, false), 0);
        EXPECT_FLOAT_EQ(img.pixelSizeUm, c.pixelSizeUm);
        EXPECT_DOUBLE_EQ(img.zIntervalUm, c.zIntervalUm);
    }
}

// Regression: a numbered z-stack kept the given z interval to itself; the image's own spacing
// stayed unset, so its information text, sections and depth showed none.
TEST(TiffDocuments, numberedZStackGivesTheImageItsZInterval)
{
    TempFolder tmp;
    for (int k = 1; k <= 3; ++k)
        tmp.write(QString("zs%1.tif").arg(k), Writer(false).build({grey8(2, 2, filled(4, char(k)))}));
    const fileT chosen(QUrl::fromLocalFile(tmp.dir.filePath("zs1.tif")));
    struct Case {
        const char* how;
        bool conditionFile;
        double pixelSize, zInterval;
        float storedZ, pixelSizeUm;
        const char* info;   // what the information text says of the slices, empty for nothing
    };
    const Case cases[] = {
        {"dialog with a z interval", false, -1.0, 0.5, 0.5f, 0.0f, "z-pos 0.00/1.00\u00B5m"},
        {"dialog without one", false, -1.0, 0.0, -1.0f, 0.0f, ""},
        {"condition file", true, 0, 0, 0.25f, 0.65f, "z-pos 0.00/0.50\u00B5m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        if (c.conditionFile)
            tmp.write("zs-condition.txt", "Pixel Size 650 Step Size 0.25\n");
        BioImageTiffMultifile img;
        ASSERT_EQ(c.conditionFile ? img.openWithConditionFile(chosen, nullptr, false)
                                  : img.openSeries(chosen, false, false, nullptr, false, 0, c.pixelSize, c.zInterval),
                  0);
        ASSERT_EQ(img.zCount, 3);
        EXPECT_FLOAT_EQ(img.stored.zIntervalUm, c.storedZ);
        EXPECT_FLOAT_EQ(img.pixelSizeUm, c.pixelSizeUm);
        const QString info = img.memoText();
        if (*c.info)
            EXPECT_TRUE(info.contains(QString::fromUtf8(c.info))) << info.toStdString();
        else
            EXPECT_FALSE(info.contains(QStringLiteral("z-pos"))) << info.toStdString();
    }
}

// ---- FluoView ----

TEST(TiffDocuments, fluoviewDimensionsAndPlaneLayout)
{
    TempFolder tmp;
    for (bool be : {false, true}) {
        const QString path = tmp.write(be ? "fv_mm.tif" : "fv_ii.tif",
                                       fluoviewFile(be, 24, {{'c', 2, 0}, {'Z', 3, 0.75}, {'T', 4, 0.5}, {'X', 512, 0.2}, {'Y', 512, 0.2}}, ""));
        EXPECT_TRUE(OlympusFluoviewTiff::isFluoviewTiff(QUrl::fromLocalFile(path)));
        OlympusFluoviewTiff img;
        PacketLocation r = documentRequestFor(path);
        ASSERT_EQ(img.open(&r, nullptr, false, 1), 0) << be;
        EXPECT_EQ(img.formatCode, 4u);
        EXPECT_EQ(img.formatName(), "Olympus Fluoview");
        EXPECT_EQ(img.pixelType, BioImage::kPixel12Bit);
        EXPECT_EQ(img.chanN, 2);
        EXPECT_EQ(img.zCount, 3);
        EXPECT_EQ(img.frameCount, 4);
        EXPECT_FLOAT_EQ(float(img.zIntervalUm), 0.75f);
        // The spacing is the image's own, which its 3-D view and sections read.
        EXPECT_FLOAT_EQ(img.stored.zIntervalUm, 0.75f);
        EXPECT_FLOAT_EQ(img.pixelSizeUm, 0.2f);
        // Channel 1, frame 2, z slice 1 is IFD (4 x 1 + 2) x 3 + 1 = 19.
        const auto* v = static_cast<const uint16_t*>(img.rawDataPtr(2, 1, 1));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v[0], 190);
        EXPECT_EQ(v[3], 193);
        EXPECT_EQ(static_cast<const uint16_t*>(img.rawDataPtr(3, 0, 2))[1], (3 * 3 + 2) * 10 + 1);
        // "T" 0.5 gives a lapse interval of 500 and stamps 0, 500, ...
        EXPECT_EQ(img.lapseInterval, 500);
        EXPECT_EQ(*img.frameTimeStamp(3), 1500u);
        EXPECT_NE(img.infoText.find("Z slice=0.750000 um\n"), std::string::npos);
        EXPECT_EQ(img.readPlane(nullptr, 2, 0, 0), kErrGeneral);
    }
}

TEST(TiffDocuments, fluoviewWithoutDimensionsOrWithOddSizes)
{
    TempFolder tmp;
    struct Case {
        std::vector<std::tuple<char, uint32_t, double>> dims;
        int ifds;
        int64_t channels, z, frames;
    } cases[] = {{{}, 3, 1, 1, 3}, {{{'C', 0, 0}, {'Z', 0, 0}}, 2, 1, 1, 2}, {{{'C', 1, 0}}, 1, 1, 1, 1}};
    int k = 0;
    for (const Case& c : cases) {
        const QString path = tmp.write(QString("fv%1.tif").arg(k++), fluoviewFile(false, c.ifds, c.dims, ""));
        OlympusFluoviewTiff img;
        PacketLocation r = documentRequestFor(path);
        ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
        EXPECT_EQ(img.chanN, c.channels);
        EXPECT_EQ(img.zCount, c.z);
        EXPECT_EQ(img.frameCount, c.frames);
        EXPECT_EQ(img.recordTimeSec, 0u);
        EXPECT_TRUE(img.luts.empty());
        EXPECT_FLOAT_EQ(img.stored.zIntervalUm, -1.0f);   // no spacing recorded (or 0)
        // No interval recorded: no time stamps, and the frames stand apart by the lapse interval.
        EXPECT_EQ(img.frameTimeStamp(0), nullptr);
        if (c.frames >= 2) {
            EXPECT_GT(img.frameTimeSec(1), img.frameTimeSec(0));
        }
    }
    // X and Y resolutions that differ set no pixel size.
    const QString path = tmp.write("fvxy.tif", fluoviewFile(false, 1, {{'X', 2, 0.2}, {'Y', 2, 0.25}}, ""));
    OlympusFluoviewTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
    EXPECT_FLOAT_EQ(img.pixelSizeUm, 0.0f);   // not calibrated by the file
}

TEST(TiffDocuments, fluoviewDescriptionSections)
{
    const std::string text =
        "[Intensity Mapping]\r\nMap Ch0: Range=10 to 4000\r\nMap Ch2: Range=1 to 2\r\n[Intensity Mapping End]\r\n"
        "[Acquisition Parameters]\r\nDate=12-31-2004\r\nTime=23:59:30\r\nZoom=2\r\n\r\n[Acquisition Parameters End]\r\n"
        "[Version Info]\r\nFlow 5.0\r\n[Version Info End]\r\n"
        "[Description]\r\n" + std::string(200, 'd') + "\r\n[Description End]\r\n"
        "[LUT Ch0]\r\nRGB 0=0\t0\t0\r\nRGB 255=255\t128\t1\r\nRGB 300=1\t1\t1\r\n[LUT Ch0 End]\r\n"
        "[LUT Ch2]\r\nRGB 1=9\t9\t9\r\n[LUT Ch2 End]\r\n";
    TempFolder tmp;
    const QString path = tmp.write("fvdesc.tif", fluoviewFile(false, 1, {}, text));
    OlympusFluoviewTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
    EXPECT_EQ(img.mapRange[0], std::make_pair(10, 4000));
    std::tm tm{};
    tm.tm_year = 104;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 30;
    EXPECT_EQ(img.recordTimeSec, uint32_t(std::mktime(&tm)));
    EXPECT_EQ(img.infoText, "Zoom=2\rFlow 5.0\r");
    EXPECT_EQ(img.comment.size(), 127u);
    // The description is the image's comment, cut to the record's 127 characters.
    EXPECT_EQ(img.commentText(), QString(127, QLatin1Char('d')));
    ASSERT_EQ(img.luts.size(), 1u);
    EXPECT_EQ(img.luts[0].name, "olympus_1");
    EXPECT_EQ(img.luts[0].index, -1);
    EXPECT_EQ(img.luts[0].red[255], 255 * 256);
    EXPECT_EQ(img.luts[0].green[255], 128 * 256);
    EXPECT_EQ(img.luts[0].blue[255], 256);
    EXPECT_EQ(img.selectedLut, -1);
}

// The acquisition's Date and Time are the microscope's wall clock: a recording at noon on a summer
// day in Berlin was made at 10:00 UTC (taken as standard time it read 11:00 and showed 13:00).
TEST(TiffDocuments, regressionAFluoviewAcquisitionTimeInSummerIsItsWallClock)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    const std::string text =
        "[Acquisition Parameters]\r\nDate=07-01-2021\r\nTime=12:00:00\r\n[Acquisition Parameters End]\r\n";
    TempFolder tmp;
    const QString path = tmp.write("fvsummer.tif", fluoviewFile(false, 1, {}, text));
    OlympusFluoviewTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
    EXPECT_EQ(img.recordTimeSec, uint32_t(utcSeconds(2021, 7, 1, 10, 0, 0)));
}

// Opened without a parameter file, every channel gets the display range of its values in frame 0
// (channel 1 used to keep the range of the pixel type), and the recorded intensity mapping spans
// the colour-table bar of channel 1, widened to its display range.
TEST(TiffDocuments, fluoviewFurtherChannelsGetTheirOwnDisplayRange)
{
    const std::string mapping = "[Intensity Mapping]\r\nMap Ch0: Range=10 to 4000\r\nMap Ch1: Range=100 to 110\r\n"
                                "[Intensity Mapping End]\r\n";
    TempFolder tmp;
    // Channel 0, frame 0 is IFD 0 (values 0 ... 3); channel 1, frame 0 is IFD (4 x 1 + 0) x 3 = 12 (120 ... 123).
    const QString path = tmp.write("fvranges.tif", fluoviewFile(false, 24, {{'C', 2, 0}, {'Z', 3, 0.5}, {'T', 4, 0.5}}, mapping));
    OlympusFluoviewTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
    ASSERT_EQ(img.chanN, 2);
    struct Want {
        int channel;
        double dispMin, dispMax, lutMin, lutMax;
    } wants[] = {{0, 0, 3, 0, 3}, {1, 120, 123, 100, 123}};
    for (const Want& w : wants) {
        const DispLutRecord& rec = img.dispLut[w.channel];
        EXPECT_DOUBLE_EQ(rec.dispMin, w.dispMin) << w.channel;
        EXPECT_DOUBLE_EQ(rec.dispMax, w.dispMax) << w.channel;
        EXPECT_DOUBLE_EQ(rec.lutMin, w.lutMin) << w.channel;
        EXPECT_DOUBLE_EQ(rec.lutMax, w.lutMax) << w.channel;
        EXPECT_FALSE(rec.inverted) << w.channel;
    }
}

// The colour tables of the description were read but never given to the image: every channel
// was drawn with the grey ramp.
TEST(TiffDocuments, fluoviewColourTablesAreDrawn)
{
    const std::string text = "[LUT Ch0]\r\nRGB 255=0\t255\t0\r\n[LUT Ch0 End]\r\n"
                             "[LUT Ch1]\r\nRGB 255=255\t0\t128\r\n[LUT Ch1 End]\r\n";
    TempFolder tmp;
    const QString path = tmp.write("fvluts.tif", fluoviewFile(false, 2, {{'C', 2, 0}}, text));
    OlympusFluoviewTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
    ASSERT_EQ(img.chanN, 2);
    struct Want {
        int channel, table;
        uint32_t top;   // the colour of index 255
    } wants[] = {{0, -1, 0xff00ff00u}, {1, -2, 0xffff0080u}};
    for (const Want& w : wants) {
        EXPECT_EQ(img.lutIdOfRecord(w.channel), w.table) << w.channel;
        uint32_t palette[256];
        img.paletteOf(img.lutIdOfRecord(w.channel), palette);
        EXPECT_EQ(palette[255], w.top) << w.channel;
        EXPECT_EQ(palette[0], 0xff000000u) << w.channel;
    }
}

TEST(TiffDocuments, fluoviewRecognition)
{
    EXPECT_FALSE(OlympusFluoviewTiff::isFluoviewTiff(QUrl::fromLocalFile(documentSample("tiff/pillow_16bit.cropped.tif"))));
    EXPECT_FALSE(OlympusFluoviewTiff::isFluoviewTiff(QUrl::fromLocalFile(documentSample("pcx/pillow_pil184.pcx"))));
    EXPECT_FALSE(OlympusFluoviewTiff::isFluoviewTiff(QUrl()));
    TempFolder tmp;
    Page p = grey8(2, 1, "ab", {bytesTag(34361, std::string(1284, '\0'))});
    const QString eightBit = tmp.write("fv8.tif", Writer(false).build({p}));
    EXPECT_FALSE(OlympusFluoviewTiff::isFluoviewTiff(QUrl::fromLocalFile(eightBit)));
}

TEST(TiffDocuments, sizesNoFileCanHoldAreRefusedBeforeAllocating)
{
    TempFolder tmp;
    // 30000 x 30000 pixels claimed by a file of a few hundred bytes.
    const QString big = tmp.write("big.tif", Writer(false).build({grey8(30000, 30000, "ab")}));
    BioImageTiff single;
    PacketLocation r = documentRequestFor(big);
    EXPECT_EQ(single.open(&r, nullptr, false, 0), kErrGeneral);
    BioImageTiffMultiFrame frames;
    const double interval = 1;
    EXPECT_EQ(frames.openFrames(fileT(QUrl::fromLocalFile(big)), nullptr, false, &interval, nullptr, nullptr), kErrGeneral);
    // Dimension records that claim a million z slices in a file of two IFDs.
    const QString fv = tmp.write("fvz.tif", fluoviewFile(false, 2, {{'Z', 1000000, 1.0}, {'C', 70000, 0}}, ""));
    OlympusFluoviewTiff img;
    PacketLocation f = documentRequestFor(fv);
    ASSERT_EQ(img.open(&f, nullptr, false, 1), 0);
    EXPECT_LE(img.chanN * img.zCount * img.frameCount, 2);
}

TEST(TiffDocuments, reducedResolutionPagesAreNoFrames)
{
    TempFolder tmp;
    Page thumb = grey8(1, 1, "t", {longTag(254, {1})});
    const QString path = tmp.write("lsmlike.tif", Writer(false).build({grey8(2, 1, "ab"), thumb, grey8(2, 1, "cd", {longTag(254, {0})}), thumb}));
    BioImageTiffMultiFrame img;
    const double interval = 1;
    ASSERT_EQ(img.openFrames(fileT(QUrl::fromLocalFile(path)), nullptr, false, &interval, nullptr, nullptr), 0);
    EXPECT_EQ(img.frameCount, 2);
    EXPECT_EQ(std::memcmp(img.rawDataPtr(1, 0, 0), "cd", 2), 0);
    // The LSM sample: its image, without the thumbnail that follows it.
    BioImageTiffMultiFrame lsm;
    const double z = 1;
    ASSERT_EQ(lsm.openFrames(fileT(QUrl::fromLocalFile(documentSample("lsm/jimpipeline_test.lsm"))), nullptr, false, nullptr, &z, nullptr), 0);
    EXPECT_EQ(lsm.zCount, 1);
    EXPECT_EQ(lsm.pixelsPerFrame(), 512 * 512);
    EXPECT_EQ(std::memcmp(lsm.rawDataPtr(0, 0, 0), decodedPlane(documentSample("lsm/jimpipeline_test.lsm"), 0, 512 * 512 * 2).data(), 512 * 512 * 2), 0);
}

TEST(TiffDocuments, dateTimeAfter2106SaturatesTheRecordTime)
{
    BioImageTiff img;
    PacketLocation r = documentRequestFor(QString::fromStdString(damaged::path("tiff-1.bin")));
    // The date (year 6619) is taken before the tiled pixels are refused.
    EXPECT_EQ(img.open(&r, nullptr, false, 0), 266);
    EXPECT_EQ(currentErrorText(), "Unsupported TIFF format: tiled image data");
    EXPECT_EQ(img.recordTimeSec, std::numeric_limits<uint32_t>::max());

    // The same with a page of our own: a date in 2200 keeps the largest time, not a wrapped one.
    TempFolder tmp;
    Page p = grey8(2, 2, filled(4, 1), {textTag(306, "2200:01:01 00:00:00")});
    const QString path = tmp.write("late.tif", Writer(true).build({p}));
    BioImageTiff late;
    PacketLocation lr = documentRequestFor(path);
    ASSERT_EQ(late.open(&lr, nullptr, false, 0), 0);
    EXPECT_EQ(late.recordTimeSec, std::numeric_limits<uint32_t>::max());
}

TEST(TiffDocuments, samplesPerPixelBeyondTheFileIsRefused)
{
    // SamplesPerPixel of 700 million in a file of 201 bytes: refused before any channel table.
    BioImageTiff img;
    PacketLocation r = documentRequestFor(QString::fromStdString(damaged::path("tiff-2.bin")));
    EXPECT_EQ(img.open(&r, nullptr, false, 0), kErrGeneral);
    EXPECT_LT(img.chanN, 4);
}

// ---- FluoView: on-disk mode and further channel files ----

namespace {

struct ExtraChannelChooser {
    explicit ExtraChannelChooser(std::function<statusT(const QUrl&, std::vector<QUrl>*)> f)
    {
        OlympusFluoviewTiff::extraChannelChooser() = std::move(f);
    }
    ~ExtraChannelChooser() { OlympusFluoviewTiff::extraChannelChooser() = nullptr; }
};

uint16_t firstValue(OlympusFluoviewTiff& img, int64_t frame, int64_t channel, int64_t z)
{
    const auto* v = static_cast<const uint16_t*>(img.rawDataPtr(frame, channel, z));
    return v ? v[0] : 0xffff;
}

} // namespace

// In on-disk mode only frame 0 and one slot are held; every other frame is read into the slot
// when asked for, whole, and asking again for another frame refills it.
TEST(TiffDocuments, fluoviewOnDiskModeHoldsFrameZeroAndOneSlot)
{
    OnDiskOption option(true);
    TempFolder tmp;
    const QString path = tmp.write("fv_disk.tif", fluoviewFile(false, 24, {{'C', 2, 0}, {'Z', 3, 0}}, ""));
    OlympusFluoviewTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
    EXPECT_TRUE(img.onDisk);
    EXPECT_FALSE(img.readOnDiskForShortMemory);
    ASSERT_EQ(img.frameCount, 4);
    EXPECT_EQ(img.data.count(), 2 * 2 * 3 * 4 * 2);   // two frames of 2 channels x 3 z slices x 4 pixels x 2 bytes
    // Plane (c, t, z) is IFD (4c + t) x 3 + z.
    const struct {
        int64_t frame, channel, z;
    } asks[] = {{2, 1, 1}, {3, 0, 2}, {0, 1, 0}, {2, 0, 0}, {1, 1, 2}, {3, 1, 2}};
    for (const auto& a : asks)
        EXPECT_EQ(firstValue(img, a.frame, a.channel, a.z), ((4 * a.channel + a.frame) * 3 + a.z) * 10)
            << a.frame << " " << a.channel << " " << a.z;
    EXPECT_EQ(img.rawDataPtr(4, 0, 0), nullptr);
    EXPECT_EQ(img.rawDataPtr(1, 2, 0), nullptr);
}

// A plane whose read failed was still marked as held, so the frame stayed wrong for good. The
// mark now follows only a read of every plane: once the file can be read again, so is the frame
// (on-disk slot and in-memory planes alike).
TEST(TiffDocuments, fluoviewFailedPlaneReadIsNotMarkedLoaded)
{
    for (bool onDisk : {true, false}) {
        OnDiskOption option(onDisk);
        TempFolder tmp;
        const QByteArray whole = fluoviewFile(false, 6, {{'Z', 2, 0}}, "");
        const QString path = tmp.write("fv_fail.tif", whole);
        OlympusFluoviewTiff img;
        PacketLocation r = documentRequestFor(path);
        ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
        ASSERT_EQ(img.frameCount, 3);
        // The file loses its planes after the IFDs were read: frame 2 cannot be read.
        const int64_t planeAt = int64_t(img.tiff.ifds[4].firstStripOffset);
        ASSERT_TRUE(QFile::resize(path, planeAt));
        EXPECT_NE(firstValue(img, 2, 0, 0), 40) << onDisk;
        // The file comes back whole: the frame is read again, not taken as held.
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_EQ(f.write(whole), whole.size());
        }
        EXPECT_EQ(firstValue(img, 2, 0, 0), 40) << onDisk;
        EXPECT_EQ(firstValue(img, 2, 0, 1), 50) << onDisk;
    }
}

// Threads asking for different frames in on-disk mode take turns with the slot: each fill is of
// one frame, whole.
TEST(TiffDocuments, fluoviewOnDiskSlotServesThreadsInTurn)
{
    OnDiskOption option(true);
    TempFolder tmp;
    const QString path = tmp.write("fv_threads.tif", fluoviewFile(false, 40, {{'Z', 2, 0}}, ""));
    OlympusFluoviewTiff img;
    PacketLocation r = documentRequestFor(path);
    ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
    ASSERT_EQ(img.frameCount, 20);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&img, t] {
            for (int k = 0; k < 200; ++k)
                img.rawDataPtr(1 + (t * 7 + k) % 19, 0, k % 2);
        });
    for (std::thread& t : threads)
        t.join();
    for (int64_t f : {5, 19, 1})
        for (int64_t z : {0, 1})
            EXPECT_EQ(firstValue(img, f, 0, z), (f * 2 + z) * 10);
}

// Further channels come from files of one channel each beside the image's own file, chosen when
// the file opens or restored from the names kept for the image; a file from another folder is
// refused with 256.
TEST(TiffDocuments, fluoviewFurtherChannelFiles)
{
    TempFolder tmp;
    const QString own = tmp.write("cell_ch1.tif", fluoviewFile(false, 3, {}, ""));
    const QString second = tmp.write("cell_ch2.tif", fluoviewFile(false, 3, {}, "", 1000));
    QTemporaryDir elsewhere;
    const QString stray = writeFile(elsewhere.path(), "cell_ch3.tif", fluoviewFile(false, 3, {}, "", 2000));

    {
        ExtraChannelChooser chooser([&](const QUrl& file, std::vector<QUrl>* chosen) {
            EXPECT_EQ(file, QUrl::fromLocalFile(own));
            *chosen = {QUrl::fromLocalFile(second)};
            return statusT(0);
        });
        OlympusFluoviewTiff img;
        PacketLocation r = documentRequestFor(own);
        ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
        EXPECT_EQ(img.chanN, 2);
        EXPECT_EQ(img.frameCount, 3);
        EXPECT_EQ(firstValue(img, 2, 0, 0), 20);
        EXPECT_EQ(firstValue(img, 2, 1, 0), 1020);
        EXPECT_EQ(img.extraChannelFileNames(), std::vector<QString>{QStringLiteral("cell_ch2.tif")});
    }
    {
        ExtraChannelChooser chooser([&](const QUrl&, std::vector<QUrl>* chosen) {
            *chosen = {QUrl::fromLocalFile(second), QUrl::fromLocalFile(stray)};
            return statusT(0);
        });
        OlympusFluoviewTiff img;
        PacketLocation r = documentRequestFor(own);
        EXPECT_EQ(img.open(&r, nullptr, false, 1), kErrGeneral);
    }
    {
        // Option key up: the kept names are opened beside the file; a name that does not open
        // gives a channel whose planes fail.
        ExtraChannelChooser chooser([](const QUrl&, std::vector<QUrl>*) { return kErrNothingChanged; });
        OlympusFluoviewTiff img;
        img.pendingExtraChannelNames = {QStringLiteral("cell_ch2.tif"), QStringLiteral("gone.tif")};
        PacketLocation r = documentRequestFor(own);
        ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
        EXPECT_EQ(img.chanN, 3);
        EXPECT_EQ(firstValue(img, 1, 1, 0), 1010);
        std::vector<uint16_t> plane(4);
        EXPECT_EQ(img.readPlane(plane.data(), 2, 0, 0), kErrBeep);
    }
}

// The further channel files are kept by name in the image's parameter file and opened again
// with the file; a kept name is taken by its last component, beside the file. A recording split
// over files gives channel 1 the first table of the first further file, as "olympus_(2)".
TEST(TiffDocuments, fluoviewFurtherChannelsComeBackFromTheParameterFile)
{
    installImageFileReaders();   // the parameter files, as the program installs them
    TempFolder tmp;
    const std::string lut = "[LUT Ch0]\r\nRGB 255=10\t20\t30\r\n[LUT Ch0 End]\r\n";
    const QString own = tmp.write("cell_ch1.tif", fluoviewFile(false, 3, {}, ""));
    tmp.write("cell_ch2.tif", fluoviewFile(false, 3, {}, lut, 1000));
    fileT params;
    {
        ExtraChannelChooser chooser([&](const QUrl&, std::vector<QUrl>* chosen) {
            *chosen = {QUrl::fromLocalFile(tmp.dir.filePath("cell_ch2.tif"))};
            return statusT(0);
        });
        OlympusFluoviewTiff img;
        PacketLocation r = documentRequestFor(own);
        ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
        ASSERT_EQ(img.luts.size(), 1u);
        EXPECT_EQ(img.luts[0].name, "olympus_(2)");
        EXPECT_EQ(img.luts[0].index, -2);
        EXPECT_EQ(img.luts[0].red[255], 10 * 256);
        NativeImagePacket packet(&img);
        packet.setFile(img.file);
        packet.isElopFormatFile_ = img.isElopFormatFile_;
        std::memcpy(packet.data_id, img.dataID, sizeof packet.data_id);
        ASSERT_EQ(packet.externalPrefFileName(&params, true), 0);
        ASSERT_EQ(writeImageParamFile(img, params), 0);
    }
    ExtraChannelChooser none([](const QUrl&, std::vector<QUrl>*) { return kErrNothingChanged; });
    OlympusFluoviewTiff back;
    PacketLocation r = documentRequestFor(own);
    ASSERT_EQ(back.open(&r, nullptr, false, 1), 0);
    EXPECT_EQ(back.chanN, 2);
    EXPECT_EQ(back.extraChannelFileNames(), std::vector<QString>{QStringLiteral("cell_ch2.tif")});
    EXPECT_EQ(firstValue(back, 1, 1, 0), 1010);

    // A kept name that leads out of the folder opens the file of that name beside the image
    // (the parameter file is gone, so the kept name is the one used).
    params.setupURL();
    ASSERT_TRUE(QFile::remove(params.url.toLocalFile()));
    QTemporaryDir elsewhere;
    writeFile(elsewhere.path(), "cell_ch2.tif", fluoviewFile(false, 3, {}, "", 5000));
    OlympusFluoviewTiff climbing;
    climbing.pendingExtraChannelNames = {elsewhere.filePath("cell_ch2.tif")};
    PacketLocation c = documentRequestFor(own);
    ASSERT_EQ(climbing.open(&c, nullptr, false, 1), 0);
    EXPECT_EQ(firstValue(climbing, 1, 1, 0), 1010);
}

// ROIs kept in the parameter file come back measured, with their plots, when the file opens in
// its window.
TEST(TiffDocuments, fluoviewKeptRoisReopenWithTheirPlots)
{
    installImageFileReaders();   // the parameter files, as the program installs them
    TempFolder tmp;
    const QString own = tmp.write("roi.tif", fluoviewFile(false, 3, {}, ""));
    ExtraChannelChooser none([](const QUrl&, std::vector<QUrl>*) { return kErrNothingChanged; });
    {
        OlympusFluoviewTiff img;
        PacketLocation r = documentRequestFor(own);
        ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
        img.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
        NativeImagePacket packet(&img);
        packet.setFile(img.file);
        packet.isElopFormatFile_ = img.isElopFormatFile_;
        std::memcpy(packet.data_id, img.dataID, sizeof packet.data_id);
        fileT params;
        ASSERT_EQ(packet.externalPrefFileName(&params, true), 0);
        ASSERT_EQ(writeImageParamFile(img, params), 0);
    }
    OlympusFluoviewTiff back;
    PacketLocation r = documentRequestFor(own);
    ASSERT_EQ(back.open(&r, nullptr, true, 1), 0);
    ASSERT_EQ(back.roiList.count(), 1);
    EXPECT_TRUE(back.plotsShown);
}

// A parameter file the user opens (kept under another name, in another folder) is the one a
// FluoView image reads: its ROIs and its further channel files come back, although no parameter
// file lies beside the image (the image read only the one beside it and came up bare).
TEST(TiffDocuments, regressionFluoviewReadsTheParameterFileItIsOpenedWith)
{
    installImageFileReaders();   // the parameter files, as the program installs them
    TempFolder tmp;
    const QString own = tmp.write("cell_ch1.tif", fluoviewFile(false, 3, {}, ""));
    tmp.write("cell_ch2.tif", fluoviewFile(false, 3, {}, "", 1000));
    QTemporaryDir elsewhere;
    const fileT kept(QUrl::fromLocalFile(elsewhere.filePath("cell settings.qvprm")));
    {
        ExtraChannelChooser chooser([&](const QUrl&, std::vector<QUrl>* chosen) {
            *chosen = {QUrl::fromLocalFile(tmp.dir.filePath("cell_ch2.tif"))};
            return statusT(0);
        });
        OlympusFluoviewTiff img;
        PacketLocation r = documentRequestFor(own);
        ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
        img.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
        ASSERT_EQ(writeImageParamFile(img, kept), 0);
    }
    ExtraChannelChooser none([](const QUrl&, std::vector<QUrl>*) { return kErrNothingChanged; });
    OlympusFluoviewTiff back;
    PacketLocation r = documentRequestFor(own);
    ASSERT_EQ(back.open(&r, &kept, false, 1), 0);
    EXPECT_EQ(back.roiList.count(), 1);
    EXPECT_EQ(back.chanN, 2);
    EXPECT_EQ(firstValue(back, 1, 1, 0), 1010);
    // Set only while the file opens: later reads and writes go to the file beside the image.
    EXPECT_FALSE(back.hasExplicitParamFile);
}

// A FluoView image that holds its frames one at a time was saved from its data buffer, which
// holds two frames: the packet had frames of nothing. The writer takes every plane through the
// image, in the plain and the block layouts.
TEST(TiffDocuments, fluoviewOnDiskImageSavesEveryFrame)
{
    OnDiskOption option(true);
    const bool compress = BioImage::compressOnSaveSetting;
    TempFolder tmp;
    // 16 x 16 planes (512 bytes): blocks when compressed.
    Writer wr(false);
    std::vector<Page> pages;
    for (int n = 0; n < 12; ++n) {
        std::string plane;
        for (int i = 0; i < 256; ++i)
            wr.u16(plane, uint32_t(n * 300 + i));
        Page p;
        p.entries = {shortTag(256, {16}), shortTag(257, {16}), shortTag(258, {16})};
        if (n == 0)
            p.entries.push_back(bytesTag(34361, dimensionRecords(wr, false, {{'C', 2, 0}, {'Z', 2, 0}})));
        p.strips = {plane};
        pages.push_back(p);
    }
    const QString path = tmp.write("fv_save.tif", wr.build(pages));
    for (bool on : {false, true}) {
        BioImage::compressOnSaveSetting = on;
        OlympusFluoviewTiff img;
        PacketLocation r = documentRequestFor(path);
        ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
        ASSERT_TRUE(img.onDisk);
        ASSERT_EQ(img.frameCount, 3);
        const QString saved = tmp.dir.filePath(on ? "fv_blocks.dts" : "fv_plain.dts");
        ASSERT_EQ(appendNativeImagePacket(&img, fileT(QUrl::fromLocalFile(saved))), 0);
        SeqImageOffline back(1);
        PacketLocation loc(QUrl::fromLocalFile(saved), 0);
        ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
        for (int64_t t = 0; t < 3; ++t)
            for (int64_t c = 0; c < 2; ++c)
                for (int64_t z = 0; z < 2; ++z) {
                    const auto* v = static_cast<const uint16_t*>(back.rawDataPtr(t, c, z));
                    ASSERT_NE(v, nullptr);
                    EXPECT_EQ(v[5], ((3 * c + t) * 2 + z) * 300 + 5) << on << " " << t << " " << c << " " << z;
                }
    }
    BioImage::compressOnSaveSetting = compress;
}

// tifffile writes an array of three or four planes as one page of separate sample planes, and
// names what the planes are in its description: a short time series or z-stack opens as its
// frames or slices (a four-frame series opened as one frame of four channels, the fourth empty),
// named channels stay channels, and a colour picture's samples stay its three colours. The
// planes are compared with the array tifffile reads back from the same file.
TEST(TiffDocuments, samplePlanesOpenAsTheFramesSlicesOrChannelsTheDescriptionNames)
{
    struct Case {
        const char* name;
        const char* write;   // Python: writes the array d to sys.argv[1]
        int64_t frames, slices, channels;
    } const cases[] = {
        {"four frames", "d = numpy.arange(4*5*6, dtype=numpy.uint16).reshape(4, 5, 6) * 7 + 3\n"
                        "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n", 4, 1, 1},
        {"three frames", "d = numpy.arange(3*5*6, dtype=numpy.uint16).reshape(3, 5, 6) * 11 + 1\n"
                         "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'TYX'})\n", 3, 1, 1},
        {"four slices", "d = (numpy.arange(4*5*6).reshape(4, 5, 6) % 251).astype(numpy.uint8)\n"
                        "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n", 1, 4, 1},
        {"four channels", "d = numpy.arange(4*5*6, dtype=numpy.uint16).reshape(4, 5, 6) * 5\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'CYX'})\n", 1, 1, 4},
        {"colour picture", "d = (numpy.arange(5*6*3).reshape(5, 6, 3) % 251).astype(numpy.uint8)\n"
                           "tifffile.imwrite(sys.argv[1], d, photometric='rgb')\n", 1, 1, 3},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("planes.tif"));
        QFile::remove(path);
        // The values as tifffile reads them, plane by plane: time, then z, then channel (a colour
        // picture's samples are its channels).
        const QString out = pypeer::run(
            QStringLiteral("import sys, numpy, tifffile\n") + QString::fromLatin1(c.write) +
                QStringLiteral("t = tifffile.TiffFile(sys.argv[1])\n"
                               "a = t.series[0].asarray(); axes = t.series[0].axes\n"
                               "if axes == 'YXS': a = numpy.moveaxis(a, 2, 0); axes = 'CYX'\n"
                               "print(len(t.pages), axes)\n"
                               "print(' '.join(str(int(v)) for v in a.ravel()))\n"),
            {path});
        ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2);
        ASSERT_TRUE(lines[0].startsWith(QStringLiteral("1 "))) << lines[0].toStdString();   // one page
        const QStringList values = lines[1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(values.size(), 30 * c.frames * c.slices * c.channels);

        BioImageTiff img;
        PacketLocation r = documentRequestFor(path);
        ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
        EXPECT_EQ(img.frameCount, c.frames);
        EXPECT_EQ(img.zCount, c.slices);
        EXPECT_EQ(img.chanN, c.channels);
        ASSERT_EQ(img.pixelsPerFrame(), 30);
        int k = 0;
        for (int64_t f = 0; f < img.frameCount; ++f)
            for (int64_t z = 0; z < img.zCount; ++z)
                for (int64_t ch = 0; ch < img.chanN; ++ch)
                    for (int i = 0; i < 30; ++i, ++k) {
                        const void* plane = img.rawDataPtr(f, ch, z);
                        ASSERT_NE(plane, nullptr);
                        const int got = img.pixelType == BioImage::kPixelU16 ? static_cast<const uint16_t*>(plane)[i]
                                                                              : static_cast<const uint8_t*>(plane)[i];
                        ASSERT_EQ(got, values[k].toInt()) << "frame " << f << " slice " << z << " channel " << ch
                                                          << " pixel " << i;
                    }
    }
}

// A single image is calibrated as a stack of its kind is: ImageJ's description names the unit of
// XResolution (its ResolutionUnit says none), other writers name it in ResolutionUnit (inch or
// centimetre). Each file is written by tifffile, and the pixel size it gives is taken from
// tifffile's reading of the same file (the resolution in pixels per micrometre, or ImageJ's unit
// with the tag's value) besides the size each was written with.
TEST(TiffDocuments, singleImagesAndStacksTakeThePixelSizeTheirResolutionGives)
{
    struct Case {
        const char* name;
        const char* write;   // Python: writes the array d (pages of 6 x 5) to sys.argv[1]
        bool stack;          // opened as a multi-page sequence
        double writtenUm;    // the pixel size written, 0 for none
    } const cases[] = {
        {"ImageJ image in micrometres",
         "tifffile.imwrite(sys.argv[1], d[0], imagej=True, resolution=(1/0.5, 1/0.5), metadata={'unit': 'um'})\n",
         false, 0.5},
        {"ImageJ image in nanometres",
         "tifffile.imwrite(sys.argv[1], d[0], imagej=True, resolution=(1/80, 1/80), metadata={'unit': 'nm'})\n",
         false, 0.08},
        {"image in centimetres",
         "tifffile.imwrite(sys.argv[1], d[0], resolution=(1e4/0.25, 1e4/0.25), resolutionunit='CENTIMETER')\n",
         false, 0.25},
        {"image in inches",
         "tifffile.imwrite(sys.argv[1], d[0], resolution=(25400/2, 25400/2), resolutionunit='INCH')\n", false, 2.0},
        {"image of no unit", "tifffile.imwrite(sys.argv[1], d[0], resolution=(2, 2), resolutionunit='NONE')\n", false,
         0},
        {"image without a resolution", "tifffile.imwrite(sys.argv[1], d[0])\n", false, 0},
        {"ImageJ stack in micrometres",
         "tifffile.imwrite(sys.argv[1], d, imagej=True, resolution=(1/0.5, 1/0.5), metadata={'unit': 'um'})\n", true,
         0.5},
        {"stack in centimetres",
         "tifffile.imwrite(sys.argv[1], d, resolution=(1e4/0.25, 1e4/0.25), resolutionunit='CENTIMETER')\n", true,
         0.25},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("calibrated.tif"));
        QFile::remove(path);
        const QString out = pypeer::run(
            QStringLiteral("import sys, numpy, tifffile\n"
                           "d = numpy.arange(5*5*6, dtype=numpy.uint16).reshape(5, 5, 6)\n") +
                QString::fromLatin1(c.write) +
                QStringLiteral("t = tifffile.TiffFile(sys.argv[1]); p = t.pages[0]\n"
                               "ij = t.imagej_metadata or {}\n"
                               "x = p.tags.get('XResolution')\n"
                               "if x is None: um = 0\n"
                               "elif 'unit' in ij: um = x.value[1] / x.value[0] * {'um': 1, 'nm': 1e-3}[ij['unit']]\n"
                               "elif p.resolutionunit == tifffile.RESUNIT.NONE: um = 0\n"
                               "else: um = 1 / p.get_resolution(tifffile.RESUNIT.MICROMETER)[0]\n"
                               "print(len(t.pages), repr(um))\n"),
            {path});
        ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
        const QStringList words = out.simplified().split(QLatin1Char(' '));
        ASSERT_EQ(words.size(), 2) << out.toStdString();
        ASSERT_EQ(words[0].toInt(), c.stack ? 5 : 1);
        const double tifffileUm = words[1].toDouble();
        EXPECT_NEAR(tifffileUm, c.writtenUm, 1e-9);

        float got = -1;
        if (c.stack) {
            BioImageTiffMultiFrame img;
            const double zNone = 0;
            ASSERT_EQ(img.openFrames(fileT(QUrl::fromLocalFile(path)), nullptr, false, nullptr, &zNone, nullptr), 0);
            EXPECT_EQ(img.frameCount * img.zCount * img.chanN, 5);
            got = img.pixelSizeUm;
        } else {
            BioImageTiff img;
            PacketLocation r = documentRequestFor(path);
            ASSERT_EQ(img.open(&r, nullptr, false, 0), 0);
            got = img.pixelSizeUm;
        }
        if (tifffileUm > 0)
            EXPECT_NEAR(got, tifffileUm, 1e-6 * tifffileUm);
        else
            EXPECT_LE(got, 0.0f);
    }
}

// A multi-page TIFF of three channels opens in the RGB display when nothing else is kept for it,
// and in the display its settings hold when they are read with it: the parameter file beside
// the file, or one the user opened. The RGB display used to be set after the settings were read,
// so a Merge or a raw display kept with the image came back as RGB.
TEST(TiffDocuments, RegressionAKeptDisplayModeOfThreeChannelPagesWasReplacedByRgb)
{
    installImageFileReaders();   // the parameter files, as the program installs them
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("three.tif"));
    const QString made = pypeer::run(QStringLiteral("import sys, numpy, tifffile\n"
                                                    "a = numpy.zeros((3, 6, 8), numpy.uint16)\n"
                                                    "a[0] = numpy.mgrid[0:6, 0:8][1] * 100\n"
                                                    "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'CYX'})\n"
                                                    "print(len(tifffile.TiffFile(sys.argv[1]).pages))\n"),
                                     {path});
    ASSERT_EQ(made.trimmed(), QStringLiteral("3")) << made.toStdString();
    const fileT file{QUrl::fromLocalFile(path)};
    const double interval = 1;
    fileT beside;
    {
        BioImageTiffMultiFrame img;
        ASSERT_EQ(img.openFrames(file, nullptr, false, &interval, nullptr, nullptr), 0);
        NativeImagePacket packet(&img);
        packet.setFile(img.file);
        packet.isElopFormatFile_ = img.isElopFormatFile_;
        std::memcpy(packet.data_id, img.dataID, sizeof packet.data_id);
        ASSERT_EQ(packet.externalPrefFileName(&beside, true), 0);
    }
    beside.setupURL();
    const fileT chosen{QUrl::fromLocalFile(dir.filePath(QStringLiteral("chosen elsewhere.qvprm")))};

    enum class Kept { nothing, beside, chosen };
    struct Case {
        const char* name;
        Kept kept;
        int storedMode;   // the display mode the kept settings hold
        int opensIn;
    } const cases[] = {
        {"no settings kept", Kept::nothing, 0, 8},
        {"Merge kept beside the file", Kept::beside, 5, 5},
        {"raw display kept beside the file", Kept::beside, 0, 0},
        {"RGB kept beside the file", Kept::beside, 8, 8},
        {"Merge in a parameter file the user opened", Kept::chosen, 5, 5},
        {"raw display in a parameter file the user opened", Kept::chosen, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(beside.url.toLocalFile());
        QFile::remove(chosen.url.toLocalFile());
        if (c.kept != Kept::nothing) {
            BioImageTiffMultiFrame img;
            ASSERT_EQ(img.openFrames(file, nullptr, false, &interval, nullptr, nullptr), 0);
            ASSERT_EQ(img.chanN, 3);
            ASSERT_EQ(img.setDispMode(c.storedMode), 0);
            ASSERT_EQ(img.getDispMode(), c.storedMode);
            ASSERT_EQ(writeImageParamFile(img, c.kept == Kept::beside ? beside : chosen), 0);
        }
        BioImageTiffMultiFrame back;
        ASSERT_EQ(back.openFrames(file, c.kept == Kept::chosen ? &chosen : nullptr, false, &interval, nullptr, nullptr), 0);
        EXPECT_EQ(back.chanN, 3);
        EXPECT_EQ(back.getDispMode(), c.opensIn);
    }
}
