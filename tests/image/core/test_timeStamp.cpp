// The text of frame times printed on image windows, and when an image has one.
#include <gtest/gtest.h>

#include "image/core/BioImage.h"
#include "image/core/TimeStampFormat.h"

#include <QString>

#include <limits>

namespace {

TimeStampFormat units(const char* which, int decimals = 0)
{
    TimeStampFormat f;
    const QString w = QString::fromLatin1(which);
    f.days = w.contains('d');
    f.hours = w.contains('h');
    f.minutes = w.contains('m');
    f.seconds = w.contains('s');
    f.milliseconds = w.contains('M');
    f.microseconds = w.contains('u');
    f.decimals = decimals;
    return f;
}

struct TimeCase {
    const char* units;
    int decimals;
    double ms;
    const char* text;
};

TEST(FormatTimeStamp, UnitsMarksAndDecimals)
{
    const TimeCase cases[] = {
        {"hms", 0, 3723500, "1h2'3\""},          // the 500 ms are not shown
        {"hms", 1, 3723500, "1h2'3.5\""},
        {"M", 0, 7.25, "007"},
        {"M", 2, 7.25, "007.25"},
        {"ds", 0, -90061000, "-1d3661\""},      // the hours and minutes go into the seconds
        {"u", 0, 0.012, "[ 12]"},
        {"sM", 0, 61005, "61\"005"},            // the marks close their own unit
        {"ms", 0, 0, "0'0\""},                  // the units the program starts with
        {"ms", 0, 125000, "2'5\""},
        {"", 0, 1234, ""},                       // nothing chosen: no text
        {"", 3, 1234, ".000"},                   // decimals of no unit are 0
        {"Mu", 0, 1.5, "001[500]"},
        {"h", 2, 5400000, "1.50h"},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatTimeStamp(units(c.units, c.decimals), c.ms), QString::fromUtf8(c.text));
    }
}

// Regression: the decimals lost their leading zeros (1050 ms in seconds with two decimals read
// 1.5") and a fraction taken as a binary number before scaling lost its last digit (1570 ms read
// 1.56"). The texts are the times written out by hand, truncated to the decimals asked for.
TEST(FormatTimeStamp, RegressionDecimalsKeepTheirLeadingZerosAndLastDigit)
{
    const TimeCase cases[] = {
        {"s", 2, 1050, "1.05\""},
        {"s", 2, 2010, "2.01\""},
        {"s", 3, 2001, "2.001\""},
        {"s", 2, 1570, "1.57\""},
        {"s", 2, 1290, "1.29\""},
        {"s", 1, 1999, "1.9\""},                 // truncated, never rounded up
        {"ms", 2, 61030, "1'1.03\""},
        {"h", 3, 3600000 + 180000, "1.050h"},
        {"M", 3, 7.0625, "007.062"},
        {"u", 2, 0.0120625, "[ 12.06]"},
        {"s", 0, 1050, "1\""},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatTimeStamp(units(c.units, c.decimals), c.ms), QString::fromUtf8(c.text));
    }
}

// Regression: frame times of a camera counting 0.1 ms or 1 us (stamp times unit) lost one in
// their last digit wherever the double product lies just below the time recorded: 43 stamps of
// 0.1 ms read 4 ms 299 us, 81 of them 8.0 ms with one decimal, 1025 stamps of 1 us 24 us.
TEST(FormatTimeStamp, RegressionFractionalUnitTimesKeepTheirLastDigit)
{
    const TimeCase cases[] = {
        {"Mu", 0, 43 * 0.1, "004[300]"},
        {"M", 1, 43 * 0.1, "004.3"},
        {"M", 1, 81 * 0.1, "008.1"},
        {"Mu", 0, 91 * 0.1, "009[100]"},
        {"Mu", 0, 1025 * 0.001, "001[ 25]"},
        {"s", 4, 16.7 + 1000.0, "1.0167\""},
        {"hms", 1, 3723500 + 17.7, "1h2'3.5\""},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatTimeStamp(units(c.units, c.decimals), c.ms), QString::fromUtf8(c.text));
    }
}

TEST(FormatTimeStamp, HugeAndNotANumberTimesStayWithinRange)
{
    // Times beyond any integer saturate instead of converting out of range.
    const QString huge = formatTimeStamp(units("s"), 1e300);
    EXPECT_EQ(huge, QString::number(std::numeric_limits<int64_t>::max()) + "\"");
    EXPECT_EQ(formatTimeStamp(units("s", 2), std::numeric_limits<double>::quiet_NaN()), QString("0.00\""));
    EXPECT_EQ(formatTimeStamp(units("s", 40), 1500).left(3), QString("1.5"));
}

TEST(TimeStampFormat, StartsWithMinutesAndSecondsHiddenAtBottomRight)
{
    const TimeStampFormat f;
    EXPECT_TRUE(f.minutes && f.seconds);
    EXPECT_FALSE(f.days || f.hours || f.milliseconds || f.microseconds);
    EXPECT_FALSE(f.show || f.leftAligned || f.atTop);
    EXPECT_EQ(f.fontSize, 12);
    EXPECT_EQ(f.decimals, 0);
    EXPECT_EQ(f.color[0] | f.color[1] | f.color[2], 0);
}

class FramedImage : public BioImage {
public:
    int64_t frames = 2;
    int64_t storedFrameCount() const override { return frames; }
};

TEST(TimeStampText, OnlyForShownLoadedImagesOfSeveralFrames)
{
    TimeStampFormat& global = timeStampFormat();
    const TimeStampFormat saved = global;
    FramedImage img;
    img.lapseInterval = 1500;
    img.lapseIntervalSet = true;
    img.currentFrame = 1;
    img.dataLoaded = true;

    struct Case {
        bool show;
        int64_t frames;
        bool loaded;
        const char* text;   // null: no stamp
    };
    const Case cases[] = {
        {false, 2, true, nullptr},
        {true, 2, true, "0'1\""},
        {true, 1, true, nullptr},
        {true, 2, false, nullptr},
    };
    for (const Case& c : cases) {
        global.show = c.show;
        img.frames = c.frames;
        img.dataLoaded = c.loaded;
        const QString t = img.timeStampText();
        if (c.text)
            EXPECT_EQ(t, QString::fromUtf8(c.text));
        else
            EXPECT_TRUE(t.isNull());
    }
    // Regression: frames without times (no stamps, no interval) were stamped at 1 ms a frame.
    global.show = true;
    img.frames = 3;
    img.dataLoaded = true;
    img.lapseIntervalSet = false;
    img.timeStamps.clear();
    img.currentFrame = 2;
    EXPECT_EQ(img.timeStampText(), QStringLiteral("frame 3"));
    global = saved;
}

} // namespace

namespace {

TEST(TimeStampFormat, StoredFlagWordRoundTripsAndClampsSizes)
{
    TimeStampFormat f;
    f.days = f.microseconds = f.show = f.atTop = true;
    f.minutes = false;
    const uint16_t flags = timeStampFlags(f);
    EXPECT_EQ(flags, 0x100 | 0x20 | 0x08 | 0x04 | 0x01);
    const uint16_t red[3] = {65535, 0, 0};
    struct Case {
        int32_t fontSize, decimals;
        int32_t readSize, readDecimals;
    };
    const Case cases[] = {{1, -3, 2, 0}, {200, 15, 96, 10}, {30, 4, 30, 4}};
    for (const Case& c : cases) {
        TimeStampFormat back;
        applyStoredTimeStamp(back, flags, c.fontSize, c.decimals, red);
        EXPECT_EQ(timeStampFlags(back), flags);
        EXPECT_EQ(back.fontSize, c.readSize);
        EXPECT_EQ(back.decimals, c.readDecimals);
        EXPECT_EQ(back.color[0], 65535);
    }
    // Nothing stored: the record keeps what it had.
    TimeStampFormat kept;
    applyStoredTimeStamp(kept, 0x1ff, 0, 3, red);
    EXPECT_EQ(timeStampFlags(kept), timeStampFlags(TimeStampFormat()));
    EXPECT_EQ(kept.color[0], 0);
}

} // namespace
