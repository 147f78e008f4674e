// The encoder against its former self: the same words (appended after what the array held),
// the same count and the same status, for blocks of every kind, one state coding them in any
// order.
#include <gtest/gtest.h>

#include "ephys/data/NewFormatCodec.h"
#include "tests/ephys/data/codecBlocks.h"
#include "tests/ephys/data/formerNewFormatEncoder.h"

#include <memory>
#include <string>
#include <vector>

namespace {

struct EncoderCase {
    std::string name;
    std::vector<int16_t> values;
};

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
void expectSameWords(NewFormatCodec& codec, formerNewFormatEncoder::FormerEncoder& former,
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

} // namespace

TEST(NewFormatEncoderFormer, everyKindOfBlockCodesToTheSameWords)
{
    auto codec = std::make_unique<NewFormatCodec>();
    auto former = std::make_unique<formerNewFormatEncoder::FormerEncoder>();
    for (const EncoderCase& c : encoderCases()) {
        const int64_t bytes = int64_t(c.values.size() * 2);
        expectSameWords(*codec, *former, c.values, bytes, {}, c.name);
        // An odd last byte is left out; what the array held stays in front.
        expectSameWords(*codec, *former, c.values, bytes + 1, {0xabcd, 0x0102, 7}, c.name + " odd length");
        if (!c.values.empty())
            expectSameWords(*codec, *former, c.values, bytes - 2, {}, c.name + " one fewer");
    }
}

TEST(NewFormatEncoderFormer, oneStateCodesBlocksInAnyOrder)
{
    auto codec = std::make_unique<NewFormatCodec>();
    auto former = std::make_unique<formerNewFormatEncoder::FormerEncoder>();
    const std::vector<EncoderCase> cases = encoderCases();
    codecBlocks::Rng rng(31337);
    for (int step = 0; step < 200; ++step) {
        const EncoderCase& c = cases[rng.next() % cases.size()];
        expectSameWords(*codec, *former, c.values, int64_t(c.values.size() * 2), {}, c.name + " in turn");
    }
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
}
