// Web archives of layout packages: the property list read back by Python's plistlib and made
// by it, damaged lists refused, the package names of pages, and a page loaded for a file element
// through the loading hook (the web engine stands behind it in the program).

#include "layout/LayoutElementFile.h"
#include "layout/layoutWebArchive.h"
#include "tests/layout/layoutTestSupport.h"
#include "tests/support/pythonPeer.h"

#include <QDir>
#include <QCryptographicHash>
#include <QFile>

#include <random>

using namespace layouttest;

namespace {

WebArchive sampleWebArchive() {
  WebArchive a;
  a.mainResource = {QUrl("http://127.0.0.1:8123/report.html"), "text/html", "utf-8",
                    QByteArray("<html><body><img src=\"cell.png\">\xc3\xa9</body></html>")};
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  png.append(QByteArray(300, '\0'));
  a.subresources.push_back({QUrl("http://127.0.0.1:8123/cell.png"), "image/png", QString(), png});
  a.subresources.push_back({QUrl("http://127.0.0.1:8123/style.css?v=2"), "text/css", "utf-8", "body{color:red}"});
  return a;
}

class WebArchiveElementTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    savedWeb = layoutWebHooks();
  }
  void TearDown() override {
    layoutWebHooks() = savedWeb;
    LayoutTest::TearDown();
  }
  LayoutWebHooks savedWeb;
};

}  // namespace

TEST(WebArchiveFormat, PlistlibReadsEveryResource) {
  const QByteArray bytes = webArchiveData(sampleWebArchive());
  ASSERT_TRUE(bytes.startsWith("bplist00"));
  const char* script = R"(
import plistlib, sys, hashlib
a = plistlib.loads(sys.stdin.buffer.read())
m = a["WebMainResource"]
print(m["WebResourceURL"], m["WebResourceMIMEType"], m["WebResourceTextEncodingName"], repr(m["WebResourceFrameName"]))
print(m["WebResourceData"].decode("utf-8"))
for r in a["WebSubresources"]:
    print(r["WebResourceURL"], r["WebResourceMIMEType"], r.get("WebResourceTextEncodingName", "-"), len(r["WebResourceData"]), hashlib.md5(r["WebResourceData"]).hexdigest())
)";
  std::string out;
  ASSERT_TRUE(runPythonScript(script, bytes.toStdString(), "", &out));
  const WebArchive a = sampleWebArchive();
  const QString expected =
      QStringLiteral("http://127.0.0.1:8123/report.html text/html utf-8 ''\n") + QString::fromUtf8(a.mainResource.data) +
      QStringLiteral("\nhttp://127.0.0.1:8123/cell.png image/png - 308 %1\nhttp://127.0.0.1:8123/style.css?v=2 text/css utf-8 15 %2\n")
          .arg(QString::fromLatin1(QCryptographicHash::hash(a.subresources[0].data, QCryptographicHash::Md5).toHex()),
               QString::fromLatin1(QCryptographicHash::hash(a.subresources[1].data, QCryptographicHash::Md5).toHex()));
  EXPECT_EQ(QString::fromStdString(out), expected);
}

TEST(WebArchiveFormat, ReadsWhatPlistlibWrites) {
  // Binary and XML lists of another writer; a subresource without data is skipped.
  for (const char* fmt : {"FMT_BINARY", "FMT_XML"}) {
    const std::string script = std::string(R"(
import plistlib, sys
a = {"WebMainResource": {"WebResourceURL": "https://lab.example/notes/", "WebResourceMIMEType": "text/html",
                          "WebResourceTextEncodingName": "ISO-8859-1", "WebResourceFrameName": "",
                          "WebResourceData": b"<p>caf\xe9</p>"},
     "WebSubresources": [{"WebResourceURL": "https://lab.example/a.js", "WebResourceMIMEType": "text/javascript",
                          "WebResourceData": b"var x=1;"},
                         {"WebResourceURL": "https://lab.example/lost.gif", "WebResourceMIMEType": "image/gif"}]}
sys.stdout.buffer.write(plistlib.dumps(a, fmt=plistlib.)") + fmt + "))\n";
    std::string out;
    ASSERT_TRUE(runPythonScript(script.c_str(), "", "", &out)) << fmt;
    WebArchive a;
    ASSERT_EQ(readWebArchive(QByteArray::fromStdString(out), &a), 0) << fmt;
    EXPECT_EQ(a.mainResource.url, QUrl("https://lab.example/notes/"));
    EXPECT_EQ(a.mainResource.textEncoding, "ISO-8859-1");
    EXPECT_EQ(a.mainResource.data, QByteArray("<p>caf\xe9</p>"));
    ASSERT_EQ(a.subresources.size(), 1) << fmt;
    EXPECT_EQ(a.subresources[0].mimeType, "text/javascript");
    ASSERT_NE(a.resourceFor(QUrl("https://lab.example/a.js")), nullptr);
    EXPECT_EQ(a.resourceFor(QUrl("https://lab.example/a.js"))->data, "var x=1;");
  }
}

TEST(WebArchiveFormat, DamagedListsAreRefused) {
  const QByteArray good = webArchiveData(sampleWebArchive());
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  WebArchive noURL = sampleWebArchive();
  noURL.mainResource.url = QUrl();
  const std::vector<Case> cases = {
      {"empty", QByteArray()},
      {"not a list", QByteArray("<html>not an archive</html>")},
      {"truncated", good.left(good.size() / 2)},
      {"header only", QByteArray("bplist00")},
      {"main resource without URL", webArchiveData(noURL)},
      {"a list of something else", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>")},
  };
  for (const Case& c : cases) {
    WebArchive a = sampleWebArchive();
    EXPECT_EQ(readWebArchive(c.bytes, &a), 260) << c.what;
    EXPECT_TRUE(a.mainResource.data.isEmpty()) << c.what;
    EXPECT_TRUE(a.subresources.isEmpty()) << c.what;
  }
  // Every cut of a good list, and seeded damage to its bytes, is read or refused, never more;
  // what is read writes and reads back the same.
  std::vector<QByteArray> damaged;
  for (qsizetype n = 0; n < good.size(); n += 7) damaged.push_back(good.left(n));
  std::mt19937 random(20261220);
  for (int i = 0; i < 400; ++i) {
    QByteArray b = good;
    const int flips = 1 + int(random() % 4);
    for (int k = 0; k < flips; ++k) b[qsizetype(random() % uint32_t(b.size()))] = char(random() & 0xff);
    damaged.push_back(b);
  }
  for (const QByteArray& b : damaged) {
    WebArchive a;
    const statusT st = readWebArchive(b, &a);
    ASSERT_TRUE(st == 0 || st == 260);
    if (st != 0) continue;
    WebArchive again;
    ASSERT_EQ(readWebArchive(webArchiveData(a), &again), 0);
    EXPECT_EQ(again.mainResource.data, a.mainResource.data);
    EXPECT_EQ(again.subresources.size(), a.subresources.size());
  }
}

TEST(WebArchiveFormat, PackageNamesOfPages) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"http://127.0.0.1:8123/", "127.0.0.1.webarchive"},
      {"https://lab.example", "lab.example.webarchive"},
      {"https://lab.example/papers/report.html", "report.webarchive"},
      {"https://lab.example/papers/v1.2.htm?x=1", "v1.2.webarchive"},
      {"https://lab.example/papers/", "papers.webarchive"},
      {"https://lab.example/papers/notes", "notes.webarchive"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(webArchiveFileNameForURL(QUrl(url)), name) << url;
}

TEST_F(WebArchiveElementTest, LoadedPageIsKeptAsArchiveWithItsSnapshot) {
  LayoutController layout;
  QUrl askedFor;
  LayoutController* askedLayout = nullptr;
  std::function<void(const QByteArray&, const LayoutPicture&)> finishLoad;
  layoutWebHooks().loadWebArchive = [&](const QUrl& u, LayoutController* l, auto done) {
    askedFor = u;
    askedLayout = l;
    finishLoad = done;
  };
  const QByteArray archive = webArchiveData(sampleWebArchive());
  LayoutPicture snapshot;
  snapshot.data = QByteArray("\x89PNG\r\n\x1a\n", 8);
  snapshot.size = vec2<double>(566, 813);
  std::weak_ptr<LayoutElementFile> weak;
  int calls = 0;
  bool result = false;
  {
    auto e = std::make_shared<LayoutElementFile>(&layout);
    weak = e;
    e->setDestRect(rectT<double>(30, 40, 100, 20));
    e->putFile(QUrl("http://127.0.0.1:8123/report.html"), false, [&](bool ok) {
      ++calls;
      result = ok;
    });
    EXPECT_TRUE(e->isLoadingWebPage());
  }
  // The loading keeps the element until the page is there.
  ASSERT_FALSE(weak.expired());
  EXPECT_EQ(askedFor, QUrl("http://127.0.0.1:8123/report.html"));
  EXPECT_EQ(askedLayout, &layout);
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(finishLoad);
  auto e = weak.lock();
  finishLoad(archive, snapshot);
  finishLoad = nullptr;
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(result);
  EXPECT_FALSE(e->isLoadingWebPage());
  EXPECT_TRUE(e->isWebarchive());
  EXPECT_EQ(e->filenameInPackage(), "report.webarchive");
  QFile f(e->urlInFilePackage().toLocalFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), archive);
  // The snapshot is the element's picture, 400 points on its longer side.
  EXPECT_EQ(e->image().data, snapshot.data);
  EXPECT_NEAR(e->image().size.y, 400, 1e-9);
  EXPECT_NEAR(e->image().size.x, 566.0 * 400 / 813, 1e-9);
  EXPECT_FALSE(e->fileHoldsImage());
}

TEST_F(WebArchiveElementTest, PageThatDidNotLoadLeavesNoFile) {
  LayoutController layout;
  layoutWebHooks().loadWebArchive = [](const QUrl&, LayoutController*, auto done) { done(QByteArray(), LayoutPicture()); };
  auto e = std::make_shared<LayoutElementFile>(&layout);
  bool result = true;
  e->putFile(QUrl("http://127.0.0.1:1/"), false, [&](bool ok) { result = ok; });
  EXPECT_FALSE(result);
  EXPECT_TRUE(e->filenameInPackage().isEmpty());
  EXPECT_FALSE(e->isLoadingWebPage());
}

TEST_F(WebArchiveElementTest, AliasOfAPageKeepsOnlyItsSnapshot) {
  LayoutController layout;
  LayoutPicture snapshot;
  snapshot.data = QByteArray("\x89PNG\r\n\x1a\n", 8);
  snapshot.size = vec2<double>(566, 813);
  layoutWebHooks().loadWebArchive = [&](const QUrl&, LayoutController*, auto done) {
    done(webArchiveData(sampleWebArchive()), snapshot);
  };
  auto e = std::make_shared<LayoutElementFile>(&layout);
  bool result = false;
  e->putFile(QUrl("https://lab.example/"), true, [&](bool ok) { result = ok; });
  EXPECT_TRUE(result);
  EXPECT_TRUE(e->isAlias());
  EXPECT_TRUE(e->urlInFilePackage().isEmpty());
  EXPECT_EQ(e->image().data, snapshot.data);
}
