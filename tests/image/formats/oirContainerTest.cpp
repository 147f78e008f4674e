// The OIR container: pixel blocks found in the main and continuation files, planes gathered
// from their blocks, and damaged files (truncated, wrong lengths, huge declared sizes).

#include "image/formats/OIRformatFile.h"
#include "tests/image/formats/oirTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace oirtest;

namespace {

// Every pixel of plane (c, z, t) as the recording wrote it.
void expectPlane(const OIRformatFile& oir, const OirRecording& rec, int c, int z, int t, bool present = true)
{
    std::vector<uint16_t> plane(size_t(rec.width * rec.height), 0);
    const int64_t i = (int64_t(oir.Z.count) * t + z) * oir.C.count + c;
    EXPECT_EQ(oir.readPlane(i, plane.data(), int64_t(plane.size() * 2)), 0) << c << z << t;
    for (int y = 0; y < rec.height; ++y)
        for (int x = 0; x < rec.width; ++x)
            ASSERT_EQ(plane[size_t(y * rec.width + x)], present ? OirRecording::value(c, z, t, x, y) : 0)
                << "c" << c << " z" << z << " t" << t << " x" << x << " y" << y;
}

// Writes `bytes` as the file `name` and opens it.
statusT openBytes(OIRformatFile& oir, const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    Builder b;
    b.bytes = bytes;
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(b.write(path));
    return oir.open(path);
}

} // namespace

TEST(OirContainer, mainFileGivesCountsMetadataAndEveryPlane)
{
    QTemporaryDir dir;
    OirRecording rec;
    Builder b;
    b.bytes = rec.mainFile();
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "cell.oir", b.bytes), 0);
    EXPECT_EQ(oir.X.count, 8);
    EXPECT_EQ(oir.Y.count, 4);
    EXPECT_EQ(oir.C.count, 2);
    EXPECT_EQ(oir.Z.count, 3);
    EXPECT_EQ(oir.T.count, 2);
    EXPECT_DOUBLE_EQ(oir.Z.step, 0.5);
    EXPECT_EQ(oir.bitCounts, 16);
    EXPECT_EQ(oir.blocksPerPlane, 2u);
    EXPECT_EQ(oir.Z.first, 0);
    EXPECT_EQ(oir.T.first, 0);
    EXPECT_EQ(oir.blockKeys.size(), 2 * 3 * 2 * 2);
    ASSERT_EQ(oir.channels.size(), 2u);
    EXPECT_EQ(oir.channels[0]->id, "ch-a1");
    EXPECT_EQ(oir.channels[1]->name, "Cy5");
    for (int t = 0; t < 2; ++t)
        for (int z = 0; z < 3; ++z)
            for (int c = 0; c < 2; ++c)
                expectPlane(oir, rec, c, z, t);
}

TEST(OirContainer, continuationFilesAreReadInNameOrder)
{
    QTemporaryDir dir;
    OirRecording rec;
    rec.T = 4;
    Builder main, c1, c2, stray;
    main.bytes = rec.mainFile(1);
    c1.bytes = rec.continuationFile(1, 3);
    c2.bytes = rec.continuationFile(3, 4);
    // Neither the main file nor a name of another length is a continuation file.
    stray.bytes = rec.continuationFile(0, 4);
    ASSERT_TRUE(main.write(dir.filePath("rec.oir")));
    // Name order ignores case: "rec_0000a" comes before "rec_0000B".
    ASSERT_TRUE(c2.write(dir.filePath("rec_0000B")));
    ASSERT_TRUE(c1.write(dir.filePath("rec_0000a")));
    ASSERT_TRUE(stray.write(dir.filePath("rec_000010")));
    OIRformatFile oir;
    ASSERT_EQ(oir.open(dir.filePath("rec.oir")), 0);
    ASSERT_EQ(oir.fileSet().size(), 3);
    EXPECT_TRUE(oir.fileSet()[1].endsWith("rec_0000a"));
    EXPECT_TRUE(oir.fileSet()[2].endsWith("rec_0000B"));
    EXPECT_EQ(oir.T.count, 4);
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 2; ++c)
            expectPlane(oir, rec, c, 2, t);
}

TEST(OirContainer, missingContinuationLeavesItsPlanesEmpty)
{
    QTemporaryDir dir;
    OirRecording rec;
    rec.T = 3;
    Builder main;
    main.bytes = rec.mainFile(1);
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "rec.oir", main.bytes), 0);
    EXPECT_EQ(oir.T.count, 3);   // from the metadata: the missing frames keep their place
    expectPlane(oir, rec, 1, 1, 0);
    expectPlane(oir, rec, 1, 1, 2, false);
}

TEST(OirContainer, blocksAreGatheredByNumberAndClippedToThePlane)
{
    QTemporaryDir dir;
    OirRecording rec;
    rec.C = 1;
    rec.Z = 1;
    rec.T = 1;
    rec.height = 6;
    Builder b;
    b.header();
    b.emptyList();
    // Block 2 first, then 0, then 1; block 1 carries one row more than remains after it.
    b.pixelBlock(blockName(0, 0, "ch-a1", 2), rec.planeRows(0, 0, 0, 4, 2));
    b.pixelBlock(blockName(0, 0, "ch-a1", 0), rec.planeRows(0, 0, 0, 0, 2));
    QByteArray overlong = rec.planeRows(0, 0, 0, 2, 2) + rec.planeRows(0, 0, 0, 4, 2) + QByteArray(64, '\x7f');
    b.pixelBlock(blockName(0, 0, "ch-a1", 1), overlong);
    b.metadataList({imageProperties(rec.props())});
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "order.oir", b.bytes), 0);
    EXPECT_EQ(oir.blocksPerPlane, 3u);
    // The destination is exactly one plane: the overlong block must not write past it.
    std::vector<uint16_t> plane(size_t(rec.width * rec.height), 0);
    ASSERT_EQ(oir.readPlane(0, plane.data(), int64_t(plane.size() * 2)), 0);
    for (int y = 0; y < rec.height; ++y)
        for (int x = 0; x < rec.width; ++x)
            ASSERT_EQ(plane[size_t(y * rec.width + x)], OirRecording::value(0, 0, 0, x, y)) << x << "," << y;
}

TEST(OirContainer, blockNumbersAndIndicesOfNames)
{
    struct Case {
        const char* name;
        int64_t number, z, t;
    };
    const Case cases[] = {
        {"z001t001_0_ch_0", 0, 0, 0},  {"z003t012_0_ch_7", 7, 2, 11}, {"t005_0_ch_12", 12, 0, 4},
        {"nounderscore", -1, 0, 0},    {"ch_", 0, 0, 0},              {"z002_x_abc", 0, 1, 0},
        {"z1_9999999999999", INT32_MAX, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oirBlockNumber(QString::fromLatin1(c.name)), c.number) << c.name;
        int64_t z = -9, t = -9;
        oirBlockIndices(QString::fromLatin1(c.name), &z, &t);
        EXPECT_EQ(z, c.z) << c.name;
        EXPECT_EQ(t, c.t) << c.name;
    }
    EXPECT_EQ(compareBlockNumber("a_10", "a_9"), 1);
    EXPECT_EQ(compareBlockNumber("a_9", "a_10"), -1);
    EXPECT_EQ(compareBlockNumber("a_3", "b_3"), -1);
}

TEST(OirContainer, nameWithoutDigitsAfterUnderscoreKeepsBlocksPerPlane)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(1);
    Builder b = rec.blocksFirst(1);
    b.pixelBlock("extra_ch-a1_", QByteArray(8, '\1'));
    b.pixelBlock("nounderscore", QByteArray(8, '\1'));
    b.metadataList({imageProperties(rec.props())});
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "n.oir", b.bytes), 0);
    EXPECT_EQ(oir.blocksPerPlane, 1u);
    EXPECT_EQ(oir.pixelBlocks.size(), 3u);
}

TEST(OirContainer, firstStoredIndicesWhenPlanesAreMissing)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(1, 4);
    // Only z slices 3 and 4 (indices 2, 3) are stored of the 4 the metadata declares.
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "part.oir", rec.slicesFile(2, 4)), 0);
    EXPECT_EQ(oir.Z.first, 2);
    EXPECT_EQ(oir.T.first, 0);
    EXPECT_EQ(oir.Z.count, 4);
    // Plane z = 0 is the first stored slice.
    std::vector<uint16_t> plane(size_t(rec.width * rec.height));
    ASSERT_EQ(oir.readPlane(0, plane.data(), int64_t(plane.size() * 2)), 0);
    EXPECT_EQ(plane[0], OirRecording::value(0, 2, 0, 0, 0));

    // Every plane stored, though named from z index 2 on: the first indices stay 0.
    OIRformatFile whole;
    ASSERT_EQ(openBytes(whole, dir, "all.oir", rec.slicesFile(2, 6)), 0);
    EXPECT_EQ(whole.Z.first, 0);
    EXPECT_EQ(whole.T.first, 0);
}

TEST(OirContainer, truncatedFilesNeverCrashAndReportShortReads)
{
    QTemporaryDir dir;
    OirRecording rec;
    const QByteArray whole = rec.mainFile();
    const QString path = dir.filePath("cut.oir");
    std::vector<uint16_t> plane(size_t(rec.width * rec.height));
    for (qsizetype cut = 0; cut < whole.size(); cut += 7) {
        Builder b;
        b.bytes = whole.left(cut);
        ASSERT_TRUE(b.write(path));
        OIRformatFile oir;
        const statusT st = oir.open(path);
        EXPECT_TRUE(st == 0 || st == 260) << cut << " " << st;
        for (int64_t i = 0; i < 12; ++i) {
            const statusT ps = oir.readPlane(i, plane.data(), int64_t(plane.size() * 2));
            EXPECT_TRUE(ps == 0 || ps == 260) << cut << " plane " << i << " " << ps;
        }
    }
    // Cut inside the header's word run: a short read.
    Builder head;
    head.bytes = whole.left(20);
    ASSERT_TRUE(head.write(path));
    OIRformatFile short1;
    EXPECT_EQ(short1.open(path), 260);
}

TEST(OirContainer, blockCutByTheFileEndFailsItsPlaneOnly)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(2);
    Builder b;
    b.bytes = rec.metadataFirstFile(10);
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "cut.oir", b.bytes), 0);
    std::vector<uint16_t> plane(size_t(rec.width * rec.height), 0);
    EXPECT_EQ(oir.readPlane(0, plane.data(), int64_t(plane.size() * 2)), 0);
    EXPECT_EQ(plane[5], OirRecording::value(0, 0, 0, 5, 0));
    std::fill(plane.begin(), plane.end(), 0);
    EXPECT_EQ(oir.readPlane(1, plane.data(), int64_t(plane.size() * 2)), 260);
    EXPECT_EQ(plane[0], 0);
}

TEST(OirContainer, wrongLengthsEndTheirRunQuietly)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(3);
    struct Case {
        const char* what;
        int64_t headerLength, dataLength;
        size_t blocksFound;
    };
    // The second block is damaged; the run ends there.
    const Case cases[] = {
        {"header length not name length + 12", 5, -1, 1},
        {"data length 0", -1, 0, 1},
        {"data length negative", -1, 0x80000000LL, 1},
    };
    for (const Case& c : cases) {
        Builder b;
        b.header();
        b.emptyList();
        b.pixelBlock(blockName(0, 0, "ch-a1", 0), rec.planeRows(0, 0, 0, 0, rec.height));
        b.pixelBlock(blockName(0, 1, "ch-a1", 0), rec.planeRows(0, 0, 1, 0, rec.height), c.headerLength, c.dataLength);
        b.pixelBlock(blockName(0, 2, "ch-a1", 0), rec.planeRows(0, 0, 2, 0, rec.height));
        b.metadataList({imageProperties(rec.props())});
        OIRformatFile oir;
        EXPECT_EQ(openBytes(oir, dir, "w.oir", b.bytes), 0) << c.what;
        EXPECT_EQ(oir.pixelBlocks.size(), c.blocksFound) << c.what;
    }
}

TEST(OirContainer, hugeDeclaredLengthsAreNotAllocated)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(1);
    // A pixel block that claims 2 GiB - 1 bytes, a metadata text and an XML document that claim
    // nearly 4 GiB: the file holds a few hundred bytes.
    Builder b;
    b.header();
    b.emptyList();
    b.pixelBlock(blockName(0, 0, "ch-a1", 0), rec.planeRows(0, 0, 0, 0, rec.height), -1, 0x7fffffff);
    OIRformatFile oir;
    EXPECT_EQ(openBytes(oir, dir, "huge.oir", b.bytes), 0);
    ASSERT_EQ(oir.pixelBlocks.size(), 1u);
    EXPECT_EQ(oir.pixelBlocks.begin()->second.length, 0x7fffffff);
    // No metadata: the plane has no size, nothing is read.
    std::vector<uint16_t> plane(size_t(rec.width * rec.height));
    EXPECT_EQ(oir.readPlane(0, plane.data(), int64_t(plane.size() * 2)), 0);

    // The metadata first (the channels listed in the acquisition), then the huge block.
    Builder withMeta;
    withMeta.header();
    withMeta.metadataList({imageProperties(rec.props(true))});
    withMeta.pixelBlock(blockName(0, 0, "ch-a1", 0), rec.planeRows(0, 0, 0, 0, rec.height), -1, 0x7fffffff);
    OIRformatFile oir2;
    EXPECT_EQ(openBytes(oir2, dir, "huge2.oir", withMeta.bytes), 0);
    EXPECT_EQ(oir2.X.count, rec.width);
    EXPECT_EQ(oir2.readPlane(0, plane.data(), int64_t(plane.size() * 2)), 260);

    // A metadata entry and an XML document whose lengths reach far beyond the file.
    Builder lengths = rec.blocksFirst(1);
    lengths.u32(200);
    lengths.zeros(4);
    lengths.zeros(36);
    lengths.u32(0x7ffffff0u);
    lengths.bytes.append("<?xml version=\"1.0\"?><lut:LUT/>");
    lengths.u32(0x7ffffff0u);
    lengths.bytes.append("<?xml version=\"1.0\"?><lsmframe:frameProperties/>");
    lengths.zeros(32);
    OIRformatFile oir3;
    EXPECT_EQ(openBytes(oir3, dir, "huge3.oir", lengths.bytes), 0);
    EXPECT_EQ(oir3.pixelBlocks.size(), 1u);
}

TEST(OirContainer, entryHeaderOfAnotherSizeIsFoundAgain)
{
    // An entry that begins with its name length (no 36-byte header): the word read as its text
    // length is garbage, so the name length is looked for at the entry's start; its text
    // length is damaged too, so it is found as the word that tells the rest of the list.
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(1);
    const QByteArray text = imageProperties(rec.props());
    Builder b = rec.blocksFirst(1);
    const qsizetype P = b.bytes.size();
    // name: 36 bytes whose word at entry offset 36 would be read as a huge length
    QByteArray name(36, 'n');
    Builder entry;
    entry.u32(uint32_t(name.size()));
    entry.bytes.append(name);      // entry offset 4 .. 40
    entry.u32(0xFFFFFFFFu);        // damaged text length at offset 40: negative
    const qsizetype k = 8 + entry.bytes.size();   // offset of the good length from P
    const uint32_t L = uint32_t(k + 4 + text.size() - 4);
    // The word at entry offset 36 (read as W): the last 4 name bytes, made huge.
    entry.bytes[36] = '\xf0';
    entry.bytes[37] = '\xff';
    entry.bytes[38] = '\xff';
    entry.bytes[39] = '\x7f';
    b.u32(L);
    b.zeros(4);
    b.bytes.append(entry.bytes);
    b.u32(uint32_t(L - k));
    b.bytes.append(text);
    ASSERT_EQ(b.bytes.size() - P, qsizetype(L) + 4);
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "e.oir", b.bytes), 0);
    EXPECT_EQ(oir.X.count, rec.width);
    ASSERT_EQ(oir.channels.size(), 1u);
    EXPECT_EQ(oir.channels[0]->name, "Alexa");
}

TEST(OirContainer, namedEntriesAndInvalidUtf8DocumentsAreSkipped)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(1);
    Builder b = rec.blocksFirst(1);
    b.namedMetadataList({{"IMAGE_PROPERTIES", imageProperties(rec.props())}});
    // A document that is not UTF-8, then the colour table of the channel: the scan goes on.
    // (Decoded leniently, it would give the channel a green table first.)
    QByteArray broken = "<?xml version=\"1.0\"?><lut:LUT note=\"\xff\"><lut:data>" + QByteArray("00FF0000").repeated(256)
                        + "</lut:data></lut:LUT>";
    b.lut("ch-a1", broken);
    b.lut("ch-a1", lutDocument("FF800000", 256));
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "u.oir", b.bytes), 0);
    ASSERT_EQ(oir.channels.size(), 1u);
    ASSERT_EQ(oir.channels[0]->colours.size(), 256u);
    EXPECT_EQ(oir.channels[0]->colours[0], (vec3<uint16_t>{65280, 32768, 0}));
}

// Colour tables of one channel: a text shorter than one group gives no colours (the next table
// may still fill them), a table for another identifier changes nothing, the first table with
// colours is kept and a later one is passed over. Each group's pairs are red, green and blue
// times 256; its last two characters are not used.
TEST(OirContainer, theFirstColourTableOfAChannelIsKept)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(1);
    Builder b = rec.blocksFirst(1);
    b.namedMetadataList({{"IMAGE_PROPERTIES", imageProperties(rec.props())}});
    b.lut("ch-a1", lutDocument("FF80", 1));
    b.lut("ch-zz", lutDocument("FFFFFFFF", 4));
    b.lut("ch-a1", lutDocument("12AB34CD00FF0077", 1));
    b.lut("ch-a1", lutDocument("FF800000", 256));
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "t.oir", b.bytes), 0);
    ASSERT_EQ(oir.channels.size(), 1u);
    ASSERT_EQ(oir.channels[0]->colours.size(), 2u);
    EXPECT_EQ(oir.channels[0]->colours[0], (vec3<uint16_t>{0x12 * 256, 0xAB * 256, 0x34 * 256}));
    EXPECT_EQ(oir.channels[0]->colours[1], (vec3<uint16_t>{0, 65280, 0}));
}

TEST(OirContainer, anUnreadableBlockLeavesItsRowsAndTheNextIsStillRead)
{
    // Plane 0's first block lies in a continuation file that is gone by the time the plane is
    // read; its second block, in the main file, is still read.
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(1);
    rec.blocksPerPlane = 2;
    Builder main, cont;
    main.header();
    main.emptyList();
    main.pixelBlock(blockName(0, 0, "ch-a1", 1), rec.planeRows(0, 0, 0, 2, 2));
    main.metadataList({imageProperties(rec.props())});
    cont.header();
    cont.wordRun();
    cont.emptyList();
    cont.pixelBlock(blockName(0, 0, "ch-a1", 0), rec.planeRows(0, 0, 0, 0, 2));
    ASSERT_TRUE(cont.write(dir.filePath("rec_00001")));
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "rec.oir", main.bytes), 0);
    ASSERT_EQ(oir.pixelBlocks.size(), 2u);
    ASSERT_TRUE(QFile::remove(dir.filePath("rec_00001")));
    std::vector<uint16_t> plane(size_t(rec.width * rec.height), 0xabcd);
    EXPECT_EQ(oir.readPlane(0, plane.data(), int64_t(plane.size() * 2)), 0);
    for (int x = 0; x < rec.width; ++x) {
        EXPECT_EQ(plane[size_t(x)], 0xabcd) << x;
        EXPECT_EQ(plane[size_t(3 * rec.width + x)], OirRecording::value(0, 0, 0, x, 3)) << x;
    }
}

// A block's head, name and data length are read at once when the name is short: names on
// either side of that limit, and far beyond it, give the same planes.
TEST(OirContainer, blockNamesOfEveryLengthGiveTheirPlanes)
{
    for (const int idLength : {5, 54, 55, 56, 57, 60, 64, 70, 200}) {
        QTemporaryDir dir;
        OirRecording rec;
        rec.channels[0].id = "a" + QByteArray(idLength - 1, 'x');
        rec.channels[1].id = "b" + QByteArray(idLength - 1, 'y');
        OIRformatFile oir;
        ASSERT_EQ(openBytes(oir, dir, "names.oir", rec.metadataFirstFile()), 0) << idLength;
        for (int t = 0; t < rec.T; ++t)
            for (int z = 0; z < rec.Z; ++z)
                for (int c = 0; c < rec.C; ++c)
                    expectPlane(oir, rec, c, z, t);
    }
}

// Readers on several threads at once share the forks the set keeps open, across the main and
// continuation files, and each gets its own planes.
TEST(OirContainer, planesReadOnSeveralThreadsAtOnceAreWhole)
{
    QTemporaryDir dir;
    OirRecording rec;
    rec.T = 6;
    rec.height = 64;
    rec.blocksPerPlane = 4;
    Builder main, c1;
    main.bytes = rec.mainFile(3);
    c1.bytes = rec.continuationFile(3, 6);
    ASSERT_TRUE(main.write(dir.filePath("rec.oir")));
    ASSERT_TRUE(c1.write(dir.filePath("rec_00001")));
    OIRformatFile oir;
    ASSERT_EQ(oir.open(dir.filePath("rec.oir")), 0);
    const int64_t planes = int64_t(rec.C) * rec.Z * rec.T;
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r)
        readers.emplace_back([&, r] {
            std::vector<uint16_t> plane(size_t(rec.width * rec.height));
            for (int pass = 0; pass < 20; ++pass)
                for (int64_t k = 0; k < planes; ++k) {
                    const int64_t i = (k * 7 + r + pass) % planes;
                    const int c = int(i % rec.C), z = int(i / rec.C % rec.Z), t = int(i / rec.C / rec.Z);
                    std::fill(plane.begin(), plane.end(), 0);
                    if (oir.readPlane(i, plane.data(), int64_t(plane.size() * 2)) != 0)
                        ++wrong;
                    for (int y = 0; y < rec.height; ++y)
                        for (int x = 0; x < rec.width; ++x)
                            if (plane[size_t(y * rec.width + x)] != OirRecording::value(c, z, t, x, y))
                                ++wrong;
                }
        });
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A fork kept open from an earlier read sees the file as it is now: a file cut after the set
// was opened reports the short read, as a first read would.
TEST(OirContainer, fileCutAfterAReadReportsTheShortRead)
{
    QTemporaryDir dir;
    OirRecording rec = OirRecording::single(2);
    OIRformatFile oir;
    ASSERT_EQ(openBytes(oir, dir, "cut.oir", rec.metadataFirstFile()), 0);
    std::vector<uint16_t> plane(size_t(rec.width * rec.height), 0);
    ASSERT_EQ(oir.readPlane(1, plane.data(), int64_t(plane.size() * 2)), 0);
    QFile file(dir.filePath("cut.oir"));
    ASSERT_TRUE(file.resize(file.size() - 10));
    EXPECT_EQ(oir.readPlane(1, plane.data(), int64_t(plane.size() * 2)), 260);
    EXPECT_EQ(oir.readPlane(0, plane.data(), int64_t(plane.size() * 2)), 0);
}
