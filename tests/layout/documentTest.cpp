// Layout packages: the "parameters" stream written and read back, the older generations, damaged
// streams, and the package folder's files.

#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"
#include "tests/support/damagedInputs.h"
#include "tests/layout/layoutTestSupport.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <random>
#include <cstring>

#include <sys/xattr.h>

using namespace layouttest;

namespace {

const LayoutPicture kPdf{QByteArray("%PDF-1.4\n% a small figure\n") + QByteArray(300, 'p'), {400, 300}};

QByteArray readDocumentFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeDocumentFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// A header of the given version; the rest of its fields as the arguments say.
QByteArray header(int32_t version, int32_t zoomPercent, rectT<float> frame, bool notebook, int32_t count) {
  FlattenData h(0, 128);
  h.addInt32(version);
  h.addInt32(566);
  h.addInt32(813);
  h.addFloat32(72);
  h.addFloat32(72);
  h.addInt32(zoomPercent);
  h.addFloat32(frame.o.x);
  h.addFloat32(frame.o.y);
  h.addFloat32(frame.s.x);
  h.addFloat32(frame.s.y);
  h.addInt32(notebook ? 1 : 0);
  h.addInt32(count);
  h.add(QByteArray(52, '\0'));
  return h.payload();
}

// A record of the oldest form: two corners, the automatic flag (on), the font size, then a
// QuickDraw picture or, without one, a text field.
QByteArray versionOneLayoutRecord(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t fontSize,
                                  const QByteArray& pict, const QByteArray& text) {
  FlattenData r(0);
  r.addInt32(0);  // length, patched below
  r.addInt32(x1);
  r.addInt32(y1);
  r.addInt32(x2);
  r.addInt32(y2);
  r.addInt32(1);
  r.addInt32(fontSize);
  r.add(QByteArray(56, '\0'));
  r.addUInt32(uint32_t(pict.size()));
  r.add(pict);
  if (pict.isEmpty()) {
    r.addInt32(int32_t(text.size() + 4));
    r.add(text);
  }
  QByteArray b = r.payload();
  const int32_t n = int32_t(b.size());
  for (int i = 0; i < 4; ++i) b[i] = char(uint8_t(n >> (8 * i)));
  return b;
}

QByteArray documentRecordOf(LayoutElement& e) {
  FlattenData fd;
  e.flatten(fd);
  return fd.payload();
}

class DocumentTest : public LayoutTest {
 protected:
  // A layout with a picture, a group of a text and a line, and a drawing; saved at `name`.
  void buildSample(LayoutController& layout) {
    layout.addImage(kPdf, nullptr, nullptr, true, QUrl::fromLocalFile("/data/exp1.dts"), 1024, QString("A0001"), false);
    auto text = layout.addText(QString("Figure 1: responses"), QByteArray(), vec2<double>(40, 500), nullptr);
    auto line = layout.addRightArrowAt(vec2<double>(40, 540));
    layout.addGroup({text, line});
    auto box = layout.addBoxAt(vec2<double>(300, 600));
    box->setRotationDeg(15);
    box->setAdditionalData(QVariantMap{{"note", QString("drawn by hand")}});
  }

  LayoutController* loadFrom(LayoutController& layout, const QString& name, bool keepShape = false) {
    EXPECT_EQ(layout.load(url(name), keepShape), 0);
    EXPECT_TRUE(layout.waitUntilLoaded(30));
    return &layout;
  }
};

}  // namespace

TEST_F(DocumentTest, HeaderAndFramingBytes) {
  LayoutController layout;
  RecordingView view;
  layout.setView(&view);
  buildSample(layout);
  layout.setZoom(1.5);
  ASSERT_EQ(layout.save(url("fig.layout"), false, false), 0);
  const QByteArray p = readDocumentFile(path("fig.layout/parameters"));
  ASSERT_GE(p.size(), 112);
  EXPECT_EQ(i32(p, 0), 5);
  EXPECT_EQ(i32(p, 4), 566);
  EXPECT_EQ(i32(p, 8), 813);
  EXPECT_EQ(f32(p, 12), 72.0f);
  EXPECT_EQ(f32(p, 16), 72.0f);
  EXPECT_EQ(i32(p, 20), 150);
  EXPECT_EQ(f32(p, 24), 10.0f);
  EXPECT_EQ(f32(p, 28), 20.0f);
  EXPECT_EQ(f32(p, 32), 600.0f);
  EXPECT_EQ(f32(p, 36), 700.0f);
  EXPECT_EQ(i32(p, 40), 0);
  EXPECT_EQ(i32(p, 44), 3);
  EXPECT_EQ(p.mid(48, 52), QByteArray(52, '\0'));
  // Framed records: L, 1501, L - 8, then the record; exactly three of them fill the file.
  qsizetype at = 100;
  for (int i = 0; i < 3; ++i) {
    const int32_t L = i32(p, at);
    EXPECT_EQ(i32(p, at + 4), 1501);
    EXPECT_EQ(i32(p, at + 8), L - 8);
    EXPECT_EQ(f32(p, at + 16), 2.2f);
    at += 4 + L;
  }
  EXPECT_EQ(at, p.size());
  EXPECT_EQ(i32(p, 112) & 0xFFFF, 1512) << "pictures of other windows are file elements";
  layout.setView(nullptr);
}

TEST_F(DocumentTest, SaveLoadRoundTripKeepsEveryElement) {
  LayoutController layout;
  buildSample(layout);
  ASSERT_EQ(layout.save(url("fig.layout"), false, false), 0);
  EXPECT_FALSE(layout.isDirty());
  EXPECT_TRUE(layout.isFileValid());
  EXPECT_TRUE(QFile::exists(path("fig.layout/image.pdf")));
  EXPECT_EQ(readDocumentFile(path("fig.layout/image.pdf")), kPdf.data);

  LayoutController back;
  loadFrom(back, "fig.layout");
  EXPECT_FALSE(back.loading());
  EXPECT_FALSE(back.isDirty());
  EXPECT_TRUE(back.isFileValid());
  ASSERT_EQ(back.elements().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(back.elements()[i]->destRect().sameAs(layout.elements()[i]->destRect())) << i;
    EXPECT_EQ(back.elements()[i]->writtenTime(), layout.elements()[i]->writtenTime());
    EXPECT_EQ(back.elements()[i]->autoPosition(), layout.elements()[i]->autoPosition());
  }
  auto file = std::dynamic_pointer_cast<LayoutElementFile>(back.elements()[0]);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filenameInPackage(), "image.pdf");
  EXPECT_EQ(file->dataID(), "A0001");
  EXPECT_EQ(file->fpos(), 1024);
  EXPECT_EQ(file->url(), QUrl::fromLocalFile("/data/exp1.dts"));
  EXPECT_EQ(file->loadImageIfNecessary().data, kPdf.data);
  auto group = std::dynamic_pointer_cast<LayoutElementGroup>(back.elements()[1]);
  ASSERT_TRUE(group);
  ASSERT_EQ(group->member().size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<LayoutElementText>(group->member()[0])->plainText(), "Figure 1: responses");
  auto line = std::dynamic_pointer_cast<LayoutElementLine>(group->member()[1]);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->arrowAtEnd());
  EXPECT_FALSE(line->arrowAtStart());
  auto box = std::dynamic_pointer_cast<LayoutElementDraw>(back.elements()[2]);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->rotationDeg(), 15);
  EXPECT_EQ(box->additionalData().value("note").toString(), "drawn by hand");
}

TEST_F(DocumentTest, SavingWhatWasReadGivesTheSameBytes) {
  LayoutController layout;
  buildSample(layout);
  ASSERT_EQ(layout.save(url("a.layout"), false, false), 0);
  LayoutController back;
  loadFrom(back, "a.layout");
  ASSERT_EQ(back.save(url("b.layout"), false, false), 0);
  EXPECT_EQ(readDocumentFile(path("b.layout/parameters")), readDocumentFile(path("a.layout/parameters")));
  EXPECT_EQ(readDocumentFile(path("b.layout/image.pdf")), kPdf.data);
}

TEST_F(DocumentTest, HeaderCountDecidesHowManyRecordsAreRead) {
  LayoutController layout;
  for (int i = 0; i < 4; ++i) layout.addBoxAt(vec2<double>(100 + 10 * i, 100));
  ASSERT_EQ(layout.save(url("four.layout"), false, false), 0);
  QByteArray p = readDocumentFile(path("four.layout/parameters"));
  p[44] = 3;
  writeDocumentFile(path("four.layout/parameters"), p);
  LayoutController back;
  loadFrom(back, "four.layout");
  EXPECT_EQ(back.elements().size(), 3u);
}

TEST_F(DocumentTest, UnknownFramedRecordIsSkippedWithTheMessage) {
  LayoutController layout;
  for (int i = 0; i < 3; ++i) layout.addBoxAt(vec2<double>(100 + 10 * i, 100));
  ASSERT_EQ(layout.save(url("x.layout"), false, false), 0);
  QByteArray p = readDocumentFile(path("x.layout/parameters"));
  const qsizetype second = 100 + 4 + i32(p, 100);
  p[second + 12] = char(0xE0);  // tag 1600 -> 1504
  p[second + 13] = char(0x05);
  writeDocumentFile(path("x.layout/parameters"), p);
  errorMessageText(QString());
  LayoutController back;
  loadFrom(back, "x.layout");
  EXPECT_EQ(back.elements().size(), 2u);
  EXPECT_EQ(currentErrorText(), "Layout format version too new!");
}

TEST_F(DocumentTest, LabNotebookRecordsAreRefusedInAPlainLayout) {
  LayoutController layout;
  layout.addBoxAt(vec2<double>(100, 100));
  layout.setIsDizirez(true);
  const QByteArray notebookRecord = documentRecordOf(*layout.elements()[0]);
  layout.setIsDizirez(false);
  FlattenData fd(0);
  fd.add(header(5, 100, {}, false, 1));
  fd.addInt32(int32_t(notebookRecord.size() + 8));
  fd.addUInt32(1501);
  fd.addUInt32(uint32_t(notebookRecord.size()));
  fd.add(notebookRecord);
  writeDocumentFile(path("mixed"), fd.payload());
  LayoutController back;
  loadFrom(back, "mixed");
  EXPECT_TRUE(back.elements().empty());
}

TEST_F(DocumentTest, DamagedStreamsNeverCrashAndKeepWhatWasRead) {
  LayoutController layout;
  buildSample(layout);
  ASSERT_EQ(layout.save(url("d.layout"), false, false), 0);
  const QByteArray full = readDocumentFile(path("d.layout/parameters"));
  const qsizetype first = 100 + 4 + i32(full, 100);
  struct Case {
    qsizetype length;
    statusT status;
    size_t elements;
  };
  const Case cases[] = {{0, 260, 0},         {50, 260, 0},          {99, 260, 0},          {100, 0, 0},
                        {103, 0, 0},         {first - 1, 0, 0},     {first, 0, 1},         {first + 7, 0, 1},
                        {full.size() - 1, 0, 2}};
  for (const Case& c : cases) {
    writeDocumentFile(path("cut"), full.left(c.length));
    LayoutController back;
    EXPECT_EQ(back.load(url("cut"), true), c.status) << c.length;
    EXPECT_TRUE(back.waitUntilLoaded(30));
    EXPECT_EQ(back.elements().size(), c.elements) << c.length;
  }
  // Garbage inside a record: a record that runs past its frame yields nothing, the rest reads.
  QByteArray bad = full;
  bad[100 + 4 + 8 + 8 + 3] = char(0x7F);  // the first record's rectangle item claims a huge length
  writeDocumentFile(path("bad"), bad);
  LayoutController back;
  EXPECT_EQ(back.load(url("bad"), true), 0);
  EXPECT_TRUE(back.waitUntilLoaded(30));
  EXPECT_EQ(back.elements().size(), 2u);
}

TEST_F(DocumentTest, PictureArchiveWithNulStringReadsAsNoPicture) {
  // An image element whose archived picture holds a string with U+0000: the plist library
  // would stop the program on it, so the item reads as nothing and the stream ends normally.
  LayoutController back;
  const QUrl stream = QUrl::fromLocalFile(QString::fromStdString(damaged::path("layout-1.bin")));
  const statusT st = LayoutController::readLayoutDocument(&back, stream, true);
  EXPECT_TRUE(back.waitUntilLoaded(30));
  EXPECT_EQ(st, 0);
  for (const LayoutElementRef& e : back.elements()) {
    if (auto* img = dynamic_cast<LayoutElementImage*>(e.get())) {
      EXPECT_TRUE(img->image().isNull());
    }
  }
}

TEST_F(DocumentTest, HugeRecordLengthEndsTheReadQuietly) {
  FlattenData fd(0);
  fd.add(header(5, 100, {}, false, 1000000));
  fd.addInt32(0x7FFFFFF0);  // far more than the file holds
  fd.add(QByteArray(40, 'x'));
  writeDocumentFile(path("huge"), fd.payload());
  LayoutController back;
  EXPECT_EQ(back.load(url("huge"), true), 0);
  EXPECT_TRUE(back.waitUntilLoaded(30));
  EXPECT_TRUE(back.elements().empty());
  EXPECT_FALSE(back.loading());
}

TEST_F(DocumentTest, VersionZeroIsTooNew) {
  writeDocumentFile(path("zero"), header(0, 100, {}, false, 0));
  LayoutController back;
  EXPECT_EQ(back.load(url("zero"), false), 266);
  EXPECT_EQ(currentErrorText(), "Layout format version too new!");
  EXPECT_EQ(back.load(url("missing"), false), -43);
}

TEST_F(DocumentTest, VersionThreeBlockAppliesItsHeader) {
  LayoutController src;
  src.setIsDizirez(true);
  auto a = src.addBoxAt(vec2<double>(100, 100));
  auto b = src.addText(QString("notebook entry"), QByteArray(), vec2<double>(50, 300), nullptr);
  FlattenData block(0);
  block.add(QByteArray(8, '\0'));
  block.addInt32(2);
  block.add(documentRecordOf(*a));
  block.add(documentRecordOf(*b));
  FlattenData fd(0);
  fd.add(header(3, 150, {5, 6, 700, 800}, true, 0));
  fd.addInt32(int32_t(block.payloadLength()));
  fd.add(block.payload());
  writeDocumentFile(path("v3"), fd.payload());

  for (bool keep : {true, false}) {
    LayoutController back;
    RecordingView view;
    back.setView(&view);
    ASSERT_EQ(back.load(url("v3"), keep), 0);
    EXPECT_FALSE(back.loading()) << "older versions are read at once";
    EXPECT_EQ(back.elements().size(), 2u);
    EXPECT_DOUBLE_EQ(back.zoom(), 1.5);
    EXPECT_TRUE(back.isDizirez());
    EXPECT_FALSE(back.isDirty());
    EXPECT_TRUE(view.window.sameAs(keep ? rectT<double>(10, 20, 600, 700) : rectT<double>(5, 6, 700, 800)));
    back.setView(nullptr);
  }
}

TEST_F(DocumentTest, VersionTwoStopsAtARecordThatYieldsNothing) {
  LayoutController src;
  auto a = src.addBoxAt(vec2<double>(100, 100));
  QByteArray unknown = documentRecordOf(*a);
  unknown[0] = char(0xE0);  // 1600 -> 1504
  unknown[1] = char(0x05);
  FlattenData block(0);
  block.add(QByteArray(8, '\0'));
  block.addInt32(3);
  block.add(documentRecordOf(*a));
  block.add(unknown);
  block.add(documentRecordOf(*a));
  FlattenData fd(0);
  fd.add(header(2, 0, {}, false, 0));
  fd.addInt32(int32_t(block.payloadLength()));
  fd.add(block.payload());
  writeDocumentFile(path("v2"), fd.payload());
  LayoutController back;
  EXPECT_EQ(back.load(url("v2"), false), 256);
  EXPECT_EQ(back.elements().size(), 1u) << "what was read before stays";
  EXPECT_DOUBLE_EQ(back.zoom(), 1.0) << "version 2 uses no header field";
}

TEST_F(DocumentTest, VersionOneRecords) {
  auto record = [](int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QByteArray& pict, const QByteArray& text) {
    return versionOneLayoutRecord(x1, y1, x2, y2, 12, pict, text);
  };
  QByteArray pict(20, '\0');
  pict[7] = 100;  // frame bottom 100, right 200
  pict[8] = 0;
  pict[9] = char(200);
  FlattenData fd(0);
  fd.add(header(1, 0, {}, false, 0));
  fd.add(record(1000, 2000, 500, 1000, QByteArray(), QByteArray("Old caption\0junk", 16)));
  fd.add(record(0, 0, 100, 100, QByteArray(), QByteArray()));  // field of 4 bytes: no text
  fd.add(record(0, 0, 800, 400, pict, QByteArray()));
  writeDocumentFile(path("v1"), fd.payload());
  LayoutController back;
  ASSERT_EQ(back.load(url("v1"), false), 0);
  ASSERT_EQ(back.elements().size(), 3u);
  auto caption = std::dynamic_pointer_cast<LayoutElementText>(back.elements()[0]);
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->plainText(), "Old caption");
  EXPECT_TRUE(caption->destRect().sameAs(rectT<double>(60, 120, 60, 120)));
  auto empty = std::dynamic_pointer_cast<LayoutElementText>(back.elements()[1]);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->textArchive().isEmpty());
  auto picture = std::dynamic_pointer_cast<LayoutElementImage>(back.elements()[2]);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image().data, pict);
  EXPECT_EQ(picture->image().size, (vec2<double>(200, 100)));
}

TEST_F(DocumentTest, VersionOneTextLostItsFontSize) {
  // The oldest texts are shown in the system font of the size their record gives; a size no
  // archived font can hold leaves the default font.
  struct Case {
    int32_t fontSize;
    bool fontSet;
  };
  const Case cases[] = {{9, true}, {24, true}, {0, false}, {-3, false}, {100000, false}};
  FlattenData fd(0);
  fd.add(header(1, 0, {}, false, 0));
  for (const Case& c : cases)
    fd.add(versionOneLayoutRecord(0, 0, 1000, 200, c.fontSize, QByteArray(), QByteArray("Stimulus 40 Hz\0", 15)));
  writeDocumentFile(path("v1fonts"), fd.payload());
  LayoutController back;
  ASSERT_EQ(back.load(url("v1fonts"), false), 0);
  ASSERT_EQ(back.elements().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto text = std::dynamic_pointer_cast<LayoutElementText>(back.elements()[i]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->plainText(), "Stimulus 40 Hz");
    QString name;
    double size = 0;
    EXPECT_EQ(text->textFont(&name, &size), cases[i].fontSet) << cases[i].fontSize;
    if (!cases[i].fontSet) continue;
    EXPECT_EQ(name, QString::fromLatin1(LayoutElementText::kSystemFontName));
    EXPECT_EQ(size, double(cases[i].fontSize));
  }
  // The size survives a save in the current form.
  ASSERT_EQ(back.save(url("v1fonts.layout"), false, false), 0);
  LayoutController again;
  loadFrom(again, "v1fonts.layout");
  ASSERT_EQ(again.elements().size(), std::size(cases));
  QString name;
  double size = 0;
  ASSERT_TRUE(std::dynamic_pointer_cast<LayoutElementText>(again.elements()[1])->textFont(&name, &size));
  EXPECT_EQ(size, 24.0);
}

TEST_F(DocumentTest, BackgroundReadHandsElementsOverOneByOne) {
  LayoutController layout;
  for (int i = 0; i < 1000; ++i) {
    auto g = std::make_shared<LayoutElementGroup>(&layout);
    g->setDestRectDirect(rectT<double>(i, i, 10, 10));
    layout.addElement(g, false, false, false);
  }
  ASSERT_EQ(layout.save(url("big.layout"), false, false), 0);
  LayoutController back;
  ASSERT_EQ(back.load(url("big.layout"), false), 0);
  EXPECT_TRUE(back.loading() || back.elements().size() == 1000u);
  EXPECT_TRUE(back.waitUntilLoaded(60));
  EXPECT_FALSE(back.loading());
  EXPECT_FALSE(back.isDirty());
  ASSERT_EQ(back.elements().size(), 1000u);
  for (int i = 0; i < 1000; i += 111) EXPECT_EQ(back.elements()[size_t(i)]->destRect().o.x, i) << "file order";
}

TEST_F(DocumentTest, PackageKeepsOnlyTheFilesElementsName) {
  LayoutController layout;
  auto img = layout.addImage(kPdf, nullptr, false);
  auto nested = layout.addImage(kPdf, nullptr, false);
  layout.addGroup({nested});
  ASSERT_EQ(layout.save(url("p.layout"), false, false), 0);
  EXPECT_EQ(img->filenameInPackage(), "image.pdf");
  EXPECT_EQ(nested->filenameInPackage(), "image 1.pdf");
  writeDocumentFile(path("p.layout/stray.txt"), "left over");
  // Saving to the location it was read from keeps the named files, also inside groups.
  LayoutController back;
  loadFrom(back, "p.layout");
  ASSERT_EQ(back.save(url("p.layout"), false, false), 0);
  QStringList files = QDir(path("p.layout")).entryList(QDir::Files);
  files.removeAll("._parameters");
  files.sort();
  EXPECT_EQ(files, (QStringList{"image 1.pdf", "image.pdf", "parameters"}));
}

// A saved package wrote an AppleDouble "._parameters" (82 bytes of "Mac OS X", type and
// creator) that no Linux program reads: its codes now go into the stream's extended attribute
// and no "._" file is written. A package a Mac or an older Qorvane wrote, with its companions,
// still opens.
TEST_F(DocumentTest, SavedPackageWritesNoAppleDoubleFilesAndOldOnesStillOpen) {
  LayoutController layout;
  layout.addImage(kPdf, nullptr, false);
  ASSERT_EQ(layout.save(url("clean.layout"), false, false), 0);
  QStringList all = QDir(path("clean.layout")).entryList(QDir::Files | QDir::Hidden | QDir::System);
  all.sort();
  EXPECT_EQ(all, (QStringList{"image.pdf", "parameters"}));
  EXPECT_TRUE(QDir(path("")).entryList({"._*"}, QDir::Files | QDir::Hidden).isEmpty());
  unsigned char codes[32] = {};
  ASSERT_EQ(::getxattr(path("clean.layout/parameters").toLocal8Bit().constData(), "user.com.apple.FinderInfo", codes,
                       sizeof codes),
            32);
  EXPECT_EQ(0, std::memcmp(codes, "qvLYqvRn", 8));

  // Companions as macOS leaves them beside the files of a package copied from a Mac.
  auto companion = [](const char* type, const char* creator) {
    QByteArray c("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    c += QByteArray("Mac OS X        ");
    c += QByteArray("\x00\x01\x00\x00\x00\x09\x00\x00\x00\x32\x00\x00\x00\x20", 14);
    c += QByteArray(type, 4) + QByteArray(creator, 4) + QByteArray(24, '\0');
    return c;
  };
  writeDocumentFile(path("clean.layout/._parameters"), companion("qvLY", "qvRn"));
  writeDocumentFile(path("clean.layout/._image.pdf"), companion("PDF ", "prvw"));
  LayoutController back;
  loadFrom(back, "clean.layout");
  EXPECT_TRUE(back.waitUntilLoaded(60));
  ASSERT_EQ(back.elements().size(), 1u);
}

TEST_F(DocumentTest, FirstSaveMovesTheTemporaryFolder) {
  QString temp;
  {
    LayoutController layout;
    layout.addImage(kPdf, nullptr, false);
    temp = layout.tempFolder().toLocalFile();
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_TRUE(QDir(temp).dirName().startsWith("qvrn layout temp folder "));
    ASSERT_EQ(layout.save(url("t.layout"), false, false), 0);
    EXPECT_FALSE(QDir(temp).exists());
    EXPECT_TRUE(layout.tempFolder().isEmpty());
    EXPECT_TRUE(QFile::exists(path("t.layout/image.pdf")));
  }
  // An unsaved layout takes its temporary folder with it.
  {
    LayoutController layout;
    layout.addImage(kPdf, nullptr, false);
    temp = layout.tempFolder().toLocalFile();
    EXPECT_TRUE(QDir(temp).exists());
  }
  EXPECT_FALSE(QDir(temp).exists());
}

TEST_F(DocumentTest, RemovedElementKeepsItsFileInTheSavedPackageUntilTheNextSave) {
  {
    LayoutController layout;
    layout.addImage(kPdf, nullptr, false);
    ASSERT_EQ(layout.save(url("r.layout"), false, false), 0);
  }
  {
    // Remove the element and close without saving: the saved document must stay whole.
    LayoutController layout;
    loadFrom(layout, "r.layout");
    auto file = std::dynamic_pointer_cast<LayoutElementFile>(layout.elements()[0]);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->loadImageIfNecessary().isNull());  // as drawing it does
    ASSERT_TRUE(layout.removeElement(file));
  }
  EXPECT_TRUE(QFile::exists(path("r.layout/image.pdf")));
  LayoutController again;
  loadFrom(again, "r.layout");
  ASSERT_EQ(again.elements().size(), 1u);
  // Saved after the removal, the package loses the file.
  ASSERT_TRUE(again.removeElement(again.elements()[0]));
  ASSERT_EQ(again.save(url("r.layout"), false, false), 0);
  EXPECT_FALSE(QFile::exists(path("r.layout/image.pdf")));
}

TEST_F(DocumentTest, LabNotebookSaveWritesThePdfBesideIt) {
  LayoutController layout;
  RecordingView view;
  layout.setView(&view);
  ASSERT_EQ(layout.save(url("empty.dizirez"), true, false), 0);
  EXPECT_TRUE(view.pdfs.empty()) << "an empty lab notebook gets no PDF";
  layout.addBoxAt(vec2<double>(100, 100));
  ASSERT_EQ(layout.save(url("notes.dizirez"), false, false), 0);
  ASSERT_EQ(view.pdfs.size(), 1u);
  EXPECT_EQ(view.pdfs[0], url("notes.pdf"));
  EXPECT_EQ(i32(readDocumentFile(path("notes.dizirez/parameters")), 40), 1);
  layout.setView(nullptr);
}

TEST_F(DocumentTest, GeneralLayoutHandsASavedLabNotebookOver) {
  LayoutController layout;
  RecordingView view;
  view.general = true;
  layout.setView(&view);
  layout.addBoxAt(vec2<double>(100, 100));
  ASSERT_EQ(layout.save(url("nb.dizirez"), true, false), 0);
  ASSERT_EQ(view.handedOver.size(), 1u);
  EXPECT_EQ(view.handedOver[0], url("nb.dizirez"));
  EXPECT_FALSE(layout.isDizirez());
  EXPECT_FALSE(layout.isFileValid());
  EXPECT_TRUE(layout.url().isEmpty());
  layout.setView(nullptr);
}

TEST_F(DocumentTest, LabNotebookElementsAreLockedAfterReading) {
  LayoutController layout;
  layout.addBoxAt(vec2<double>(100, 100));
  ASSERT_EQ(layout.save(url("lock.dizirez"), true, false), 0);
  now += 1209601;
  LayoutController back;
  loadFrom(back, "lock.dizirez");
  ASSERT_EQ(back.elements().size(), 1u);
  EXPECT_TRUE(back.isDizirez());
  EXPECT_TRUE(back.elements()[0]->gracePeriodForDizirezExpired());
  EXPECT_FALSE(back.removeElement(back.elements()[0]));
}

TEST_F(DocumentTest, SavingWithoutLocationAsksTheView) {
  struct PanelView : RecordingView {
    int panels = 0;
    statusT runSavePanel(bool) override {
      ++panels;
      return 0;
    }
  } view;
  LayoutController layout;
  layout.setView(&view);
  EXPECT_EQ(layout.save(QUrl(), false, false), 0);
  EXPECT_EQ(view.panels, 1);
  layout.setView(nullptr);
  EXPECT_EQ(layout.save(QUrl(), false, false), 257) << "nobody to ask";
}

TEST_F(DocumentTest, SeededCorruptionsNeverCrash) {
  LayoutController layout;
  buildSample(layout);
  ASSERT_EQ(layout.save(url("c.layout"), false, false), 0);
  const QByteArray full = readDocumentFile(path("c.layout/parameters"));
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    QByteArray bad = full;
    const int flips = 1 + int(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      const qsizetype at = 100 + qsizetype(rng() % uint32_t(full.size() - 100));
      bad[at] = char(rng());
    }
    if (round % 5 == 0) bad.truncate(100 + qsizetype(rng() % uint32_t(full.size() - 100)));
    writeDocumentFile(path("c.layout/parameters"), bad);
    LayoutController back;
    const statusT st = back.load(url("c.layout"), true);
    EXPECT_TRUE(back.waitUntilLoaded(30));
    EXPECT_TRUE(st == 0 || st == 256 || st == 260) << round;
    EXPECT_LE(back.elements().size(), 3u) << round;
  }
}

TEST_F(DocumentTest, DeeplyNestedGroupsAreRefusedNotOverflowed) {
  // Each level: the common part of a group with one member, then the member.
  FlattenData rec(0, 1 << 20);
  const int depth = 50000;
  for (int i = 0; i < depth; ++i) {
    rec.addUInt32(1502);
    rec.addFloat32(2.0f);
    rec.addInt32(0);
    rec.addInt32(1);
    rec.addInt64(0);
    rec.addFloat32(2.0f);
    rec.addInt32(1);
  }
  FlattenData fd(0);
  fd.add(header(5, 100, {}, false, 1));
  fd.addInt32(int32_t(rec.payloadLength() + 8));
  fd.addUInt32(1501);
  fd.addUInt32(rec.payloadLength());
  fd.add(rec.payload());
  writeDocumentFile(path("deep"), fd.payload());
  LayoutController back;
  EXPECT_EQ(back.load(url("deep"), true), 0);
  EXPECT_TRUE(back.waitUntilLoaded(60));
  EXPECT_TRUE(back.elements().empty());
}

// A version 4+ stream cut short used to load as a clean, bound document, so the next Save or the
// lab notebook's autosave wrote the loss over the file. It now reads as damaged: unbound and
// dirty (plain Save asks for a new location, the autosave skips it), the view told once.
TEST_F(DocumentTest, CutStreamLoadsAsDamagedAndIsNotSavedOverUnasked) {
  struct DamageView : RecordingView {
    QStringList told;
    int panels = 0;
    void documentIsDamaged(const QString& message) override { told << message; }
    statusT runSavePanel(bool) override {
      ++panels;
      return 0;
    }
  };
  LayoutController layout;
  buildSample(layout);
  layout.setIsDizirez(true);
  ASSERT_EQ(layout.save(url("d.dizirez"), false, false), 0);
  const QByteArray full = readDocumentFile(path("d.dizirez/parameters"));
  const qsizetype first = 100 + 4 + i32(full, 100);
  struct Case {
    qsizetype length;
    bool damaged;
    size_t elements;
  };
  const Case cases[] = {{100, true, 0}, {first, true, 1}, {full.size() - 1, true, 2}, {full.size(), false, 3}};
  for (const Case& c : cases) {
    writeDocumentFile(path("d.dizirez/parameters"), full.left(c.length));
    LayoutController back;
    DamageView view;
    back.setView(&view);
    loadFrom(back, "d.dizirez");
    EXPECT_EQ(back.elements().size(), c.elements) << c.length;
    EXPECT_EQ(back.isDamaged(), c.damaged) << c.length;
    EXPECT_EQ(back.isDirty(), c.damaged) << c.length;
    EXPECT_EQ(back.isFileValid(), !c.damaged) << c.length;
    ASSERT_EQ(view.told.size(), c.damaged ? 1 : 0) << c.length;
    if (c.damaged) {
      EXPECT_TRUE(view.told[0].contains("d.dizirez")) << view.told[0].toStdString();
      EXPECT_TRUE(view.told[0].contains(QString("only %1 of its 3 elements").arg(c.elements))) << view.told[0].toStdString();
      // Plain Save of an unbound document goes to the save panel, never over the damaged file.
      const QByteArray before = readDocumentFile(path("d.dizirez/parameters"));
      EXPECT_EQ(back.save(back.isFileValid() ? back.url() : QUrl(), false, false), 0);
      EXPECT_EQ(view.panels, 1);
      EXPECT_EQ(readDocumentFile(path("d.dizirez/parameters")), before);
      // Save As somewhere else keeps what was read and ends the damaged state.
      ASSERT_EQ(back.save(url(QString("rescued%1.dizirez").arg(c.length)), false, false), 0);
      EXPECT_FALSE(back.isDamaged());
      EXPECT_FALSE(back.isDirty());
    }
    back.setView(nullptr);
  }
}
