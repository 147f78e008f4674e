// The encoder against its former selves (the first one, and the one that walked the tree with
// a stack and wrote through a 32-bit writer): the same words (appended after what the array
// held), the same count and the same status, for blocks of every kind, one state coding them in
// any order.
#include <gtest/gtest.h>

#include "ephys/data/NewFormatCodec.h"
#include "tests/ephys/data/codecBlocks.h"
#include "tests/ephys/data/formerNewFormatEncoder.h"
#include "tests/ephys/data/formerNewFormatEncoderWalk.h"
#include "tests/support/testPaths.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct EncoderCase {
    std::string name;
    std::vector<int16_t> values;
};

// One channel of a recorded file (2 channels of 250,000 interleaved little-endian samples
// from byte 19,456 on, as the sample's header listing says).
std::vector<int16_t> recordedEncoderChannel(int channel)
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

std::vector<EncoderCase> encoderCases()
{
    std::vector<EncoderCase> cases;
    for (int64_t n : {int64_t(1), int64_t(2), int64_t(3), int64_t(7), int64_t(31), int64_t(100), int64_t(1001),
                      int64_t(5000), int64_t(1) << 16, (int64_t(1) << 16) + 5}) {
        const std::string at = " " + std::to_string(n);
        cases.push_back({"loud" + at, codecBlocks::noisySine(n, 3000, 200, uint64_t(n) + 11)});
        cases.push_back({"quiet" + at, codecBlocks::noisySine(n, 40, 6, uint64_t(n) + 12)});
        cases.push_back({"uniform" + at, codecBlocks::uniform(n, uint64_t(n) + 13)});
    }
    cases.push_back({"empty", {}});
    cases.push_back({"constant", std::vector<int16_t>(333, 17)});
    cases.push_back({"constant negative", std::vector<int16_t>(5, -32768)});
    cases.push_back({"pair", {1, 2}});
    cases.push_back({"ties", {9, 5, 7, 9, 5, 7, 3, 3, 11, -1}});
    cases.push_back({"extremes", {-32768, 32767, 0, -1, 1, -32768, 32767, -1, 0, 0, -32767, 32766}});
    cases.push_back({"deep", codecBlocks::fibonacci(26, 5)});
    cases.push_back({"deeper", codecBlocks::fibonacci(30, 6)});
    cases.push_back({"allValues", codecBlocks::allValues()});
    // Trees of every height about where the writer changes how many codes it takes a step
    // (8 codes up to 7 bits, 7 up to 8, ... 2 up to 28, 1 beyond).
    for (int symbols : {2, 3, 8, 9, 10, 12, 13, 15, 16, 19, 20, 29, 30})
        cases.push_back({"height " + std::to_string(symbols - 1), codecBlocks::fibonacci(symbols, uint64_t(symbols))});
    const std::vector<int16_t> current = recordedEncoderChannel(0);
    cases.push_back({"current channel", current});
    cases.push_back({"voltage channel", recordedEncoderChannel(1)});
    if (current.size() > 4097)
        cases.push_back({"current channel head", std::vector<int16_t>(current.begin(), current.begin() + 4097)});
    // Equal counts everywhere: every tie of the heap decides.
    std::vector<int16_t> flat;
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4099; ++i)
            flat.push_back(int16_t(i * 16 - 30000));
    cases.push_back({"equal counts", flat});
    // Runs of few values beside a wide spread of singles.
    codecBlocks::Rng rng(99);
    std::vector<int16_t> mixed;
    for (int i = 0; i < 20000; ++i)
        mixed.push_back(rng.next() % 4 ? int16_t(rng.next() % 5) : int16_t(uint16_t(rng.next())));
    cases.push_back({"mixed", mixed});
    // Random lengths and value ranges.
    for (int t = 0; t < 40; ++t) {
        const uint32_t span = 1u << (1 + rng.next() % 16);
        const int16_t base = int16_t(uint16_t(rng.next()));
        std::vector<int16_t> v(rng.next() % 3000);
        for (auto& x : v)
            x = int16_t(uint16_t(base + rng.next() % span));
        cases.push_back({"random " + std::to_string(t), v});
    }
    return cases;
}

// Codes `values` (byte length `bytes`) with both encoders after `prefix` words and expects the
// same status, words and count.
template <class Former>
void expectSameWords(NewFormatCodec& codec, Former& former,
                     const std::vector<int16_t>& values, int64_t bytes, const std::vector<uint16_t>& prefix,
                     const std::string& what)
{
    std::vector<uint16_t> now(prefix), then(prefix);
    const statusT st = codec.encode(values.data(), bytes, &now);
    const statusT was = former.encode(values.data(), bytes, &then);
    ASSERT_EQ(st, was) << what;
    ASSERT_EQ(codec.wordsWritten(), former.wordsWritten()) << what;
    ASSERT_EQ(now.size(), then.size()) << what;
    ASSERT_TRUE(now == then) << what;
}

template <class Former>
void expectEveryKindOfBlockCodesToTheSameWords()
{
    auto codec = std::make_unique<NewFormatCodec>();
    auto former = std::make_unique<Former>();
    for (const EncoderCase& c : encoderCases()) {
        ASSERT_FALSE(c.values.empty() && c.name.find("channel") != std::string::npos) << c.name << " not read";
        const int64_t bytes = int64_t(c.values.size() * 2);
        expectSameWords(*codec, *former, c.values, bytes, {}, c.name);
        // An odd last byte is left out; what the array held stays in front.
        expectSameWords(*codec, *former, c.values, bytes + 1, {0xabcd, 0x0102, 7}, c.name + " odd length");
        if (!c.values.empty())
            expectSameWords(*codec, *former, c.values, bytes - 2, {}, c.name + " one fewer");
    }
}

template <class Former>
void expectOneStateCodesBlocksInAnyOrder()
{
    auto codec = std::make_unique<NewFormatCodec>();
    auto former = std::make_unique<Former>();
    const std::vector<EncoderCase> cases = encoderCases();
    codecBlocks::Rng rng(31337);
    for (int step = 0; step < 200; ++step) {
        const EncoderCase& c = cases[rng.next() % cases.size()];
        expectSameWords(*codec, *former, c.values, int64_t(c.values.size() * 2), {}, c.name + " in turn");
    }
}

} // namespace

TEST(NewFormatEncoderFormer, everyKindOfBlockCodesToTheSameWords)
{
    expectEveryKindOfBlockCodesToTheSameWords<formerNewFormatEncoder::FormerEncoder>();
    expectEveryKindOfBlockCodesToTheSameWords<formerNewFormatEncoderWalk::WalkEncoder>();
}

TEST(NewFormatEncoderFormer, oneStateCodesBlocksInAnyOrder)
{
    expectOneStateCodesBlocksInAnyOrder<formerNewFormatEncoder::FormerEncoder>();
    expectOneStateCodesBlocksInAnyOrder<formerNewFormatEncoderWalk::WalkEncoder>();
}

TEST(NewFormatEncoderFormer, withoutAnArrayNothingIsCoded)
{
    NewFormatCodec codec;
    const std::vector<int16_t> v{1, 2, 3};
    EXPECT_EQ(codec.encode(v.data(), 6, nullptr), kErrGeneral);
}

TEST(NewFormatEncoderFormer, codesLongerThan32BitsCodeToTheSameWords)
{
    // Fibonacci counts over 35 values: the rarest codes are 34 bits long.
    auto codec = std::make_unique<NewFormatCodec>();
    auto former = std::make_unique<formerNewFormatEncoder::FormerEncoder>();
    const std::vector<int16_t> values = codecBlocks::fibonacci(35, 9);
    expectSameWords(*codec, *former, values, int64_t(values.size() * 2), {5}, "34-bit codes");
    auto walk = std::make_unique<formerNewFormatEncoderWalk::WalkEncoder>();
    expectSameWords(*codec, *walk, values, int64_t(values.size() * 2), {5}, "34-bit codes, walk");
}
