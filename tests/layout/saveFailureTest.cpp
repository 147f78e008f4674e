// Saves that fail: the document keeps its location, its binding and its package files, so a later
// save (the lab notebook's autosave, a plain Save) can still succeed.

#include "layout/LayoutElementFile.h"
#include "tests/layout/layoutTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace layouttest;

namespace {

const LayoutPicture kPackagedPdf{QByteArray("%PDF-1.4\n% a figure kept in the package\n") + QByteArray(200, 'q'), {300, 200}};

QByteArray readSavedFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void makePlainFile(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class SaveFailureTest : public LayoutTest {};

// An element whose record cannot be framed: its class part asks for more than the uint32 length
// of a record block holds (as pictures of several GiB would), so the block refuses the append.
class UnframableElement : public LayoutElement {
 public:
  using LayoutElement::LayoutElement;
  int flattenTag() const override { return kLayoutTagGroup; }
  void flattenRest(FlattenData& out) override {
    out.addFloat32(2.0f);
    out.add(int64_t(1) << 33, nullptr);
    out.addInt32(0);
  }
};

}  // namespace

TEST_F(SaveFailureTest, FailedSaveKeepsABoundDocumentBoundToItsLocation) {
  makePlainFile(path("blocker"));
  struct Case {
    const char* what;
    bool blockParameters;  // a folder stands where "parameters" is written
    QString location;      // empty: the document's own location
  };
  const Case cases[] = {
      {"own location, parameters cannot be written", true, QString()},
      {"new location under a plain file", false, QStringLiteral("blocker/other.dizirez")},
      // The copy of the package brings the "parameters" folder along.
      {"new location, parameters cannot be written", true, QStringLiteral("copy.dizirez")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QDir(path("book.dizirez")).removeRecursively();
    QDir(path("copy.dizirez")).removeRecursively();
    LayoutController layout;
    layout.addBoxAt(vec2<double>(100, 100));
    const QUrl book = url("book.dizirez");
    ASSERT_EQ(layout.save(book, true, false), 0);
    const QByteArray saved = readSavedFile(path("book.dizirez/parameters"));
    layout.addBoxAt(vec2<double>(200, 100));
    ASSERT_TRUE(layout.isDirty());
    if (k.blockParameters) {
      ASSERT_TRUE(QFile::remove(path("book.dizirez/parameters")));
      ASSERT_TRUE(QDir().mkdir(path("book.dizirez/parameters")));
    }
    const QUrl target = k.location.isEmpty() ? book : url(k.location);
    EXPECT_NE(layout.save(target, false, false), 0);
    EXPECT_EQ(layout.url(), book);
    EXPECT_TRUE(layout.isFileValid());
    EXPECT_TRUE(layout.isDirty());

    // The location works again: the next save to it succeeds.
    if (QFileInfo(path("book.dizirez/parameters")).isDir()) {
      ASSERT_TRUE(QDir().rmdir(path("book.dizirez/parameters")));
    }
    ASSERT_EQ(layout.save(layout.url(), false, false), 0);
    EXPECT_FALSE(layout.isDirty());
    const QByteArray p = readSavedFile(path("book.dizirez/parameters"));
    EXPECT_EQ(i32(p, 44), 2);
    EXPECT_NE(p, saved);
  }
}

TEST_F(SaveFailureTest, FailedFirstSaveKeepsTheFilesOfANeverSavedDocument) {
  LayoutController layout;
  auto file = layout.addImage(kPackagedPdf, nullptr, false);
  ASSERT_TRUE(file);
  const QUrl temp = layout.tempFolder();
  ASSERT_FALSE(temp.isEmpty());
  ASSERT_EQ(readSavedFile(QDir(temp.toLocalFile()).filePath(file->filenameInPackage())), kPackagedPdf.data);
  // "parameters" cannot be written in the package that the temporary folder becomes.
  ASSERT_TRUE(QDir().mkdir(QDir(temp.toLocalFile()).filePath("parameters")));

  const QUrl first = url("first.layout");
  EXPECT_NE(layout.save(first, false, false), 0);
  EXPECT_TRUE(layout.url().isEmpty());
  EXPECT_FALSE(layout.isFileValid());
  EXPECT_TRUE(layout.isDirty());
  // The picture's file moved with the folder; the folder now stands in for the temporary one.
  EXPECT_EQ(layout.tempFolder(), first);
  EXPECT_EQ(file->urlInFilePackage(), QUrl::fromLocalFile(path("first.layout/image.pdf")));
  EXPECT_EQ(file->loadImageIfNecessary().data, kPackagedPdf.data);

  // Saving there again, once it can be written, neither removes nor loses the folder.
  ASSERT_TRUE(QDir().rmdir(path("first.layout/parameters")));
  ASSERT_EQ(layout.save(first, false, false), 0);
  EXPECT_TRUE(layout.tempFolder().isEmpty());
  EXPECT_TRUE(layout.isFileValid());
  EXPECT_EQ(readSavedFile(path("first.layout/image.pdf")), kPackagedPdf.data);

  LayoutController back;
  ASSERT_EQ(back.load(first, true), 0);
  ASSERT_TRUE(back.waitUntilLoaded(30));
  ASSERT_EQ(back.elements().size(), 1u);
  auto read = std::dynamic_pointer_cast<LayoutElementFile>(back.elements()[0]);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->loadImageIfNecessary().data, kPackagedPdf.data);
}

TEST_F(SaveFailureTest, AfterAFailedFirstSaveTheFilesMoveOnToTheNextLocation) {
  LayoutController layout;
  layout.addImage(kPackagedPdf, nullptr, false);
  ASSERT_TRUE(QDir().mkdir(QDir(layout.tempFolder().toLocalFile()).filePath("parameters")));
  ASSERT_NE(layout.save(url("first.layout"), false, false), 0);
  ASSERT_TRUE(QDir().rmdir(path("first.layout/parameters")));

  ASSERT_EQ(layout.save(url("second.layout"), false, false), 0);
  EXPECT_EQ(layout.url(), url("second.layout"));
  EXPECT_EQ(readSavedFile(path("second.layout/image.pdf")), kPackagedPdf.data);
  EXPECT_FALSE(QFileInfo::exists(path("first.layout")));
  EXPECT_TRUE(layout.tempFolder().isEmpty());
}

TEST_F(SaveFailureTest, SaveWithoutLocationOrViewChangesNothing) {
  LayoutController layout;
  layout.addBoxAt(vec2<double>(100, 100));
  ASSERT_EQ(layout.save(url("a.layout"), false, false), 0);
  layout.addBoxAt(vec2<double>(200, 100));
  EXPECT_EQ(layout.save(QUrl(), false, false), kErrCancel);
  EXPECT_TRUE(layout.isFileValid());
  EXPECT_EQ(layout.url(), url("a.layout"));
}

TEST_F(SaveFailureTest, RegressionARecordThatCannotBeFramedFailsTheSaveAndKeepsTheFile) {
  LayoutController layout;
  layout.addBoxAt(vec2<double>(100, 100));
  const QUrl fig = url("fig.layout");
  ASSERT_EQ(layout.save(fig, false, false), 0);
  const QByteArray saved = readSavedFile(path("fig.layout/parameters"));
  ASSERT_EQ(i32(saved, 44), 1);
  ASSERT_EQ(layout.addElement(std::make_shared<UnframableElement>(&layout)), 0);
  ASSERT_TRUE(layout.isDirty());

  EXPECT_EQ(layout.save(fig, false, false), kErrNoMemory);
  EXPECT_EQ(readSavedFile(path("fig.layout/parameters")), saved) << "the previous document stays whole";
  EXPECT_TRUE(layout.isDirty());
  EXPECT_TRUE(layout.isFileValid());
  EXPECT_EQ(layout.url(), fig);
  EXPECT_TRUE(layout.flattenDocument().isEmpty());

  // Once the element is gone the same location saves again.
  layout.mutableElements().pop_back();
  ASSERT_EQ(layout.save(fig, false, false), 0);
  EXPECT_EQ(i32(readSavedFile(path("fig.layout/parameters")), 44), 1);
}
