#include <gtest/gtest.h>

#include "ephys/formats/EEGReaderSource.h"

#include <cstdlib>
#include <ctime>

namespace {

class OneChannelSource : public EEGReaderSource {
public:
    statusT openFile(const QUrl&) override { return 0; }
    bool ready() const override { return true; }
    double totalDurationSec() const override { return 1; }
};

} // namespace

TEST(EEGReaderSource, DefaultRangeIsSigned16BitAndChannelLookupIsBounded)
{
    OneChannelSource s;
    EXPECT_DOUBLE_EQ(s.yrange().x, -32767);
    EXPECT_DOUBLE_EQ(s.yrange().y, 32767);
    EXPECT_EQ(s.channelCount(), 0);
    EXPECT_EQ(s.channelAt(0), nullptr);
    EXPECT_EQ(s.channelAt(-1), nullptr);
}

TEST(CN3Info, DifferenceCountsSubSecondsIn100nsUnits)
{
    setenv("TZ", "UTC", 1);
    tzset();
    CN3Info a, b;
    a.datetime.tm_year = 124;
    a.datetime.tm_mon = 2;
    a.datetime.tm_mday = 15;
    a.datetime.tm_hour = 9;
    a.datetime.tm_min = 30;
    a.datetime.tm_sec = 10;
    b.datetime = a.datetime;
    b.datetime.tm_sec = 0;
    a.usec = 5000000;   // 0.5 s
    b.usec = 0;
    EXPECT_NEAR(a.diffSec(b), 10.5, 1e-9);
    EXPECT_NEAR(b.diffSec(a), -10.5, 1e-9);
    // Across a day boundary.
    b.datetime.tm_mday = 14;
    b.datetime.tm_hour = 23;
    b.datetime.tm_min = 59;
    b.datetime.tm_sec = 59;
    a.usec = 0;
    EXPECT_NEAR(a.diffSec(b), 9.0 * 3600 + 30 * 60 + 11, 1e-9);
}

TEST(EEGReaderSource, Utf8FieldsThatDoNotDecodeAreEmpty)
{
    EXPECT_EQ(eegUtf8OrEmpty("Fp1", 3), QString("Fp1"));
    EXPECT_EQ(eegUtf8OrEmpty("caf\xc3\xa9", 5), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(eegUtf8OrEmpty("caf\xe9", 4), QString(""));
    EXPECT_EQ(eegUtf8OrEmpty(nullptr, 4), QString(""));
    EXPECT_EQ(eegUtf8OrEmpty("x", 0), QString(""));
}
