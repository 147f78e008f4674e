// Element records: the common part, version gates, refusals and class parts of each kind.

#include "layout/LayoutElementDraw.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"
#include "tests/layout/layoutTestSupport.h"
#include "core/pref.h"

#include <QVariantMap>

#include <cmath>
#include <cstring>
#include <limits>

using namespace layouttest;

namespace {

// A hand-built record of a group without members, with the given element version, and a
// sentinel int32 after it.
QByteArray groupRecord(uint32_t tagWord, float version, bool withAdditional, bool withRotation) {
  FlattenData fd;
  fd.addUInt32(tagWord);
  fd.addFloat32(version);
  fd.addObject(QString("{{10, 20}, {30, 40}}"), false);
  fd.addInt32(1);
  fd.addInt64(1700000000);
  fd.addFloat32(2.0f);  // group class version
  fd.addInt32(0);       // no members
  if (withAdditional) fd.addObject(QVariantMap{{"k", QString("v")}}, false);
  if (withRotation) fd.addFloat64(12.5);
  fd.addInt32(0x5E47);  // sentinel
  return fd.payload();
}

class ElementRecordTest : public LayoutTest {};

}  // namespace

TEST_F(ElementRecordTest, VersionGatesChooseTheTrailingFields) {
  struct Case {
    float version;
    bool additional;
    bool rotation;
  };
  // Widened to double, float32 2.05 lies just below 2.05 and float32 2.15 just above 2.15.
  const Case cases[] = {{2.0f, false, false}, {2.05f, false, false}, {2.1f, true, false}, {2.15f, true, true},
                        {2.2f, true, true}};
  for (const Case& c : cases) {
    LayoutController layout;
    const QByteArray rec = groupRecord(1502, c.version, c.additional, c.rotation);
    LayoutRecordCursor cursor(rec.constData(), size_t(rec.size()));
    LayoutElementRef e = DeflattenLayoutElement(cursor, &layout, true, nullptr);
    ASSERT_TRUE(e) << c.version;
    EXPECT_EQ(e->hasAdditionalData(), c.additional) << c.version;
    EXPECT_EQ(e->rotationDeg(), c.rotation ? 12.5 : 0.0) << c.version;
    EXPECT_EQ(cursor.readInt32(), 0x5E47) << "the next bytes belong to the next record, version " << c.version;
    EXPECT_TRUE(e->destRect().sameAs(rectT<double>(10, 20, 30, 40)));
    EXPECT_TRUE(e->autoPosition());
    EXPECT_EQ(e->writtenTime(), 1700000000);
  }
}

TEST_F(ElementRecordTest, NanElementVersionReadsNoTrailingFields) {
  // NaN is read as the current form, but it is above neither 2.05 nor 2.15: the record ends
  // with its class part.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {
    LayoutController layout;
    const QByteArray rec = groupRecord(1502, nan, false, false);
    LayoutRecordCursor cursor(rec.constData(), size_t(rec.size()));
    LayoutElementRef e = DeflattenLayoutElement(cursor, &layout, true, nullptr);
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->hasAdditionalData());
    EXPECT_EQ(e->rotationDeg(), 0.0);
    EXPECT_EQ(cursor.readInt32(), 0x5E47) << "the next bytes belong to the next record";
  }
  // Inside a group, whose members carry no framing, the member after a NaN-version member
  // is found where it starts.
  LayoutController layout;
  auto first = std::make_shared<LayoutElementText>(&layout, QString("nan member"), QByteArray(), vec2<double>(10, 10), nullptr);
  auto second = std::make_shared<LayoutElementText>(&layout, QString("next member"), QByteArray(), vec2<double>(10, 40), nullptr);
  FlattenData member;
  first->flatten(member);
  QByteArray nanMember = member.payload();
  nanMember.chop(4 + 8);  // no additional-data item, no rotation
  std::memcpy(nanMember.data() + 4, &nan, 4);
  FlattenData next;
  second->flatten(next);

  FlattenData fd;
  fd.addUInt32(1502);
  fd.addFloat32(2.2f);
  fd.addObject(QString("{{10, 10}, {140, 44}}"), false);
  fd.addInt32(0);
  fd.addInt64(1700000000);
  fd.addFloat32(2.0f);
  fd.addInt32(2);
  fd.add(nanMember);
  fd.add(next.payload());
  fd.addObject(QVariant(), false);
  fd.addFloat64(0.0);
  const QByteArray rec = fd.payload();
  LayoutRecordCursor cursor(rec.constData(), size_t(rec.size()));
  auto g = std::dynamic_pointer_cast<LayoutElementGroup>(DeflattenLayoutElement(cursor, &layout, true, nullptr));
  ASSERT_TRUE(g);
  EXPECT_TRUE(cursor.atEnd());
  ASSERT_EQ(g->member().size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<LayoutElementText>(g->member()[0])->plainText(), "nan member");
  EXPECT_EQ(std::dynamic_pointer_cast<LayoutElementText>(g->member()[1])->plainText(), "next member");
}

TEST_F(ElementRecordTest, LabNotebookBitMustMatchTheDocument) {
  const QByteArray rec = groupRecord(1502 | (1u << 16), 2.2f, true, true);
  LayoutController plain;
  LayoutRecordCursor c1(rec.constData(), size_t(rec.size()));
  EXPECT_FALSE(DeflattenLayoutElement(c1, &plain, true, nullptr));
  EXPECT_EQ(c1.remaining(), size_t(rec.size()) - 8) << "only tag word and version are consumed";

  LayoutRecordCursor c2(rec.constData(), size_t(rec.size()));
  EXPECT_TRUE(DeflattenLayoutElement(c2, &plain, false, nullptr)) << "without the check it reads";

  LayoutController notebook;
  notebook.setIsDizirez(true);
  LayoutRecordCursor c3(rec.constData(), size_t(rec.size()));
  EXPECT_TRUE(DeflattenLayoutElement(c3, &notebook, true, nullptr));
}

TEST_F(ElementRecordTest, UnknownTagsYieldNothing) {
  for (uint32_t tag : {1503u, 1504u, 1509u, 0u, 1501u, 1602u}) {
    for (uint32_t bit : {0u, 1u << 16}) {
      LayoutController layout;
      layout.setIsDizirez(bit != 0);
      const QByteArray rec = groupRecord(tag | bit, 2.2f, true, true);
      LayoutRecordCursor c(rec.constData(), size_t(rec.size()));
      EXPECT_FALSE(DeflattenLayoutElement(c, &layout, true, nullptr)) << tag;
    }
  }
}

TEST_F(ElementRecordTest, TruncatedRecordsGiveNothingAndNeverReadPastTheirEnd) {
  const QByteArray rec = groupRecord(1502, 2.2f, true, true);
  const qsizetype full = rec.size() - 4;  // without the sentinel
  for (qsizetype n = 0; n < full; ++n) {
    LayoutController layout;
    // A copy of exactly n bytes, so a read past it would be caught by the sanitizers.
    const QByteArray cut(rec.constData(), n);
    LayoutRecordCursor c(cut.constData(), size_t(cut.size()));
    EXPECT_FALSE(DeflattenLayoutElement(c, &layout, true, nullptr)) << n;
  }
}

TEST_F(ElementRecordTest, CommonPartIsWrittenAsTheFormatFixes) {
  LayoutController layout;
  layout.setIsDizirez(true);
  LayoutElementGroup g(&layout);
  g.setDestRect(rectT<double>(10, 20, 30, 40));
  g.setWrittenTime(1234567890123);
  g.setAutoPosition(false);
  g.setAdditionalData(QVariantMap{{"x", qint64(1)}});
  g.setRotationDeg(-30);
  FlattenData fd;
  g.flatten(fd);
  const QByteArray p = fd.payload();
  EXPECT_EQ(uint32_t(i32(p, 0)), 1502u | (1u << 16));
  EXPECT_EQ(f32(p, 4), 2.2f);
  const int32_t n = i32(p, 8);
  EXPECT_EQ(layoutUnarchive(p.mid(12, n)).toString(), "{{10, 20}, {30, 40}}");
  qsizetype at = 12 + n;
  EXPECT_EQ(i32(p, at), 0);
  EXPECT_EQ(i64(p, at + 4), 1234567890123);
  EXPECT_EQ(f32(p, at + 12), 2.0f);
  EXPECT_EQ(i32(p, at + 16), 0);
  at += 20;
  const int32_t m = i32(p, at);
  EXPECT_EQ(layoutUnarchive(p.mid(at + 4, m)).toMap(), (QVariantMap{{"x", qint64(1)}}));
  EXPECT_EQ(f64(p, at + 4 + m), -30.0);
  EXPECT_EQ(p.size(), at + 4 + m + 8);
}

TEST_F(ElementRecordTest, ReadingIsNeverBlockedByTheLock) {
  // A lab-notebook element written long ago still gets its stored rectangle.
  LayoutController notebook;
  notebook.setIsDizirez(true);
  const QByteArray rec = groupRecord(1502 | (1u << 16), 2.2f, true, true);
  LayoutRecordCursor c(rec.constData(), size_t(rec.size()));
  LayoutElementRef e = DeflattenLayoutElement(c, &notebook, true, nullptr);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->gracePeriodForDizirezExpired());
  EXPECT_TRUE(e->destRect().sameAs(rectT<double>(10, 20, 30, 40)));
}

TEST_F(ElementRecordTest, GroupsRoundTripWithNestedMembers) {
  LayoutController layout;
  auto inner = std::make_shared<LayoutElementGroup>(&layout);
  auto a = std::make_shared<LayoutElementText>(&layout, QString("first"), QByteArray(), vec2<double>(10, 10), nullptr);
  auto b = std::make_shared<LayoutElementText>(&layout, QString("second"), QByteArray(), vec2<double>(200, 10), nullptr);
  inner->append(a);
  inner->append(b);
  LayoutElementGroup outer(&layout);
  auto line = std::make_shared<LayoutElementLine>(&layout);
  LayoutPath p;
  p.moveTo({0, 0});
  p.lineTo({100, 0});
  line->setPath(p);
  line->setupDestRect();
  outer.append(inner);
  outer.append(line);
  FlattenData fd;
  outer.flatten(fd);
  const QByteArray rec = fd.payload();

  LayoutRecordCursor c(rec.constData(), size_t(rec.size()));
  LayoutElementRef back = DeflattenLayoutElement(c, &layout, true, nullptr);
  EXPECT_TRUE(c.atEnd());
  auto g = std::dynamic_pointer_cast<LayoutElementGroup>(back);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->member().size(), 2u);
  auto g2 = std::dynamic_pointer_cast<LayoutElementGroup>(g->member()[0]);
  ASSERT_TRUE(g2);
  ASSERT_EQ(g2->member().size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<LayoutElementText>(g2->member()[1])->plainText(), "second");
  EXPECT_TRUE(std::dynamic_pointer_cast<LayoutElementLine>(g->member()[1]));
  EXPECT_TRUE(g->destRect().sameAs(outer.destRect()));
}

TEST_F(ElementRecordTest, EmptyGroupStoresNoMembersAndOldGroupVersionIsRefused) {
  LayoutController layout;
  LayoutElementGroup empty(&layout);
  EXPECT_TRUE(empty.calcBounds().sameAs(rectT<double>(0, 0, 1, 1)));
  FlattenData fd;
  empty.flattenRest(fd);
  EXPECT_EQ(fd.payload().size(), 8);
  EXPECT_EQ(i32(fd.payload(), 4), 0);

  FlattenData old;
  old.addFloat32(1.9f);
  old.addInt32(3);
  const QByteArray p = old.payload();
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  LayoutElementGroup g(&layout);
  EXPECT_EQ(g.deflattenRest(c, nullptr), 256);
  EXPECT_EQ(c.remaining(), 4u) << "only the version is consumed";
  EXPECT_TRUE(g.member().empty());
}

TEST_F(ElementRecordTest, TextSinkCollectsTextAndBuildsNothing) {
  LayoutController layout;
  LayoutElementGroup g(&layout);
  g.append(std::make_shared<LayoutElementText>(&layout, QString("Figure 2B"), QByteArray(), vec2<double>(0, 0), nullptr));
  auto file = std::make_shared<LayoutElementFile>(&layout);
  file->setUrl(QUrl::fromLocalFile("/data/cell12.dta"));
  file->setDataID(QString("A0012"));
  g.append(file);
  FlattenData fd;
  g.flatten(fd);
  const QByteArray rec = fd.payload();
  QString sink;
  LayoutRecordCursor c(rec.constData(), size_t(rec.size()));
  EXPECT_FALSE(DeflattenLayoutElement(c, &layout, true, &sink));
  EXPECT_EQ(sink, "Figure 2B cell12.dta A0012 ");
  EXPECT_TRUE(layout.elements().empty());
}

TEST_F(ElementRecordTest, TextVersionsDecideTheFrameFlag) {
  LayoutController layout;
  Pref("layoutToolbartextFrame").setValue(true);
  LayoutElementText t(&layout, QString("Ca2+ transient"), QByteArray(), vec2<double>(5, 6), nullptr);
  EXPECT_TRUE(t.frameSw());
  EXPECT_TRUE(t.destRect().sameAs(rectT<double>(5, 6, 140, 14)));
  FlattenData fd;
  t.flattenRest(fd);
  QByteArray p = fd.payload();
  EXPECT_EQ(f32(p, 0), 3.0f);
  LayoutElementText back(&layout);
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  back.deflattenRest(c, nullptr);
  EXPECT_TRUE(c.atEnd());
  EXPECT_TRUE(back.frameSw());
  EXPECT_EQ(back.plainText(), "Ca2+ transient");

  // Version 2.0: the archive is a whole text view and no frame word follows.
  FlattenData old;
  old.addFloat32(2.0f);
  old.addObject(QVariantMap{{"$classname", QString("NSTextView")},
                            {"NSTextContainer", QVariantMap{{"NSTextStorage", QVariantMap{{"NSString", QString("old note")}}}}}},
                false);
  old.addInt32(77);
  p = old.payload();
  LayoutRecordCursor d(p.constData(), size_t(p.size()));
  back.deflattenRest(d, nullptr);
  EXPECT_FALSE(back.frameSw());
  EXPECT_TRUE(back.storesTextView());
  EXPECT_EQ(back.plainText(), "old note");
  EXPECT_EQ(d.readInt32(), 77);
  // Written back in its own form, byte for byte.
  FlattenData again;
  back.flattenRest(again);
  EXPECT_EQ(again.payload(), p.left(p.size() - 4));
}

// A text of an old record (an archived text view; no frame word up to 2.05) changed by the text
// frame switch, the size stepper or the font item keeps the change through a save: the frame was
// written in the old form without its word, and the font and size changes did nothing.
TEST_F(ElementRecordTest, OldTextViewTextKeepsFrameFontAndSizeChangesThroughASave) {
  LayoutController layout;
  const QVariantMap font{{"$classname", QString("NSFont")}, {"NSName", QString("Times-Roman")}, {"NSSize", 14.0}};
  const QVariantMap storage{{"$classname", QString("NSTextStorage")},
                            {"NSString", QString("old note")},
                            {"NSAttributes", QVariantMap{{"NSFont", font}}}};
  struct Case {
    float version;
    const char* change;
    bool frame;
    const char* fontName;
    double fontSize;
  };
  const Case cases[] = {
      {2.0f, "frame", true, "Times-Roman", 14},     {2.5f, "frame", true, "Times-Roman", 14},
      {2.0f, "stepper", false, "Times-Roman", 17},  {2.8f, "stepper", false, "Times-Roman", 17},
      {2.0f, "font", false, "Helvetica-Bold", 22},  {2.8f, "font", false, "Helvetica-Bold", 22},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.change) + " on version " + std::to_string(k.version));
    FlattenData old;
    old.addFloat32(k.version);
    old.addObject(QVariantMap{{"$classname", QString("NSTextView")},
                              {"NSTextContainer", QVariantMap{{"NSLayoutManager", QVariantMap{{"NSTextStorage", storage}}}}}},
                  false);
    if (k.version > 2.05f) old.addInt32(0);
    const QByteArray record = old.payload();
    LayoutElementText t(&layout);
    LayoutRecordCursor c(record.constData(), size_t(record.size()));
    ASSERT_EQ(t.deflattenRest(c, nullptr), 0);
    ASSERT_TRUE(t.storesTextView());
    ASSERT_FALSE(t.frameSw());
    const std::string change = k.change;
    if (change == "frame") t.toolbarAction("textFrameSwitch", 1);
    if (change == "stepper") t.toolbarAction("fontSizeStepper", 3);
    if (change == "font") t.setTextFont("Helvetica-Bold", 22);

    FlattenData saved;
    t.flattenRest(saved);
    const QByteArray p = saved.payload();
    LayoutElementText back(&layout);
    LayoutRecordCursor d(p.constData(), size_t(p.size()));
    ASSERT_EQ(back.deflattenRest(d, nullptr), 0);
    EXPECT_TRUE(d.atEnd());
    EXPECT_EQ(back.plainText(), "old note");
    EXPECT_EQ(back.frameSw(), k.frame);
    QString name;
    double size = 0;
    ASSERT_TRUE(back.textFont(&name, &size)) << "the text keeps a font run";
    EXPECT_EQ(name, k.fontName);
    EXPECT_DOUBLE_EQ(size, k.fontSize);
  }
}

TEST_F(ElementRecordTest, DrawingPartKeepsItsShape) {
  LayoutController layout;
  auto circle = layout.addCircleAt(vec2<double>(200, 300));
  circle->setColor(LayoutColor{0.25f, 0.5f, 0.75f, 1});
  FlattenData fd;
  circle->flatten(fd);
  const QByteArray rec = fd.payload();
  LayoutRecordCursor c(rec.constData(), size_t(rec.size()));
  auto back = std::dynamic_pointer_cast<LayoutElementDraw>(DeflattenLayoutElement(c, &layout, true, nullptr));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->path().elements.size(), circle->path().elements.size());
  for (size_t i = 0; i < back->path().elements.size(); ++i) {
    EXPECT_EQ(back->path().elements[i].kind, circle->path().elements[i].kind);
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(float(back->path().elements[i].pt[k].x), float(circle->path().elements[i].pt[k].x));
      EXPECT_FLOAT_EQ(float(back->path().elements[i].pt[k].y), float(circle->path().elements[i].pt[k].y));
    }
  }
  EXPECT_EQ(*back->color(), (LayoutColor{0.25f, 0.5f, 0.75f, 1}));
  EXPECT_TRUE(back->destRect().sameAs(circle->destRect()));
}

TEST_F(ElementRecordTest, QuadraticCurvesAreReadAsCubics) {
  LayoutController layout;
  FlattenData fd;
  fd.addFloat32(3.0f);
  fd.addInt32(1);
  fd.addInt32(3);
  fd.addUInt8(1);  // move to (0, 0)
  fd.addFloat32(0);
  fd.addFloat32(0);
  fd.addUInt8(3);  // quadratic to (30, 0) with control (15, 30)
  fd.addFloat32(30);
  fd.addFloat32(0);
  fd.addFloat32(15);
  fd.addFloat32(30);
  fd.addUInt8(9);  // unknown kind: its one point is read, the element skipped
  fd.addFloat32(500);
  fd.addFloat32(500);
  fd.addFloat32(2.5f);
  for (int i = 0; i < 4; ++i) fd.addFloat32(1);
  const QByteArray p = fd.payload();
  LayoutElementDraw d(&layout);
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  EXPECT_EQ(d.deflattenRest(c, nullptr), 0);
  EXPECT_TRUE(c.atEnd());
  ASSERT_EQ(d.path().elements.size(), 2u);
  const QVPathElement& q = d.path().elements[1];
  EXPECT_EQ(q.kind, 4);
  EXPECT_DOUBLE_EQ(q.pt[0].x, 10);
  EXPECT_DOUBLE_EQ(q.pt[0].y, 20);
  EXPECT_DOUBLE_EQ(q.pt[1].x, 20);
  EXPECT_DOUBLE_EQ(q.pt[1].y, 20);
  EXPECT_DOUBLE_EQ(q.pt[2].x, 30);
  EXPECT_DOUBLE_EQ(d.path().lineWidth, 2.5);
  // The curve peaks at y = 15 (half the control's height): the bounds are tight.
  const rectT<double> b = d.path().bounds();
  EXPECT_DOUBLE_EQ(b.s.y, 15);
  EXPECT_DOUBLE_EQ(b.s.x, 30);
}

TEST_F(ElementRecordTest, LinePartIsReadWhateverItsVersion) {
  LayoutController layout;
  for (float version : {0.0f, 2.0f, 9.5f}) {
    LayoutElementLine l(&layout);
    FlattenData fd;
    l.LayoutElementDraw::flattenRest(fd);
    fd.addFloat32(version);
    fd.addUInt8(1);
    fd.addUInt8(0);
    fd.addFloat32(40);
    fd.addFloat32(12);
    const QByteArray p = fd.payload();
    LayoutRecordCursor c(p.constData(), size_t(p.size()));
    LayoutElementLine back(&layout);
    EXPECT_EQ(back.deflattenRest(c, nullptr), 0);
    EXPECT_TRUE(back.arrowAtStart());
    EXPECT_FALSE(back.arrowAtEnd());
    EXPECT_EQ(back.arrowAngleDeg(), 40);
    EXPECT_EQ(back.arrowSize(), 12);
    EXPECT_TRUE(c.atEnd());
  }
}

TEST_F(ElementRecordTest, FileRecordsOfVersion20CarryNoImageFlag) {
  LayoutController layout;
  LayoutElementFile f(&layout);
  f.setOriginalFilename("trace.pdf");
  f.setFilenameInPackage("trace 1.pdf");
  f.setFileHoldsImage(true);
  FlattenData fd;
  f.flattenRest(fd);
  QByteArray p = fd.payload();
  // The file part starts after the image part; find it by reading the image part.
  LayoutElementFile back(&layout);
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  ASSERT_EQ(back.deflattenRest(c, nullptr), 0);
  EXPECT_TRUE(c.atEnd());
  EXPECT_EQ(back.originalFilename(), "trace.pdf");
  EXPECT_EQ(back.filenameInPackage(), "trace 1.pdf");
  EXPECT_TRUE(back.fileHoldsImage());

  // The same record with version 2.0 and without the flag word.
  LayoutElementImage img(&layout);
  FlattenData imagePart;
  img.flattenRest(imagePart);
  FlattenData v20;
  v20.add(imagePart.payload());
  v20.addFloat32(2.0f);
  v20.addObject(QString("a.txt"), false);
  v20.addObject(QString("a.txt"), false);
  v20.addInt32(0x5E47);
  p = v20.payload();
  LayoutElementFile old(&layout);
  LayoutRecordCursor d(p.constData(), size_t(p.size()));
  ASSERT_EQ(old.deflattenRest(d, nullptr), 0);
  EXPECT_FALSE(old.fileHoldsImage());
  EXPECT_EQ(d.readInt32(), 0x5E47);
}

TEST_F(ElementRecordTest, ImageClassPartVersionsChooseTheirFields) {
  LayoutController layout;
  const QByteArray png("\x89PNG\r\n\x1a\n-not-really-a-png", 26);
  // Version 3.0: the picture as a plain item, URL, position and data ID; nothing more.
  FlattenData fd;
  fd.addFloat32(3.0f);
  fd.addObject(layoutPictureToArchiveObject(LayoutPicture{png, {100, 50}}), false);
  fd.addObject(QUrl::fromLocalFile("/nowhere/at/all/exp3.dts"), false);
  fd.addInt64(4096);
  fd.addObject(QString("B0004"), false);
  fd.addInt32(0x5E47);
  const QByteArray p = fd.payload();
  LayoutElementImage img(&layout);
  LayoutRecordCursor c(p.constData(), size_t(p.size()));
  ASSERT_EQ(img.deflattenRest(c, nullptr), 0);
  EXPECT_EQ(img.image().data, png);
  EXPECT_EQ(img.image().size, (vec2<double>(100, 50)));
  EXPECT_EQ(img.url(), QUrl::fromLocalFile("/nowhere/at/all/exp3.dts")) << "kept even when unreachable";
  EXPECT_EQ(img.fpos(), 4096);
  EXPECT_EQ(img.dataID(), "B0004");
  EXPECT_EQ(img.textForPlacard(), "exp3.dts [B0004]");
  EXPECT_EQ(c.readInt32(), 0x5E47);
}

TEST_F(ElementRecordTest, UnchangedPictureIsWrittenFromItsArchiveByteForByte) {
  LayoutController layout;
  LayoutElementImage img(&layout);
  img.setImage(LayoutPicture{QByteArray("%PDF-1.4 ").repeated(200), {10, 10}});
  FlattenData first;
  img.flattenRest(first);
  ASSERT_FALSE(img.imageArchive().isEmpty());
  const QByteArray keep = img.imageArchive();
  img.setImage(LayoutPicture{QByteArray("%PDF-other"), {1, 1}});  // the archive still wins
  FlattenData second;
  img.flattenRest(second);
  EXPECT_EQ(second.payload(), first.payload());
  img.setImageArchive(QByteArray());
  FlattenData third;
  img.flattenRest(third);
  EXPECT_NE(third.payload(), first.payload());
  EXPECT_NE(img.imageArchive(), keep);
}

namespace {

// An element record of the oldest form (version below 2): tag word, version, the rectangle, a
// picture item, a text view item, six bytes, the automatic flag, then a sentinel.
QByteArray oldestElementRecord(uint32_t tagWord, const QByteArray& pictureArchive, const QByteArray& textArchive) {
  FlattenData fd;
  fd.addUInt32(tagWord);
  fd.addFloat32(1.0f);
  fd.addObject(QString("{{12, 34}, {56, 78}}"), false);
  fd.addArchive(pictureArchive, false);
  fd.addArchive(textArchive, false);
  fd.add(QByteArray(6, '\x7f'));
  fd.addInt32(1);
  fd.addInt32(0x5E47);
  return fd.payload();
}

}  // namespace

// The oldest records hold a picture or a text view; an item counts only when it gives an object,
// so a text view that cannot be read leaves the picture in place rather than an empty text.
TEST_F(ElementRecordTest, OldestRecordsBuildThePictureOrTheTextViewThatReads) {
  const QByteArray pdf = QByteArray("%PDF-1.3 ").repeated(20);
  const QByteArray picture = layoutArchive(QVariantMap{{"$classname", QString("NSImage")},
                                                       {"NSSize", QString("{40, 30}")},
                                                       {"NSData", pdf}});
  const QByteArray textView = layoutArchive(QVariantMap{
      {"$classname", QString("NSTextView")},
      {"NSTextContainer", QVariantMap{{"NSTextStorage", QVariantMap{{"NSString", QString("old caption")}}}}}});
  const QByteArray unreadable("not a keyed archive at all");
  ASSERT_FALSE(picture.isEmpty());
  ASSERT_FALSE(textView.isEmpty());
  ASSERT_FALSE(layoutUnarchive(unreadable).isValid());
  struct Case {
    const char* name;
    uint32_t tag;
    QByteArray picture, text;
    bool sink;
    const char* built;  // "file", "text" or "" for none
  };
  const Case cases[] = {
      {"picture", 1501, picture, QByteArray(), false, "file"},
      {"text view", 1501, QByteArray(), textView, false, "text"},
      {"both: the text view wins", 1501, picture, textView, false, "text"},
      {"picture and an unreadable text view", 1501, picture, unreadable, false, "file"},
      {"unreadable text view alone", 1501, QByteArray(), unreadable, false, ""},
      {"neither", 1501, QByteArray(), QByteArray(), false, ""},
      {"another tag word", 1511, picture, QByteArray(), false, ""},
      {"with a text sink", 1501, QByteArray(), textView, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LayoutController layout;
    const QByteArray rec = oldestElementRecord(k.tag, k.picture, k.text);
    LayoutRecordCursor c(rec.constData(), size_t(rec.size()));
    QString sink;
    const LayoutElementRef e = DeflattenLayoutElement(c, &layout, true, k.sink ? &sink : nullptr);
    if (!*k.built) {
      EXPECT_FALSE(e);
      continue;
    }
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->destRect().sameAs(rectT<double>(12, 34, 56, 78)));
    EXPECT_TRUE(e->autoPosition());
    EXPECT_EQ(c.readInt32(), 0x5E47) << "the whole record is read";
    if (std::string(k.built) == "file") {
      auto* file = dynamic_cast<LayoutElementFile*>(e.get());
      ASSERT_TRUE(file);
      EXPECT_EQ(file->image().data, pdf);
    } else {
      auto* text = dynamic_cast<LayoutElementText*>(e.get());
      ASSERT_TRUE(text);
      EXPECT_EQ(text->plainText(), "old caption");
    }
  }
}
