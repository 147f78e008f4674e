#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/files/commandPeriod.h"
#include "core/cstring.h"
#include "core/fileT.h"
#include "tests/core/fileTestSupport.h"
#include "core/forkIO.h"

namespace {

constexpr int64_t kMiB = 1 << 20;

// Counts the Command-period tests and reports the key down from test number `downAt` on.
std::atomic<int> gPolls{0};
std::atomic<int> gDownAt{0};
bool countingPoll() {
  int n = ++gPolls;
  return gDownAt > 0 && n >= gDownAt;
}

struct PollGuard {
  explicit PollGuard(int downAt) {
    gPolls = 0;
    gDownAt = downAt;
    setCommandPeriodPoll(countingPoll);
  }
  ~PollGuard() {
    setCommandPeriodPoll(nullptr);
    setCommandPeriodDown(false);
  }
};

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 2654435761u) >> 13);
  return v;
}

FSRef refOf(const std::string& path) {
  FSRef r;
  r.path = path;
  return r;
}

}  // namespace

class ForkIOTest : public ::testing::Test {
 protected:
  FileTestFolder folder;
};

TEST_F(ForkIOTest, FortyMegabytesAreReadInThreePieces) {
  std::vector<uint8_t> bytes = pattern(size_t(40 * kMiB));
  FileTestFolder::write(folder.file("big"), bytes);
  PollGuard guard(0);
  fileT f(folder.url("big"));
  heapT<unsigned char> buf;
  ASSERT_EQ(0, f.readEntireFile(&buf));
  EXPECT_EQ(3, gPolls.load());  // one Command-period test before each piece: 16 + 16 + 8 MiB
  ASSERT_EQ(40 * kMiB, buf.count());
  EXPECT_EQ(0, std::memcmp(buf.data(), bytes.data(), bytes.size()));
  EXPECT_EQ(0, reinterpret_cast<uintptr_t>(buf.data()) % 16);
}

TEST_F(ForkIOTest, CommandPeriodStopsBeforeTheNextPiece) {
  std::vector<uint8_t> bytes = pattern(size_t(40 * kMiB));
  FileTestFolder::write(folder.file("big"), bytes);
  PollGuard guard(2);  // held down once the first piece is in
  fileT f(folder.url("big"));
  heapT<unsigned char> buf;
  EXPECT_EQ(257, f.readEntireFile(&buf));
  EXPECT_EQ(2, gPolls.load());
  EXPECT_EQ(0, f.refnum);
  ASSERT_EQ(40 * kMiB, buf.count());
  EXPECT_EQ(0, std::memcmp(buf.data(), bytes.data(), size_t(16 * kMiB)));  // the first piece stays
}

TEST_F(ForkIOTest, CommandPeriodFlagCancelsEveryRead) {
  FileTestFolder::write(folder.file("small"), std::string("0123456789"));
  fileT f(folder.url("small"));
  ASSERT_EQ(0, f.open());
  setCommandPeriodDown(true);
  cstring s;
  EXPECT_EQ(257, f.readStr(5, &s));
  char buf[4];
  uint32_t got = 99;
  EXPECT_FALSE(ReadForkCounted(&f, buf, 4, &got, nullptr));
  EXPECT_EQ(0u, got);
  setCommandPeriodDown(false);
  EXPECT_EQ(0, f.readStr(5, &s));
  EXPECT_STREQ("01234", s.text());
  EXPECT_EQ(0, f.close());
}

TEST_F(ForkIOTest, ReadForkCounted) {
  FileTestFolder::write(folder.file("c"), pattern(1000));
  fileT f(folder.url("c"));
  ASSERT_EQ(0, f.open());
  ASSERT_EQ(noErr, FSSetForkPosition(f.refnum, fsFromStart, 960));
  std::vector<uint8_t> buf(100);
  uint32_t got = 0;
  EXPECT_FALSE(ReadForkCounted(&f, buf.data(), 100, &got, nullptr));
  EXPECT_EQ(40u, got);
  EXPECT_TRUE(ReadForkCounted(&f, buf.data(), 0, &got, nullptr));
  EXPECT_EQ(0u, got);
  ASSERT_EQ(noErr, FSSetForkPosition(f.refnum, fsFromStart, 0));
  EXPECT_TRUE(ReadForkCounted(&f, buf.data(), 100, &got, nullptr));
  EXPECT_EQ(100u, got);
  EXPECT_EQ(0, std::memcmp(buf.data(), pattern(100).data(), 100));
  EXPECT_EQ(0, f.close());
  EXPECT_FALSE(ReadForkCounted(nullptr, buf.data(), 1, &got, nullptr));
}

TEST_F(ForkIOTest, FileCutShortMidReadIsAShortRead) {
  FileTestFolder::write(folder.file("cut"), pattern(5000));
  fileT f(folder.url("cut"));
  ASSERT_EQ(0, f.open());
  cstring first;
  ASSERT_EQ(0, f.readStr(1000, &first));
  ASSERT_EQ(0, ::truncate(folder.file("cut").c_str(), 3000));
  std::vector<uint8_t> rest(4000);
  int64_t got = 0;
  EXPECT_EQ(260, readForkPieces(f.refnum, rest.data(), 4000, &got));
  EXPECT_EQ(2000, got);
  EXPECT_EQ(0, f.close());
}

TEST_F(ForkIOTest, WriteToAFullDisk) {
  FSRef full;
  ASSERT_EQ(noErr, FSPathMakeRef("/dev/full", &full, nullptr));
  fileT f;
  ASSERT_EQ(noErr, FSOpenFork(full, ForkKind::data, fsWrPerm, &f.refnum));
  EXPECT_EQ(dskFulErr, f.write(4096, pattern(4096).data()));
  EXPECT_EQ(dskFulErr, f.writef("%s", "text"));
  EXPECT_EQ(0, f.close());
}

TEST_F(ForkIOTest, WritePastTheFileSizeLimitStopsWithDiskFull) {
  fileT f(folder.url("limited"));
  ASSERT_EQ(0, f.create(0, 0));
  ASSERT_EQ(0, f.openDataFork());
  struct rlimit old;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  std::vector<uint8_t> bytes = pattern(200000);
  statusT status = f.write(int64_t(bytes.size()), bytes.data());
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &old));
  EXPECT_EQ(dskFulErr, status);
  EXPECT_EQ(0, f.close());
  // What went in before the limit is intact.
  std::vector<uint8_t> kept = FileTestFolder::read(folder.file("limited"));
  ASSERT_EQ(size_t(64 * 1024), kept.size());
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), bytes.begin()));
}

TEST_F(ForkIOTest, WriteWithoutAnOpenFork) {
  fileT f;
  EXPECT_EQ(rfNumErr, f.write(3, "abc"));
  EXPECT_EQ(0, f.write(-1, "abc"));
}

TEST_F(ForkIOTest, FinderInfoOfAMacWrittenCompanion) {
  FileTestFolder::write(folder.file("Settings"), std::string("data"));
  // Companion as a Mac writes it: Finder info entry (id 9) first, resource fork (id 2) last.
  std::vector<uint8_t> c = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
  for (char ch : std::string("Mac OS X        ")) c.push_back(uint8_t(ch));
  c.insert(c.end(), {0x00, 0x02, 0, 0, 0, 9, 0, 0, 0, 50, 0, 0, 0, 32, 0, 0, 0, 2, 0, 0, 0, 82, 0, 0, 0, 0});
  std::vector<uint8_t> finder = {'q', 'v', 'P', 'f', 'q', 'v', 'R', 'n', 0x40, 0x00, 0x00, 0x10, 0xff, 0xf0, 0, 0};
  finder.resize(32, 0);
  finder[24] = 0x80;  // extended Finder flags
  c.insert(c.end(), finder.begin(), finder.end());
  FileTestFolder::write(folder.file("._Settings"), c);

  FSRef ref = refOf(folder.file("Settings"));
  FileInfo info;
  ExtendedFileInfo ext;
  bool isDir = true;
  ASSERT_EQ(0, FSGetFinderInfo(&ref, &info, &ext, &isDir));
  EXPECT_FALSE(isDir);
  EXPECT_EQ(0x71765066u, info.fileType);     // 'qvPf'
  EXPECT_EQ(0x7176526Eu, info.fileCreator);  // 'qvRn'
  EXPECT_EQ(0x4000, info.finderFlags);
  EXPECT_EQ(16, info.locationV);
  EXPECT_EQ(-16, info.locationH);
  EXPECT_EQ(0x8000, ext.extendedFinderFlags);

  FSRef dir = refOf(folder.path());
  ASSERT_EQ(0, FSGetFinderInfo(&dir, nullptr, nullptr, &isDir));
  EXPECT_TRUE(isDir);
  FSRef missing = refOf(folder.file("missing"));
  EXPECT_EQ(fnfErr, FSGetFinderInfo(&missing, &info, nullptr, nullptr));
  EXPECT_FALSE(FSRefValid(&missing));
  EXPECT_TRUE(FSRefValid(&ref));
}

TEST_F(ForkIOTest, ChangeCreatorTypeOnAFolderAndWithNoCodes) {
  std::filesystem::create_directory(folder.file("sub"));
  FSRef sub = refOf(folder.file("sub"));
  EXPECT_EQ(-1302, FSChangeCreatorType(&sub, 0x54455854, 0x54455854));
  EXPECT_FALSE(std::filesystem::exists(folder.file("._sub")));

  FileTestFolder::write(folder.file("sub/f"), std::string("x"));
  FSRef f = refOf(folder.file("sub/f"));
  ASSERT_EQ(0, FSChangeCreatorType(&f, 0x7176526E, 0x71764164));
  struct timespec old[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, folder.file("sub").c_str(), old, 0));
  EXPECT_EQ(0, FSChangeCreatorType(&f, 0, 0));
  FileInfo info;
  ASSERT_EQ(0, FSGetFinderInfo(&f, &info, nullptr, nullptr));
  EXPECT_EQ(0x71764164u, info.fileType);
  EXPECT_EQ(0x7176526Eu, info.fileCreator);
  struct stat st;
  ASSERT_EQ(0, ::stat(folder.file("sub").c_str(), &st));
  EXPECT_NE(1500000000, st.st_mtime);  // the folder's date was still bumped
}

TEST_F(ForkIOTest, BumpDateWithTheSameClockReadingMovesOneSecond) {
  FileTestFolder::write(folder.file("b"), std::string("b"));
  FSRef ref = refOf(folder.file("b"));
  UTCDateTime now;
  now.highSeconds = 0;
  now.lowSeconds = 3900000000u;
  now.fraction = 0x8000;
  ASSERT_EQ(0, FSBumpDateAt(&ref, now));
  UTCDateTime first;
  ASSERT_EQ(noErr, FSGetItemDates(ref, nullptr, &first));
  EXPECT_EQ(3900000000u, first.lowSeconds);
  EXPECT_EQ(0x8000, first.fraction);
  ASSERT_EQ(0, FSBumpDateAt(&ref, now));
  UTCDateTime second;
  ASSERT_EQ(noErr, FSGetItemDates(ref, nullptr, &second));
  EXPECT_EQ(3900000001u, second.lowSeconds);
  EXPECT_EQ(0x8000, second.fraction);

  // The carry from the low 32 bits of the seconds into the high 16.
  now.lowSeconds = 0xffffffffu;
  ASSERT_EQ(0, FSBumpDateAt(&ref, now));
  ASSERT_EQ(0, FSBumpDateAt(&ref, now));
  UTCDateTime carried;
  ASSERT_EQ(noErr, FSGetItemDates(ref, nullptr, &carried));
  EXPECT_EQ(1, carried.highSeconds);
  EXPECT_EQ(0u, carried.lowSeconds);

  FSRef missing = refOf(folder.file("missing"));
  EXPECT_EQ(fnfErr, FSBumpDate(&missing));
}

TEST_F(ForkIOTest, GetFileName) {
  FileTestFolder::write(folder.file("Nähe.dat"), std::string("x"));
  FSRef ref = refOf(folder.file("Nähe.dat"));
  cstring name("stale");
  EXPECT_EQ(0, GetFileName(&ref, &name));
  EXPECT_STREQ("Nähe.dat", name.text());
  FSRef missing = refOf(folder.file("gone"));
  EXPECT_EQ(fnfErr, GetFileName(&missing, &name));
  EXPECT_STREQ("", name.text());
}

TEST(ForkUtilities, CopyPadded) {
  struct Case {
    const char* src;
    int width;
    const char* field;
  };
  const Case cases[] = {{"abc", 8, "abc     "}, {"abcdefghij", 8, "abcdefgh"}, {"", 3, "   "}, {"xy", 2, "xy"}};
  for (const Case& c : cases) {
    char field[16];
    std::memset(field, '#', sizeof field);
    CopyPadded(field, c.src, c.width);
    EXPECT_EQ(std::string(c.field), std::string(field, size_t(c.width))) << c.src;
    EXPECT_EQ('#', field[c.width]) << "no terminator written";
  }
}

TEST(ForkUtilities, AppendPathComponentf) {
  EXPECT_EQ(QString("/base"), appendPathComponentf("/base", "%s", ""));
  EXPECT_EQ(QString("/base/run7.dat"), appendPathComponentf("/base", "run%d.dat", 7));
  EXPECT_EQ(QString("/base/a/b"), appendPathComponentf("/base/", "%s/%s", "a", "b"));
  EXPECT_EQ(QString(""), appendPathComponentf(QString(), "%s", ""));
  EXPECT_FALSE(appendPathComponentf(QString(), "%s", "").isNull());
}

TEST_F(ForkIOTest, TemporaryFileNames) {
  char out[kTempPathCapacity];
  EXPECT_EQ(0xbeefu, MakeTempFileName(folder.path().c_str(), "qv", 0xbeef, out));
  EXPECT_EQ(folder.file("qvbeef"), std::string(out));
  EXPECT_FALSE(std::filesystem::exists(out));

  std::srand(42);
  unsigned drawn = MakeTempFileName(folder.path().c_str(), "tmp", 0, out);
  ASSERT_NE(0u, drawn);
  char expected[kTempPathCapacity];
  std::snprintf(expected, sizeof expected, "%s/tmp%x", folder.path().c_str(), drawn);
  EXPECT_STREQ(expected, out);
  EXPECT_TRUE(std::filesystem::is_regular_file(out));
  EXPECT_EQ(0u, std::filesystem::file_size(out));

  // The same draw again must not reuse the existing name.
  std::srand(42);
  char second[kTempPathCapacity];
  unsigned again = MakeTempFileName(folder.path().c_str(), "tmp", 0, second);
  EXPECT_NE(drawn, again);
  EXPECT_NE(0u, again);

  EXPECT_EQ(0u, MakeTempFileName(folder.file("no folder").c_str(), "tmp", 0, out));
  std::string tooLong(300, 'x');
  EXPECT_EQ(0u, MakeTempFileName(folder.path().c_str(), tooLong.c_str(), 0, out));

  unsigned t = MakeTempFile("qvtest", 0, out);
  ASSERT_NE(0u, t);
  EXPECT_TRUE(std::filesystem::exists(out));
  std::filesystem::remove(out);
}

TEST(ForkUtilities, AppendPathComponentfWithoutABase) {
  struct Case {
    QString base;
    const char* component;
    QString expected;
  };
  const Case cases[] = {
      {QString(), "run1.dat", QString("")},   // no folder: no path, not a name in the working folder
      {QString(), "", QString("")},
      {QString(""), "run1.dat", QString("run1.dat")},
      {QString("/"), "run1.dat", QString("/run1.dat")},
      {QString("/data"), "cell 1/run1.dat", QString("/data/cell 1/run1.dat")},
  };
  for (const Case& c : cases) {
    QString got = appendPathComponentf(c.base, "%s", c.component);
    EXPECT_EQ(c.expected, got) << c.component;
    EXPECT_FALSE(got.isNull());
  }
}

TEST_F(ForkIOTest, ReadStrCancelledBeforeTheSecondPieceKeepsTheFirst) {
  std::vector<uint8_t> bytes = pattern(size_t(20 * kMiB));
  for (uint8_t& b : bytes)
    if (b == 0) b = 1;  // text without NULs
  FileTestFolder::write(folder.file("text"), bytes);
  fileT f(folder.url("text"));
  ASSERT_EQ(0, f.open());
  PollGuard guard(2);
  cstring s;
  EXPECT_EQ(257, f.readStr(int64_t(bytes.size()), &s));
  EXPECT_EQ(2, gPolls.load());
  EXPECT_EQ(16 * kMiB, int64_t(std::strlen(s.text())));
  EXPECT_EQ(0, std::memcmp(s.text(), bytes.data(), size_t(16 * kMiB)));
  int64_t position = 0;
  ASSERT_EQ(noErr, FSGetForkPosition(f.refnum, &position));
  EXPECT_EQ(16 * kMiB, position);  // nothing was read after the cancel
  EXPECT_EQ(0, f.close());
}

TEST_F(ForkIOTest, ReadForkCountedReportsHowFarAReadGotBeforeACancel) {
  std::vector<uint8_t> bytes = pattern(size_t(17 * kMiB));
  FileTestFolder::write(folder.file("c17"), bytes);
  fileT f(folder.url("c17"));
  ASSERT_EQ(0, f.open());
  std::vector<uint8_t> buf(bytes.size());
  PollGuard guard(2);
  uint32_t got = 0;
  EXPECT_FALSE(ReadForkCounted(&f, buf.data(), uint32_t(buf.size()), &got, nullptr));
  EXPECT_EQ(uint32_t(16 * kMiB), got);
  EXPECT_EQ(0, f.close());
}
