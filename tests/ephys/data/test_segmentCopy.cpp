// Packet selection and the copying of chosen packets to the end of another file.
#include "ephys/data/ElOp.h"
#include "tests/support/alertRecorder.h"
#include "core/forkIO.h"
#include "tests/ephys/data/packetFixtures.h"

#include <gtest/gtest.h>

namespace {

using fixtures::fileAt;

constexpr uint32_t kCreator = 0x71765264;  // 'qvRd'
constexpr uint32_t kType = 0x71764164;     // 'qvAd'
constexpr int64_t kPacket = 1028;          // a base-class packet: 1024-byte header and a trailer

struct SegmentCopyTest : ::testing::Test {
  QTemporaryDir dir;
  QString source;
  std::vector<std::string> ids;
  ElOp rec;
  // What the dialog was given and answers.
  int64_t shownRows = -1, preselected = -2;
  bool shownSingle = false;
  std::vector<int64_t> answer;
  statusT answerStatus = 0;
  std::function<void()> whileOpen;

  void SetUp() override {
    source = dir.filePath("cell1.dta");
    for (int i = 0; i < 10; ++i) ids.push_back("ab" + std::to_string(1000 + i));
    ASSERT_EQ(fixtures::writeBasePackets(source, ids, {}, 50000), 0);
    rec.setFile(fileAt(source));
    ElOp::setPacketSelectionDialog([this](const listT<ElOp::ElopPacketInfo>& packets, int64_t selected, bool single,
                                          std::vector<int64_t>* rows) {
      shownRows = packets.count();
      preselected = selected;
      shownSingle = single;
      if (whileOpen) whileOpen();
      *rows = answer;
      return answerStatus;
    });
  }
  void TearDown() override { ElOp::setPacketSelectionDialog({}); }

  std::vector<uint8_t> packetBytes(int i) {
    const auto all = fixtures::readAll(source);
    return std::vector<uint8_t>(all.begin() + i * kPacket, all.begin() + (i + 1) * kPacket);
  }
  static FileInfo codesOf(const QString& path) {
    fileT f = fileAt(path);
    f.setupFSRef();
    FileInfo info;
    bool folder = false;
    FSGetFinderInfo(&f.fref, &info, nullptr, &folder);
    return info;
  }
};

TEST_F(SegmentCopyTest, ChosenRowsGiveTheirPositionsInRowOrder) {
  ASSERT_EQ(rec.readPacket(0, 3, false, nullptr), 0);  // the fourth packet is current
  answer = {5, 2};
  listT<int64_t> positions;
  ASSERT_EQ(rec.selectPackets(&positions, false), 0);
  EXPECT_EQ(shownRows, 10);
  EXPECT_EQ(preselected, 3);
  EXPECT_FALSE(shownSingle);
  ASSERT_EQ(positions.count(), 2);
  EXPECT_EQ(*positions.elementAt(0), 2 * kPacket);
  EXPECT_EQ(*positions.elementAt(1), 5 * kPacket);

  answer = {7, 8};  // a single choice keeps one row even when the dialog answered more
  ASSERT_EQ(rec.selectPackets(&positions, true), 0);
  EXPECT_TRUE(shownSingle);
  ASSERT_EQ(positions.count(), 1);
  EXPECT_EQ(*positions.elementAt(0), 7 * kPacket);

  answerStatus = 257;
  EXPECT_EQ(rec.selectPackets(&positions, false), 257);
  EXPECT_EQ(positions.count(), 0);
  ElOp::setPacketSelectionDialog({});
  EXPECT_EQ(rec.selectPackets(&positions, false), 257);
}

TEST_F(SegmentCopyTest, AppendingToANewFileCreatesItWithTheCodesWithoutAsking) {
  AlertRecorder alerts;
  answer = {2, 5};
  const QString dest = dir.filePath("new.dta");
  fileT out = fileAt(dest);
  ASSERT_EQ(rec.appendSegmentsToFile(&out, kCreator, kType), 0);
  EXPECT_TRUE(alerts.texts.isEmpty());
  std::vector<uint8_t> want = packetBytes(2);
  const auto five = packetBytes(5);
  want.insert(want.end(), five.begin(), five.end());
  EXPECT_EQ(fixtures::readAll(dest), want);
  EXPECT_EQ(codesOf(dest).fileCreator, kCreator);
  EXPECT_EQ(codesOf(dest).fileType, kType);
  // The copy is a packet file of its own: its segment list walks both packets.
  ElOp copy;
  copy.setFile(fileAt(dest));
  ASSERT_EQ(copy.makeSeglist(), 0);
  ASSERT_EQ(copy.seglist()->count(), 2);
  EXPECT_STREQ(copy.seglist()->elementAt(1)->dataID.text(), "ab1005");
}

TEST_F(SegmentCopyTest, DifferentCodesAskBeforeAppendingAndCancelLeavesTheFile) {
  const QString dest = dir.filePath("other.dta");
  ASSERT_EQ(fixtures::writeBasePackets(dest, {"zz0001"}, {}, 1), 0);
  const auto before = fixtures::readAll(dest);
  answer = {0};
  QStringList asked;
  setAlertHandler([&](const AlertRequest& r) {
    asked << r.text;
    return true;  // Cancel
  });
  fileT out = fileAt(dest);
  EXPECT_EQ(rec.appendSegmentsToFile(&out, kCreator, kType), 257);
  setAlertHandler({});
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], "File type and/or creator is different from the current file. Appending the segments anyway?");
  EXPECT_EQ(fixtures::readAll(dest), before);

  AlertRecorder ok;  // OK goes on
  fileT again = fileAt(dest);
  ASSERT_EQ(rec.appendSegmentsToFile(&again, kCreator, kType), 0);
  EXPECT_EQ(fixtures::readAll(dest).size(), before.size() + size_t(kPacket));
}

TEST_F(SegmentCopyTest, ADamagedPacketEndsTheCopyAndLeavesTheDestinationAsItWas) {
  const QString dest = dir.filePath("keep.dta");
  ASSERT_EQ(fixtures::writeBasePackets(dest, {"zz0001"}, {}, 1), 0);
  fileT codes = fileAt(dest);
  ASSERT_EQ(codes.create(kCreator, kType), 0);
  const auto before = fixtures::readAll(dest);
  answer = {1, 9, 4};
  // The file loses the end of its last packet while the dialog is open.
  whileOpen = [&] {
    auto bytes = fixtures::readAll(source);
    bytes.resize(bytes.size() - 100);
    fixtures::writeAll(source, bytes);
  };
  fileT out = fileAt(dest);
  EXPECT_EQ(rec.appendSegmentsToFile(&out, kCreator, kType), 260);
  EXPECT_EQ(fixtures::readAll(dest), before);  // packet 1 was copied, then taken back

  ASSERT_EQ(fixtures::writeBasePackets(source, ids, {}, 50000), 0);
  const QString fresh = dir.filePath("fresh.dta");
  fileT outNew = fileAt(fresh);
  EXPECT_EQ(rec.appendSegmentsToFile(&outNew, kCreator, kType), 260);
  EXPECT_FALSE(QFile::exists(fresh));
}

TEST_F(SegmentCopyTest, APacketSizeBelowTheHeaderIsRefused) {
  answer = {3};
  whileOpen = [&] {
    auto bytes = fixtures::readAll(source);
    bytes[size_t(3 * kPacket)] = 10;  // recsizeLo = 10
    bytes[size_t(3 * kPacket) + 1] = 0;
    bytes[size_t(3 * kPacket) + 2] = 0;
    bytes[size_t(3 * kPacket) + 3] = 0;
    fixtures::writeAll(source, bytes);
  };
  const QString dest = dir.filePath("small.dta");
  fileT out = fileAt(dest);
  EXPECT_EQ(rec.appendSegmentsToFile(&out, kCreator, kType), 260);
  EXPECT_FALSE(QFile::exists(dest));
}

TEST_F(SegmentCopyTest, AForeignRecordHasNoPacketsToCopy) {
  rec.isElopFormatFile_ = false;
  fileT out = fileAt(dir.filePath("x.dta"));
  EXPECT_EQ(rec.appendSegmentsToFile(&out, kCreator, kType), 256);
  listT<int64_t> positions;
  EXPECT_EQ(rec.selectPackets(&positions, false), 256);
}

}  // namespace
