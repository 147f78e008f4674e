// The checked readers of outside numbers: strtoll's reading, with every number beyond the range
// its use allows refused (or clamped) instead of overflowing.

#include "core/checkedNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

struct IntegerCase {
    const char* text;
    long long lo, hi;
    std::optional<long long> want;
    int consumed;   // characters the reading moves past
};

TEST(CheckedInteger, ReadsAsStrtollAndRefusesWhatLiesOutsideTheRange)
{
    const IntegerCase cases[] = {
        {"42", 0, 100, 42, 2},
        {"  -7x", -10, 10, -7, 4},
        {"+3", 0, 5, 3, 2},
        {"2147483647", INT_MIN, INT_MAX, INT_MAX, 10},
        {"2147483648", INT_MIN, INT_MAX, std::nullopt, 10},
        {"-2147483648", INT_MIN, INT_MAX, INT_MIN, 11},
        {"-2147483649", INT_MIN, INT_MAX, std::nullopt, 11},
        {"9223372036854775807", LLONG_MIN, LLONG_MAX, LLONG_MAX, 19},
        {"9223372036854775808", LLONG_MIN, LLONG_MAX, std::nullopt, 19},
        {"-9223372036854775808", LLONG_MIN, LLONG_MAX, LLONG_MIN, 20},
        {"-9223372036854775809", LLONG_MIN, LLONG_MAX, std::nullopt, 20},
        {"99999999999999999999999999", LLONG_MIN, LLONG_MAX, std::nullopt, 26},
        {"13", 1, 12, std::nullopt, 2},
        {"0", 1, 12, std::nullopt, 1},
        {"", 0, 1, std::nullopt, 0},
        {"-", 0, 1, std::nullopt, 0},
        {" x1", 0, 1, std::nullopt, 0},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        EXPECT_EQ(checkedInteger(c.text, c.lo, c.hi, &end), c.want);
        EXPECT_EQ(end - c.text, c.consumed);
    }
    EXPECT_EQ(checkedInteger(nullptr, 0, 1), std::nullopt);
}

TEST(ClampedInteger, HoldsAtoisReadingToTheRange)
{
    EXPECT_EQ(clampedInteger("500", 0, 999), 500);
    EXPECT_EQ(clampedInteger("123456789012345678901234", 0, 999), 999);
    EXPECT_EQ(clampedInteger("-123456789012345678901234", 0, 999), 0);
    EXPECT_EQ(clampedInteger("-5", -3, 3), -3);
    EXPECT_EQ(clampedInteger("junk", 0, 9), 0);
    EXPECT_EQ(clampedInteger("junk", 1, 9), 1);
    EXPECT_EQ(clampedInteger(nullptr, 0, 9), 0);
}

TEST(CheckedScan, MatchesLikeSscanfAndStopsAtANumberOutOfRange)
{
    int a = -1, b = -1, c = -1;
    EXPECT_EQ(checkedScan("Date=05-06-2012", "Date=%d-%d-%d", {{&a, 1, 12}, {&b, 1, 31}, {&c, 1, 9999}}), 3);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(c, 2012);
    // White space in the format takes any run, none included; "%d" skips it before a number.
    EXPECT_EQ(checkedScan("X= 1 ,\t2", "X=%d ,%d", {{&a, 0, 9}, {&b, 0, 9}}), 2);
    EXPECT_EQ(checkedScan("X=1,2", "X=%d ,%d", {{&a, 0, 9}, {&b, 0, 9}}), 2);
    a = b = -1;
    // The wide and boundary numbers that overflowed the former sscanf readings.
    EXPECT_EQ(checkedScan("X=0,2147483647", "X=%d,%d", {{&a, -1000, 1000}, {&b, -1000, 1000}}), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(checkedScan("'-2147483648-1-1'", "'%d-%d-%d'", {{&a, 1, 9999}, {&b, 1, 12}, {&c, 1, 31}}), 0);
    EXPECT_EQ(checkedScan("RGB 1=8388608\t0\t0", "RGB %d=%d\t%d\t%d", {{&a, 0, 255}, {&b, 0, 255}, {&c, 0, 255}, {&c, 0, 255}}), 1);
    // A literal mismatch, a literal '%', and more "%d" than fields.
    EXPECT_EQ(checkedScan("Y=1", "X=%d", {{&a, 0, 9}}), 0);
    EXPECT_EQ(checkedScan("5%", "%d%%", {{&a, 0, 9}}), 1);
    EXPECT_EQ(checkedScan("1 2", "%d %d", {{&a, 0, 9}}), 1);
    EXPECT_EQ(checkedScan(nullptr, "%d", {{&a, 0, 9}}), 0);
}

} // namespace
