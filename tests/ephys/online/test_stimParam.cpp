#include "platform/resources/ResourceFork.h"
#include "ephys/online/StimParam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> payloadOf(const StimParam& s)
{
    taggedBlockT block;
    EXPECT_EQ(s.flatten(&block), 0);
    return taggedBlockPayload(block);
}

StimParam sampleList()
{
    StimParam s;
    ParamBunch* g1 = s.newBunch();
    g1->title = "LTP \xC2\xB5s";   // UTF-8
    g1->isContainerOpen = false;
    auto u = std::make_unique<StimParamUnit>();
    u->title = "pair";
    u->info1.duration = 0.5;
    u->info1.channel_num = 2;
    u->info2.trainN = 12;
    std::strcpy(u->info2.stimParamDA[0].cmdStr, "0,30;1,10;0");
    u->info3.userVar[1] = "0.12";
    u->info3.adCh.push_back(std::make_unique<AdChanOnline>());
    u->info3.adCh.back()->selected = true;
    g1->units.push_back(std::move(u));
    g1->units.push_back(std::make_unique<StimParamUnit>());
    s.newBunch();   // an empty group, open
    return s;
}

} // namespace

TEST(StimParam, EmptyListIsTheVersionItemAlone)
{
    StimParam s;
    const std::vector<uint8_t> p = payloadOf(s);
    ASSERT_EQ(p.size(), 16u);
    StimParam back;
    back.newBunch();
    EXPECT_EQ(back.deflatten(p.data(), int64_t(p.size())), 0);
    EXPECT_TRUE(back.bunches.empty());
}

TEST(StimParam, NewObjectsHaveTheirDefaults)
{
    StimParam s;
    ParamBunch* g = s.newBunch();
    EXPECT_EQ(g->title, "untitled group");
    EXPECT_TRUE(g->isContainerOpen);
    EXPECT_EQ(g->numberOfChildren(), 0);
    StimParamUnit u;
    EXPECT_EQ(u.title, "untitled");
    // The records are packed: their fields are compared as copies, never bound by reference.
    const double duration = u.info1.duration;
    const int32_t trainN = u.info2.trainN;
    EXPECT_EQ(duration, 0.0);
    EXPECT_EQ(trainN, 0);
    EXPECT_FALSE(u.isExpandable());
}

TEST(StimParam, RoundTripKeepsGroupsUnitsAndTheirRecords)
{
    const StimParam s = sampleList();
    const std::vector<uint8_t> p = payloadOf(s);
    StimParam back;
    ASSERT_EQ(back.deflatten(p.data(), int64_t(p.size())), 0);
    ASSERT_EQ(back.bunches.size(), 2u);
    const ParamBunch& g1 = *back.bunches[0];
    EXPECT_EQ(g1.title, "LTP \xC2\xB5s");
    EXPECT_FALSE(g1.isContainerOpen);
    ASSERT_EQ(g1.numberOfChildren(), 2);
    const StimParamUnit& u = *g1.childOfIndex(0);
    EXPECT_EQ(u.title, "pair");
    EXPECT_EQ(std::memcmp(&u.info1, &s.bunches[0]->units[0]->info1, sizeof u.info1), 0);
    EXPECT_EQ(std::memcmp(&u.info2, &s.bunches[0]->units[0]->info2, sizeof u.info2), 0);
    EXPECT_EQ(u.info3.userVar[1], "0.12");
    ASSERT_EQ(u.info3.adCh.size(), 1u);
    EXPECT_TRUE(u.info3.adCh[0]->selected);
    EXPECT_EQ(g1.childOfIndex(1)->title, "untitled");
    EXPECT_EQ(g1.childOfIndex(2), nullptr);
    EXPECT_EQ(g1.childOfIndex(-1), nullptr);
    EXPECT_TRUE(back.bunches[1]->isContainerOpen);
    EXPECT_EQ(back.findBunch(&u), back.bunches[0].get());
    StimParamUnit stranger;
    EXPECT_EQ(back.findBunch(&stranger), nullptr);
}

TEST(StimParam, ReadingTwiceGivesTheSameList)
{
    const std::vector<uint8_t> p = payloadOf(sampleList());
    StimParam back;
    back.deflatten(p.data(), int64_t(p.size()));
    back.deflatten(p.data(), int64_t(p.size()));
    EXPECT_EQ(back.bunches.size(), 2u);
    EXPECT_EQ(back.bunches[0]->units.size(), 2u);
    EXPECT_EQ(payloadOf(back), p);
}

TEST(StimParam, LongTitleReadsBackWhole)
{
    StimParam s;
    s.newBunch()->title = std::string(300, 'x');
    const std::vector<uint8_t> p = payloadOf(s);
    StimParam back;
    back.deflatten(p.data(), int64_t(p.size()));
    ASSERT_EQ(back.bunches.size(), 1u);
    EXPECT_EQ(back.bunches[0]->title.size(), 300u);
}

TEST(StimParam, UnitRecordsOfAnotherSizeAreLeftZeroAndTheRestRead)
{
    taggedBlockT unit;
    ASSERT_EQ(startTaggedBlock(unit, 5), 0);
    appendVersionItem(unit);
    appendTaggedItem(unit, 2, "odd", 3);
    std::vector<uint8_t> header(600, 0xAB);   // not 692
    appendTaggedItem(unit, 3, header.data(), int64_t(header.size()));
    AdOnlineParam param{};
    param.trainN = 4;
    appendTaggedItem(unit, 4, &param, sizeof param);
    const std::vector<uint8_t> p = taggedBlockPayload(unit);
    StimParamUnit back;
    back.info1.duration = 9;
    back.deflatten(p.data(), int64_t(p.size()));
    EXPECT_EQ(back.title, "odd");
    const double duration = back.info1.duration;   // copies of packed fields
    const int32_t trainN = back.info2.trainN;
    EXPECT_EQ(duration, 0.0);
    EXPECT_EQ(back.info1.channel_num, 0);
    EXPECT_EQ(trainN, 4);
}

TEST(StimParam, EveryTruncationKeepsWhatWasReadBefore)
{
    const std::vector<uint8_t> full = payloadOf(sampleList());
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        std::vector<uint8_t> part(full.begin(), full.begin() + long(cut));
        StimParam back;
        ASSERT_EQ(back.deflatten(part.data(), int64_t(part.size())), 0);
        EXPECT_LE(back.bunches.size(), 2u);
    }
}

TEST(StimParam, ResourceReplacesTheListAndItsAbsenceLeavesIt)
{
    StimParam s;
    s.newBunch()->title = "kept";
    ResourceFork fork;
    EXPECT_EQ(s.readStimParamResource(&fork), 0);
    EXPECT_EQ(s.readStimParamResource(nullptr), 0);
    ASSERT_EQ(s.bunches.size(), 1u);
    EXPECT_EQ(s.bunches[0]->title, "kept");

    fork.put(fourCharCode("qvsP"), 1000, payloadOf(sampleList()));
    EXPECT_EQ(s.readStimParamResource(&fork), 0);
    ASSERT_EQ(s.bunches.size(), 2u);
    EXPECT_EQ(s.bunches[0]->title, "LTP \xC2\xB5s");
}

namespace {

// Stored bytes built by hand, field by field: tag, length, payload, in the machine's order.
struct StoredBytes {
    std::vector<uint8_t> bytes;
    StoredBytes& u32(uint32_t v) { return raw(&v, 4); }
    StoredBytes& raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    StoredBytes& item(uint32_t tag, const std::vector<uint8_t>& payload)
    {
        u32(tag).u32(uint32_t(payload.size()));
        return raw(payload.data(), payload.size());
    }
    StoredBytes& version()
    {
        const double one = 1.0;
        return item(1, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&one), reinterpret_cast<const uint8_t*>(&one) + 8));
    }
    StoredBytes& text(uint32_t tag, const std::string& t) { return item(tag, std::vector<uint8_t>(t.begin(), t.end())); }
};

} // namespace

// The stored form that preference files hold: a closed group "G" with one new unit "U" is, item
// by item, the version, the title, the open flag and the unit block (version, title, the 692-byte
// header, the 3200-byte settings, and the second settings block of three empty texts and two
// empty channel lists). Read back, any open flag other than 0 opens the group.
TEST(StimParam, StoredFormIsTheNestedItemsInTheirOrder)
{
    StimParam s;
    ParamBunch* g = s.newBunch();
    g->title = "G";
    g->isContainerOpen = false;
    auto unit = std::make_unique<StimParamUnit>();
    unit->title = "U";
    s.addUnitToBunch(g, std::move(unit));

    StoredBytes info3;
    info3.version().text(9, "").text(9, "").text(9, "");
    info3.item(10, StoredBytes().u32(0).bytes).item(11, StoredBytes().u32(0).bytes);
    StoredBytes unitBytes;
    unitBytes.version().text(2, "U").item(3, std::vector<uint8_t>(692, 0)).item(4, std::vector<uint8_t>(3200, 0));
    unitBytes.item(8, info3.bytes);
    auto groupWithFlag = [&](uint32_t open) {
        StoredBytes group;
        group.version().text(2, "G").item(7, StoredBytes().u32(open).bytes).item(5, unitBytes.bytes);
        StoredBytes list;
        list.version().item(6, group.bytes);
        return list.bytes;
    };
    EXPECT_EQ(payloadOf(s), groupWithFlag(0));

    const std::vector<uint8_t> open = groupWithFlag(2);
    StimParam back;
    ASSERT_EQ(back.deflatten(open.data(), int64_t(open.size())), 0);
    ASSERT_EQ(back.bunches.size(), 1u);
    EXPECT_TRUE(back.bunches[0]->isContainerOpen);
    ASSERT_EQ(back.bunches[0]->units.size(), 1u);
    EXPECT_EQ(back.bunches[0]->units[0]->title, "U");
}

namespace {

// A list of groups "A" and "B" holding units named after their letters: A1 A2 A3 and B1.
struct OutlineList {
    StimParam list;
    OutlineList()
    {
        for (const char* group : {"A", "B"}) {
            ParamBunch* b = list.newBunch();
            b->title = group;
            const int n = group[0] == 'A' ? 3 : 1;
            for (int i = 1; i <= n; ++i) {
                auto u = std::make_unique<StimParamUnit>();
                u->title = std::string(group) + std::to_string(i);
                list.addUnitToBunch(b, std::move(u));
            }
        }
    }
    ParamBunch* group(int g) const { return list.bunches[size_t(g)].get(); }
    StimParamUnit* unit(int g, int i) const { return group(g)->units[size_t(i)].get(); }
    std::string titles() const
    {
        std::string out;
        for (const auto& b : list.bunches) {
            out += b->title + ":";
            for (const auto& u : b->units)
                out += u->title + " ";
            out += "| ";
        }
        return out;
    }
};

} // namespace

TEST(StimParamOutline, DropsMoveTheFirstDraggedItemWhereTheOutlineSays)
{
    struct Case {
        const char* name;
        std::function<bool(OutlineList&)> drop;
        bool accepted;
        const char* after;
    };
    const Case cases[] = {
        {"first unit below the last of its group", [](OutlineList& o) { return o.list.dropUnit(o.unit(0, 0), o.group(0), 3); },
         true, "A:A2 A3 A1 | B:B1 | "},
        {"last unit to the top", [](OutlineList& o) { return o.list.dropUnit(o.unit(0, 2), o.group(0), 0); }, true,
         "A:A3 A1 A2 | B:B1 | "},
        {"unit onto its own group", [](OutlineList& o) { return o.list.dropUnit(o.unit(0, 1), o.group(0), -1); }, true,
         "A:A2 A1 A3 | B:B1 | "},
        {"unit into another group", [](OutlineList& o) { return o.list.dropUnit(o.unit(0, 1), o.group(1), 1); }, true,
         "A:A1 A3 | B:B1 A2 | "},
        {"unit onto a unit", [](OutlineList& o) { return o.list.dropUnit(o.unit(0, 0), nullptr, 0); }, false,
         "A:A1 A2 A3 | B:B1 | "},
        {"group below the other", [](OutlineList& o) { return o.list.dropBunch(o.group(0), 2); }, true,
         "B:B1 | A:A1 A2 A3 | "},
        {"group at its own place", [](OutlineList& o) { return o.list.dropBunch(o.group(1), 1); }, true,
         "A:A1 A2 A3 | B:B1 | "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineList o;
        EXPECT_EQ(c.drop(o), c.accepted);
        EXPECT_EQ(o.titles(), c.after);
    }
}

TEST(StimParamOutline, NewUnitsAndDeletion)
{
    OutlineList o;
    // Without a group a new unit gets a new group of its own.
    StimParamUnit* made = o.list.addUnitToBunch(nullptr, std::make_unique<StimParamUnit>());
    ASSERT_EQ(o.list.bunches.size(), 3u);
    EXPECT_EQ(o.list.findBunch(made), o.group(2));
    EXPECT_EQ(o.group(2)->title, "untitled group");
    // Deleting a group removes its units with it; a unit goes from its group only.
    EXPECT_TRUE(o.list.removeItem(o.unit(0, 1)));
    EXPECT_TRUE(o.list.removeItem(o.group(1)));
    EXPECT_EQ(o.titles(), "A:A1 A3 | untitled group:untitled | ");
    EXPECT_FALSE(o.list.removeItem(nullptr));
}
