#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include "ephys/data/PacketLocation.h"

TEST(PacketLocation, EmptyAndFromUrl) {
  PacketLocation empty;
  EXPECT_EQ(0, empty.fpos);
  EXPECT_TRUE(empty.file.url.isEmpty());
  EXPECT_EQ(QString(""), empty.dataIDString());

  QUrl url = QUrl::fromLocalFile("/data/cell1.dta");
  PacketLocation at(url, int64_t(5) << 32);  // positions beyond 4 GiB
  EXPECT_EQ(int64_t(5) << 32, at.fpos);
  EXPECT_EQ(url, at.file.url);
  for (char c : at.dataID) EXPECT_EQ(0, c);
}

TEST(PacketLocation, DataIDIsAFixedFieldOfElevenBytes) {
  PacketLocation loc;
  std::memset(loc.dataID, 'x', sizeof loc.dataID);
  loc.setDataID("cell7");
  EXPECT_EQ(QString("cell7"), loc.dataIDString());
  for (size_t i = 5; i < PacketLocation::kDataIDSize; ++i) EXPECT_EQ(0, loc.dataID[i]) << i;

  loc.setDataID("ABCDEFGHIJKLMN");  // longer than the field: the first 11, no NUL
  EXPECT_EQ(0, std::memcmp(loc.dataID, "ABCDEFGHIJK", 11));
  EXPECT_EQ(QString("ABCDEFGHIJK"), loc.dataIDString());

  loc.setDataID(nullptr);
  EXPECT_EQ(QString(""), loc.dataIDString());
}

TEST(PacketLocation, CopiesOwnTheirFileButNotItsOpenFork) {
  // A folder of the test's own: a file left by a run that stopped early is never met again.
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const std::string path = tmp.filePath("packet").toStdString();
  std::ofstream(path) << "packet";
  PacketLocation a(QUrl::fromLocalFile(QString::fromStdString(path)), 128);
  a.setDataID("id1");
  ASSERT_EQ(0, a.file.open());

  PacketLocation b(a);
  EXPECT_EQ(128, b.fpos);
  EXPECT_EQ(QString("id1"), b.dataIDString());
  EXPECT_EQ(0, b.file.refnum);
  EXPECT_TRUE(b.file == a.file);

  b.setDataID("id2");
  b.fpos = 0;
  EXPECT_EQ(QString("id1"), a.dataIDString());
  EXPECT_EQ(128, a.fpos);

  PacketLocation c;
  c = a;
  EXPECT_EQ(0, c.file.refnum);
  EXPECT_EQ(QString("id1"), c.dataIDString());
  EXPECT_EQ(0, a.file.close());
}

TEST(PacketLocation, FileGetsItsUrlWhenMissing) {
  std::string dir = std::filesystem::temp_directory_path().string();
  PacketLocation loc;
  ASSERT_EQ(noErr, FSPathMakeRef(dir, &loc.file.parentRef, nullptr));
  loc.file.fname = "record.dta";
  loc.file.isParentRefAndFnameValid = true;
  EXPECT_TRUE(loc.file.url.isEmpty());
  EXPECT_EQ(QUrl::fromLocalFile(QString::fromStdString(dir + "/record.dta")), loc.fileWithURL().url);

  PacketLocation none;
  EXPECT_TRUE(none.fileWithURL().url.isEmpty());
}
