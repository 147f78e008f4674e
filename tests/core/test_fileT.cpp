#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/cstring.h"
#include "core/fileT.h"
#include "tests/core/fileTestSupport.h"
#include "core/forkIO.h"
#include "core/qvStatus.h"

namespace {

constexpr uint32_t fourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

FileInfo finderInfoOf(const std::string& path) {
  FSRef ref;
  ref.path = path;
  FileInfo info;
  EXPECT_EQ(0, FSGetFinderInfo(&ref, &info, nullptr, nullptr));
  return info;
}

fileT parentForm(const std::string& folder, const QString& name) {
  fileT f;
  FSRef parent;
  EXPECT_EQ(noErr, FSPathMakeRef(folder, &parent, nullptr));
  f.parentRef = parent;
  f.fname = name;
  f.isParentRefAndFnameValid = true;
  return f;
}

}  // namespace

class FileTTest : public ::testing::Test {
 protected:
  FileTestFolder folder;
};

TEST_F(FileTTest, UrlOfMissingFileBecomesParentAndNameThenCreateSetsCodes) {
  fileT f(folder.url("new.dta"));
  EXPECT_EQ(0, f.setupFSRef());
  EXPECT_FALSE(f.isFrefValid);
  EXPECT_TRUE(f.isParentRefAndFnameValid);
  EXPECT_EQ(QString("new.dta"), f.fname);
  EXPECT_EQ(folder.path(), f.parentRef.path);

  EXPECT_EQ(0, f.create(fourCC("qvRn"), fourCC("qvAd")));
  EXPECT_TRUE(f.isExist());
  FileInfo info = finderInfoOf(folder.file("new.dta"));
  EXPECT_EQ(fourCC("qvAd"), info.fileType);
  EXPECT_EQ(fourCC("qvRn"), info.fileCreator);
}

TEST_F(FileTTest, UrlWhoseFolderIsMissingStoresTheMessage) {
  std::string missing = folder.file("no such folder");
  fileT f(QUrl::fromLocalFile(QString::fromStdString(missing + "/x.dat")));
  EXPECT_EQ(266, f.setupFSRef());
  EXPECT_EQ(QString("Directory \"%1\" does not exist.").arg(QString::fromStdString(missing)), currentErrorText());
  errorMessageText("");
  fileT g(QUrl::fromLocalFile(QString::fromStdString(missing + "/x.dat")));
  EXPECT_EQ(266, g.create(fourCC("qvRn"), fourCC("qvAd")));
  EXPECT_EQ(QString("Directory \"%1\" does not exist.").arg(QString::fromStdString(missing)), currentErrorText());
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// An ordinary file where the folder should be is no folder: nothing can be made inside it, and
// the message names it at once rather than a failed creation later.
TEST_F(FileTTest, UrlInsideAnOrdinaryFileStoresTheFolderMessage) {
  const std::string notAFolder = folder.file("run.dat");
  FileTestFolder::write(notAFolder, std::string("data"));
  const QString expected = QString("Directory \"%1\" does not exist.").arg(QString::fromStdString(notAFolder));
  fileT f(QUrl::fromLocalFile(QString::fromStdString(notAFolder + "/out.txt")));
  errorMessageText("");
  EXPECT_EQ(266, f.setupFSRef());
  EXPECT_EQ(expected, currentErrorText());
  errorMessageText("");
  EXPECT_EQ(266, f.create(0x3F3F3F3F, 0x3F3F3F3F));
  EXPECT_EQ(expected, currentErrorText());
  EXPECT_EQ(std::vector<uint8_t>({'d', 'a', 't', 'a'}), FileTestFolder::read(notAFolder));
}

TEST_F(FileTTest, CreateOnAnExistingFileOnlyChangesTheCodes) {
  FileTestFolder::write(folder.file("old.txt"), std::string("keep me"));
  for (fileT f : {fileT(folder.url("old.txt")), parentForm(folder.path(), "old.txt")}) {
    EXPECT_EQ(0, f.create(fourCC("ttxt"), fourCC("TEXT")));
    EXPECT_EQ(std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}), FileTestFolder::read(folder.file("old.txt")));
    EXPECT_EQ(fourCC("TEXT"), finderInfoOf(folder.file("old.txt")).fileType);
  }
  // A code of 0 leaves that code unchanged.
  fileT f(folder.url("old.txt"));
  EXPECT_EQ(0, f.create(0, fourCC("BINA")));
  FileInfo info = finderInfoOf(folder.file("old.txt"));
  EXPECT_EQ(fourCC("BINA"), info.fileType);
  EXPECT_EQ(fourCC("ttxt"), info.fileCreator);
}

TEST_F(FileTTest, UnknownCodesOnANewFileWriteNoCompanion) {
  fileT f(folder.url("export.txt"));
  EXPECT_EQ(0, f.create(0x3F3F3F3F, 0x3F3F3F3F));
  EXPECT_TRUE(std::filesystem::exists(folder.file("export.txt")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("._export.txt")));
}

TEST_F(FileTTest, CreateInAReadOnlyFolderFails) {
  std::filesystem::create_directory(folder.file("ro"));
  ::chmod(folder.file("ro").c_str(), 0555);
  std::string target = folder.file("ro/new.dat");
  int code = runWithoutRoot([&] {
    fileT f(QUrl::fromLocalFile(QString::fromStdString(target)));
    if (f.create(fourCC("qvRn"), fourCC("qvAd")) != 266) return 1;
    if (currentErrorText() != QString("File creation failed! (\"%1\")").arg(QString::fromStdString(target))) return 2;
    fileT g = parentForm(folder.file("ro"), "other");
    if (g.create(0, 0) != 266) return 3;
    // Named by folder and name, the message still names the file that could not be made.
    const QString other = QString::fromStdString(folder.file("ro/other"));
    if (currentErrorText() != QString("File creation failed! (\"%1\")").arg(other)) return 4;
    return 0;
  });
  ASSERT_NE(-1, code);
  ASSERT_NE(250, code) << "could not give up root";
  EXPECT_EQ(0, code);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(FileTTest, NameWithoutExtension) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {{"a.b.c", "a.b"}, {".hidden", ".hidden"}, {"plain", "plain"},
                        {"x.txt", "x"},   {"..two", "."},          {"trail.", "trail"}};
  for (const Case& c : cases) {
    fileT byUrl(folder.url(c.name));
    EXPECT_EQ(QString(c.expected), byUrl.nameWOext()) << c.name;
    fileT byParent = parentForm(folder.path(), c.name);
    EXPECT_EQ(QString(c.expected), byParent.nameWOext()) << c.name;
  }
  fileT empty;
  EXPECT_EQ(QString(""), empty.fileName());
  EXPECT_FALSE(empty.fileName().isNull());
}

TEST_F(FileTTest, SetNameOnFolderAndFileUrls) {
  std::filesystem::create_directory(folder.file("dir"));
  fileT inFolder(folder.url("dir"));
  EXPECT_EQ(0, inFolder.setName(QString("inside.dat")));
  EXPECT_EQ(QString::fromStdString(folder.file("dir/inside.dat")), inFolder.url.toLocalFile());

  fileT sibling(folder.url("dir/inside.dat"));
  EXPECT_EQ(0, sibling.setName("other.dat"));
  EXPECT_EQ(QString::fromStdString(folder.file("dir/other.dat")), sibling.url.toLocalFile());
  EXPECT_EQ(0, sibling.setName(QString()));
  EXPECT_EQ(QString::fromStdString(folder.file("dir")), sibling.url.toLocalFile());

  // Without a URL: an existing file's reference becomes its folder plus the new name.
  FileTestFolder::write(folder.file("a.dat"), std::string("a"));
  fileT byRef;
  ASSERT_EQ(noErr, FSPathMakeRef(folder.file("a.dat"), &byRef.fref, nullptr));
  byRef.isFrefValid = true;
  EXPECT_EQ(0, byRef.setName("b.dat"));
  EXPECT_FALSE(byRef.isFrefValid);
  EXPECT_TRUE(byRef.isParentRefAndFnameValid);
  EXPECT_EQ(QString("b.dat"), byRef.fileName());
  EXPECT_EQ(0, byRef.setNamef("run%03d.%s", 7, "dat"));
  EXPECT_EQ(QString("run007.dat"), byRef.fileName());
}

TEST_F(FileTTest, FilenameToDirectoryAndPathExtension) {
  std::filesystem::create_directory(folder.file("d"));
  fileT f(folder.url("d"));
  EXPECT_EQ(0, f.setFilenameToDirectory("f.txt"));
  EXPECT_EQ(QString::fromStdString(folder.file("d/f.txt")), f.url.toLocalFile());
  EXPECT_EQ(0, f.setPathExtension("tif"));
  EXPECT_EQ(QString::fromStdString(folder.file("d/f.tif")), f.url.toLocalFile());
  EXPECT_EQ(0, f.setPathExtension(nullptr));
  EXPECT_EQ(QString::fromStdString(folder.file("d/f")), f.url.toLocalFile());

  fileT byRef;
  ASSERT_EQ(noErr, FSPathMakeRef(folder.file("d"), &byRef.fref, nullptr));
  byRef.isFrefValid = true;
  EXPECT_EQ(0, byRef.setFilenameToDirectory("g.dat"));
  EXPECT_TRUE(byRef.isParentRefAndFnameValid);
  EXPECT_FALSE(byRef.isFrefValid);
  EXPECT_EQ(folder.file("d"), byRef.parentRef.path);
  EXPECT_EQ(QString("g.dat"), byRef.fname);

  fileT empty;
  EXPECT_EQ(0, empty.setFilenameToDirectory("x"));
  EXPECT_TRUE(empty.url.isEmpty());
  fileT missing = parentForm(folder.path(), "nothing");
  EXPECT_EQ(256, missing.setFilenameToDirectory("x"));
}

TEST_F(FileTTest, FnameEnd) {
  fileT f(folder.url("Data.ABF"));
  struct Case {
    const char* suffix;
    bool ignoreCase;
    bool expected;
  };
  const Case cases[] = {{".ABF", false, true}, {".abf", false, false}, {".abf", true, true},
                        {"", false, false},    {".dta", true, false}};
  for (const Case& c : cases) EXPECT_EQ(c.expected, f.isFnameEnd(c.suffix, c.ignoreCase)) << c.suffix;
  fileT p = parentForm(folder.path(), "data.abf");
  EXPECT_TRUE(p.isFnameEnd(".ABF", true));
  EXPECT_FALSE(p.isFnameEnd(".ABF", false));
  fileT empty;
  EXPECT_TRUE(empty.isFnameEnd(".anything", false));
}

TEST_F(FileTTest, EqualityOfReferences) {
  FileTestFolder::write(folder.file("one"), std::string("1"));
  FileTestFolder::write(folder.file("two"), std::string("2"));
  fileT a(folder.url("one"));
  fileT b(folder.url("one"));  // a separate URL of the same path
  fileT copy(a);
  fileT other(folder.url("two"));
  EXPECT_TRUE(a == copy);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == other);

  fileT byRef;
  ASSERT_EQ(noErr, FSPathMakeRef(folder.file("one"), &byRef.fref, nullptr));
  byRef.isFrefValid = true;
  EXPECT_TRUE(byRef == a);

  fileT p1 = parentForm(folder.path(), "later");
  fileT p2 = parentForm(folder.path(), "later");
  fileT p3 = parentForm(folder.path(), "elsewhen");
  EXPECT_TRUE(p1 == p2);
  EXPECT_FALSE(p1 == p3);
  fileT e1, e2;
  EXPECT_TRUE(e1 == e2);
  EXPECT_FALSE(e1 == p1);
}

TEST_F(FileTTest, CopiesShareNoOpenFork) {
  FileTestFolder::write(folder.file("f"), std::string("x"));
  fileT a(folder.url("f"));
  ASSERT_EQ(0, a.open());
  EXPECT_NE(0, a.refnum);
  fileT b(a);
  EXPECT_EQ(0, b.refnum);
  fileT c;
  c = a;
  EXPECT_EQ(0, c.refnum);
  EXPECT_EQ(0, a.close());
  EXPECT_EQ(0, a.refnum);
  EXPECT_EQ(0, a.close());
}

TEST_F(FileTTest, FullPathAndDates) {
  FileTestFolder::write(folder.file("p.dat"), std::string("p"));
  fileT f(folder.url("p.dat"));
  cstring out;
  EXPECT_EQ(0, f.getFullPath(&out, '/'));
  EXPECT_STREQ(folder.file("p.dat").c_str(), out.text());
  EXPECT_EQ(0, f.getFullPath(&out, ':'));
  std::string colon = folder.file("p.dat").substr(1);
  std::replace(colon.begin(), colon.end(), '/', ':');
  EXPECT_STREQ(colon.c_str(), out.text());
  fileT missing(folder.url("missing"));
  EXPECT_EQ(0, missing.getFullPath(&out, ':'));
  EXPECT_STREQ("", out.text());

  struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, folder.file("p.dat").c_str(), times, 0));
  EXPECT_EQ(uint64_t(1600000000) + 2082844800u, f.getLastModificationTime());
  EXPECT_GT(f.getCreationTime(), uint64_t(2082844800u));
  EXPECT_EQ(0u, missing.getLastModificationTime());
  fileT empty;
  EXPECT_EQ(0u, empty.getCreationTime());
}

TEST_F(FileTTest, FoldersAndDeletion) {
  fileT nested(folder.url("a/b/c"));
  EXPECT_EQ(0, nested.createFolder(nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("a/b/c")));

  fileT p = parentForm(folder.path(), "made");
  fileT out;
  EXPECT_EQ(0, p.createFolder(&out));
  EXPECT_TRUE(p.isFrefValid);
  EXPECT_TRUE(std::filesystem::is_directory(folder.file("made")));
  EXPECT_TRUE(out.isFrefValid);
  EXPECT_EQ(folder.file("made"), out.fref.path);
  fileT empty;
  EXPECT_EQ(256, empty.createFolder(nullptr));
  FileTestFolder::write(folder.file("afile"), std::string("x"));
  fileT onFile(folder.url("afile"));
  EXPECT_EQ(266, onFile.createFolder(nullptr));

  // A file goes with its codes, which no companion beside it holds.
  fileT doc(folder.url("doc.dta"));
  ASSERT_EQ(0, doc.create(fourCC("qvRn"), fourCC("qvAd")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("._doc.dta")));
  EXPECT_EQ(fourCC("qvAd"), finderInfoOf(folder.file("doc.dta")).fileType);
  EXPECT_EQ(0, doc.deleteFile());
  EXPECT_FALSE(std::filesystem::exists(folder.file("doc.dta")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("._doc.dta")));
  EXPECT_EQ(266, doc.deleteFile());
  EXPECT_FALSE(currentErrorText().isEmpty());
  EXPECT_EQ(0, nested.deleteFile());
  EXPECT_FALSE(std::filesystem::exists(folder.file("a/b/c")));
  EXPECT_EQ(256, empty.deleteFile());
  fileT byParent = parentForm(folder.path(), "afile");
  EXPECT_EQ(0, byParent.deleteFile());
  EXPECT_FALSE(std::filesystem::exists(folder.file("afile")));
}

TEST_F(FileTTest, WriteThenReadBack) {
  fileT f(folder.url("out.txt"));
  ASSERT_EQ(0, f.create(fourCC("qvRn"), fourCC("TEXT")));
  ASSERT_EQ(0, f.openDataFork());
  EXPECT_EQ(0, f.write(6, "hello "));
  EXPECT_EQ(0, f.writef("%d-%s", 7, "ab"));
  EXPECT_EQ(0, f.write(0, nullptr));
  EXPECT_EQ(0, f.writef(nullptr));
  EXPECT_EQ(0, f.close());

  heapT<unsigned char> buf;
  EXPECT_EQ(0, f.readEntireFile(&buf));
  EXPECT_EQ(0, f.refnum);
  ASSERT_EQ(10, buf.count());
  EXPECT_EQ(0, std::memcmp(buf.data(), "hello 7-ab", 10));

  // Opening for writing again starts from length 0.
  ASSERT_EQ(0, f.openDataFork());
  EXPECT_EQ(0, f.write(2, "hi"));
  EXPECT_EQ(0, f.close());
  EXPECT_EQ(std::vector<uint8_t>({'h', 'i'}), FileTestFolder::read(folder.file("out.txt")));
}

TEST_F(FileTTest, WritefCutsAt99999Bytes) {
  fileT f(folder.url("long.txt"));
  ASSERT_EQ(0, f.create(0, 0));
  ASSERT_EQ(0, f.openDataFork());
  std::string longText(150000, 'x');
  EXPECT_EQ(0, f.writef("%s", longText.c_str()));
  EXPECT_EQ(0, f.close());
  EXPECT_EQ(99999u, FileTestFolder::read(folder.file("long.txt")).size());
}

TEST_F(FileTTest, ReadStr) {
  FileTestFolder::write(folder.file("s"), std::string("abcdef"));
  fileT f(folder.url("s"));
  ASSERT_EQ(0, f.open());
  cstring s("old text");
  EXPECT_EQ(0, f.readStr(4, &s));
  EXPECT_STREQ("abcd", s.text());
  EXPECT_EQ(0, s.lengthByte());
  EXPECT_EQ(260, f.readStr(10, &s));  // only "ef" is left
  EXPECT_STREQ("ef", s.text());
  EXPECT_EQ(0, f.readStr(0, &s));
  EXPECT_STREQ("", s.text());
  EXPECT_EQ(256, f.readStr(3, nullptr));
  EXPECT_EQ(0, f.close());
}

TEST_F(FileTTest, OpenFailures) {
  fileT empty;
  EXPECT_EQ(256, empty.open());
  EXPECT_EQ(256, empty.openDataFork());
  heapT<unsigned char> buf;
  EXPECT_EQ(256, empty.readEntireFile(&buf));
  fileT missing(folder.url("missing"));
  EXPECT_EQ(256, missing.open());
  EXPECT_EQ(0, missing.refnum);
  EXPECT_EQ(256, missing.readEntireFile(&buf));
  fileT noFolder(folder.url("nope/missing"));
  EXPECT_EQ(266, noFolder.open());
  fileT dir(QUrl::fromLocalFile(QString::fromStdString(folder.path())));
  EXPECT_EQ(notAFileErr, dir.open());
  EXPECT_EQ(0, dir.refnum);
}

TEST_F(FileTTest, EmptyFileReadsAsEmptyBuffer) {
  FileTestFolder::write(folder.file("empty"), std::string());
  fileT f(folder.url("empty"));
  heapT<unsigned char> buf(10);
  EXPECT_EQ(0, f.readEntireFile(&buf));
  EXPECT_EQ(0, buf.count());
  EXPECT_EQ(0, f.refnum);
}

TEST_F(FileTTest, ResolvesAMacAliasRecordByPathOrRelativeToItsBase) {
  // The experiment folder as the Mac saw it: /Users/lab/exp/param.qvprm and data.dta.
  std::filesystem::create_directories(folder.file("exp"));
  FileTestFolder::write(folder.file("exp/data.dta"), std::string("d"));
  FileTestFolder::write(folder.file("exp/param.qvprm"), std::string("p"));

  auto aliasRecord = [](const std::string& posixPath, int16_t from, int16_t to) {
    std::vector<uint8_t> a(150, 0);
    auto put16 = [&](size_t at, uint16_t v) {
      a[at] = uint8_t(v >> 8);
      a[at + 1] = uint8_t(v);
    };
    put16(6, 2);  // version
    a[50] = 8;
    std::memcpy(a.data() + 51, "data.dta", 8);
    put16(130, uint16_t(from));
    put16(132, uint16_t(to));
    auto tag = [&](int16_t t, const std::string& text) {
      size_t at = a.size();
      a.resize(at + 4);
      put16(at, uint16_t(t));
      put16(at + 2, uint16_t(text.size()));
      a.insert(a.end(), text.begin(), text.end());
      if (text.size() & 1) a.push_back(0);
    };
    tag(2, "Macintosh HD" + std::string(":Users:lab:exp:data.dta"));
    tag(18, posixPath);
    tag(19, "/");
    a.resize(a.size() + 4);
    put16(a.size() - 4, 0xffff);
    put16(4, uint16_t(a.size()));
    return QByteArray(reinterpret_cast<const char*>(a.data()), qsizetype(a.size()));
  };

  // The recorded path exists (the alias was made on this machine).
  fileT direct;
  EXPECT_EQ(0, direct.resolveAlias(aliasRecord(folder.file("exp/data.dta"), -1, -1), nullptr));
  EXPECT_TRUE(direct.isFrefValid);
  EXPECT_EQ(folder.file("exp/data.dta"), direct.fref.path);

  // The recorded Mac path does not exist here: found beside the parameter file.
  fileT base(folder.url("exp/param.qvprm"));
  fileT moved;
  EXPECT_EQ(0, moved.resolveAlias(aliasRecord("/Users/lab/exp/data.dta", 1, 1), &base));
  EXPECT_EQ(folder.file("exp/data.dta"), moved.fref.path);

  fileT lost;
  EXPECT_EQ(fnfErr, lost.resolveAlias(aliasRecord("/Users/lab/exp/data.dta", 1, 1), nullptr));
  EXPECT_FALSE(lost.isFrefValid);
  QByteArray damaged = aliasRecord("/x", 1, 1);
  damaged[5] = char(0xff);  // record size past the end
  EXPECT_EQ(paramErr, lost.resolveAlias(damaged, &base));
  EXPECT_EQ(paramErr, lost.resolveAlias(QByteArray("short"), &base));
  QByteArray cut = aliasRecord("/Users/lab/exp/data.dta", 1, 1);
  cut[152] = char(0x7f);  // first tag runs past the record
  EXPECT_EQ(paramErr, lost.resolveAlias(cut, &base));
}

TEST_F(FileTTest, ParentFolderAndExistenceInEveryForm) {
  FileTestFolder::write(folder.file("here"), std::string("h"));
  FSRef parent;
  fileT byUrl(folder.url("here"));
  EXPECT_TRUE(byUrl.isExist());
  EXPECT_EQ(0, byUrl.getParentDir(&parent));
  EXPECT_EQ(folder.path(), parent.path);

  fileT noFolder(folder.url("gone/here"));
  EXPECT_FALSE(noFolder.isExist());
  EXPECT_EQ(266, noFolder.getParentDir(&parent));
  EXPECT_EQ(QString("Directory \"%1\" does not exist.").arg(QString::fromStdString(folder.file("gone"))),
            currentErrorText());

  fileT byRef;
  ASSERT_EQ(noErr, FSPathMakeRef(folder.file("here"), &byRef.fref, nullptr));
  byRef.isFrefValid = true;
  parent.path.clear();
  EXPECT_EQ(0, byRef.getParentDir(&parent));
  EXPECT_EQ(folder.path(), parent.path);
  EXPECT_TRUE(byRef.isExist());
  EXPECT_EQ(QString("here"), byRef.fileName());

  fileT later = parentForm(folder.path(), "later");
  EXPECT_FALSE(later.isExist());
  EXPECT_TRUE(later.isParentRefAndFnameValid);
  FileTestFolder::write(folder.file("later"), std::string("now"));
  EXPECT_TRUE(later.isExist());  // the parent form turns into the file's reference
  EXPECT_TRUE(later.isFrefValid);

  fileT empty;
  FSRef untouched;
  untouched.path = "/untouched";
  EXPECT_FALSE(empty.isExist());
  EXPECT_EQ(0, empty.getParentDir(&untouched));
  EXPECT_EQ("/untouched", untouched.path);
}

namespace {

fileT refForm(const std::string& path) {
  fileT f;
  EXPECT_EQ(noErr, FSPathMakeRef(path, &f.fref, nullptr));
  f.isFrefValid = true;
  return f;
}

}  // namespace

TEST_F(FileTTest, SetupURLFromEachForm) {
  FileTestFolder::write(folder.file("exists.dat"), std::string("e"));
  struct Case {
    const char* what;
    fileT ref;
    QString expected;  // empty: no URL can be made
  };
  Case cases[] = {
      {"file reference", refForm(folder.file("exists.dat")), QString::fromStdString(folder.file("exists.dat"))},
      {"parent and name of a missing file", parentForm(folder.path(), "later.dat"),
       QString::fromStdString(folder.file("later.dat"))},
      {"parent and name of an existing file", parentForm(folder.path(), "exists.dat"),
       QString::fromStdString(folder.file("exists.dat"))},
      {"parent without a name", parentForm(folder.path(), QString()), QString()},
      {"empty", fileT(), QString()},
      {"URL kept as it is", fileT(folder.url("elsewhere/x")), QString::fromStdString(folder.file("elsewhere/x"))},
  };
  for (Case& c : cases) {
    c.ref.setupURL();
    if (c.expected.isEmpty())
      EXPECT_TRUE(c.ref.url.isEmpty()) << c.what;
    else
      EXPECT_EQ(c.expected, c.ref.url.toLocalFile()) << c.what;
  }
}

TEST_F(FileTTest, SetCopiesOneFormInOrderOfPreference) {
  FileTestFolder::write(folder.file("f.dat"), std::string("f"));

  // A URL that has also been turned into a file reference: only the URL is copied.
  fileT both(folder.url("f.dat"));
  ASSERT_EQ(0, both.setupFSRef());
  ASSERT_TRUE(both.isFrefValid);
  fileT fromBoth;
  fromBoth.set(both);
  EXPECT_EQ(both.url, fromBoth.url);
  EXPECT_FALSE(fromBoth.isFrefValid);
  EXPECT_FALSE(fromBoth.isParentRefAndFnameValid);

  fileT fromRef(refForm(folder.file("f.dat")));
  EXPECT_TRUE(fromRef.url.isEmpty());
  EXPECT_TRUE(fromRef.isFrefValid);
  EXPECT_FALSE(fromRef.isParentRefAndFnameValid);
  EXPECT_EQ(folder.file("f.dat"), fromRef.fref.path);

  fileT fromParent(parentForm(folder.path(), "n.dat"));
  EXPECT_TRUE(fromParent.url.isEmpty());
  EXPECT_FALSE(fromParent.isFrefValid);
  EXPECT_TRUE(fromParent.isParentRefAndFnameValid);
  EXPECT_EQ(QString("n.dat"), fromParent.fname);

  // Every setter starts from an empty reference: the old forms do not linger.
  fileT target = parentForm(folder.path(), "old.dat");
  target.set(fromRef);
  EXPECT_FALSE(target.isParentRefAndFnameValid);
  EXPECT_TRUE(target.fname.isNull());
  target.set(fileT());
  EXPECT_FALSE(target.isFrefValid);
  EXPECT_EQ(QString(""), target.fileName());
  fileT byUrl = parentForm(folder.path(), "old.dat");
  EXPECT_EQ(0, byUrl.setURL(folder.url("f.dat")));
  EXPECT_FALSE(byUrl.isParentRefAndFnameValid);
  EXPECT_TRUE(byUrl.fname.isNull());

  // Self-assignment keeps the reference.
  fileT self = parentForm(folder.path(), "self.dat");
  fileT& alias = self;
  self = alias;
  EXPECT_TRUE(self.isParentRefAndFnameValid);
  EXPECT_EQ(QString("self.dat"), self.fname);
}

TEST_F(FileTTest, WholeFileAndOpenInEveryForm) {
  FileTestFolder::write(folder.file("w.dat"), std::string("whole file"));
  struct Case {
    const char* what;
    fileT ref;
  };
  Case cases[] = {
      {"URL", fileT(folder.url("w.dat"))},
      {"file reference", refForm(folder.file("w.dat"))},
      {"parent and name", parentForm(folder.path(), "w.dat")},
  };
  for (Case& c : cases) {
    heapT<unsigned char> buf;
    ASSERT_EQ(0, c.ref.readEntireFile(&buf)) << c.what;
    EXPECT_EQ(0, c.ref.refnum) << c.what;
    ASSERT_EQ(10, buf.count()) << c.what;
    EXPECT_EQ(0, std::memcmp(buf.data(), "whole file", 10)) << c.what;
    ASSERT_EQ(0, c.ref.open()) << c.what;
    cstring s;
    EXPECT_EQ(0, c.ref.readStr(5, &s)) << c.what;
    EXPECT_STREQ("whole", s.text()) << c.what;
    EXPECT_EQ(0, c.ref.close());
  }
  // The parent form of a file that does not exist has no file reference to open.
  fileT missing = parentForm(folder.path(), "missing.dat");
  heapT<unsigned char> buf;
  EXPECT_EQ(256, missing.readEntireFile(&buf));
  EXPECT_EQ(256, missing.open());
  EXPECT_EQ(0, missing.refnum);
  EXPECT_EQ(256, missing.openDataFork());
  EXPECT_FALSE(std::filesystem::exists(folder.file("missing.dat")));
}

TEST_F(FileTTest, NamesOnReferencesWithoutAFolder) {
  // Without a folder the C-string setter has nowhere to put the name.
  fileT empty;
  EXPECT_EQ(0, empty.setName("x.dat"));
  EXPECT_TRUE(empty.fname.isNull());
  EXPECT_FALSE(empty.isParentRefAndFnameValid);
  EXPECT_EQ(0, empty.setNamef("run%d", 3));
  EXPECT_TRUE(empty.fname.isNull());
  // The string setter keeps it, but the reference still names nothing.
  EXPECT_EQ(0, empty.setName(QString("y.dat")));
  EXPECT_EQ(QString("y.dat"), empty.fname);
  EXPECT_EQ(QString(""), empty.fileName());
  EXPECT_TRUE(empty.url.isEmpty());

  // The parent form keeps its folder and takes the new name (system encoding, null is empty).
  fileT p = parentForm(folder.path(), "a.dat");
  EXPECT_EQ(0, p.setName(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(p.isParentRefAndFnameValid);
  EXPECT_EQ(QString(""), p.fname);
  EXPECT_EQ(0, p.setNamef("%s-%02d.%s", "cell", 4, "dta"));
  EXPECT_EQ(QString("cell-04.dta"), p.fileName());
  EXPECT_EQ(folder.path(), p.parentRef.path);

  // setNamef cuts what does not fit its 1,024-byte buffer.
  std::string longName(2000, 'n');
  EXPECT_EQ(0, p.setNamef("%s", longName.c_str()));
  EXPECT_EQ(1023, p.fname.size());
}

TEST_F(FileTTest, PathExtensionOfReferencesWithoutAURL) {
  FileTestFolder::write(folder.file("img.b.tif"), std::string("t"));
  struct Case {
    const char* what;
    fileT ref;
    const char* extension;
    std::string expected;
  };
  Case cases[] = {
      {"file reference", refForm(folder.file("img.b.tif")), "txt", folder.file("img.b.txt")},
      {"parent and name", parentForm(folder.path(), "new.raw"), "dta", folder.file("new.dta")},
      {"parent and name, extension removed", parentForm(folder.path(), "new.raw"), "", folder.file("new")},
      {"name without extension", parentForm(folder.path(), "plain"), "abf", folder.file("plain.abf")},
  };
  for (Case& c : cases) {
    EXPECT_EQ(0, c.ref.setPathExtension(c.extension)) << c.what;
    EXPECT_EQ(QString::fromStdString(c.expected), c.ref.url.toLocalFile()) << c.what;
  }
  // The file itself is not renamed.
  EXPECT_TRUE(std::filesystem::exists(folder.file("img.b.tif")));
}

TEST_F(FileTTest, FnameEndOfAURLLooksAtTheWholePath) {
  std::filesystem::create_directory(folder.file("Run 1"));
  fileT f(folder.url("Run 1/cell.dta"));
  EXPECT_TRUE(f.isFnameEnd("Run 1/cell.dta", false));
  EXPECT_TRUE(f.isFnameEnd("run 1/CELL.DTA", true));
  EXPECT_FALSE(f.isFnameEnd("Run 2/cell.dta", true));
  // The other forms compare the name alone.
  fileT p = parentForm(folder.file("Run 1"), "cell.dta");
  EXPECT_FALSE(p.isFnameEnd("Run 1/cell.dta", false));
  EXPECT_TRUE(p.isFnameEnd("", false));
}

TEST_F(FileTTest, DeleteInTheReferenceForms) {
  FileTestFolder::write(folder.file("r.dat"), std::string("r"));
  fileT byRef = refForm(folder.file("r.dat"));
  EXPECT_EQ(0, byRef.deleteFile());
  EXPECT_FALSE(std::filesystem::exists(folder.file("r.dat")));
  // The item is gone: nothing is left to delete.
  fileT missing = parentForm(folder.path(), "r.dat");
  EXPECT_EQ(256, missing.deleteFile());
  // A file with an open fork is refused by the file system and kept.
  FileTestFolder::write(folder.file("busy.dat"), std::string("b"));
  fileT reader(folder.url("busy.dat"));
  ASSERT_EQ(0, reader.open());
  fileT busy = refForm(folder.file("busy.dat"));
  EXPECT_EQ(fBsyErr, busy.deleteFile());
  EXPECT_TRUE(std::filesystem::exists(folder.file("busy.dat")));
  EXPECT_EQ(0, reader.close());
}

TEST_F(FileTTest, DataForkSizeFromTheAttributesOrTheOpenFork) {
  FileTestFolder::write(folder.file("short.dta"), std::vector<uint8_t>(718, 7));
  FileTestFolder::write(folder.file("empty.dta"), std::vector<uint8_t>());
  ASSERT_EQ(0, ::mkdir(folder.file("sub").c_str(), 0755));

  struct Case {
    const char* what;
    QUrl url;
    int64_t expect;
  };
  const Case byUrl[] = {
      {"a file", folder.url("short.dta"), 718},
      {"an empty file", folder.url("empty.dta"), 0},
      {"a missing file", folder.url("missing.dta"), -1},
      {"a folder", folder.url("sub"), -1},
      {"not a local file", QUrl("https://example.org/short.dta"), -1},
  };
  for (const Case& c : byUrl) {
    fileT f(c.url);
    EXPECT_EQ(c.expect, f.dataForkSize()) << c.what;
  }

  // Without a URL the open fork answers, and follows what is written through it.
  fileT byName = parentForm(folder.path(), "short.dta");
  EXPECT_EQ(-1, byName.dataForkSize()) << "no fork open";
  ASSERT_EQ(0, byName.openForUpdate());
  ASSERT_TRUE(byName.url.isEmpty());
  EXPECT_EQ(718, byName.dataForkSize());
  ASSERT_EQ(noErr, FSSetForkPosition(byName.refnum, fsFromStart, 718));
  const char more[306] = {};
  ASSERT_EQ(0, byName.write(sizeof more, more));
  EXPECT_EQ(1024, byName.dataForkSize());
  EXPECT_EQ(0, byName.close());
  EXPECT_EQ(-1, byName.dataForkSize()) << "fork closed";

  fileT empty;
  EXPECT_EQ(-1, empty.dataForkSize());
}

// The dates against what coreutils' stat reads for the same file: its birth time (0 where the
// file system keeps none, when the modification date stands in) and its modification time,
// both moved from 1970 to 1904.
TEST_F(FileTTest, DatesAgreeWithTheSystemStatProgram) {
  FileTestFolder::write(folder.file("born.dat"), std::string("b"));
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 500000000}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, folder.file("born.dat").c_str(), times, 0));
  const std::string cmd = "/usr/bin/stat -c '%W %Y' '" + folder.file("born.dat") + "'";
  long long birth = -1, modified = -1;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  const int got = std::fscanf(p, "%lld %lld", &birth, &modified);
  ASSERT_NE(-1, pclose(p));
  ASSERT_EQ(2, got);
  ASSERT_EQ(1234567890, modified);
  const uint64_t from1970 = 2082844800u;
  for (fileT f : {fileT(folder.url("born.dat")), parentForm(folder.path(), "born.dat")}) {
    EXPECT_EQ(uint64_t(modified) + from1970, f.getLastModificationTime());
    EXPECT_EQ(uint64_t(birth > 0 ? birth : modified) + from1970, f.getCreationTime());
  }
}
