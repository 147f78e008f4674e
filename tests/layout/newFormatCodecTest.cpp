// The "newformat" block codec as layout records use it: exact words for the documented
// cases, round trips, and decoding that runs out of words.

#include "layout/layoutNewFormatCodec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using layoutfmt::decodeNewFormatBlock;
using layoutfmt::encodeNewFormatBlock;

namespace {

std::vector<uint8_t> bytesOf(const std::vector<uint16_t>& values) {
  std::vector<uint8_t> b;
  for (uint16_t v : values) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  return b;
}

std::vector<uint16_t> encode(const std::vector<uint16_t>& values) {
  const std::vector<uint8_t> b = bytesOf(values);
  std::vector<uint16_t> out;
  EXPECT_EQ(encodeNewFormatBlock(b.data(), b.size(), &out), 0);
  return out;
}

}  // namespace

TEST(NewFormatCodec, OneDistinctValueCodesToTreeOnly) {
  const std::vector<uint16_t> words = encode(std::vector<uint16_t>(1000, 0x1234));
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], 0x1234 >> 1);  // bit 0 (a leaf), then the value from its top bit
  EXPECT_EQ(words[1], 0x0000);       // the value's last bit (0) and zero padding
  std::vector<uint8_t> out(2000, 0xEE);
  ASSERT_EQ(decodeNewFormatBlock(words.data(), 4, 2000, out.data()), 0);
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(out[2 * i] | (out[2 * i + 1] << 8), 0x1234) << i;
}

TEST(NewFormatCodec, EmptyBlockIsLeafZero) {
  std::vector<uint16_t> out;
  ASSERT_EQ(encodeNewFormatBlock(nullptr, 0, &out), 0);
  EXPECT_EQ(out, (std::vector<uint16_t>{0, 0}));
}

TEST(NewFormatCodec, TwoValuesGiveTheDocumentedBits) {
  // 1, 0, sixteen bits of 1, 0, sixteen bits of 2, then the codes 0 and 1: 37 bits.
  EXPECT_EQ(encode({1, 2}), (std::vector<uint16_t>{0x8000, 0x4000, 0x4800}));
}

TEST(NewFormatCodec, ValuesAreUnsigned) {
  const std::vector<uint16_t> words = encode({0xFFFF, 0xFFFF});
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], 0x7FFF);
  EXPECT_EQ(words[1], 0x8000);
}

TEST(NewFormatCodec, NullOutputIsRefused) {
  const uint8_t b[2] = {1, 0};
  EXPECT_EQ(encodeNewFormatBlock(b, 2, nullptr), 256);
}

TEST(NewFormatCodec, OddLastByteIsIgnored) {
  const uint8_t b[3] = {7, 0, 9};
  std::vector<uint16_t> out;
  ASSERT_EQ(encodeNewFormatBlock(b, 3, &out), 0);
  EXPECT_EQ(out, encode({7}));
}

TEST(NewFormatCodec, SeededRandomBlocksRoundTrip) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 20; ++round) {
    // Skewed values (few distinct, some rare) as pictures give them, plus the extremes.
    std::geometric_distribution<int> geo(0.05);
    std::vector<uint16_t> values(1 + rng() % 5000);
    for (auto& v : values) v = uint16_t(geo(rng) * (round % 3 == 0 ? 997 : 1));
    values.push_back(0);
    values.push_back(0xFFFF);
    const std::vector<uint16_t> words = encode(values);
    std::vector<uint8_t> out(values.size() * 2, 0);
    ASSERT_EQ(decodeNewFormatBlock(words.data(), words.size() * 2, out.size(), out.data()), 0);
    EXPECT_EQ(out, bytesOf(values)) << "round " << round;
  }
}

TEST(NewFormatCodec, AllDistinctValuesRoundTrip) {
  std::vector<uint16_t> values(65536);
  for (size_t i = 0; i < values.size(); ++i) values[i] = uint16_t(i * 40503u);
  const std::vector<uint16_t> words = encode(values);
  std::vector<uint8_t> out(values.size() * 2);
  ASSERT_EQ(decodeNewFormatBlock(words.data(), words.size() * 2, out.size(), out.data()), 0);
  EXPECT_EQ(out, bytesOf(values));
}

TEST(NewFormatCodec, RunningOutOfWordsKeepsWhatWasDecoded) {
  std::vector<uint16_t> values;
  for (int i = 0; i < 64; ++i) values.push_back(uint16_t(i % 4));
  const std::vector<uint16_t> words = encode(values);
  ASSERT_GT(words.size(), 6u);
  std::vector<uint8_t> out(values.size() * 2, 0xEE);
  // The tree of four leaves takes 3 + 4 * 17 = 71 bits; give it one word of codes.
  EXPECT_EQ(decodeNewFormatBlock(words.data(), 6 * 2, out.size(), out.data()), 270);
  const std::vector<uint8_t> want = bytesOf(values);
  size_t decoded = 0;
  while (decoded < values.size() && out[2 * decoded] != 0xEE) ++decoded;
  EXPECT_GT(decoded, 0u);
  EXPECT_LT(decoded, values.size());
  for (size_t i = 0; i < decoded; ++i) EXPECT_EQ(out[2 * i], want[2 * i]) << i;
  for (size_t i = decoded; i < values.size(); ++i) EXPECT_EQ(out[2 * i], 0xEE) << "untouched " << i;
}

TEST(NewFormatCodec, TreeCutShortDecodesNothing) {
  const std::vector<uint16_t> words = encode({1, 2, 3});
  std::vector<uint8_t> out(6, 0xEE);
  EXPECT_EQ(decodeNewFormatBlock(words.data(), 2, out.size(), out.data()), 270);
  EXPECT_EQ(out, std::vector<uint8_t>(6, 0xEE));
  EXPECT_EQ(decodeNewFormatBlock(words.data(), 0, 0, out.data()), 0);  // nothing asked
}
