#include <gtest/gtest.h>

#include "core/qvStatus.h"
#include "ephys/data/AdConv.h"
#include "ephys/data/MyFSRead.h"
#include "ephys/data/NewFormatCodec.h"
#include "tests/ephys/data/codecBlocks.h"
#include "tests/ephys/data/packetFixtures.h"
#include "tests/support/lanePath.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <random>
#include <string>
#include <tuple>

using fixtures::fileAt;

namespace {

// The words as a string of bits, most significant first.
std::string bitsOf(const std::vector<uint16_t>& words)
{
    std::string s;
    for (uint16_t w : words)
        for (int b = 15; b >= 0; --b)
            s += ((w >> b) & 1) ? '1' : '0';
    return s;
}

std::string bits16(uint16_t v)
{
    std::string s;
    for (int b = 15; b >= 0; --b)
        s += ((v >> b) & 1) ? '1' : '0';
    return s;
}

} // namespace

TEST(NewFormatCodecTest, aBlockOfEqualValuesIsOneLeaf)
{
    NewFormatCodec codec;
    std::vector<int16_t> values(1000, 1234);
    std::vector<uint16_t> words;
    ASSERT_EQ(codec.encode(values.data(), 2000, &words), 0);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(codec.wordsWritten(), 2);
    EXPECT_EQ(bitsOf(words), "0" + bits16(1234) + std::string(15, '0'));
    std::vector<int16_t> back(1000, 0);
    ASSERT_EQ(codec.decode(words.data(), 4, 2000, back.data()), 0);
    EXPECT_EQ(back, values);

    words.clear();
    ASSERT_EQ(codec.encode(values.data(), 0, &words), 0);
    EXPECT_EQ(bitsOf(words), std::string(32, '0')) << "an empty block codes leaf 0";
}

TEST(NewFormatCodecTest, twoValuesGiveTheTreeAndOneBitEach)
{
    NewFormatCodec codec;
    const int16_t values[2] = {1, 2};
    std::vector<uint16_t> words;
    ASSERT_EQ(codec.encode(values, 4, &words), 0);
    ASSERT_EQ(words.size(), 3u);
    const std::string expect = "1" "0" + bits16(1) + "0" + bits16(2) + "0" "1";
    ASSERT_EQ(expect.size(), 37u);
    EXPECT_EQ(bitsOf(words), expect + std::string(48 - 37, '0'));
}

TEST(NewFormatCodecTest, valuesAreUnsignedLeaves)
{
    NewFormatCodec codec;
    const int16_t values[3] = {-1, -1, -1};
    std::vector<uint16_t> words;
    ASSERT_EQ(codec.encode(values, 6, &words), 0);
    EXPECT_EQ(bitsOf(words).substr(0, 17), "0" + bits16(65535));
}

TEST(NewFormatCodecTest, tiesFollowTheHeapRules)
{
    // Counts: 5 x1, 7 x1, 9 x2. Heap from ascending values: 5, 7, 9. a = 5; then 7 and 9 sift
    // to 7 on top: b = 7, node n1 (count 2) goes on top and stays there, the left of the equal
    // counts. Then a = n1, b = 9: root(n1, 9). Codes: 5 = 00, 7 = 01, 9 = 1.
    NewFormatCodec codec;
    const int16_t values[4] = {9, 5, 7, 9};
    std::vector<uint16_t> words;
    ASSERT_EQ(codec.encode(values, 8, &words), 0);
    const std::string tree = "1" "1" "0" + bits16(5) + "0" + bits16(7) + "0" + bits16(9);
    const std::string codes = "1" "00" "01" "1";
    const std::string all = bitsOf(words);
    EXPECT_EQ(all.substr(0, tree.size() + codes.size()), tree + codes);
}

TEST(NewFormatCodecTest, roundTripOfRandomBlocks)
{
    std::mt19937 rng(12345);
    NewFormatCodec codec;
    for (int spread : {2, 50, 4000, 65536}) {
        std::vector<int16_t> values(5000);
        for (auto& v : values)
            v = int16_t(int(rng() % unsigned(spread)) - spread / 2);
        std::vector<uint16_t> words;
        ASSERT_EQ(codec.encode(values.data(), int64_t(values.size() * 2), &words), 0);
        std::vector<int16_t> back(values.size(), 0);
        ASSERT_EQ(codec.decode(words.data(), int64_t(words.size() * 2), int64_t(back.size() * 2), back.data()), 0)
            << spread;
        EXPECT_EQ(back, values) << spread;
    }
}

// Readers keep one state for every block they decode: what a block leaves in it (a deep tree,
// or a block cut short) must not reach the next one.
TEST(NewFormatCodecTest, oneStateDecodesBlocksInAnyOrder)
{
    std::mt19937 rng(777);
    std::vector<std::vector<int16_t>> blocks;
    std::vector<std::vector<uint16_t>> coded;
    for (int spread : {65536, 2, 300}) {
        std::vector<int16_t> values(3000);
        for (auto& v : values)
            v = int16_t(int(rng() % unsigned(spread)) - spread / 2);
        NewFormatCodec encoder;
        std::vector<uint16_t> words;
        ASSERT_EQ(encoder.encode(values.data(), int64_t(values.size() * 2), &words), 0);
        blocks.push_back(values);
        coded.push_back(words);
    }
    NewFormatCodec codec;
    std::vector<int16_t> cut(blocks[0].size());
    EXPECT_EQ(codec.decode(coded[0].data(), int64_t(coded[0].size()), int64_t(cut.size() * 2), cut.data()), 270);
    for (size_t k : {0u, 1u, 2u, 0u, 1u}) {
        std::vector<int16_t> back(blocks[k].size(), 0);
        ASSERT_EQ(codec.decode(coded[k].data(), int64_t(coded[k].size() * 2), int64_t(back.size() * 2), back.data()), 0)
            << k;
        EXPECT_EQ(back, blocks[k]) << k;
    }
}

namespace {

// A camera frame: a 12-bit gradient with 5 bits of noise, so most codes are 9 to 11 bits and the
// rare values at the gradient's ends take the second table.
std::vector<int16_t> gradientFrame(int width, int height, int plane)
{
    std::vector<int16_t> v(size_t(width) * size_t(height));
    uint32_t noise = 12345u + uint32_t(plane);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            v[size_t(y) * size_t(width) + size_t(x)] = int16_t((200 + x + y + plane % 64 + (noise >> 27)) & 0x0fff);
        }
    return v;
}

struct BlockKind {
    const char* name;
    std::vector<int16_t> values;
};

std::vector<BlockKind> blockKinds()
{
    std::vector<BlockKind> kinds;
    for (int64_t n : {int64_t(1), int64_t(2), int64_t(7), int64_t(8192), int64_t(262144)})
        kinds.push_back({"all equal", std::vector<int16_t>(size_t(n), int16_t(-1234))});
    kinds.push_back({"one sample", {int16_t(-32768)}});
    kinds.push_back({"two samples", {int16_t(32767), int16_t(-32768)}});
    kinds.push_back({"every value once", codecBlocks::allValues()});
    kinds.push_back({"full range, odd length", codecBlocks::uniform(300001, 41)});
    // The largest deltas: each sample the other end of the range (one-bit codes, two or more a
    // look-up), and the same with a rare third value now and then (longer codes among them).
    std::vector<int16_t> extremes(200001);
    for (size_t i = 0; i < extremes.size(); ++i)
        extremes[i] = i % 2 ? int16_t(32767) : int16_t(-32768);
    kinds.push_back({"largest deltas", extremes});
    for (size_t i = 0; i < extremes.size(); i += 97)
        extremes[i] = 0;
    kinds.push_back({"largest deltas, a third value", extremes});
    kinds.push_back({"camera frame", gradientFrame(512, 512, 0)});
    kinds.push_back({"camera frame, odd sides", gradientFrame(509, 263, 37)});
    // A frame whose first rows are dark and flat and the rest the gradient: its first reader's part
    // holds far more values than the others', which reach their part's end long before it.
    std::vector<int16_t> darkTop = gradientFrame(512, 512, 5);
    std::fill_n(darkTop.begin(), 512 * 200, int16_t(3));
    kinds.push_back({"dark top rows", darkTop});
    std::vector<int16_t> darkBottom = gradientFrame(512, 512, 6);
    std::fill(darkBottom.begin() + 512 * 312, darkBottom.end(), int16_t(3));
    kinds.push_back({"dark bottom rows", darkBottom});
    // The same with 128 dim values in place of one (codes of 8 bits or more: one value a look-up).
    for (const auto& [name, from, to] : {std::tuple{"dim top rows", 0, 200}, std::tuple{"dim middle rows", 200, 330},
                                         std::tuple{"dim bottom rows", 330, 512}}) {
        std::vector<int16_t> dim = gradientFrame(512, 512, 7);
        uint32_t noise = 99;
        for (size_t i = size_t(512 * from); i < size_t(512 * to); ++i) {
            noise = noise * 1664525u + 1013904223u;
            dim[i] = int16_t(100 + (noise >> 25));
        }
        kinds.push_back({name, dim});
    }
    // Codes longer than both tables (walked down the tree) all through a long block.
    kinds.push_back({"deep tree", codecBlocks::fibonacci(27, 43)});
    // The same values with every one of the commonest first (its code is one bit): the first
    // reader's part is its run of codes and the others' the walked codes among the rest.
    std::vector<int16_t> commonestFirst = codecBlocks::fibonacci(27, 46);
    const int16_t commonest = int16_t(26 * 37 - 400);
    std::stable_partition(commonestFirst.begin(), commonestFirst.end(), [&](int16_t v) { return v == commonest; });
    kinds.push_back({"deep tree, its commonest value first", commonestFirst});
    std::vector<int16_t> spiky = gradientFrame(512, 512, 9);
    for (size_t i = 0; i < spiky.size(); i += 4099)
        spiky[i] = int16_t(-32768 + int(i % 50));
    kinds.push_back({"camera frame with rare spikes", spiky});
    kinds.push_back({"loud sweep", codecBlocks::noisySine(int64_t(1) << 18, 3000, 200, 44)});
    kinds.push_back({"quiet sweep", codecBlocks::noisySine(int64_t(1) << 18, 40, 6, 45)});
    return kinds;
}

} // namespace

// Every kind of block and length gives its values back exactly, on the baseline decoding steps
// and the processor's best, one state reused from block to block; long blocks take the readers
// that start at the quarter words, whose runs must agree with one reader to the last value.
TEST(NewFormatCodecTest, blocksOfEveryKindAndLengthDecodeToTheEncodersInput)
{
    NewFormatCodec encoder;
    NewFormatCodec decoder;
    for (const BlockKind& kind : blockKinds()) {
        std::vector<uint16_t> words;
        ASSERT_EQ(encoder.encode(kind.values.data(), int64_t(kind.values.size() * 2), &words), 0) << kind.name;
        for (lanetest::Lanes path : {lanetest::Lanes::sse2, lanetest::Lanes::best}) {
            // Guards on both sides: nothing is written outside the asked values.
            std::vector<int16_t> back(kind.values.size() + 16, int16_t(0x5a5a));
            statusT st = 0;
            {
                const lanetest::LanePath forced(path);
                st = decoder.decode(words.data(), int64_t(words.size() * 2), int64_t(kind.values.size() * 2),
                                    back.data() + 8);
            }
            ASSERT_EQ(st, 0) << kind.name << lanetest::laneName(path);
            const std::vector<int16_t> got(back.begin() + 8, back.end() - 8);
            const auto first = std::mismatch(got.begin(), got.end(), kind.values.begin());
            EXPECT_TRUE(first.first == got.end())
                << kind.name << lanetest::laneName(path) << ": first wrong value at " << (first.first - got.begin())
                << " of " << got.size();
            for (int g = 0; g < 8; ++g) {
                EXPECT_EQ(back[size_t(g)], int16_t(0x5a5a)) << kind.name;
                EXPECT_EQ(back[back.size() - 1 - size_t(g)], int16_t(0x5a5a)) << kind.name;
            }
        }
    }
}

// Blocks drawn at random, in stretches of their own loudness with full-range outliers among
// them, beside the kinds above made by hand: lengths, code trees and the places where the
// readers' parts end that nobody chose. Each must come back exactly on both decoding steps.
TEST(NewFormatCodecTest, randomBlocksOfMixedStretchesDecodeToTheEncodersInput)
{
    NewFormatCodec encoder;
    NewFormatCodec decoder;
    std::mt19937 rng(20270110u);
    for (int block = 0; block < 60; ++block) {
        const int64_t n = block < 10 ? 1 + block * 3 : int64_t(std::exp(std::uniform_real_distribution<double>(
                                                             std::log(64.0), std::log(200000.0))(rng)));
        std::vector<int16_t> values(static_cast<size_t>(n));
        int64_t at = 0;
        while (at < n) {
            const int64_t stretch = std::min<int64_t>(n - at, std::uniform_int_distribution<int64_t>(1, n / 3 + 1)(rng));
            const int bits = std::uniform_int_distribution<int>(0, 14)(rng);
            const double outliers = std::array<double, 4>{0.0, 1e-4, 1e-3, 2e-2}[size_t(rng() % 4)];
            const int base = std::uniform_int_distribution<int>(-20000, 20000)(rng);
            std::bernoulli_distribution outlier(outliers);
            std::uniform_int_distribution<int> full(-32768, 32767), noise(0, (1 << bits) - 1);
            for (int64_t i = 0; i < stretch; ++i, ++at)
                values[size_t(at)] = outlier(rng) ? int16_t(full(rng)) : int16_t(base + noise(rng));
        }
        std::vector<uint16_t> words;
        ASSERT_EQ(encoder.encode(values.data(), n * 2, &words), 0) << block;
        for (lanetest::Lanes path : {lanetest::Lanes::sse2, lanetest::Lanes::best}) {
            std::vector<int16_t> back(size_t(n) + 16, int16_t(0x5a5a));
            statusT st = 0;
            {
                const lanetest::LanePath forced(path);
                st = decoder.decode(words.data(), int64_t(words.size() * 2), n * 2, back.data() + 8);
            }
            ASSERT_EQ(st, 0) << block << lanetest::laneName(path);
            const std::vector<int16_t> got(back.begin() + 8, back.end() - 8);
            const auto first = std::mismatch(got.begin(), got.end(), values.begin());
            ASSERT_TRUE(first.first == got.end()) << "block " << block << " of " << n << lanetest::laneName(path)
                                                   << ": first wrong value at " << (first.first - got.begin());
            for (int g = 0; g < 8; ++g) {
                ASSERT_EQ(back[size_t(g)], int16_t(0x5a5a)) << block;
                ASSERT_EQ(back[back.size() - 1 - size_t(g)], int16_t(0x5a5a)) << block;
            }
        }
    }
}

TEST(NewFormatCodecTest, runningOutOfWordsKeepsWhatWasDecoded)
{
    NewFormatCodec codec;
    std::vector<int16_t> values;
    for (int i = 0; i < 200; ++i)
        values.push_back(int16_t(i % 7));
    std::vector<uint16_t> words;
    ASSERT_EQ(codec.encode(values.data(), 400, &words), 0);
    std::vector<int16_t> back(200, -99);
    const int64_t keep = int64_t(words.size()) - 3;
    EXPECT_EQ(codec.decode(words.data(), keep * 2, 400, back.data()), 270);
    EXPECT_EQ(back.front(), 0);
    EXPECT_EQ(back.back(), -99) << "the rest of the output is untouched";
    EXPECT_EQ(codec.decode(words.data(), 2, 400, back.data()), 270) << "the tree itself is cut";
    EXPECT_EQ(codec.decode(words.data(), 0, 0, back.data()), 0);
}

namespace {

struct DataBlockFile {
    QTemporaryDir dir;
    QString path;
    DataBlockFile() : path(dir.filePath("block.bin")) { fixtures::writeAll(path, {}); }
};

AdConv* twoChannelSweep(AdConv* rec, bool littleEndian)
{
    rec->board = 7;
    rec->channel_num = 2;
    rec->sampling_num = 1000;
    rec->isIntel = littleEndian;
    rec->clearData();
    for (int i = 0; i < 1000; ++i) {
        rec->samples.at(0, 0)[i] = 321;
        rec->samples.at(0, 1)[i] = short(i - 500);
    }
    return rec;
}

statusT writeBlock(AdConv& rec, const QString& path)
{
    fileT f = fileAt(path);
    if (statusT st = f.openDataFork(); st != 0)
        return st;
    const statusT st = rec.save_databuf(&f);
    f.close();
    return st;
}

statusT readBlock(AdConv& rec, const QString& path)
{
    fileT f = fileAt(path);
    if (statusT st = f.open(); st != 0)
        return st;
    const statusT st = rec.load_databuf(&f);
    f.close();
    return st;
}

} // namespace

TEST(AdDataBlock, compressedLayoutOfTwoChannels)
{
    DataBlockFile file;
    AdConv rec;
    twoChannelSweep(&rec, true);
    ASSERT_EQ(writeBlock(rec, file.path), 0);
    const auto bytes = fixtures::readAll(file.path);
    ASSERT_GE(bytes.size(), 26u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 10), std::string("newformat\0", 10));
    EXPECT_EQ(ElOp::loadU32(bytes.data() + 10, true), 1u);
    EXPECT_EQ(ElOp::loadU32(bytes.data() + 14, true), 4u) << "a constant channel codes to 2 words";
    const uint32_t l2 = ElOp::loadU32(bytes.data() + 22, true);
    EXPECT_EQ(bytes.size(), 14u + 8u + 4u + l2);

    AdConv back;
    back.channel_num = 2;
    back.sampling_num = 1000;
    ASSERT_EQ(back.clearData(), 0);
    ASSERT_EQ(readBlock(back, file.path), 0);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(back.channelData(0)[i], 321);
        ASSERT_EQ(back.channelData(1)[i], i - 500);
    }
}

TEST(AdDataBlock, bigEndianBlocksAreSwappedAndAMismatchIsRefused)
{
    DataBlockFile file;
    AdConv rec;
    twoChannelSweep(&rec, false);
    ASSERT_EQ(writeBlock(rec, file.path), 0);
    const auto bytes = fixtures::readAll(file.path);
    EXPECT_EQ(bytes[10], 0);
    EXPECT_EQ(bytes[13], 1);
    EXPECT_EQ(ElOp::loadU32(bytes.data() + 14, false), 4u);

    AdConv back;
    back.isIntel = false;
    back.channel_num = 2;
    back.sampling_num = 1000;
    ASSERT_EQ(back.clearData(), 0);
    ASSERT_EQ(readBlock(back, file.path), 0);
    EXPECT_EQ(back.channelData(1)[999], 499);

    back.isIntel = true;  // a big-endian block under a little-endian header
    EXPECT_EQ(readBlock(back, file.path), 270);
}

TEST(AdDataBlock, plainBlocksAreReadInTheRecordsOrder)
{
    DataBlockFile file;
    // Two samples followed by more of the file (a plain block is found by its first 10 bytes).
    fixtures::writeAll(file.path, {0x01, 0x02, 0xff, 0xfe, 0, 0, 0, 0, 0, 0, 0, 0});
    AdConv rec;
    rec.isIntel = false;
    rec.channel_num = 1;
    rec.sampling_num = 2;
    ASSERT_EQ(rec.clearData(), 0);
    ASSERT_EQ(readBlock(rec, file.path), 0);
    EXPECT_EQ(rec.channelData(0)[0], 258);
    EXPECT_EQ(rec.channelData(0)[1], -2);

    fixtures::writeAll(file.path, {0x01, 0x02, 0x03});  // shorter than the 10-byte marker
    EXPECT_EQ(readBlock(rec, file.path), 260);
}

TEST(AdDataBlock, aCodedLengthPastTheEndOfTheFileIsAShortRead)
{
    DataBlockFile file;
    AdConv rec;
    twoChannelSweep(&rec, true);
    ASSERT_EQ(writeBlock(rec, file.path), 0);
    auto bytes = fixtures::readAll(file.path);
    ElOp::storeU32(bytes.data() + 22, 0x7fffffff, true);  // the second channel claims 2 GiB
    fixtures::writeAll(file.path, bytes);
    AdConv back;
    back.channel_num = 2;
    back.sampling_num = 1000;
    ASSERT_EQ(back.clearData(), 0);
    EXPECT_EQ(readBlock(back, file.path), 260);
}

TEST(AdDataBlock, zeroSamplesReadNothing)
{
    DataBlockFile file;
    AdConv rec;
    rec.channel_num = 2;
    rec.sampling_num = 0;
    ASSERT_EQ(rec.clearData(), 0);
    ASSERT_EQ(writeBlock(rec, file.path), 0);
    EXPECT_EQ(readBlock(rec, file.path), 0);
    fixtures::writeAll(file.path, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(readBlock(rec, file.path), 0) << "a plain block of no samples";
}

// A disk that fills up while the second channel's words go out: the save reports a full disk, and
// that channel's length stays 0, so the block is never taken for a complete one.
TEST(AdDataBlock, aFullDiskLeavesTheChannelsLengthZeroAndIsReported)
{
    DataBlockFile file;
    AdConv rec;
    twoChannelSweep(&rec, true);
    ASSERT_EQ(writeBlock(rec, file.path), 0);
    const auto whole = fixtures::readAll(file.path);
    const uint32_t l2 = ElOp::loadU32(whole.data() + 22, true);
    ASSERT_GT(l2, 20u);
    fixtures::writeAll(file.path, {});

    // Room for the marker, channel 1 and channel 2's placeholder, and ten of its coded bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = rlim_t(14 + 8 + 4 + 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const statusT st = writeBlock(rec, file.path);
    setrlimit(RLIMIT_FSIZE, &old);

    ASSERT_NE(st, 0);
    errorMessageForCode(st);
    EXPECT_EQ(currentErrorText(), QString("Disk space full!"));
    const auto bytes = fixtures::readAll(file.path);
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 22, whole.begin())) << "the marker and channel 1 as written";
    EXPECT_EQ(ElOp::loadU32(bytes.data() + 22, true), 0u);
    EXPECT_TRUE(std::equal(bytes.begin() + 26, bytes.end(), whole.begin() + 26)) << "the words that went in";
}

TEST(MyFSReadTest, zeroBytesAndShortReads)
{
    DataBlockFile file;
    fixtures::writeAll(file.path, {1, 2, 3});
    fileT f = fileAt(file.path);
    ASSERT_EQ(f.open(), 0);
    uint8_t buf[8];
    EXPECT_EQ(MyFSRead(f.refnum, 0, buf, true, nullptr, 0), 0);
    EXPECT_EQ(MyFSRead(f.refnum, 8, buf, true, nullptr, 0), 260);
    f.close();
}
