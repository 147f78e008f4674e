// Experiment parameter sets (their archived form and the legacy record 2225) and the camera /
// A-D link record 2220.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "acquisition/ExpsetT.h"
#include "acquisition/LinkCCDAD.h"
#include "platform/archive/keyedArchive.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "tests/acquisition/recordFixture.h"

#include <QVariantList>

namespace {

constexpr size_t kEntry = 3716;

// One legacy entry: mask, title at 40, panel record at 168, link record at 2934.
void addLegacyEntry(RawRecord* r, uint32_t mask, const std::string& title, uint8_t fill)
{
    const size_t at = r->b.size();
    r->b.resize(at + kEntry, 0);
    r->put<uint32_t>(at, mask);
    std::memset(r->b.data() + at + 4, 0xEE, 36);   // not read
    r->text(at + 40, title);
    std::memset(r->b.data() + at + 168, fill, 2766);
    std::memset(r->b.data() + at + 2934, uint8_t(fill + 1), 782);
}

class Expsets : public ::testing::Test {
protected:
    void SetUp() override
    {
        Pref(expsetKey(0)).setValue(QVariant());
        Pref(expsetKey(1)).setValue(QVariant());
        PrefRecordRegistry::shared().reset();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(Expsets, LegacyRecordBecomesTheStoredList)
{
    RawRecord legacy(40);
    legacy.put<uint32_t>(0, 0x0405);
    addLegacyEntry(&legacy, 0x11, "cells", 3);
    addLegacyEntry(&legacy, 0x400, "", 5);   // empty title
    legacy.b.resize(legacy.b.size() + kEntry - 1, 0x77);   // a partial third entry is ignored

    uint32_t mask = 0;
    importLegacyExpsets(0, legacy.b.data(), legacy.b.size(), &mask);
    EXPECT_EQ(mask, 0x0405u);
    const std::vector<ExpsetT> sets = loadExpsets(0);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].title, "cells");
    EXPECT_EQ(sets[0].paramMask, 0x11u);
    EXPECT_EQ(sets[0].prm.front(), 3);
    EXPECT_EQ(sets[0].prm.back(), 3);
    EXPECT_EQ(sets[0].linkad.front(), 4);
    EXPECT_EQ(sets[0].linkad.back(), 4);
    EXPECT_EQ(sets[1].title, "");
    EXPECT_EQ(sets[1].paramMask, 0x400u);
    EXPECT_EQ(sets[1].linkad.back(), 6);
}

TEST_F(Expsets, LegacyTitleWithoutNulEndsWithItsField)
{
    RawRecord legacy(40);
    addLegacyEntry(&legacy, 1, std::string(128, 'T'), 0);
    legacy.b[40 + 168] = 'X';   // first byte after the title field
    importLegacyExpsets(1, legacy.b.data(), legacy.b.size(), nullptr);
    const std::vector<ExpsetT> sets = loadExpsets(1);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].title, QString(128, QChar('T')));
}

TEST_F(Expsets, ShortLegacyRecordStoresAnEmptyListAndKeepsTheMask)
{
    const uint8_t bytes[39] = {9, 9, 9, 9};
    uint32_t mask = 0x123;
    importLegacyExpsets(0, bytes, sizeof bytes, &mask);
    EXPECT_EQ(mask, 0x123u);
    const QVariant stored = Pref(expsetKey(0)).value();
    ASSERT_TRUE(stored.isValid());
    EXPECT_TRUE(stored.toList().isEmpty());
}

TEST_F(Expsets, ExistingListIgnoresTheLegacyRecord)
{
    ExpsetT mine;
    mine.title = "mine";
    storeExpsets(0, {mine});
    RawRecord legacy(40);
    addLegacyEntry(&legacy, 1, "old", 1);
    uint32_t mask = 7;
    importLegacyExpsets(0, legacy.b.data(), legacy.b.size(), &mask);
    EXPECT_EQ(mask, 7u);
    const std::vector<ExpsetT> sets = loadExpsets(0);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].title, "mine");
}

TEST_F(Expsets, PanelZeroTakesRecord2225FromThePreferenceFile)
{
    BioImageDialog p0(0);
    RawRecord legacy(40);
    legacy.put<uint32_t>(0, 0x20);
    addLegacyEntry(&legacy, 2, "from file", 1);
    PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2225)->takePrefRecord(prefrec::kTypeRecord, 2225, legacy.b);
    EXPECT_EQ(p0.expsetMask, 0x20u);
    ASSERT_EQ(loadExpsets(0).size(), 1u);
    std::vector<uint8_t> block;
    EXPECT_FALSE(PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2225)->fillPrefRecord(prefrec::kTypeRecord, 2225, block));
}

TEST_F(Expsets, ArchivedSetRoundTripsAndShortRecordsKeepTheNewSetsRecords)
{
    ExpsetT s;
    s.title = "z-stack";
    s.paramMask = 0x7FF;
    s.prm.fill(0x5A);
    s.linkad.fill(0x3C);
    QVariant back;
    ASSERT_TRUE(keyedUnarchive(keyedArchive(QVariantList{s.encodeWithCoder()}), &back));
    const ExpsetT r = ExpsetT::initWithCoder(back.toList().value(0).toMap());
    EXPECT_EQ(r.title, s.title);
    EXPECT_EQ(r.paramMask, s.paramMask);
    EXPECT_EQ(r.prm, s.prm);
    EXPECT_EQ(r.linkad, s.linkad);

    QVariantMap shortOne = s.encodeWithCoder();
    shortOne.insert("bioImageDialogParam", QByteArray(2765, 'q'));
    shortOne.insert("linkCCDADparam", QByteArray(781, 'q'));
    const ExpsetT d = ExpsetT::initWithCoder(shortOne);
    EXPECT_EQ(d.prm, ExpsetT().prm);
    EXPECT_EQ(d.linkad, ExpsetT().linkad);
    EXPECT_EQ(d.title, "z-stack");
}

TEST_F(Expsets, MissingKeyReadsEmptyAndIsStored)
{
    EXPECT_TRUE(loadExpsets(1).empty());
    EXPECT_TRUE(Pref(expsetKey(1)).value().isValid());
}

// ---- the link record ------------------------------------------------------------------------

class LinkWindow : public LinkCCDAD::Window {
public:
    bool open = true;
    double x = 0, y = 0, w = 0, h = 0;
    bool isOpen() const override { return open; }
    void frame(double* px, double* py, double* pw, double* ph) const override { *px = x, *py = y, *pw = w, *ph = h; }
};

TEST(LinkRecord, StoresItsFieldsAndZeroElsewhere)
{
    LinkCCDAD link;
    link.x = -20, link.y = 50;
    link.isLinked = link.isPrecedingADenableTrain = link.isInterleaveExpose = true;
    link.interleaveExposeOn = 3, link.interleaveExposeOff = 2, link.interleaveCounter = 9;
    RawRecord r(782);
    std::memset(r.b.data(), 0xCD, 782);
    link.storeParam(r.b.data());
    EXPECT_EQ(r.s16(0), 1);
    EXPECT_EQ(r.s16(10), 50);    // v
    EXPECT_EQ(r.s16(12), -20);   // h
    EXPECT_EQ(r.s16(270), 1);
    EXPECT_EQ(r.s16(272), 1);
    EXPECT_EQ(r.s16(274), 3);
    EXPECT_EQ(r.s16(276), 2);
    for (size_t at : {size_t(2), size_t(4), size_t(14), size_t(268), size_t(278), size_t(780)})
        EXPECT_EQ(r.s16(at), 0) << at;

    LinkCCDAD back;
    back.loadParam(r.b.data());
    EXPECT_EQ(back.x, -20);
    EXPECT_EQ(back.y, 50);
    EXPECT_TRUE(back.isLinked);
    EXPECT_FALSE(back.isLinkedAdAutoSave);
    EXPECT_EQ(back.interleaveExposeOn, 3);
    EXPECT_EQ(back.interleaveCounter, 0);   // read from the reserved words
}

TEST(LinkRecord, NegativeCountsLoadAsZero)
{
    RawRecord r(782);
    r.put<int16_t>(274, -3);
    r.put<int16_t>(276, -1);
    r.put<int16_t>(6, 5);
    LinkCCDAD link;
    link.loadParam(r.b.data());
    EXPECT_EQ(link.interleaveExposeOn, 0);
    EXPECT_EQ(link.interleaveExposeOff, 0);
    EXPECT_TRUE(link.isPrecedingAD);
}

TEST(LinkRecord, PositionComesFromTheOpenWindow)
{
    LinkCCDAD link;
    LinkWindow win;
    win.x = 100.9, win.y = 200, win.w = -30, win.h = 40;
    link.window = &win;
    RawRecord r(782);
    link.storeParam(r.b.data());
    EXPECT_EQ(r.s16(12), 70);   // origin plus the negative part of the size
    EXPECT_EQ(r.s16(10), 200);
}

TEST(LinkRecord, PreferenceRecordIsWrittenOnlyWhileTheWindowExists)
{
    PrefRecordRegistry::shared().reset();
    LinkCCDAD& link = LinkCCDAD::shared();
    LinkCCDAD::registerRecordOwner();
    PrefRecordOwner* owner = PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2220);
    ASSERT_TRUE(PrefRecordRegistry::shared().hasRegisteredOwner(prefrec::kTypeRecord, 2220));
    std::vector<uint8_t> block(782, 0);
    link.window = nullptr;
    EXPECT_FALSE(owner->fillPrefRecord(prefrec::kTypeRecord, 2220, block));
    LinkWindow win;
    win.open = false;
    link.window = &win;
    EXPECT_FALSE(owner->fillPrefRecord(prefrec::kTypeRecord, 2220, block));
    win.open = true;
    link.isLinked = true;
    EXPECT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2220, block));
    ASSERT_EQ(block.size(), 782u);
    EXPECT_EQ(block[0], 1);

    // A short stored record reads as padded with zeros.
    owner->takePrefRecord(prefrec::kTypeRecord, 2220, std::vector<uint8_t>(4, 0));
    EXPECT_FALSE(link.isLinked);
    EXPECT_EQ(link.interleaveExposeOn, 0);
    link.window = nullptr;
    link.interleaveExposeOn = 1;
    PrefRecordRegistry::shared().reset();
}

} // namespace
