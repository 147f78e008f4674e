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

// Lines end as the text shows them: in a line feed, a carriage return (text copied from a program
// that ends its lines so), both, or a Unicode line or paragraph separator; each form gives the
// name of the first line and the pairs after it. Digits of other scripts make a header line.
TEST(CorrelationClipboard, everyLineBreakEndsALine)
{
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"line feeds", QStringLiteral("abc 12\n0.1 2 0.2 3\n")},
        {"carriage returns", QStringLiteral("abc 12\r0.1 2 0.2 3\r")},
        {"both", QStringLiteral("abc 12\r\n0.1 2\r\n0.2 3\r\n")},
        {"line separator", QStringLiteral("abc 12") + QChar(0x2028) + QStringLiteral("0.1 2 0.2 3")},
        {"paragraph separator", QStringLiteral("abc 12") + QChar(0x2029) + QStringLiteral("0.1 2 0.2 3")},
        {"next line", QStringLiteral("abc 12") + QChar(0x85) + QStringLiteral("0.1 2 0.2 3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = parseCorrelationClipboard(c.text);
        EXPECT_EQ(got.name, "abc");
        EXPECT_EQ(got.lags, (std::vector<double>{0.1, 0.2}));
        EXPECT_EQ(got.values, (std::vector<double>{2, 3}));
        EXPECT_DOUBLE_EQ(got.peak, 3);
    }
    // Arabic-Indic digits are foreign: that line is a header (naming the curve), and the numbers
    // start on the next line.
    const auto other = parseCorrelationClipboard(QString(QChar(0x0663)) + QChar(0x0664) + QStringLiteral("\n1 2\n"));
    EXPECT_EQ(other.lags, (std::vector<double>{1}));
    EXPECT_EQ(other.values, (std::vector<double>{2}));
}
