#include "app/model/correlationClipboard.h"

#include <gtest/gtest.h>

TEST(CorrelationClipboard, nameAndPairs)
{
    const auto c = parseCorrelationClipboard("abc 12\n0.1 2 0.2 3 0.4\n");
    EXPECT_EQ(c.name, "abc");
    EXPECT_EQ(c.lags, (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(c.values, (std::vector<double>{2, 3}));   // the fifth number is dropped
    EXPECT_DOUBLE_EQ(c.peak, 3);
}

TEST(CorrelationClipboard, nameFromTheNextHeaderLine)
{
    const auto c = parseCorrelationClipboard("#### results\nxyz data\n1 2\n");
    EXPECT_EQ(c.name, "xyz");
    const auto none = parseCorrelationClipboard("## only\n1 2\n");
    EXPECT_EQ(none.name, "from clipboard");
}

TEST(CorrelationClipboard, commasAndMissingNumbers)
{
    const auto commas = parseCorrelationClipboard("0.1,2,0.2,3\n");
    EXPECT_TRUE(commas.values.empty());   // one lag, no value
    EXPECT_TRUE(commas.lags.empty());
    EXPECT_EQ(commas.peak, 0);
    const auto text = parseCorrelationClipboard("no numbers here\nat all\n");
    EXPECT_TRUE(text.values.empty());
    EXPECT_EQ(text.name, "no");
}

TEST(CorrelationClipboard, peakOfAnAllNegativeCurve)
{
    // The first line is free of foreign characters; the minus signs after it are scanned as numbers.
    const auto c = parseCorrelationClipboard("0.1\n-2 0.2 -0.5 0.3 -3\n");
    EXPECT_EQ(c.values, (std::vector<double>{-2, -0.5, -3}));
    EXPECT_DOUBLE_EQ(c.peak, -0.5);
}
