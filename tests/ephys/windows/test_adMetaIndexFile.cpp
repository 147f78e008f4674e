#include <gtest/gtest.h>

#include "ephys/windows/AdMetaIndexFile.h"
#include "platform/files/fileManager.h"
#include "core/fileT.h"

#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace {

AdMetaIndex sampleIndex()
{
    AdMetaIndex x;
    x.dataFileName = "run 7.dta";
    x.windowX = -20;
    x.windowY = 44;
    x.windowWidth = 640;
    x.windowHeight = 300;
    x.columnWidths[0] = 120;
    x.columnWidths[1] = -1;
    x.columnWidths[2] = 80;
    AdMetaIndex::Overlay o1;
    o1.rowOpen = true;
    o1.name = "first";
    AdMetaIndex::Group g1;
    g1.rowOpen = true;
    g1.sweepBySweep = true;
    g1.name = "pair";
    g1.positions = {0, 2404};
    o1.groups.push_back(g1);
    AdMetaIndex::Group g2;
    g2.positions = {4808};
    o1.groups.push_back(g2);
    AdMetaIndex::Overlay o2;   // a nameless overlay with one group of one record
    AdMetaIndex::Group g3;
    g3.positions = {0xfffffff0u};
    o2.groups.push_back(g3);
    x.overlays = {o1, o2};
    return x;
}

uint32_t swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

void putBE(std::vector<uint8_t>& b, uint32_t v)
{
    const uint32_t s = swap32(v);
    uint8_t x[4];
    std::memcpy(x, &s, 4);
    b.insert(b.end(), x, x + 4);
}

void putLE(std::vector<uint8_t>& b, uint32_t v)
{
    uint8_t x[4];
    std::memcpy(x, &v, 4);
    b.insert(b.end(), x, x + 4);
}

uint32_t floatBits(float f)
{
    uint32_t r;
    std::memcpy(&r, &f, 4);
    return r;
}

} // namespace

TEST(AdMetaIndexFile, WrittenTreeReadsBackWithNamesFlagsAndSettings)
{
    const AdMetaIndex a = sampleIndex();
    const std::vector<uint8_t> bytes = encodeAdMetaIndex(a);
    AdMetaIndex b;
    ASSERT_EQ(0, parseAdMetaIndex(bytes.data(), bytes.size(), &b));
    EXPECT_FLOAT_EQ(1.2f, b.version);
    EXPECT_FALSE(b.byteSwapped);
    EXPECT_EQ("run 7.dta", b.dataFileName);
    EXPECT_TRUE(b.hasSettings);
    EXPECT_EQ(-20, b.windowX);
    EXPECT_EQ(44, b.windowY);
    EXPECT_EQ(640, b.windowWidth);
    EXPECT_EQ(300, b.windowHeight);
    EXPECT_EQ(120, b.columnWidths[0]);
    EXPECT_EQ(-1, b.columnWidths[1]);
    EXPECT_EQ(80, b.columnWidths[2]);
    ASSERT_EQ(2u, b.overlays.size());
    EXPECT_TRUE(b.overlays[0].rowOpen);
    EXPECT_EQ("first", b.overlays[0].name);
    ASSERT_EQ(2u, b.overlays[0].groups.size());
    EXPECT_TRUE(b.overlays[0].groups[0].rowOpen);
    EXPECT_TRUE(b.overlays[0].groups[0].sweepBySweep);
    EXPECT_EQ("pair", b.overlays[0].groups[0].name);
    EXPECT_EQ((std::vector<uint32_t>{0, 2404}), b.overlays[0].groups[0].positions);
    EXPECT_FALSE(b.overlays[0].groups[1].rowOpen);
    EXPECT_EQ((std::vector<uint32_t>{4808}), b.overlays[0].groups[1].positions);
    EXPECT_EQ("", b.overlays[1].name);
    EXPECT_EQ((std::vector<uint32_t>{0xfffffff0u}), b.overlays[1].groups[0].positions);
    // Header: version, name, 160-byte block, then the overlays.
    EXPECT_EQ(100u, [&] { uint32_t v; std::memcpy(&v, bytes.data() + 8 + 9 + 16, 4); return v; }());
}

TEST(AdMetaIndexFile, EmptyNameIsASingleZeroLength)
{
    AdMetaIndex x;
    x.dataFileName = "a.dta";
    x.overlays.resize(1);   // one overlay, no groups, no name
    const std::vector<uint8_t> bytes = encodeAdMetaIndex(x);
    // version 4 + name 4+5 + block 160 + count 4 + overlay (groups 4, open 4, name length 4)
    ASSERT_EQ(4u + 9u + 160u + 4u + 12u, bytes.size());
    uint32_t len;
    std::memcpy(&len, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(0u, len);
}

TEST(AdMetaIndexFile, BigEndianFileIsReadWithEveryIntegerReversed)
{
    std::vector<uint8_t> b;
    putBE(b, floatBits(1.2f));
    putBE(b, 3);
    b.insert(b.end(), {'x', '.', 'd'});
    const int32_t block[8] = {-5, 6, 700, 800, 100, 11, 12, 13};
    for (int32_t v : block)
        putBE(b, uint32_t(v));
    b.insert(b.end(), 128, uint8_t(0));
    putBE(b, 1);          // one overlay
    putBE(b, 1);          // one group
    putBE(b, 7);          // any non-zero row-open value is open
    putBE(b, 2);
    b.insert(b.end(), {'o', 'v'});
    putBE(b, 2);          // two records
    putBE(b, 3);          // open, sweep by sweep
    putBE(b, 0);          // no name
    putBE(b, 1024);
    putBE(b, 0x01020304);

    AdMetaIndex x;
    ASSERT_EQ(0, parseAdMetaIndex(b.data(), b.size(), &x));
    EXPECT_TRUE(x.byteSwapped);
    EXPECT_EQ("x.d", x.dataFileName);
    EXPECT_EQ(-5, x.windowX);
    EXPECT_EQ(6, x.windowY);
    EXPECT_EQ(700, x.windowWidth);
    EXPECT_EQ(800, x.windowHeight);
    EXPECT_EQ(11, x.columnWidths[0]);
    EXPECT_EQ(13, x.columnWidths[2]);
    ASSERT_EQ(1u, x.overlays.size());
    EXPECT_TRUE(x.overlays[0].rowOpen);
    EXPECT_EQ("ov", x.overlays[0].name);
    ASSERT_EQ(1u, x.overlays[0].groups.size());
    EXPECT_TRUE(x.overlays[0].groups[0].sweepBySweep);
    EXPECT_EQ((std::vector<uint32_t>{1024, 0x01020304}), x.overlays[0].groups[0].positions);
}

TEST(AdMetaIndexFile, OlderVersionsHaveNeitherBlockNorNames)
{
    for (float version : {1.0f, 1.1f}) {
        std::vector<uint8_t> b;
        putLE(b, floatBits(version));
        putLE(b, 1);
        b.push_back('f');
        if (version > 1.05f) {
            for (int i = 0; i < 40; ++i)
                putLE(b, i == 2 ? 512 : 0);
        }
        putLE(b, 1);      // overlay
        putLE(b, 1);      // group
        putLE(b, 0);      // closed
        putLE(b, 1);      // record
        putLE(b, 0);      // flags
        putLE(b, 96);
        AdMetaIndex x;
        ASSERT_EQ(0, parseAdMetaIndex(b.data(), b.size(), &x)) << version;
        EXPECT_EQ(version > 1.05f, x.hasSettings);
        if (x.hasSettings) {
            EXPECT_EQ(512, x.windowWidth);
        }
        ASSERT_EQ(1u, x.overlays.size());
        EXPECT_EQ((std::vector<uint32_t>{96}), x.overlays[0].groups[0].positions);
    }
}

TEST(AdMetaIndexFile, BadVersionsAndShortFiles)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        statusT expect;
    };
    std::vector<uint8_t> v13;
    putLE(v13, floatBits(1.3f));
    putLE(v13, 0);
    std::vector<uint8_t> v09;
    putLE(v09, floatBits(0.9f));
    std::vector<uint8_t> nameTooLong;
    putLE(nameTooLong, floatBits(1.2f));
    putLE(nameTooLong, 0x7fffffff);   // a length that runs past the end is not allocated
    nameTooLong.push_back('a');
    const Case cases[] = {
        {"empty", {}, 260},
        {"version 1.3", v13, 256},
        {"version 0.9", v09, 256},
        {"name longer than the file", nameTooLong, 260},
    };
    for (const Case& c : cases) {
        AdMetaIndex x;
        EXPECT_EQ(c.expect, parseAdMetaIndex(c.bytes.data(), c.bytes.size(), &x)) << c.what;
    }
}

TEST(AdMetaIndexFile, ATruncatedFileKeepsWhatWasReadBeforeTheEnd)
{
    std::vector<uint8_t> bytes = encodeAdMetaIndex(sampleIndex());
    bytes.resize(bytes.size() - 2);   // the last position is cut
    AdMetaIndex x;
    EXPECT_EQ(260, parseAdMetaIndex(bytes.data(), bytes.size(), &x));
    ASSERT_EQ(2u, x.overlays.size());
    EXPECT_EQ(2u, x.overlays[0].groups[0].positions.size());
    EXPECT_TRUE(x.overlays[1].groups[0].positions.empty());
}

TEST(AdMetaIndexFile, TrivialTreesAreThoseAScanRebuilds)
{
    AdMetaIndex x;
    EXPECT_TRUE(x.isTrivial());
    x.overlays.resize(3);
    x.overlays[0].groups.resize(1);
    x.overlays[0].groups[0].positions = {0};
    EXPECT_TRUE(x.isTrivial());
    x.overlays[1].groups.resize(1);
    x.overlays[1].groups[0].positions = {10, 20};
    EXPECT_FALSE(x.isTrivial());
    x.overlays[1].groups[0].positions = {10};
    x.overlays[2].groups.resize(2);
    EXPECT_FALSE(x.isTrivial());
}

TEST(AdMetaIndexFile, FileRoundTripBesideTheDataFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fileT data(QUrl::fromLocalFile(dir.filePath("cell.dta")));
    fileT index = adMetaIndexFileFor(data);
    EXPECT_EQ(dir.filePath("cell.dta.meta"), index.url.toLocalFile());

    AdMetaIndex missing;
    EXPECT_EQ(256, readAdMetaIndexFile(index, &missing));

    ASSERT_EQ(0, writeAdMetaIndexFile(index, sampleIndex()));
    AdMetaIndex back;
    fileT again(QUrl::fromLocalFile(dir.filePath("cell.dta.meta")));
    ASSERT_EQ(0, readAdMetaIndexFile(again, &back));
    EXPECT_EQ(2u, back.overlays.size());
    EXPECT_EQ("run 7.dta", back.dataFileName);

    // Writing a shorter tree truncates the old contents.
    AdMetaIndex small;
    small.dataFileName = "cell.dta";
    ASSERT_EQ(0, writeAdMetaIndexFile(again, small));
    fileT third(QUrl::fromLocalFile(dir.filePath("cell.dta.meta")));
    ASSERT_EQ(0, readAdMetaIndexFile(third, &back));
    EXPECT_TRUE(back.overlays.empty());
}

TEST(AdMetaIndexFile, CreatorCodeWasqvRFInsteadOfqvRn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cell.dta.meta");
    fileT index(QUrl::fromLocalFile(path));
    ASSERT_EQ(0, writeAdMetaIndexFile(index, sampleIndex()));
    FSRef ref;
    bool isDirectory = false;
    ASSERT_EQ(noErr, FSPathMakeRef(path.toStdString(), &ref, &isDirectory));
    uint8_t info[32];
    ASSERT_EQ(noErr, FSCatalogGetFinderInfo(ref, info));
    EXPECT_EQ(0, std::memcmp(info, "admtqvRn", 8));

    // Files written before still carry 'qvRF' and are read all the same.
    std::memcpy(info + 4, "qvRF", 4);
    ASSERT_EQ(noErr, FSCatalogSetFinderInfo(ref, info));
    fileT old(QUrl::fromLocalFile(path));
    AdMetaIndex back;
    ASSERT_EQ(0, readAdMetaIndexFile(old, &back));
    EXPECT_EQ(2u, back.overlays.size());
}

TEST(AdMetaIndexFile, StoredNamesKeepOnlyTheirLastComponent)
{
    const std::pair<const char*, const char*> cases[] = {
        {"cell.dta", "cell.dta"}, {"../cell.dta", "cell.dta"}, {"/etc/passwd", "passwd"},
        {"a/b/", ""},             {"..", ""},                  {"x/..", ""},
        {".", ""},                {"", ""},                    {"..cell.dta", "..cell.dta"},
    };
    for (const auto& [stored, name] : cases)
        EXPECT_EQ(name, adMetaDataFileName(stored)) << stored;
}

TEST(AdMetaIndexFile, ThirtyTwoBitPositionsNamedTheWrongPacketPast4GiB)
{
    const int64_t big = int64_t(1) << 32;
    const std::vector<int64_t> packets = {0, 2404, big - 16, big + 1000, big + 5000};
    EXPECT_EQ(0, adMetaPacketPosition(0, packets));
    EXPECT_EQ(2404, adMetaPacketPosition(2404, packets));
    EXPECT_EQ(big - 16, adMetaPacketPosition(0xfffffff0u, packets));
    EXPECT_EQ(big + 1000, adMetaPacketPosition(1000, packets));
    EXPECT_EQ(big + 5000, adMetaPacketPosition(5000, packets));
    // Without a packet list (a file below 4 GiB) the stored value is the position.
    EXPECT_EQ(1000, adMetaPacketPosition(1000, {}));
    EXPECT_EQ(int64_t(0xfffffff0u), adMetaPacketPosition(0xfffffff0u, {}));
}
