// The record block, the bounded cursor, archived items and rectangle strings.

#include "layout/FlattenData.h"
#include "layout/layoutNewFormatCodec.h"
#include "tests/layout/layoutTestSupport.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace layouttest;

TEST(FlattenData, HeaderIsTagAndPayloadLength) {
  FlattenData fd;
  fd.addInt32(-2);
  fd.addFloat32(2.2f);
  const QByteArray all(reinterpret_cast<const char*>(fd.bytes()), qsizetype(fd.size()));
  ASSERT_EQ(all.size(), 16);
  EXPECT_EQ(i32(all, 0), 1501);
  EXPECT_EQ(i32(all, 4), 8);
  EXPECT_EQ(i32(all, 8), -2);
  EXPECT_EQ(f32(all, 12), 2.2f);
  EXPECT_EQ(QByteArray(all.constData() + 8, 8), fd.payload());
}

TEST(FlattenData, GrowsByTheNeededSizeOrOneStep) {
  struct Case {
    std::vector<int> appends;
    size_t capacity;
  };
  const Case cases[] = {
      {{1000}, 1024},       // 1008 <= 1024: no growth
      {{5000}, 5008},       // exactly what is needed, not 2048
      {{5000, 10}, 6032},   // then one step of 1024
      {{1016}, 1024},       // fills the block exactly
      {{1017}, 2048},       // one byte more: capacity + 1024
  };
  for (const Case& c : cases) {
    FlattenData fd;
    size_t total = 0;
    for (int n : c.appends) {
      const std::vector<char> bytes(size_t(n), 'x');
      fd.add(n, bytes.data());
      total += size_t(n);
    }
    EXPECT_EQ(fd.capacity(), c.capacity) << c.appends.front();
    EXPECT_EQ(fd.payloadLength(), total);
  }
}

TEST(FlattenData, NothingIsAppendedForNonPositiveCounts) {
  FlattenData fd;
  const char b[1] = {1};
  fd.add(0, b);
  fd.add(-5, b);
  EXPECT_EQ(fd.payloadLength(), 0u);
}

TEST(FlattenData, PlainItemWithoutObjectIsFourZeroBytes) {
  FlattenData fd;
  fd.addObject(QVariant(), false);
  EXPECT_EQ(fd.payload(), QByteArray(4, '\0'));
  const QByteArray p = fd.payload();
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  EXPECT_FALSE(deflatNS(c, false).isValid());
  EXPECT_EQ(c.remaining(), 0u);
  EXPECT_FALSE(c.overrun());
}

TEST(FlattenData, PlainItemRoundTripsAnObject) {
  const QVariantMap m{{"a", qint64(3)}, {"name", QString("cell 7")}};
  FlattenData fd;
  fd.addObject(m, false);
  fd.addInt32(99);
  const QByteArray p = fd.payload();
  EXPECT_EQ(i32(p, 0), p.size() - 8);
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  EXPECT_EQ(deflatNS(c, false).toMap(), m);
  EXPECT_EQ(c.readInt32(), 99);
}

TEST(FlattenData, MethodItemZeroIsMethodWordAndPlainItem) {
  // A short archive does not pay to compress: method 0, then the plain item.
  FlattenData fd;
  fd.addObject(QString("x"), true);
  const QByteArray p = fd.payload();
  EXPECT_EQ(i32(p, 0), 0);
  EXPECT_EQ(i32(p, 4), p.size() - 8);
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  EXPECT_EQ(deflatNS(c, true).toString(), "x");
  EXPECT_TRUE(c.atEnd());
}

TEST(FlattenData, CompressedOddLengthArchiveKeepsItsLength) {
  // A long repetitive text archives to a compressible archive of some length S; make S odd.
  QString text = QString("spike ").repeated(400);
  QByteArray archive = layoutArchive(text);
  if ((archive.size() & 1) == 0) {
    text += "a";
    archive = layoutArchive(text);
  }
  ASSERT_EQ(archive.size() & 1, 1);
  FlattenData fd;
  fd.addArchive(archive, true);
  const QByteArray p = fd.payload();
  ASSERT_EQ(i32(p, 0), 1) << "compression pays for this archive";
  const int32_t L = i32(p, 4);
  EXPECT_EQ(L, p.size() - 8);
  EXPECT_EQ(i64(p, 8), archive.size());  // S, not the even length
  EXPECT_LT(L, archive.size());
  EXPECT_EQ((L - 8) % 2, 0);
  QByteArray item;
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  EXPECT_EQ(deflatArchive(c, true, &item), archive);
  EXPECT_EQ(item, p);
  EXPECT_TRUE(c.atEnd());
}

TEST(FlattenData, DamagedCompressedItemReadsAsNoneAndKeepsTheRestReadable) {
  QByteArray archive = layoutArchive(QString("membrane ").repeated(300));
  FlattenData fd;
  fd.addArchive(archive, true);
  fd.addInt32(12345);
  QByteArray p = fd.payload();
  ASSERT_EQ(i32(p, 0), 1);
  // Claim a far longer archive than the words hold: decoding runs out.
  const int64_t bigger = archive.size() * 50;
  for (int i = 0; i < 8; ++i) p[8 + i] = char(uint8_t(bigger >> (8 * i)));
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  EXPECT_FALSE(deflatNS(c, true).isValid());
  EXPECT_EQ(c.readInt32(), 12345);
  EXPECT_FALSE(c.overrun());
}

TEST(FlattenData, CursorNeverReadsPastItsEnd) {
  const char bytes[6] = {1, 0, 0, 0, 2, 0};
  LayoutRecordCursor c(bytes, sizeof bytes);
  EXPECT_EQ(c.readInt32(), 1);
  EXPECT_EQ(c.readInt32(), 0);  // only 2 bytes left
  EXPECT_TRUE(c.overrun());
  EXPECT_TRUE(c.atEnd());
  EXPECT_EQ(c.readFloat64(), 0.0);

  // A plain item whose count runs past the record.
  FlattenData fd;
  fd.addInt32(1000);
  fd.addInt32(7);
  const QByteArray p = fd.payload();
  LayoutRecordCursor d(p.constData(), size_t(p.size()));
  EXPECT_FALSE(deflatNS(d, false).isValid());
  EXPECT_TRUE(d.overrun());
}

TEST(FlattenData, RectStringsRoundTripExactly) {
  const rectT<double> cases[] = {{28.3, 67.65, 370, 185}, {-35, -25, 40, 30}, {0, 0, 0, 0}, {1e-7, 3.0 / 7, 1e9, -2}};
  for (const rectT<double>& r : cases) {
    rectT<double> back(9, 9, 9, 9);
    ASSERT_TRUE(layoutRectFromString(layoutStringFromRect(r), &back));
    EXPECT_TRUE(back.sameAs(r)) << layoutStringFromRect(r).toStdString();
  }
  EXPECT_EQ(layoutStringFromRect(rectT<double>(10, 20, 30.5, 40)), "{{10, 20}, {30.5, 40}}");
  EXPECT_EQ(layoutStringFromPoint(vec2<double>(20, 20)), "{20, 20}");
  rectT<double> r;
  EXPECT_FALSE(layoutRectFromString("nothing here", &r));
  EXPECT_TRUE(r.sameAs(rectT<double>()));
}
