// Parameter files: the entry tree with key paths and enabled flags, and safe rewriting.
#include "ephys/data/ElOp.h"
#include "tests/ephys/data/packetFixtures.h"
#include "core/pref.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using fixtures::fileAt;

void append(std::vector<uint8_t>& to, const uint8_t* from, size_t n) {
  for (size_t i = 0; i < n; ++i) to.push_back(from[i]);
}
void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from) { append(to, from.data(), from.size()); }

std::vector<uint8_t> block(uint32_t tag, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> b(8);
  const uint32_t n = uint32_t(payload.size());
  for (int i = 0; i < 4; ++i) {
    b[size_t(i)] = uint8_t(n >> (8 * i));
    b[size_t(4 + i)] = uint8_t(tag >> (8 * i));
  }
  append(b, payload);
  return b;
}

TEST(ParameterFileTree, ChildrenKeepTheirParentsThroughCopiesAndGrowth) {
  ExternalPrefFile pf;
  std::vector<uint8_t> bytes = block(10000, {1, 2, 3});
  const auto second = block(6001, {4});
  append(bytes, second);
  ASSERT_EQ(pf.parse(bytes.data(), bytes.size()), 0);
  ASSERT_EQ(pf.params.size(), 2u);
  EXPECT_EQ(pf.params[0].payloadOffset, 8u);
  EXPECT_EQ(pf.params[1].payloadOffset, 19u);
  EXPECT_NE(pf.params[0].identifier, pf.params[1].identifier);
  pf.params[1].name = "A/D event detection";
  ExternalPrefFile::Param child;
  child.name = "threshold";
  ExternalPrefFile::Param& c = pf.params[1].addChild(child);
  ExternalPrefFile::Param unnamed;
  c.addChild(unnamed).addChild(ExternalPrefFile::Param()).name = "level";
  for (int i = 0; i < 50; ++i) pf.params[1].addChild(ExternalPrefFile::Param());  // the vector moves
  const ExternalPrefFile::Param& grand = pf.params[1].children[0].children[0].children[0];
  EXPECT_EQ(pf.params[1].children[0].keyPath(), "A/D event detection_threshold");
  EXPECT_EQ(grand.keyPath(), "A/D event detection_threshold__level");
  EXPECT_EQ(pf.params[0].keyPath(), "");
  EXPECT_NE(pf.params[1].children[0].identifier, 0);

  pf.params.push_back(ExternalPrefFile::Param());  // the top level moves too
  const ExternalPrefFile copy = pf;
  const ExternalPrefFile::Param& g2 = copy.params[1].children[0].children[0].children[0];
  EXPECT_EQ(g2.keyPath(), "A/D event detection_threshold__level");
  EXPECT_EQ(g2.parent->parent->parent, &copy.params[1]);
  EXPECT_EQ(copy.params[1].parent, nullptr);
}

TEST(ParameterFileTree, NamingAndEnabledFlagsFromThePreferences) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.qvprm");
  std::vector<uint8_t> bytes = block(10000, {0});
  const auto other = block(77, {1});
  append(bytes, other);
  fixtures::writeAll(path, bytes);
  Pref("ElOpExternalFileParam_event marks").setValue(true);
  Pref("ElOpExternalFileParam_").setValue(QVariant());
  ElOp rec;
  ExternalPrefFile pf;
  pf.read(QUrl::fromLocalFile(path), [&](ExternalPrefFile* f, bool e) { rec.nameExternalParams(f, e); }, true);
  ASSERT_EQ(pf.params.size(), 2u);
  EXPECT_EQ(pf.params[0].name, "event marks");
  EXPECT_TRUE(pf.params[0].enabled);
  EXPECT_EQ(pf.params[1].name, "");
  EXPECT_FALSE(pf.params[1].enabled);
  // A missing flag is written back as false.
  EXPECT_TRUE(Pref("ElOpExternalFileParam_").value().isValid());
  // Without a namer nothing is named and no flag is read.
  pf.read(QUrl::fromLocalFile(path), {}, true);
  EXPECT_EQ(pf.params[0].name, "");
  EXPECT_FALSE(pf.params[0].enabled);
  Pref("ElOpExternalFileParam_event marks").setValue(QVariant());
  Pref("ElOpExternalFileParam_").setValue(QVariant());
}

// A record whose own parameter blocks fail part-way, as a full disk would.
struct FailingRecord : ElOp {
  statusT failWith = 0;
  statusT saveExternalPrefFile(fileT* f) override {
    if (statusT st = ElOp::saveExternalPrefFile(f); st != 0) return st;
    if (failWith == 0) return 0;
    const uint8_t half[4] = {9, 9, 9, 9};
    f->write(4, half);
    return failWith;
  }
};

TEST(ParameterFileWrite, AFailedWriteKeepsThePreviousFileAndReportsTheFailure) {
  QTemporaryDir dir;
  const QString data = dir.filePath("cell1.dta");
  fixtures::writeAll(data, {});
  FailingRecord rec;
  rec.setFile(fileAt(data));
  rec.setDataID("ab-01 0002", false);
  rec.exp_time = 10;
  ElOp::EventMark m;
  m.time = 1.5;
  rec.eventMarks.append(m);
  rec.setDataLoaded(true);
  ASSERT_EQ(rec.saveToFile(2), 0);
  const QString param = dir.filePath("cell1.dta_ab_01_0002.qvprm");
  const auto before = fixtures::readAll(param);
  ASSERT_FALSE(before.empty());

  rec.eventMarks.at(0)->time = 99;
  rec.failWith = 263;
  EXPECT_EQ(rec.saveToFile(1), 263);
  EXPECT_EQ(fixtures::readAll(param), before);
  const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left, QStringList({"cell1.dta", "cell1.dta_ab_01_0002.qvprm"}));

  rec.failWith = 0;
  ASSERT_EQ(rec.saveToFile(1), 0);
  ElOp back;
  back.setFile(fileAt(data));
  ASSERT_EQ(back.readPacket(0, 0, false, nullptr), 0);
  ASSERT_EQ(back.eventMarks.count(), 1);
  EXPECT_EQ(back.eventMarks.at(0)->time, 99.0);
}

TEST(ParameterFileApply, OnlyTheAskedTagIsAppliedAndAMissingTagIs256) {
  QTemporaryDir dir;
  const QString path = dir.filePath("x.qvprm");
  // A version-1 event-mark block: marks get skip false and the smallest positive depth.
  std::vector<uint8_t> inner = {0x10, 0x27, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  double t = 2.5, v = 0;
  uint64_t kind = 3;
  uint8_t raw[24];
  std::memcpy(raw, &t, 8);
  std::memcpy(raw + 8, &v, 8);
  std::memcpy(raw + 16, &kind, 8);
  append(inner, raw, 24);
  std::vector<uint8_t> bytes = block(6, {0, 0, 0, 0});
  const auto marks = block(10000, inner);
  append(bytes, marks);
  fixtures::writeAll(path, bytes);
  ElOp rec;
  fileT f = fileAt(path);
  EXPECT_EQ(rec.loadExternalPrefFile(&f, 6001), 256);
  EXPECT_EQ(rec.eventMarks.count(), 0);
  EXPECT_EQ(rec.loadExternalPrefFile(&f, 10000), 0);
  ASSERT_EQ(rec.eventMarks.count(), 1);
  EXPECT_EQ(rec.eventMarks.at(0)->time, 2.5);
  EXPECT_EQ(rec.eventMarks.at(0)->kind, 3u);
  EXPECT_FALSE(rec.eventMarks.at(0)->skip);
  EXPECT_EQ(rec.eventMarks.at(0)->depth, 2.2250738585072014e-308);
  // All entries: the marks are added to those already there.
  EXPECT_EQ(rec.loadExternalPrefFile(&f, -1), 0);
  EXPECT_EQ(rec.eventMarks.count(), 2);
  // A version other than 1 or 2 is 270 and adds nothing.
  bytes[8 + 4 + 8 + 8] = 3;
  fixtures::writeAll(path, bytes);
  EXPECT_EQ(rec.loadExternalPrefFile(&f, 10000), 270);
  EXPECT_EQ(rec.eventMarks.count(), 2);
}

}  // namespace
