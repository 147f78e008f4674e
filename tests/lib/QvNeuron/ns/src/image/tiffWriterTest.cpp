// The TIFF writer: the byte layout, conversions, tifffile and the module's own reader reading the
// stacks back, and refusals that leave existing files alone.

#include "lib/QvNeuron/ns/src/image/tiff.h"

#include "tests/support/pythonPeer.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::string tiffWriterSlurp(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

uint32_t tiffWriterU32(const std::string& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TiffFile tiffWriterVolume(void* pixels, uint64_t w, uint64_t h, uint64_t l, uint32_t code)
{
    TiffFile f;
    tiff_file_construct(&f, nullptr);
    f.width = w;
    f.height = h;
    f.length = l;
    f.pixels = pixels;
    tiff_pixel_info(&f.pixel_info, code);
    return f;
}

} // namespace

TEST(NsTiffWriter, onePageLayout)
{
    QTemporaryDir dir;
    std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6};
    TiffFile f = tiffWriterVolume(px.data(), 3, 2, 1, TIFF_PIXEL_LUM_U8);
    const TiffRegion all = {0, 0, 0, 3, 2, 1};
    const std::string p = dir.filePath("one.tif").toStdString();
    ASSERT_EQ(tiff_file_write_ex(&f, &all, p.c_str(), nullptr, nullptr, nullptr), 0);
    const std::string b = tiffWriterSlurp(p);
    ASSERT_EQ(b.size(), 104u);
    EXPECT_EQ(b.substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(tiffWriterU32(b, 8 + 2 + 5 * 12 + 8), 98u); // StripOffsets
    EXPECT_EQ(tiffWriterU32(b, 8 + 2 + 6 * 12 + 8), 6u);  // StripByteCounts
    EXPECT_EQ(tiffWriterU32(b, 8 + 86), 0u);
    EXPECT_EQ(b.substr(98), std::string("\1\2\3\4\5\6", 6));
}

TEST(NsTiffWriter, pagesReadBackThroughTifffileAndTheReader)
{
    QTemporaryDir dir;
    std::vector<uint16_t> px(10 * 10 * 3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint16_t(i * 97);
    TiffFile f = tiffWriterVolume(px.data(), 10, 10, 3, TIFF_PIXEL_LUM_U16);
    const TiffRegion all = {0, 0, 0, 10, 10, 3};
    const std::string p = dir.filePath("three.tif").toStdString();
    ASSERT_EQ(tiff_file_write_ex(&f, &all, p.c_str(), nullptr, nullptr, nullptr), 0);
    const std::string b = tiffWriterSlurp(p);
    EXPECT_EQ(tiffWriterU32(b, 8 + 86), 98u);
    EXPECT_EQ(tiffWriterU32(b, 98 + 86), 188u);
    EXPECT_EQ(tiffWriterU32(b, 8 + 2 + 5 * 12 + 8), 278u);
    EXPECT_EQ(tiffWriterU32(b, 188 + 2 + 5 * 12 + 8), 678u);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys, tifffile; a = tifffile.imread(sys.argv[1]); "
                          "print(a.shape, a.dtype, int(a[2, 9, 9]), int(a[1, 0, 3]))' '" + p + "'",
                          "", &out));
    EXPECT_EQ(out, "(3, 10, 10) uint16 " + std::to_string(px[299]) + " " + std::to_string(px[103]) + "\n");
    TiffFile back;
    tiff_file_construct(&back, nullptr);
    ASSERT_EQ(tiff_file_read(&back, p.c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(back.length, 3u);
    EXPECT_EQ(std::memcmp(back.pixels, px.data(), px.size() * 2), 0);
    tiff_file_destruct(&back, nullptr);
}

TEST(NsTiffWriter, twelveBitPagesAndConversionOfARegion)
{
    QTemporaryDir dir;
    std::vector<uint16_t> px(4 * 3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint16_t(i * 372);
    px[11] = 4095;
    TiffFile f = tiffWriterVolume(px.data(), 4, 3, 1, TIFF_PIXEL_LUM_U12);
    const TiffRegion lower = {1, 1, 0, 3, 2, 1};
    const std::string p12 = dir.filePath("twelve.tif").toStdString();
    ASSERT_EQ(tiff_file_write_ex(&f, &lower, p12.c_str(), nullptr, nullptr, nullptr), 0);
    tiff_pixel_info(&f.conv_pixel_info, TIFF_PIXEL_LUM_U8);
    const std::string p8 = dir.filePath("eight.tif").toStdString();
    ASSERT_EQ(tiff_file_write_ex(&f, &lower, p8.c_str(), nullptr, nullptr, nullptr), 0);
    TiffFile a, b;
    tiff_file_construct(&a, nullptr);
    tiff_file_construct(&b, nullptr);
    ASSERT_EQ(tiff_file_read(&a, p12.c_str(), nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tiff_file_read(&b, p8.c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(a.pixel_info.pixel_type, uint32_t(TIFF_PIXEL_LUM_U12));
    EXPECT_EQ(b.pixel_info.pixel_type, uint32_t(TIFF_PIXEL_LUM_U8));
    for (int i = 0; i < 6; ++i) {
        const uint16_t original = px[size_t((1 + i / 3) * 4 + 1 + i % 3)];
        EXPECT_EQ(static_cast<uint16_t*>(a.pixels)[i], original);
        EXPECT_EQ(static_cast<uint8_t*>(b.pixels)[i], original >> 4);
    }
    EXPECT_EQ(static_cast<uint8_t*>(b.pixels)[5], 255);
    tiff_file_destruct(&a, nullptr);
    tiff_file_destruct(&b, nullptr);
}

// Regression: 12-bit stacks were written with BitsPerSample 12 over 16-bit words, which other
// readers take as packed samples (tifffile refused the file, Pillow decoded other values). They
// are 16-bit words now with MaxSampleValue 4095, and the program's older files still read as
// 12-bit stacks.
TEST(NsTiffWriter, twelveBitStacksAreSixteenBitWordsThatPeersRead)
{
    QTemporaryDir dir;
    std::vector<uint16_t> px(5 * 3 * 2);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint16_t((i * 1237) % 4096);
    px[7] = 4095;
    TiffFile f = tiffWriterVolume(px.data(), 5, 3, 2, TIFF_PIXEL_LUM_U12);
    const TiffRegion all = {0, 0, 0, 5, 3, 2};
    const std::string p = dir.filePath("twelve.tif").toStdString();
    ASSERT_EQ(tiff_file_write_ex(&f, &all, p.c_str(), nullptr, nullptr, nullptr), 0);
    std::string b = tiffWriterSlurp(p);
    // Eight entries: BitsPerSample (third) is 16, MaxSampleValue (eighth) 4095.
    ASSERT_EQ(b[8], 8);
    EXPECT_EQ(tiffWriterU32(b, 8 + 2 + 2 * 12 + 8), 16u);
    EXPECT_EQ(tiffWriterU32(b, 8 + 2 + 7 * 12), 281u | (3u << 16));
    EXPECT_EQ(tiffWriterU32(b, 8 + 2 + 7 * 12 + 8), 4095u);
    std::string expect;
    for (int k : {0, 7, 14, 15, 29})
        expect += (expect.empty() ? "" : " ") + std::to_string(px[size_t(k)]);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import sys, tifffile; from PIL import Image; a = tifffile.imread(sys.argv[1]); "
                          "im = Image.open(sys.argv[1]); p0 = list(im.getdata()); im.seek(1); p1 = list(im.getdata()); "
                          "print(a.shape, a.dtype, im.mode); "
                          "print(*[int(v) for v in a.reshape(-1)[[0, 7, 14, 15, 29]]]); "
                          "print(p0[0], p0[7], p0[14], p1[0], p1[14])' '" + p + "'",
                          "", &out));
    EXPECT_EQ(out, "(2, 3, 5) uint16 I;16\n" + expect + "\n" + expect + "\n");
    TiffFile back;
    tiff_file_construct(&back, nullptr);
    ASSERT_EQ(tiff_file_read(&back, p.c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(back.pixel_info.pixel_type, uint32_t(TIFF_PIXEL_LUM_U12));
    EXPECT_EQ(back.pixel_info.significant_bits, 12u);
    EXPECT_EQ(std::memcmp(back.pixels, px.data(), px.size() * 2), 0);
    tiff_file_destruct(&back, nullptr);

    // The older layout: BitsPerSample 12 over the same words, without MaxSampleValue (its
    // entry turned into a private tag that readers pass over).
    for (size_t ifd : {size_t(8), size_t(8 + 102)}) {
        b[ifd + 2 + 2 * 12 + 8] = 12;
        b[ifd + 2 + 7 * 12] = char(0xE8);
        b[ifd + 2 + 7 * 12 + 1] = char(0xFD);
    }
    const std::string older = dir.filePath("older.tif").toStdString();
    std::ofstream(older, std::ios::binary) << b;
    TiffFile old;
    tiff_file_construct(&old, nullptr);
    ASSERT_EQ(tiff_file_read(&old, older.c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(old.pixel_info.pixel_type, uint32_t(TIFF_PIXEL_LUM_U12));
    EXPECT_EQ(old.length, 2u);
    EXPECT_EQ(std::memcmp(old.pixels, px.data(), px.size() * 2), 0);
    tiff_file_destruct(&old, nullptr);
}

TEST(NsTiffWriter, refusalsLeaveExistingFilesAlone)
{
    QTemporaryDir dir;
    const std::string p = dir.filePath("keep.tif").toStdString();
    std::ofstream(p) << "keep";
    std::vector<uint8_t> px(16, 1);
    TiffFile f = tiffWriterVolume(px.data(), 4, 4, 1, TIFF_PIXEL_LUM_U8);
    tiff_pixel_info(&f.conv_pixel_info, TIFF_PIXEL_LUM_U8);
    const TiffRegion all = {0, 0, 0, 4, 4, 1};
    EXPECT_EQ(tiff_file_write_ex(&f, &all, p.c_str(), nullptr, nullptr, nullptr), TIFF_ERROR_INVALID);
    std::memset(&f.conv_pixel_info, 0, sizeof f.conv_pixel_info);
    const TiffRegion outside = {2, 0, 0, 4, 4, 1};
    EXPECT_EQ(tiff_file_write_ex(&f, &outside, p.c_str(), nullptr, nullptr, nullptr), TIFF_ERROR_INVALID);
    f.pixel_info.reserved[0] = 1;
    EXPECT_EQ(tiff_file_write_ex(&f, &all, p.c_str(), nullptr, nullptr, nullptr), TIFF_ERROR_UNSUPPORTED);
    // A stack that would reach 4 GiB would need wrapped 32-bit offsets.
    TiffFile huge = tiffWriterVolume(px.data(), 65536, 65536, 2, TIFF_PIXEL_LUM_U8);
    const TiffRegion hugeAll = {0, 0, 0, 65536, 65536, 2};
    EXPECT_EQ(tiff_file_write_ex(&huge, &hugeAll, p.c_str(), nullptr, nullptr, nullptr), TIFF_ERROR_INVALID);
    EXPECT_EQ(tiffWriterSlurp(p), "keep");
}

namespace {

int tiffWriterPagesBeforeCancel = 0;
bool tiffWriterCancelAfter(void*) { return tiffWriterPagesBeforeCancel-- <= 0; }
std::vector<float> tiffWriterPercents;
void tiffWriterPercent(void*, float p) { tiffWriterPercents.push_back(p); }

} // namespace

// A cancel ends the write with success and keeps the pages whose strips were written, as a stack
// of that many pages that tifffile reads whole (the directories written ahead for the others are
// out of the chain); a cancel before the first strip leaves no file. The progress saw each page
// written before.
TEST(NsTiffWriter, RegressionACancelKeepsAStackOfThePagesWritten)
{
    QTemporaryDir dir;
    std::vector<uint8_t> px(4 * 2 * 3);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(10 + i);
    TiffFile f = tiffWriterVolume(px.data(), 4, 2, 3, TIFF_PIXEL_LUM_U8);
    const TiffRegion all = {0, 0, 0, 4, 2, 3};
    const struct {
        int pagesBefore;
        size_t pages;   // 0: no file
        size_t percents;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    for (const auto& c : cases) {
        const std::string p = dir.filePath(QStringLiteral("cut%1.tif").arg(c.pagesBefore)).toStdString();
        tiffWriterPagesBeforeCancel = c.pagesBefore;
        tiffWriterPercents.clear();
        ASSERT_EQ(tiff_file_write_ex(&f, &all, p.c_str(), tiffWriterCancelAfter, tiffWriterPercent, nullptr), 0)
            << c.pagesBefore;
        EXPECT_EQ(tiffWriterPercents.size(), c.percents) << c.pagesBefore;
        if (c.pages == 0) {
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(p))) << "a cancel before any strip leaves no file";
            continue;
        }
        std::string out;
        ASSERT_TRUE(runPython("-c 'import sys, tifffile; t = tifffile.TiffFile(sys.argv[1]); "
                              "a = t.asarray(key=range(len(t.pages))).reshape(len(t.pages), -1); "
                              "print(len(t.pages), \" \".join(map(str, a.ravel())))' '" + p + "'",
                              "", &out))
            << c.pagesBefore;
        std::ostringstream expected;
        expected << c.pages;
        for (size_t i = 0; i < c.pages * 8; ++i)
            expected << ' ' << int(px[i]);
        EXPECT_EQ(out, expected.str() + "\n") << c.pagesBefore;
    }
}

// A stack whose last bytes cannot reach the disk (the close fails) is a failed write, and no
// cut-off file is left under the name.
TEST(NsTiffWriter, aCloseThatFailsIsAWriteErrorAndLeavesNoFile)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("full.tif"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), link));
    std::vector<uint8_t> px(6, 7);
    TiffFile f = tiffWriterVolume(px.data(), 3, 2, 1, TIFF_PIXEL_LUM_U8);
    const TiffRegion all = {0, 0, 0, 3, 2, 1};
    EXPECT_EQ(tiff_file_write_ex(&f, &all, link.toStdString().c_str(), nullptr, nullptr, nullptr), TIFF_ERROR_WRITE);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// Every conversion between 8, 12 and 16 bits, on a slice past the first, as tifffile reads the
// page: 8 to 12 and 16 bits multiply by 16 and 256, 12 to 16 by 16, and the narrowing ones drop
// the low 4 or 8 bits.
TEST(NsTiffWriter, eachConversionScalesTheSamplesOfTheSliceWritten)
{
    QTemporaryDir dir;
    const struct {
        uint32_t from, to;
        std::vector<uint32_t> in, out;
    } cases[] = {
        {TIFF_PIXEL_LUM_U8, TIFF_PIXEL_LUM_U12, {0, 1, 200, 255}, {0, 16, 3200, 4080}},
        {TIFF_PIXEL_LUM_U8, TIFF_PIXEL_LUM_U16, {0, 1, 200, 255}, {0, 256, 51200, 65280}},
        {TIFF_PIXEL_LUM_U12, TIFF_PIXEL_LUM_U8, {0, 15, 16, 4095}, {0, 0, 1, 255}},
        {TIFF_PIXEL_LUM_U12, TIFF_PIXEL_LUM_U16, {0, 1, 100, 4095}, {0, 16, 1600, 65520}},
        {TIFF_PIXEL_LUM_U16, TIFF_PIXEL_LUM_U8, {0, 255, 256, 65535}, {0, 0, 1, 255}},
        {TIFF_PIXEL_LUM_U16, TIFF_PIXEL_LUM_U12, {0, 15, 16, 65535}, {0, 0, 1, 4095}},
    };
    for (const auto& c : cases) {
        // Two slices of 2 x 2: the first all 7, the second the values; the second is written.
        std::vector<uint8_t> eight(4, 7);
        std::vector<uint16_t> wide(4, 7);
        for (uint32_t v : c.in) {
            eight.push_back(uint8_t(v));
            wide.push_back(uint16_t(v));
        }
        void* px = c.from == TIFF_PIXEL_LUM_U8 ? static_cast<void*>(eight.data()) : static_cast<void*>(wide.data());
        TiffFile f = tiffWriterVolume(px, 2, 2, 2, c.from);
        tiff_pixel_info(&f.conv_pixel_info, c.to);
        const TiffRegion second = {0, 0, 1, 2, 2, 1};
        const std::string p = dir.filePath(QStringLiteral("conv%1%2.tif").arg(c.from).arg(c.to)).toStdString();
        ASSERT_EQ(tiff_file_write_ex(&f, &second, p.c_str(), nullptr, nullptr, nullptr), 0) << c.from << "->" << c.to;
        std::string out;
        ASSERT_TRUE(runPython("-c 'import sys, tifffile; a = tifffile.imread(sys.argv[1]); "
                              "print(a.dtype.itemsize, *a.ravel())' '" + p + "'",
                              "", &out));
        std::string expected = c.to == TIFF_PIXEL_LUM_U8 ? "1" : "2";
        for (uint32_t v : c.out)
            expected += " " + std::to_string(v);
        EXPECT_EQ(out, expected + "\n") << c.from << "->" << c.to;
    }
}
