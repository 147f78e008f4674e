// The decoder against its former self: same values, same status, same untouched output, on
// whole, cut and damaged blocks of every kind the encoder makes, and on words never coded.
#include <gtest/gtest.h>

#include "ephys/data/NewFormatCodec.h"
#include "tests/ephys/data/codecBlocks.h"
#include "tests/ephys/data/formerNewFormatDecoder.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FormerCase {
    const char* name;
    std::vector<int16_t> values;
    std::vector<uint16_t> words = {};  // as the encoder codes them
};

std::vector<FormerCase> formerCases()
{
    std::vector<FormerCase> cases;
    for (int64_t n : {int64_t(7), int64_t(100), int64_t(5000), int64_t(1) << 16}) {
        cases.push_back({"loud", codecBlocks::noisySine(n, 3000, 200, uint64_t(n) + 1)});
        cases.push_back({"quiet", codecBlocks::noisySine(n, 40, 6, uint64_t(n) + 2)});
        cases.push_back({"uniform", codecBlocks::uniform(n, uint64_t(n) + 3)});
    }
    cases.push_back({"constant", std::vector<int16_t>(333, 17)});
    cases.push_back({"pair", {1, 2}});
    cases.push_back({"deep", codecBlocks::fibonacci(26, 5)});
    cases.push_back({"deeper", codecBlocks::fibonacci(30, 6)});
    cases.push_back({"allValues", codecBlocks::allValues()});
    NewFormatCodec encoder;
    for (FormerCase& c : cases)
        if (encoder.encode(c.values.data(), int64_t(c.values.size() * 2), &c.words) != 0)
            c.words.clear();
    return cases;
}

// Decodes `words` (the first `keep` of them) for `n` values with both decoders into guarded
// buffers and expects the same status and the same buffer, guards included.
void expectSameAsFormer(NewFormatCodec& codec, formerNewFormat::FormerDecoder& former,
                        const std::vector<uint16_t>& words, size_t keep, size_t n, const std::string& what)
{
    // Exactly `keep` words, so a read past them is one past a heap block (seen by sanitizers).
    std::unique_ptr<uint16_t[]> input(new uint16_t[std::max<size_t>(keep, 1)]);
    std::copy_n(words.begin(), keep, input.get());
    std::vector<int16_t> now(n + 16, 0x7777), then(n + 16, 0x7777);
    const statusT st = codec.decode(input.get(), int64_t(keep * 2), int64_t(n * 2), now.data() + 8);
    const statusT was = former.decode(input.get(), int64_t(keep * 2), int64_t(n * 2), then.data() + 8);
    ASSERT_EQ(st, was) << what;
    ASSERT_EQ(now, then) << what;
}

} // namespace

TEST(NewFormatFormer, wholeAndCutBlocksDecodeAsBefore)
{
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(2024);
    for (const FormerCase& c : formerCases()) {
        const std::vector<uint16_t>& words = c.words;
        ASSERT_FALSE(words.empty()) << c.name;
        const size_t n = c.values.size();
        expectSameAsFormer(codec, *former, words, words.size(), n, c.name);
        expectSameAsFormer(codec, *former, words, words.size(), n + 5, std::string(c.name) + " more values");
        expectSameAsFormer(codec, *former, words, words.size(), n / 2, std::string(c.name) + " fewer values");
        // Cut at the end (where the fast loop hands over), and anywhere.
        for (size_t cut = 1; cut <= std::min<size_t>(words.size(), 12); ++cut)
            expectSameAsFormer(codec, *former, words, words.size() - cut, n, std::string(c.name) + " cut");
        for (int trial = 0; trial < 10; ++trial)
            expectSameAsFormer(codec, *former, words, rng.next() % (words.size() + 1), n,
                               std::string(c.name) + " cut anywhere");
    }
}

TEST(NewFormatFormer, damagedBlocksDecodeAsBefore)
{
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(77);
    for (const FormerCase& c : formerCases()) {
        ASSERT_FALSE(c.words.empty()) << c.name;
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<uint16_t> bad(c.words);
            codecBlocks::flipSomeBits(bad, rng);
            const size_t keep = trial % 2 ? bad.size() : rng.next() % (bad.size() + 1);
            expectSameAsFormer(codec, *former, bad, keep, std::max<size_t>(c.values.size(), 1),
                               std::string(c.name) + " damaged");
        }
    }
}

TEST(NewFormatFormer, randomWordsDecodeAsBefore)
{
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(4711);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint16_t> words(1 + rng.next() % 3000);
        for (auto& w : words)
            w = uint16_t(trial % 3 == 0 ? rng.next() : trial % 3 == 1 ? rng.next() & rng.next() : rng.next() | rng.next());
        expectSameAsFormer(codec, *former, words, words.size(), 1 + rng.next() % 20000, "random words");
    }
    expectSameAsFormer(codec, *former, std::vector<uint16_t>(9000, 0xffff), 9000, 100, "all one bits");
}

namespace {

// One channel of a recorded file (2 channels of 250,000 interleaved little-endian samples
// from byte 19,456 on, as the sample's header listing says).
std::vector<int16_t> recordedFormerChannel(int channel)
{
    std::ifstream in(std::string(QV_SAMPLES_DIR) + "/abf/18425108.abf", std::ios::binary);
    std::vector<unsigned char> raw(500000 * 2);
    if (!in.seekg(19456) || !in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size())))
        return {};
    std::vector<int16_t> v;
    for (size_t i = size_t(channel); i < 500000; i += 2)
        v.push_back(int16_t(uint16_t(raw[2 * i] | (raw[2 * i + 1] << 8))));
    return v;
}

} // namespace

// Long blocks, where the decoder also reads from the middle of the codes on: whole, with more
// and fewer values asked, cut and damaged around the middle word and anywhere.
TEST(NewFormatFormer, longBlocksDecodeAsBefore)
{
    std::vector<FormerCase> cases;
    cases.push_back({"loud 1 Mi", codecBlocks::noisySine(int64_t(1) << 20, 3000, 200, 11)});
    cases.push_back({"quiet 1 Mi", codecBlocks::noisySine(int64_t(1) << 20, 40, 6, 12)});
    cases.push_back({"loud odd", codecBlocks::noisySine(200003, 3000, 200, 13)});
    cases.push_back({"quiet odd", codecBlocks::noisySine(65537, 40, 6, 14)});
    cases.push_back({"uniform odd", codecBlocks::uniform(300001, 15)});
    cases.push_back({"deep", codecBlocks::fibonacci(27, 16)});  // codes past both tables
    cases.push_back({"current", recordedFormerChannel(0)});
    cases.push_back({"voltage", recordedFormerChannel(1)});
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(99);
    for (FormerCase& c : cases) {
        ASSERT_FALSE(c.values.empty()) << c.name;
        ASSERT_EQ(codec.encode(c.values.data(), int64_t(c.values.size() * 2), &c.words), 0) << c.name;
        const std::vector<uint16_t>& words = c.words;
        const size_t n = c.values.size();
        expectSameAsFormer(codec, *former, words, words.size(), n, c.name);
        expectSameAsFormer(codec, *former, words, words.size(), n + 7, std::string(c.name) + " more values");
        for (size_t fewer : {n / 2, n / 2 + 1, n * 3 / 5, n - 1})
            expectSameAsFormer(codec, *former, words, words.size(), fewer, std::string(c.name) + " fewer values");
        const size_t middle = words.size() / 2;
        for (size_t keep : {middle - 1, middle, middle + 1, middle + 40, middle + 4000, words.size() - 3})
            expectSameAsFormer(codec, *former, words, keep, n, std::string(c.name) + " cut");
        for (int trial = 0; trial < 6; ++trial) {
            std::vector<uint16_t> bad(words);
            // Near the middle, where the two readers meet, and anywhere.
            const size_t at = trial < 3 ? middle - 2 + rng.next() % 64 : rng.next() % bad.size();
            bad[at] ^= uint16_t(1u << (rng.next() % 16));
            if (trial % 2)
                codecBlocks::flipSomeBits(bad, rng);
            expectSameAsFormer(codec, *former, bad, bad.size(), n, std::string(c.name) + " damaged");
        }
    }
}

namespace {

// A camera frame as the image files hold them: a 12-bit gradient with 5 bits of noise, so most
// codes are 9-10 bits and a few pass the first table.
std::vector<int16_t> cameraFrame(int width, int height, int plane, uint32_t noise)
{
    std::vector<int16_t> v(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            v[size_t(y) * size_t(width) + size_t(x)] = int16_t((200 + x + y + plane % 64 + (noise >> 27)) & 0x0fff);
        }
    return v;
}

} // namespace

// Long blocks are read by several readers started at the quarter words: blocks cut, damaged and
// asked for fewer values around each of those words, camera frames, and a block whose last part
// holds far more values than its share of the words (its reader's room fills before its part
// ends).
TEST(NewFormatFormer, blocksReadFromSeveralWordsDecodeAsBefore)
{
    std::vector<FormerCase> cases;
    cases.push_back({"camera frame", cameraFrame(512, 512, 0, 12345)});
    cases.push_back({"camera frame, odd size", cameraFrame(509, 263, 37, 99)});
    cases.push_back({"loud 1 Mi", codecBlocks::noisySine(int64_t(1) << 20, 3000, 200, 21)});
    cases.push_back({"loud, just long enough", codecBlocks::noisySine(11000, 3000, 200, 22)});
    std::vector<int16_t> dense = codecBlocks::noisySine(40000, 3000, 200, 23);
    dense.resize(200000, 5);
    cases.push_back({"dense last part", dense});
    NewFormatCodec codec;
    auto former = std::make_unique<formerNewFormat::FormerDecoder>();
    codecBlocks::Rng rng(314);
    for (FormerCase& c : cases) {
        ASSERT_EQ(codec.encode(c.values.data(), int64_t(c.values.size() * 2), &c.words), 0) << c.name;
        const std::vector<uint16_t>& words = c.words;
        const size_t n = c.values.size();
        expectSameAsFormer(codec, *former, words, words.size(), n, c.name);
        expectSameAsFormer(codec, *former, words, words.size(), n + 3, std::string(c.name) + " more values");
        for (size_t q = 1; q <= 3; ++q) {
            const size_t at = words.size() * q / 4;
            const std::string where = std::string(c.name) + " quarter " + std::to_string(q);
            for (size_t fewer : {n * q / 4 - 1, n * q / 4, n * q / 4 + 2000})
                expectSameAsFormer(codec, *former, words, words.size(), fewer, where + " fewer values");
            for (size_t keep : {at - 1, at, at + 1, at + 30, at + 3000})
                expectSameAsFormer(codec, *former, words, std::min(keep, words.size()), n, where + " cut");
            for (int trial = 0; trial < 4; ++trial) {
                std::vector<uint16_t> bad(words);
                bad[std::min(at - 2 + rng.next() % 64, bad.size() - 1)] ^= uint16_t(1u << (rng.next() % 16));
                if (trial % 2)
                    bad[std::min(at + 1000 + rng.next() % 2000, bad.size() - 1)] ^= uint16_t(1u << (rng.next() % 16));
                expectSameAsFormer(codec, *former, bad, bad.size(), n, where + " damaged");
            }
        }
    }
}
