// The byte-block Huffman code of the lifetime section: exact blocks of small inputs, round trips
// of several value distributions within the entropy bound, and blocks that end early.
#include "image/formats/ByteBlockHuffman.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> encoded(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    EXPECT_EQ(encodeByteBlock(data.data(), data.size(), nullptr, &out), 0);
    return out;
}

double entropyBits(const std::vector<uint8_t>& data)
{
    double count[256] = {};
    for (uint8_t v : data)
        count[v] += 1;
    double bits = 0;
    for (double c : count)
        if (c > 0)
            bits -= c * std::log2(c / double(data.size()));
    return bits;
}

} // namespace

TEST(ByteBlockHuffman, SmallBlocksAreCodedBitForBit)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::vector<uint8_t> coded;
    };
    const Case cases[] = {
        // Bit 0, the value 0x41, padding; no bits for the data.
        {"one value", std::vector<uint8_t>(1000, 0x41), {0x20, 0x80}},
        // Tree 1 0 00000000 0 00000001, then the codes 0 and 1.
        {"two values", {0x00, 0x01}, {0x80, 0x00, 0x28}},
        // Counts a 3, b 1, c 1: b and c join first (b left, of equal counts), then their node (count
        // 2, the minimum) joins a on its left: tree 1 1 0b 0c 0a; codes b 00, c 01, a 1.
        {"three values", {'a', 'b', 'a', 'c', 'a'}, {0xCC, 0x46, 0x33, 0x0C, 0xB0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded(c.data), c.coded) << c.what;
        std::vector<uint8_t> back(c.data.size());
        EXPECT_EQ(decodeByteBlock(c.coded.data(), c.coded.size(), back.size(), back.data()), 0) << c.what;
        EXPECT_EQ(back, c.data) << c.what;
    }
}

TEST(ByteBlockHuffman, DistributionsRoundTripWithinTheEntropyBound)
{
    std::mt19937 rng(12345);
    struct Case {
        const char* what;
        std::function<uint8_t()> draw;
        size_t n;
    };
    std::geometric_distribution<int> geometric(0.3);
    std::uniform_int_distribution<int> uniform(0, 255);
    std::binomial_distribution<int> binomial(255, 0.5);
    const Case cases[] = {
        {"uniform bytes", [&] { return uint8_t(uniform(rng)); }, 100000},
        {"geometric photon delays", [&] { return uint8_t(std::min(geometric(rng), 255)); }, 50000},
        {"binomial", [&] { return uint8_t(binomial(rng)); }, 20000},
        {"two skewed values", [&] { return uint8_t(uniform(rng) < 3 ? 200 : 7); }, 3000},
        {"a single byte", [&] { return uint8_t(9); }, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.n);
        for (uint8_t& v : data)
            v = c.draw();
        size_t written = 0;
        std::vector<uint8_t> direct(data.size() + 320);
        ASSERT_EQ(encodeByteBlock(data.data(), data.size(), direct.data(), nullptr, &written), 0) << c.what;
        direct.resize(written);
        EXPECT_EQ(direct, encoded(data)) << c.what;
        // A Huffman code spends at least the entropy and less than one bit more per byte; the
        // tree takes at most 320 bytes.
        const double h = entropyBits(data);
        EXPECT_GE(double(written) * 8 + 1e-6, h) << c.what;
        EXPECT_LE(double(written) * 8, h + double(data.size()) + 2560 + 8) << c.what;
        std::vector<uint8_t> back(data.size());
        ASSERT_EQ(decodeByteBlock(direct.data(), direct.size(), back.size(), back.data()), 0) << c.what;
        EXPECT_EQ(back, data) << c.what;
    }
}

TEST(ByteBlockHuffman, BlocksThatEndEarlyAreShortReads)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < 4000; ++i)
        data.push_back(uint8_t(i * i % 37));
    const std::vector<uint8_t> coded = encoded(data);
    std::vector<uint8_t> back(data.size());
    // Cut inside the tree, and inside the codes.
    for (size_t cut : {size_t(0), size_t(1), size_t(5), coded.size() / 2, coded.size() - 1})
        EXPECT_EQ(decodeByteBlock(coded.data(), cut, back.size(), back.data()), 270) << cut;
    EXPECT_EQ(decodeByteBlock(coded.data(), coded.size(), 0, back.data()), 0);
    EXPECT_EQ(decodeByteBlock(nullptr, 0, 0, nullptr), 0);
}

TEST(ByteBlockHuffman, NoOutputIsRefused)
{
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(encodeByteBlock(data, 3, nullptr, nullptr), 256);
}

// A tree of only internal-node bits claims more nodes than 256 values can need; the further
// ones read as the value 0 instead of growing without end.
TEST(ByteBlockHuffman, EndlessInternalNodesReadAsZero)
{
    std::vector<uint8_t> coded(400, 0xFF);
    std::vector<uint8_t> back(10, 0xAA);
    EXPECT_EQ(decodeByteBlock(coded.data(), coded.size(), back.size(), back.data()), 0);
    EXPECT_EQ(back, std::vector<uint8_t>(10, 0));
}
