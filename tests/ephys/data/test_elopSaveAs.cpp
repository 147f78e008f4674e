// Automatic file names and the save-as panel run of data records.
#include "ephys/data/ElOpSaveAs.h"
#include "tests/support/alertRecorder.h"
#include "tests/ephys/data/packetFixtures.h"

#include <gtest/gtest.h>

namespace {

struct NoExtensionRecord : ElOp {
  const char* defaultExtension() const override { return ""; }
};

void touch(const QString& path) { fixtures::writeAll(path, {1}); }

TEST(AutoFileName, TakesTheFirstFreeSuffixOfTheDay) {
  QTemporaryDir dir;
  const QDate day(2023, 11, 7);
  const fileT folder = fixtures::fileAt(dir.path());
  EXPECT_EQ(makeAutoFileName(folder, "dta", day), "3N0701.dta");
  touch(dir.filePath("3N0701.dta"));
  touch(dir.filePath("3N0702.dta"));
  EXPECT_EQ(makeAutoFileName(folder, "dta", day), "3N0703.dta");
  // A file path: the name goes beside it.
  EXPECT_EQ(makeAutoFileName(fixtures::fileAt(dir.filePath("3N0701.dta")), "dta", day), "3N0703.dta");
  for (int i = 3; i <= 99; ++i) touch(dir.filePath(QString::asprintf("3N07%02d.dta", i)));
  EXPECT_EQ(makeAutoFileName(folder, "dta", day), "3N07a0.dta");
  for (char c = 'a'; c <= 'z'; ++c)
    for (int d = 0; d <= 9; ++d) touch(dir.filePath(QString::asprintf("3N07%c%d.dta", c, d)));
  EXPECT_EQ(makeAutoFileName(folder, "dta", day), "");
  // Months past September are letters, others digits; the year's last digit leads.
  EXPECT_EQ(makeAutoFileName(folder, "dta", QDate(2029, 1, 31)), "9131" "01.dta");
  EXPECT_EQ(makeAutoFileName(folder, "dta", QDate(2020, 12, 1)), "0D0101.dta");
  EXPECT_EQ(makeAutoFileName(folder, "dta", QDate(2021, 10, 9)), "1O0901.dta");
}

TEST(AutoFileName, SetAutoNameMakesANewFile) {
  QTemporaryDir dir;
  ElOp rec;
  rec.setFile(fixtures::fileAt(dir.filePath("old.dat")));
  rec.fpos = 2048;
  rec.header_overwritable = true;
  setAutoName(&rec, QDate(2023, 11, 7));
  EXPECT_EQ(rec.datafile.url.toLocalFile(), dir.filePath("3N0701.dat"));
  EXPECT_EQ(rec.fpos, -1);
  EXPECT_FALSE(rec.header_overwritable);
}

struct SavePanelTest : ::testing::Test {
  QTemporaryDir dir;
  ElOp rec;
  ElOpSavePanelRequest seen;
  ElOpSavePanelAnswer answer;
  bool confirm = true;
  QString autoNamed;
  void SetUp() override {
    rec.setFile(fixtures::fileAt(dir.filePath("cell1.dat")));
    setElOpSavePanel([this](const ElOpSavePanelRequest& r, const std::function<QString(const QString&)>& autoName,
                            ElOpSavePanelAnswer* a) {
      seen = r;
      if (!autoNamed.isNull()) autoNamed = autoName(dir.path());
      *a = answer;
      return confirm;
    });
  }
  void TearDown() override { setElOpSavePanel({}); }
};

TEST_F(SavePanelTest, ANewNameIsTakenWithoutQuestions) {
  AlertRecorder alerts;
  answer = {dir.path(), "new.dat", true};
  fileT out;
  bool compress = false;
  ASSERT_EQ(runElOpSaveAsPanel(&rec, &out, true, &compress), 0);
  EXPECT_EQ(out.url.toLocalFile(), dir.filePath("new.dat"));
  EXPECT_TRUE(compress);
  EXPECT_TRUE(alerts.texts.isEmpty());
  EXPECT_EQ(seen.prompt, "Select");
  EXPECT_EQ(seen.message, "Select (to append) or Input a file name");
  EXPECT_EQ(seen.name, "cell1.dat");
  EXPECT_EQ(seen.directory, dir.path());
  EXPECT_EQ(seen.allowedType, "dat");
  EXPECT_TRUE(seen.compressEnabled);
  ASSERT_EQ(runElOpSaveAsPanel(&rec, &out, false, nullptr), 0);
  EXPECT_EQ(seen.prompt, "Save");
  EXPECT_FALSE(seen.compressEnabled);
}

TEST_F(SavePanelTest, AnExistingFileAsksOnceWhetherToAppend) {
  touch(dir.filePath("there.dat"));
  answer = {dir.path(), "there.dat", false};
  QStringList asked;
  bool cancel = false;
  setAlertHandler([&](const AlertRequest& r) {
    asked << r.text;
    return cancel;
  });
  fileT out;
  EXPECT_EQ(runElOpSaveAsPanel(&rec, &out, false, nullptr), 0);
  cancel = true;
  EXPECT_EQ(runElOpSaveAsPanel(&rec, &out, false, nullptr), 257);
  setAlertHandler({});
  EXPECT_EQ(asked, QStringList({"Appending the data to an existing file.", "Appending the data to an existing file."}));
}

TEST_F(SavePanelTest, CancelGivesBackTheRecordsFile) {
  confirm = false;
  fileT out;
  EXPECT_EQ(runElOpSaveAsPanel(&rec, &out, false, nullptr), 257);
  EXPECT_EQ(out.url.toLocalFile(), dir.filePath("cell1.dat"));
  setElOpSavePanel({});  // no panel at all: nothing is saved
  EXPECT_EQ(runElOpSaveAsPanel(&rec, &out, false, nullptr), 257);
}

TEST_F(SavePanelTest, ATypedNameCannotLeaveTheChosenFolder) {
  answer = {dir.filePath("sub"), "../../escape.dat", false};
  fileT out;
  ASSERT_EQ(runElOpSaveAsPanel(&rec, &out, false, nullptr), 0);
  EXPECT_EQ(out.url.toLocalFile(), dir.filePath("sub/escape.dat"));
  answer = {dir.path(), "..", false};
  EXPECT_EQ(runElOpSaveAsPanel(&rec, &out, false, nullptr), 257);
}

TEST_F(SavePanelTest, TheAutoNameButtonNamesTheRecordInTheShownFolder) {
  autoNamed = "";
  answer = {dir.path(), "x.dat", false};
  fileT out;
  ASSERT_EQ(runElOpSaveAsPanel(&rec, &out, false, nullptr), 0);
  EXPECT_EQ(autoNamed, makeAutoFileName(fixtures::fileAt(dir.path()), "dat", QDate::currentDate()));
  EXPECT_EQ(rec.fpos, -1);
}

// The auto name button moved the record itself onto the new name: after Cancel, or with an
// existing file chosen to append to, the record pointed at a file that did not exist, its packet
// position and header write-back gone.
TEST_F(SavePanelTest, RegressionTheAutoNameButtonLeavesTheRecordOnItsFile) {
  touch(dir.filePath("cell1.dat"));
  touch(dir.filePath("there.dat"));
  const struct {
    bool confirm;
    const char* chosen;
    statusT result;
  } cases[] = {{false, "x.dat", 257}, {true, "there.dat", 0}, {true, "new.dat", 0}};
  for (const auto& c : cases) {
    rec.setFile(fixtures::fileAt(dir.filePath("cell1.dat")));
    rec.fpos = 4096;
    rec.header_overwritable = true;
    autoNamed = "";
    confirm = c.confirm;
    answer = {dir.path(), c.chosen, false};
    setAlertHandler([](const AlertRequest&) { return false; });
    fileT out;
    EXPECT_EQ(runElOpSaveAsPanel(&rec, &out, false, nullptr), c.result) << c.chosen;
    setAlertHandler({});
    // The panel was offered the day's first free name, beside the record's file.
    EXPECT_EQ(autoNamed, makeAutoFileName(fixtures::fileAt(dir.path()), "dat", QDate::currentDate())) << c.chosen;
    EXPECT_EQ(rec.datafile.url.toLocalFile(), dir.filePath("cell1.dat")) << c.chosen;
    EXPECT_EQ(rec.fpos, 4096) << c.chosen;
    EXPECT_TRUE(rec.header_overwritable) << c.chosen;
    if (!c.confirm) {
      EXPECT_EQ(out.url.toLocalFile(), dir.filePath("cell1.dat"));
    }
  }
}

TEST(SavePanelNoExtension, OffersTheEmptyType) {
  NoExtensionRecord rec;
  ElOpSavePanelRequest seen;
  setElOpSavePanel([&](const ElOpSavePanelRequest& r, const std::function<QString(const QString&)>&,
                       ElOpSavePanelAnswer*) {
    seen = r;
    return false;
  });
  fileT out;
  EXPECT_EQ(runElOpSaveAsPanel(&rec, &out, false, nullptr), 257);
  setElOpSavePanel({});
  EXPECT_EQ(seen.allowedType, "");
}

}  // namespace
