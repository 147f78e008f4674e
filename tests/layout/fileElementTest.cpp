// File elements: names in the package, pictures kept as files, files added by URL.

#include "layout/LayoutElementFile.h"
#include "layout/layoutNewFormatCodec.h"
#include "platform/archive/keyedArchive.h"
#include "tests/layout/layoutTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstring>

using namespace layouttest;

namespace {

class FileElementTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    saved = layoutPlatformHooks();
  }
  void TearDown() override {
    layoutPlatformHooks() = saved;
    LayoutTest::TearDown();
  }
  void writeFile(const QString& name, const QByteArray& bytes) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  LayoutPlatformHooks saved;
};

}  // namespace

TEST_F(FileElementTest, CollidingNamesGetNumbers) {
  LayoutController layout;
  writeFile("a.pdf", "%PDF-1.4 a");
  writeFile("notes", "plain notes");
  std::vector<std::shared_ptr<LayoutElementFile>> els;
  for (const char* name : {"a.pdf", "a.pdf", "a.pdf", "notes", "notes"}) {
    auto e = std::make_shared<LayoutElementFile>(&layout);
    bool ready = false;
    e->putFile(url(name), false, [&](bool ok) { ready = ok; });
    EXPECT_TRUE(ready);
    els.push_back(e);
  }
  EXPECT_EQ(els[0]->filenameInPackage(), "a.pdf");
  EXPECT_EQ(els[1]->filenameInPackage(), "a 1.pdf");
  EXPECT_EQ(els[2]->filenameInPackage(), "a 2.pdf");
  EXPECT_EQ(els[2]->originalFilename(), "a.pdf");
  EXPECT_EQ(els[3]->filenameInPackage(), "notes");
  EXPECT_EQ(els[4]->filenameInPackage(), "notes 1");
  const QString folder = layout.tempFolder().toLocalFile();
  EXPECT_TRUE(QDir(folder).dirName().startsWith("qvrn layout temp folder "));
  EXPECT_TRUE(QFile::exists(QDir(folder).filePath("a 2.pdf")));
  EXPECT_TRUE(els[0]->fileHoldsImage());
  EXPECT_FALSE(els[3]->fileHoldsImage());
}

TEST_F(FileElementTest, TemporaryFolderTakesTheNextFreeNumber) {
  LayoutController first, second;
  auto a = std::make_shared<LayoutElementFile>(&first);
  auto b = std::make_shared<LayoutElementFile>(&second);
  const QString fa = a->packageFolder().toLocalFile();
  const QString fb = b->packageFolder().toLocalFile();
  EXPECT_NE(fa, fb);
  const QString stem = "qvrn layout temp folder ";
  ASSERT_TRUE(QDir(fa).dirName().startsWith(stem));
  ASSERT_TRUE(QDir(fb).dirName().startsWith(stem));
  EXPECT_GT(QDir(fb).dirName().mid(stem.size()).toInt(), QDir(fa).dirName().mid(stem.size()).toInt());
}

TEST_F(FileElementTest, PicturesAreScaledToFourHundredAndOtherFilesSizedToTheirName) {
  // The drawing layer tells sizes; here bytes "IMG w h".
  layoutPlatformHooks().pictureSize = [](const QByteArray& d, vec2<double>* size) {
    if (!d.startsWith("IMG ")) return false;
    const QList<QByteArray> parts = d.split(' ');
    if (size) *size = vec2<double>(parts[1].toDouble(), parts[2].toDouble());
    return true;
  };
  layoutPlatformHooks().measureText = [](const QString& text, double, bool) {
    return vec2<double>(6.0 * text.size(), 13);
  };
  writeFile("wide.img", "IMG 1000 500");
  writeFile("square.img", "IMG 300 300");
  writeFile("data.txt", "1 2 3");
  LayoutController layout;
  auto wide = std::make_shared<LayoutElementFile>(&layout);
  wide->putFile(url("wide.img"), false, nullptr);
  EXPECT_EQ(wide->image().size, (vec2<double>(400, 200)));
  auto square = std::make_shared<LayoutElementFile>(&layout);
  square->putFile(url("square.img"), false, nullptr);
  EXPECT_EQ(square->image().size, (vec2<double>(300, 300)));
  auto text = std::make_shared<LayoutElementFile>(&layout);
  text->setDestRectDirect(rectT<double>(50, 60, 1, 1));
  text->putFile(url("data.txt"), false, nullptr);
  EXPECT_TRUE(text->image().isNull());
  EXPECT_TRUE(text->destRect().sameAs(rectT<double>(50, 60, 6 * 8 + 36, 16 + 2)));
  EXPECT_EQ(text->textForPlacard(), "data.txt");
  EXPECT_FALSE(text->keepShapeInDrag());
}

TEST_F(FileElementTest, AliasKeepsNoPackageFile) {
  writeFile("ref.txt", "referenced");
  LayoutController layout;
  auto e = std::make_shared<LayoutElementFile>(&layout);
  e->putFile(url("ref.txt"), true, nullptr);
  EXPECT_TRUE(e->isAlias());
  EXPECT_TRUE(e->isPlacardItalic());
  EXPECT_TRUE(e->urlInFilePackage().isEmpty());
  EXPECT_EQ(e->url(), url("ref.txt"));
}

TEST_F(FileElementTest, AWebArchiveDroppedAsAnAliasIsStillCopiedAndFramed200By300) {
  writeFile("page.webarchive", "bplist00 archived page");
  LayoutController layout;
  for (const bool asAlias : {false, true}) {
    SCOPED_TRACE(asAlias ? "alias" : "copy");
    auto e = std::make_shared<LayoutElementFile>(&layout);
    e->setDestRectDirect(rectT<double>(30, 40, 5, 5));
    bool ready = false;
    e->putFile(url("page.webarchive"), asAlias, [&](bool ok) { ready = ok; });
    EXPECT_TRUE(ready);
    EXPECT_TRUE(e->isWebarchive());
    EXPECT_FALSE(e->isAlias());
    EXPECT_TRUE(QFile::exists(e->urlInFilePackage().toLocalFile()));
    EXPECT_TRUE(e->destRect().sameAs(rectT<double>(30, 40, 200, 300)));
  }
}

TEST_F(FileElementTest, WebPagesWithoutAWebEngineAddNothing) {
  LayoutController layout;
  auto e = std::make_shared<LayoutElementFile>(&layout);
  bool result = true;
  e->putFile(QUrl("https://example.org/"), false, [&](bool ok) { result = ok; });
  EXPECT_FALSE(result);
}

TEST_F(FileElementTest, PictureIsConvertedByTheDrawingLayer) {
  layoutPlatformHooks().jpegData = [](const LayoutPicture& p, double q) {
    return QByteArray("\xFF\xD8\xFF jpeg of ") + p.data + QByteArray::number(q);
  };
  layoutPlatformHooks().pdfData = [](const LayoutPicture& p) { return QByteArray("%PDF of ") + p.data; };
  const LayoutPicture png{QByteArray("\x89PNG\r\n\x1a\nrest", 12), {10, 10}};
  LayoutController layout;
  auto j = layout.addImage(png, nullptr, nullptr, false, QUrl(), 0, QString(), true);
  auto p = layout.addImage(png, nullptr, nullptr, false, QUrl(), 0, QString(), false);
  EXPECT_EQ(j->filenameInPackage(), "image.jpeg");
  EXPECT_EQ(p->filenameInPackage(), "image.pdf");
  EXPECT_TRUE(j->image().isNull()) << "the picture lives in its file";
  QFile jf(j->urlInFilePackage().toLocalFile());
  ASSERT_TRUE(jf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(jf.readAll().endsWith("0.7"));
  QFile pf(p->urlInFilePackage().toLocalFile());
  ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pf.readAll().startsWith("%PDF of "));
}

TEST_F(FileElementTest, WithoutConverterThePictureKeepsItsFormat) {
  layoutPlatformHooks() = LayoutPlatformHooks();
  const LayoutPicture png{QByteArray("\x89PNG\r\n\x1a\nrest", 12), {10, 10}};
  LayoutController layout;
  auto e = layout.addImage(png, nullptr, false);
  EXPECT_EQ(e->filenameInPackage(), "image.png");
  EXPECT_EQ(e->loadImageIfNecessary().data, png.data);
}

TEST_F(FileElementTest, ExportCopiesThePackageFile) {
  LayoutController layout;
  const LayoutPicture pdf{QByteArray("%PDF-1.4 export me"), {10, 10}};
  auto e = layout.addImage(pdf, nullptr, false);
  EXPECT_TRUE(e->exportToFileAvail());
  EXPECT_EQ(e->defaultExportPathExtension(), "pdf");
  ASSERT_EQ(e->exportToFile(url("out.pdf")), 0);
  QFile f(path("out.pdf"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), pdf.data);
}

TEST_F(FileElementTest, OldRecordWhoseWrapperCountRunsPastTheEndReadsNoWrapper) {
  // Found by the corruption test: a class part of version 1.9 claiming more wrapper bytes than
  // the record holds must not be copied from beyond the record.
  LayoutController layout;
  LayoutElementImage img(&layout);
  FlattenData imagePart;
  img.flattenRest(imagePart);
  FlattenData fd;
  fd.add(imagePart.payload());
  fd.addFloat32(1.9f);
  fd.addInt32(0);           // compression type
  fd.addInt32(0x40000000);  // wrapper length far past the end
  fd.add(QByteArray(16, 'w'));
  const QByteArray p = fd.payload();
  const QByteArray exact(p.constData(), p.size());
  LayoutElementFile e(&layout);
  LayoutRecordCursor c(exact.constData(), size_t(exact.size()));
  e.deflattenRest(c, nullptr);
  EXPECT_TRUE(c.overrun());
  EXPECT_TRUE(e.wrapArchive().isEmpty());
}

namespace {

// A file wrapper's keyed archive as old layouts stored it: the wrapper's preferred name and
// its contents.
QByteArray oldWrapperArchive(const QString& name, const QByteArray& contents) {
  return keyedArchive(QVariantMap{{"$classname", QString("NSFileWrapper")},
                                  {"$classes", QStringList{"NSFileWrapper", "NSObject"}},
                                  {"NSFileWrapperPreferredFilename", name},
                                  {"NSFileWrapperContents", contents}});
}

// The wrap-archive data of compression type 1: int64 uncompressed length, then the
// "newformat" code words of the archive (padded to an even count for the coder).
QByteArray compressedWrapArchive(const QByteArray& archive) {
  QByteArray even = archive;
  if (even.size() & 1) even.append('\0');
  std::vector<uint16_t> words;
  EXPECT_EQ(layoutfmt::encodeNewFormatBlock(reinterpret_cast<const uint8_t*>(even.constData()), size_t(even.size()),
                                            &words),
            0);
  FlattenData fd;
  fd.addInt64(archive.size());
  for (uint16_t w : words) {
    fd.addUInt8(uint8_t(w & 0xff));
    fd.addUInt8(uint8_t(w >> 8));
  }
  return fd.payload();
}

// A file element record part of class version 1.9: the image element's part, then the
// compression type, the length n and the n bytes of the outer keyed archive.
QByteArray oldFileRecordPart(LayoutController* layout, int32_t compressionType, const QByteArray& outer) {
  LayoutElementImage img(layout);
  FlattenData imagePart;
  img.flattenRest(imagePart);
  FlattenData fd;
  fd.add(imagePart.payload());
  fd.addFloat32(1.9f);
  fd.addInt32(compressionType);
  fd.addInt32(int32_t(outer.size()));
  fd.add(outer);
  return fd.payload();
}

}  // namespace

// Old layouts keep the embedded file as a keyed archive of the wrap-archive data; that outer
// layer was taken as the wrap archive itself, so the file never came back into the package.
TEST_F(FileElementTest, OldRecordsOuterArchiveIsUnwrappedAndItsFileRestored) {
  QByteArray contents;
  for (int i = 0; i < 3001; ++i) contents.append(char((i * 7 + i / 50) & 0xff));
  const QByteArray archive = oldWrapperArchive(QStringLiteral("trace.dta"), contents);
  ASSERT_FALSE(archive.isEmpty());
  for (int32_t type : {0, 1}) {
    SCOPED_TRACE(type);
    LayoutController layout;
    const QByteArray wrap = type == 1 ? compressedWrapArchive(archive) : archive;
    const QByteArray part = oldFileRecordPart(&layout, type, keyedArchive(QVariant(wrap)));
    LayoutElementFile e(&layout);
    LayoutRecordCursor c(part.constData(), size_t(part.size()));
    ASSERT_EQ(e.deflattenRest(c, nullptr), 0);
    EXPECT_TRUE(c.atEnd());
    EXPECT_EQ(e.compressionType(), type);
    EXPECT_TRUE(e.wrapArchive().isEmpty()) << "cleared once written into the package";
    EXPECT_EQ(e.filenameInPackage(), "trace.dta");
    EXPECT_EQ(e.originalFilename(), "trace.dta");
    EXPECT_FALSE(e.isAlias());
    QFile f(e.urlInFilePackage().toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), contents);
  }
}

namespace {

// The class part of an element that names "a.pdf", kept in the package as "a 1.pdf", a picture;
// `imagePartSize` gets the length of the image element's part it starts with.
QByteArray namedPictureRecord(LayoutController& layout, qsizetype* imagePartSize = nullptr) {
  LayoutElementFile e(&layout);
  e.setOriginalFilename(QStringLiteral("a.pdf"));
  e.setFilenameInPackage(QStringLiteral("a 1.pdf"));
  e.setFileHoldsImage(true);
  if (imagePartSize) {
    FlattenData imagePart;
    e.LayoutElementImage::flattenRest(imagePart);
    *imagePartSize = imagePart.payload().size();
  }
  FlattenData fd;
  e.flattenRest(fd);
  return fd.payload();
}

}  // namespace

TEST_F(FileElementTest, CurrentRecordsStillReadTheirNames) {
  LayoutController layout;
  const QByteArray p = namedPictureRecord(layout);
  LayoutElementFile back(&layout);
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  ASSERT_EQ(back.deflattenRest(c, nullptr), 0);
  EXPECT_TRUE(c.atEnd());
  EXPECT_EQ(back.originalFilename(), "a.pdf");
  EXPECT_EQ(back.filenameInPackage(), "a 1.pdf");
  EXPECT_TRUE(back.fileHoldsImage());
  EXPECT_TRUE(back.wrapArchive().isEmpty());
}

TEST_F(FileElementTest, RecordsOfVersion2CarryNoPictureWord) {
  // A record of version 2.0 ends with the package name: the word after it belongs to what
  // follows, and the picture is learnt again when the element is drawn.
  LayoutController layout;
  qsizetype at = 0;
  QByteArray p = namedPictureRecord(layout, &at);
  float version = 0;
  std::memcpy(&version, p.constData() + at, 4);
  ASSERT_FLOAT_EQ(version, 2.1f);
  version = 2.0f;
  std::memcpy(p.data() + at, &version, 4);
  LayoutElementFile back(&layout);
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  ASSERT_EQ(back.deflattenRest(c, nullptr), 0);
  EXPECT_EQ(back.originalFilename(), "a.pdf");
  EXPECT_EQ(back.filenameInPackage(), "a 1.pdf");
  EXPECT_FALSE(back.fileHoldsImage());
  EXPECT_EQ(c.remaining(), 4u);
}

TEST_F(FileElementTest, DamagedOldWrapArchivesRestoreNothingAndReadOn) {
  const QByteArray archive = oldWrapperArchive(QStringLiteral("x.bin"), QByteArray(600, 'q'));
  FlattenData hugeLength;  // a stored length of 2^31 over four code words
  hugeLength.addInt64(int64_t(1) << 31);
  hugeLength.addInt64(0);
  struct Case {
    const char* what;
    int32_t type;
    QByteArray outer;
  } cases[] = {
      {"the wrapper archive without its outer layer", 0, archive},
      {"an outer archive of a string", 0, keyedArchive(QVariant(QStringLiteral("not data")))},
      {"bytes that are no archive", 0, QByteArray(40, 'z')},
      {"a compressed archive shorter than its length word", 1, keyedArchive(QVariant(QByteArray("\x01\x02\x03", 3)))},
      {"a compressed length far beyond its words", 1, keyedArchive(QVariant(hugeLength.payload()))},
      {"an uncompressed archive marked compressed", 1, keyedArchive(QVariant(archive))},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LayoutController layout;
    const QByteArray part = oldFileRecordPart(&layout, k.type, k.outer);
    LayoutElementFile e(&layout);
    LayoutRecordCursor c(part.constData(), size_t(part.size()));
    EXPECT_EQ(e.deflattenRest(c, nullptr), 0);
    EXPECT_TRUE(c.atEnd());
    EXPECT_TRUE(e.filenameInPackage().isEmpty());
    EXPECT_TRUE(QDir(e.packageFolder().toLocalFile()).entryList(QDir::Files).isEmpty());
  }
}

TEST_F(FileElementTest, StoredPackageNameWithAPathReachesNothingOutsideThePackage) {
  // A "parameters" stream may name any string as the package file; "../x" used to let the
  // element's writes and its removal reach the folder above the package.
  LayoutController layout;
  auto e = std::make_shared<LayoutElementFile>(&layout);
  const QString folder = e->packageFolder().toLocalFile();
  ASSERT_FALSE(folder.isEmpty());
  const QString victimName = QStringLiteral("qv-victim-%1.txt").arg(QCoreApplication::applicationPid());
  const QString victim = QDir(folder).filePath(QStringLiteral("../") + victimName);
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  for (const char* bad : {"..", ".", "a/b", "..\\x"}) {
    e->setFilenameInPackage(QString::fromLatin1(bad));
    EXPECT_TRUE(e->urlInFilePackage().isEmpty()) << bad;
  }
  e->setFilenameInPackage(QStringLiteral("../") + victimName);
  EXPECT_TRUE(e->urlInFilePackage().isEmpty());
  // Nor is the outside file read through it: an export finds no package file.
  EXPECT_NE(e->exportToFile(url("out.txt")), 0);
  EXPECT_FALSE(QFile::exists(path("out.txt")));
  e->setDeleteFileOnDeallocFlag(true);
  e.reset();
  QFile f(victim);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "keep me");
  f.remove();
}

// A removed element that outlived its layout deleted its file by name in the temporary folder
// the layout had given up; by then another document had taken the folder's number and put its
// own picture there under the same name, which then drew as a missing file.
TEST_F(FileElementTest, RemovedElementOutlivingItsLayoutLeavesTheNextOwnersFile) {
  std::shared_ptr<LayoutElementFile> stale;
  QString folder;
  {
    LayoutController first;
    stale = std::make_shared<LayoutElementFile>(&first);
    ASSERT_EQ(stale->putDataToFilePackage("first picture", QStringLiteral("image.pdf")), 0);
    stale->setDeleteFileOnDeallocFlag(true);  // as removing it from the layout does
    folder = first.tempFolder().toLocalFile();
  }
  EXPECT_FALSE(QDir(folder).exists()) << "the layout removed its folder";
  // The next document takes the freed number and its first picture gets the same name.
  LayoutController second;
  auto fresh = std::make_shared<LayoutElementFile>(&second);
  ASSERT_EQ(fresh->packageFolder().toLocalFile(), folder);
  ASSERT_EQ(fresh->putDataToFilePackage("second picture", QStringLiteral("image.pdf")), 0);
  ASSERT_EQ(fresh->filenameInPackage(), "image.pdf");
  stale.reset();
  QFile f(QDir(folder).filePath("image.pdf"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "second picture");

  // While its layout still holds the folder, a removed element's file goes with the element.
  auto removed = std::make_shared<LayoutElementFile>(&second);
  ASSERT_EQ(removed->putDataToFilePackage("removed", QStringLiteral("gone.txt")), 0);
  const QString gone = QDir(folder).filePath(removed->filenameInPackage());
  ASSERT_TRUE(QFile::exists(gone));
  removed->setDeleteFileOnDeallocFlag(true);
  removed.reset();
  EXPECT_FALSE(QFile::exists(gone));
}

TEST_F(FileElementTest, NameGivenWithAPathKeepsOnlyItsLastComponent) {
  LayoutController layout;
  auto e = std::make_shared<LayoutElementFile>(&layout);
  ASSERT_EQ(e->putDataToFilePackage("data", QStringLiteral("../../escaped.txt")), 0);
  EXPECT_EQ(e->filenameInPackage(), "escaped.txt");
  const QString folder = layout.tempFolder().toLocalFile();
  EXPECT_TRUE(QFile::exists(QDir(folder).filePath("escaped.txt")));
  EXPECT_FALSE(QFile::exists(QDir(folder).filePath("../escaped.txt")));
  ASSERT_EQ(e->putDataToFilePackage("data", QStringLiteral("..")), 0);
  EXPECT_EQ(e->filenameInPackage(), "file");
}

TEST_F(FileElementTest, DoubleClickOpensAsDocumentElseHandsOnlyDataFilesToTheDesktop) {
  const LayoutOpenHooks kept = layoutOpenHooks();
  std::vector<QUrl> documents, desktop;
  statusT documentStatus = 266;
  layoutOpenHooks().openDocument = [&](const QUrl& u, int64_t, const QVariantMap&) {
    documents.push_back(u);
    return documentStatus;
  };
  layoutOpenHooks().openWithDesktop = [&](const QUrl& u) {
    desktop.push_back(u);
    return true;
  };
  writeFile("notes.txt", "plain notes");
  writeFile("run.sh", "#!/bin/sh\necho hi\n");
  writeFile("launcher.DESKTOP", "[Desktop Entry]\nExec=xterm\n");
  writeFile("tool", "\x7f" "ELF rest");
  LayoutController layout;
  struct Case {
    const char* name;
    bool toDesktop;
  };
  for (const Case c : {Case{"notes.txt", true}, Case{"run.sh", false}, Case{"launcher.DESKTOP", false},
                       Case{"tool", false}}) {
    documents.clear();
    desktop.clear();
    auto e = std::make_shared<LayoutElementFile>(&layout);
    e->putFile(url(c.name), true, nullptr);
    EXPECT_TRUE(e->handleDoubleClick());
    ASSERT_FALSE(documents.empty()) << c.name << ": the program is asked first";
    EXPECT_EQ(desktop.size(), c.toDesktop ? 1u : 0u) << c.name;
  }
  // An executable bit alone keeps a file away from the desktop too.
  QFile::setPermissions(path("notes.txt"), QFile::permissions(path("notes.txt")) | QFileDevice::ExeOwner);
  desktop.clear();
  auto e = std::make_shared<LayoutElementFile>(&layout);
  e->putFile(url("notes.txt"), true, nullptr);
  e->handleDoubleClick();
  EXPECT_TRUE(desktop.empty());
  // What the program opens does not reach the desktop.
  documentStatus = 0;
  writeFile("other.txt", "x");
  auto o = std::make_shared<LayoutElementFile>(&layout);
  o->putFile(url("other.txt"), true, nullptr);
  o->handleDoubleClick();
  EXPECT_TRUE(desktop.empty());
  // Web pages go to the browser.
  auto w = std::make_shared<LayoutElementFile>(&layout);
  w->setUrl(QUrl("https://example.org/page"));
  w->handleDoubleClick();
  ASSERT_EQ(desktop.size(), 1u);
  EXPECT_EQ(desktop[0], QUrl("https://example.org/page"));
  layoutOpenHooks() = kept;
}
