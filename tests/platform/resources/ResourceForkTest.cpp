#include "platform/resources/ResourceFork.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

const uint32_t kQvPr = fourCharCode("qvPr");
const uint32_t kQvsP = fourCharCode("qvsP");

std::vector<uint8_t> bytesOf(std::initializer_list<int> v)
{
    std::vector<uint8_t> out;
    for (int x : v)
        out.push_back(uint8_t(x));
    return out;
}

void be32(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x >> 24)); v.push_back(uint8_t(x >> 16)); v.push_back(uint8_t(x >> 8)); v.push_back(uint8_t(x));
}
void be16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(uint8_t(x >> 8)); v.push_back(uint8_t(x)); }

// A fork laid out by hand from the published format, the way the Resource Manager writes it:
// one 'qvPr' resource id 2110 holding "abc" with the name "hi", and one 'qvsP' id 1000 holding
// two bytes and no name.
std::vector<uint8_t> handMadeFork()
{
    std::vector<uint8_t> data;   // resource data area
    be32(data, 3); data.push_back('a'); data.push_back('b'); data.push_back('c');
    be32(data, 2); data.push_back(0xde); data.push_back(0xad);

    std::vector<uint8_t> map(16, 0);   // header copy (left zero: readers must not rely on it)
    be32(map, 0);                      // next-map handle
    be16(map, 0);                      // file reference number
    be16(map, 0x0080);                 // file attributes (mapCompact)
    be16(map, 28);                     // type list offset
    be16(map, 28 + 2 + 2 * 8 + 2 * 12);// name list offset
    // type list
    be16(map, 1);                      // two types
    be32(map, kQvPr); be16(map, 0); be16(map, 2 + 16);
    be32(map, kQvsP); be16(map, 0); be16(map, 2 + 16 + 12);
    // reference lists
    be16(map, 2110); be16(map, 0); map.push_back(0x20); map.push_back(0); map.push_back(0); map.push_back(0); be32(map, 0);
    be16(map, 1000); be16(map, 0xFFFF); map.push_back(0); map.push_back(0); map.push_back(0); map.push_back(7); be32(map, 0);
    // names
    map.push_back(2); map.push_back('h'); map.push_back('i');

    std::vector<uint8_t> fork;
    be32(fork, 256);
    be32(fork, uint32_t(256 + data.size()));
    be32(fork, uint32_t(data.size()));
    be32(fork, uint32_t(map.size()));
    fork.resize(256, 0);
    fork.insert(fork.end(), data.begin(), data.end());
    fork.insert(fork.end(), map.begin(), map.end());
    return fork;
}

} // namespace

TEST(ResourceFork, readsAForkLaidOutByHand)
{
    ResourceFork f;
    ASSERT_EQ(f.parse(handMadeFork()), 0);
    EXPECT_EQ(f.entries().size(), 2u);
    const ResourceEntry* a = f.get(kQvPr, 2110);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->data, bytesOf({'a', 'b', 'c'}));
    EXPECT_TRUE(a->hasName);
    EXPECT_EQ(a->name, "hi");
    EXPECT_EQ(a->attributes, 0x20);
    const ResourceEntry* b = f.get(kQvsP, 1000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->data, bytesOf({0xde, 0xad}));
    EXPECT_FALSE(b->hasName);
    EXPECT_EQ(f.fileAttributes(), 0x0080);
    EXPECT_EQ(f.get(kQvPr, 1000), nullptr);
}

TEST(ResourceFork, writesTheClassicLayout)
{
    ResourceFork f;
    ASSERT_EQ(f.add(kQvPr, 2002, bytesOf({1, 2, 3, 4, 5, 6, 7, 8})), 0);
    std::vector<uint8_t> out;
    ASSERT_EQ(f.serialize(out), 0);
    // header: data at 256, 12 bytes of data, map right after it
    auto rd32 = [&](size_t at) { return (uint32_t(out[at]) << 24) | (uint32_t(out[at + 1]) << 16) | (uint32_t(out[at + 2]) << 8) | out[at + 3]; };
    auto rd16 = [&](size_t at) { return uint16_t((out[at] << 8) | out[at + 1]); };
    EXPECT_EQ(rd32(0), 256u);
    EXPECT_EQ(rd32(8), 12u);
    const size_t map = rd32(4);
    EXPECT_EQ(map, 256u + 12u);
    EXPECT_EQ(rd32(12), 28u + 2 + 8 + 12);
    EXPECT_EQ(out.size(), map + rd32(12));
    EXPECT_EQ(rd32(256), 8u);                   // length word of the only resource
    EXPECT_EQ(out[260], 1); EXPECT_EQ(out[267], 8);
    EXPECT_EQ(0, std::memcmp(out.data(), out.data() + map, 16));   // header copy at the map's start
    EXPECT_EQ(rd16(map + 24), 28);               // type list
    EXPECT_EQ(rd16(map + 26), 28 + 2 + 8 + 12);  // name list (empty)
    EXPECT_EQ(rd16(map + 28), 0);                // one type
    EXPECT_EQ(rd32(map + 30), kQvPr);
    EXPECT_EQ(rd16(map + 34), 0);                // one resource of it
    EXPECT_EQ(rd16(map + 36), 10);               // reference list right after the type entry
    EXPECT_EQ(rd16(map + 38), 2002);
    EXPECT_EQ(rd16(map + 40), 0xFFFF);           // no name
    EXPECT_EQ(out[map + 43] | out[map + 44] << 8 | out[map + 45] << 16, 0);   // data offset 0
}

TEST(ResourceFork, emptyForkHasAnEmptyTypeList)
{
    ResourceFork f;
    std::vector<uint8_t> out;
    ASSERT_EQ(f.serialize(out), 0);
    EXPECT_EQ(out.size(), 256u + 30u);
    EXPECT_EQ(out[256 + 28], 0xFF);   // count word: types minus one
    EXPECT_EQ(out[256 + 29], 0xFF);
    ResourceFork back;
    EXPECT_EQ(back.parse(out), 0);
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(back.parse(nullptr, 0), kResEofErr);
}

TEST(ResourceFork, roundTripKeepsTypesIdsNamesAndBytes)
{
    ResourceFork f;
    std::mt19937 rng(12345);
    std::vector<std::vector<uint8_t>> payloads;
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> d(size_t(rng() % 3000));
        for (auto& b : d)
            b = uint8_t(rng());
        payloads.push_back(d);
        const uint32_t type = (i % 3 == 0) ? kQvsP : (i % 3 == 1 ? kQvPr : fourCharCode("TEXT"));
        std::string name = "res" + std::to_string(i);
        ASSERT_EQ(f.add(type, int16_t(i * 77 - 1000), d, (i % 2) ? &name : nullptr), 0);
    }
    std::string longName(300, 'x');
    ASSERT_EQ(f.add(kQvPr, -32768, {}, &longName), 0);   // empty data, name cut at 255
    std::vector<uint8_t> out;
    ASSERT_EQ(f.serialize(out), 0);
    ResourceFork back;
    ASSERT_EQ(back.parse(out), 0);
    ASSERT_EQ(back.entries().size(), f.entries().size());
    for (const auto& e : f.entries()) {
        const ResourceEntry* r = back.get(e.type, e.id);
        ASSERT_NE(r, nullptr) << fourCharText(e.type) << " " << e.id;
        EXPECT_EQ(r->data, e.data);
        EXPECT_EQ(r->hasName, e.hasName);
        EXPECT_EQ(r->name, e.name);
    }
    EXPECT_EQ(back.get(kQvPr, -32768)->name.size(), 255u);
    EXPECT_EQ(back.types(), f.types());
    EXPECT_EQ(back.ids(kQvPr), f.ids(kQvPr));
}

TEST(ResourceFork, addSetRemove)
{
    ResourceFork f;
    EXPECT_EQ(f.add(kQvPr, 1, bytesOf({1})), 0);
    EXPECT_EQ(f.add(kQvPr, 1, bytesOf({2})), kResAddFailedErr);
    EXPECT_EQ(f.get(kQvPr, 1)->data, bytesOf({1}));
    EXPECT_EQ(f.setData(kQvPr, 1, bytesOf({3, 4})), 0);
    EXPECT_EQ(f.get(kQvPr, 1)->data, bytesOf({3, 4}));
    EXPECT_EQ(f.setData(kQvPr, 2, bytesOf({3})), kResNotFoundErr);
    f.put(kQvPr, 2, bytesOf({9}));
    f.put(kQvsP, 1000, bytesOf({8}));
    f.put(kQvsP, 1001, bytesOf({7}));
    EXPECT_EQ(f.count(kQvPr), 2);
    EXPECT_EQ(f.removeAll(kQvsP), 2);
    EXPECT_EQ(f.count(kQvsP), 0);
    EXPECT_EQ(f.remove(kQvPr, 1), 0);
    EXPECT_EQ(f.remove(kQvPr, 1), kResRemoveFailedErr);
    EXPECT_EQ(f.ids(kQvPr), std::vector<int16_t>{2});
}

TEST(ResourceFork, everyTruncationIsRefusedWithoutACrash)
{
    const auto full = handMadeFork();
    for (size_t n = 1; n < full.size(); ++n) {
        ResourceFork f;
        EXPECT_EQ(f.parse(full.data(), n), kResMapReadErr) << n;
        EXPECT_TRUE(f.empty());
    }
}

TEST(ResourceFork, damagedOffsetsAreRefused)
{
    struct Case { const char* what; size_t at; std::vector<uint8_t> bytes; };
    const auto base = handMadeFork();
    const size_t map = 256 + 13;   // data area holds 7 + 6 bytes
    const std::vector<Case> cases = {
        {"map offset past the end", 4, {0x7f, 0xff, 0xff, 0xff}},
        {"data length past the end", 8, {0x00, 0x10, 0x00, 0x00}},
        {"map length too small", 12, {0, 0, 0, 10}},
        {"type list offset past the map", map + 24, {0x7f, 0x00}},
        {"reference list past the map", map + 28 + 2 + 6, {0x0f, 0x00}},
        {"too many references", map + 28 + 2 + 4, {0x00, 0x40}},
        {"too many types", map + 28, {0x01, 0x00}},
        {"name offset past the map", map + 28 + 18 + 2, {0x01, 0x00}},
        {"data offset past the data area", map + 28 + 18 + 5, {0x00, 0x01, 0x00}},
        {"resource length past the data area", 256, {0x00, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        auto bytes = base;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + long(c.at));
        ResourceFork f;
        EXPECT_EQ(f.parse(bytes), kResMapReadErr) << c.what;
        EXPECT_TRUE(f.empty()) << c.what;
    }
}

TEST(ResourceFork, randomDamageNeverCrashes)
{
    ResourceFork src;
    for (int i = 0; i < 6; ++i) {
        std::string n = "n";
        n += std::to_string(i);
        src.add(kQvPr, int16_t(2000 + i), std::vector<uint8_t>(size_t(i * 10), uint8_t(i)), &n);
    }
    std::vector<uint8_t> good;
    ASSERT_EQ(src.serialize(good), 0);
    std::mt19937 rng(777);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        auto bytes = good;
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k)
            bytes[rng() % bytes.size()] = uint8_t(rng());
        ResourceFork f;
        const int st = f.parse(bytes);
        EXPECT_TRUE(st == 0 || st == kResMapReadErr) << st;
        if (st == 0) {
            ++accepted;
            std::vector<uint8_t> again;   // whatever was accepted can be written again
            EXPECT_EQ(f.serialize(again), 0);
        }
    }
    EXPECT_GT(accepted, 0);
}

TEST(ResourceFork, fourCharCodes)
{
    EXPECT_EQ(fourCharCode("qvPr"), 0x71765072u);
    EXPECT_EQ(fourCharText(0x71765072u), "qvPr");
}
