#include "ephys/online/OnlineRecords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t u32At(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

AdOnlineParam2 sampleParam2()
{
    AdOnlineParam2 p;
    p.userVar[0] = "0.01";
    p.userVar[1] = "";
    p.userVar[2] = "2*x";
    for (int i = 0; i < 8; ++i) {
        auto e = std::make_unique<AdChanOnline>();
        e->scale = 0.5 + i;
        e->scale0 = int16_t(-10 * i);
        std::strcpy(e->scaleUnit, i % 2 ? "pA" : "mV");
        e->dmin = int16_t(-i);
        e->dmax = int16_t(i * 100);
        e->dispmin = -5;
        e->dispmax = 5;
        e->gain = uint16_t(1000 + i);
        e->offset = int16_t(-500 + i);
        e->dispsw = i != 3;
        e->selected = i < 3;
        p.adCh.push_back(std::move(e));
    }
    for (int k = 0; k < 2; ++k) {
        auto e = std::make_unique<AdChanOnline>();
        std::strcpy(e->scaleUnit, "count");
        e->selected = k == 1;
        p.counterCh.push_back(std::move(e));
    }
    return p;
}

void expectSameEntry(const AdChanOnline& a, const AdChanOnline& b)
{
    EXPECT_DOUBLE_EQ(a.scale, b.scale);
    EXPECT_EQ(a.scale0, b.scale0);
    EXPECT_STREQ(a.scaleUnit, b.scaleUnit);
    EXPECT_EQ(a.dmin, b.dmin);
    EXPECT_EQ(a.dmax, b.dmax);
    EXPECT_EQ(a.dispmin, b.dispmin);
    EXPECT_EQ(a.dispmax, b.dispmax);
    EXPECT_EQ(a.gain, b.gain);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.dispsw, b.dispsw);
    EXPECT_EQ(a.selected, b.selected);
}

} // namespace

TEST(AdOnlineParamLayout, FieldOffsetsAreThoseOfTheStoredRecord)
{
    // The stored record is the in-memory layout: check a written field lands at its offset.
    AdOnlineParam p;
    std::memset(&p, 0, sizeof p);
    p.trainN = 0x01020304;
    p.autoScrollWidth = 2.5;
    std::strcpy(p.autoTrigIntervalSec, "0.1");
    p.browserWidth = 150;
    const auto* b = reinterpret_cast<const uint8_t*>(&p);
    int32_t train;
    std::memcpy(&train, b + 3122, 4);
    EXPECT_EQ(train, 0x01020304);
    double width;
    std::memcpy(&width, b + 30, 8);
    EXPECT_EQ(width, 2.5);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 3160), "0.1");
    int16_t bw;
    std::memcpy(&bw, b + 3190, 2);
    EXPECT_EQ(bw, 150);
}

TEST(AdChanOnline, NewEntryHasChannelDefaults)
{
    AdChanOnline e;
    EXPECT_DOUBLE_EQ(e.scale, 1.0);
    EXPECT_EQ(e.scale0, 0);
    EXPECT_STREQ(e.scaleUnit, "mV");
    EXPECT_EQ(e.dispsw, 1);
    EXPECT_FALSE(e.selected);
    EXPECT_TRUE(e.available);
}

TEST(AdChanOnline, FlattenWritesTag1001With60BytesAndTheChannelBlockInside)
{
    AdChanOnline e;
    e.selected = true;
    taggedBlockT block;
    ASSERT_EQ(e.flatten(&block), 0);
    EXPECT_EQ(taggedBlockTag(block), 1001u);
    EXPECT_EQ(taggedBlockLength(block), 60);
    EXPECT_EQ(u32At(block.data() + 8), 1000u);
    EXPECT_EQ(u32At(block.data() + 12), 50u);
    int16_t sel;
    std::memcpy(&sel, block.data() + 8 + 58, 2);
    EXPECT_EQ(sel, 1);
}

TEST(AdChanOnline, RoundTripKeepsStoredFieldsAndForcesScaleMode1)
{
    AdOnlineParam2 p = sampleParam2();
    AdChanOnline& src = *p.adCh[5];
    src.scaleMode = 0;
    src.available = false;
    taggedBlockT block;
    ASSERT_EQ(src.flatten(&block), 0);
    AdChanOnline back;
    const uint8_t* payload = block.data() + 8;
    ASSERT_EQ(back.deflatten(payload, payload + 60), 0);
    src.scaleMode = 1;
    expectSameEntry(src, back);
    EXPECT_EQ(back.scaleMode, 1);
    EXPECT_TRUE(back.available);   // not stored
}

TEST(AdChanOnline, TruncatedBlockIsRefusedAndLeavesTheEntry)
{
    AdChanOnline src;
    src.scale = 7.0;
    src.selected = true;
    taggedBlockT block;
    ASSERT_EQ(src.flatten(&block), 0);
    const uint8_t* payload = block.data() + 8;
    // Cut inside the channel block, and just before the selected flag.
    for (int cut : {0, 7, 30, 57, 59}) {
        SCOPED_TRACE(cut);
        AdChanOnline back;
        EXPECT_EQ(back.deflatten(payload, payload + cut), 256);
        EXPECT_DOUBLE_EQ(back.scale, 1.0);
        EXPECT_FALSE(back.selected);
    }
    // A channel block that claims more than it holds.
    std::vector<uint8_t> damaged(payload, payload + 60);
    const uint32_t huge = 0x7fffffff;
    std::memcpy(damaged.data() + 4, &huge, 4);
    AdChanOnline back;
    EXPECT_EQ(back.deflatten(damaged.data(), damaged.data() + damaged.size()), 256);
}

TEST(AdOnlineParam2, FlattenHeaderCarriesTagAndPayloadLength)
{
    AdOnlineParam2 p = sampleParam2();
    taggedBlockT block;
    ASSERT_EQ(p.flatten(&block), 0);
    EXPECT_EQ(u32At(block.data()), 8u);
    // version 16, texts 8+4, 8+0, 8+3, two lists of 12 + 68 per entry.
    EXPECT_EQ(u32At(block.data() + 4), uint32_t(16 + 31 + 24 + 68 * 10));
    // Version item: tag 1, length 8, 1.0.
    EXPECT_EQ(u32At(block.data() + 8), 1u);
    EXPECT_EQ(u32At(block.data() + 12), 8u);
    double v;
    std::memcpy(&v, block.data() + 16, 8);
    EXPECT_EQ(v, 1.0);
}

TEST(AdOnlineParam2, RoundTripKeepsTextsAndEntriesInOrder)
{
    AdOnlineParam2 p = sampleParam2();
    taggedBlockT block;
    ASSERT_EQ(p.flatten(&block), 0);
    const std::vector<uint8_t> payload = taggedBlockPayload(block);
    AdOnlineParam2 back;
    back.userVar[0] = "stale";
    ASSERT_EQ(back.deflatten(payload.data(), int64_t(payload.size())), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(back.userVar[i], p.userVar[i]);
    ASSERT_EQ(back.adCh.size(), 8u);
    ASSERT_EQ(back.counterCh.size(), 2u);
    for (int i = 0; i < 8; ++i)
        expectSameEntry(*p.adCh[size_t(i)], *back.adCh[size_t(i)]);
    for (int k = 0; k < 2; ++k)
        expectSameEntry(*p.counterCh[size_t(k)], *back.counterCh[size_t(k)]);
}

TEST(AdOnlineParam2, EveryTruncationReadsWithinTheDataAndKeepsWhatCameBefore)
{
    AdOnlineParam2 p = sampleParam2();
    taggedBlockT block;
    ASSERT_EQ(p.flatten(&block), 0);
    const std::vector<uint8_t> full = taggedBlockPayload(block);
    size_t previousInputs = 0;
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        // A copy of exactly `cut` bytes, so that a read past it is seen by the sanitizers.
        std::vector<uint8_t> part(full.begin(), full.begin() + long(cut));
        AdOnlineParam2 back;
        ASSERT_EQ(back.deflatten(part.data(), int64_t(part.size())), 0);
        EXPECT_LE(back.adCh.size(), 8u);
        EXPECT_LE(back.counterCh.size(), 2u);
        // A longer cut never yields fewer inputs.
        EXPECT_GE(back.adCh.size(), previousInputs);
        previousInputs = back.adCh.size();
    }
    EXPECT_EQ(previousInputs, 8u);
}

TEST(AdOnlineParam2, ListItemReadsNoMoreEntriesThanItsCountAndStopsAtAForeignBlock)
{
    AdOnlineParam2 p = sampleParam2();
    taggedBlockT block;
    ASSERT_EQ(p.flatten(&block), 0);
    std::vector<uint8_t> payload = taggedBlockPayload(block);
    // Find item 10 and lower its count to 3.
    size_t at = 0;
    while (at + 8 <= payload.size() && u32At(&payload[at]) != 10)
        at += 8 + u32At(&payload[at + 4]);
    ASSERT_LT(at, payload.size());
    const uint32_t three = 3;
    std::memcpy(&payload[at + 8], &three, 4);
    // And give the first counter entry a foreign tag.
    size_t c = at + 8 + u32At(&payload[at + 4]);
    ASSERT_EQ(u32At(&payload[c]), 11u);
    const uint32_t foreign = 77;
    std::memcpy(&payload[c + 12], &foreign, 4);
    AdOnlineParam2 back;
    back.deflatten(payload.data(), int64_t(payload.size()));
    EXPECT_EQ(back.adCh.size(), 3u);
    EXPECT_EQ(back.counterCh.size(), 0u);
}

TEST(AdOnlineParam2, FifthUserTextIsSkipped)
{
    taggedBlockT block;
    ASSERT_EQ(startTaggedBlock(block, 8), 0);
    appendVersionItem(block);
    for (const char* t : {"a", "bb", "ccc", "dddd", "eeeee"})
        appendTaggedItem(block, 9, t, int64_t(std::strlen(t)));
    const std::vector<uint8_t> payload = taggedBlockPayload(block);
    AdOnlineParam2 back;
    back.deflatten(payload.data(), int64_t(payload.size()));
    EXPECT_EQ(back.userVar[0], "a");
    EXPECT_EQ(back.userVar[1], "bb");
    EXPECT_EQ(back.userVar[2], "ccc");
}

TEST(OnlineEventRecord, DetectorSettingsInFront_ZerosBehind_AllZeroWithoutDetector)
{
    EventDetectRecBytes rec;
    for (int i = 0; i < kEventDetectRecSize; ++i)
        rec[size_t(i)] = uint8_t(i * 7 + 1);
    const std::vector<uint8_t> record = makeOnlineEventRecord(&rec);
    ASSERT_EQ(record.size(), 538u);
    EXPECT_TRUE(std::equal(rec.begin(), rec.end(), record.begin()));
    for (size_t i = 282; i < 538; ++i)
        ASSERT_EQ(record[i], 0) << i;
    EXPECT_EQ(takeOnlineEventRecord(record), rec);

    const std::vector<uint8_t> none = makeOnlineEventRecord(nullptr);
    ASSERT_EQ(none.size(), 538u);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint8_t b) { return b == 0; }));

    // A short record: what is there, the rest zero.
    const EventDetectRecBytes shortRead = takeOnlineEventRecord({1, 2, 3});
    EXPECT_EQ(shortRead[0], 1);
    EXPECT_EQ(shortRead[2], 3);
    EXPECT_EQ(shortRead[3], 0);
}
