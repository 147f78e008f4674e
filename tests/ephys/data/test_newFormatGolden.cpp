// The coded words of fixed blocks, as the first coder wrote them. Files already on disk hold
// these words: any change of the encoder that alters one bit breaks old readers' agreement, so
// each block's words are pinned by their count and a 64-bit FNV-1a hash, and each block must
// decode back to itself.
#include <gtest/gtest.h>

#include "ephys/data/NewFormatCodec.h"
#include "tests/ephys/data/codecBlocks.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

uint64_t fnv1a(const std::vector<uint16_t>& words)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint16_t w : words)
        for (int b : {w >> 8, w & 0xff}) {
            h ^= uint64_t(b);
            h *= 0x100000001b3ull;
        }
    return h;
}

struct GoldenBlock {
    const char* name;
    std::vector<int16_t> (*make)();
    int64_t words;
    uint64_t hash;
};

std::vector<int16_t> emptyBlock() { return {}; }
std::vector<int16_t> constantBlock() { return std::vector<int16_t>(777, -5); }
std::vector<int16_t> pairBlock() { return {1, 2}; }
std::vector<int16_t> tiesBlock() { return {9, 5, 7, 9, 5, 7, 3, 3, 11, -1}; }
std::vector<int16_t> sweepBlock() { return codecBlocks::noisySine(100000, 3000, 200, 1); }
std::vector<int16_t> quietSweepBlock() { return codecBlocks::noisySine(65536, 40, 6, 2); }
std::vector<int16_t> uniformBlock() { return codecBlocks::uniform(200000, 3); }
std::vector<int16_t> deepTreeBlock() { return codecBlocks::fibonacci(26, 4); }
std::vector<int16_t> allValuesBlock()
{
    std::vector<int16_t> v;
    for (int i = 0; i < 65536; ++i)
        v.push_back(int16_t(uint16_t(i * 40503u)));
    return v;
}

const GoldenBlock kGolden[] = {
    {"empty", emptyBlock, 2, 0x4d25767f9dce13f5ull},
    {"constant", constantBlock, 2, 0x4c1db3545e8d631ull},
    {"pair", pairBlock, 3, 0x2560c45b95e14d05ull},
    {"ties", tiesBlock, 9, 0x9aa0fb0a73d0f233ull},
    {"sweep", sweepBlock, 84649, 0xa03bfd1ec539f7dcull},
    {"quietSweep", quietSweepBlock, 26156, 0x94e2452394c27128ull},
    {"uniform", uniformBlock, 267365, 0xd65e8d66663fc1c2ull},
    {"deepTree", deepTreeBlock, 52030, 0x814f05a0a0e928bbull},
    {"allValues", allValuesBlock, 139264, 0x862e41e4e2467e3ull},
};

} // namespace

TEST(NewFormatGolden, wordsOfFixedBlocksAreUnchanged)
{
    NewFormatCodec codec;
    for (const GoldenBlock& g : kGolden) {
        const std::vector<int16_t> values = g.make();
        std::vector<uint16_t> words;
        ASSERT_EQ(codec.encode(values.data(), int64_t(values.size() * 2), &words), 0) << g.name;
        EXPECT_EQ(int64_t(words.size()), g.words) << g.name;
        EXPECT_EQ(codec.wordsWritten(), g.words) << g.name;
        EXPECT_EQ(fnv1a(words), g.hash) << g.name;

        std::vector<int16_t> back(values.size(), 0x5a5a);
        ASSERT_EQ(codec.decode(words.data(), int64_t(words.size() * 2), int64_t(back.size() * 2), back.data()), 0)
            << g.name;
        EXPECT_EQ(back, values) << g.name;
    }
}

TEST(NewFormatGolden, wordsAreAppendedAfterWhatTheArrayHeld)
{
    NewFormatCodec codec;
    const std::vector<int16_t> values = sweepBlock();
    std::vector<uint16_t> alone, appended = {0xdead, 0xbeef};
    ASSERT_EQ(codec.encode(values.data(), int64_t(values.size() * 2), &alone), 0);
    ASSERT_EQ(codec.encode(values.data(), int64_t(values.size() * 2) + 1, &appended), 0) << "odd byte ignored";
    ASSERT_EQ(appended.size(), alone.size() + 2);
    EXPECT_EQ(appended[0], 0xdead);
    EXPECT_TRUE(std::equal(alone.begin(), alone.end(), appended.begin() + 2));
    EXPECT_EQ(codec.wordsWritten(), int64_t(alone.size()));
}

// Damaged blocks (bits flipped, words cut off) end in a status, never outside the buffers: the
// output has guard values on both sides, the input is exactly as long as claimed.
TEST(NewFormatGolden, damagedBlocksEndInAStatus)
{
    NewFormatCodec codec;
    codecBlocks::Rng rng(99);
    for (const GoldenBlock& g : kGolden) {
        const std::vector<int16_t> values = g.make();
        std::vector<uint16_t> words;
        ASSERT_EQ(codec.encode(values.data(), int64_t(values.size() * 2), &words), 0);
        const size_t n = std::max<size_t>(values.size(), 1);
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<uint16_t> bad(words);
            codecBlocks::flipSomeBits(bad, rng);
            const size_t keep = trial % 2 ? bad.size() : rng.next() % (bad.size() + 1);
            std::vector<uint16_t> input(bad.begin(), bad.begin() + long(keep));
            std::vector<int16_t> out(n + 16, 0x7777);
            const statusT st = codec.decode(input.data(), int64_t(keep * 2), int64_t(n * 2), out.data() + 8);
            EXPECT_TRUE(st == 0 || st == 270) << g.name << " " << st;
            for (int i = 0; i < 8; ++i) {
                ASSERT_EQ(out[size_t(i)], 0x7777) << g.name;
                ASSERT_EQ(out[n + 8 + size_t(i)], 0x7777) << g.name;
            }
        }
    }
}

// Words that were never coded at all: random trees, random codes.
TEST(NewFormatGolden, randomWordsEndInAStatus)
{
    NewFormatCodec codec;
    codecBlocks::Rng rng(123);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint16_t> words(1 + rng.next() % 3000);
        for (auto& w : words)
            w = uint16_t(trial % 2 ? rng.next() : rng.next() & rng.next());  // half with more zero bits
        const size_t n = 1 + rng.next() % 20000;
        std::vector<int16_t> out(n + 16, 0x7777);
        const statusT st = codec.decode(words.data(), int64_t(words.size() * 2), int64_t(n * 2), out.data() + 8);
        EXPECT_TRUE(st == 0 || st == 270) << st;
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(out[size_t(i)], 0x7777);
            ASSERT_EQ(out[n + 8 + size_t(i)], 0x7777);
        }
    }
}

// A tree of only internal nodes (all one bits) runs out of internal numbers; the decoder then
// reads leaf 0 there and must still end.
TEST(NewFormatGolden, aTreeOfOnlyOneBitsEnds)
{
    NewFormatCodec codec;
    std::vector<uint16_t> ones(9000, 0xffff);
    std::vector<int16_t> out(100, 1);
    const statusT st = codec.decode(ones.data(), int64_t(ones.size() * 2), 200, out.data());
    EXPECT_TRUE(st == 0 || st == 270);
}
