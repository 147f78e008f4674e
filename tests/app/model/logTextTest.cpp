#include "app/model/logText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

QString startLine(int m, int d, int y, int hh, int mm, bool hasText = true)
{
    return logStartLine(QDateTime(QDate(y, m, d), QTime(hh, mm, 0)), hasText);
}

} // namespace

TEST(LogText, stampsAndLines)
{
    const QDateTime t(QDate(2024, 9, 5), QTime(9, 5, 7));
    EXPECT_EQ(logDateTimeText(t), "09/05/2024 09:05:07");
    EXPECT_EQ(logStartLine(t, false), "09/05/2024 09:05:07 Qorvane start\n");
    EXPECT_EQ(logStartLine(t, true), "\n09/05/2024 09:05:07 Qorvane start\n");
    EXPECT_EQ(logQuitLine(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))), "\n12/31/2024 23:59:59 Qorvane quit");
    EXPECT_EQ(logTimeText(QTime(0, 5, 0)), "00:05:00");
}

TEST(LogText, cutsToTheLastThreeStartDays)
{
    // A Log that begins with a line feed and holds start lines of 28 February, 1 March,
    // 2 March (twice) and 5 March, with lines of other writers between them.
    QString text = "\n";
    text += startLine(2, 28, 2024, 8, 0).mid(1) + "measured 1\n";
    const QString march1 = startLine(3, 1, 2024, 9, 30);
    text += march1 + "measured 2";
    text += logQuitLine(QDateTime(QDate(2024, 3, 1), QTime(18, 0)));
    text += startLine(3, 2, 2024, 7, 0) + "x";
    text += startLine(3, 2, 2024, 13, 0) + "y";
    text += startLine(3, 5, 2024, 10, 0);
    const QString trimmed = logTrimmed(text);
    ASSERT_NE(trimmed, text);
    // a line feed followed by the 1 March start line and everything after it
    const QString expected = "\n" + text.mid(text.indexOf("03/01/2024 09:30:00"));
    EXPECT_EQ(trimmed, expected);
    EXPECT_TRUE(trimmed.startsWith("\n03/01/2024 09:30:00 Qorvane start\nmeasured 2"));
}

TEST(LogText, twoStartDaysAreNotTrimmed)
{
    QString text = "\n" + startLine(3, 1, 2024, 9, 0).mid(1) + startLine(3, 1, 2024, 10, 0) + startLine(3, 2, 2024, 9, 0);
    EXPECT_EQ(logTrimLength(text), -1);
    EXPECT_EQ(logTrimmed(text), text);
}

TEST(LogText, firstStartLineOfAnEmptyLogIsNoStartDay)
{
    // In a new Log the first start line begins at 0 and its marker at 20: not counted.
    QString text = startLine(3, 1, 2024, 9, 0, false) + startLine(3, 2, 2024, 9, 0) + startLine(3, 3, 2024, 9, 0);
    EXPECT_EQ(text.indexOf(kLogStartMarker), 20);
    EXPECT_EQ(logTrimLength(text), -1);
    text += startLine(3, 4, 2024, 9, 0);
    // now 2, 3 and 4 March count: cut before the 2 March line
    EXPECT_EQ(logTrimmed(text), "\n" + text.mid(text.indexOf("03/02/2024")));
}

TEST(LogText, markersWithoutADateAreIgnored)
{
    QString text = "\nsomebody wrote Qorvane start in a note, more text here\n";
    text += startLine(3, 1, 2024, 9, 0) + startLine(3, 2, 2024, 9, 0);
    text += "\nxx/yy/zzzz 12:00:00 Qorvane start\n";
    EXPECT_EQ(logTrimLength(text), -1);
    text += startLine(3, 3, 2024, 9, 0);
    EXPECT_EQ(logTrimmed(text), "\n" + text.mid(text.indexOf("03/01/2024")));
}

TEST(LogText, sameDateInAnotherYearIsAnotherDay)
{
    QString text = "\n" + startLine(3, 1, 2023, 9, 0).mid(1) + startLine(3, 1, 2024, 9, 0) + startLine(3, 1, 2025, 9, 0);
    EXPECT_EQ(logTrimmed(text), "\n" + text.mid(text.indexOf("03/01/2023")));
}

TEST(ClockString, timeOfDay)
{
    // ctest runs with TZ=UTC; set it here too so the test stands alone.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(clockTimeStringAt(9 * 3600 + 5 * 60 + 7), "09:05:07");
    EXPECT_EQ(clockTimeStringAt(86400 * 100 + 5 * 60), "00:05:00");
    EXPECT_EQ(clockTimeStringAt(86400 * 3 + 23 * 3600 + 59 * 60 + 59), "23:59:59");
    EXPECT_EQ(clockTimeString().size(), 8);
}

// The time of day is the local one: in a zone off UTC the same instant reads as that zone's
// clock shows it, across midnight too. (POSIX zone texts need no zone database.)
TEST(ClockString, timeOfDayInTheLocalZone)
{
    struct ZoneGuard {
        ~ZoneGuard()
        {
            ::setenv("TZ", "UTC", 1);
            ::tzset();
        }
    } guard;
    struct Case {
        const char* zone;
        long long unixSeconds;
        const char* shown;
    };
    const Case cases[] = {
        {"JST-9", 9 * 3600 + 5 * 60 + 7, "18:05:07"},
        {"EST5", 9 * 3600 + 5 * 60 + 7, "04:05:07"},
        {"JST-9", 86400 * 3 + 20 * 3600, "05:00:00"},
        {"EST5", 86400 * 3 + 2 * 3600 + 30, "21:00:30"},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(clockTimeStringAt(c.unixSeconds), QString::fromLatin1(c.shown)) << c.zone << " " << c.unixSeconds;
    }
}
