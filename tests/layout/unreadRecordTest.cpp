// Framed records this program cannot read (a class of a newer version, the other document kind, a
// damaged record inside an intact frame): skipped on reading, written back unchanged on saving.

#include "layout/LayoutElementDraw.h"
#include "tests/layout/layoutTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <map>
#include <random>
#include <string>

using namespace layouttest;

namespace {

QByteArray readUnreadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeUnreadFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray unreadRecordOf(LayoutElement& e) {
  FlattenData fd;
  e.flatten(fd);
  return fd.payload();
}

// The frame's bytes after its length word: 1501, the record's length, the record.
QByteArray frameOf(const QByteArray& record) {
  FlattenData fd(FlattenData::kLayoutElementTag, 64);
  fd.add(record);
  return QByteArray(reinterpret_cast<const char*>(fd.bytes()), qsizetype(fd.size()));
}

// A version 5 document: the header as this program writes it without a window, then the frames.
QByteArray documentOf(bool notebook, const std::vector<QByteArray>& frames) {
  FlattenData d(0, 4096);
  d.addInt32(5);
  d.addInt32(566);
  d.addInt32(813);
  d.addFloat32(72);
  d.addFloat32(72);
  d.addInt32(100);
  for (int i = 0; i < 4; ++i) d.addFloat32(0);
  d.addInt32(notebook ? 1 : 0);
  d.addInt32(int32_t(frames.size()));
  d.add(QByteArray(52, '\0'));
  for (const QByteArray& f : frames) {
    d.addInt32(int32_t(f.size()));
    d.add(f);
  }
  return d.payload();
}

// The frames of a stored document (each without its length word), in file order; the header's
// count must match what the file holds.
std::vector<QByteArray> framesOf(const QByteArray& p) {
  std::vector<QByteArray> out;
  if (p.size() < 100) return out;
  const int32_t count = i32(p, 44);
  qsizetype at = 100;
  for (int32_t i = 0; i < count && at + 4 <= p.size(); ++i) {
    const int32_t L = i32(p, at);
    out.push_back(p.mid(at + 4, L));
    at += 4 + L;
  }
  EXPECT_EQ(at, p.size()) << "the header's count and the file's records disagree";
  return out;
}

// A record of a class a newer version writes: the common fields, a class part of seeded random
// bytes, then additional data and rotation.
QByteArray newerClassRecord(uint32_t tag, std::mt19937& rng, int classBytes) {
  FlattenData fd(0, 256);
  fd.addUInt32(tag);
  fd.addFloat32(2.3f);
  fd.addObject(QVariant(QStringLiteral("{{10, 20}, {30, 40}}")), false);
  fd.addInt32(0);
  fd.addInt64(1700000000);
  fd.addFloat32(1.0f);
  for (int i = 0; i < classBytes; ++i) fd.addUInt8(uint8_t(rng()));
  fd.addInt32(0);
  fd.addFloat64(0);
  return fd.payload();
}

class UnreadRecordTest : public LayoutTest {
 protected:
  // Three boxes A, B, C and three records of newer classes, stored as U0 A U1 B C U2.
  void SetUp() override {
    LayoutTest::SetUp();
    std::mt19937 rng(20261217);
    LayoutController source;
    for (int i = 0; i < 3; ++i) source.addBoxAt(vec2<double>(100 + 60 * i, 100));
    for (const LayoutElementRef& e : source.elements()) known.push_back(frameOf(unreadRecordOf(*e)));
    unknown = {frameOf(newerClassRecord(1700, rng, 37)), frameOf(newerClassRecord(1800, rng, 5000)),
               frameOf(newerClassRecord(1503, rng, 1))};
    original = documentOf(false, {unknown[0], known[0], unknown[1], known[1], known[2], unknown[2]});
    ASSERT_TRUE(QDir().mkdir(path("newer.layout")));
    writeUnreadFile(path("newer.layout/parameters"), original);
  }

  void load(LayoutController& layout, const QString& name) {
    ASSERT_EQ(layout.load(url(name), true), 0);
    ASSERT_TRUE(layout.waitUntilLoaded(30));
  }

  // The saved frames named: U0..U2 for the unread records, the element's letter for the others.
  std::string orderOf(const QByteArray& p, const LayoutController& layout,
                      const std::map<const LayoutElement*, char>& letters) {
    std::string order;
    for (const QByteArray& f : framesOf(p)) {
      if (!order.empty()) order += ' ';
      std::string name = "?";
      for (size_t i = 0; i < unknown.size(); ++i)
        if (f == unknown[i]) name = "U" + std::to_string(i);
      for (const LayoutElementRef& e : layout.elements())
        if (f == frameOf(unreadRecordOf(*e))) name = std::string(1, letters.at(e.get()));
      order += name;
    }
    return order;
  }

  std::vector<QByteArray> known, unknown;
  QByteArray original;
};

}  // namespace

TEST_F(UnreadRecordTest, RecordsOfANewerVersionSurviveOpeningAndSaving) {
  errorMessageText(QString());
  LayoutController layout;
  load(layout, "newer.layout");
  // Reading is as before: the known elements, the message for the rest.
  EXPECT_EQ(layout.elements().size(), 3u);
  EXPECT_EQ(currentErrorText(), "Layout format version too new!");
  ASSERT_EQ(layout.unreadRecords().size(), 3u);
  EXPECT_EQ(layout.unreadRecords()[1].bytes, unknown[1]);

  // Saving in place and to a new location writes every record back, byte for byte, in place.
  layout.setIsDirty(true);
  ASSERT_EQ(layout.save(url("newer.layout"), false, false), 0);
  EXPECT_EQ(readUnreadFile(path("newer.layout/parameters")), original);
  ASSERT_EQ(layout.save(url("copy.layout"), false, false), 0);
  EXPECT_EQ(readUnreadFile(path("copy.layout/parameters")), original);

  // And the copy reads as the original did.
  LayoutController back;
  load(back, "copy.layout");
  EXPECT_EQ(back.elements().size(), 3u);
  EXPECT_EQ(back.unreadRecords().size(), 3u);
}

TEST_F(UnreadRecordTest, UnreadRecordsKeepTheirPlaceWhenElementsMoveOrGo) {
  LayoutController layout;
  load(layout, "newer.layout");
  ASSERT_EQ(layout.elements().size(), 3u);
  const LayoutElementRef a = layout.elements()[0], b = layout.elements()[1], c = layout.elements()[2];
  std::map<const LayoutElement*, char> letters{{a.get(), 'A'}, {b.get(), 'B'}, {c.get(), 'C'}};

  struct Step {
    const char* what;
    std::function<void()> change;
    std::string order;  // each unread record stays above the nearest earlier element still there
  };
  const Step steps[] = {
      {"as read", [] {}, "U0 A U1 B C U2"},
      {"B to the front", [&] { b->toFront(); }, "U0 A U1 C U2 B"},
      {"A deleted", [&] { ASSERT_TRUE(layout.removeElement(a)); }, "U0 U1 C U2 B"},
      {"a new box on top",
       [&] { letters[layout.addBoxAt(vec2<double>(400, 400)).get()] = 'D'; }, "U0 U1 C U2 B D"},
      {"C deleted", [&] { ASSERT_TRUE(layout.removeElement(c)); }, "U0 U1 B U2 D"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    ASSERT_EQ(layout.save(url("newer.layout"), false, false), 0);
    EXPECT_EQ(orderOf(readUnreadFile(path("newer.layout/parameters")), layout, letters), s.order);
  }
  // Undoing every step brings A and C back into the list: the records follow them again.
  while (layout.undoManager().canUndo()) layout.undoManager().undo();
  ASSERT_EQ(layout.elements().size(), 3u);
  ASSERT_EQ(layout.save(url("newer.layout"), false, false), 0);
  const std::string order = orderOf(readUnreadFile(path("newer.layout/parameters")), layout, letters);
  EXPECT_EQ(order.rfind("U0", 0), 0u) << order;
  EXPECT_NE(order.find("A U1"), std::string::npos) << order;
  EXPECT_NE(order.find("C U2"), std::string::npos) << order;
}

TEST_F(UnreadRecordTest, DamagedAndOtherKindRecordsInIntactFramesAreKeptToo) {
  LayoutController source;
  source.addBoxAt(vec2<double>(100, 100));
  QByteArray box = unreadRecordOf(*source.elements()[0]);
  source.setIsDizirez(true);
  const QByteArray notebookBox = unreadRecordOf(*source.elements()[0]);
  QByteArray hugeItem = box;
  hugeItem[8 + 3] = char(0x7F);  // the rectangle item claims far more bytes than the record has
  struct Case {
    const char* what;
    QByteArray record;
  };
  const Case cases[] = {
      {"runs past its record", hugeItem},
      {"a lab-notebook record in a plain layout", notebookBox},
      {"shorter than the common fields", QByteArray("\xDC\x05\x00", 3)},
      {"empty", QByteArray()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const QByteArray doc = documentOf(false, {known[0], frameOf(k.record), known[1]});
    writeUnreadFile(path("newer.layout/parameters"), doc);
    LayoutController layout;
    load(layout, "newer.layout");
    EXPECT_EQ(layout.elements().size(), 2u);
    ASSERT_EQ(layout.unreadRecords().size(), 1u);
    ASSERT_EQ(layout.save(url("newer.layout"), false, false), 0);
    EXPECT_EQ(readUnreadFile(path("newer.layout/parameters")), doc);
  }
}

TEST_F(UnreadRecordTest, PackageFilesStayWhileUnreadRecordsAreKept) {
  // A file that only the newer class knows about.
  writeUnreadFile(path("newer.layout/frames.bin"), QByteArray(64, 'f'));
  LayoutController layout;
  load(layout, "newer.layout");
  ASSERT_EQ(layout.save(url("newer.layout"), false, false), 0);
  EXPECT_TRUE(QFile::exists(path("newer.layout/frames.bin")));

  // Once the document has forgotten them, the clean-up works as always.
  layout.clearUnreadRecords();
  ASSERT_EQ(layout.save(url("newer.layout"), false, false), 0);
  EXPECT_FALSE(QFile::exists(path("newer.layout/frames.bin")));
  const QByteArray p = readUnreadFile(path("newer.layout/parameters"));
  EXPECT_EQ(i32(p, 44), 3);
  EXPECT_EQ(framesOf(p).size(), 3u);
}

TEST_F(UnreadRecordTest, LoadingAnotherDocumentForgetsTheUnreadRecords) {
  LayoutController plain;
  plain.addBoxAt(vec2<double>(50, 50));
  ASSERT_EQ(plain.save(url("plain.layout"), false, false), 0);

  LayoutController layout;
  load(layout, "newer.layout");
  ASSERT_EQ(layout.unreadRecords().size(), 3u);
  load(layout, "plain.layout");
  EXPECT_TRUE(layout.unreadRecords().empty());
  ASSERT_EQ(layout.save(url("plain.layout"), false, false), 0);
  EXPECT_EQ(readUnreadFile(path("plain.layout/parameters")), plain.flattenDocument());
}
