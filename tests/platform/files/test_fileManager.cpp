#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/files/appleDouble.h"
#include "platform/files/commandPeriod.h"
#include "platform/files/fileManager.h"
#include "tests/platform/files/filesTestFolder.h"

namespace {

FSRef refOf(const std::string& path) {
  FSRef ref;
  ref.path = path;
  return ref;
}

std::vector<uint8_t> readResourceFork(const FSRef& ref) {
  FSIORefNum num = 0;
  EXPECT_EQ(noErr, FSOpenFork(ref, ForkKind::resource, fsRdPerm, &num));
  int64_t size = -1;
  EXPECT_EQ(noErr, FSGetForkSize(num, &size));
  std::vector<uint8_t> out(size_t(std::max<int64_t>(size, 0)));
  uint64_t actual = 0;
  EXPECT_EQ(noErr, FSReadFork(num, fsFromStart, 0, out.size(), out.data(), &actual));
  EXPECT_EQ(noErr, FSCloseFork(num));
  return out;
}

OSStatus writeResourceFork(const FSRef& ref, const std::vector<uint8_t>& bytes) {
  FSIORefNum num = 0;
  OSStatus err = FSOpenFork(ref, ForkKind::resource, fsRdWrPerm, &num);
  if (err != noErr) return err;
  FSSetForkSize(num, fsFromStart, 0);
  uint64_t actual = 0;
  err = FSWriteFork(num, fsFromStart, 0, bytes.size(), bytes.data(), &actual);
  OSStatus closeErr = FSCloseFork(num);
  return err != noErr ? err : closeErr;
}

void setTypeCreator(const FSRef& ref, const char type[4], const char creator[4]) {
  uint8_t info[32];
  ASSERT_EQ(noErr, FSCatalogGetFinderInfo(ref, info));
  std::memcpy(info, type, 4);
  std::memcpy(info + 4, creator, 4);
  ASSERT_EQ(noErr, FSCatalogSetFinderInfo(ref, info));
}

// Runs `body` in a child process that has given up root, and returns its exit code
// (or -1 when it could not run). Root writes into read-only folders, so the permission
// cases need an ordinary user.
int runAsNobody(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(250);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

class FileManagerTest : public ::testing::Test {
 protected:
  FilesTestFolder folder;
  FSRef dir() { return refOf(folder.path()); }
  FSRef makeFile(const std::string& name, const std::vector<uint8_t>& bytes = {}) {
    FilesTestFolder::writeBytes(folder.file(name), bytes);
    return refOf(folder.file(name));
  }
};

TEST_F(FileManagerTest, PathReferences) {
  FSRef ref;
  bool isDir = false;
  makeFile("a.dat", {1});
  EXPECT_EQ(noErr, FSPathMakeRef(folder.path() + "/./sub/../a.dat", &ref, &isDir));
  EXPECT_EQ(folder.file("a.dat"), ref.path);
  EXPECT_FALSE(isDir);
  EXPECT_EQ(noErr, FSPathMakeRef(folder.path() + "/", &ref, &isDir));
  EXPECT_EQ(folder.path(), ref.path);
  EXPECT_TRUE(isDir);

  EXPECT_EQ(fnfErr, FSPathMakeRef(folder.file("missing"), &ref, nullptr));
  EXPECT_EQ(dirNFErr, FSPathMakeRef(folder.file("nofolder/x"), &ref, nullptr));
  EXPECT_EQ(dirNFErr, FSPathMakeRef(folder.file("a.dat/x"), &ref, nullptr));
  EXPECT_EQ(paramErr, FSPathMakeRef("", &ref, nullptr));

  std::string name;
  EXPECT_EQ(noErr, FSGetItemName(refOf(folder.file("a.dat")), &name));
  EXPECT_EQ("a.dat", name);
  FSRef parent;
  EXPECT_EQ(noErr, FSGetParentRef(refOf(folder.file("a.dat")), &parent));
  EXPECT_EQ(folder.path(), parent.path);
  EXPECT_EQ(fnfErr, FSGetParentRef(refOf("/"), &parent));
}

TEST_F(FileManagerTest, ChildReferencesAndBadNames) {
  FSRef ref;
  makeFile("here");
  EXPECT_EQ(noErr, FSMakeFSRefUnicode(dir(), "here", &ref));
  EXPECT_EQ(folder.file("here"), ref.path);
  EXPECT_EQ(fnfErr, FSMakeFSRefUnicode(dir(), "not yet", &ref));
  EXPECT_EQ(folder.file("not yet"), ref.path);  // names the item so that it can be made
  EXPECT_EQ(dirNFErr, FSMakeFSRefUnicode(refOf(folder.file("nofolder")), "x", &ref));
  EXPECT_EQ(dirNFErr, FSMakeFSRefUnicode(refOf(folder.file("here")), "x", &ref));

  const std::string badNames[] = {"", ".", "..", "a/b", std::string("a\0b", 3), std::string(256, 'n')};
  for (const std::string& bad : badNames) {
    EXPECT_EQ(bdNamErr, FSMakeFSRefUnicode(dir(), bad, &ref)) << bad.size();
    EXPECT_EQ(bdNamErr, FSCreateFileUnicode(dir(), bad, &ref)) << bad.size();
  }
}

TEST_F(FileManagerTest, CreateAndDelete) {
  FSRef file;
  ASSERT_EQ(noErr, FSCreateFileUnicode(dir(), "new file", &file));
  EXPECT_TRUE(FSRefExists(file));
  EXPECT_EQ(dupFNErr, FSCreateFileUnicode(dir(), "new file", nullptr));
  FSRef sub;
  ASSERT_EQ(noErr, FSCreateDirectoryUnicode(dir(), "sub", &sub));
  EXPECT_EQ(dupFNErr, FSCreateDirectoryUnicode(dir(), "sub", nullptr));
  EXPECT_EQ(dupFNErr, FSCreateFileUnicode(dir(), "sub", nullptr));
  bool isDir = false;
  EXPECT_EQ(noErr, FSGetIsDirectory(sub, &isDir));
  EXPECT_TRUE(isDir);

  ASSERT_EQ(noErr, FSCreateFileUnicode(sub, "inner", nullptr));
  EXPECT_EQ(fBsyErr, FSDeleteObject(sub));
  EXPECT_EQ(noErr, FSDeleteObject(refOf(sub.path + "/inner")));
  EXPECT_EQ(noErr, FSDeleteObject(sub));
  EXPECT_FALSE(FSRefExists(sub));
  EXPECT_EQ(fnfErr, FSDeleteObject(sub));
  EXPECT_EQ(dirNFErr, FSCreateFileUnicode(sub, "x", nullptr));
}

// The codes a file is given go into its extended attribute: no AppleDouble companion is written
// beside it (82 bytes of "Mac OS X", type and creator that no Linux program reads), and the
// attribute holds the 32 bytes of Finder information, codes first.
TEST_F(FileManagerTest, TypeAndCreatorGoIntoAnExtendedAttributeAndNoCompanion) {
  FSRef file = makeFile("wave.ibw", {1, 2});
  setTypeCreator(file, "IGBW", "IGR0");
  EXPECT_FALSE(std::filesystem::exists(folder.file("._wave.ibw")));
  uint8_t attribute[64] = {};
  ASSERT_EQ(32, ::getxattr(file.path.c_str(), "user.com.apple.FinderInfo", attribute, sizeof attribute));
  EXPECT_EQ(0, std::memcmp(attribute, "IGBWIGR0", 8));
  uint8_t info[32];
  ASSERT_EQ(noErr, FSCatalogGetFinderInfo(file, info));
  EXPECT_EQ(0, std::memcmp(info, attribute, 32));
  // Setting the same codes again, or others, still writes no companion.
  setTypeCreator(file, "IGBW", "IGR0");
  setTypeCreator(file, "TEXT", "IGR0");
  EXPECT_FALSE(std::filesystem::exists(folder.file("._wave.ibw")));
  ASSERT_EQ(noErr, FSCatalogGetFinderInfo(file, info));
  EXPECT_EQ(0, std::memcmp(info, "TEXTIGR0", 8));
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(folder.path())) files += 1, (void)e;
  EXPECT_EQ(1, files);
}

// A file from a Mac or an older Qorvane keeps its codes in a companion: it is read there, and its
// companion goes with it when it is deleted.
TEST_F(FileManagerTest, DeletingAFileTakesItsCompanionAlong) {
  FSRef file = makeFile("doc", {1, 2});
  AppleDouble old;
  uint8_t oldInfo[32] = {'T', 'E', 'X', 'T', 't', 't', 'x', 't'};
  old.setFinderInfo(oldInfo);
  FilesTestFolder::writeBytes(folder.file("._doc"), old.serialize());
  uint8_t info[32];
  ASSERT_EQ(noErr, FSCatalogGetFinderInfo(file, info));
  EXPECT_EQ(0, std::memcmp(info, "TEXTttxt", 8));
  ASSERT_EQ(noErr, FSDeleteObject(file));
  EXPECT_FALSE(std::filesystem::exists(folder.file("doc")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("._doc")));
}

TEST_F(FileManagerTest, NewFileDoesNotInheritAStaleCompanion) {
  // A companion whose file is gone (removed by another program) belongs to nobody.
  AppleDouble stale;
  uint8_t info[32] = {0};
  std::memcpy(info, "OLD!old!", 8);
  stale.setFinderInfo(info);
  stale.setResourceFork({1, 2, 3});
  FilesTestFolder::writeBytes(folder.file("._reused"), stale.serialize());

  FSRef file;
  ASSERT_EQ(noErr, FSCreateFileUnicode(dir(), "reused", &file));
  uint8_t now[32];
  ASSERT_EQ(noErr, FSCatalogGetFinderInfo(file, now));
  for (uint8_t b : now) EXPECT_EQ(0, b);
  EXPECT_TRUE(readResourceFork(file).empty());
}

TEST_F(FileManagerTest, DeleteRefusesAFileWithAnOpenFork) {
  FSRef file = makeFile("open", {1});
  FSIORefNum num = 0;
  ASSERT_EQ(noErr, FSOpenFork(file, ForkKind::data, fsRdPerm, &num));
  EXPECT_EQ(fBsyErr, FSDeleteObject(file));
  EXPECT_EQ(noErr, FSCloseFork(num));
  EXPECT_EQ(noErr, FSDeleteObject(file));
}

TEST_F(FileManagerTest, TypeCreatorAndResourceForkSurviveAWriteAndReread) {
  FSRef file = makeFile("data.dat", {'d', 'a', 't', 'a'});
  setTypeCreator(file, "qvAd", "qvRn");
  std::vector<uint8_t> rsrc(3000);
  for (size_t i = 0; i < rsrc.size(); ++i) rsrc[i] = uint8_t(i * 7);
  ASSERT_EQ(noErr, writeResourceFork(file, rsrc));

  // The resource write kept the Finder information, and the other way round.
  uint8_t info[32];
  ASSERT_EQ(noErr, FSCatalogGetFinderInfo(file, info));
  EXPECT_EQ(0, std::memcmp(info, "qvAdqvRn", 8));
  setTypeCreator(file, "qvBI", "qvRn");
  EXPECT_EQ(rsrc, readResourceFork(file));

  // The data fork is untouched, the codes are in the attribute, and the companion that holds
  // the resource fork reads back with an independent parser.
  EXPECT_EQ(std::vector<uint8_t>({'d', 'a', 't', 'a'}), FilesTestFolder::readBytes(folder.file("data.dat")));
  uint8_t attribute[32] = {};
  ASSERT_EQ(32, ::getxattr(file.path.c_str(), "user.com.apple.FinderInfo", attribute, sizeof attribute));
  EXPECT_EQ(0, std::memcmp(attribute, "qvBIqvRn", 8));
  std::vector<uint8_t> raw = FilesTestFolder::readBytes(folder.file("._data.dat"));
  ASSERT_GE(raw.size(), 26u + rsrc.size());
  EXPECT_EQ(0, std::memcmp(raw.data(), "\x00\x05\x16\x07\x00\x02\x00\x00", 8));
  EXPECT_TRUE(std::equal(rsrc.begin(), rsrc.end(), raw.end() - long(rsrc.size())));
  // No temporary file is left behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(folder.path())) files += 1, (void)e;
  EXPECT_EQ(2, files);
}

TEST_F(FileManagerTest, CompanionWrittenByAMacIsReadAndKeptOnRewrite) {
  FSRef file = makeFile("Settings", {0});
  // A companion as macOS leaves it: Finder info entry with macOS's own bytes behind the
  // first 32 (here a short attribute block), then the resource fork.
  std::vector<uint8_t> c = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};
  for (char ch : std::string("Mac OS X        ")) c.push_back(uint8_t(ch));
  c.insert(c.end(), {0x00, 0x02});
  c.insert(c.end(), {0, 0, 0, 9, 0, 0, 0, 50, 0, 0, 0, 44});
  c.insert(c.end(), {0, 0, 0, 2, 0, 0, 0, 94, 0, 0, 0, 6});
  std::vector<uint8_t> finder = {'q', 'v', 'P', 'f', 'q', 'v', 'R', 'n', 0x01, 0x00};
  finder.resize(32, 0);
  std::vector<uint8_t> macTail = {0, 0, 'A', 'T', 'T', 'R', 0, 0, 0x12, 0x34, 0x56, 0x78};
  c.insert(c.end(), finder.begin(), finder.end());
  c.insert(c.end(), macTail.begin(), macTail.end());
  c.insert(c.end(), {0, 0, 1, 0, 0xab, 0xcd});
  FilesTestFolder::writeBytes(folder.file("._Settings"), c);

  uint8_t info[32];
  ASSERT_EQ(noErr, FSCatalogGetFinderInfo(file, info));
  EXPECT_EQ(0, std::memcmp(info, "qvPfqvRn", 8));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 1, 0, 0xab, 0xcd}), readResourceFork(file));

  // New codes go into the attribute; the Mac's companion stays byte for byte, resource fork too.
  setTypeCreator(file, "TEXT", "qvRn");
  EXPECT_EQ(c, FilesTestFolder::readBytes(folder.file("._Settings")));
  ASSERT_EQ(noErr, FSCatalogGetFinderInfo(file, info));
  EXPECT_EQ(0, std::memcmp(info, "TEXTqvRn", 8));
  EXPECT_EQ(0x01, info[8]);   // the Finder flags read from the companion are kept
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 1, 0, 0xab, 0xcd}), readResourceFork(file));
}

TEST_F(FileManagerTest, DamagedCompanionsAreReportedAndNeverOverwritten) {
  const std::vector<std::vector<uint8_t>> damaged = {
      {},                                                      // empty
      {0x00, 0x05, 0x16, 0x07},                                // cut after the magic
      {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
       0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0, 0, 0, 2, 0xff, 0xff, 0xff, 0xf0, 0, 0, 0, 0x40},  // entry past the end
      std::vector<uint8_t>(100, 0xee),                         // not a companion at all
  };
  int i = 0;
  for (const std::vector<uint8_t>& bytes : damaged) {
    std::string name = "f";
    name += std::to_string(i++);
    FSRef file = makeFile(name, {7, 7});
    FilesTestFolder::writeBytes(folder.file("._" + name), bytes);
    uint8_t info[32];
    EXPECT_EQ(ioErr, FSCatalogGetFinderInfo(file, info)) << name;
    FSIORefNum num = 0;
    EXPECT_EQ(ioErr, FSOpenFork(file, ForkKind::resource, fsRdPerm, &num)) << name;
    EXPECT_EQ(0, num);
    // New codes go into the attribute, past the damaged companion, which stays as it is.
    uint8_t newInfo[32] = {'T', 'E', 'X', 'T'};
    EXPECT_EQ(noErr, FSCatalogSetFinderInfo(file, newInfo)) << name;
    EXPECT_EQ(noErr, FSCatalogGetFinderInfo(file, info)) << name;
    EXPECT_EQ(0, std::memcmp(info, newInfo, 32)) << name;
    EXPECT_EQ(bytes, FilesTestFolder::readBytes(folder.file("._" + name))) << name;
    // The data fork is unaffected.
    ASSERT_EQ(noErr, FSOpenFork(file, ForkKind::data, fsRdPerm, &num));
    uint8_t two[2];
    EXPECT_EQ(noErr, FSReadFork(num, fsAtMark, 0, 2, two, nullptr));
    EXPECT_EQ(noErr, FSCloseFork(num));
  }
  // A folder where the companion should be.
  FSRef file = makeFile("g", {1});
  std::filesystem::create_directory(folder.file("._g"));
  uint8_t info[32];
  EXPECT_EQ(ioErr, FSCatalogGetFinderInfo(file, info));
}

TEST_F(FileManagerTest, DataForkReadWriteAndPositions) {
  FSRef file = makeFile("fork", {});
  FSIORefNum num = 0;
  ASSERT_EQ(noErr, FSOpenFork(file, ForkKind::data, fsRdWrPerm, &num));
  EXPECT_NE(0, num);
  const char text[] = "0123456789";
  uint64_t actual = 0;
  ASSERT_EQ(noErr, FSWriteFork(num, fsAtMark, 0, 10, text, &actual));
  EXPECT_EQ(10u, actual);
  int64_t pos = -1, size = -1;
  EXPECT_EQ(noErr, FSGetForkPosition(num, &pos));
  EXPECT_EQ(10, pos);
  EXPECT_EQ(noErr, FSGetForkSize(num, &size));
  EXPECT_EQ(10, size);

  char buf[16] = {0};
  EXPECT_EQ(noErr, FSReadFork(num, fsFromStart, 2, 3, buf, &actual));
  EXPECT_EQ(std::string("234"), std::string(buf, 3));
  EXPECT_EQ(noErr, FSReadFork(num, fsFromMark, 1, 2, buf, &actual));
  EXPECT_EQ(std::string("67"), std::string(buf, 2));
  EXPECT_EQ(noErr, FSReadFork(num, fsFromLEOF, -1, 1, buf, &actual));
  EXPECT_EQ('9', buf[0]);

  // Past the end: what there is, and end of file.
  EXPECT_EQ(eofErr, FSReadFork(num, fsFromStart, 7, 10, buf, &actual));
  EXPECT_EQ(3u, actual);
  EXPECT_EQ(noErr, FSGetForkPosition(num, &pos));
  EXPECT_EQ(10, pos);
  EXPECT_EQ(posErr, FSSetForkPosition(num, fsFromStart, -1));
  EXPECT_EQ(posErr, FSReadFork(num, fsFromMark, -20, 1, buf, &actual));

  EXPECT_EQ(noErr, FSSetForkSize(num, fsFromStart, 4));
  EXPECT_EQ(noErr, FSGetForkPosition(num, &pos));
  EXPECT_EQ(4, pos);
  EXPECT_EQ(noErr, FSCloseFork(num));
  EXPECT_EQ(rfNumErr, FSCloseFork(num));
  EXPECT_EQ(rfNumErr, FSReadFork(num, fsAtMark, 0, 1, buf, &actual));
  EXPECT_EQ(std::vector<uint8_t>({'0', '1', '2', '3'}), FilesTestFolder::readBytes(file.path));
}

TEST_F(FileManagerTest, OpenErrors) {
  FSIORefNum num = 77;
  EXPECT_EQ(fnfErr, FSOpenFork(refOf(folder.file("missing")), ForkKind::data, fsRdPerm, &num));
  EXPECT_EQ(0, num);
  EXPECT_EQ(fnfErr, FSOpenFork(refOf(folder.file("missing")), ForkKind::resource, fsRdPerm, &num));
  EXPECT_EQ(dirNFErr, FSOpenFork(refOf(folder.file("no/such")), ForkKind::data, fsRdPerm, &num));
  EXPECT_EQ(notAFileErr, FSOpenFork(dir(), ForkKind::data, fsRdPerm, &num));
  EXPECT_EQ(notAFileErr, FSOpenFork(dir(), ForkKind::resource, fsRdPerm, &num));
  FSRef file = makeFile("x", {1, 2, 3});
  EXPECT_EQ(paramErr, FSOpenFork(file, ForkKind::data, 0, &num));
  EXPECT_EQ(paramErr, FSOpenFork(file, ForkKind::data, 4, &num));

  // One writer at a time, readers alongside.
  FSIORefNum w = 0, r = 0, w2 = 0;
  ASSERT_EQ(noErr, FSOpenFork(file, ForkKind::data, fsRdWrPerm, &w));
  EXPECT_EQ(opWrErr, FSOpenFork(file, ForkKind::data, fsWrPerm, &w2));
  EXPECT_EQ(0, w2);
  EXPECT_EQ(noErr, FSOpenFork(file, ForkKind::data, fsRdPerm, &r));
  EXPECT_EQ(noErr, FSOpenFork(file, ForkKind::resource, fsRdWrPerm, &w2));  // the other fork
  uint8_t b = 0;
  EXPECT_EQ(wrPermErr, FSWriteFork(r, fsAtMark, 0, 1, &b, nullptr));
  EXPECT_EQ(wrPermErr, FSSetForkSize(r, fsFromStart, 0));
  EXPECT_EQ(noErr, FSCloseFork(w2));
  EXPECT_EQ(noErr, FSCloseFork(r));
  EXPECT_EQ(noErr, FSCloseFork(w));
  ASSERT_EQ(noErr, FSOpenFork(file, ForkKind::data, fsWrPerm, &w));
  EXPECT_EQ(permErr, FSReadFork(w, fsAtMark, 0, 1, &b, nullptr));
  EXPECT_EQ(noErr, FSCloseFork(w));
}

TEST_F(FileManagerTest, FileCutShortWhileBeingReadGivesEndOfFile) {
  std::vector<uint8_t> bytes(10000, 0x5a);
  FSRef file = makeFile("shrinking", bytes);
  FSIORefNum num = 0;
  ASSERT_EQ(noErr, FSOpenFork(file, ForkKind::data, fsRdPerm, &num));
  std::vector<uint8_t> buf(bytes.size());
  uint64_t actual = 0;
  ASSERT_EQ(noErr, FSReadFork(num, fsAtMark, 0, 4000, buf.data(), &actual));
  ASSERT_EQ(0, ::truncate(file.path.c_str(), 6000));  // another program cuts the file
  EXPECT_EQ(eofErr, FSReadFork(num, fsAtMark, 0, 6000, buf.data() + 4000, &actual));
  EXPECT_EQ(2000u, actual);
  EXPECT_EQ(noErr, FSCloseFork(num));
}

TEST_F(FileManagerTest, ResourceForkOfAPlainFileOpensEmptyAndIsOnlyWrittenWhenChanged) {
  FSRef file = makeFile("plain", {1});
  FSIORefNum num = 0;
  ASSERT_EQ(noErr, FSOpenFork(file, ForkKind::resource, fsRdWrPerm, &num));
  int64_t size = -1;
  EXPECT_EQ(noErr, FSGetForkSize(num, &size));
  EXPECT_EQ(0, size);
  EXPECT_EQ(noErr, FSCloseFork(num));
  EXPECT_FALSE(std::filesystem::exists(folder.file("._plain")));

  // Writing in the middle extends the fork with zeros.
  ASSERT_EQ(noErr, FSOpenFork(file, ForkKind::resource, fsRdWrPerm, &num));
  uint8_t b[2] = {0xaa, 0xbb};
  uint64_t actual = 0;
  EXPECT_EQ(noErr, FSWriteFork(num, fsFromStart, 3, 2, b, &actual));
  EXPECT_EQ(noErr, FSFlushFork(num));
  EXPECT_TRUE(std::filesystem::exists(folder.file("._plain")));
  EXPECT_EQ(noErr, FSCloseFork(num));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 0xaa, 0xbb}), readResourceFork(file));
}

TEST_F(FileManagerTest, DiskFullWhileWriting) {
  // /dev/full refuses every byte with "no space left".
  FSRef full;
  ASSERT_EQ(noErr, FSPathMakeRef("/dev/full", &full, nullptr));
  FSIORefNum num = 0;
  ASSERT_EQ(noErr, FSOpenFork(full, ForkKind::data, fsWrPerm, &num));
  uint8_t bytes[64] = {0};
  uint64_t actual = 99;
  EXPECT_EQ(dskFulErr, FSWriteFork(num, fsAtMark, 0, sizeof bytes, bytes, &actual));
  EXPECT_EQ(0u, actual);
  EXPECT_EQ(noErr, FSCloseFork(num));
}

TEST_F(FileManagerTest, FileSizeLimitStopsAWriteMidwayAsADiskFull) {
  FSRef file = makeFile("limited", {});
  FSIORefNum num = 0;
  ASSERT_EQ(noErr, FSOpenFork(file, ForkKind::data, fsRdWrPerm, &num));  // also ignores SIGXFSZ
  struct rlimit old;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit small = old;
  small.rlim_cur = 100000;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  std::vector<uint8_t> bytes(250000, 1);
  uint64_t actual = 0;
  OSStatus err = FSWriteFork(num, fsAtMark, 0, bytes.size(), bytes.data(), &actual);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &old));
  EXPECT_EQ(dskFulErr, err);
  EXPECT_EQ(100000u, actual);
  int64_t pos = 0;
  EXPECT_EQ(noErr, FSGetForkPosition(num, &pos));
  EXPECT_EQ(100000, pos);
  EXPECT_EQ(noErr, FSCloseFork(num));
}

TEST_F(FileManagerTest, ReadOnlyFolderRefusesNewFilesAndCompanions) {
  FSRef file = makeFile("kept", {1, 2, 3});
  ::chmod(file.path.c_str(), 0644);
  FSRef sub;
  ASSERT_EQ(noErr, FSCreateDirectoryUnicode(dir(), "ro", &sub));
  ASSERT_EQ(0, ::chmod(sub.path.c_str(), 0555));
  ASSERT_EQ(0, ::chmod(folder.path().c_str(), 0555));
  int code = runAsNobody([&] {
    if (FSCreateFileUnicode(sub, "new", nullptr) != wrPermErr) return 1;
    uint8_t info[32] = {'T', 'E', 'X', 'T'};
    if (FSCatalogSetFinderInfo(file, info) != wrPermErr) return 2;
    FSIORefNum num = 0;
    if (FSOpenFork(file, ForkKind::resource, fsRdWrPerm, &num) != wrPermErr) return 3;
    if (FSOpenFork(file, ForkKind::data, fsRdWrPerm, &num) != wrPermErr) return 4;
    if (FSDeleteObject(file) != wrPermErr) return 5;
    return 0;
  });
  ::chmod(folder.path().c_str(), 0755);
  ASSERT_NE(-1, code) << "could not run the case as an ordinary user";
  ASSERT_NE(250, code) << "could not give up root";
  EXPECT_EQ(0, code);
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), FilesTestFolder::readBytes(file.path));
  EXPECT_FALSE(std::filesystem::exists(folder.file("._kept")));
}

TEST_F(FileManagerTest, SameItemThroughTwoPaths) {
  FSRef a = makeFile("a", {1});
  FSRef b = makeFile("b", {1});
  std::filesystem::create_directory_symlink(folder.path(), folder.file("link"));
  EXPECT_EQ(noErr, FSCompareFSRefs(a, refOf(folder.file("link/a"))));
  EXPECT_EQ(errFSRefsDifferent, FSCompareFSRefs(a, b));
  EXPECT_EQ(noErr, FSCompareFSRefs(refOf(folder.file("gone")), refOf(folder.file("gone"))));
  EXPECT_EQ(errFSRefsDifferent, FSCompareFSRefs(refOf(folder.file("gone")), refOf(folder.file("gone2"))));
}

TEST_F(FileManagerTest, ModificationDateKeepsItsFraction) {
  FSRef file = makeFile("dated", {1});
  UTCDateTime set;
  int64_t mac = int64_t(1700000000) + kMacEpochOffset;
  set.highSeconds = uint16_t(mac >> 32);
  set.lowSeconds = uint32_t(mac);
  for (uint16_t fraction : {uint16_t(0), uint16_t(1), uint16_t(32768), uint16_t(65535)}) {
    set.fraction = fraction;
    ASSERT_EQ(noErr, FSSetContentModDate(file, set));
    UTCDateTime created, modified;
    ASSERT_EQ(noErr, FSGetItemDates(file, &created, &modified));
    EXPECT_EQ(set.highSeconds, modified.highSeconds);
    EXPECT_EQ(set.lowSeconds, modified.lowSeconds);
    EXPECT_EQ(fraction, modified.fraction);
    EXPECT_GT(created.lowSeconds | created.highSeconds, 0u);
  }
  struct stat st;
  ASSERT_EQ(0, ::stat(file.path.c_str(), &st));
  EXPECT_EQ(1700000000, st.st_mtime);
  EXPECT_EQ(fnfErr, FSGetItemDates(refOf(folder.file("none")), nullptr, nullptr));
}

TEST(MacErrors, ErrnoMapping) {
  struct Case {
    int err;
    MacErrContext ctx;
    OSStatus mac;
  };
  const Case cases[] = {
      {0, MacErrContext::read, noErr},           {ENOENT, MacErrContext::read, fnfErr},
      {ENOTDIR, MacErrContext::read, dirNFErr},  {EEXIST, MacErrContext::write, dupFNErr},
      {EACCES, MacErrContext::read, permErr},    {EACCES, MacErrContext::write, wrPermErr},
      {EPERM, MacErrContext::write, wrPermErr},  {EROFS, MacErrContext::write, wPrErr},
      {ENOSPC, MacErrContext::write, dskFulErr}, {EDQUOT, MacErrContext::write, dskFulErr},
      {EFBIG, MacErrContext::write, dskFulErr},  {ENAMETOOLONG, MacErrContext::read, bdNamErr},
      {EISDIR, MacErrContext::read, notAFileErr}, {ENOTEMPTY, MacErrContext::write, fBsyErr},
      {EMFILE, MacErrContext::read, tmfoErr},    {ENOMEM, MacErrContext::read, memFullErr},
      {EIO, MacErrContext::read, ioErr},         {EBADF, MacErrContext::read, rfNumErr},
  };
  for (const Case& c : cases) EXPECT_EQ(c.mac, macErrorFromErrno(c.err, c.ctx)) << c.err;
}

TEST(CommandPeriod, FlagAndPoll) {
  EXPECT_FALSE(commandPeriodDown());
  setCommandPeriodDown(true);
  EXPECT_TRUE(commandPeriodDown());
  setCommandPeriodDown(false);
  EXPECT_FALSE(commandPeriodDown());
  // The count starts again in every run of the test (a repeated run found it at 2 already).
  static int calls;
  calls = 0;
  setCommandPeriodPoll([] { return ++calls >= 2; });
  EXPECT_FALSE(commandPeriodDown());
  EXPECT_TRUE(commandPeriodDown());
  setCommandPeriodPoll(nullptr);
  EXPECT_FALSE(commandPeriodDown());
}
