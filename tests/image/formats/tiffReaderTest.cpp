// The TIFF reader on files built byte by byte: header, directory chain, tags, strips,
// compressions, predictor, byte orders and damaged input.

#include "image/formats/Tiff.h"
#include "tests/support/damagedInputs.h"
#include "tests/support/timeZone.h"
#include "tests/image/formats/tiffTestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <ctime>

using namespace tifftest;

namespace {

// A page of w x h 8-bit grey pixels with the given strips.
Page greyPage(int w, int h, std::vector<std::string> strips, std::vector<Entry> more = {})
{
    Page p;
    p.entries = {shortTag(256, {uint32_t(w)}), shortTag(257, {uint32_t(h)}), shortTag(258, {8}),
                 shortTag(262, {1})};
    for (Entry& e : more)
        p.entries.push_back(e);
    p.strips = std::move(strips);
    return p;
}

std::string tiffBytesOf(std::initializer_list<int> v)
{
    std::string s;
    for (int x : v)
        s.push_back(char(x));
    return s;
}

struct MemTiff {
    QByteArray bytes;
    Tiff tiff;
    statusT open()
    {
        tiff.setMemorySource(bytes.constData(), bytes.size());
        return tiff.openFile(fileT());
    }
};

} // namespace

TEST(TiffReader, headerByteOrderMarks)
{
    struct Case {
        const char* mark;
        uint16_t version;
        statusT expected;
    } cases[] = {{"II", 42, 0}, {"II", 7, 0}, {"MM", 42, 0}, {"IM", 42, 256}, {"MI", 42, 256}, {"II", 43, 256}};
    for (const Case& c : cases) {
        const bool be = c.mark[0] == 'M' && c.mark[1] == 'M';
        MemTiff m;
        m.bytes = Writer(be).build({greyPage(2, 1, {"ab"})}, c.version);
        m.bytes[0] = c.mark[0];
        m.bytes[1] = c.mark[1];
        EXPECT_EQ(m.open(), c.expected) << c.mark << " " << c.version;
        EXPECT_EQ(m.tiff.isOpen, c.expected == 0);
    }
}

TEST(TiffReader, truncatedHeaderAndEmptyFileAreShortReads)
{
    for (int len : {0, 3, 7}) {
        MemTiff m;
        m.bytes = Writer(false).build({greyPage(2, 1, {"ab"})}).left(len);
        EXPECT_EQ(m.open(), kErrFileIO) << len;
        EXPECT_FALSE(m.tiff.isOpen);
    }
}

// The byte-order mark is judged on its own two bytes: a file too short for the rest of the
// header is a wrong mark when its mark is wrong, a short read only when the mark is right.
TEST(TiffReader, markOfAFileTooShortForItsHeader)
{
    struct Case {
        const char* bytes;
        int length;
        statusT expected;
    } cases[] = {{"IM", 2, 256},        {"MI*", 3, 256},         {"XY*\0\1", 5, 256},
                 {"I", 1, kErrFileIO}, {"II*", 3, kErrFileIO}, {"MM\0*\0", 5, kErrFileIO}};
    for (const Case& c : cases) {
        MemTiff m;
        m.bytes = QByteArray(c.bytes, c.length);
        EXPECT_EQ(m.open(), c.expected) << c.bytes;
        EXPECT_FALSE(m.tiff.isOpen) << c.bytes;
    }
}

TEST(TiffReader, everyTruncationOfAFileFailsCleanlyOrReadsWhatIsThere)
{
    const QByteArray whole = Writer(true).build(
        {greyPage(4, 2, {"abcd", "efgh"}, {shortTag(278, {1}), textTag(270, "a description")}), greyPage(4, 2, {"ijklmnop"})});
    for (qsizetype len = 0; len < whole.size(); ++len) {
        MemTiff m;
        m.bytes = whole.left(len);
        const statusT st = m.open();
        if (st != 0)
            continue;
        while (m.tiff.seekIFD(m.tiff.highestIFD + 1) == 0) {
        }
        std::vector<uint8_t> plane(8);
        m.tiff.seekIFD(0);
        m.tiff.readStrips(0, plane.data(), nullptr, nullptr, plane.size());
    }
}

TEST(TiffReader, seekBeyondTheNextUnreadDirectoryAndTheFrameLimit)
{
    MemTiff m;
    m.bytes = Writer(false).build({greyPage(1, 1, {"a"}), greyPage(1, 1, {"b"})});
    ASSERT_EQ(m.open(), 0);
    EXPECT_EQ(m.tiff.highestIFD, 0);
    EXPECT_EQ(m.tiff.seekIFD(5), kErrGeneral);
    EXPECT_EQ(m.tiff.seekIFD(3000), kErrMessage);
    EXPECT_EQ(currentErrorText(), "This file contains more than maximum limit of frames (3000).");
    EXPECT_EQ(m.tiff.seekIFD(1), 0);
    EXPECT_EQ(m.tiff.seekIFD(2), kErrGeneral);   // the chain ends
    EXPECT_EQ(m.tiff.highestIFD, 1);
    EXPECT_EQ(m.tiff.seekIFD(0), 0);   // an IFD already read is read again at will
}

TEST(TiffReader, directoryLoopEndsTheChain)
{
    // IFD 1 points back to IFD 0: two pages, asked once or twice.
    MemTiff m;
    m.bytes = Writer(false).build({greyPage(1, 1, {"a"}), greyPage(1, 1, {"b"})});
    const uint32_t ifd0 = uint32_t(uint8_t(m.bytes[4])) | uint32_t(uint8_t(m.bytes[5])) << 8;
    // The last 4 bytes are IFD 1's next pointer.
    const qsizetype last = m.bytes.size() - 4;
    for (int k = 0; k < 4; ++k)
        m.bytes[last + k] = char((ifd0 >> (8 * k)) & 0xff);
    ASSERT_EQ(m.open(), 0);
    for (int round = 0; round < 2; ++round) {
        while (m.tiff.seekIFD(m.tiff.highestIFD + 1) == 0) {
        }
        EXPECT_EQ(m.tiff.highestIFD + 1, 2);
    }
}

TEST(TiffReader, selfLoopOfTheFirstDirectory)
{
    MemTiff m;
    m.bytes = Writer(false).build({greyPage(1, 1, {"a"})});
    const QByteArray first = m.bytes.mid(4, 4);
    m.bytes.replace(m.bytes.size() - 4, 4, first);
    ASSERT_EQ(m.open(), 0);
    EXPECT_NE(m.tiff.seekIFD(1), 0);
    EXPECT_EQ(m.tiff.highestIFD, 0);
}

TEST(TiffReader, tagFailures)
{
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        statusT expected;
        const char* message;
    } cases[] = {
        {"width 40000", {shortTag(256, {40000}), shortTag(257, {2})}, kErrMessage, "image size is too large."},
        {"height 0", {shortTag(256, {2}), shortTag(257, {0})}, kErrMessage, "image size is too large."},
        {"bits 12", {shortTag(256, {2}), shortTag(257, {2}), shortTag(258, {12})}, kErrGeneral, nullptr},
        {"bits 24 ok", {shortTag(256, {2}), shortTag(257, {2}), shortTag(258, {24})}, 0, nullptr},
        {"sample format 2 ok", {shortTag(256, {2}), shortTag(257, {2}), shortTag(339, {2})}, 0, nullptr},
        {"sample format 4", {shortTag(256, {2}), shortTag(257, {2}), shortTag(339, {4})}, kErrMessage,
         "sample format 4 is not supported."},
        {"samples 0", {shortTag(256, {2}), shortTag(257, {2}), shortTag(277, {0})}, kErrGeneral, nullptr},
        {"zero tag", {shortTag(0, {1}), shortTag(256, {2})}, kErrGeneral, nullptr},
        {"no width", {shortTag(257, {2})}, kErrGeneral, nullptr},
    };
    for (const Case& c : cases) {
        MemTiff m;
        Page p;
        p.entries = c.entries;
        p.strips = {"abcd"};
        m.bytes = Writer(false).build({p});
        errorMessageText("");
        EXPECT_EQ(m.open(), c.expected) << c.name;
        if (c.message) {
            EXPECT_EQ(currentErrorText(), c.message) << c.name;
        }
    }
}

TEST(TiffReader, stripListsOfDifferentLengthFail)
{
    Page p = greyPage(4, 4, {});
    p.stripTags = false;
    p.entries.push_back(longTag(273, {8, 12, 16, 20}));
    p.entries.push_back(longTag(279, {4, 4, 4}));
    MemTiff m;
    m.bytes = Writer(false).build({p});
    EXPECT_EQ(m.open(), kErrGeneral);
}

TEST(TiffReader, shortStripOffsetsInTheEntryAgreeInBothByteOrders)
{
    for (bool be : {false, true}) {
        Page p = greyPage(2, 2, {"ab", "cd"}, {shortTag(278, {1})});
        p.stripOffsetType = 3;   // two 16-bit offsets inside the entry
        MemTiff m;
        m.bytes = Writer(be).build({p});
        ASSERT_EQ(m.open(), 0) << be;
        ASSERT_EQ(m.tiff.stripOffsets.size(), 2u);
        EXPECT_EQ(m.tiff.stripOffsets[0], 8);
        EXPECT_EQ(m.tiff.stripOffsets[1], 10);
        EXPECT_EQ(m.tiff.ifds[0].firstStripOffset, 8u);
        std::vector<uint8_t> plane(4);
        ASSERT_EQ(m.tiff.readStrips(0, plane.data(), nullptr, nullptr, plane.size()), 0);
        EXPECT_EQ(std::string(plane.begin(), plane.end()), "abcd");
    }
}

TEST(TiffReader, withoutRowsPerStripOneStripHoldsTheWholeHeight)
{
    MemTiff m;
    const std::string px = "0123456789ab";
    m.bytes = Writer(false).build({greyPage(3, 4, {lzwEncode(px)}, {shortTag(259, {5})})});
    ASSERT_EQ(m.open(), 0);
    EXPECT_EQ(m.tiff.rowsPerStrip, 4);
    std::vector<uint8_t> plane(12);
    ASSERT_EQ(m.tiff.readStrips(0, plane.data(), nullptr, nullptr, plane.size()), 0);
    EXPECT_EQ(std::string(plane.begin(), plane.end()), px);
    EXPECT_EQ(m.tiff.currentIFD, 0);
}

TEST(TiffReader, lzwStripsLongEnoughToWidenTheCodes)
{
    // 64 x 64 pixels of a pattern with few repeats: the code width reaches 12 bits and the
    // encoder clears its table at least once.
    std::string px;
    uint32_t seed = 12345;
    for (int i = 0; i < 64 * 64 * 4; ++i) {
        seed = seed * 1103515245u + 12345u;
        px.push_back(char((seed >> 16) & 0x3f));
    }
    const int rowsPerStrip = 16;
    std::vector<std::string> strips;
    for (int s = 0; s < 4; ++s)
        strips.push_back(lzwEncode(px.substr(size_t(s) * rowsPerStrip * 64 * 4, size_t(rowsPerStrip) * 64 * 4)));
    Page p = greyPage(64, 64, strips, {shortTag(259, {5}), shortTag(278, {uint32_t(rowsPerStrip)}), shortTag(277, {4})});
    p.entries[2] = shortTag(258, {8, 8, 8, 8});
    MemTiff m;
    m.bytes = Writer(false).build({p});
    ASSERT_EQ(m.open(), 0);
    std::vector<uint8_t> r(64 * 64), g(64 * 64), b(64 * 64);
    ASSERT_EQ(m.tiff.readStrips(0, r.data(), g.data(), b.data(), r.size()), 0);
    for (int i = 0; i < 64 * 64; i += 97) {
        ASSERT_EQ(r[i], uint8_t(px[size_t(i) * 4])) << i;
        ASSERT_EQ(g[i], uint8_t(px[size_t(i) * 4 + 1])) << i;
        ASSERT_EQ(b[i], uint8_t(px[size_t(i) * 4 + 2])) << i;
    }
}

TEST(TiffReader, rgbaChunkyPixelsAreReadWithTheirFourSampleStride)
{
    const std::string px = tiffBytesOf({1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255});
    Page p = greyPage(3, 1, {px}, {shortTag(277, {4})});
    p.entries[2] = shortTag(258, {8, 8, 8, 8});
    MemTiff m;
    m.bytes = Writer(false).build({p});
    ASSERT_EQ(m.open(), 0);
    std::vector<uint8_t> r(3), g(3), b(3);
    ASSERT_EQ(m.tiff.readStrips(0, r.data(), g.data(), b.data(), 3), 0);
    EXPECT_EQ(r, (std::vector<uint8_t>{1, 4, 7}));
    EXPECT_EQ(g, (std::vector<uint8_t>{2, 5, 8}));
    EXPECT_EQ(b, (std::vector<uint8_t>{3, 6, 9}));
}

TEST(TiffReader, readStripsDecodesThePageAskedForAfterAWalk)
{
    // Page 0: 3 x 1 grey 8-bit, plain. Page 1: 2 x 1 RGB, PackBits. After reading page 1 the
    // members describe page 1; reading page 0's strips must use page 0's own tags.
    Page grey = greyPage(3, 1, {tiffBytesOf({10, 20, 30})});
    Page rgb = greyPage(2, 1, {tiffBytesOf({5, 1, 2, 3, 4, 5, 6})}, {shortTag(277, {3}), shortTag(259, {32773})});
    rgb.entries[2] = shortTag(258, {8, 8, 8});
    MemTiff m;
    m.bytes = Writer(true).build({grey, rgb});
    ASSERT_EQ(m.open(), 0);
    ASSERT_EQ(m.tiff.seekIFD(1), 0);
    std::vector<uint8_t> p0(3, 0);
    ASSERT_EQ(m.tiff.readStrips(0, p0.data(), nullptr, nullptr, 3), 0);
    EXPECT_EQ(p0, (std::vector<uint8_t>{10, 20, 30}));
    std::vector<uint8_t> r(2), g(2), b(2);
    ASSERT_EQ(m.tiff.readStrips(1, r.data(), g.data(), b.data(), 2), 0);
    EXPECT_EQ(r, (std::vector<uint8_t>{1, 4}));
    EXPECT_EQ(b, (std::vector<uint8_t>{3, 6}));
}

TEST(TiffReader, samplesPerPixelBeyondItsTagTypeOrTheFileIsRefused)
{
    for (uint32_t spp : {65536u, 100000u, 700000000u}) {
        MemTiff m;
        m.bytes = Writer(true).build({greyPage(1, 1, {tiffBytesOf({1})}, {longTag(277, {spp})})});
        EXPECT_EQ(m.open(), kErrGeneral) << spp;
    }
    const std::vector<uint8_t> b = damaged::bytes("tiff-2.bin");
    ASSERT_FALSE(b.empty());
    MemTiff m;
    m.bytes = QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    EXPECT_EQ(m.open(), kErrGeneral);
}

TEST(TiffReader, planarSixteenBitBigEndianPlainAndLzw)
{
    // 2 x 2 pixels, three planes of 16-bit big-endian samples.
    std::string planes[3];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 4; ++i) {
            const uint16_t v = uint16_t(1000 * (c + 1) + i);
            planes[c].push_back(char(v >> 8));
            planes[c].push_back(char(v & 0xff));
        }
    for (int compression : {1, 5}) {
        std::vector<std::string> strips;
        for (const std::string& s : planes)
            strips.push_back(compression == 5 ? lzwEncode(s) : s);
        Page p = greyPage(2, 2, strips,
                          {shortTag(259, {uint32_t(compression)}), shortTag(277, {3}), shortTag(284, {2})});
        p.entries[2] = shortTag(258, {16, 16, 16});
        MemTiff m;
        m.bytes = Writer(true).build({p});
        ASSERT_EQ(m.open(), 0);
        std::vector<uint16_t> out[3] = {std::vector<uint16_t>(4), std::vector<uint16_t>(4), std::vector<uint16_t>(4)};
        ASSERT_EQ(m.tiff.readStrips(0, out[0].data(), out[1].data(), out[2].data(), 8), 0) << compression;
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(out[c][size_t(i)], 1000 * (c + 1) + i) << compression << " " << c << " " << i;
    }
}

TEST(TiffReader, horizontalPredictorOnEightAndSixteenBits)
{
    {
        const std::string diff = tiffBytesOf({10, 1, 1, 250, 5, 5, 5, 5});   // 4 x 2, wraps at 256
        MemTiff m;
        m.bytes = Writer(false).build({greyPage(4, 2, {lzwEncode(diff)}, {shortTag(259, {5}), shortTag(317, {2})})});
        ASSERT_EQ(m.open(), 0);
        std::vector<uint8_t> p(8);
        ASSERT_EQ(m.tiff.readStrips(0, p.data(), nullptr, nullptr, 8), 0);
        EXPECT_EQ(p, (std::vector<uint8_t>{10, 11, 12, 6, 5, 10, 15, 20}));
    }
    {
        std::string diff;
        for (uint16_t v : {uint16_t(1000), uint16_t(24), uint16_t(65535)}) {   // 1000, 1024, 1023
            diff.push_back(char(v >> 8));
            diff.push_back(char(v & 0xff));
        }
        Page pg = greyPage(3, 1, {lzwEncode(diff)}, {shortTag(259, {5}), shortTag(317, {2})});
        pg.entries[2] = shortTag(258, {16});
        MemTiff m;
        m.bytes = Writer(true).build({pg});
        ASSERT_EQ(m.open(), 0);
        std::vector<uint16_t> p(3);
        ASSERT_EQ(m.tiff.readStrips(0, p.data(), nullptr, nullptr, 6), 0);
        EXPECT_EQ(p, (std::vector<uint16_t>{1000, 1024, 1023}));
    }
}

TEST(TiffReader, packBitsRunsAndShortData)
{
    struct Case {
        const char* name;
        std::string strip;
        statusT expected;
        const char* message;
        std::string pixels;
    } cases[] = {
        {"literal and replicate", tiffBytesOf({2, 'a', 'b', 'c', -2, 'z', -128}), 0, nullptr, "abczzz"},
        {"one literal byte short", tiffBytesOf({5, 'a', 'b', 'c', 'd', 'e'}), kErrMessage,
         "Terminating PackBitsDecode due to lack of data.", ""},
        {"replicate without its byte", tiffBytesOf({1, 'a', 'b', -3}), kErrMessage,
         "Terminating PackBitsDecode due to lack of data.", ""},
        {"too few runs", tiffBytesOf({1, 'a', 'b'}), kErrMessage, "Not enough data for scanline", ""},
        {"run past the end", tiffBytesOf({2, 'a', 'b', 'c', -5, 'q'}), kErrMessage,
         "Discarding 3 bytes to avoid buffer overrun", ""},
    };
    for (const Case& c : cases) {
        MemTiff m;
        m.bytes = Writer(false).build({greyPage(3, 2, {c.strip}, {shortTag(259, {32773})})});
        ASSERT_EQ(m.open(), 0);
        std::vector<uint8_t> p(6);
        errorMessageText("");
        EXPECT_EQ(m.tiff.readStrips(0, p.data(), nullptr, nullptr, 6), c.expected) << c.name;
        if (c.message) {
            EXPECT_EQ(currentErrorText(), c.message) << c.name;
        }
        if (!c.pixels.empty()) {
            EXPECT_EQ(std::string(p.begin(), p.end()), c.pixels) << c.name;
        }
    }
}

TEST(TiffReader, unsupportedCompressionsAndTiles)
{
    struct Case {
        uint32_t compression;
        const char* message;
    } cases[] = {{2, "Unsupported TIFF format: compresstion (CCITT modified Huffman RLE)"},
                 {3, "Unsupported TIFF format: compresstion (CCITT Group 3 fax encoding)"},
                 {4, "Unsupported TIFF format: compresstion (CCITT Group 4 fax encoding)"},
                 {6, "Unsupported TIFF format: compresstion (JPEG)"},
                 {8, "Unsupported TIFF format: unknown compression (8)"}};
    for (const Case& c : cases) {
        MemTiff m;
        m.bytes = Writer(false).build({greyPage(2, 1, {"ab"}, {shortTag(259, {c.compression})})});
        ASSERT_EQ(m.open(), 0);
        std::vector<uint8_t> p(2);
        EXPECT_EQ(m.tiff.readStrips(0, p.data(), nullptr, nullptr, 2), kErrMessage);
        EXPECT_EQ(currentErrorText(), c.message);
    }
    // A tiled image has no strips: its pixels are not taken from the start of the file.
    Page tiled = greyPage(16, 16, {std::string(256, 'x')}, {shortTag(322, {16}), shortTag(323, {16})});
    tiled.stripTags = false;
    tiled.entries.push_back(longTag(324, {8}));
    tiled.entries.push_back(longTag(325, {256}));
    MemTiff m;
    m.bytes = Writer(false).build({tiled});
    ASSERT_EQ(m.open(), 0);
    std::vector<uint8_t> p(256);
    EXPECT_EQ(m.tiff.readStrips(0, p.data(), nullptr, nullptr, 256), kErrMessage);
    EXPECT_EQ(currentErrorText(), "Unsupported TIFF format: tiled image data");
}

TEST(TiffReader, otherTagsAndTexts)
{
    Page p = greyPage(2, 1, {"ab"},
                      {Entry{282, 5, {}, std::string(8, '\1'), 1}, Entry{283, 5, {}, std::string(8, '\1'), 1},
                       textTag(270, "hello world"), textTag(271, "Mk"), textTag(272, "Model X"), textTag(305, "sw"),
                       shortTag(34361, {7, 8, 9})});
    MemTiff m;
    m.bytes = Writer(true).build({p});
    ASSERT_EQ(m.open(), 0);
    EXPECT_EQ(m.tiff.findOtherTag(282), nullptr);
    EXPECT_EQ(m.tiff.findOtherTag(283), nullptr);
    const TiffTag* d = m.tiff.findOtherTag(270);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->bytes.data()), "hello world");
    EXPECT_EQ(std::string(m.tiff.make.c_str()), "Mk");
    EXPECT_EQ(std::string(m.tiff.model.c_str()), "Model X");
    EXPECT_EQ(std::string(m.tiff.software.c_str()), "sw");
    const TiffTag* f = m.tiff.findOtherTag(34361);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->value, 7u);
    EXPECT_EQ(m.tiff.tagValueAt(*f, 2), 9u);
}

TEST(TiffReader, dateTexts)
{
    struct Case {
        const char* text;
        const char* subSec;
        int y, mo, d, h, mi, s;
        double sub;
    } cases[] = {{"2021:03:04 05:06:07.250", nullptr, 2021, 3, 4, 5, 6, 7, 250},
                 {"21:03:04 05:06:07", nullptr, 2021, 3, 4, 5, 6, 7, 0},
                 {"2004:12:31 23:59:30", "37", 2004, 12, 31, 23, 59, 30, 37},
                 {"202103:04 05:06:07", nullptr, 2021, 3, 4, 5, 6, 7, 0},   // the year's first four digits
                 {"204:12:31 23:59:30", nullptr, 0, 0, 0, 0, 0, 0, 0},
                 {"2004:12:31", nullptr, 0, 0, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        std::vector<Entry> more = {textTag(306, c.text)};
        if (c.subSec)
            more.push_back(textTag(37521, c.subSec));
        MemTiff m;
        m.bytes = Writer(false).build({greyPage(1, 1, {"a"}, more)});
        ASSERT_EQ(m.open(), 0);
        double sub = -1;
        const double t = m.tiff.dateTime(&sub);
        if (c.y == 0) {
            EXPECT_EQ(t, 0) << c.text;
            continue;
        }
        std::tm tm{};
        tm.tm_year = c.y - 1900;
        tm.tm_mon = c.mo - 1;
        tm.tm_mday = c.d;
        tm.tm_hour = c.h;
        tm.tm_min = c.mi;
        tm.tm_sec = c.s;
        EXPECT_EQ(t, double(std::mktime(&tm))) << c.text;
        EXPECT_EQ(sub, c.sub) << c.text;
    }
}

// A DateTime text is the wall clock where the page was recorded: noon on a summer day in Berlin is
// 10:00 UTC, noon in winter 11:00 UTC. Taken as standard time, the summer page read 11:00 UTC and
// showed 13:00, and each save (which prints the local time) and reopen moved it an hour on.
TEST(TiffReader, regressionADateTextInSummerTimeIsItsWallClock)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    struct Case {
        const char* text;
        std::time_t utc;
    } cases[] = {{"2021:07:01 12:00:00", utcSeconds(2021, 7, 1, 10, 0, 0)},
                 {"2021:01:15 12:00:00", utcSeconds(2021, 1, 15, 11, 0, 0)},
                 {"2021:03:28 03:30:00", utcSeconds(2021, 3, 28, 1, 30, 0)}};   // the first hour of summer time
    for (const Case& c : cases) {
        MemTiff m;
        m.bytes = Writer(false).build({greyPage(1, 1, {"a"}, {textTag(306, c.text)})});
        ASSERT_EQ(m.open(), 0);
        EXPECT_EQ(m.tiff.dateTime(), double(c.utc)) << c.text;
    }
}

TEST(TiffReader, dateTextIsKeptUntilAnotherDirectoryReplacesIt)
{
    MemTiff m;
    m.bytes = Writer(false).build({greyPage(1, 1, {"a"}, {textTag(306, "2020:01:02 03:04:05")}), greyPage(1, 1, {"b"}),
                                   greyPage(1, 1, {"c"}, {textTag(306, "2020:01:02 03:04:09")})});
    ASSERT_EQ(m.open(), 0);
    const double t0 = m.tiff.dateTime();
    ASSERT_EQ(m.tiff.seekIFD(1), 0);
    EXPECT_EQ(m.tiff.dateTime(), t0);
    ASSERT_EQ(m.tiff.seekIFD(2), 0);
    EXPECT_EQ(m.tiff.dateTime(), t0 + 4);
}

TEST(TiffReader, fileAndMemorySourcesAgree)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes = Writer(true).build({greyPage(4, 2, {"abcd", "efgh"}, {shortTag(278, {1})})});
    const QString path = writeFile(dir.path(), "two.tif", bytes);
    Tiff f;
    ASSERT_EQ(f.openFile(fileT(QUrl::fromLocalFile(path))), 0);
    EXPECT_EQ(f.sourceSize(), bytes.size());
    std::vector<uint8_t> a(8), b(8);
    ASSERT_EQ(f.readStrips(0, a.data(), nullptr, nullptr, 8), 0);
    MemTiff m;
    m.bytes = bytes;
    ASSERT_EQ(m.open(), 0);
    ASSERT_EQ(m.tiff.readStrips(0, b.data(), nullptr, nullptr, 8), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::string(a.begin(), a.end()), "abcdefgh");
    f.close();
    EXPECT_FALSE(f.isOpen);
    EXPECT_EQ(f.file.refnum, 0);
}

TEST(TiffReader, missingFileAndEmptyReference)
{
    Tiff t;
    EXPECT_EQ(t.openFile(fileT()), kErrGeneral);
    QTemporaryDir dir;
    EXPECT_NE(t.openFile(fileT(QUrl::fromLocalFile(dir.filePath("none.tif")))), 0);
    EXPECT_FALSE(t.isOpen);
}

TEST(TiffReader, stripsPointingOutsideTheFile)
{
    Page p = greyPage(4, 1, {});
    p.stripTags = false;
    p.entries.push_back(longTag(273, {1000000}));
    p.entries.push_back(longTag(279, {4}));
    MemTiff m;
    m.bytes = Writer(false).build({p});
    ASSERT_EQ(m.open(), 0);
    std::vector<uint8_t> plane(4);
    EXPECT_NE(m.tiff.readStrips(0, plane.data(), nullptr, nullptr, 4), 0);
    // An entry whose values would lie outside the file.
    Page q = greyPage(4, 1, {"abcd"});
    q.entries.push_back(Entry{270, 2, {}, "xxxxxxxx", 0x7fffffff});
    MemTiff n;
    n.bytes = Writer(false).build({q});
    EXPECT_EQ(n.open(), kErrFileIO);
}

TEST(TiffReader, colorMapOfExactly768Values)
{
    std::vector<uint32_t> map(768);
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = uint32_t(i * 80);
    MemTiff m;
    m.bytes = Writer(false).build({greyPage(1, 1, {"a"}, {shortTag(320, map)})});
    ASSERT_EQ(m.open(), 0);
    EXPECT_GT(m.tiff.colorMapOffset, 0);
    map.pop_back();
    MemTiff n;
    n.bytes = Writer(false).build({greyPage(1, 1, {"a"}, {shortTag(320, map)})});
    ASSERT_EQ(n.open(), 0);
    EXPECT_EQ(n.tiff.colorMapOffset, 0);
}

TEST(TiffReader, horizontalPredictorOnThirtyTwoBitSamples)
{
    // 100000, 165535, 165534: the second difference carries out of the low 16 bits, and the third
    // wraps through zero; both byte orders.
    const uint32_t truth[3] = {100000u, 165535u, 165534u};
    const uint32_t diff[3] = {truth[0], truth[1] - truth[0], truth[2] - truth[1]};
    for (const bool bigEndian : {false, true}) {
        std::string strip;
        for (uint32_t v : diff)
            for (int k = 0; k < 4; ++k)
                strip.push_back(char(v >> (8 * (bigEndian ? 3 - k : k))));
        Page pg = greyPage(3, 1, {lzwEncode(strip)}, {shortTag(259, {5}), shortTag(317, {2})});
        pg.entries[2] = shortTag(258, {32});
        MemTiff m;
        m.bytes = Writer(bigEndian).build({pg});
        ASSERT_EQ(m.open(), 0);
        std::vector<uint32_t> p(3);
        ASSERT_EQ(m.tiff.readStrips(0, p.data(), nullptr, nullptr, 12), 0);
        EXPECT_EQ(p, (std::vector<uint32_t>{truth[0], truth[1], truth[2]})) << (bigEndian ? "MM" : "II");
    }
}

TEST(TiffReader, floatingPointPredictorIsRefusedNotReadAsPlainValues)
{
    // Byte planes of one float row under predictor 3: read as plain floats they would be
    // nonsense reported as success.
    Page pg = greyPage(2, 1, {lzwEncode(std::string(8, '\1'))},
                       {shortTag(259, {5}), shortTag(317, {3}), shortTag(339, {3})});
    pg.entries[2] = shortTag(258, {32});
    // The page after it has no predictor and reads as it stands.
    MemTiff m;
    m.bytes = Writer(false).build({pg, greyPage(2, 1, {std::string("ab")})});
    ASSERT_EQ(m.open(), 0);
    std::vector<float> p(2, -7.0f);
    EXPECT_EQ(m.tiff.readStrips(0, p.data(), nullptr, nullptr, 8), kErrMessage);
    EXPECT_EQ(currentErrorText(), "Unsupported TIFF format: floating-point predictor");
    ASSERT_EQ(m.tiff.seekIFD(1), 0);
    std::vector<uint8_t> q(2);
    ASSERT_EQ(m.tiff.readStrips(1, q.data(), nullptr, nullptr, 2), 0);
    EXPECT_EQ(q, (std::vector<uint8_t>{'a', 'b'}));
}
