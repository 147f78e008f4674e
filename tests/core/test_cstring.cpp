// cstring: length byte, appending, formatting buffer, conversions.

#include "core/cstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Counts how often the hook runs.
class HookedString : public cstring {
 public:
  using cstring::cstring;
  int hooks = 0;
  bool changed() override {
    ++hooks;
    return false;
  }
};

TEST(Cstring, FormatConstructorLayout) {
  cstring s("%d-%s", 7, "ab");
  EXPECT_STREQ(s.text(), "7-ab");
  EXPECT_EQ(s.lengthByte(), 4);
  ASSERT_NE(s.buf.p_, nullptr);
  EXPECT_EQ(s.buf.p_[5], 0);
  EXPECT_EQ(s.buf.count(), 258);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s.buf.p_) % 16, 0u);
  // The block read from its first byte is a length-prefixed string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.pascalString() + 1), s.pascalString()[0]), "7-ab");
}

TEST(Cstring, LengthByteSaturatesButTextIsWhole) {
  const std::string long300(300, 'x');
  cstring s("%s", long300.c_str());
  EXPECT_EQ(s.lengthByte(), 255);
  EXPECT_EQ(s.length(), 300);
  EXPECT_EQ(std::string(s.text()), long300);
  cstring t("%s", std::string(255, 'y').c_str());
  EXPECT_EQ(t.lengthByte(), 255);
  cstring u("%s", std::string(254, 'y').c_str());
  EXPECT_EQ(u.lengthByte(), 254);
}

TEST(Cstring, AppendStrEdgeCases) {
  HookedString s;
  s.append("ab");
  const int hooksBefore = s.hooks;
  EXPECT_EQ(hooksBefore, 1);
  EXPECT_EQ(s.appendStr("xyz", 0), 0);
  EXPECT_EQ(s.appendStr(nullptr, 5), 0);
  EXPECT_EQ(s.hooks, hooksBefore);  // no hook for an empty append
  EXPECT_EQ(s.appendStr("xyz", -1), 256);
  EXPECT_STREQ(s.text(), "ab");
  EXPECT_EQ(s.appendStr("cd", 2, true), 0);
  EXPECT_EQ(s.hooks, hooksBefore);  // suppressed
  EXPECT_EQ(s.appendStr("e", 1), 0);
  EXPECT_EQ(s.hooks, hooksBefore + 1);
  EXPECT_STREQ(s.text(), "abcde");
  EXPECT_EQ(s.lengthByte(), 5);
}

TEST(Cstring, AppendWithEmbeddedNulCountsAllBytes) {
  cstring s("ab");
  const char bytes[] = {'c', 0, 'd', 'e'};
  EXPECT_EQ(s.appendStr(bytes, 4), 0);
  EXPECT_STREQ(s.text(), "abc");       // the NUL ends the text
  EXPECT_EQ(s.lengthByte(), 6);        // the length byte counts every byte appended
  EXPECT_EQ(s.buf.p_[1 + 5], 'e');
  EXPECT_EQ(s.buf.p_[1 + 6], 0);
}

TEST(Cstring, GrowsExactlyWithoutStep) {
  cstring s(0);
  EXPECT_EQ(s.buf.p_, nullptr);
  EXPECT_STREQ(s.text(), "");
  EXPECT_EQ(s.lengthByte(), 0);
  EXPECT_EQ(s.append("hello"), 0);
  EXPECT_EQ(s.buf.count(), 7);  // 5 + length byte + NUL
  EXPECT_STREQ(s.text(), "hello");
  cstring big("");
  const std::string t(256, 'q');
  big.append(t.c_str());
  EXPECT_EQ(big.buf.count(), 258);  // 256 bytes still fit the first block
  big.append("r");
  EXPECT_EQ(big.buf.count(), 259);
}

TEST(Cstring, CapacityConstructor) {
  cstring c(10);
  EXPECT_EQ(c.buf.count(), 12);
  EXPECT_STREQ(c.text(), "");
  cstring n(-3);
  EXPECT_EQ(n.buf.p_, nullptr);
}

TEST(Cstring, AppendingOwnTextSurvivesReallocation) {
  cstring s(0);
  s.append("abcdef");
  ASSERT_EQ(s.buf.count(), 8);
  EXPECT_EQ(s.appendStr(s.text() + 1, 4), 0);  // the block must grow while the source lies in it
  EXPECT_STREQ(s.text(), "abcdefbcde");
  s.set(s.text() + 3);
  EXPECT_STREQ(s.text(), "defbcde");
}

TEST(Cstring, SetBufsize) {
  cstring s("hello");
  EXPECT_EQ(s.setBufsize(3), 0);
  EXPECT_STREQ(s.text(), "hel");
  EXPECT_EQ(s.lengthByte(), 3);
  EXPECT_EQ(s.buf.count(), 5);
  cstring t("hello");
  EXPECT_EQ(t.setBufsize(10), 0);
  EXPECT_STREQ(t.text(), "hello");
  EXPECT_EQ(t.buf.count(), 12);
  EXPECT_EQ(t.setBufsize(-1), 256);
  EXPECT_STREQ(t.text(), "hello");
  cstring none(0);
  EXPECT_EQ(none.setBufsize(4), 0);
  EXPECT_EQ(none.buf.count(), 6);
  EXPECT_STREQ(none.text(), "");
  EXPECT_EQ(none.lengthByte(), 0);
  // A request no allocator can meet leaves the text unchanged.
  EXPECT_EQ(t.setBufsize(int64_t(1) << 62), -108);
  EXPECT_STREQ(t.text(), "hello");
}

TEST(Cstring, SetfAndAddf) {
  cstring s("abc");
  EXPECT_EQ(s.setf(nullptr), 0);
  EXPECT_STREQ(s.text(), "");
  s.set("abc");
  EXPECT_EQ(s.addf(nullptr), 0);
  EXPECT_STREQ(s.text(), "abc");
  EXPECT_EQ(s.addf("-%d", 5), 0);
  EXPECT_STREQ(s.text(), "abc-5");
  // setf formats before it clears, so its argument may be the text it replaces.
  EXPECT_EQ(s.setf("[%s]", s.text()), 0);
  EXPECT_STREQ(s.text(), "[abc-5]");
  EXPECT_EQ(s.setf("bad %"), 256);
  EXPECT_STREQ(s.text(), "");
}

TEST(Cstring, FormatBufferCutsAt99999) {
  const std::string big(150000, 'z');
  cstring s("%s", big.c_str());
  EXPECT_EQ(s.length(), 99999);
  EXPECT_EQ(s.lengthByte(), 255);
  cstring a("x");
  a.addf("%s", big.c_str());
  EXPECT_EQ(a.length(), 1 + 99999);
  a.setf("%s%s", big.c_str(), "tail");
  EXPECT_EQ(a.length(), 99999);
}

TEST(Cstring, CopyIsIndependent) {
  cstring a("%s", "original");
  cstring b(a);
  EXPECT_STREQ(b.text(), "original");
  EXPECT_EQ(b.lengthByte(), a.lengthByte());
  EXPECT_EQ(b.buf.count(), a.buf.count());
  EXPECT_NE(b.buf.p_, a.buf.p_);
  b.append("!");
  EXPECT_STREQ(a.text(), "original");
  cstring c(0);
  c = a;
  EXPECT_STREQ(c.text(), "original");
  c.set("x");
  EXPECT_STREQ(a.text(), "original");
}

TEST(Cstring, PlatformStrings) {
  cstring s(QString("Zürich"));
  EXPECT_EQ(s.length(), 7);  // UTF-8 bytes
  EXPECT_EQ(s.toNSString(), "Zürich");
  cstring n{QString()};
  EXPECT_STREQ(n.text(), "");
  EXPECT_EQ(cstring("").toNSString(), "");
  EXPECT_FALSE(cstring("").toNSString().isNull());
  cstring bad(0);
  bad.append("ab\xff\xfe");
  EXPECT_EQ(bad.toNSString(), "");
  EXPECT_FALSE(bad.toNSString().isNull());
  cstring set("old");
  set.set(QString("neu"));
  EXPECT_STREQ(set.text(), "neu");
}

TEST(Cstring, CountedConstructor) {
  const char bytes[] = {'a', 'b', 'c', 'd'};
  cstring s(int64_t(3), bytes);
  EXPECT_STREQ(s.text(), "abc");
  EXPECT_EQ(s.lengthByte(), 3);
}

TEST(Cstring, ExternallyWrittenTextTrustsTheNul) {
  // Readers write straight into the block and leave the length byte 0.
  cstring s(20);
  std::memcpy(s.buf.data() + 1, "raw", 4);
  EXPECT_EQ(s.length(), 3);
  EXPECT_EQ(s.append("+"), 0);
  EXPECT_STREQ(s.text(), "raw+");
  EXPECT_EQ(s.lengthByte(), 4);
}

TEST(CStringField, FieldsWithAndWithoutNul) {
  const char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(cStringFieldToNS(4, full), "abcd");
  const char withNul[4] = {'a', 'b', 0, 'c'};
  EXPECT_EQ(cStringFieldToNS(4, withNul), "ab");
  EXPECT_EQ(cStringFieldToNS(0, full), "");
  const char invalid[3] = {'a', '\xc3', 0};
  EXPECT_EQ(cStringFieldToNS(3, invalid), "");
  EXPECT_FALSE(cStringFieldToNS(0, full).isNull());
}

}  // namespace

namespace {

TEST(Cstring, CopyTakesTheBytesBehindTheNul) {
  // The copy is the source's whole block: a reader that looks past the NUL (a fixed-width record
  // field written from the block) sees the same bytes in both.
  cstring a("abcdef");
  a.set("ab");
  ASSERT_EQ(a.buf.p_[4], 'd');  // left from "abcdef" behind the new NUL
  cstring b(a);
  ASSERT_EQ(b.buf.count(), a.buf.count());
  EXPECT_EQ(std::memcmp(b.buf.p_, a.buf.p_, size_t(a.buf.count())), 0);
  EXPECT_STREQ(b.text(), "ab");
  EXPECT_EQ(b.lengthByte(), 2);
}

TEST(Cstring, SetVariants) {
  struct Case {
    const char* name;
    int (*apply)(cstring&);
    int status;
    const char* text;
    int lengthByte;
  };
  static const char bytes[] = {'x', 'y', 0, 'z'};
  const Case cases[] = {
      {"null text", [](cstring& s) { return s.set(static_cast<const char*>(nullptr)); }, 0, "", 0},
      {"text", [](cstring& s) { return s.set("new"); }, 0, "new", 3},
      {"counted", [](cstring& s) { return s.set(bytes, 2); }, 0, "xy", 2},
      {"counted with NUL", [](cstring& s) { return s.set(bytes, 4); }, 0, "xy", 4},
      {"counted zero", [](cstring& s) { return s.set(bytes, 0); }, 0, "", 0},
      {"counted null", [](cstring& s) { return s.set(static_cast<const void*>(nullptr), 3); }, 0, "", 0},
      {"counted negative", [](cstring& s) { return s.set(bytes, -1); }, 256, "", 0},  // cleared first
      {"null platform string", [](cstring& s) { return s.set(QString()); }, 0, "", 0},
      {"append null", [](cstring& s) { return s.append(static_cast<const char*>(nullptr)); }, 0, "old text", 8},
      {"append empty", [](cstring& s) { return s.append(""); }, 0, "old text", 8},
  };
  for (const Case& c : cases) {
    cstring s("old text");
    EXPECT_EQ(c.apply(s), c.status) << c.name;
    EXPECT_STREQ(s.text(), c.text) << c.name;
    EXPECT_EQ(s.lengthByte(), c.lengthByte) << c.name;
  }
}

TEST(Cstring, SetBufsizeAndClearingRunNoHook) {
  HookedString s;
  s.append("hello");
  const int hooks = s.hooks;
  EXPECT_EQ(s.setBufsize(2), 0);
  EXPECT_STREQ(s.text(), "he");
  EXPECT_EQ(s.setBufsize(40), 0);
  EXPECT_EQ(s.hooks, hooks);
  // setf clears and then appends: one hook for the append.
  EXPECT_EQ(s.setf("%d", 42), 0);
  EXPECT_EQ(s.hooks, hooks + 1);
  EXPECT_STREQ(s.text(), "42");
  // A formatting error appends nothing: no hook either.
  EXPECT_EQ(s.addf("%"), 256);
  EXPECT_EQ(s.hooks, hooks + 1);
  EXPECT_STREQ(s.text(), "42");
}

TEST(Cstring, TextIsNeverNull) {
  cstring none(0);
  ASSERT_EQ(none.buf.p_, nullptr);
  ASSERT_NE(none.text(), nullptr);
  EXPECT_EQ(none.text(), &none.nilstr);
  EXPECT_EQ(none.length(), 0);
  EXPECT_TRUE(none.isEmpty());
  none.clear();  // nothing to clear, nothing allocated
  EXPECT_EQ(none.buf.p_, nullptr);
  EXPECT_EQ(none.setf(nullptr), 0);
  EXPECT_EQ(none.buf.p_, nullptr);
}

}  // namespace

namespace {

TEST(Cstring, BlockFilledWithoutNulIsReadUpToItsEnd) {
  // A reader that filled the whole block and wrote no NUL: the length stops at the block's end,
  // and appending grows the block and terminates the text.
  cstring s(6);
  ASSERT_EQ(s.buf.count(), 8);
  std::memset(s.buf.data() + 1, 'r', 7);
  EXPECT_EQ(s.length(), 7);
  EXPECT_EQ(s.append("!"), 0);
  EXPECT_EQ(s.length(), 8);
  EXPECT_STREQ(s.text(), "rrrrrrr!");
  EXPECT_EQ(s.lengthByte(), 8);
}

}  // namespace
