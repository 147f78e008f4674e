// The packet browser's rows, cells, current row and drag items.
#include "ephys/data/ElOpDataBrowser.h"
#include "tests/ephys/data/packetFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ElOpDataBrowser, RowsFollowTheFileAndTheCurrentPacketIsSelected) {
  fixtures::useUtc();
  QTemporaryDir dir;
  const QString path = dir.filePath("five.dta");
  ASSERT_EQ(fixtures::writeBasePackets(path, {"p1", "p2", "p3", "p4", "p5"}, {"a", "", "c", "d", "e"},
                                       9 * 3600 + 5 * 60 + 3),
            0);
  ElOp rec;
  rec.setFile(fixtures::fileAt(path));
  ASSERT_EQ(rec.readPacket(0, 2, false, nullptr), 0);
  ElOpDataBrowser b;
  ASSERT_EQ(b.setElOp(&rec), 0);
  EXPECT_EQ(b.rowCount(), 5);
  EXPECT_EQ(b.selectCurrentPacket(), 3);
  QString text;
  struct Cell {
    int64_t id;
    uint32_t property;
    statusT status;
    const char* text;
  } cells[] = {
      {1, ElOpDataBrowser::kDataID, 0, "p1"},       {1, ElOpDataBrowser::kTime, 0, "09:05:03"},
      {5, ElOpDataBrowser::kTime, 0, "09:05:07"},   {3, ElOpDataBrowser::kComment, 0, "c"},
      {2, ElOpDataBrowser::kComment, 0, ""},        {4, ElOpDataBrowser::kInfo, 0, ""},
      {6, ElOpDataBrowser::kDataID, -4979, ""},     {0, ElOpDataBrowser::kDataID, -4979, ""},
      {1, 0x78787878, -4979, ""},
  };
  for (const Cell& c : cells) {
    text.clear();
    EXPECT_EQ(b.itemData(c.id, c.property, &text, false), c.status) << c.id;
    if (c.status == 0) {
      EXPECT_EQ(text, c.text) << c.id;
    }
  }
  EXPECT_EQ(b.itemData(1, ElOpDataBrowser::kDataID, &text, true), -4979);

  ElOpDataBrowser::DragItems drag;
  EXPECT_FALSE(b.writeItemsToPasteboard({}, &drag));
  ASSERT_TRUE(b.writeItemsToPasteboard({2, 4}, &drag));
  EXPECT_EQ(drag.text, "p4");
  EXPECT_EQ(drag.elopBrowserPath, path);

  ASSERT_EQ(b.setElOp(nullptr), 0);
  EXPECT_EQ(b.rowCount(), 0);
  EXPECT_EQ(b.selectCurrentPacket(), 0);
  EXPECT_EQ(b.itemData(1, ElOpDataBrowser::kDataID, &text, false), -4979);
}

// Sets the time zone for one test and puts the previous one back.
struct ElOpBrowserZone {
  explicit ElOpBrowserZone(const char* zone) {
    const char* was = std::getenv("TZ");
    hadZone = was != nullptr;
    previous = was ? was : "";
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ElOpBrowserZone() {
    if (hadZone)
      setenv("TZ", previous.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool hadZone;
  std::string previous;
};

// The time cell is the wall-clock time where the program runs, summer time or not: in a zone
// away from UTC a cell read in UTC would be an hour or two off.
TEST(ElOpDataBrowser, TheTimeCellIsLocalTime) {
  const ElOpBrowserZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Recorded {
    int32_t utc;  // the moment as seconds since 1970
    const char* wallClock;
  } cases[] = {
      {1768464303, "09:05:03"},  // 2026-01-15 08:05:03 UTC, winter time
      {1784099103, "09:05:03"},  // 2026-07-15 07:05:03 UTC, summer time
  };
  QTemporaryDir dir;
  int k = 0;
  for (const Recorded& c : cases) {
    const QString path = dir.filePath(QString("t%1.dta").arg(++k));
    ASSERT_EQ(fixtures::writeBasePackets(path, {"t"}, {""}, c.utc), 0);
    ElOp rec;
    rec.setFile(fixtures::fileAt(path));
    ElOpDataBrowser b;
    ASSERT_EQ(b.setElOp(&rec), 0);
    QString text;
    EXPECT_EQ(b.itemData(1, ElOpDataBrowser::kTime, &text, false), 0);
    EXPECT_EQ(text.toStdString(), c.wallClock) << c.utc;
  }
}

TEST(ElOpDataBrowser, ADamagedFileShowsNoRows) {
  QTemporaryDir dir;
  const QString path = dir.filePath("bad.dta");
  fixtures::writeAll(path, std::vector<uint8_t>(40, 0xff));
  ElOp rec;
  rec.setFile(fixtures::fileAt(path));
  ElOpDataBrowser b;
  ASSERT_EQ(b.setElOp(&rec), 0);
  EXPECT_EQ(b.rowCount(), 0);
  EXPECT_EQ(b.selectCurrentPacket(), 0);
}

TEST(ElOpDataBrowser, ColumnsInTheirOrder) {
  const auto& c = ElOpDataBrowser::columns();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_STREQ(c[0].title, "data ID");
  EXPECT_STREQ(c[1].title, "time");
  EXPECT_STREQ(c[2].title, "comment");
  EXPECT_STREQ(c[3].title, "info");
  EXPECT_EQ(c[3].width, 100);
}

}  // namespace
