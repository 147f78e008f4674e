// The formatting engine behind sprintfNS, errorMessage and cstring.

#include "core/cstring.h"
#include "core/sprintfNS.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace {

TEST(SprintfNS, AgreesWithTheCLibraryOnNumbers) {
  // The engine hands each conversion to snprintf with the argument in the width it asks for.
  struct Case {
    const char* fmt;
    double d;
  };
  const Case doubles[] = {{"%f", 3.25}, {"%.3f", -2.0 / 3}, {"%10.2e", 12345.678}, {"%g", 1e-7},
                          {"%-8.1f|", 2.5}, {"%+.0f", 0.5}, {"%G", 1e300}, {"%a", 1.0}};
  for (const Case& c : doubles) {
    char ref[128];
    std::snprintf(ref, sizeof ref, c.fmt, c.d);
    EXPECT_EQ(sprintfNS(c.fmt, c.d).toStdString(), ref) << c.fmt;
  }
  char ref[128];
  std::snprintf(ref, sizeof ref, "%5d|%-5d|%05d|%x|%X|%o|%#x|%lld|%llu", 42, -7, 3, 255u, 48879u, 8u, 16u, -5LL, 18446744073709551615ULL);
  EXPECT_EQ(sprintfNS("%5d|%-5d|%05d|%x|%X|%o|%#x|%lld|%llu", 42, -7, 3, 255u, 48879u, 8u, 16u, -5LL, 18446744073709551615ULL).toStdString(), ref);
}

TEST(SprintfNS, ObjectsAndStrings) {
  EXPECT_EQ(sprintfNS("%@ and %s", QString("Größe"), "plain"), "Größe and plain");
  EXPECT_EQ(sprintfNS("[%8@][%-4@]", QString("ab"), QString("c")), "[      ab][c   ]");
  EXPECT_EQ(sprintfNS("%@", QByteArray("bytes")), "bytes");
  EXPECT_EQ(sprintfNS("%@ %@", 15.0, 7), "15 7");  // numbers print as their value
  cstring c("x%dy", 5);
  EXPECT_EQ(sprintfNS("<%@>", c), "<x5y>");
  EXPECT_EQ(sprintfNS("%@", QString()), "");  // a null string counts as empty
  EXPECT_EQ(sprintfNS("%s", static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(sprintfNS("%c%c", 'o', 'k'), "ok");
  EXPECT_EQ(sprintfNS("100%%"), "100%");
}

TEST(SprintfNS, LengthModifiersTruncateLikeC) {
  // Without a length modifier an integer conversion takes an int, so the code table's "%X" of a
  // negative 64-bit code shows its low 32 bits.
  EXPECT_EQ(sprintfNS("%X", int64_t(-43)), "FFFFFFD5");
  EXPECT_EQ(sprintfNS("%ld", int64_t(-43)), "-43");
  EXPECT_EQ(sprintfNS("%hd", 70000), "4464");
  EXPECT_EQ(sprintfNS("%hhu", 300), "44");
  EXPECT_EQ(sprintfNS("%zu %qd %jd", size_t(9), 10LL, int64_t(11)), "9 10 11");
}

TEST(SprintfNS, MismatchedArgumentsAreConvertedNotMisread) {
  EXPECT_EQ(sprintfNS("%d", 2.9), "2");
  EXPECT_EQ(sprintfNS("%f", 2), "2.000000");
  EXPECT_EQ(sprintfNS("%d", QString("12abc")), "12");  // a string answers its numeric reading
  EXPECT_EQ(sprintfNS("%s", 5), "5");
  EXPECT_EQ(sprintfNS("%d %s %f|", 1), "1  0.000000|");  // missing arguments: 0 and empty
}

TEST(SprintfNS, HostileFormatsAreHarmless) {
  int target = 99;
  EXPECT_EQ(sprintfNS("a%nb", &target), "ab");
  EXPECT_EQ(target, 99);  // %n never writes
  EXPECT_EQ(sprintfNS("%s%s%s%s%s%p"), "(nil)");  // no arguments at all
  EXPECT_EQ(sprintfNS("trailing %"), "trailing ");
  EXPECT_EQ(sprintfNS("%y unknown"), "%y unknown");
  EXPECT_EQ(sprintfNS(nullptr), "");
  EXPECT_FALSE(sprintfNS(nullptr).isNull());
}

TEST(SprintfNS, StarWidthAndPrecision) {
  EXPECT_EQ(sprintfNS("[%*d]", 5, 42), "[   42]");
  EXPECT_EQ(sprintfNS("[%*d]", -5, 42), "[42   ]");
  EXPECT_EQ(sprintfNS("[%.*f]", 2, 3.14159), "[3.14]");
  EXPECT_EQ(sprintfNS("[%.*@]", 3, QString("abcdef")), "[abc]");
}

TEST(SprintfNS, HugeWidthIsBounded) {
  const QString s = sprintfNS("%999999999d", 1);
  EXPECT_EQ(s.size(), 100000);
  EXPECT_TRUE(s.endsWith('1'));
}

TEST(SprintfNS, FixedBufferCutsAndTerminates) {
  char buf[8];
  EXPECT_EQ(qvfmt::formatToBuffer(buf, sizeof buf, "%s-%d", "abcdef", 1234), 7);
  EXPECT_STREQ(buf, "abcdef-");
  EXPECT_EQ(qvfmt::formatToBuffer(buf, sizeof buf, "%d", 12), 2);
  EXPECT_STREQ(buf, "12");
  EXPECT_EQ(qvfmt::formatToBuffer(buf, sizeof buf, "bad %"), -1);
}

}  // namespace
