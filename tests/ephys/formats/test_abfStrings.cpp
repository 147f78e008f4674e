#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "ephys/formats/abfStrings.h"

namespace {

char* newString(const char* s) {
  char* copy = new char[std::strlen(s) + 1];
  std::strcpy(copy, s);
  return copy;
}

uint32_t abfLe32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) | (uint32_t(v[at + 3]) << 24);
}

class AbfStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / ("qv-abfstr-" + std::to_string(::getpid()) + "-" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    std::ofstream(path_, std::ios::binary).put('\0');
    std::filesystem::resize_file(path_, 0);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  QUrl url() const { return QUrl::fromLocalFile(QString::fromStdString(path_)); }
  std::vector<uint8_t> bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string path_;
};

}  // namespace

TEST(AbfStringCache, InitCountDestroy) {
  abfStringCache cache;
  abfStringCacheInit(&cache);
  EXPECT_EQ(0u, abfStringCacheCount(&cache));
  EXPECT_EQ(0u, cache.extraValue);
  abfStringCacheDestroy(&cache);  // harmless on a fresh cache
  EXPECT_EQ(0u, abfStringCacheCount(&cache));
  cache.strings.push_back(newString("x"));
  cache.strings.push_back(newString("yz"));
  EXPECT_EQ(2u, abfStringCacheCount(&cache));
  abfStringCacheDestroy(&cache);
  EXPECT_EQ(0u, abfStringCacheCount(&cache));
  EXPECT_EQ(0u, cache.strings.capacity());
}

TEST_F(AbfStringsTest, SectionOfTwoStrings) {
  fileT file(url());
  ASSERT_EQ(0, file.openDataFork());
  ASSERT_EQ(0, file.write(7, "prefix!"));
  abfStringCache cache;
  abfStringCacheInit(&cache);
  cache.strings.push_back(newString("a"));
  cache.strings.push_back(newString("bc"));
  cache.extraValue = 0xdeadbeef;
  uint32_t start = 99;
  ASSERT_TRUE(abfWriteStringSection(&cache, &file, &start));
  EXPECT_EQ(7u, start);
  int64_t position = 0;
  ASSERT_EQ(noErr, FSGetForkPosition(file.refnum, &position));
  EXPECT_EQ(7 + 48 + 5, position);
  EXPECT_EQ(0, file.close());
  abfStringCacheDestroy(&cache);

  std::vector<uint8_t> b = bytes();
  ASSERT_EQ(size_t(7 + 48 + 5), b.size());
  EXPECT_EQ(0, std::memcmp(b.data() + 7, "SSCH", 4));
  EXPECT_EQ(1u, abfLe32(b, 11));
  EXPECT_EQ(2u, abfLe32(b, 15));
  EXPECT_EQ(0xdeadbeefu, abfLe32(b, 19));
  EXPECT_EQ(5u, abfLe32(b, 23));
  EXPECT_EQ(0u, abfLe32(b, 27));  // high half of the 64-bit total
  for (size_t i = 31; i < 55; ++i) EXPECT_EQ(0, b[i]) << i;
  EXPECT_EQ(0, std::memcmp(b.data() + 55, "a\0bc\0", 5));
}

TEST_F(AbfStringsTest, SectionWithoutAnOpenForkFails) {
  fileT file(url());
  abfStringCache cache;
  abfStringCacheInit(&cache);
  uint32_t start = 5;
  EXPECT_FALSE(abfWriteStringSection(&cache, &file, &start));
  EXPECT_EQ(5u, start);
}

TEST_F(AbfStringsTest, WriterSkipsAnEmptyCache) {
  abfOpenFile f;
  f.file.setURL(url());
  ASSERT_EQ(0, f.file.openDataFork());
  ASSERT_EQ(0, f.file.write(3, "abc"));
  uint32_t block = 7, count = 7;
  EXPECT_TRUE(abfWriteStrings(&f, &block, &count));
  EXPECT_EQ(0u, block);
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0, f.file.close());
  EXPECT_EQ(3u, bytes().size());
}

TEST_F(AbfStringsTest, WriterPadsToABlockBoundary) {
  abfOpenFile f;
  f.file.setURL(url());
  ASSERT_EQ(0, f.file.openDataFork());
  std::vector<uint8_t> data(6144 + 1000, 0x11);
  ASSERT_EQ(0, f.file.write(int64_t(data.size()), data.data()));
  f.strings.strings.push_back(newString("Clampex"));
  uint32_t block = 0, count = 0;
  ASSERT_TRUE(abfWriteStrings(&f, &block, &count));
  EXPECT_EQ(14u, block);  // 7144 bytes round up to 7168 = 14 x 512
  EXPECT_EQ(1u, count);
  EXPECT_EQ(0, f.file.close());
  std::vector<uint8_t> b = bytes();
  ASSERT_EQ(size_t(7168 + 48 + 8), b.size());
  for (size_t i = 7144; i < 7168; ++i) EXPECT_EQ(0, b[i]) << i;
  EXPECT_EQ(0, std::memcmp(b.data() + 7168, "SSCH", 4));
  EXPECT_EQ(0, std::memcmp(b.data() + 7168 + 48, "Clampex", 8));
}

TEST_F(AbfStringsTest, WriterAsksTheCallbackAndRetries) {
  abfOpenFile f;
  f.file.setURL(url());
  ASSERT_EQ(0, f.file.openDataFork());
  std::vector<uint8_t> data(1000, 0x22);
  ASSERT_EQ(0, f.file.write(int64_t(data.size()), data.data()));
  f.strings.strings.push_back(newString("one"));
  f.strings.strings.push_back(newString("two"));

  // The disk is full (a file-size limit below the section) until the user answers "retry".
  struct rlimit old;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit small = old;
  small.rlim_cur = 1030;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  std::vector<int> codes;
  f.errorCallback = [&](int code) {
    codes.push_back(code);
    ::setrlimit(RLIMIT_FSIZE, &old);
    return true;
  };
  uint32_t block = 0, count = 0;
  bool ok = abfWriteStrings(&f, &block, &count);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::vector<int>({kAbfErrorWrite}), codes);
  EXPECT_EQ(2u, block);
  EXPECT_EQ(2u, count);
  EXPECT_EQ(0, f.file.close());
  std::vector<uint8_t> b = bytes();
  ASSERT_EQ(size_t(1024 + 48 + 8), b.size());
  EXPECT_EQ(0, std::memcmp(b.data() + 1024, "SSCH", 4));
  EXPECT_EQ(8u, abfLe32(b, 1024 + 16));
}

TEST_F(AbfStringsTest, WriterFailsWhenTheCallbackDeclines) {
  abfOpenFile f;
  f.file.setURL(url());  // no fork open: every write fails
  f.strings.strings.push_back(newString("x"));
  int asked = 0;
  f.errorCallback = [&](int) { return ++asked < 3; };
  uint32_t block = 1, count = 1;
  EXPECT_FALSE(abfWriteStrings(&f, &block, &count));
  EXPECT_EQ(3, asked);
  EXPECT_EQ(0u, block);
  EXPECT_EQ(0u, count);
  f.errorCallback = nullptr;
  EXPECT_FALSE(abfWriteStrings(&f, &block, &count));
}

TEST_F(AbfStringsTest, StringThatCannotBeWrittenLeavesTheHeaderWithTotalZero) {
  fileT file(url());
  ASSERT_EQ(0, file.openDataFork());
  abfStringCache cache;
  abfStringCacheInit(&cache);
  cache.strings.push_back(newString("abc"));
  cache.strings.push_back(newString("def"));
  // Room for the section header and two more bytes: the first string fails.
  struct rlimit old;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
  struct rlimit small = old;
  small.rlim_cur = 50;
  ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
  uint32_t start = 77;
  bool ok = abfWriteStringSection(&cache, &file, &start);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(ok);
  EXPECT_EQ(77u, start);
  EXPECT_EQ(0, file.close());
  abfStringCacheDestroy(&cache);

  std::vector<uint8_t> b = bytes();
  ASSERT_GE(b.size(), size_t(48));
  EXPECT_EQ(0, std::memcmp(b.data(), "SSCH", 4));
  EXPECT_EQ(2u, abfLe32(b, 8));
  EXPECT_EQ(0u, abfLe32(b, 16));  // the total was never filled in
  EXPECT_EQ(0u, abfLe32(b, 20));
}

TEST_F(AbfStringsTest, SectionOfAnEmptyCacheIsAHeaderAlone) {
  fileT file(url());
  ASSERT_EQ(0, file.openDataFork());
  abfStringCache cache;
  abfStringCacheInit(&cache);
  uint32_t start = 9;
  ASSERT_TRUE(abfWriteStringSection(&cache, &file, &start));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(0, file.close());
  std::vector<uint8_t> b = bytes();
  ASSERT_EQ(size_t(48), b.size());
  EXPECT_EQ(0u, abfLe32(b, 8));
  EXPECT_EQ(0u, abfLe32(b, 16));
}
