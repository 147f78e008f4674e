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

// The numbers are read as a scanner reads doubles: each the longest number at its place (digits
// of 0-9, one decimal point, an exponent), the next starting where it ended; the name is the
// header's leading letters, digits and their combining marks.
TEST(CorrelationClipboard, numbersAndNamesAsAScannerReadsThem)
{
    const struct {
        const char* what;
        QString text;
        QString name;
        std::vector<double> lags, values;
    } cases[] = {
        // "1.2.3" is 1.2 and then .3
        {"a second decimal point", QStringLiteral("cell\n1.2.3 4 5\n"), QStringLiteral("cell"), {1.2, 4}, {0.3, 5}},
        {"points between pairs", QStringLiteral("cell\n0.1 2..5 3\n"), QStringLiteral("cell"), {0.1, 0.5}, {2, 3}},
        // signs and exponents make a header line: after the first line of numbers they are read
        // a number past a double's range ends the scan, and one nearer to 0 than any is 0
        {"out of range", QStringLiteral("cell\n1 2\n3 1e-999\n4 1e999 5 6\n"), QStringLiteral("cell"), {1, 3}, {2, 0}},
        {"points at either end", QStringLiteral("cell\n1. .25\n+.5e1 -2.e-1\n"), QStringLiteral("cell"), {1, 5}, {0.25, -0.2}},
        // a digit of another script ends the number before it, and the scan
        {"another script's digit", QStringLiteral("cell\n5 6\n7 8") + QChar(0x0663) + QStringLiteral(" 9\n"),
         QStringLiteral("cell"), {5, 7}, {6, 8}},
        // an accent typed as a combining mark (text from macOS keeps names so) stays in the name
        {"combining accent", QStringLiteral("cafe") + QChar(0x0301) + QStringLiteral(" 2\n1 2\n"),
         QStringLiteral("cafe") + QChar(0x0301), {1}, {2}},
        // Devanagari vowel signs and the virama are marks
        {"Devanagari", QString::fromUtf8("\xe0\xa4\xa8\xe0\xa4\xbf\xe0\xa4\xa6\xe0\xa5\x8d\xe0\xa4\xb0\xe0\xa4\xbe 3\n1 2\n"),
         QString::fromUtf8("\xe0\xa4\xa8\xe0\xa4\xbf\xe0\xa4\xa6\xe0\xa5\x8d\xe0\xa4\xb0\xe0\xa4\xbe"), {1}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = parseCorrelationClipboard(c.text);
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.lags, c.lags);
        EXPECT_EQ(got.values, c.values);
    }
}
