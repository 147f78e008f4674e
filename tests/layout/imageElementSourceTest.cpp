// An image element reopens the record it shows: a double click finds its source file where it
// lies or one folder below and opens it at the record's packet position, with the options the
// source window left in the element (a 3-D view's state).

#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementImage.h"
#include "tests/layout/layoutTestSupport.h"

#include <QDir>
#include <QFile>

using namespace layouttest;

namespace {

class ImageSourceTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    kept = layoutOpenHooks();
    layoutOpenHooks().openDocument = [this](const QUrl& u, int64_t fpos, const QVariantMap& options) {
      opened.push_back({u, fpos, options});
      return statusT(0);
    };
    layoutOpenHooks().openWithDesktop = [](const QUrl&) { return false; };
  }
  void TearDown() override {
    layoutOpenHooks() = kept;
    LayoutTest::TearDown();
  }
  void writeAt(const QString& relative) {
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile f(path(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
  }
  struct Opened {
    QUrl url;
    int64_t fpos;
    QVariantMap options;
  };
  std::vector<Opened> opened;
  LayoutOpenHooks kept;
};

}  // namespace

TEST_F(ImageSourceTest, DoubleClickFindsTheSourceWhereItLiesOrOneFolderBelow) {
  struct Case {
    const char* name;
    const char* fileAt;   // where the data file really is (null: nowhere)
    const char* urlNames; // what the element's url names
    bool opens;
  };
  const Case cases[] = {
      {"where it lies", "run1.tif", "run1.tif", true},
      {"moved one folder down", "day2/run2.tif", "run2.tif", true},
      {"two folders down is not searched", "a/b/run3.tif", "run3.tif", false},
      {"gone", nullptr, "run4.tif", false},
  };
  LayoutController layout;
  for (const Case& c : cases) {
    opened.clear();
    if (c.fileAt) writeAt(c.fileAt);
    auto e = std::make_shared<LayoutElementImage>(&layout);
    e->setUrl(url(c.urlNames));
    e->setFpos(4096);
    QVariantMap state;
    state.insert(QStringLiteral("view"), QByteArray("rotated 30"));
    e->setAdditionalData(state);
    EXPECT_EQ(e->handleDoubleClick(), c.opens) << c.name;
    ASSERT_EQ(opened.size(), c.opens ? 1u : 0u) << c.name;
    if (!c.opens) continue;
    EXPECT_EQ(opened[0].url, QUrl::fromLocalFile(QFileInfo(path(c.fileAt)).absoluteFilePath())) << c.name;
    EXPECT_EQ(opened[0].fpos, 4096) << c.name;
    EXPECT_EQ(opened[0].options, state) << c.name;
  }
  // Without a source there is nothing to reopen: the click selects the element instead.
  opened.clear();
  auto none = std::make_shared<LayoutElementImage>(&layout);
  EXPECT_FALSE(none->handleDoubleClick());
  EXPECT_TRUE(opened.empty());
}

// The file element reopened its source without the options its window had left in it, so a
// pasted 3-D view came back in its default state.
TEST_F(ImageSourceTest, FileElementReopensItsSourceWithTheElementsOptions) {
  writeAt("stack.tif");
  LayoutController layout;
  auto e = std::make_shared<LayoutElementFile>(&layout);
  e->setUrl(url("stack.tif"));
  e->setFpos(77);
  QVariantMap state;
  state.insert(QStringLiteral("3d"), QByteArray("azimuth 40"));
  e->setAdditionalData(state);
  EXPECT_TRUE(e->handleDoubleClick());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].fpos, 77);
  EXPECT_EQ(opened[0].options, state);
}

// A layout saved beside its data and then moved with them: the stored URL names the old place,
// and the source is found again through the path relative to the layout's new place. A source
// that did not move with the layout keeps the stored URL.
TEST_F(ImageSourceTest, SourceMovedWithItsLayoutIsFoundThroughTheRelativePath) {
  writeAt("day1/run1.tif");
  writeAt("elsewhere/kept.tif");
  {
    LayoutController layout;
    const LayoutPicture picture{QByteArray("%PDF-1.4 moved"), {40, 30}};
    const vec2<double> at(20, 20), below(20, 200);
    ASSERT_TRUE(layout.addImage(picture, &at, nullptr, false, url("day1/run1.tif"), 512, QStringLiteral("A7"), false));
    ASSERT_TRUE(layout.addImage(picture, &below, nullptr, false, url("elsewhere/kept.tif"), 9, QString(), false));
    ASSERT_EQ(layout.save(url("day1/fig.layout"), false, false), 0);
  }
  ASSERT_TRUE(QDir(dir.path()).rename(QStringLiteral("day1"), QStringLiteral("moved")));
  LayoutController back;
  ASSERT_EQ(back.load(url("moved/fig.layout"), false), 0);
  ASSERT_TRUE(back.waitUntilLoaded(30));
  ASSERT_EQ(back.elements().size(), 2u);
  auto first = std::dynamic_pointer_cast<LayoutElementImage>(back.elements()[0]);
  auto second = std::dynamic_pointer_cast<LayoutElementImage>(back.elements()[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->url(), QUrl::fromLocalFile(QDir(dir.path()).absoluteFilePath(QStringLiteral("moved/run1.tif"))));
  EXPECT_EQ(first->fpos(), 512);
  EXPECT_EQ(first->textForPlacard(), QStringLiteral("run1.tif [A7]"));
  EXPECT_EQ(second->url(), url("elsewhere/kept.tif"));
  EXPECT_EQ(second->fpos(), 9);
}
