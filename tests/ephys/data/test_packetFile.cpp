#include <gtest/gtest.h>

#include "ephys/data/ElOp.h"
#include "tests/ephys/data/packetFixtures.h"
#include "core/qvStatus.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <cstring>

using fixtures::fileAt;

namespace {

constexpr int64_t kBasePacket = 1028;  // 1024-byte header, no data, trailer

class PacketFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixtures::useUtc();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("cell1.dta");
    }
    QTemporaryDir dir;
    QString path;
};

// A record whose data block is `n` bytes of a running pattern, so that packets are of a size
// of their own and the data can be checked.
class BytesRecord : public ElOp {
public:
    int64_t n = 0;
    statusT failWrite = 0;
    int64_t claimedSize = -1;
    int64_t dataSize(fileT*) const override { return claimedSize >= 0 ? claimedSize : n; }
    statusT save_databuf(fileT* f) override { return failWrite ? failWrite : ElOp::save_databuf(f); }
};

std::vector<std::string> ids3() { return {"cellA_0001", "cellA_0002", "cellA_0003"}; }

} // namespace

TEST_F(PacketFileTest, threePacketsAreWrittenBackToBackWithTrailers)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {"one", "two", "three"}, 1000), 0);
    const auto bytes = fixtures::readAll(path);
    ASSERT_EQ(int64_t(bytes.size()), 3 * kBasePacket);
    for (int i = 0; i < 3; ++i) {
        const uint8_t* p = bytes.data() + i * kBasePacket;
        EXPECT_EQ(ElOp::loadU32(p, true), uint32_t(kBasePacket));
        EXPECT_EQ(ElOp::loadU16(p + 4, true), 1024);
        EXPECT_EQ(ElOp::loadU32(p + kBasePacket - 4, true), uint32_t(kBasePacket)) << "trailer " << i;
    }
}

TEST_F(PacketFileTest, readPacketMovesByWhenceAndCount)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {}, 1000), 0);
    struct Case {
        int whence;
        int64_t count;
        statusT status;
        int64_t position;
    } cases[] = {
        {0, 0, 0, 0},          {0, 1, 0, kBasePacket},   {0, 2, 0, 2 * kBasePacket}, {0, 3, 261, -1},
        {2, 0, 0, 2 * kBasePacket}, {2, -2, 0, 0},      {2, -3, 261, -1},           {2, -1, 0, kBasePacket},
    };
    for (const Case& c : cases) {
        ElOp rec;
        rec.setFile(fileAt(path));
        EXPECT_EQ(rec.readPacket(c.whence, c.count, false, nullptr), c.status) << c.whence << "," << c.count;
        EXPECT_EQ(rec.fpos, c.position) << c.whence << "," << c.count;
        EXPECT_EQ(rec.header_overwritable, c.status == 0);
    }
}

TEST_F(PacketFileTest, firstThenNextReadsEveryPacketAndStopsAtTheEnd)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {"one", "two", "three"}, 1000), 0);
    ElOp rec;
    rec.setFile(fileAt(path));
    uint8_t header[1024];
    ASSERT_EQ(rec.readPacket(0, 0, false, header), 0);
    std::vector<QString> seen{rec.dataIDString()};
    statusT st = 0;
    while ((st = rec.readPacket(1, 1, false, header)) == 0)
        seen.push_back(rec.dataIDString());
    EXPECT_EQ(st, 261);
    EXPECT_EQ(rec.fpos, -1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], QString("cellA_0003"));
    EXPECT_TRUE(rec.isFromFile());
}

TEST_F(PacketFileTest, emptyMissingAndDamagedFilesGiveTheirStatus)
{
    ElOp missing;
    missing.setFile(fileAt(dir.filePath("none.dta")));
    EXPECT_NE(missing.readPacket(0, 0, false, nullptr), 0);
    EXPECT_EQ(missing.fpos, -1);

    ElOp noFile;
    EXPECT_EQ(noFile.readPacket(0, 0, false, nullptr), 256);
    EXPECT_EQ(noFile.readPacket(1, 1, false, nullptr), 256) << "no current packet";

    fixtures::writeAll(path, {});
    ElOp empty;
    empty.setFile(fileAt(path));
    EXPECT_EQ(empty.readPacket(0, 0, false, nullptr), 260);
    EXPECT_EQ(empty.readPacket(2, 0, false, nullptr), 260);

    // Header sizes outside 1-1024 are malformed.
    for (uint16_t bad : {uint16_t(0), uint16_t(1025), uint16_t(0xffff)}) {
        ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {}, 1000), 0);
        auto bytes = fixtures::readAll(path);
        ElOp::storeU16(bytes.data() + 4, bad, true);
        fixtures::writeAll(path, bytes);
        ElOp rec;
        rec.setFile(fileAt(path));
        EXPECT_EQ(rec.readPacket(0, 0, false, nullptr), 260) << bad;
    }

    // A foreign-format record has no packets.
    ElOp foreign;
    foreign.setFile(fileAt(path));
    foreign.isElopFormatFile_ = false;
    EXPECT_EQ(foreign.readPacket(0, 0, false, nullptr), 256);
}

TEST_F(PacketFileTest, aTruncatedHeaderEndsTheWalkWithAShortRead)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {}, 1000), 0);
    auto bytes = fixtures::readAll(path);
    bytes.resize(size_t(kBasePacket + 600));  // the second header is cut short
    fixtures::writeAll(path, bytes);
    ElOp rec;
    rec.setFile(fileAt(path));
    uint8_t header[1024];
    ASSERT_EQ(rec.readPacket(0, 0, false, header), 0);
    EXPECT_EQ(rec.readPacket(1, 1, false, header), 260);
    EXPECT_EQ(rec.fpos, -1);

    listT<ElOp::ElopPacketInfo> list;
    ElOp lister;
    lister.setFile(fileAt(path));
    EXPECT_EQ(lister.listPackets(&list, nullptr), 0);
    EXPECT_EQ(list.count(), 1);
}

TEST_F(PacketFileTest, aSmallLastPacketIsReadBack)
{
    fixtures::writeAll(path, {});
    BytesRecord rec;
    rec.setFile(fileAt(path));
    rec.exp_time = 5;
    rec.setDataLoaded(true);
    ASSERT_EQ(rec.saveToFile(2), 0);
    // 1024 + 0 + 4: readable. Now the same record written with a 100-byte header.
    class SmallHeader : public ElOp {
    public:
        int32_t headerSize() const override { return 200; }
    } small;
    fixtures::writeAll(path, {});
    small.setFile(fileAt(path));
    small.exp_time = 5;
    small.setDataLoaded(true);
    ASSERT_EQ(small.saveToFile(2), 0);
    EXPECT_EQ(QFileInfo(path).size(), 204);
    // Reading never runs past the end of the file: the short header is whole and reads back.
    ElOp reader;
    reader.setFile(fileAt(path));
    ASSERT_EQ(reader.readPacket(0, 0, false, nullptr), 0);
    EXPECT_EQ(reader.fpos, 0);
    EXPECT_EQ(reader.exp_time, 5);
    // Cut inside the common header: no packet.
    QFile::resize(path, 150);
    ElOp cut;
    cut.setFile(fileAt(path));
    EXPECT_EQ(cut.readPacket(0, 0, false, nullptr), 260);
}

TEST_F(PacketFileTest, aWrongByteOrderFlagSwapsTheFieldsButTheWalkGoesOn)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {}, 0x01020304), 0);
    auto bytes = fixtures::readAll(path);
    bytes[size_t(kBasePacket) + 6] |= 0x80;  // the second packet claims to be big-endian
    fixtures::writeAll(path, bytes);
    ElOp rec;
    rec.setFile(fileAt(path));
    uint8_t header[1024];
    ASSERT_EQ(rec.readPacket(0, 1, false, header), 0);
    EXPECT_FALSE(rec.isIntel);
    const uint32_t stored = ElOp::loadU32(bytes.data() + kBasePacket + 12, true);
    EXPECT_EQ(rec.macTime(), __builtin_bswap32(stored));
    ASSERT_EQ(rec.readPacket(1, 1, false, header), 0) << "sizes are little-endian whatever the flag says";
    EXPECT_TRUE(rec.isIntel);
    EXPECT_EQ(rec.fpos, 2 * kBasePacket);
}

TEST_F(PacketFileTest, readFromFileLoadsTheDataBlock)
{
    fixtures::writeAll(path, {});
    for (int k = 1; k <= 2; ++k) {
        BytesRecord rec;
        rec.n = 300 * k;
        rec.setFile(fileAt(path));
        rec.exp_time = 100 + k;
        ASSERT_EQ(rec.clearData(), 0);
        for (int64_t i = 0; i < rec.n; ++i)
            rec.elopDatabuf.data()[i] = uint8_t(i * k);
        rec.setDataLoaded(true);
        ASSERT_EQ(rec.saveToFile(2), 0);
    }
    BytesRecord rec;
    rec.setFile(fileAt(path));
    rec.n = 600;
    ASSERT_EQ(rec.readFromFile(0, 1, false), 0);
    EXPECT_TRUE(rec.databuf_valid);
    EXPECT_EQ(rec.fpos, 1024 + 300 + 4);
    for (int64_t i = 0; i < 600; ++i)
        ASSERT_EQ(rec.elopDatabuf.data()[i], uint8_t(i * 2)) << i;
}

TEST_F(PacketFileTest, appendingNeedsLoadedDataAndAnExistingFile)
{
    ElOp rec;
    rec.setFile(fileAt(path));
    EXPECT_EQ(rec.saveToFile(2), 256) << "no data";
    rec.setDataLoaded(true);
    rec.exp_time = 7;
    EXPECT_EQ(rec.saveToFile(2), 256) << "no file";
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(rec.saveToFile(3), 256);
}

TEST_F(PacketFileTest, aFailedAppendLeavesTheFileAsItWas)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {}, 1000), 0);
    const auto before = fixtures::readAll(path);
    BytesRecord rec;
    rec.n = 64;
    rec.failWrite = 263;
    rec.setFile(fileAt(path));
    ASSERT_EQ(rec.clearData(), 0);
    rec.setDataLoaded(true);
    rec.exp_time = 9;
    EXPECT_EQ(rec.saveToFile(2), 263);
    EXPECT_EQ(fixtures::readAll(path), before);
    EXPECT_EQ(rec.fpos, -1);

    // Into an empty file: the file goes.
    const QString other = dir.filePath("new.dta");
    fixtures::writeAll(other, {});
    rec.setFile(fileAt(other));
    rec.setDataLoaded(true);
    EXPECT_EQ(rec.saveToFile(2), 263);
    EXPECT_FALSE(QFile::exists(other));
}

TEST_F(PacketFileTest, aHugePacketIsNotAppendedToANonEmptyFile)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, {"a"}, {}, 1000), 0);
    const auto before = fixtures::readAll(path);
    BytesRecord rec;
    rec.claimedSize = int64_t(0xF8000001LL) - 1024 - 4;
    rec.setFile(fileAt(path));
    rec.setDataLoaded(true);
    rec.exp_time = 9;
    EXPECT_EQ(rec.saveToFile(2), 266);
    EXPECT_EQ(currentErrorText(),
              QString("Data size is too large to be concatenated to an existing file. Select a new file."));
    EXPECT_EQ(fixtures::readAll(path), before);
}

TEST_F(PacketFileTest, rewritingAHeaderInPlaceKeepsThePacketReadable)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {"one", "two", "three"}, 1000), 0);
    ElOp rec;
    rec.setFile(fileAt(path));
    ASSERT_EQ(rec.readPacket(0, 1, false, nullptr), 0);
    rec.setComment("changed");
    rec.setDataLoaded(true);
    ASSERT_EQ(rec.saveToFile(1), 0);
    ElOp back;
    back.setFile(fileAt(path));
    ASSERT_EQ(back.readPacket(0, 1, false, nullptr), 0);
    EXPECT_EQ(back.commentString(), QString("changed"));
    EXPECT_EQ(back.headersize, 1024);
    ASSERT_EQ(back.readPacket(1, 1, false, nullptr), 0);
    EXPECT_EQ(back.commentString(), QString("three"));
}

TEST_F(PacketFileTest, rewritingAHeaderKeepsTheStoredBytesItDoesNotKnow)
{
    // Peak settings and fields of other versions live in the header past the common part; a
    // header rewrite must not zero them.
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {"one", "two", "three"}, 1000), 0);
    ElOp probe;
    probe.setFile(fileAt(path));
    ASSERT_EQ(probe.readPacket(0, 1, false, nullptr), 0);
    const int64_t at = probe.fpos;
    auto bytes = fixtures::readAll(path);
    for (int i = 300; i < 460; ++i)
        bytes[size_t(at + i)] = uint8_t(i * 13);
    fixtures::writeAll(path, bytes);

    ElOp rec;
    rec.setFile(fileAt(path));
    ASSERT_EQ(rec.readPacket(0, 1, false, nullptr), 0);
    rec.setComment("changed");
    rec.setDataLoaded(true);
    ASSERT_EQ(rec.saveToFile(1), 0);
    const auto after = fixtures::readAll(path);
    for (int i = 300; i < 460; ++i)
        ASSERT_EQ(after[size_t(at + i)], uint8_t(i * 13)) << "header byte " << i;
    ElOp back;
    back.setFile(fileAt(path));
    ASSERT_EQ(back.readPacket(0, 1, false, nullptr), 0);
    EXPECT_EQ(back.commentString(), QString("changed"));
}

TEST_F(PacketFileTest, rewritingAfterAnotherProgramChangedThePacketWritesNothing)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {"one", "two", "three"}, 1000), 0);
    ElOp rec;
    rec.setFile(fileAt(path));
    ASSERT_EQ(rec.readPacket(0, 1, false, nullptr), 0);
    auto bytes = fixtures::readAll(path);
    ElOp::storeU32(bytes.data() + kBasePacket + 12, 4242, true);  // another time at fpos
    fixtures::writeAll(path, bytes);
    rec.setComment("changed");
    rec.setDataLoaded(true);
    EXPECT_EQ(rec.saveToFile(1), 256);
    EXPECT_EQ(fixtures::readAll(path), bytes);
}

TEST_F(PacketFileTest, saveBackHeaderWritesChangedFieldsOnceAndReportsTheFirstFailureOnce)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {"one", "two", "three"}, 1000), 0);
    {
        ElOp rec;
        rec.setFile(fileAt(path));
        ASSERT_EQ(rec.readPacket(0, 0, false, nullptr), 0);
        rec.setDataLoaded(true);
        rec.header_overwritable = true;
        rec.setComment("saved back");
        rec.saveBackHeaderNeeded_ = true;
    }  // the destructor saves it back
    ElOp back;
    back.setFile(fileAt(path));
    ASSERT_EQ(back.readPacket(0, 0, false, nullptr), 0);
    EXPECT_EQ(back.commentString(), QString("saved back"));

    // A mismatching packet: the first failure stores the message, the second does not.
    ElOp rec;
    rec.setFile(fileAt(path));
    ASSERT_EQ(rec.readPacket(0, 0, false, nullptr), 0);
    rec.setDataLoaded(true);
    rec.header_overwritable = true;
    rec.saveBackHeaderNeeded_ = true;
    rec.exp_time += 1;
    errorMessageText("");
    EXPECT_EQ(rec.saveBackHeader(false), 266);
    EXPECT_EQ(currentErrorText(),
              QString("Writing back image header was failed, , \"save back parameters\" option is ignored."));
    errorMessageText("");
    EXPECT_EQ(rec.saveBackHeader(true), 256);
    EXPECT_EQ(currentErrorText(), QString(""));
    EXPECT_EQ(rec.saveBackHeader(false), 0) << "nothing more after the destructor's attempt";
}

// A record whose rewrite in place fails with a given status.
struct SaveBackFailingRecord : ElOp {
    statusT status = 0;
    statusT saveToFile(int) override { return status; }
};

TEST(ElOpSaveBack, aFileTheUserMayNotWriteIsToldAsWriteProtectedOnce)
{
    // The statuses of a locked or write-protected file or volume, permission refused (as the file
    // system answers a file without write permission here, -61, included), and others.
    const QString protectedText("Since this file or disk is write protected, , \"save back parameters\" option is ignored.");
    const QString failedText("Writing back image header was failed, , \"save back parameters\" option is ignored.");
    const struct {
        statusT status;
        bool writeProtected;
    } cases[] = {{-44, true}, {-45, true}, {-46, true}, {-54, true}, {-61, true}, {-5000, true},
                 {-36, false}, {-34, false}, {260, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        SaveBackFailingRecord rec;
        rec.status = c.status;
        rec.setDataLoaded(true);
        rec.header_overwritable = true;
        rec.saveBackHeaderNeeded_ = true;
        errorMessageText("");
        EXPECT_EQ(rec.saveBackHeader(false), 266);
        EXPECT_EQ(currentErrorText().toStdString(), (c.writeProtected ? protectedText : failedText).toStdString());
        // The second failure gives its status and stores nothing.
        errorMessageText("");
        EXPECT_EQ(rec.saveBackHeader(false), c.status);
        EXPECT_EQ(currentErrorText(), QString(""));
        EXPECT_TRUE(rec.saveBackHeaderNeeded_) << "the change is still to be saved";
        rec.saveBackHeaderNeeded_ = false;
    }
}

TEST_F(PacketFileTest, theSegmentListFollowsAppendsAndRewrites)
{
    fixtures::writeAll(path, {});
    ElOp rec;
    rec.setFile(fileAt(path));
    for (int i = 0; i < 3; ++i) {
        rec.exp_time = 1000 + i;
        rec.setDataID(ids3()[size_t(i)].c_str(), false);
        rec.setDataLoaded(true);
        ASSERT_EQ(rec.saveToFile(2), 0);
    }
    EXPECT_TRUE(rec.isSeglistComplete);
    ASSERT_EQ(rec.seglist()->count(), 3);
    EXPECT_EQ(rec.seglist()->elementAt(2)->location.fpos, 2 * kBasePacket);
    EXPECT_EQ(rec.seglist()->elementAt(2)->packetSize, uint32_t(kBasePacket));
    EXPECT_EQ(QString(rec.seglist()->elementAt(1)->dataID.text()), QString("cellA_0002"));
    EXPECT_EQ(rec.selectCurrentSegment(false), rec.seglist()->elementAt(2));
}

TEST_F(PacketFileTest, segmentListIsBuiltBackwardWhenTheFirstHeaderIsDamaged)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {}, 1000), 0);
    ElOp whole;
    whole.setFile(fileAt(path));
    ASSERT_EQ(whole.makeSeglist(), 0);
    EXPECT_EQ(whole.seglist()->count(), 3);

    auto bytes = fixtures::readAll(path);
    ElOp::storeU16(bytes.data() + kBasePacket + 4, 0, true);  // the second header is damaged
    ElOp::storeU16(bytes.data() + 4, 0, true);                // and so is the first
    fixtures::writeAll(path, bytes);
    ElOp rec;
    rec.setFile(fileAt(path));
    EXPECT_EQ(rec.makeSeglist(), 0);
    ASSERT_EQ(rec.seglist()->count(), 1);
    EXPECT_EQ(rec.seglist()->elementAt(0)->location.fpos, 2 * kBasePacket);

    ElOp::storeU16(bytes.data() + kBasePacket + 4, 1024, true);
    fixtures::writeAll(path, bytes);
    ElOp again;
    again.setFile(fileAt(path));
    EXPECT_EQ(again.makeSeglist(), 0);
    ASSERT_EQ(again.seglist()->count(), 2);
    EXPECT_EQ(again.seglist()->elementAt(0)->location.fpos, kBasePacket) << "in file order";
    EXPECT_EQ(again.seglist()->elementAt(1)->location.fpos, 2 * kBasePacket);
}

TEST_F(PacketFileTest, aForeignRecordHasAOneEntrySegmentList)
{
    ElOp rec;
    rec.setFile(fileAt(path));
    rec.isElopFormatFile_ = false;
    ASSERT_EQ(rec.makeSeglist(), 0);
    ASSERT_EQ(rec.seglist()->count(), 1);
    EXPECT_EQ(rec.seglist()->elementAt(0)->packetSize, 0u);
    EXPECT_EQ(rec.seglist()->elementAt(0)->expTime, 0);
}

TEST_F(PacketFileTest, packetListRowsAndFilter)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {"one", "two", "three"}, 9 * 3600 + 5 * 60 + 30), 0);
    ElOp rec;
    rec.setFile(fileAt(path));
    listT<ElOp::ElopPacketInfo> list(0, 1000);
    ASSERT_EQ(rec.listPackets(&list, nullptr), 0);
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.elementAt(0)->position, 0);
    EXPECT_STREQ(list.elementAt(0)->text, "cellA_0001 09:05:30 one");
    EXPECT_STREQ(list.elementAt(2)->text, "cellA_0003 09:05:32 three");
    EXPECT_EQ(list.elementAt(2)->position, 2 * kBasePacket);

    // The filter sees each header as it was read.
    ASSERT_EQ(rec.listPackets(&list, [](const uint8_t* h) { return std::memcmp(h + 18, "cellA_0002", 10) != 0; }), 0);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.elementAt(1)->position, 2 * kBasePacket);
    ASSERT_EQ(rec.listPackets(&list, [](const uint8_t*) { return false; }), 0);
    EXPECT_EQ(list.count(), 0);

    fixtures::writeAll(path, {});
    EXPECT_EQ(rec.listPackets(&list, nullptr), 0) << "an empty file lists nothing";
    EXPECT_EQ(list.count(), 0);
}

TEST_F(PacketFileTest, parameterFileNameFollowsTheDataIdAndFolderRule)
{
    ElOp rec;
    rec.setFile(fileAt(path));
    rec.setDataID("ab-01 0002", false);
    fileT out;
    ASSERT_EQ(rec.externalPrefFileName(&out, false), 0);
    out.setupURL();
    EXPECT_EQ(out.url.toLocalFile(), dir.filePath("cell1.dta_ab_01_0002.qvprm"));

    class InFolder : public ElOp {
    public:
        bool usesParamFolder() const override { return true; }
    } folder;
    folder.setFile(fileAt(path));
    folder.setDataID("ab-01 0002", false);
    ASSERT_EQ(folder.externalPrefFileName(&out, true), 0);
    out.setupURL();
    EXPECT_EQ(out.url.toLocalFile(), dir.filePath("cell1.dta.qvprm/cell1.dta_ab_01_0002.qvprm"));
    EXPECT_TRUE(QFileInfo(dir.filePath("cell1.dta.qvprm")).isDir());

    ElOp foreign;
    foreign.setFile(fileAt(path));
    foreign.isElopFormatFile_ = false;
    ASSERT_EQ(foreign.externalPrefFileName(&out, false), 0);
    out.setupURL();
    EXPECT_EQ(out.url.toLocalFile(), dir.filePath("cell1.dta.qvprm"));

    ElOp none;
    EXPECT_EQ(none.externalPrefFileName(&out, false), 256);
}

TEST_F(PacketFileTest, eventMarksTravelThroughTheParameterFile)
{
    fixtures::writeAll(path, {});
    ElOp rec;
    rec.setFile(fileAt(path));
    rec.exp_time = 50;
    rec.setDataID("mk_0001", false);
    ElOp::EventMark m;
    m.time = 0.125;
    m.value = -3.5;
    m.kind = 4;
    m.skip = true;
    m.depth = 7;
    rec.eventMarks.append(m);
    rec.setDataLoaded(true);
    ASSERT_EQ(rec.saveToFile(2), 0);
    const QString param = dir.filePath("cell1.dta_mk_0001.qvprm");
    ASSERT_TRUE(QFile::exists(param));

    ElOp back;
    back.setFile(fileAt(path));
    ASSERT_EQ(back.readPacket(0, 0, false, nullptr), 0);
    ASSERT_EQ(back.eventMarks.count(), 1);
    EXPECT_EQ(back.eventMarks.at(0)->time, 0.125);
    EXPECT_EQ(back.eventMarks.at(0)->value, -3.5);
    EXPECT_EQ(back.eventMarks.at(0)->kind, 4u);
    EXPECT_TRUE(back.eventMarks.at(0)->skip);
    EXPECT_EQ(back.eventMarks.at(0)->depth, 7.0);

    // Saved again without marks, the stale parameter file goes.
    back.eventMarks.clear();
    back.setDataLoaded(true);
    ASSERT_EQ(back.saveToFile(1), 0);
    EXPECT_FALSE(QFile::exists(param));
}

// The marks a packet's parameter file gives belong to that packet: reading it again, or
// reading another packet, must not keep what an earlier read gave (the next save would store
// them doubled, or into the other packet's parameter file).
TEST_F(PacketFileTest, eventMarksOfAnEarlierPacketReadAreNotKept)
{
    fixtures::writeAll(path, {});
    ElOp writer;
    writer.setFile(fileAt(path));
    writer.exp_time = 50;
    writer.setDataID("mk_0001", false);
    for (double t : {0.25, 0.5}) {
        ElOp::EventMark m;
        m.time = t;
        writer.eventMarks.append(m);
    }
    writer.setDataLoaded(true);
    ASSERT_EQ(writer.saveToFile(2), 0);
    writer.eventMarks.clear();
    writer.setDataID("mk_0002", false);
    writer.setDataLoaded(true);
    ASSERT_EQ(writer.saveToFile(2), 0);
    const QString first = dir.filePath("cell1.dta_mk_0001.qvprm");
    const QString second = dir.filePath("cell1.dta_mk_0002.qvprm");
    ASSERT_TRUE(QFile::exists(first));
    ASSERT_FALSE(QFile::exists(second));

    ElOp reader;
    reader.setFile(fileAt(path));
    ASSERT_EQ(reader.readPacket(0, 0, false, nullptr), 0);
    ASSERT_EQ(reader.readPacket(1, 0, false, nullptr), 0);
    ASSERT_EQ(reader.eventMarks.count(), 2) << "the same packet read twice";
    EXPECT_EQ(reader.eventMarks.at(0)->time, 0.25);
    EXPECT_EQ(reader.eventMarks.at(1)->time, 0.5);

    ASSERT_EQ(reader.readPacket(0, 1, false, nullptr), 0);
    EXPECT_EQ(reader.dataIDString(), QString("mk_0002"));
    EXPECT_EQ(reader.eventMarks.count(), 0) << "the next packet has no parameter file";
    reader.setDataLoaded(true);
    ASSERT_EQ(reader.saveToFile(1), 0);
    EXPECT_FALSE(QFile::exists(second)) << "no marks of the first packet saved with the second";

    // Back on the first packet, its own marks once, and a save keeps them once.
    ASSERT_EQ(reader.readPacket(0, 0, false, nullptr), 0);
    ASSERT_EQ(reader.eventMarks.count(), 2);
    reader.setDataLoaded(true);
    ASSERT_EQ(reader.saveToFile(1), 0);
    ElOp again;
    again.setFile(fileAt(path));
    ASSERT_EQ(again.readPacket(0, 0, false, nullptr), 0);
    EXPECT_EQ(again.eventMarks.count(), 2);
}

TEST(ExternalPrefFileParse, bigEndianBlocksAndAShortTail)
{
    std::vector<uint8_t> bytes;
    auto put32 = [&](uint32_t v, bool le) {
        uint8_t b[4];
        ElOp::storeU32(b, v, le);
        bytes.insert(bytes.end(), b, b + 4);
    };
    put32(4, true);
    put32(6, true);
    put32(0x11223344, true);
    put32(2, false);  // big-endian block: its tag's low 16 bits read as zero
    put32(15, false);
    bytes.push_back(0xab);
    bytes.push_back(0xcd);
    bytes.push_back(0x01);  // a tail of fewer than 8 bytes ends the list
    ExternalPrefFile pf;
    EXPECT_EQ(pf.parse(bytes.data(), bytes.size()), 0);
    ASSERT_EQ(pf.params.size(), 2u);
    EXPECT_EQ(pf.params[0].tag, 6u);
    EXPECT_TRUE(pf.params[0].littleEndian);
    EXPECT_EQ(pf.params[1].tag, 15u);
    EXPECT_FALSE(pf.params[1].littleEndian);
    ASSERT_EQ(pf.params[1].blocks[0].bytes.size(), 2u);
    EXPECT_EQ(pf.params[1].blocks[0].bytes[0], 0xab);

    // A block that claims more than is left keeps what there is.
    std::vector<uint8_t> cut;
    uint8_t h[8];
    ElOp::storeU32(h, 100, true);
    ElOp::storeU32(h + 4, 6, true);
    cut.assign(h, h + 8);
    cut.push_back(1);
    cut.push_back(2);
    ASSERT_EQ(pf.parse(cut.data(), cut.size()), 0);
    ASSERT_EQ(pf.params.size(), 1u);
    EXPECT_EQ(pf.params[0].blocks[0].bytes.size(), 2u);
}

TEST(ElOpDataIDSequence, nextIdCountsUpThroughTheLetterRanges)
{
    struct Case {
        const char* id;
        const char* next;
    } cases[] = {{"expA010099", "expA010100"}, {"expA019999", "expA01a000"}, {"expA01a999", "expA01b000"},
                 {"expA01z999", "expA01A000"}, {"ab", "ab    0001"}, {"ab0001", "ab00010001"}};
    for (const Case& c : cases) {
        ElOp rec;
        rec.setDataID(c.id, false);
        rec.nextDataID();
        EXPECT_STREQ(rec.data_id, c.next) << c.id;
    }
    ElOp fresh;
    fresh.setFile(fixtures::fileAt("/data/cell 1-b.dta"));
    fresh.nextDataID();
    EXPECT_STREQ(fresh.data_id, "cell_10001");
}

// Regression: the stem was made of the name's UTF-8 bytes, so a letter outside ASCII gave two
// '_' and pushed the rest of the name out of the stem.
TEST(ElOpDataIDSequence, firstIdTakesOneUnderscorePerCharacterOfTheFileName)
{
    struct Case {
        const char* file;
        const char* id;
    } cases[] = {{"/data/cell 1-b.dta", "cell_10001"}, {"/data/Zell\u00e91.dta", "Zell_10001"},
                 {"/data/\u00b5-Zelle.dta", "__Zell0001"}, {"/data/ab.dta", "ab____0001"},
                 {"/data/\u30bb\u30eb7.dta", "__7___0001"}};
    for (const Case& c : cases) {
        ElOp rec;
        rec.setFile(fixtures::fileAt(QString::fromUtf8(c.file)));
        rec.nextDataID();
        EXPECT_STREQ(rec.data_id, c.id) << c.file;
    }
}

// Past Z999 (number 61999) the counter has no letter left and starts again at 0001.
TEST(ElOpDataIDSequence, counterStartsAgainPastTheLastLetter)
{
    ElOp rec;
    rec.setDataID("expA01Z998", false);
    rec.nextDataID();
    EXPECT_STREQ(rec.data_id, "expA01Z999");
    rec.nextDataID();
    EXPECT_STREQ(rec.data_id, "expA010001");
}

TEST_F(PacketFileTest, seekDataIdStepsToTheIdInEitherDirection)
{
    ASSERT_EQ(fixtures::writeBasePackets(path, {"run_0001", "run_0002", "run_0004", "run_0005"}, {}, 1000), 0);
    ElOp rec;
    rec.setFile(fileAt(path));
    ASSERT_EQ(rec.readPacket(0, 1, false, nullptr), 0);
    EXPECT_EQ(rec.fileDataID(), QString("run_0005"));

    EXPECT_EQ(rec.seekDataID("RUN_0005", false), 0) << "letter case is ignored";
    EXPECT_EQ(rec.fpos, 3 * kBasePacket);
    EXPECT_EQ(rec.seekDataID("run_0001", false), 0);
    EXPECT_EQ(rec.fpos, 0);

    // run_0003 is passed between 0002 and 0004: without restoring, the record stays where the
    // comparison turned; with restoring it goes back to where it started.
    EXPECT_EQ(rec.seekDataID("run_0003", false), 256);
    EXPECT_EQ(rec.fpos, 2 * kBasePacket);
    EXPECT_EQ(rec.seekDataID("run_0000", true), 256);
    EXPECT_EQ(rec.fpos, 2 * kBasePacket);
    EXPECT_EQ(rec.seekDataID("run_0009", false), 256);
    EXPECT_EQ(rec.fpos, 3 * kBasePacket) << "ran off the end: the last packet";
    EXPECT_EQ(rec.seekDataID(nullptr, false), 256);
    EXPECT_EQ(rec.fpos, 0) << "without an ID: back to the first packet";
}

TEST_F(PacketFileTest, theParameterFileNamesItsDataFileByAliasAndPosition)
{
    fixtures::writeAll(path, {});
    ElOp rec;
    rec.setFile(fileAt(path));
    rec.exp_time = 50;
    rec.setDataID("al_0001", false);
    rec.eventMarks.append(ElOp::EventMark{});
    rec.setDataLoaded(true);
    ASSERT_EQ(rec.saveToFile(2), 0);
    ASSERT_EQ(rec.saveToFile(2), 0);  // a second packet: its own parameter file names position 1028
    ExternalPrefFile pf;
    fileT param;
    ASSERT_EQ(rec.externalPrefFileName(&param, false), 0);
    param.setupURL();
    ASSERT_EQ(pf.read(param.url), 0);
    std::vector<uint32_t> tags;
    for (const auto& p : pf.params)
        tags.push_back(p.tag);
    EXPECT_EQ(tags, (std::vector<uint32_t>{5, 6, 15, 10000}));
    EXPECT_EQ(ElOp::loadU64(pf.params[2].blocks[0].bytes.data(), true), uint64_t(kBasePacket));

    // The alias leads back to the data file, also after both moved to another folder.
    const auto& alias = pf.params[0].blocks[0].bytes;
    const QByteArray record(reinterpret_cast<const char*>(alias.data()), qsizetype(alias.size()));
    fileT target;
    ASSERT_EQ(target.resolveAlias(record, &param), 0);
    target.setupURL();
    EXPECT_EQ(target.url.toLocalFile(), path);

    QTemporaryDir other;
    const QString moved = other.filePath("moved");
    ASSERT_TRUE(QDir().rename(dir.path(), moved));
    fileT movedParam = fileAt(moved + "/" + param.url.fileName());
    fileT again;
    ASSERT_EQ(again.resolveAlias(record, &movedParam), 0);
    again.setupURL();
    EXPECT_EQ(again.url.toLocalFile(), moved + "/cell1.dta");
    QDir().rename(moved, dir.path());
}

// A record told its own file again keeps its packet list, however the path is spelt; another
// file, or a first file, makes the list incomplete. The same URL text is taken as the same
// file without resolving it (a scan copies one record per packet).
TEST(ElOpSetFile, sameFileKeepsThePacketListAndAnotherClearsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath("a.dta"), b = dir.filePath("b.dta");
    for (const QString& p : {a, b}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ElOp rec;
    rec.isSeglistComplete = true;
    rec.setFile(fileAt(a));
    EXPECT_FALSE(rec.isSeglistComplete) << "a first file";
    struct Case {
        QString path;
        bool keeps;
    } cases[] = {{a, true}, {dir.path() + "/./a.dta", true}, {b, false}};
    for (const Case& c : cases) {
        rec.setFile(fileAt(a));
        rec.isSeglistComplete = true;
        rec.setFile(fileAt(c.path));
        EXPECT_EQ(c.keeps, rec.isSeglistComplete) << c.path.toStdString();
    }
    rec.isSeglistComplete = true;
    rec.setFile(fileT());
    EXPECT_FALSE(rec.isSeglistComplete) << "no file";
}

// Header reads are one positioned read; one that meets the end of the file is a short read (260),
// as the piecewise reader answers it, not the file layer's end-of-file code.
TEST(ElOpHeaderRead, aHeaderCutByTheEndOfTheFileIsAShortRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cut.dta");
    struct Case {
        size_t fileBytes;
        int64_t at;
        statusT expect;
    } cases[] = {{400, 0, 0}, {400, 300, 260}, {100, 0, 260}, {400, 400, 260}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.fileBytes, 0);
        if (c.fileBytes >= 6)
            bytes[4] = 156;   // the stored header size
        fixtures::writeAll(path, bytes);
        ElOp rec;
        rec.setFile(fileAt(path));
        rec.loadFile.set(rec.datafile);
        ASSERT_EQ(0, rec.loadFile.open());
        rec.fpos = c.at;
        EXPECT_EQ(c.expect, rec.readStoredHeaderSize(&rec.loadFile)) << c.fileBytes << " @" << c.at;
        rec.loadFile.close();
    }
}

TEST_F(PacketFileTest, openLoadFileForkKeepsTheForkOpenForLaterReads)
{
    ElOp noFile;
    EXPECT_EQ(noFile.openLoadFileFork(), 256);
    EXPECT_EQ(noFile.loadFile.refnum, 0);

    ElOp missing;
    missing.setFile(fileAt(dir.filePath("none.dta")));
    EXPECT_NE(missing.openLoadFileFork(), 0);
    EXPECT_EQ(missing.loadFile.refnum, 0);

    // The open fork serves reads that say so, and stays open after them.
    ASSERT_EQ(fixtures::writeBasePackets(path, ids3(), {}, 1000), 0);
    ElOp rec;
    rec.setFile(fileAt(path));
    ASSERT_EQ(rec.openLoadFileFork(), 0);
    ASSERT_NE(rec.loadFile.refnum, 0);
    EXPECT_EQ(rec.readPacket(0, 0, true, nullptr), 0);
    EXPECT_EQ(rec.readPacket(1, 2, true, nullptr), 0);
    EXPECT_EQ(rec.dataIDString(), QStringLiteral("cellA_0003"));
    EXPECT_NE(rec.loadFile.refnum, 0);
    EXPECT_EQ(rec.loadFile.close(), 0);
}

// A packet of 4 GiB or more keeps the upper bits of its size in bytes 8-9 and has a trailer of
// 0. The reader needs only the headers and trailers, so the file is built by hand with a middle
// packet that claims such a size: walking over it forward is a move past the last packet (261),
// the trailer of 0 cannot be followed backward (260), nor can a jump over the header handed in.
TEST_F(PacketFileTest, aPacketClaimingFourGigabytesOrMoreStopsEachWalkOverIt)
{
    auto packet = [](uint16_t sizeHi, uint32_t trailer, char idDigit) {
        std::vector<uint8_t> p(size_t(kBasePacket), 0);
        ElOp::storeU32(p.data(), uint32_t(kBasePacket), true);
        ElOp::storeU16(p.data() + 4, 1024, true);
        ElOp::storeU16(p.data() + 8, sizeHi, true);
        ElOp::storeU32(p.data() + 12, 3000000000u, true);  // a valid stored time
        ElOp::storeU16(p.data() + 16, 128, true);
        std::memcpy(p.data() + 18, "big_000", 7);
        p[25] = uint8_t(idDigit);
        ElOp::storeU32(p.data() + kBasePacket - 4, trailer, true);
        return p;
    };
    std::vector<uint8_t> bytes;
    for (const auto& p : {packet(0, kBasePacket, '1'), packet(1, 0, '2'), packet(0, kBasePacket, '3')})
        bytes.insert(bytes.end(), p.begin(), p.end());
    fixtures::writeAll(path, bytes);
    struct Case {
        int whence;
        int64_t count;
        bool handInHeader;   // whence 1 from the middle packet, its header handed in
        statusT status;
        int64_t position;
    } cases[] = {
        {0, 1, false, 0, kBasePacket},         // onto the large packet: its own size is not read
        {0, 2, false, 261, -1},                // over it
        {2, 0, false, 0, 2 * kBasePacket},     // the last packet, by its trailer
        {2, -1, false, 260, -1},               // back over the trailer of 0
        {1, 1, false, 261, -1},                // from it, reading its header again
        {1, 1, true, 260, -1},                 // a jump by the handed-in header
    };
    for (const Case& c : cases) {
        ElOp rec;
        rec.setFile(fileAt(path));
        uint8_t header[1024];
        if (c.whence == 1) {
            ASSERT_EQ(rec.readPacket(0, 1, false, header), 0);
        }
        EXPECT_EQ(rec.readPacket(c.whence, c.count, false, c.handInHeader ? header : nullptr), c.status)
            << c.whence << "," << c.count;
        EXPECT_EQ(rec.fpos, c.position) << c.whence << "," << c.count;
    }
    // A file whose last packet has a trailer of 0 has no last packet to start from.
    bytes.resize(size_t(2 * kBasePacket));
    fixtures::writeAll(path, bytes);
    ElOp last;
    last.setFile(fileAt(path));
    EXPECT_EQ(last.readPacket(2, 0, false, nullptr), 260);
}
