#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/files/appleDouble.h"
#include "tests/support/damagedInputs.h"

namespace {

void be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void be16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
uint32_t read32(const std::vector<uint8_t>& v, size_t at) {
  return (uint32_t(v[at]) << 24) | (uint32_t(v[at + 1]) << 16) | (uint32_t(v[at + 2]) << 8) | v[at + 3];
}

// A companion as macOS writes it on a foreign volume: filler "Mac OS X        ", the
// Finder information entry first (32 bytes of Finder information followed by macOS's
// own extended-attribute block), the resource fork last.
std::vector<uint8_t> macCompanion(const char type[4], const char creator[4], const std::vector<uint8_t>& rsrc,
                                  std::vector<uint8_t>* finderTail = nullptr) {
  std::vector<uint8_t> finder(32, 0);
  std::memcpy(finder.data(), type, 4);
  std::memcpy(finder.data() + 4, creator, 4);
  finder[8] = 0x01;  // Finder flags, high byte
  // What follows the 32 bytes: two pad bytes and an attribute block starting "ATTR".
  std::vector<uint8_t> tail = {0, 0, 'A', 'T', 'T', 'R', 0x00, 0x00, 0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4};
  finder.insert(finder.end(), tail.begin(), tail.end());
  if (finderTail) *finderTail = tail;

  std::vector<uint8_t> out;
  be32(out, 0x00051607);
  be32(out, 0x00020000);
  const char filler[] = "Mac OS X        ";
  out.insert(out.end(), filler, filler + 16);
  be16(out, 2);
  uint32_t finderAt = 26 + 2 * 12;
  be32(out, 9);
  be32(out, finderAt);
  be32(out, uint32_t(finder.size()));
  be32(out, 2);
  be32(out, finderAt + uint32_t(finder.size()));
  be32(out, uint32_t(rsrc.size()));
  out.insert(out.end(), finder.begin(), finder.end());
  out.insert(out.end(), rsrc.begin(), rsrc.end());
  return out;
}

}  // namespace

TEST(AppleDouble, ReadsACompanionWrittenByAMac) {
  std::vector<uint8_t> rsrc = {0x00, 0x00, 0x01, 0x00, 'r', 's', 'r', 'c'};
  std::vector<uint8_t> bytes = macCompanion("TEXT", "ttxt", rsrc);
  AppleDouble ad;
  ASSERT_TRUE(ad.parse(bytes.data(), bytes.size()));
  uint8_t info[32];
  ad.finderInfo(info);
  EXPECT_EQ(0, std::memcmp(info, "TEXTttxt", 8));
  EXPECT_EQ(0x01, info[8]);
  EXPECT_EQ(rsrc, ad.resourceFork());
}

TEST(AppleDouble, RewritingKeepsTheMacLayoutAndItsExtraFinderBytes) {
  std::vector<uint8_t> tail;
  std::vector<uint8_t> bytes = macCompanion("TEXT", "ttxt", {9, 8, 7}, &tail);
  AppleDouble ad;
  ASSERT_TRUE(ad.parse(bytes.data(), bytes.size()));
  uint8_t info[32] = {0};
  std::memcpy(info, "qvPfqvRn", 8);
  ad.setFinderInfo(info);
  std::vector<uint8_t> out = ad.serialize();

  ASSERT_EQ(bytes.size(), out.size());
  // Same header, filler and table: macOS's attribute block keeps its file offsets.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 50, out.begin()));
  EXPECT_EQ(0, std::memcmp(out.data() + 50, "qvPfqvRn", 8));
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.begin() + 50 + 32));
  EXPECT_EQ(9, out[out.size() - 3]);
}

TEST(AppleDouble, NewCompanionHasFinderInfoFirstAndResourceForkLast) {
  AppleDouble ad;
  ad.setResourceFork({1, 2, 3});
  uint8_t info[32] = {0};
  std::memcpy(info, "qvAdPuls", 8);
  ad.setFinderInfo(info);
  std::vector<uint8_t> out = ad.serialize();
  ASSERT_EQ(26u + 24 + 32 + 3, out.size());
  EXPECT_EQ(0x00051607u, read32(out, 0));
  EXPECT_EQ(0x00020000u, read32(out, 4));
  EXPECT_EQ(0, std::memcmp(out.data() + 8, "Mac OS X        ", 16));
  EXPECT_EQ(2, (out[24] << 8) | out[25]);
  EXPECT_EQ(9u, read32(out, 26));
  EXPECT_EQ(50u, read32(out, 30));
  EXPECT_EQ(32u, read32(out, 34));
  EXPECT_EQ(2u, read32(out, 38));
  EXPECT_EQ(82u, read32(out, 42));
  EXPECT_EQ(3u, read32(out, 46));
  EXPECT_EQ(0, std::memcmp(out.data() + 50, "qvAdPuls", 8));

  AppleDouble back;
  ASSERT_TRUE(back.parse(out.data(), out.size()));
  EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), back.resourceFork());
}

TEST(AppleDouble, UnknownEntriesSurviveARewrite) {
  std::vector<uint8_t> bytes;
  be32(bytes, 0x00051607);
  be32(bytes, 0x00020000);
  bytes.insert(bytes.end(), 16, 0);
  be16(bytes, 2);
  be32(bytes, 3);  // real name
  be32(bytes, 50);
  be32(bytes, 4);
  be32(bytes, 4);  // comment
  be32(bytes, 54);
  be32(bytes, 2);
  for (char c : std::string("nameok")) bytes.push_back(uint8_t(c));
  AppleDouble ad;
  ASSERT_TRUE(ad.parse(bytes.data(), bytes.size()));
  ad.setResourceFork({0x55});
  AppleDouble back;
  std::vector<uint8_t> out = ad.serialize();
  ASSERT_TRUE(back.parse(out.data(), out.size()));
  ASSERT_NE(nullptr, back.entry(3));
  ASSERT_NE(nullptr, back.entry(4));
  EXPECT_EQ(std::vector<uint8_t>({'n', 'a', 'm', 'e'}), *back.entry(3));
  EXPECT_EQ(std::vector<uint8_t>({'o', 'k'}), *back.entry(4));
  EXPECT_EQ(std::vector<uint8_t>({0x55}), back.resourceFork());
}

TEST(AppleDouble, AcceptsVersionOneAndShortFinderInfo) {
  std::vector<uint8_t> bytes;
  be32(bytes, 0x00051607);
  be32(bytes, 0x00010000);
  const char home[] = "ProDOS          ";
  bytes.insert(bytes.end(), home, home + 16);
  be16(bytes, 1);
  be32(bytes, 9);
  be32(bytes, 38);
  be32(bytes, 8);
  for (char c : std::string("APPLdosx")) bytes.push_back(uint8_t(c));
  AppleDouble ad;
  ASSERT_TRUE(ad.parse(bytes.data(), bytes.size()));
  uint8_t info[32];
  std::memset(info, 0xff, sizeof info);
  ad.finderInfo(info);
  EXPECT_EQ(0, std::memcmp(info, "APPLdosx", 8));
  for (int i = 8; i < 32; ++i) EXPECT_EQ(0, info[i]) << i;
}

TEST(AppleDouble, DamagedCompanionsAreRefused) {
  std::vector<uint8_t> good = macCompanion("TEXT", "ttxt", {1, 2, 3, 4});
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"magic", 0, {0x00, 0x05, 0x16, 0x00}},
      {"version", 4, {0x00, 0x03, 0x00, 0x00}},
      {"entry count past the end", 24, {0xff, 0xff}},
      {"entry offset past the end", 30, {0x00, 0x01, 0x00, 0x00}},
      {"entry length past the end", 34, {0x00, 0x00, 0xff, 0xff}},
      {"offset plus length wraps 32 bits", 42, {0xff, 0xff, 0xff, 0xff}},
      {"entry id 0", 26, {0, 0, 0, 0}},
      {"entry id twice", 38, {0, 0, 0, 9}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + long(c.at));
    AppleDouble ad;
    EXPECT_FALSE(ad.parse(bad.data(), bad.size())) << c.what;
    EXPECT_TRUE(ad.entries().empty()) << c.what;
  }
  AppleDouble ad;
  EXPECT_FALSE(ad.parse(nullptr, 0));
  for (size_t n = 0; n < 50; ++n) EXPECT_FALSE(ad.parse(good.data(), n)) << "cut at " << n;
}

TEST(AppleDouble, RandomlyDamagedBytesNeverCrash) {
  std::vector<uint8_t> good = macCompanion("TEXT", "ttxt", {1, 2, 3, 4, 5, 6, 7, 8});
  std::mt19937 rng(1607);
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bad = good;
    int flips = 1 + int(rng() % 4);
    for (int i = 0; i < flips; ++i) bad[rng() % bad.size()] = uint8_t(rng());
    bad.resize(rng() % (bad.size() + 1));
    AppleDouble ad;
    if (ad.parse(bad.data(), bad.size())) {
      uint8_t info[32];
      ad.finderInfo(info);
      std::vector<uint8_t> out = ad.serialize();
      AppleDouble again;
      EXPECT_TRUE(again.parse(out.data(), out.size()));
    }
  }
}

TEST(AppleDouble, CompanionNames) {
  EXPECT_EQ("/a/b/._c.dat", appleDoubleCompanionPath("/a/b/c.dat"));
  EXPECT_EQ("/._x", appleDoubleCompanionPath("/x"));
  EXPECT_EQ("._x", appleDoubleCompanionPath("x"));
  EXPECT_TRUE(isAppleDoubleCompanionName("._x"));
  EXPECT_FALSE(isAppleDoubleCompanionName("._"));
  EXPECT_FALSE(isAppleDoubleCompanionName(".x"));
  EXPECT_FALSE(isAppleDoubleCompanionName("x._y"));
}

TEST(AppleDouble, EmptyFinderInfoEntryReadsAsZeros) {
  // A companion whose Finder information entry has length 0: the entry holds no bytes at all.
  std::vector<uint8_t> bytes = damaged::bytes("pref-1.bin");
  ASSERT_FALSE(bytes.empty());
  AppleDouble ad;
  ASSERT_TRUE(ad.parse(bytes.data(), bytes.size()));
  uint8_t info[32];
  std::memset(info, 0xab, sizeof info);
  ad.finderInfo(info);
  for (uint8_t b : info) EXPECT_EQ(0, b);
}
